/*
 * Does the plane geometry behind drawing: directions, offsets, intersections, clipping, thinning
 * of point arrays and nearest points. Most of the work rests on a few helpers: a float length, the
 * detour test that decides whether a point lies on a segment, and the segment intersections that
 * the rectangle routines run against four edges. No state is kept between calls, and point arrays
 * are edited in place. Many outputs are optional pointers, checked before they are written.
 */
#include "matfunl.h"

#include <cmath>

#include "mapbase.h"
#include "matfunf.h"

namespace {
float Len(float dx, float dy) { return sqrtf(dx * dx + dy * dy); }
PointF ToF(uint32_t p) {
    PointF f = {(float)PointX(p), (float)PointY(p)};
    return f;
}
}  // namespace

// The differences are taken in double, so far apart coordinates cannot overflow an int. The result
// is truncated: (0,0) to (1,1) gives 1. Distinct integer points are at least 1 apart, so 0 means
// the points are equal.
int MatFunL::IntDistance(int x1, int y1, int x2, int y2) {
    double dx = (double)x1 - x2, dy = (double)y1 - y2;
    return (int)sqrtf((float)(dx * dx + dy * dy));
}

float MatFunL::DistanceF(PointF a, PointF b) { return Len(a.x - b.x, a.y - b.y); }

float MatFunL::DistancePacked(uint32_t a, uint32_t b) { return DistanceF(ToF(a), ToF(b)); }

float MatFunL::Direction(int x1, int y1, int x2, int y2, float* ux, float* uy) {
    float dx = (float)(x2 - x1), dy = (float)(y1 - y2);
    if (dx == 0 && dy == 0) return 0;
    float l = Len(dx, dy);
    if (ux) *ux = dx / l;
    if (uy) *uy = dy / l;
    return l;
}

// Expects a unit vector. acosf covers only the half turn from 0 to pi, so the sign of uy picks the
// other half: (0,-1) gives 6.283 - 1.571 = 4.712.
float MatFunL::AngleOf(float ux, float uy) {
    float a = acosf(ux);
    return uy >= 0 ? a : 6.2831855f - a;
}

// Puts out d beyond the second point and returns the lengthened distance: (0,0) to (10,0) with d =
// 5 gives (15,0) and 15. Equal points have no direction, so they return 0 and leave out unwritten.
float MatFunL::ExtendSegment(int x1, int y1, int x2, int y2, float d, POINT* out) {
    if (x1 == x2 && y1 == y2) return 0;
    int L = IntDistance(x1, y1, x2, y2);
    if (L == 0) return 0;
    if (out) {
        out->x = x2 + (int)(d * (float)(x2 - x1) / (float)L);
        out->y = y2 + (int)(d * (float)(y2 - y1) / (float)L);
    }
    return d + (float)L;
}

// Moves p by d at right angles to the segment. For (0,0) to (10,0), p = (5,0) and d = 3, side 1
// gives (5,-3) and any other side gives (5,3). A segment without length gives its own first point
// instead of p.
void MatFunL::PerpendicularPoint(int x1, int y1, int x2, int y2, int px, int py, float d,
                                 int side, int* outX, int* outY) {
    int L = IntDistance(x1, y1, x2, y2);
    int rx, ry;
    if (L == 0) {
        rx = x1;
        ry = y1;
    } else {
        int ox = (int)(d * (float)(y2 - y1) / (float)L);
        int oy = (int)(d * (float)(x2 - x1) / (float)L);
        if (side == 1) {
            rx = px + ox;
            ry = py - oy;
        } else {
            rx = px - ox;
            ry = py + oy;
        }
    }
    if (outX) *outX = rx;
    if (outY) *outY = ry;
}

void MatFunL::PerpendicularPointF(PointF a, PointF b, PointF p, float d, int side, PointF* out) {
    float dx = b.x - a.x, dy = b.y - a.y;
    float L = Len(dx, dy);
    // With equal ends dx and dy are 0, so any nonzero divisor makes the offset 0 and the result p
    // itself, unlike the integer variant.
    if (L == 0) L = 1e-10f;
    PointF r;
    if (side == 1) {
        r.x = p.x + d * dy / L;
        r.y = p.y - d * dx / L;
    } else {
        r.x = p.x - d * dy / L;
        r.y = p.y + d * dx / L;
    }
    if (out) *out = r;
}

