// The fleet statistics window against the simulator's history server through the real history
// plug-in, as the main program wires them: the window's requests go to the history plug-in, the
// records and the download progress it hands the host come to the window from its connection
// thread.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <commctrl.h>
#include <string.h>

#include <mutex>
#include <string>
#include <vector>

#include "AllStatMainWin.h"
#include "Devices.h"
#include "Fleet.h"
#include "History.h"
#include "HistoryRoutes.h"
#include "HostCalls.h"
#include "SimServer.h"
#include "pluginhost.h"
#include "screenshot.h"
#include "simwire.h"
#include "support.h"

using fleetsum::AllStatMainWin;
using tolvatest::WaitFor;

// This test program stands for the main program: the route list's entry beside the message
// callbacks of the plug-in host.
namespace {
volatile LONG g_routes = 0;
}
TOLVA_EXTERN_C __declspec(dllexport) int TOLVA_CALL XAddMarshrut(const char*, int)
{
    return (int)InterlockedIncrement(&g_routes);
}
TOLVA_EXTERN_C __declspec(dllexport) int TOLVA_CALL XInitBase(void) { return 1; }

namespace {

typedef void(TOLVA_CALL* PFN_SetParam)(const char*, int, const char*, const char*);

FleetSettings Six()
{
    FleetSettings s;
    s.vehicles = 6;
    return s;
}

// The history server with the recorded week from 30 November 2026 (the statistics' month is
// 7 November to 6 December), the history plug-in connected to it, and the window over the
// device table of the fleet, three hours east of UTC.
struct FleetWindow {
    SimServer sim;
    SimFleet fleet{Six()};
    SimDevices devices;
    SimHistory history{&fleet, &devices};
    tolvatest::ProgramFolder dir;
    tolvatest::PluginHost host;
    fleetsum::DeviceTable table;
    AllStatMainWin wnd;
    BYTE options[2] = {fleetsum::POS_BOTTOM, 0};
    TIME_ZONE_INFORMATION zone = tolvatest::FixedZone(-180);
    volatile LONG results = 0;  // result records handed to the window

