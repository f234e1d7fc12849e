// The table of a view's rows answers the projection's own row for every latitude of the view:
// random ones, and the floats on either side of each row's edge, where a table made a little
// off would show. Views of a town, of most of the world, south of the equator, across it, one
// row high and none at all.
#include <windows.h>

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include "mapview.h"

namespace {

struct View {
    const char* what;
    int width, height;
    float south, west, north, east;
};

const View kViews[] = {
    {"a town", 1280, 1024, 56.0f, 37.0f, 56.027f, 37.048f},
    {"most of the world", 1600, 900, -60.0f, -170.0f, 75.0f, 170.0f},
    {"south of the equator", 800, 600, -34.1f, 18.3f, -33.9f, 18.6f},
    {"across the equator", 640, 480, -0.01f, 30.0f, 0.01f, 30.02f},
    {"one row high", 300, 1, 55.0f, 37.0f, 55.0001f, 37.01f},
    {"no height", 300, 200, 55.0f, 37.0f, 55.0f, 37.01f},
};

float Next(float f, int ulps)
{
    INT32 i;
    memcpy(&i, &f, sizeof i);
    // Positive floats step with their bits; negative ones the other way.
    i += f >= 0 ? ulps : -ulps;
    memcpy(&f, &i, sizeof f);
    return f;
}

TEST(RowTable, AnswersTheProjectionsRowForEveryLatitudeOfTheView)
{
    unsigned seed = 99;
    auto unit = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return ((seed >> 8) & 0xFFFFFF) / (double)0x1000000;
    };
    for (const View& v : kViews) {
        SCOPED_TRACE(v.what);
        MapView view(v.width, v.height, v.south, v.west, v.north, v.east);
        RowTable table;
        table.Enter(view);
        float lon = (v.west + v.east) / 2;
        int checked = 0, differ = 0;
        auto check = [&](float lat) {
            POINT want = {0, 0}, got = {0, 0};
            bool inWant = view.GeoToScreen(lat, lon, &want);
            bool inGot = table.Project(view, lat, lon, &got);
            ++checked;
            if (inWant != inGot || (inWant && (want.x != got.x || want.y != got.y))) {
                if (++differ <= 5)
                    ADD_FAILURE() << "latitude " << lat << ": " << (inWant ? want.y : -1) << " wanted, "
                                  << (inGot ? got.y : -1) << " answered";
            }
        };
        for (int i = 0; i < 20000; ++i)
            check((float)(v.south + (v.north - v.south) * unit()));
        // The edges of the rows: where the projection's row changes, and a float either side.
        float prev = v.north;
        LONG prevRow = view.ScreenY(prev);
        for (int i = 1; i <= 4000; ++i) {
            float lat = (float)(v.north - (v.north - v.south) * i / 4000.0);
            LONG row = view.ScreenY(lat);
            if (row != prevRow) {
                // Narrow the change down to neighbouring floats, then check around it.
                float hi = prev, lo = lat;
                for (int k = 0; k < 64 && Next(lo, 1) != hi; ++k) {
                    float mid = (float)(((double)hi + lo) / 2);
                    if (mid == hi || mid == lo)
                        break;
                    (view.ScreenY(mid) == prevRow ? hi : lo) = mid;
                }
                for (int d = -2; d <= 2; ++d) {
                    check(Next(lo, d));
                    check(Next(hi, d));
                }
            }
            prev = lat;
            prevRow = row;
        }
        // The view's own edges and just outside them.
        for (float lat : {v.south, v.north, Next(v.south, -1), Next(v.north, 1), Next(v.south, 1), Next(v.north, -1)})
            check(lat);
        check(NAN);
        table.Leave();
        EXPECT_EQ(0, differ) << "of " << checked;
    }
}

// One table serves views one after another: each is made anew for the view it is entered with.
TEST(RowTable, IsMadeAgainForAnotherView)
{
    RowTable table;
    MapView a(1280, 1024, 56.0f, 37.0f, 56.027f, 37.048f), b(1280, 1024, 56.01f, 37.0f, 56.02f, 37.048f);
    for (const MapView* v : {&a, &b, &a}) {
        table.Enter(*v);
        POINT want, got;
        ASSERT_TRUE(v->GeoToScreen(56.015f, 37.02f, &want));
        ASSERT_TRUE(table.Project(*v, 56.015f, 37.02f, &got));
        EXPECT_EQ(want.y, got.y);
        table.Leave();
    }
}

}  // namespace
