// The NMEA log reader against a plain split of the same bytes into lines and comma fields, in
// the same run. One million $GPRMC sentences with valid checksums (about 69 MB, one a second
// across twelve days) are written to a file; the reader's points are checked against what was
// written: every time, every speed, and every coordinate against the exact fraction it stands
// for (the float must be the correctly rounded value).
// Goals: at least 300 MB/s on one core, and at least half the speed of the plain split, both
// with the reader storing into memory touched before (warm); into fresh memory (cold) is shown
// beside them.
// "--small" writes 20,000 sentences so that the test run stays short.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench.h"
#include "benchtime.h"
#include "marshrut.h"
#include "packedtime.h"

namespace {

struct Written {
    PackedTime time;
    int latDeg, lonDeg;
    long long latMin, lonMin;  // minutes x 10^4
    int knots10;
    bool south, west;
};

void Put(char*& p, int value, int digits)
{
    for (int i = digits - 1; i >= 0; --i) {
        p[i] = (char)('0' + value % 10);
        value /= 10;
    }
    p += digits;
}

std::string MakeLog(size_t n, std::vector<Written>& w)
{
    std::string text;
    text.reserve(n * 70);
    w.resize(n);
    bench::Random rnd(20261217);
    BenchClock c(2026, 1);
    char line[128];
    for (size_t i = 0; i < n; ++i) {
        Written& x = w[i];
        x.time = c.Packed();
        x.latDeg = 10 + (int)(rnd.Next() % 70);
        x.latMin = (long long)(rnd.Next() % 600000);
        x.lonDeg = (int)(rnd.Next() % 180);
        x.lonMin = (long long)(rnd.Next() % 600000);
        x.knots10 = (int)(rnd.Next() % 2000);
        x.south = rnd.Next() % 4 == 0;
        x.west = rnd.Next() % 4 == 0;
        char* p = line;
        memcpy(p, "$GPRMC,", 7);
        p += 7;
        Put(p, c.hour, 2);
        Put(p, c.minute, 2);
        Put(p, c.second, 2);
        memcpy(p, ".00,A,", 6);
        p += 6;
        Put(p, x.latDeg, 2);
        Put(p, (int)(x.latMin / 10000), 2);
        *p++ = '.';
        Put(p, (int)(x.latMin % 10000), 4);
        *p++ = ',';
        *p++ = x.south ? 'S' : 'N';
        *p++ = ',';
        Put(p, x.lonDeg, 3);
        Put(p, (int)(x.lonMin / 10000), 2);
        *p++ = '.';
        Put(p, (int)(x.lonMin % 10000), 4);
        *p++ = ',';
        *p++ = x.west ? 'W' : 'E';
        *p++ = ',';
        Put(p, x.knots10 / 10, 3);
        *p++ = '.';
        Put(p, x.knots10 % 10, 1);
        *p++ = ',';
        Put(p, (int)(rnd.Next() % 3600), 3);
        *p++ = '.';
        Put(p, (int)(rnd.Next() % 10), 1);
        *p++ = ',';
        Put(p, c.day, 2);
        Put(p, c.month, 2);
        Put(p, c.year - 2000, 2);
        *p++ = ',';
        *p++ = ',';
        unsigned char sum = 0;
        for (char* q = line + 1; q < p; ++q)
            sum ^= (unsigned char)*q;
        static const char hex[] = "0123456789ABCDEF";
        *p++ = '*';
        *p++ = hex[sum >> 4];
        *p++ = hex[sum & 15];
        *p++ = '\r';
        *p++ = '\n';
        text.append(line, p - line);
        c.Step(1);
    }
    return text;
}

// The plain split: each line into its comma fields (pointer and length), nothing more.
size_t PlainSplit(const char* data, size_t size)
{
    const char* p = data;
    const char* end = data + size;
    size_t total = 0;
    struct {
        const char* p;
        int n;
    } fields[16];
    while (p < end) {
        while (p < end && (*p == '\r' || *p == '\n'))
            ++p;
        int nf = 0;
        const char* start = p;
        while (p < end && *p != '\r' && *p != '\n') {
            if (*p == ',') {
                if (nf < 16) {
                    fields[nf].p = start;
                    fields[nf].n = (int)(p - start);
                    ++nf;
                }
                start = p + 1;
            }
            ++p;
        }
        if (nf < 16) {
            fields[nf].p = start;
            fields[nf].n = (int)(p - start);
            ++nf;
        }
        total += nf > 4 ? (size_t)fields[3].n + fields[5].n + (unsigned char)fields[3].p[0] : 0;
    }
    return total;
}

// CPU time of this thread in seconds, user and kernel: on a shared machine the fair measure
// beside the clock. The kernel's part is where first touches of fresh memory are paid.
double ThreadSeconds()
{
    FILETIME created, ended, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user))
        return 0;
    unsigned long long u = ((unsigned long long)user.dwHighDateTime << 32) | user.dwLowDateTime;
    unsigned long long k = ((unsigned long long)kernel.dwHighDateTime << 32) | kernel.dwLowDateTime;
    return (double)(u + k) / 1e7;
}

