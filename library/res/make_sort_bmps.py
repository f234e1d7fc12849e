#!/usr/bin/env python3
"""Writes the list's sort arrows: 16 x 16 24-bit triangles and their monochrome masks
(mask white = transparent). Run from this folder; the results are committed beside it."""
import struct

W = H = 16


def inside(x, y, up):
    # A triangle 9 pixels wide at its base, rows 4 to 11.
    row = y - 4 if up else 11 - y
    if row < 0 or row > 7:
        return False
    half = row // 2 + (1 if row % 2 else 0)
    return abs(x - 7) <= half


def bmp24(up):
    rows = []
    for y in range(H - 1, -1, -1):
        line = b""
        for x in range(W):
            line += bytes((0x40, 0x40, 0x40)) if inside(x, y, up) else bytes((0xFF, 0xC8, 0xFF))
        rows.append(line)
    data = b"".join(rows)
    head = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return head + info + data


def bmp1(up):
    rows = []
    for y in range(H - 1, -1, -1):
        bits = 0
        for x in range(W):
            if not inside(x, y, up):
                bits |= 1 << (15 - x)
        rows.append(struct.pack(">H", bits) + b"\0\0")
    data = b"".join(rows)
    palette = bytes((0, 0, 0, 0, 255, 255, 255, 0))
    off = 54 + len(palette)
    head = struct.pack("<2sIHHI", b"BM", off + len(data), 0, 0, off)
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 1, 0, len(data), 2835, 2835, 2, 0)
    return head + info + palette + data


for name, up in (("sortup", True), ("sortdown", False)):
    open(name + ".bmp", "wb").write(bmp24(up))
    open(name + "m.bmp", "wb").write(bmp1(up))
