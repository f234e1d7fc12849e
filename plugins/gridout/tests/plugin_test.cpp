// gridout.dll as its callers reach it: message 353 on a template written by openpyxl, the
// spreadsheet program started for the user (a stub "excel.exe"), the boxes, message 354, the
// exports of the report runs.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <ole2.h>

#include <stdio.h>

#include <thread>

#include "exportexel.h"
#include "gridout_support.h"
#include "peers.h"
#include "pluginhost.h"
#include "support.h"
#include "ZorbHelpers.h"

using gridtest::LogLines;

namespace {

// The template of the export job: tags in the first rows, a repeating row, a capital tag, a tag
// below row 40 that the used tags bring into reach and one that stays out of reach.
const char kTemplate[] =
    "import openpyxl\n"
    "wb = openpyxl.Workbook()\n"
    "ws = wb.active\n"
    "ws.title = 'Form'\n"
    "ws['A1'] = 'Driver: {fio}'\n"
    "ws['B2'] = '{formula}'\n"
    "ws['C2'] = '{keep}'\n"
    "ws['D2'] = '{BIG}'\n"
    "ws['A3'] = '#{item}'\n"
    "ws['B3'] = 'row'\n"
    "ws['A4'] = 'end'\n"
    "ws['A41'] = '{late}'\n"
    "ws['A60'] = '{never}'\n"
    "wb.save(sys.argv[2])\n";


class Plugin : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gridtest::Server());
        // The failure setting and the log live in the server, which outlasts one test, so both are
        // reset before the library is loaded.
        gridtest::FailOn(0);
        gridtest::ClearServerLog();
        ASSERT_TRUE(host.Load(gridtest::GridoutPath())) << gridtest::GridoutPath();
        char self[MAX_PATH];
        GetModuleFileNameA(0, self, MAX_PATH);
        *strrchr(self, '\\') = 0;
        stubDir = std::string(self) + "\\excelstub";
        stubLog = folder / "excel.log";
        // A child process inherits the environment, so the log path has to be set before the
        // library starts the spreadsheet program.
        SetEnvironmentVariableA("TOLVA_EXCELSTUB_LOG", stubLog.c_str());
        char path[8192];
        GetEnvironmentVariableA("PATH", path, sizeof path);
        oldPath = path;
    }
    void TearDown() override
    {
        folder.Write("excel.log.go", "");  // lets a stub still waiting go
        SetEnvironmentVariableA("PATH", oldPath.c_str());
        gridtest::FailOn(0);
        host.Unload();
    }
    // The value is built from the saved PATH and not from the current one, so repeated calls do
    // not pile up stub folders, and false restores the original exactly.
    void StubOnPath(bool on)
    {
        SetEnvironmentVariableA("PATH", on ? (stubDir + ";" + oldPath).c_str() : oldPath.c_str());
    }
    // Fields other than the number and the data pointer stay zero. The return value is the
    // library's own answer to the message.
    int Send(UINT32 id, const void* data)
    {
        PluginMsg m = {};
        m.msg = id;
        m.data = (UINT_PTR)data;
        return host.Send(m);
    }
    tolvatest::ProgramFolder folder;
    tolvatest::PluginHost host;
    std::string stubDir, stubLog, oldPath;
};

