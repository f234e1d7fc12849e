// The report window on a synthetic drive: its general figures, stops and sensor lists, the
// graph in the splitter, the layout kept, and both exports written by the real gridout and read
// back with openpyxl. And the route hand-over: a route waits for its statistics with a deadline.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "DlgOtchet.h"
#include "HostCalls.h"
#include "ReportEnv.h"
#include "RouteHandOver.h"
#include "gridout_support.h"
#include "pluginhost.h"
#include "screenshot.h"
#include "support.h"
#include "tallybookres.h"
#include "testroutes.h"

namespace {

// The sensors' bits in a track piece: sensor 1 is bit 20, sensor 2 is bit 21. The device record's
// mask counts from bit 0 instead, so 0x3 there enables the same two.
const DWORD kSensor1 = 1u << 20;
const DWORD kSensor2 = 1u << 21;

// A bus: stops of 10 minutes after 5 minutes of driving, sensor 1 on while it drives, sensor 2
// on at the stops. mask: the record's enabled sensors.
void Drive(AdvMarshrut& r, int stops, unsigned mask)
{
    r.device.size = 7576;
    r.device.id = 4;
    r.device.number = 17;
    strcpy(r.device.name, "bus");
    strcpy(r.device.username, "Автобус 5");
    r.device.inputsOn = mask;
    strcpy(r.device.inputs[0], "Зажигание");
    strcpy(r.device.inputs[1], "Дверь");
    std::vector<DrivePiece> pieces;
    // An odd number of pieces, so the route begins and ends with a drive and each stop lies
    // between two. For 2 stops: 5 pieces, 3 times 300 s and 2 times 600 s.
    for (int piece = 0; piece <= 2 * stops; ++piece)
        pieces.push_back(piece % 2 ? DrivePiece{true, 600, kSensor2} : DrivePiece{false, 300, kSensor1});
    MakeRoute(r, "bus", 17, pieces);
}

// The plug-in's folder with gridout and its templates, as the report finds them.
struct Folder {
    tolvatest::ProgramFolder folder;
    std::string plugins;
    // Points the shared ReportEnv at this temporary folder. It must be built before the report
    // window, which works from that environment, and stay alive as long as files are read or
    // written there.
    Folder()
    {
        plugins = folder / "sys\\Plugins";
        CopyFileA(gridtest::GridoutPath().c_str(), (plugins + "\\gridout.dll").c_str(), FALSE);
        CreateDirectoryA((plugins + "\\models").c_str(), 0);
        for (const char* t : {"sample.xls", "all.xls"})
            CopyFileA((tolvatest::BuiltProgramDir() + "sys\\Plugins\\models\\" + t).c_str(),
                      (plugins + "\\models\\" + t).c_str(), FALSE);
        InitReportControls();
        ReportEnv& e = Env();
        e.self = GetModuleHandleA(0);
        strcpy(e.folder, plugins.c_str());
        strcpy(e.programFolder, folder.Path().c_str());
        // Path() ends with a backslash, as the "%sReports" below relies on; the environment keeps
        // the program folder without it.
        e.programFolder[strlen(e.programFolder) - 1] = 0;
        snprintf(e.options.folder, sizeof e.options.folder, "%sReports", folder.Path().c_str());
        e.options.openExcel = 0;
        memset(&e.zone, 0, sizeof e.zone);
        e.zoneSet = true;
    }
};

// The window open, modeless, over the drive.
struct Report {
    DlgOtchet dlg;
    explicit Report(AdvMarshrut& route)
    {
        ReportParam p = {};
        p.stat = route.m_Stat;
        p.route = &route;
        p.start = tolvatest::MakeTime(2026, 3, 10, 8, 0, 0);
        p.end = tolvatest::MakeTime(2026, 3, 11, 8, 0, 0);
        // The parameters go in before the window is made, since the lists are read straight after
        // the constructor.
        dlg.SetParam(p);
        // EXPECT, because gtest's ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_EQ(1, dlg.CreateDlg(GetModuleHandleA(0), 0, IDD_REPORT));
        ShowWindow(dlg.m_hWnd, SW_SHOW);
    }
    // The lists live in the splitter.
    HWND List(int id) const
    {
        return tolvatest::FindChildWhere(dlg.m_hWnd, [&](HWND w) {
            char name[32] = "";
            GetClassNameA(w, name, sizeof name);
            return GetDlgCtrlID(w) == id && strcmp(name, WC_LISTVIEWA) == 0;
        });
    }
    int Rows(int id) const { return (int)SendMessageA(List(id), LVM_GETITEMCOUNT, 0, 0); }
    // A column that does not exist leaves the buffer empty, so the answer is "" and not an error.
    std::string Head(int id, int column) const
    {
        char t[256] = "";
        LVCOLUMNA c = {};
        c.mask = LVCF_TEXT;
        c.pszText = t;
        c.cchTextMax = sizeof t;
        SendMessageA(List(id), LVM_GETCOLUMNA, (WPARAM)column, (LPARAM)&c);
        return t;
    }
    // The column of a list whose header is text, -1 when none.
    int Column(int id, const std::string& text) const
    {
        // 30 is more than the 23 columns of the widest list checked. Indexes past the last column
        // give "", which matches no real header; of equal headers the first wins.
        for (int c = 0; c < 30; ++c)
            if (Head(id, c) == text)
                return c;
        return -1;
    }
};

std::string Fmt(const char* format, double v)
{
    char t[64];
    snprintf(t, sizeof t, format, v);
    return t;
}

// Overwrites chosen figures of the computed statistics before the window is built, then compares
// the lists with them. Values that were not overwritten are expected as the statistics themselves
// hold them, so the test does not depend on the synthetic route's exact length or times.
TEST(ReportWindow, GeneralFiguresStopsAndSensors)
{
    Folder f;
    AdvMarshrut route;
    Drive(route, 2, 0x3);
    Stat* st = route.m_Stat;
    ASSERT_EQ(2u, st->count);
    // Fractions on both sides of a half show that the fuel figures are rounded, not cut: 80.4
    // gives 80, 61.6 gives 62, 18.8 gives 19.
    st->sums[10].first = 80.4f;
    st->sums[10].last = 61.6f;
    st->sums[10].consumption = 18.8f;
    st->sums[10].fills = 0;
    st->sums[10].drains = 0;
    // The last four numbers are days, hours, minutes and seconds: this one shows as "1 д 02:05",
    // and the 19 min 40 s below as "00:19", its seconds dropped rather than rounded.
    st->sums[10].onAtStops = StatSpan{0, 0, 1, 2, 5, 0};
    st->sums[10].offAtStops = StatSpan{0, 0, 0, 0, 19, 40};
    st->inputs.onTime[0] = SYSTEMTIME{0, 0, 0, 0, 1, 59, 31, 0};  // sensor 1 in all: 1:59:31
    Report r(route);
    // The expected times are made by the statistics' own TimeText, so the rows check which moment
    // is shown, not how a time is written.
    char start[40], end[40];
    st->TimeText(start, st->startRecord.start, 0);
    st->TimeText(end, st->endRecord.end, 0);
    struct Row {
        const char* name;
        std::string value;
    } rows[] = {
        {"Транспортное средство", "Автобус 5 bus_000017"},
        {"Начальное время", start},
        {"Конечное время", end},
        {"Общий пробег (км)", Fmt("%.1f", st->totalKm)},
        {"Cтоянка с вкл. зажиганием (ч:м)", "1 д 02:05"},
        {"Cтоянка с выкл. зажиганием (ч:м)", "00:19"},
        {"Топливо в начале (л)", "80"},
        {"Заправка (л.)", "0"},
        {"Расход топлива (л)", "19"},
        {"Топливо в конце (л)", "62"},
    };
    // ASSERT, as the loop below reads exactly ten rows.
    ASSERT_EQ(10, r.Rows(IDC_GENERAL));
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(rows[i].name, tolvatest::ListCell(r.List(IDC_GENERAL), i, 0));
        EXPECT_EQ(rows[i].value, tolvatest::ListCell(r.List(IDC_GENERAL), i, 1));
    }
    // The record carries the shown figures.
    ExportInExel& rec = r.dlg.Record();
    EXPECT_EQ(80, rec.fuelStart);
    EXPECT_EQ(19, rec.consumption);
    EXPECT_EQ(62, rec.fuelFinish);
    EXPECT_STREQ(start, rec.startTime);
    EXPECT_EQ(2u, rec.stopCount);

