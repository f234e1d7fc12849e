// The event history client against the simulator over loopback, and its block readers: the
// login and what follows it, the device list, the year and month replies, both request forms,
// and the day's copy handed to the window.
#include <gtest/gtest.h>

#include <string.h>

#include "ZorbHelpers.h"
#include "elhost.h"

using eltest::Host;
using eltest::Link;
using eltest::Recorder;
using tolvatest::WaitFor;

namespace {

using tolvatest::Put16;
using tolvatest::Put32;
const auto Head = tolvatest::DeviceHead;
std::string Keys(std::initializer_list<const char*> keys)
{
    std::string s;
    for (const char* k : keys)
        s += std::string(k) + std::string(1, '\0');
    return s + std::string(1, '\0');
}
void Feed(TCPEvents& c, unsigned char type, const std::string& p)
{
    c.InData(type, (const unsigned char*)p.data(), (unsigned long)p.size());
}
const MSQYear* Years(TCPEvents& c, const char* name, unsigned long number)
{
    OndrelDev* d = c.GetDevices()->Find(name, number);
    return d ? (const MSQYear*)d->myear : 0;
}

}  // namespace

TEST(EventLogClient, LogsInAsTheEventKindThenAsksForTheDevicesAndSetsTheOffset)
{
    Link l;
    ASSERT_TRUE(l.Start());
    ASSERT_TRUE(WaitFor([&] { return l.Units().size() >= 4; }));
    std::vector<std::string> u = l.Units();
    EXPECT_EQ(0u, u[0].find("set_user_pass oper pw"));
    EXPECT_EQ("block 1", u[1]);
    EXPECT_EQ("get_baseevents 10800", u[2]);   // three hours east of UTC, in seconds
    EXPECT_EQ("set_param gr 10800", u[3]);
    SimSession s;
    ASSERT_TRUE(l.sim.GetSession(l.sim.Serials()[0], &s));
    EXPECT_EQ(SESSION_KIND_EVENTLOG, s.clientKind);
    // Every device of the list was offered to the online plug-in, which gave its server id.
    EXPECT_EQ(l.fleet.Count(), Host::Get().Count(PM_CHECKONLINEDEV));
    for (unsigned i = 0; i < l.fleet.Count(); ++i) {
        FleetVehicle v = l.fleet.Vehicle(i);
        OndrelDev* d = l.client.GetDevices()->Find(v.name.c_str(), (unsigned long)v.number);
        ASSERT_NE(nullptr, d) << v.name;
        EXPECT_EQ((INT32)v.deviceId, d->id);
        EXPECT_TRUE(l.client.HasServerId(d));
    }
}

TEST(EventLogClient, TheDeviceListAddsEachDeviceOnceAndTellsTheWindowOnlyOfNewOnes)
{
    TCPEvents c;
    Recorder w;
    c.SetWindow(w.hwnd);
    Feed(c, 39, Keys({"Bus_42", "Van_7"}));
    EXPECT_EQ(2u, c.GetDevices()->Count());
    EXPECT_EQ(1u, w.Count(WM_EVENTLOG_EMPTY));
    EXPECT_EQ(1u, w.Count(WM_EVENTLOG_TABLE));
    // Listed again, twice in the same block: nothing is added and the window hears nothing.
    Feed(c, 39, Keys({"Bus_42", "Bus_42"}));
    EXPECT_EQ(2u, c.GetDevices()->Count());
    EXPECT_EQ(1u, w.Count(WM_EVENTLOG_TABLE));
    // The list stops at the first key without '_'; a name over 25 characters is refused there too.
    Feed(c, 39, Keys({"Car_1", "broken", "Car_2"}));
    EXPECT_NE(nullptr, c.GetDevices()->Find("Car", 1));
    EXPECT_EQ(nullptr, c.GetDevices()->Find("Car", 2));
    Feed(c, 39, Keys({"ABCDEFGHIJKLMNOPQRSTUVWXYZ_5"}));
    EXPECT_EQ(3u, c.GetDevices()->Count());
    // Without the online plug-in no device has a server id.
    EXPECT_FALSE(c.HasServerId(c.GetDevices()->Find("Bus", 42)));
    c.SetWindow(0);
}

