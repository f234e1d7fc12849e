/*
 * Answers geometric questions about packed map points and SPOINT outlines, and rotates points
 * round a centre. The outline tests break down into simpler ones: a polyline is checked segment by
 * segment, a list of points vertex by vertex. No state is kept between calls, so the methods can
 * be called in any order. Results that go back into integer points are truncated.
 */
#include "matfunf.h"

#include <cmath>

namespace {
float Dist(int x0, int y0, int x1, int y1) {
    float dx = (float)(x1 - x0), dy = (float)(y1 - y0);
    return sqrtf(dx * dx + dy * dy);
}
}  // namespace

void MatFunF::ReversePoints(SPOINT* points, int n) {
    if (!points) return;
    for (int i = 0, j = n - 1; i < j; ++i, --j) {
        SPOINT t = points[i];
        points[i] = points[j];
        points[j] = t;
    }
}

// The accepted area is an ellipse round ab, so a longer segment has a wider band at its middle.
// With ab from (0,0) to (10,0) and t = 1, p may stand about 2.3 units aside at the middle but only
// 0.5 beyond an end, where the overshoot counts twice.
bool MatFunF::NearSegment(uint32_t p, uint32_t a, uint32_t b, float t) {
    int px = PointX(p), py = PointY(p), ax = PointX(a), ay = PointY(a), bx = PointX(b),
        by = PointY(b);
    return Dist(px, py, ax, ay) + Dist(px, py, bx, by) - Dist(ax, ay, bx, by) < t;
}

bool MatFunF::NearPolyline(uint32_t p, const SPOINT* points, int n, float t) {
    if (!points || n < 2) return false;
    for (int i = 0; i + 1 < n; ++i)
        if (NearSegment(p, PackPoint(points[i]), PackPoint(points[i + 1]), t)) return true;
    return false;
}

// Each edge adds the signed angle under which p sees it; the angles make one full turn inside and
// cancel to 0 outside. The last edge runs back to points[0], so the outline need not repeat its
// first point.
bool MatFunF::PointInPolygon(uint32_t p, const SPOINT* points, int n) {
    if (!points || n <= 0) return false;
    float px = (float)PointX(p), py = (float)PointY(p);
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const SPOINT& a = points[i];
        const SPOINT& b = points[i + 1 < n ? i + 1 : 0];
        float ux = (float)a.x - px, uy = (float)a.y - py;
        float vx = (float)b.x - px, vy = (float)b.y - py;
        float dot = ux * vx + uy * vy;
        float len = sqrtf((ux * ux + uy * uy) * (vx * vx + vy * vy));
        float ang = acosf(dot / len);  // NaN on a vertex: the sum fails the test below
        float cross = ux * vy - vx * uy;
        sum += cross < 0 ? -(double)ang : (double)ang;
    }
    // Outlines of opposite winding give sums of opposite sign; both are accepted.
    double s = fabs(sum);
    return 6.283185005187988 < s && s < 6.283185958862305;
}

// Edges count as inside. a must hold the smaller coordinates, because the corners are not sorted
// here.
bool MatFunF::PointInRect(uint32_t p, uint32_t a, uint32_t b) {
    return PointX(a) <= PointX(p) && PointX(p) <= PointX(b) && PointY(a) <= PointY(p) &&
           PointY(p) <= PointY(b);
}

bool MatFunF::AnyPointInRect(const SPOINT* points, int n, uint32_t a, uint32_t b) {
    if (!points) return false;
    for (int i = 0; i < n; ++i)
        if (PointInRect(PackPoint(points[i]), a, b)) return true;
    return false;
}

bool MatFunF::RectIntersect(uint32_t a0, uint32_t a1, uint32_t b0, uint32_t b1, _SRECT* out) {
    unsigned x0 = PointX(a0) > PointX(b0) ? PointX(a0) : PointX(b0);
    unsigned y0 = PointY(a0) > PointY(b0) ? PointY(a0) : PointY(b0);
    unsigned x1 = PointX(a1) < PointX(b1) ? PointX(a1) : PointX(b1);
    unsigned y1 = PointY(a1) < PointY(b1) ? PointY(a1) : PointY(b1);
    // Written before the overlap is known: for disjoint rectangles x1 or y1 may be below x0 or y0.
    if (out) {
        out->x0 = (uint16_t)x0;
        out->y0 = (uint16_t)y0;
        out->x1 = (uint16_t)x1;
        out->y1 = (uint16_t)y1;
    }
    // Signed, because the unsigned difference of disjoint rectangles would wrap to a large
    // positive number.
    return (int)x1 - (int)x0 > 0 && (int)y1 - (int)y0 > 0;
}

// k divides: from (10,10) to (20,30) with k = 2 the result is (15,20). k must not be 0.
uint32_t MatFunF::PointAlong(uint32_t a, uint32_t b, float k) {
    float dx = (float)((int)PointX(b) - (int)PointX(a));
    float dy = (float)((int)PointY(b) - (int)PointY(a));
    int x = (int)(dx / k + (float)PointX(a));
    int y = (int)(dy / k + (float)PointY(a));
    return PackPoint((unsigned)x, (unsigned)y);
}

float MatFunF::UnitVector(uint32_t a, uint32_t b, float* ux, float* uy) {
    float dx = (float)((int)PointX(b) - (int)PointX(a));
    float dy = (float)((int)PointY(b) - (int)PointY(a));
    float len = sqrtf(dx * dx + dy * dy);
    if (len == 0) return 0;
    if (ux) *ux = dx / len;
    if (uy) *uy = dy / len;
    return len;
}

bool MatFunF::OrientSegments(const uint32_t a[2], uint32_t b[2]) {
    float ax = 0, ay = 0, bx = 0, by = 0;
    if (UnitVector(a[0], a[1], &ax, &ay) == 0) return false;
    if (UnitVector(b[0], b[1], &bx, &by) == 0) return false;
    // Perpendicular segments give 0 and are left as they are.
    if (ax * bx + ay * by >= 0) return false;
    uint32_t t = b[0];
    b[0] = b[1];
    b[1] = t;
    return true;
}

void MatFunF::RotatePointF(float* x, float* y, float cx, float cy, float c, float s) {
    float dx = *x - cx, dy = *y - cy;
    float l = sqrtf(dx * dx + dy * dy);
    if (l == 0) {
        *x = cx;
        *y = cy;
        return;
    }
    float f = dx / l, h = dy / l;
    *x = cx + l * (f * c - h * s);
    *y = cy + l * (c * h + f * s);
}

void MatFunF::RotatePoint(int32_t* x, int32_t* y, int32_t cx, int32_t cy, float c, float s) {
    float dx = (float)(*x - cx), dy = (float)(*y - cy);
    int32_t nx = (int32_t)(dx * c - s * dy + (float)cx);
    int32_t ny = (int32_t)(dx * s + dy * c + (float)cy);
    *x = nx;
    *y = ny;
}
