#!/usr/bin/env python3
"""Writes the ruler's pictures into imgs/: rule.bmp, the band button's 16 x 16 24-bit picture (a
ruler with its marks, the transparent key colour 0xFFC8FF around it), and crsrrule.cur, the map
cursor while the ruler is on (32 x 32, a cross with its hot spot in the middle and a small ruler
beside it). Run it again after a change:
    python3 plugins/measurer/res/make_imgs.py
"""
import os
import struct

KEY = (0xFF, 0xC8, 0xFF)
BODY = (0xE0, 0xB0, 0x30)
MARK = (0x40, 0x30, 0x10)
HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "imgs")


def button(x, y):
    """A ruler lying from the lower left to the upper right, its marks across it."""
    d = x + y  # along the ruler
    e = x - y  # across it
    if not (3 <= d <= 27 and -3 <= e <= 3):
        return KEY
    if e in (-3, 3) or (d % 4 == 1 and e <= 0):
        return MARK
    return BODY


def write_bmp(path):
    rows = []
    for y in range(15, -1, -1):  # bottom-up
        rows.append(b"".join(bytes((b, g, r)) for r, g, b in (button(x, 15 - y) for x in range(16))))
    pixels = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, 16, 16, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + pixels)


def cursor(x, y):
    """(r, g, b) or None (transparent) of pixel x, y, y downwards."""
    if (x == 15 or y == 15) and abs(x - 15) + abs(y - 15) <= 10 and (x, y) != (15, 15):
        return (0, 0, 0)
    if 19 <= x <= 29 and 21 <= y <= 25:
        if y in (21, 25) or x in (19, 29) or (x % 2 == 1 and y <= 23):
            return (0x40, 0x30, 0x10)
        return (0xE0, 0xB0, 0x30)
    return None


def write_cur(path):
    n = 32
    colour = b""
    mask = b""
    for y in range(n - 1, -1, -1):  # bottom-up
        bits = 0
        for x in range(n):
            c = cursor(x, y)
            if c is None:
                colour += bytes((0, 0, 0, 0))
                bits |= 1 << (31 - x)
            else:
                colour += bytes((c[2], c[1], c[0], 255))
        mask += struct.pack(">I", bits)
    info = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, len(colour) + len(mask), 0, 0, 0, 0)
    image = info + colour + mask
    head = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", n, n, 0, 0, 15, 15, len(image), 6 + 16)
    with open(path, "wb") as f:
        f.write(head + entry + image)


if __name__ == "__main__":
    write_bmp(os.path.join(HERE, "rule.bmp"))
    write_cur(os.path.join(HERE, "crsrrule.cur"))
