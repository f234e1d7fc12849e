// The real main program with the base point plug-in against the simulator: the host probe opens
// its window from the menu, lays a circle on the demo town's view and deletes three base points
// (the server refusing the second) through the window; the server's own deletes stand aside, so
// only what was asked of it is checked.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "BasePoints.h"
#include "SimServer.h"
#include "probe_run.h"
#include "probe_sim.h"

using namespace tolvatest;

TEST(HostBasePoints, TheListFillsACircleLaidOnTheMapIsStoredAndARefusedDeleteKeepsItsRow)
{
    ProbeServer server;
    SimServer& sim = server.sim;
    SimBasePoints points;
    // Five base points in the demo town, circles and squares by turns.
    for (int i = 0; i < 5; ++i) {
        SimBasePoint p;
        p.name = "Пункт " + std::to_string(i + 1);
        double lat = 56.003 + 0.004 * i;
        if (i % 2)
            p.points = {{lat, 37.01}, {lat + 0.001, 37.01}};
        else
            p.points = {{lat, 37.01}, {lat + 0.002, 37.01}, {lat + 0.002, 37.014}, {lat, 37.014}};
        points.Add(p);
    }
    points.Attach(sim);
    // The deletes asked of the server, in order; it refuses 3.
    std::vector<int> asked;
    CRITICAL_SECTION lock;
    InitializeCriticalSection(&lock);
    sim.AddCommand(SESSION_KIND_BASEPOINTS, "del_pnb", [&](SimRequest& r) {
        int id = atoi(r.rest);
        EnterCriticalSection(&lock);
        asked.push_back(id);
        LeaveCriticalSection(&lock);
        r.Reply(id == 3 ? "err;" : "ok;");
    });
    ASSERT_EQ(sim.Start(), 0);
    unsigned port = sim.Port();

    ProbeRun::Options o;
    o.scenarios = {"basepoints"};
    o.maps = true;
    o.prepare = WithPluginAndLogin("anchorsites.dll", port, "oper", "s3cret");
    {
        EndSharedRun();
        ProbeRun run(o);
        ASSERT_TRUE(run.Started()) << run.Why();
        ASSERT_NO_FATAL_FAILURE(ExpectAllPassed(run.Run("basepoints", 180000)));
    }
    sim.Stop();
    DeleteCriticalSection(&lock);
    EXPECT_EQ(asked, (std::vector<int>{1, 3, 5}));
    // The circle stored after the five.
    std::vector<std::string> records = points.Records();
    ASSERT_EQ(records.size(), 6u);
    ASSERT_GE(records[5].size(), 7u);
    EXPECT_EQ((unsigned char)records[5][6], 2) << "a circle: its centre and a point on it";
}
