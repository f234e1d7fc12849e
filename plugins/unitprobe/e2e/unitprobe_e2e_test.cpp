// The real main program with the real analysis plug-in beside the real history plug-in against
// the simulator (the online plug-in starts the history connection), driven from outside as an operator drives it: a day of the recorded week
// downloaded from the history window's tree comes with the simulator's statistics of its routes;
// it gets its rows in "Анализируемые объекты" and is drawn on the town's analysis map (the line,
// its arrow heads and the pennants of its stops, read back from the screen); activating its row
// makes it blink, and a hover over it shows its tooltip.
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "DemoLogin.h"
#include "Devices.h"
#include "Fleet.h"
#include "FleetStreets.h"
#include "History.h"
#include "HistoryRoutes.h"
#include "PeriodStats.h"
#include "SimServer.h"
#include "programrun.h"
#include "remotetree.h"
#include "screenshot.h"
#include "support.h"

#ifndef TOLVA_DEMO_MAP
#error TOLVA_DEMO_MAP names the map file of the demo town
#endif

using namespace tolvatest;

namespace {

const char kUser[] = "oper";
const char kPassword[] = "s3cret";

std::string ClassOf(HWND w)
{
    char cls[64] = "";
    GetClassNameA(w, cls, sizeof cls);
    return cls;
}

// The pixels of a window's client area as it is on the screen.
class ScreenShot {
public:
    explicit ScreenShot(HWND w) { ReadWindowPixels(w, &m_w, &m_h, &m_px); }
    COLORREF At(int x, int y) const { return m_px[(size_t)y * m_w + x]; }
    // The pixels that are, from row `top` down.
    int Count(const std::function<bool(COLORREF)>& is, int top = 0) const
    {
        int n = 0;
        for (int y = top; y < m_h; ++y)
            for (int x = 0; x < m_w; ++x)
                n += is(At(x, y)) ? 1 : 0;
        return n;
    }
    std::vector<POINT> Where(COLORREF c) const
    {
        std::vector<POINT> out;
        for (int y = 0; y < m_h; ++y)
            for (int x = 0; x < m_w; ++x)
                if (At(x, y) == c)
                    out.push_back(POINT{x, y});
        return out;
    }

private:
    int m_w = 0, m_h = 0;
    std::vector<COLORREF> m_px;
};

bool Is(COLORREF c, COLORREF want) { return c == want; }
const COLORREF kLine = RGB(255, 200, 200), kHead = RGB(255, 50, 38), kStop = RGB(100, 100, 200);

class UnitprobeProgram : public ::testing::Test {
protected:
    UnitprobeProgram() : m_fleet(Town()), m_history(&m_fleet, &m_devices) {}

    // Three vehicles on the demo town's streets.
    static FleetSettings Town()
    {
        FleetSettings s;
        s.vehicles = 3;
        std::string why;
        LoadFleetStreets(TOLVA_DEMO_MAP, &s.roads, &why);
        return s;
    }

