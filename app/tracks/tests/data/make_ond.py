#!/usr/bin/env python3
"""Writes the recorded track fixtures of the track tests.

Run from this folder: python3 make_ond.py. The words are built here from the file format itself
(32-bit words, most significant byte first), not by the program, so the tests compare the
program's reader and writer with an independent encoding.

track1.ond: exactly what the writer makes of its own reading (header end word equal to the start
word, no header position, positions that a float holds exactly), so saving the loaded track gives
the same bytes again.
track2.ond: the reader's other words: fillers, a point code, extension words, auxiliary and
counter words, a mark table, a skipped block, a second header and a point without a fix.
"""
import struct

FIX = 1 << 29


def word(w):
    return struct.pack(">I", w & 0xFFFFFFFF)


def time_word(year, month, day, hour, minute, second, fix=True, device_type=0):
    code = (year + 6) % 8 if device_type == 5 else year % 8
    w = second | minute << 6 | hour << 12 | day << 17 | month << 22 | code << 26
    return w | FIX if fix else w


def coord_word(value, lon, round_fraction):
    w = 0x40000000 | (1 << 29 if lon else 0)
    if value < 0:
        w |= 1 << 28
        value = -value
    degrees = int(value)
    m = (value - degrees) * 60
    minutes = int(m)
    fraction = int((m - minutes) * 10000)
    if round_fraction and int((m - minutes) * 100000) - 10 * fraction >= 5:
        fraction += 1
    return w | (degrees & 0xFF) << 20 | (minutes & 0x3F) << 14 | (fraction & 0x3FFF)


def digits(number):
    bits = 0
    for shift in range(0, 24, 4):
        bits |= (number % 10) << shift
        number //= 10
    return bits


def header(name, number, start, end_word=None, device_type=0, header_byte=0, word1=0,
           flags=0, status1=0, status2=0, word2=0, settings=None):
    out = bytearray(word(0xA0000115))
    out += name.encode("cp1251")[:16].ljust(16, b"\0")
    out += word(header_byte << 24 | digits(number))
    out += bytes([device_type, word1 & 0xFF, word1 >> 8, flags])
    out += word(start)
    out += word(start if end_word is None else end_word)
    out += word(0x40000000) + word(0x60000000)
    out += bytes([0, word2 & 0xFF, word2 >> 8, 0])
    out += word(0x80000000 | status1) + word(0x90000000 | status2)
    s = settings or [0] * 16
    sizes = [2, 1, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1, 1, 2, 2]
    for value, size in zip(s, sizes):
        out += value.to_bytes(size, "big")
    assert len(out) == 84
    return out


def point(t, lat, lon, status1, status2):
    return (word(t) + word(coord_word(lat, False, True)) + word(coord_word(lon, True, True)) +
            word(0x80000000 | status1) + word(0x90000000 | status2))


# Positions whose degrees, minutes and ten-thousandths a float keeps exactly.
TRACK1 = [
    # (hour, minute, second, fix, lat, lon, status1, status2)
    (8, 0, 0, True, 55.75, 37.625, 0x0100000, 0x0000064),
    (8, 1, 0, True, 55.8125, 37.5, 0x0100001, 0x00000C8),
    (8, 2, 0, False, 0.0, 0.0, 0x0000000, 0x0000000),
    (8, 3, 0, True, -33.5, -70.25, 0x0300002, 0x1234567),
    (8, 4, 30, True, 55.015625, 37.0625, 0x0FFFFFF, 0x0FFFFFF),
    (8, 6, 0, True, 55.5, 37.75, 0x0000000, 0x0000001),
]


def track1():
    start = time_word(2024, 3, 15, 7, 59, 0)
    out = header("Truck12", 123456, start, device_type=0, header_byte=0x11, word1=0x1234,
                 flags=0x07, status1=0x123, status2=0x456, word2=0xBEEF,
                 settings=[0x0102, 3, 0x0405, 0x0607, 0x0809, 10, 11, 12, 13, 14, 15, 16, 17, 18,
                           0x1314, 0x1516])
    for h, m, s, fix, lat, lon, s1, s2 in TRACK1:
        out += point(time_word(2024, 3, 15, h, m, s, fix), lat, lon, s1, s2)
    return bytes(out)


def track2():
    start = time_word(2024, 3, 16, 10, 0, 0)
    out = bytearray(header("Bus 7", 42, start))
    out += word(0xFFFFFFFF)                                   # filler
    out += word(time_word(2024, 3, 16, 10, 0, 0))             # point 0
    out += word(0xA0FF0201)                                   # point code 0xFF
    out += word(0xA0001103) + word(0x11111111) + word(0x22222222)  # extension words
    out += word(coord_word(55.5, False, True)) + word(coord_word(37.5, True, True))
    out += word(0xA1000010) + word(0xA2000000)                # aux 16, counter 0
    out += word(0xA0000305) + word(0) * 4                     # subtype 3, five words skipped
    out += word(time_word(2024, 3, 16, 10, 1, 0))             # point 1 keeps point 0's position
    out += word(0xFFFFFFFF)
    out += word(0xA2000064)                                   # counter 100
    out += header("Other", 999999, start)                     # a second header is skipped
    out += word(time_word(2024, 3, 16, 10, 2, 0, fix=False))  # point 2: no fix
    out += word(0xA2000032)                                   # counter 50
    # A mark table with one entry and one empty slot. Reading goes on two words after the table
    # record, so the entry's words are read again as ordinary words: the number word reads as a
    # time word of day 0 (no time: it ends point 2), the entry's time and position make a point
    # of their own (point 3, earlier than the others) and the empty slot's word is ignored.
    out += word(0xA0000702) + word(0x01000000)
    out += word(0x01000123) + word(time_word(2024, 3, 16, 9, 0, 0))
    out += word(coord_word(55.25, False, False)) + word(coord_word(37.25, True, False))
    out += word(0xC0000000)                                   # no entry: slot 1 stays empty
    return bytes(out)


if __name__ == "__main__":
    for name, data in (("track1.ond", track1()), ("track2.ond", track2())):
        with open(name, "wb") as f:
            f.write(data)
