// The event history plug-in as the main program loads it, against the simulator: message 252
// connects it and the tree fills, a day double-clicked comes up in the day view, the host's
// messages, and the period request of a stationary object.
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <string.h>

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
    EventLogPlugin()
    {
        sim.SetListenPort(0);
        sim.AddUser("oper", "pw");
        log.SetWeekStart(2024, 3, 1);
        log.Attach(sim);
        // The online plug-in: the fleet's devices with their ids, the first one a stationary object.
        host.SetAnswer([this](const PluginMsg& m, void*) {
            if (m.msg != PM_CHECKONLINEDEV || !m.data)
                return 0;
            OndrelDev* d = (OndrelDev*)m.data;
            for (unsigned i = 0; i < fleet.Count(); ++i) {
                FleetVehicle v = fleet.Vehicle(i);
                if (v.name == d->name && (UINT32)v.number == d->number) {
                    d->id = (INT32)v.deviceId;
                    d->flags = i == 0 ? ONDRELDEV_FIXEDPOS : 0;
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
        TIME_ZONE_INFORMATION zone;
        memset(&zone, 0, sizeof zone);
        zone.Bias = -180;
        host.Entry<PFN_PSetGrinwich>("PSetGrinwich")(zone);
        host.Entry<PFN_SetParam>("PSetParamServerNet")("127.0.0.1", sim.Port(), "pw", "oper");
        window = host.ShowPluginWindow();
        return window != 0;
    }
    HWND Dialog() { return GetWindow(window, GW_CHILD); }
    HWND Tree() { return GetDlgItem(Dialog(), DLGHISTORY_TREE); }
    unsigned Roots()
    {
        unsigned n = 0;
        for (HTREEITEM i = TreeView_GetRoot(Tree()); i; i = TreeView_GetNextSibling(Tree(), i))
            ++n;
        return n;
    }
    HTREEITEM Child(HTREEITEM parent, const char* prefix)
    {
        for (HTREEITEM c = TreeView_GetChild(Tree(), parent); c; c = TreeView_GetNextSibling(Tree(), c)) {
            char t[260];
            if (DlgHistory::ItemText(Tree(), c, t, sizeof t) && strncmp(t, prefix, strlen(prefix)) == 0)
                return c;
        }
        return 0;
    }
    bool Sent(const std::string& prefix)
    {
        for (const SimUnit& u : sim.Received())
            if (u.bytes.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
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
