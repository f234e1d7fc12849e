#!/usr/bin/env python3
"""Writes the log fixtures of the track file tests.

Run from this folder: python3 make_logs.py. The bytes are built here from the formats themselves,
so the tests compare the readers with an independent encoding.

good.dmp: an NMEA log of mixed sentences: $GPGGA and $GPGSV lines (no points), an MTDATE line,
$GPRMC sentences across midnight and a change of date (and of year), one in the south-west, one
with a wrong checksum, one without a fix (V), one with minutes out of range and one line of 950
characters; four sentences make points (five when checksums are not checked).
talkers.dmp: RMC sentences of a receiver of several satellite systems ($GNRMC, $GLRMC, $GARMC,
$GBRMC, $BDRMC), their checksums in lower-case letters, one after other text on its line, one
with a wrong checksum, and a proprietary $PGRMC and a $GNGGA sentence (no points); six sentences
make points.
good.dat: six 20-byte position records: north-east with a fix, south without a fix, one out of
time order, one with a wrong check byte, one with month 13 and a last one.
shuffled.dat: sixteen position records of one minute out of time order: going back and forth,
a moment twice going back (the second refused), the latest moment twice (both kept), one record
without a position and one with a wrong check byte; the record's number in its analog field.
good.bdm: three position records of the Bramble log with a 4-byte record between them and three
stray bytes at the end.
"""
import struct


def nmea(body):
    x = 0
    for c in body.encode():
        x ^= c
    return "$%s*%02X" % (body, x)


