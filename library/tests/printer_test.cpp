// Printing into a page-sized memory context standing in for the printer's: the title's height
// by the font scale, a long list over pages (no header repeated, margins, column scale), a list
// whose columns are all zero wide, and the picture of a window cut into page slices.
#include "printer.h"
#include "support.h"
#include "wnd_support.h"
#include "zorb.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const int kPageW = 800, kPageH = 1000;

// A 32-bit top-down page; the sink keeps a copy of every finished page.
struct Pages {
    HDC dc = nullptr;
    HBITMAP bmp = nullptr;
    HGDIOBJ old = nullptr;
    unsigned* bits = nullptr;
    std::vector<std::vector<unsigned>> done;
    Pages()
    {
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = kPageW;
        bi.bmiHeader.biHeight = -kPageH;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        dc = CreateCompatibleDC(nullptr);
        bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, (void**)&bits, nullptr, 0);
        old = SelectObject(dc, bmp);
    }
    ~Pages()
    {
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
    }
    static void Sink(void* self, HDC, int)
    {
        Pages* p = (Pages*)self;
        GdiFlush();
        p->done.emplace_back(p->bits, p->bits + kPageW * kPageH);
    }
    void Use(Printer& pr) { pr.m_Hdc.UseContext(dc, kPageW, kPageH, Sink, this); }
    bool Black(int page, int x, int y) const { return (done[page][y * kPageW + x] & 0xFFFFFF) == 0; }
    unsigned Colour(int page, int x, int y) const { return done[page][y * kPageW + x] & 0xFFFFFF; }
    // The y of every line running across the page: black at the margin, beside a rule and
    // near the right edge at once (cell texts are centred and never reach all three).
    std::vector<int> Lines(int page, int margin) const
    {
        std::vector<int> ys;
        for (int y = 0; y < kPageH; ++y)
            if (Black(page, margin + 3, y) && Black(page, kPageW - 10, y))
                ys.push_back(y);
        return ys;
    }
};

struct ListFixture {
    wndtest::OwnHost host;
    HWND list;
    ListFixture(int rows, std::vector<int> widths)
    {
        ZorbStartServices();
        list = CreateWindowExA(0, WC_LISTVIEWA, "Список машин", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 500, 300,
                               host.hwnd(), nullptr, GetModuleHandleA(nullptr), nullptr);
        const char* heads[] = {"Номер", "Название", "Значение"};
        for (int c = 0; c < (int)widths.size(); ++c) {
            LVCOLUMNA col = {};
            col.mask = LVCF_TEXT | LVCF_WIDTH;
            col.pszText = (char*)heads[c % 3];
            col.cx = widths[c];
            SendMessageA(list, LVM_INSERTCOLUMNA, c, (LPARAM)&col);
        }
        for (int i = 0; i < rows; ++i) {
            std::string n = std::to_string(i + 1), name = "Строка " + n;
            LVITEMA it = {};
            it.mask = LVIF_TEXT;
            it.iItem = i;
            it.pszText = (char*)n.c_str();
            SendMessageA(list, LVM_INSERTITEMA, 0, (LPARAM)&it);
            it.iSubItem = 1;
            it.pszText = (char*)name.c_str();
            SendMessageA(list, LVM_SETITEMTEXTA, i, (LPARAM)&it);
        }
    }
    ~ListFixture() { DestroyWindow(list); }
};

