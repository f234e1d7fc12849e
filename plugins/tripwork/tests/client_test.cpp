// The task client against the simulator's task templates (kind 6): the login and what follows
// it, the list, adding, deleting and assigning, the reconnect inside a send; and the task
// entries' wire form.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <string.h>

#include <string>
#include <vector>

#include "SimServer.h"
#include "TCTripwork.h"
#include "Tasks.h"
#include "simwire.h"
#include "support.h"

namespace {

using tolvatest::WaitFor;

// Route ids count up from 100, so 19 routes end at 118. Pass at most 19: slot 19, the twentieth,
// must keep the closing -1. The texts are copied unchecked and have to fit their fields.
TaskRecord Template(const char* name, int routes = 0)
{
    TaskRecord t = EmptyTask();
    strcpy(t.name, name);
    strcpy(t.pointA, "Погрузка 1");
    strcpy(t.pointB, "Разгрузка 2");
    t.idA = 4;
    t.idB = 5;
    // The fields run year, month, day of week, day, hour: 18 December 2026, 08:00, with the day of
    // week left at 0.
    t.shiftStart = {2026, 12, 0, 18, 8, 0, 0, 0};
    t.shiftEnd = {2026, 12, 0, 18, 20, 30, 0, 0};
    for (int i = 0; i < routes; ++i)
        t.routes[i] = 100 + i;
    return t;
}

// The simulator's side of a template: the route list holds no -1 here, yet the client reads one
// after the last id.
SimTask SimTemplate(const char* name)
{
    SimTask t;
    t.name = name;
    t.pointA = "Погрузка 1";
    t.pointB = "Разгрузка 2";
    t.idA = 4;
    t.idB = 5;
    t.start = {2026, 12, 0, 18, 8, 0, 0, 0};
    t.end = {2026, 12, 0, 18, 20, 0, 0, 0};
    t.routes = {7, 9};
    return t;
}

// Each test gets its own server and a logged-in client that has already read a list of two
// templates, so counts start from 2.
class TaskClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Port 0 lets the system pick a free port; the client asks for the number after the server
        // has started.
        m_sim.SetListenPort(0);
        m_sim.AddUser("oper", "s3cret");
        m_tasks.Add(SimTemplate("Рейс_1"));
        m_tasks.Add(SimTemplate("Рейс_2"));
        m_tasks.Attach(m_sim);
        ASSERT_EQ(m_sim.Start(), 0);
        // A bias of -180 minutes means local time is three hours ahead of UTC, which the login
        // sends in seconds: 180 * 60 = 10800.
        TIME_ZONE_INFORMATION zone = tolvatest::FixedZone(-180);
        m_client.SetZone(zone);
        m_client.SetTasksChanged([](void* arg) { InterlockedIncrement((LONG*)arg); }, (void*)&m_changed);
        m_client.Start(0, "127.0.0.1", m_sim.Port(), "oper", "s3cret");
        ASSERT_TRUE(m_client.WaitStarted(10000));
        // Without this wait a test could count templates before the first list has come in.
        ASSERT_TRUE(WaitFor([&] { return m_client.ListsRead() >= 1; }));
    }
    void TearDown() override
    {
        // The client closes while the server still runs, so it doesn't meet a lost link during
        // teardown.
        m_client.Close();
        m_sim.Stop();
    }
    // The texts the simulator got, blocks as "data:<type>".
    std::vector<std::string> Units()
    {
        return tolvatest::ReceivedUnits(m_sim, "data:");
    }
    SimServer m_sim;
    SimTasks m_tasks;
    TCTripwork m_client;
    volatile LONG m_changed = 0;
};

