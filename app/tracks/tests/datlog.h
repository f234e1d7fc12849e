// Position logs (*.dat) written record by record, as a device writes them, for the track file
// tests and the route benchmark.
#pragma once

#include <windows.h>

#include <vector>

struct DatRecord {
    int y, mo, d, h, mi, s;  // year 2000 to 2015
    DWORD latUnits, lonUnits;  // 1/60000 degree
    bool north, east, fix;
    DWORD speed2;  // units of 2 knots, 0 to 127
    DWORD analog;  // 10 bits: status2
    DWORD inputs;  // 6 bits: bits 20-25 of status1
};

// Appends the 20-byte record: the stamp, latitude, longitude and status words most significant
// byte first, three zero bytes and the check byte that makes the XOR of all twenty 0xFF.
inline void PutDatRecord(std::vector<BYTE>& log, const DatRecord& r)
{
    DWORD words[4] = {
        (DWORD)r.s | (DWORD)r.mi << 6 | (DWORD)r.h << 12 | (DWORD)r.d << 17 | (DWORD)r.mo << 22 |
            (DWORD)(r.y - 2000) << 26,
        r.latUnits | (r.north ? 1u << 23 : 0) | (r.fix ? 1u << 31 : 0),
        r.lonUnits | (r.east ? 1u << 24 : 0) | r.speed2 << 25,
        r.analog << 16 | r.inputs << 26,
    };
    BYTE b[20] = {};
    for (int w = 0; w < 4; ++w)
        for (int k = 0; k < 4; ++k)
            b[4 * w + k] = (BYTE)(words[w] >> (24 - 8 * k));
    BYTE x = 0;
    for (int i = 0; i < 19; ++i)
        x ^= b[i];
    b[19] = (BYTE)(x ^ 0xFF);
    log.insert(log.end(), b, b + 20);
}
