// The card window's and the viewer's printing into a stand-in context, and the spreadsheet job
// of the card window.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "CardModule.h"
#include "CardWindows.h"
#include "Cards.h"
#include "HostCalls.h"
#include "dossierres.h"
#include "ZorbHelpers.h"
#include "exportexel.h"
#include "gridout_support.h"
#include "pluginhost.h"
#include "printer.h"
#include "support.h"

namespace {

// Prints cards from the card window and the viewer into a memory bitmap, and checks the
// spreadsheet job built from the same kind of card, both row by row and as a finished workbook.
// The fixture points g_pages at its bitmap and installs StandIn as the printer setup. A print
// command then reaches StandIn, which notes the scale and redirects drawing, and Sink copies out
// each completed page for InkRows to measure. That global must be set before a print and cleared
// before the fixture's bitmap goes away.
const int kPageW = 1200, kPageH = 1700;

struct Pages {
    HDC dc;
    HBITMAP bmp;
    HGDIOBJ old;
    // This memory belongs to the bitmap, so it is valid only until bmp is deleted and must not be
    // freed by itself.
    UINT32* bits = 0;
    std::vector<std::vector<UINT32>> done;
    std::vector<float> scales;
    Pages()
    {
        BITMAPINFO bi = TopDown();
        dc = CreateCompatibleDC(0);
        bmp = CreateDIBSection(0, &bi, DIB_RGB_COLORS, (void**)&bits, 0, 0);
        old = SelectObject(dc, bmp);
        Clear();
    }
    ~Pages()
    {
        // A bitmap cannot be deleted while it is selected into a context, so the old one goes back
        // first.
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
    }
    static BITMAPINFO TopDown()
    {
        BITMAPINFO bi;
        memset(&bi, 0, sizeof bi);
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = kPageW;
        // The negative height puts the top row first in memory, so pixel (x, y) is at y * kPageW +
        // x, as InkRows expects.
        bi.bmiHeader.biHeight = -kPageH;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        return bi;
    }
    // All bits set is white paper. Rows of 32-bit pixels need no padding, so width times height
    // covers the whole bitmap.
    void Clear() { memset(bits, 0xFF, sizeof(UINT32) * kPageW * kPageH); }
    static void Sink(void* self, HDC, int)
    {
        Pages* p = (Pages*)self;
        // GDI may still hold batched drawing calls; without the flush the copy below could miss
        // the last of them.
        GdiFlush();
        p->done.emplace_back(p->bits, p->bits + kPageW * kPageH);
        // The next page is drawn into the same memory and must start blank.
        p->Clear();
    }
    // Rows of the first page with dark pixels.
    int InkRows(int from, int to) const
    {
        // The mask drops the unused top byte. The comparison is on the whole 0xRRGGBB number, so
        // red weighs most: 0x000000 and pure blue 0x0000FF count as dark, while white and pure red
        // 0xFF0000 do not. A row counts once however many dark pixels it has, and with no page
        // printed the result is 0.
        int n = 0;
        for (int y = from; y < to && !done.empty(); ++y)
            for (int x = 0; x < kPageW; ++x)
                if ((done[0][y * kPageW + x] & 0xFFFFFF) < 0x404040) {
                    ++n;
                    break;
                }
        return n;
    }
};
Pages* g_pages = 0;

bool StandIn(Printer& p)
{
    // The scale is noted here because the caller has already set it in the printer by this point,
    // so the tests can compare one entry per print.
    g_pages->scales.push_back(p.m_fScale);
    p.m_Hdc.UseContext(g_pages->dc, kPageW, kPageH, Pages::Sink, g_pages);
    return true;
}

// Builds a card record: the body, a 4-byte length, the device part of that length, then an empty
// picture name ending in a zero byte. At most 20 people go in, so a test that needs more adds them
// to the card afterwards.
std::string Body(int people)
{
    static const char* const names[25] = {"Орлов", "Грач", "Клест", "Сокол", "Чиж", "Щегол", "Дрозд", "Стриж",
                                          "Ворон", "Галка", "Сорока", "Сыч", "Филин", "Кулик", "Цапля", "Аист",
                                          "Журавль", "Лебедь", "Гусь", "Утка", "Чайка", "Крачка", "Баклан",
                                          "Пеликан", "Фламинго"};
    const char* texts[6] = {"Д-9", "111", "222", "Склад", "Заречная, 5", "склад"};
    static const char* rows[25][5];
    for (int i = 0; i < 25; ++i) {
        rows[i][0] = names[i];
        rows[i][1] = "охрана";
        rows[i][2] = "";
        rows[i][3] = "";
        rows[i][4] = "1";
    }
    // Only inputs 1 and 9 (indexes 0 and 8) are given names.
    static const char* const inputs[12] = {"Ворота", 0, 0, 0, 0, 0, 0, 0, "Топливо", 0, 0, 0};
    std::string device = SimCards::MakeDevice(inputs);
    // The record's number for the output file's name.
    ((OndrelDev*)&device[0])->number = 42;
    UINT32 l = (UINT32)device.size();
    return SimCards::MakeBody(9, texts, rows, people < 20 ? people : 20) + std::string((const char*)&l, 4) + device +
           std::string(1, '\0');
}

class CardPrint : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetCardModule(GetModuleHandleA(0), (folder / "dossier.ini").c_str());
        BindHostCalls(GetModuleHandleA(0), 0, HOSTCALL_SEND);
        g_pages = &pages;
        SetCardPrinterSetup(StandIn);
        // Answers the print font request with a fractional scale, so that a window that cuts it to
        // a whole number can be told from one that uses it as it is. Other messages get 0.
        recorder.SetAnswer([](const PluginMsg& m, void*) {
            if (m.msg == PM_GETPRINTFONT && m.data) {
                *(float*)m.data = 1.5f;
                return 1;
            }
            return 0;
        });
        owner = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, 0);
        ASSERT_TRUE(wnd.CreateDlg(CardInstance(), owner, IDD_CARD_WINDOW));
        MoveWindow(wnd.m_hWnd, 0, 0, 600, 400, TRUE);
        // The key is the device name and its number padded to six digits; it matches the "bus", 1
        // with which the tests set their cards.
        wnd.card.SetCardKey("bus_000001");
    }
    void TearDown() override
    {
        // The setup function and g_pages outlive the fixture, so both are reset before its pages
        // are destroyed.
        SetCardPrinterSetup(0);
        g_pages = 0;
        UnbindHostCalls();
        DestroyWindow(wnd.m_hWnd);
        DestroyWindow(owner);
    }
    tolvatest::ProgramFolder folder;
    tolvatest::PluginHost recorder;
    Pages pages;
    // Declared before wnd, which keeps a pointer to it, so it is built first and destroyed last.
    OndDevices devices;
    CardObjMainWnd wnd{&devices};
    HWND owner = 0;
};

}  // namespace

