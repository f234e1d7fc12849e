// The history plug-in as the main program loads it, against the simulator's history server: the
// device tree fills, a day opened and double-clicked reaches the host as a route, a cancelled,
// refused or cut download leaves nothing behind and says why, and the exports and messages the
// other plug-ins use.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <mutex>
#include <string>
#include <vector>

#include "Devices.h"
#include "DlgHistory.h"
#include "DlgOptiHistory.h"
#include "Fetch.h"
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

// The host's route i read back as the host reads it.
bool LoadRoute(size_t i, AdvMarshrut* route)
{
    std::string image = Route(i);
    return route->LoadONDFromMas((const DWORD*)image.data(), (DWORD)image.size(), 0) == MARSHRUT_LOAD_OK;
}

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
    ASSERT_TRUE(LoadRoute(0, &route));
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
    ASSERT_TRUE(LoadRoute(0, &route));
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

TEST(HistoryPlugin, TheRecordsGoOutAsCopiesOnlyIntoBuffersOfTheRightSize)
{
    HistoryPlugin p;
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.Connect());
    int count = p.host.Entry<PFN_PGetCountOndrelDev>("PGetCountOndrelDev")();
    ASSERT_EQ((int)p.fleet.Count(), count);
    // Message 204: a capacity other than the count copies nothing and answers the count.
    struct Row {
        int capacity;
        bool copied;
    };
    const Row rows[] = {{count - 1, false}, {count + 1, false}, {0, false}, {count, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.capacity);
        std::vector<BYTE> buffer((size_t)(count + 1) * ONDRELDEV_SIZE, 0xAB);
        PluginMsg m = MakePluginMsg(PM_GETALLONDRELDEV, (UINT_PTR)buffer.data(), (UINT32)row.capacity);
        EXPECT_EQ(count, p.host.Send(m));
        const OndrelDev* first = (const OndrelDev*)buffer.data();
        if (!row.copied) {
            EXPECT_EQ(0xAB, buffer[0]);
            EXPECT_EQ(0xAB, buffer[buffer.size() - 1]);
            continue;
        }
        for (int i = 0; i < count; ++i) {
            FleetVehicle v = p.fleet.Vehicle((unsigned)i);
            const OndrelDev* r = first + i;
            EXPECT_EQ(v.number, (INT32)r->number);
            EXPECT_EQ(ONDRELDEV_SIZE, r->size);
            EXPECT_EQ(nullptr, r->myear) << "a copy carries none of the table's blocks";
        }
        EXPECT_EQ(0xAB, buffer[buffer.size() - 1]);
    }
    // The export copies as much of each record as the caller's size word says.
    std::vector<BYTE> buffer((size_t)2 * ONDRELDEV_SIZE, 0xCD);
    OndrelDev* out = (OndrelDev*)buffer.data();
    out[0].size = 100;
    out[1].size = 100;
    EXPECT_EQ(2, p.host.Entry<PFN_PGetAllOndrelDev>("PGetAllOndrelDev")((char*)buffer.data(), 2));
    EXPECT_EQ(100, out[1].size);
    EXPECT_EQ(p.fleet.Vehicle(1).number, (INT32)out[1].number);
    EXPECT_EQ(0xCD, buffer[ONDRELDEV_SIZE + 100]);
}

TEST(HistoryPlugin, Message200AnswersTheTableRecordWhateverPlugInAnsweredFirst)
{
    HistoryPlugin p;
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.Connect());
    FleetVehicle v = p.fleet.Vehicle(7);
    struct Row {
        const char* what;
        std::string name;
        INT32 number;
        int answer;
        bool known;
    };
    const Row rows[] = {
        {"known", v.name, v.number, 1, true},
        {"unknown", "nobody", 424242, 1, false},
        {"number 0", v.name, 0, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // What the online plug-in writes when it comes first in the load order.
        OndrelDev rec;
        memset(&rec, 0, sizeof rec);
        rec.size = ONDRELDEV_SIZE;
        lstrcpynA(rec.username, "из онлайна", sizeof rec.username);
        rec.flags = 0x55;
        rec.inputsOn = 0x77;
        PluginMsg m = MakePluginMsg(PM_GETONDRELDEV, (UINT_PTR)&rec, ONDRELDEV_SIZE);
        lstrcpynA(m.name, row.name.c_str(), sizeof m.name);
        m.number = (UINT32)row.number;
        m.flags = 1;  // the table's record only
        EXPECT_EQ(row.answer, p.host.Send(m));
        if (row.known) {
            const OndrelDev* t = p.Record(v);
            EXPECT_STREQ(t->username, rec.username);
            EXPECT_EQ(t->flags, rec.flags);
            EXPECT_EQ(t->inputsOn, rec.inputsOn);
            EXPECT_EQ(t->id, rec.id);
        } else if (row.number) {
            EXPECT_STREQ("", rec.name);
            EXPECT_EQ(0u, rec.number);
            EXPECT_STREQ("", rec.username);
            EXPECT_EQ(0, rec.flags);
        } else {
            EXPECT_STREQ("из онлайна", rec.username) << "number 0 changes nothing";
        }
    }
}

