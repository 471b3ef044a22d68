"""The chart as a user sees it on terminals that show pictures: the picture is decoded from the
bytes the program sent (sixel by sixel2png, kitty and iTerm2 PNG payloads by a plain PNG reader)
and checked where it matters."""
import math
import re
from pathlib import Path

import pytest

import pictures
from harness import (DRIVER_MISSING, KITTY_TERMINAL, PICTURE_PROTOCOLS, PROGRAM, PROTOCOLS,
                     RUNTIME_ERROR, SIXEL_TERMINAL, TABLE_FULL, TEN_MEETING_LABELS, plain_text,
                     shell_around, terminal)
from pictures import BLUE, GREEN, LIGHT_GRAY, PALETTE, WHITE

SLOT_COLOURS = [PALETTE[c] for c in (1, 2, 3, 4, 5, 6, 0, 8, 9, 10)]
THREE = [("Nan", "10"), ("Sut", "20"), ("Et", "35.5")]


def expected_angles(prices):
    """The slice angles: each price rounded (halves away from zero) takes its share of the sum of
    those that round to 0 or more, one below 0 takes none; the remainder goes to the last of those
    that round to 0 or more."""
    rounded = [int(math.copysign(math.floor(abs(float(p)) + 0.5), float(p))) for p in prices]
    shares = [max(r, 0) for r in rounded]
    angles = [share * 360 // sum(shares) for share in shares]
    angles[max(i for i, r in enumerate(rounded) if r >= 0)] += 360 - sum(angles)
    return angles


def chart_session(start, cwd, products, terminal=SIXEL_TERMINAL, **options):
    return start(cwd=cwd, **terminal, **options).enter_products(products)


def wait_for_picture(s, decode):
    s.wait_for_frames(1)
    shown = decode(bytes(s.raw))
    assert shown, "no picture in the frame"
    return shown[-1]


def slice_places(products, height=480):
    """For each product: its name, a point well inside its slice, its label's anchor, and whether
    the label lies left of the anchor (the slice's middle in the left half)."""
    cx, cy = 639 // 2, (height - 1) // 2
    start, places = 0, []
    for (name, _), angle in zip(products, expected_angles([p for _, p in products])):
        mid = math.radians(start + angle / 2)
        inside = (cx + round(60 * math.cos(mid)), cy - round(60 * math.sin(mid)))
        anchor = (cx + math.floor(110 * math.cos(mid) + 0.5),
                  cy - math.floor(110 * math.sin(mid) + 0.5))
        places.append((name, inside, anchor, 90 < start + angle / 2 < 270))
        start += angle
    return places


def check_chart(picture, products, height=480):
    assert (picture.width, picture.height) == (640, height)
    max_x, max_y = 639, height - 1
    # The green frame on the outermost pixels, light grey inside it.
    for x in range(640):
        assert picture.at(x, 0) == GREEN and picture.at(x, max_y) == GREEN, x
    for y in range(height):
        assert picture.at(0, y) == GREEN and picture.at(max_x, y) == GREEN, y
    for x, y in [(1, 1), (max_x - 1, max_y - 1), (1, max_y - 1), (600, 40), (40, max_y - 40)]:
        assert picture.at(x, y) == LIGHT_GRAY, (x, y)
    # The blue title within x 10..249, y 10..17, and no blue elsewhere above the pie.
    assert picture.count(BLUE, 10, 10, 249, 17) > 200
    assert picture.count(BLUE, 1, 1, max_x - 1, 30) == picture.count(BLUE, 10, 10, 249, 17)
    # Each slice in its colour at a point well inside it, and none of a 0-degree slice's colour in
    # the pie; each label white beside its anchor.
    cx, cy = 639 // 2, (height - 1) // 2
    angles = expected_angles([p for _, p in products])
    for slot, (name, inside, (ax, ay), left_half) in enumerate(slice_places(products, height)):
        if angles[slot] == 0:
            assert picture.count(SLOT_COLOURS[slot], cx - 101, cy - 101, cx + 101, cy + 101) == 0
        else:
            assert picture.at(*inside) == SLOT_COLOURS[slot], (slot + 1, inside)
        width = 8 * len(name)
        x1, x2 = (ax - width + 1, ax) if left_half else (ax, ax + width - 1)
        assert picture.count(WHITE, x1, ay - 7, x2, ay) > 6, (slot + 1, name)
        # Nothing of the label on the other side of the anchor, towards or beyond the pie's edge.
        ox1, ox2 = (ax + 1, ax + width) if left_half else (ax - width, ax - 1)
        outside = picture.count(WHITE, ox1, ay - 7, ox2, ay)
        assert outside < picture.count(WHITE, x1, ay - 7, x2, ay), (slot + 1, name)


def test_a_sixel_terminal_shows_the_chart_until_a_key(start, workdir_with_driver):
    s = chart_session(start, workdir_with_driver, THREE)
    picture = wait_for_picture(s, pictures.sixel_pictures)
    check_chart(picture, THREE)
    s.settle(quiet=0.5)
    assert s.child.isalive(), "the chart waits for a key"
    shown = len(s.raw)
    s.send("x")
    assert s.wait_exit() == 0
    after = bytes(s.raw[shown:])
    assert b"\x1b[H\x1b[J" in after and b"\x1b[?25h" in after  # back to a blank text screen
    assert s.text.strip() == ""


@pytest.mark.parametrize("protocol", PICTURE_PROTOCOLS)
def test_every_picture_protocol_shows_the_same_picture(start, workdir_with_driver, protocol):
    s = chart_session(start, workdir_with_driver, THREE, terminal(protocol))
    picture = wait_for_picture(s, pictures.shown_pictures)
    check_chart(picture, THREE)
    s.send("q")
    assert s.wait_exit() == 0
    if protocol == "kitty":
        assert b"\x1b_Ga=d" in s.raw  # the image is deleted when graphics close


def test_ten_products_each_in_its_colour_slot_seven_black(start, workdir_with_driver):
    products = [(f"T{i}", str(i)) for i in range(1, 11)]
    s = start(cwd=workdir_with_driver, **SIXEL_TERMINAL)
    for name, price in products:
        s.add_product(name, "1", price, "y")
    s.wait_for(TABLE_FULL)
    s.type_line("")
    check_chart(wait_for_picture(s, pictures.sixel_pictures), products)
    s.send("x")
    assert s.wait_exit() == 0


def test_a_window_below_480_pixels_gets_the_640_by_350_mode(start, workdir_with_driver):
    s = start(cwd=workdir_with_driver, **SIXEL_TERMINAL)
    s.set_window(24, 80, 640, 432)  # 24 rows of 18 pixels: a window 432 pixels high
    s.enter_products(THREE)
    check_chart(wait_for_picture(s, pictures.sixel_pictures), THREE, height=350)
    s.send("x")
    assert s.wait_exit() == 0


def test_a_key_typed_ahead_ends_the_wait_at_once(start, workdir_with_driver):
    s = start(cwd=workdir_with_driver, **SIXEL_TERMINAL)
    s.add_product("Nan", "1", "10", "n")
    s.send("k")  # typed before the chart is up
    assert s.wait_exit() == 0
    assert len(pictures.sixel_pictures(bytes(s.raw))) >= 1


def test_a_key_of_several_bytes_leaves_nothing_behind(start, workdir_with_driver):
    script = '"$0"; echo ended; IFS= read -r -t 5 line; printf "<%s>\\n" "$line"'
    s = start(cwd=workdir_with_driver, argv=["/bin/bash", "-c", script, str(PROGRAM)],
              **SIXEL_TERMINAL)
    s.add_product("Nan", "1", "10", "n")
    wait_for_picture(s, pictures.sixel_pictures)
    s.press("f5")
    s.wait_for_written(b"\x1b[?25h")  # graphics closed, the program ends
    s.wait_for_written(b"ended\n")
    s.send("\r")
    s.wait_until(lambda: re.search(rb"<[^\n]*>\n", s.written), "the line the shell read")
    assert "<>" in s.text, s.text


def test_the_break_key_at_the_chart_leaves_it_on_screen(start, workdir_with_driver):
    s = chart_session(start, workdir_with_driver, THREE)
    wait_for_picture(s, pictures.sixel_pictures)
    shown = len(s.written)
    s.press("ctrl-c")
    assert s.wait_exit() == 255
    after = s.written[shown:]
    assert b"^C\r\n" in plain_text(after)
    # Shown once more on the text screen, and nothing clears it after it.
    assert b"\x1b[2J" not in after[after.rfind(b"\x1b\\"):]
    assert s.raw.rfind(b"\x1b[?80l") > s.raw.rfind(b"\x1b[?80h")  # sixel display mode is off again
    assert "Runtime error" not in s.text


@pytest.mark.parametrize("prices, code, place", [
    (["0", "0.3", "0.49"], 200, "0004:0006"),
    (["-5", "-3"], 200, "0004:0006"),  # no price below 0 takes a share
    (["1", "3000000000"], 207, "0004:0002"),
])
def test_a_runtime_error_in_the_angles_leaves_frame_and_title_with_the_message(
        start, workdir_with_driver, prices, code, place):
    products = [(f"P{i}", p) for i, p in enumerate(prices)]
    s = chart_session(start, workdir_with_driver, products)
    assert s.wait_exit() == code
    match = RUNTIME_ERROR.search(plain_text(s.raw).decode(errors="replace"))
    assert match and (match.group(1), f"{match.group(2)}:{match.group(3)}") == (str(code), place)
    picture = pictures.sixel_pictures(bytes(s.raw))[-1]
    # The frame and the title, but no slice.
    assert picture.at(0, 0) == GREEN and picture.count(BLUE, 10, 10, 249, 17) > 200
    assert picture.at(319, 239) == LIGHT_GRAY and picture.at(319 + 50, 239 - 20) == LIGHT_GRAY
    # The message after the picture, with sixel display mode off again ...
    assert s.raw.rfind(b"Runtime error") > s.raw.rfind(b"\x1b\\")
    assert s.raw.rfind(b"\x1b[?80l") > s.raw.rfind(b"\x1b[?80h")
    row = next(i for i, line in enumerate(s.lines) if "Runtime error" in line)
    assert row >= 20, s.lines  # ... and below it, not over its title


# Prices in tenge, whose sums pass 16 bits, up to 2 000 000 000 a price; and prices below 0, which
# take no share and show no slice.
@pytest.mark.parametrize("prices", [
    ["30000", "30000"],
    ["40000", "40000", "25000.5"],
    ["12000", "45000", "30500", "98000", "7300"],
    ["2000000000", "1500000000", "500000000", "1999999999"],
    ["65536"],
    ["10", "-5", "20"],
    ["2", "5", "-1"],
], ids=lambda prices: "+".join(prices))
def test_every_slice_takes_its_share_of_any_price_list(start, workdir_with_driver, prices):
    products = [(f"T{i}", p) for i, p in enumerate(prices, 1)]
    s = chart_session(start, workdir_with_driver, products)
    picture = wait_for_picture(s, pictures.sixel_pictures)
    check_chart(picture, products)
    # Each slice spans its share: every whole degree inside it, away from its edges, in its colour.
    start_angle = 0
    for slot, angle in enumerate(expected_angles(prices)):
        for degree in range(start_angle + 1, start_angle + angle - 1):
            mid = math.radians(degree + 0.5)
            for radius in (45, 90):
                point = (319 + round(radius * math.cos(mid)), 239 - round(radius * math.sin(mid)))
                assert picture.at(*point) == SLOT_COLOURS[slot], (slot + 1, degree, radius)
        start_angle += angle
    s.send("x")
    assert s.wait_exit() == 0
    assert "Runtime error" not in plain_text(s.raw).decode(errors="replace")


@pytest.mark.parametrize("rows, columns", [(13, 47), (24, 80)])
@pytest.mark.parametrize("end", ["break", "runtime error"])
def test_the_last_words_at_a_cell_chart_leave_it_whole_with_the_line_below(
        start, workdir_with_driver, rows, columns, end):
    s = start(cwd=workdir_with_driver, rows=rows, columns=columns)
    if end == "break":
        s.show_chart(THREE)
        s.press("ctrl-c")
        code, text = 255, "^C"
    else:
        s.enter_products([("P0", "0"), ("P1", "0.3")])
        code, text = 200, "Runtime error 200 at 0004:0006."
    assert s.wait_exit() == code
    # The title is still on the second row, below the frame's top line, and the line is below the
    # chart, none of it scrolled.
    assert s.lines[1][1:].startswith(TITLE[:columns // 2]), s.lines
    last = next(i for i, line in enumerate(s.lines) if text in line)
    assert all(cell.bg == "default" for cell in s.screen.buffer[last].values()), s.lines
    assert last >= rows - 2 and any(c.bg != "default" for c in s.screen.buffer[last - 1].values())


# Windows under 40 columns, where the run-time error's message wraps over several rows: cells and
# sixel (with a 10 x 20 pixel cell), the break and the error, and windows too low for a row of the
# chart above the message, where the chart gives way.
@pytest.mark.parametrize("columns, rows", [(20, 5), (12, 8), (30, 6), (39, 10), (12, 4), (31, 3),
                                           (20, 2)])
@pytest.mark.parametrize("end", ["break", "runtime error"])
@pytest.mark.parametrize("terminal", [{}, SIXEL_TERMINAL], ids=["cells", "sixel"])
def test_the_last_words_in_a_tiny_window_scroll_nothing(start, workdir_with_driver, terminal, end,
                                                        columns, rows):
    s = start(cwd=workdir_with_driver, rows=rows, columns=columns, **terminal)
    s.set_window(rows, columns, 10 * columns, 20 * rows)
    if end == "break":
        s.show_chart(THREE)
        last_words_at = len(s.raw)
        s.press("ctrl-c")
        code, text = 255, "^C"
    else:
        last_words_at = 0
        s.enter_products([("P0", "0"), ("P1", "0.3")])
        code, text = 200, "Runtime error 200 at 0004:0006."
    assert s.wait_exit() == code
    message_rows = -(-len(text) // columns)
    last_words = bytes(s.raw[s.raw.rindex(b"\x1b[?1049l", last_words_at):])
    shown = last_words.split(text.encode()[:2])[0]
    rows_moved_to = [int(row) for row in re.findall(rb"\x1b\[(\d+);1H", shown)]
    if rows - message_rows < 2:
        # No row for the chart: the message alone, on the blank text screen.
        assert b"\x1bP" not in shown and not rows_moved_to, shown
        return
    # The message starts on the row below the chart, and its line end stays within the window.
    below = rows_moved_to[-1] - 1
    assert below > 0 and below + message_rows < rows, (below, message_rows, rows)
    if terminal:
        picture = pictures.sixel_pictures(shown)[-1]
        assert 0 < picture.height <= 20 * below, (picture.height, below)
    else:
        assert max(rows_moved_to) == below + 1
        wrapped = [text[i:i + columns] for i in range(0, len(text), columns)]
        assert s.lines[below:below + message_rows] == wrapped, s.lines
        assert any(c.bg != "default" for c in s.screen.buffer[0].values()), s.lines


@pytest.mark.parametrize("content", [b"", b"not a driver" * 10])
def test_a_damaged_driver_file_gives_the_message_and_exit_0(start, workdir, content):
    (workdir / "EGAVGA.BGI").write_bytes(content)
    s = start(**SIXEL_TERMINAL)
    s.add_product("Nan", "1", "10", "n")
    s.wait_for(DRIVER_MISSING)
    assert s.wait_exit() == 0
    assert s.lines[0] == DRIVER_MISSING
    assert pictures.sixel_pictures(bytes(s.raw)) == []


@pytest.mark.parametrize("term", ["dumb", None])
def test_a_terminal_without_graphics_gives_the_message(start, workdir_with_driver, term):
    s = start(cwd=workdir_with_driver, term=term)
    s.add_product("Nan", "1", "10", "n")
    s.wait_for(DRIVER_MISSING)
    assert s.wait_exit() == 0


CELL_PRODUCTS = [("Nan", "10"), ("Sut", "20"), ("Et", "35.5"), ("Молоко", "12")]
SLICE_HEX = {"0000aa", "00aa00", "00aaaa", "aa0000"}  # slots 1 to 4 in truecolor
TITLE = "Bagasi boyinsha diagramma kuru"


def cell_colours(cell):
    return {cell.fg, cell.bg} if cell.data.strip() else {cell.bg}


def luminance(hex_colour):
    """WCAG's relative luminance of a colour written as pyte writes it ("00aa00")."""
    def linear(c):
        c /= 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (int(hex_colour[i:i + 2], 16) for i in (0, 2, 4))
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b)


def contrast(a, b):
    la, lb = luminance(a), luminance(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


BLOCKS = set(" ▀▁▂▃▄▅▆▇█▉▊▋▌▍▎▏▐▔▕▖▗▘▙▚▛▜▝▞▟")
GREEN_HEX = "00aa00"


@pytest.mark.parametrize("rows, columns", [(13, 47), (24, 80), (60, 200)])
def test_cells_keep_the_frame_on_all_four_sides_and_every_letter_readable(
        start, workdir_with_driver, rows, columns):
    products = [("Сүт", "10"), ("çay", "20"), ("Tea", "35.5"), ("Нан", "8")]
    s = start(cwd=workdir_with_driver, rows=rows, columns=columns)
    s.show_chart(products)
    buffer = s.screen.buffer
    in_box = [(r, c) for r in range(rows) for c in range(columns) if buffer[r][c].bg != "default"]
    bottom, right = max(r for r, _ in in_box), max(c for _, c in in_box)
    title_row = next(r for r in range(rows) if TITLE in "".join(ch.data for ch in buffer[r].values()))
    title_at = "".join(buffer[title_row][c].data for c in range(columns)).index(TITLE)
    title = {(title_row, title_at + i) for i in range(len(TITLE))}
    letters = [(r, c) for r, c in in_box if buffer[r][c].data not in BLOCKS] + sorted(title)
    assert len(letters) >= len(TITLE) + 9  # the title and the labels are there as text
    for r, c in letters:
        cell = buffer[r][c]
        assert cell.data == " " or contrast(cell.fg, cell.bg) >= 2, (r, c, cell)
    # Each cell along the box's edges shows the frame's green: no text covers them.
    edges = {(0, c) for c in range(right + 1)} | {(bottom, c) for c in range(right + 1)} | \
        {(r, 0) for r in range(bottom + 1)} | {(r, right) for r in range(bottom + 1)}
    for r, c in sorted(edges):
        assert GREEN_HEX in cell_colours(buffer[r][c]), (r, c, buffer[r][c])
    s.send("x")
    assert s.wait_exit() == 0


def words(s):
    """Every run of letters on the screen: a name that meets another reads as one run."""
    return [w for line in s.lines for w in re.findall(r"[^\W\d_]+", line)]


def test_ten_labels_in_cells_each_read_as_a_whole_word(start, workdir_with_driver):
    s = start(cwd=workdir_with_driver, rows=24, columns=80)
    s.show_chart(TEN_MEETING_LABELS)
    for rows, columns, frames in ((24, 80, 1), (40, 120, 2)):
        if frames > 1:
            s.set_window(rows, columns)
            s.screen.resize(rows, columns)
            s.wait_for_frames(frames)
        found = words(s)
        assert all(found.count(name) == 1 for name, _ in TEN_MEETING_LABELS), (columns, s.lines)
        assert TITLE in "\n".join(s.lines)
    s.send("x")
    assert s.wait_exit() == 0


def test_a_character_cell_terminal_shows_the_texts_as_text_and_a_round_pie(
        start, workdir_with_driver):
    s = chart_session(start, workdir_with_driver, CELL_PRODUCTS, {"term": "xterm-256color"})
    s.wait_for_frames(1)
    s.wait_for(TITLE)
    for name, _ in CELL_PRODUCTS:
        s.wait_for(name)
    # The pie: the cells of the slices' colours, inside the frame, below the title's row.
    assert s.lines[1][1:].startswith(TITLE), s.lines
    rows = [r for r in range(2, 22) for c in range(1, 60)
            if SLICE_HEX & cell_colours(s.screen.buffer[r][c])]
    columns = [c for r in range(2, 22) for c in range(1, 60)
               if SLICE_HEX & cell_colours(s.screen.buffer[r][c])]
    width, height = max(columns) - min(columns) + 1, max(rows) - min(rows) + 1
    assert 1.7 < width / height < 2.4, (width, height)
    # Nothing right of the chart's box (61 of 80 columns for 1 : 2 cells) or on the last row.
    assert all(s.screen.buffer[r][c].bg == "default" for r in range(24) for c in range(62, 80))
    assert s.lines[23] == ""
    # Resized, the chart is drawn again in the new box: 100 x 30 gives 77 x 29 cells.
    s.set_window(30, 100)
    s.screen.resize(30, 100)
    s.wait_for_frames(2)
    s.wait_until(lambda: s.screen.buffer[28][76].bg != "default",
                 "the chart redrawn to the new box")
    assert all(s.screen.buffer[r][c].bg == "default" for r in range(30) for c in range(78, 100))
    s.send("x")
    assert s.wait_exit() == 0


# Cells, then sixel and kitty, which believe no more than a bounded picture of such a window.
@pytest.mark.parametrize("term, pixels, shown", [
    ("xterm-256color", (0, 0), None),
    ("xterm-256color", (60000, 60000), None),
    ("mlterm", (60000, 60000), b"\x1b[?80l"),
    ("xterm-kitty", (60000, 60000), b"m=0"),
])
def test_an_enormous_window_shows_the_chart_and_ends_cleanly(start, workdir_with_driver, term,
                                                            pixels, shown):
    s = start(cwd=workdir_with_driver, argv=shell_around(), term=term)
    # The pyte screen shows the window's top-left corner, large enough for the bounded box.
    s.set_window(46341, 46341, *pixels)
    s.screen.resize(400, 1100)
    s.add_product("Nan", "1", "10", "n")
    s.wait_for_frames(1)
    if shown is None:
        s.wait_for(TITLE)
    else:
        s.wait_for_written(shown)
    s.settle()
    assert s.child.isalive(), "the chart waits for a key"
    s.send("x")
    end = s.shell_end()  # checks that the terminal's modes are as they were
    assert end.status == 0
    program_output = end.output
    # Back to a blank text screen, what it held scrolled into the history.
    assert re.search(rb"\x1b\[0m\n*\x1b\[H\x1b\[J\x1b\[\?25h", program_output)
    assert program_output.endswith(b"\x1b[0m\x1b[?25h")  # attributes off, cursor shown


# Sizes no terminal has, in the terminal's replies to a window whose tty tells no pixels: every
# number is bounded before it is multiplied (the sanitizer build stops at an overflow).
@pytest.mark.parametrize("rows, columns, reply", [
    (24, 30000, b"\x1b[4;99999;99999t\x1b[6;99999;99999t\x1b[?62;4c"),
    (46341, 46341, b"\x1b[6;46341;46341t\x1b[?62;4c"),
    (46341, 46341, b"\x1b[4;99999;99999t\x1b[?62c"),
], ids=["30000 columns", "46341-pixel cells", "cells"])
def test_oversized_replies_show_the_chart_and_end_cleanly(start, workdir_with_driver, rows,
                                                          columns, reply):
    s = start(cwd=workdir_with_driver, argv=shell_around(), answer_queries=False)
    s.set_window(rows, columns)
    s.screen.resize(400, 1100)
    s.wait_until(lambda: b"\x1b[c" in s.raw, "the attributes query at the start")
    s.send(reply)
    s.add_product("Nan", "1", "10", "n")
    s.wait_for_frames(1)
    s.send("x")
    end = s.shell_end()  # checks that the terminal's modes are as they were
    assert end.status == 0
    assert end.output.endswith(b"\x1b[0m\x1b[?25h")


FONT = Path(__file__).resolve().parents[2] / "src" / "graphics" / "font8x8.txt"
BOX = ["######..", "#....#..", "#....#..", "#....#..", "#....#..", "#....#..", "######..",
       "........"]


def font_drawing():
    """Each code point's 8 rows as the font's source draws them."""
    lines, glyphs = FONT.read_text(encoding="utf-8").splitlines(), {}
    for i, line in enumerate(lines):
        if line.startswith("U+"):
            glyphs[int(line[2:].split()[0], 16)] = lines[i + 1:i + 9]
    return glyphs


def label_cells(picture, name, anchor_x, anchor_y, left_half):
    """The white pixels of each character cell of a label, as rows of '#' and '.'."""
    x1 = anchor_x - 8 * len(name) + 1 if left_half else anchor_x
    return [["".join("#" if picture.at(x1 + 8 * i + x, anchor_y - 7 + y) == WHITE else "."
                     for x in range(8)) for y in range(8)] for i in range(len(name))]


def test_cyrillic_kazakh_and_latin_1_labels_are_drawn_in_the_fonts_own_glyphs(
        start, workdir_with_driver):
    # The first name is 25 two-byte letters, the 50 bytes a name may have.
    products = [("СүтҚымызӘәҒғҰұӨөҺһІіҢңҮЖЯ", "10"), ("ÇçÉéßÀàÈèÎîÔôÛûÆæØøÅå", "20")]
    assert len(products[0][0].encode()) == 50
    s = chart_session(start, workdir_with_driver, products, KITTY_TERMINAL)
    picture = wait_for_picture(s, pictures.kitty_pictures)
    check_chart(picture, products)
    glyphs = font_drawing()
    for name, _, (ax, ay), left_half in slice_places(products):
        cells = label_cells(picture, name, ax, ay, left_half)
        for letter, cell in zip(name, cells):
            assert cell != BOX and cell != ["." * 8] * 8, letter
            assert cell == glyphs[ord(letter)], (letter, cell)
        assert len({tuple(cell) for cell in cells}) == len(set(name)), name  # no two letters alike
    s.send("q")
    assert s.wait_exit() == 0


def test_a_name_typed_with_combining_marks_is_drawn_as_its_composed_name(
        start, workdir_with_driver):
    typed = [("Cafe\u0301", "10"), ("\u0418\u0306rek", "20"), ("A\u030ake", "35.5")]
    composed = [("Caf\u00e9", "10"), ("\u0419rek", "20"), ("\u00c5ke", "35.5")]
    shown, echoed = [], []
    for products in (typed, composed):
        s = chart_session(start, workdir_with_driver, products)
        shown.append(wait_for_picture(s, pictures.sixel_pictures))
        echoed.append(s.written)
        s.send("x")
        assert s.wait_exit() == 0
    # The echo keeps the marks as typed; the chart is that of the composed names, pixel for pixel.
    assert all(name.encode() in echoed[0] for name, _ in typed)
    assert shown[0].rows == shown[1].rows
    glyphs = font_drawing()
    for name, _, (ax, ay), left_half in slice_places(composed):
        assert label_cells(shown[0], name, ax, ay, left_half) == [glyphs[ord(c)] for c in name]


def wait_for_another_picture(s, decode, count):
    s.wait_for_frames(count + 1)
    shown = decode(bytes(s.raw))
    assert len(shown) > count, "no picture for the new window"
    return shown


def check_full_size_text(picture, text, x, y, colour, glyphs):
    """The text in the 8x8 font at full size with its top-left corner at (x, y): each glyph's
    pixels in the colour."""
    for i, letter in enumerate(text):
        for row, line in enumerate(glyphs[ord(letter)]):
            for column, bit in enumerate(line):
                if bit == "#":
                    assert picture.at(x + 8 * i + column, y + row) == colour, (text, letter)


def check_shrunk_chart(picture, products, width, height):
    """The 640 x 480 chart shrunk to width x height: the frame on all four sides, each slice where
    the scale puts it, and the title and each label in the font at full size at their anchors'
    scaled places, justified as drawn."""
    assert (picture.width, picture.height) == (width, height)
    sx, sy = width / 640, height / 480
    for x in range(width):
        assert picture.at(x, 0) == GREEN and picture.at(x, height - 1) == GREEN, x
    for y in range(height):
        assert picture.at(0, y) == GREEN and picture.at(width - 1, y) == GREEN, y
    for x, y in [(2, 2), (width - 3, height - 3), (int(600 * sx), int(40 * sy))]:
        assert picture.at(x, y) == LIGHT_GRAY, (x, y)
    glyphs = font_drawing()
    tx, ty = 10 * width // 640, 10 * height // 480
    title = [["#" if picture.at(tx + 8 * i + x, ty + y) == BLUE else "." for x in range(8)]
             for i in range(len(TITLE)) for y in range(8)]
    assert ["".join(row) for row in title] == [row for c in TITLE for row in glyphs[ord(c)]], \
        "the title, pixel for pixel"
    cx, cy = 319, 239
    start = 0
    angles = expected_angles([p for _, p in products])
    for slot, ((name, _), angle) in enumerate(zip(products, angles)):
        mid = math.radians(start + angle / 2)
        inside = (cx + round(60 * math.cos(mid)), cy - round(60 * math.sin(mid)))
        assert picture.at(int(inside[0] * sx), int(inside[1] * sy)) == SLOT_COLOURS[slot], slot + 1
        ax = cx + math.floor(110 * math.cos(mid) + 0.5)
        ay = cy - math.floor(110 * math.sin(mid) + 0.5)
        left_half = 90 < start + angle / 2 < 270
        sax, say = ax * width // 640, ay * height // 480
        x1 = sax - 8 * len(name) + 1 if left_half else sax
        check_full_size_text(picture, name, x1, say - 7, WHITE, glyphs)
        start += angle


def every_other_pixel(picture, factor):
    """The picture enlarged by a whole factor, brought back to its own size."""
    rows = [row[::factor] for row in picture.rows[::factor]]
    return pictures.Picture(picture.width // factor, picture.height // factor, rows)


def test_a_sixel_chart_fits_the_window_and_follows_its_resizes(start, workdir_with_driver):
    s = start(cwd=workdir_with_driver, **SIXEL_TERMINAL)
    s.set_window(24, 80, 480, 312)  # xterm's 80 x 24 window: cells of 6 x 13 pixels
    s.enter_products(THREE)
    shown = wait_for_another_picture(s, pictures.sixel_pictures, 0)
    # 23 rows of 13 pixels hold 299 pixels; the chart's shape gives 398 across.
    check_shrunk_chart(shown[-1], THREE, 398, 299)
    # Larger, but less than twice: at its own size.
    s.set_window(40, 100, 1000, 800)
    shown = wait_for_another_picture(s, pictures.sixel_pictures, len(shown))
    check_chart(shown[-1], THREE)
    # Twice as large: every pixel doubled.
    s.set_window(60, 200, 2000, 1200)
    shown = wait_for_another_picture(s, pictures.sixel_pictures, len(shown))
    assert (shown[-1].width, shown[-1].height) == (1280, 960)
    check_chart(every_other_pixel(shown[-1], 2), THREE)
    assert shown[-1].rows[1] == shown[-1].rows[0]  # the frame two pixels thick
    assert shown[-1].rows[3][0:3] == [GREEN, GREEN, LIGHT_GRAY]
    # And small again, in the mode chosen at the start.
    s.set_window(24, 80, 480, 312)
    shown = wait_for_another_picture(s, pictures.sixel_pictures, len(shown))
    check_shrunk_chart(shown[-1], THREE, 398, 299)
    s.send("x")
    assert s.wait_exit() == 0


def test_an_xterm_window_of_484_by_316_pixels_shows_the_whole_chart_above_the_last_row(
        start, workdir_with_driver):
    # xterm counts its border in: its 80 x 24 cells of 6 x 13 are 480 x 312, and the 23 rows above
    # the last hold 299 pixels, all of which xterm shows.
    s = start(cwd=workdir_with_driver, **SIXEL_TERMINAL)
    s.set_window(24, 80, 484, 316)
    s.enter_products(THREE)
    check_shrunk_chart(wait_for_picture(s, pictures.sixel_pictures), THREE, 398, 299)
    s.send("x")
    assert s.wait_exit() == 0


@pytest.mark.parametrize("protocol", PROTOCOLS)
def test_the_chart_is_shown_on_the_alternate_screen_and_the_text_screen_is_blank_after(
        start, workdir_with_driver, protocol):
    decode = pictures.shown_pictures if protocol in PICTURE_PROTOCOLS else None
    s = start(cwd=workdir_with_driver, **terminal(protocol))
    s.show_chart(THREE)
    s.send("x")
    assert s.wait_exit() == 0
    raw = bytes(s.raw)
    on, off = raw.find(b"\x1b[?1049h"), raw.rfind(b"\x1b[?1049l")
    assert -1 < on < off and raw.count(b"\x1b[?1049h") == 1
    if decode is not None:
        assert decode(raw[on:off]) and not decode(raw[off:]), "pictures only on the alternate screen"
    else:
        assert TITLE.encode() in raw[on:off] and TITLE.encode() not in raw[off:]
    assert b"\x1b[H\x1b[J" in raw[off:]  # and the text screen blank after it
    assert s.text.strip() == ""


def test_a_cell_frame_for_a_larger_window_scrolls_nothing_in_a_smaller_one(
        start, workdir_with_driver):
    # The window shrinks after the program took its size: the frame made for 60 x 200 reaches the
    # terminal's 24 x 80 (the pyte screen keeps its size). Its rows are cut at the window's edge,
    # not wrapped onto the next, so nothing scrolls (rxvt-unicode keeps in its history what the
    # alternate screen scrolls), and the text typed after the chart wraps again.
    s = start(cwd=workdir_with_driver)
    s.show_chart(THREE)
    s.set_window(60, 200).wait_for_frames(2)
    assert s.lines[0].startswith("▔") and TITLE in s.lines[1], s.lines  # the frame's top, title
    s.press("ctrl-c")
    assert s.wait_exit() == 255
    raw = bytes(s.raw)
    assert raw.rfind(b"\x1b[?7h") > raw.rfind(b"\x1b[?7l") > 0, "wrapping is back on"


@pytest.mark.parametrize("protocol", PICTURE_PROTOCOLS)
def test_the_break_at_the_chart_leaves_its_picture_on_the_text_screen(
        start, workdir_with_driver, protocol):
    s = start(cwd=workdir_with_driver, **terminal(protocol))
    s.show_chart(THREE)
    s.press("ctrl-c")
    assert s.wait_exit() == 255
    raw = bytes(s.raw)
    last_words = raw[raw.rindex(b"\x1b[?1049l"):]
    assert pictures.shown_pictures(last_words), "the chart shown again on the text screen"
    # What follows "^C" (the terminal's reset) takes no picture away.
    after = last_words[last_words.rindex(b"^C"):]
    assert b"\x1b_G" not in after and b"\x1bP" not in after, after
    # A sixel picture goes out in scrolling mode, so that it scrolls with the text after it (Konsole
    # keeps one drawn in display mode in place under the shell's lines).
    assert b"\x1b[?80h" not in last_words


def test_a_small_ega_window_gets_the_640_by_350_chart_shrunk(start, workdir_with_driver):
    s = start(cwd=workdir_with_driver, **SIXEL_TERMINAL)
    s.set_window(24, 100, 500, 360)  # 15-pixel rows: the EGA mode, 345 pixels for the chart
    s.enter_products(THREE)
    picture = wait_for_picture(s, pictures.sixel_pictures)
    assert (picture.width, picture.height) == (500, 273)
    assert all(picture.at(x, 272) == GREEN for x in range(500)), "the bottom frame"
    assert all(picture.at(499, y) == GREEN for y in range(273)), "the right frame"
    s.send("x")
    assert s.wait_exit() == 0


def kitty_shows_it_unscaled(raw, size):
    keys = [dict(item.split(b"=", 1) for item in k.split(b",") if b"=" in item)
            for k, _ in pictures.KITTY_CHUNK.findall(raw)]
    placement = next(k for k in keys if k.get(b"a") == b"T")
    # No cell box and no source rectangle: kitty shows it at its own pixel size.
    assert not {b"c", b"r", b"w", b"h", b"s", b"v"} & placement.keys(), placement


def iterm2_shows_it_unscaled(raw, size):
    arguments = pictures.ITERM2.findall(raw)[-1][0]
    assert f"width={size[0]}px;height={size[1]}px".encode() in arguments


# What a protocol's envelope must say for the terminal to show the picture at its own size.
UNSCALED = {"kitty": kitty_shows_it_unscaled, "iterm2": iterm2_shows_it_unscaled}


@pytest.mark.parametrize("protocol", PICTURE_PROTOCOLS)
@pytest.mark.parametrize("window, size", [
    ((24, 80, 480, 312), (398, 299)),  # xterm's cells of 6 x 13
    ((24, 80, 720, 480), (613, 460)),  # kitty's default window: cells of 9 x 20
])
def test_every_picture_protocol_gets_the_picture_at_the_size_it_is_shown(
        start, workdir_with_driver, protocol, window, size):
    s = start(cwd=workdir_with_driver, **terminal(protocol))
    s.set_window(*window)
    s.enter_products(THREE)
    # Shrunk by the program to fit above the last row, its texts at full size.
    check_shrunk_chart(wait_for_picture(s, pictures.shown_pictures), THREE, *size)
    if protocol in UNSCALED:
        UNSCALED[protocol](bytes(s.raw), size)
    s.send("x")
    assert s.wait_exit() == 0


@pytest.mark.parametrize("protocol", ["kitty", "iterm2"])
def test_kitty_and_iterm2_get_the_picture_enlarged_where_it_fits_three_times(
        start, workdir_with_driver, protocol):
    s = start(cwd=workdir_with_driver, **terminal(protocol))
    s.set_window(91, 240, 1920, 1456)  # cells of 8 x 16: 1440 pixels above the last row
    s.enter_products(THREE)
    picture = wait_for_picture(s, pictures.shown_pictures)
    assert (picture.width, picture.height) == (1920, 1440)
    check_chart(every_other_pixel(picture, 3), THREE)
    for y in range(0, 1440, 3):  # every pixel a square of three by three
        row = picture.rows[y]
        assert row == picture.rows[y + 1] == picture.rows[y + 2], y
        assert row[0::3] == row[1::3] == row[2::3], y
    assert picture.rows[3][0:4] == [GREEN, GREEN, GREEN, LIGHT_GRAY]
    s.send("x")
    assert s.wait_exit() == 0


@pytest.mark.parametrize("protocol", PICTURE_PROTOCOLS)
def test_the_chart_start_erases_the_screen_once(start, workdir_with_driver, protocol):
    s = start(cwd=workdir_with_driver, **terminal(protocol))
    s.enter_products(THREE)
    wait_for_picture(s, pictures.shown_pictures)
    raw = bytes(s.raw)
    after_dialogue = raw[raw.rfind(b"[Y/N]?"):]
    # Erased once outside the alternate screen, from the top-left corner down, and never as a whole
    # screen (which VTE would push into its scrollback, blank rows and all).
    outside = after_dialogue[:after_dialogue.find(b"\x1b[?1049h")]
    assert outside.count(b"\x1b[H\x1b[J") == 1 and b"\x1b[2J" not in outside, outside[:200]
    s.send("x")
    assert s.wait_exit() == 0
