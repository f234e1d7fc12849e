// The route information window, its tables, stop report and spreadsheet export, and the analysed
// routes list with its stored column widths, on two routes whose statistics the route threads
// made from synthetic drives. The spreadsheet plug-in is a recording stand-in (tests/double) here;
// the export into a real workbook is tested with the plug-in itself.
#include "routewnds.h"

#include <commctrl.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exportexel.h"
#include "routefiles.h"
#include "support.h"
#include "testroutes.h"
#include "testwindows.h"

namespace {

const DWORD kIgnition = 1u << 20;  // series 2: digital sensor 1
const DWORD kPump = 1u << 22;      // series 4: digital sensor 3

std::vector<UINT> g_msgs;
LRESULT CALLBACK MainProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_CENTERMAPSAT || msg == WM_CENTERMARSHRUT || msg == WM_SELECTMARSHRUT) {
        g_msgs.push_back(msg);
        return 1;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}


std::string Cell(HWND list, int row, int col)
{
    char t[300] = "";
    LVITEMA item;
    memset(&item, 0, sizeof(item));
    item.iSubItem = col;
    item.pszText = t;
    item.cchTextMax = sizeof(t);
    SendMessageA(list, LVM_GETITEMTEXTA, row, (LPARAM)&item);
    return t;
}

std::string Header(HWND list, int col)
{
    char t[300] = "";
    LVCOLUMNA c;
    memset(&c, 0, sizeof(c));
    c.mask = LVCF_TEXT;
    c.pszText = t;
    c.cchTextMax = sizeof(t);
    SendMessageA(list, LVM_GETCOLUMNA, col, (LPARAM)&c);
    return t;
}

int Rows(HWND list) { return (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0); }

std::string Text(HWND w)
{
    char t[600] = "";
    GetWindowTextA(w, t, sizeof(t));
    return t;
}

std::string TimeTextOf(Stat* s, PackedTime t)
{
    char out[64];
    s->TimeText(out, t, 0);
    return out;
}

std::string Fmt(const char* f, double v)
{
    char t[64];
    snprintf(t, sizeof(t), f, v);
    return t;
}

std::string HoursOf(const StatDuration& d)
{
    long long s = (long long)d.wDay * 86400 + d.wHour * 3600 + d.wMinute * 60 + d.wSecond;
    if (!s)
        return "";
    char t[64];
    snprintf(t, sizeof(t), "%d:%02d:%02d", (int)(s / 3600), (int)(s / 60 % 60), (int)(s % 60));
    return t;
}

void Notify(HWND dlg, HWND list, UINT code, int item, int subItem)
{
    NMLISTVIEW n;
    memset(&n, 0, sizeof(n));
    n.hdr.hwndFrom = list;
    n.hdr.idFrom = GetDlgCtrlID(list);
    n.hdr.code = code;
    n.iItem = item;
    n.iSubItem = subItem;
    SendMessageA(dlg, WM_NOTIFY, n.hdr.idFrom, (LPARAM)&n);
}

std::string ReadAll(const std::string& path)
{
    std::string s;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return s;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        s.append(buf, n);
    fclose(f);
    return s;
}

std::vector<std::string> Split(const std::string& s, char sep)
{
    std::vector<std::string> v;
    size_t a = 0;
    for (size_t b; (b = s.find(sep, a)) != std::string::npos; a = b + 1)
        v.push_back(s.substr(a, b - a));
    v.push_back(s.substr(a));
    return v;
}

// The testbin folder (where the stand-ins of the spreadsheet plug-in lie).
std::string TestBin()
{
    char path[MAX_PATH];
    GetModuleFileNameA(0, path, MAX_PATH);
    *strrchr(path, '\\') = 0;
    return path;
}

class RouteInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        main = MakeRecorderWindow("RouteInfoMain", MainProc, WS_POPUP, 900, 700);
        ASSERT_NE(main, nullptr);
        SetRouteProgramFolder(folder.Path().c_str());
        g_msgs.clear();
        // Route A: a device with digital sensors 1 (ignition) and 3 (pump) and a fuel tank on
        // input 9; two stops. Route B: no device record, one stop.
        MakeRoute(a, "Truck", 12, {{false, 300, kIgnition}, {true, 600, kIgnition | kPump},
                                   {false, 300, kIgnition}, {true, 900, kPump}, {false, 300, kIgnition}});
        a.device.size = 7576;
        a.device.id = 4;
        a.device.number = 12;
        strcpy(a.device.name, "Truck");
        a.device.inputsOn = (1u << 0) | (1u << 2) | (1u << 8) | (1u << 9);
        strcpy(a.device.inputs[0], "Зажигание");
        strcpy(a.device.inputs[2], "Насос");
        ((BYTE*)&a.device.set444)[0] = 2;
        MakeRoute(b, "Van", 7, {{false, 300, 0}, {true, 600, 0}, {false, 300, 0}});
    }
    void TearDown() override
    {
        DestroyWindow(main);
        SetRouteProgramFolder(0);
    }

    tolvatest::ProgramFolder folder;
    HWND main = 0;
    AdvMarshrut a, b;
    RECT rect = {0, 0, 800, 600};
};

}  // namespace

TEST(RouteInfoText, SeparatorsAndDurations)
{
    struct {
        const char* in;
        size_t size;
        const char* out;
    } cases[] = {{"Lenina 5; entrance 2", 64, "Lenina 5  entrance 2"},
                 {"two\r\nlines\tand tab", 64, "two  lines and tab"},
                 {"cut here", 4, "cut"},
                 {"", 8, ""}};
    for (const auto& c : cases) {
        char out[64];
        SeparatorSafeText(out, c.size, c.in, ';');
        EXPECT_STREQ(out, c.out) << c.in;
    }
    struct {
        long long s;
        const char* text;
    } spans[] = {{0, "00:00:00"}, {3725, "01:02:05"}, {86400 + 61, "1 д 00:01:01"}, {-5, "00:00:00"}};
    for (const auto& c : spans) {
        char t[40];
        SecondsToText(c.s, t, sizeof(t));
        EXPECT_STREQ(t, c.text);
    }
}

TEST(RouteInfoExport, JobRowsReachTheExporterInOrder)
{
    ExportJob job;
    std::string longTag(300, 'q');
    EXPECT_EQ(job.rows.Add("q_name", "Truck; 12"), 0);
    EXPECT_EQ(job.rows.Add(longTag.c_str(), std::string(300, 'v').c_str()), 0);
    EXPECT_EQ(job.rows.Add(0, "x"), -1);
    ASSERT_EQ(job.rows.GetCount(), 2u);
    EXPECT_EQ(strlen(job.rows.Row(1)->tag), 255u);
    EXPECT_EQ(strlen(job.rows.Row(1)->value), 255u);

    std::string dir = TestBin() + "\\gridout_double\\sys\\plugins\\";
    DeleteFileA((dir + "calls.txt").c_str());
    HMODULE dll = LoadLibraryA((dir + "gridout.dll").c_str());
    ASSERT_NE(dll, nullptr);
    static PFN_PluginProc proc;
    proc = (PFN_PluginProc)(void*)GetProcAddress(dll, "PluginProc");
    ASSERT_NE(proc, nullptr);
    struct Host {
        static int TOLVA_CALL Send(PluginMsg m, void* t) { return proc(m, t); }
    };
    EXPECT_FALSE(SendExportJob(Host::Send, &job, "", "C:\\out.xls"));
    EXPECT_FALSE(SendExportJob(0, &job, "C:\\t.xls", "C:\\out.xls"));
    ASSERT_TRUE(SendExportJob(Host::Send, &job, "C:\\t.xls", "C:\\out.xls"));
    std::vector<std::string> lines = Split(ReadAll(dir + "calls.txt"), '\n');
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "PM_EXPORTVIEW|C:\\t.xls|C:\\out.xls");
    EXPECT_EQ(lines[1], "cell|q_name|Truck; 12");
    EXPECT_EQ(lines[2], "cell|" + longTag.substr(0, 255) + "|" + std::string(255, 'v'));
    // The exporter consumed the rows.
    EXPECT_EQ(job.rows.GetCount(), 0u);
    FreeLibrary(dll);
}

