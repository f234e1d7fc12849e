// The real main program with the fetch pool plug-in against the simulator: another plug-in (the
// host probe) sends 505 through the host and gets the server's answer.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>

#include "Devices.h"
#include "Fetch.h"
#include "SimServer.h"
#include "probe_run.h"
#include "probe_sim.h"

using namespace tolvatest;

TEST(HostFetchPool, AnotherPluginsTextCommandIsAnsweredFromTheServer)
{
    ProbeServer server;
    SimServer& sim = server.sim;
    SimDevices devices;
    SimFetch fetch(&devices);
    fetch.Attach(sim);
    ASSERT_EQ(sim.Start(), 0);
    unsigned port = sim.Port();

    ProbeRun::Options o;
    o.scenarios = {"fetch505"};
    o.prepare = WithPluginAndLogin("fetchpool.dll", port, "oper", "s3cret");
    {
        // A run of its own: the shared runs have no fetch pool and no server.
        EndSharedRun();
        ProbeRun run(o);
        ASSERT_TRUE(run.Started()) << run.Why();
        ProbeRun::Result r = run.Run("fetch505", 120000);
        ASSERT_TRUE(r.ended) << r.failure;
        for (const std::string& c : r.checks)
            EXPECT_EQ(c.find(" FAIL "), std::string::npos) << c;
        EXPECT_EQ(r.checks.size(), 3u);
    }
    EXPECT_EQ(fetch.Served(), 2u) << "each echo reached the server once";
    sim.Stop();
}
