// The fleet statistics of the simulator's history server: the device entries (block 63) as
// block 62 and a change (block 66) get them, and the days of a period (block 65), a month made
// from the recorded week.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "Devices.h"
#include "Fleet.h"
#include "History.h"
#include "SimServer.h"
#include "simclient.h"

namespace {

std::string U32(UINT32 v) { return std::string((const char*)&v, 4); }
std::string U16(WORD v) { return std::string((const char*)&v, 2); }

UINT32 Day(WORD y, WORD m, WORD d, WORD h = 0, WORD mi = 0)
{
    SYSTEMTIME t = {y, m, 0, d, h, mi, 0, 0};
    return SimHistory::Pack(t);
}

FleetSettings Three()
{
    FleetSettings s;
    s.vehicles = 3;
    return s;
}

// The recorded week from 30 November 2026: the month is 7 November to 6 December.
struct StatsLink {
    SimServer sim;
    SimFleet fleet{Three()};
    SimDevices devices;
    SimHistory history{&fleet, &devices};
    SimHistoryClient client;
    FleetVehicle v = fleet.Vehicle(1);
    StatsLink()
    {
        sim.SetListenPort(0);
        sim.AddUser("oper", "pw");
        history.SetWeekStart(2026, 11, 30);
        fleet.Attach(sim);
        devices.Attach(sim);
        history.Attach(sim);
        EXPECT_EQ(0, sim.Start());
        client.blockTypes = {63, 65};
        EXPECT_TRUE(client.LogIn(sim.Port(), "oper", "pw"));
    }
    ~StatsLink() { sim.Stop(); }
    std::string Named() const { return v.name + '\0' + U32((UINT32)v.number); }
    // The first day record of a period, or the answer as it came (the periods asked here have
    // one day each, so no record of one answer is taken for the next).
    std::string Period(UINT32 from, UINT32 to) { return client.Ask(64, U32(from) + U32(to) + Named()); }
    // A field of a day record: 4 bytes at offset after the name and number (0 = the start).
    UINT32 Field(const std::string& answer, size_t offset) const
    {
        size_t at = strlen("block 65:") + 1 + v.name.size() + 1 + 4 + offset;
        UINT32 x = 0;
        if (answer.size() >= at + 4)
            memcpy(&x, answer.data() + at, 4);
        return x;
    }
};

TEST(SimFleetStats, DeviceEntriesAndTheirChange)
{
    StatsLink l;
    // Last update 00:10 UTC the day after the month; no code, the day from midnight.
    std::string entry = l.Named() + U16(0) + U32(Day(2026, 12, 7, 0, 10)) + U32(0);
    EXPECT_EQ("block 63:" + std::string(1, '\0') + entry, l.client.Ask(62, l.Named()));
    std::string changed = l.Named() + U16(75) + U32(Day(2026, 12, 7, 0, 10)) + U32(9);
    EXPECT_EQ("block 63:" + std::string(1, '\0') + changed, l.client.Ask(66, l.Named() + U32(9) + U16(75)));
    EXPECT_EQ("block 63:" + std::string(1, '\0') + changed, l.client.Ask(62, l.Named())) << "the change is kept";
}

TEST(SimFleetStats, TheMonthRepeatsTheRecordedWeekByWeekday)
{
    StatsLink l;
    struct Case {
        UINT32 from, to;
        UINT32 start;  // the first day record's start
    } cases[] = {
        {Day(2026, 11, 1), Day(2026, 11, 7), Day(2026, 11, 7)},           // the month begins on the 7th
        {Day(2026, 12, 2, 21), Day(2026, 12, 2, 21), Day(2026, 12, 3)},   // a local midnight three hours east
        {Day(2026, 12, 6), Day(2026, 12, 6), Day(2026, 12, 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        std::string a = l.Period(c.from, c.to);
        EXPECT_EQ(c.start, l.Field(a, 0));
    }
    // 23 November is the Monday before 30 November: the same drive, the same figures.
    std::string before = l.Period(Day(2026, 11, 23), Day(2026, 11, 23));
    std::string recorded = l.Period(Day(2026, 11, 30), Day(2026, 11, 30));
    const size_t mileage = 8 + 24;
    EXPECT_NE(0u, l.Field(recorded, mileage));
    EXPECT_EQ(l.Field(recorded, mileage), l.Field(before, mileage));
}

}  // namespace
