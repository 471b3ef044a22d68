"""Pictures the program sent to the terminal, decoded independently of the program's own code.

Sixel is decoded by libsixel's sixel2png; PNG (the kitty and iTerm2 payloads, and sixel2png's
output) by the small decoder below, which is plain zlib and the PNG filters.
"""
import base64
import re
import struct
import subprocess
import tempfile
import zlib
from pathlib import Path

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


def _unfilter(data, width, height, bpp, row_bytes):
    rows, previous, pos = [], bytearray(row_bytes), 0
    for _ in range(height):
        kind, line = data[pos], bytearray(data[pos + 1:pos + 1 + row_bytes])
        pos += 1 + row_bytes
        for i in range(row_bytes):
            a = line[i - bpp] if i >= bpp else 0
            b, c = previous[i], previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(line))
        previous = line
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
    rows = _unfilter(zlib.decompress(idat), width, height, max(1, bits // 8), row_bytes)
    out = []
    for line in rows:
        if colour_type == 3 or (colour_type == 0 and depth < 8):
            per_byte = 8 // depth
            values = [(line[x // per_byte] >> (8 - depth * (x % per_byte + 1))) & ((1 << depth) - 1)
                      for x in range(width)]
            out.append([palette[v] if colour_type == 3 else (v * 255 // ((1 << depth) - 1),) * 3
                        for v in values])
        elif colour_type == 0:
            out.append([(v, v, v) for v in line[:width]])
        else:
            out.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
    return Picture(width, height, out)


SIXEL = re.compile(rb"\x1bP[0-9;]*q.*?\x1b\\", re.S)
KITTY_CHUNK = re.compile(rb"\x1b_G([^;\x1b]*);?([A-Za-z0-9+/=]*)\x1b\\")
ITERM2 = re.compile(rb"\x1b\]1337;File=([^:\x07]*):([A-Za-z0-9+/=]*)\x07")


def sixel_pictures(raw):
    """Every sixel image in the bytes, decoded with sixel2png."""
    pictures = []
    with tempfile.TemporaryDirectory() as folder:
        for n, match in enumerate(SIXEL.finditer(raw)):
            source, target = Path(folder, f"{n}.six"), Path(folder, f"{n}.png")
            source.write_bytes(match.group(0))
            subprocess.run(["sixel2png", "-i", str(source), "-o", str(target)], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
            pictures.append(_snap_to_palette(decode_png(target.read_bytes())))
    return pictures


def _snap_to_palette(picture):
    """Sixel gives colours in whole percent (0xAA comes back as 171): each pixel becomes the palette
    colour it stands for, and one that is more than a rounding step away fails."""
    nearest = {}
    for row in picture.rows:
        for colour in set(row) - nearest.keys():
            best = min(PALETTE, key=lambda p: sum(abs(a - b) for a, b in zip(p, colour)))
            assert max(abs(a - b) for a, b in zip(best, colour)) <= 3, f"{colour} is no palette colour"
            nearest[colour] = best
    picture.rows = [[nearest[c] for c in row] for row in picture.rows]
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
            pictures.append(decode_png(base64.b64decode(payload)))
            payload = b""
    return pictures


def iterm2_pictures(raw):
    return [decode_png(base64.b64decode(data)) for _, data in ITERM2.findall(raw)]
