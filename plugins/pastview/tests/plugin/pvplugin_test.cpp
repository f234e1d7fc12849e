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
#include "simwire.h"
#include "support.h"

using tolvatest::PluginHost;
using tolvatest::ProgramFolder;
using tolvatest::WaitFor;

// This test program stands for the main program: the route list's entry and the device data
// refresh, beside the message callbacks of the plug-in host.
namespace {
// Guards g_routes, which XAddMarshrut fills while a test polls RouteCount; the vector is read and
// written only under this lock.
std::mutex g_routeLock;
std::vector<std::string> g_routes;
volatile LONG g_initBase = 0;

size_t RouteCount()
{
    std::lock_guard<std::mutex> g(g_routeLock);
    return g_routes.size();
}
// Returns a copy, so the caller keeps the bytes after the lock is let go. An index past the end
// gives an empty string.
std::string Route(size_t i)
{
    std::lock_guard<std::mutex> g(g_routeLock);
    return i < g_routes.size() ? g_routes[i] : std::string();
}
}  // namespace

// Exported from this executable under the entry's own name, so that a finished download lands in
// g_routes. The image is binary and may hold zero bytes, so it is copied by its length and not as
// a C string. The answer is the new count: 1 for the first route.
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
    // Built from the addresses of fleet and devices, which are declared above it and so outlive
    // it. Members go in reverse order: host and dir first, then history, and sim last.
    SimHistory history{&fleet, &devices};
    ProgramFolder dir;
    PluginHost host;
    HWND window = 0;

    // g_routes outlives a test, and the tests wait for RouteCount() == 1, so each new
    // HistoryPlugin has to begin with an empty list. Tests that build one per table row rely on
    // this too.
    HistoryPlugin()
    {
        std::lock_guard<std::mutex> g(g_routeLock);
        g_routes.clear();
    }
    // The plug-in goes first, while its server still runs, and the server after it. A test may
    // already have stopped the simulator itself, as the "no link" row does, so Stop has to bear a
    // second call.
    ~HistoryPlugin()
    {
        host.Unload();
        sim.Stop();
    }
    // The server, the plug-in loaded and its window shown; options: the settings file's text.
    bool Start(const std::string& options = "")
    {
        // Port 0 leaves the choice of a free port to the system, so the number is known only after
        // sim.Start(); PSetParamServerNet below therefore reads sim.Port() and not a constant.
        sim.SetListenPort(0);
        sim.AddUser("oper", "pw");
        devices.SetRights("oper", SIMDEV_RIGHT_DEVICES);
        history.SetRouteWriter(SimTrackImage);
        history.SetWeekStart(2026, 11, 30);
        history.SetPointsPerBlock(5000);  // a day in one route block
        // All three are attached before the server starts, so a client that connects finds the
        // devices and the history already there.
        fleet.Attach(sim);
        devices.Attach(sim);
        history.Attach(sim);
        if (sim.Start() != 0)
            return false;
        if (!dir.CopyIn(tolvatest::BuiltProgramDir() + "sys\\Plugins\\pastview.dll", "sys\\Plugins\\pastview.dll"))
            return false;
        // Written before Load, so the settings are in place whenever the plug-in first reads them.
        // With empty options no file is made and the plug-in runs on its defaults.
        if (!options.empty() && !dir.Write("sys\\Plugins\\history.ini", options))
            return false;
        if (!host.Load(dir / "sys\\Plugins\\pastview.dll"))
            return false;
        // Windows counts the bias as UTC minus local time in minutes, so -180 means local = UTC +
        // 3 h: a point recorded at 08:00 UTC is shown as 11:00. The expected texts in the tests
        // rest on this.
        TIME_ZONE_INFORMATION zone = tolvatest::FixedZone(-180);  // three hours east of UTC
        host.Entry<PFN_PSetGrinwich>("PSetGrinwich")(zone);
        // The order is address, port, password, user: the password comes before the name, the
        // reverse of AddUser above. The call comes before the window is shown and before Connect
        // asks for the list.
        host.Entry<PFN_SetParam>("PSetParamServerNet")("127.0.0.1", sim.Port(), "pw", "oper");
        window = host.ShowPluginWindow();
        return window != 0;
    }
    // Message 253, as the online plug-in sends it after its login: the device list comes.
    bool Connect()
    {
        host.Send(MakePluginMsg(PM_STARTHISTORY));
        // The device list arrives after Send has returned, so the tree is polled until it has one
        // root per vehicle. False means that the time ran out with another number of roots.
        return WaitFor([&] { return Roots() == fleet.Count(); });
    }
    HWND Dialog() { return GetWindow(window, GW_CHILD); }
    HWND Tree() { return GetDlgItem(Dialog(), DLGHISTORY_TREE); }
    unsigned Roots() { return (unsigned)tolvatest::TreeChildren(Tree(), nullptr).size(); }
    // Gives the plug-in's own table record, not a copy: Node finds a root by this very pointer,
    // and the tests read through it what the plug-in has stored since.
    OndrelDev* Record(const FleetVehicle& v)
    {
        return host.Entry<PFN_PGetOndrelDevice>("PGetOndrelDevice")(v.name.c_str(), v.number);
    }
    // Finds the root by the record pointer kept as its item data and not by its text, because the
    // text changes with user names and machinery labels. Returns 0 when no root carries the
    // record.
    HTREEITEM Node(const FleetVehicle& v)
    {
        OndrelDev* rec = Record(v);
        for (HTREEITEM i = TreeView_GetRoot(Tree()); i; i = TreeView_GetNextSibling(Tree(), i))
            if (DlgHistory::ItemData(Tree(), i) == (LPARAM)rec)
                return i;
        return 0;
    }
    std::string Text(HTREEITEM item) { return tolvatest::TreeText(Tree(), item); }
    std::vector<std::string> Children(HTREEITEM parent)
    {
        std::vector<std::string> v;
        for (HTREEITEM c : tolvatest::TreeChildren(Tree(), parent))
            v.push_back(Text(c));
        return v;
    }
    // The child whose text begins with prefix, once it is there.
    HTREEITEM WaitChild(HTREEITEM parent, const std::string& prefix)
    {
        // Stays 0 when the wait runs out, so callers test the handle. The last argument 1 makes
        // FindItem compare only the beginning, which lets "03 c " find "03 c 11:00:00 по ...".
        HTREEITEM found = 0;
        WaitFor([&] {
            found = DlgHistory::FindItem(Tree(), parent, prefix.c_str(), 1);
            return found != 0;
        });
        return found;
    }
    // A double-click notification names the control but no item, so the item has to be selected
    // first for the dialog to know which one is meant. SendMessage returns when the handler is
    // done; the route itself comes later and must be waited for.
    void DoubleClick(HTREEITEM item)
    {
        TreeView_SelectItem(Tree(), item);
        NMHDR h = {Tree(), DLGHISTORY_TREE, (UINT)NM_DBLCLK};
        SendMessageA(Dialog(), WM_NOTIFY, DLGHISTORY_TREE, (LPARAM)&h);
    }
    // The day node of 3 December 2026 of the vehicle, its year and month opened.
    HTREEITEM OpenDay(const FleetVehicle& v)
    {
        // Walks device, year, month, day. Opening the device and opening the month each send for a
        // list, so WaitChild follows them; the months come together with the year, so a plain
        // FindItem is enough there. Any step that fails gives 0.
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
        // The plug-in runs in this process, so the answer can be a plain pointer to its text. It
        // is copied into a string at once, since later messages may change the text behind it.
        const char* t = (const char*)SendMessageA(window, WM_HISTORY_INFOTEXT, 0, 0);
        return t ? t : "";
    }
    bool WaitShown() { return SendMessageA(window, WM_HISTORY_WAITWINDOW, 0, 0) != 0; }
    HWND CancelButton()
    {
        // The Cancel button is taken as the first child of the wait window. Without a wait window
        // the result is 0, so callers wait for WaitShown first.
        HWND wait = (HWND)SendMessageA(window, WM_HISTORY_WAITWINDOW, 0, 0);
        return wait ? GetWindow(wait, GW_CHILD) : 0;
    }
    size_t Received(const char* prefix)
    {
        return tolvatest::ReceivedStarting(sim, prefix).size();
    }
    // Counts since the server started, not since the last call. Tests that send several requests
    // over one HistoryPlugin therefore expect running totals, such as 1, 2, 3.
    size_t ReceivedBlocks(unsigned char type)
    {
        return tolvatest::ReceivedBlocks(sim, type);
    }
};

