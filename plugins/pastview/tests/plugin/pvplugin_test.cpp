// The history plug-in as the main program loads it, against the simulator's history server: the
// device tree fills, a day opened and double-clicked reaches the host as a route, a cancelled,
// refused or cut download leaves nothing behind and says why, and the exports and messages the
// other plug-ins use.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <mutex>
#include <string>
#include <vector>

#include "Devices.h"
#include "DlgHistory.h"
#include "DlgOptiHistory.h"
#include "Fleet.h"
#include "History.h"
#include "HistoryMainWnd.h"
#include "HistoryRoutes.h"
#include "SimServer.h"
#include "advmarshrut.h"
#include "pluginhost.h"
#include "screenshot.h"
#include "support.h"

using tolvatest::PluginHost;
using tolvatest::ProgramFolder;
using tolvatest::WaitFor;

// This test program stands for the main program: the route list's entry and the device data
// refresh, beside the message callbacks of the plug-in host.
namespace {
std::mutex g_routeLock;
std::vector<std::string> g_routes;
volatile LONG g_initBase = 0;

size_t RouteCount()
{
    std::lock_guard<std::mutex> g(g_routeLock);
    return g_routes.size();
}
std::string Route(size_t i)
{
    std::lock_guard<std::mutex> g(g_routeLock);
    return i < g_routes.size() ? g_routes[i] : std::string();
}
}  // namespace

TOLVA_EXTERN_C __declspec(dllexport) int TOLVA_CALL XAddMarshrut(const char* image, int length)
{
    std::lock_guard<std::mutex> g(g_routeLock);
    g_routes.push_back(std::string(image, (size_t)length));
    return (int)g_routes.size();
}
TOLVA_EXTERN_C __declspec(dllexport) int TOLVA_CALL XInitBase(void)
{
    InterlockedIncrement(&g_initBase);
    return 1;
}

namespace {

typedef void(TOLVA_CALL* PFN_SetParam)(const char*, int, const char*, const char*);

// The simulator's history server with the demo fleet's recorded week from 30 November 2026, and
// a program folder with a copy of the plug-in.
struct HistoryPlugin {
    SimServer sim;
    SimFleet fleet;
    SimDevices devices;
    SimHistory history{&fleet, &devices};
    ProgramFolder dir;
    PluginHost host;
    HWND window = 0;

