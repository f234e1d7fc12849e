// Route storage against a plain std::vector of the same records, in the same run: appending,
// reading every point by index, and a run in time order where every hundredth point arrives
// late (after the 49 points that follow it) and goes through sorted insertion. Then a position
// log (*.dat) read in time order against the same records newest first and shuffled: the
// reader puts every point at its place in time.
// Goals: appending and reading at most 2x the vector, the late insertions at most 10x; the log
// newest first or shuffled at most 3x the log in time order, with the same points.
// "--small" runs about 100,000 points and 20,000 records so that the test run stays short; a
// full run takes ten million points (four million in the 32-bit build) and 280,000 records.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "../tests/datlog.h"
#include "bench.h"
#include "benchtime.h"
#include "marshrut.h"
#include "packedtime.h"

namespace {

inline _MTochka MakePoint(PackedTime t, size_t i)
{
    _MTochka p;
    memset(&p, 0, sizeof(p));
    p.time = t;
    p.speed = (WORD)(i % 120);
    p.lat = 55.0f + (float)(i % 1000) * 1e-4f;
    p.lon = 37.0f + (float)(i % 777) * 1e-4f;
    p.fix = 1;
    p.status1 = (DWORD)i;
    return p;
}

// Arrival order of the sorted run: in each hundred, point 50 comes after point 99.
inline size_t Arrival(size_t k, size_t n)
{
    size_t base = k - k % 100, r = k % 100;
    if (base + 100 > n)
        return k;
    if (r < 50)
        return k;
    if (r < 99)
        return k + 1;
    return base + 50;
}

inline bool IsLate(size_t k, size_t n)
{
    return k % 100 == 99 && k - k % 100 + 100 <= n;
}

void Ratio(const char* what, double route, double vec, double goal)
{
    printf("%-34s route %9.1f ms   vector %9.1f ms   ratio %5.2f (goal <= %.0f)\n", what, route,
           vec, bench::Ratio(route, vec), goal);
}

// Record k of a position log: one a second from a morning of 2014 on, the record's number in
// its sensor fields so that every point can be told from the others.
DatRecord LogRecord(size_t k)
{
    const int day = (int)(k / 86400), second = (int)(k % 86400);
    DatRecord r = {2014, 3 + day / 28, 1 + day % 28, second / 3600, second / 60 % 60, second % 60,
                   3330000 + (DWORD)(k % 60000), 2235000 + (DWORD)(k % 70000), true, true, true,
                   (DWORD)(k % 100), (DWORD)(k & 0x3FF), (DWORD)(k >> 10 & 0x3F)};
    return r;
}

// Loads the log of the records in the given order; the time it took, and whether the route
// holds every record once, in time order.
double LoadLog(const std::vector<size_t>& order, bool* right)
{
    std::vector<BYTE> log;
    log.reserve(order.size() * 20);
    for (size_t k : order)
        PutDatRecord(log, LogRecord(k));
    Marshrut r;
    r.correctionOn = 0;
    double a = bench::Now();
    int result = r.LoadDATFromMas(log.data(), (DWORD)log.size(), 0);
    double ms = bench::MsSince(a);
    *right = result == MARSHRUT_LOAD_OK && r.GetKolToch() == order.size();
    for (DWORD i = 0; *right && i < r.GetKolToch(); ++i) {
        const _MTochka* p = r.GetMTochka(i);
        *right = (p->status2 | (p->status1 >> 20) << 10) == (i & 0xFFFF);
    }
    return ms;
}

}  // namespace

