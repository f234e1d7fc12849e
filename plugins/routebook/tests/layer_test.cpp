// The selected routes' fast drawing: the wide line's shape and translucency laid straight into
// each kind of picture the host hands over, the marks kept between drawings, and the thinning
// through the table of latitudes against the projection's own.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "RouteDraw.h"
#include "RouteLayer.h"
#include "projection.h"
#include "routepicture.h"

namespace {

// One route's points laid into the picture on their own layer.
void Lay(const RoutePicture& pic, int w, int h, const std::vector<std::vector<POINT>>& routes)
{
    // The box covers the whole picture, so clipping plays no part in the tests that use this
    // helper.
    RECT box = {0, 0, w, h};
    // The layer ends when this function returns; a picture drawn through a section gets its pixels
    // back only then, so callers read them after the call.
    RouteLayer layer(pic.dc(), w, h, ROUTEDRAW_SELECTED, box);
    ASSERT_TRUE(layer.Ready());
    // Each AddRoute counts as a new route: lines in separate vectors blend over each other, while
    // the points of one vector form a single line.
    for (const std::vector<POINT>& r : routes)
        layer.AddRoute(r.data(), r.size(), ROUTEDRAW_SELECTED_WIDTH);
}

// Green 100 at alpha 200 over white, once and twice.
const int kOnce = 133, kTwice = 107;

class RouteLayerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(RouteDrawStart()); }
    void TearDown() override { RouteDrawStop(); }
};

TEST_F(RouteLayerTest, ALineIsTenPixelsWideWithRoundJoinsAndFlatEndsOnEveryKindOfPicture)
{
    // Right from (100, 60) to (200, 60), then down to (200, 160).
    const std::vector<POINT> turn = {{100, 60}, {200, 60}, {200, 160}};
    // A pixel is judged by its centre against a half width of 5. Row 55 has its centre at 55.5,
    // 4.5 from the line at 60, and is on; row 54 is 5.5 away and off. At the corner (200, 60),
    // pixel (203, 57) is 3.5 and 2.5 away, about 4.3 in all, and on; (204, 56) is about 5.7 away
    // and off. The mirror row, 179, would be coloured if the rows were addressed upside down.
    struct Probe {
        const char* what;
        int x, y;
        bool on;
    } probes[] = {
        {"on the first segment", 150, 60, true},
        {"five rows above it", 150, 55, true},
        {"six rows above it", 150, 54, false},
        {"four rows below it", 150, 64, true},
        {"five rows below it", 150, 65, false},
        {"the outer corner, within the join", 203, 57, true},
        {"the outer corner, past the join", 204, 56, false},
        {"just before the flat start", 99, 60, false},
        {"just after the start", 100, 60, true},
        {"the mirror row of the line", 150, 240 - 1 - 60, false},
    };
    for (RoutePictureKind kind : {TOP_DOWN_32, BOTTOM_UP_24, DEVICE}) {
        SCOPED_TRACE(kind);
        RoutePicture pic(320, 240, kind);
        Lay(pic, 320, 240, {turn});
        for (const Probe& p : probes) {
            SCOPED_TRACE(p.what);
            COLORREF c = pic.Pixel(p.x, p.y);
            if (!p.on) {
                // Exactly white, with no tolerance: the line has no softened edge.
                EXPECT_EQ(c, RGB(255, 255, 255));
                continue;
            }
            EXPECT_EQ(GetRValue(c), 255);
            // Only green shows the blending, since the colour's red and blue are full like the
            // white below. The tolerance of 1 allows for rounding.
            EXPECT_NEAR(GetGValue(c), kOnce, 1);
            EXPECT_EQ(GetBValue(c), 255);
        }
    }
}

