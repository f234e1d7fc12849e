#include "geodist.h"

#include <math.h>

namespace {

const double kA = 6378137.0;
const double kF = 21384.685754820704 / 6378137.0;
const double kR = 1.0 - kF;
const double kPi = 3.141592653589793;
const double kTwoPi = 6.283185307179586;
// The longitude on the auxiliary sphere is settled when a pass moves it by less than this:
// far below what changes a distance in float64 metres.
const double kConverged = 1e-14;
// Ordinary lines settle in a handful of passes; only nearly antipodal ones get near this.
const int kMaxPasses = 200;

// One run of the inverse solution; false when the iteration does not settle (nearly antipodal
// points), in which case nothing is written.
bool Inverse(double lon1, double lat1, double lon2, double lat2, double* dist, double* faz,
             double* baz)
{
    double tu1 = kR * sin(lat1) / cos(lat1);
    double tu2 = kR * sin(lat2) / cos(lat2);
    double cu1 = 1.0 / sqrt(tu1 * tu1 + 1.0);
    double su1 = cu1 * tu1;
    double cu2 = 1.0 / sqrt(tu2 * tu2 + 1.0);
    double s = cu1 * cu2;
    double bz = s * tu2;
    double fz = bz * tu1;
    double x = lon2 - lon1;

    double sx = 0, cx = 0, sy = 0, cy = 0, y = 0, c2a = 0, cz = 0, e = 0, c = 0, d = 0;
    int pass = 0;
    do {
        if (++pass > kMaxPasses)
            return false;
        sx = sin(x);
        cx = cos(x);
        tu1 = cu2 * sx;
        tu2 = bz - su1 * cu2 * cx;
        sy = sqrt(tu1 * tu1 + tu2 * tu2);
        cy = s * cx + fz;
        y = atan2(sy, cy);
        double ssx = s * sx;
        double sa = (ssx == 0.0 && sy == 0.0) ? 1.0 : ssx / sy;
        c2a = 1.0 - sa * sa;
        cz = 2.0 * fz;
        if (c2a > 0.0)
            cz = cy - cz / c2a;
        e = 2.0 * cz * cz - 1.0;
        c = ((-3.0 * c2a + 4.0) * kF + 4.0) * c2a * kF * 0.0625;
        d = x;
        x = ((e * cy * c + cz) * sy * c + y) * sa;
        x = (1.0 - c) * x * kF + lon2 - lon1;
    } while (fabs(d - x) > kConverged);

    if (faz) {
        double a = atan2(tu1, tu2);
        if (a < 0)
            a += kTwoPi;
        *faz = a;
    }
    if (baz) {
        double b = atan2(cu1 * sx, bz * cx - su1 * cu2) + kPi;
        if (b < 0)
            b += kTwoPi;
        if (b >= kTwoPi)
            b -= kTwoPi;
        *baz = b;
    }

    x = sqrt((1.0 / kR / kR - 1.0) * c2a + 1.0) + 1.0;
    x = (x - 2.0) / x;
    c = (x * x / 4.0 + 1.0) / (1.0 - x);
    d = (0.375 * x * x - 1.0) * x;
    x = e * cy;
    s = 1.0 - e - e;
    *dist = ((((sy * sy * 4.0 - 3.0) * s * cz * d / 6.0 - x) * d / 4.0 + cz) * sy * d + y) * c *
            kA * kR;
    return true;
}

// Length of the meridian arc between two latitudes (one meridian always settles at once).
double MeridianArc(double latFrom, double latTo)
{
    double d = 0;
    Inverse(0.0, latFrom, 0.0, latTo, &d, 0, 0);
    return d;
}

}  // namespace

double EllipsoidDistance(const EllipsoidPoint* p1, const EllipsoidPoint* p2,
                         double* forwardAzimuth, double* backAzimuth)
{
    double dist = 0, faz = 0, baz = 0;
    if (p1->lat == p2->lat && p1->lon == p2->lon) {
        // The same point: exactly 0, where the iteration would leave a rounding residue.
        if (forwardAzimuth)
            *forwardAzimuth = 0.0;
        if (backAzimuth)
            *backAzimuth = kPi;
        return 0.0;
    }
    if (Inverse(p1->lon, p1->lat, p2->lon, p2->lat, &dist, &faz, &baz)) {
        if (forwardAzimuth)
            *forwardAzimuth = faz;
        if (backAzimuth)
            *backAzimuth = baz;
        return dist;
    }
    // Nearly antipodal: the way over the nearer pole, which is the geodesic for exact antipodes
    // and within a fraction of a percent of it close by.
    const double halfPi = kPi / 2;
    double north = MeridianArc(p1->lat, halfPi) + MeridianArc(halfPi, p2->lat);
    double south = MeridianArc(p1->lat, -halfPi) + MeridianArc(-halfPi, p2->lat);
    bool viaNorth = north <= south;
    if (forwardAzimuth)
        *forwardAzimuth = viaNorth ? 0.0 : kPi;
    if (backAzimuth)
        *backAzimuth = viaNorth ? 0.0 : kPi;
    return viaNorth ? north : south;
}

namespace {

// Lines this short (away from the poles) are measured on the ellipsoid's local radii of
// curvature at their middle latitude: within 1e-8 of the geodesic, below what the single-precision
// result can show, at a fraction of the iteration's cost. Tracks are made of such lines.
const double kNearMetres = 500.0;
const double kNearMaxLat = 80.0 / 57.29577951308232;

bool NearDistance(double lat1, double lon1, double lat2, double lon2, double* metres)
{
    double mid = (lat1 + lat2) * 0.5;
    if (fabs(lat1) > kNearMaxLat || fabs(lat2) > kNearMaxLat)
        return false;
    double dlon = lon2 - lon1;
    if (fabs(dlon) > 0.01)  // also keeps lines over the date line on the iteration
        return false;
    const double e2 = kF * (2.0 - kF);
    double s = sin(mid), c = cos(mid);
    double w = 1.0 - e2 * s * s, sw = sqrt(w);
    double x = kA * (1.0 - e2) / (w * sw) * (lat2 - lat1);  // along the meridian
    double y = kA / sw * c * dlon;                          // along the parallel
    double d = sqrt(x * x + y * y);
    if (d > kNearMetres)
        return false;
    *metres = d;
    return true;
}

}  // namespace

float GeoDistance(float lat1, float lon1, float lat2, float lon2)
{
    const float degree = 57.295780181884766f;
    EllipsoidPoint p1 = {lon1 / degree, lat1 / degree, 0.0};
    EllipsoidPoint p2 = {lon2 / degree, lat2 / degree, 0.0};
    double near;
    if (NearDistance(p1.lat, p1.lon, p2.lat, p2.lon, &near))
        return (float)(near / 1000.0);
    return (float)(EllipsoidDistance(&p1, &p2, 0, 0) / 1000.0);
}