    // Stops: 23 columns, the enabled sensors' columns renamed, zero cells left empty.
    ASSERT_EQ(2, r.Rows(IDC_STOPS));
    // Sensor 1 is enabled, so its numbered header has given way to its name; sensor 3 is not, and
    // keeps its number.
    EXPECT_EQ(-1, r.Column(IDC_STOPS, "Цифровой датчик 1"));
    int work1 = r.Column(IDC_STOPS, "Зажигание (Время работы)");
    int work2 = r.Column(IDC_STOPS, "Дверь (Время работы)");
    int count2 = r.Column(IDC_STOPS, "Дверь (Кол-во срабатываний)");
    // Stops here if a column is missing, since the -1 would otherwise be used as a column index
    // below.
    ASSERT_GE(work1, 0);
    ASSERT_GE(work2, 0);
    ASSERT_GE(count2, 0);
    EXPECT_GE(r.Column(IDC_STOPS, "Цифровой датчик 3"), 0);
    EXPECT_GE(r.Column(IDC_STOPS, "Кол-во срабатываний 8"), 0);
    EXPECT_GE(r.Column(IDC_STOPS, "Базовый пункт"), 0);
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        const Stoianka& s = st->Stoi[row];
        EXPECT_EQ("", tolvatest::ListCell(r.List(IDC_STOPS), row, work1));  // sensor 1 was off at stops
        // The expected cell is worked out from the stop's own figures: 600 s would give 0 h, 10
        // min, 0 s, so "0:10:00". Zero seconds mean an empty cell, not "0:00:00".
        long long secs = s.inputOn[1].wHour * 3600 + s.inputOn[1].wMinute * 60 + s.inputOn[1].wSecond;
        char t[32];
        snprintf(t, sizeof t, "%d:%02d:%02d", (int)(secs / 3600), (int)(secs / 60 % 60), (int)(secs % 60));
        EXPECT_EQ(secs ? t : "", tolvatest::ListCell(r.List(IDC_STOPS), row, work2));
        EXPECT_EQ(s.inputCount[1] ? std::to_string(s.inputCount[1]) : "",
                  tolvatest::ListCell(r.List(IDC_STOPS), row, count2));
        char text[40];
        st->TimeText(text, s.start, 0);
        EXPECT_EQ(text, tolvatest::ListCell(r.List(IDC_STOPS), row, r.Column(IDC_STOPS, "Нач.время")));
    }
    // Sensors: one row per enabled sensor; 1:59:31 shows "2:00".
    ASSERT_EQ(2, r.Rows(IDC_SENSORS));
    EXPECT_EQ("Зажигание", tolvatest::ListCell(r.List(IDC_SENSORS), 0, 0));
    // Unlike the standing times above, this column rounds to the nearest minute: 31 seconds is
    // past the half, so 1:59 becomes 2:00.
    EXPECT_EQ("2:00", tolvatest::ListCell(r.List(IDC_SENSORS), 0, 3));
    EXPECT_EQ("Дверь", tolvatest::ListCell(r.List(IDC_SENSORS), 1, 0));
    // Sensor 2's total count is the sum over both stops.
    EXPECT_EQ(std::to_string(st->Stoi[0].inputCount[1] + st->Stoi[1].inputCount[1]),
              tolvatest::ListCell(r.List(IDC_SENSORS), 1, 1));
    EXPECT_EQ("2", tolvatest::ListCell(r.List(IDC_SENSORS), 1, 2));
    // The graph sits in the splitter below the lists.
    ASSERT_TRUE(r.dlg.Graph());
    RECT g, s3;
    GetWindowRect(r.dlg.Graph(), &g);
    GetWindowRect(r.List(IDC_SENSORS), &s3);
    // Both rectangles are in screen coordinates; the graph may overlap the list's lower edge by up
    // to 2 pixels.
    EXPECT_GE(g.top, s3.bottom - 2);
    tolvatest::SaveWindowPicture(r.dlg.m_hWnd, "report.png");
}

