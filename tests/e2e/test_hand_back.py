"""The terminal is handed back once, and for good, whatever signals come and whenever: single
signals and floods at every stage of a run, also while the terminal is slow to take the program's
last bytes (a preloaded shim holds each write of the reset until the test lets it go), signals in
random order, and a stop while the chart's last words are on their way. Each run ends with the
terminal's modes as found (`stty -g` before and after), the cursor shown and nothing left open."""
import contextlib
import errno
import os
import random
import select
import signal
import subprocess
import time

import pytest

import harness
from harness import (BUILD, DRIVER_MISSING, FRAME_END, SIXEL_TERMINAL, plain_text, program_pid,
                     shell_around)
from test_signals import (BASH_PROMPT, PICTURE_STRING, RESET, SIXEL_DATA, bash_session,
                          check_left_as_found, check_left_as_found_in, end_bash, needs_syscalls,
                          show_chart, waiting_to_write)

SHIM = BUILD / "libslow_terminal.so"
PRELOADABLE = BUILD / "pricechart_preloadable"  # the program linked dynamically, for the shim


def sanitizer_options(*options):
    """The environment that adds the options to the sanitizer build's own."""
    given = [option for option in [os.environ.get("ASAN_OPTIONS")] if option]
    return {"ASAN_OPTIONS": ":".join(given + list(options))}


# LeakSanitizer stops the program at its end to look for leaks, and a flood of SIGCONT undoes that
# stop before it takes hold: it would wait for ever.
NO_LEAK_CHECK = sanitizer_options("detect_leaks=0")


class SlowTerminal:
    """Makes a session's terminal slow to take the reset: `env` preloads the shim, which holds each
    write of it until `release`."""

    def __init__(self, folder):
        self.folder = folder
        os.mkfifo(folder / "held")
        os.mkfifo(folder / "go")
        self.held = os.open(folder / "held", os.O_RDONLY | os.O_NONBLOCK)
        # The sanitizer's runtime comes after the shim: it may.
        self.env = {"LD_PRELOAD": str(SHIM), "SLOW_TERMINAL": str(folder),
                    **sanitizer_options("verify_asan_link_order=0")}

    def wait_held(self, s):
        """Reads what the session sends until a write of the reset waits."""
        deadline = time.monotonic() + harness.TIMEOUT
        while True:
            left = deadline - time.monotonic()
            ready = select.select([self.held, s.child.child_fd], [], [], max(left, 0))[0]
            if self.held in ready and os.read(self.held, 1):
                return
            assert ready and (self.held in ready or s.pump(0)), \
                f"no write of the reset waited; the screen shows:\n{s.text}"

    def release(self):
        # The shim opens "go" right after its byte (never, if the program has ended meanwhile).
        deadline = time.monotonic() + harness.TIMEOUT
        while True:
            try:
                go = os.open(self.folder / "go", os.O_WRONLY | os.O_NONBLOCK)
                break
            except OSError as error:
                assert error.errno == errno.ENXIO and time.monotonic() < deadline, \
                    "the held write is gone"
                time.sleep(0.001)
        os.write(go, b"g")
        os.close(go)

    def close(self):
        os.close(self.held)


@pytest.fixture
def slow_terminal(tmp_path):
    folder = tmp_path / "slow"
    folder.mkdir()
    terminal = SlowTerminal(folder)
    yield terminal
    terminal.close()


# The stages at which the program ends (each in a folder with the driver file, on a sixel
# terminal), and the exit status of each.

def after_the_dialogue(s):
    s.add_product("Nan", "2", "10", "n")
    s.wait_for(DRIVER_MISSING)


def after_the_chart(s):
    show_chart(s)
    s.send("x")


def at_the_break_at_the_chart(s):
    show_chart(s)
    s.press("ctrl-c")


def at_a_run_time_error_at_the_chart(s):
    s.enter_products([("P0", "0"), ("P1", "0.3")])


