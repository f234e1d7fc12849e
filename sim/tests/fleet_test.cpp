// The simulator's fleet as a client sees it: block layouts, vehicles that keep to the streets,
// the settings, and the rights the server checks itself.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "Fleet.h"
#include "SimServer.h"
#include "simclient.h"
#include "support.h"

using tolvatest::WaitFor;

namespace {

// Talks to the fleet's server over a raw connection and reads its blocks byte by byte. Peer
// searches the units received so far: text replies as they are, and blocks as "data " units whose
// type byte follows the second space. The fixture's Start creates the fleet, gives oper three
// rights and guest none, starts the server and connects the peer. Replies arrive asynchronously,
// so the tests wait for one of them before they read the others. At and TextAt walk through a
// payload with a shared offset.
class Peer : public SimRawClient {
public:
    // The payload (after the type byte) of the first block of that type, or "".
    std::string BlockOf(unsigned char type)
    {
        for (const std::string& u : Units()) {
            if (u.compare(0, 5, "data ") != 0)
                continue;
            size_t sp = u.find(' ', 5);
            // A block with an empty payload also yields "", so callers cannot tell it from a block
            // that has not come.
            if (sp != std::string::npos && sp + 1 < u.size() && (unsigned char)u[sp + 1] == type)
                return u.substr(sp + 2);
        }
        return "";
    }
    bool Has(const std::string& text)
    {
        for (const std::string& u : Units())
            if (u == text)
                return true;
        return false;
    }
    bool Login(const char* user, const char* password)
    {
        const unsigned long version[4] = {0, 0, 0x1D, 1};
        Send(std::string("set_user_pass ") + user + " " + password + ";");
        Send(SimServer::LoginBlock(SESSION_KIND_ONLINE, version));
        // Waiting for either outcome lets a refused login fail at once and not only when the wait
        // runs out.
        return WaitFor([&] { return Has("welcome!") || Has("Error"); }) && Has("welcome!");
    }
};

class FleetServer : public ::testing::Test {
protected:
    void Start(const FleetSettings& s = FleetSettings())
    {
        fleet = new SimFleet(s);
        sim.SetListenPort(0);
        sim.AddUser("oper", "pw");
        sim.AddUser("guest", "pw");
        fleet->SetRights("oper", FLEET_RIGHT_ONLINE | FLEET_RIGHT_EVENTS | FLEET_RIGHT_REALTIME, 4);
        // The last argument is what the server later returns to this user for "get_param gu".
        fleet->SetRights("guest", 0, 1);
        fleet->Attach(sim);
        ASSERT_EQ(sim.Start(), 0);
        ASSERT_EQ(peer.CreateClient("127.0.0.1", sim.Port()), 0);
    }
    void TearDown() override
    {
        // The server is stopped before the fleet attached to it is deleted. A test that never
        // calls Start leaves fleet null, and the delete does nothing.
        peer.CloseAll();
        sim.Stop();
        delete fleet;
    }
    SimServer sim;
    SimFleet* fleet = 0;
    Peer peer;
};

// Copies the value out because fields follow each other without alignment, then moves off past it.
// The string must still hold sizeof(T) bytes at off.
template <class T>
T At(const std::string& s, size_t& off)
{
    T v;
    memcpy(&v, s.data() + off, sizeof(T));
    off += sizeof(T);
    return v;
}
// Reads up to the zero and steps over it: "bus" moves off by 4.
std::string TextAt(const std::string& s, size_t& off)
{
    std::string t = s.c_str() + off;
    off += t.size() + 1;
    return t;
}

TEST_F(FleetServer, TheFullListNamesEveryVehicleWithEveryField)
{
    Start();
    ASSERT_TRUE(peer.Login("oper", "pw"));
    // The protocol the server states in its information block (it may still be on its way).
    std::string info;
    ASSERT_TRUE(WaitFor([&] { return !(info = peer.BlockOf(1)).empty(); }));
    ASSERT_EQ(info.size(), 17u);
    EXPECT_GE((unsigned char)info[0], 29);
    // Both commands go out together. Once block 5 has come, block 3 is read without a wait, so the
    // test relies on the positions arriving before the chains.
    peer.Send("set_count_points 5;get_all_cur on se;");
    ASSERT_TRUE(WaitFor([&] { return !peer.BlockOf(5).empty(); }));
    std::string full = peer.BlockOf(3);
    size_t off = 0;
    unsigned items = 0;
    while (off < full.size()) {
        size_t start = off;
        WORD len = At<WORD>(full, off);
        // Records come in the fleet's own order, so the record count doubles as the vehicle index.
        FleetVehicle v = fleet->Vehicle(items);
        EXPECT_EQ(TextAt(full, off), v.name);
        EXPECT_EQ(At<INT32>(full, off), v.number);
        EXPECT_EQ(TextAt(full, off), v.object);
        EXPECT_EQ(At<BYTE>(full, off), 0);
        EXPECT_EQ(At<UINT32>(full, off), v.last.time);
        EXPECT_EQ(At<BYTE>(full, off), 1);
        EXPECT_FLOAT_EQ(At<float>(full, off), v.last.lat);
        // The length counts from the record's start and includes its own two bytes.
        off = start + len;  // the rest is the client's business; lengths must chain exactly
        ++items;
    }
    // A wrong length in the last record would leave off beyond the end, not on it.
    EXPECT_EQ(off, full.size());
    EXPECT_EQ(items, 50u);
    EXPECT_EQ(fleet->Subscribers(), 1);
    // Chains of five points each, oldest first, ten seconds apart.
    std::string ch = peer.BlockOf(5);
    off = 0;
    TextAt(ch, off);
    At<INT32>(ch, off);
    // After the name and number comes the count of points, the 5 asked for by set_count_points.
    ASSERT_EQ(At<WORD>(ch, off), 5);
}

TEST_F(FleetServer, VehiclesDriveAlongTheStreets)
{
    FleetSettings s;
    s.vehicles = 30;
    Start(s);
    for (int step = 0; step < 40; ++step) {
        fleet->Step(15);
        for (unsigned i = 0; i < fleet->Count(); ++i) {
            FleetVehicle v = fleet->Vehicle(i);
            // Positions are turned into street blocks from the origin, where a whole number means
            // a street. A block is 1.7 times as wide in degrees of longitude as in latitude.
            double gy = (v.last.lat - s.originLat) / s.blockDegrees;
            double gx = (v.last.lon - s.originLon) / (s.blockDegrees * 1.7);
            // One whole coordinate is enough, as a vehicle between crossings has a fraction in the
            // other: 3.0004 and 2.4 is on street 3, since 0.0004 is within the tolerance.
            bool onStreet = fabs(gy - floor(gy + 0.5)) < 1e-3 || fabs(gx - floor(gx + 0.5)) < 1e-3;
            ASSERT_TRUE(onStreet) << "vehicle " << i << " at " << gx << ", " << gy;
            ASSERT_GE(gx, -1e-3);
            // Streets are numbered from 0, so the last one is streets - 1.
            ASSERT_LE(gx, s.streets - 1 + 1e-3);
            ASSERT_GE(gy, -1e-3);
            ASSERT_LE(gy, s.streets - 1 + 1e-3);
        }
    }
}

TEST_F(FleetServer, FleetSizeIsBounded)
{
    // The size is held between 1 and 10000; a request outside that is moved to the nearer limit.
    struct Case {
        unsigned asked, got;
    } cases[] = {{0, 1}, {50, 50}, {10000, 10000}, {20000, 10000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        FleetSettings s;
        s.vehicles = c.asked;
        s.history = 2;
        SimFleet f(s);
        EXPECT_EQ(f.Count(), c.got);
    }
    EXPECT_EQ(FleetSettings().vehicles, 50u);
    EXPECT_TRUE(FleetSettings().eventExtension);
}

TEST_F(FleetServer, EventItemsCarryTheExtensionUnlessSwitchedOff)
{
    Start();
    std::string with = fleet->EventPayload(0, FLEET_EVENT_ALARM, 1, "a", "b");
    fleet->SetEventExtension(false);
    std::string without = fleet->EventPayload(0, FLEET_EVENT_ALARM, 1, "a", "b");
    ASSERT_GT(with.size(), without.size());
    // The extension is appended, so it starts where the shorter payload ends. Its length word does
    // not count itself: with n = 10 the payload grows by 12.
    size_t off = without.size();
    WORD n = At<WORD>(with, off);
    EXPECT_EQ(with.size(), without.size() + 2 + n);
    EXPECT_EQ(At<BYTE>(with, off), 7);
}

TEST_F(FleetServer, TheServerEnforcesTheRightsItself)
{
    Start();
    ASSERT_TRUE(peer.Login("guest", "pw"));
    peer.Send("get_all_cur on se;get_param gu;");
    ASSERT_TRUE(WaitFor([&] { return !peer.BlockOf(54).empty(); }));
    EXPECT_TRUE(peer.BlockOf(3).empty()) << "no positions without the right";
    EXPECT_TRUE(peer.Has("send_msg Нет прав: просмотр объектов онлайн"));
    EXPECT_TRUE(peer.Has("ret_param gu 1"));
    std::string rec = peer.BlockOf(54);
    ASSERT_EQ(rec.size(), (size_t)FLEET_USER_RECORD);
    EXPECT_EQ(rec[0], 0) << "an empty rights bitmap";
    // The refused request must not leave a subscription behind, and so an update reaches nobody.
    EXPECT_EQ(fleet->Subscribers(), 0);
    EXPECT_EQ(fleet->PushUpdates(5), 0);
    FleetVehicle v = fleet->Vehicle(0);
    // The get_param behind the set_param serves as a marker: its answer shows that the server has
    // already dealt with the change, so the unchanged service below means a refusal and not a
    // delay.
    peer.Send("set_param ol " + v.name + "_" + std::to_string(v.number) + " 1;get_param uf;");
    ASSERT_TRUE(WaitFor([&] { return peer.Has("ret_param uf 0"); }));
    EXPECT_EQ(fleet->Vehicle(0).service, 0);
    EXPECT_TRUE(peer.Has("send_msg Нет прав: режим реального времени"));
}

TEST_F(FleetServer, CommandsBeforeLoginAreRefused)
{
    Start();
    peer.Send("get_all_cur on;");
    ASSERT_TRUE(WaitFor([&] { return peer.Has("No authentication"); }));
    // The refusal must come alone, with no positions sent along with it.
    EXPECT_TRUE(peer.BlockOf(3).empty());
}

}  // namespace