TEST(EventLogClient, YearAndMonthRepliesFillTheYearTable)
{
    struct Row {
        const char* what;
        std::vector<std::pair<unsigned char, std::string>> blocks;
        int entries;              // year entries with a year, -1: no table
        int year0;                // the first entry's year (since 2000)
        unsigned monthsMarked;    // bit m: a day of month m is flagged in entry 0
        int marchDay3;            // day 3 of March in entry 0: its flag
        size_t windowCalls;       // 21026 messages
    };
    std::string march(372, '\0');
    march[2 * 12] = 1;   // day 3
    auto month = [&](WORD code) { std::string s = Head("Bus", 42); Put16(s, code); return s + march; };
    auto years = [&](std::vector<UINT32> w) { std::string s = Head("Bus", 42); for (UINT32 x : w) Put32(s, x); return s; };
    std::vector<UINT32> eleven;
    for (UINT32 y = 10; y < 21; ++y)
        eleven.push_back(y | (1u << 16));
    const Row rows[] = {
        {"2024 with January and March", {{40, years({24 | (5u << 16)})}}, 1, 24, 5, 0, 1},
        {"the newer type alike", {{140, years({24 | (5u << 16)})}}, 1, 24, 5, 0, 1},
        {"then March's days", {{140, years({24 | (5u << 16)})}, {141, month(2024 * 16 + 3)}}, 1, 24, 5, 1, 2},
        {"the older month type", {{40, years({24 | (4u << 16)})}, {41, month(2024 * 16 + 3)}}, 1, 24, 4, 1, 2},
        {"a month of an unknown year is ignored", {{40, years({24 | (5u << 16)})}, {41, month(2023 * 16 + 3)}}, 1, 24, 5, 0, 1},
        {"month 13 is ignored", {{40, years({24 | (5u << 16)})}, {41, month(2024 * 16 + 13)}}, 1, 24, 5, 0, 1},
        {"a code of 15 or less is ignored", {{40, years({0 | (5u << 16)})}, {41, month(15)}}, 0, 0, 5, 0, 1},
        {"more than ten years: the first ten", {{40, years(eleven)}}, 10, 10, 1, 0, 1},
        {"no year word: no table", {{40, years({})}}, -1, 0, 0, 0, 1},
        {"an unknown device", {{40, Head("Nobody", 1) + std::string(4, '\x18')}}, -1, 0, 0, 0, 0},
        {"too short for the number", {{40, std::string("Bus\0\1", 5)}}, -1, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        TCPEvents c;
        Recorder w;
        Feed(c, 39, Keys({"Bus_42"}));
        c.SetWindow(w.hwnd);
        for (const auto& b : r.blocks)
            Feed(c, b.first, b.second);
        const MSQYear* y = Years(c, "Bus", 42);
        EXPECT_EQ(r.windowCalls, w.Count(WM_EVENTLOG_YEARS));
        c.SetWindow(0);
        if (r.entries < 0) {
            EXPECT_EQ(nullptr, y);
            continue;
        }
        ASSERT_NE(nullptr, y);
        int used = 0;
        for (int k = 0; k < MAX_MSQYEAR; ++k)
            used += y[k].year != 0;
        EXPECT_EQ(r.entries, used);
        EXPECT_EQ(r.year0, y[0].year);
        unsigned marked = 0;   // months with a flagged day
        for (int m = 0; m < 12; ++m)
            for (int d = 0; d < 31; ++d)
                marked |= (y[0].months[m][d * 12] ? 1u : 0u) << m;
        EXPECT_EQ(r.monthsMarked, marked);
        EXPECT_EQ(r.marchDay3, y[0].months[2][24]);
    }
}

TEST(EventLogClient, RequestsNameTheDeviceByServerIdOrByItsKey)
{
    TCPEvents c;
    Feed(c, 39, Keys({"Bus_42"}));
    OndrelDev* bus = c.GetDevices()->Find("Bus", 42);
    ASSERT_NE(nullptr, bus);
    char cmd[128];
    c.SetFormat(0);
    ASSERT_TRUE(c.DayCommand(bus, 2024, 3, 3, cmd, sizeof cmd));
    EXPECT_STREQ("get_eventsymd Bus_000042 2024 3 3;", cmd);
    ASSERT_TRUE(c.YearsCommand(bus, cmd, sizeof cmd));
    EXPECT_STREQ("get_eventsyears Bus_000042;", cmd);
    ASSERT_TRUE(c.MonthCommand(bus, 2024, 3, cmd, sizeof cmd));
    EXPECT_STREQ("get_eventsym Bus_000042 2024 3;", cmd);
    // The newer form needs the server id, which only the online plug-in gives: none is invented.
    c.SetFormat(1);
    EXPECT_FALSE(c.DayCommand(bus, 2024, 3, 3, cmd, sizeof cmd));
    EXPECT_FALSE(c.YearsCommand(bus, cmd, sizeof cmd));
    EXPECT_EQ(0, c.RequestYears(bus));

    // Names a command must not carry, and a key cut to 24 characters.
    struct Name {
        const char* name;
        bool sendable;
    };
    const Name names[] = {{"a b", false}, {"a;b", false}, {"a\tb", false}, {"", false}, {"Truck", true}};
    c.SetFormat(0);
    for (const Name& n : names) {
        SCOPED_TRACE(n.name);
        OndrelDev d;
        memset(&d, 0, sizeof d);
        CopyText(d.name, sizeof d.name, n.name);
        d.number = 5;
        EXPECT_EQ(n.sendable, c.YearsCommand(&d, cmd, sizeof cmd));
    }
    OndrelDev longName;
    memset(&longName, 0, sizeof longName);
    CopyText(longName.name, sizeof longName.name, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    longName.number = 7;
    char key[64];
    TCPEvents::DeviceKey(longName, key, sizeof key);
    EXPECT_STREQ("ABCDEFGHIJKLMNOPQRSTUVWX", key);
}

TEST(EventLogClient, BothFormsBringTheYearsMonthsAndADayFromTheServer)
{
    for (unsigned long format : {1ul, 0ul}) {
        SCOPED_TRACE(format);
        Link l;
        Recorder w;
        l.client.SetWindow(w.hwnd);
        l.client.SetFormat(format);
        ASSERT_TRUE(l.Start());
        FleetVehicle v = l.fleet.Vehicle(3);
        OndrelDev* d = l.client.GetDevices()->Find(v.name.c_str(), (unsigned long)v.number);
        ASSERT_NE(nullptr, d);
        ASSERT_EQ(1, l.client.RequestYears(d));
        ASSERT_TRUE(WaitFor([&] { return d->myear != 0; }));
        const MSQYear* y = (const MSQYear*)d->myear;
        EXPECT_EQ(24, y[0].year);
        EXPECT_EQ(1, y[0].months[2][0]);   // March 2024
        ASSERT_EQ(1, l.client.RequestMonth(d, 2024, 3));
        ASSERT_TRUE(WaitFor([&] { return y[0].months[2][2 * 12 + 4] != 0; }));   // 3 March: its first time
        ASSERT_EQ(1, l.client.RequestDay(d, 2024, 3, 3));
        ASSERT_TRUE(WaitFor([&] { return !w.days.empty(); }));
        EXPECT_TRUE(l.Sent(format ? "get_evnt 3 " + std::to_string(v.deviceId) + " 2024 3 3;"
                                  : "get_eventsymd " + v.name + "_" + std::string(6 - std::to_string(v.number).size(), '0') +
                                        std::to_string(v.number) + " 2024 3 3;"));
        // The day came as a copy of its own, the wait ended first; the record layout for the
        // newer form, the text layout for the older one.
        EXPECT_EQ(1u, w.Count(WM_EVENTLOG_DAYDONE));
        EXPECT_EQ(format ? '1' : '0', w.days[0][0]);
        EXPECT_NE(std::string::npos, w.days[0].find("Тревога"));
        if (format)
            EXPECT_EQ(1u, Host::Get().Count(PM_SETPROGRESS));
        l.client.SetWindow(0);
    }
}

TEST(EventLogClient, ADeviceTheOnlinePluginDoesNotKnowGetsNoNewerRequest)
{
    Link l;
    l.log.AddDevice("Ghost", 99);
    l.client.SetFormat(1);
    l.client.Start("127.0.0.1", l.sim.Port(), "oper", "pw");
    l.client.WaitStarted(10000);
    ASSERT_TRUE(WaitFor([&] { return l.client.GetDevices()->Count() == l.fleet.Count() + 1; }));
    OndrelDev* ghost = l.client.GetDevices()->Find("Ghost", 99);
    ASSERT_NE(nullptr, ghost);
    EXPECT_FALSE(l.client.HasServerId(ghost));
    EXPECT_NE(0, ghost->id);   // the table's own number, which no request may name
    EXPECT_EQ(0, l.client.RequestYears(ghost));
    EXPECT_EQ(0, l.client.RequestDay(ghost, 2024, 3, 3));
    SYSTEMTIME a = {2024, 3, 0, 3, 0, 0, 0, 0}, b = {2024, 3, 0, 3, 23, 0, 0, 0};
    EXPECT_EQ(0, l.client.RequestPeriod(ghost, a, b));
    EXPECT_FALSE(l.Sent("get_evnt"));
    // The older form names it by its key.
    l.client.SetFormat(0);
    EXPECT_EQ(1, l.client.RequestYears(ghost));
    EXPECT_TRUE(WaitFor([&] { return l.Sent("get_eventsyears Ghost_000099;"); }));
}

TEST(EventLogClient, APeriodRequestGoesOutInUtc)
{
    Link l;
    ASSERT_TRUE(l.Start());
    FleetVehicle v = l.fleet.Vehicle(0);
    OndrelDev* d = l.client.GetDevices()->Find(v.name.c_str(), (unsigned long)v.number);
    ASSERT_NE(nullptr, d);
    SYSTEMTIME a = {2024, 3, 0, 3, 10, 0, 0, 0}, b = {2024, 3, 0, 3, 23, 59, 59, 0};
    EXPECT_EQ(1, l.client.RequestPeriod(d, a, b));
    std::string want = "get_evnt 4 " + std::to_string(v.deviceId) + " 2024-03-03 07:00:00 2024-03-03 20:59:59;";
    EXPECT_TRUE(WaitFor([&] { return l.Sent(want); })) << want;
}
