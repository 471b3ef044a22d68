"""Job control in an interactive bash, again and again: a stopped program sent to the background
(`bg`) stops there as soon as it wants the terminal, and every `fg`, of a stopped job or of one
still running, gives it the terminal back: its modes set, what it showed shown again, the keys
echoed once. Started in the background, it waits stopped until `fg` and asks its first question
once. A stop in the foreground is waited for in bash's word of it; one in the background, which
bash reports only before a later prompt, in the program's state. (bash's `set -b`, which reports it
at once, does so from its SIGCHLD handler: now and then bash hangs in the C library's locale lock
or drops the report, so the tests do without it.)"""
import os
import re
import signal
import termios
import time
from pathlib import Path

import pytest

from harness import (DRIVER_MISSING, FRAME_END, NAME_PROMPT, PRICE_PROMPT, PROGRAM,
                     QUANTITY_PROMPT, QUESTION, SIXEL_TERMINAL, TIMEOUT, plain_text, program_pid)
from test_signals import BASH_PROMPT, bash_session, end_bash, rows_at_cursor, show_chart

CYCLES = 5


def stops(s):
    return s.raw.count(b"Stopped")


def wait_stopped(s, before):
    s.wait_until(lambda: stops(s) > before, "the shell's word of the stop")


def stopped(pid):
    return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0] == "T"


def wait_stopped_in_the_background(s, pid, at):
    """Waits until the program has stopped by itself in the background, reading what is written
    meanwhile, and checks that it wrote nothing there: after the s.raw[at] that bash wrote last
    (its job line), bash's bracketed-paste switches are the only sequences."""
    deadline = time.monotonic() + TIMEOUT
    while not stopped(pid) and time.monotonic() < deadline:
        s.pump(0.002)
    s.pump(0)  # what it wrote before it stopped
    shells = re.sub(rb"\x1b\[\?2004[hl]", b"", bytes(s.raw[at:]))
    assert b"\x1b" not in shells, f"written in the background: {shells[:300]!r}"
    assert stopped(pid), f"the program did not stop in the background:\n{s.text}"


# bash's line for `bg`, which it writes before it continues the job.
CONTINUED = re.compile(re.escape(f'"{PROGRAM}" &'.encode()) + rb"\r\n")


def wait_stopped_after_bg(s, pid, at):
    """Waits until `bg`, sent when s.raw had `at` bytes, has continued the program (bash's prompt
    after its line) and the program has stopped again by itself, having written nothing."""
    s.wait_until(lambda: (line := CONTINUED.search(s.raw, at)) and
                 BASH_PROMPT.encode() in s.raw[line.end():], "bg")
    wait_stopped_in_the_background(s, pid, CONTINUED.search(s.raw, at).start())


def check_program_modes(s):
    lflag = termios.tcgetattr(s.child.child_fd)[3]
    assert not lflag & (termios.ICANON | termios.ECHO), "the shell's modes are on"


def stop_and_bg(s, pid):
    """Stops the program from outside, sends it to the background, and waits until it has stopped
    there by itself."""
    before = stops(s)
    os.kill(pid, signal.SIGTSTP)
    wait_stopped(s, before)
    at = len(s.raw)
    s.send("bg\r")
    wait_stopped_after_bg(s, pid, at)


# `fg` came back with the job stopped again: bash's line naming the job it brings to the foreground
# (the terminal's echo of `fg` may come long before it, while bash is busy), then its word of the
# stop.
STOPPED_AGAIN = re.compile(rb'\r"' + re.escape(str(PROGRAM).encode()) +
                           rb'"\r\n\s*\[\d+\]\+\s+Stopped')


def fg_until_shown(s, shown):
    """`fg`, and waits until the program has shown again what it showed. A job that the shell
    still took for running when it stopped in the background is not continued by `fg`, which then
    reports it stopped: it is brought back once more, as a user would."""
    for _ in range(3):
        at = len(s.raw)
        s.send("fg\r")
        s.wait_until(lambda: shown(bytes(s.raw[at:])) or STOPPED_AGAIN.search(s.raw, at),
                     "the program back")
        if shown(bytes(s.raw[at:])):
            return
    raise AssertionError("fg never brought the program back")