TEST(Printer, TitleHeightFollowsTheFontScaleAndTheJobIsNamed)
{
    for (float scale : {1.0f, 2.0f}) {
        Printer pr;
        EXPECT_EQ(pr.m_fScale, 1.0f);
        pr.m_fScale = scale;
        Pages pages;
        pages.Use(pr);
        ASSERT_EQ(pr.m_Hdc.StartDoc(), 1);
        EXPECT_STREQ(pr.m_Hdc.m_szJob, "TolvaranDoc_1");
        int pos[2] = {0, 10};
        pr.PrintTitle("Отчёт", nullptr, pos, &pr.m_Hdc);
        EXPECT_EQ(pos[0], 0);
        EXPECT_EQ(pos[1], 10 + (int)(90 * scale));
        int before = pos[1];
        pr.PrintTitle("Отчёт", "за день", pos, &pr.m_Hdc);
        // The subtitle's narrow font (width 25) may come out a pixel lower than asked.
        EXPECT_NEAR(pos[1], before + (int)(90 * scale) + (int)(50 * scale), 2);
        pr.m_Hdc.EndDoc();
        EXPECT_EQ(pages.done.size(), 1u);
        EXPECT_EQ(pr.m_Hdc.m_hDC, nullptr);
    }
}

// Rows per page and the distance between two row lines, for one font scale.
struct ListRun {
    std::vector<int> rowsPerPage;
    int rowStep = 0;
    int pages = 0;
};

ListRun PrintLong(float scale, Pages& pages)
{
    ListFixture f(100, {100, 200, 100});
    Printer pr;
    pr.m_fScale = scale;
    pages.Use(pr);
    EXPECT_EQ(pr.m_Hdc.StartDoc(), 1);
    int pos[2] = {50, 20};
    pr.PrintList(f.list, pos, &pr.m_Hdc);
    EXPECT_EQ(pos[0], 50);
    EXPECT_STREQ(pr.m_Hdc.m_szJob, "TolvaranDoc_1");  // one name for every page
    int lastPage = pr.m_Hdc.m_nPage;
    pr.m_Hdc.EndDoc();
    ListRun run;
    run.pages = (int)pages.done.size();
    EXPECT_EQ(run.pages, lastPage);
    for (int p = 0; p < run.pages; ++p) {
        std::vector<int> lines = pages.Lines(p, 50);
        if (p == 0) {
            EXPECT_GE(lines.size(), 2u);
            EXPECT_GT(lines[0], 20);  // the caption comes first
            run.rowsPerPage.push_back((int)lines.size() - 2);
        } else {
            run.rowsPerPage.push_back((int)lines.size());
            if (p == 1 && lines.size() >= 2)
                run.rowStep = lines[1] - lines[0];
        }
        if (p == run.pages - 1 && !lines.empty())
            EXPECT_EQ(pos[1], lines.back());  // the position ends at the last bottom line
    }
    return run;
}

TEST(Printer, LongListContinuesOnNewPagesWithoutHeaderWithinTheMargins)
{
    Pages pages;
    ListRun run = PrintLong(1.0f, pages);
    ASSERT_GE(run.pages, 2);
    int total = 0;
    for (int n : run.rowsPerPage)
        total += n;
    EXPECT_EQ(total, 100);
    // Page 2 starts with a row at the very top: its first line is one row down, no header.
    std::vector<int> lines2 = pages.Lines(1, 50);
    ASSERT_FALSE(lines2.empty());
    EXPECT_EQ(lines2[0], run.rowStep);
    EXPECT_FALSE(pages.Black(1, 60, 0));
    // Columns 100, 200, 100 scaled to the 750 pixels right of the margin (factor 1.875): rules
    // at 50, 237, 612 and the last one held 4 pixels inside the page.
    for (int x : {50, 237, 612, 796})
        EXPECT_TRUE(pages.Black(1, x, 5)) << x;
    for (int x : {49, 236, 238, 611, 613, 797})
        EXPECT_FALSE(pages.Black(1, x, 5)) << x;
    // Nothing left of the margin on any page.
    for (int p = 0; p < run.pages; ++p)
        for (int y = 0; y < kPageH; y += 7)
            ASSERT_FALSE(pages.Black(p, 40, y)) << p << " " << y;
    // Below the last row of the last page the page is blank.
    std::vector<int> last = pages.Lines(run.pages - 1, 50);
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(pages.Colour(run.pages - 1, 400, last.back() + 5), 0xFFFFFFu);

    // Rows of one line of the 40-pixel row font. Twice the font scale: an 80-pixel font whose
    // lines the cells may wrap, so more pages.
    EXPECT_EQ(run.rowStep, 42);
    Pages big;
    ListRun twice = PrintLong(2.0f, big);
    EXPECT_GT(twice.pages, run.pages);
    EXPECT_EQ((twice.rowStep - 2) % 80, 0) << twice.rowStep;
}

