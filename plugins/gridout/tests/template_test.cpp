// The route report template through gridout's ExShablon against the registered stand-in:
// placeholders replaced by a statistics record, the stop block, records chained into one
// workbook, the sensor graph picture; templates written and results read back by openpyxl, one
// date formula computed by headless LibreOffice.
#include <gtest/gtest.h>

#include <windows.h>
#include <ole2.h>

#include <stdio.h>
#include <string.h>

#include <vector>

#include "LExcel.h"
#include "ZorbHelpers.h"
#include "gridout_support.h"
#include "packedtime.h"
#include "peers.h"
#include "pluginhost.h"
#include "records.h"
#include "support.h"

using gridtest::LogLines;

namespace {

// The export asks the graph window for its picture with this message: the low word of lParam is
// the width, the high word the height, and the result of the message is the bitmap handle.
const UINT kPictureMsg = 1634;

// A sensor graph window as the export sees it: it notes its commands and the picture sizes
// asked for, and answers with a bitmap of that size (or the handle it is told to give).
struct GraphStub {
    // The class is registered again for every stub. From the second time on RegisterClassA fails
    // because the name is taken, and the window is still made from the class registered first.
    GraphStub()
    {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleA(0);
        wc.lpszClassName = "GridTestGraph";
        RegisterClassA(&wc);
        hwnd = CreateWindowExA(0, "GridTestGraph", "", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, 0);
        // Messages sent during CreateWindowExA come before this line, so Proc has to check the
        // pointer for null. The window keeps the plain address, so a stub must not be copied or
        // moved while its window lives.
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, (LONG_PTR)this);
    }
    ~GraphStub()
    {
        // The window goes first, while the members that Proc writes to still exist. Only the
        // bitmap drawn here is freed; the handle in answer may be no real object and is left
        // alone.
        DestroyWindow(hwnd);
        if (bitmap)
            DeleteObject(bitmap);
    }
    static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
    {
        GraphStub* self = (GraphStub*)GetWindowLongPtrA(w, GWLP_USERDATA);
        // A command is noted by its number and then still falls through to DefWindowProcA. The
        // picture request below returns its own result instead.
        if (self && m == WM_COMMAND)
            self->calls.push_back(std::to_string(LOWORD(wp)));
        if (self && m == kPictureMsg) {
            // Noted before the answer is chosen, so a request also shows in calls when the stub
            // gives a false handle.
            self->calls.push_back("picture " + std::to_string(LOWORD(lp)) + "x" + std::to_string(HIWORD(lp)));
            if (self->answer)
                return (LRESULT)self->answer;
            HDC screen = GetDC(0);
            // One drawn bitmap is kept at a time: a new request ends the life of the handle given
            // for the one before.
            if (self->bitmap)
                DeleteObject(self->bitmap);
            // Made for the screen's device context, because a new memory context holds a
            // monochrome bitmap and would give a bitmap of one bit per pixel.
            self->bitmap = CreateCompatibleBitmap(screen, LOWORD(lp), HIWORD(lp));
            ReleaseDC(0, screen);
            return (LRESULT)self->bitmap;
        }
        return DefWindowProcA(w, m, wp, lp);
    }
    HWND hwnd;
    HBITMAP bitmap = 0;
    HANDLE answer = 0;  // set: given instead of a drawn bitmap
    std::vector<std::string> calls;
};

// Builds the path with the program's own GetTmpFolder, so it is the file the export uses on its
// way to the workbook. The tests check that nothing is left there.
std::string TempPng()
{
    char folder[MAX_PATH] = "C:\\";
    GetTmpFolder(folder, sizeof folder);
    return std::string(folder) + "\\temp.png";
}

// A stop that begins on the full hour and lasts the given minutes and 30 seconds. Stop(14, 75,
// ...) ends at 14 + 1 hours, 15 minutes, 30 seconds, so it lasts 01:15:30. The day is fixed, so
// the end must stay before midnight.
Stoianka Stop(int hour, int minutes, const char* place, float km)
{
    Stoianka s;
    memset(&s, 0, sizeof s);
    s.start = TimeFun::PackTime(2024, 3, 10, hour, 0, 0);
    s.end = TimeFun::PackTime(2024, 3, 10, hour + minutes / 60, minutes % 60, 30);
    CopyText(s.place, sizeof s.place, place);
    s.kmFromStart = km;
    // Derived from the hour so that stops differ: hour 11 gives 2 switchings and 10 minutes, hour
    // 9 gives none of either.
    s.inputCount[0] = hour % 3;
    s.inputOn[0].wMinute = (WORD)(s.inputCount[0] * 5);
    CopyText(s.basePoint, sizeof s.basePoint, "Депо");
    return s;
}

