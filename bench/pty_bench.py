#!/usr/bin/python3
"""The program as a user meets it, against the limit and its peers, in one run. Each case is a
terminal kind (TERM and the environment) and a window (cells and pixels) in a pseudo-terminal; each
round runs, for every case in turn (the cases in an order of its own each round, so that no case
always follows the same one):

- enter: the program with the README's five products typed in, timed from its last Enter to the
  frame's last byte (less the time this script takes to answer the attributes query, where the
  program asks after that Enter);
- replay: the same bytes written through the same kind of pseudo-terminal by a process already
  running (`chart_bench --replay`), timed from the Enter that it waits for to the last byte: what
  no program can beat;
- whole: the program as a whole process, from its start to its exit, the dialogue and the key that
  ends it typed ahead (and the attributes query answered);
- peer: the peer as a whole process on the same picture (docs/chart.png) at the same size, its
  output going to a pseudo-terminal of the same size (img2sixel for sixel, chafa's command line
  tool for cells).

Prints each measurement's median and quartiles, each side's peak memory (GNU time), and the goals'
ratios, each taken round by round from the same round's runs.

    /usr/bin/python3 bench/pty_bench.py [--build build] [--runs 30] [--case NAME] [--cpus 2,3]
                                        [--baseline BUILD] [--floor]

With --floor, instead, for each case with a peer: what its whole process cannot go below (any
process, the program's start and end, the program ending at its first answer), beside the whole
run and the peer's.
"""
import argparse
import fcntl
import os
import pty
import random
import select
import shutil
import statistics
import struct
import sys
import tempfile
import termios
import time
import tty
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PICTURE = ROOT / "docs" / "chart.png"
PRODUCTS = [("Nan", "10"), ("Sut", "20"), ("Et", "35.5"), ("Alma", "12"), ("Shai", "8")]
NAME_PROMPT = b"Tauardin atyn engiz: "
QUANTITY_PROMPT = b"Sanin engiz: "
PRICE_PROMPT = b"Tauadin bagasi: "
QUESTION = b"Tauar kosildi. Tagi kosasiz ba? [Y/N]?"
ATTRIBUTES_QUERY = b"\x1b[c"
ATTRIBUTES_REPLY = b"\x1b[?62;22c"  # a VT220-like terminal without sixel
TIMEOUT = 10.0
# GNU time reports a child's peak memory (ru_maxrss) cleanly: a child of this script would carry the
# script's own peak over its exec.
TIME = "/usr/bin/time"
SIXEL = {"TERM": "foot"}  # announced by chafa's database: no query
KITTY = {"TERM": "xterm-kitty"}
ITERM2 = {"TERM": "xterm-256color", "TERM_PROGRAM": "iTerm.app"}
CELLS = {"TERM": "xterm-256color"}  # asks the attributes; the tty tells no pixels


def img2sixel(width=None, height=None):
    size = [] if width is None else ["-w", str(width), "-h", str(height), "-r", "nearest"]
    return ["img2sixel"] + size + ["{png}"]


# name, environment, columns, rows, cell width, cell height (0: the tty tells no pixel size), the
# peer (None: none).
CASES = [
    ("sixel at its own size (640 x 480)", SIXEL, 100, 40, 10, 20, img2sixel()),
    ("sixel shrunk slightly in 640 x 480 px (618 x 464)", SIXEL, 80, 30, 8, 16,
     img2sixel(618, 464)),
    ("sixel shrunk in 480 x 312 px (398 x 299)", SIXEL, 80, 24, 6, 13, img2sixel(398, 299)),
    ("sixel x2 (1280 x 960)", SIXEL, 160, 61, 8, 16, img2sixel(1280, 960)),
    ("sixel x3 (1920 x 1440)", SIXEL, 240, 91, 8, 16, img2sixel(1920, 1440)),
    ("sixel x4 in 3840 x 2160 px (2560 x 1920)", SIXEL, 480, 135, 8, 16, img2sixel(2560, 1920)),
    ("kitty at its own size", KITTY, 100, 40, 10, 20, None),
    ("kitty x2", KITTY, 160, 61, 8, 16, None),
    ("kitty x3", KITTY, 240, 91, 8, 16, None),
    ("kitty x4 in 3840 x 2160 px", KITTY, 480, 135, 8, 16, None),
    ("iTerm2 at its own size", ITERM2, 100, 40, 10, 20, None),
    ("cells 80 x 24", CELLS, 80, 24, 0, 0, ["chafa", "--size", "80x23", "{png}"]),
    ("cells 200 x 60", CELLS, 200, 60, 0, 0, ["chafa", "--size", "200x59", "{png}"]),
]
OWN, SLIGHT, SHRUNK, SIXEL_X4, KITTY_OWN, KITTY_X4, ITERM2_OWN, CELLS_80, CELLS_200 = (
    CASES[0][0], CASES[1][0], CASES[2][0], CASES[5][0], CASES[6][0], CASES[9][0], CASES[10][0],
    CASES[11][0], CASES[12][0])
