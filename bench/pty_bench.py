#!/usr/bin/python3
"""The program as a user meets it, against its peers, in one run: each case runs the real program in
a pseudo-terminal with a set window size (in cells and pixels), types the README's five products,
and times from its last Enter (for character cells: from the terminal's answer to the attributes
query, which the program sends after that Enter) to the frame's last byte. Each program run is
followed by its peer on the same picture (docs/chart.png), timed as a whole process from its start
to its exit with its output going to a pseudo-terminal of the same size: img2sixel for sixel
(shrunk with -w W -h H -r nearest to the program's shrunk size), chafa's command line tool with its
defaults for character cells. Prints the medians, their ratios and each side's peak memory.

    /usr/bin/python3 bench/pty_bench.py [--build build] [--runs 30]
"""
import argparse
import fcntl
import os
import pty
import select
import shutil
import statistics
import struct
import sys
import tempfile
import termios
import time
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

# name, TERM, columns, rows, cell width, cell height (0: the tty tells no pixel size), the peer.
CASES = [
    ("sixel at its own size (640 x 480)", "foot", 100, 40, 10, 20, ["img2sixel", "{png}"]),
    ("sixel shrunk in 480 x 312 px (398 x 299)", "foot", 80, 24, 6, 13,
     ["img2sixel", "-w", "398", "-h", "299", "-r", "nearest", "{png}"]),
    ("cells 80 x 24", "xterm-256color", 80, 24, 0, 0, ["chafa", "--size", "80x23", "{png}"]),
    ("cells 200 x 60", "xterm-256color", 200, 60, 0, 0, ["chafa", "--size", "200x59", "{png}"]),
]


def set_window(fd, columns, rows, cell_width, cell_height):
    fcntl.ioctl(fd, termios.TIOCSWINSZ,
                struct.pack("HHHH", rows, columns, columns * cell_width, rows * cell_height))


class Program:
    """The program in a pseudo-terminal of its own, its output kept."""

    def __init__(self, build, folder, term, columns, rows, cell_width, cell_height):
        env = {k: v for k, v in os.environ.items() if k not in ("COLUMNS", "LINES")}
        env["TERM"] = term
        for name in ("TERM_PROGRAM", "LC_TERMINAL", "KONSOLE_VERSION", "KITTY_WINDOW_ID"):
            env.pop(name, None)
        program = str(Path(build) / "pricechart")
        self.peak_file = Path(folder) / "peak"
        argv = [TIME, "-f", "%M", "-o", str(self.peak_file), program]
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                set_window(0, columns, rows, cell_width, cell_height)
                os.chdir(folder)
                os.execve(TIME, argv, env)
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

    def finish(self):
        """A key ends the program; returns its peak memory in KB."""
        self.send(b"x")
        deadline = time.monotonic() + TIMEOUT
        while self.read(0.5) and time.monotonic() < deadline:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.fd)
        return int(self.peak_file.read_text().split()[-1])


def run_program(build, folder, case, frame_bytes):
    """One run: the dialogue, then the time from the last Enter (or the attributes reply) until
    frame_bytes bytes have come after it (all until a quiet 0.3 s when None). Returns seconds,
    the bytes after the start, and the peak memory."""
    _, term, columns, rows, cell_width, cell_height, _ = case
    p = Program(build, folder, term, columns, rows, cell_width, cell_height)
    at = 0
    for i, (name, price) in enumerate(PRODUCTS):
        at = p.wait_for_line(NAME_PROMPT, at)
        p.send(name.encode() + b"\r")
        at = p.wait_for_line(QUANTITY_PROMPT, at)
        p.send(b"1\r")
        at = p.wait_for_line(PRICE_PROMPT, at)
        p.send(price.encode() + b"\r")
        at = p.wait_for_line(QUESTION, at)
        if i + 1 < len(PRODUCTS):
            p.send(b"y\r")
    mark = len(p.out)
    start = time.perf_counter()
    p.send(b"n\r")
    if cell_width == 0:  # the program asks the terminal; the clock starts at the answer
        p.wait_for(ATTRIBUTES_QUERY, mark)
        mark = len(p.out)
        start = time.perf_counter()
        p.send(ATTRIBUTES_REPLY)
    end = start
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        if cell_width != 0 and p.out.find(b"n", mark) >= 0:
            # The frame is counted from the echo of the reply: the colour reset written after the
            # question may come before or after the clock starts.
            mark = p.out.find(b"n", mark)
        if frame_bytes is not None and len(p.out) - mark >= frame_bytes:
            break
        before = len(p.out)
        if not p.read(0.3 if frame_bytes is None else TIMEOUT):
            break
        if len(p.out) > before:
            end = time.perf_counter()
        elif frame_bytes is None:
            break
    frame = bytes(p.out[mark:])
    peak = p.finish()
    if frame_bytes is not None and len(frame) < frame_bytes:
        raise RuntimeError(f"{case[0]}: {len(frame)} of {frame_bytes} bytes")
    return end - start, frame, peak


