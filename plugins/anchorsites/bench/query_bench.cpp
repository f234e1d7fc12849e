// Position queries of the base point store: 100,000 base points about a town (a third of them
// polygons of 3 to 50 vertices, the rest circles), asked for 1,000,000 random positions through
// the store's grid, beside a plain walk over every record with the same tests in the same run.
// The plain walk is too slow to answer every position, so it answers a sample of them, long
// enough to time; each of its answers is compared with the grid's answer for the same position.
// Prints queries per second of both and their ratio (goal: at least 50).
#include <windows.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "StBPoints.h"
#include "bench.h"
#include "bpshapes.h"

namespace {

void Fill(StBPoints* s, unsigned count, bench::Random& rnd)
{
    BasePointRecord r;
    for (unsigned i = 0; i < count; ++i) {
        memset(&r, 0, sizeof r);
        r.id = (INT32)i + 1;
        snprintf(r.name, sizeof r.name, "Точка %u", i + 1);
        r.kind = 1 << (i % 5);
        float lat = 55.0f + rnd.Unit(), lon = 37.0f + 1.6f * rnd.Unit();
        float size = 0.0005f + 0.0025f * rnd.Unit();  // 50 to 300 m
        bench::ShapeAround(&r, lat, lon, size, i % 3 == 0 ? 3 + (int)(rnd.Unit() * 47.0f) : 0, &rnd);
        s->AddOrReplace(r);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    bool small = bench::Small(argc, argv);
    unsigned points = small ? 10000 : 100000;
    unsigned queries = small ? 100000 : 1000000;
    bench::Random rnd(2024);
    StBPoints store;
    double t0 = bench::Now();
    Fill(&store, points, rnd);
    printf("base points: %u stored in %.0f ms\n", points, bench::MsSince(t0));

    std::vector<float> pos(2 * (size_t)queries);
    for (unsigned i = 0; i < queries; ++i) {
        pos[2 * i] = 55.0f + rnd.Unit();
        pos[2 * i + 1] = 37.0f + 1.6f * rnd.Unit();
    }
    BasePointInfo warm = BasePointQuery(55.5f, 37.5f);
    store.GetInfoPoint(&warm);  // builds the grid

    std::vector<BasePointInfo> answers(queries);
    unsigned found = 0;
    double t1 = bench::Now();
    for (unsigned i = 0; i < queries; ++i) {
        answers[i] = BasePointQuery(pos[2 * i], pos[2 * i + 1]);
        store.GetInfoPoint(&answers[i]);
        found += answers[i].name[0] != 0;
    }
    double gridMs = bench::MsSince(t1);
    double gridRate = queries / (gridMs / 1000.0);

    // The plain walk: every record, the same tests, for as many positions as half a second
    // allows (at least 20).
    unsigned sampled = 0, differ = 0;
    double t2 = bench::Now();
    double plainMs = 0;
    while (sampled < queries && (sampled < 20 || (plainMs = bench::MsSince(t2)) < 500.0)) {
        unsigned i = (unsigned)(((unsigned long long)sampled * 7919u) % queries);
        BasePointInfo q = BasePointQuery(pos[2 * i], pos[2 * i + 1]);
        store.GetInfoPointLinear(&q);
        differ += memcmp(&q, &answers[i], sizeof q) != 0;
        ++sampled;
    }
    plainMs = bench::MsSince(t2);
    double plainRate = sampled / (plainMs / 1000.0);

    printf("grid:       %u queries in %.0f ms, %.0f queries/s (%u inside a base point)\n", queries, gridMs, gridRate,
           found);
    printf("plain walk: %u queries in %.0f ms, %.0f queries/s\n", sampled, plainMs, plainRate);
    printf("ratio: %.0f x the plain walk (goal: at least 50 x)\n", bench::Ratio(gridRate, plainRate));
    printf("answers that differ: %u of %u compared\n", differ, sampled);
    return differ ? 1 : 0;
}