void MatFunL::PointsAlongF(PointF a, PointF b, PointF p, float d, PointF* forward,
                           PointF* back) {
    float dx = b.x - a.x, dy = b.y - a.y;
    float L = Len(dx, dy);
    // Equal ends give a zero direction here, so both outputs fall on p.
    if (L == 0) L = 1e-10f;
    float ux = dx / L, uy = dy / L;
    if (forward) {
        forward->x = p.x + d * ux;
        forward->y = p.y + d * uy;
    }
    if (back) {
        back->x = p.x - d * ux;
        back->y = p.y - d * uy;
    }
}

// The half pixel is a limit on the detour, not on the distance to the line. On a segment of 10
// pixels a point 1 pixel beside the middle passes and one 2 pixels beside it fails; on a segment
// of 100 pixels even 5 pixels pass (100.499 - 100). One pixel past an end makes a detour of 2 and
// fails.
bool MatFunL::OnSegment(POINT p, POINT a, POINT b) {
    float pa = Len((float)(p.x - a.x), (float)(p.y - a.y));
    float pb = Len((float)(p.x - b.x), (float)(p.y - b.y));
    float ab = Len((float)(a.x - b.x), (float)(a.y - b.y));
    return pa + pb - ab < 0.5f;
}

static bool CornerInside(int x, int y, int l, int t, int r, int b) {
    return l < x && x < r && t < y && y < b;
}

// Corners are tested both ways because a rectangle that contains the other has none of its own
// corners inside it. The comparisons are strict, so rectangles that only touch do not overlap.
bool MatFunL::RectsOverlap(int l1, int t1, int r1, int b1, int l2, int t2, int r2, int b2) {
    return CornerInside(l1, t1, l2, t2, r2, b2) || CornerInside(r1, t1, l2, t2, r2, b2) ||
           CornerInside(l1, b1, l2, t2, r2, b2) || CornerInside(r1, b1, l2, t2, r2, b2) ||
           CornerInside(l2, t2, l1, t1, r1, b1) || CornerInside(r2, t2, l1, t1, r1, b1) ||
           CornerInside(l2, b2, l1, t1, r1, b1) || CornerInside(r2, b2, l1, t1, r1, b1);
}

// Returns 1 when the cross product of p2 to p3 with p2 to p1 is negative. For p2 = (0,0) and p3 =
// (10,0), p1 = (0,-5) gives -50 and 1, while p1 = (0,5) gives 50 and 0.
int MatFunL::CompareDirections(PointF p1, PointF p2, PointF p3) {
    float ax = p1.x - p2.x, ay = p1.y - p2.y;
    float bx = p3.x - p2.x, by = p3.y - p2.y;
    float cross = bx * ay - by * ax;
    if (bx == 0 || by == 0) return cross <= 0 ? 1 : 0;  // signs only; collinear counts
    return cross < 0 ? 1 : 0;
}

// The turn at a vertex of greatest y decides for the whole outline, because an extreme vertex
// cannot be a dent. Clockwise is meant with y pointing up: (0,0), (0,10), (10,10), (10,0) gives 1
// and the reverse order gives 0.
int MatFunL::IsClockwise(const uint32_t* points, int count) {
    if (!points || count < 3) return 0;
    int n = count;
    // A repeated closing point would become a neighbour equal to its vertex and hide the turn.
    if (points[n - 1] == points[0]) --n;
    if (n < 3) return 0;
    int top = 0;
    unsigned maxY = 0;
    for (int i = 0; i < n; ++i)
        if (PointY(points[i]) > maxY) {
            maxY = PointY(points[i]);
            top = i;
        }
    int prev = top == 0 ? n - 1 : top - 1;
    int next = top == n - 1 ? 0 : top + 1;
    PointF pt = ToF(points[top]), pp = ToF(points[prev]), pn = ToF(points[next]);
    MatFunF f;
    // When the vertex lies on a flat top edge, its neighbours form a straight line without a turn.
    // Lowering the next point slightly restores one: (0,10), (5,10), (10,10) then gives a cross
    // product of -0.5, which is clockwise.
    if (f.NearSegment(points[top], points[prev], points[next], 0.05f)) pn.y -= 0.1f;
    return CompareDirections(pn, pp, pt);
}

