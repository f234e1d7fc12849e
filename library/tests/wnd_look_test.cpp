// The custom-look windows: shadow strips and their alpha ramp, shadowed windows, the scroll
// arrow pair of a tab strip.
#include "klook.h"
#include "wnd_support.h"

#include "support.h"

#include <gtest/gtest.h>

#include <cmath>

using wndtest::MemBitmap;
using wndtest::Rect;

namespace {

// Compares the look classes' output with values worked out by hand: alpha values in the shadow
// images, screen rectangles of the strips beside a moving window, and pixels of the arrow pair.
// The image tests call KShade::MakeImage directly and read the bitmap's memory, so they need no
// window. The window tests create, move, show and destroy real windows and check that the
// dependent ones follow. The arrow colours are checked only while the custom look is off, since
// with it the background comes from a skin bitmap.
HINSTANCE Exe() { return GetModuleHandleA(nullptr); }

// Alpha of n black lines of alpha a drawn over each other.
int Overlapped(int a, int n) { return (int)std::lround(255.0 * (1.0 - std::pow(1.0 - a / 255.0, n))); }

// The rectangle starts out zeroed, so a failed call yields an empty one and not stray values.
RECT WindowRect(HWND h)
{
    RECT r = {};
    GetWindowRect(h, &r);
    return r;
}

void ExpectRect(HWND h, int x, int y, int cx, int cy)
{
    RECT r = WindowRect(h);
    EXPECT_EQ(r.left, x);
    EXPECT_EQ(r.top, y);
    EXPECT_EQ(r.right - r.left, cx);
    EXPECT_EQ(r.bottom - r.top, cy);
}

// Owns the bitmap and deletes it at scope end. px points into the bitmap's own memory and is valid
// only as long as bmp is; w has to be set to the image width, not the strip width. It must not be
// copied, or the bitmap would be deleted twice.
struct Image {
    HBITMAP bmp = nullptr;
    unsigned* px = nullptr;
    int w = 0;
    ~Image()
    {
        if (bmp)
            DeleteObject(bmp);
    }
    // Pixels lie row after row with alpha in the top byte: at width 6, pixel (2, 1) is px[8].
    int Alpha(int x, int y) const { return (int)(px[y * w + x] >> 24); }
    unsigned Colour(int x, int y) const { return px[y * w + x] & 0xFFFFFF; }
};

}  // namespace

TEST(WndLook, RightShadowRamp)
{
    // A 4 x 50 strip is drawn as a 6 x 52 image.
    Image img;
    void* bits;
    img.bmp = KShade::MakeImage(0, 4, 50, &bits);
    ASSERT_NE(img.bmp, nullptr);
    ASSERT_NE(bits, nullptr);
    img.px = (unsigned*)bits;
    img.w = 6;
    BITMAP bm;
    GetObject(img.bmp, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 6);
    EXPECT_EQ(bm.bmHeight, 52);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    // Mid-height every one of the six lines of a column overlaps; a column's pen has alpha
    // 32 - 32 * i / 6, so the strip darkens towards the owner.
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        // The pen's alpha uses integer division: i = 0 gives 32 and an expected 141, i = 3 gives
        // 16 and 82, i = 5 gives 32 - 26 = 6 and 34. The tolerance of 6 leaves room for the
        // rounding of each blend.
        EXPECT_NEAR(img.Alpha(i, 26), Overlapped(32 - 32 * i / 6, 6), 6);
        EXPECT_EQ(img.Colour(i, 26), 0u) << "black shadow";
        if (i > 0) {
            EXPECT_LT(img.Alpha(i, 26), img.Alpha(i - 1, 26));
        }
    }
    // The ends fade where fewer lines overlap.
    EXPECT_LT(img.Alpha(0, 0), img.Alpha(0, 2));
    EXPECT_LT(img.Alpha(0, 2), img.Alpha(0, 26));
    EXPECT_LT(img.Alpha(0, 51), img.Alpha(0, 26));
    EXPECT_GT(img.Alpha(0, 0), 0);
}

TEST(WndLook, BottomShadowRamp)
{
    // A 100 x 4 strip: rows of alpha 32 - 32 * i / 6, lines from x = j up to x = 95.
    Image img;
    void* bits;
    img.bmp = KShade::MakeImage(1, 100, 4, &bits);
    ASSERT_NE(img.bmp, nullptr);
    img.px = (unsigned*)bits;
    // The image is two pixels wider than the strip, 100 + 2; a wrong width here would make every
    // row after the first read from the wrong place.
    img.w = 102;
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(img.Alpha(50, i), Overlapped(32 - 32 * i / 6, 6), 6);
        if (i > 0) {
            EXPECT_LT(img.Alpha(50, i), img.Alpha(50, i - 1));
        }
    }
    // Line j starts at x = j, so only one line covers x = 0 while four cover x = 3.
    EXPECT_LT(img.Alpha(0, 0), img.Alpha(3, 0)) << "the left end fades";
    EXPECT_EQ(img.Alpha(100, 0), 0) << "nothing right of the lines' end";
}

