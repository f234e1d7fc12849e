// The title line of grouped controls drawn into a memory bitmap, and the tile's child below it.
#include <gtest/gtest.h>

#include <string>

#include "StaticTile.h"

namespace {

// Two fixed greys, one for each line of the double rule, so that the tests can tell rule pixels
// from text and background.
const COLORREF kDark = RGB(100, 100, 100), kLight = RGB(250, 250, 250);

// Owns a hidden parent, a button-class control on it and their font. Destroying the parent takes
// the control along, and the font is deleted after the windows that use it.
struct Surface {
    HWND parent = 0, control = 0;
    HFONT font = 0;
    Surface(int width, int height, int fontHeight)
    {
        parent = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, width + 20, height + 20, 0, 0, 0, 0);
        // A negative height asks for the height of the characters, not of the whole line cell.
        font = CreateFontA(-fontHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, RUSSIAN_CHARSET, 0, 0, 0, 0, "Liberation Sans");
        SendMessageA(parent, WM_SETFONT, (WPARAM)font, 0);
        control = CreateWindowExA(0, "Button", "", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 0, 0, width, height, parent,
                                  (HMENU)1022, 0, 0);
        SendMessageA(control, WM_SETFONT, (WPARAM)font, 0);
    }
    ~Surface()
    {
        DestroyWindow(parent);
        DeleteObject(font);
    }
};

// Paints the control into a memory bitmap and answers its pixels' colours.
struct Picture {
    int w, h;
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
    Picture(KStaticText& text, int width, int height) : w(width), h(height)
    {
        HDC screen = GetDC(0);
        dc = CreateCompatibleDC(screen);
        // Made from the screen's context, because a new memory context holds a monochrome bitmap
        // and a bitmap compatible with that would lose the colours.
        bitmap = CreateCompatibleBitmap(screen, w, h);
        ReleaseDC(0, screen);
        old = SelectObject(dc, bitmap);
        RECT all = {0, 0, w, h};
        text.PaintTo(dc, all);
    }
    ~Picture()
    {
        // The old bitmap goes back in first, since GDI does not delete a bitmap that is still
        // selected.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    COLORREF At(int x, int y) const { return GetPixel(dc, x, y); }
    // The row of the upper (dark) rule left of the text.
    int RuleRow() const
    {
        // Column 3 is left of the text, which starts at 11, so the first dark pixel from the top
        // belongs to the rule; -1 if there is none.
        for (int y = 0; y < h; ++y)
            if (At(3, y) == kDark)
                return y;
        return -1;
    }
    bool Other(int x, int y) const
    {
        COLORREF c = At(x, y);
        return c != GetSysColor(COLOR_BTNFACE) && c != kDark && c != kLight;
    }
};

}  // namespace

TEST(StaticTile, TitleLineWithAndWithoutText)
{
    struct Row {
        const char* title;
        int width;
        bool rightRule;
    };
    // The third title is wider than its 60 pixels, which leaves no room for a rule on its right.
    const Row rows[] = {{"", 200, true}, {"Номер", 200, true}, {"Очень длинный заголовок группы", 60, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.title);
        Surface s(r.width, 20, 12);
        KStaticText text;
        ASSERT_TRUE(text.Attach(s.control));
        SetWindowTextA(s.control, r.title);
        Picture p(text, r.width, 20);
        int y = p.RuleRow();
        ASSERT_GE(y, 0);
        EXPECT_EQ(p.At(3, y + 1), kLight);
        if (!*r.title) {
            EXPECT_EQ(y, 10);   // half the height
            EXPECT_EQ(p.At(r.width - 1, y), kDark);
            EXPECT_EQ(p.At(r.width - 1, y + 1), kLight);
        } else {
            // The left rule ends at x = 10, the text starts 11 pixels in.
            EXPECT_NE(p.At(11, y), kDark);
            bool text = false;
            // Looks for a pixel that is neither background nor rule; its exact colour does not
            // matter, as font smoothing can change it.
            for (int x = 11; x < r.width && !text; ++x)
                for (int yy = 0; yy < 20 && !text; ++yy)
                    text = p.Other(x, yy);
            EXPECT_TRUE(text);
            EXPECT_EQ(p.At(r.width - 1, y) == kDark, r.rightRule);
        }
        text.Detach();
    }
}

TEST(StaticTile, TileKeepsItsChildBelowTheTitle)
{
    struct Row {
        const char* title;
        int fontHeight;
    };
    const Row rows[] = {{"", 12}, {"Датчики", 12}, {"Датчики", 30}};
    // Starts below any possible top, so the first titled row passes and the next is compared with
    // it. The rows must therefore go from the smaller font to the larger.
    int lastTop = -1;
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.title) + " " + std::to_string(r.fontHeight));
        Surface s(200, 120, r.fontHeight);
        SplitTileWnd tile;
        ASSERT_TRUE(tile.Attach(s.control));
        EXPECT_EQ(tile.captionHeight, 15);
        tile.child = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, s.control, 0, 0, 0);
        SetWindowTextA(s.control, r.title);
        // The control is already 120 high, and a move to the same size sends no WM_SIZE. Going to
        // 121 first makes the second move a real change.
        MoveWindow(s.control, 0, 0, 200, 121, TRUE);
        MoveWindow(s.control, 0, 0, 200, 120, TRUE);
        RECT c;
        GetWindowRect(tile.child, &c);
        // A RECT is two points in a row, hence the count of 2.
        MapWindowPoints(0, s.control, (POINT*)&c, 2);
        EXPECT_EQ(c.top, tile.captionHeight);
        EXPECT_EQ(c.bottom, 120);
        EXPECT_EQ(c.right - c.left, 200);
        if (!*r.title) {
            EXPECT_EQ(c.top, 0);
        } else {
            EXPECT_GT(c.top, lastTop);   // a larger font puts the child lower
            lastTop = c.top;
        }
        // No hover effect: the tile swallows the mouse moves.
        EXPECT_EQ(SendMessageA(s.control, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5)), 1);
        // Detached while the control still exists; s destroys it at the end of the pass.
        tile.Detach();
    }
}