// The host's route i read back as the host reads it.
bool LoadRoute(size_t i, AdvMarshrut* route)
{
    // The local copy has to live until LoadONDFromMas returns, because the loader is given a
    // pointer into it.
    std::string image = Route(i);
    return route->LoadONDFromMas((const DWORD*)image.data(), (DWORD)image.size(), 0) == MARSHRUT_LOAD_OK;
}

// Takes UTC and fills in the SYSTEMTIME field order, where the weekday stands between month and
// day: Packed(2026, 12, 3, 8, 0, 0) packs {2026, 12, 0, 3, 8, 0, 0, 0}. The weekday and the
// milliseconds are left 0.
UINT32 Packed(WORD y, WORD mo, WORD d, WORD h, WORD mi, WORD s)
{
    return SimHistory::Pack({y, mo, 0, d, h, mi, s, 0});
}

}  // namespace

// Opens the tree level by level and checks what each level holds before and after its data comes,
// then compares the route the host received with the simulator's own points for the same local
// day.
TEST(HistoryPlugin, ADayOpenedInTheTreeReachesTheHostsRouteListWhole)
{
    HistoryPlugin p;
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.Connect());
    FleetVehicle v = p.fleet.Vehicle(4);
    HTREEITEM dev = p.Node(v);
    ASSERT_TRUE(dev);
    // The placeholder child gives the node something to expand before its data has been asked for;
    // expanding it is what sends the request.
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
    // The recorded week runs from 30 November to 6 December, so November has one day and December
    // six.
    EXPECT_EQ(6u, p.Children(month).size());

    p.DoubleClick(day);
    ASSERT_TRUE(WaitFor([] { return RouteCount() == 1; }));
    AdvMarshrut route;
    ASSERT_TRUE(LoadRoute(0, &route));
    EXPECT_EQ(v.number, route.deviceNumber);
    // The day node stands for the local day 00:00:00 to 23:59:59. Three hours east of UTC that is
    // 2 December 21:00:00 to 3 December 20:59:59, the range asked of the simulator here.
    std::vector<SimTrackPoint> expected = p.history.Points(v.name.c_str(), v.number, Packed(2026, 12, 2, 21, 0, 0),
                                                           Packed(2026, 12, 3, 20, 59, 59));
    ASSERT_EQ(expected.size(), route.GetKolToch());
    // Only the low 29 bits of a point's time are compared with the packed time; the mask drops the
    // top three. The period begins at 21:00 UTC the day before, but the first point is the first
    // one recorded, at 08:00.
    EXPECT_EQ(Packed(2026, 12, 3, 8, 0, 0), route.GetMTochka(0)->time & 0x1FFFFFFF);
    EXPECT_EQ(expected.back().time & 0x1FFFFFFF, route.GetMTochka(route.GetKolToch() - 1)->time & 0x1FFFFFFF);
    tolvatest::SaveWindowPicture(p.host.Window(), "history_day.png");
}

