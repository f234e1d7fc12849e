// The event history plug-in as the main program loads it, against the simulator: message 252
// connects it and the tree fills, a day double-clicked comes up in the day view, the host's
// messages, and the period request of a stationary object.
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EventLogWnd.h"
#include "dayprobe.h"
#include "elhost.h"
#include "pluginhost.h"
#include "support.h"
#include "dialogguard.h"

using eltest::DayProbe;
using tolvatest::PluginHost;
using tolvatest::ProgramFolder;
using tolvatest::WaitFor;

namespace {

typedef void(TOLVA_CALL* PFN_SetParam)(const char*, int, const char*, const char*);

struct EventLogPlugin {
    SimServer sim;
    SimFleet fleet;
    SimEventLog log{&fleet};
    ProgramFolder dir;
    PluginHost host;
    HWND window = 0;
    // The machinery register, when a test has one: it links devices as the online plug-in
    // completes them and answers the other messages.
    std::function<void(OndrelDev*, unsigned)> link;
    std::function<int(const PluginMsg&)> machinery;
    EventLogPlugin()
    {
        sim.SetListenPort(0);
        sim.AddUser("oper", "pw");
        log.SetWeekStart(2024, 3, 1);
        log.Attach(sim);
        // The online plug-in: the fleet's devices with their ids, the first one a stationary object.
        host.SetAnswer([this](const PluginMsg& m, void*) {
            if (m.msg != PM_CHECKONLINEDEV || !m.data)
                return machinery ? machinery(m) : 0;
            OndrelDev* d = (OndrelDev*)m.data;
            for (unsigned i = 0; i < fleet.Count(); ++i) {
                FleetVehicle v = fleet.Vehicle(i);
                if (v.name == d->name && (UINT32)v.number == d->number) {
                    d->id = (INT32)v.deviceId;
                    d->flags = i == 0 ? ONDRELDEV_FIXEDPOS : 0;
                    if (link)
                        link(d, i);
                    return 0;
                }
            }
            return 2;
        });
    }
    ~EventLogPlugin()
    {
        host.Unload();
        sim.Stop();
    }
    bool Start()
    {
        if (sim.Start() != 0 || !dir.CopyIn(tolvatest::BuiltProgramDir() + "sys\\Plugins\\alertlog.dll", "sys\\Plugins\\alertlog.dll"))
            return false;
        if (!host.Load(dir / "sys\\Plugins\\alertlog.dll"))
            return false;
        TIME_ZONE_INFORMATION zone = tolvatest::FixedZone(-180);
        host.Entry<PFN_PSetGrinwich>("PSetGrinwich")(zone);
        host.Entry<PFN_SetParam>("PSetParamServerNet")("127.0.0.1", sim.Port(), "pw", "oper");
        window = host.ShowPluginWindow();
        return window != 0;
    }
    HWND Dialog() { return GetWindow(window, GW_CHILD); }
    HWND Tree() { return GetDlgItem(Dialog(), DLGHISTORY_TREE); }
    unsigned Roots() { return (unsigned)tolvatest::TreeChildren(Tree(), nullptr).size(); }
    HTREEITEM Child(HTREEITEM parent, const char* prefix)
    {
        return tolvatest::TreeChildStarting(Tree(), parent, prefix);
    }
    HTREEITEM Root(unsigned index)
    {
        HTREEITEM n = TreeView_GetRoot(Tree());
        for (unsigned i = 0; i < index && n; ++i)
            n = TreeView_GetNextSibling(Tree(), n);
        return n;
    }
    std::string Text(HTREEITEM item) { return tolvatest::TreeText(Tree(), item); }
    // The device's node opened down to day 5 of March 2024.
    HTREEITEM OpenDay(unsigned index)
    {
        HTREEITEM dev = Root(index);
        if (!dev || !TreeView_Expand(Tree(), dev, TVE_EXPAND) || !WaitFor([&] { return Child(dev, "2024") != 0; }))
            return 0;
        HTREEITEM march = Child(Child(dev, "2024"), "март");
        if (!march || !TreeView_Expand(Tree(), march, TVE_EXPAND) || !WaitFor([&] { return Child(march, "05 c ") != 0; }))
            return 0;
        return Child(march, "05 c ");
    }
    void DoubleClick(HTREEITEM item)
    {
        TreeView_SelectItem(Tree(), item);
        NMHDR h = {Tree(), DLGHISTORY_TREE, (UINT)NM_DBLCLK};
        SendMessageA(Dialog(), WM_NOTIFY, DLGHISTORY_TREE, (LPARAM)&h);
    }
    bool Sent(const std::string& prefix)
    {
        return !tolvatest::ReceivedStarting(sim, prefix).empty();
    }
};

}  // namespace

