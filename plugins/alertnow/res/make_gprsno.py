#!/usr/bin/env python3
"""Writes the alarm window's lost-link picture gprsno.png (32 x 32, RGBA): a grey mast with its
waves and a red cross over them, on a transparent ground. Run it again after a change:
    python3 plugins/alertnow/res/make_gprsno.py
"""
import os
import struct
import zlib

SIZE = 32


def pixel(x, y):
    cx = SIZE / 2
    # the red cross, three pixels wide, corner to corner
    if abs(x - y) <= 1.5 or abs(x + y - (SIZE - 1)) <= 1.5:
        if 3 <= x <= SIZE - 4 and 3 <= y <= SIZE - 4:
            return (200, 30, 30, 255)
    # the mast and its foot
    if abs(x - cx + 0.5) <= 1 and 12 <= y <= 28:
        return (70, 70, 70, 255)
    if 28 <= y <= 29 and abs(x - cx + 0.5) <= 6:
        return (70, 70, 70, 255)
    # two waves on each side of the mast's top
    d = ((x - cx + 0.5) ** 2 + (y - 11) ** 2) ** 0.5
    if (5 <= d <= 6.5 or 9.5 <= d <= 11) and abs(x - cx + 0.5) > 2 and y <= 16:
        return (90, 90, 90, 255)
    return (0, 0, 0, 0)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    rows = b"".join(b"\0" + bytes(c for x in range(SIZE) for c in pixel(x, y)) for y in range(SIZE))
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gprsno.png")
    with open(out, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
