// The generated map set of the map benchmarks: `objects` objects in layers of 50,000 (areas,
// lines and points in turn) over the whole 65535 x 65535 picture of a city's area, ten points
// each within 500 units (a point one), a two-word name on every tenth. The same seed gives the
// same set.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <vector>

#include "bench.h"
#include "kmpwriter.h"

// style, when given, styles each layer as it is added.
inline void GenerateBenchMap(KmpWriter& w, unsigned objects, uint32_t seed,
                             void (*style)(KmpLayer& layer)) {
    bench::Random rnd(seed);
    w.width = 65535;
    w.height = 65535;
    w.lat1 = 55.55;
    w.lon1 = 37.35;
    w.lat2 = 55.95;
    w.lon2 = 37.85;
    w.title = "bench";
    const unsigned perLayer = 50000;
    unsigned layers = (objects + perLayer - 1) / perLayer;
    char word[32];
    for (unsigned l = 0; l < layers; ++l) {
        uint8_t type = l % 3 == 0 ? 13 : (l % 3 == 1 ? 12 : 17);
        int li = w.AddLayer(l % 2 ? 400 : 100, type, 0, 255, 1, 1024);
        if (style) style(w.layers[li]);
        unsigned n = objects - l * perLayer < perLayer ? objects - l * perLayer : perLayer;
        for (unsigned o = 0; o < n; ++o) {
            unsigned cx = rnd.Next() % 65000, cy = rnd.Next() % 65000;
            std::vector<SPOINT> pts;
            unsigned np = type == 17 ? 1 : 10;
            for (unsigned q = 0; q < np; ++q)
                pts.push_back(MakeSPoint(cx + rnd.Next() % 500, cy + rnd.Next() % 500));
            int oi = w.AddObject(li, pts);
            if (o % 10 == 0) {
                snprintf(word, sizeof(word), "w%u w%u", rnd.Next() % 5000, rnd.Next() % 5000);
                w.AddName(li, oi, 1, word);
            }
        }
    }
}
