// The About box's globe: the program's "earth.gif" turns on the dialog's own background, and a
// missing picture leaves the background alone.
#include <gtest/gtest.h>

#include <string>

#include "aboutdlg.h"
#include "support.h"

using tolvatest::WaitFor;

namespace {

struct Owner {
    HWND hwnd = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ~Owner() { DestroyWindow(hwnd); }
};

// The animation's current frame drawn into a memory bitmap of the dialog's client size.
struct Snapshot {
    HDC dc = nullptr;
    HBITMAP bmp = nullptr;
    HGDIOBJ old = nullptr;
    explicit Snapshot(DlgAbout& about)
    {
        RECT c;
        GetClientRect(about.m_hWnd, &c);
        HDC screen = GetDC(nullptr);
        dc = CreateCompatibleDC(screen);
        bmp = CreateCompatibleBitmap(screen, c.right, c.bottom);
        ReleaseDC(nullptr, screen);
        old = SelectObject(dc, bmp);
        RECT all = {0, 0, c.right, c.bottom};
        HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255));
        FillRect(dc, &all, magenta);
        DeleteObject(magenta);
        about.Animation().Draw(dc);
    }
    ~Snapshot()
    {
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
    }
    COLORREF At(int x, int y) const { return GetPixel(dc, x, y); }
};

}  // namespace

TEST(AboutBox, GlobeTurnsInItsRectangleOverTheBackground)
{
    Owner owner;
    DlgAbout about;
    about.SetProgramDir(tolvatest::BuiltProgramDir().c_str());
    ASSERT_EQ(1, about.CreateDlg(GetModuleHandleA(nullptr), owner.hwnd, IDD_ABOUT));
    RECT client, r = about.AnimationRect();
    GetClientRect(about.m_hWnd, &client);
    EXPECT_EQ(5, r.left);
    EXPECT_EQ(40, r.right - r.left);
    EXPECT_EQ(40, r.bottom - r.top);
    EXPECT_EQ(client.bottom / 2 - 30, r.top);

    ASSERT_TRUE(WaitFor([&] { return about.Animation().GetFramesShown() >= 3; }, 20000));
    EXPECT_FALSE(about.Animation().Failed());
    EXPECT_EQ(12, about.Animation().GetFrameCount());
    Snapshot shot(about);
    // Inside: the globe (sea or land, never grey); the corner: the dialog's background, plain
    // grey when the program has no skin picture.
    COLORREF mid = shot.At(r.left + 20, r.top + 20);
    EXPECT_TRUE(GetBValue(mid) > GetRValue(mid) || GetGValue(mid) > GetRValue(mid)) << std::hex << mid;
    COLORREF corner = shot.At(r.left, r.top);
    EXPECT_NE(RGB(255, 0, 255), corner);
    std::string skin = tolvatest::BuiltProgramDir() + "sys\\imgs\\dlgbkgnd.bmp";
    if (GetFileAttributesA(skin.c_str()) == INVALID_FILE_ATTRIBUTES)
        EXPECT_EQ(RGB(210, 210, 210), corner);
    // Nothing is drawn outside the rectangle.
    EXPECT_EQ(RGB(255, 0, 255), shot.At(r.right + 1, r.top + 20));
    DestroyWindow(about.m_hWnd);
}

TEST(AboutBox, MissingGlobeLeavesTheBackground)
{
    tolvatest::ProgramFolder empty;
    Owner owner;
    DlgAbout about;
    about.SetProgramDir(empty.Path().c_str());
    ASSERT_EQ(1, about.CreateDlg(GetModuleHandleA(nullptr), owner.hwnd, IDD_ABOUT));
    ASSERT_TRUE(WaitFor([&] { return about.Animation().Failed(); }, 10000));
    EXPECT_EQ(0u, about.Animation().GetFramesShown());
    DestroyWindow(about.m_hWnd);
}