# The goals: (what, the case, the case or measurement it is divided by, the most it may be).
GOALS = [
    ("enter / replay: sixel", OWN, "replay", 1.5),
    ("enter / replay: sixel shrunk", SHRUNK, "replay", 1.5),
    ("enter / replay: kitty", KITTY_OWN, "replay", 1.5),
    ("enter / replay: iTerm2", ITERM2_OWN, "replay", 1.5),
    ("enter / replay: cells 80 x 24", CELLS_80, "replay", 1.5),
    ("enter / replay: cells 200 x 60", CELLS_200, "replay", 1.5),
    ("enter: kitty x4 / sixel x4", KITTY_X4, SIXEL_X4, 2.0),
    ("enter: slight shrink / own size", SLIGHT, OWN, 1.0),
    ("whole / peer: sixel at its own size", OWN, "peer", 0.3),
    ("whole / peer: sixel shrunk", SHRUNK, "peer", 0.3),
    ("enter / peer (the earlier figure): sixel", OWN, "peer", None),
    ("enter / peer (the earlier figure): sixel shrunk", SHRUNK, "peer", None),
    ("enter / peer (the earlier figure): cells 80 x 24", CELLS_80, "peer", None),
    ("enter / peer (the earlier figure): cells 200 x 60", CELLS_200, "peer", None),
]
PEAK_GOALS = [("peak: sixel shrunk / img2sixel", SHRUNK, 1.0)]


def as_read_from_disk(path):
    """Drops the file's pages from the page cache, so that the programs map it as read from disk,
    as the peers' files are. A file the linker has just written is held in large folios, and a
    fault maps the whole folio (this machine's kernel): the program would count up to a few
    hundred KB more of its own file than after a read from disk."""
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fsync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(fd)


def set_window(fd, columns, rows, cell_width, cell_height):
    fcntl.ioctl(fd, termios.TIOCSWINSZ,
                struct.pack("HHHH", rows, columns, columns * cell_width, rows * cell_height))


def environment(case):
    env = {k: v for k, v in os.environ.items()
           if k not in ("COLUMNS", "LINES", "TERM_PROGRAM", "LC_TERMINAL", "KONSOLE_VERSION",
                        "KITTY_WINDOW_ID")}
    env.update(case[1])
    return env


class Terminal:
    """A process in a pseudo-terminal of its own (its controlling terminal), its output kept."""

    def __init__(self, argv, folder, case, answer=False):
        _, _, columns, rows, cell_width, cell_height, _ = case
        # The attributes query is answered whenever it comes (at the start or after the Enter).
        self.answer = answer
        self.answering = 0.0
        env = environment(case)
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                set_window(0, columns, rows, cell_width, cell_height)
                os.chdir(folder)
                os.execve(argv[0], argv, env)
            finally:
                os._exit(127)
        self.out = bytearray()

    def read(self, timeout):
        """Reads what has come within the timeout; False at the end of the output."""
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return True
        try:
            data = os.read(self.fd, 1 << 16)
        except OSError:
            return False
        self.out += data
        if self.answer and self.out.find(ATTRIBUTES_QUERY) >= 0:
            asked = time.perf_counter()
            self.send(ATTRIBUTES_REPLY)
            self.answer = False
            self.answering += time.perf_counter() - asked
        return bool(data)

    def wait_for(self, data, start=0):
        """Waits for the bytes; returns where they end."""
        deadline = time.monotonic() + TIMEOUT
        while self.out.find(data, start) < 0:
            if time.monotonic() > deadline or not self.read(0.5):
                raise RuntimeError(f"waited for {data!r}; got {bytes(self.out[-200:])!r}")
        return self.out.find(data, start) + len(data)

    def wait_for_line(self, text, start=0):
        """Waits for the text and the end of its line, where the answer is typed."""
        return self.wait_for(b"\n", self.wait_for(text, start))

    def send(self, data):
        os.write(self.fd, data)

    def timed(self, frame_bytes):
        """From now until frame_bytes bytes have come after what has come so far (all until a quiet
        0.3 s when None). Returns the seconds less the time taken meanwhile to answer the attributes
        query, and the bytes."""
        start = time.perf_counter()
        mark = len(self.out)
        end = start
        answered_before = self.answering
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            if frame_bytes is not None and len(self.out) - mark >= frame_bytes:
                break
            before = len(self.out)
            if not self.read(0.3 if frame_bytes is None else TIMEOUT):
                break
            if len(self.out) > before:
                end = time.perf_counter()
            elif frame_bytes is None:
                break
        return end - start - (self.answering - answered_before), bytes(self.out[mark:])

    def finish(self):
        """Reads the rest and waits for the end."""
        deadline = time.monotonic() + TIMEOUT
        while self.read(0.5) and time.monotonic() < deadline:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.fd)