TEST_F(Plugin, ExportJobFillsTheTemplateAndShowsItWithoutWaiting)
{
    std::string templ = folder / "form.xls", out = folder / "filled.xls";
    ASSERT_EQ("", gridtest::Python(kTemplate, {gridtest::UnixPath(templ)}));
    ExportJob job;
    job.rows.Add("{fio}", "Иванов");
    // Three values for the one repeating row 3 give rows 3 to 5, so everything below moves down by
    // two: "end" from A4 to A6, {late} from A41 to A43 and {never} from A60 to A62.
    for (const char* v : {"a", "b", "c"})
        job.rows.Add("{item}", v);
    job.rows.Add("{formula}", "=SUM((1");  // refused by the spreadsheet: written with a blank in front
    job.rows.Add("{keep}", "=1+2");        // a job's formula stays one
    job.rows.Add("{BIG}", "x");            // capital tags never match
    job.rows.Add("{late}", "поздно");
    job.rows.Add("{never}", "нет");
    CopyText(job.templateFile, sizeof job.templateFile, templ.c_str());
    CopyText(job.outputFile, sizeof job.outputFile, out.c_str());
    // PATH is searched when the program is started, so the stub's folder must be in it before the
    // message is sent.
    StubOnPath(true);
    EXPECT_EQ(0, Send(PM_EXPORTVIEW, &job));
    // the sender's thread is back while the user still has the workbook open
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((stubLog + ".go").c_str()));
    // The stub is another process and may log after Send has returned, hence the polling. The
    // quotes in the searched text show that the path is passed quoted.
    EXPECT_TRUE(tolvatest::WaitFor([&] { return folder.Read("excel.log").find("\"" + out + "\"") != std::string::npos; }))
        << folder.Read("excel.log");
    folder.Write("excel.log.go", "");

    ASSERT_EQ(2u, job.rows.GetCount());  // the pairs left unused
    EXPECT_STREQ("{BIG}", job.rows.Row(0)->tag);
    EXPECT_STREQ("{never}", job.rows.Row(1)->tag);
    std::string cells = gridtest::CellDump(out);
    // Each entry is the address, "=", the content and its kind. In "C2==1+2|f" the second "="
    // belongs to the formula, while "B2= =SUM((1|s" holds text with a blank in front.
    const char* const want[] = {"A1=Driver: Иванов|s", "B2= =SUM((1|s", "C2==1+2|f", "D2={BIG}|s", "A3=a|s", "B3=row|s",
                                "A4=b|s", "B4=row|s", "A5=c|s", "B5=row|s", "A6=end|s", "A43=поздно|s",
                                "A62={never}|s"};
    std::string expected;
    for (const char* w : want)
        expected += std::string(w) + "\n";
    EXPECT_EQ(expected, cells);
    // Just the automation instance that wrote the file is told to quit; the program showing the
    // workbook is the separate stub process.
    EXPECT_EQ(1u, LogLines({"Application.Quit"}).size());

    // headless LibreOffice takes the same file: its comma-separated text, formulas computed
    std::string csv = gridtest::Csv(out);
    // A position of 0 means the text starts with these lines. C2 shows 3, the computed value of
    // =1+2, while the refused formula stays plain text.
    EXPECT_EQ(0u, csv.find("Driver: Иванов,,,\n, =SUM((1,3,{BIG}\na,row,,\n")) << csv;
}

TEST_F(Plugin, ExcelThatDoesNotStartSaysWhereTheFileIs)
{
    std::string templ = folder / "form.xls", out = folder / "filled.xls";
    ASSERT_EQ("", gridtest::Python(kTemplate, {gridtest::UnixPath(templ)}));
    ExportJob job;
    CopyText(job.templateFile, sizeof job.templateFile, templ.c_str());
    CopyText(job.outputFile, sizeof job.outputFile, out.c_str());
    // With the stub's folder off PATH the start of the spreadsheet program fails, which leads to
    // the box; the workbook has been written all the same.
    StubOnPath(false);
    tolvatest::BoxAnswerer box("Excel");
    int answer = -1;
    // The call does not return until its box is answered, so it runs on a second thread while this
    // one waits for the box. The join comes before answer is read.
    std::thread run([&] { answer = Send(PM_EXPORTVIEW, &job); });
    EXPECT_TRUE(box.WaitCount(1));
    run.join();
    EXPECT_EQ(0, answer);
    ASSERT_EQ(1, box.Count());
    EXPECT_NE(std::string::npos, box.Texts()[0].find("Файл сохранён: " + out)) << box.Texts()[0];
    // a job without rows: the output is a copy of the template
    EXPECT_NE(std::string::npos, gridtest::CellDump(out).find("A1=Driver: {fio}|s"));
}

