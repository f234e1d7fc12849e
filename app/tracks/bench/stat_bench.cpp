// Route statistics on a long synthetic drive with a known schedule of stops: the whole analysis
// of the route (stops, mileage, the thirteen series with the local filters, the sums) against a
// plain scan of the same points that sums a spherical distance, in the same run; the mileage
// against an ellipsoidal reference computed here on its own; every planted stop looked for.
// Goals: statistics at most 3x the plain scan; mileage within 0.01 % of the reference; every
// planted stop found with its start and end within one point.
// "--small" runs 100,000 points so that the test run stays short; a full run takes four million.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "bench.h"
#include "benchtime.h"
#include "marshrut.h"
#include "packedtime.h"
#include "stat.h"

namespace {

const double kPi = 3.14159265358979323846;
const double kRad = kPi / 180.0;

// A small deterministic generator, so that every run drives the same route.
struct Lcg {
    unsigned long long s;
    unsigned Next()
    {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return (unsigned)(s >> 33);
    }
    int Range(int lo, int hi) { return lo + (int)(Next() % (unsigned)(hi - lo + 1)); }
};

// The reference: the inverse problem on WGS-84 by Vincenty's nested series, written out here
// from the textbook form (independent of the program's own routine).
double Vincenty(double lat1, double lon1, double lat2, double lon2)
{
    const double a = 6378137.0, f = 1 / 298.257223563, b = a * (1 - f);
    double L = (lon2 - lon1) * kRad;
    double U1 = atan((1 - f) * tan(lat1 * kRad)), U2 = atan((1 - f) * tan(lat2 * kRad));
    double sinU1 = sin(U1), cosU1 = cos(U1), sinU2 = sin(U2), cosU2 = cos(U2);
    double lambda = L, prev;
    double sinSigma = 0, cosSigma = 0, sigma = 0, cos2Alpha = 0, cos2SigmaM = 0;
    int iter = 0;
    do {
        double sinL = sin(lambda), cosL = cos(lambda);
        double t1 = cosU2 * sinL, t2 = cosU1 * sinU2 - sinU1 * cosU2 * cosL;
        sinSigma = sqrt(t1 * t1 + t2 * t2);
        if (sinSigma == 0)
            return 0;
        cosSigma = sinU1 * sinU2 + cosU1 * cosU2 * cosL;
        sigma = atan2(sinSigma, cosSigma);
        double sinAlpha = cosU1 * cosU2 * sinL / sinSigma;
        cos2Alpha = 1 - sinAlpha * sinAlpha;
        cos2SigmaM = cos2Alpha != 0 ? cosSigma - 2 * sinU1 * sinU2 / cos2Alpha : 0;
        double C = f / 16 * cos2Alpha * (4 + f * (4 - 3 * cos2Alpha));
        prev = lambda;
        lambda = L + (1 - C) * f * sinAlpha *
                         (sigma + C * sinSigma *
                                      (cos2SigmaM + C * cosSigma * (-1 + 2 * cos2SigmaM * cos2SigmaM)));
    } while (fabs(lambda - prev) > 1e-13 && ++iter < 100);
    double u2 = cos2Alpha * (a * a - b * b) / (b * b);
    double A = 1 + u2 / 16384 * (4096 + u2 * (-768 + u2 * (320 - 175 * u2)));
    double B = u2 / 1024 * (256 + u2 * (-128 + u2 * (74 - 47 * u2)));
    double dSigma =
        B * sinSigma *
        (cos2SigmaM + B / 4 * (cosSigma * (-1 + 2 * cos2SigmaM * cos2SigmaM) -
                               B / 6 * cos2SigmaM * (-3 + 4 * sinSigma * sinSigma) *
                                   (-3 + 4 * cos2SigmaM * cos2SigmaM)));
    return b * A * (sigma - dSigma);
}

inline double Haversine(double lat1, double lon1, double lat2, double lon2)
{
    double dlat = (lat2 - lat1) * kRad, dlon = (lon2 - lon1) * kRad;
    double h = sin(dlat / 2) * sin(dlat / 2) +
               cos(lat1 * kRad) * cos(lat2 * kRad) * sin(dlon / 2) * sin(dlon / 2);
    return 2 * 6371.0088 * asin(sqrt(h));
}

struct Planted {
    DWORD first, last;
};

}  // namespace