TEST(Printer, EmptyListAndZeroWideColumns)
{
    {
        ListFixture f(0, {100, 200, 100});
        Printer pr;
        Pages pages;
        pages.Use(pr);
        pr.m_Hdc.StartDoc();
        int pos[2] = {0, 0};
        pr.PrintList(f.list, pos, &pr.m_Hdc);
        pr.m_Hdc.EndDoc();
        ASSERT_EQ(pages.done.size(), 1u);
        std::vector<int> lines = pages.Lines(0, 0);
        EXPECT_EQ(lines.size(), 2u);  // the header's top and bottom only
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(pos[1], lines.back());
    }
    // Columns that are all zero wide share the page instead of dividing by a zero sum.
    ListFixture f(3, {0, 0, 0});
    Printer pr;
    Pages pages;
    pages.Use(pr);
    pr.m_Hdc.StartDoc();
    int pos[2] = {50, 0};
    pr.PrintList(f.list, pos, &pr.m_Hdc);
    pr.m_Hdc.EndDoc();
    ASSERT_EQ(pages.done.size(), 1u);
    std::vector<int> lines = pages.Lines(0, 50);
    ASSERT_EQ(lines.size(), 5u);
    int y = lines[2] + 3;
    for (int x : {50, 300, 550, 796})
        EXPECT_TRUE(pages.Black(0, x, y)) << x;
}

// A window painted red in its upper half and blue in its lower half.
LRESULT CALLBACK HalvesProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT rc;
        GetClientRect(h, &rc);
        RECT top = {0, 0, rc.right, rc.bottom / 2}, bottom = {0, rc.bottom / 2, rc.right, rc.bottom};
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), blue = CreateSolidBrush(RGB(0, 0, 255));
        FillRect(dc, &top, red);
        FillRect(dc, &bottom, blue);
        DeleteObject(red);
        DeleteObject(blue);
        EndPaint(h, &ps);
        return 0;
    }
    return DefWindowProcA(h, m, w, l);
}

TEST(Printer, WindowPictureIsScaledToThePageWidthAndCutIntoPages)
{
    ZorbStartServices();
    wndtest::OwnHost host;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = HalvesProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "PrinterTestHalves";
    RegisterClassA(&wc);
    HWND win = CreateWindowExA(0, wc.lpszClassName, "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 400, host.hwnd(),
                               nullptr, wc.hInstance, nullptr);
    UpdateWindow(win);
    Printer pr;
    Pages pages;
    pages.Use(pr);
    pr.m_Hdc.StartDoc();
    int pos[2] = {0, 0};
    pr.PrintWindowPicture(win, pos, &pr.m_Hdc);
    pr.m_Hdc.EndDoc();
    DestroyWindow(win);
    // 100 pixels wide on 800: 8 times larger, 3,200 pixels high: 125 source rows per page.
    ASSERT_EQ(pages.done.size(), 4u);
    EXPECT_EQ(pos[1], 25 * 8);
    const unsigned red = 0xFF0000, blue = 0x0000FF;  // the DIB's 0x00RRGGBB
    EXPECT_EQ(pages.Colour(0, 400, 500), red);
    EXPECT_EQ(pages.Colour(1, 400, 590), red);  // source row 198
    EXPECT_EQ(pages.Colour(1, 400, 610), blue);
    EXPECT_EQ(pages.Colour(3, 400, 100), blue);
    EXPECT_EQ(pages.Colour(3, 400, 300), 0xFFFFFFu);  // below the picture on the last page
}

}  // namespace
