"""The terminal's modes: what the program sets while it runs, and that every way out leaves the
terminal as it was found."""
import os
import re
import signal
import subprocess
from pathlib import Path

import pytest

from harness import (NAME_PROMPT, PRICE_PROMPT, PROGRAM, QUANTITY_PROMPT, QUESTION, plain_text,
                     program_pid, shell_around)

RESET = b"\x1b[0m\x1b[?25h"  # attributes off, cursor visible


def normal_end(s):
    s.answer_each()  # one product; no driver file here, so no chart
    return 0


def runtime_error(s):
    s.answer(NAME_PROMPT, "Nan").answer(QUANTITY_PROMPT, "12.5")
    return 106


def break_key(s):
    s.type_at_prompt("Na").press("ctrl-c")
    return 255


def terminate(s):
    s.wait_for_written(NAME_PROMPT.encode() + b"\r\n")
    os.kill(program_pid(s), signal.SIGTERM)
    return 255


@pytest.mark.parametrize("way_out", [normal_end, runtime_error, break_key, terminate],
                         ids=lambda f: f.__name__)
def test_every_way_out_restores_the_modes_attributes_and_cursor(start, way_out):
    # stty -g before and after the program, in the same pseudo-terminal.
    s = start(argv=shell_around())
    code = way_out(s)
    end = s.shell_end()  # checks that the modes after are those before
    assert end.status == code
    assert end.output.endswith(RESET)


def stty_of(pid):
    tty = Path(f"/proc/{pid}/fd/0").resolve()
    return subprocess.run(["stty", "-F", str(tty), "-a"], capture_output=True, text=True,
                          check=True).stdout


def test_while_it_runs_the_terminal_is_non_canonical_without_echo_or_flow_control(start):
    s = start()
    s.wait_for_written(NAME_PROMPT.encode() + b"\r\n")  # the modes are set before the prompt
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
    s.answer_each(file=out)
    assert s.wait_exit() == 0
    text = out.read_bytes()
    assert b"\x1b" not in text and b"\r" not in text
    assert text.startswith(NAME_PROMPT.encode() + b"\n" + QUANTITY_PROMPT.encode() + b"\n")
    assert plain_text(s.raw).count(b"Nan") == 1  # the typing is still echoed on the terminal
    assert s.written.endswith(RESET)  # and the echo's colours are reset there at the end


# The chart's key wait (graphics start here: the folder holds the driver file).

KEY_WAIT_SHELL = ["/bin/sh", "-c",
                  'trap : INT; "$0"; echo "status=$?"; '
                  'stty -icanon min 0 time 5; od -An -c; echo END',
                  str(PROGRAM)]


@pytest.mark.parametrize("key", ["x", "enter", "esc", "up", "f1", "f5", "ctrl-right", "é", "€"])
def test_any_key_ends_the_chart_and_nothing_of_it_is_left_for_the_shell(start, workdir_with_driver,
                                                                        key):
    s = start(argv=KEY_WAIT_SHELL, cwd=workdir_with_driver)
    s.show_chart(quantity="2")
    s.send(key) if len(key) == 1 else s.press(key)
    s.wait_for("END")
    assert s.wait_exit() == 0
    after = re.search(rb"status=(\d+)\n(.*)END", s.written, re.S)
    assert after and after.group(1) == b"0"
    assert plain_text(after.group(2)).strip() == b"", after.group(2)


def test_a_key_typed_ahead_ends_the_chart_at_once(start, workdir_with_driver):
    s = start(cwd=workdir_with_driver)
    s.answer(NAME_PROMPT, "Nan").answer(QUANTITY_PROMPT, "2").answer(PRICE_PROMPT, "10")
    s.wait_for_written(QUESTION.encode())
    s.send("n\rx")
    assert s.wait_exit() == 0


def test_the_break_key_at_the_chart_writes_caret_c_and_leaves_graphics(start, workdir_with_driver):
    s = start(cwd=workdir_with_driver)
    s.show_chart(quantity="2")
    s.press("ctrl-c")
    assert s.wait_exit() == 255
    written = plain_text(s.written)
    # "^C" is the last text written: the chart is not closed first.
    assert written.endswith(b"^C\r\n") and b"Runtime error" not in written


