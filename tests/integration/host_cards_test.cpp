// The real main program with the real history and card plug-ins against the simulator: the card
// window lists the fleet's devices, a card comes from the server and shows, a changed card is
// saved and read back from the server; once the user has lost the card right on the server, a
// save is refused with the server's "Нет прав" and the stored card stays as it was.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "Cards.h"
#include "Devices.h"
#include "Fleet.h"
#include "History.h"
#include "SimServer.h"
#include "probe_run.h"
#include "probe_sim.h"

using namespace tolvatest;

namespace {

// The cards of the fleet's vehicles whose body holds text.
int CardsHolding(SimCards& cards, SimFleet& fleet, const std::string& text)
{
    int n = 0;
    for (unsigned i = 0; i < fleet.Count(); ++i) {
        FleetVehicle v = fleet.Vehicle(i);
        if (cards.Body(v.name.c_str(), (UINT32)v.number).find(text) != std::string::npos)
            ++n;
    }
    return n;
}

}  // namespace

TEST(HostCards, TheCardWindowFetchesSavesAndReadsBackAndARefusedSaveKeepsTheCard)
{
    ProbeFleetServer server;
    SimServer& sim = server.sim;
    SimFleet& fleet = server.fleet;
    SimDevices& devices = server.devices;
    SimCards cards(&devices);
    cards.AddDemoCards(fleet);
    cards.Attach(sim);
    ASSERT_EQ(sim.Start(), 0);
    unsigned port = sim.Port();

    ProbeRun::Options o;
    o.scenarios = {"cardwindow", "cardrefused"};
    o.probe = "hostprobe_beside";
    o.prepare = WithPluginsAndLogin({"pastview.dll", "dossier.dll"}, port, "oper", "s3cret");
    {
        EndSharedRun();
        ProbeRun run(o);
        ASSERT_TRUE(run.Started()) << run.Why();
        ExpectAllPassed(run.Run("cardwindow", 180000));
        EXPECT_EQ(CardsHolding(cards, fleet, "Д-7777"), 1) << "the saved contract is on the server";
        // The card right taken from the user on the server; the user record still has it.
        devices.SetRights("oper", 0xFFFFFFFFu & ~SIMCARD_RIGHT_CARDS);
        ExpectAllPassed(run.Run("cardrefused", 120000));
    }
    sim.Stop();
    EXPECT_EQ(CardsHolding(cards, fleet, "Д-6666"), 0);
    EXPECT_EQ(CardsHolding(cards, fleet, "Д-7777"), 1);
}
