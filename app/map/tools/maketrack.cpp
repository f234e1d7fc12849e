// Generator of the demo track: a bus that drives along the demo town's longest main street, stands
// ten minutes at its end and drives half of it back, one point every 10 seconds, written as a
// recorded track file.
//   maketrack <town.kmp> <out.ond>
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "marshrut.h"
#include "multimegamap.h"
#include "packedtime.h"
#include "records.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "maketrack <town.kmp> <out.ond>\n");
        return 2;
    }
    MultiMegaMap maps(4);
    MegaMap* map = maps.Load(argv[1]);
    if (!map || !map->MapLayer) {
        fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    MapLayers* set = map->MapLayer;
    // The longest line object of a line layer drawn at every level: a main street.
    const _MapObj* best = nullptr;
    double bestLen = 0;
    for (uint32_t li = 0; li < set->KolLayer; ++li) {
        const _Lay& L = set->Layer[li];
        if (L.Type != kTypeLine || L.MaxLevel != 255 || !L.MapObj) continue;
        for (uint32_t o = 0; o < L.KolMapObj; ++o) {
            const _MapObj& m = L.MapObj[o];
            double len = 0;
            for (uint32_t k = 1; k < m.KolPo; ++k)
                len += hypot((double)m.Po[k].x - m.Po[k - 1].x, (double)m.Po[k].y - m.Po[k - 1].y);
            if (len > bestLen) {
                bestLen = len;
                best = &m;
            }
        }
    }
    if (!best) {
        fprintf(stderr, "no street\n");
        return 1;
    }
    // The street's points, then half of them back; each segment cut into steps of ~40 units.
    std::vector<SPOINT> path(best->Po, best->Po + best->KolPo);
    for (int k = (int)best->KolPo - 2; k >= (int)best->KolPo / 2; --k) path.push_back(best->Po[k]);
    Marshrut r;
    strcpy(r.deviceName, "Автобус");
    r.deviceNumber = 1017;
    TimeFun tf;
    int second = 0;
    auto add = [&](float x, float y, int speed) {
        float g[2];
        if (!map->MapInGeo(g, x, y)) return;
        _MTochka t;
        memset(&t, 0, sizeof(t));
        t.time = tf.AddSeconds(TimeFun::PackTime(2026, 12, 16, 7, 0, 0), second);
        t.lat = g[0];
        t.lon = g[1];
        t.fix = 1;
        t.speed = (WORD)speed;
        r.AddMTochka(&t);
        second += 10;
    };
    size_t turn = best->KolPo - 1;
    for (size_t k = 0; k + 1 < path.size(); ++k) {
        float x0 = path[k].x, y0 = path[k].y, x1 = path[k + 1].x, y1 = path[k + 1].y;
        int steps = (int)(hypotf(x1 - x0, y1 - y0) / 40) + 1;
        for (int s = 0; s < steps; ++s)
            add(x0 + (x1 - x0) * s / steps, y0 + (y1 - y0) * s / steps, 35 + (int)(k * 7 % 20));
        if (k + 1 == turn)
            for (int s = 0; s < 60; ++s) add(x1, y1, 0);  // ten minutes at the end of the street
    }
    add(path.back().x, path.back().y, 0);
    if (!r.SaveOND(argv[2])) {
        fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    printf("%lu points written to %s\n", (unsigned long)r.GetKolToch(), argv[2]);
    return 0;
}
