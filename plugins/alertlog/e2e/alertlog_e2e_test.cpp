// The real main program with the real event history plug-in against the simulator, beside the
// online and history plug-ins that bring it up as in the field: the online plug-in logs in and
// starts the history link, whose device list makes the program rebuild its device data and
// restart the event history (message 252). The event history window's tree fills with the
// fleet, a day opened from outside the program (expand, select, Enter, as an operator's keys)
// comes up in the day view "События" with its events drawn in the attributes' colours.
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>

#include "DemoLogin.h"
#include "Devices.h"
#include "EventLog.h"
#include "Fleet.h"
#include "History.h"
#include "HistoryRoutes.h"
#include "SimServer.h"
#include "programrun.h"
#include "remotetree.h"
#include "screenshot.h"
#include "support.h"

using namespace tolvatest;

namespace {

const char kUser[] = "oper";
const char kPassword[] = "s3cret";
const char kTitle[] = "История событий";

// The event history's tree among the windows of the program: the tree control of the dialog
// titled as its window.
struct TreeSearch {
    HWND tree = nullptr;
    static BOOL CALLBACK Child(HWND w, LPARAM self)
    {
        char cls[64] = "", title[128] = "";
        TreeSearch* s = (TreeSearch*)self;
        if (GetClassNameA(w, cls, sizeof cls) && lstrcmpiA(cls, WC_TREEVIEWA) == 0 && GetDlgCtrlID(w) == 1000 &&
            GetWindowTextA(GetParent(w), title, sizeof title) >= 0 && lstrcmpA(title, kTitle) == 0) {
            s->tree = w;
            return FALSE;
        }
        return TRUE;
    }
};

HWND FindTree(const ProgramProcess& program)
{
    TreeSearch s;
    for (HWND top : program.Windows()) {
        EnumChildWindows(top, TreeSearch::Child, (LPARAM)&s);
        if (s.tree)
            break;
    }
    return s.tree;
}

// Tree navigation from outside the program's process.
HTREEITEM Next(HWND tree, HTREEITEM item, UINT how) { return TreeNext(tree, item, how); }
int Children(HWND tree, HTREEITEM parent) { return TreeChildCount(tree, parent); }
HTREEITEM Last(HWND tree, HTREEITEM parent) { return TreeLast(tree, parent); }

// The screen's pixel (the day view is on top of the program's desktop).
COLORREF ScreenPixel(int x, int y)
{
    HDC dc = GetDC(nullptr);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(nullptr, dc);
    return c;
}

}  // namespace