TEST_F(CardPrint, WindowPrintsAtWholeScalesAndTheViewerAtTheHosts)
{
    std::string body = Body(3);
    ASSERT_TRUE(wnd.card.SetCardObject("bus", 1, body.data(), body.size()));
    // SendMessage returns only after the command is handled, so the page can be checked at once.
    SendMessageA(wnd.m_hWnd, WM_COMMAND, IDC_WND_PRINT, 0);
    ASSERT_EQ(pages.done.size(), 1u);
    // The title at the top, then the three lists below it.
    EXPECT_GT(pages.InkRows(0, 120), 0);
    int lists = pages.InkRows(120, kPageH);
    EXPECT_GT(lists, 30);
    // The frame's print command brings its scale as a whole number and is answered 1.
    EXPECT_EQ(SendMessageA(wnd.m_hWnd, 10038, 2, 0), 1);

    DlgShowCard viewer;
    ASSERT_TRUE(viewer.CreateDlg(CardInstance(), owner, IDD_CARD_VIEWER));
    viewer.card.SetCardKey("bus_000001");
    ASSERT_TRUE(viewer.card.SetCardObject("bus", 1, body.data(), body.size()));
    ASSERT_TRUE(viewer.StartEditing());
    SendMessageA(viewer.m_hWnd, WM_COMMAND, IDC_VIEW_PRINT, 0);
    DestroyWindow(viewer.m_hWnd);

    ASSERT_EQ(pages.scales.size(), 3u);
    EXPECT_EQ(pages.scales[0], 1.0f);   // the host's 1.5 cut to 1
    EXPECT_EQ(pages.scales[1], 2.0f);
    EXPECT_EQ(pages.scales[2], 1.5f);

    // More people print more rows.
    std::string more = Body(15);
    ASSERT_TRUE(wnd.card.SetCardObject("bus", 1, more.data(), more.size()));
    // InkRows reads only the first stored page, which would still be the one from the first print.
    pages.done.clear();
    SendMessageA(wnd.m_hWnd, WM_COMMAND, IDC_WND_PRINT, 0);
    ASSERT_FALSE(pages.done.empty());
    EXPECT_GT(pages.InkRows(120, kPageH), lists);
}