    void SetUp() override
    {
        ASSERT_FALSE(Town().roads.empty()) << "no streets in " << TOLVA_DEMO_MAP;
        std::string why;
        m_sim.SetListenPort(0);
        m_sim.AddUser(kUser, kPassword);
        m_fleet.SetRights(kUser, 0xFFFFFFFFu, 1);
        m_devices.SetRights(kUser, 0xFFFFFFFFu);
        m_history.SetRouteWriter(SimTrackImage);
        m_history.SetPeriodStats(SimPeriodStats);
        // Every vehicle stands a quarter of an hour at 10:00 each day: a stop of the statistics.
        m_history.SetDriveHook([](int, std::vector<SimTrackPoint>& points) {
            for (size_t i = 0; i < points.size(); ++i) {
                UINT32 hour = (points[i].time >> 12) & 31, minute = (points[i].time >> 6) & 63;
                if (hour == 10 && minute < 15 && i > 0) {
                    points[i].lat = points[i - 1].lat;
                    points[i].lon = points[i - 1].lon;
                    points[i].speed = 0;
                }
            }
        });
        m_fleet.Attach(m_sim);
        m_devices.Attach(m_sim);
        m_history.Attach(m_sim);
        ASSERT_EQ(0, m_sim.Start());

        std::string prog = BuiltProgramDir();
        ASSERT_TRUE(CopyProgramFolder(prog, m_folder.Path(), {"logs", "maps"}, {".ini", ".log", ".dmp"}));
        for (const char* dll : {"livewatch.dll", "pastview.dll", "unitprobe.dll"}) {
            std::string file = std::string("sys\\Plugins\\") + dll;
            ASSERT_TRUE(m_folder.CopyIn(prog + file, file)) << file;
        }
        ASSERT_TRUE(m_folder.CopyIn(WinePath(TOLVA_DEMO_MAP), "town.kmp"));
        ASSERT_TRUE(StoreProgramLogin((m_folder / "Tolvaran.ini").c_str(), "127.0.0.1", m_sim.Port(), kUser,
                                      kPassword));
        // Every analysed track drawn, selected or not.
        m_folder.Write("sys\\Plugins\\unitprobe.ini", "[paramanalizobj]\r\nonlyselect=0\r\n");
        m_folder.Write("winopen.ini", "[MainFram]\r\nacv=0\r\n[W0]\r\nT=1\r\nMap=" + (m_folder / "town.kmp") +
                                          "\r\n[W1]\r\nT=7\r\nPluginFile=" + (m_folder / "sys\\Plugins\\pastview.dll") +
                                          "\r\nPr=1\r\n[W2]\r\nT=7\r\nPluginFile=" +
                                          (m_folder / "sys\\Plugins\\unitprobe.dll") + "\r\nPr=3\r\n");
        ASSERT_TRUE(m_program.Start(m_folder, {}, &why)) << why;
    }

    void TearDown() override
    {
        m_program.Close(m_program.MainWindow());
        m_sim.Stop();
    }

    HWND Find(const std::function<bool(HWND)>& match, DWORD ms = 60000)
    {
        HWND w = nullptr;
        WaitFor([&] { return (w = m_program.ChildWhere(match)) != nullptr; }, ms);
        return w;
    }
    HTREEITEM Next(HWND tree, HTREEITEM item, UINT how) { return TreeNext(tree, item, how); }
    int Children(HWND tree, HTREEITEM parent) { return TreeChildCount(tree, parent); }
    HTREEITEM Last(HWND tree, HTREEITEM parent) { return TreeLast(tree, parent); }
    // The first device's last month opened and its second day asked for, as the operator does.
    void DownloadSecondDay(HWND tree)
    {
        HTREEITEM device = Next(tree, nullptr, TVGN_ROOT);
        SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, (LPARAM)device);
        HTREEITEM year = nullptr;
        ASSERT_TRUE(WaitFor([&] { return (year = Last(tree, device)) && Children(tree, year) > 0; }, 20000));
        SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, (LPARAM)year);
        HTREEITEM month = Last(tree, year);
        SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, (LPARAM)month);
        ASSERT_TRUE(WaitFor([&] { return Children(tree, month) > 1; }, 20000));
        HTREEITEM day = Next(tree, Next(tree, month, TVGN_CHILD), TVGN_NEXT);
        SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, (LPARAM)day);
        SetForegroundWindow(GetAncestor(tree, GA_ROOT));
        PostMessageA(tree, WM_KEYDOWN, VK_RETURN, 0);
        PostMessageA(tree, WM_KEYUP, VK_RETURN, 0);
    }

    SimServer m_sim;
    SimFleet m_fleet;
    SimDevices m_devices;
    SimHistory m_history;
    ProgramFolder m_folder;
    ProgramProcess m_program;
};

