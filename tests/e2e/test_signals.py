"""Every way out and every pause, tried as a user would: signals sent from outside, a stop and `fg`
in a shell with job control, a stop in the middle of a frame, and standard input opened read-only.
Each ends with the terminal's modes as found (`stty -g` before and after), the cursor shown, the
attributes reset, no picture string left open and sixel display mode off."""
import ctypes
import os
import platform
import re
import select
import signal
import termios
import time
from pathlib import Path

import pytest

import harness
import pictures
from harness import (BUILD, CELLS_TERMINAL, DRIVER_MISSING, FRAME_END, NAME_PROMPT, PRICE_PROMPT,
                     PROGRAM, QUANTITY_PROMPT, QUESTION, SIXEL_TERMINAL, STTY_MODES,
                     modes_as_found, plain_text, program_pid, shell_around)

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
    return check_left_as_found_in(s, s.shell_end())


def check_left_as_found_in(s, end):
    """check_left_as_found for the end of a shell_around session that has been read already."""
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


# Every signal whose default action ends a program, as the system numbers them (SIGRTMIN to
# SIGRTMAX included; valid_signals leaves out those the C library keeps for itself): all but those
# that are ignored or continue or stop by default, SIGKILL, and the ones the program handles
# otherwise (SIGINT is the break key, SIGPIPE is ignored).
NOT_ENDING = {signal.SIGCHLD, signal.SIGCONT, signal.SIGURG, signal.SIGWINCH, signal.SIGSTOP,
              signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU, signal.SIGKILL, signal.SIGINT,
              signal.SIGPIPE}
CRASHING = {signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE, signal.SIGILL, signal.SIGABRT}


def _signal_name(sig):
    try:
        return signal.Signals(sig).name
    except ValueError:
        return f"SIGRTMIN+{sig - signal.SIGRTMIN}"


def _ending(sig):
    status = 255 if sig in (signal.SIGTERM, signal.SIGHUP) else 128 + sig
    marks = pytest.mark.skipif(SANITIZED and sig in CRASHING, reason="left to the sanitizer")
    return pytest.param(sig, status, id=_signal_name(sig), marks=marks)


# And the two real-time signals below SIGRTMIN that the C library keeps for itself (and Python
# leaves out): until it needs them they end a program by their default action, as the others do.
RESERVED = range(32, signal.SIGRTMIN)
SIGNALS = [_ending(sig) for sig in sorted(signal.valid_signals()) if sig not in NOT_ENDING] + \
    [pytest.param(sig, 128 + sig, id=f"SIG{sig}") for sig in RESERVED]

# The kernel's own sigaction, which takes the reserved signals (the C library's refuses them).
RT_SIGACTION = {"x86_64": 13, "aarch64": 134}.get(platform.machine())


class _KernelAction(ctypes.Structure):
    _fields_ = [("handler", ctypes.c_void_p), ("flags", ctypes.c_ulong),
                ("restorer", ctypes.c_void_p), ("mask", ctypes.c_uint64)]


@pytest.fixture
def inherited_default(sig):
    """The program starts with the signal at its default action. A reserved one may be ignored here
    (glibc's posix_spawn, which make uses, leaves them ignored in what it starts), and an ignored
    signal is inherited, and stays ignored in the program: this process sets it to the default
    for the time of the test."""
    if sig not in RESERVED:
        yield
        return
    if RT_SIGACTION is None:
        pytest.skip("the system call's number is unknown here")
    libc = ctypes.CDLL(None, use_errno=True)
    before, default = _KernelAction(), _KernelAction()
    assert libc.syscall(RT_SIGACTION, sig, ctypes.byref(default), ctypes.byref(before), 8) == 0
    yield
    libc.syscall(RT_SIGACTION, sig, ctypes.byref(before), None, 8)


@pytest.mark.parametrize("place", [in_dialogue, show_chart], ids=["dialogue", "chart"])
@pytest.mark.parametrize("sig, status", SIGNALS)
def test_a_signal_from_outside_leaves_the_terminal_as_found(start, workdir_with_driver, sig, status,
                                                            place, inherited_default):
    s = start(argv=shell_around(), cwd=workdir_with_driver, **SIXEL_TERMINAL)
    place(s)
    os.kill(program_pid(s), sig)
    assert check_left_as_found(s) == status


# Suspend and resume in an interactive bash, which gives the program a process group of its own.