// The statistics record of a bus for 10 March 2024 in UTC, with its stops.
struct Record {
    // The record is on the heap and is deleted by the destructor, so a Record must not be copied.
    // The memset makes each field not named below zero or an empty text, which the tests rely on
    // for the cursors, the options and the graph window; it needs a structure of plain data.
    Record() : rec(new ExportInExel)
    {
        memset(rec, 0, sizeof *rec);
        CopyText(rec->name, sizeof rec->name, "Автобус");
        CopyText(rec->nameSerial, sizeof rec->nameSerial, "Автобус_000042");
        CopyText(rec->userName, sizeof rec->userName, "Петров");
        rec->serial = 42;
        CopyText(rec->startTime, sizeof rec->startTime, "08:00:00 10-мар-24");
        CopyText(rec->finishTime, sizeof rec->finishTime, "17:30:15 10-мар-24");
        rec->race = 123.5f;
        rec->outFuel = -5;
        rec->fuelInHour = 2.3f;
        CopyText(rec->startPlace, sizeof rec->startPlace, "-Склад");
        CopyText(rec->timeGo, sizeof rec->timeGo, "05:10:00");
        // The device part of the record is read as an OndrelDev. The name put into its input 0 is
        // what q_ds_name_1 gives: placeholders count inputs from 1, the array from 0.
        OndrelDev* dev = (OndrelDev*)rec->device;
        CopyText(dev->inputs[0], sizeof dev->inputs[0], "Зажигание");
        // One day and 2 hours are chosen to pass the 24-hour mark: q_ds_time_1 has to show
        // 26:00:00, not 02:00:00.
        rec->inputs.onTime[0].wDay = 1;
        rec->inputs.onTime[0].wHour = 2;
        rec->inputs.km[0] = 80.5f;
    }
    ~Record() { delete rec; }
    // The record only borrows the stops: St points into the vector held here, so the vector must
    // not grow or change while the record is in use. An empty list gives a null pointer and a
    // count of 0.
    void SetStops(std::vector<Stoianka> s)
    {
        stops = std::move(s);
        rec->St = stops.empty() ? 0 : stops.data();
        rec->stopCount = (UINT32)stops.size();
    }
    ExportInExel* rec;
    std::vector<Stoianka> stops;
};

class Template : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gridtest::Server());
        gridtest::FailOn(0);
        gridtest::ClearServerLog();
        ASSERT_TRUE(host.Load(gridtest::GridoutPath()));
        exShablon = host.Entry<PFN_ExShablon>("ExShablon");
        ASSERT_TRUE(exShablon);
    }
    // ExShablon on a template with the cells; answers openpyxl's cell lines.
    std::string Fill(ExportInExel* rec, const std::vector<std::pair<std::string, std::string>>& cells,
                     const std::vector<std::string>& merges = {})
    {
        // Template and result are different files, so a result can't be mistaken for the template
        // left as it was. WriteTemplate answers with an empty text on success, otherwise with the
        // Python error, which the failed check then shows.
        std::string templ = folder / "route.xls";
        std::string written = gridtest::WriteTemplate(templ, "Отчёт", cells, merges);
        EXPECT_EQ("", written);
        CopyText(rec->outFile, sizeof rec->outFile, out.c_str());
        EXPECT_EQ(1, exShablon(templ.c_str(), rec));
        return gridtest::CellDump(out);
    }
    tolvatest::PluginHost host;
    tolvatest::ProgramFolder folder;
    // Built from folder, so folder must stay declared above it: members are initialised in the
    // order of declaration. In the same way exShablon points into the library that host loads and
    // is of use only while host lives.
    std::string out = folder / "0310_bus_000042.xls";
    PFN_ExShablon exShablon = 0;
};