def run_peer(case, png, peak_file=None):
    """The peer as a whole process, writing to a pseudo-terminal of the case's size: seconds from
    its start until its output has ended. With a peak_file it runs under GNU time, for its peak
    memory (in KB), which is returned instead."""
    _, term, columns, rows, cell_width, cell_height, argv = case
    argv = [word.format(png=png) for word in argv]
    if peak_file is not None:
        argv = [TIME, "-f", "%M", "-o", str(peak_file)] + argv
    master, slave = os.openpty()
    set_window(slave, columns, rows, cell_width, cell_height)
    env = dict(os.environ, TERM=term)
    devnull = os.open(os.devnull, os.O_RDONLY)
    actions = [(os.POSIX_SPAWN_DUP2, devnull, 0), (os.POSIX_SPAWN_DUP2, slave, 1),
               (os.POSIX_SPAWN_DUP2, slave, 2), (os.POSIX_SPAWN_CLOSE, master)]
    path = shutil.which(argv[0])
    start = time.perf_counter()
    pid = os.posix_spawn(path, argv, env, file_actions=actions)
    os.close(slave)
    os.close(devnull)
    while True:
        try:
            if not os.read(master, 1 << 16):
                break
        except OSError:  # EIO: every writer has closed the terminal
            break
    end = time.perf_counter()
    _, status = os.waitpid(pid, 0)
    os.close(master)
    if status != 0:
        raise RuntimeError(f"{argv} ended with status {status}")
    if peak_file is not None:
        return int(Path(peak_file).read_text().split()[-1])
    return end - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=str(ROOT / "build"), help="the build folder")
    parser.add_argument("--runs", type=int, default=30)
    parser.add_argument("--case", action="append", type=int,
                        help="only these cases (0-based), in the order of the table")
    parser.add_argument("--baseline", help="another build folder, timed in turn with the program "
                        "(before and after a change)")
    args = parser.parse_args()
    # The programs run in a folder of their own, so the build folders are taken from here.
    args.build = str(Path(args.build).resolve())
    if args.baseline:
        args.baseline = str(Path(args.baseline).resolve())
    for tool in ("img2sixel", "chafa", TIME):
        if shutil.which(tool) is None:
            sys.exit(f"pty_bench: {tool} is missing (make deps: tools/install-deps.sh bench)")
    cases = [CASES[i] for i in args.case] if args.case else CASES
    with tempfile.TemporaryDirectory() as folder:
        shutil.copy(Path(args.build) / "EGAVGA.BGI", Path(folder) / "EGAVGA.BGI")
        png = str(Path(folder) / "chart.png")
        shutil.copy(PICTURE, png)
        frames = {}
        for case in cases:  # the frame's length, from a first run that reads until it is quiet
            _, frames[case[0]], _ = run_program(args.build, folder, case, None)
            run_peer(case, png)
        times = {case[0]: ([], [], [], [], [], []) for case in cases}
        for _ in range(args.runs):
            for case in cases:
                ours, theirs, our_peak, their_peak, base, base_peak = times[case[0]]
                seconds, frame, peak = run_program(args.build, folder, case, len(frames[case[0]]))
                if frame != frames[case[0]]:
                    raise RuntimeError(f"{case[0]}: the frame changed from one run to the next")
                ours.append(seconds)
                our_peak.append(peak)
                if args.baseline:
                    seconds, frame, peak = run_program(args.baseline, folder, case,
                                                       len(frames[case[0]]))
                    if frame != frames[case[0]]:
                        raise RuntimeError(f"{case[0]}: the baseline sends another frame")
                    base.append(seconds)
                    base_peak.append(peak)
                theirs.append(run_peer(case, png))
        for case in cases:
            for _ in range(3):
                times[case[0]][3].append(run_peer(case, png, Path(folder) / "peer-peak"))
    print(f"Medians of {args.runs} runs (ms), each program run followed by its peer's; "
          "peak memory in KB (the peer's of 3 runs more)")
    print(f"{'case':44} {'program':>8} {'peer':>8} {'ratio':>6} {'bytes':>7}  "
          f"{'peak':>6} {'peer peak':>9}  peer")
    for case in cases:
        ours, theirs, our_peak, their_peak, base, base_peak = times[case[0]]
        a, b = statistics.median(ours) * 1000, statistics.median(theirs) * 1000
        print(f"{case[0]:44} {a:8.2f} {b:8.2f} {a / b:6.2f} {len(frames[case[0]]):7d}  "
              f"{statistics.median(our_peak):6.0f} {statistics.median(their_peak):9.0f}  "
              f"{' '.join(case[6]).format(png='chart.png')}")
        if base:
            c = statistics.median(base) * 1000
            print(f"{'  baseline':44} {c:8.2f} {b:8.2f} {c / b:6.2f} {'':7}  "
                  f"{statistics.median(base_peak):6.0f}")


if __name__ == "__main__":
    main()
