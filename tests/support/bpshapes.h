// The benchmarks' base points (the base point plug-in's and those of its users): a circle
// (sides 0) or a polygon of that many corners about a place, a degree of longitude taken as 1.75
// times the degree of latitude (about 55 N); with jitter the corners lie at 60 to 100 per cent
// of the size from the middle.
#pragma once

#include <math.h>

#include "bench.h"
#include "records.h"

namespace bench {

inline void ShapeAround(BasePointRecord* r, float lat, float lon, float size, int sides, bench::Random* jitter)
{
    if (sides < 3) {
        r->points[0][0] = lat;
        r->points[0][1] = lon;
        r->points[1][0] = lat + size;
        r->points[1][1] = lon;
        r->count = 2;
        return;
    }
    for (int k = 0; k < sides; ++k) {
        float a = 6.2831853f * k / sides;
        float reach = jitter ? size * (0.6f + 0.4f * jitter->Unit()) : size;
        r->points[k][0] = lat + reach * sinf(a);
        r->points[k][1] = lon + 1.75f * reach * cosf(a);
    }
    r->count = (BYTE)sides;
}

}  // namespace bench