// Looks for whole lines in any order. The line breaks on both sides keep "B3=1|n" from being found
// in "AB3=1|n" or "B3=1|nx"; the one put before the dump lets its first line match too.
void ExpectLines(const std::string& dump, const std::vector<std::string>& lines)
{
    for (const std::string& l : lines) {
        SCOPED_TRACE(l);
        EXPECT_NE(std::string::npos, ("\n" + dump).find("\n" + l + "\n")) << dump;
    }
}

}  // namespace

TEST(Placeholders, TheFirstOfTheTableThatTheTextHoldsIsTaken)
{
    EXPECT_EQ(119, PlaceholderCount());
    // The answer is the lowest table index whose name stands in the text, so a longer name must
    // come before the one it begins with: q_nameserial is 0, q_name 1. With pass set, index 14,
    // the bare "q_st_", is skipped: "q_st_twd3" gives 14 without it and 23 with it. With exact
    // set, text around the name means no match, hence -1 for the q_name case.
    struct Case {
        const char* text;
        bool exact, pass;
        int index;
    } cases[] = {
        {"q_nameserial", false, false, 0},     {"объект: q_name", false, false, 1},
        {"q_st_twd3", false, false, 14},       {"q_st_twd3", false, true, 23},
        {"q_st_\xF1wd1", false, true, 30},     {"q_st_num", false, true, 48},
        {"q_st_num", true, false, 48},         {"q_ds_timest_2", false, false, 69},
        {"q_ds_time_2", false, false, 78},     {"q_gr_sensor 10 20", false, false, 104},
        {"q_st_nameserial", false, true, 112}, {"q_st_name", false, true, 113},
        {"q_f_finishtime", false, false, 116}, {"q_st_f_starttime", false, true, 117},
        {"q_st_f_finishtime", false, true, 118}, {"q_name и ещё", true, false, -1},
        {"без меток", false, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.index, FindPlaceholder(c.text, c.exact, c.pass));
    }
    EXPECT_STREQ("q_st_", PlaceholderName(14));
    EXPECT_STREQ("q_st_f_finishtime", PlaceholderName(118));
    EXPECT_EQ(nullptr, PlaceholderName(119));
}

// The search that looks only where "q_" stands against the plain one over the whole table:
// every name alone, with text around it, cut short, and every pair of names in one text.
TEST(Placeholders, TheQuickSearchFindsWhatTheWholeTableFinds)
{
    // The reference: tries the names in table order and takes the first one contained. Index 14 is
    // left out in the second pass, since it would hide the longer stop names behind it.
    auto plain = [](const std::string& text, bool pass) {
        for (int i = 0; i < PlaceholderCount(); ++i)
            if (!(i == 14 && pass) && text.find(PlaceholderName(i)) != std::string::npos)
                return i;
        return -1;
    };
    // Texts where "q_" starts but no name follows, or where a second start overlaps the first. In
    // "q_q_st_num" the search must go on after the first failed start.
    std::vector<std::string> texts = {"", "q", "q_", "xq_", "q_q_", "q_q_st_num", "qq_name", "q_ st_num"};
    for (int i = 0; i < PlaceholderCount(); ++i) {
        std::string name = PlaceholderName(i);
        texts.push_back(name);
        texts.push_back("объект: " + name + " (км)");
        // A name cut short may still hold a shorter one: "q_nameseria" is no longer index 0 but
        // still holds q_name, index 1.
        texts.push_back(name.substr(0, name.size() - 1));
        texts.push_back(name + name.substr(2));
        // All ordered pairs, 119 x 119 = 14161 texts. The name standing later in the text often
        // has the lower index and must then win.
        for (int j = 0; j < PlaceholderCount(); ++j)
            texts.push_back(name + " " + PlaceholderName(j));
    }
    // All mismatches are counted but only the first five are printed, as a broken search would
    // otherwise report thousands.
    int mismatches = 0;
    for (const std::string& t : texts)
        for (bool pass : {false, true})
            if (FindPlaceholder(t, false, pass) != plain(t, pass) && ++mismatches <= 5)
                ADD_FAILURE() << "\"" << t << "\" pass " << pass << ": " << FindPlaceholder(t, false, pass)
                              << " against " << plain(t, pass);
    EXPECT_EQ(0, mismatches);
}