TEST(WndLook, ShadowsFollowTheWindow)
{
    KWndShad w;
    ASSERT_EQ(w.Create(Exe(), nullptr, WS_POPUP, Rect(10, 10, 110, 60), 0, 0), 1);
    ASSERT_NE(w.m_Right.m_hWnd, nullptr);
    ASSERT_NE(w.m_Bottom.m_hWnd, nullptr);
    EXPECT_TRUE(GetWindowLongPtrA(w.m_Right.m_hWnd, GWL_EXSTYLE) & WS_EX_LAYERED);
    EXPECT_TRUE(GetWindowLongPtrA(w.m_Bottom.m_hWnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    EXPECT_EQ(w.m_Right.m_nSide, 0);
    EXPECT_EQ(w.m_Bottom.m_nSide, 1);
    // The window spans 10..110 by 10..60. The right strip starts at its right edge, 4 pixels below
    // its top, and keeps its full height of 50; the bottom strip is shifted 4 to the right in the
    // same way.
    ExpectRect(w.m_Right.m_hWnd, 110, 14, 4, 50);
    ExpectRect(w.m_Bottom.m_hWnd, 14, 60, 100, 4);

    MoveWindow(w.m_hWnd, 200, 100, 80, 30, FALSE);
    ExpectRect(w.m_Right.m_hWnd, 280, 104, 4, 30);
    ExpectRect(w.m_Bottom.m_hWnd, 204, 130, 80, 4);

    w.m_nBottomOffset = 10;
    w.m_nRightOffset = 6;
    // The x changes by one pixel because a MoveWindow to the same rectangle reports no move, and
    // the new offsets would not be applied.
    MoveWindow(w.m_hWnd, 201, 100, 80, 30, FALSE);
    // m_nRightOffset lowers the strip's top and shortens it by the same amount: y = 100 + 4 + 6 =
    // 110, height 30 - 6 = 24. Its lower end stays 4 below the window.
    ExpectRect(w.m_Right.m_hWnd, 281, 110, 4, 24);
    // m_nBottomOffset does the same along x: 201 + 4 + 10 = 215, width 80 - 10 = 70.
    ExpectRect(w.m_Bottom.m_hWnd, 215, 130, 70, 4);

    ShowWindow(w.m_hWnd, SW_SHOWNA);
    EXPECT_TRUE(IsWindowVisible(w.m_Right.m_hWnd));
    EXPECT_TRUE(IsWindowVisible(w.m_Bottom.m_hWnd));
    ShowWindow(w.m_hWnd, SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(w.m_Right.m_hWnd));
    EXPECT_FALSE(IsWindowVisible(w.m_Bottom.m_hWnd));

    // The handles are kept because the strips are to be checked after their owner has been
    // destroyed.
    HWND right = w.m_Right.m_hWnd, bottom = w.m_Bottom.m_hWnd;
    DestroyWindow(w.m_hWnd);
    EXPECT_FALSE(IsWindow(right));
    EXPECT_FALSE(IsWindow(bottom));
    EXPECT_EQ(KWnd::TableCount(), 0);
}

TEST(WndLook, ArrowPairHalvesAndPlainColours)
{
    HWND parent = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 100, 50, nullptr, nullptr,
                                  Exe(), nullptr);
    HWND arrows = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 10, 0, 40, 20, parent,
                                  nullptr, Exe(), nullptr);
    KButScrol b;
    ASSERT_EQ(b.Attach(arrows), 1);
    EXPECT_EQ(b.m_nPressed, -1);
    // The pair is 40 wide; x = 20 still belongs to the left half (0) and x = 21 is the first of
    // the right half (1).
    struct Row {
        int x, pressed;
    } clicks[] = {{20, 0}, {21, 1}, {3, 0}, {39, 1}};
    for (const Row& r : clicks) {
        SCOPED_TRACE(r.x);
        SendMessageA(arrows, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.x, 5));
        EXPECT_EQ(b.m_nPressed, r.pressed);
        SendMessageA(arrows, WM_LBUTTONUP, 0, MAKELPARAM(r.x, 5));
        EXPECT_EQ(b.m_nPressed, -1);
    }

    if (!IsStyleCtrl(ZSTYLE_CUSTOM)) {
        const COLORREF light = RGB(220, 220, 220);
        // Flag 1 fills the left arrow black and flag 2 the right one; an arrow without its flag
        // has the background's colour inside, so only its outline shows.
        struct Case {
            int flags;
            COLORREF left, right;
        } cases[] = {{0, light, light}, {2, light, RGB(0, 0, 0)}, {1, RGB(0, 0, 0), light}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.flags);
            b.m_nFlags = c.flags;
            // The bitmap starts in a colour that no check expects, so a pixel left undrawn is
            // noticed.
            MemBitmap mem(40, 20, RGB(255, 0, 255));
            b.DrawArrows(mem.dc(), Rect(0, 0, 40, 20));
            EXPECT_EQ(mem.Pixel(2, 2), light) << "background";
            EXPECT_EQ(mem.Pixel(12, 10), c.left) << "inside the left arrow";
            EXPECT_EQ(mem.Pixel(40 - 12, 10), c.right) << "inside the right arrow";
            EXPECT_EQ(mem.Pixel(9, 10), RGB(0, 0, 0)) << "outline";
        }
    }
    // The arrows go with their parent while the wrapper is still alive, so it has to let go of the
    // handle itself.
    DestroyWindow(parent);
    EXPECT_EQ(b.m_hWnd, nullptr);
}
