// The spreadsheet export against the registered automation stand-in: the wrapper's steps with
// the server's call log compared against tables, the export job of message 353 on templates
// written by openpyxl and read back by it, the exports of the report runs, the boxes.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <ole2.h>

#include <stdio.h>

#include <thread>

#include "LExcel.h"
#include "exportexel.h"
#include "gridout_support.h"
#include "peers.h"
#include "pluginhost.h"
#include "support.h"

using gridtest::LogLines;

namespace {

// COM is initialized per thread, so a scope must be made and destroyed on the thread that uses it,
// and declared before the COM objects it has to outlive.
struct ComScope {
    ComScope() { CoInitialize(0); }
    ~ComScope() { CoUninitialize(); }
};

// A folder with a copy of gridout.dll, with or without the template models\all.xls.
struct GridFolder {
    explicit GridFolder(bool withTemplate)
    {
        dll = folder / "sys\\Plugins\\gridout.dll";
        CopyFileA(gridtest::GridoutPath().c_str(), dll.c_str(), FALSE);
        if (withTemplate) {
            // CopyFileA does not create folders, so models must exist before the template is
            // copied.
            CreateDirectoryA((folder / "sys\\Plugins\\models").c_str(), 0);
            std::string t = tolvatest::BuiltProgramDir() + "sys\\Plugins\\models\\all.xls";
            CopyFileA(t.c_str(), (folder / "sys\\Plugins\\models\\all.xls").c_str(), FALSE);
        }
    }
    tolvatest::ProgramFolder folder;
    std::string dll;
};

// Adds the sheet's title to the cell lines, which shows whether a file came from the template or
// from a new workbook.
std::string Dump(const std::string& file)
{
    return gridtest::CellDump(file, "print('sheet=' + ws.title)\n");
}


class Wrapper : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gridtest::Server());
        gridtest::FailOn(0);
        gridtest::ClearServerLog();
    }
    void TearDown() override { gridtest::FailOn(0); }
    ComScope com;
};

TEST_F(Wrapper, StartOpensTheTemplateCopyAndExitSavesAndQuits)
{
    GridFolder g(true);
    HMODULE m = LoadLibraryA(g.dll.c_str());
    ASSERT_TRUE(m);
    std::string out = g.folder / "report.xls";
    {
        // The block ends the wrapper's life before the DLL is freed and the log is read. The test
        // does not call Exit itself: the save, close and quit lines come from the destructor.
        LExcel excel(m);
        ASSERT_EQ(1, excel.Start(out.c_str(), "Лист", "Заголовок"));
    }
    FreeLibrary(m);
    // The order is part of the check. No line sets a sheet name: with a template the name passed
    // to Start is not used, and the file keeps the template's "Отчёт".
    std::vector<std::string> want = {
        "Application created",
        "Application.Visible put() = FALSE",
        "Application.Workbooks get()",
        "Workbooks.Open call(\"" + out + "\", missing, missing, missing, missing, missing, missing, missing, missing, missing, missing, missing, missing)",
        "Workbooks.Item get(1)",
        "Workbook.Worksheets get()",
        "Worksheets.Item get(1)",
        "Worksheet.Activate call()",
        "Application.Visible get() -> FALSE",
        "Application.Workbooks get()",
        "Workbooks.Item get(1)",
        "Workbook.Save call()",
        "Workbooks.Close call()",
        "Application.Quit call()",
    };
    EXPECT_EQ(want, LogLines({"Application", "Workbook", "Worksheet"}));
    EXPECT_NE(std::string::npos, Dump(out).find("sheet=Отчёт")) << Dump(out);
}

