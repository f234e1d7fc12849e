#!/usr/bin/env python3
"""Writes the About box's animated globe, res/imgs/earth.gif: 40 by 40 pixels, 12 frames of a
globe turning west to east, a transparent corner (the dialog's background shows through).

    python3 app/shell/res/make_globe.py

Plain Python: an orthographic view of a coarse map of land masses, a 16-colour table and the
GIF's own LZW coding."""
import math
import os
import struct

SIZE = 40
FRAMES = 12
DELAY_CS = 15  # hundredths of a second per frame

# Land as a few ellipses in longitude/latitude degrees: (centre lon, centre lat, half width, half height).
LAND = [
    (-100, 45, 32, 18), (-80, 15, 10, 10), (-60, -15, 18, 22), (-68, -40, 8, 14),  # the Americas
    (15, 50, 22, 12), (20, 5, 20, 25), (45, 25, 12, 10),                            # Europe, Africa
    (90, 50, 45, 18), (100, 20, 18, 12), (135, -25, 18, 10), (-40, 72, 14, 8),      # Asia, Australia, Greenland
]

PALETTE = [
    (0, 0, 0),        # 0 transparent
    (10, 30, 90), (20, 60, 150), (40, 100, 200), (90, 150, 230),  # sea, dark to light
    (20, 70, 20), (40, 120, 40), (80, 170, 60), (150, 210, 110),  # land, dark to light
    (230, 240, 255), (255, 255, 255), (60, 60, 60), (120, 120, 120),
    (160, 160, 160), (200, 200, 200), (250, 250, 200),
]


def is_land(lon, lat):
    for clon, clat, w, h in LAND:
        d = (lon - clon + 180) % 360 - 180
        if (d / w) ** 2 + ((lat - clat) / h) ** 2 <= 1:
            return True
    return False


def frame(turn):
    px = bytearray(SIZE * SIZE)
    r = SIZE / 2 - 1
    c = (SIZE - 1) / 2
    for y in range(SIZE):
        for x in range(SIZE):
            dx, dy = (x - c) / r, (c - y) / r
            d2 = dx * dx + dy * dy
            if d2 > 1:
                continue
            dz = math.sqrt(1 - d2)
            lat = math.degrees(math.asin(dy))
            lon = math.degrees(math.atan2(dx, dz)) + turn
            # light from the upper left
            shade = max(0.0, min(1.0, 0.35 + 0.65 * (-0.5 * dx + 0.5 * dy + 0.7 * dz)))
            level = min(3, int(shade * 4))
            px[y * SIZE + x] = (5 if is_land(lon, lat) else 1) + level
    return px


def lzw(data, min_code=4):
    clear, end = 1 << min_code, (1 << min_code) + 1
    out, acc, nbits = bytearray(), 0, 0

    def put(code, width):
        nonlocal acc, nbits
        acc |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8

    table = {bytes([i]): i for i in range(clear)}
    width, nxt = min_code + 1, end + 1
    put(clear, width)
    cur = b""
    for b in data:
        s = cur + bytes([b])
        if s in table:
            cur = s
            continue
        put(table[cur], width)
        if nxt < 4096:
            table[s] = nxt
            nxt += 1
            if nxt > (1 << width) and width < 12:
                width += 1
        else:
            put(clear, width)
            table = {bytes([i]): i for i in range(clear)}
            width, nxt = min_code + 1, end + 1
        cur = bytes([b])
    if cur:
        put(table[cur], width)
    put(end, width)
    if nbits:
        out.append(acc & 0xFF)
    return bytes(out)


def blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        part = data[i:i + 255]
        out.append(len(part))
        out += part
    out.append(0)
    return bytes(out)


def main():
    gif = bytearray(b"GIF89a")
    gif += struct.pack("<HHBBB", SIZE, SIZE, 0xF3, 0, 0)  # global table of 16 colours
    for rgb in PALETTE:
        gif += bytes(rgb)
    gif += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop for ever
    for i in range(FRAMES):
        # dispose to background, transparent index 0
        gif += b"\x21\xF9\x04" + struct.pack("<BHB", 0x09, DELAY_CS, 0) + b"\x00"
        gif += b"\x2C" + struct.pack("<HHHHB", 0, 0, SIZE, SIZE, 0)
        gif.append(4)
        gif += blocks(lzw(frame(i * 360 / FRAMES)))
    gif.append(0x3B)
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "imgs", "earth.gif")
    with open(path, "wb") as f:
        f.write(gif)


if __name__ == "__main__":
    main()