    ~FleetWindow()
    {
        host.SetAnswer(nullptr);
        if (wnd.m_hWnd)
            DestroyWindow(wnd.m_hWnd);
        host.Unload();
        sim.Stop();
    }
    int Route(const PluginMsg& m)
    {
        switch (m.msg) {
        case PM_FLEETSTATDATA: wnd.ReceiveDevice(&table, (const InfoAllStat*)m.data); return 0;
        case PM_FLEETSTATPOINTS:
            wnd.ReceiveResult(&table, (const AllStatResult*)m.data);
            InterlockedIncrement(&results);
            return 0;
        case PM_SETPROGRESS: wnd.ReceiveProgress((const PluginProgress*)m.data); return 0;
        case PM_SENDMASCMD:
        case PM_SENDCMDWAIT:
        case PM_GETDEVRECORD: return host.Send(m);
        default: return 0;
        }
    }
    bool Start()
    {
        sim.SetListenPort(0);
        sim.AddUser("oper", "pw");
        devices.SetRights("oper", SIMDEV_RIGHT_DEVICES);
        history.SetRouteWriter(SimTrackImage);
        history.SetWeekStart(2026, 11, 30);
        history.SetPointsPerBlock(5000);
        fleet.Attach(sim);
        devices.Attach(sim);
        history.Attach(sim);
        if (sim.Start() != 0 ||
            !dir.CopyIn(tolvatest::BuiltProgramDir() + "sys\\Plugins\\pastview.dll", "sys\\Plugins\\pastview.dll") ||
            !host.Load(dir / "sys\\Plugins\\pastview.dll"))
            return false;
        BindHostCalls(GetModuleHandleA(0), host.Window(), HOSTCALL_SEND | HOSTCALL_POST);
        host.SetAnswer([this](const PluginMsg& m, void*) { return Route(m); });
        host.Entry<PFN_PSetGrinwich>("PSetGrinwich")(zone);
        host.Entry<PFN_SetParam>("PSetParamServerNet")("127.0.0.1", sim.Port(), "pw", "oper");
        host.Send(MakePluginMsg(PM_STARTHISTORY));
        FleetVehicle last = fleet.Vehicle(fleet.Count() - 1);
        auto known = host.Entry<PFN_PGetOndrelDevice>("PGetOndrelDevice");
        if (!WaitFor([&] { return known(last.name.c_str(), last.number) != 0; }))
            return false;
        wnd.SetTimeZone(zone);
        wnd.SetOptions(options);
        if (!wnd.Make(GetModuleHandleA(0), host.Window(), dir.Path().c_str()))
            return false;
        table.Reset(fleet.Count());
        for (unsigned i = 0; i < fleet.Count(); ++i)
            table.AddBase(fleet.Vehicle(i).name.c_str(), fleet.Vehicle(i).number, "");
        wnd.SetDeviceTable(&table);
        ShowWindow(host.Window(), SW_SHOW);
        MoveWindow(wnd.m_hWnd, 0, 0, 900, 400, TRUE);
        ShowWindow(wnd.m_hWnd, SW_SHOW);
        return true;
    }
    std::string Cell(fleetsum::StatListBase& list, int row, const char* column)
    {
        char text[300] = {0};
        list.GetItemText(row, (char*)column, text, sizeof text);
        return text;
    }
    std::string Total(const char* column)
    {
        for (int c = 0; c < fleetsum::RESULT_COLUMNS; ++c)
            if (strcmp(fleetsum::kResultColumns[c].header, column) == 0) {
                char text[300] = {0};
                GetWindowTextA(wnd.cells[c].m_hWnd, text, sizeof text);
                return text;
            }
        return "?";
    }
    void Command(unsigned id) { SendMessageA(wnd.m_hWnd, WM_COMMAND, MAKEWPARAM(id, 0), 0); }
    // The period in the two pickers and the device rows selected, then "Найти".
    void Search(WORD fromDay, WORD toDay, std::vector<int> rows)
    {
        SYSTEMTIME a = {2026, 12, 0, fromDay, 0, 0, 0, 0}, b = {2026, 12, 0, toDay, 0, 0, 0, 0};
        DateTime_SetSystemtime(wnd.from.m_hWnd, GDT_VALID, &a);
        DateTime_SetSystemtime(wnd.to.m_hWnd, GDT_VALID, &b);
        ListView_SetItemState(wnd.devices.m_hWnd, -1, 0, LVIS_SELECTED);
        for (int r : rows)
            ListView_SetItemState(wnd.devices.m_hWnd, r, LVIS_SELECTED, LVIS_SELECTED);
        Command(fleetsum::CMD_SEARCH);
    }
    std::vector<std::string> Rows(const char* column)
    {
        std::vector<std::string> v;
        for (int r = 0; r < wnd.results.RowCount(); ++r)
            v.push_back(Cell(wnd.results, r, column));
        return v;
    }
};

TEST(FleetWindow, TheDevicesAreListedAndTakeTheServersEntries)
{
    FleetWindow w;
    ASSERT_TRUE(w.Start());
    ASSERT_EQ((int)w.fleet.Count(), w.wnd.devices.RowCount());
    FleetVehicle v = w.fleet.Vehicle(2);
    EXPECT_EQ(v.name, w.Cell(w.wnd.devices, 2, "Имя Ondrel"));
    EXPECT_EQ(std::to_string(v.number), w.Cell(w.wnd.devices, 2, "Номер Ondrel"));
    EXPECT_EQ("нет данных", w.Cell(w.wnd.devices, 2, "Обновление"));

    w.Command(fleetsum::CMD_REFRESH);  // block 62 for every device
    ASSERT_TRUE(WaitFor([&] { return w.Cell(w.wnd.devices, 5, "Обновление") != "нет данных"; }));
    // The last update 00:10 UTC on 7 December is that day three hours east.
    EXPECT_EQ("07-дек-26", w.Cell(w.wnd.devices, 2, "Обновление"));
    EXPECT_EQ("00:00", w.Cell(w.wnd.devices, 2, "Начало"));
    EXPECT_EQ((int)w.fleet.Count(), w.wnd.devices.RowCount()) << "known devices keep their rows";

    // A changed code and day start go out as block 66; the server's fresh entry rewrites the row.
    InfoAllStat changed = *w.table.ById((INT32)w.wnd.devices.RowData(2));
    InfoAllStat stored = changed;
    changed.code = 77;
    changed.dayStart = 75;
    EXPECT_FALSE(w.wnd.SendCodeChange(stored, stored)) << "nothing changed, nothing sent";
    ASSERT_TRUE(w.wnd.SendCodeChange(stored, changed));
    ASSERT_TRUE(WaitFor([&] { return w.Cell(w.wnd.devices, 2, "Код") == "77"; }));
    EXPECT_EQ("01:15", w.Cell(w.wnd.devices, 2, "Начало"));
    EXPECT_EQ(77, w.table.Find(v.number, v.name.c_str())->code);
    tolvatest::SaveWindowPicture(w.wnd.m_hWnd, "fleet_devices.png");
}

TEST(FleetWindow, APeriodSearchedTwiceGivesTheSameRowsAndSumsPerDevice)
{
    FleetWindow w;
    ASSERT_TRUE(w.Start());
    EXPECT_EQ(w.wnd.devices.m_hWnd, w.wnd.ListOnShow());
    w.Search(1, 3, {1, 4});
    // Two devices, three days each; the first record turned the window to its result face.
    ASSERT_TRUE(WaitFor([&] { return w.wnd.results.RowCount() == 6; }));
    EXPECT_EQ(w.wnd.results.m_hWnd, w.wnd.ListOnShow());
    FleetVehicle a = w.fleet.Vehicle(1), b = w.fleet.Vehicle(4);
    std::vector<std::string> names = w.Rows("Имя Ondrel");
    EXPECT_EQ(3, std::count(names.begin(), names.end(), a.name));
    EXPECT_EQ(3, std::count(names.begin(), names.end(), b.name));
    std::vector<std::string> starts = w.Rows("Начало (д-м-г ч:м:c)");
    EXPECT_EQ(2, std::count(starts.begin(), starts.end(), std::string("01-дек-26 03:00:00")));
    EXPECT_EQ(2, std::count(starts.begin(), starts.end(), std::string("03-дек-26 03:00:00")));
    // The drives of 08:00 to 18:00 UTC, in local time.
    EXPECT_EQ("11:00:00", w.Cell(w.wnd.results, 0, "Начало работы "));
    EXPECT_EQ("21:00:00", w.Cell(w.wnd.results, 0, "Конец работы"));
    EXPECT_EQ("09:00:00", w.Cell(w.wnd.results, 0, "Моточасы (ч:м:c)"));
    std::vector<std::string> mileage = w.Rows("Пробег (км)");

    w.Command(fleetsum::CMD_BACK);
    w.Search(1, 3, {1, 4});
    ASSERT_TRUE(WaitFor([&] { return w.wnd.results.m_hWnd == w.wnd.ListOnShow(); }));
    // The second answer whole: every record replaced its twin.
    ASSERT_TRUE(WaitFor([&] { return w.results == 12; }));
    w.wnd.DrainInbox();
    EXPECT_EQ(6u, w.table.Count());
    EXPECT_EQ(6, w.wnd.results.RowCount());
    EXPECT_EQ(mileage, w.Rows("Пробег (км)"));

    // Sum mode: one row per device with its three days.
    w.wnd.resultBar.SetCheck(fleetsum::CMD_SUM, 1);
    w.Command(fleetsum::CMD_SUM);
    ASSERT_EQ(2, w.wnd.results.RowCount());
    EXPECT_EQ((std::vector<std::string>{"3", "3"}), w.Rows("Кол-во дней (день)"));
    EXPECT_EQ((std::vector<std::string>{"27:00:00", "27:00:00"}), w.Rows("Моточасы (ч:м:c)"));
    // The totals of both devices: the cells of one device stay empty.
    ASSERT_TRUE(WaitFor([&] { return w.Total("Моточасы (ч:м:c)") == "54:00:00"; }));
    EXPECT_EQ("", w.Total("Имя Ondrel"));
    EXPECT_EQ("6", w.Total("Кол-во дней (день)"));
    tolvatest::SaveWindowPicture(w.wnd.m_hWnd, "fleet_sum.png");
}

TEST(FleetWindow, ARowsTrackIsDownloadedUnderTheWaitWindow)
{
    FleetWindow w;
    ASSERT_TRUE(w.Start());
    w.Search(2, 2, {3});
    ASSERT_TRUE(WaitFor([&] { return w.wnd.results.RowCount() == 1; }));
    LONG routes = g_routes;
    NMITEMACTIVATE act;
    memset(&act, 0, sizeof act);
    act.hdr.hwndFrom = w.wnd.results.m_hWnd;
    act.hdr.idFrom = fleetsum::IDC_RESULT_LIST;
    act.hdr.code = LVN_ITEMACTIVATE;
    act.iItem = 0;
    SendMessageA(w.wnd.m_hWnd, WM_NOTIFY, fleetsum::IDC_RESULT_LIST, (LPARAM)&act);
    ASSERT_TRUE(w.wnd.wait.m_hWnd);
    EXPECT_FALSE(IsWindowEnabled(w.wnd.results.m_hWnd));
    EXPECT_FALSE(IsWindowEnabled(w.wnd.resultBar.m_hWnd));
    EXPECT_STREQ("\nОжидание", w.wnd.wait.GetText());
    // The day's points come as route blocks; their progress reaches the bar.
    ASSERT_TRUE(WaitFor([&] { return g_routes > routes; }));
    ASSERT_TRUE(WaitFor([&] { return w.wnd.wait.Bar().m_nPos == 100; }));
    EXPECT_STREQ("\nИсходные данные", w.wnd.wait.GetText());
    tolvatest::SaveWindowPicture(w.wnd.m_hWnd, "fleet_wait.png");

    SendMessageA(w.wnd.wait.CancelButton(), BM_CLICK, 0, 0);
    EXPECT_FALSE(w.wnd.wait.m_hWnd);
    EXPECT_TRUE(IsWindowEnabled(w.wnd.results.m_hWnd));
    EXPECT_TRUE(IsWindowEnabled(w.wnd.devices.m_hWnd));
    EXPECT_EQ(0u, w.wnd.WaitOpened());
}

}  // namespace