def write_dmp():
    lines = [
        nmea("GPGGA,235957.00,5545.0000,N,03736.4000,E,1,08,0.9,150.0,M,14.0,M,,"),
        nmea("GPRMC,235958.00,A,5545.1234,N,03736.5000,E,10.0,90.0,311225,,"),
        nmea("GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00"),
        nmea("GPRMC,235959.00,A,5545.2000,N,03736.6000,E,0.0,90.0,311225,,"),
        nmea("PMTDATE,1,abc,2,def,3,4"),
        nmea("GPRMC,000000.00,A,5545.3000,S,03736.7000,W,5.5,,010126,,"),
        # a wrong checksum: the right one plus one
        nmea("GPRMC,000001.00,A,5545.4000,N,03736.8000,E,2.0,,010126,,")[:-2] + "00",
        nmea("GPRMC,000002.00,V,5545.5000,N,03736.9000,E,3.0,,010126,,"),
        nmea("GPRMC,000003.00,A,5561.0000,N,03737.0000,E,3.0,,010126,,"),
    ]
    long_body = "GPRMC,000004.00,A,5545.6000,N,03737.1000,E,3.0,,010126,,"
    pad = 950 - len(nmea(long_body))
    lines.append(nmea(long_body + "x" * pad))
    lines.append(nmea("GPRMC,000005.00,A,5546.0000,N,03737.2000,E,1.0,,010126,,"))
    assert len(lines[-2]) == 950
    with open("good.dmp", "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode())


def nmea_lower(body, tail=""):
    """A sentence whose checksum has a letter, written in lower case; the course field is
    counted up until the checksum has one."""
    for course in range(100):
        line = nmea(body.replace("COURSE", "%d.0" % course) + tail)
        if any(c in "ABCDEF" for c in line[-2:]):
            return line[:-2] + line[-2:].lower()
    raise ValueError(body)


def write_talkers_dmp():
    wrong = nmea_lower("GNRMC,120006.00,A,5545.7000,N,03737.1000,E,4.0,COURSE,010526,,,A")
    wrong = wrong[:-1] + ("0" if wrong[-1] != "0" else "1")
    lines = [
        nmea_lower("GNRMC,120000.00,A,5545.1000,N,03736.5000,E,10.0,COURSE,010526,,,A"),
        nmea_lower("GLRMC,120001.00,A,5545.2000,N,03736.6000,E,11.0,COURSE,010526,,,A"),
        nmea_lower("GARMC,120002.00,A,5545.3000,N,03736.7000,E,12.0,COURSE,010526,,,A"),
        nmea_lower("GBRMC,120003.00,A,5545.4000,N,03736.8000,E,13.0,COURSE,010526,,,A"),
        nmea_lower("BDRMC,120004.00,A,5545.5000,N,03736.9000,E,14.0,COURSE,010526,,,A"),
        "12:00:05 " + nmea_lower("GNRMC,120005.00,A,5545.6000,N,03737.0000,E,15.0,COURSE,010526,,,A"),
        wrong,
        nmea("PGRMC,A,218.8,100,,,,,,A,3,1,1,4,30"),
        nmea("GNGGA,120007.00,5545.8000,N,03737.2000,E,1,12,0.8,150.0,M,14.0,M,,"),
    ]
    with open("talkers.dmp", "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode())


def dat_record(time_fields, lat_units, north, fix, lon_units, east, speed2, analog, inputs, good=True):
    y, mo, d, h, mi, s = time_fields
    t = s | mi << 6 | h << 12 | d << 17 | mo << 22 | (y - 2000) << 26
    la = lat_units | (1 << 23 if north else 0) | (1 << 31 if fix else 0)
    lo = lon_units | (1 << 24 if east else 0) | speed2 << 25
    st = analog << 16 | inputs << 26
    body = struct.pack(">IIII", t, la, lo, st) + b"\x00\x00\x00"
    x = 0
    for b in body:
        x ^= b
    check = x ^ 0xFF
    if not good:
        check ^= 1
    return body + bytes([check])


def write_dat():
    recs = [
        dat_record((2026, 3, 1, 10, 0, 0), 3330000, True, True, 2235000, True, 5, 0x155, 0b101010),
        dat_record((2026, 3, 1, 10, 0, 10), 3330600, False, False, 2235600, True, 0, 0, 0),
        dat_record((2026, 3, 1, 10, 0, 5), 3330300, True, True, 2235300, False, 1, 7, 1),
        dat_record((2026, 3, 1, 10, 0, 15), 3330900, True, True, 2235900, True, 0, 0, 0, good=False),
        dat_record((2026, 13, 1, 10, 0, 16), 3330900, True, True, 2235900, True, 0, 0, 0),
        dat_record((2026, 3, 1, 10, 0, 20), 3331200, True, True, 2236200, True, 2, 0, 0),
    ]
    with open("good.dat", "wb") as f:
        f.write(b"".join(recs))


def write_shuffled_dat():
    seconds = [30, 10, 20, 10, 40, 40, 35, 5, 50, 45, 0, 20, 55, 1, 25, 15]
    recs = []
    for n, s in enumerate(seconds):
        lat = 0 if s == 25 else 3330000 + n
        recs.append(dat_record((2014, 5, 1, 12, 0, s), lat, True, True, 2235000 + n, True, n, n, 0,
                               good=s != 15))
    with open("shuffled.dat", "wb") as f:
        f.write(b"".join(recs))


def bdm_record(y, mo, d, h, mi, s, lat_rad, lon_rad):
    t = ((y % 8) << 26) | mo << 22 | d << 17 | h << 12 | mi << 6 | s
    b0 = (t >> 16) & 15
    b1 = (t >> 8) & 0xFF
    b2 = t & 0xFF
    b3 = t >> 24
    return bytes([b0, b1, b2, b3]) + struct.pack(">ff", lat_rad, lon_rad)


def write_bdm():
    data = (bdm_record(2026, 4, 2, 8, 0, 0, 0.97, 0.65)
            + bytes([0x10, 1, 2, 3])
            + bdm_record(2026, 4, 2, 8, 1, 0, 0.9701, 0.6501)
            + bdm_record(2026, 4, 2, 8, 2, 0, 0.9702, 0.6502)
            + b"\x00\x01\x02")
    with open("good.bdm", "wb") as f:
        f.write(data)


write_dmp()
write_talkers_dmp()
write_dat()
write_shuffled_dat()
write_bdm()