TEST(HistoryPlugin, AStationaryDevicesPeriodIsRefused)
{
    HistoryPlugin p;
    FleetVehicle still = p.fleet.Vehicle(6);
    // The online plug-in marks the device as one with a fixed position when the list comes.
    p.host.SetAnswer([&](const PluginMsg& m, void*) {
        OndrelDev* d = (OndrelDev*)m.data;
        if (m.msg == PM_CHECKONLINEDEV && d && still.name == d->name)
            d->flags |= ONDRELDEV_FIXEDPOS;
        return 0;
    });
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.Connect());
    ASSERT_TRUE(p.Record(still)->flags & ONDRELDEV_FIXEDPOS);
    auto read = p.host.Entry<PFN_PStartReadPointsTimes>("PStartReadPointsTimes");
    SYSTEMTIME a = {2026, 12, 0, 3, 0, 0, 0, 0}, b = {2026, 12, 0, 3, 23, 59, 59, 0};
    EXPECT_EQ(0, read(p.Record(still)->id, a, b));
    EXPECT_EQ(0, read(987654, a, b)) << "an unknown id";
    EXPECT_EQ(0u, p.ReceivedBlocks(18));
    FleetVehicle moving = p.fleet.Vehicle(5);
    EXPECT_EQ(1, read(p.Record(moving)->id, a, b));
    EXPECT_TRUE(WaitFor([&] { return p.ReceivedBlocks(18) == 1 && RouteCount() == 1; }));
}

