// The balloon tooltip (placement, shape, closing on clicks and on moves beyond 10 pixels) and the
// string loader (file first, the string table else; the file is never written).
#include "ktooltip.h"
#include "support.h"
#include "wnd_support.h"
#include "zorb.h"

#include <gtest/gtest.h>

#include <string>

using tolvatest::ProgramFolder;

namespace {

struct Opened {
    wndtest::OwnHost host;
    KToolTipWnd tip;
    Opened(int x, int y, const char* text)
    {
        ZorbStartServices();
        tip.SetText(text);
        EXPECT_EQ(tip.Create(GetModuleHandleA(nullptr), host.hwnd(), WS_POPUP | WS_VISIBLE,
                             wndtest::Rect(x, y, x + 400, y + 400)),
                  1);
    }
    RECT Place()
    {
        RECT r = {};
        GetWindowRect(tip.m_hWnd, &r);
        return r;
    }
    // A mouse move to the screen point start + (dx, dy), as the captured window receives it.
    void MoveBy(int dx, int dy)
    {
        POINT p = {tip.m_ptStart.x + dx, tip.m_ptStart.y + dy};
        ScreenToClient(tip.m_hWnd, &p);
        SendMessageA(tip.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM((short)p.x, (short)p.y));
    }
};

TEST(ToolTip, ShowsAtThePointSizedToItsTextAndHides)
{
    Opened o(500, 300, "Скорость: 60 км/ч\nДатчик 2");
    ASSERT_TRUE(IsWindow(o.tip.m_hWnd));
    EXPECT_TRUE(IsWindowVisible(o.tip.m_hWnd));
    EXPECT_EQ(GetCapture(), o.tip.m_hWnd);
    RECT r = o.Place();
    // Bottom edge at the point's height, right edge 10 pixels right of it, tail at the right.
    EXPECT_EQ(r.bottom, 300);
    EXPECT_EQ(r.right, 510);
    EXPECT_EQ(o.tip.m_nSide, KTT_TAIL_RIGHT);
    EXPECT_LT(r.right - r.left, 400);  // the text's size, not the one asked for
    EXPECT_GT(r.bottom - r.top, 40);
    // The shape: the rounded box and the tail pointing down at the right.
    int w = r.right - r.left, h = r.bottom - r.top;
    HRGN rgn = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(GetWindowRgn(o.tip.m_hWnd, rgn), ERROR);
    EXPECT_TRUE(PtInRegion(rgn, w / 2, (h - 20) / 2));
    EXPECT_TRUE(PtInRegion(rgn, w - 13, h - 3));   // in the tail
    EXPECT_FALSE(PtInRegion(rgn, 13, h - 3));      // no tail at the left
    EXPECT_FALSE(PtInRegion(rgn, w / 2, h - 5));   // below the box beside the tail
    DeleteObject(rgn);

    // Moving 10 pixels keeps it, 11 closes it.
    HWND was = o.tip.m_hWnd;
    o.MoveBy(10, -10);
    EXPECT_TRUE(IsWindow(o.tip.m_hWnd));
    o.MoveBy(-10, 10);
    EXPECT_TRUE(IsWindow(o.tip.m_hWnd));
    o.MoveBy(11, 0);
    EXPECT_FALSE(IsWindow(o.tip.m_hWnd));
    EXPECT_EQ(o.tip.m_hWnd, nullptr);
    EXPECT_NE(GetCapture(), was);
}

TEST(ToolTip, NearTheLeftEdgeTheTailIsAtTheLeftAndClicksClose)
{
    std::string text(25, 'W');  // 200 pixels in the 8-pixel wide font
    Opened o(30, 300, text.c_str());
    RECT r = o.Place();
    EXPECT_EQ(o.tip.m_nSide, KTT_TAIL_LEFT);
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.bottom, 300);
    HRGN rgn = CreateRectRgn(0, 0, 0, 0);
    GetWindowRgn(o.tip.m_hWnd, rgn);
    int h = r.bottom - r.top;
    EXPECT_TRUE(PtInRegion(rgn, 13, h - 3));
    DeleteObject(rgn);
    SendMessageA(o.tip.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    EXPECT_FALSE(IsWindow(o.tip.m_hWnd));

    Opened right(500, 300, "x");
    SendMessageA(right.tip.m_hWnd, WM_RBUTTONDOWN, MK_RBUTTON, 0);
    EXPECT_EQ(right.tip.m_hWnd, nullptr);
}

TEST(ToolTip, PaintsItsFillFrameAndText)
{
    Opened o(500, 300, "Проверка");
    RECT r = o.Place();
    int w = r.right - r.left, h = r.bottom - r.top;
    wndtest::MemBitmap m(w, h, RGB(0, 0, 0));
    o.tip.PaintTo(m.dc());
    EXPECT_EQ(m.Pixel(w / 2, h - 25), RGB(0xFA, 0xFA, 0xC8));  // fill 0xC8FAFA (BGR)
    EXPECT_EQ(m.Pixel(w / 2, 0), RGB(0xA0, 0xA0, 0xA0));       // frame along the top
    EXPECT_EQ(m.Pixel(w / 2, h - 5), RGB(0, 0, 0));            // outside the shape: untouched
    // Some text pixels in the text rectangle are neither fill nor frame.
    bool text = false;
    for (int y = 10; y < h - 30 && !text; ++y)
        for (int x = 10; x < w - 10 && !text; ++x)
            text = m.Pixel(x, y) != RGB(0xFA, 0xFA, 0xC8);
    EXPECT_TRUE(text);
}

// ---- LoadStr --------------------------------------------------------------------------------------

std::string Text(LoadStr& s, unsigned id, int size = 256, bool* ok = nullptr)
{
    char b[512];
    memset(b, '#', sizeof b);
    bool r = s.LoadStringA(id, b, size);
    if (ok)
        *ok = r;
    return r ? std::string(b) : std::string("<none>");
}

// A loader that looks in the folder's file and the test program's string table.
struct Strings {
    ProgramFolder folder;
    LoadStr s{GetModuleHandleA(nullptr), "helpstr.txt"};
    Strings() { snprintf(s.m_szFolder, sizeof s.m_szFolder, "%s", folder.Path().c_str()); }
};

TEST(LoadStr, FileEntriesComeFirstAndTheTableElse)
{
    Strings t;
    ASSERT_TRUE(t.folder.Write("helpstr.txt", "41500=\"Датчик цифровой\"\r\n"
                                              "  41502=\"Кавычка \" внутри\"\r\n"
                                              "7=\"\"\r\n"
                                              "41501=\"Последний\""));
    EXPECT_EQ(Text(t.s, 41500), "Датчик цифровой");  // the first entry at the file's start
    EXPECT_EQ(Text(t.s, 41502), "Кавычка \" внутри");  // leading blanks, a quote inside
    EXPECT_EQ(Text(t.s, 7), "");
    EXPECT_EQ(Text(t.s, 41501), "Последний");  // the last entry without a line break
    EXPECT_EQ(Text(t.s, 41500, 7), "Датчик");  // cut to the buffer size minus one
    bool ok = true;
    EXPECT_EQ(Text(t.s, 12345, 256, &ok), "<none>");
    EXPECT_FALSE(ok);
}

TEST(LoadStr, MissingIdsComeFromTheTableAndTheFileIsNeverWritten)
{
    Strings t;
    // No file: the table's texts, and no file is made.
    EXPECT_EQ(Text(t.s, 41501), "Аналоговый датчик");
    EXPECT_EQ(GetFileAttributesA((t.folder / "helpstr.txt").c_str()), INVALID_FILE_ATTRIBUTES);

    const std::string one = "\r\n41500=\"Из файла\"";
    ASSERT_TRUE(t.folder.Write("helpstr.txt", one));
    EXPECT_EQ(Text(t.s, 41502), "Текст из таблицы строк");
    EXPECT_EQ(t.folder.Read("helpstr.txt"), one);  // nothing appended
    EXPECT_EQ(Text(t.s, 41500), "Из файла");

    // An empty file and a file without entries: the table.
    ASSERT_TRUE(t.folder.Write("helpstr.txt", ""));
    EXPECT_EQ(Text(t.s, 41500), "Цифровой датчик");
    ASSERT_TRUE(t.folder.Write("helpstr.txt", "просто текст без записей"));
    EXPECT_EQ(Text(t.s, 41500), "Цифровой датчик");

    // Read while another program holds the file open for writing.
    ASSERT_TRUE(t.folder.Write("helpstr.txt", "41500=\"Открыт\"\r\n"));
    HANDLE w = CreateFileA((t.folder / "helpstr.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(w, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Text(t.s, 41500), "Открыт");
    CloseHandle(w);

    // Without a file name only the table is asked.
    LoadStr none(GetModuleHandleA(nullptr), nullptr);
    EXPECT_EQ(Text(none, 41500), "Цифровой датчик");
}

}  // namespace