TEST(EventLogProgram, TheTreeFillsAndADayOpensInTheDayViewWithTheAttributesColours)
{
    SimServer sim;
    sim.SetListenPort(0);
    sim.AddUser(kUser, kPassword);
    FleetSettings fs;
    fs.vehicles = 8;
    SimFleet fleet(fs);
    fleet.SetRights(kUser, 0xFFFFFFFFu, 1);
    SimDevices devices;
    devices.SetRights(kUser, SIMDEV_RIGHT_DEVICES);
    SimHistory history(&fleet, &devices);
    history.SetRouteWriter(SimTrackImage);
    SimEventLog log(&fleet);
    log.SetWeekStart(2024, 3, 1);
    fleet.Attach(sim);
    devices.Attach(sim);
    history.Attach(sim);
    log.Attach(sim);
    ASSERT_EQ(0, sim.Start());

    // The program folder: the built one without plug-ins, the three plug-ins, the login, the
    // event history window among the documents and the alarm's look in the event attributes.
    ProgramFolder folder;
    std::string prog = BuiltProgramDir();
    ASSERT_TRUE(CopyProgramFolder(prog, folder.Path(), {"logs", "maps"}, {".ini", ".log", ".dmp"}));
    for (const char* dll : {"livewatch.dll", "pastview.dll", "alertlog.dll"}) {
        std::string file = std::string("sys\\Plugins\\") + dll;
        ASSERT_TRUE(folder.CopyIn(prog + file, file)) << file;
    }
    ASSERT_TRUE(StoreProgramLogin((folder / "Tolvaran.ini").c_str(), "127.0.0.1", sim.Port(), kUser, kPassword));
    folder.Write("winopen.ini", "[MainFram]\r\nacv=0\r\n[W0]\r\nT=7\r\nPluginFile=" +
                                    (folder / "sys\\Plugins\\alertlog.dll") + "\r\n");
    std::string attr = folder / "Sys\\Plugins\\atrevent.atr";
    const char* alarm = "Тревога/Нажата тревожная кнопка";
    WritePrivateProfileStringA(alarm, "colorbkgr", "255", attr.c_str());
    WritePrivateProfileStringA(alarm, "colorfont", "16777215", attr.c_str());

    ProgramProcess program;
    std::string why;
    ASSERT_TRUE(program.Start(folder, {}, &why)) << why;
    // The tree fills once the chain of logins has reached the event history.
    HWND tree = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        tree = FindTree(program);
        return tree && Children(tree, nullptr) == (int)fleet.Count();
    }, 90000)) << (tree ? Children(tree, nullptr) : -1) << " devices in the tree";

    // The first device, its year, its month (March 2024) and the month's second day.
    HTREEITEM device = Next(tree, nullptr, TVGN_ROOT);
    SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, (LPARAM)device);
    HTREEITEM year = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (year = Last(tree, device)) != nullptr && Children(tree, year) > 0; }, 20000));
    EXPECT_EQ(1, Children(tree, device)) << "the week lies in one year";
    SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, (LPARAM)year);
    HTREEITEM month = Last(tree, year);
    SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, (LPARAM)month);
    ASSERT_TRUE(WaitFor([&] { return Children(tree, month) == 7; }, 20000)) << Children(tree, month) << " days";
    HTREEITEM day = Next(tree, Next(tree, month, TVGN_CHILD), TVGN_NEXT);
    SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, (LPARAM)day);
    SetForegroundWindow(GetAncestor(tree, GA_ROOT));
    PostMessageA(tree, WM_KEYDOWN, VK_RETURN, 0);
    PostMessageA(tree, WM_KEYUP, VK_RETURN, 0);

    // The day view: the day's events of the device in the table of the record layout.
    HWND view = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        for (HWND w : program.Windows())
            if (WindowCaption(w) == "События")
                view = w;
        return view != nullptr;
    }, 30000));
    HWND table = GetDlgItem(view, 1004);
    ASSERT_TRUE(table && IsWindowVisible(table)) << "the record layout's table";
    FleetVehicle first = fleet.Vehicle(0);
    int events = 0;
    for (const SimLogEvent& e : log.Log())
        events += e.vehicle == 0 && e.time.wYear == 2024 && e.time.wMonth == 3 && e.time.wDay == 2;
    ASSERT_GT(events, 0);
    EXPECT_TRUE(WaitFor([&] { return SendMessageA(table, LVM_GETITEMCOUNT, 0, 0) == events; }, 5000))
        << SendMessageA(table, LVM_GETITEMCOUNT, 0, 0) << " rows for " << first.name;
    // The first row is the morning's alarm: white on red as the attributes say.
    RECT head, r;
    GetWindowRect((HWND)SendMessageA(table, LVM_GETHEADER, 0, 0), &head);
    GetWindowRect(table, &r);
    COLORREF pixel = CLR_INVALID;
    EXPECT_TRUE(WaitFor([&] {
        RedrawWindow(table, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        pixel = ScreenPixel(r.right - 12, head.bottom + 5);
        return pixel == RGB(255, 0, 0);
    }, 10000)) << std::hex << pixel;
    SaveWindowPicture(view, "alertlog_program_dayview.png");
    PostMessageA(view, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(view) || !IsWindowVisible(view); }, 10000));

    program.Close(program.MainWindow());
    sim.Stop();
}
