// The simulator of the host tests: on a free loopback port with the user "oper" / "s3cret", and
// for the tests beside the real history plug-in a fleet of five vehicles (the probe's scenarios
// expect five) with every right, its device information and its history, attached in that order.
// A test attaches the kinds it adds after these and starts the simulator itself.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include "Devices.h"
#include "Fleet.h"
#include "History.h"
#include "SimServer.h"

namespace tolvatest {

struct ProbeServer {
    ProbeServer()
    {
        sim.SetListenPort(0);
        sim.AddUser("oper", "s3cret");
    }
    SimServer sim;
};

struct ProbeFleetServer : ProbeServer {
    ProbeFleetServer()
    {
        fleet.SetRights("oper", 0xFFFFFFFFu, 1);
        devices.SetRights("oper", 0xFFFFFFFFu);
        fleet.Attach(sim);
        devices.Attach(sim);
        history.Attach(sim);
    }
    static FleetSettings Five()
    {
        FleetSettings settings;
        settings.vehicles = 5;
        return settings;
    }
    SimFleet fleet{Five()};
    SimDevices devices;
    SimHistory history{&fleet, &devices};
};

}  // namespace tolvatest