TEST_F(Plugin, MissingTemplateShowsNoFileAndWritesNothing)
{
    ExportJob job;
    job.rows.Add("{a}", "b");
    CopyText(job.templateFile, sizeof job.templateFile, (folder / "none.xls").c_str());
    CopyText(job.outputFile, sizeof job.outputFile, (folder / "out.xls").c_str());
    tolvatest::BoxAnswerer box("error");
    int answer = -1;
    std::thread run([&] { answer = Send(PM_EXPORTVIEW, &job); });
    EXPECT_TRUE(box.WaitCount(1));
    run.join();
    EXPECT_EQ(0, answer);
    EXPECT_EQ("NO FILE", box.Texts().at(0));
    // The failed job keeps its pair: rows are taken out when they are used, and here nothing was
    // filled.
    EXPECT_EQ(1u, job.rows.GetCount());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((folder / "out.xls").c_str()));
    // No automation call at all was logged, so the missing template is noticed before the
    // spreadsheet program is asked for anything.
    EXPECT_TRUE(LogLines({"Application"}).empty());
}

TEST_F(Plugin, MessagesThatAnswerZero)
{
    // The layout is what the message's receiver reads through the bare data pointer: a 32-bit
    // word, a path buffer of MAX_PATH characters and the record's address. Changing the order or a
    // size here would make it read the wrong bytes.
    struct Block {
        UINT32 zero;
        char templ[MAX_PATH];
        ExportInExel* record;
    } block = {7, "", 0};
    CopyText(block.templ, sizeof block.templ, (folder / "form.xls").c_str());
    folder.Write("form.xls", "x");
    EXPECT_EQ(0, Send(PM_EXSHABLON, &block));  // a first word that is not 0: nothing happens
    EXPECT_EQ(0, Send(PM_EXPORTVIEW, nullptr));
    EXPECT_EQ(0, Send(9999, nullptr));
    EXPECT_TRUE(gridtest::ServerLog().empty());
    block.zero = 0;
    EXPECT_EQ(0, Send(PM_EXSHABLON, &block));  // no record: nothing to fill
    EXPECT_TRUE(gridtest::ServerLog().empty());
    typedef int(TOLVA_CALL * NameFn)(char*);
    char name[256] = "";
    ASSERT_TRUE(host.Entry<NameFn>("PGetNamePlugin"));
    // The answer equals the length of the name written, 3 for "mfc".
    EXPECT_EQ(3, host.Entry<NameFn>("PGetNamePlugin")(name));
    EXPECT_STREQ("mfc", name);
}

TEST_F(Plugin, RouteExportLeavesAWorkbookTheReadersOpen)
{
    std::string templ = folder / "models\\route.xls";
    CreateDirectoryA((folder / "models").c_str(), 0);
    ASSERT_EQ("", gridtest::Python(kTemplate, {gridtest::UnixPath(templ)}));
    auto exShablon = host.Entry<PFN_ExShablon>("ExShablon");
    ASSERT_TRUE(exShablon);
    static ExportInExel record;  // 14 KB
    memset(&record, 0, sizeof record);
    std::string out = folder / "0101_bus_000001.xls";
    CopyText(record.outFile, sizeof record.outFile, out.c_str());
    {
        tolvatest::BoxAnswerer box("error");  // the template is missing: said, nothing written
        EXPECT_EQ(0, exShablon((folder / "none.xls").c_str(), &record));
        EXPECT_EQ(2, box.Count());
    }
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(out.c_str()));
    // The same record is used again after the failed call, so a missing template must leave it
    // usable. The record is zero apart from its output path, and the brace tag in A1 comes through
    // unchanged.
    EXPECT_EQ(1, exShablon(templ.c_str(), &record));
    EXPECT_NE(std::string::npos, gridtest::CellDump(out).find("A1=Driver: {fio}|s"));
}

