"""The question to the terminal goes out at the start, where detection asks at all, and its reply is
taken whenever it comes: before the first key, in the middle of a typed line, among keys typed
ahead, between two answers, after the last Enter (the graphics start waits for it, its time
counted from the question), or after its time, during the dialogue. No key is lost or moved, the
reply is never a key, and it never reaches the shell: a stop meanwhile waits for it (for at most its
time), and a program that ends meanwhile (^C, a run-time error, SIGTERM) takes it first. What the
chart's start needs is made during the dialogue for the window of the moment: a window changed
meanwhile gets the chart that fits it."""
import os
import signal

import pytest

import pictures
from harness import (NAME_PROMPT, PRICE_PROMPT, PROGRAM, QUANTITY_PROMPT, QUESTION,
                     SIXEL_TERMINAL, plain_text, program_pid)
from test_signals import BASH_PROMPT, bash_session, end_bash, pending_signals

QUERY = b"\x1b[c"  # the device attributes, asked last
SIXEL_REPLY = b"\x1b[?62;4c"  # a VT220-like terminal with sixel (feature 4)
TITLE = "Bagasi boyinsha diagramma kuru"


def asked(s):
    """Waits for the question at the start; returns where the program's bytes stood after it."""
    s.wait_until(lambda: QUERY in s.raw, "the question at the start")
    return s.raw.find(QUERY) + len(QUERY)


def check_one_product_and_sixel(s):
    """The name and the quantity typed as they were, the chart in sixel (the reply was taken), and
    the terminal asked once."""
    assert s.lines[:2] == [NAME_PROMPT.rstrip(), "Nan"], s.lines[:4]
    assert "62;4c" not in s.text
    s.answer(QUANTITY_PROMPT, "2").answer(PRICE_PROMPT, "10").answer(QUESTION, "n")
    s.wait_for_frames(1)
    assert pictures.sixel_pictures(bytes(s.raw)), "the reply was not taken: no sixel"
    assert s.raw.count(QUERY) == 1, "asked again"
    s.send("x")
    assert s.wait_exit() == 0


def test_the_terminal_is_asked_before_the_first_prompt_and_once(start, workdir_with_driver):
    s = start(cwd=workdir_with_driver, answer_queries=False)
    after = asked(s)
    assert NAME_PROMPT.encode() not in s.raw[:after], "asked only after the first prompt"
    s.send(SIXEL_REPLY)
    s.answer(NAME_PROMPT, "Nan")
    s.wait_for_written(QUANTITY_PROMPT.encode() + b"\r\n")
    check_one_product_and_sixel(s)


def test_with_standard_input_no_terminal_nothing_is_asked(start, workdir_with_driver):
    # The answers come through a pipe and the chart goes to the terminal: no reply could be read.
    s = start(cwd=workdir_with_driver, answer_queries=False,
              argv=["/bin/sh", "-c", 'printf "Nan\\n2\\n10\\nn\\n" | "$0"', str(PROGRAM)])
    assert s.wait_exit() == 0
    assert s.frames() == 1 and QUERY not in s.raw


def reply_first(s):
    s.send(SIXEL_REPLY).answer(NAME_PROMPT, "Nan")


def reply_in_a_typed_line(s):
    s.type_at_prompt("Na")
    s.send(SIXEL_REPLY).type_line("n")


def reply_among_keys_typed_ahead(s):
    s.send(b"Na" + SIXEL_REPLY + b"n\r")


def reply_after_the_line(s):
    s.answer(NAME_PROMPT, "Nan").wait_for_written(QUANTITY_PROMPT.encode() + b"\r\n")
    s.send(SIXEL_REPLY)


@pytest.mark.parametrize("moment", [reply_first, reply_in_a_typed_line,
                                    reply_among_keys_typed_ahead, reply_after_the_line],
                         ids=["before the first key", "in the middle of a typed line",
                              "among keys typed ahead", "between two answers"])
def test_the_reply_is_taken_whenever_it_comes_and_no_key_is_lost(start, workdir_with_driver,
                                                                 moment):
    s = start(cwd=workdir_with_driver, answer_queries=False)
    asked(s)
    moment(s)
    s.wait_for_written(QUANTITY_PROMPT.encode() + b"\r\n")
    check_one_product_and_sixel(s)


def test_a_reply_after_the_last_enter_is_waited_for(start, workdir_with_driver):
    # The whole dialogue typed at once, well within the reply's time from the question: the graphics
    # start waits for the rest of it.
    s = start(cwd=workdir_with_driver, answer_queries=False)
    asked(s)
    s.send("Nan\r2\r10\rn\r")
    # The console cleared after the last Enter; the graphics start waits.
    s.wait_until(lambda: b"\x1b[H\x1b[J" in s.raw[s.raw.find(QUESTION.encode()):],
                 "the clear after the last Enter")
    assert not s.frames()
    s.send(SIXEL_REPLY).wait_for_frames(1)
    assert pictures.sixel_pictures(bytes(s.raw)), "the reply was not taken: no sixel"
    s.send("x")
    assert s.wait_exit() == 0


