// The report runs' workbook fills against the registered stand-in: the report's merged column
// spans, box and further lists with the histogram, the worksheet choice, and the all-statistics
// table with its wide lists, fitted widths and first-sheet fallback; read back by openpyxl.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <ole2.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "LExcel.h"
#include "MainThread.h"
#include "gridout_support.h"
#include "support.h"

using gridtest::LogLines;

namespace {

// A list of cols columns and rows rows whose cells read "р<row>к<column>", counted from 1.
HWND List(const char* caption, int cols, int rows)
{
    // Rows are created empty up front, so a list with 0 rows gives an empty table and the loops do
    // not run.
    std::vector<std::vector<std::string>> texts(rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            texts[r].push_back("р" + std::to_string(r + 1) + "к" + std::to_string(c + 1));
    return gridtest::MakeList(caption, cols, texts);
}

// Path of the picture file the histogram passes through on its way into the workbook. The tests
// use it to check that the file is gone after a run.
std::string TempPng()
{
    char folder[MAX_PATH] = "C:\\";
    GetTmpFolder(folder, sizeof folder);
    return std::string(folder) + "\\temp.png";
}

// A library folder whose template models\all.xls has the worksheets given.
class Fill : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gridtest::Server());
        gridtest::FailOn(0);
        // The fills run on the test's own thread, so COM has to be initialised here and not on a
        // worker.
        CoInitialize(0);
    }
    void TearDown() override
    {
        if (module)
            FreeLibrary(module);
        for (HWND w : windows)
            DestroyWindow(w);
        CoUninitialize();
    }
    // Builds the library folder anew and loads the copy from it. A test may call this several
    // times; the module loaded before is freed first, because Windows does not let the file of a
    // loaded library be overwritten.
    void Template(const std::string& sheets)
    {
        if (module)
            FreeLibrary(module);
        std::string dll = folder / "sys\\Plugins\\gridout.dll";
        CopyFileA(gridtest::GridoutPath().c_str(), dll.c_str(), FALSE);
        CreateDirectoryA((folder / "sys\\Plugins\\models").c_str(), 0);
        // The text in H1 marks the template: finding it in the output shows that the workbook came
        // from a copy of all.xls.
        ASSERT_EQ("", gridtest::WriteTemplate(folder / "sys\\Plugins\\models\\all.xls", sheets, {{"H1", "шаблон"}}));
        module = LoadLibraryA(dll.c_str());
        ASSERT_TRUE(module);
    }
    // Hands the window to TearDown for destruction and returns it, so that a list can be created
    // and registered in one expression.
    HWND Keep(HWND w)
    {
        windows.push_back(w);
        return w;
    }
    // One fill on the template's copy; answers what it answered, the workbook saved.
    int Run(bool allStat, const char* sheet, const std::vector<int>& items, const char* title = "Отчёт")
    {
        // Clearing the log here makes later LogLines checks cover this one run only.
        gridtest::ClearServerLog();
        // The object is local, so it is destroyed before the caller opens the workbook with
        // openpyxl.
        LExcel excel(module);
        if (!excel.Start(out.c_str(), "Новый", "Книга"))
            return -1;
        // An empty vector is passed on as a null list with a count of 0.
        const int* list = items.empty() ? nullptr : items.data();
        return allStat ? excel.FillAllStat(sheet, list, (unsigned)items.size(), "", title)
                       : excel.FillReport(sheet, list, (unsigned)items.size(), "", title);
    }
    tolvatest::ProgramFolder folder;
    std::string out = folder / "report.xls";
    HMODULE module = 0;
    std::vector<HWND> windows;
};

// Matches whole lines: a line break is put before the dump and around each wanted line, so the
// first line can match too and "A4=x|s" is not found inside a longer line.
void ExpectLines(const std::string& dump, const std::vector<std::string>& lines)
{
    for (const std::string& l : lines) {
        SCOPED_TRACE(l);
        EXPECT_NE(std::string::npos, ("\n" + dump).find("\n" + l + "\n")) << dump;
    }
}

