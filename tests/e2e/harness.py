"""Runs the real program for the end-to-end tests: in a pseudo-terminal as a user would, or with
piped standard input.

A Session keeps every byte the program sends (`raw`, for decoding pictures) and feeds them to a
pyte screen (`screen`, for what the terminal shows). pyte's own answers to terminal queries
(device attributes, cursor position) go back to the program, as a real terminal's would.
Every wait has a timeout, so that a program that hangs fails the test instead of stalling it.
Tests wait for bytes, never for time: `settle` (a quiet period) only where the quiet itself is
checked ("nothing more is shown", "the program still waits").

What a test usually needs (the `start` fixture in conftest.py makes Sessions):
- waiting: `wait_for` (text on the screen), `wait_for_written` (bytes), `wait_for_frames` (a
  whole chart frame), `wait_until` (any condition), `wait_exit` (the end and the exit code);
- typing: `send`, `press` (named KEYS), `type_line`, `answer` (after its prompt), `answer_each`
  (a list of prompts and answers, on the terminal or in a file the output goes to),
  `type_at_prompt` (typing without Enter), `add_product`, `enter_products`, `show_chart`;
- the window: `set_window` (cells and pixels, as a resize); `history=` for a screen that keeps
  the rows scrolled off its top (`screen.history_lines`), with an alternate screen as xterm's;
- the terminal's modes: `shell_around` (argv that runs the program between two `stty -g`) with
  `Session.shell_end` (its status and output, the modes checked to be as found), and
  `modes_as_found` for any output holding `stty -g` lines;
- other ways to run it: `run_piped` (no terminal), `program_pid` (the program under a shell).
"""
import collections
import copy
import fcntl
import json
import os
import platform
import re
import select
import shutil
import signal
import struct
import subprocess
import termios
import time
from pathlib import Path

import pexpect
import pyte

HERE = Path(__file__).resolve().parent
BUILD = Path(os.environ.get("PRICECHART_BUILD", HERE / ".." / ".." / "build")).resolve()
PROGRAM = BUILD / "pricechart"
DRIVER = BUILD / "EGAVGA.BGI"
TIMEOUT = 10  # seconds for any one wait

NAME_PROMPT = "Tauardin atyn engiz: "
QUANTITY_PROMPT = "Sanin engiz: "
PRICE_PROMPT = "Tauadin bagasi: "
QUESTION = "Tauar kosildi. Tagi kosasiz ba? [Y/N]?"
TABLE_FULL = "Tizim toly: 10 tauardan artyk kosuga bolmaidy. Diagramma ushin Enter basynyz."
DRIVER_MISSING = "EGAVGA.BGI file zhok"
RUNTIME_ERROR = re.compile(r"Runtime error (\d{3}) at ([0-9A-F]{4}):([0-9A-F]{4})\.")

KEYS = {
    "enter": b"\r", "backspace": b"\x7f", "ctrl-h": b"\x08", "esc": b"\x1b", "tab": b"\t",
    "ctrl-a": b"\x01", "ctrl-c": b"\x03", "ctrl-d": b"\x04", "ctrl-f": b"\x06", "ctrl-s": b"\x13",
    "ctrl-z": b"\x1a", "ctrl-backslash": b"\x1c",
    "up": b"\x1b[A", "down": b"\x1b[B", "right": b"\x1b[C", "left": b"\x1b[D",
    "home": b"\x1b[H", "end": b"\x1b[F", "delete": b"\x1b[3~", "page-up": b"\x1b[5~",
    "f1": b"\x1bOP", "f5": b"\x1b[15~", "f12": b"\x1b[24~", "ctrl-right": b"\x1b[1;5C",
}

# Detection's table of protocols as the build lists it: each protocol's name, whether its frames
# are a picture, and an environment it is taken in (tools/list_protocols.cpp). Tests iterate it and
# name protocols by their names; a name missing from it fails the test that asks for it.
PROTOCOL_LIST = BUILD / "protocols.json"
assert PROTOCOL_LIST.exists(), f"{PROTOCOL_LIST} is missing: build the tests' targets"
PROTOCOLS = {p["name"]: p for p in json.loads(PROTOCOL_LIST.read_text())}
PICTURE_PROTOCOLS = [name for name, p in PROTOCOLS.items() if p["picture"]]