BASH_PROMPT = "READY$ "


def bash_session(start, cwd, command=f'"{PROGRAM}"', extra_env=None, **terminal):
    s = start(argv=["/bin/bash", "--norc", "--noprofile", "-i"], cwd=cwd,
              env={"PS1": BASH_PROMPT, "HISTFILE": "/dev/null", **(extra_env or {})}, **terminal)
    s.wait_for(BASH_PROMPT.strip())
    s.send("stty -g\r").wait_until(lambda: STTY_MODES.search(s.written), "stty -g")
    s.send(command + "\r")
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


def test_what_the_shell_wrote_during_a_stop_at_the_chart_stays_in_the_history(
        start, workdir_with_driver):
    s = bash_session(start, workdir_with_driver, history=1000)
    show_chart(s)
    os.kill(program_pid(s), signal.SIGTSTP)
    s.wait_for("Stopped")
    s.send("echo written during the stop\r").wait_for("written during the stop\r\n".strip())
    s.send("fg\r").wait_for_frames(2)
    s.send("x")
    s.wait_until(lambda: s.raw.endswith(BASH_PROMPT.encode()), "the shell's prompt")
    # The shell's lines are in the history, not erased with the text screen's rows, and the text
    # screen is blank but for the prompt.
    history = s.screen.history_lines
    assert "written during the stop" in history, history
    assert any("Stopped" in line for line in history), history
    assert s.text.strip() == BASH_PROMPT.strip(), s.text
    end_bash(s, 0)


# A signal in the middle of a frame, on a terminal that has stopped reading.

needs_syscalls = pytest.mark.skipif(harness.SYSCALLS is None,
                                    reason="the system calls' numbers are unknown here")


def waiting_to_write(pid, session=None):
    """The program sleeps in the middle of a write to standard output, which the terminal does not
    take more of: in write(1, ...), or on a non-blocking terminal in poll for fd 1 to take more.
    A program that has ended fails the test, with the session's last output where given."""
    try:
        return harness.sleeping_on(pid, 1, select.POLLOUT)
    except (ProcessLookupError, FileNotFoundError):
        last = ""
        if session is not None:
            session.pump(0.2)
            last = f"; its last output: {plain_text(bytes(session.raw[-2000:]))[-600:]!r}"
        raise AssertionError(f"the program ended instead of waiting to write{last}") from None


def block_a_frame(s, pid, rows=24, columns=80):
    """Stops reading: each new window size makes a new frame, until one fills the terminal's buffer
    and the program waits in the middle of writing it."""
    deadline = time.monotonic() + 30
    wider = False
    while not waiting_to_write(pid, s):
        assert time.monotonic() < deadline, "no frame write ever waited"
        wider = not wider
        s.set_window(rows, columns + wider)
        time.sleep(0.05)


def check_cut_inside_a_picture(output, reset):
    """The output ends with the reset, right after a sixel picture that the signal cut short."""
    assert output.endswith(reset), output[-300:]
    assert output.rfind(b"\x1b[?80h") > output.rfind(SIXEL_MODE_OFF, 0, len(output) - len(reset)), \
        "the write was cut inside a picture"


@needs_syscalls
def test_a_signal_while_a_frame_is_half_written_ends_its_string_first(start, workdir_with_driver):
    s = start(argv=shell_around(), cwd=workdir_with_driver, **SIXEL_TERMINAL)
    show_chart(s)
    pid = program_pid(s)
    block_a_frame(s, pid)
    os.kill(pid, signal.SIGTERM)
    assert check_left_as_found(s) == 255
    check_cut_inside_a_picture(s.written[:s.written.index(b"status=")],
                               CUT_SHORT + SIXEL_RESET + RESET)


# A program before may leave the terminal's open file non-blocking; the shell's command sets it so.
SET_NON_BLOCKING = ("/usr/bin/python3 -c 'import fcntl, os; "
                    "fcntl.fcntl(1, fcntl.F_SETFL, fcntl.fcntl(1, fcntl.F_GETFL) | os.O_NONBLOCK)'")


@needs_syscalls
@pytest.mark.parametrize("sig, status", [(signal.SIGTERM, 255), (signal.SIGHUP, 255),
                                         (signal.SIGUSR1, 128 + signal.SIGUSR1),
                                         (signal.SIGALRM, 128 + signal.SIGALRM)],
                         ids=lambda value: getattr(value, "name", str(value)))