// The small letters of the table against the system's lowering of the whole text.
TEST(Placeholders, SmallLettersAsTheSystemMakesThem)
{
    std::string all;
    // Zero is left out, the other 255 byte values are all there. The expected text comes from the
    // ANSI code page of the system that runs the test, so the table is checked against that page.
    for (int b = 1; b < 256; ++b)
        all += (char)b;
    std::string system = all;
    CharLowerBuffA(&system[0], (DWORD)system.size());
    EXPECT_EQ(system, LowerText(all));
    EXPECT_EQ("q_nameserial объект", LowerText("Q_NameSerial ОБЪЕКТ"));
    EXPECT_EQ("", LowerText(""));
}

TEST_F(Template, RecordValuesReplaceThePlaceholders)
{
    Record r;
    std::string dump = Fill(r.rec, {{"A1", "q_nameserial"}, {"A2", "Объект: q_name"}, {"A3", "Q_SERIAL"},
                                    {"A4", "q_race км"}, {"A5", "q_startplace"}, {"A6", "q_outfuel"},
                                    {"A7", "q_f_starttime"}, {"A8", "q_ds_name_1"}, {"A9", "q_ds_time_1"},
                                    {"A10", "q_fuelinhour"}, {"A11", "q_username, q_timego"},
                                    {"A12", "q_ds_counton_1|q_ds_name_9|"}, {"A13", "прочее"}});
    // The letter after the bar is openpyxl's type: s text, n number, f formula. A number stays a
    // number when its placeholder fills the cell (A3, A6) and becomes text with words around it
    // (A4). In A12 both placeholders give nothing, which leaves the cell's own two bars before the
    // "|s" of the dump.
    ExpectLines(dump, {"A1=Автобус_000042|s", "A2=Объект: Автобус|s", "A3=42|n", "A4=123.5 км|s",
                       "A5=-Склад|s", "A6=-5|n", "A7==DATE(2024,03,10)+TIME(08,00,00)|f", "A8=Зажигание|s",
                       "A9=26:00:00|s", "A10=2.3|n", "A11=Петров, 05:10:00|s", "A12=|||s", "A13=прочее|s"});
    // the date written in the user's formula language after the program's own refused it
    std::vector<std::string> puts = LogLines({"Range.Formula put() = \"=", "Range.FormulaLocal put()"});
    // The quote and equals sign in the first prefix pass over plain values written through the
    // same property. Two lines mean one refused formula and one repeat of it.
    ASSERT_EQ(2u, puts.size());
    EXPECT_NE(std::string::npos, puts[0].find("ДАТА(2024;03;10)+ВРЕМЯ(08;00;00)\" -> fail")) << puts[0];
    EXPECT_EQ("Range.FormulaLocal put() = \"=ДАТА(2024;03;10)+ВРЕМЯ(08;00;00)\"", puts[1]);
}

TEST_F(Template, StopNumberOutsideTheBlockIsZero)
{
    Record r;
    std::string file = folder / "num.xls";
    // COM must be open before LExcel starts and closed after it has gone. The inner block ends the
    // lives of excel, sheet and cell before CoUninitialize; without it they would release their
    // objects too late.
    CoInitialize(0);
    {
        LExcel excel(0);  // no template beside it: a new workbook
        ASSERT_EQ(1, excel.Start(file.c_str(), "Отчёт", ""));
        DispDriver sheet = excel.Application().Object(xl::Workbooks).Object(xl::Item, {DispArg(1)})
                               .Object(xl::Worksheets).Object(xl::Item, {DispArg(1)});
        DispDriver cell = CellRange(sheet, 0, 1, 0, 1);
        cell.Put(xl::Formula, DispArg("q_st_num"));
        // Called directly, without a stop block running, so the cursor is still 0 from the cleared
        // record. Inside a block the numbers start at 1.
        EXPECT_EQ(1, excel.FillPlaceholder(cell, sheet, r.rec, 1));
        EXPECT_EQ("0", cell.Text(xl::Formula));
        EXPECT_EQ(0u, r.rec->stopCursor);
    }
    CoUninitialize();
}