TEST_F(Wrapper, MissingTemplateMakesANewWorkbookInsteadOfAStaleFile)
{
    GridFolder g(false);
    HMODULE m = LoadLibraryA(g.dll.c_str());
    ASSERT_TRUE(m);
    std::string out = g.folder / "report.xls";
    // Plain text already stands under the target name. If Start opened or kept it, openpyxl could
    // not read the result as a workbook with the sheet "Сводка".
    ASSERT_TRUE(g.folder.Write("report.xls", "left from before"));
    {
        LExcel excel(m);
        ASSERT_EQ(1, excel.Start(out.c_str(), "Сводка", "Заголовок"));
    }
    FreeLibrary(m);
    // Only these four kinds of calls are compared, in their order; other calls between them do not
    // matter to this test.
    std::vector<std::string> log = LogLines({"Workbooks.Add", "Worksheet.Name", "Workbook.Title", "Workbook.SaveAs"});
    std::vector<std::string> want = {
        "Workbooks.Add call(1)",
        "Worksheet.Name put() = \"Сводка\"",
        "Workbook.Title put() = \"Заголовок\"",
        "Workbook.SaveAs call(\"" + out + "\", missing, missing, missing, missing, missing, 0, missing, missing, missing, missing)",
    };
    EXPECT_EQ(want, log);
    EXPECT_NE(std::string::npos, Dump(out).find("sheet=Сводка"));
}

TEST_F(Wrapper, NoSpreadsheetProgramShowsTheBoxAndExitDoesNothing)
{
    gridtest::FailOn("Application.create");
    tolvatest::BoxAnswerer box("Ошибка");
    // The value -1 tells a Start that did not return from one that answered 0. The main thread
    // reads it only after the join.
    int started = -1;
    // Start does not return while its message box is open, so it runs on a thread of its own with
    // its own COM scope, and the main thread waits for the box to be answered.
    std::thread run([&] {
        ComScope c;
        LExcel excel(0);
        started = excel.Start("C:\\nowhere.xls", "a", "b");
        excel.Exit();
    });
    // A fatal assertion here would leave the test with the thread still joinable, and its
    // destructor would end the whole program; so this check only records the failure and the join
    // follows.
    EXPECT_TRUE(box.WaitCount(1));
    run.join();
    EXPECT_EQ(0, started);
    ASSERT_EQ(1, box.Count());
    EXPECT_NE(std::string::npos, box.Texts()[0].find("Ошибка при старте Excel!"));
    // The refused creation is the single line, so neither Exit nor the destructor called into the
    // server afterwards.
    EXPECT_EQ(std::vector<std::string>{"Application refused"}, LogLines({"Application", "Workbook"}));
}

