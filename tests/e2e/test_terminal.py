"""The terminal's modes: what the program sets while it runs, and that every way out leaves the
terminal as it was found."""
import os
import re
import signal
import subprocess
from pathlib import Path

import pytest

from harness import (NAME_PROMPT, PRICE_PROMPT, PROGRAM, QUANTITY_PROMPT, QUESTION, child_pids,
                     plain_text)

RESET = b"\x1b[0m\x1b[?25h"  # attributes off, cursor visible

# stty -g before and after the program, in the same pseudo-terminal. The shell catches SIGINT so
# that the interrupt key reaches only the program (which gets the default disposition on exec).
SHELL = ["/bin/sh", "-c", 'trap : INT; stty -g; "$0"; echo "status=$?"; stty -g', str(PROGRAM)]


def program_pid(session):
    for _ in range(100):
        pids = [p for p in child_pids(session.child.pid)
                if Path(f"/proc/{p}/comm").read_text().strip() == "pricechart"]
        if pids:
            return pids[0]
        session.pump(0.05)
    raise AssertionError("the program did not start")


def normal_end(s):
    for prompt, answer in ((NAME_PROMPT, "Nan"), (QUANTITY_PROMPT, "2"), (PRICE_PROMPT, "10")):
        s.answer(prompt, answer)
    s.answer(QUESTION, "n")
    return 0


def runtime_error(s):
    s.answer(NAME_PROMPT, "Nan").answer(QUANTITY_PROMPT, "12.5")
    return 106


def break_key(s):
    s.wait_for(NAME_PROMPT).send("Na").wait_for("Na").press("ctrl-c")
    return 255


def terminate(s):
    s.wait_for(NAME_PROMPT)
    s.settle()
    os.kill(program_pid(s), signal.SIGTERM)
    return 255


@pytest.mark.parametrize("way_out", [normal_end, runtime_error, break_key, terminate],
                         ids=lambda f: f.__name__)
def test_every_way_out_restores_the_modes_attributes_and_cursor(start, way_out):
    s = start(argv=SHELL)
    code = way_out(s)
    s.wait_for("status=")
    assert s.wait_exit() == 0
    before = re.match(rb"([0-9a-f:]+)\n", s.written)
    after = re.search(rb"status=(\d+)\n([0-9a-f:]+)\n", s.written)
    assert before and after, s.written
    assert int(after.group(1)) == code
    assert after.group(2) == before.group(1)
    program_output = s.written[before.end():after.start()]
    assert program_output.endswith(RESET)


def stty_of(pid):
    tty = Path(f"/proc/{pid}/fd/0").resolve()
    return subprocess.run(["stty", "-F", str(tty), "-a"], capture_output=True, text=True,
                          check=True).stdout


def test_while_it_runs_the_terminal_is_non_canonical_without_echo_or_flow_control(start):
    s = start()
    s.wait_for(NAME_PROMPT).settle()
    flags = stty_of(s.child.pid)
    words = set(re.split(r"[\s;]+", flags))
    assert {"-icanon", "-echo", "-ixon", "-icrnl", "isig", "-iexten"} <= words, flags
    assert re.search(r"\bintr = \^C", flags) and re.search(r"\bquit = <undef>", flags)
    assert re.search(r"\bsusp = <undef>", flags), flags


def test_suspend_quit_and_flow_control_keys_are_ignored(start):
    s = start()
    s.wait_for(NAME_PROMPT)
    s.send("ab").press("ctrl-z", "ctrl-backslash").send(b"\x11c")  # Ctrl-Q (XON) too
    s.wait_until(lambda: s.lines[1] == "abc", "abc")
    s.press("enter").wait_for(QUANTITY_PROMPT)
    assert s.child.isalive()
    assert "^Z" not in s.text and "^\\" not in s.text


def test_piped_output_gets_no_escape_sequences_even_from_a_terminal(start, tmp_path):
    # Standard input is the terminal, standard output a file: the file gets plain lines.
    out = tmp_path / "out.txt"
    s = start(argv=["/bin/sh", "-c", f'"$0" > {out}', str(PROGRAM)])
    for prompt, answer in ((NAME_PROMPT, "Nan"), (QUANTITY_PROMPT, "2"), (PRICE_PROMPT, "10"),
                           (QUESTION, "n")):
        s.wait_until(lambda: out.exists() and (prompt + "\n").encode() in out.read_bytes(), prompt)
        s.type_line(answer)
    assert s.wait_exit() == 0
    text = out.read_bytes()
    assert b"\x1b" not in text and b"\r" not in text
    assert text.startswith(NAME_PROMPT.encode() + b"\n" + QUANTITY_PROMPT.encode() + b"\n")
    assert plain_text(s.raw).count(b"Nan") == 1  # the typing is still echoed on the terminal