def terminal(protocol):
    """start() options for a terminal that the named protocol is taken in."""
    assert protocol in PROTOCOLS, f"no protocol {protocol!r} in {PROTOCOL_LIST}"
    env = dict(PROTOCOLS[protocol]["environment"])
    term = env.pop("TERM", None)
    return {"term": term, "env": env} if env else {"term": term}


SIXEL_TERMINAL = terminal("sixel")
KITTY_TERMINAL = terminal("kitty")
CELLS_TERMINAL = terminal("cells")

# One product's whole dialogue, as (prompt, answer) pairs for answer_each.
ONE_PRODUCT_ANSWERS = ((NAME_PROMPT, "Nan"), (QUANTITY_PROMPT, "2"), (PRICE_PROMPT, "10"),
                       (QUESTION, "n"))
# Ten products with names of 2 to 14 letters whose labels meet in character cells at 80 x 24.
TEN_MEETING_LABELS = [("Qant", "60"), ("Mai", "5"), ("Kant", "8"), ("Tuz", "8"), ("Juzim", "40"),
                      ("Et", "60"), ("Sut", "20"), ("Nan", "1"), ("Kartoptar", "40"),
                      ("Shokoladkonfet", "5")]

_CSI = re.compile(rb"\x1b\[[0-9;?]*[ -/]*[@-~]")

# How every chart frame ends, in one write: the cursor moved below the picture (after the sixel,
# kitty or iTerm2 string's end, and for sixel the display mode off, but after the last words' frame,
# and the cursor hidden again), or for character cells below the box, the rest of the screen erased,
# and on to the last row.
FRAME_END = re.compile(rb"(?:\x1b\\(?:(?:\x1b\[\?80l)?\x1b\[\?25l)?|\x07|\x1b\[\d+;1H\x1b\[J)"
                       rb"\x1b\[\d+;1H")


def plain_text(raw):
    """The bytes without their CSI sequences (colours, cursor moves, erasing)."""
    return _CSI.sub(b"", bytes(raw))


def copy_driver(folder):
    """Puts the built driver file into the folder, so that graphics can start there."""
    shutil.copy(DRIVER, Path(folder) / "EGAVGA.BGI")


_MODES = rb"[0-9a-f]+(?::[0-9a-f]+){10,}"  # the terminal's modes as `stty -g` writes them
STTY_MODES = re.compile(rb"(?<![0-9a-f:])(" + _MODES + rb")\r?\n")  # one line of `stty -g`
_SHELL_END = re.compile(rb"(" + _MODES + rb")\n(.*)status=(\d+)\n(" + _MODES + rb")\n", re.S)

ShellEnd = collections.namedtuple("ShellEnd", "status output modes")


def shell_around(command='"$0"'):
    """The argv of a shell that runs the command (by default the program, as "$0") between two
    `stty -g` and then writes `status=` and the command's exit status; read it with
    Session.shell_end. The shell catches SIGINT and does nothing with it, so that the interrupt
    key ends only the program (a caught signal is back to its default after exec); no core files
    are written."""
    script = f'trap : INT; ulimit -c 0; stty -g; {command}; echo "status=$?"; stty -g'
    return ["/bin/sh", "-c", script, str(PROGRAM)]


def modes_as_found(written):
    """Checks that the last `stty -g` line in the bytes is the first one, the terminal's modes as
    they were found; returns every such line."""
    modes = STTY_MODES.findall(written)
    assert len(modes) >= 2, written[-500:]
    assert modes[-1] == modes[0], "the terminal's modes are not as they were found"
    return modes


# What the program's detection reads beyond TERM, which the tests' own terminal must not lend it.
_DETECTION_VARIABLES = ("TMUX", "STY", "TERM_PROGRAM", "LC_TERMINAL", "KONSOLE_VERSION",
                        "KITTY_WINDOW_ID", "VTE_VERSION", "WT_SESSION")


def environment(term="xterm-256color", extra=None):
    env = {k: v for k, v in os.environ.items()
           if k not in ("COLUMNS", "LINES") + _DETECTION_VARIABLES}
    if term is None:
        env.pop("TERM", None)
    else:
        env["TERM"] = term
    env.update(extra or {})
    return env


class _Screen(pyte.Screen):
    def __init__(self, columns, rows, reply):
        super().__init__(columns, rows)
        self._reply = reply

    def write_process_input(self, data):
        self._reply(data.encode())