// Matches any part of the dump, unlike ExpectLines. "Отчёт!K4" thus rules out a value, a border or
// any other entry that starts with that address.
void ExpectNone(const std::string& dump, const std::vector<std::string>& parts)
{
    for (const std::string& p : parts) {
        SCOPED_TRACE(p);
        EXPECT_EQ(std::string::npos, dump.find(p)) << dump;
    }
}

}  // namespace

TEST_F(Fill, ReportSpansBoxAndInsideLines)
{
    Template("Отчёт");
    HWND list = Keep(List("Стоянки за день", 3, 2));
    // The title starts with "=" and must still arrive as text, which the dump shows as "A1==" with
    // kind s. The three list columns take the sheet columns A:B, C:F and G:J; the title is in row
    // 1, the caption in 3, the headings in 4 and the data in 5 and 6.
    ASSERT_EQ(1, Run(false, "Отчёт", {(int)(INT_PTR)list}, "=Отчёт по объекту"));
    std::string d = gridtest::BookDump(out);
    ExpectLines(d, {"Отчёт!A1==Отчёт по объекту|s", "Отчёт!A3=Стоянки за день|s", "Отчёт!A4=Кол1|s",
                    "Отчёт!C4=Кол2|s", "Отчёт!G4=Кол3|s", "Отчёт!A5=р1к1|s", "Отчёт!C6=р2к2|s", "Отчёт!G6=р2к3|s",
                    "Отчёт!merge=A1:F1", "Отчёт!merge=A4:B4", "Отчёт!merge=C4:F4", "Отчёт!merge=G4:J4",
                    "Отчёт!merge=A6:B6", "Отчёт!merge=G6:J6",
                    // the box A4:J6; the data rows lose the line between them and are left-aligned
                    "Отчёт!A4 edges=ltrb h=general", "Отчёт!J4 edges=trb h=None", "Отчёт!A5 edges=ltr h=left",
                    "Отчёт!G5 edges=ltr h=left", "Отчёт!A6 edges=lrb h=left", "Отчёт!J6 edges=rb h=None"});
    // Nothing may lie right of column J or below row 6, and the caption in A3 stays unmerged.
    ExpectNone(d, {"Отчёт!K4", "Отчёт!A7", "Отчёт!merge=A3"});
    // Border index 12 is the inside horizontal line and -4142 the style without a line. Each is
    // expected once, so the line is removed for the data rows in a single step.
    EXPECT_EQ(1u, LogLines({"Borders.Item get(12)"}).size());
    EXPECT_EQ(1u, LogLines({"Border.LineStyle put() = -4142"}).size());
    EXPECT_EQ(std::vector<std::string>{"Worksheet.Range get(\"A4\", \"J6\")"},
              LogLines({"Worksheet.Range get(\"A4\", \"J6\")"}));
}

TEST_F(Fill, ReportWorksheetChoice)
{
    struct Case {
        const char* name;
        const char* sheets;
        const char* target;
        const char* filled;    // the sheet that holds the table
        const char* sheetList; // the workbook's sheets afterwards
    } cases[] = {
        {"present", "Лист|Отчёт", "Отчёт", "Отчёт", "Лист,Отчёт"},
        {"missing", "Лист", "Сводка", "Сводка", "Сводка,Лист"},
        {"differing in case: the same name to the spreadsheet", "Лист|ОТЧЁТ", "Отчёт", "ОТЧЁТ", "Лист,ОТЧЁТ"},
    };
    // Each case writes a new template and loads the library again, so a sheet added in one case
    // cannot show up in the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Template(c.sheets);
        HWND list = Keep(List("Список", 1, 1));
        ASSERT_EQ(1, Run(false, c.target, {(int)(INT_PTR)list}));
        std::string d = gridtest::BookDump(out);
        ExpectLines(d, {std::string(c.filled) + "!A4=Кол1|s"});
        // The sheet names are read in workbook order, so the check also covers where an added
        // sheet stands: "Сводка" comes before the existing "Лист".
        std::string names = gridtest::Ansi(gridtest::Python(
            "import openpyxl\nprint(','.join(openpyxl.load_workbook(open(sys.argv[2], 'rb')).sheetnames))\n",
            {gridtest::UnixPath(out)}));
        EXPECT_EQ(std::string(c.sheetList) + "\n", names);
    }
}

