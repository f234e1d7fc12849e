// The real main program with the real events, fetch pool and history plug-ins against the
// simulator: the events plug-in's settings page reads the server's sensor-event settings through
// the fetch pool, a cancelled edit in the host's dialog writes nothing, a confirmed one reaches
// the server as block 145 on the history connection, whole (its length count + 6).
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "Devices.h"
#include "Fetch.h"
#include "Fleet.h"
#include "History.h"
#include "SimServer.h"
#include "probe_run.h"
#include "probe_sim.h"

using namespace tolvatest;

TEST(HostEvents, TheSettingsPageReadsAndWritesTheServersSensorEvents)
{
    ProbeFleetServer server;
    SimServer& sim = server.sim;
    SimFetch fetch(&server.devices);
    fetch.Attach(sim);
    ASSERT_EQ(sim.Start(), 0);
    std::string served = fetch.SensorEventBlock();

    ProbeRun::Options o;
    o.scenarios = {"eventspage"};
    o.probe = "hostprobe_beside";
    o.prepare = WithPluginsAndLogin({"pastview.dll", "fetchpool.dll", "alertnow.dll"}, sim.Port(), "oper", "s3cret");
    {
        EndSharedRun();
        ProbeRun run(o);
        ASSERT_TRUE(run.Started()) << run.Why();
        ASSERT_NO_FATAL_FAILURE(ExpectAllPassed(run.Run("eventspage", 180000)));
        // The write goes out on the history connection after the dialog closed.
        ASSERT_TRUE(WaitFor([&] { return !fetch.SensorEventWrites().empty(); }, 20000));
    }
    sim.Stop();
    std::vector<SimFetch::SensorEventWrite> writes = fetch.SensorEventWrites();
    ASSERT_EQ(writes.size(), 1u) << "the cancelled edit wrote nothing";
    EXPECT_TRUE(writes[0].kept) << "a whole block, its length count + 6";
    EXPECT_EQ(writes[0].block, served) << "confirmed without a change: the settings as they were";
}