ENDS = [pytest.param(after_the_dialogue, False, 0, id="dialogue"),
        pytest.param(after_the_chart, True, 0, id="chart"),
        pytest.param(at_the_break_at_the_chart, True, 255, id="break"),
        pytest.param(at_a_run_time_error_at_the_chart, True, 200, id="run-time-error")]
ENDING = [signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT]


def start_in(start, request, with_driver, **options):
    cwd = request.getfixturevalue("workdir_with_driver" if with_driver else "workdir")
    return start(cwd=cwd, **SIXEL_TERMINAL, **options)


@pytest.mark.parametrize("count", [1, 100], ids=["single", "flood"])
@pytest.mark.parametrize("sig", [signal.SIGCONT] + ENDING, ids=lambda sig: sig.name)
@pytest.mark.parametrize("end, with_driver, status", ENDS)
def test_signals_while_the_last_bytes_wait_change_nothing(start, request, slow_terminal, end,
                                                          with_driver, status, sig, count):
    # The program has handed the terminal back for good and writes the last bytes of its reset:
    # a resume takes nothing again, an ending signal cuts nothing short (nor changes the status).
    s = start_in(start, request, with_driver, argv=shell_around(f'"{PRELOADABLE}"'),
                 env=slow_terminal.env)
    end(s)
    slow_terminal.wait_held(s)
    pid = program_pid(s)
    for _ in range(count):
        os.kill(pid, sig)
    slow_terminal.release()
    assert check_left_as_found(s) == status


def test_a_continue_while_the_last_bytes_wait_under_bash_changes_nothing(start, workdir,
                                                                          slow_terminal):
    s = bash_session(start, workdir, command=f'"{PRELOADABLE}"', extra_env=slow_terminal.env,
                     **SIXEL_TERMINAL)
    after_the_dialogue(s)
    slow_terminal.wait_held(s)
    os.kill(program_pid(s), signal.SIGCONT)
    slow_terminal.release()
    s.wait_for(BASH_PROMPT.strip())
    end_bash(s, 0)
    assert not s.screen.cursor.hidden


@contextlib.contextmanager
def flood(pid, sig):
    """Sends the signal to the process over and over, as fast as a shell loop does, until the block
    ends or the process is gone."""
    flooder = subprocess.Popen(
        ["/bin/sh", "-c", f"while kill -{sig.name[3:]} {pid} 2>/dev/null; do :; done"])
    try:
        yield
    finally:
        flooder.kill()
        flooder.wait()


@pytest.mark.parametrize("end, with_driver, status", ENDS)
def test_a_continue_flood_through_a_whole_run_leaves_the_terminal_as_found(start, request, end,
                                                                           with_driver, status):
    for _ in range(3):
        s = start_in(start, request, with_driver, argv=shell_around(), env=NO_LEAK_CHECK)
        with flood(program_pid(s), signal.SIGCONT):
            end(s)
            assert check_left_as_found(s) == status
        s.close()


def at_the_start(s):
    pass


def in_the_dialogue(s):
    s.type_at_prompt("Na")


def at_the_chart(s):
    show_chart(s)


@pytest.mark.parametrize("sig", ENDING, ids=lambda sig: sig.name)
@pytest.mark.parametrize("stage", [at_the_start, in_the_dialogue, at_the_chart,
                                   at_the_break_at_the_chart],
                         ids=["start", "dialogue", "chart", "break"])
def test_a_flood_of_an_ending_signal_at_any_stage_leaves_the_terminal_as_found(
        start, workdir_with_driver, stage, sig):
    s = start(argv=shell_around(), cwd=workdir_with_driver, **SIXEL_TERMINAL)
    pid = program_pid(s)
    stage(s)
    with flood(pid, sig):
        end = s.shell_end()  # checks that the modes after are those before
    # Before its handler is in place the signal ends the program by its default action, having
    # written nothing but what the shell says of it; the exit path of ^C keeps its status.
    assert end.status in (255, 128 + sig)
    if RESET in end.output:
        check_left_as_found_in(s, end)
    else:
        assert stage is at_the_start and b"\x1b" not in end.output, end.output