    HistoryPlugin()
    {
        std::lock_guard<std::mutex> g(g_routeLock);
        g_routes.clear();
    }
    ~HistoryPlugin()
    {
        host.Unload();
        sim.Stop();
    }
    // The server, the plug-in loaded and its window shown; options: the settings file's text.
    bool Start(const std::string& options = "")
    {
        sim.SetListenPort(0);
        sim.AddUser("oper", "pw");
        devices.SetRights("oper", SIMDEV_RIGHT_DEVICES);
        history.SetRouteWriter(SimTrackImage);
        history.SetWeekStart(2026, 11, 30);
        history.SetPointsPerBlock(5000);  // a day in one route block
        fleet.Attach(sim);
        devices.Attach(sim);
        history.Attach(sim);
        if (sim.Start() != 0)
            return false;
        if (!dir.CopyIn(tolvatest::BuiltProgramDir() + "sys\\Plugins\\pastview.dll", "sys\\Plugins\\pastview.dll"))
            return false;
        if (!options.empty() && !dir.Write("sys\\Plugins\\history.ini", options))
            return false;
        if (!host.Load(dir / "sys\\Plugins\\pastview.dll"))
            return false;
        TIME_ZONE_INFORMATION zone;
        memset(&zone, 0, sizeof zone);
        zone.Bias = -180;  // three hours east of UTC
        host.Entry<PFN_PSetGrinwich>("PSetGrinwich")(zone);
        host.Entry<PFN_SetParam>("PSetParamServerNet")("127.0.0.1", sim.Port(), "pw", "oper");
        window = host.ShowPluginWindow();
        return window != 0;
    }
    // Message 253, as the online plug-in sends it after its login: the device list comes.
    bool Connect()
    {
        host.Send(MakePluginMsg(PM_STARTHISTORY));
        return WaitFor([&] { return Roots() == fleet.Count(); });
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
    OndrelDev* Record(const FleetVehicle& v)
    {
        return host.Entry<PFN_PGetOndrelDevice>("PGetOndrelDevice")(v.name.c_str(), v.number);
    }
    HTREEITEM Node(const FleetVehicle& v)
    {
        OndrelDev* rec = Record(v);
        for (HTREEITEM i = TreeView_GetRoot(Tree()); i; i = TreeView_GetNextSibling(Tree(), i))
            if (DlgHistory::ItemData(Tree(), i) == (LPARAM)rec)
                return i;
        return 0;
    }
    std::string Text(HTREEITEM item)
    {
        char t[260] = "";
        DlgHistory::ItemText(Tree(), item, t, sizeof t);
        return t;
    }
    std::vector<std::string> Children(HTREEITEM parent)
    {
        std::vector<std::string> v;
        for (HTREEITEM c = TreeView_GetChild(Tree(), parent); c; c = TreeView_GetNextSibling(Tree(), c))
            v.push_back(Text(c));
        return v;
    }
    // The child whose text begins with prefix, once it is there.
    HTREEITEM WaitChild(HTREEITEM parent, const std::string& prefix)
    {
        HTREEITEM found = 0;
        WaitFor([&] {
            found = DlgHistory::FindItem(Tree(), parent, prefix.c_str(), 1);
            return found != 0;
        });
        return found;
    }
    void DoubleClick(HTREEITEM item)
    {
        TreeView_SelectItem(Tree(), item);
        NMHDR h = {Tree(), DLGHISTORY_TREE, (UINT)NM_DBLCLK};
        SendMessageA(Dialog(), WM_NOTIFY, DLGHISTORY_TREE, (LPARAM)&h);
    }
    // The day node of 3 December 2026 of the vehicle, its year and month opened.
    HTREEITEM OpenDay(const FleetVehicle& v)
    {
        HTREEITEM dev = Node(v);
        if (!dev || !TreeView_Expand(Tree(), dev, TVE_EXPAND))
            return 0;
        HTREEITEM year = WaitChild(dev, "2026");
        if (!year)
            return 0;
        TreeView_Expand(Tree(), year, TVE_EXPAND);
        HTREEITEM month = DlgHistory::FindItem(Tree(), year, "декабрь", 0);
        if (!month || !TreeView_Expand(Tree(), month, TVE_EXPAND))
            return 0;
        return WaitChild(month, "03 c ");
    }
    // The information pane's text while it shows ("" else).
    std::string InfoText()
    {
        const char* t = (const char*)SendMessageA(window, WM_HISTORY_INFOTEXT, 0, 0);
        return t ? t : "";
    }
    bool WaitShown() { return SendMessageA(window, WM_HISTORY_WAITWINDOW, 0, 0) != 0; }
    HWND CancelButton()
    {
        HWND wait = (HWND)SendMessageA(window, WM_HISTORY_WAITWINDOW, 0, 0);
        return wait ? GetWindow(wait, GW_CHILD) : 0;
    }
    size_t Received(const char* prefix)
    {
        size_t n = 0, len = strlen(prefix);
        for (const SimUnit& u : sim.Received())
            n += u.bytes.compare(0, len, prefix) == 0;
        return n;
    }
    size_t ReceivedBlocks(unsigned char type)
    {
        size_t n = 0;
        for (const SimUnit& u : sim.Received())
            if (u.bytes.compare(0, 5, "data ") == 0) {
                size_t sp = u.bytes.find(' ', 5);
                n += sp != std::string::npos && sp + 1 < u.bytes.size() && (unsigned char)u.bytes[sp + 1] == type;
            }
        return n;
    }
};

UINT32 Packed(WORD y, WORD mo, WORD d, WORD h, WORD mi, WORD s)
{
    return SimHistory::Pack({y, mo, 0, d, h, mi, s, 0});
}

}  // namespace

TEST(HistoryPlugin, ADayOpenedInTheTreeReachesTheHostsRouteListWhole)
{
    HistoryPlugin p;
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.Connect());
    FleetVehicle v = p.fleet.Vehicle(4);
    HTREEITEM dev = p.Node(v);
    ASSERT_TRUE(dev);
    EXPECT_EQ(std::vector<std::string>{"загрузка данных"}, p.Children(dev));
    ASSERT_TRUE(TreeView_Expand(p.Tree(), dev, TVE_EXPAND));
    HTREEITEM year = p.WaitChild(dev, "2026");
    ASSERT_TRUE(year);
    // The year list names the months; a month's days wait for its day block.
    EXPECT_EQ((std::vector<std::string>{"ноябрь", "декабрь"}), p.Children(year));
    HTREEITEM month = DlgHistory::FindItem(p.Tree(), year, "декабрь", 0);
    EXPECT_EQ(std::vector<std::string>{"загрузка данных"}, p.Children(month));
    ASSERT_TRUE(TreeView_Expand(p.Tree(), month, TVE_EXPAND));
    HTREEITEM day = p.WaitChild(month, "03 c ");
    ASSERT_TRUE(day);
    // 08:00 to 18:00 UTC is 11:00 to 21:00 three hours east; six days of December.
    EXPECT_EQ(0u, p.Text(day).find("03 c 11:00:00 по 2")) << p.Text(day);
    EXPECT_EQ(6u, p.Children(month).size());