TEST(HistoryPlugin, DeviceInformationComesFromTheFetchPoolOrElseFromItsOwnLink)
{
    struct Row {
        const char* what;
        bool poolAnswers;
    };
    const Row rows[] = {{"the fetch pool answers", true}, {"no fetch pool", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        HistoryPlugin p;
        p.host.SetAnswer([&](const PluginMsg& m, void*) {
            if (m.msg != PM_FETCHDEVDATA || !row.poolAnswers)
                return 0;
            OndrelDev* d = (OndrelDev*)m.data;
            lstrcpynA(d->note, "из пула", sizeof d->note);
            return 1;
        });
        ASSERT_TRUE(p.Start());
        ASSERT_TRUE(p.Connect());
        FleetVehicle v = p.fleet.Vehicle(3);
        OndrelDev rec;
        memset(&rec, 0, sizeof rec);
        rec.size = ONDRELDEV_SIZE;
        lstrcpynA(rec.name, v.name.c_str(), sizeof rec.name);
        rec.number = (UINT32)v.number;
        EXPECT_EQ(1, p.host.Entry<PFN_PGetReadDopInfoOndrelDev>("PGetReadDopInfoOndrelDev")(&rec));
        EXPECT_EQ(1u, p.host.Count(PM_FETCHDEVDATA));
        EXPECT_EQ(row.poolAnswers ? 0u : 1u, p.Received("get_dev_info"));
        if (row.poolAnswers) {
            EXPECT_STREQ("из пула", p.Record(v)->note) << "the pool's answer goes into the table";
        }
        EXPECT_EQ(p.Record(v)->id, rec.id) << "the caller gets the table's record back";
        // A write answers 1 only when it went out: a changed note does, the same one again does not.
        lstrcpynA(rec.note, "новая заметка", sizeof rec.note);
        PluginMsg w = MakePluginMsg(PM_SETWRITEDOPINFO, (UINT_PTR)&rec, ONDRELDEV_SIZE);
        EXPECT_EQ(1, p.host.Send(w));
        EXPECT_EQ(0, p.host.Send(w));
        EXPECT_TRUE(WaitFor([&] { return p.ReceivedBlocks(19) == 1; }));
    }
}

TEST(HistoryPlugin, ACardIsWrittenFromABufferWithNothingBehindIt)
{
    HistoryPlugin p;
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.Connect());
    // The card ends where the memory does: a write past it would fault.
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    BYTE* pages = (BYTE*)VirtualAlloc(0, si.dwPageSize * 2, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    ASSERT_TRUE(pages);
    DWORD old;
    ASSERT_TRUE(VirtualProtect(pages + si.dwPageSize, si.dwPageSize, PAGE_NOACCESS, &old));
    const int n = 300;
    BYTE* card = pages + si.dwPageSize - n;
    for (int i = 0; i < n; ++i)
        card[i] = (BYTE)(i * 7);
    std::string sent((const char*)card, n);
    EXPECT_EQ(1, p.host.Entry<PFN_PWriteCardObject>("PWriteCardObject")(card, n));
    EXPECT_EQ(sent, std::string((const char*)card, n)) << "the caller's card is left as it was";
    ASSERT_TRUE(WaitFor([&] { return p.ReceivedBlocks(44) == 1; }));
    for (const SimUnit& u : p.sim.Received())
        if (u.bytes.compare(0, 5, "data ") == 0 && u.bytes.find(std::string(1, (char)44) + sent) != std::string::npos)
            sent.clear();
    EXPECT_TRUE(sent.empty()) << "block 44 carries the card's bytes";
    VirtualFree(pages, 0, MEM_RELEASE);
}

namespace {
struct PageTree : Interface {
    std::vector<std::string> items;
    HWND page = 0;
    void AddPage(const char* group, const char* title, HWND p, void*) override
    {
        items.push_back(std::string(group ? group : "") + "/" + (title ? title : ""));
        if (p)
            page = p;
    }
};
}  // namespace

TEST(HistoryPlugin, TheOptionsPageSitsUnderTheInformationWindowsAndTheWindowDocksWhereTheOptionsSay)
{
    HistoryPlugin p;
    ASSERT_TRUE(p.Start("[ParamHistory]\r\nПозиция=1\r\nsort=1\r\n"));
    ASSERT_TRUE(p.Connect());
    EXPECT_EQ(1, SendMessageA(p.window, 10036, 0, 0));
    // Sorted by number: the roots' numbers rise.
    unsigned long last = 0;
    for (HTREEITEM i = TreeView_GetRoot(p.Tree()); i; i = TreeView_GetNextSibling(p.Tree(), i)) {
        const OndrelDev* r = (const OndrelDev*)DlgHistory::ItemData(p.Tree(), i);
        ASSERT_TRUE(r);
        EXPECT_LE(last, r->number);
        last = r->number;
    }
    PageTree tree;
    p.host.Entry<PFN_PSetAddInOpt>("PSetAddInOpt")(&tree);
    EXPECT_EQ((std::vector<std::string>{"/Информационные окна", "Информационные окна/История маршрутов"}), tree.items);
    EXPECT_TRUE(tree.page && IsWindow(tree.page));
    char name[256] = "";
    p.host.Entry<PFN_PGetNameWin>("PGetNameWin")(name);
    EXPECT_STREQ("История маршрутов", name);
}

TEST(HistoryPlugin, TheTreeIsSortedByTheNamesTheOnlinePlugInGaveTheDevices)
{
    HistoryPlugin p;
    // The online plug-in names each device when the list comes, in an order of its own.
    p.host.SetAnswer([&](const PluginMsg& m, void*) {
        OndrelDev* d = (OndrelDev*)m.data;
        if (m.msg == PM_CHECKONLINEDEV && d)
            snprintf(d->username, sizeof d->username, "UN%06u", (unsigned)(900 - d->id % 900));
        return 0;
    });
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.Connect());
    std::vector<std::string> names = p.Children(0);
    ASSERT_EQ(p.fleet.Count(), names.size());
    for (size_t i = 1; i < names.size(); ++i)
        EXPECT_LT(names[i - 1], names[i]) << i;
}