def test_on_a_non_blocking_terminal_the_reset_still_gets_through(start, workdir_with_driver, sig,
                                                                 status):
    s = start(argv=shell_around(f'{SET_NON_BLOCKING}; "$0"'), cwd=workdir_with_driver,
              **SIXEL_TERMINAL)
    show_chart(s)
    pid = program_pid(s)
    flags = re.search(r"^flags:\s*([0-7]+)", Path(f"/proc/{pid}/fdinfo/1").read_text(), re.M)
    assert int(flags.group(1), 8) & os.O_NONBLOCK
    block_a_frame(s, pid)
    os.kill(pid, sig)
    assert check_left_as_found(s) == status
    check_cut_inside_a_picture(s.written[:s.written.rindex(RESET) + len(RESET)],
                               CUT_SHORT + SIXEL_RESET + RESET)


ENTER_GRAPHICS = b"\x1b[0m\x1b[?1049h"  # how the chart's screen begins: the alternate screen
PICTURE_STRING = re.compile(rb"\x1bP.*?(?:\x1b\\|\x18)", re.S)  # a DCS, to its ST or CAN
SIXEL_DATA = re.compile(rb"#\d+;\d|![0-9]+[?-~]|[?-~]{24}")  # colours, repeats, runs of pixels


@needs_syscalls
@pytest.mark.parametrize("sig", [signal.SIGTSTP, signal.SIGSTOP], ids=lambda sig: sig.name)
@pytest.mark.parametrize("terminal", [SIXEL_TERMINAL, CELLS_TERMINAL], ids=["sixel", "cells"])
def test_a_frame_cut_short_by_a_stop_is_dropped_and_fg_sends_a_whole_one(
        start, workdir_with_driver, terminal, sig):
    s = bash_session(start, workdir_with_driver, **terminal)
    show_chart(s)
    pid = program_pid(s)
    block_a_frame(s, pid)
    stopped_at = len(s.raw)
    os.kill(pid, sig)
    s.wait_until(lambda: b"Stopped" in s.raw[stopped_at:], "the shell's word of the stop")
    resumed_at = len(s.raw)
    s.send("fg\r")
    s.wait_until(lambda: FRAME_END.search(bytes(s.raw[resumed_at:])), "a whole frame after fg")
    resumed = bytes(s.raw[resumed_at:])
    # After the shell's echo of the command, the program's first bytes enter the chart's screen
    # again (after a SIGSTOP, first ending the string the stop cut): nothing of the frame cut.
    after_fg = resumed[resumed.index(str(PROGRAM).encode()) + len(str(PROGRAM)):].lstrip(b"\"\r\n")
    cut = CUT_SHORT if terminal is SIXEL_TERMINAL else CUT_SHORT[:1]
    assert after_fg.startswith((cut if sig == signal.SIGSTOP else b"") + ENTER_GRAPHICS), \
        after_fg[:200]
    # No picture data outside a string.
    outside = PICTURE_STRING.sub(b"", bytes(s.raw[stopped_at:]))
    assert not SIXEL_DATA.search(plain_text(outside)), plain_text(outside)[:300]
    s.send("x")
    s.wait_for(BASH_PROMPT.strip())
    end_bash(s, 0)


@needs_syscalls
def test_the_break_key_gives_up_a_large_frame_at_once(start, workdir_with_driver):
    s = start(argv=shell_around(), cwd=workdir_with_driver, **CELLS_TERMINAL)
    s.set_window(500, 1000)
    show_chart(s)
    frame = len(s.raw)  # mostly the first frame, of hundreds of kilobytes
    pid = program_pid(s)
    block_a_frame(s, pid, 500, 1000)
    broken_at = len(s.raw)
    s.press("ctrl-c")
    assert check_left_as_found(s) == 255
    # The frame is given up: what follows the break up to the chart's last words (shown once more
    # on the text screen) is what the terminal held already and the CAN that ends the cut, far less
    # than a frame.
    last_words_frame = re.compile(rb"\x1b\[\?1049l(\r?\n)*\x1b\[\?25l").search(s.raw, broken_at)
    assert last_words_frame, "no last words frame"
    last_words = last_words_frame.start()
    assert s.raw[last_words - 1:last_words] == CUT_SHORT[:1]
    assert last_words - broken_at < frame / 2, (last_words - broken_at, frame)