TEST_F(Fill, ReportFurtherListsAndHistogram)
{
    HDC screen = GetDC(0);
    HBITMAP histogram = CreateCompatibleBitmap(screen, 120, 60);
    ReleaseDC(0, screen);
    HWND main = Keep(List("Главный", 1, 2)), second = Keep(List("Второй", 2, 1)), third = Keep(List("Третий", 1, 3));
    // The order carries the meaning: main list, second, third, then the histogram, which is a
    // bitmap handle and not a window. Each case passes the first count entries.
    std::vector<int> items = {(int)(INT_PTR)main, (int)(INT_PTR)second, (int)(INT_PTR)third, (int)(INT_PTR)histogram};
    struct Case {
        unsigned count;
        std::vector<std::string> lines, none;
        std::vector<std::string> pictures;
    } cases[] = {
        {1, {"Отчёт!A6=р2к1|s"}, {"Отчёт!A8", "Второй"}, {}},
        // the main table ends on row 6; the list writer starts a row below its cursor (row 7)
        {2, {"Отчёт!A8=Второй|s", "Отчёт!B9=Кол2|s", "Отчёт!B10=р1к2|s"}, {"Третий", "Гистограмма"}, {}},
        {3, {"Отчёт!A8=Второй|s", "Отчёт!A12=Третий|s", "Отчёт!A16=р3к1|s"}, {"Гистограмма"}, {}},
        {4, {"Отчёт!A12=Третий|s", "Отчёт!A18=Гистограмма датчиков|s"}, {}, {"120x60"}},
    };
    Template("Отчёт");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        ASSERT_EQ(1, Run(false, "Отчёт", std::vector<int>(items.begin(), items.begin() + c.count)));
        std::string d = gridtest::BookDump(out);
        ExpectLines(d, c.lines);
        ExpectNone(d, c.none);
        EXPECT_EQ(c.pictures, gridtest::Pictures(out));
        // The picture's temporary file must not be left behind, whether or not the run had a
        // histogram.
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(TempPng().c_str()));
    }
    // the picture at its own size one point from the left, from the row after the title, framed
    std::vector<std::string> shape = LogLines({"Shapes.AddPicture", "Shape.Scale", "Border.LineStyle put() = 1"});
    ASSERT_EQ(4u, shape.size());
    // The last two of these numbers before the size are left 1 and top 270. Row 19, the one after
    // the title in row 18, begins below 18 rows of 15 points, and 18 * 15 = 270. The size is
    // passed as 0 by 0 and set by the scaling calls that follow.
    EXPECT_NE(std::string::npos, shape[0].find("temp.png\", 0, 1, 1, 270, 0, 0)")) << shape[0];
    EXPECT_EQ("Shape.ScaleHeight call(1, 1, missing)", shape[1]);
    EXPECT_EQ("Border.LineStyle put() = 1", shape[3]);
    // The bitmap stays the test's own through all four runs, so it is deleted here, after the last
    // one.
    DeleteObject(histogram);
}

TEST_F(Fill, AllStatisticsColumnsPastZ)
{
    struct Case {
        int cols;
        const char* last;
        const char* past;
    } cases[] = {{26, "Z", "AA"}, {30, "AD", "AE"}};
    Template("allstat");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cols);
        HWND list = Keep(List("Сводка", c.cols, 2));
        ASSERT_EQ(1, Run(true, "allstat", {(int)(INT_PTR)list}, "Отчёт по наработке"));
        std::string d = gridtest::BookDump(out);
        std::string last = c.last, n = std::to_string(c.cols);
        ExpectLines(d, {"allstat!A1=Отчёт по наработке|s", "allstat!A3=Сводка|s", "allstat!A4=Кол1|s",
                        "allstat!" + last + "4=Кол" + n + "|s", "allstat!" + last + "6=р2к" + n + "|s",
                        "allstat!" + last + "4 edges=ltrb h=general", "allstat!" + last + "5 edges=ltr h=left"});
        // The all-statistics table uses one sheet column for each list column, so no merged range
        // may appear anywhere, unlike in the report.
        ExpectNone(d, {std::string("allstat!") + c.past + "4", "merge="});
    }
}