TEST_F(RouteInfoTest, ExportRecordFromTheStatistics)
{
    Stat* s = a.m_Stat;
    ASSERT_EQ(s->count, 2u);
    // A fill marked in series 10 starting 2 minutes after the end of the first stop and long
    // before the second: credited to the first stop.
    WndGrafDatchDraw& dr = s->m_WndDr;
    ASSERT_TRUE(dr.Valu[10].valu && dr.Valu[10].type);
    DWORD i0 = s->Stoi[0].endIndex + 12;
    for (DWORD i = 0; i < dr.count; ++i) {
        dr.Valu[10].valu[i] = i <= i0 ? 20.0f : 60.0f;
        dr.Valu[10].type[i] = (i >= i0 && i <= i0 + 3) ? 1 : 0;
    }
    s->sums[9].first = 20;
    s->sums[9].last = 50;
    s->sums[9].fills = 40;
    s->sums[9].drains = -3;
    ExportInExel job;
    memset(&job, 0, sizeof(job));
    MakeExportInExel(s, &job);
    EXPECT_STREQ(job.name, "Truck");
    EXPECT_STREQ(job.nameSerial, "Truck_000012");
    EXPECT_STREQ(job.userName, "Truck_000012");  // no user name: name and number
    EXPECT_EQ(job.serial, 12u);
    EXPECT_EQ(job.stopCount, 2u);
    ASSERT_NE(job.St, nullptr);
    EXPECT_NE(job.St, s->Stoi);
    EXPECT_FLOAT_EQ(s->fillTotal, 40.0f);
    EXPECT_STREQ(s->Stoi[0].fuelText, "+40");
    EXPECT_STREQ(s->Stoi[1].fuelText, "");
    EXPECT_STREQ(job.St[0].fuelText, "+40");
    // The fuel tank on input 9 gives the figures: 20 - 50 + 40 - 3.
    EXPECT_EQ(job.fuelStart, 20);
    EXPECT_EQ(job.fuelFinish, 50);
    EXPECT_EQ(job.consumption, 7);
    EXPECT_EQ(job.inFuel, 40);
    EXPECT_EQ(job.outFuel, -3);
    EXPECT_EQ(std::string(job.startTime), TimeTextOf(s, s->startRecord.start));
    EXPECT_EQ(job.race, s->totalKm);
    EXPECT_EQ(std::string(job.speed), Fmt("%0.1f", s->avgSpeed));
    // Ignition at stops, off at stops and in motion, from the stops the statistics found.
    long long on = 0, stops = 0;
    for (DWORD i = 0; i < 2; ++i) {
        const StatDuration& d = s->Stoi[i].inputOn[0];
        on += d.wHour * 3600 + d.wMinute * 60 + d.wSecond;
        stops += s->SecondsBetween(s->Stoi[i].start, s->Stoi[i].end);
    }
    EXPECT_GT(on, 0);
    auto hms = [](long long v) {
        char t[16];
        snprintf(t, sizeof(t), "%02d:%02d:%02d", (int)(v / 3600), (int)(v / 60 % 60), (int)(v % 60));
        return std::string(t);
    };
    EXPECT_EQ(std::string(job.stationOn), hms(on));
    EXPECT_EQ(std::string(job.stationOff), hms(stops - on));
    EXPECT_EQ(std::string(job.timeGo),
              hms(s->SecondsBetween(s->startRecord.start, s->endRecord.end) - stops));
    // Digital series 2 and 4 at stops as the stops hold them; series 3 is not fitted.
    for (int k : {0, 1, 2}) {
        UINT32 stopsOn = 0, periods = 0, expectStops = 0, expectPeriods = 0;
        memcpy(&stopsOn, (BYTE*)&job.stopInputs[k] + EXPORTINEXEL_STOPSON, 4);
        memcpy(&periods, (BYTE*)&job.stopInputs[k] + EXPORTINEXEL_STOPPERIODS, 4);
        for (DWORD i = 0; k != 1 && i < s->count; ++i) {
            expectPeriods += s->Stoi[i].inputCount[k];
            expectStops += s->Stoi[i].inputCount[k] ? 1 : 0;
        }
        EXPECT_EQ(stopsOn, expectStops) << k;
        EXPECT_EQ(periods, expectPeriods) << k;
    }
    EXPECT_GT(((UINT32*)((BYTE*)&job.stopInputs[2] + EXPORTINEXEL_STOPSON))[0], 0u);
    // A second fill replaces the stop copy.
    Stoianka* first = job.St;
    MakeExportInExel(s, &job);
    EXPECT_STREQ(job.St[0].fuelText, "+40");
    (void)first;
    FreeExportStops(&job);
    EXPECT_EQ(job.St, nullptr);

    // Without a device record the figures of series 10 stand as they are.
    b.m_Stat->sums[10].consumption = 11;
    b.m_Stat->sums[10].fills = 5;
    b.m_Stat->sums[10].per100 = -2;
    memset(&job, 0, sizeof(job));
    MakeExportInExel(b.m_Stat, &job);
    EXPECT_EQ(job.consumption, 11);
    EXPECT_EQ(job.inFuel, 5);
    EXPECT_EQ(job.cons100, 0);
    EXPECT_STREQ(job.userName, "");
    FreeExportStops(&job);
}

