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
#include "probe_sim.h"

using namespace tolvatest;

TEST(HostRoutes, TheListFillsASelectedRouteIsFetchedOnceAndDrawnAndALaidRouteIsUploaded)
{
    ProbeServer server;
    SimServer& sim = server.sim;
    SimRoutes routes;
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
        ASSERT_NO_FATAL_FAILURE(ExpectAllPassed(run.Run("routes", 180000)));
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