TEST_F(RouteLayerTest, ALaterRouteCoversAnEarlierOneButARouteCrossingItselfStaysOneLine)
{
    struct Row {
        const char* what;
        std::vector<std::vector<POINT>> routes;
        int green;   // at (100, 100)
        int beside;  // at (50, 100)
    } rows[] = {
        {"two routes crossing", {{{40, 100}, {160, 100}}, {{100, 40}, {100, 160}}}, kTwice, kOnce},
        {"the same route twice", {{{40, 100}, {160, 100}}, {{40, 100}, {160, 100}}}, kTwice, kTwice},
        {"one route crossing itself", {{{40, 100}, {160, 100}, {160, 40}, {100, 40}, {100, 160}}}, kOnce, kOnce},
        {"one route turning back over itself", {{{40, 100}, {160, 100}, {60, 100}}}, kOnce, kOnce},
    };
    // Pixel (50, 100) lies on the level line alone, so it shows what a single pass gives beside
    // the crossing. In the last row the way back ends at x = 60, short of that pixel, while (100,
    // 100) is passed twice by the same route and must still be blended once. A second route blends
    // over the first: 100 * 200/255 + 133 * 55/255 is about 107.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        RoutePicture pic(200, 200, BOTTOM_UP_24);
        Lay(pic, 200, 200, r.routes);
        EXPECT_NEAR(GetGValue(pic.Pixel(100, 100)), r.green, 1);
        EXPECT_NEAR(GetGValue(pic.Pixel(50, 100)), r.beside, 1);
    }
}

TEST_F(RouteLayerTest, EveryDrawingOfTheSameRouteGivesTheSamePictureWhateverCameBefore)
{
    // A route over the whole 200 x 150 picture, one row of lines ten pixels apart.
    std::vector<POINT> all;
    // Fifteen level lines at y = 5, 15, up to 145, each covering five rows to either side, so
    // together they fill rows 0 to 149. The direction alternates, which keeps the links between
    // them on the picture's edges.
    for (int y = 5; y < 150; y += 10) {
        all.push_back(POINT{y % 20 == 5 ? 0 : 200, y});
        all.push_back(POINT{y % 20 == 5 ? 200 : 0, y});
    }
    RoutePicture first(200, 150, BOTTOM_UP_24);
    Lay(first, 200, 150, {all});
    std::vector<COLORREF> want = first.Pixels();
    // No pixel may stay white: the comparison below then depends on the mark of each pixel, and a
    // stale mark that kept one from being blended would show.
    EXPECT_EQ(std::count(want.begin(), want.end(), RGB(255, 255, 255)), 0);
    struct Row {
        const char* what;
        int w, h, times;
    } before[] = {
        {"a wider picture", 300, 50, 1},
        {"a narrower one", 30, 200, 1},
        // More routes than the marks tell apart, each on its own spot of the picture.
        {"three hundred drawings", 200, 150, 300},
    };
    // The marks are laid out by the picture's width, so another width puts the same mark on
    // another pixel: mark 305 is (5, 1) at 300 wide but (105, 1) at 200 wide. Marks left by such a
    // drawing must not pass for those of the next.
    for (const Row& b : before) {
        SCOPED_TRACE(b.what);
        RoutePicture other(b.w, b.h, BOTTOM_UP_24);
        for (int i = 0; i < b.times; ++i) {
            // Twenty columns by fifteen rows give 300 different spots, the last at (192, 145). No
            // later drawing covers an earlier one's marks, so old route numbers are still there
            // when the numbering starts over.
            LONG x = 10 * (i % 20) + 2, y = 10 * (i / 20 % 15) + 5;
            Lay(other, b.w, b.h, {{POINT{x, y}, POINT{x + 6, y}}});
        }
        RoutePicture again(200, 150, BOTTOM_UP_24);
        Lay(again, 200, 150, {all});
        EXPECT_TRUE(again.Pixels() == want);
    }
}

TEST_F(RouteLayerTest, OnlyTheGivenBoxChanges)
{
    RoutePicture pic(200, 100, DEVICE);
    RECT box = {0, 0, 100, 100};
    {
        // The inner block ends the layer before the pixels are read, because a picture drawn
        // through a section is copied back by the destructor.
        RouteLayer layer(pic.dc(), 200, 100, ROUTEDRAW_SELECTED, box);
        ASSERT_TRUE(layer.Ready());
        const POINT across[] = {{10, 50}, {190, 50}};
        layer.AddRoute(across, 2, ROUTEDRAW_SELECTED_WIDTH);
    }
    // The box's right edge is exclusive: column 99 is the last that may change, though the line
    // runs on to 190.
    EXPECT_NEAR(GetGValue(pic.Pixel(99, 50)), kOnce, 1);
    EXPECT_EQ(pic.Pixel(100, 50), RGB(255, 255, 255));
}