# What the terminal sends by itself is no key: a reply that comes late, one that detection does not
# know, a report, a string. The chart stays until a key.

ALTERNATE_SCREEN_OFF = b"\x1b[?1049l"  # the chart's screen left
REPLIES = {
    "late attributes": b"\x1b[?62;4c",
    "late size report": b"\x1b[4;600;800t",
    "negative numbers": b"\x1b[6;-5;-7t",
    "status report": b"\x1b[0n",
    "mode report": b"\x1b[?1;2$y",
    "osc colour by st": b"\x1b]11;rgb:ffff/ffff/ffff\x1b\\",
    "osc colour by bel": b"\x1b]10;rgb:0000/0000/0000\x07",
    "dcs": b"\x1bP>|xterm(390)\x1b\\",
    "apc": b"\x1b_Gi=1;OK\x1b\\",
    "8-bit csi": b"\x9b?62;4c",
    "8-bit osc": b"\x9d11;rgb:0/0/0\x9c",
}


def still_at_the_chart(s):
    """A resize, taken after what came before it, shows the chart again; it has not been left."""
    s.set_window(24, 81).wait_for_frames(2)
    assert ALTERNATE_SCREEN_OFF not in s.raw, "the chart was closed"


@pytest.mark.parametrize("reply", REPLIES.values(), ids=REPLIES.keys())
def test_a_terminal_reply_at_the_chart_is_no_key(start, workdir_with_driver, reply):
    s = start(cwd=workdir_with_driver)
    s.show_chart()
    s.send(reply)
    still_at_the_chart(s)
    s.send("x")
    assert s.wait_exit() == 0


def test_replies_detection_does_not_know_leave_the_chart_up(start, workdir_with_driver):
    # An OSC and a DCS reply, and an 8-bit one, come before the attributes, to the question at the
    # start.
    s = start(cwd=workdir_with_driver, answer_queries=False)
    s.wait_for_written(b"\x1b[c")
    s.send(b"\x1b]11;rgb:ffff/ffff/ffff\x1b\\\x1bP>|xterm(390)\x1b\\\x9b>41;390;0c\x1b[?62;4c")
    s.enter_products([("Nan", "10")])
    s.wait_for_frames(1)
    assert b"\x1bP" in s.raw, "the attributes' sixel was not seen"
    still_at_the_chart(s)
    s.send("x")
    assert s.wait_exit() == 0


def test_replies_that_come_while_a_line_is_typed_are_no_part_of_it(start):
    s = start()
    s.type_at_prompt("Na")
    s.send(b"\x1b[?62;4c\x1b]11;rgb:0/0/0\x07\x1b[6;-5;-7t" + b"n\r")
    s.wait_for_written(QUANTITY_PROMPT.encode())
    assert s.lines[:2] == [NAME_PROMPT.rstrip(), "Nan"]


def test_the_screen_before_the_start_and_the_dialogue_stay_in_the_history(
        start, workdir_with_driver):
    # Five lines on the screen before the program starts, the cursor on the row below them. The
    # chart is in character cells, which pyte reads (it takes a picture's string for text).
    earlier = [f"earlier line {i}" for i in range(1, 6)]
    s = start(cwd=workdir_with_driver, argv=["/bin/sh", "-c", 'printf "%s\\n" "$@"; exec "$0"',
                                             str(PROGRAM), *earlier], history=1000)
    products = [("Nan", "10"), ("Sut", "20"), ("Et", "35.5")]
    s.enter_products(products).wait_for_frames(1)
    s.send("x")
    assert s.wait_exit() == 0
    dialogue = []
    for i, (name, price) in enumerate(products):
        dialogue += [NAME_PROMPT.rstrip(), name, QUANTITY_PROMPT.rstrip(), "1",
                     PRICE_PROMPT.rstrip(), price, QUESTION, "y" if i + 1 < len(products) else "n"]
    # Each clear scrolls the rows above the cursor's into the history, and no more: the lines
    # before the start, then the whole dialogue (its first line scrolled there as the window
    # filled); the cursor's empty row below each stays out.
    assert s.screen.history_lines == earlier + dialogue
    assert s.text.strip() == ""
    # Nothing erases the text screen as a whole, which VTE would push into its history, blank.
    assert b"\x1b[2J" not in s.raw