// With nview=1 a day gets a further level of blocks, and a double click downloads a block instead
// of the day. The day is double-clicked first, so a download started by it would show up in the
// checks at the end.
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
    // The morning block ends by 12:00 UTC, which is 15:00 local, while the whole day runs to 18:00
    // UTC. A route of the full day would fail here.
    EXPECT_LE(route.GetMTochka(route.GetKolToch() - 1)->time & 0x1FFFFFFF, Packed(2026, 12, 3, 12, 0, 0));
    EXPECT_EQ(1u, RouteCount());
}

// Each row gets a server and a plug-in of its own, ends one download in its own way, and then
// expects the same result: wait window gone, the matching text in the information pane, no route
// at the host.
TEST(HistoryPlugin, ACancelledRefusedOrCutDownloadLeavesNoRouteAndTheWindowSaysWhy)
{
    struct Row {
        const char* what;
        SimFaultKind fault;   // on the period request
        bool cancel;          // the operator presses Cancel
        bool stop;            // the server is gone before the request
        const char* text;
    };
    // The cancelled row also drops the request, so that no answer can end the wait before the test
    // has found and pressed the button.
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
            // The server stops only after OpenDay, because the day node has to be listed before it
            // can be double-clicked.
            p.sim.Stop();
            // The operator tries again until the client has seen the link go.
            ASSERT_TRUE(WaitFor([&] {
                // The condition has a side effect on purpose: each poll double-clicks again. A
                // click made before the client has noticed the lost link may not give the text
                // yet, so one click would not be enough.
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
            // Both conditions are needed before Cancel is pressed: the server must hold the period
            // request, or there is nothing to break off, and the wait window must be up, or there
            // is no button.
            ASSERT_TRUE(WaitFor([&] { return p.ReceivedBlocks(18) == 1 && p.WaitShown(); }));
            HWND cancel = p.CancelButton();
            ASSERT_TRUE(cancel);
            SendMessageA(cancel, BM_CLICK, 0, 0);
            // Cancel is more than closing the window: the server has to be told, with one
            // break_download.
            EXPECT_TRUE(WaitFor([&] { return p.Received("break_download") == 1; }));
        }
        // The two are tested together because the pane and the wait window may change at different
        // moments. The routes are counted only after this, when the download has come to its end.
        ASSERT_TRUE(WaitFor([&] { return !p.WaitShown() && p.InfoText() == row.text; })) << p.InfoText();
        EXPECT_EQ(0u, RouteCount());
    }
}

// Covers two ways to fetch the whole table: message 204, which insists on the exact capacity, and
// the export PGetAllOndrelDev, which goes by the size word in each of the caller's records.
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
    // One too few, one too many and none are all refused, and only the exact count copies. Since
    // the count is answered in each case, a caller can ask with capacity 0 and then allocate.
    const Row rows[] = {{count - 1, false}, {count + 1, false}, {0, false}, {count, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.capacity);
        // One record longer than the table, so that even the capacity count + 1 is backed by
        // memory, and filled with 0xAB so that a write into it shows.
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
            // The copies come in fleet order: record i belongs to vehicle i.
            FleetVehicle v = p.fleet.Vehicle((unsigned)i);
            const OndrelDev* r = first + i;
            EXPECT_EQ(v.number, (INT32)r->number);
            EXPECT_EQ(ONDRELDEV_SIZE, r->size);
            EXPECT_EQ(nullptr, r->myear) << "a copy carries none of the table's blocks";
        }
        // The last byte lies in the spare record behind the table's copies and must still hold the
        // fill.
        EXPECT_EQ(0xAB, buffer[buffer.size() - 1]);
    }
    // The export copies as much of each record as the caller's size word says.
    std::vector<BYTE> buffer((size_t)2 * ONDRELDEV_SIZE, 0xCD);
    OndrelDev* out = (OndrelDev*)buffer.data();
    // Each record needs its size word set before the call. Records stand ONDRELDEV_SIZE apart, but
    // with 100 here only the first 100 bytes of each are filled, and the size word itself stays
    // 100.
    out[0].size = 100;
    out[1].size = 100;
    EXPECT_EQ(2, p.host.Entry<PFN_PGetAllOndrelDev>("PGetAllOndrelDev")((char*)buffer.data(), 2));
    EXPECT_EQ(100, out[1].size);
    EXPECT_EQ(p.fleet.Vehicle(1).number, (INT32)out[1].number);
    // Byte 100 of the second record is the first one past its size word, so it must keep the fill.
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
    // An unknown device is answered with 1 as well, but with an emptied record, so a caller has to
    // look at the name or number and not at the answer. Number 0 is not taken up at all: answer 0,
    // record untouched.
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
            // Every field written beforehand must now equal the table's, which shows that the
            // earlier answer was replaced and not merged.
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
        // What m.data points to depends on the message, so the pointer is used only after m.msg
        // has been checked.
        OndrelDev* d = (OndrelDev*)m.data;
        if (m.msg == PM_CHECKONLINEDEV && d && still.name == d->name)
            d->flags |= ONDRELDEV_FIXEDPOS;
        return 0;
    });
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.Connect());
    // The handler wrote through the message's pointer, and the flag is found in the table: other
    // plug-ins mark the plug-in's own records this way.
    ASSERT_TRUE(p.Record(still)->flags & ONDRELDEV_FIXEDPOS);
    auto read = p.host.Entry<PFN_PStartReadPointsTimes>("PStartReadPointsTimes");
    SYSTEMTIME a = {2026, 12, 0, 3, 0, 0, 0, 0}, b = {2026, 12, 0, 3, 23, 59, 59, 0};
    EXPECT_EQ(0, read(p.Record(still)->id, a, b));
    EXPECT_EQ(0, read(987654, a, b)) << "an unknown id";
    // The refusal comes before anything is sent. The later wait for exactly one block 18 also
    // covers a request that arrives late.
    EXPECT_EQ(0u, p.ReceivedBlocks(18));
    FleetVehicle moving = p.fleet.Vehicle(5);
    EXPECT_EQ(1, read(p.Record(moving)->id, a, b));
    EXPECT_TRUE(WaitFor([&] { return p.ReceivedBlocks(18) == 1 && RouteCount() == 1; }));
}

