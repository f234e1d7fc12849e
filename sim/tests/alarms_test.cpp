// The simulator's side of the alarm window: the arming history on an online connection and the
// operator's events on a history connection, kept and refused without the right; base point
// events reach the fleet's event subscribers with the base point as sensor.
#include <gtest/gtest.h>

#include <string>

#include "Alarms.h"
#include "BasePoints.h"
#include "Fleet.h"
#include "SimServer.h"
#include "TCPSession.h"
#include "simclient.h"
#include "support.h"

using tolvatest::WaitFor;

namespace {

// Two tests run a live server through AlarmLink and talk to it as clients; the other two call
// SimAlarms and SimBasePoints directly and take the resulting bytes apart. AlarmLink listens on a
// port the system picks, and denies guest the right and attaches the fleet and alarms before the
// server starts. The destructor stops the server while the fleet and alarms attached to it still
// exist.
struct AlarmLink {
    SimServer sim;
    SimFleet fleet;
    SimAlarms alarms{&fleet};
    AlarmLink()
    {
        sim.SetListenPort(0);
        sim.AddUser("oper", "o");
        sim.AddUser("guest", "g");
        alarms.Deny("guest");
        fleet.Attach(sim);
        alarms.Attach(sim);
        EXPECT_EQ(0, sim.Start());
    }
    ~AlarmLink() { sim.Stop(); }
};

TEST(SimAlarms, OperatorEventsAreKeptAndRefusedWithoutTheRight)
{
    AlarmLink link;
    static const char* const words[] = {"send_msg", "ok", 0};
    struct Row {
        const char* user;
        const char* pass;
        bool refused;
    } rows[] = {{"oper", "o", false}, {"guest", "g", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.user);
        SimHistoryClient history;
        history.words = words;
        ASSERT_TRUE(history.LogIn(link.sim.Port(), row.user, row.pass));
        std::string command = "sensor_event truck,7,Оператор,1,4,Вызов оперативной группы\001ГБР-1,128;";
        // Only a refusal is waited for as an answer. An accepted event is just sent, and its
        // arrival shows in the kept commands below.
        if (row.refused)
            EXPECT_EQ(history.Wait(command.data(), (unsigned long)command.size()), "send_msg Нет прав: действия оператора");
        else
            history.client.SendCmd(command.c_str());
        // Both rows share one server, so the first user's command is still kept during the second
        // row; comparing the user tells the new command from the old one.
        ASSERT_TRUE(WaitFor([&] {
            auto c = link.alarms.Commands();
            return !c.empty() && c.back().user == row.user;
        }));
        SimOperatorCommand last = link.alarms.Commands().back();
        // The command is kept without its closing semicolon, also when it was refused.
        EXPECT_EQ(last.text, command.substr(0, command.size() - 1));
        EXPECT_EQ(last.refused, row.refused);
        EXPECT_EQ(last.kind, SESSION_KIND_HISTORY);
    }
}

TEST(SimAlarms, TheArmingHistoryAnswersAsBlock143)
{
    AlarmLink link;
    link.alarms.AddArming(4711, "2026-12-17 16:10:00", "Постановка на охрану");
    TCPSession online(SessionPreset(SESSION_KIND_ONLINE));
    ASSERT_EQ(online.Connect("127.0.0.1", (unsigned short)link.sim.Port()), 0);
    online.Login("oper", "o");
    // The login is answered asynchronously, so the request must not go out before it has
    // succeeded.
    ASSERT_TRUE(WaitFor([&] { return online.IsLoggedIn(); }));
    unsigned char types[] = {143};
    SessionWait w;
    w.blockTypes = types;
    w.blockTypeCount = 1;
    SessionReply reply;
    const char ask[] = "get_evnt 5 4711 254 4 2026-12-04 10:00:00 2026-12-18 10:00:00;";
    // The length leaves out the literal's terminating zero. The arming of 17 December lies inside
    // the period asked for, 4 to 18 December.
    ASSERT_EQ(online.SendWait(ask, sizeof ask - 1, w, 5000, &reply), SESSION_WAIT_ANSWERED);
    std::string body((const char*)reply.bytes.GetData(), reply.bytes.GetLength());
    // An octal escape takes at most three digits, so \0014711 is the byte 1 followed by the text
    // 4711. Byte 1 closes each field and byte 2 the record.
    EXPECT_EQ(body, std::string("2026-12-17 16:10:00\0014711\001Постановка на охрану\001\002"));
    online.Close();
}

TEST(SimAlarms, BasePointNamesComeFromTheWireForm)
{
    // The explicit lengths keep the zero bytes in the string. The count byte 2 stands for two
    // 8-byte entries, here the 16 x, so the name starts at 2 + 4 + 1 + 16 + 8 = 31 and ends at the
    // next zero.
    std::string wire = std::string("\0\0", 2) + std::string("\1\0\0\0", 4) + std::string(1, '\2') + std::string(16, 'x') +
                       std::string(8, '\0') + "Склад 1" + std::string(1, '\0') + "rest";
    EXPECT_EQ(SimAlarms::BasePointName(wire), "Склад 1");
    // Twenty bytes end inside the entries, before any name; the result is empty.
    EXPECT_EQ(SimAlarms::BasePointName(wire.substr(0, 20)), "");
}

TEST(SimAlarms, TheDemoBasePointsExpectTheFleetsVehiclesAndTheirEventsCarryTheTask)
{
    SimFleet fleet;
    // no
    SimBasePoints points;
    points.AddDemo({}, 8);
    const UINT32 planned = SimAlarms::PackedNow(10);
    points.AddDemoTasks(fleet, 5, planned);
    std::vector<std::string> wires = points.Records();
    ASSERT_EQ(wires.size(), 8u);
    for (size_t i = 0; i < wires.size(); ++i) {
        SCOPED_TRACE(i);
        // Byte 6 counts the 8-byte entries before the name, so the name's offset differs from
        // record to record.
        const std::string& w = wires[i];
        // After the name: sensors (2), the stay (3), the task count and the entry size.
        size_t at = 2 + 4 + 1 + (size_t)(unsigned char)w[6] * 8 + 8;
        at = w.find('\0', at) + 1 + 2 + 3;
        ASSERT_LE(at + 4, w.size());
        UINT16 count, size;
        memcpy(&count, w.data() + at, 2);
        memcpy(&size, w.data() + at + 2, 2);
        // The entry size is 44 even in a record without tasks.
        EXPECT_EQ(size, 44);
        // The length is stored low byte first and does not count its own two bytes: a record of
        // 100 bytes says 98.
        unsigned L = (unsigned char)w[0] | ((unsigned char)w[1] << 8);
        EXPECT_EQ(2 + L, w.size()) << "the record's length covers its tasks";
        if (i >= 5) {
            EXPECT_EQ(count, 0);
            continue;
        }
        ASSERT_EQ(count, 1);
        ASSERT_EQ(at + 4 + 44, w.size());
        const char* task = w.data() + at + 4;
        // Point i expects vehicle i, wrapping round if the fleet has fewer vehicles than there are
        // points.
        FleetVehicle v = fleet.Vehicle((unsigned)(i % fleet.Count()));
        INT32 number;
        UINT32 arrival;
        UINT16 stay;
        memcpy(&number, task + 20, 4);
        memcpy(&arrival, task + 24, 4);
        memcpy(&stay, task + 28, 2);
        // The name field has 20 bytes, so a longer name is cut to 19 and a zero follows. The
        // number is at 20, the arrival at 24 and the stay at 28.
        EXPECT_EQ(std::string(task, strnlen(task, 20)), v.name.substr(0, 19));
        EXPECT_EQ(number, v.number);
        EXPECT_EQ(arrival, planned);
        EXPECT_EQ(stay, 30);
    }
    // The demo's base point events, turn after turn through the points with a task.
    for (unsigned turn = 0; turn < 7; ++turn) {
        // Seven turns over five points with a task wrap round: turn 5 is point 0 again and turn 6
        // is point 1.
        SCOPED_TRACE(turn);
        unsigned vehicle = 99;
        std::string name;
        UINT32 when = 0;
        ASSERT_TRUE(points.DemoTask(turn, &vehicle, &name, &when));
        EXPECT_EQ(vehicle, (turn % 5) % fleet.Count());
        EXPECT_EQ(name, SimAlarms::BasePointName(wires[turn % 5]));
        EXPECT_EQ(when, planned);
    }
    SimBasePoints none;
    unsigned vehicle;
    std::string name;
    UINT32 when;
    EXPECT_FALSE(none.DemoTask(0, &vehicle, &name, &when));
}

}  // namespace