TEST_F(Fill, AllStatisticsFitsWidthsAndFallsBackToTheFirstSheet)
{
    // Neither sheet is called "allstat". The report adds a missing sheet, whereas this fill must
    // take the first one and leave the second empty.
    Template("Первый|Второй");
    HWND list = Keep(List("Сводка", 2, 1));
    LVITEMA item = {};
    // Subitem 1 of item 0 is the second column of the first data row. With the caption in row 3
    // and the headings in row 4 it ends up in B5.
    item.iSubItem = 1;
    item.pszText = (char*)"очень длинный текст ячейки второго столбца";
    SendMessageA(list, LVM_SETITEMTEXTA, 0, (LPARAM)&item);
    ASSERT_EQ(1, Run(true, "allstat", {(int)(INT_PTR)list}, "Отчёт по наработке автомобиля за месяц, длинный"));
    std::string d = gridtest::BookDump(out);
    ExpectLines(d, {"Первый!A4=Кол1|s", "Первый!B5=очень длинный текст ячейки второго столбца|s",
                    "Первый!H1=шаблон|s"});
    ExpectNone(d, {"allstat", "Второй!A"});
    // B takes its long cell; A its caption in A3 (the title comes after the fit)
    double a = 0, b = 0;
    ASSERT_EQ(1, sscanf(d.substr(d.find("Первый!width A=")).c_str(), "Первый!width A=%lf", &a)) << d;
    ASSERT_EQ(1, sscanf(d.substr(d.find("Первый!width B=")).c_str(), "Первый!width B=%lf", &b)) << d;
    // Widths are counted in characters. The long cell has 42, so B must exceed 40; the title in A1
    // has 47, so A staying below 20 shows that the title did not take part in the fit.
    EXPECT_GT(b, 40);
    EXPECT_GT(a, 8.5);
    EXPECT_LT(a, 20);
    EXPECT_EQ(1u, LogLines({"Range.EntireColumn get()"}).size());
}

TEST_F(Fill, RunsWithoutListsWriteNothingAndSeveralListsAreSaved)
{
    Template("allstat");
    HWND main = Keep(List("Сводка", 1, 1)), second = Keep(List("Ещё", 1, 1));
    // The run object is driven directly here, without the library's exports, so RunFill works on
    // this thread and its answer can be checked at once.
    MainThread run;
    run.module = module;
    run.SetStart(out.c_str(), "allstat", "Книга", "Отчёт");
    for (bool allStat : {false, true}) {
        SCOPED_TRACE(allStat);
        gridtest::ClearServerLog();
        // A null list with a count of 0 must end the run before any automation call, for both
        // kinds of run, and leave no output file.
        run.SetExport("allstat", nullptr, 0, "");
        EXPECT_EQ(0, run.RunFill(allStat));
        EXPECT_TRUE(gridtest::ServerLog().empty());
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(out.c_str()));
    }
    int items[2] = {(int)(INT_PTR)main, (int)(INT_PTR)second};
    run.SetExport("allstat", items, 2, "");
    EXPECT_EQ(1, run.RunFill(true));
    // The first list has one row and ends in row 5, so the caption of the second stands in row 7.
    ExpectLines(gridtest::BookDump(out), {"allstat!A4=Кол1|s", "allstat!A7=Ещё|s"});
    // Both lists go into one workbook with a single save and a single end of the spreadsheet
    // program, not one for each list.
    EXPECT_EQ(1u, LogLines({"Workbook.Save call()"}).size());
    EXPECT_EQ(1u, LogLines({"Application.Quit"}).size());
}