// The pool is asked first through PM_FETCHDEVDATA, and the history link is used only if nobody
// answers 1. Both ways have to end with the table's record in the caller's buffer.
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
        // Only size, name and number are filled in, so the id is 0 going in; finding the table's
        // id afterwards shows that the record was copied back.
        memset(&rec, 0, sizeof rec);
        rec.size = ONDRELDEV_SIZE;
        lstrcpynA(rec.name, v.name.c_str(), sizeof rec.name);
        rec.number = (UINT32)v.number;
        EXPECT_EQ(1, p.host.Entry<PFN_PGetReadDopInfoOndrelDev>("PGetReadDopInfoOndrelDev")(&rec));
        // The pool is asked once in both rows; the request get_dev_info goes out only in the row
        // where it stays silent.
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
        // Two writes were made but one block 19 is expected: the second note equals what the first
        // one stored.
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
    // With pages of 4096 bytes the card takes offsets 3796 to 4095 of the first page, and the next
    // byte already lies in the page without access.
    BYTE* card = pages + si.dwPageSize - n;
    // Steps of 7 run through all 256 byte values before repeating, zero included, so a card
    // treated as text or shifted by some bytes would not match.
    for (int i = 0; i < n; ++i)
        card[i] = (BYTE)(i * 7);
    // Taken before the call, as the reference both for the caller's buffer afterwards and for the
    // bytes that reach the server.
    std::string sent((const char*)card, n);
    EXPECT_EQ(1, p.host.Entry<PFN_PWriteCardObject>("PWriteCardObject")(card, n));
    EXPECT_EQ(sent, std::string((const char*)card, n)) << "the caller's card is left as it was";
    ASSERT_TRUE(WaitFor([&] { return p.ReceivedBlocks(44) == 1; }));
    // Looks for a data unit in which the byte 44 stands directly before the whole card. Clearing
    // sent marks it as found, so the check below wants it empty.
    for (const SimUnit& u : p.sim.Received())
        if (u.bytes.compare(0, 5, "data ") == 0 && u.bytes.find(std::string(1, (char)44) + sent) != std::string::npos)
            sent.clear();
    EXPECT_TRUE(sent.empty()) << "block 44 carries the card's bytes";
    // MEM_RELEASE needs the size 0 and the base address of the reservation; it frees both pages,
    // the one without access too.
    VirtualFree(pages, 0, MEM_RELEASE);
}

