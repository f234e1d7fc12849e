// fetchpool.dll loaded as the main program loads it: nothing before the server parameters, then
// the messages served over the pool, the device table announced to the host, and the exit.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "fetchsim.h"
#include "pluginhost.h"
#include "support.h"

using fetchtest::FetchSimTest;
using tolvatest::PluginHost;
using tolvatest::WaitFor;

namespace {

// The tests load the built DLL and reach it only through its exports and host.Send, so the
// requests run on the module's own pool, not on the fixture's. PSetParamServerNet gives it the
// server and makes it ready. Send505 then passes a command in a buffer, and the answer comes back
// in that same buffer. What the module sends to the host is recorded by message id; Forget clears
// the record, so a test calls it just before the step whose calls it counts.
class FetchPluginTest : public FetchSimTest {
protected:
    void SetUp() override
    {
        FetchSimTest::SetUp();
        ASSERT_TRUE(host.Load(tolvatest::BuiltProgramDir() + "sys\\Plugins\\fetchpool.dll"));
    }
    void TearDown() override
    {
        // Unloading deletes the module's pool and so closes its connections while the simulator
        // still runs.
        host.Unload();
        FetchSimTest::TearDown();
    }
    int Send505(std::vector<char>* buffer, const char* command)
    {
        // One byte more than the length passed in m.len, which leaves room for the closing zero.
        buffer->assign(1000, 0);
        strcpy(buffer->data(), command);
        PluginMsg m;
        memset(&m, 0, sizeof m);
        m.msg = PM_SENDCMDSERVER;
        m.data = (UINT_PTR)buffer->data();
        m.len = 999;
        return host.Send(m);
    }
    PluginHost host;
};

// The password comes before the user, the reverse of ProcThreads::SetServer. Entry finds an export
// by name alone, so the compiler cannot notice a wrong order or calling convention.
typedef void(TOLVA_CALL* SetParam)(const char*, int, const char*, const char*);

}  // namespace

TEST_F(FetchPluginTest, ServesTheMessagesOnceItHasTheServer)
{
    std::vector<char> buffer;
    // The service is not ready until PSetParamServerNet has called SetReady, so the request fails
    // without a login.
    EXPECT_EQ(Send505(&buffer, "echo early;"), 0) << "no server parameters yet";
    EXPECT_EQ(sim.LoggedInCount(), 0);

    SetParam set = host.Entry<SetParam>("PSetParamServerNet");
    ASSERT_TRUE(set);
    set("127.0.0.1", sim.Port(), "s3cret", "oper");
    ASSERT_EQ(Send505(&buffer, "echo from the host;"), 1);
    EXPECT_STREQ(buffer.data(), "echo from the host");

    // A device record: filled, and the host told that the device table changed.
    devices.AddDevice("truck", 42, std::string("\x01\x02\x03\x04", 4) + "door" + std::string(1, '\0'));
    OndrelDev rec;
    memset(&rec, 0, sizeof rec);
    rec.size = ONDRELDEV_SIZE;
    PluginMsg m;
    memset(&m, 0, sizeof m);
    m.msg = PM_FETCHDEVDATA;
    m.data = (UINT_PTR)&rec;
    m.len = ONDRELDEV_SIZE;
    strcpy(m.name, "truck");
    m.number = 42;
    host.Forget();
    ASSERT_EQ(host.Send(m), 1);
    // "door" follows four leading bytes in the device's data and ends with a zero; it becomes the
    // text of the first input.
    EXPECT_STREQ(rec.inputs[0], "door");
    ASSERT_EQ(host.Count(PM_SETDEVTABLE), 1u);
    EXPECT_EQ(host.Calls(PM_SETDEVTABLE)[0].msg.data, 0u) << "the input texts were not in the older layout";

    // The exit ends every worker and its connection.
    ASSERT_GE(sim.LoggedInCount(), 1);
    typedef void(TOLVA_CALL * PreExit)();
    PreExit preExit = host.Entry<PreExit>("PSetPreExit");
    ASSERT_TRUE(preExit);
    preExit();
    // PSetPreExit frees the pool, but the simulator notices the closed connections a little later.
    EXPECT_TRUE(WaitFor([&] { return sim.LoggedInCount() == 0; }));
}