TEST(HistoryPlugin, OtherPlugInsCommandsAndBlocksGoOutOnTheHistoryLink)
{
    HistoryPlugin p;
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.Connect());
    FleetVehicle v = p.fleet.Vehicle(2);
    // Message 755: the history query block 87 with k = 1 to 4; any other k sends nothing.
    struct QueryRow {
        int k;
        size_t blocks;
    };
    const QueryRow queries[] = {{0, 0}, {1, 1}, {4, 2}, {5, 2}};
    for (const QueryRow& row : queries) {
        SCOPED_TRACE(row.k);
        BYTE q[7] = {0};
        INT32 id = p.Record(v)->id;
        memcpy(q, &id, 4);
        q[4] = 7;
        PluginMsg m = MakePluginMsg(PM_HISTORYQUERY, (UINT_PTR)q, sizeof q);
        m.flags = (UINT32)row.k;
        EXPECT_EQ(0, p.host.Send(m));
        EXPECT_TRUE(WaitFor([&] { return p.ReceivedBlocks(87) == row.blocks; }));
    }
    // Message 713: the waited block 81; the answer is copied only into a buffer longer than it.
    struct UserRow {
        UINT32 size;
        bool copied;
    };
    const UserRow users[] = {{64, true}, {8, false}};
    for (const UserRow& row : users) {
        SCOPED_TRACE(row.size);
        char text[64] = "ivanov";
        PluginMsg m = MakePluginMsg(PM_GETHISTORYUSER, (UINT_PTR)text, row.size);
        // The simulator echoes the block: kind 1, the text and its NUL.
        EXPECT_EQ(8, p.host.Send(m));
        EXPECT_EQ(row.copied ? 1 : 'i', text[0]);
    }
    // Messages 500, 503, 504 and 601 go out as they are given.
    PluginMsg cmd = MakePluginMsg(PM_SENDCMDHIST, (UINT_PTR) "get_cardobj x_1;");
    EXPECT_EQ(1, p.host.Send(cmd));
    const char bytes[] = "abc";
    PluginMsg dev = MakePluginMsg(PM_SENDCMDWAIT, (UINT_PTR)bytes, 3);
    lstrcpynA(dev.name, v.name.c_str(), sizeof dev.name);
    dev.number = (UINT32)v.number;
    dev.flags = 77;
    EXPECT_EQ(1, p.host.Send(dev));
    PluginMsg mas = MakePluginMsg(PM_SENDMASCMD, (UINT_PTR)bytes, 3);
    mas.flags = 78;
    EXPECT_EQ(1, p.host.Send(mas));
    PluginMsg eprom = MakePluginMsg(PM_GETEPROM);
    lstrcpynA(eprom.name, v.name.c_str(), sizeof eprom.name);
    eprom.number = (UINT32)v.number;
    EXPECT_EQ(0, p.host.Send(eprom, (void*)"dump"));
    std::string edprom = "get_edprom dump " + v.name + "_" + std::to_string(v.number);
    EXPECT_TRUE(WaitFor([&] {
        return p.Received("get_cardobj x_1") == 1 && p.ReceivedBlocks(77) == 1 && p.ReceivedBlocks(78) == 1 &&
               p.Received(edprom.c_str()) == 1;
    }));
}

TEST(HistoryPlugin, TheEventsPagesSensorEventSettingsReachTheServerAsBlock145)
{
    // The events plug-in's settings page writes the server's sensor-event settings through
    // message 504; the server keeps a whole block and answers it to the next request.
    HistoryPlugin p;
    SimFetch fetch(&p.devices);
    fetch.Attach(p.sim);
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.Connect());
    fetch.SetSensorEvents({{"Тревога"}, {}, {"Выход из сети"}});
    std::string block = fetch.SensorEventBlock();
    fetch.SetSensorEvents({{"Потеря связи"}});
    std::string cut = block.substr(0, block.size() - 1);  // its count + 6 is one more
    for (const std::string* b : {&cut, &block}) {
        PluginMsg mas = MakePluginMsg(PM_SENDMASCMD, (UINT_PTR)b->data(), (UINT32)b->size());
        mas.flags = 145;
        EXPECT_EQ(1, p.host.Send(mas));
    }
    ASSERT_TRUE(WaitFor([&] { return fetch.SensorEventWrites().size() == 2; }));
    std::vector<SimFetch::SensorEventWrite> writes = fetch.SensorEventWrites();
    EXPECT_EQ(writes[0].block, cut);
    EXPECT_FALSE(writes[0].kept);
    EXPECT_EQ(writes[1].block, block);
    EXPECT_TRUE(writes[1].kept);
    EXPECT_EQ(fetch.SensorEventBlock(), block);
}
