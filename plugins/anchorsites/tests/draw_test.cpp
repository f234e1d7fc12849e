// Base points drawn over a map picture in a memory bitmap: translucent blue inside the shapes,
// the map left as it was outside them.
#include <gtest/gtest.h>

#include <windows.h>

#include "BPDraw.h"
#include "bpfixtures.h"
#include "memorypicture.h"

namespace {

// A white 32-bit picture with rows from the top.
struct Picture : tolvatest::MemoryPicture {
    Picture(int w, int h) : MemoryPicture(w, h, kTopDown32) { Clear(); }
};

class BasePointDrawing : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(BPDrawStart()); }
    void TearDown() override { BPDrawStop(); }
};

// The view: 400 x 400 pixels over 55.0..55.04 N, 37.0..37.07 E.
const BPMapView kView = {400, 400, 55.0f, 37.0f, 55.04f, 37.07f};

TEST_F(BasePointDrawing, ShapesAreTranslucentBlueAndTheMapStaysOutside)
{
    StBPoints s;
    // A square in the middle of the left half, a circle in the right half.
    s.AddOrReplace(MakePoint(1, "Квадрат", 0, {{55.015f, 37.01f}, {55.025f, 37.01f}, {55.025f, 37.025f}, {55.015f, 37.025f}}));
    s.AddOrReplace(MakeCircle(2, "Круг", 0, 55.02f, 37.05f, 0.005f));
    // Off the map, and a polygon squeezed into a pixel or two: neither is drawn.
    s.AddOrReplace(MakePoint(3, "Далеко", 0, {{56.0f, 38.0f}, {56.01f, 38.0f}, {56.01f, 38.01f}}));
    s.AddOrReplace(MakePoint(4, "Точка", 0, {{55.03f, 37.01f}, {55.03001f, 37.01f}, {55.03001f, 37.01001f}}));
    Picture pic(400, 400);
    EXPECT_EQ(DrawBasePoints(pic.dc(), kView, s), 2);
    struct Probe {
        const char* what;
        int x, y;
        bool blue;
    } probes[] = {
        {"inside the square", 100, 200, true},
        {"inside the circle", 286, 200, true},
        {"left of the square", 40, 200, false},
        {"between the shapes", 200, 200, false},
        {"above the circle", 286, 120, false},
        {"at the squeezed polygon", 57, 100, false},
        {"a corner of the map", 2, 2, false},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.what);
        int r, g, b;
        pic.Rgb(p.x, p.y, &r, &g, &b);
        if (p.blue) {
            // White under blue of alpha 120: red and green at about 135, blue full.
            EXPECT_NEAR(r, 135, 8);
            EXPECT_NEAR(g, 135, 8);
            EXPECT_GE(b, 245);
        } else {
            EXPECT_EQ(r + g + b, 3 * 255);
        }
    }
}

// The outline: a dark translucent line two pixels wide across each edge of a square, the map
// showing through it, the fill inside it.
TEST_F(BasePointDrawing, TheOutlineIsADarkTranslucentLineTwoPixelsWide)
{
    StBPoints s;
    s.AddOrReplace(MakePoint(1, "Квадрат", 0, {{55.015f, 37.01f}, {55.025f, 37.01f}, {55.025f, 37.025f}, {55.015f, 37.025f}}));
    Picture pic(400, 400);
    ASSERT_EQ(DrawBasePoints(pic.dc(), kView, s), 1);
    // Across the left edge (x 57) and the top edge (y 150) through the middle of the square.
    struct Cut {
        const char* what;
        int x0, y0, dx, dy;
    } cuts[] = {{"left edge", 50, 200, 1, 0}, {"top edge", 100, 143, 0, 1}};
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.what);
        int dark = 0, r, g, b;
        for (int i = 0; i < 15; ++i) {
            pic.Rgb(c.x0 + i * c.dx, c.y0 + i * c.dy, &r, &g, &b);
            if (r < 120) {
                ++dark;
                // Black of alpha 100 over the fill or the map: never black, never the fill's blue.
                EXPECT_GT(r, 60);
                EXPECT_LT(b, 240);
            }
        }
        EXPECT_GE(dark, 2);
        EXPECT_LE(dark, 3);
        pic.Rgb(c.x0 + 14 * c.dx, c.y0 + 14 * c.dy, &r, &g, &b);
        EXPECT_NEAR(r, 135, 8) << "the fill inside the line";
    }
}

// Overlapping shapes of either turning sense are filled where they overlap, never cut out.
TEST_F(BasePointDrawing, OverlapsStayFilled)
{
    StBPoints s;
    s.AddOrReplace(MakeCircle(1, "Круг", 0, 55.02f, 37.035f, 0.008f));
    s.AddOrReplace(MakePoint(2, "Квадрат", 0, {{55.015f, 37.03f}, {55.025f, 37.03f}, {55.025f, 37.04f}, {55.015f, 37.04f}}));
    s.AddOrReplace(MakePoint(3, "Обратный", 0, {{55.018f, 37.033f}, {55.018f, 37.037f}, {55.022f, 37.037f}, {55.022f, 37.033f}}));
    Picture pic(400, 400);
    EXPECT_EQ(DrawBasePoints(pic.dc(), kView, s), 3);
    int r, g, b;
    pic.Rgb(200, 200, &r, &g, &b);  // inside all three
    EXPECT_LT(r, 200);
    EXPECT_GE(b, 245);
    pic.Rgb(180, 200, &r, &g, &b);  // inside the circle and the large square
    EXPECT_LT(r, 200);
    pic.Rgb(200, 140, &r, &g, &b);  // inside the circle only
    EXPECT_LT(r, 200);
}

TEST_F(BasePointDrawing, AShapeWithAPointOnTheMapIsDrawnAndOneWithoutIsNot)
{
    StBPoints s;
    // A triangle with one corner on the map and two far off it.
    s.AddOrReplace(MakePoint(1, "Край", 0, {{55.02f, 37.06f}, {55.1f, 37.2f}, {54.9f, 37.2f}}));
    Picture pic(400, 400);
    EXPECT_EQ(DrawBasePoints(pic.dc(), kView, s), 1);
    int r, g, b;
    pic.Rgb(398, 200, &r, &g, &b);
    EXPECT_LT(r, 200);
    StBPoints none;
    EXPECT_EQ(DrawBasePoints(pic.dc(), kView, none), 0);
    EXPECT_EQ(DrawBasePoints(0, kView, s), 0);
}

}  // namespace