ALTERNATE_SCREEN = 1049  # xterm's private mode: the alternate screen, the text screen's cursor kept


class _HistoryScreen(pyte.HistoryScreen):
    """A screen that keeps the rows scrolled off its top, as a terminal's history does, with an
    alternate screen, as xterm's, whose rows never reach the history: the text screen's rows and
    cursor wait while it shows."""

    def __init__(self, columns, rows, reply, history):
        super().__init__(columns, rows, history=history)
        self._reply = reply
        self._text_screen = None  # (rows, cursor) while the alternate screen shows

    def write_process_input(self, data):
        self._reply(data.encode())

    def set_mode(self, *modes, **kwargs):
        if kwargs.get("private") and ALTERNATE_SCREEN in modes:
            if self._text_screen is None:
                self._text_screen = (copy.deepcopy(dict(self.buffer)), copy.copy(self.cursor))
                self.buffer.clear()
                self.dirty.update(range(self.lines))
            modes = [mode for mode in modes if mode != ALTERNATE_SCREEN]
        super().set_mode(*modes, **kwargs)

    def reset_mode(self, *modes, **kwargs):
        if kwargs.get("private") and ALTERNATE_SCREEN in modes:
            if self._text_screen is not None:
                rows, self.cursor = self._text_screen
                self._text_screen = None
                self.buffer.clear()
                self.buffer.update(rows)
                self.dirty.update(range(self.lines))
            modes = [mode for mode in modes if mode != ALTERNATE_SCREEN]
        super().reset_mode(*modes, **kwargs)

    def index(self):
        if self._text_screen is None:
            super().index()
        else:  # the alternate screen scrolls nothing into the history
            pyte.Screen.index(self)

    @property
    def history_lines(self):
        """The rows in the history, oldest first, trailing blanks removed."""
        return ["".join(row[x].data for x in range(self.columns)).rstrip()
                for row in self.history.top]


