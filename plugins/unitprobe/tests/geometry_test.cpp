// The drawing's geometry: the arrow head, the unit direction, the series of an input and the
// window pixels of a position.
#include <gtest/gtest.h>

#include "ProbeGeometry.h"
#include "probetest.h"

namespace {

TEST(ProbeGeometry, ArrowHeadPointsAlongTheSegment)
{
    struct Case {
        const char* what;
        int x1, y1, x2, y2, size;
        POINT left, right, tip;
    } cases[] = {
        // f = 0: the base points at +-15 degrees, the tip twice the size along x.
        {"east", 100, 100, 200, 100, 12, {111, 103}, {111, 97}, {124, 100}},
        // A difference of 0 counts as positive: y grows like x does.
        {"west", 100, 100, 0, 100, 12, {89, 103}, {89, 97}, {76, 100}},
        // Vertical, up: both base points above the start; the angle 1.570796 is a hair below a
        // right angle, so the tip's 24 pixels truncate to 23.
        {"up", 100, 100, 100, 0, 12, {97, 89}, {103, 89}, {100, 77}},
        {"down", 100, 100, 100, 200, 12, {97, 111}, {103, 111}, {100, 123}},
        // 45 degrees down-left, the offsets truncated.
        {"south-west", 50, 50, 0, 100, 10, {45, 58}, {42, 55}, {36, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        POINT p[3];
        ArrowHead(c.x1, c.y1, c.x2, c.y2, c.size, p);
        EXPECT_EQ(c.left.x, p[0].x);
        EXPECT_EQ(c.left.y, p[0].y);
        EXPECT_EQ(c.right.x, p[1].x);
        EXPECT_EQ(c.right.y, p[1].y);
        EXPECT_EQ(c.tip.x, p[2].x);
        EXPECT_EQ(c.tip.y, p[2].y);
    }
}

TEST(ProbeGeometry, UnitVectorAndItsLength)
{
    struct Case {
        float x1, y1, x2, y2;
        float length, ux, uy;
    } cases[] = {
        {0, 0, 3, 4, 5, 0.6f, 0.8f},
        {10, 10, 10, 0, 10, 0, -1},
        {5, 5, -7, 5, 12, -1, 0},
        {1, 2, 1, 2, 0, 9, 9},  // no direction: the outputs stay as they were
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2);
        float ux = 9, uy = 9;
        EXPECT_FLOAT_EQ(c.length, UnitVector(c.x1, c.y1, c.x2, c.y2, &ux, &uy));
        EXPECT_FLOAT_EQ(c.ux, ux);
        EXPECT_FLOAT_EQ(c.uy, uy);
    }
}

TEST(ProbeGeometry, SeriesOfEveryInput)
{
    const int expected[] = {2, 3, 4, 5, 6, 7, 8, 9, 1, 10, 11, 12};
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i], SeriesOfInput(i));
    }
    for (int i : {-1, 12, 13, 255}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(0, SeriesOfInput(i));
    }
}

TEST(ProbeGeometry, GeoToWindowCountsYFromTheTop)
{
    ProbeProjection proj;
    POINT p = {-5, -5};
    EXPECT_FALSE(proj.GeoToWindow(&p, 55.75f, 37.55f));
    EXPECT_EQ(-5, p.x);
    EXPECT_EQ(-5, p.y);

    proj.Set(probetest::kView);
    Projection exact;
    exact.Init(probetest::kView.lat1, probetest::kView.lat2, probetest::kView.lon1, probetest::kView.lon2,
               probetest::kView.height, probetest::kView.width, 0);
    struct Case {
        float lat, lon;
        bool in;
    } cases[] = {
        {55.70f, 37.50f, true}, {55.80f, 37.60f, true}, {55.7512f, 37.5333f, true},
        {55.69f, 37.55f, false}, {55.75f, 37.61f, false}, {55.95f, 37.55f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lat << " " << c.lon);
        EXPECT_EQ(c.in, proj.GeoToWindow(&p, c.lat, c.lon));
        // The nearest pixels (the latitudes read from the view's table are off by far less).
        EXPECT_NEAR(exact.LonInX(c.lon), p.x, 0.51);
        EXPECT_NEAR(probetest::kView.height - exact.LatInY(c.lat), p.y, 0.51);
    }
    // The bottom-left corner is the bottom row, the top-right the top row.
    proj.GeoToWindow(&p, 55.70f, 37.50f);
    EXPECT_NEAR(400, p.y, 1);
    proj.GeoToWindow(&p, 55.80f, 37.60f);
    EXPECT_NEAR(0, p.y, 1);
    EXPECT_NEAR(600, p.x, 1);
}

TEST(ProbeGeometry, FuelCorrectionsAskTheHost)
{
    probetest::Sent::Get().Clear();
    BYTE record[PROBE_FUELRECORD_SIZE] = {};
    RequestFuelCorrections(&probetest::Sent::Send, record);
    auto sent = probetest::Sent::Get().Of(PM_GETREPEARFUEL);
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ((UINT_PTR)record, sent[0].data);
    EXPECT_EQ(72u, sent[0].len);
    EXPECT_EQ(0, RequestFuelCorrections(0, record));
}

}  // namespace
