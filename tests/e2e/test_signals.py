"""Every way out and every pause, tried as a user would: signals sent from outside, a stop and `fg`
in a shell with job control, a stop in the middle of a frame, and standard input opened read-only.
Each ends with the terminal's modes as found (`stty -g` before and after), the cursor shown, the
attributes reset, no picture string left open and sixel display mode off."""
import os
import platform
import re
import signal
import termios
import time
from pathlib import Path

import pytest

import pictures
from harness import (BUILD, DRIVER_MISSING, NAME_PROMPT, PRICE_PROMPT, PROGRAM, QUANTITY_PROMPT,
                     QUESTION, SIXEL_TERMINAL, STTY_MODES, modes_as_found, plain_text,
                     program_pid, shell_around)

RESET = b"\x1b[0m\x1b[?25h"  # attributes off, cursor shown
# At a sixel chart, before it: sixel display mode off, and the alternate screen left.
SIXEL_RESET = b"\x1b[?80l\x1b[?1049l"
ALTERNATE_SCREEN_ON, ALTERNATE_SCREEN_OFF = b"\x1b[?1049h", b"\x1b[?1049l"
CUT_SHORT = b"\x18\x1b\\"  # CAN and ST: what a signal in the middle of a write sends first
SIXEL_MODE_OFF = b"\x1b[?80l"  # each sixel frame ends sixel display mode


def _build_option(name):
    cache = BUILD / "CMakeCache.txt"
    return cache.exists() and re.search(rf"^{name}:BOOL=ON$", cache.read_text(), re.M) is not None


# The sanitizer and fuzz builds leave the crash signals to the sanitizers.
SANITIZED = _build_option("SANITIZE") or _build_option("FUZZ")


def check_reset(output):
    """The program's last bytes reset the terminal; no picture string and no sixel display mode is
    left open."""
    assert output.endswith(RESET), output[-200:]
    last_string = max(output.rfind(b"\x1bP"), output.rfind(b"\x1b_"))
    if last_string >= 0:
        rest = output[last_string + 2:]
        assert CUT_SHORT[:1] in rest or b"\x1b\\" in rest, "a picture string is left open"
    assert output.rfind(b"\x1b[?80l") >= output.rfind(b"\x1b[?80h")


def check_left_as_found(s):
    """Reads to the end of a shell_around session; checks that the program left the terminal as
    it found it, and returns the program's status as the shell saw it."""
    end = s.shell_end()
    after_program = end.output
    # What the shell says about a signal ("Quit", "User defined signal 1") follows the program's
    # bytes, as plain text.
    program_end = after_program.rfind(RESET) + len(RESET)
    assert b"\x1b" not in after_program[program_end:], after_program[program_end - 200:]
    check_reset(after_program[:program_end])
    assert not s.screen.cursor.hidden
    return end.status


def show_chart(s):
    s.show_chart(quantity="2")


def in_dialogue(s):
    s.type_at_prompt("Na")


ENDING = [signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGVTALRM,
          signal.SIGPROF, signal.SIGXCPU, signal.SIGXFSZ, signal.SIGPWR]
CRASHING = [signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE, signal.SIGILL, signal.SIGABRT]
SIGNALS = ([pytest.param(sig, 128 + sig, id=sig.name) for sig in ENDING] +
           [pytest.param(sig, 255, id=sig.name) for sig in (signal.SIGTERM, signal.SIGHUP)] +
           [pytest.param(sig, 128 + sig, id=sig.name,
                         marks=pytest.mark.skipif(SANITIZED, reason="left to the sanitizer"))
            for sig in CRASHING])


@pytest.mark.parametrize("place", [in_dialogue, show_chart], ids=["dialogue", "chart"])
@pytest.mark.parametrize("sig, status", SIGNALS)
def test_a_signal_from_outside_leaves_the_terminal_as_found(start, workdir_with_driver, sig, status,
                                                            place):
    s = start(argv=shell_around(), cwd=workdir_with_driver, **SIXEL_TERMINAL)
    place(s)
    os.kill(program_pid(s), sig)
    assert check_left_as_found(s) == status


# Suspend and resume in an interactive bash, which gives the program a process group of its own.

BASH_PROMPT = "READY$ "


def bash_session(start, cwd, **terminal):
    s = start(argv=["/bin/bash", "--norc", "--noprofile", "-i"], cwd=cwd,
              env={"PS1": BASH_PROMPT, "HISTFILE": "/dev/null"}, **terminal)
    s.wait_for(BASH_PROMPT.strip())
    s.send("stty -g\r").wait_until(lambda: STTY_MODES.search(s.written), "stty -g")
    s.send(f'"{PROGRAM}"\r')
    return s


def suspend_and_fg(s, sig=signal.SIGTSTP):
    """Stops the program from outside (SIGTSTP as Ctrl-Z in a shell would send), checks what the
    shell got back, and brings the program back with `fg`."""
    pid = program_pid(s)
    stopped_at = len(s.raw)
    os.kill(pid, sig)
    s.wait_for("Stopped")
    if sig != signal.SIGSTOP:  # the one stop that cannot be caught: nothing is handed back
        assert RESET in s.raw[stopped_at:]
        assert not s.screen.cursor.hidden
    resumed_at = len(s.raw)
    s.send("fg\r")
    return resumed_at


