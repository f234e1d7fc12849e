// The real main program with the base route plug-in against the simulator: the host probe opens
// the plug-in's window from the menu, selects a straight route and finds it drawn on the demo
// town's view, selects it again, and lays a route of two clicks on the view; the simulator counts
// the point requests and keeps the uploaded route.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Routes.h"
#include "SimServer.h"
#include "probe_run.h"

using namespace tolvatest;

TEST(HostRoutes, TheListFillsASelectedRouteIsFetchedOnceAndDrawnAndALaidRouteIsUploaded)
{
    SimServer sim;
    SimRoutes routes;
    sim.SetListenPort(0);
    sim.AddUser("oper", "s3cret");
    // A straight route across the demo town's view, where the probe looks for it, and three of
    // the simulator's demo routes.
    SimRoute line;
    line.name = "Прямой";
    line.deviation = 50;
    line.stayTime = 10;
    for (int i = 0; i <= 6; ++i) {
        line.points.push_back(56.004f);
        line.points.push_back(37.0f + 0.005f * i);
    }
    ASSERT_EQ(routes.Add(line), 1);
    routes.AddDemo({}, 3, 56.02, 37.04);
    ASSERT_EQ(routes.Routes().size(), 4u);
    routes.Attach(sim);
    ASSERT_EQ(sim.Start(), 0);

    ProbeRun::Options o;
    o.scenarios = {"routes"};
    o.maps = true;
    o.prepare = WithPluginAndLogin("routebook.dll", sim.Port(), "oper", "s3cret");
    {
        EndSharedRun();
        ProbeRun run(o);
        ASSERT_TRUE(run.Started()) << run.Why();
        ProbeRun::Result r = run.Run("routes", 180000);
        ASSERT_TRUE(r.ended) << r.failure;
        for (const std::string& c : r.checks)
            EXPECT_EQ(c.find(" FAIL "), std::string::npos) << c;
        EXPECT_FALSE(r.checks.empty());
    }
    sim.Stop();
    EXPECT_EQ(routes.PointRequests(1), 1) << "the straight route's points, asked for once";
    EXPECT_GE(routes.ListRequests(), 2) << "the list at the start and again after the upload";
    std::vector<SimRoute> kept = routes.Routes();
    ASSERT_EQ(kept.size(), 5u);
    EXPECT_EQ(kept[4].name, "Проба");
    EXPECT_EQ(kept[4].points.size(), 4u) << "the two clicks";
    for (float v : kept[4].points)
        EXPECT_NE(v, 0.0f);
}