class Session:
    """The program (or a shell command) running in a pseudo-terminal of rows x columns."""

    def __init__(self, cwd, argv=None, rows=24, columns=80, term="xterm-256color", env=None,
                 answer_queries=True, history=0):
        argv = argv or [str(PROGRAM)]
        self.raw = bytearray()
        reply = self._answer if answer_queries else lambda _: None
        # With `history`, a screen that keeps up to that many rows scrolled off its top.
        self.screen = _HistoryScreen(columns, rows, reply, history) if history \
            else _Screen(columns, rows, reply)
        self._stream = pyte.ByteStream(self.screen)
        self.child = pexpect.spawn(argv[0], argv[1:], cwd=str(cwd), env=environment(term, env),
                                   dimensions=(rows, columns), encoding=None)
        # pexpect sleeps 50 ms before every send unless told not to: a test waits for bytes.
        self.child.delaybeforesend = None
        self.ended = False
        self.status = None

    # Reading what the program sends.

    def _answer(self, data):
        if not self.ended:
            self.child.send(data)

    def pump(self, timeout=0.05):
        """Takes what the program has sent within the timeout. False once it has closed the tty."""
        if self.ended:
            return False
        try:
            data = self.child.read_nonblocking(65536, timeout)
        except pexpect.TIMEOUT:
            return True
        except pexpect.EOF:
            self.ended = True
            return False
        self.raw += data
        self._stream.feed(data)
        return True

    @property
    def written(self):
        """The bytes as the program wrote them: the tty's output processing (ONLCR) turns each LF
        into CR LF on the way, which this undoes."""
        return bytes(self.raw).replace(b"\r\n", b"\n")

    @property
    def lines(self):
        """The screen's rows, trailing blanks removed."""
        return [line.rstrip() for line in self.screen.display]

    @property
    def text(self):
        """The screen as one string, its rows joined by line ends."""
        return "\n".join(self.lines)

    def wait_until(self, condition, what, timeout=TIMEOUT):
        """Reads what the program sends until condition() holds; fails, naming `what` and showing
        the screen, when the timeout passes or the program closes the tty first."""
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline or not self.pump():
                if condition():
                    break
                raise AssertionError(f"waited for {what}; the screen shows:\n{self.text}")
        return self

    def wait_for(self, text, timeout=TIMEOUT):
        """Waits until the text is on the screen (within one row)."""
        return self.wait_until(lambda: any(text in line for line in self.screen.display),
                               repr(text), timeout)

    def wait_for_written(self, data, timeout=TIMEOUT):
        """Waits until the program has written the bytes (e.g. a prompt with its line end)."""
        return self.wait_until(lambda: data in self.written, repr(data), timeout)

    def frames(self):
        """How many whole chart frames the program has sent so far."""
        return len(FRAME_END.findall(self.raw))

    def wait_for_frames(self, count=1, timeout=TIMEOUT):
        """Waits until the program has sent `count` whole chart frames in all (the first chart is
        frame 1; each resize or resume sends one more)."""
        return self.wait_until(lambda: self.frames() >= count, f"chart frame {count}", timeout)

    def settle(self, quiet=0.2, timeout=TIMEOUT):
        """Reads until the program has sent nothing for `quiet` seconds: only where that quiet is
        what the test checks; otherwise wait for the bytes that are awaited."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            before = len(self.raw)
            if not self.pump(quiet) or len(self.raw) == before:
                return self
        return self

    # Typing.

    def send(self, data):
        """Types the text (str, as UTF-8) or bytes as they are."""
        self.child.send(data.encode() if isinstance(data, str) else data)
        return self

    def press(self, *keys):
        """Presses each named key of KEYS in turn."""
        for key in keys:
            self.send(KEYS[key])
        return self

    def type_line(self, text):
        """Types the text and Enter."""
        return self.send(text).press("enter")

    def answer(self, prompt, text):
        """Waits for the prompt's line, then types the answer and Enter."""
        self.wait_for_written(prompt.encode() + b"\r\n")
        return self.type_line(text)

    def answer_each(self, answers=ONE_PRODUCT_ANSWERS, file=None):
        """Answers each (prompt, text) in turn. With `file` (where the program's output goes),
        waits for each prompt's line in that file instead of on the terminal."""
        for prompt, text in answers:
            if file is None:
                self.answer(prompt, text)
            else:
                line = prompt.encode() + b"\n"
                self.wait_until(lambda: file.exists() and line in file.read_bytes(), repr(prompt))
                self.type_line(text)
        return self

    def type_at_prompt(self, text, prompt=NAME_PROMPT):
        """Waits for the prompt on the screen, types the text without Enter and waits until it
        shows: the program is then in the middle of reading a line."""
        return self.wait_for(prompt).send(text).wait_for(text).wait_reading()

    def wait_reading(self, timeout=TIMEOUT):
        """Where the session's process is the program: waits until it sleeps waiting for a key,
        its echo's write over (a signal a moment after the echo shows could otherwise find the
        write not yet returned and end it with CAN)."""
        pid = self.child.pid
        if SYSCALLS is None or not process_name(pid).startswith("pricechart"):
            return self

        def reading_keys():
            try:
                return sleeping_on(pid, 0, select.POLLIN)
            except OSError:  # ended: the wait fails at its deadline, showing the screen
                return False

        deadline = time.monotonic() + timeout
        while not reading_keys():
            if time.monotonic() > deadline:
                raise AssertionError(f"the program never waited for a key; the screen shows:\n"
                                     f"{self.text}")
            time.sleep(0.001)
        return self

    def add_product(self, name, quantity, price, reply):
        """One round of the dialogue: the three answers and the reply to the closing question."""
        before = self.written.count(QUESTION.encode())
        self.answer(NAME_PROMPT, name).answer(QUANTITY_PROMPT, quantity).answer(PRICE_PROMPT, price)
        self.wait_until(lambda: self.written.count(QUESTION.encode()) > before,
                        "the closing question")
        return self.type_line(reply)

    def enter_products(self, products, quantity="1"):
        """The whole dialogue: each (name, price) with the quantity, and "y" to the closing
        question after each product but the last, "n" after the last."""
        for i, (name, price) in enumerate(products):
            self.add_product(name, quantity, price, "y" if i + 1 < len(products) else "n")
        return self

    def show_chart(self, products=(("Nan", "10"),), quantity="1"):
        """enter_products, then waits for the chart's first whole frame (in a folder with the
        driver file, on a terminal that shows graphics)."""
        return self.enter_products(products, quantity).wait_for_frames(1)

    # The window.

    def set_window(self, rows, columns, width=0, height=0):
        """Sets the window's size in cells and in pixels (0 where the terminal does not tell it),
        as a terminal does when it is resized: the program gets SIGWINCH. The pyte screen keeps
        its own size."""
        fcntl.ioctl(self.child.child_fd, termios.TIOCSWINSZ,
                    struct.pack("HHHH", rows, columns, width, height))
        return self

    # The end.

    def kill(self, sig=signal.SIGTERM):
        """Sends the signal to the session's process (the program, or the shell that runs it)."""
        self.child.kill(sig)
        return self

    def wait_exit(self, timeout=TIMEOUT):
        """Reads until the program has ended; returns its exit code (minus the signal number when a
        signal ended it)."""
        deadline = time.monotonic() + timeout
        while self.pump(0.1):
            if time.monotonic() > deadline:
                raise AssertionError(f"the program did not end; the screen shows:\n{self.text}")
        self.child.wait()
        self.status = self.child.exitstatus if self.child.signalstatus is None \
            else -self.child.signalstatus
        return self.status

    def shell_end(self):
        """For a session running shell_around: reads to the end and checks that the shell ended
        normally and that the terminal's modes after the command are those before it. Returns
        the command's exit status, the bytes written between the two `stty -g` (the program's,
        then whatever the shell says about a signal) and every `stty -g` line."""
        self.wait_for_written(b"status=")
        assert self.wait_exit() == 0, "the shell did not end normally"
        written = self.written
        match = _SHELL_END.match(written)
        assert match, written[-500:]
        assert match.group(4) == match.group(1), "the terminal's modes are not as they were found"
        return ShellEnd(int(match.group(3)), match.group(2), STTY_MODES.findall(written))

    def close(self):
        """Ends the process at once (SIGKILL) and closes the pseudo-terminal."""
        if self.child.isalive():
            self.child.kill(signal.SIGKILL)
            self.child.wait()
        # The process has been reaped: ptyprocess's 0.1 s for the kernel to catch up is not needed.
        self.child.ptyproc.delayafterclose = 0
        self.child.close(force=True)