def test_a_break_right_after_the_start_leaves_the_modes_as_found(workdir):
    # Every new pseudo-terminal begins in the same modes.
    master, slave = os.openpty()
    fresh = termios.tcgetattr(slave)
    os.close(master), os.close(slave)
    # SIGINT at once, before the program's handlers are in place, or the moment the program has
    # changed the modes (its handlers must be in place by then).
    for trial in range(60):
        s = harness.Session(workdir)
        try:
            if trial % 2:
                deadline = time.monotonic() + harness.TIMEOUT
                while termios.tcgetattr(s.child.child_fd)[3] & termios.ICANON:
                    assert time.monotonic() < deadline, "the modes never changed"
            os.kill(s.child.pid, signal.SIGINT)
            assert s.wait_exit() in (255, -signal.SIGINT)
            assert termios.tcgetattr(s.child.child_fd) == fresh, f"trial {trial}"
        finally:
            s.close()


def test_a_continue_without_a_stop_writes_nothing_again(start, workdir_with_driver):
    s = start(cwd=workdir_with_driver)
    s.type_at_prompt("Na")
    for _ in range(3):
        s.kill(signal.SIGCONT)
    # A signal is taken before the key that comes after it.
    s.send("t").wait_for("Nat")
    assert s.written.count(NAME_PROMPT.encode()) == 1
    s.press("enter").answer(QUANTITY_PROMPT, "2").answer(PRICE_PROMPT, "10").answer(QUESTION, "n")
    s.wait_for_frames(1)
    for _ in range(3):
        s.kill(signal.SIGCONT)
    s.set_window(24, 81).wait_for_frames(2)
    s.send("x")
    assert s.wait_exit() == 0
    assert s.frames() == 2, "a SIGCONT sent the chart again"


def test_a_sigpipe_from_outside_changes_nothing(start, workdir_with_driver):
    # SIGPIPE is ignored, so that a write into a closed pipe fails as run-time error 101.
    s = start(cwd=workdir_with_driver)
    s.type_at_prompt("Na")
    s.kill(signal.SIGPIPE)
    s.send("t").wait_for("Nat")
    s.press("enter").answer(QUANTITY_PROMPT, "2").answer(PRICE_PROMPT, "10").answer(QUESTION, "n")
    s.wait_for_frames(1)
    s.kill(signal.SIGPIPE)
    s.set_window(24, 81).wait_for_frames(2)
    s.send("x")
    assert s.wait_exit() == 0


def pending_signals(pid):
    """The signals sent to the process and not yet taken by it."""
    status = Path(f"/proc/{pid}/status").read_text()
    return (int(re.search(r"^SigPnd:\s*([0-9a-f]+)", status, re.M).group(1), 16) |
            int(re.search(r"^ShdPnd:\s*([0-9a-f]+)", status, re.M).group(1), 16))


def test_a_stop_while_the_terminal_is_asked_keeps_its_reply_from_the_shell(start,
                                                                          workdir_with_driver):
    # The terminal answers only when told: the stop comes after the query at the start, before the
    # reply, and is carried out once the program has read the reply.
    s = bash_session(start, workdir_with_driver, answer_queries=False)
    asked_at = len(s.raw)
    s.wait_until(lambda: b"\x1b[c" in s.raw[asked_at:], "the attributes query")
    pid = program_pid(s)
    os.kill(pid, signal.SIGTSTP)
    s.wait_until(lambda: not pending_signals(pid) & 1 << (signal.SIGTSTP - 1), "the stop taken")
    s.send(b"\x1b[?62;4c")  # sixel
    s.wait_until(lambda: b"Stopped" in s.raw[asked_at:], "the shell's word of the stop")
    resumed_at = len(s.raw)
    s.send("fg\r")
    s.wait_until(lambda: NAME_PROMPT.encode() in s.raw[resumed_at:], "the prompt again after fg")
    s.add_product("Nan", "2", "10", "n")
    s.wait_until(lambda: FRAME_END.search(bytes(s.raw[resumed_at:])), "the chart")
    assert b"\x1bP" in s.raw[resumed_at:], "the program did not read the reply: no sixel"
    s.send("x")
    s.wait_for(BASH_PROMPT.strip())
    end_bash(s, 0)
    assert b"command not found" not in s.raw and b"62;4c" not in plain_text(s.raw)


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
