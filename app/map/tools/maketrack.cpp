// Generator of the demo track: a bus that drives along the demo town's longest main street, stands
// ten minutes at its end and drives half of it back, one point every 10 seconds, written as a
// recorded track file. Its points carry what the bus's sensors read: the ignition (on while it
// drives and while it idles at the start and the end of the stop), the fuel level on the first
// analog input of the fuel sensor (falling with the distance, a refuelling and a drain while it
// stands) and the engine temperature on the second analog input (warming up from a cold start,
// cooling while the engine is off).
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
    double fuel = 96, temper = 3;
    // stand: the point's index in the stop, -1 while driving.
    auto sensors = [&](_MTochka& t, int speed, int stand) {
        bool ignition = speed > 0 || (stand >= 0 && (stand < 3 || stand >= 57));
        // About 0.35 litres a kilometre; the points are 10 seconds apart.
        fuel -= speed * 10.0 / 3600.0 * 0.35;
        if (stand >= 12 && stand < 17) fuel += 12;  // refuelling, 60 litres
        if (stand >= 36 && stand < 39) fuel -= 11;  // drained, 33 litres
        // The engine warms towards 88 degrees with a time constant of some four minutes and
        // cools towards the air's 3 degrees with the engine off; the thermostat swings it a little.
        if (ignition)
            temper += (88 - temper) * 0.04;
        else
            temper += (3 - temper) * 0.01;
        double swing = temper > 70 ? 3 * sin(second / 150.0) : 0;
        // The fuel sensor jitters by a litre on a moving bus.
        int jitter = speed > 0 ? (second / 10 * 7 % 3) - 1 : 0;
        int level = (int)lround(fuel) + jitter, degrees = (int)lround(temper + swing);
        level = level < 1 ? 1 : level > 1023 ? 1023 : level;
        degrees = degrees < 1 ? 1 : degrees > 1023 ? 1023 : degrees;
        // The fuel level in bits 0-9 of the analog word, the second analog input in bits 10-19;
        // the ignition is the first digital input, bit 20 of the digital word.
        t.status2 = (DWORD)level | ((DWORD)degrees << 10);
        t.status1 = ignition ? 1u << 20 : 0;
    };
    auto add = [&](float x, float y, int speed, int stand = -1) {
        float g[2];
        if (!map->MapInGeo(g, x, y)) return;
        _MTochka t;
        memset(&t, 0, sizeof(t));
        t.time = tf.AddSeconds(TimeFun::PackTime(2026, 12, 16, 7, 0, 0), second);
        t.lat = g[0];
        t.lon = g[1];
        t.fix = 1;
        t.speed = (WORD)speed;
        sensors(t, speed, stand);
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
            for (int s = 0; s < 60; ++s) add(x1, y1, 0, s);  // ten minutes at the end of the street
    }
    add(path.back().x, path.back().y, 0);
    if (!r.SaveOND(argv[2])) {
        fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    printf("%lu points written to %s\n", (unsigned long)r.GetKolToch(), argv[2]);
    return 0;
}