# Signals in random order at random moments, in a terminal of the program's own (no shell: the
# kernel stops nothing but SIGSTOP there, and each stop is handed back and taken again).
SHUFFLED = [signal.SIGCONT, signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU, signal.SIGWINCH,
            signal.SIGSTOP]


@pytest.mark.parametrize("seed", range(6))
def test_signals_in_random_order_leave_the_terminal_as_found(start, workdir_with_driver, seed):
    chance = random.Random(seed)
    s = start(argv=shell_around(), cwd=workdir_with_driver, env=NO_LEAK_CHECK, **SIXEL_TERMINAL)
    pid = program_pid(s)

    def shuffle(count):
        for _ in range(count):
            sig = chance.choice(SHUFFLED)
            with contextlib.suppress(ProcessLookupError):  # after the end
                os.kill(pid, sig)
                if sig == signal.SIGSTOP:
                    os.kill(pid, signal.SIGCONT)
            if chance.random() < 0.3:
                s.pump(0)

    shuffle(20)
    s.type_at_prompt("Na")
    shuffle(20)
    s.type_line("n").answer(harness.QUANTITY_PROMPT, "2").answer(harness.PRICE_PROMPT, "10")
    shuffle(20)
    s.answer(harness.QUESTION, "n").wait_for_frames(1)
    shuffle(20)
    ending = chance.choice(["key", "break", signal.SIGTERM, signal.SIGQUIT])
    if ending == "key":
        s.send("x")
    elif ending == "break":
        s.press("ctrl-c")
    else:
        os.kill(pid, ending)
    shuffle(10)
    status = {"key": 0, "break": 255, signal.SIGTERM: 255}.get(ending, 128 + signal.SIGQUIT)
    assert check_left_as_found(s) == status


# A stop while the chart's last words are on their way, on a terminal that has stopped reading.

@needs_syscalls
@pytest.mark.parametrize("sig", [signal.SIGTSTP, signal.SIGTTOU, signal.SIGSTOP],
                         ids=lambda sig: sig.name)
def test_a_stop_during_the_last_words_then_fg_shows_no_picture_as_text(start, workdir_with_driver,
                                                                       sig):
    # Ten products in a window so large that the frame of the last words (about 30 kB) is larger
    # than what the terminal holds: the test reads nothing after ^C, and the frame waits half
    # written.
    s = bash_session(start, workdir_with_driver, rows=100, columns=300, **SIXEL_TERMINAL)
    s.set_window(100, 300, 8000, 6000)
    s.show_chart([(f"P{i}", str(10 + i)) for i in range(10)])
    pid = program_pid(s)
    stopped_at = len(s.raw)
    s.press("ctrl-c")
    deadline = time.monotonic() + harness.TIMEOUT
    while not waiting_to_write(pid, s):
        assert time.monotonic() < deadline, "the last words never waited"
    os.kill(pid, sig)
    s.wait_until(lambda: b"Stopped" in s.raw[stopped_at:], "the shell's word of the stop")
    resumed_at = len(s.raw)
    s.send("fg\r")
    s.wait_until(lambda: b"^C" in plain_text(s.raw[resumed_at:]), "^C after fg")
    s.wait_until(lambda: BASH_PROMPT.encode() in s.raw[s.raw.rindex(b"^C"):], "the prompt")
    end_bash(s, 255)
    # The frame cut short was ended and dropped; after `fg` the whole frame came again, then ^C.
    outside = PICTURE_STRING.sub(b"", bytes(s.raw[stopped_at:]))
    assert not SIXEL_DATA.search(plain_text(outside)), plain_text(outside)[:300]
    resumed = bytes(s.raw[resumed_at:])
    assert FRAME_END.search(resumed) and b"^C" in plain_text(resumed)
    assert not s.screen.cursor.hidden