TEST_F(Wrapper, PutListTableWritesAFramedTable)
{
    GridFolder g(true);
    std::string out = g.folder / "table.xls";
    // The cells cover both sides of the text rule: "-5" begins with a minus but is a number, while
    // "=1+1" and "-abc" must stay texts.
    HWND list = gridtest::MakeList("Стоянки", 2, {{"1", "Гараж"}, {"2", "=1+1"}, {"-5", "-abc"}});
    HWND empty = gridtest::MakeList("Пусто", 2, {});
    int col = 0, row = 0;
    {
        LExcel excel(0);
        ASSERT_EQ(1, excel.Start(out.c_str(), "Лист", "T"));
        DispDriver sheet = excel.Application().Object(xl::Workbooks).Object(xl::Item, {DispArg(1)})
                               .Object(xl::Worksheets).Object(xl::Item, {DispArg(1)});
        DispDriver range;
        // The list without rows goes first: it must leave both positions at 0 and write nothing,
        // so that the next table still starts at A1. The full log compared below would also show
        // any stray range it asked for.
        excel.PutListTable(sheet, range, &col, &row, empty);
        EXPECT_EQ(0, col);
        EXPECT_EQ(0, row);
        EXPECT_TRUE(LogLines({"Range"}).empty());
        excel.PutListTable(sheet, range, &col, &row, list);
    }
    EXPECT_EQ(0, col);
    // Positions count from 0. The title, the heading and three data rows take 5 rows and one more
    // stays free: 1 + 1 + 3 + 1 = 6, which is sheet row 7.
    EXPECT_EQ(6, row);
    // Cells are written column by column, heading first, and the formatting follows on whole
    // ranges. An apostrophe goes before "=1+1" and "-abc" but not before "-5".
    std::vector<std::string> want = {
        "Worksheet.Range get(\"A1\", \"A1\")", "Range.Formula put() = \"Стоянки\"",
        "Range.Font get()", "Font.Bold put() = 600", "Font.Size put() = 14",
        "Worksheet.Range get(\"A2\", \"A2\")", "Range.WrapText put() = TRUE", "Range.Formula put() = \"Кол1\"",
        "Worksheet.Range get(\"A3\", \"A3\")", "Range.Formula put() = \"1\"",
        "Worksheet.Range get(\"A4\", \"A4\")", "Range.Formula put() = \"2\"",
        "Worksheet.Range get(\"A5\", \"A5\")", "Range.Formula put() = \"-5\"",
        "Worksheet.Range get(\"B2\", \"B2\")", "Range.WrapText put() = TRUE", "Range.Formula put() = \"Кол2\"",
        "Worksheet.Range get(\"B3\", \"B3\")", "Range.Formula put() = \"Гараж\"",
        "Worksheet.Range get(\"B4\", \"B4\")", "Range.Formula put() = \"'=1+1\"",
        "Worksheet.Range get(\"B5\", \"B5\")", "Range.Formula put() = \"'-abc\"",
        "Worksheet.Range get(\"A2\", \"B2\")", "Range.Font get()", "Font.Bold put() = 1", "Font.Size put() = 10",
        "Worksheet.Range get(\"A2\", \"B5\")", "Range.Borders get()", "Borders.LineStyle put() = 1",
        "Range.Font get()", "Font.Shadow put() = 1", "Font.Size put() = 8",
        "Range.VerticalAlignment put() = 2", "Range.HorizontalAlignment put() = 3",
        "Worksheet.Range get(\"B3\", \"B6\")", "Range.VerticalAlignment put() = 3",
        "Worksheet.Columns get()", "Range.AutoFit call()",
    };
    EXPECT_EQ(want, LogLines({"Worksheet.Range", "Worksheet.Columns", "Range.", "Font.", "Borders."}));
    // Reading the saved file back shows the effect of the apostrophe: it is not part of the value,
    // and B4 holds the text "=1+1" with type s, not a formula. In "B4==1+1|s" the first equals
    // sign is the dump's separator.
    std::string cells = Dump(out);
    for (const char* c : {"A1=Стоянки|s", "A2=Кол1|s", "A3=1|n", "A5=-5|n", "B3=Гараж|s", "B4==1+1|s", "B5=-abc|s"}) {
        SCOPED_TRACE(c);
        // The added newline pins the end of the line, so a longer type or value does not match by
        // its beginning.
        EXPECT_NE(std::string::npos, cells.find(std::string(c) + "\n")) << cells;
    }
    DestroyWindow(list);
    DestroyWindow(empty);
}

TEST_F(Wrapper, WideListsReachPastZAndFormulaLikeTextsStayTexts)
{
    GridFolder g(true);
    std::string out = g.folder / "wide.xls";
    std::vector<std::string> cells;
    // Columns count from 0: 25 is Z, 26 is AA and 27 is AB. The two texts that look like formulas
    // thus stand just past the step to two letters.
    for (int c = 0; c < 28; ++c)
        cells.push_back(c == 26 ? "@итог" : c == 27 ? "+7" : std::to_string(c));
    HWND list = gridtest::MakeList("Широкая", 28, {cells});
    {
        LExcel excel(0);
        ASSERT_EQ(1, excel.Start(out.c_str(), "Лист", "T"));
        DispDriver sheet = excel.Application().Object(xl::Workbooks).Object(xl::Item, {DispArg(1)})
                               .Object(xl::Worksheets).Object(xl::Item, {DispArg(1)});
        DispDriver range;
        int col = 0, row = 0;
        excel.PutListTable(sheet, range, &col, &row, list);
    }
    std::string dump = Dump(out);
    // "+7" must come back as text, while the plain "25" in column Z becomes a number.
    for (const char* c : {"AA2=Кол27|s", "AB2=Кол28|s", "AA3=@итог|s", "AB3=+7|s", "Z3=25|n"}) {
        SCOPED_TRACE(c);
        EXPECT_NE(std::string::npos, dump.find(std::string(c) + "\n")) << dump;
    }
    // The frame must span the heading in row 2 and the one data row in row 3, across all 28
    // columns, and be asked for exactly once.
    EXPECT_EQ(1u, LogLines({"Worksheet.Range get(\"A2\", \"AB3\")"}).size());
    DestroyWindow(list);
}

}  // namespace