TEST_F(CardPrint, SpreadsheetJobHoldsEveryPersonAndTwelveInputs)
{
    std::string body = Body(20);
    ASSERT_TRUE(wnd.card.SetCardObject("bus", 1, body.data(), body.size()));
    // Five more people than a card record holds.
    CardPerson p;
    memset(&p, 0, sizeof p);
    strcpy(p.text[PERSON_NAME], "Лишний");
    // With the 20 from the record this makes 25 people.
    for (int i = 0; i < 5; ++i)
        wnd.card.people.AddPerson(p);
    ExportJob job;
    char output[MAX_PATH];
    ASSERT_TRUE(BuildCardExport(wnd.card, &job, output, sizeof output));
    unsigned long n = job.rows.GetCount();
    // One serial row, seven more card rows, five per person and four per input: 1 + 7 + 125 + 48 =
    // 181. People therefore start at row 8 and inputs at row 133, which is n - 48.
    ASSERT_EQ(n, 1u + 7u + 25u * 5u + 12u * 4u);
    auto row = [&](unsigned long i) { return std::string(job.rows.Row(i)->tag) + "=" + job.rows.Row(i)->value; };
    EXPECT_EQ(row(0), "q_serial=42");
    EXPECT_EQ(row(4), "q_telephone2=222");
    // 8 + 24 * 5 = 128 is the first row of the 25th person; the name is the row after it.
    EXPECT_EQ(row(8 + 24 * 5 + 1), "q_fioman=Лишний");
    EXPECT_EQ(row(n - 48 + 1), "q_typesen=Зона 1");
    EXPECT_EQ(row(n - 48 + 2), "q_namesen=Ворота");
    // The last four rows belong to input 12, and its number comes first among them.
    EXPECT_EQ(row(n - 4), "q_numsen=12");
    // No reports folder: the file goes to the program's folder.
    char folderOfProgram[MAX_PATH];
    GetModuleFileNameA(0, folderOfProgram, sizeof folderOfProgram);
    *strrchr(folderOfProgram, '\\') = 0;
    EXPECT_EQ(std::string(output), std::string(folderOfProgram) + "\\Карточка_объекта_000042.xls");

    // The job goes to the spreadsheet plug-in as message 353.
    EXPECT_TRUE(ExportCard(wnd.card));
    EXPECT_EQ(recorder.Count(PM_EXPORTVIEW), 1u);
}

TEST_F(CardPrint, SpreadsheetJobFillsTheCardTemplateOfTheRealExporter)
{
    ASSERT_TRUE(gridtest::Server());
    std::string body = Body(20);
    ASSERT_TRUE(wnd.card.SetCardObject("bus", 1, body.data(), body.size()));
    CardPerson p;
    memset(&p, 0, sizeof p);
    strcpy(p.text[PERSON_NAME], "Двадцать первый");
    strcpy(p.text[PERSON_NUMBER], "21");
    wnd.card.people.AddPerson(p);
    ExportJob job;
    char output[MAX_PATH];
    ASSERT_TRUE(BuildCardExport(wnd.card, &job, output, sizeof output));
    std::string templ = tolvatest::BuiltProgramDir() + "sys\\Plugins\\models\\cardobj.xls";
    std::string out = folder / "card.xls";
    // The job's own paths are replaced, so the built program's template is used and the workbook
    // lands in the test's temporary folder.
    CopyText(job.templateFile, sizeof job.templateFile, templ.c_str());
    CopyText(job.outputFile, sizeof job.outputFile, out.c_str());

    // The exporter shows the workbook with the spreadsheet program: the stub of its tests.
    char self[MAX_PATH], path[8192];
    GetModuleFileNameA(0, self, MAX_PATH);
    *strrchr(self, '\\') = 0;
    std::string stubLog = folder / "excel.log";
    // Both variables are set in this process because a program started from it inherits them. The
    // stub's folder goes first in PATH so that it is found before an installed spreadsheet
    // program.
    SetEnvironmentVariableA("TOLVA_EXCELSTUB_LOG", stubLog.c_str());
    GetEnvironmentVariableA("PATH", path, sizeof path);
    std::string oldPath = path;
    SetEnvironmentVariableA("PATH", (std::string(self) + "\\excelstub;" + oldPath).c_str());
    {
        tolvatest::PluginHost grid;
        ASSERT_TRUE(grid.Load(gridtest::GridoutPath()));
        PluginMsg m = MakePluginMsg(PM_EXPORTVIEW, (UINT_PTR)&job);
        EXPECT_EQ(grid.Send(m), 0);
        // The workbook's path in the stub's log shows that the program was started with this
        // output file.
        EXPECT_TRUE(tolvatest::WaitFor([&] { return folder.Read("excel.log").find(out) != std::string::npos; }));
        folder.Write("excel.log.go", "");
    }
    SetEnvironmentVariableA("PATH", oldPath.c_str());
    // The job was passed by address, so the rows the exporter takes out disappear from this very
    // object.
    EXPECT_EQ(job.rows.GetCount(), 0u);   // every row found its place

    std::string cells = gridtest::CellDump(out);
    // Each entry is cell=value|type, with n for numbers and s for text. People start at sheet row
    // 11, so the 21st is at 31; inputs start at 34, so input 9 is at 42 and input 12 at 45.
    for (const char* want : {"B1=Серийный номер: 42|s", "B6=Склад|s", "B7=Заречная, 5|s", "A11=1|n",
                             "B11=Орлов|s", "C11=охрана|s", "B31=Двадцать первый|s", "A31=21|n", "A34=1|n",
                             "B34=Зона 1|s", "C34=Ворота|s", "C42=Топливо|s", "A45=12|n"}) {
        SCOPED_TRACE(want);
        // The added line break makes the match run to the end of a dump line, so a longer value
        // does not pass.
        EXPECT_NE(cells.find(std::string(want) + "\n"), std::string::npos) << cells;
    }
    // The repeated rows are gone once the people and inputs are written.
    EXPECT_EQ(cells.find("#q_"), std::string::npos);
}
