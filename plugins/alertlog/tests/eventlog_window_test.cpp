// The event history window for real: the tree fills from the simulator's device list, a device,
// a year and a month open as the server answers, a double-clicked day comes up in the day view
// in the attributes' colours, and the wait window shows when an answer is late.
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include "EventLogWnd.h"
#include "dayprobe.h"
#include "elhost.h"
#include "support.h"

using eltest::DayProbe;
using eltest::Link;
using tolvatest::WaitFor;

namespace {

std::string TempFile(const char* name)
{
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    return std::string(dir) + name;
}

// The window as a child of a shown top-level window, on the client of the link.
struct Window {
    HWND top = 0;
    HEventMainWnd wnd;
    std::string ini = TempFile("tolva_alertlog_test.ini");
    std::string attr = TempFile("tolva_alertlog_attr.atr");
    explicit Window(Link& l)
    {
        DeleteFileA(ini.c_str());
        // The alarm's look: white on red, bold.
        WritePrivateProfileStringA("Тревога/Нажата тревожная кнопка", "colorbkgr", "255", attr.c_str());
        WritePrivateProfileStringA("Тревога/Нажата тревожная кнопка", "colorfont", "16777215", attr.c_str());
        WritePrivateProfileStringA("Тревога/Нажата тревожная кнопка", "typefont", "1", attr.c_str());
        top = CreateWindowA("STATIC", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 500, 500, 0, 0,
                            GetModuleHandleA(0), 0);
        wnd.SetClient(&l.client);
        wnd.SetFiles(ini.c_str(), attr.c_str());
        TIME_ZONE_INFORMATION zone = tolvatest::FixedZone(-180);
        wnd.SetTimeZone(zone);
        if (wnd.Make(GetModuleHandleA(0), top)) {
            MoveWindow(wnd.m_hWnd, 0, 0, 480, 460, TRUE);
            ShowWindow(wnd.m_hWnd, SW_SHOW);
            l.client.SetWindow(wnd.m_hWnd);
        }
    }
    ~Window()
    {
        DestroyWindow(top);
        DeleteFileA(ini.c_str());
        DeleteFileA(attr.c_str());
    }
    HWND Tree() { return wnd.Tree().Tree(); }
    unsigned Roots() { return (unsigned)tolvatest::TreeChildren(Tree(), nullptr).size(); }
    std::string Text(HTREEITEM item) { return tolvatest::TreeText(Tree(), item); }
    HTREEITEM Child(HTREEITEM parent, const std::string& prefix)
    {
        return tolvatest::TreeChildStarting(Tree(), parent, prefix);
    }
    HTREEITEM Device(const OndrelDev* rec) { return wnd.Tree().FindDevice(rec); }
    void DoubleClick(HTREEITEM item)
    {
        TreeView_SelectItem(Tree(), item);
        NMHDR h = {Tree(), DLGHISTORY_TREE, (UINT)NM_DBLCLK};
        SendMessageA(wnd.Tree().Window(), WM_NOTIFY, DLGHISTORY_TREE, (LPARAM)&h);
    }
};

}  // namespace