int main(int argc, char** argv)
{
    bool small = bench::Small(argc, argv);
    const DWORD n = small ? 100000 : 4000000;
    const int step = 5;  // seconds between points

    // The drive: from the 1st of November of last year (over month and year ends), a point every
    // 5 s, driving 36 to 72 km/h on a slowly turning course, standing 200 s to 2000 s between
    // drives of 1000 s to 10000 s; the ignition on while driving, the fuel level (series 10)
    // falling with the distance, with reading noise, refilled at every fifth stop.
    Marshrut route;
    TimeFun tf;
    tf.SetYearWindow(route.currentYear);
    int year = 2000 + route.currentYear - 1;
    std::vector<PackedTime> times = BenchTimes(n, year, 11, step);
    std::vector<Planted> planted;
    Lcg rnd = {12345};
    double lat = 52.0, lon = 30.0, course = 0;
    double fuel = 800;
    DWORD i = 0;
    int stops = 0;
    while (i < n) {
        int drive = rnd.Range(200, 2000);
        double kmh = rnd.Range(36, 72);
        for (int k = 0; k < drive && i < n; ++k, ++i) {
            _MTochka p;
            memset(&p, 0, sizeof(p));
            p.time = times[i];
            p.fix = 1;
            course += 0.0004;
            double km = kmh * step / 3600.0;
            lat += km * cos(course) / 111.2;
            lon += km * sin(course) / (111.2 * cos(lat * kRad));
            p.lat = (float)lat;
            p.lon = (float)lon;
            p.speed = (WORD)(kmh + (k % 5) - 2);
            fuel -= km * 0.3;
            if (fuel < 50)
                fuel = 50;
            int reading = (int)fuel + (int)(rnd.Next() % 3) - 1;
            p.status1 = 1u << 20;  // ignition
            p.status2 = (DWORD)(reading & 0x3FF);
            route.AddMTochka(&p);
        }
        if (i >= n)
            break;
        int stand = rnd.Range(40, 400);
        // The route ends with a drive: a stand cut short by its end would be no planted stop.
        if (i + stand + 2000 >= n)
            continue;
        Planted pl = {i, 0};
        if (++stops % 5 == 0)
            fuel = fuel + 300 > 1000 ? 1000 : fuel + 300;
        for (int k = 0; k < stand; ++k, ++i) {
            _MTochka p;
            memset(&p, 0, sizeof(p));
            p.time = times[i];
            p.fix = 1;
            // A standing receiver wanders by a few decimetres.
            p.lat = (float)(lat + ((int)(rnd.Next() % 7) - 3) * 1e-6);
            p.lon = (float)(lon + ((int)(rnd.Next() % 7) - 3) * 1e-6);
            int reading = (int)fuel + (int)(rnd.Next() % 3) - 1;
            p.status2 = (DWORD)(reading & 0x3FF);
            route.AddMTochka(&p);
        }
        pl.last = i - 1;
        planted.push_back(pl);
    }
    DWORD count = route.GetKolToch();
    printf("points: %lu, planted stops: %u\n", (unsigned long)count, (unsigned)planted.size());
    int failures = 0;

    // The plain scan: spherical distance over the same points.
    double a = bench::Now();
    double plainKm = 0;
    for (DWORD k = 1; k < count; ++k) {
        const _MTochka* p = route.GetMTochka(k - 1);
        const _MTochka* q = route.GetMTochka(k);
        plainKm += Haversine(p->lat, p->lon, q->lat, q->lon);
    }
    double b = bench::Now();

    TIME_ZONE_INFORMATION utc;
    memset(&utc, 0, sizeof(utc));
    Stat stat(utc);
    stat.approx = 0;
    double c = bench::Now();
    int ok = stat.SetMarsh(&route, 0);
    double d = bench::Now();
    if (!ok) {
        printf("statistics: SetMarsh failed\n");
        return 1;
    }

    double refKm = 0;
    for (DWORD k = 1; k < count; ++k) {
        const _MTochka* p = route.GetMTochka(k - 1);
        const _MTochka* q = route.GetMTochka(k);
        refKm += Vincenty(p->lat, p->lon, q->lat, q->lon) / 1000.0;
    }

    // Every planted stop, in order, against the stops found.
    size_t matched = 0, j = 0;
    for (const Planted& pl : planted) {
        while (j < stat.count && stat.Stoi[j].endIndex + 1 < pl.first)
            ++j;
        if (j < stat.count && labs((long)stat.Stoi[j].startIndex - (long)pl.first) <= 1 &&
            labs((long)stat.Stoi[j].endIndex - (long)pl.last) <= 1)
            ++matched;
        else if (matched + 5 > planted.size() || failures < 3)
            printf("  planted stop %lu..%lu: found %s %lu..%lu\n", (unsigned long)pl.first,
                   (unsigned long)pl.last, j < stat.count ? "near it" : "nothing",
                   j < stat.count ? (unsigned long)stat.Stoi[j].startIndex : 0ul,
                   j < stat.count ? (unsigned long)stat.Stoi[j].endIndex : 0ul);
    }
    double statMs = bench::Ms(c, d), plainMs = bench::Ms(a, b);
    double err = fabs(stat.totalKm - refKm) / refKm * 100;
    printf("%-30s stat %9.1f ms   plain scan %9.1f ms   ratio %5.2f (goal <= 3)\n",
           "statistics of the route", statMs, plainMs, bench::Ratio(statMs, plainMs));
    printf("%-30s stat %12.3f km   reference %12.3f km   error %.5f %% (goal <= 0.01 %%)\n",
           "mileage", stat.totalKm, refKm, err);
    printf("%-30s (spherical sum %12.3f km)\n", "", plainKm);
    printf("%-30s planted %u   found %u   matched within one point %u\n", "stops",
           (unsigned)planted.size(), (unsigned)stat.count, (unsigned)matched);
    printf("%-30s fills %.0f   drains %.0f   per 100 km %.2f\n", "fuel (series 10)",
           stat.sums[10].fills, stat.sums[10].drains, stat.sums[10].per100);
    // The stop finder alone, run again on the analysed route (its tables are made by then).
    // The other steps are not timed again here: outside the analysis they read every series
    // array, which the analysis itself leaves untouched for sensors the route does not carry.
    {
        double t0 = bench::Now();
        stat.FindStoianki(&route, 0, count - 1, 0);
        printf("%-30s stop finder alone %.1f ms\n", "phases", bench::MsSince(t0));
    }
    if (err > 0.01) {
        printf("mileage: off the reference by more than 0.01 %%\n");
        ++failures;
    }
    if (matched != planted.size() || stat.count != planted.size()) {
        printf("stops: not every planted stop found as planted\n");
        ++failures;
    }
    return failures ? 1 : 0;
}