// Solves a + s(b - a) = c + t(d - c) by determinants; both parameters must lie in 0 to 1, ends
// included. For (0,0)-(10,10) and (0,10)-(10,0), det is 200 and s and t are 0.5, which gives
// (5,5).
int MatFunL::IntersectSegments(PointF a, PointF b, PointF c, PointF d, PointF* out) {
    float det = (c.y - d.y) * (b.x - a.x) - (b.y - a.y) * (c.x - d.x);
    // Parallel segments, also those lying on one line, count as not crossing.
    if (det == 0) return 0;
    float s = ((c.x - a.x) * (c.y - d.y) - (c.x - d.x) * (c.y - a.y)) / det;
    float t = ((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / det;
    if (s < 0 || s > 1 || t < 0 || t > 1) return 0;
    if (out) {
        out->x = a.x + s * (b.x - a.x);
        out->y = a.y + s * (b.y - a.y);
    }
    return 1;
}

int MatFunL::IntersectPacked(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t* out) {
    PointF r;
    if (!IntersectSegments(ToF(a), ToF(b), ToF(c), ToF(d), &r)) return 0;
    if (out) *out = PackPoint((unsigned)(int)r.x, (unsigned)(int)r.y);
    return 1;
}

// Returns how many crossings were stored, at most two. They come in the order of the edge table
// (left, top, bottom, right), not in the order met from a to b. A segment wholly inside gives 0.
int MatFunL::CrossRectEdges(uint32_t a, uint32_t b, uint16_t left, uint16_t top, uint16_t right,
                            uint16_t bottom, uint32_t* out1, uint32_t* out2) {
    const uint32_t edges[4][2] = {
        {PackPoint(left, top), PackPoint(left, bottom)},
        {PackPoint(left, top), PackPoint(right, top)},
        {PackPoint(left, bottom), PackPoint(right, bottom)},
        {PackPoint(right, top), PackPoint(right, bottom)},
    };
    int found = 0;
    for (int e = 0; e < 4 && found < 2; ++e) {
        uint32_t r;
        if (IntersectPacked(a, b, edges[e][0], edges[e][1], &r)) {
            if (found == 0) {
                if (out1) *out1 = r;
            } else if (out2) {
                *out2 = r;
            }
            ++found;
        }
    }
    return found;
}

// Works from line equations, with separate cases for horizontal and vertical segments because
// their slopes would divide by zero. A segment of two equal points is treated as a point and
// tested with OnSegment.
int MatFunL::CrossSegments(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                           POINT* out) {
    bool single1 = x1 == x2 && y1 == y2, single2 = x3 == x4 && y3 == y4;
    POINT r;
    if (single1 || single2) {
        int res;
        if (single1 && single2) {
            r.x = x1;
            r.y = y1;
            res = IntDistance(x1, y1, x3, y3) < 0.01 ? 1 : 0;
        } else if (single1) {
            r.x = x1;
            r.y = y1;
            POINT a = {x3, y3}, b = {x4, y4};
            res = OnSegment(r, a, b) ? 1 : 0;
        } else {
            r.x = x3;
            r.y = y3;
            POINT a = {x1, y1}, b = {x2, y2};
            res = OnSegment(r, a, b) ? 1 : 0;
        }
        if (out) *out = r;
        return res;
    }
    bool h1 = y1 == y2, v1 = x1 == x2, h2 = y3 == y4, v2 = x3 == x4;
    float x, y;
    if (h1) {
        if (h2) return 0;
        y = (float)y1;
        x = v2 ? (float)x3 : (float)x3 + (y - (float)y3) * (float)(x4 - x3) / (float)(y4 - y3);
    } else if (v1) {
        if (v2) return 0;
        x = (float)x1;
        y = h2 ? (float)y3 : (float)y3 + (x - (float)x3) * (float)(y4 - y3) / (float)(x4 - x3);
    } else {
        float m1 = (float)(y2 - y1) / (float)(x2 - x1);
        float b1 = (float)y1 - m1 * (float)x1;
        if (h2) {
            y = (float)y3;
            x = (y - b1) / m1;
        } else if (v2) {
            x = (float)x3;
            y = m1 * x + b1;
        } else {
            float m2 = (float)(y4 - y3) / (float)(x4 - x3);
            float b2 = (float)y3 - m2 * (float)x3;
            if (m1 == m2) return 0;
            x = (b2 - b1) / (m1 - m2);
            y = m1 * x + b1;
        }
    }
    r.x = (int)x;
    r.y = (int)y;
    // Written before the range test: a result of 0 can still leave the crossing of the extended
    // lines in out. Parallel lines return earlier and leave it alone.
    if (out) *out = r;
    auto within = [](int v, int a, int b) { return (a < b ? a : b) <= v && v <= (a < b ? b : a); };
    return within(r.x, x1, x2) && within(r.y, y1, y2) && within(r.x, x3, x4) &&
                   within(r.y, y3, y4)
               ? 1
               : 0;
}

// Returns the number of border points found and stops at the second. With one, only out1 is
// written; with none, as for a segment wholly inside, neither is.
int MatFunL::ClipSegmentToRect(POINT p1, POINT p2, int left, int top, int right, int bottom,
                               POINT* out1, POINT* out2) {
    const int edges[4][4] = {{left, top, left, bottom},
                             {left, top, right, top},
                             {left, bottom, right, bottom},
                             {right, top, right, bottom}};
    POINT first = {0, 0};
    bool haveFirst = false;
    for (int e = 0; e < 4; ++e) {
        POINT r;
        if (!CrossSegments(p1.x, p1.y, p2.x, p2.y, edges[e][0], edges[e][1], edges[e][2],
                           edges[e][3], &r))
            continue;
        if (!haveFirst) {
            first = r;
            haveFirst = true;
            continue;
        }
        // The two points are ordered by their horizontal distance from p1.
        int d1 = abs(first.x - p1.x), d2 = abs(r.x - p1.x);
        if (d1 < d2) {
            if (out1) *out1 = first;
            if (out2) *out2 = r;
        } else {
            if (out1) *out1 = r;
            if (out2) *out2 = first;
        }
        return 2;
    }
    if (haveFirst) {
        if (out1) *out1 = first;
        return 1;
    }
    return 0;
}

void MatFunL::DeletePoint(POINT* points, int* count, int index) {
    if (!points || !count || *count == 0) return;
    if (index < 0 || index >= *count) return;
    for (int i = index; i + 1 < *count; ++i) points[i] = points[i + 1];
    --*count;
}

// Drops inner points that lie on the line between their neighbours; both end points stay. For
// (0,0), (5,0), (10,0), (10,10) it removes (5,0) and returns 1.
int MatFunL::RemoveStraightPoints(POINT* points, int* count) {
    if (!points || !count) return 0;
    int removed = 0;
    bool again = true;
    while (again && *count > 2) {
        again = false;
        int i = 1;
        while (i < *count - 1 && *count > 2) {
            if (OnSegment(points[i], points[i - 1], points[i + 1])) {
                DeletePoint(points, count, i);
                ++removed;
                again = true;
                // The scan resumes past point 1, whose neighbour may just have changed; the extra
                // pass set by again visits it. Each further pass needs a removal, so the loop
                // ends.
                i = 2;
                continue;
            }
            ++i;
        }
    }
    return removed;
}

// Each point is compared with the last kept one, not with its predecessor. With step 2, x values
// 0, 1, 2, 3, 6 on a level line leave 0, 3, 6. kept never passes i, so no unread point is
// overwritten.
int MatFunL::ThinPolyline(POINT* points, int count, int step) {
    if (!points || count <= 0) return 0;
    int kept = 1;
    for (int i = 1; i < count; ++i) {
        const POINT& last = points[kept - 1];
        if (abs(points[i].x - last.x) > step || abs(points[i].y - last.y) > step)
            points[kept++] = points[i];
    }
    return kept;
}

// A given rect takes precedence over the points. Without a rect or points, out keeps its old
// value.
void MatFunL::BoxCentre(const POINT* points, int count, const RECT* rect, POINT* out) {
    if (!out) return;
    RECT r;
    if (rect) {
        r = *rect;
    } else {
        if (!points || count <= 0) return;
        r.left = r.right = points[0].x;
        r.top = r.bottom = points[0].y;
        for (int i = 1; i < count; ++i) {
            if (points[i].x < r.left) r.left = points[i].x;
            if (points[i].x > r.right) r.right = points[i].x;
            if (points[i].y < r.top) r.top = points[i].y;
            if (points[i].y > r.bottom) r.bottom = points[i].y;
        }
    }
    out->x = r.left + (r.right - r.left) / 2;
    out->y = r.top + (r.bottom - r.top) / 2;
}

float MatFunL::NearestOnSegment(uint32_t p, uint32_t a, uint32_t b, uint32_t* out) {
    MatFunF f;
    if (f.NearSegment(p, a, b, 0.001f)) {
        if (out) *out = p;
        return 0;
    }
    PointF P = ToF(p), A = ToF(a), B = ToF(b);
    float pa2 = (P.x - A.x) * (P.x - A.x) + (P.y - A.y) * (P.y - A.y);
    float pb2 = (P.x - B.x) * (P.x - B.x) + (P.y - B.y) * (P.y - B.y);
    float ab2 = (A.x - B.x) * (A.x - B.x) + (A.y - B.y) * (A.y - B.y);
    // Neither end may have an obtuse angle, or the foot of the perpendicular would fall outside
    // the segment. For a = (0,0), b = (10,0), p = (4,3), the squares are 25, 45 and 100, k is 0.4
    // and the distance 3. For p = (13,4), 185 exceeds 125 and end b is taken, at distance 5.
    if (ab2 > 0 && pb2 <= pa2 + ab2 && pa2 <= pb2 + ab2) {
        float k = ((P.x - A.x) * (B.x - A.x) + (P.y - A.y) * (B.y - A.y)) / ab2;
        PointF foot = {A.x + k * (B.x - A.x), A.y + k * (B.y - A.y)};
        if (out) *out = PackPoint((unsigned)(int)foot.x, (unsigned)(int)foot.y);
        // The distance is to the exact foot, while out holds the truncated one.
        return DistanceF(P, foot);
    }
    float pa = sqrtf(pa2), pb = sqrtf(pb2);
    if (pa < pb) {
        if (out) *out = a;
        return pa;
    }
    if (out) *out = b;
    return pb;
}

float MatFunL::NearestOnPolyline(const uint32_t* points, int count, uint32_t p, uint32_t* out,
                                 int* i, int* j) {
    if (!points || count <= 0) return 9999999.0f;
    if (count == 1) {
        if (out) *out = points[0];
        if (i) *i = 0;
        if (j) *j = 0;
        return DistancePacked(points[0], p);
    }
    float best = 9999999.0f;
    for (int k = 0; k + 1 < count; ++k) {
        uint32_t r;
        float d = NearestOnSegment(p, points[k], points[k + 1], &r);
        // Strictly less, so of equally near segments the first one is reported.
        if (d < best) {
            best = d;
            if (out) *out = r;
            if (i) *i = k;
            if (j) *j = k + 1;
        }
    }
    return best;
}

// The head reaches h ahead of the base point and h behind it. From (0,0) to (100,0) with t = 2, h
// = 5, w = 6 the base is (50,0), the tip (55,0) and the rear corners (45,-3) and (45,3). With t =
// 0 the base is the first point.
bool MatFunL::Arrow(int x1, int y1, int x2, int y2, float h, float w, float t, POINT* out3) {
    PointF base = {(float)x1, (float)y1};
    if (t != 0) {
        base.x = (float)x1 + (float)(x2 - x1) / t;
        base.y = (float)y1 + (float)(y2 - y1) / t;
    }
    PointF a = {(float)x1, (float)y1}, b = {(float)x2, (float)y2};
    PointF tip, rear;
    PointsAlongF(a, b, base, h, &tip, &rear);
    PointF c1, c2;
    PerpendicularPointF(a, b, rear, w / 2, 1, &c1);
    PerpendicularPointF(a, b, rear, w / 2, 0, &c2);
    if (out3) {
        out3[0].x = (int)tip.x;
        out3[0].y = (int)tip.y;
        out3[1].x = (int)c1.x;
        out3[1].y = (int)c1.y;
        out3[2].x = (int)c2.x;
        out3[2].y = (int)c2.y;
    }
    return true;
}
