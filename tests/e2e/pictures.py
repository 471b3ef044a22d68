"""Pictures the program sent to the terminal, decoded independently of the program's own code.

Sixel is decoded by libsixel's sixel2png; PNG (the kitty and iTerm2 payloads, and sixel2png's
output) by the small decoder below, which is plain zlib and the PNG filters. Each distinct picture
is decoded once and the same Picture returned each time after: read it, never change it.
"""
import base64
import functools
import itertools
import re
import struct
import subprocess
import zlib

# The PC palette the driver file describes, as RGB.
PALETTE = [
    (0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00), (0x00, 0xAA, 0xAA),
    (0xAA, 0x00, 0x00), (0xAA, 0x00, 0xAA), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA),
    (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
    (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF),
]
BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, LIGHT_GRAY = PALETTE[:8]
DARK_GRAY, LIGHT_BLUE, LIGHT_GREEN, WHITE = PALETTE[8], PALETTE[9], PALETTE[10], PALETTE[15]


class Picture:
    def __init__(self, width, height, rows):
        self.width, self.height, self.rows = width, height, rows

    def at(self, x, y):
        return self.rows[y][x]

    def count(self, colour, x1, y1, x2, y2):
        """How many pixels of the colour lie in the box, both corners included."""
        return sum(row[x1:x2 + 1].count(colour) for row in self.rows[y1:y2 + 1])


_LOW7 = {}  # byte count -> 0x7f7f...7f, for adding rows byte by byte as one integer


def _add_bytes(x, y):
    """x + y byte by byte, each sum modulo 256 (no carry into the next byte)."""
    low7 = _LOW7.get(len(x))
    if low7 is None:
        low7 = _LOW7[len(x)] = int.from_bytes(b"\x7f" * len(x), "big")
    a, b = int.from_bytes(x, "big"), int.from_bytes(y, "big")
    return (((a & low7) + (b & low7)) ^ ((a ^ b) & ~low7)).to_bytes(len(x), "big")


def _unfilter(data, height, bpp, row_bytes):
    """The rows of PNG scanlines with their filters undone. None and Up, the filters most rows
    use, go at whole rows; Sub per channel; Average and Paeth byte by byte."""
    rows, previous, pos = [], bytes(row_bytes), 0
    for _ in range(height):
        kind, line = data[pos], data[pos + 1:pos + 1 + row_bytes]
        pos += 1 + row_bytes
        if kind == 1:
            line = bytearray(line)
            for c in range(bpp):
                line[c::bpp] = bytes(v & 0xFF for v in itertools.accumulate(line[c::bpp]))
        elif kind == 2:
            line = _add_bytes(line, previous)
        elif kind == 3:
            line = bytearray(line)
            for i in range(row_bytes):
                left = line[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + (left + previous[i]) // 2) & 0xFF
        elif kind == 4:
            line = bytearray(line)
            for i in range(bpp):
                line[i] = (line[i] + previous[i]) & 0xFF
            for i in range(bpp, row_bytes):
                a, b, c = line[i - bpp], previous[i], previous[i - bpp]
                if b == c:  # flat above, the common case: the predictor is the left byte
                    line[i] = (line[i] + a) & 0xFF
                    continue
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - c - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        else:
            assert kind == 0, f"PNG filter {kind}"
        rows.append(bytes(line))
        previous = rows[-1]
    return rows


def decode_png(data):
    """RGB rows of a non-interlaced PNG: palette (1-8 bit), grey, RGB or RGBA, 8-bit channels."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, palette = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert interlace == 0
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour_type]
    bits = depth * channels
    row_bytes = (width * bits + 7) // 8
    rows = _unfilter(zlib.decompress(idat), height, max(1, bits // 8), row_bytes)
    out = []
    if colour_type in (0, 3):
        # Each byte's values looked up once: the byte's 8 // depth values, left to right.
        mask = (1 << depth) - 1
        shifts = range(8 - depth, -1, -depth)
        values = [tuple((byte >> shift) & mask for shift in shifts) for byte in range(256)]
        colours = palette if colour_type == 3 else [(v * 255 // mask,) * 3 for v in range(mask + 1)]
        for line in rows:
            out.append([colours[v] for byte in line for v in values[byte]][:width])
    else:
        for line in rows:
            out.append(list(zip(line[0::channels], line[1::channels], line[2::channels])))
    return Picture(width, height, out)


SIXEL = re.compile(rb"\x1bP[0-9;]*q.*?\x1b\\", re.S)
KITTY_CHUNK = re.compile(rb"\x1b_G([^;\x1b]*);?([A-Za-z0-9+/=]*)\x1b\\")
ITERM2 = re.compile(rb"\x1b\]1337;File=([^:\x07]*):([A-Za-z0-9+/=]*)\x07")


def sixel_pictures(raw):
    """Every sixel image in the bytes, decoded with sixel2png."""
    return [_decode_sixel(match.group(0)) for match in SIXEL.finditer(raw)]


# Each picture is decoded once: a test looks at the same bytes again and again while it waits, and
# most tests show the same chart. The pictures are shared, so a test must not change one.
@functools.lru_cache(maxsize=32)
def _decode_sixel(sixel):
    png = subprocess.run(["sixel2png"], input=sixel, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, check=True, timeout=60).stdout
    return _snap_to_palette(decode_png(png))


@functools.lru_cache(maxsize=32)
def _decode_base64_png(payload):
    return decode_png(base64.b64decode(payload))


def _snap_to_palette(picture):
    """Sixel gives colours in whole percent (0xAA comes back as 171): each pixel becomes the palette
    colour it stands for, and one that is more than a rounding step away fails."""
    nearest = {}
    for row in picture.rows:
        for colour in set(row) - nearest.keys():
            best = min(PALETTE, key=lambda p: sum(abs(a - b) for a, b in zip(p, colour)))
            assert max(abs(a - b) for a, b in zip(best, colour)) <= 3, \
                f"{colour} is no palette colour"
            nearest[colour] = best
    picture.rows = [list(map(nearest.__getitem__, row)) for row in picture.rows]
    return picture


def kitty_pictures(raw):
    """Every kitty image transmitted in the bytes (chunks joined until m=0)."""
    pictures, payload = [], b""
    for keys, data in KITTY_CHUNK.findall(raw):
        fields = dict(item.split(b"=", 1) for item in keys.split(b",") if b"=" in item)
        if fields.get(b"a") == b"d":
            continue
        payload += data
        if fields.get(b"m", b"0") == b"0":
            pictures.append(_decode_base64_png(payload))
            payload = b""
    return pictures


def iterm2_pictures(raw):
    """Every iTerm2 inline image in the bytes."""
    return [_decode_base64_png(data) for _, data in ITERM2.findall(raw)]


def shown_pictures(raw):
    """Every picture in the bytes, in any of the encodings above (a run of the program uses one):
    what a picture protocol of the table sent, whichever it is. A protocol whose pictures are in
    none of them shows none, and the test that looks for one fails."""
    return sixel_pictures(raw) + kitty_pictures(raw) + iterm2_pictures(raw)