def test_a_terminal_that_never_answers_gets_cells_and_every_key(start, workdir_with_driver):
    s = start(cwd=workdir_with_driver, answer_queries=False)
    asked(s)
    s.send("Na").wait_for("Na")
    s.send("n\r")
    s.wait_for_written(QUANTITY_PROMPT.encode() + b"\r\n")
    assert s.lines[:2] == [NAME_PROMPT.rstrip(), "Nan"]
    s.answer(QUANTITY_PROMPT, "2").answer(PRICE_PROMPT, "10").answer(QUESTION, "n")
    s.wait_for_frames(1).wait_for(TITLE)
    assert s.raw.count(QUERY) == 1
    s.send("x")
    assert s.wait_exit() == 0


# A way out while the reply is due; each returns the exit status the shell reports. The reply comes
# right after it, well within its time from the question.

def break_key(s, pid):
    s.wait_for(NAME_PROMPT.rstrip()).press("ctrl-c").wait_for("^C")
    return 255


def runtime_error(s, pid):
    s.answer(NAME_PROMPT, "Nan").answer(QUANTITY_PROMPT, "x").wait_for("Runtime error 106")
    return 106


def terminate(s, pid):
    os.kill(pid, signal.SIGTERM)
    s.wait_until(lambda: not pending_signals(pid) & 1 << (signal.SIGTERM - 1), "SIGTERM taken")
    return 255


@pytest.mark.parametrize("way_out, status", [(break_key, 255), (runtime_error, 106),
                                             (terminate, 255)],
                         ids=["the break key", "run-time error 106", "SIGTERM"])
def test_a_program_that_ends_before_the_reply_keeps_it_from_the_shell(start, workdir_with_driver,
                                                                      way_out, status):
    s = bash_session(start, workdir_with_driver, answer_queries=False)
    started_at = len(s.raw)
    s.wait_until(lambda: QUERY in s.raw[started_at:], "the question at the start")
    pid = program_pid(s)
    assert way_out(s, pid) == status
    s.send(SIXEL_REPLY)
    s.wait_for(BASH_PROMPT.strip())
    end_bash(s, status)
    assert b"command not found" not in s.raw and b"62;4c" not in plain_text(s.raw)


def test_without_a_reply_a_stop_waits_only_for_its_time_and_a_late_reply_still_counts(
        start, workdir_with_driver):
    s = bash_session(start, workdir_with_driver, answer_queries=False)
    started_at = len(s.raw)
    s.wait_until(lambda: QUERY in s.raw[started_at:], "the question at the start")
    pid = program_pid(s)
    os.kill(pid, signal.SIGTSTP)
    # No reply: once its time is over the stop is carried out.
    s.wait_until(lambda: b"Stopped" in s.raw[started_at:], "the shell's word of the stop")
    resumed_at = len(s.raw)
    s.send("fg\r")
    s.wait_until(lambda: NAME_PROMPT.encode() in s.raw[resumed_at:], "the prompt again after fg")
    # A reply that comes during the dialogue, after its time, is still taken.
    s.send(SIXEL_REPLY)
    s.add_product("Nan", "2", "10", "n")
    s.wait_for_frames(1)
    assert pictures.sixel_pictures(bytes(s.raw[resumed_at:])), "the late reply was not taken"
    s.send("x")
    s.wait_for(BASH_PROMPT.strip())
    end_bash(s, 0)
    assert b"command not found" not in s.raw and b"62;4c" not in plain_text(s.raw)


# A window changed during the dialogue, after the start was made ready for the first: the chart
# is made for the window of the moment, in the mode its height chooses.
@pytest.mark.parametrize("first, then, size", [
    ((40, 100, 1000, 800), (24, 100, 500, 360), (500, 273)),  # VGA, then a small EGA window
    ((24, 80, 640, 432), (40, 100, 1000, 800), (640, 480)),  # EGA, then VGA at its own size
    ((40, 100, 1000, 800), (24, 80, 480, 312), (398, 299)),  # own size, then shrunk
], ids=["VGA then EGA", "EGA then VGA", "own size then shrunk"])
def test_a_window_changed_during_the_dialogue_gets_the_chart_that_fits_it(
        start, workdir_with_driver, first, then, size):
    s = start(cwd=workdir_with_driver, **SIXEL_TERMINAL)
    s.set_window(*first)
    s.answer(NAME_PROMPT, "Nan").wait_for_written(QUANTITY_PROMPT.encode() + b"\r\n")
    s.set_window(*then)
    s.answer(QUANTITY_PROMPT, "2").answer(PRICE_PROMPT, "10").answer(QUESTION, "n")
    s.wait_for_frames(1)
    picture = pictures.sixel_pictures(bytes(s.raw))[0]
    assert (picture.width, picture.height) == size
    s.send("x")
    assert s.wait_exit() == 0