namespace {
// Stands for the host's options tree: each AddPage call is kept as "group/title", with a null part
// left empty, so a top-level entry begins with a slash. The last window handed over that is not
// null stays in page.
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
    // The answer 1 is the value given to Позиция in the settings above.
    EXPECT_EQ(1, SendMessageA(p.window, 10036, 0, 0));
    // Sorted by number: the roots' numbers rise.
    unsigned long last = 0;
    for (HTREEITEM i = TreeView_GetRoot(p.Tree()); i; i = TreeView_GetNextSibling(p.Tree(), i)) {
        const OndrelDev* r = (const OndrelDev*)DlgHistory::ItemData(p.Tree(), i);
        ASSERT_TRUE(r);
        // Equal neighbours are allowed; only a falling number breaks the order.
        EXPECT_LE(last, r->number);
        last = r->number;
    }
    PageTree tree;
    p.host.Entry<PFN_PSetAddInOpt>("PSetAddInOpt")(&tree);
    EXPECT_EQ((std::vector<std::string>{"/Информационные окна", "Информационные окна/История маршрутов"}), tree.items);
    EXPECT_TRUE(tree.page && IsWindow(tree.page));
    // The entry is given no length, so the caller's buffer has to be large enough. It starts
    // empty, so a call that writes nothing fails the comparison.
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
        // The names run against the ids: id 1 gets UN000899 and id 2 gets UN000898, so a tree left
        // in list order would fail. The six padded digits make text order equal number order.
        if (m.msg == PM_CHECKONLINEDEV && d)
            snprintf(d->username, sizeof d->username, "UN%06u", (unsigned)(900 - d->id % 900));
        return 0;
    });
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.Connect());
    std::vector<std::string> names = p.Children(0);
    ASSERT_EQ(p.fleet.Count(), names.size());
    // The comparison is strict, so two roots with the same name would fail as well.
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
    // The totals run on from row to row: k = 0 leaves 0, k = 1 makes 1, k = 4 makes 2, and k = 5
    // stays at 2.
    const QueryRow queries[] = {{0, 0}, {1, 1}, {4, 2}, {5, 2}};
    for (const QueryRow& row : queries) {
        SCOPED_TRACE(row.k);
        // Seven bytes: the device id in the first four, the value 7 in the fifth, zeros after it.
        // The answer to the message is 0 whether or not a block goes out.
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
    // The answer is one kind byte, six letters and a NUL, 8 bytes. A buffer of 64 is longer and
    // gets it; one of 8 is not longer and is left alone, though the length 8 is still returned.
    const UserRow users[] = {{64, true}, {8, false}};
    for (const UserRow& row : users) {
        SCOPED_TRACE(row.size);
        char text[64] = "ivanov";
        PluginMsg m = MakePluginMsg(PM_GETHISTORYUSER, (UINT_PTR)text, row.size);
        // The simulator echoes the block: kind 1, the text and its NUL.
        EXPECT_EQ(8, p.host.Send(m));
        // A copied answer begins with the kind byte 1; otherwise the first letter of the question
        // is still there.
        EXPECT_EQ(row.copied ? 1 : 'i', text[0]);
    }
    // Messages 500, 503, 504 and 601 go out as they are given.
    PluginMsg cmd = MakePluginMsg(PM_SENDCMDHIST, (UINT_PTR) "get_cardobj x_1;");
    EXPECT_EQ(1, p.host.Send(cmd));
    const char bytes[] = "abc";
    PluginMsg dev = MakePluginMsg(PM_SENDCMDWAIT, (UINT_PTR)bytes, 3);
    lstrcpynA(dev.name, v.name.c_str(), sizeof dev.name);
    dev.number = (UINT32)v.number;
    // For messages 503 and 504 the flags field carries the block type, which is why the server is
    // expected to hold one block 77 and one block 78.
    dev.flags = 77;
    EXPECT_EQ(1, p.host.Send(dev));
    PluginMsg mas = MakePluginMsg(PM_SENDMASCMD, (UINT_PTR)bytes, 3);
    mas.flags = 78;
    EXPECT_EQ(1, p.host.Send(mas));
    PluginMsg eprom = MakePluginMsg(PM_GETEPROM);
    lstrcpynA(eprom.name, v.name.c_str(), sizeof eprom.name);
    eprom.number = (UINT32)v.number;
    // The second argument carries the word that stands before the device in the command. This
    // message answers 0 although its command goes out, unlike the three before it.
    EXPECT_EQ(0, p.host.Send(eprom, (void*)"dump"));
    std::string edprom = "get_edprom dump " + v.name + "_" + std::to_string(v.number);
    EXPECT_TRUE(WaitFor([&] {
        return p.Received("get_cardobj x_1") == 1 && p.ReceivedBlocks(77) == 1 && p.ReceivedBlocks(78) == 1 &&
               p.Received(edprom.c_str()) == 1;
    }));
}

namespace {

// What the machinery register (equipreg) and the online plug-in answer in the machinery tests:
// the online plug-in links two of the fleet's devices to machinery entries when the list comes;
// the register answers 827 with the entry of the device that did the work, 830 with the
// mounting text of a value.
struct Machinery {
    FleetVehicle linked;       // linked to "Экскаватор-1"
    FleetVehicle other;        // linked to "Каток-2"
    FleetVehicle worker;       // the device named in the excavator's entry
    bool answer827 = true;
    std::vector<PluginMsg> asked827, asked830;

