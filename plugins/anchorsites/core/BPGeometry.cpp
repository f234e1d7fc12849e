/*
 * Tests positions against polygons and circles and brings outlines to one turning sense. The
 * polygon test works on plain degree differences, the circle test on geodesic distances.
 * Normalising asks the winding test first and reverses the points in place only when it answers 0.
 */
#include "BPGeometry.h"

#include <math.h>

#include "geodist.h"
#include "matfunl.h"

namespace bpgeo {

bool PointInPolygon(float lat, float lon, const BPPoint* v, int n)
{
    if (n <= 0 || !v)
        return false;
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const float* p = v[i];
        const float* q = v[i + 1 < n ? i + 1 : 0];
        float aLat = p[0] - lat, aLon = p[1] - lon;
        float bLat = q[0] - lat, bLon = q[1] - lon;
        float aa = aLat * aLat + aLon * aLon, bb = bLat * bLat + bLon * bLon;
        float root = sqrtf(aa * bb);
        double angle = acos((double)((aLat * bLat + aLon * bLon) / root));
        // The cross product gives the side's sign. From the centre of a square four angles of 90
        // degrees add up to 6.2831853; from outside they cancel to about 0.
        if (aLat * bLon - aLon * bLat < 0)
            angle = -angle;
        sum += angle;
    }
    if (sum != sum)
        return false;
    // The absolute value lets outlines of either turning sense pass.
    double s = fabs(sum);
    return s > (double)6.283185f && s < (double)6.283186f;
}

int PolygonWindingTest(const BPPoint* v, int n)
{
    if (!v || n < 3)
        return 1;
    // A repeated closing vertex would otherwise be its twin's neighbour and give a direction of no
    // length.
    if (v[n - 1][0] == v[0][0] && v[n - 1][1] == v[0][1])
        --n;
    if (n < 3)
        return 1;
    int a = 0;
    float best = 0;
    for (int i = 0; i < n; ++i)
        if (v[i][1] > best) {
            best = v[i][1];
            a = i;
        }
    int c = a == 0 ? n - 1 : a - 1;
    int d = a == n - 1 ? 0 : a + 1;
    MatFunL m;
    PointF pa = {v[a][0], v[a][1]}, pc = {v[c][0], v[c][1]}, pd = {v[d][0], v[d][1]};
    if (m.DistanceF(pa, pc) + m.DistanceF(pa, pd) - m.DistanceF(pc, pd) < 0.5f)
        pd.y -= 0.1f;
    return m.CompareDirections(pd, pc, pa);
}

void ReversePolygon(BPPoint* v, int n)
{
    // With 5 points 0 and 4, then 1 and 3 change places; the middle one stays.
    for (int i = 0; i < n / 2; ++i)
        for (int k = 0; k < 2; ++k) {
            float t = v[i][k];
            v[i][k] = v[n - 1 - i][k];
            v[n - 1 - i][k] = t;
        }
}

bool NormaliseWinding(BPPoint* v, int n)
{
    if (n < 3 || PolygonWindingTest(v, n) != 0)
        return false;
    ReversePolygon(v, n);
    return true;
}

float CircleRadius(const float centre[2], const float rim[2])
{
    return GeoDistance(centre[0], centre[1], rim[0], rim[1]);
}

bool InCircle(float lat, float lon, const float centre[2], const float rim[2])
{
    float r = CircleRadius(centre, rim);
    // Written so that NaN fails too; a circle whose two points coincide contains nothing.
    if (!(r > 0))
        return false;
    return GeoDistance(centre[0], centre[1], lat, lon) < r;
}

}  // namespace bpgeo