// The route still has sensor 2 switched on during its stop, but the mask enables none. So the
// cells must stay empty because the sensor is not enabled, not because nothing was recorded, and
// all eight column pairs keep their numbered headers.
TEST(ReportWindow, DeviceWithoutSensorsKeepsTheNumberedColumns)
{
    Folder f;
    AdvMarshrut route;
    Drive(route, 1, 0);
    Report r(route);
    EXPECT_EQ(0, r.Rows(IDC_SENSORS));
    ASSERT_EQ(1, r.Rows(IDC_STOPS));
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        int work = r.Column(IDC_STOPS, "Цифровой датчик " + std::to_string(n));
        int count = r.Column(IDC_STOPS, "Кол-во срабатываний " + std::to_string(n));
        ASSERT_GE(work, 0);
        ASSERT_GE(count, 0);
        EXPECT_EQ("", tolvatest::ListCell(r.List(IDC_STOPS), 0, work));
        EXPECT_EQ("", tolvatest::ListCell(r.List(IDC_STOPS), 0, count));
    }
}

TEST(ReportWindow, FileNamesOfBothExports)
{
    Folder f;
    AdvMarshrut route;
    Drive(route, 1, 0x1);
    // Changed after Drive, which sets the name, and before the window is made. The colon and the
    // slash, not allowed in a file name, both come out as "_".
    strcpy(route.deviceName, "a:b/c");
    Report r(route);
    char path[MAX_PATH];
    r.dlg.ExcelPath(path, sizeof path);
    // Month and year of the period's start, 10 March 2026, then the name and the number padded to
    // six digits. The template's output below puts the day in front, giving 100326, so the two
    // exports never share a file.
    EXPECT_EQ(Env().options.folder + std::string("\\0326_a_b_c_000017.xls"), path);
    r.dlg.TemplateOutputPath(path, sizeof path);
    EXPECT_EQ(Env().options.folder + std::string("\\100326_a_b_c_000017.xls"), path);
}