    explicit Machinery(SimFleet& fleet) : linked(fleet.Vehicle(10)), other(fleet.Vehicle(11)), worker(fleet.Vehicle(12)) {}
    // Called for each message the plug-in sends round. The links are written straight into the
    // records offered with PM_CHECKONLINEDEV, so the handler must be set before Start or the list
    // arrives without them.
    int Answer(const PluginMsg& m)
    {
        OndrelDev* d = (OndrelDev*)m.data;
        if (m.msg == PM_CHECKONLINEDEV && d) {
            if (linked.name == d->name) {
                d->machineryId = 5;
                lstrcpynA(d->machinery, "Экскаватор-1", sizeof d->machinery);
            } else if (other.name == d->name) {
                d->machineryId = 6;
                lstrcpynA(d->machinery, "Каток-2", sizeof d->machinery);
            }
            return 0;
        }
        if (m.msg == PM_GETMACHINERY) {
            asked827.push_back(m);
            // Counted before it is refused, so a test can see that the register was asked even
            // when it gives no answer.
            if (!answer827 || !m.data || m.len != 428)
                return 0;
            BYTE* e = (BYTE*)m.data;
            // The entry names the working device at byte 300, in a field of 40 bytes, with its
            // number right behind it at 340.
            lstrcpynA((char*)e + 300, worker.name.c_str(), 40);
            memcpy(e + 340, &worker.number, 4);
            return 1;
        }
        if (m.msg == PM_GETMOUNTINGS) {
            asked830.push_back(m);
            // The text is made from the number asked for, so mounting 77 gives "навеска 77" and a
            // label shows which mounting was looked up.
            if (m.data && m.len >= 16)
                snprintf((char*)m.data, m.len, "навеска %u", (unsigned)m.number);
            return 1;
        }
        return 0;
    }
};

// One 428-byte entry of the machinery register.
std::string MachineryEntry(const char* key, const std::string& text, UINT32 mounting, UINT32 inventory,
                           const char* plate)
{
    // The zero fill ends each text, since only the characters are copied. Nothing checks the
    // lengths: the key must stay under 40 bytes to end before byte 44, and the text under 256 to
    // end before the device name at 300.
    std::string e(428, '\0');
    memcpy(&e[4], key, strlen(key));
    memcpy(&e[44], text.data(), text.size());
    memcpy(&e[344], &mounting, 4);
    memcpy(&e[348], &inventory, 4);
    memcpy(&e[352], plate, strlen(plate));
    return e;
}

// The roots whose drop highlight is on.
std::vector<HTREEITEM> Highlighted(HWND tree)
{
    std::vector<HTREEITEM> v;
    for (HTREEITEM i = TreeView_GetRoot(tree); i; i = TreeView_GetNextSibling(tree, i))
        if (TreeView_GetItemState(tree, i, TVIS_DROPHILITED) & TVIS_DROPHILITED)
            v.push_back(i);
    return v;
}

bool ItemShown(HWND tree, HTREEITEM item)
{
    RECT r, c;
    GetClientRect(tree, &c);
    // TRUE asks for the rectangle of the text alone. The call fails for an item inside a closed
    // parent, and an item cut by the upper or lower edge counts as not shown.
    return TreeView_GetItemRect(tree, item, &r, TRUE) && r.top >= 0 && r.bottom <= c.bottom;
}

}  // namespace

// The rows share one window and run in order, so each starts with whatever highlight the row
// before left. This is how the clearing by an unmatched message is tested.
TEST(HistoryPlugin, Messages706And711SelectTheDeviceAMachineryLinkedOneByItsNumberAlone)
{
    HistoryPlugin p;
    Machinery mach(p.fleet);
    p.host.SetAnswer([&](const PluginMsg& m, void*) { return mach.Answer(m); });
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.Connect());
    FleetVehicle a = p.fleet.Vehicle(3), b = p.fleet.Vehicle(25);
    struct Row {
        const char* what;
        UINT32 msg;
        std::string name;
        INT32 number;
        const FleetVehicle* selected;   // null: none
    };
    // Name and number must both match, except for a device linked to machinery, where another name
    // does no harm. In the last row the long name is cut by lstrcpynA to the message field and
    // must not match by its beginning.
    const Row rows[] = {
        {"706 by name and number", PM_SETCURDEVHIST, a.name, a.number, &a},
        {"711 moves the highlight", PM_SETCURDEVICE, b.name, b.number, &b},
        {"the name of one, the number of another", PM_SETCURDEVHIST, a.name, b.number, nullptr},
        {"an unknown device", PM_SETCURDEVICE, "nobody", 4242, nullptr},
        {"machinery-linked: the number alone", PM_SETCURDEVICE, "другое имя", mach.linked.number, &mach.linked},
        {"a name cut to its field", PM_SETCURDEVHIST, a.name + std::string(60, 'x'), a.number, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        PluginMsg m = MakePluginMsg(row.msg);
        lstrcpynA(m.name, row.name.c_str(), sizeof m.name);
        m.number = (UINT32)row.number;
        EXPECT_EQ(0, p.host.Send(m));
        std::vector<HTREEITEM> lit = Highlighted(p.Tree());
        if (!row.selected) {
            EXPECT_TRUE(lit.empty()) << "the earlier highlight is cleared";
            continue;
        }
        HTREEITEM node = p.Node(*row.selected);
        ASSERT_TRUE(node);
        EXPECT_EQ(std::vector<HTREEITEM>{node}, lit);
        EXPECT_TRUE(ItemShown(p.Tree(), node));
        // At the top, unless the list ends first.
        HTREEITEM last = TreeView_GetLastVisible(p.Tree());
        EXPECT_TRUE(TreeView_GetFirstVisible(p.Tree()) == node || ItemShown(p.Tree(), last)) << p.Text(node);
    }
    // Opening a node clears the highlight.
    HTREEITEM node = p.Node(a);
    PluginMsg m = MakePluginMsg(PM_SETCURDEVHIST);
    lstrcpynA(m.name, a.name.c_str(), sizeof m.name);
    m.number = (UINT32)a.number;
    p.host.Send(m);
    ASSERT_EQ(1u, Highlighted(p.Tree()).size());
    ASSERT_TRUE(TreeView_Expand(p.Tree(), node, TVE_EXPAND));
    EXPECT_TRUE(Highlighted(p.Tree()).empty());
}