TEST_F(Plugin, ReportRunOnTheWorkerEndsExcelAndAnswersPreClose)
{
    auto start = host.Entry<PFN_ExStart>("ExStart");
    auto exportFn = host.Entry<PFN_ExExport>("ExExport");
    auto run = host.Entry<PFN_ExRun>("ExRun");
    auto preClose = host.Entry<PFN_ExPreClose>("ExPreClose");
    ASSERT_TRUE(start && exportFn && run && preClose);
    EXPECT_EQ(1, preClose());  // no run yet
    std::string out = folder / "0101_bus_000001.xls";
    EXPECT_EQ(1, start(out.c_str(), "01.01.24", "bus_000001", "Отчёт"));
    int items[4] = {1, 2, 3, 4};
    EXPECT_EQ(1, exportFn("01.01.24", items, 4, "Сгенерирован 10:00  01.01.24"));
    // The hold is set before the run begins, otherwise the worker could be past Workbooks.Open and
    // finished before the check for a running job.
    gridtest::HoldOn("Workbooks.Open");
    // The answer 1 comes back while the worker is held; a run carried out on this thread would
    // never reach the Release below.
    EXPECT_EQ(1, run());
    // Waiting for this line makes sure the worker has really entered its automation calls when
    // preClose is asked.
    EXPECT_TRUE(tolvatest::WaitFor([&] { return !LogLines({"Application.Workbooks"}).empty(); }));
    EXPECT_EQ(0, preClose());  // still running
    gridtest::Release();
    // preClose turns from 0 to 1 once the worker has ended, so it is polled, and the Quit count is
    // read after that.
    EXPECT_TRUE(tolvatest::WaitFor([&] { return preClose() == 1; }));
    EXPECT_EQ(1u, LogLines({"Application.Quit"}).size());
    EXPECT_NE(std::string::npos,
              gridtest::CellDump(out, "print(ws.title)\n").find("Отчёт"));
}

TEST_F(Plugin, FailureInTheRunEndsExcelAndIsShownOnce)
{
    // SetUp loaded the library from its build folder; it has to go before the copy in the bare
    // folder is loaded through the same host.
    host.Unload();
    tolvatest::ProgramFolder bare;  // a library without its template
    std::string dll = bare / "sys\\Plugins\\gridout.dll";
    ASSERT_TRUE(CopyFileA(gridtest::GridoutPath().c_str(), dll.c_str(), FALSE));
    ASSERT_TRUE(host.Load(dll));
    auto start = host.Entry<PFN_ExStart>("ExStart");
    auto exportFn = host.Entry<PFN_ExExport>("ExExport");
    auto allStat = host.Entry<PFN_ExRunAllStat>("ExRunAllStat");
    ASSERT_TRUE(start && exportFn && allStat);
    std::string out = bare / "stat.xls";
    start(out.c_str(), "Статистика", "Все", "Отчёт");
    HWND list = CreateWindowExA(0, WC_LISTVIEWA, "Сводка", WS_POPUP | LVS_REPORT, 0, 0, 100, 100, 0, 0, 0, 0);
    // Lists are handed over as ints. Window handles carry 32 significant bits, so the cast loses
    // nothing even where pointers are wider.
    int items[1] = {(int)(INT_PTR)list};
    exportFn("allstat", items, 1, "");
    // The failure is placed at the save, late in the run, so the spreadsheet program is already up
    // and has to be ended on the error path.
    gridtest::FailOn("Workbook.SaveAs");
    tolvatest::BoxAnswerer box("Формирование файла");
    int answer = -1;
    std::thread t([&] { answer = allStat(); });
    EXPECT_TRUE(box.WaitCount(1));
    t.join();
    EXPECT_EQ(0, answer);
    EXPECT_EQ(1, box.Count());
    EXPECT_NE(std::string::npos, box.Texts().at(0).find("Ошибка при записи в Excel")) << box.Texts().at(0);
    // Both calls are fetched together to check their order: the failed save first, then the Quit.
    std::vector<std::string> tail = LogLines({"Workbook.SaveAs", "Application.Quit"});
    ASSERT_EQ(2u, tail.size());
    EXPECT_NE(std::string::npos, tail[0].find("-> fail"));
    EXPECT_EQ("Application.Quit call()", tail[1]);
    // a run without a list writes nothing and answers 0 as well
    gridtest::FailOn(0);
    gridtest::ClearServerLog();
    // The array is still passed, but with a count of 0: the count decides that there is no list.
    exportFn("allstat", items, 0, "");
    EXPECT_EQ(0, allStat());
    EXPECT_TRUE(gridtest::ServerLog().empty());
    DestroyWindow(list);
}

}  // namespace