TEST(EventLogPlugin, MessageTwoFiftyTwoConnectsAndADayOpensInTheDayView)
{
    EventLogPlugin p;
    ASSERT_TRUE(p.Start());
    char title[64] = "";
    GetWindowTextA(p.window, title, sizeof title);
    EXPECT_STREQ(EVENTLOG_TITLE, title);
    // Without the restart the plug-in does not connect.
    EXPECT_TRUE(p.sim.Received().empty());
    EXPECT_EQ(0, p.host.Send(MakePluginMsg(PM_SETBASE)));
    ASSERT_TRUE(WaitFor([&] { return p.Roots() == p.fleet.Count(); }));
    EXPECT_EQ(p.fleet.Count(), p.host.Count(PM_CHECKONLINEDEV));

    HTREEITEM dev = TreeView_GetRoot(p.Tree());
    TreeView_Expand(p.Tree(), dev, TVE_EXPAND);
    ASSERT_TRUE(WaitFor([&] { return p.Child(dev, "2024") != 0; }));
    HTREEITEM march = p.Child(p.Child(dev, "2024"), "март");
    ASSERT_NE(nullptr, march);
    TreeView_Expand(p.Tree(), march, TVE_EXPAND);
    ASSERT_TRUE(WaitFor([&] { return p.Child(march, "05 c ") != 0; }));
    HTREEITEM day = p.Child(march, "05 c ");
    EXPECT_TRUE(p.Sent("get_evnt 2 " + std::to_string(p.fleet.Vehicle(0).deviceId) + " 2024 3"));

    DayProbe probe("plugin_dayview");
    TreeView_SelectItem(p.Tree(), day);
    NMHDR h = {p.Tree(), DLGHISTORY_TREE, (UINT)NM_DBLCLK};
    SendMessageA(p.Dialog(), WM_NOTIFY, DLGHISTORY_TREE, (LPARAM)&h);
    ASSERT_TRUE(WaitFor([&] { return probe.done != 0; }, 20000));
    ASSERT_TRUE(probe.found);
    EXPECT_TRUE(probe.tableShown);
    EXPECT_EQ(4, probe.rows);
    // The host heard of the record layout's length.
    EXPECT_EQ(1u, p.host.Count(PM_SETPROGRESS));
}

TEST(EventLogPlugin, TheHostsMessagesAndThePeriodOfAStationaryObject)
{
    // The period's events open in the day view when they come, whenever that is: the operator
    // closes it (else its modal loop would hold this thread).
    TOLVA_SKIP_WHERE_EDITS_FAULT();   // the day view's texts
    tolvatest::BoxAnswerer dayView("События", IDCANCEL);
    EventLogPlugin p;
    ASSERT_TRUE(p.Start());
    auto period = p.host.Entry<PFN_PStartReadPointsTimes>("PStartReadPointsTimes");
    ASSERT_NE(nullptr, period);
    SYSTEMTIME a = {2024, 3, 0, 3, 10, 0, 0, 0}, b = {2024, 3, 0, 3, 12, 0, 0, 0};
    UINT32 first = p.fleet.Vehicle(0).deviceId, second = p.fleet.Vehicle(1).deviceId;
    // Before the device list has brought the device: nothing.
    EXPECT_EQ(0, period((int)first, a, b));
    p.host.Send(MakePluginMsg(PM_SETBASE));
    ASSERT_TRUE(WaitFor([&] { return p.Roots() == p.fleet.Count(); }));
    EXPECT_EQ(0, period((int)second, a, b));   // not a stationary object
    EXPECT_EQ(0, period(999999, a, b));        // unknown id
    EXPECT_EQ(1, period((int)first, a, b));
    EXPECT_TRUE(WaitFor([&] { return p.Sent("get_evnt 4 " + std::to_string(first) + " 2024-03-03 07:00:00 2024-03-03 09:00:00"); }));

    BYTE kind[24] = {0};
    EXPECT_EQ(0, p.host.Send(MakePluginMsg(PM_GETPLUGINKIND, (UINT_PTR)kind, sizeof kind)));
    INT32 k = 0;
    memcpy(&k, kind + 4, 4);
    EXPECT_EQ(2, k);
    char icon[64] = "";
    EXPECT_EQ(0, p.host.Send(MakePluginMsg(PM_GETICONFILE, (UINT_PTR)icon, sizeof icon)));
    EXPECT_STREQ("\\imgs\\historye.bmp", icon);
    char name[256] = "";
    p.host.Entry<PFN_PGetNameWin>("PGetNameWin")(name);
    EXPECT_STREQ(EVENTLOG_TITLE, name);
    // Selecting a device highlights its node.
    FleetVehicle v = p.fleet.Vehicle(3);
    PluginMsg sel = MakePluginMsg(PM_SETCURDEVEVENTS);
    lstrcpynA(sel.name, v.name.c_str(), sizeof sel.name);
    sel.number = (UINT32)v.number;
    EXPECT_EQ(0, p.host.Send(sel));
    HTREEITEM n = TreeView_GetRoot(p.Tree());
    for (int i = 0; i < 3 && n; ++i)
        n = TreeView_GetNextSibling(p.Tree(), n);
    ASSERT_NE(nullptr, n);
    EXPECT_TRUE(TreeView_GetItemState(p.Tree(), n, TVIS_DROPHILITED) & TVIS_DROPHILITED);
}

