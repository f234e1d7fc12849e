#!/usr/bin/env python3
"""Writes the 16 x 16 pictures of the main menu, the main toolbar and the route search bar
(24-bit BMP, the transparent key colour 0xFFC8FF around each picture) into imgs/. Run it again
after a change:
    python3 app/shell/res/make_imgs.py
"""
import os
import struct

KEY = (0xFF, 0xC8, 0xFF)  # as RGB; the toolbars treat it as transparent

# name: (colour, shape)
PICTURES = {
    "mapfile": ((0x20, 0x80, 0x40), "map"),
    "tracking": ((0x20, 0x70, 0xC0), "target"),
    "analysis": ((0xC0, 0x60, 0x20), "bars"),
    "marfile": ((0x80, 0x40, 0xA0), "route"),
    "exit": ((0xC0, 0x20, 0x20), "cross"),
    "pnlcntr": ((0x40, 0x40, 0x90), "centre"),
    "winhor": ((0x40, 0x40, 0x90), "rows"),
    "winver": ((0x40, 0x40, 0x90), "cols"),
    "wincas": ((0x40, 0x40, 0x90), "cascade"),
    "pnlleft": ((0x30, 0x70, 0x70), "left"),
    "pnlright": ((0x30, 0x70, 0x70), "right"),
    "pnldown": ((0x30, 0x70, 0x70), "down"),
    "pnldflt": ((0x30, 0x70, 0x70), "frame"),
    "tabs": ((0x60, 0x60, 0x60), "tabs"),
    "splithor": ((0x60, 0x60, 0x60), "rows"),
    "splitver": ((0x60, 0x60, 0x60), "cols"),
    "net": ((0x20, 0x60, 0xA0), "net"),
    "renet": ((0x20, 0x90, 0x50), "net"),
    "options": ((0x70, 0x70, 0x20), "gear"),
    "about": ((0x20, 0x50, 0xB0), "info"),
    "savepos": ((0x30, 0x50, 0x90), "disk"),
    "printer": ((0x50, 0x50, 0x50), "printer"),
    "srchmar": ((0x20, 0x60, 0xA0), "lens"),
}


def inside(shape, x, y):
    frame = x in (1, 14) or y in (1, 14)
    box = 1 <= x <= 14 and 1 <= y <= 14
    if shape == "map":
        return box and (frame or (x + y) % 5 == 0)
    if shape == "target":
        d = (x - 7.5) ** 2 + (y - 7.5) ** 2
        return 42 <= d <= 56 or 12 <= d <= 20 or d <= 2
    if shape == "bars":
        return (y >= 9 and 2 <= x <= 4) or (y >= 5 and 7 <= x <= 9) or (y >= 2 and 12 <= x <= 14)
    if shape == "route":
        return abs(y - (14 - x)) <= 1 or (x - 3) ** 2 + (y - 12) ** 2 <= 3 or (x - 12) ** 2 + (y - 3) ** 2 <= 3
    if shape == "cross":
        return abs(x - y) <= 1 or abs(x + y - 15) <= 1
    if shape == "centre":
        return box and (frame or (5 <= x <= 10 and 5 <= y <= 10))
    if shape == "rows":
        return box and (frame or y in (5, 10))
    if shape == "cols":
        return box and (frame or x in (5, 10))
    if shape == "cascade":
        return any(x in (o, o + 9) and o <= y <= o + 9 or y in (o, o + 9) and o <= x <= o + 9 for o in (1, 4))
    if shape == "left":
        return box and (frame or x <= 5)
    if shape == "right":
        return box and (frame or x >= 10)
    if shape == "down":
        return box and (frame or y >= 10)
    if shape == "frame":
        return box and (frame or x == 5 or x == 10 or y == 10)
    if shape == "tabs":
        return (y == 5 and 1 <= x <= 14) or (1 <= y <= 5 and x in (1, 6, 11)) or (box and frame and y >= 5)
    if shape == "net":
        return (x - 7) ** 2 + (y - 7) ** 2 <= 4 or (x in (2, 13) and y in (2, 13)) or abs(x - y) == 0 or abs(x + y - 15) == 0
    if shape == "gear":
        d = (x - 7.5) ** 2 + (y - 7.5) ** 2
        return (16 <= d <= 40) or (d <= 56 and (x in (7, 8) or y in (7, 8)))
    if shape == "info":
        d = (x - 7.5) ** 2 + (y - 7.5) ** 2
        return d <= 56 and not ((x in (7, 8)) and (y in (4,) or 6 <= y <= 11))
    if shape == "disk":
        return box and (frame or (y <= 5 and 4 <= x <= 11) or (y >= 9 and 3 <= x <= 12 and y in (9, 14)))
    if shape == "lens":
        d = (x - 6) ** 2 + (y - 6) ** 2
        return 12 <= d <= 25 or (x >= 9 and y >= 9 and abs(x - y) <= 1 and x <= 14)
    if shape == "printer":
        return (5 <= y <= 11 and 1 <= x <= 14) or (1 <= y <= 4 and 4 <= x <= 11) or (12 <= y <= 14 and 4 <= x <= 11 and y != 13)
    return box


