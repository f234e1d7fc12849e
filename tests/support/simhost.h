// The plug-in test host with the simulator started per test: a fleet on a free loopback port and
// the user "oper" / "s3cret" with the online, events, commands and real-time rights. For test
// programs that link the simulator library.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "Fleet.h"
#include "SimServer.h"
#include "pluginhost.h"

namespace tolvatest {

class PluginSimTest : public ::testing::Test {
protected:
    explicit PluginSimTest(unsigned vehicles = 20) { m_settings.vehicles = vehicles; }
    void SetUp() override
    {
        m_fleet.reset(new SimFleet(m_settings));
        m_sim.SetListenPort(0);
        m_sim.SetRecording(false);
        m_sim.AddUser("oper", "s3cret");
        m_fleet->SetRights("oper", FLEET_RIGHT_ONLINE | FLEET_RIGHT_EVENTS | FLEET_RIGHT_COMMANDS | FLEET_RIGHT_REALTIME,
                           7);
        m_fleet->Attach(m_sim);
        ASSERT_EQ(m_sim.Start(), 0) << "the simulator did not start";
    }
    void TearDown() override
    {
        m_host.Unload();
        m_sim.Stop();
        m_fleet.reset();
    }
    unsigned short Port() const { return m_sim.Port(); }

    FleetSettings m_settings;
    SimServer m_sim;
    std::unique_ptr<SimFleet> m_fleet;
    PluginHost m_host;
};

}  // namespace tolvatest
