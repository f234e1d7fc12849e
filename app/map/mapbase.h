// Map points and rectangles in grid units: x east, y north, unsigned 16-bit.
#pragma once

#include <stdint.h>

// A map point; passed around packed in 32 bits, x in the low half and y in the high half.
struct SPOINT {
    uint16_t x;
    uint16_t y;
};

// Lower-left and upper-right corner, bounds included.
struct _SRECT {
    uint16_t x0;
    uint16_t y0;
    uint16_t x1;
    uint16_t y1;
};

static_assert(sizeof(SPOINT) == 4, "SPOINT is stored in map files");
static_assert(sizeof(_SRECT) == 8, "_SRECT is stored in map files");

inline uint32_t PackPoint(unsigned x, unsigned y) {
    return (uint32_t)(x & 0xFFFF) | ((uint32_t)(y & 0xFFFF) << 16);
}
inline uint32_t PackPoint(const SPOINT& p) { return PackPoint(p.x, p.y); }
inline unsigned PointX(uint32_t p) { return p & 0xFFFF; }
inline unsigned PointY(uint32_t p) { return p >> 16; }
inline SPOINT MakeSPoint(unsigned x, unsigned y) {
    SPOINT p;
    p.x = (uint16_t)x;
    p.y = (uint16_t)y;
    return p;
}