    p.DoubleClick(day);
    ASSERT_TRUE(WaitFor([] { return RouteCount() == 1; }));
    AdvMarshrut route;
    std::string image = Route(0);
    ASSERT_EQ(MARSHRUT_LOAD_OK, route.LoadONDFromMas((const DWORD*)image.data(), (DWORD)image.size(), 0));
    EXPECT_EQ(v.number, route.deviceNumber);
    std::vector<SimTrackPoint> expected = p.history.Points(v.name.c_str(), v.number, Packed(2026, 12, 2, 21, 0, 0),
                                                           Packed(2026, 12, 3, 20, 59, 59));
    ASSERT_EQ(expected.size(), route.GetKolToch());
    EXPECT_EQ(Packed(2026, 12, 3, 8, 0, 0), route.GetMTochka(0)->time & 0x1FFFFFFF);
    EXPECT_EQ(expected.back().time & 0x1FFFFFFF, route.GetMTochka(route.GetKolToch() - 1)->time & 0x1FFFFFFF);
    tolvatest::SaveWindowPicture(p.host.Window(), "history_day.png");
}

TEST(HistoryPlugin, TheBlockViewDownloadsOneBlockOfADay)
{
    HistoryPlugin p;
    ASSERT_TRUE(p.Start("[ParamHistory]\r\nnview=1\r\n"));
    ASSERT_TRUE(p.Connect());
    FleetVehicle v = p.fleet.Vehicle(1);
    HTREEITEM day = p.OpenDay(v);
    ASSERT_TRUE(day);
    EXPECT_EQ(std::vector<std::string>{"загрузка данных"}, p.Children(day));
    ASSERT_TRUE(TreeView_Expand(p.Tree(), day, TVE_EXPAND));
    HTREEITEM block = p.WaitChild(day, "c 11:00:00 по ");
    ASSERT_TRUE(block);
    EXPECT_EQ(2u, p.Children(day).size()) << "the morning and the afternoon drive";
    // A day node in the block view downloads nothing itself.
    p.DoubleClick(day);
    p.DoubleClick(block);
    ASSERT_TRUE(WaitFor([] { return RouteCount() == 1; }));
    AdvMarshrut route;
    std::string image = Route(0);
    ASSERT_EQ(MARSHRUT_LOAD_OK, route.LoadONDFromMas((const DWORD*)image.data(), (DWORD)image.size(), 0));
    ASSERT_GT(route.GetKolToch(), 100u);
    EXPECT_EQ(Packed(2026, 12, 3, 8, 0, 0), route.GetMTochka(0)->time & 0x1FFFFFFF);
    EXPECT_LE(route.GetMTochka(route.GetKolToch() - 1)->time & 0x1FFFFFFF, Packed(2026, 12, 3, 12, 0, 0));
    EXPECT_EQ(1u, RouteCount());
}

TEST(HistoryPlugin, ACancelledRefusedOrCutDownloadLeavesNoRouteAndTheWindowSaysWhy)
{
    struct Row {
        const char* what;
        SimFaultKind fault;   // on the period request
        bool cancel;          // the operator presses Cancel
        bool stop;            // the server is gone before the request
        const char* text;
    };
    const Row rows[] = {
        {"cancelled", SIM_FAULT_DROP, true, false, HISTORY_CANCELLED_TEXT},
        {"cut off", SIM_FAULT_CUT, false, false, HISTORY_CUT_TEXT},
        {"no link", SIM_FAULT_NONE, false, true, HISTORY_NOTSENT_TEXT},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        HistoryPlugin p;
        ASSERT_TRUE(p.Start());
        ASSERT_TRUE(p.Connect());
        FleetVehicle v = p.fleet.Vehicle(2);
        HTREEITEM day = p.OpenDay(v);
        ASSERT_TRUE(day);
        if (row.fault != SIM_FAULT_NONE)
            p.sim.SetFault("data:18", SimFault(row.fault));
        if (row.stop) {
            p.sim.Stop();
            // The operator tries again until the client has seen the link go.
            ASSERT_TRUE(WaitFor([&] {
                p.DoubleClick(day);
                return p.InfoText() == row.text;
            }));
            // Opening another device is refused: the node stays closed with its placeholder.
            HTREEITEM other = p.Node(p.fleet.Vehicle(3));
            EXPECT_FALSE(TreeView_Expand(p.Tree(), other, TVE_EXPAND));
            EXPECT_EQ(std::vector<std::string>{"загрузка данных"}, p.Children(other));
            EXPECT_FALSE(TreeView_GetItemState(p.Tree(), other, TVIS_EXPANDED) & TVIS_EXPANDED);
        } else {
            p.DoubleClick(day);
        }
        if (row.cancel) {
            ASSERT_TRUE(WaitFor([&] { return p.ReceivedBlocks(18) == 1 && p.WaitShown(); }));
            HWND cancel = p.CancelButton();
            ASSERT_TRUE(cancel);
            SendMessageA(cancel, BM_CLICK, 0, 0);
            EXPECT_TRUE(WaitFor([&] { return p.Received("break_download") == 1; }));
        }
        ASSERT_TRUE(WaitFor([&] { return !p.WaitShown() && p.InfoText() == row.text; })) << p.InfoText();
        EXPECT_EQ(0u, RouteCount());
    }
}
