// Trip analysis of a week's track: 600,000 points with 200 stops (every other one at a loading
// place, the rest at unloading places), against 10,000 base points in the base point store, beside
// a plain pass over the same points with the same run tests and no base point query, in the same
// run. Prints both times and their ratio (goal: at most 3).
#include <windows.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "StBPoints.h"
#include "TripAnalysis.h"
#include "bench.h"
#include "bpshapes.h"
#include "packedtime.h"

namespace {

StBPoints* g_store = 0;
unsigned long g_queries = 0;

void TOLVA_CALL Query(void* q)
{
    ++g_queries;
    g_store->GetInfoPoint((BasePointInfo*)q);
}

struct Place {
    float lat, lon;
};

// The track: a drive east and north in small steps, stopping 200 times for 60 points.
void MakeTrack(Marshrut* track, unsigned points, unsigned stops, std::vector<Place>* stopsAt)
{
    unsigned every = points / stops;
    float lat = 55.0f, lon = 37.0f;
    ULONGLONG seconds = 0;
    for (unsigned i = 0; i < points; ++i) {
        unsigned phase = i % every;
        bool standing = phase >= every - 60;
        if (!standing) {
            lat += 0.00002f;
            lon += 0.00003f;
            if (lat > 55.9f)
                lat = 55.0f;
            if (lon > 38.5f)
                lon = 37.0f;
        } else if (phase == every - 60) {
            stopsAt->push_back({lat, lon});
        }
        seconds += 10;
        _MTochka p;
        memset(&p, 0, sizeof p);
        ULONGLONG day = seconds / 86400, rest = seconds % 86400;
        p.time = TimeFun::PackTime(2026, 3, 1 + (int)(day % 28), (int)(rest / 3600), (int)(rest / 60 % 60),
                                   (int)(rest % 60));
        p.speed = standing ? 0 : 40;
        p.lat = lat;
        p.lon = lon;
        p.fix = 1;
        track->AddMTochka(&p);
    }
}

void Fill(StBPoints* s, unsigned count, const std::vector<Place>& stops, bench::Random& rnd)
{
    BasePointRecord r;
    for (unsigned i = 0; i < count; ++i) {
        memset(&r, 0, sizeof r);
        r.id = (INT32)i + 1;
        float lat, lon;
        if (i < stops.size()) {
            lat = stops[i].lat;
            lon = stops[i].lon;
            r.kind = i % 2 ? TRIP_KIND_UNLOADING : TRIP_KIND_LOADING;
        } else {
            lat = 55.0f + rnd.Unit();
            lon = 37.0f + 1.6f * rnd.Unit();
            r.kind = 1 << (i % 5);
        }
        snprintf(r.name, sizeof r.name, "Точка %u", i + 1);
        bench::ShapeAround(&r, lat, lon, 0.0008f, 0, &rnd);
        s->AddOrReplace(r);
    }
}

// The same run tests as the analysis, without a single base point query.
unsigned PlainPass(const Marshrut& track)
{
    unsigned runs = 0;
    int stopped = 0, moving = 0;
    DWORD n = track.GetKolToch();
    for (DWORD i = 0; i < n; ++i) {
        const _MTochka* p = track.GetMTochka(i);
        bool fix = (p->fix & 1) != 0;
        stopped = fix && p->speed < TRIP_SPEED_LIMIT ? stopped + 1 : 0;
        moving = fix && p->speed > TRIP_SPEED_LIMIT ? moving + 1 : 0;
        if (stopped == TRIP_RUN_POINTS || moving == TRIP_RUN_POINTS)
            ++runs;
    }
    return runs;
}

}  // namespace

int main(int argc, char** argv)
{
    bool small = bench::Small(argc, argv);
    unsigned points = small ? 60000 : 600000, stops = small ? 20 : 200, places = small ? 1000 : 10000;
    bench::Random rnd(51);
    Marshrut track;
    std::vector<Place> stopsAt;
    MakeTrack(&track, points, stops, &stopsAt);
    StBPoints store;
    Fill(&store, places, stopsAt, rnd);
    g_store = &store;
    BasePointInfo warm = BasePointQuery(55.5f, 37.5f);
    store.GetInfoPoint(&warm);   // builds the grid

    TIME_ZONE_INFORMATION zone;
    memset(&zone, 0, sizeof zone);
    unsigned trips = 0, runs = 0;
    double analysis = bench::BestTime(3, [&] {
        trips = 0;
        AnalyseTrack(track, 0, zone, Query, [&](TripRecord&) { ++trips; });
    });
    double plain = bench::BestTime(3, [&] { runs = PlainPass(track); });
    printf("track: %lu points, %u stops, %u base points\n", (unsigned long)track.GetKolToch(),
           (unsigned)stopsAt.size(), places);
    printf("trip analysis: %.1f ms, %u trips, %lu base point queries in 3 runs\n", analysis * 1000.0, trips, g_queries);
    printf("plain pass:    %.1f ms, %u runs\n", plain * 1000.0, runs);
    printf("ratio: %.2f (goal: at most 3)\n", bench::Ratio(analysis, plain));
    return trips ? 0 : 1;
}