TEST_F(TaskClient, LoginSendsTheZoneAndAsksForTheList)
{
    std::vector<std::string> u = Units();
    ASSERT_GE(u.size(), 4u);
    EXPECT_EQ(u[0].substr(0, 14), "set_user_pass ");
    EXPECT_EQ(u[1], "data:1");
    EXPECT_EQ(u[2], "set_param gr 10800");
    EXPECT_EQ(u[3], "get_TasksBase");
    ASSERT_EQ(m_client.Count(), 2);
    std::vector<TaskRecord> t = m_client.Tasks();
    EXPECT_STREQ(t[1].name, "Рейс_2");
    EXPECT_STREQ(t[1].pointB, "Разгрузка 2");
    EXPECT_EQ(t[1].idA, 4);
    EXPECT_EQ(t[1].shiftEnd.wHour, 20);
    EXPECT_EQ(t[1].routes[1], 9);
    EXPECT_EQ(t[1].routes[2], -1);
    EXPECT_EQ(m_changed, 1);
    char name[TASK_TEXTLEN] = "untouched";
    // With two templates, index 2 is the first one past the end: the call fails and leaves the
    // buffer as it was.
    EXPECT_FALSE(m_client.NameAt(2, name, sizeof name));
    EXPECT_STREQ(name, "untouched");
    EXPECT_TRUE(m_client.NameAt(0, name, sizeof name));
    EXPECT_STREQ(name, "Рейс_1");
}

TEST_F(TaskClient, AddAndDeleteFollowTheServersAnswer)
{
    EXPECT_TRUE(m_client.AddTask(Template("Новый", 19)));
    EXPECT_EQ(m_client.Count(), 3);
    EXPECT_FALSE(m_client.AddTask(Template("Новый"))) << "the server holds the name: err";
    EXPECT_EQ(m_client.Count(), 3);
    // Refused before anything is sent.
    size_t sent = m_sim.Received().size();
    // Commands such as set_device_task separate their fields by spaces, so a name containing one
    // could not be told from two fields.
    EXPECT_FALSE(m_client.AddTask(Template("с пробелом")));
    EXPECT_FALSE(m_client.AddTask(Template("a;b")));
    EXPECT_FALSE(m_client.AddTask(Template("")));
    EXPECT_FALSE(m_client.DelTask("tab\there"));
    EXPECT_EQ(m_sim.Received().size(), sent);
    // The stored entry carries the 19 routes and the closing -1.
    std::vector<std::string> entries = m_tasks.Entries();
    ASSERT_EQ(entries.size(), 3u);
    std::vector<TaskRecord> back =
        ReadTaskList((const unsigned char*)entries[2].data(), (unsigned long)entries[2].size());
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].routes[18], 118);
    EXPECT_EQ(back[0].routes[19], -1);
    // Count of routes, names with their NULs, ids, two 16-byte times and 20 route slots of 4
    // bytes: 151 bytes in all. The Cyrillic letters take one byte each.
    EXPECT_EQ(entries[2].size(), 2u + 6 + 11 + 12 + 8 + 32 + 80);

    EXPECT_TRUE(m_client.DelTask("Рейс_1"));
    EXPECT_EQ(m_client.Count(), 2) << "a deleted template leaves the local list";
    EXPECT_STREQ(m_client.Tasks()[0].name, "Рейс_2");
    EXPECT_FALSE(m_client.DelTask("Рейс_1")) << "no longer on the server: err";
    EXPECT_EQ(m_tasks.Names(), (std::vector<std::string>{"Рейс_2", "Новый"}));
}

TEST_F(TaskClient, AnUnansweredAddFailsAfterItsWait)
{
    // The server drops the add block, so no answer comes. The lower time bound shows that the
    // failure came from waiting and not from an early refusal.
    m_sim.SetFault("data:23", SimFault(SIM_FAULT_DROP), SESSION_KIND_TASKS);
    DWORD start = GetTickCount();
    EXPECT_FALSE(m_client.AddTask(Template("Тихий")));
    EXPECT_GE(GetTickCount() - start, 4500u);
    EXPECT_EQ(m_client.Count(), 2);
}