def dialogue():
    """What the user types, answer by answer, the last Enter left out."""
    answers = []
    for i, (name, price) in enumerate(PRODUCTS):
        answers += [name, "1", price, "y" if i + 1 < len(PRODUCTS) else "n"]
    return answers


def run_enter(build, folder, case, frame_bytes):
    """The program with the dialogue typed in, timed from its last Enter until frame_bytes bytes
    have come after it (all until a quiet 0.3 s when None). Returns seconds, the bytes after the
    Enter and the peak memory in KB."""
    peak_file = Path(folder) / "peak"
    p = Terminal([TIME, "-f", "%M", "-o", str(peak_file), str(Path(build) / "pricechart")], folder,
                 case, case[4] == 0)
    at = 0
    prompts = [NAME_PROMPT, QUANTITY_PROMPT, PRICE_PROMPT, QUESTION]
    for i, answer in enumerate(dialogue()):
        at = p.wait_for_line(prompts[i % 4], at)
        if i + 1 < len(PRODUCTS) * 4:
            p.send(answer.encode() + b"\r")
    p.send(b"n")
    at = p.wait_for(b"n", at)  # its echo
    p.send(b"\r")
    seconds, frame = p.timed(frame_bytes)
    p.send(b"x")  # the key that ends the program
    p.finish()
    if frame_bytes is not None and len(frame) < frame_bytes:
        raise RuntimeError(f"{case[0]}: {len(frame)} of {frame_bytes} bytes")
    return seconds, frame, int(peak_file.read_text().split()[-1])


def run_replay(build, folder, case, frame):
    """The frame's bytes from a process already running, timed from the Enter it waits for."""
    frame_file = Path(folder) / "frame"
    frame_file.write_bytes(frame)
    p = Terminal([str(Path(build) / "chart_bench"), "--replay", str(frame_file)], folder, case)
    p.wait_for(b"R")
    p.send(b"\r")
    seconds, got = p.timed(len(frame))
    p.finish()
    if got[:len(frame)] != frame:
        raise RuntimeError(f"{case[0]}: the replay came back changed")
    return seconds


def run_whole(argv, case, typed=b"", answer=False, peak_file=None, shows=None, status_wanted=0):
    """A whole process in the current folder, its output going to a pseudo-terminal of the case's
    size, with `typed` waiting in its input (else /dev/null): seconds from its start until its
    output has ended, which must hold `shows` where given, and it must end with status_wanted (any
    status when None). With a peak_file it runs under GNU time, for its peak memory (in KB), which
    is returned instead."""
    _, _, columns, rows, cell_width, cell_height, _ = case
    if peak_file is not None:
        argv = [TIME, "-f", "%M", "-o", str(peak_file)] + argv
    master, slave = os.openpty()
    set_window(slave, columns, rows, cell_width, cell_height)
    if typed:
        tty.setraw(slave)  # typed ahead, not echoed or edited by the tty before the program reads
        os.write(master, typed)
    # As a terminal starts its program: in a session of its own, the pseudo-terminal its
    # controlling terminal (opened by the session's leader), standard output and error on it.
    actions = [(os.POSIX_SPAWN_CLOSE, master), (os.POSIX_SPAWN_CLOSE, slave),
               (os.POSIX_SPAWN_OPEN, 1, os.ttyname(slave), os.O_RDWR, 0),
               (os.POSIX_SPAWN_DUP2, 1, 2),
               (os.POSIX_SPAWN_DUP2, 1, 0) if typed else
               (os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0)]
    path = shutil.which(argv[0])
    out = bytearray()
    answering = 0.0
    start = time.perf_counter()
    pid = os.posix_spawn(path, argv, environment(case), file_actions=actions, setsid=True)
    os.close(slave)
    while True:
        try:
            data = os.read(master, 1 << 16)
        except OSError:  # EIO: every writer has closed the terminal
            break
        if not data:
            break
        out += data
        if answer and out.find(ATTRIBUTES_QUERY) >= 0:
            asked = time.perf_counter()
            os.write(master, ATTRIBUTES_REPLY)
            answer = False
            answering = time.perf_counter() - asked
    end = time.perf_counter()
    _, status = os.waitpid(pid, 0)
    os.close(master)
    if status_wanted is not None and status != status_wanted:
        raise RuntimeError(f"{argv} ended with status {status}: {bytes(out[-200:])!r}")
    if shows is not None and out.find(shows) < 0:
        raise RuntimeError(f"{case[0]}: the whole process showed another frame")
    if peak_file is not None:
        return int(Path(peak_file).read_text().split()[-1])
    return end - start - answering