// The handles are taken once and used through all rows: message 826 changes texts and leaves the
// nodes in place.
TEST(HistoryPlugin, Message826RelabelsTheMachineryLinkedNodesFromTheRegistersEntries)
{
    HistoryPlugin p;
    Machinery mach(p.fleet);
    p.host.SetAnswer([&](const PluginMsg& m, void*) { return mach.Answer(m); });
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.Connect());
    HTREEITEM linked = p.Node(mach.linked), other = p.Node(mach.other), plain = p.Node(p.fleet.Vehicle(2));
    ASSERT_TRUE(linked && other && plain);
    EXPECT_EQ("Экскаватор-1", p.Text(linked)) << "the link text names the node";
    const std::string plainText = p.Text(plain);
    const std::string longText = "ЭО-2621 на базе МТЗ-82, ковш обратной лопаты, год выпуска 2019";
    struct Row {
        const char* what;
        std::vector<std::string> entries;
        UINT32 count;                  // the entries the message names
        std::string linkedText, otherText;
        size_t asked830;
    };
    // The labels carry over from row to row. In the second row the excavator is not among the
    // entries and keeps its earlier label, and Каток-2 lies past the count of 1. No node was
    // relabelled, so no mounting was asked for.
    const Row rows[] = {
        {"a key of another case relabels its node",
         {MachineryEntry("экскаватор-1", "ЭО-2621", 77, 1234, "А123ВС 50")}, 1,
         "экскаватор-1 ЭО-2621 (навеска 77 Инв.№ 1234 Гос.№ А123ВС 50)", "Каток-2", 1},
        {"entries beyond the count are not read",
         {MachineryEntry("Нет такой", "x", 1, 1, "x"), MachineryEntry("Каток-2", "ДУ-47", 9, 77, "В777ОР 77")}, 1,
         "экскаватор-1 ЭО-2621 (навеска 77 Инв.№ 1234 Гос.№ А123ВС 50)", "Каток-2", 0},
        {"both, and a second name longer than forty characters whole",
         {MachineryEntry("Каток-2", "ДУ-47", 9, 77, "В777ОР 77"), MachineryEntry("ЭКСКАВАТОР-1", longText, 78, 5, "")}, 2,
         "ЭКСКАВАТОР-1 " + longText + " (навеска 78 Инв.№ 5 Гос.№ )", "Каток-2 ДУ-47 (навеска 9 Инв.№ 77 Гос.№ В777ОР 77)", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The entries lie one behind the other, 428 bytes each, so the second begins at byte 428.
        // The message gives the number of entries and not of bytes.
        std::string all;
        for (const std::string& e : row.entries)
            all += e;
        mach.asked830.clear();
        PluginMsg m = MakePluginMsg(PM_MACHINERYCHANGED, (UINT_PTR)all.data(), row.count);
        EXPECT_EQ(0, p.host.Send(m));
        EXPECT_EQ(row.linkedText, p.Text(linked));
        EXPECT_EQ(row.otherText, p.Text(other));
        EXPECT_EQ(plainText, p.Text(plain)) << "a device without a link keeps its name";
        ASSERT_EQ(row.asked830, mach.asked830.size());
        if (!mach.asked830.empty()) {
            EXPECT_EQ(128u, mach.asked830[0].len);
        }
    }
}

