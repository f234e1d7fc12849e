#!/usr/bin/env python3
"""Writes the search bar's button picture imgs/srchadr.bmp: a 16 x 16 24-bit BMP, a magnifying
glass over a map pin, with the transparent key colour 0xFFC8FF around it. Run it again after a
change:
    python3 plugins/placefind/res/make_imgs.py
"""
import os
import struct

KEY = (0xFF, 0xC8, 0xFF)
LENS = (0x20, 0x60, 0xA0)
PIN = (0xD0, 0x30, 0x20)


def colour(x, y):
    d = (x - 6.5) ** 2 + (y - 6.5) ** 2
    if 16 <= d <= 30:
        return LENS
    if x == y and 10 <= x <= 14 or x == y + 1 and 10 <= x <= 14:
        return LENS
    if d <= 5 and y <= 7:
        return PIN
    if x in (6, 7) and 7 < y <= 9:
        return PIN
    return KEY


def main():
    rows = []
    for y in range(15, -1, -1):  # bottom-up
        rows.append(b"".join(bytes((b, g, r)) for r, g, b in (colour(x, y) for x in range(16))))
    pixels = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, 16, 16, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "imgs", "srchadr.bmp")
    with open(out, "wb") as f:
        f.write(header + info + pixels)


if __name__ == "__main__":
    main()
