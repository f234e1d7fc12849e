// The events of a vehicle for the reports: "get_hevent" on a history connection answers block 45
// with the recorded week's ignition events within the period and the object information.
#include <gtest/gtest.h>

#include <string>

#include "Fleet.h"
#include "History.h"
#include "ReportEvents.h"
#include "SimServer.h"
#include "simclient.h"

namespace {

// The records of an events text, each as its fields joined with "|".
std::vector<std::string> Records(const std::string& text)
{
    // A record counts only once its closing byte 2 is read; text after the last one is dropped.
    // Two bytes 1 in a row show up as "||", an empty field.
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        if (c == '\x02') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c == '\x01' ? '|' : c;
        }
    }
    return out;
}

TEST(SimReportEvents, IgnitionEventsOfThePeriodAndTheObject)
{
    SimServer sim;
    sim.SetListenPort(0);
    sim.AddUser("oper", "o");
    SimFleet fleet;
    SimDevices devices;
    SimHistory history(&fleet, &devices);
    // The recorded week starts on 10 December, so the 11th and 12th have events and the 1st has
    // none.
    history.SetWeekStart(2026, 12, 10);
    SimReportEvents events(&fleet, &history);
    devices.Attach(sim);
    history.Attach(sim);
    events.Attach(sim);
    ASSERT_EQ(0, sim.Start());
    FleetVehicle v = fleet.Vehicle(2);
    char key[80];
    // The number is padded to six digits, 42 becoming 000042, and the reply must repeat the key in
    // that form.
    snprintf(key, sizeof key, "%s_%06d", v.name.c_str(), (int)v.number);
    SimHistoryClient client;
    client.blockTypes = {45};
    ASSERT_TRUE(client.LogIn(sim.Port(), "oper", "o"));
    // The end of the period is included: the last event of the first row falls exactly on
    // 08:00:00.
    struct Row {
        std::string key;
        const char* period;
        std::vector<std::string> records;
    } rows[] = {
        {key, "2026-12-11 10:00:00 2026-12-12 08:00:00",
         {"12:00:00 11-Dec-26|Зажигание|Выключение||0", "13:00:00 11-Dec-26|Зажигание|Включение||1",
          "18:00:00 11-Dec-26|Зажигание|Выключение||0", "08:00:00 12-Dec-26|Зажигание|Включение||1"}},
        {key, "2026-12-01 00:00:00 2026-12-02 00:00:00", {}},  // before the recorded week
        {"nobody_000001", "2026-12-11 00:00:00 2026-12-12 00:00:00", {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.key + " " + r.period);
        std::string command = "get_hevent " + r.key + " " + r.period + ";";
        std::string reply = client.Wait(command.data(), (unsigned long)command.size());
        ASSERT_EQ(0u, reply.find("block 45:" + r.key + " ")) << reply;
        // "block 45:" has 9 characters and a space follows the key, hence 10.
        std::string body = reply.substr(10 + r.key.size());
        // The events text ends at the first zero; without events that zero comes first and Records
        // returns nothing.
        size_t end = body.find('\0');
        ASSERT_NE(std::string::npos, end);
        EXPECT_EQ(r.records, Records(body.substr(0, end)));
        std::string object = body.substr(end + 1);
        // Splitting at the last underscore keeps underscores within the name.
        std::string name = r.key.substr(0, r.key.rfind('_'));
        ASSERT_GE(object.size(), name.size() + 1 + 8 + 6);
        EXPECT_EQ(name, object.substr(0, name.size()));
        INT32 id = 0;
        // The second 4-byte field after the name is -1 in each row, for a known vehicle and an
        // unknown one alike.
        memcpy(&id, object.data() + name.size() + 1 + 4, 4);
        EXPECT_EQ(-1, id);
    }
    sim.Stop();
}

}  // namespace