def dialogue_shown(s):
    return lambda _: rows_at_cursor(s, 2) == [NAME_PROMPT.rstrip(), "Na"]


def type_and_check_the_echo(s, key, line):
    """Types a key: the line shows it once (the program echoes it, the terminal does not)."""
    s.send(key).wait_until(lambda: rows_at_cursor(s, 1)[0].startswith(line), "the key echoed")


def to_the_background(s, pid, at_once):
    """Stops the program and sends `bg`: at once, so that the `fg` after it may find the job still
    running, or waiting until the program has stopped again by itself in the background."""
    if at_once:
        before = stops(s)
        os.kill(pid, signal.SIGTSTP)
        wait_stopped(s, before)
        s.send("bg\r")
    else:
        stop_and_bg(s, pid)


@pytest.mark.parametrize("at_once", [False, True], ids=["fg-stopped", "fg-running"])
def test_bg_then_fg_in_the_dialogue_takes_the_terminal_each_time(start, workdir, at_once):
    s = bash_session(start, workdir)
    s.type_at_prompt("Na")
    pid = program_pid(s)
    for _ in range(CYCLES):
        to_the_background(s, pid, at_once)
        fg_until_shown(s, dialogue_shown(s))
        check_program_modes(s)
    type_and_check_the_echo(s, "t", "Nat")
    s.press("enter").wait_for_written(QUANTITY_PROMPT.encode() + b"\r\n")
    # Echoed once, by the program: the terminal's own echo would show "Natt".
    assert plain_text(s.raw).count(b"Natt") == 0
    s.answer(QUANTITY_PROMPT, "2").answer(PRICE_PROMPT, "10").answer(QUESTION, "n")
    s.wait_for(DRIVER_MISSING)
    s.wait_for(BASH_PROMPT.strip())
    end_bash(s, 0)


@pytest.mark.parametrize("at_once", [False, True], ids=["fg-stopped", "fg-running"])
def test_bg_then_fg_at_the_chart_sends_it_again_each_time(start, workdir_with_driver, at_once):
    s = bash_session(start, workdir_with_driver, **SIXEL_TERMINAL)
    show_chart(s)
    pid = program_pid(s)
    for _ in range(CYCLES):
        to_the_background(s, pid, at_once)
        fg_until_shown(s, lambda after: FRAME_END.search(after) is not None)
        check_program_modes(s)
        assert s.screen.cursor.hidden
    at = len(s.raw)
    s.send("x")
    s.wait_until(lambda: BASH_PROMPT.encode() in s.raw[at:], "the prompt")
    end_bash(s, 0)


JOB_LINE = re.compile(rb"\[1\] \d+\r\n")  # bash's line for a job started with `&`


def test_started_in_the_background_it_waits_for_fg_and_asks_once(start, workdir):
    s = bash_session(start, workdir, command=f'"{PROGRAM}" &')
    s.wait_until(lambda: JOB_LINE.search(s.raw), "the job's line")
    wait_stopped_in_the_background(s, program_pid(s), JOB_LINE.search(s.raw).start())
    assert NAME_PROMPT.encode() not in s.raw
    fg_until_shown(s, lambda after: NAME_PROMPT.encode() + b"\r" in after)
    check_program_modes(s)
    type_and_check_the_echo(s, "Nan", "Nan")
    s.press("enter").answer(QUANTITY_PROMPT, "2").answer(PRICE_PROMPT, "10").answer(QUESTION, "n")
    s.wait_for(DRIVER_MISSING)
    s.wait_for(BASH_PROMPT.strip())
    end_bash(s, 0)
    assert s.raw.count(NAME_PROMPT.encode()) == 1
    assert plain_text(s.raw).count(b"Nan") == 1