TEST_F(TaskClient, AssignmentGoesOutUnchanged)
{
    // The call takes the task before the times, but the command carries it last.
    EXPECT_EQ(m_client.SetDeviceTask("truck_12", "Рейс_1", "2026-12-18 08:00:00", "2026-12-18 20:00:00"), 1);
    ASSERT_TRUE(WaitFor([&] { return !m_tasks.Assignments().empty(); }));
    SimTasks::Assignment a = m_tasks.Assignments()[0];
    EXPECT_EQ(a.kind, SESSION_KIND_TASKS);
    EXPECT_EQ(a.text, "truck_12 2026-12-18 08:00:00 2026-12-18 20:00:00 Рейс_1");
}

TEST_F(TaskClient, AReconnectAsksForTheZoneAndTheListOnly)
{
    // Cleared before the connections are cut, so that the units compared below belong to the new
    // connection alone.
    m_sim.ClearReceived();
    for (long serial : m_sim.Serials())
        m_sim.CloseConnection(serial);
    // The send must find the link already down, or it would not exercise the reconnect.
    ASSERT_TRUE(WaitFor([&] { return !m_client.IsLinkAlive(); }));
    EXPECT_EQ(m_client.SetDeviceTask("truck_12", "Рейс_2", "a", "b"), 1);
    // One list was read in SetUp, so the second is the one read after the reconnect.
    ASSERT_TRUE(WaitFor([&] { return m_client.ListsRead() >= 2 && m_tasks.Assignments().size() == 1; }));
    std::vector<std::string> u = Units();
    // Skips the two login units, the user command and the block of type 1. With two units or fewer
    // nothing is skipped, and the comparison fails without stepping past the end.
    std::vector<std::string> tail(u.begin() + (u.size() > 2 ? 2 : 0), u.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"set_param gr 10800", "get_TasksBase", "set_device_task truck_12 a b Рейс_2"}));
    for (const std::string& s : u)
        EXPECT_EQ(s.find("get_PntsBase"), std::string::npos);
    // The second list replaces the first; appending it would give 4.
    EXPECT_EQ(m_client.Count(), 2);
}

TEST(TaskEntries, ACutLastEntryKeepsTheWholeOnesBeforeIt)
{
    std::string payload = WriteTaskEntry(Template("A")) + WriteTaskEntry(Template("B", 3));
    std::string third = WriteTaskEntry(Template("C"));
    // Dropping 3 bytes leaves one byte of the closing -1, so the third entry has no complete end
    // and is left out.
    payload += third.substr(0, third.size() - 3);
    std::vector<TaskRecord> t = ReadTaskList((const unsigned char*)payload.data(), (unsigned long)payload.size());
    ASSERT_EQ(t.size(), 2u);
    EXPECT_STREQ(t[1].name, "B");
    EXPECT_EQ(t[1].routes[2], 102);
    EXPECT_EQ(t[1].routes[3], -1);
    EXPECT_TRUE(ReadTaskList((const unsigned char*)"", 0).empty());
}

TEST(TaskEntries, LongServerTextsAreCutToTheirFields)
{
    SimTask s = SimTemplate(std::string(60, 'N').c_str());
    s.pointA = std::string(100, 'A');
    for (int i = 0; i < 25; ++i)
        s.routes.push_back(i);
    std::string e = SimTasks::Entry(s);
    std::vector<TaskRecord> t = ReadTaskList((const unsigned char*)e.data(), (unsigned long)e.size());
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(strlen(t[0].name), 39u);
    EXPECT_EQ(strlen(t[0].pointA), 39u);
    // The second place still reads correctly, so the reader steps over the full 100 characters
    // before it and not just the 39 it keeps.
    EXPECT_STREQ(t[0].pointB, "Разгрузка 2");
    EXPECT_EQ(t[0].routes[18], 16) << "the first 19 ids: 7, 9, then 0 to 16";
    EXPECT_EQ(t[0].routes[19], -1);
}

}  // namespace
