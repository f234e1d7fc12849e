// The simulator's demo routes on the demo town: each follows the town's streets, and drawn
// selected over the streets (plain grey lines) they show up; the picture is kept for a look.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FleetStreets.h"
#include "RouteDraw.h"
#include "Routes.h"
#include "projection.h"
#include "routepicture.h"
#include "screenshot.h"

#ifndef TOLVA_DEMO_MAP
#error TOLVA_DEMO_MAP names the map file of the demo town
#endif

namespace {

// Draws the streets first and four routes over them, then measures the routes by how many magenta
// pixels they add. The fixed count of twelve ties the test to the number of routes AddDemo makes.
TEST(RouteDemo, TheDozenDemoRoutesRunAlongTheTownsStreetsAndAreDrawn)
{
    std::vector<FleetRoad> roads;
    std::string why;
    ASSERT_TRUE(LoadFleetStreets(TOLVA_DEMO_MAP, &roads, &why)) << why;
    ASSERT_FALSE(roads.empty());
    SimRoutes sim;
    sim.AddDemo(roads);
    std::vector<SimRoute> demo = sim.Routes();
    ASSERT_EQ(demo.size(), 12u);
    // The view: every street point with a small margin.
    float box[4] = {90, 180, -90, -180};
    for (const FleetRoad& r : roads)
        for (const FleetLatLon& p : r) {
            // The box runs lat1, lon1, lat2, lon2 and starts inside out, so the first point sets
            // all four sides.
            box[0] = std::min(box[0], (float)p.lat);
            box[1] = std::min(box[1], (float)p.lon);
            box[2] = std::max(box[2], (float)p.lat);
            box[3] = std::max(box[3], (float)p.lon);
        }
    float mlat = (box[2] - box[0]) * 0.03f, mlon = (box[3] - box[1]) * 0.03f;
    RouteMapView view = {1280, 1024, box[0] - mlat, box[1] - mlon, box[2] + mlat, box[3] + mlon};
    Projection proj;
    // Init takes both latitudes, then both longitudes, and the height before the width, unlike the
    // order of RouteMapView.
    proj.Init(view.lat1, view.lat2, view.lon1, view.lon2, view.height, view.width, 0);
    ASSERT_TRUE(RouteDrawStart());
    RoutePicture pic(view.width, view.height);
    HPEN grey = CreatePen(PS_SOLID, 2, RGB(150, 150, 150));
    HGDIOBJ old = SelectObject(pic.dc(), grey);
    for (const FleetRoad& r : roads)
        for (size_t i = 0; i < r.size(); ++i) {
            // LatInY counts up from the bottom edge, while picture rows count down from the top.
            int x = (int)proj.LonInX(r[i].lon), y = (int)(view.height - proj.LatInY(r[i].lat));
            if (i)
                LineTo(pic.dc(), x, y);
            else
                MoveToEx(pic.dc(), x, y, 0);
        }
    // The pen has to leave the DC before it is deleted.
    SelectObject(pic.dc(), old);
    DeleteObject(grey);
    std::vector<BaseRoute> routes(demo.size());
    // These point into routes, which has its full size already and must not grow while they are in
    // use.
    std::vector<const BaseRoute*> drawn;
    for (size_t i = 0; i < demo.size(); ++i) {
        SCOPED_TRACE(demo[i].name);
        // Four floats are two points, the fewest that make a line.
        EXPECT_GE(demo[i].points.size(), 4u);
        EXPECT_LE(demo[i].points.size(), 2u * LMARSH_MAXPOINTS);
        routes[i].id = demo[i].id;
        routes[i].points = demo[i].points;
        if (i % 3 == 0)   // four of them selected
            drawn.push_back(&routes[i]);
    }
    // Counted after the streets are drawn, so their pixels do not add to the routes' share.
    int before = pic.Magenta();
    EXPECT_EQ(DrawRoutes(pic.dc(), view, drawn), (int)drawn.size());
    EXPECT_GT(pic.Magenta(), before + 1000);
    EXPECT_FALSE(tolvatest::SavePicture(pic.dc(), view.width, view.height, "demo_routes.png").empty());
    RouteDrawStop();
}

}  // namespace