TEST_F(UnitprobeProgram, ADownloadedDayIsListedDrawnBlinksAndShowsItsTooltip)
{
    HWND tree = Find([](HWND w) {
        return ClassOf(w) == WC_TREEVIEWA && GetDlgCtrlID(w) == 1000 && WindowCaption(GetParent(w)) == "История маршрутов";
    });
    ASSERT_NE(nullptr, tree) << "no history window";
    ASSERT_TRUE(WaitFor([&] { return Next(tree, nullptr, TVGN_ROOT) != nullptr; }, 60000)) << "no devices";
    HWND list = Find([](HWND w) {
        return ClassOf(w) == WC_LISTVIEWA && GetDlgCtrlID(w) == 1000 &&
               WindowCaption(GetParent(w)) == "Анализируемые объекты";
    });
    ASSERT_NE(nullptr, list) << "no analysis window";
    EXPECT_EQ(0, ListView_GetItemCount(list));
    HWND main = m_program.MainWindow();
    ASSERT_NE(nullptr, main);
    EXPECT_EQ(0, ScreenShot(main).Count([](COLORREF c) { return Is(c, kLine) || Is(c, kHead); }));

    DownloadSecondDay(tree);
    // The day's routes, each a row (the server hands a day out in blocks of 1,000 points).
    ASSERT_TRUE(WaitFor([&] { return ListView_GetItemCount(list) >= 1; }, 60000)) << "no rows";
    // The rows are painted: texts under the column header.
    RECT header;
    GetWindowRect(ListView_GetHeader(list), &header);
    EXPECT_TRUE(WaitFor(
        [&] {
            return ScreenShot(list).Count([](COLORREF c) { return GetRValue(c) < 90 && GetGValue(c) < 90 && GetBValue(c) < 90; },
                                          header.bottom - header.top + 2) > 60;
        },
        10000))
        << "the rows are not drawn";
    ASSERT_TRUE(WaitFor(
        [&] {
            ScreenShot s(main);
            return s.Count([](COLORREF c) { return Is(c, kLine); }) > 100 &&
                   s.Count([](COLORREF c) { return Is(c, kHead); }) > 50 &&
                   s.Count([](COLORREF c) { return Is(c, kStop); }) > 10;
        },
        60000))
        << "the day's line, heads and pennants on the map";
    EXPECT_FALSE(SaveWindowPicture(main, "unitprobe_program_day.png").empty());

    // Activating the first row: the track blinks in red instead of its pen.
    SetForegroundWindow(main);
    SetFocus(list);
    PostMessageA(list, WM_KEYDOWN, VK_HOME, 0);
    PostMessageA(list, WM_KEYUP, VK_HOME, 0);
    PostMessageA(list, WM_KEYDOWN, VK_RETURN, 0);
    PostMessageA(list, WM_KEYUP, VK_RETURN, 0);
    EXPECT_TRUE(WaitFor(
        [&] {
            return ScreenShot(main).Count([](COLORREF c) {
                return GetRValue(c) > 0 && (GetRValue(c) & 31) == 31 && GetGValue(c) == 0 && GetBValue(c) == 0;
            }) > 100;
        },
        20000))
        << "no blinking";

    // A hover over a point of the line: its tooltip.
    std::vector<POINT> line;
    ASSERT_TRUE(WaitFor([&] { return (line = ScreenShot(main).Where(kLine)).size() > 10; }, 20000));
    HWND tip = nullptr;
    for (size_t i = 0; i < line.size() && !tip; i += line.size() / 10 + 1) {
        POINT at = line[i];
        ClientToScreen(main, &at);
        HWND map = WindowFromPoint(at);
        POINT inMap = at;
        ScreenToClient(map, &inMap);
        PostMessageA(map, WM_MOUSEHOVER, 0, MAKELPARAM(inMap.x, inMap.y));
        WaitFor([&] {
            for (HWND w : m_program.Windows())
                if (WindowCaption(w).find(" км/ч") != std::string::npos)
                    tip = w;
            return tip != nullptr;
        },
                3000);
    }
    ASSERT_NE(nullptr, tip) << "no tooltip";
    // Its text on the tooltip colour.
    COLORREF back = GetSysColor(COLOR_INFOBK), ink = GetSysColor(COLOR_INFOTEXT);
    EXPECT_TRUE(WaitFor(
        [&] {
            ScreenShot s(tip);
            return s.Count([&](COLORREF c) { return c == back; }) > 200 && s.Count([&](COLORREF c) { return c == ink; }) > 20;
        },
        5000))
        << "the tooltip's text";
    EXPECT_FALSE(SaveWindowPicture(tip, "unitprobe_program_tooltip.png").empty());
}

}  // namespace