TEST_F(Template, StopRowsReplaceTheRowAboveTheTemplateRow)
{
    // Row 4 is the template row and row 3 the one above it, which has to vanish. Three stops take
    // rows 3 to 5, so the total moves from row 6 to 7. Without stops only row 3 goes: the template
    // row moves up with its placeholders unfilled and the total lands in row 5. "=Вокзал" checks
    // that a place starting with an equals sign stays text.
    const std::vector<std::pair<std::string, std::string>> cells = {
        {"A1", "q_name"}, {"A2", "Стоянки"}, {"A3", "удаляется"}, {"B4", "q_st_num"}, {"C4", "q_st_place"},
        {"D4", "q_st_time"}, {"E4", "q_st_distance"}, {"F4", "q_st_count q_st_baseobj"}, {"A6", "Итого q_race"}};
    struct Case {
        const char* name;
        std::vector<Stoianka> stops;
        std::vector<std::string> lines;
        const char* absent;
    } cases[] = {
        {"three stops",
         {Stop(9, 10, "Рынок", 1.5f), Stop(11, 0, "=Вокзал", 7.25f), Stop(14, 75, "Парк", 20)},
         {"A1=Автобус|s", "A2=Стоянки|s", "B3=1|n", "C3=Рынок|s", "D3=00:10:30|s", "E3=1.5|n", "F3=3 Депо|s",
          "B4=2|n", "C4==Вокзал|s", "D4=00:00:30|s", "B5=3|n", "C5=Парк|s", "D5=01:15:30|s", "E5=20|n",
          "A7=Итого 123.5|s"},
         "удаляется"},
        {"no stops",
         {},
         {"A2=Стоянки|s", "B3=q_st_num|s", "C3=q_st_place|s", "F3=q_st_count q_st_baseobj|s", "A5=Итого 123.5|s"},
         "удаляется"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record r;
        r.SetStops(c.stops);
        std::string dump = Fill(r.rec, cells);
        ExpectLines(dump, c.lines);
        EXPECT_EQ(std::string::npos, dump.find(c.absent)) << dump;
        EXPECT_EQ(std::string::npos, dump.find("B6=")) << dump;  // no fourth stop row
        // After a filled block the cursor is back at 0; without stops it is left at 1.
        EXPECT_EQ(c.stops.empty() ? 1u : 0u, r.rec->stopCursor);
    }
}

TEST_F(Template, TwoRecordsChainIntoOneWorkbook)
{
    // With two stops and the option set, the stops take rows 3 and 4, row 5 stays empty and the
    // template row ends in row 6, ready for the next record.
    Record first, second;
    first.SetStops({Stop(9, 10, "Рынок", 1.5f), Stop(11, 20, "Вокзал", 7.5f)});
    first.rec->options = 1;  // more objects follow: the template row is kept
    second.SetStops({Stop(15, 5, "Парк", 3)});
    std::string dump = Fill(first.rec, {{"A1", "q_name"}, {"A2", "Стоянки"}, {"B4", "q_st_num"},
                                        {"C4", "q_st_name q_st_place"}});
    ExpectLines(dump, {"B3=1|n", "C3=Автобус Рынок|s", "B4=2|n", "C4=Автобус Вокзал|s", "B6=q_st_num|s",
                       "C6=q_st_name q_st_place|s"});
    EXPECT_EQ(std::string::npos, dump.find("B5=")) << dump;  // the empty row between
    EXPECT_EQ(5u, first.rec->rowCursor);                      // the kept row, counted from 0

    CopyText(second.rec->name, sizeof second.rec->name, "Грузовик");
    // The cursor is the only thing passed from record to record: 5 is row 6, the kept template
    // row. The second record's stop replaces the empty row 5 above it, and with its options at 0
    // the template row is removed.
    second.rec->rowCursor = first.rec->rowCursor;
    CopyText(second.rec->outFile, sizeof second.rec->outFile, out.c_str());
    // The workbook written by the first call is both template and result here. A1 keeps the first
    // name, as its placeholder is already gone.
    ASSERT_EQ(1, exShablon(out.c_str(), second.rec));
    dump = gridtest::CellDump(out);
    ExpectLines(dump, {"A1=Автобус|s", "B3=1|n", "B4=2|n", "B5=1|n", "C5=Грузовик Парк|s"});
    EXPECT_EQ(std::string::npos, dump.find("q_st_")) << dump;
    EXPECT_EQ(std::string::npos, dump.find("B6=")) << dump;
}

TEST_F(Template, SensorGraphPicture)
{
    // For a size of 0 0 the merge area B2:E6 decides: 4 x 48 = 192 points are 256 pixels at 96 per
    // inch, 5 x 15 = 75 points are 100, and less 4 that makes 252 x 96. Commands 264 and 265 stand
    // around the request only when the text gives a size; otherwise just 265 follows. Without a
    // window the placeholder is cut out and both spaces around it stay.
    struct Case {
        const char* name;
        const char* text;
        bool merged, graph;
        std::vector<std::string> calls;
        std::vector<std::string> pictures;
        const char* cell;  // the cell's line afterwards, "" when emptied
    } cases[] = {
        // 4 columns of 48 points and 5 rows of 15 points: 256 x 100 pixels, less 4
        {"odd width", "q_gr_sensor 301 150", false, true, {"264", "picture 301x150", "265"}, {"301x150"}, ""},
        {"from the merge area", "q_gr_sensor 0 0", true, true, {"picture 252x96", "265"}, {"252x96"}, ""},
        {"no graph window", "График: q_gr_sensor 400 300 конец", false, false, {}, {}, "B2=График:  конец|s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphStub graph;
        Record r;
        r.rec->graph = c.graph ? graph.hwnd : 0;
        std::string dump = Fill(r.rec, {{"A1", "q_name"}, {"B2", c.text}}, c.merged ? std::vector<std::string>{"B2:E6"}
                                                                                   : std::vector<std::string>{});
        EXPECT_EQ(c.calls, graph.calls);
        EXPECT_EQ(c.pictures, gridtest::Pictures(out));
        if (c.cell[0])
            ExpectLines(dump, {c.cell});
        else
            EXPECT_EQ(std::string::npos, dump.find("B2=")) << dump;
        // The picture file is only a step on the way and must be gone after the export, whether a
        // graph was there or not.
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(TempPng().c_str()));
    }
}

TEST_F(Template, PictureThatCannotBeSavedLeavesThePlaceholderAndNoFile)
{
    GraphStub graph;
    graph.answer = (HANDLE)(INT_PTR)0x4321;  // no bitmap
    Record r;
    r.rec->graph = graph.hwnd;
    // Must exist before Fill: the export shows its message box inside that call, and with nobody
    // to answer it the test would hang.
    tolvatest::BoxAnswerer box("err save");
    std::string dump = Fill(r.rec, {{"A1", "q_gr_sensor 100 80"}});
    // An ASSERT, because the next line takes the first text and must not run on an empty list.
    ASSERT_EQ(1, box.Count());
    EXPECT_EQ(TempPng(), box.Texts()[0]);
    // The failed picture does not fail the report: Fill still expects 1 from ExShablon, and the
    // cell keeps its full text.
    ExpectLines(dump, {"A1=q_gr_sensor 100 80|s"});
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(TempPng().c_str()));
    EXPECT_TRUE(gridtest::Pictures(out).empty());
}

TEST_F(Template, MissingTemplateSaysSoTwice)
{
    Record r;
    CopyText(r.rec->outFile, sizeof r.rec->outFile, out.c_str());
    std::string none = folder / "none.xls";
    tolvatest::BoxAnswerer box("error");
    EXPECT_EQ(0, exShablon(none.c_str(), r.rec));
    // Two boxes in this order, first the fixed words, then the path looked for. The call answers 0
    // and creates no result file.
    EXPECT_EQ((std::vector<std::string>{"NO FILE SAMPLE", none}), box.Texts());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(out.c_str()));
}

TEST_F(Template, DateFormulaIsADateForLibreOffice)
{
    Record r;
    // The cell dump shows a formula only as text, so Csv is needed to see it computed. The finish
    // time is 17:30:15, but the cell's format ends at the minutes.
    Fill(r.rec, {{"A1", "q_f_starttime"}, {"B1", "q_f_finishtime"}});
    // shown as dates and times in the Russian form, not as the numbers behind them
    EXPECT_EQ("10.03.24 08:00,10.03.24 17:30\n", gridtest::Csv(out));
}
