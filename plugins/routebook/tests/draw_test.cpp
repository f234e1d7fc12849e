// Routes drawn over a map picture in a memory bitmap: the selected routes' thick magenta line,
// the laid route's segments between visible points only.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "RouteDraw.h"
#include "projection.h"
#include "routepicture.h"

namespace {

// 0.2 degrees of longitude over 400 columns: 0.0005 degrees a column, so 37.55 falls near column
// 100.
const RouteMapView kView = {400, 300, 55.70f, 37.50f, 55.80f, 37.70f};

POINT Screen(float lat, float lon)
{
    Projection p;
    p.Init(kView.lat1, kView.lat2, kView.lon1, kView.lon2, kView.height, kView.width, 0);
    // The casts drop the fraction, and the subtraction turns the projection's upward ordinate into
    // a row counted from the top.
    return POINT{(LONG)p.LonInX(lon), (LONG)(kView.height - p.LatInY(lat))};
}

class RouteDrawing : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(RouteDrawStart()); }
    void TearDown() override { RouteDrawStop(); }
};

TEST_F(RouteDrawing, ASelectedRouteIsAThickMagentaLineThroughItsPoints)
{
    BaseRoute r;
    // One latitude throughout, so the line is level and the rows above and below it can be probed
    // directly.
    r.points = {55.75f, 37.55f, 55.75f, 37.60f, 55.75f, 37.65f};
    RoutePicture pic(kView.width, kView.height);
    EXPECT_EQ(DrawRoutes(pic.dc(), kView, {&r}), 1);
    // Halfway between the first two points, so a hit comes from the line and not from a mark at a
    // point.
    POINT mid = Screen(55.75f, 37.575f);
    DWORD c = pic.At(mid.x, mid.y);
    // ARGB C8 FF 64 FF over white: red and blue stay full, green drops toward 100.
    EXPECT_GE((c >> 16) & 0xFF, 0xF0u);
    // Alpha 200 of 255 gives 100 * 200/255 + 255 * 55/255, about 133 or 0x85, just under this
    // bound.
    EXPECT_LE((c >> 8) & 0xFF, 0x90u);
    EXPECT_GE(c & 0xFF, 0xF0u);
    for (int dy : {-4, 4}) {
        SCOPED_TRACE(dy);
        EXPECT_NE(pic.At(mid.x, mid.y + dy), 0xFFFFFFu) << "ten pixels wide";
    }
    EXPECT_EQ(pic.At(mid.x, mid.y + 12), 0xFFFFFFu);
}

TEST_F(RouteDrawing, RoutesThatShowNoLineDrawNothing)
{
    struct Row {
        const char* what;
        std::vector<float> points;
    } rows[] = {
        {"every point within 10 pixels of the first", {55.75f, 37.60f, 55.7501f, 37.6001f, 55.7502f, 37.6002f}},
        {"a single point", {55.75f, 37.60f}},
        {"no points", {}},
        {"outside the map", {55.90f, 37.60f, 55.95f, 37.65f}},
    };
    // In the first row the points lie less than a pixel apart, so thinning leaves one and there is
    // no segment to draw. The picture is checked as well as the returned count, since a count of 0
    // alone would not show stray pixels.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        BaseRoute r;
        r.points = row.points;
        RoutePicture pic(kView.width, kView.height);
        EXPECT_EQ(DrawRoutes(pic.dc(), kView, {&r}), 0);
        EXPECT_EQ(pic.Changed(), 0);
    }
}

TEST_F(RouteDrawing, TheLaidLineJoinsOnlyPointsVisitedInARowInsideTheMap)
{
    struct Row {
        const char* what;
        std::vector<float> line;
        int segments;
    } rows[] = {
        {"three inside", {55.72f, 37.55f, 55.75f, 37.60f, 55.78f, 37.65f}, 2},
        {"the middle one outside", {55.72f, 37.55f, 55.90f, 37.60f, 55.78f, 37.65f}, 0},
        {"an outside point breaks the chain", {55.72f, 37.55f, 55.74f, 37.56f, 55.90f, 37.60f, 55.76f, 37.62f,
                                                55.78f, 37.65f}, 2},
        {"one point", {55.72f, 37.55f}, 0},
    };
    // A segment needs both of its ends visible and next to each other in the list. With five
    // points and the third outside, 1-2 and 4-5 are joined, which gives 2; with three points and
    // the second outside no such pair is left.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        RoutePicture pic(kView.width, kView.height);
        EXPECT_EQ(DrawLaidLine(pic.dc(), kView, r.line), r.segments);
        if (!r.segments)
            EXPECT_EQ(pic.Changed(), 0);
    }
    RoutePicture pic(kView.width, kView.height);
    DrawLaidLine(pic.dc(), kView, {55.72f, 37.55f, 55.72f, 37.65f});
    POINT mid = Screen(55.72f, 37.60f);
    DWORD c = pic.At(mid.x, mid.y);
    EXPECT_GE((c >> 16) & 0xFF, 0xF0u);
    // A lower bound than for a selected route, whose green of about 0x85 would fail here.
    EXPECT_LE((c >> 8) & 0xFF, 0x60u);
}

}  // namespace