TEST(EventLogWindow, TheTreeOpensADeviceYearMonthAndDayAndShowsTheDayInTheAttributesColours)
{
    struct Row {
        unsigned long format;
        bool table;
    };
    for (const Row& r : {Row{1, true}, Row{0, false}}) {
        SCOPED_TRACE(r.format);
        Link l;
        Window w(l);
        ASSERT_NE(nullptr, w.wnd.m_hWnd);
        WritePrivateProfileStringA("main", "fastfind", r.format ? "1" : "0", w.ini.c_str());
        l.client.SetFormat(r.format);
        ASSERT_TRUE(l.Start());
        ASSERT_TRUE(WaitFor([&] { return w.Roots() == l.fleet.Count(); }));
        FleetVehicle v = l.fleet.Vehicle(2);
        OndrelDev* rec = l.client.GetDevices()->Find(v.name.c_str(), (unsigned long)v.number);
        HTREEITEM dev = w.Device(rec);
        ASSERT_NE(nullptr, dev);
        char key[32];
        snprintf(key, sizeof key, "%s_%06ld", v.name.c_str(), (long)v.number);
        EXPECT_EQ(std::string(key), w.Text(dev));   // no user name: the key

        TreeView_Expand(w.Tree(), dev, TVE_EXPAND);
        ASSERT_TRUE(WaitFor([&] { return w.Child(dev, "2024") != 0; }));
        HTREEITEM year = w.Child(dev, "2024");
        // The year's months are known from the year list: opening it asks for nothing.
        size_t before = l.sim.Received().size();
        TreeView_Expand(w.Tree(), year, TVE_EXPAND);
        HTREEITEM march = w.Child(year, "март");
        ASSERT_NE(nullptr, march);
        EXPECT_EQ(before, l.sim.Received().size());
        TreeView_Expand(w.Tree(), march, TVE_EXPAND);
        ASSERT_TRUE(WaitFor([&] { return w.Child(march, "03 c ") != 0; }));
        HTREEITEM day = w.Child(march, "03 c ");
        EXPECT_EQ(nullptr, w.Child(march, HISTORY_LOADING_TEXT));
        // The day's first and last events in local time (UTC+3).
        std::string text = w.Text(day);
        EXPECT_EQ(0u, text.find("03 c 11:")) << text;
        EXPECT_NE(std::string::npos, text.find(" по 17:")) << text;

        DayProbe probe(r.table ? "dayview_records" : "dayview_text");
        w.DoubleClick(day);
        ASSERT_TRUE(WaitFor([&] { return probe.done != 0; }, 20000));
        ASSERT_TRUE(probe.found);
        EXPECT_EQ(r.table, probe.tableShown);
        EXPECT_EQ(!r.table, probe.listShown);
        if (r.table) {
            ASSERT_EQ(4, probe.rows);
            ASSERT_EQ(6u, probe.cells.size());
            EXPECT_EQ(0u, probe.cells[0].find("11:")) << probe.cells[0];   // 08:xx UTC in local time
            EXPECT_EQ("Тревога", probe.cells[1]);
            EXPECT_EQ("Нажата тревожная кнопка", probe.cells[2]);
            EXPECT_EQ("1", probe.cells[3]);
            EXPECT_EQ("Иванов", probe.cells[4]);
            EXPECT_EQ(RGB(255, 0, 0), probe.rowPixel);   // the alarm's background from the attributes
        } else {
            ASSERT_EQ(4u, probe.lines.size());
            EXPECT_NE(std::string::npos, probe.lines[0].find(",Тревога,Нажата тревожная кнопка")) << probe.lines[0];
        }
        EXPECT_FALSE(probe.picture.empty());
        l.client.SetWindow(0);
    }
}

TEST(EventLogWindow, ALateAnswerBringsTheWaitWindowAndCancelEndsIt)
{
    Link l;
    Window w(l);
    l.client.SetFormat(1);
    ASSERT_TRUE(l.Start());
    ASSERT_TRUE(WaitFor([&] { return w.Roots() == l.fleet.Count(); }));
    l.sim.SetFault("get_evnt", SimFault(SIM_FAULT_DROP));
    HTREEITEM dev = TreeView_GetRoot(w.Tree());
    TreeView_Expand(w.Tree(), dev, TVE_EXPAND);
    HWND waitWnd = 0;
    ASSERT_TRUE(WaitFor([&] { return (waitWnd = (HWND)SendMessageA(w.wnd.m_hWnd, WM_EVENTLOG_WAITWINDOW, 0, 0)) != 0; }, 10000));
    EXPECT_FALSE(IsWindowEnabled(w.Tree()));
    HWND cancel = GetDlgItem(waitWnd, 2);
    ASSERT_NE(nullptr, cancel);
    EXPECT_FALSE(IsWindowEnabled(cancel));   // until the progress went round once
    EXPECT_GE(w.wnd.Tree().Progress(), 0.0f);
    // Cancel reports command 800 with code 2 to the tree.
    SendMessageA(w.wnd.Tree().Window(), WM_COMMAND, MAKEWPARAM(DLGHISTORY_WAIT, 2), (LPARAM)cancel);
    EXPECT_EQ(0, SendMessageA(w.wnd.m_hWnd, WM_EVENTLOG_WAITWINDOW, 0, 0));
    EXPECT_TRUE(IsWindowEnabled(w.Tree()));
    l.client.SetWindow(0);
}

TEST(EventLogWindow, TheFormatFlagIsKeptInTheSettings)
{
    Link l;
    Window w(l);
    l.client.SetFormat(1);
    SendMessageA(w.wnd.m_hWnd, WM_EVENTLOG_SETFORMAT, 0, 0);
    EXPECT_EQ(0, SendMessageA(w.wnd.m_hWnd, WM_EVENTLOG_GETFORMAT, 0, 0));
    EXPECT_EQ(0ul, HEventMainWnd::ReadFormat(w.ini.c_str()));
    // The tree's menu command flips it.
    SendMessageA(w.wnd.Tree().Window(), WM_COMMAND, EVENTLOG_CMD_FORMAT, 0);
    EXPECT_EQ(1ul, l.client.Format());
    EXPECT_EQ(1ul, HEventMainWnd::ReadFormat(w.ini.c_str()));
    EXPECT_EQ(1ul, HEventMainWnd::ReadFormat(""));   // no settings: the newer form
    l.client.SetWindow(0);
}