TEST_F(RouteInfoTest, TablesOfTwoRoutes)
{
    CWInfoMarsrut wnd;
    ASSERT_EQ(wnd.Create(GetModuleHandleA(0), main, WS_CHILD | WS_VISIBLE, rect, 7300, 0), 1);
    EXPECT_EQ(Text(wnd.m_hWnd), "Статистика объекта");
    DlgInfMarsh& dlg = wnd.m_Dlg;
    HWND stops = dlg.List(INFOMAR_LIST_STOPS)->m_hWnd, summary = dlg.List(INFOMAR_LIST_SUMMARY)->m_hWnd,
         sensors = dlg.List(INFOMAR_LIST_SENSORS)->m_hWnd;
    ASSERT_TRUE(stops && summary && sensors);
    EXPECT_EQ(Header(stops, 22), "Базовый пункт");
    EXPECT_EQ(Header(summary, 27), "Расчётный расход на хол. ходу (л/ч)");
    EXPECT_EQ(Header(sensors, 1), "Кол-во срабатываний  на стоянках");

    AdvMarshrut none;
    EXPECT_EQ(wnd.SetMarshrut(&none, 0, Utc()), 0);
    StatWndSettings settings = {4, 1, 2.0f};
    for (AdvMarshrut* r : {&a, &b}) {
        SCOPED_TRACE(r->deviceName);
        ASSERT_EQ(wnd.SetMarshrut(r, &settings, Utc()), 1);
        Stat* s = r->m_Stat;
        const bool dev = r == &a;
        ASSERT_EQ(Rows(stops), (int)s->count);
        for (DWORD i = 0; i < s->count; ++i) {
            const Stoianka& st = s->Stoi[i];
            char dur[40];
            s->StoiankaDuration(dur, &st);
            EXPECT_EQ(Cell(stops, i, 0), TimeTextOf(s, st.start));
            EXPECT_EQ(Cell(stops, i, 1), TimeTextOf(s, st.end));
            EXPECT_EQ(Cell(stops, i, 2), dur);
            EXPECT_EQ(Cell(stops, i, 4), Fmt("%.1f", st.kmFromStart));
            // Sensor 1 and 3 columns only with the device record; sensor 2 never.
            EXPECT_EQ(Cell(stops, i, 6), dev ? HoursOf(st.inputOn[0]) : "");
            EXPECT_EQ(Cell(stops, i, 8), dev ? HoursOf(st.inputOn[2]) : "");
            EXPECT_EQ(Cell(stops, i, 7), "");
            EXPECT_EQ(Cell(stops, i, 14), dev && st.inputCount[0] ? std::to_string(st.inputCount[0]) : "");
        }
        EXPECT_EQ(Header(stops, 6), dev ? "Зажигание (Время работы)" : "Цифровой датчик 1");
        EXPECT_EQ(Header(stops, 16), dev ? "Насос (Кол-во срабатываний)" : "Кол-во срабатываний цд3");
        ASSERT_EQ(Rows(summary), 1);
        EXPECT_EQ(Cell(summary, 0, 0), TimeTextOf(s, s->startRecord.start));
        EXPECT_EQ(Cell(summary, 0, 1), TimeTextOf(s, s->endRecord.end));
        EXPECT_EQ(Cell(summary, 0, 5), Fmt("%.1f", s->totalKm));
        EXPECT_EQ(Cell(summary, 0, 4), Fmt("%.0f", s->avgSpeed));
        EXPECT_EQ(Cell(summary, 0, 20), "--:--:--");
        // One sensor row per fitted sensor: 1 and 3 with the record, all eight without.
        ASSERT_EQ(Rows(sensors), dev ? 2 : 8);
        EXPECT_EQ(Cell(sensors, 0, 0), dev ? "Зажигание" : "");
        int pumpRow = dev ? 1 : 2, pumpCount = 0, pumpStops = 0;
        for (DWORD i = 0; i < s->count; ++i) {
            pumpCount += s->Stoi[i].inputCount[2];
            pumpStops += s->Stoi[i].inputCount[2] ? 1 : 0;
        }
        EXPECT_EQ(Cell(sensors, pumpRow, 1), std::to_string(pumpCount));
        EXPECT_EQ(Cell(sensors, pumpRow, 2), std::to_string(pumpStops));
        EXPECT_EQ(Cell(sensors, pumpRow, 6), Fmt("%0.1f", s->inputs.km[2]));
    }
    EXPECT_EQ(Text(wnd.m_hWnd).rfind("Статистика объекта Van ", 0), 0u);

    // The header of the distance column turns the order round: the last stop first, with its
    // distance to the end.
    ASSERT_EQ(wnd.SetMarshrut(&a, &settings, Utc()), 1);
    Notify(dlg.m_hWnd, stops, LVN_COLUMNCLICK, -1, 4);
    EXPECT_EQ(dlg.Reversed(), 1);
    wnd.Refill();
    EXPECT_EQ(Cell(stops, 0, 0), TimeTextOf(a.m_Stat, a.m_Stat->Stoi[1].start));
    EXPECT_EQ(Cell(stops, 0, 4), Fmt("%.1f", a.m_Stat->Stoi[1].kmToEnd));

    // A stop chosen elsewhere is selected here; the start and a stop centre the maps.
    wnd.SelectStoianka(&a.m_Stat->Stoi[0], &a);
    EXPECT_EQ(dlg.SelectedRow(), 1);
    g_msgs.clear();
    SendMessageA(dlg.m_hWnd, WM_COMMAND, INFOMAR_CMD_START, 0);
    SendMessageA(dlg.m_hWnd, WM_COMMAND, INFOMAR_CMD_STOPCLICK, 0);
    EXPECT_EQ(g_msgs, (std::vector<UINT>{WM_CENTERMAPSAT, WM_CENTERMARSHRUT}));

    // The device's object name names the window and its tab.
    strcpy(a.device.username, "Bus 7");
    wnd.SetMarshrut(&a, &settings, Utc());
    EXPECT_EQ(Text(wnd.m_hWnd), "Статистика объекта 'Bus 7'");
    char tab[256] = "";
    SendMessageA(wnd.m_hWnd, KWM_GETSHORTTEXT, (WPARAM)tab, sizeof(tab));
    EXPECT_STREQ(tab, "СО 'Bus 7'");

    // Deleting another route changes nothing; deleting the shown one empties the window and its
    // commands do nothing.
    wnd.ClearMarshrut(&b);
    EXPECT_EQ(Rows(stops), 2);
    wnd.ClearMarshrut(&a);
    EXPECT_EQ(Rows(stops), 0);
    EXPECT_EQ(Rows(summary), 0);
    EXPECT_EQ(Rows(sensors), 0);
    EXPECT_EQ(Text(wnd.m_hWnd), "Статистика объекта");
    EXPECT_EQ(dlg.SaveStop(), -1);
    EXPECT_EQ(dlg.ExportToExcel(), EXCELEXPORT_NOSTAT);
}