// The thinning as the route drawing states it, through the projection point by point.
std::vector<POINT> ThinnedByTheProjection(const RouteMapView& v, const std::vector<float>& pts)
{
    Projection p;
    p.Init(v.lat1, v.lat2, v.lon1, v.lon2, v.height, v.width, 0);
    std::vector<POINT> out;
    for (size_t i = 0; i + 1 < pts.size(); i += 2) {
        if (!p.PointInView(pts[i], pts[i + 1]))
            continue;
        POINT q = {(LONG)p.LonInX(pts[i + 1]), (LONG)(v.height - p.LatInY(pts[i]))};
        // Measured from the last kept point, not the last one seen, so steps far below a pixel
        // still add up until a point is kept.
        if (!out.empty() && labs(q.x - out.back().x) <= ROUTEDRAW_STEP && labs(q.y - out.back().y) <= ROUTEDRAW_STEP)
            continue;
        out.push_back(q);
    }
    return out;
}

TEST(RouteScreenTest, ThinningKeepsThePointsTheProjectionKeeps)
{
    struct Row {
        const char* what;
        RouteMapView view;
    } rows[] = {
        {"a town in the north-east", {1280, 1024, 55.60f, 37.40f, 55.80f, 37.80f}},
        {"a town in the south-west", {900, 700, -34.70f, -58.60f, -34.50f, -58.30f}},
        {"a small picture of a region", {200, 150, 50.0f, 30.0f, 52.0f, 34.0f}},
    };
    // Table and projection have to agree to the pixel: each kept point is the base for judging the
    // next ones, so one differing pixel can change which points follow.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const RouteMapView& v = r.view;
        // A wander that leaves the view now and then and comes back, in small steps.
        std::vector<float> pts;
        // A fixed seed, so each run walks the same path and a failing index can be found again.
        uint32_t seed = 7;
        float lat = (v.lat1 + v.lat2) / 2, lon = (v.lon1 + v.lon2) / 2;
        // About a fifth of a pixel a step.
        const float stepLat = (v.lat2 - v.lat1) / (v.height * 5), stepLon = (v.lon2 - v.lon1) / (v.width * 5);
        float dlat = stepLat, dlon = 0;
        for (int i = 0; i < 8000; ++i) {
            seed = seed * 1103515245u + 12345u;
            // One step in about fifty picks a new direction, so a straight run is some ten pixels
            // long on average.
            if ((seed >> 16) % 50 == 0) {
                bool north = seed & 0x100;
                float sign = (seed & 0x200) ? 1.0f : -1.0f;
                dlat = north ? sign * stepLat : 0;
                dlon = north ? 0 : sign * stepLon;
            }
            lat += dlat;
            lon += dlon;
            // The walk turns back a fifth of the view's size beyond its edge, which makes points
            // leave the view and enter it again.
            if (lat < v.lat1 - 0.2f * (v.lat2 - v.lat1) || lat > v.lat2 + 0.2f * (v.lat2 - v.lat1))
                dlat = -dlat;
            if (lon < v.lon1 - 0.2f * (v.lon2 - v.lon1) || lon > v.lon2 + 0.2f * (v.lon2 - v.lon1))
                dlon = -dlon;
            pts.push_back(lat);
            pts.push_back(lon);
        }
        std::vector<POINT> want = ThinnedByTheProjection(v, pts), got;
        RouteScreen(v).Thin(pts.data(), pts.size() / 2, ROUTEDRAW_STEP, &got);
        // Guards against a pass on a walk that kept hardly a point.
        ASSERT_GT(want.size(), 20u);
        // Has to stop the test on a mismatch, since the loop below indexes got by the size of
        // want.
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].x, want[i].x);
            EXPECT_EQ(got[i].y, want[i].y);
        }
    }
}

}  // namespace
