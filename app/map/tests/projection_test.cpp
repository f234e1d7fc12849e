/*
 * Checks the conversion between latitude and longitude and map units, in both directions. Each
 * test calls Init first, passing the latitude bounds, the longitude bounds, the Y extent, the X
 * extent and a kind, since every later result depends on them. Going forward and back must return
 * to the start; the latitude inverse is a stepwise search, so its step count and running time are
 * bounded as well.
 */
#include "projection.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Init does not keep each kind as given: 6 becomes 1, and 3, 4 and 5 become 2, while 0, 7 and 9
// stay unchanged. Tests that pass 4 therefore run as kind 2.
TEST(Projection, KindsAreFoldedAtInit) {
    struct Case {
        uint32_t given;
        int32_t stored;
    } cases[] = {{0, 0}, {1, 1}, {6, 1}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {7, 7}, {9, 9}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.given);
        Projection p;
        EXPECT_EQ(1, p.Init(55, 56, 37, 38, 1000, 2000, c.given));
        EXPECT_EQ(c.stored, p.Kind());
    }
}

TEST(Projection, EllipsoidalEdgesAndRoundTrips) {
    for (uint32_t kind : {0u, 7u, 1u}) {
        SCOPED_TRACE(kind);
        Projection p;
        p.Init(56.0, 56.027, 37.0, 37.048, 10000, 10000, kind);
        EXPECT_NEAR(0.0, p.LatInY(56.0), 1e-9);
        EXPECT_NEAR(10000.0, p.LatInY(56.027), 1e-6);
        // The forward and the offset factors differ in their last digits.
        double slack = 10000.0 / (0.048 * 0.017453292519444445) * 37.048 *
                       fabs(0.01745329238474369 - 0.017453292519444445);
        // The slack comes to about 0.06 units, because the tiny difference of the factors is
        // multiplied by the whole longitude, 37.048, and not by the offset from the western edge.
        EXPECT_NEAR(0.0, p.LonInX(37.0), slack + 1e-6);
        EXPECT_NEAR(10000.0, p.LonInX(37.048), slack + 1e-6);
        for (double lon = 37.0; lon <= 37.048; lon += 0.004) {
            double back = p.XInLon(p.LonInX(lon));
            EXPECT_NEAR(lon, back, 1e-6);
        }
        for (double y = 0; y <= 10000; y += 250) {
            double lat = p.YInLat(y);
            EXPECT_NEAR(y, p.LatInY(lat), 0.0010000001) << y;
        }
        EXPECT_GT(p.kmPerUnit, 0.0003f);  // about 3.3 km over a diagonal of 14142 units
        EXPECT_LT(p.kmPerUnit, 0.0004f);
    }
}

TEST(Projection, InverseOfAWholeCountryStaysWithinTheTolerance) {
    Projection p;
    p.Init(41.0, 70.0, 20.0, 60.0, 65535, 65535, 0);
    for (double y = 0; y <= 65535; y += 4096) {
        int steps = 0;
        double lat = p.YInLatCounted(y, &steps);
        EXPECT_NEAR(y, p.LatInY(lat), 0.0010000001) << y;
        EXPECT_LT(steps, 200) << y;
    }
}

TEST(Projection, SphericalWorld) {
    Projection p;
    p.Init(-85, 85, -180, 180, 500, 1024, 4);
    EXPECT_NEAR(0.0, p.LonInX(-180), 1e-3);
    EXPECT_NEAR(1024.0, p.LonInX(180), 1e-3);
    // The equator lies at half of the X extent, 1024 / 2 = 512; the Y extent of 500 plays no part
    // here.
    EXPECT_NEAR(512.0, p.LatInY(0), 1e-6);
    EXPECT_NEAR(0.0, p.YInLat(512), 1e-9);
    for (double lat = -80; lat <= 80; lat += 10) {
        double y = p.LatInY(lat);
        EXPECT_NEAR(lat, p.YInLat(y), 1e-3) << lat;  // 2.71828 stands in for e
    }
    // 768 is three quarters of 1024, so the longitude is 0.75 * 360 - 180 = 90.
    EXPECT_NEAR(90.0, p.XInLon(768), 1e-9);
    EXPECT_LT(p.LatInY(-60), p.LatInY(60));
}

TEST(Projection, ScreenInGeoTakesYFirst) {
    Projection p;
    p.Init(56.0, 56.027, 37.0, 37.048, 1024, 1280, 0);
    float lat = 0, lon = 0;
    p.ScreenInGeo(1024, 0, &lat, &lon);
    EXPECT_NEAR(56.027, lat, 1e-4);
    EXPECT_NEAR(37.0, lon, 1e-4);
    p.ScreenInGeo(0, 1280, &lat, &lon);
    EXPECT_NEAR(56.0, lat, 1e-4);
    EXPECT_NEAR(37.048, lon, 1e-4);
}

TEST(Projection, PointInViewIncludesTheEdges) {
    Projection p;
    p.Init(56.0, 57.0, 37.0, 38.0, 100, 100, 0);
    EXPECT_TRUE(p.PointInView(56.0f, 37.0f));
    EXPECT_TRUE(p.PointInView(57.0f, 38.0f));
    EXPECT_TRUE(p.PointInView(56.5f, 37.5f));
    EXPECT_FALSE(p.PointInView(55.99f, 37.5f));
    EXPECT_FALSE(p.PointInView(56.5f, 38.01f));
}

TEST(Projection, SearchOutsideTheAreaEndsWithinTheTimeLimit) {
    Projection p;
    p.Init(56.0, 56.027, 37.0, 37.048, 10000, 10000, 0);
    double stepBefore = p.InverseStep();
    DWORD t0 = GetTickCount();
    double lat = p.YInLat(1.0e7);  // far north of the area, towards the pole
    DWORD spent = GetTickCount() - t0;
    EXPECT_LT(spent, 1500u);
    EXPECT_FALSE(std::isinf(lat));
    // The step may shrink during a long search but must not grow, because later searches on the
    // same object use it again.
    EXPECT_LE(p.InverseStep(), stepBefore);
    // A search near the area still works after that.
    double y = p.LatInY(p.YInLat(5000));
    EXPECT_NEAR(5000, y, 0.0010000001);
}

}  // namespace