def write_bmp(path, colour):
    name = os.path.splitext(os.path.basename(path))[0]
    shape = PICTURES[name][1]
    rows = []
    for y in range(15, -1, -1):  # bottom-up
        row = b""
        for x in range(16):
            r, g, b = colour if inside(shape, x, y) else KEY
            row += bytes((b, g, r))
        rows.append(row)
    pixels = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, 16, 16, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + pixels)


def globe(x, y, n):
    """Colour (r, g, b, a) of pixel x, y of an n x n globe: blue sea, green land, a grid."""
    c = (n - 1) / 2.0
    dx, dy = (x - c) / (n / 2.0), (y - c) / (n / 2.0)
    d = dx * dx + dy * dy
    if d > 0.98:
        return (0, 0, 0, 0)
    if d > 0.80:
        return (0x10, 0x30, 0x70, 255)
    land = (dx + 0.2) ** 2 + (dy - 0.1) ** 2 < 0.18 or (dx - 0.45) ** 2 + (dy + 0.35) ** 2 < 0.05
    grid = abs(dx) < 0.04 or abs(dy) < 0.04 or abs(d - 0.35) < 0.03
    if grid:
        return (0xE0, 0xE8, 0xF0, 255)
    return (0x30, 0xA0, 0x40, 255) if land else (0x30, 0x70, 0xC8, 255)


def nonet(x, y, n):
    """A grey plug crossed out in red."""
    u, v = x * 32.0 / n, y * 32.0 / n
    if abs(u - v) < 2.2 or abs(u + v - 31) < 2.2:
        return (0xD0, 0x20, 0x20, 255)
    if 9 <= u <= 22 and 10 <= v <= 21:
        return (0x80, 0x80, 0x80, 255)
    if (12 <= u <= 14 or 17 <= u <= 19) and 4 <= v < 10:
        return (0x60, 0x60, 0x60, 255)
    if 14 <= u <= 17 and 21 < v <= 28:
        return (0x40, 0x40, 0x40, 255)
    return (0, 0, 0, 0)


def icon_image(paint, n):
    xor = b""
    for y in range(n - 1, -1, -1):  # bottom-up
        for x in range(n):
            r, g, b, a = paint(x, y, n)
            xor += bytes((b, g, r, a))
    mask_row = ((n + 31) // 32) * 4
    mask = b""
    for y in range(n - 1, -1, -1):
        row = bytearray(mask_row)
        for x in range(n):
            if paint(x, y, n)[3] == 0:
                row[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(row)
    info = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return info + xor + mask


def write_ico(path, paint):
    images = [icon_image(paint, n) for n in (32, 16)]
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for n, img in zip((32, 16), images):
        entries += struct.pack("<BBBBHHII", n, n, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    with open(path, "wb") as f:
        f.write(head + entries + b"".join(images))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, "imgs")
    os.makedirs(out, exist_ok=True)
    for name, (colour, _) in PICTURES.items():
        write_bmp(os.path.join(out, name + ".bmp"), colour)
    icons = os.path.join(here, "icons")
    os.makedirs(icons, exist_ok=True)
    write_ico(os.path.join(icons, "tolvaran.ico"), globe)
    write_ico(os.path.join(icons, "world.ico"), globe)
    write_ico(os.path.join(icons, "msgnonet.ico"), nonet)


if __name__ == "__main__":
    main()