TEST(HistoryPlugin, ADoubleClickedDayOfAMachineryLinkedDeviceDownloadsTheDeviceTheRegisterNames)
{
    struct Row {
        const char* what;
        int device;        // 10 linked, 2 not
        bool answers;      // the register answers 827
        int downloaded;    // the fleet index whose day reaches the host
        size_t asked;      // 827 messages
    };
    // Device 10 is the linked one and device 12 the worker that Machinery names. With no answer
    // the download falls back to the device of the node itself.
    const Row rows[] = {
        {"the register names another device", 10, true, 12, 1},
        {"the register does not answer", 10, false, 10, 1},
        {"a device without a link asks nobody", 2, true, 2, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        HistoryPlugin p;
        Machinery mach(p.fleet);
        mach.answer827 = row.answers;
        p.host.SetAnswer([&](const PluginMsg& m, void*) { return mach.Answer(m); });
        ASSERT_TRUE(p.Start());
        ASSERT_TRUE(p.Connect());
        FleetVehicle v = p.fleet.Vehicle((unsigned)row.device);
        HTREEITEM day = p.OpenDay(v);
        ASSERT_TRUE(day);
        p.DoubleClick(day);
        ASSERT_TRUE(WaitFor([] { return RouteCount() == 1; }));
        AdvMarshrut route;
        ASSERT_TRUE(LoadRoute(0, &route));
        FleetVehicle got = p.fleet.Vehicle((unsigned)row.downloaded);
        EXPECT_EQ(got.number, route.deviceNumber);
        // Exactly one period request: the day is not first fetched for the node's device and then
        // for the other.
        EXPECT_EQ(1u, p.ReceivedBlocks(18));
        // The total includes the opening of the tree, so a 1 here also shows that only the double
        // click asks the register.
        ASSERT_EQ(row.asked, mach.asked827.size());
        if (row.asked) {
            const PluginMsg& m = mach.asked827[0];
            // The question goes out with the link text as its name and the number of the node's
            // device, in a buffer of one whole entry.
            EXPECT_STREQ("Экскаватор-1", m.name);
            EXPECT_EQ((UINT32)v.number, m.number);
            EXPECT_EQ(1u, m.flags & 0xFF);
            EXPECT_EQ(428u, m.len);
        }
    }
}

TEST(HistoryPlugin, ARefuelCorrectionIsStoredWholeAndFoundAgainForItsRunOnly)
{
    HistoryPlugin p;
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.Connect());
    auto set = p.host.Entry<PFN_PSetRepearFuel>("PSetRepearFuel");
    auto get = p.host.Entry<PFN_PGetRepearFuel>("PGetRepearFuel");
    FleetVehicle v = p.fleet.Vehicle(4), w = p.fleet.Vehicle(5);
    SYSTEMTIME first = {2026, 12, 3, 3, 9, 15, 0, 0}, last = {2026, 12, 3, 3, 9, 42, 30, 0};
    EXPECT_EQ(0, set(v.name.c_str(), v.number, 10, first, last, 0x81));
    // The call has answered 0 without waiting for the server, so the record has to be waited for.
    // The simulator keeps it under name_number.
    ASSERT_TRUE(WaitFor([&] { return p.history.Refuels().count(v.name + "_" + std::to_string(v.number)) == 1; }));
    // Block 29: the series, both times whole, the mark.
    std::string record = p.history.Refuels()[v.name + "_" + std::to_string(v.number)];
    // 34 bytes in all: the series, two SYSTEMTIMEs of 16 bytes and the mark.
    std::string expected(1, (char)10);
    expected.append((const char*)&first, sizeof first);
    expected.append((const char*)&last, sizeof last);
    expected += (char)0x81;
    EXPECT_EQ(expected, record);

    SYSTEMTIME lastButOne = last;
    lastButOne.wSecond = 29;
    struct Row {
        const char* what;
        const char* name;
        INT32 number;
        BYTE series;
        SYSTEMTIME last;
        bool dropped;      // the server's answer does not come
        BYTE answer;
        size_t blocks;     // blocks 30 sent so far
    };
    // 255 stands for no correction found, for a call without a name and for a server that stays
    // silent; the caller cannot tell these apart. The block totals run on, and the call without a
    // name leaves the total at 4.
    const Row rows[] = {
        {"the stored run", v.name.c_str(), v.number, 10, last, false, 0x81, 1},
        {"a run ending a second earlier", v.name.c_str(), v.number, 10, lastButOne, false, 255, 2},
        {"another series", v.name.c_str(), v.number, 11, last, false, 255, 3},
        {"another device", w.name.c_str(), w.number, 10, last, false, 255, 4},
        {"no name: nothing sent", nullptr, v.number, 10, last, false, 255, 4},
        {"no answer within 4 s", v.name.c_str(), v.number, 10, last, true, 255, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.dropped)
            p.sim.SetFault("data:30", SimFault(SIM_FAULT_DROP));
        // The limit checked is 3900 and not 4000 because GetTickCount advances in steps of some 10
        // to 16 ms.
        DWORD t0 = GetTickCount();
        EXPECT_EQ(row.answer, get(row.name, row.number, row.series, first, row.last));
        if (row.dropped) {
            EXPECT_GE(GetTickCount() - t0, 3900u);
        }
        // The dropped request is counted too: the fault takes away the answer, not the arrival of
        // block 30.
        EXPECT_TRUE(WaitFor([&] { return p.ReceivedBlocks(30) == row.blocks; })) << p.ReceivedBlocks(30);
    }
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
    // The server now holds other settings than the block does, so the equality at the end can only
    // come from the write.
    fetch.SetSensorEvents({{"Потеря связи"}});
    std::string cut = block.substr(0, block.size() - 1);  // its count + 6 is one more
    // The cut block goes first: the server has to refuse it and still take the whole one after it.
    // The plug-in answers 1 to both, since it passes the bytes on without judging them.
    for (const std::string* b : {&cut, &block}) {
        PluginMsg mas = MakePluginMsg(PM_SENDMASCMD, (UINT_PTR)b->data(), (UINT32)b->size());
        mas.flags = 145;
        EXPECT_EQ(1, p.host.Send(mas));
    }
    // Refused writes are listed as well, in order of arrival, with kept telling them apart.
    ASSERT_TRUE(WaitFor([&] { return fetch.SensorEventWrites().size() == 2; }));
    std::vector<SimFetch::SensorEventWrite> writes = fetch.SensorEventWrites();
    EXPECT_EQ(writes[0].block, cut);
    EXPECT_FALSE(writes[0].kept);
    EXPECT_EQ(writes[1].block, block);
    EXPECT_TRUE(writes[1].kept);
    EXPECT_EQ(fetch.SensorEventBlock(), block);
}