def run_program_whole(build, case, frame=None):
    """The program's whole run, the dialogue typed ahead; it must show the frame where given."""
    typed = "".join(answer + "\r" for answer in dialogue()) + "x"
    shows = None if frame is None else frame[frame.find(b"\x1b[?1049h"):]
    return run_whole([str(Path(build) / "pricechart")], case, typed.encode(), case[4] == 0,
                     shows=shows)


def run_peer(case, png, peak_file=None):
    return run_whole([word.format(png=png) for word in case[6]], case, peak_file=peak_file)


def run_floor(build, case, png, runs):
    """What the case's whole process cannot go below: any process, the program's start and end,
    the program ending at its first answer, beside its whole run and the peer's, in a shuffled
    order each round; each ratio is taken against the peer's run in the same round."""
    program = str(Path(build) / "pricechart")
    runs_of = {
        "/bin/true": lambda: run_whole(["/bin/true"], case),
        "pricechart -V: its start, a line, its end": lambda: run_whole([program, "-V"], case),
        "pricechart, no input: ends at the first answer":
            lambda: run_whole([program], case, answer=case[4] == 0, status_wanted=None),
        "pricechart, the whole run": lambda: run_program_whole(build, case),
        "the peer": lambda: run_peer(case, png),
    }
    seconds = {name: [] for name in runs_of}
    order = random.Random(0)
    for _ in range(runs):
        for name in order.sample(list(runs_of), len(runs_of)):
            seconds[name].append(runs_of[name]())
    print(f"{case[0]}: {runs} rounds; medians (quartiles) in ms, and against the peer ({case[6][0]})")
    for name, values in seconds.items():
        ratios = [a / b for a, b in zip(values, seconds["the peer"])]
        low, middle, high = quartiles(ratios)
        print(f"  {name:50} {spread(values)}  {middle:5.2f} ({low:.2f}-{high:.2f})")


def quartiles(values):
    if len(values) < 2:
        return values[0], values[0], values[0]
    q = statistics.quantiles(values, n=4)
    return q[0], statistics.median(values), q[2]


def spread(values, scale=1000.0):
    low, middle, high = (v * scale for v in quartiles(values))
    return f"{middle:8.2f} ({low:.2f}-{high:.2f})"