namespace {

// Polls, taking no message, until a message another thread sends waits for this thread.
bool SentMessageWaits(DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    while (GetTickCount() - start < timeoutMs) {
        if (HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE)
            return true;
        Sleep(5);
    }
    return false;
}

}  // namespace

// The reader hands the device list to the window with SendMessage and ends only when it is
// answered: the restart and the unload, both on the window's thread, wait for the reader and
// must answer it meanwhile, or the program hangs.
TEST(EventLogPlugin, TheRestartAndTheUnloadWhileTheReaderWaitsOnTheWindow)
{
    EventLogPlugin p;
    ASSERT_TRUE(p.Start());
    p.host.Send(MakePluginMsg(PM_SETBASE));
    ASSERT_TRUE(SentMessageWaits(20000));
    EXPECT_EQ(0, p.host.Send(MakePluginMsg(PM_SETBASE)));
    ASSERT_TRUE(WaitFor([&] { return p.Roots() == p.fleet.Count(); }));

    p.host.Send(MakePluginMsg(PM_SETBASE));
    ASSERT_TRUE(SentMessageWaits(20000));
    p.host.Unload();
    EXPECT_FALSE(IsWindow(p.window));
}

namespace {

// One 428-byte entry of the machinery register naming the device that does its work.
std::string MachineryEntry(const char* key, const char* text, UINT32 mounting, UINT32 inventory, const char* plate,
                           const FleetVehicle* device)
{
    std::string e(428, '\0');
    memcpy(&e[4], key, strlen(key));
    memcpy(&e[44], text, strlen(text));
    memcpy(&e[344], &mounting, 4);
    memcpy(&e[348], &inventory, 4);
    memcpy(&e[352], plate, strlen(plate));
    if (device) {
        memcpy(&e[300], device->name.data(), device->name.size());
        memcpy(&e[340], &device->number, 4);
    }
    return e;
}

// The register of these tests: device 2 is the excavator's, whose entry names the device
// `worker` (or none, or one outside the event history).
struct Register {
    std::string entry;
    std::vector<PluginMsg> asked827;
    void Attach(EventLogPlugin& p)
    {
        p.link = [](OndrelDev* d, unsigned i) {
            if (i == 2) {
                d->machineryId = 5;
                lstrcpynA(d->machinery, "Экскаватор-1", sizeof d->machinery);
            }
        };
        p.machinery = [this](const PluginMsg& m) {
            if (m.msg == PM_GETMACHINERY) {
                asked827.push_back(m);
                if (entry.empty() || !m.data || m.len != entry.size())
                    return 0;
                memcpy((void*)m.data, entry.data(), entry.size());
                return 1;
            }
            if (m.msg == PM_GETMOUNTINGS && m.data && m.len >= 16) {
                snprintf((char*)m.data, m.len, "навеска %u", (unsigned)m.number);
                return 1;
            }
            return 0;
        };
    }
};

}  // namespace

