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

float GeoDistance(float lat1, float lon1, float lat2, float lon2)
{
    const float degree = 57.295780181884766f;
    EllipsoidPoint p1 = {lon1 / degree, lat1 / degree, 0.0};
    EllipsoidPoint p2 = {lon2 / degree, lat2 / degree, 0.0};
    return (float)(EllipsoidDistance(&p1, &p2, 0, 0) / 1000.0);
}

// ---- raster lines ----

namespace {

inline bool InGrid(int W, int R, int x, int y, long long* index)
{
    long long i = (long long)y * W + x;
    *index = i;
    return i >= 0 && i < (long long)W * R;
}

inline void Mark(unsigned char* grid, int W, int R, int x, int y, unsigned char v)
{
    long long i;
    if (InGrid(W, R, x, y, &i))
        grid[i] = v;
}

// The cells of one segment; steepAtEqual counts 45-degree segments as steep (one cell a row),
// crossing puts the mark 2 beside each cell of a steep segment, on the side the segment runs.
void Segment(unsigned char* grid, int W, int R, int x0, int y0, int x1, int y1, bool steepAtEqual,
             bool crossing)
{
    if (x0 == x1 && y0 == y1) {
        Mark(grid, W, R, x0, y0, 1);
        return;
    }
    int side = y1 > y0 ? 1 : -1;
    if (y1 < y0) {
        int t = x0; x0 = x1; x1 = t;
        t = y0; y0 = y1; y1 = t;
    }
    long long dx = (long long)x1 - x0, dy = (long long)y1 - y0;
    long long adx = dx < 0 ? -dx : dx;
    int s = dx >= 0 ? 1 : -1;
    bool steep = steepAtEqual ? adx <= dy : adx < dy;
    if (steep) {
        long long e = 0;
        int x = x0;
        for (int y = y0;; ++y) {
            Mark(grid, W, R, x, y, 1);
            if (crossing) {
                long long i;
                if (InGrid(W, R, x + side, y, &i) && grid[i] == 0)
                    grid[i] = 2;
            }
            if (y == y1)
                break;
            e += dy - adx;
            if (e < dy)
                x += s;
            else
                e -= dy;
        }
    } else {
        long long e = 0;
        int y = y0;
        for (int x = x0;; x += s) {
            Mark(grid, W, R, x, y, 1);
            if (x == x1)
                break;
            e += adx - dy;
            if (e < adx)
                y += 1;
            else
                e -= adx;
        }
    }
}

inline long long FloorDiv(long long a, long long b)  // b > 0
{
    long long q = a / b;
    if ((a % b) != 0 && a < 0)
        --q;
    return q;
}

}  // namespace

void SetCell(unsigned char* grid, int W, int R, int x, int y)
{
    Mark(grid, W, R, x, y, 1);
}

void GrafFun::DrawLine(unsigned char* grid, int W, int R, int x0, int y0, int x1, int y1)
{
    Segment(grid, W, R, x0, y0, x1, y1, false, false);
}

void GrafFun::DrawPolyline(unsigned char* grid, int W, int R, const POINT* points, int n)
{
    if (!points)
        return;
    for (int i = 0; i + 1 < n; ++i)
        DrawLine(grid, W, R, points[i].x, points[i].y, points[i + 1].x, points[i + 1].y);
}

void GrafFun::DrawEdge(unsigned char* grid, int W, int R, int x0, int y0, int x1, int y1)
{
    Segment(grid, W, R, x0, y0, x1, y1, true, true);
}

// The outline as edges, then each row filled between the crossings of the edges with the row's
// middle line, taken in order without any buffer: the next crossing is the smallest one past the
// previous, and two crossings in one cell leave the parity as it was.
void GrafFun::FillPolygon(unsigned char* grid, int W, int R, const POINT* points, int n)
{
    if (!points || n <= 0 || W <= 0 || R <= 0)
        return;
    long minY = points[0].y, maxY = points[0].y;
    for (int i = 0; i < n; ++i) {
        const POINT& a = points[i];
        const POINT& b = points[(i + 1) % n];
        Segment(grid, W, R, a.x, a.y, b.x, b.y, true, false);
        if (a.y < minY) minY = a.y;
        if (a.y > maxY) maxY = a.y;
    }
    if (minY < 0) minY = 0;
    if (maxY > R - 1) maxY = R - 1;

    const long long kNone = 0x7FFFFFFFFFFFFFFFLL;
    for (long y = minY; y <= maxY; ++y) {
        bool inside = false;
        long long start = 0;
        long long prev = -kNone;
        for (;;) {
            long long m = kNone;
            int count = 0;
            for (int i = 0; i < n; ++i) {
                const POINT* a = &points[i];
                const POINT* b = &points[(i + 1) % n];
                if (a->y == b->y)
                    continue;
                if (a->y > b->y) {
                    const POINT* t = a; a = b; b = t;
                }
                if (y < a->y || y >= b->y)
                    continue;
                long long den = 2LL * (b->y - a->y);
                long long num = ((long long)b->x - a->x) * (2LL * (y - a->y) + 1);
                long long xc = a->x + FloorDiv(num, den);
                if (xc <= prev)
                    continue;
                if (xc < m) {
                    m = xc;
                    count = 1;
                } else if (xc == m) {
                    ++count;
                }
            }
            if (m == kNone)
                break;
            long long from = -1, to = -2;
            if (!inside) {
                if (count & 1) {
                    inside = true;
                    start = m;
                } else {
                    from = m; to = m + 1;
                }
            } else if (count & 1) {
                inside = false;
                from = start; to = m + 1;
            }
            if (from < 0) from = 0;
            if (to > W - 1) to = W - 1;
            for (long long x = from; x <= to; ++x)
                grid[(long long)y * W + x] = 3;
            prev = m;
        }
    }
}