class Side:
    """One build's measurements, case by case."""

    def __init__(self, build, cases):
        self.build = build
        self.frames = {}
        self.m = {c[0]: {"enter": [], "replay": [], "whole": [], "peer": [], "peak": [],
                         "peer peak": []} for c in cases}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=str(ROOT / "build"), help="the build folder")
    parser.add_argument("--runs", type=int, default=30, help="rounds")
    parser.add_argument("--case", action="append",
                        help="only the cases whose names contain this (repeatable)")
    parser.add_argument("--cpus", help="pin this script and everything it runs to these CPUs "
                        "(as taskset -c takes them: 2,3 or 2-3)")
    parser.add_argument("--baseline", help="another build folder, timed in turn with the program "
                        "(before and after a change)")
    parser.add_argument("--floor", action="store_true", help="instead, what each case's whole "
                        "process cannot go below (the cases with a peer)")
    args = parser.parse_args()
    if args.cpus:
        cpus = set()
        for part in args.cpus.split(","):
            first, _, last = part.partition("-")
            cpus.update(range(int(first), int(last or first) + 1))
        os.sched_setaffinity(0, cpus)
    # The programs run in a folder of their own, so the build folders are taken from here.
    builds = [str(Path(args.build).resolve())]
    if args.baseline:
        builds.append(str(Path(args.baseline).resolve()))
    for tool in ("img2sixel", "chafa", TIME):
        if shutil.which(tool) is None:
            sys.exit(f"pty_bench: {tool} is missing (make deps: tools/install-deps.sh bench)")
    if not (Path(builds[0]) / "chart_bench").exists():
        sys.exit(f"pty_bench: {builds[0]}/chart_bench is missing (make build)")
    for build in builds:
        as_read_from_disk(Path(build) / "pricechart")
    cases = [c for c in CASES if not args.case or any(word in c[0] for word in args.case)]
    sides = [Side(build, cases) for build in builds]
    with tempfile.TemporaryDirectory() as folder:
        os.chdir(folder)  # where the program finds its driver file
        shutil.copy(Path(builds[0]) / "EGAVGA.BGI", Path(folder) / "EGAVGA.BGI")
        png = str(Path(folder) / "chart.png")
        shutil.copy(PICTURE, png)
        if args.floor:
            for case in cases:
                if case[6]:
                    run_floor(builds[0], case, png, args.runs)
            return
        for case in cases:  # each frame's length, from a first run that reads until it is quiet
            for side in sides:
                _, side.frames[case[0]], _ = run_enter(side.build, folder, case, None)
            if case[6]:
                run_peer(case, png)
        order = random.Random(0)  # the same orders in every run
        for _ in range(args.runs):
            for case in order.sample(cases, len(cases)):
                for side in sides:
                    m, frame = side.m[case[0]], side.frames[case[0]]
                    seconds, got, peak = run_enter(side.build, folder, case, len(frame))
                    if got != frame:
                        raise RuntimeError(f"{case[0]}: the frame changed from one run to the next")
                    m["enter"].append(seconds)
                    m["peak"].append(peak)
                    m["replay"].append(run_replay(builds[0], folder, case, frame))
                    m["whole"].append(run_program_whole(side.build, case, frame))
                    if case[6]:
                        m["peer"].append(run_peer(case, png))
        for case in cases:
            for _ in range(3 if case[6] else 0):
                sides[0].m[case[0]]["peer peak"].append(
                    run_peer(case, png, Path(folder) / "peer-peak"))
    report(args, cases, sides)


def report(args, cases, sides):
    print(f"{args.runs} rounds; medians (quartiles) in ms; peak memory in KB (the peer's of 3 runs)")
    print(f"{'case':50} {'enter':>21} {'replay':>21} {'whole':>21} {'peer (whole)':>21} "
          f"{'bytes':>7} {'peak':>6} {'peer':>6}")
    for case in cases:
        for i, side in enumerate(sides):
            m = side.m[case[0]]
            name = case[0] if i == 0 else "  baseline"
            peer = spread(m["peer"]) if m["peer"] else f"{'-':>8}{'':13}"
            peer_peak = f"{statistics.median(m['peer peak']):6.0f}" if m["peer peak"] else ""
            print(f"{name:50} {spread(m['enter'])} {spread(m['replay'])} {spread(m['whole'])} "
                  f"{peer} {len(side.frames[case[0]]):7d} {statistics.median(m['peak']):6.0f} "
                  f"{peer_peak}")
    names = {c[0] for c in cases}
    print("\nGoals, each ratio taken round by round: median (quartiles), the most it may be")
    for i, side in enumerate(sides):
        if i == 1:
            print("  baseline")
        for what, case, by, most in GOALS:
            if case not in names or (by not in ("replay", "peer") and by not in names):
                continue
            m = side.m[case]
            measured = "whole" if what.startswith("whole") else "enter"
            if by in ("replay", "peer"):
                below = m[by]
            else:
                below = side.m[by]["enter"]
            ratios = [a / b for a, b in zip(m[measured], below)]
            if not ratios:
                continue
            low, middle, high = quartiles(ratios)
            goal = f"<= {most}" if most is not None else ""
            mark = "" if most is None else ("  met" if middle <= most else "  NOT MET")
            print(f"  {what:52} {middle:6.2f} ({low:.2f}-{high:.2f})  {goal}{mark}")
        for what, case, most in PEAK_GOALS:
            if case not in names or not sides[0].m[case]["peer peak"]:
                continue
            ratio = statistics.median(side.m[case]["peak"]) / statistics.median(
                sides[0].m[case]["peer peak"])
            print(f"  {what:52} {ratio:6.2f}  <= {most}{'  met' if ratio <= most else '  NOT MET'}")


if __name__ == "__main__":
    main()