TEST(EventLogPlugin, AMachineryLinkedNodeShowsTheRegistersEntryAndMessage826RelabelsIt)
{
    EventLogPlugin p;
    Register reg;
    FleetVehicle worker = p.fleet.Vehicle(4);
    reg.entry = MachineryEntry("Экскаватор-1", "ЭО-2621", 77, 1234, "А123ВС 50", &worker);
    reg.Attach(p);
    ASSERT_TRUE(p.Start());
    p.host.Send(MakePluginMsg(PM_SETBASE));
    ASSERT_TRUE(WaitFor([&] { return p.Roots() == p.fleet.Count(); }));
    HTREEITEM linked = p.Root(2), plain = p.Root(3);
    EXPECT_EQ("Экскаватор-1 ЭО-2621 (навеска 77 Инв.№ 1234 Гос.№ А123ВС 50)", p.Text(linked));
    ASSERT_EQ(1u, reg.asked827.size()) << "only the linked device is asked for";
    EXPECT_STREQ("Экскаватор-1", reg.asked827[0].name);
    EXPECT_EQ((UINT32)p.fleet.Vehicle(2).number, reg.asked827[0].number);
    const std::string plainText = p.Text(plain);
    struct Row {
        const char* what;
        std::string entries;
        UINT32 count;
        std::string text;
    };
    const Row rows[] = {
        {"a key of another case", MachineryEntry("ЭКСКАВАТОР-1", "ЭО-3322", 78, 5, "В777ОР 77", nullptr), 1,
         "ЭКСКАВАТОР-1 ЭО-3322 (навеска 78 Инв.№ 5 Гос.№ В777ОР 77)"},
        {"another machine's entry changes nothing", MachineryEntry("Каток-2", "ДУ-47", 9, 7, "", nullptr), 1,
         "ЭКСКАВАТОР-1 ЭО-3322 (навеска 78 Инв.№ 5 Гос.№ В777ОР 77)"},
        {"an entry beyond the count is not read",
         MachineryEntry("Каток-2", "ДУ-47", 9, 7, "", nullptr) + MachineryEntry("Экскаватор-1", "новый", 1, 1, "", nullptr),
         1, "ЭКСКАВАТОР-1 ЭО-3322 (навеска 78 Инв.№ 5 Гос.№ В777ОР 77)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(0, p.host.Send(MakePluginMsg(PM_MACHINERYCHANGED, (UINT_PTR)row.entries.data(), row.count)));
        EXPECT_EQ(row.text, p.Text(linked));
        EXPECT_EQ(plainText, p.Text(plain));
    }
}

TEST(EventLogPlugin, ADayOfAMachineryLinkedDeviceIsAskedForTheDeviceTheRegisterNames)
{
    TOLVA_SKIP_WHERE_EDITS_FAULT();   // the day view's texts
    struct Row {
        const char* what;
        int worker;          // the fleet index the register names; -1 none answers, -2 a device outside the list
        unsigned format;     // the format flag
        int asked;           // the fleet index whose day is asked for; -1 nothing goes out
    };
    const Row rows[] = {
        {"by server id, the register's device", 4, 1, 4},
        {"by key, the register's device", 4, 0, 4},
        {"the register does not answer", -1, 1, 2},
        {"a device without an event history: no invented id", -2, 1, -1},
        {"by key, a device the list did not bring", -2, 0, -3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EventLogPlugin p;
        Register reg;
        FleetVehicle outside = {"Чужой", 777};
        FleetVehicle worker = row.worker >= 0 ? p.fleet.Vehicle((unsigned)row.worker) : outside;
        if (row.worker != -1)
            reg.entry = MachineryEntry("Экскаватор-1", "ЭО-2621", 77, 1, "", &worker);
        reg.Attach(p);
        ASSERT_TRUE(p.Start());
        SendMessageA(p.window, WM_EVENTLOG_SETFORMAT, row.format, 0);
        p.host.Send(MakePluginMsg(PM_SETBASE));
        ASSERT_TRUE(WaitFor([&] { return p.Roots() == p.fleet.Count(); }));
        HTREEITEM day = p.OpenDay(2);
        ASSERT_TRUE(day);
        size_t before = p.sim.Received().size();
        std::unique_ptr<DayProbe> probe;
        if (row.asked != -1)
            probe.reset(new DayProbe("machinery_day"));
        p.DoubleClick(day);
        std::string expected;
        if (row.asked == -3) {
            expected = "get_eventsymd Чужой_000777 2024 3 5";
        } else if (row.asked >= 0) {
            FleetVehicle v = p.fleet.Vehicle((unsigned)row.asked);
            char key[64];
            snprintf(key, sizeof key, "%s_%06lu", v.name.c_str(), (unsigned long)v.number);
            expected = row.format ? "get_evnt 3 " + std::to_string(v.deviceId) + " 2024 3 5" : "get_eventsymd " + std::string(key) + " 2024 3 5";
        }
        if (probe) {
            ASSERT_TRUE(WaitFor([&] { return probe->done != 0; }, 20000));
            EXPECT_TRUE(p.Sent(expected)) << expected;
        } else {
            // Nothing goes out (the server would be asked for a device it was never told of):
            // a request made after it arrives with nothing before it.
            HTREEITEM next = p.Root(5);
            ASSERT_TRUE(TreeView_Expand(p.Tree(), next, TVE_EXPAND));
            std::string years = "get_evnt 1 " + std::to_string(p.fleet.Vehicle(5).deviceId);
            ASSERT_TRUE(WaitFor([&] { return p.Sent(years); }));
            std::vector<SimUnit> got = p.sim.Received();
            ASSERT_LT(before, got.size());
            EXPECT_EQ(years, got[before].bytes.substr(0, years.size())) << got[before].bytes;
        }
        EXPECT_EQ(2u, reg.asked827.size()) << "once for the node's text, once for the day";
    }
}
