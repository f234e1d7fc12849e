/*
 * Pins down the results of two sets of plane geometry helpers on small figures that can be worked
 * out by hand. Points come packed into one 32-bit value, as point structures or as separate
 * coordinates, and several operations are tried in more than one of these forms. Much of the
 * weight lies on the borders: touching rectangles, segments of zero length, empty arrays, and
 * outputs that must stay untouched. Those outputs are filled beforehand with a marker such as 7, 9
 * or 77. Every test makes its own helper object, so none depends on another.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "mapbase.h"
#include "matfunf.h"
#include "matfunl.h"

namespace {

// Takes unsigned coordinates, so the packed cases stay at zero or above; negative ones appear only
// in the integer, float and POINT forms.
uint32_t P(unsigned x, unsigned y) { return PackPoint(x, y); }

TEST(MatFunF, SegmentsRectanglesAndPolygons) {
    MatFunF f;
    EXPECT_TRUE(f.NearSegment(P(5, 0), P(0, 0), P(10, 0), 0.001f));
    // A tolerance of zero refuses even a point on the segment; an exact hit needs a small positive
    // one, as in the line above.
    EXPECT_FALSE(f.NearSegment(P(5, 0), P(0, 0), P(10, 0), 0.0f));
    EXPECT_FALSE(f.NearSegment(P(5, 3), P(0, 0), P(10, 0), 1.0f));

    SPOINT line[] = {{0, 0}, {10, 0}, {10, 10}};
    EXPECT_TRUE(f.NearPolyline(P(10, 5), line, 3, 0.5f));
    // With a count of 1 there is no segment to be near, although the array holds more points.
    EXPECT_FALSE(f.NearPolyline(P(10, 5), line, 1, 0.5f));
    EXPECT_FALSE(f.NearPolyline(P(10, 5), nullptr, 3, 0.5f));

    EXPECT_TRUE(f.PointInRect(P(0, 0), P(0, 0), P(10, 10)));
    // Both corners belong to the rectangle, unlike in PointInPolygon below, where the corner (0,
    // 0) of the square is outside.
    EXPECT_TRUE(f.PointInRect(P(10, 10), P(0, 0), P(10, 10)));
    EXPECT_FALSE(f.PointInRect(P(11, 10), P(0, 0), P(10, 10)));
    EXPECT_TRUE(f.AnyPointInRect(line, 3, P(9, 9), P(11, 11)));
    EXPECT_FALSE(f.AnyPointInRect(line, 3, P(3, 3), P(4, 4)));

    _SRECT r;
    EXPECT_TRUE(f.RectIntersect(P(0, 0), P(10, 10), P(5, 5), P(15, 15), &r));
    EXPECT_EQ(5, r.x0);
    EXPECT_EQ(10, r.x1);
    // The common part would run from x = 10 to x = 10. An intersection without area is refused,
    // here and for the flat rectangles below.
    EXPECT_FALSE(f.RectIntersect(P(0, 0), P(10, 10), P(10, 0), P(20, 10), &r));  // touching
    EXPECT_FALSE(f.RectIntersect(P(0, 5), P(10, 5), P(0, 5), P(10, 5), &r));     // zero height

    SPOINT sq[] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
    // The same square walked the other way round: the winding must not change the answer.
    SPOINT sqr[] = {{10, 0}, {10, 10}, {0, 10}, {0, 0}};
    EXPECT_TRUE(f.PointInPolygon(P(5, 5), sq, 4));
    EXPECT_TRUE(f.PointInPolygon(P(5, 5), sqr, 4));
    EXPECT_FALSE(f.PointInPolygon(P(15, 5), sq, 4));
    EXPECT_FALSE(f.PointInPolygon(P(0, 0), sq, 4));
    EXPECT_FALSE(f.PointInPolygon(P(5, 5), sq, 0));

    f.ReversePoints(sq, 4);
    EXPECT_EQ(10, sq[0].x);
    EXPECT_EQ(0, sq[0].y);
    EXPECT_EQ(0, sq[3].x);
}

TEST(MatFunF, PointsVectorsAndRotation) {
    MatFunF f;
    // With 2 the result is the midpoint with halves cut off: 11 / 2 gives 5 and 5 / 2 gives 2.
    EXPECT_EQ(P(5, 2), f.PointAlong(P(0, 0), P(11, 5), 2));
    // The difference has to be taken as signed: 10 + (-10) / 2 = 5.
    EXPECT_EQ(P(5, 0), f.PointAlong(P(10, 0), P(0, 0), 2));  // negative difference
    float ux = 7, uy = 7;
    // Equal points have no direction: the length is 0 and the outputs keep their 7, so a caller
    // must look at the length first.
    EXPECT_EQ(0.0f, f.UnitVector(P(3, 3), P(3, 3), &ux, &uy));
    EXPECT_EQ(7.0f, ux);
    EXPECT_FLOAT_EQ(5.0f, f.UnitVector(P(0, 0), P(3, 4), &ux, &uy));
    EXPECT_FLOAT_EQ(0.6f, ux);
    EXPECT_FLOAT_EQ(0.8f, uy);

    uint32_t a[2] = {P(0, 0), P(10, 0)};
    uint32_t b[2] = {P(10, 5), P(0, 5)};
    // The second segment runs against the first, so its ends are swapped in place and the answer
    // is true. The repeated call finds both running the same way and changes nothing.
    EXPECT_TRUE(f.OrientSegments(a, b));
    EXPECT_EQ(P(0, 5), b[0]);
    EXPECT_FALSE(f.OrientSegments(a, b));
    uint32_t z[2] = {P(1, 1), P(1, 1)};
    EXPECT_FALSE(f.OrientSegments(a, z));

    // The last two arguments act as cosine and sine: 1 and 0 leave the point where it is.
    int32_t x = 17, y = -4;
    f.RotatePoint(&x, &y, 3, 3, 1, 0);
    EXPECT_EQ(17, x);
    EXPECT_EQ(-4, y);
    x = 11;
    y = 10;
    // A quarter turn about (10, 10): the offset (1, 0) becomes (0, 1), giving (10, 11).
    f.RotatePoint(&x, &y, 10, 10, 0, 1);
    EXPECT_EQ(10, x);
    EXPECT_EQ(11, y);
    float fx = 2, fy = 1;
    f.RotatePointF(&fx, &fy, 1, 1, 0, 1);
    EXPECT_NEAR(1.0f, fx, 1e-6);
    EXPECT_NEAR(2.0f, fy, 1e-6);
    fx = 1;
    fy = 1;
    f.RotatePointF(&fx, &fy, 1, 1, 0, 1);
    // A point at the centre of rotation must stay there exactly, hence no tolerance.
    EXPECT_EQ(1.0f, fx);
}

TEST(MatFunL, DistancesDirectionsAndPerpendiculars) {
    MatFunL m;
    EXPECT_EQ(5, m.IntDistance(0, 0, 3, 4));
    // The length 1.41 comes back as the whole number 1.
    EXPECT_EQ(1, m.IntDistance(0, 0, 1, 1));
    float ux = 9, uy = 9;
    EXPECT_EQ(0.0f, m.Direction(2, 2, 2, 2, &ux, &uy));
    EXPECT_EQ(9.0f, ux);
    // From y = 10 to y = 0 the y part is +1: Direction counts up the screen as positive, while
    // AngleOf takes its y as given and answers 3 pi / 2 for (0, -1).
    m.Direction(0, 10, 0, 0, &ux, &uy);  // up the screen
    EXPECT_FLOAT_EQ(1.0f, uy);
    EXPECT_NEAR(4.712389f, m.AngleOf(0, -1), 1e-5);
    EXPECT_NEAR(0.0f, m.AngleOf(1, 0), 1e-6);

    POINT out = {0, 0};
    // Returns the new length, 10 - 20 = -10. A negative extension longer than the segment carries
    // the end past its start.
    EXPECT_FLOAT_EQ(-10.0f, m.ExtendSegment(0, 0, 10, 0, -20, &out));
    EXPECT_EQ(-10, out.x);
    EXPECT_EQ(0, out.y);
    out.x = 77;
    EXPECT_EQ(0.0f, m.ExtendSegment(1, 1, 1, 1, 5, &out));
    EXPECT_EQ(77, out.x);

    int px = 0, py = 0;
    // The point lies 3 units from (5, 5) at right angles to the segment; the flag picks the side,
    // y = 2 for 1 and y = 8 for 0.
    m.PerpendicularPoint(0, 0, 10, 0, 5, 5, 3, 1, &px, &py);
    EXPECT_EQ(5, px);
    EXPECT_EQ(2, py);
    m.PerpendicularPoint(0, 0, 10, 0, 5, 5, 3, 0, &px, &py);
    EXPECT_EQ(8, py);
    // A segment of zero length has no perpendicular, so its own point comes back instead of one
    // near (5, 5).
    m.PerpendicularPoint(4, 4, 4, 4, 5, 5, 3, 0, &px, &py);
    EXPECT_EQ(4, px);
    EXPECT_EQ(4, py);
}

TEST(MatFunL, OverlapWindingAndIntersections) {
    MatFunL m;
    struct Ov {
        int a[4], b[4];
        bool overlap;
    } ov[] = {{{0, 0, 10, 10}, {5, 5, 15, 15}, true},
              {{0, 0, 10, 10}, {10, 0, 20, 10}, false},
              {{0, 4, 20, 6}, {8, 0, 12, 20}, false},
              {{0, 0, 10, 10}, {2, 2, 4, 4}, true}};
    for (auto& c : ov) {
        SCOPED_TRACE(c.b[0]);
        EXPECT_EQ(c.overlap, m.RectsOverlap(c.a[0], c.a[1], c.a[2], c.a[3], c.b[0], c.b[1],
                                            c.b[2], c.b[3]));
    }
    uint32_t sq[] = {P(0, 0), P(0, 10), P(10, 10), P(10, 0)};
    uint32_t sqr[] = {P(10, 0), P(10, 10), P(0, 10), P(0, 0)};
    // Repeating the first point at the end must not affect the winding.
    uint32_t closed[] = {P(0, 0), P(0, 10), P(10, 10), P(10, 0), P(0, 0)};
    EXPECT_EQ(1, m.IsClockwise(sq, 4));
    EXPECT_EQ(0, m.IsClockwise(sqr, 4));
    EXPECT_EQ(1, m.IsClockwise(closed, 5));

    PointF a = {0, 0}, b = {10, 10}, c = {0, 10}, d = {10, 0}, r = {0, 0};
    EXPECT_EQ(1, m.IntersectSegments(a, b, c, d, &r));
    EXPECT_FLOAT_EQ(5.0f, r.x);
    PointF e = {0, 1}, g = {10, 11};
    EXPECT_EQ(0, m.IntersectSegments(a, b, e, g, &r));  // parallel
    uint32_t cross = 0;
    EXPECT_EQ(1, m.IntersectPacked(P(0, 0), P(10, 10), P(0, 10), P(10, 0), &cross));
    EXPECT_EQ(P(5, 5), cross);
    uint32_t o1 = 0, o2 = 0;
    // Returns the number of crossings; here the one nearer the segment's start comes first.
    EXPECT_EQ(2, m.CrossRectEdges(P(0, 5), P(30, 5), 10, 0, 20, 10, &o1, &o2));
    EXPECT_EQ(P(10, 5), o1);
    EXPECT_EQ(P(20, 5), o2);

    struct Cs {
        int s[8];
        int result, x, y;
    } cs[] = {
        {{0, 5, 10, 5, 5, 0, 5, 10}, 1, 5, 5},     // horizontal across vertical
        {{0, 5, 10, 5, 0, 6, 10, 6}, 0, 0, 0},     // both horizontal
        {{5, 0, 5, 10, 0, 0, 10, 10}, 1, 5, 5},    // vertical across diagonal
        {{0, 0, 10, 10, 0, 10, 10, 0}, 1, 5, 5},   // two diagonals
        {{0, 0, 10, 10, 20, 0, 30, 10}, 0, 0, 0},  // equal slopes
        {{0, 0, 4, 4, 0, 10, 10, 0}, 0, 5, 5},     // crossing beyond the first segment
        {{3, 3, 3, 3, 0, 0, 10, 10}, 1, 3, 3},     // a single point on the other
        {{3, 3, 3, 3, 3, 3, 3, 3}, 1, 3, 3},
    };
    for (auto& t : cs) {
        SCOPED_TRACE(t.s[0] * 1000 + t.s[1] * 100 + t.s[4]);
        POINT p = {0, 0};
        EXPECT_EQ(t.result, m.CrossSegments(t.s[0], t.s[1], t.s[2], t.s[3], t.s[4], t.s[5], t.s[6],
                                            t.s[7], &p));
        // When the lines cross beyond a segment the result is 0, but the point is still written:
        // (0,0)-(4,4) against the other diagonal gives (5, 5). Rows with result 0 and x = 0 have
        // no crossing point to compare.
        if (t.result || t.x) {
            EXPECT_EQ(t.x, p.x);
            EXPECT_EQ(t.y, p.y);
        }
    }
}

TEST(MatFunL, ClippingToARectangle) {
    MatFunL m;
    struct Clip {
        POINT a, b;
        // Counts the border crossings written, not whether anything is visible: a segment wholly
        // inside gives 0, and one with a single end inside gives 1 and only the first point.
        int result;
        POINT o1, o2;
    } clips[] = {
        {{-10, 5}, {30, 5}, 2, {0, 5}, {20, 5}},
        {{30, 5}, {-10, 5}, 2, {20, 5}, {0, 5}},
        {{5, 5}, {30, 5}, 1, {20, 5}, {0, 0}},
        {{5, 5}, {6, 6}, 0, {0, 0}, {0, 0}},
        {{10, -10}, {10, 20}, 2, {10, 10}, {10, 0}},  // equal x distances: the later one first
    };
    for (auto& c : clips) {
        SCOPED_TRACE(c.a.x * 100 + c.b.x);
        POINT o1 = {0, 0}, o2 = {0, 0};
        // A wrong count ends the test at once, since the count decides which outputs hold a point.
        ASSERT_EQ(c.result, m.ClipSegmentToRect(c.a, c.b, 0, 0, 20, 10, &o1, &o2));
        if (c.result >= 1) {
            EXPECT_EQ(c.o1.x, o1.x);
            EXPECT_EQ(c.o1.y, o1.y);
        }
        if (c.result == 2) {
            EXPECT_EQ(c.o2.x, o2.x);
            EXPECT_EQ(c.o2.y, o2.y);
        }
    }
    // The outputs may be the segment's own points.
    POINT a = {-10, 5}, b = {30, 5};
    // Neither input may be lost before both results are worked out: a.x goes from -10 to 0 and b.x
    // from 30 to 20.
    EXPECT_EQ(2, m.ClipSegmentToRect(a, b, 0, 0, 20, 10, &a, &b));
    EXPECT_EQ(0, a.x);
    EXPECT_EQ(20, b.x);
}

TEST(MatFunL, PointArraysNearestPointsAndArrows) {
    MatFunL m;
    POINT thin[] = {{0, 0}, {5, 5}, {20, 0}, {25, 3}};
    // Points closer than 10 to the last kept one are dropped: (5, 5) is 7.1 from the start and
    // (25, 3) is 5.8 from (20, 0). The final point gets no exception.
    EXPECT_EQ(2, m.ThinPolyline(thin, 4, 10));
    EXPECT_EQ(20, thin[1].x);
    POINT straight[] = {{0, 0}, {10, 0}, {20, 0}, {20, 10}};
    int n = 4;
    // Returns how many points were removed and lowers the count through the pointer; the later
    // points move up, so (20, 0) lands at index 1.
    EXPECT_EQ(1, m.RemoveStraightPoints(straight, &n));
    ASSERT_EQ(3, n);
    EXPECT_EQ(20, straight[1].x);
    EXPECT_EQ(0, straight[1].y);
    POINT many[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}};
    n = 5;
    EXPECT_EQ(3, m.RemoveStraightPoints(many, &n));
    EXPECT_EQ(2, n);
    int zero = 0;
    // Deleting from an empty array must leave the count at 0, not take it to -1.
    m.DeletePoint(many, &zero, 0);
    EXPECT_EQ(0, zero);

    POINT c = {0, 0};
    POINT box[] = {{0, 0}, {9, 3}, {-3, 7}};
    // The centre of the bounding box, not the mean of the points: x runs from -3 to 9, giving 3,
    // where the mean would be 2. The y value 3.5 is cut to 3.
    m.BoxCentre(box, 3, nullptr, &c);
    EXPECT_EQ(3, c.x);
    EXPECT_EQ(3, c.y);
    RECT r = {10, 10, 21, 31};
    // A given rectangle replaces the box of the points: (10 + 21) / 2 is cut to 15 and (10 + 31) /
    // 2 to 20.
    m.BoxCentre(box, 3, &r, &c);
    EXPECT_EQ(15, c.x);
    EXPECT_EQ(20, c.y);

    uint32_t np = 0;
    EXPECT_FLOAT_EQ(5.0f, m.NearestOnSegment(P(5, 5), P(0, 0), P(10, 0), &np));
    EXPECT_EQ(P(5, 0), np);
    // The point lies past the end, so the end itself is nearest: 4 across and 3 up make 5.
    EXPECT_FLOAT_EQ(5.0f, m.NearestOnSegment(P(15, 3), P(0, 0), P(11, 0), &np));
    EXPECT_EQ(P(11, 0), np);
    EXPECT_EQ(0.0f, m.NearestOnSegment(P(4, 0), P(0, 0), P(10, 0), &np));
    EXPECT_EQ(P(4, 0), np);
    // Without points the answer is this large number, and the two index pointers may be null.
    EXPECT_EQ(9999999.0f, m.NearestOnPolyline(nullptr, 0, P(1, 1), &np, nullptr, nullptr));
    uint32_t poly[] = {P(0, 0), P(10, 0), P(10, 10)};
    int i = -1, j = -1;
    // The first segment is 5 away and the second 2, so the indices name the ends of the second.
    EXPECT_FLOAT_EQ(2.0f, m.NearestOnPolyline(poly, 3, P(8, 5), &np, &i, &j));
    EXPECT_EQ(1, i);
    EXPECT_EQ(2, j);
    EXPECT_EQ(P(10, 5), np);

    POINT arrow[3];
    // The tip lies 4 beyond the end, at x = 14, and the base 4 before it, at x = 6, with half the
    // width 6 on each side. With the flag 0 the arrow sits at the start instead and still points
    // along the segment, its tip at x = 4.
    EXPECT_TRUE(m.Arrow(0, 0, 10, 0, 4, 6, 1, arrow));
    EXPECT_EQ(14, arrow[0].x);
    EXPECT_EQ(0, arrow[0].y);
    EXPECT_EQ(6, arrow[1].x);
    EXPECT_EQ(-3, arrow[1].y);
    EXPECT_EQ(6, arrow[2].x);
    EXPECT_EQ(3, arrow[2].y);
    EXPECT_TRUE(m.Arrow(0, 0, 10, 0, 4, 6, 0, arrow));
    EXPECT_EQ(4, arrow[0].x);
}

TEST(MatFunL, CompareDirectionsBySides) {
    MatFunL m;
    PointF o = {0, 0};
    PointF up = {0, 10}, right = {10, 0}, ne = {10, 10}, nw = {-10, 10};
    EXPECT_EQ(1, m.CompareDirections(right, o, up));   // right is clockwise of up
    EXPECT_EQ(0, m.CompareDirections(nw, o, up));
    // Equal directions give 1 on an axis but 0 on a diagonal, so the answer cannot be used to
    // recognise equality.
    EXPECT_EQ(1, m.CompareDirections(up, o, up));      // collinear with an axis
    EXPECT_EQ(0, m.CompareDirections(ne, o, ne));      // other collinear cases
    PointF ene = {10, 3};
    EXPECT_EQ(1, m.CompareDirections(ene, o, ne));
    EXPECT_EQ(0, m.CompareDirections(ne, o, ene));
}

}  // namespace
