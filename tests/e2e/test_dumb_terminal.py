"""A terminal that takes no control sequences (TERM dumb, unset or empty) gets plain text from the
start to the end, whatever way the program ends: no colours, no clearing, no mode switches, no
reset. The tty's modes are the program's all the same, so the typing is echoed by the program and
edited with backspaces."""
import os
import re
import signal

import pytest

from harness import (DRIVER_MISSING, NAME_PROMPT, PRICE_PROMPT, PROGRAM, QUANTITY_PROMPT, QUESTION,
                     program_pid)

PLAIN = pytest.mark.parametrize("term", ["dumb", None, ""], ids=["dumb", "unset", "empty"])
STTY = re.compile(rb"^([0-9a-f]+(?::[0-9a-f]+){10,})\n", re.M)  # what `stty -g` writes


def shell(command='"$0"'):
    """sh runs the command between two `stty -g` and writes its status."""
    return ["/bin/sh", "-c", f'trap : INT; stty -g; {command}; echo "status=$?"; stty -g',
            str(PROGRAM)]


def check_plain_and_left_as_found(s, status):
    s.wait_for_written(b"status=")
    assert s.wait_exit() == 0
    assert b"\x1b" not in s.raw, bytes(s.raw)
    modes = STTY.findall(s.written)
    assert len(modes) == 2 and modes[0] == modes[1]
    assert f"status={status}\n".encode() in s.written


@PLAIN
def test_a_whole_dialogue_is_plain_text_and_editing_works(start, workdir_with_driver, term):
    s = start(argv=shell(), cwd=workdir_with_driver, term=term)
    s.wait_for(NAME_PROMPT).send("Nanx").wait_for("Nanx").press("backspace")
    s.wait_until(lambda: "Nan" in s.lines and "Nanx" not in s.lines, "the x rubbed out")
    s.press("enter")
    s.wait_for(QUANTITY_PROMPT).send("99").wait_for("99")
    row = s.screen.cursor.y
    s.press("esc").wait_until(lambda: s.lines[row] == "" and s.screen.cursor.x == 0, "99 rubbed out")
    s.send("2").wait_until(lambda: s.lines[row] == "2", "2")
    s.press("enter").answer(PRICE_PROMPT, "10").answer(QUESTION, "n")
    # Graphics cannot start on such a terminal, though the driver file is there.
    s.wait_for(DRIVER_MISSING)
    check_plain_and_left_as_found(s, 0)
    # Nothing was cleared: the dialogue stays on the screen above the message.
    first = s.lines.index(NAME_PROMPT.rstrip())
    assert s.lines[first:first + 9] == [
        NAME_PROMPT.rstrip(), "Nan", QUANTITY_PROMPT.rstrip(), "2", PRICE_PROMPT.rstrip(), "10",
        QUESTION, "n", DRIVER_MISSING]


def break_key(s):
    s.wait_for(NAME_PROMPT).send("Na").wait_for("Na").press("ctrl-c")
    s.wait_for("Na^C")
    return 255


def runtime_error(s):
    s.answer(NAME_PROMPT, "Nan").answer(QUANTITY_PROMPT, "12.5")
    s.wait_for("Runtime error 106 at 0002:0006.")
    return 106


def terminate(s):
    s.wait_for(NAME_PROMPT).settle()
    os.kill(program_pid(s), signal.SIGTERM)
    return 255


def ending_signal(s):
    s.wait_for(NAME_PROMPT).settle()
    os.kill(program_pid(s), signal.SIGUSR1)
    return 128 + signal.SIGUSR1


@pytest.mark.parametrize("way_out", [break_key, runtime_error, terminate, ending_signal],
                         ids=lambda f: f.__name__)
def test_every_way_out_writes_no_reset(start, way_out):
    s = start(argv=shell(), term="dumb")
    check_plain_and_left_as_found(s, way_out(s))


def test_a_line_that_wrapped_goes_on_on_a_new_row_when_a_deletion_reaches_back(start):
    s = start(term="dumb", columns=10)
    s.wait_for_written(NAME_PROMPT.encode() + b"\r\n")
    s.send("abcdefghijkl").wait_for("kl")
    row = s.screen.cursor.y
    s.press("backspace", "backspace")
    s.wait_until(lambda: s.lines[row] == "" and s.screen.cursor.x == 0, "k and l rubbed out")
    s.press("backspace")
    s.wait_until(lambda: s.lines[row + 1] == "abcdefghi", "the rest on a new row")
    assert s.lines[row - 1] == "abcdefghij"
    s.press("backspace").wait_until(lambda: s.lines[row + 1] == "abcdefgh", "one more rubbed out")
    s.press("enter").wait_for("Sanin")
    assert b"\x1b" not in s.raw


def test_output_to_a_file_from_a_dumb_terminal(start, tmp_path):
    out = tmp_path / "out.txt"
    s = start(argv=shell(f'"$0" > {out}'), term="dumb")
    for prompt, answer in ((NAME_PROMPT, "Nanx"), (QUANTITY_PROMPT, "2"), (PRICE_PROMPT, "10"),
                           (QUESTION, "n")):
        s.wait_until(lambda: out.exists() and (prompt + "\n").encode() in out.read_bytes(), prompt)
        s.send(answer)
        if answer == "Nanx":
            s.wait_for("Nanx").press("backspace").wait_until(lambda: "Nanx" not in s.text, "x")
        s.press("enter")
    check_plain_and_left_as_found(s, 0)
    assert b"\x1b" not in out.read_bytes()
    assert "Nan" in s.lines  # the echo, on the terminal


BASH_PROMPT = "READY$ "


def test_after_a_stop_and_fg_the_question_and_the_line_are_written_again_as_plain_text(start):
    # bash on a dumb terminal sends no control sequences either.
    s = start(argv=["/bin/bash", "--norc", "--noprofile", "-i"], term="dumb",
              env={"PS1": BASH_PROMPT, "HISTFILE": "/dev/null"})
    s.wait_for(BASH_PROMPT.strip())
    s.send(f'"{PROGRAM}"\r')
    s.wait_for(NAME_PROMPT).send("Na").wait_for("Na").settle()
    os.kill(program_pid(s), signal.SIGTSTP)
    s.wait_for("Stopped")
    s.send("fg\r")
    y = s.screen.cursor.y
    s.wait_until(lambda: s.screen.cursor.y > y and s.lines[s.screen.cursor.y] == "Na"
                 and s.lines[s.screen.cursor.y - 1] == NAME_PROMPT.rstrip(),
                 "the question and the line typed so far, written again")
    s.send("n").wait_until(lambda: s.lines[s.screen.cursor.y] == "Nan", "typing goes on")
    s.press("enter").answer(QUANTITY_PROMPT, "2").answer(PRICE_PROMPT, "10").answer(QUESTION, "n")
    s.wait_for(DRIVER_MISSING)
    s.wait_for(BASH_PROMPT.strip())
    s.send("exit\r")
    assert s.wait_exit() == 0
    assert b"\x1b" not in s.raw, bytes(s.raw)