int main(int argc, char** argv)
{
    bool small = bench::Small(argc, argv);
    // A 32-bit process cannot hold ten million points twice over (the vector doubles its buffer
    // while the route holds its own): it runs four million there.
    const size_t full = sizeof(void*) == 4 ? 4000000 : 10000000;
    const size_t n = small ? 100000 : full;
    TimeFun tf;
    int year = 2000 + tf.currentYear;
    std::vector<PackedTime> times = BenchTimes(n, year, 1, 1);  // one a second from the new year on
    printf("points: %u\n", (unsigned)n);
    int failures = 0;
    double sumVec = 0, sumRoute = 0;

    double vecAppend, vecRead, vecSorted, vecLate = 0;
    {
        double a = bench::Now();
        std::vector<_MTochka> v;
        for (size_t i = 0; i < n; ++i)
            v.push_back(MakePoint(times[i], i));
        double b = bench::Now();
        for (size_t i = 0; i < v.size(); ++i)
            sumVec += v[i].speed + v[i].lat;
        double c = bench::Now();
        vecAppend = bench::Ms(a, b);
        vecRead = bench::Ms(b, c);
    }
    double routeAppend, routeRead, routeSorted, routeLate = 0;
    {
        Marshrut r;
        double a = bench::Now();
        for (size_t i = 0; i < n; ++i) {
            _MTochka p = MakePoint(times[i], i);
            r.AddMTochka(&p);
        }
        double b = bench::Now();
        DWORD count = r.GetKolToch();
        for (DWORD i = 0; i < count; ++i) {
            const _MTochka* p = r.GetMTochka(i);
            sumRoute += p->speed + p->lat;
        }
        double c = bench::Now();
        routeAppend = bench::Ms(a, b);
        routeRead = bench::Ms(b, c);
        if (count != n || sumRoute != sumVec) {
            printf("appending: %u points stored of %u\n", (unsigned)count, (unsigned)n);
            ++failures;
        }
    }

    const int cur = tf.currentYear, base = tf.baseYear;
    {
        std::vector<_MTochka> v;
        double a = bench::Now();
        for (size_t k = 0; k < n; ++k) {
            size_t i = Arrival(k, n);
            _MTochka p = MakePoint(times[i], i);
            double l0 = 0;
            bool late = IsLate(k, n);
            if (late)
                l0 = bench::Now();
            std::vector<_MTochka>::iterator at =
                std::lower_bound(v.begin(), v.end(), p, [cur, base](const _MTochka& x, const _MTochka& y) {
                    return TimeFun::CompareTimeWindow(x.time, y.time, cur, base) < 0;
                });
            if (at != v.end() && at->time == p.time)
                continue;
            v.insert(at, p);
            if (late)
                vecLate += bench::MsSince(l0);
        }
        vecSorted = bench::MsSince(a);
    }
    {
        Marshrut r;
        r.sortOnInsert = 1;
        double a = bench::Now();
        for (size_t k = 0; k < n; ++k) {
            size_t i = Arrival(k, n);
            _MTochka p = MakePoint(times[i], i);
            double l0 = 0;
            bool late = IsLate(k, n);
            if (late)
                l0 = bench::Now();
            r.InsertMTochka(&p);
            if (late)
                routeLate += bench::MsSince(l0);
        }
        routeSorted = bench::MsSince(a);
        bool ordered = r.GetKolToch() == n;
        for (DWORD i = 0; ordered && i < r.GetKolToch(); ++i)
            ordered = r.GetMTochka(i)->time == times[i];
        if (!ordered) {
            printf("sorted insertion: the route is not the points in time order\n");
            ++failures;
        }
    }

    Ratio("append", routeAppend, vecAppend, 2);
    Ratio("read by index", routeRead, vecRead, 2);
    Ratio("sorted run, all points", routeSorted, vecSorted, 10);
    Ratio("sorted run, the 1% late points", routeLate, vecLate, 10);

    const size_t records = small ? 20000 : 280000;
    std::vector<size_t> order(records);
    for (size_t k = 0; k < records; ++k)
        order[k] = k;
    bool right[3];
    double inOrder = LoadLog(order, &right[0]);
    std::reverse(order.begin(), order.end());
    double newestFirst = LoadLog(order, &right[1]);
    bench::Random shuffle(20261217);
    for (size_t k = records - 1; k > 0; --k)
        std::swap(order[k], order[(shuffle.Step() >> 4) % (k + 1)]);
    double shuffled = LoadLog(order, &right[2]);
    printf("position log of %u records: in time order %.1f ms\n", (unsigned)records, inOrder);
    const char* names[2] = {"newest first", "shuffled"};
    double loads[2] = {newestFirst, shuffled};
    for (int i = 0; i < 2; ++i)
        printf("  %-14s %9.1f ms   ratio %6.2f (goal <= 3)\n", names[i], loads[i],
               bench::Ratio(loads[i], inOrder));
    for (int i = 0; i < 3; ++i)
        if (!right[i]) {
            printf("position log %d: not every record once, in time order\n", i);
            ++failures;
        }
    return failures ? 1 : 0;
}