def run_piped(cwd, stdin, timeout=TIMEOUT, term="xterm-256color"):
    """Runs the program with the bytes as its standard input and its output captured (no terminal
    on either side). A program that hangs fails with subprocess.TimeoutExpired."""
    return subprocess.run([str(PROGRAM)], input=stdin, cwd=str(cwd), env=environment(term),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)


# The numbers of read, write, poll and ppoll.
SYSCALLS = {"x86_64": (0, 1, 7, 271), "aarch64": (63, 64, None, 73)}.get(platform.machine())


def process_name(pid):
    """The process's command name; empty for one that has ended."""
    try:
        return Path(f"/proc/{pid}/comm").read_text().strip()
    except OSError:
        return ""


def sleeping_on(pid, fd, events):
    """The process sleeps in read (events POLLIN) or write (POLLOUT) on fd, or in poll for those
    events with fd first. Raises OSError for a process that has ended."""
    fields = Path(f"/proc/{pid}/syscall").read_text().split()
    if Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0] != "S":
        return False
    read, write, poll, ppoll = SYSCALLS
    if fields[:2] == [str(read if events == select.POLLIN else write), hex(fd)]:
        return True
    if fields[0] not in (str(poll), str(ppoll)):
        return False
    with open(f"/proc/{pid}/mem", "rb") as memory:  # the first struct pollfd
        memory.seek(int(fields[1], 16))
        first, first_events, _ = struct.unpack("ihh", memory.read(8))
    return first == fd and first_events & events != 0


def program_pid(session):
    """The pid of the program started by the session's process (a shell)."""
    for _ in range(100):  # a child may end meanwhile (the shell's stty): it has no name then
        pids = [p for p in child_pids(session.child.pid)
                if process_name(p).startswith("pricechart")]  # pricechart_preloadable too
        if pids:
            return pids[0]
        session.pump(0.05)
    raise AssertionError("the program did not start")


def child_pids(pid):
    """The processes whose parent is pid (read from /proc)."""
    found = []
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                stat = (entry / "stat").read_text()
            except OSError:
                continue
            if int(stat.rsplit(")", 1)[1].split()[1]) == pid:
                found.append(int(entry.name))
    return found
