"""The command line: -h/--help and -V/--version write their text and end; anything else is refused
with one line on standard error and exit code 2, before the terminal is touched. With no arguments
the dialogue starts as always. Standard input is /dev/null unless a pseudo-terminal is used, so a
program that ignored its arguments would write prompts and stop with run-time error 106."""
import os
import re
import subprocess

import pytest

from harness import DRIVER_MISSING, HERE, NAME_PROMPT, PROGRAM, TIMEOUT

ROOT = HERE.parent.parent
VERSION = re.search(r"project\(pricechart VERSION (\S+)", (ROOT / "CMakeLists.txt").read_text())[1]
USAGE_START = b"Usage: pricechart\n"


def run(cwd, *arguments, stdout=subprocess.PIPE):
    return subprocess.run([str(PROGRAM), *arguments], cwd=str(cwd), stdin=subprocess.DEVNULL,
                          stdout=stdout, stderr=subprocess.PIPE, timeout=TIMEOUT)


def readme_exit_codes():
    """The exit codes of the README's table, as "0", "106", "128+n"."""
    codes = re.findall(r"^\| (\d+(?: \+ n)?) \|", (ROOT / "README.md").read_text(), re.M)
    return {code.replace(" ", "") for code in codes}


@pytest.mark.parametrize("option", ["-h", "--help"])
def test_help_writes_the_usage_on_standard_output_and_ends(workdir, option):
    result = run(workdir, option)
    assert (result.returncode, result.stderr) == (0, b"")
    usage = result.stdout
    assert usage.startswith(USAGE_START)
    assert b"\x1b" not in usage and NAME_PROMPT.encode() not in usage
    text = usage.decode()
    assert "EGAVGA.BGI" in text and "-V, --version" in text
    assert all(len(line) <= 80 for line in text.splitlines())
    # Every exit code of the README's table, one a line.
    listed = set(re.findall(r"^  (\d+(?:\+n)?) ", text, re.M))
    assert listed == readme_exit_codes() and "2" in listed


@pytest.mark.parametrize("option", ["-V", "--version"])
def test_version_writes_the_projects_version(workdir, option):
    result = run(workdir, option)
    assert (result.returncode, result.stdout, result.stderr) == (
        0, f"pricechart {VERSION}\n".encode(), b"")
    assert re.fullmatch(r"\d+\.\d+\.\d+", VERSION)


@pytest.mark.parametrize("arguments, begins", [
    (["--version", "--help"], f"pricechart {VERSION}\n".encode()),
    (["-h", "-V"], USAGE_START),
    (["-h", "--", "-V"], None),  # after "--" an option is an argument, and wrong
])
def test_with_several_options_the_first_decides_and_none_is_ignored(workdir, arguments, begins):
    result = run(workdir, *arguments)
    if begins is None:
        assert (result.returncode, result.stdout) == (2, b"")
    else:
        assert result.returncode == 0 and result.stdout.startswith(begins)


@pytest.mark.parametrize("arguments, what", [
    (["--frobnicate"], "unknown option '--frobnicate'"),
    (["-x"], "unknown option '-x'"),
    (["-hV"], "unknown option '-hV'"),
    (["--help=all"], "unknown option '--help=all'"),
    (["--vers"], "unknown option '--vers'"),
    (["foo"], "unexpected argument 'foo'"),
    (["-"], "unexpected argument '-'"),
    ([""], "unexpected argument ''"),
    (["--help", "foo"], "unexpected argument 'foo'"),
    (["foo", "--help"], "unexpected argument 'foo'"),
    (["--", "-h"], "unexpected argument '-h'"),
    (["\x1b[2J\tx\x7f"], "unexpected argument '\\x1b[2J\\x09x\\x7f'"),  # control bytes as text
])
def test_wrong_usage_is_one_line_on_standard_error_and_exit_code_2(workdir, arguments, what):
    result = run(workdir, *arguments)
    assert result.returncode == 2
    assert result.stdout == b""
    assert result.stderr == f"pricechart: {what} (see 'pricechart --help')\n".encode()


@pytest.mark.parametrize("arguments, code, first", [
    (["--help"], 0, b"Usage: pricechart\r\n"),
    (["-V"], 0, f"pricechart {VERSION}\r\n".encode()),
    (["--frobnicate"], 2, b"pricechart: unknown option '--frobnicate'"),
    (["one", "two"], 2, b"pricechart: unexpected argument 'one'"),
])
def test_on_a_terminal_an_option_writes_only_its_text(start, arguments, code, first):
    s = start(argv=[str(PROGRAM), *arguments])
    assert s.wait_exit() == code
    assert s.raw.startswith(first)
    assert b"\x1b" not in s.raw and NAME_PROMPT.encode() not in s.raw


def closed_pipe():
    """The write end of a pipe whose read end is closed: a write fails, or raises SIGPIPE."""
    read_end, write_end = os.pipe()
    os.close(read_end)
    return os.fdopen(write_end, "wb")


@pytest.mark.parametrize("output", [lambda: open("/dev/full", "wb"), closed_pipe],
                         ids=["full-device", "closed-pipe"])
@pytest.mark.parametrize("option", ["--help", "--version"])
def test_text_that_cannot_be_written_ends_with_exit_code_101(workdir, option, output):
    with output() as unwritable:
        assert run(workdir, option, stdout=unwritable).returncode == 101


@pytest.mark.parametrize("arguments", [[], ["--"]], ids=["none", "end-of-options"])
def test_without_arguments_the_dialogue_starts(start, arguments):
    s = start(argv=[str(PROGRAM), *arguments])
    s.add_product("Nan", "2", "10", "n")
    s.wait_for(DRIVER_MISSING)
    assert s.wait_exit() == 0