size_t (*volatile g_split)(const char*, size_t) = PlainSplit;

// The float f is the correctly rounded value of num / den: within half a unit of its last place.
bool CorrectlyRounded(float f, long long num, long long den)
{
    if (num == 0)
        return f == 0;
    int e;
    double m = frexp((double)f, &e);
    long long M = (long long)ldexp(m, 24);
    int s = 24 - e;
    long long lhs = 2 * M * den - (num << (s + 1));
    long long bound = (M == (1 << 23) && lhs > 0) ? den / 2 : den;
    return llabs(lhs) <= bound;
}

int Check(const Marshrut& r, const std::vector<Written>& w)
{
    if (r.GetKolToch() != w.size()) {
        printf("FAILED: %lu points read, %lu written\n", (unsigned long)r.GetKolToch(),
               (unsigned long)w.size());
        return 1;
    }
    size_t bad = 0;
    for (size_t i = 0; i < w.size(); ++i) {
        const _MTochka* p = r.GetMTochka((DWORD)i);
        const Written& x = w[i];
        bool ok = p->time == x.time && p->fix == 1 && p->speed == x.knots10 * 1852 / 10000;
        ok = ok && (p->lat < 0) == x.south && (p->lon < 0) == x.west;
        ok = ok && CorrectlyRounded(fabsf(p->lat), x.latDeg * 600000LL + x.latMin, 600000);
        ok = ok && CorrectlyRounded(fabsf(p->lon), x.lonDeg * 600000LL + x.lonMin, 600000);
        if (!ok && bad++ < 5)
            printf("FAILED at sentence %lu\n", (unsigned long)i);
    }
    return bad ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    bool small = bench::Small(argc, argv);
    const size_t n = small ? 20000 : 1000000;
    std::vector<Written> written;
    std::string log = MakeLog(n, written);
    const double mb = log.size() / 1e6;

    char dir[MAX_PATH], path[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    snprintf(path, sizeof path, "%snmea_bench_%lu.dmp", dir, (unsigned long)GetCurrentProcessId());
    FILE* f = fopen(path, "wb");
    if (!f || fwrite(log.data(), 1, log.size(), f) != log.size()) {
        printf("FAILED: cannot write %s\n", path);
        return 1;
    }
    fclose(f);
    printf("%lu $GPRMC sentences, %.1f MB, written to %s\n", (unsigned long)n, mb, path);

    // Cold: each load into a new route, whose blocks are fresh memory that the system maps in
    // as it is first written (on some machines that costs more than the reading). Warm: the
    // route emptied by a deletion keeps its blocks and the reader fills them again, so that,
    // like the split, it works on memory touched before. The goals are judged warm; the cost
    // of first touching as many bytes as the points take is measured alone beside it.
    const int rounds = small ? 2 : 5;
    double split = 1e9, cold = 1e9, warm = 1e9, touch = 1e9, file = 1e9;
    size_t sink = 0;
    int failed = 0;
    Marshrut reused;
    reused.checkCrc = 1;
    auto load = [&](Marshrut& r) {
        int result = r.LoadDMPFromMas(log.data(), (DWORD)log.size(), 0);
        if (result != 0) {
            printf("FAILED: reader result %d\n", result);
            failed = 1;
        }
        if (r.rejectedCrc || r.rejectedFields || r.longLines) {
            printf("FAILED: %lu checksums, %lu fields, %lu lines rejected\n", (unsigned long)r.rejectedCrc,
                   (unsigned long)r.rejectedFields, (unsigned long)r.longLines);
            failed = 1;
        }
    };
    load(reused);
    failed |= Check(reused, written);
    const size_t pointBytes = (size_t)reused.GetKolToch() * sizeof(_MTochka);
    for (int round = 0; round < rounds; ++round) {
        double a = bench::Now();
        sink += PlainSplit(log.data(), log.size());
        double b = bench::Now();
        split = std::min(split, (b - a));

        {
            Marshrut r;
            r.checkCrc = 1;
            a = bench::Now();
            load(r);
            b = bench::Now();
            cold = std::min(cold, (b - a));
            if (round == 0)
                failed |= Check(r, written);
        }

        reused.DelMTochki(0, reused.GetKolToch());
        a = bench::Now();
        load(reused);
        b = bench::Now();
        warm = std::min(warm, (b - a));

        a = bench::Now();
        char* fresh = new char[pointBytes];
        memset(fresh, round, pointBytes);
        b = bench::Now();
        sink += (unsigned char)fresh[pointBytes / 2];
        delete[] fresh;
        touch = std::min(touch, (b - a));
    }
    failed |= Check(reused, written);

    // The same work by CPU time of this thread: the split repeated so that it runs about as
    // long as the reader.
    const int splitRepeats = small ? 5 : 3;
    double c0 = ThreadSeconds();
    for (int i = 0; i < splitRepeats * rounds; ++i)
        sink += g_split(log.data(), log.size());
    double c1 = ThreadSeconds();
    for (int round = 0; round < rounds; ++round) {
        reused.DelMTochki(0, reused.GetKolToch());
        reused.LoadDMPFromMas(log.data(), (DWORD)log.size(), 0);
    }
    double c2 = ThreadSeconds();
    for (int round = 0; round < rounds; ++round) {
        Marshrut r;
        r.checkCrc = 1;
        r.LoadDMPFromMas(log.data(), (DWORD)log.size(), 0);
    }
    double c3 = ThreadSeconds();
    const double splitCpu = (c1 - c0) / (splitRepeats * rounds), warmCpu = (c2 - c1) / rounds,
                 coldCpu = (c3 - c2) / rounds;

    for (int round = 0; round < (small ? 1 : 2); ++round) {
        Marshrut r;
        r.checkCrc = 1;
        double a = bench::Now();
        int result = r.Load(path, 0);
        double b = bench::Now();
        file = std::min(file, (b - a));
        if (result != 0 || r.GetKolToch() != n) {
            printf("FAILED: file load result %d, %lu points\n", result, (unsigned long)r.GetKolToch());
            failed = 1;
        }
    }
    DeleteFileA(path);

    printf("plain split into lines and fields: %8.1f MB/s (%.1f ms)%s\n", mb / split, split * 1e3,
           sink == 0 ? " " : "");
    printf("NMEA reader, checksums on, warm:   %8.1f MB/s (%.1f ms), %.2f of the split\n", mb / warm,
           warm * 1e3, split / warm);
    printf("NMEA reader, checksums on, cold:   %8.1f MB/s (%.1f ms), %.2f of the split\n", mb / cold,
           cold * 1e3, split / cold);
    printf("first touch of %.1f MB of fresh memory alone: %.1f ms\n", pointBytes / 1e6, touch * 1e3);
    const bool cpu = splitCpu > 0 && warmCpu > 0 && coldCpu > 0;
    if (cpu)
        printf("by CPU time: split %8.1f MB/s, reader warm %8.1f MB/s (%.2f of the split), cold %.1f "
               "MB/s\n",
               mb / splitCpu, mb / warmCpu, splitCpu / warmCpu, mb / coldCpu);
    printf("whole file through Load (cold):    %8.1f MB/s (%.1f ms)\n", mb / file, file * 1e3);
    printf("points, times, speeds and correctly rounded coordinates: %s\n", failed ? "WRONG" : "all exact");
    if (!small) {
        // On a machine shared with other work the CPU time is the figure that means something.
        double rate = cpu ? mb / warmCpu : mb / warm;
        double share = cpu ? splitCpu / warmCpu : split / warm;
        printf("goals (warm, by %s): 300 MB/s %s, half the split %s\n", cpu ? "CPU time" : "the clock",
               rate >= 300 ? "met" : "NOT met", share >= 0.5 ? "met" : "NOT met");
    }
    return failed;
}