TEST_F(RouteInfoTest, StopReport)
{
    CWInfoMarsrut wnd;
    ASSERT_EQ(wnd.Create(GetModuleHandleA(0), main, WS_CHILD | WS_VISIBLE, rect, 7301, 0), 1);
    StatWndSettings settings = {4, 1, 2.0f};
    strcpy(a.m_Stat->title, "12_Truck 12");
    strcpy(a.m_Stat->Stoi[0].place, "Lenina 5; gate 2");
    ASSERT_EQ(wnd.SetMarshrut(&a, &settings, Utc()), 1);
    DlgInfMarsh& dlg = wnd.m_Dlg;
    const std::string report = folder / "Reports\\FileReport_txt.txt";
    {
        tolvatest::BoxAnswerer box("Внимание", IDOK);
        dlg.SelectRow(-1);
        EXPECT_EQ(dlg.SaveStop(), -1);
        ASSERT_EQ(box.Count(), 1);
        EXPECT_NE(box.Texts()[0].find("Выберите стоянку"), std::string::npos);
    }
    EXPECT_EQ(GetFileAttributesA(report.c_str()), INVALID_FILE_ATTRIBUTES);
    dlg.SelectRow(0);
    {
        tolvatest::BoxAnswerer yes("Внимание", IDYES);
        EXPECT_EQ(dlg.SaveStop(), STOPREPORT_WRITTEN);
        ASSERT_EQ(yes.Count(), 1);
        EXPECT_NE(yes.Texts()[0].find("Сохранить?"), std::string::npos);
    }
    // In the reports folder of the program, never the current folder; the place's separator
    // does not open another field.
    std::string text = ReadAll(report);
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, cwd);
    EXPECT_EQ(GetFileAttributesA((std::string(cwd) + "\\FileReport_txt.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    std::vector<std::string> fields = Split(text, ';');
    ASSERT_EQ(fields.size(), 13u) << text;  // ten fields, date and time in one with ';'
    EXPECT_EQ(fields[0], "");
    EXPECT_EQ(fields[2], " Truck12");
    EXPECT_EQ(fields[11], " Lenina 5  gate 2");
    // Start and end as day.month.year;hours:minutes, the duration without its seconds.
    EXPECT_EQ(fields[5].substr(0, 4), " 10.");
    EXPECT_EQ(fields[5].size(), 9u);
    EXPECT_EQ(fields[6].size(), 5u);
    EXPECT_EQ(fields[6][2], ':');
    EXPECT_EQ(fields[9].size(), 6u) << fields[9];
    EXPECT_NE(fields[10].find(" км"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    // The same stop again: the question of a repeated stop; No leaves the file as it was.
    {
        tolvatest::BoxAnswerer no("Внимание", IDNO);
        EXPECT_EQ(dlg.SaveStop(), -1);
        ASSERT_EQ(no.Count(), 1);
        EXPECT_NE(no.Texts()[0].find("Такая стоянка уже существует!"), std::string::npos);
    }
    EXPECT_EQ(ReadAll(report), text);

    // A report that cannot be read is never overwritten: the operator is told.
    tolvatest::ProgramFolder other;
    SetRouteProgramFolder(other.Path().c_str());
    ASSERT_TRUE(CreateDirectoryA((other / "Reports").c_str(), 0));
    ASSERT_TRUE(CreateDirectoryA((other / "Reports\\FileReport_txt.txt").c_str(), 0));
    {
        tolvatest::BoxAnswerer box("Внимание", IDOK);
        EXPECT_EQ(dlg.SaveStop(), STOPREPORT_READ);
        ASSERT_EQ(box.Count(), 1);
        EXPECT_NE(box.Texts()[0].find("не сохранена"), std::string::npos);
    }
}

TEST(StopReportFile, RotationKeepsTheNewestAndFailuresKeepTheOld)
{
    tolvatest::ProgramFolder folder;
    const std::string path = folder / "report.txt";
    // 600,000 bytes of numbered lines.
    std::string old;
    for (int i = 0; old.size() < 600000; ++i) {
        char line[64];
        snprintf(line, sizeof(line), "; 09:%02d; line %06d; ; ;\r\n", i % 60, i);
        old += line;
    }
    const std::string last = old.substr(old.rfind("; 09", old.size() - 3));
    ASSERT_TRUE(folder.Write("report.txt", old));
    char* read = 0;
    DWORD size = 0;
    ASSERT_TRUE(ReadStopReport(path.c_str(), &read, &size));
    ASSERT_EQ(size, old.size());
    EXPECT_EQ(WriteStopReport(path.c_str(), read, size, "; 10:00; new; ;\r\n"), STOPREPORT_WRITTEN);
    std::string now = folder.Read("report.txt");
    EXPECT_LE(now.size(), (size_t)STOPREPORT_KEEP + 40);
    EXPECT_GT(now.size(), (size_t)STOPREPORT_KEEP - 100);
    // The newest lines stay, from a line start, and the new one stands last.
    EXPECT_EQ(now.compare(0, 4, "; 09"), 0);
    EXPECT_NE(now.find(last), std::string::npos);
    EXPECT_EQ(now.substr(now.size() - 17), "; 10:00; new; ;\r\n");
    EXPECT_EQ(now.find("line 000000"), std::string::npos);
    // A small file simply grows.
    ASSERT_TRUE(folder.Write("small.txt", "a;\r\n"));
    EXPECT_EQ(WriteStopReport((folder / "small.txt").c_str(), "a;\r\n", 4, "b;\r\n"), STOPREPORT_WRITTEN);
    EXPECT_EQ(folder.Read("small.txt"), "a;\r\nb;\r\n");
    // When the new file cannot be written the old one stays whole.
    ASSERT_TRUE(CreateDirectoryA((folder / "small.txt.tmp").c_str(), 0));
    EXPECT_EQ(WriteStopReport((folder / "small.txt").c_str(), "a;\r\nb;\r\n", 8, "c;\r\n"), STOPREPORT_WRITE);
    EXPECT_EQ(folder.Read("small.txt"), "a;\r\nb;\r\n");
    delete[] read;
    // A missing report reads as empty.
    ASSERT_TRUE(ReadStopReport((folder / "none.txt").c_str(), &read, &size));
    EXPECT_EQ(size, 0u);
    delete[] read;
}

TEST_F(RouteInfoTest, ExportThroughTheSpreadsheetPlugin)
{
    CWInfoMarsrut wnd;
    ASSERT_EQ(wnd.Create(GetModuleHandleA(0), main, WS_CHILD | WS_VISIBLE, rect, 7302, 0), 1);
    StatWndSettings settings = {4, 1, 2.0f};
    strcpy(a.m_Stat->Stoi[1].place, "Depot");
    ASSERT_EQ(wnd.SetMarshrut(&a, &settings, Utc()), 1);
    DlgInfMarsh& dlg = wnd.m_Dlg;

    // No library, a library without the function: failures, said as such.
    EXPECT_EQ(dlg.ExportToExcel(), EXCELEXPORT_NOLIBRARY);
    {
        tolvatest::BoxAnswerer box("Внимание", IDOK);
        SendMessageA(dlg.m_hWnd, WM_COMMAND, INFOMAR_CMD_EXCEL, 0);
        ASSERT_EQ(box.Count(), 1);
        EXPECT_NE(box.Texts()[0].find("Экспорт не выполнен"), std::string::npos);
    }
    SetRouteProgramFolder((TestBin() + "\\gridout_noexport").c_str());
    EXPECT_EQ(dlg.ExportToExcel(), EXCELEXPORT_NOFUNCTION);

    // The recording stand-in: a missing models.txt is made with the sample template, and the
    // call carries the record of the route.
    std::string root = TestBin() + "\\gridout_double";
    SetRouteProgramFolder(root.c_str());
    std::string calls = root + "\\sys\\plugins\\calls.txt";
    DeleteFileA(calls.c_str());
    DeleteFileA((root + "\\sys\\Plugins\\models.txt").c_str());
    std::string sample = root + "\\sys\\Plugins\\models\\sample.xls";
    DeleteFileA(sample.c_str());
    // The template does not exist: the exporter answers 0 and the export is a failure.
    EXPECT_EQ(dlg.ExportToExcel(), EXCELEXPORT_FAILED);
    EXPECT_EQ(ReadAll(root + "\\sys\\Plugins\\models.txt"), sample);
    CreateDirectoryA((root + "\\sys\\Plugins\\models").c_str(), 0);
    FILE* f = fopen(sample.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(dlg.ExportToExcel(), EXCELEXPORT_DONE);
    // The call reached the library once per export, with the sample template; what the record
    // carries is read back from the workbook of the real library in its own tests.
    std::vector<std::string> lines = Split(ReadAll(calls), '\n');
    ASSERT_GE(lines.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        std::vector<std::string> v = Split(lines[i], '|');
        ASSERT_GE(v.size(), 2u) << lines[i];
        EXPECT_EQ(v[0], "ExShablon");
        EXPECT_EQ(v[1], sample);
    }
}

TEST_F(RouteInfoTest, RouteListColumnsSortingAndWidths)
{
    char ini[MAX_PATH];
    ASSERT_TRUE(RouteIniPath(ini, 108, "algparam"));
    {
        ChildWndAnalizMar wnd;
        ASSERT_EQ(wnd.Create(GetModuleHandleA(0), main, WS_CHILD | WS_VISIBLE, rect, 7303, 0), 1);
        DlgListAnalizMar& dlg = wnd.m_Dlg;
        HWND list = dlg.GetList();
        const char* heads[] = {"Пользователь", "Время", "Время координаты", "Доп.информация",
                               "Название", "Номер Ondrel", "Состояние", "Имя файла"};
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(Header(list, i), heads[i]);
        strcpy(a.fileName, "C:\\t\\a.ond");
        strcpy(a.device.note, "note");
        ASSERT_EQ(wnd.SetMarshrut(&a, Utc()), 1);
        ASSERT_EQ(wnd.SetMarshrut(&b, Utc()), 1);
        EXPECT_EQ(dlg.GetRowMarshrut(0), &b);
        EXPECT_EQ(Cell(list, 1, 0), "Truck_000012");
        EXPECT_EQ(Cell(list, 1, 3), "note");
        EXPECT_EQ(Cell(list, 1, 4), "Truck");
        EXPECT_EQ(Cell(list, 1, 5), "12");
        EXPECT_EQ(Cell(list, 1, 7), "C:\\t\\a.ond");
        EXPECT_EQ(Cell(list, 0, 3), "");
        // "Номер Ondrel" twice: ascending both times.
        for (int click = 0; click < 2; ++click) {
            Notify(dlg.m_hWnd, list, LVN_COLUMNCLICK, -1, 5);
            EXPECT_EQ(dlg.GetRowMarshrut(0), &b);
            EXPECT_EQ(dlg.GetRowMarshrut(1), &a);
        }
        Notify(dlg.m_hWnd, list, LVN_COLUMNCLICK, -1, 4);
        EXPECT_EQ(dlg.GetRowMarshrut(0), &a);  // "Truck" before "Van"
        struct {
            int key, sign;
        } keys[] = {{0, -1}, {4, -1}, {5, 1}, {3, 0}, {6, 0}};
        for (const auto& k : keys) {
            int r = DlgListAnalizMar::CompareRoutes(&a, &b, k.key);
            EXPECT_EQ((r > 0) - (r < 0), k.sign) << k.key;
        }
        // Widths at their display positions go to "width" when the list closes.
        SendMessageA(list, LVM_SETCOLUMNWIDTH, 2, 150);
        int order[8] = {2, 0, 1, 3, 4, 5, 6, 7};
        SendMessageA(list, LVM_SETCOLUMNORDERARRAY, 8, (LPARAM)order);
        DestroyWindow(wnd.m_hWnd);
    }
    EXPECT_EQ(ListViewDlg::StoredWidth(ini, "DLAM", 8, 0), 150);

    // Widths out of range from the settings are not taken.
    int widths[8] = {-5, 99999, 120, 0, 80, 80, 80, 80};
    int ord[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    WritePrivateProfileStringA("DLAM", "siz", "8", ini);
    WritePrivateProfileStructA("DLAM", "ord", ord, sizeof(ord), ini);
    WritePrivateProfileStructA("DLAM", "width", widths, sizeof(widths), ini);
    EXPECT_EQ(ListViewDlg::StoredWidth(ini, "DLAM", 8, 1), LISTVIEWDLG_DEFAULT_WIDTH);
    EXPECT_EQ(ListViewDlg::StoredWidth(ini, "DLAM", 8, 2), 120);
    ChildWndAnalizMar wnd;
    ASSERT_EQ(wnd.Create(GetModuleHandleA(0), main, WS_CHILD | WS_VISIBLE, rect, 7304, 0), 1);
    HWND list = wnd.m_Dlg.GetList();
    for (int c = 0; c < 8; ++c) {
        int w = (int)SendMessageA(list, LVM_GETCOLUMNWIDTH, c, 0);
        EXPECT_GE(w, LISTVIEWDLG_MIN_WIDTH) << c;
        EXPECT_LE(w, LISTVIEWDLG_MAX_WIDTH) << c;
    }
    EXPECT_EQ(SendMessageA(list, LVM_GETCOLUMNWIDTH, 2, 0), 120);
}
