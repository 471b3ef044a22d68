"""While the last answer is awaited the program draws the chart of the products typed so far, with
its first frame. What it sends from the Enter on is the same as when nothing could be drawn ahead
(the whole dialogue typed at once): after a resize, with another driver file, after another
product."""
import platform
import struct
import time
import zlib
from pathlib import Path

import pytest

import harness
from harness import CELLS_TERMINAL, KITTY_TERMINAL, QUESTION, SIXEL_TERMINAL

PRODUCTS = [("Nan", "10"), ("Sut", "20"), ("Et", "35.5")]
# The numbers of poll and ppoll.
POLLS = {"x86_64": (7, 271), "aarch64": (None, 73)}.get(platform.machine())
needs_syscalls = pytest.mark.skipif(POLLS is None,
                                    reason="the system calls' numbers are unknown here")
ENTER_GRAPHICS = b"\x1b[0m\x1b[?1049h"
TERMINALS = [SIXEL_TERMINAL, KITTY_TERMINAL, CELLS_TERMINAL]
TERMINAL_IDS = ["sixel", "kitty", "cells"]


def dialogue(products):
    lines = []
    for i, (name, price) in enumerate(products):
        lines += [name, "1", price, "y" if i + 1 < len(products) else "n"]
    return lines


def waits_for_a_key(pid):
    """The program sleeps in poll on standard input without a time limit: all it makes while
    waiting is made."""
    stat = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    fields = Path(f"/proc/{pid}/syscall").read_text().split()
    if stat[0] != "S" or fields[0] not in (str(n) for n in POLLS if n is not None):
        return False
    # poll's timeout, an int, is -1; ppoll's is a null pointer.
    timeout = int(fields[3], 16)
    unlimited = timeout & 0xFFFFFFFF == 0xFFFFFFFF if fields[0] == str(POLLS[0]) else timeout == 0
    with open(f"/proc/{pid}/mem", "rb") as memory:  # the first struct pollfd
        memory.seek(int(fields[1], 16))
        fd, _, _ = struct.unpack("ihh", memory.read(8))
    return unlimited and fd == 0


def wait_until_waiting(s):
    deadline = time.monotonic() + harness.TIMEOUT
    while not waits_for_a_key(s.child.pid):
        assert time.monotonic() < deadline, "the program never came to wait for a key"
        s.pump(0.01)


def chart_bytes(s):
    """From the switch to the chart's screen to the end of its first frame."""
    s.wait_for_frames(1)
    raw = bytes(s.raw)
    start = raw.index(ENTER_GRAPHICS)
    return raw[start:harness.FRAME_END.search(raw, start).end()]


def typed_at_once(start, cwd, terminal, window, products=PRODUCTS):
    """The reference: the whole dialogue typed before the program reads it, so that it never
    waits with nothing typed and draws nothing ahead."""
    s = start(cwd=cwd, **terminal)
    s.set_window(*window)
    s.send("".join(line + "\r" for line in dialogue(products)))
    return chart_bytes(s)


def at_the_last_question(start, cwd, terminal, window, products=PRODUCTS):
    """A session that has drawn the chart ahead and waits for the last answer."""
    s = start(cwd=cwd, **terminal)
    s.set_window(*window)
    lines = dialogue(products)
    for i in range(0, len(lines) - 4, 4):
        s.add_product(*lines[i:i + 4])
    before = s.written.count(QUESTION.encode())
    s.answer(harness.NAME_PROMPT, lines[-4]).answer(harness.QUANTITY_PROMPT, lines[-3])
    s.answer(harness.PRICE_PROMPT, lines[-2])
    s.wait_until(lambda: s.written.count(QUESTION.encode()) > before, "the closing question")
    wait_until_waiting(s)
    return s


OWN_SIZE = (40, 100, 1000, 800)
SHRUNK = (24, 80, 480, 312)
EGA = (24, 100, 500, 360)


@needs_syscalls
@pytest.mark.parametrize("terminal", TERMINALS, ids=TERMINAL_IDS)
@pytest.mark.parametrize("window", [OWN_SIZE, SHRUNK], ids=["own-size", "shrunk"])
def test_the_chart_drawn_ahead_is_the_chart_drawn_after_the_enter(start, workdir_with_driver,
                                                                  terminal, window):
    s = at_the_last_question(start, workdir_with_driver, terminal, window)
    s.type_line("n")
    assert chart_bytes(s) == typed_at_once(start, workdir_with_driver, terminal, window)