def end_bash(s, status):
    s.send('echo "status=$?"; stty -g; exit\r')
    s.wait_until(lambda: re.search(rb"status=\d+\n", s.written), "the status")
    assert s.wait_exit() == 0
    assert re.search(rb"status=(\d+)\n", s.written).group(1) == str(status).encode()
    modes_as_found(s.written)


def rows_at_cursor(s, count):
    y = s.screen.cursor.y
    return s.lines[y - count + 1:y + 1]


@pytest.mark.parametrize("sig", [signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU, signal.SIGSTOP],
                         ids=lambda sig: sig.name)
def test_after_a_stop_and_fg_the_dialogue_goes_on_with_its_line_written_again(start, workdir, sig):
    s = bash_session(start, workdir)
    in_dialogue(s)
    suspend_and_fg(s, sig)
    s.wait_until(lambda: rows_at_cursor(s, 2) == [NAME_PROMPT.rstrip(), "Na"],
                 "the question and the line typed so far, written again")
    # The program's modes are back: a key is taken at once and echoed once, by the program.
    s.send("t").wait_until(lambda: rows_at_cursor(s, 1) == ["Nat"], "the key echoed").settle()
    assert rows_at_cursor(s, 1) == ["Nat"]
    lflag = termios.tcgetattr(s.child.child_fd)[3]
    assert not lflag & (termios.ICANON | termios.ECHO)
    s.press("enter").answer(QUANTITY_PROMPT, "2").answer(PRICE_PROMPT, "10").answer(QUESTION, "n")
    s.wait_for(DRIVER_MISSING)
    s.wait_for(BASH_PROMPT.strip())
    end_bash(s, 0)


def test_after_a_stop_and_fg_the_chart_is_sent_again_and_a_key_ends_it(start, workdir_with_driver):
    s = bash_session(start, workdir_with_driver, **SIXEL_TERMINAL)
    show_chart(s)
    stopped_at = len(s.raw)
    resumed_at = suspend_and_fg(s)
    # The stop leaves the alternate screen, so that the shell writes on its own screen.
    assert s.raw.find(ALTERNATE_SCREEN_OFF, stopped_at) < s.raw.find(b"Stopped", stopped_at)
    s.wait_for_frames(2)
    picture = pictures.sixel_pictures(bytes(s.raw[resumed_at:]))[-1]
    assert (picture.width, picture.height) == (640, 480)
    # The resume enters it again before the whole chart is sent.
    resumed = bytes(s.raw[resumed_at:])
    assert -1 < resumed.find(ALTERNATE_SCREEN_ON) < resumed.find(b"\x1bP")
    assert s.screen.cursor.hidden  # as it was at the chart before the stop
    s.send("x")
    s.wait_for(BASH_PROMPT.strip())
    end_bash(s, 0)


# A stop in the middle of a frame, on a terminal that has stopped reading.

WRITE_SYSCALL = {"x86_64": 1, "aarch64": 64}.get(platform.machine())


def blocked_writing_output(pid):
    """The program sleeps in a write to standard output (the terminal does not take more)."""
    fields = Path(f"/proc/{pid}/syscall").read_text().split()
    stat = Path(f"/proc/{pid}/stat").read_text()
    return (fields[:2] == [str(WRITE_SYSCALL), "0x1"] and stat.rsplit(")", 1)[1].split()[0] == "S")


@pytest.mark.skipif(WRITE_SYSCALL is None, reason="the write system call's number is unknown here")
def test_a_signal_while_a_frame_is_half_written_ends_its_string_first(start, workdir_with_driver):
    s = start(argv=shell_around(), cwd=workdir_with_driver, **SIXEL_TERMINAL)
    show_chart(s)
    pid = program_pid(s)
    # Nothing is read from here on: each new window size makes a new frame, until one fills the
    # terminal's buffer and the program waits in its write.
    deadline = time.monotonic() + 30
    columns = 80
    while not blocked_writing_output(pid):
        assert time.monotonic() < deadline, "no frame write ever waited"
        columns = 81 if columns == 80 else 80
        s.set_window(24, columns)
        time.sleep(0.05)
    os.kill(pid, signal.SIGTERM)
    assert check_left_as_found(s) == 255
    output = s.written[:s.written.index(b"status=")]
    reset = CUT_SHORT + SIXEL_RESET + RESET
    assert output.endswith(reset)
    assert output.rfind(b"\x1b[?80h") > output.rfind(SIXEL_MODE_OFF, 0, len(output) - len(reset)), \
        "the write was cut inside a picture"


def test_standard_input_opened_read_only_still_gets_its_echo(start, tmp_path):
    out = tmp_path / "out.txt"
    s = start(argv=shell_around(f'"$0" < /dev/tty > {out}'))
    s.answer_each(file=out)
    assert check_left_as_found(s) == 0
    assert plain_text(s.raw).count(b"Nan") == 1  # echoed by the program, once
    assert DRIVER_MISSING.encode() in out.read_bytes()


def test_without_a_descriptor_that_writes_to_the_terminal_its_own_echo_stays_on(start, tmp_path):
    # In a session of its own the program has no controlling terminal: /dev/tty cannot be opened.
    out = tmp_path / "out.txt"
    s = start(argv=shell_around(f'setsid -w "$0" < /dev/tty > {out}'))
    s.answer_each(file=out)
    end = s.shell_end()  # checks that the modes after are those before
    assert end.status == 0 and len(end.modes) == 2
    assert plain_text(s.raw).count(b"Nan") == 1  # echoed by the terminal itself, once