TEST_F(FetchPluginTest, ANewServerDropsTheWorkersOfTheOldOne)
{
    SetParam set = host.Entry<SetParam>("PSetParamServerNet");
    ASSERT_TRUE(set);
    set("127.0.0.1", sim.Port(), "s3cret", "oper");
    std::vector<char> buffer;
    ASSERT_EQ(Send505(&buffer, "echo one;"), 1);
    ASSERT_EQ(Logins(), 1);

    // A second server with a user of its own, so a login with the old parameters would fail there.
    SimServer second;
    SimDevices devices2;
    SimFetch fetch2(&devices2);
    second.SetListenPort(0);
    second.AddUser("other", "pw");
    fetch2.Attach(second);
    ASSERT_EQ(second.Start(), 0);
    set("127.0.0.1", second.Port(), "pw", "other");
    // PSetParamServerNet frees the pool after storing the new server, which ends the old worker;
    // the next request makes a new one.
    EXPECT_TRUE(WaitFor([&] { return sim.LoggedInCount() == 0; })) << "the old server's link closed";
    ASSERT_EQ(Send505(&buffer, "echo two;"), 1);
    EXPECT_STREQ(buffer.data(), "echo two");
    // Served is counted by each simulator: "echo two" went to the second, and the first stays at
    // its one request.
    EXPECT_EQ(fetch2.Served(), 1u);
    EXPECT_EQ(fetch.Served(), 1u);
    // The second simulator is local to this test, so the module must let go of it here and not in
    // TearDown.
    host.Unload();
    second.Stop();
}

TEST_F(FetchPluginTest, ServerNoticesOnAWorkersLinkReachTheHost)
{
    // Moscow time: three hours ahead of UTC, no daylight saving.
    TIME_ZONE_INFORMATION zone = tolvatest::FixedZone(-180);
    // The zone is passed by value, as the export takes it.
    typedef void(TOLVA_CALL * SetZone)(TIME_ZONE_INFORMATION);
    SetZone setZone = host.Entry<SetZone>("PSetGrinwich");
    SetParam set = host.Entry<SetParam>("PSetParamServerNet");
    ASSERT_TRUE(setZone && set);
    // PSetGrinwich keeps the zone and hands it to the pool; PSetParamServerNet hands over the kept
    // one again.
    setZone(zone);
    set("127.0.0.1", sim.Port(), "s3cret", "oper");
    std::vector<char> buffer;
    // Notices need an open link, and a worker connects for a request, so one is made first.
    ASSERT_EQ(Send505(&buffer, "echo up;"), 1);
    std::vector<long> serials = sim.Serials();
    ASSERT_EQ(serials.size(), 1u);

    // The times are the fourth and fifth fields between tabs. Three hours are added, with the date
    // carried over: 2026-12-01 23:00 becomes 2026-12-02 02:00. The closing semicolon is dropped,
    // and "send_msg" also loses its command word.
    struct Row {
        const char* what;
        const char* sent;
        UINT32 id;
        const char* relayed;
    } rows[] = {
        {"refuelling: its two times made local", "set_filling 1 2 n\t7\tu\t2026-12-01 10:00:00\t2026-12-01 11:30:00\tx;",
         PM_NOTANKERDATA, "set_filling 1 2 n\t7\tu\t2026-12-01 13:00:00\t2026-12-01 14:30:00\tx"},
        {"too few fields: unchanged", "set_filling 1 2 a\tb;", PM_NOTANKERDATA, "set_filling 1 2 a\tb"},
        {"sheets", "set_filling_l 1 2 n\t7\tu\t2026-12-01 23:00:00\t2026-12-02 00:10:00;", PM_NOSHEETS,
         "set_filling_l 1 2 n\t7\tu\t2026-12-02 02:00:00\t2026-12-02 03:10:00"},
        {"server message", "send_msg Проверка связи;", PM_SERVERMESSAGE, "Проверка связи"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        host.Forget();
        ASSERT_TRUE(sim.SendTo(serials[0], row.sent));
        // The notice arrives apart from any request, so the test has to wait for the host's call.
        ASSERT_TRUE(WaitFor([&] { return host.Count(row.id) == 1; }));
        tolvatest::HostCall c = host.Calls(row.id)[0];
        EXPECT_EQ(c.bytes, row.relayed);
    }
}