# A resize seen as the answer comes (the frame drawn ahead is for the window before), or one that
# the program had time to draw for again; from one mode to another (EGA) too.
@needs_syscalls
@pytest.mark.parametrize("terminal", TERMINALS, ids=TERMINAL_IDS)
@pytest.mark.parametrize("then", [SHRUNK, EGA], ids=["shrunk", "ega"])
@pytest.mark.parametrize("waited", [False, True], ids=["with-the-answer", "waited-again"])
def test_a_resize_at_the_last_question_shows_the_chart_for_the_new_window(
        start, workdir_with_driver, terminal, then, waited):
    s = at_the_last_question(start, workdir_with_driver, terminal, OWN_SIZE)
    s.set_window(*then)
    if waited:
        s.pump(0.05)
        wait_until_waiting(s)
    s.type_line("n")
    assert chart_bytes(s) == typed_at_once(start, workdir_with_driver, terminal, then)


def driver_file(folder, change):
    """The built driver file with some bytes changed and its check sum made again."""
    data = bytearray(harness.DRIVER.read_bytes())
    for offset, value in change.items():
        data[offset] = value
    data[108:112] = struct.pack("<I", zlib.crc32(bytes(data[:108])))
    (Path(folder) / "EGAVGA.BGI").write_bytes(bytes(data))
    return folder


# The driver file is read only after the Enter: another palette (colour 7, the background, made
# dark cyan) or another aspect of the VGA mode (a sector 0.8 times as high as wide) than the
# program's own data, which it draws ahead with.
@needs_syscalls
@pytest.mark.parametrize("terminal", TERMINALS, ids=TERMINAL_IDS)
@pytest.mark.parametrize("change", [{60 + 7 * 3: 0x00, 60 + 7 * 3 + 1: 0x55},
                                    {12 + 10: 0x40, 12 + 11: 0x1F}], ids=["palette", "aspect"])
def test_another_driver_file_is_drawn_with_as_after_the_enter(start, tmp_path, terminal, change):
    folder = driver_file(tmp_path, change)
    s = at_the_last_question(start, folder, terminal, OWN_SIZE)
    s.type_line("n")
    assert chart_bytes(s) == typed_at_once(start, folder, terminal, OWN_SIZE)


@needs_syscalls
@pytest.mark.parametrize("terminal", TERMINALS, ids=TERMINAL_IDS)
def test_another_product_after_the_chart_was_drawn_ahead_is_in_the_chart(
        start, workdir_with_driver, terminal):
    s = at_the_last_question(start, workdir_with_driver, terminal, OWN_SIZE, PRODUCTS[:2])
    s.type_line("y")
    s.add_product(PRODUCTS[2][0], "1", PRODUCTS[2][1], "n")
    assert chart_bytes(s) == typed_at_once(start, workdir_with_driver, terminal, OWN_SIZE)


def after_the_last_question(s):
    """What the program sends from the closing question on, to its end, and its exit code."""
    status = s.wait_exit()
    raw = bytes(s.raw)
    return raw[raw.rindex(QUESTION.encode()):], status


# Where the graphics cannot start (no driver file, a damaged one) or the chart stops with a
# run-time error (prices that add up to 0), the chart drawn ahead is given up unseen: the same
# bytes, in the same order, and the same exit code as with nothing drawn ahead.
@needs_syscalls
@pytest.mark.parametrize("terminal", TERMINALS, ids=TERMINAL_IDS)
@pytest.mark.parametrize("driver,products", [
    (None, PRODUCTS), (b"not a driver" * 10, PRODUCTS), (True, [("Nan", "0"), ("Sut", "-3")])],
    ids=["missing-driver", "damaged-driver", "run-time-error"])
def test_what_follows_the_enter_is_as_with_nothing_drawn_ahead(start, tmp_path, terminal, driver,
                                                              products):
    if driver is True:
        harness.copy_driver(tmp_path)
    elif driver is not None:
        (tmp_path / "EGAVGA.BGI").write_bytes(driver)
    s = at_the_last_question(start, tmp_path, terminal, OWN_SIZE, products)
    s.type_line("n")
    seen = after_the_last_question(s)
    reference = start(cwd=tmp_path, **terminal)
    reference.set_window(*OWN_SIZE)
    reference.send("".join(line + "\r" for line in dialogue(products)))
    assert seen == after_the_last_question(reference)