TEST(ReportWindow, NewWorkbookHoldsTheListsAndTheGraph)
{
    ASSERT_TRUE(gridtest::Server());
    gridtest::FailOn(0);
    Folder f;
    AdvMarshrut route;
    Drive(route, 2, 0x3);
    Report r(route);
    HWND save = GetDlgItem(r.dlg.m_hWnd, IDC_EXCEL);
    // Starts the export and returns while it is still going; until Gridout() becomes null the
    // button stays disabled and a second start is refused.
    ASSERT_TRUE(r.dlg.SaveExcel());
    EXPECT_FALSE(IsWindowEnabled(save));
    EXPECT_FALSE(r.dlg.SaveExcel());  // one run at a time
    // "Закрыть" waits for the run.
    SendMessageA(r.dlg.m_hWnd, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(IsWindow(r.dlg.m_hWnd));
    // The workbook is complete only when the run is over, so it must not be opened before this.
    ASSERT_TRUE(tolvatest::WaitFor([&] { return !r.dlg.Gridout(); }, 60000));
    EXPECT_TRUE(IsWindowEnabled(save));
    char path[MAX_PATH];
    r.dlg.ExcelPath(path, sizeof path);
    // The added line prints the sheet's title, which is the period's first day.
    std::string dump = gridtest::CellDump(path, "print('sheet=' + ws.title)\n");
    EXPECT_NE(std::string::npos, dump.find("sheet=10.03.2026")) << dump;
    EXPECT_NE(std::string::npos, dump.find("Отчёт")) << dump;
    EXPECT_NE(std::string::npos, dump.find("Транспортное средство")) << dump;
    EXPECT_NE(std::string::npos, dump.find("Нач.время")) << dump;
    EXPECT_NE(std::string::npos, dump.find("Дверь")) << dump;
    // The graph is the only picture in the workbook.
    EXPECT_EQ(1u, gridtest::Pictures(path).size());
}

// The 354 block reaches the real gridout, which fills the template in use.
TEST(ReportWindow, TemplateReportGoesToTheSpreadsheetExport)
{
    ASSERT_TRUE(gridtest::Server());
    gridtest::FailOn(0);
    Folder f;
    AdvMarshrut route;
    Drive(route, 2, 0x3);
    Report r(route);
    tolvatest::PluginHost host;
    ASSERT_TRUE(host.Load(f.plugins + "\\gridout.dll"));
    // The host plays the main program: it passes the plug-in's template request on to gridout,
    // loaded in the same host, and returns gridout's answer. Other messages get 0. The message
    // comes in as const, so a copy is sent on.
    host.SetAnswer([&](const PluginMsg& m, void* t) {
        if (m.msg != PM_EXSHABLON)
            return 0;
        PluginMsg copy = m;
        return host.Send(copy, t);
    });
    // Directs the report's calls to this host just for the one build. They are unbound before any
    // check, because a failed ASSERT leaves the test at once and would keep them tied to a window
    // that is going away.
    BindHostCalls(0, host.Window(), HOSTCALL_SEND);
    int answer = r.dlg.BuildFromTemplate();
    UnbindHostCalls();
    EXPECT_EQ(1, answer);
    ASSERT_EQ(1u, host.Count(PM_EXSHABLON));
    std::string block = host.Calls(PM_EXSHABLON)[0].bytes;
    // The block's layout is shared with another DLL, so its size is checked first, then four zero
    // bytes and the template's path, zero-terminated, from offset 4.
    ASSERT_EQ(sizeof(ExShablonRequest), block.size());  // 268 bytes in the 32-bit build
    EXPECT_EQ(std::string(4, '\0'), block.substr(0, 4));
    EXPECT_EQ(f.plugins + "\\models\\sample.xls", std::string(block.c_str() + 4));
    char path[MAX_PATH];
    r.dlg.TemplateOutputPath(path, sizeof path);
    // The record carries the output path and the graph's window to gridout, so both must be set by
    // the time the request is sent.
    EXPECT_STREQ(path, r.dlg.Record().outFile);
    EXPECT_EQ(r.dlg.Graph(), r.dlg.Record().graph);
    std::string dump = gridtest::CellDump(path);
    EXPECT_NE(std::string::npos, dump.find("bus")) << dump;
    // models.txt was made naming the default template.
    EXPECT_EQ(f.plugins + "\\models\\sample.xls\r\n", f.folder.Read("sys\\Plugins\\models.txt"));
}

TEST(ReportWindow, LayoutIsKeptInTheLayoutFile)
{
    Folder f;
    AdvMarshrut route;
    // The first window lives in its own block and is destroyed explicitly, so that the layout is
    // on disk before the file is read and before the second window opens.
    Drive(route, 1, 0x1);
    {
        Report r(route);
        MoveWindow(r.dlg.m_hWnd, 40, 30, 700, 520, TRUE);
        ListView_SetColumnWidth(r.List(IDC_STOPS), 0, 150);
        DestroyWindow(r.dlg.m_hWnd);
    }
    std::string ini = f.plugins + "\\prlist1.ini";
    WINDOWPLACEMENT wp;
    ASSERT_TRUE(GetPrivateProfileStructA("dlgrevent", "wp", &wp, sizeof wp, ini.c_str()));
    // Only the size is compared: rcNormalPosition is in workspace coordinates, which can be
    // shifted from the screen coordinates given to MoveWindow.
    EXPECT_EQ(700, wp.rcNormalPosition.right - wp.rcNormalPosition.left);
    int count = 0;
    ASSERT_TRUE(GetPrivateProfileStructA("Sp1", "coun", &count, sizeof count, ini.c_str()));
    EXPECT_EQ(4, count);
    // One width for each column of the stops list. The read fails if the stored block has another
    // size.
    int widths[23];
    ASSERT_TRUE(GetPrivateProfileStructA("DlgInfM1", "width", widths, sizeof widths, ini.c_str()));
    EXPECT_EQ(150, widths[0]);
    // A second window over the same route and folder must take up the saved size.
    Report again(route);
    RECT rc;
    GetWindowRect(again.dlg.m_hWnd, &rc);
    EXPECT_EQ(700, rc.right - rc.left);
    EXPECT_EQ(520, rc.bottom - rc.top);
}

// The callbacks below capture nothing and report through these globals, which is why the test
// clears them first.
std::vector<AdvMarshrut*> g_ready, g_failed;

TEST(RouteHandOverTest, RouteWaitsForItsStatisticsWithADeadline)
{
    g_ready.clear();
    g_failed.clear();
    RouteHandOver h;
    h.deadlineMs = 3000;
    ASSERT_TRUE(h.Make(GetModuleHandleA(0), [](AdvMarshrut* r) { g_ready.push_back(r); },
                       [](AdvMarshrut* r) { g_failed.push_back(r); }));
    // "done" can be passed on at once, "later" is held back by its busy flag, and "never" is left
    // without a drive and so without statistics.
    AdvMarshrut done, never, later;
    Drive(done, 1, 0x1);
    Drive(later, 1, 0x1);
    later.busy = 1;  // its statistics are still being worked on
    // Handed from another thread, as the analysis plug-in does; the caller returns at once.
    std::thread t([&] {
        EXPECT_TRUE(h.Hand(&done));
        EXPECT_TRUE(h.Hand(&later));
    });
    t.join();
    ASSERT_TRUE(tolvatest::WaitFor([&] { return g_ready.size() == 1; }));
    EXPECT_EQ(&done, g_ready[0]);
    // Only "later" is still held; "done" left the queue when it was reported.
    EXPECT_EQ(1u, h.Waiting());
    // Nothing tells the hand-over about this change, so it has to look at the waiting route again
    // by itself. It must happen within 3000 ms of the hand-over, or the route would go to the
    // failed list.
    later.busy = 0;
    ASSERT_TRUE(tolvatest::WaitFor([&] { return g_ready.size() == 2; }));
    EXPECT_EQ(&later, g_ready[1]);
    // A route whose statistics never come is told of once its deadline has passed.
    EXPECT_TRUE(h.Hand(&never));
    ASSERT_TRUE(tolvatest::WaitFor([&] { return g_failed.size() == 1; }));
    EXPECT_EQ(&never, g_failed[0]);
    // A route that failed is not reported as ready too, and it no longer waits.
    EXPECT_EQ(2u, g_ready.size());
    EXPECT_EQ(0u, h.Waiting());
}

}  // namespace
