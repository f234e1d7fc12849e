// The map flag: its box sized to its text, placed above its anchor, and drawn in its colour.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "flajok.h"

namespace {

struct MemDc {
    MemDc(int w, int h) {
        dc = CreateCompatibleDC(nullptr);
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        old = SelectObject(dc, bmp);
        RECT r = {0, 0, w, h};
        FillRect(dc, &r, (HBRUSH)GetStockObject(WHITE_BRUSH));
    }
    ~MemDc() {
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
    }
    HDC dc;
    HBITMAP bmp;
    HGDIOBJ old;
};

TEST(MapFlag, TheWidestLineSizesTheBox) {
    MemDc m(300, 200);
    Flajok f;
    // Each text is as wide as its widest line measured alone.
    struct Case {
        const char* text;
        const char* widest;
    } cases[] = {
        {"Автобус_001017\n08:13:20 16-дек-26\n4 км\\ч", "08:13:20 16-дек-26"},
        {"abcd\nabcde", "abcde"},
        {"abcde\nabcd", "abcde"},
        {"W", "W"},
    };
    for (const Case& c : cases) {
        f.SetText(m.dc, c.widest, 1);
        int alone = f.Width();
        f.SetText(m.dc, c.text, 1);
        EXPECT_EQ(alone, f.Width()) << c.text;
    }
    // Three lines: three line heights and the margin.
    f.SetText(m.dc, "a", 1);
    int one = f.Height();
    f.SetText(m.dc, "a\nb\nc", 1);
    EXPECT_EQ(one + 2 * f.LineHeight(), f.Height());
    EXPECT_GT(f.LineHeight(), 5);
    // A long text keeps its first 1023 characters.
    f.SetText(nullptr, std::string(1500, 'x').c_str(), 1);
    EXPECT_EQ(1023u, strlen(f.GetText()));
}

TEST(MapFlag, StandsAboveItsAnchorInItsColour) {
    MemDc m(300, 200);
    Flajok f;
    f.SetNewPen(0, 1);
    f.SetNewBkColor(0x96FF96);
    f.SetText(m.dc, "Bus_000007\n10:00:40", 1);
    RECT only;
    EXPECT_EQ(&only, f.Draw(&only, nullptr, 100, 150, 0)) << "the answer is the box given";
    EXPECT_EQ(nullptr, f.Draw(nullptr, nullptr, 100, 150, 0)) << "and none without one";
    EXPECT_EQ(100, only.left);
    EXPECT_EQ(150 - 15, only.bottom);
    EXPECT_EQ(150 - 15 - f.Height(), only.top);
    EXPECT_EQ(RGB(255, 255, 255), GetPixel(m.dc, 110, 140)) << "no DC, nothing drawn";
    RECT box;
    f.Draw(&box, m.dc, 100, 150, 0);
    EXPECT_EQ(only.left, box.left);
    EXPECT_EQ(only.bottom, box.bottom);
    // The box in the background colour; the stem's tip 3 pixels above the anchor.
    int filled = 0;
    for (int y = box.top + 2; y < box.bottom - 2; ++y)
        for (int x = box.left + 4; x < box.right - 4; ++x) filled += GetPixel(m.dc, x, y) == (COLORREF)0x96FF96;
    EXPECT_GT(filled, (box.right - box.left) * 4);
    int tip = 0;
    for (int y = 145; y <= 147; ++y)
        for (int x = 99; x <= 102; ++x) tip += GetPixel(m.dc, x, y) != RGB(255, 255, 255);
    EXPECT_GT(tip, 0);
    for (int y = 148; y <= 152; ++y)
        for (int x = 96; x <= 104; ++x) EXPECT_EQ(RGB(255, 255, 255), GetPixel(m.dc, x, y)) << x << "," << y;
    // Drawn without a box to answer in: the same flag, and no answer.
    MemDc other(300, 200);
    EXPECT_EQ(nullptr, f.Draw(nullptr, other.dc, 100, 150, 0));
    int same = 0;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) same += GetPixel(m.dc, x, y) == GetPixel(other.dc, x, y);
    EXPECT_EQ((box.right - box.left) * (box.bottom - box.top), same);
}

// A flag stays on the side of its anchor it was given unless its box would leave the picture
// there and the other side shows more of it.
TEST(MapFlag, KeepsItsBoxInsideThePicture) {
    MemDc m(300, 200);
    const struct {
        const char* what;
        int viewWidth;
        uint8_t mirror;  // the side given
        int x;
        uint8_t side;    // the side kept
        bool inside;
    } cases[] = {
        {"right of the anchor with room", 300, 0, 100, 0, true},
        {"right of the anchor at the picture's right edge", 300, 0, 280, 1, true},
        {"left of the anchor with room", 300, 1, 200, 1, true},
        {"left of the anchor at the picture's left edge", 300, 1, 20, 0, true},
        {"room on neither side", 60, 0, 30, 0, false},
        {"room on neither side, left given", 60, 1, 30, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Flajok f;
        f.SetText(m.dc, "Bus_000007\n10:00:40", 1);
        ASSERT_GT(f.Width(), 40);
        ASSERT_LT(f.Width(), 150);
        f.m_mirror = c.mirror;
        const RECT view = {0, 0, c.viewWidth, 200};
        f.KeepInView(view, c.x, 150, 0);
        EXPECT_EQ(c.side, f.m_mirror);
        RECT box;
        f.Draw(&box, nullptr, c.x, 150, 0);
        EXPECT_EQ(c.inside, box.left >= 0 && box.right <= c.viewWidth) << box.left << ".." << box.right;
        EXPECT_EQ(c.side ? box.right : box.left, c.x) << "the stem at the box's end on the anchor's side";
    }
}

// A renderer that has no face for the font: it measures nothing, so the platform measures and
// writes the text, and must do so in the flag's own font.
bool NoFaceSetFont(const char*, int, int, int) { return true; }
unsigned long long NoFaceSize(HDC, int, int, const char*, int) { return 0; }
bool NoFaceDraw(HDC, int, int, const char*, int) { return false; }

TEST(MapFlag, ThePlatformMeasuresAndWritesInTheFlagsFontAndGivesTheDcItsOwnBack) {
    const FlajokRenderer noFace = {NoFaceSetFont, NoFaceSize, NoFaceDraw};
    struct Case {
        const char* what;
        const FlajokRenderer* renderer;
    } cases[] = {{"no renderer", nullptr}, {"a renderer without the face", &noFace}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto measure = [&](int height, int* inkRows) {
            MemDc m(400, 200);
            HGDIOBJ own = GetCurrentObject(m.dc, OBJ_FONT);
            Flajok f;
            f.SetRenderer(c.renderer);
            LOGFONTA lf = {};
            lf.lfHeight = height;
            lf.lfCharSet = 204;
            strcpy(lf.lfFaceName, "Times New Roman");
            f.SetLogFont(lf);
            f.SetText(m.dc, "Ширина", 1);
            EXPECT_EQ(own, GetCurrentObject(m.dc, OBJ_FONT));
            RECT box;
            f.Draw(&box, m.dc, 100, 190, 0);
            EXPECT_EQ(own, GetCurrentObject(m.dc, OBJ_FONT));
            // Rows holding black: the text's own (the box is drawn in colours, its rim aside).
            *inkRows = 0;
            for (int y = box.top + 2; y < box.bottom - 2; ++y) {
                bool ink = false;
                for (int x = box.left + 3; x < box.right - 3 && !ink; ++x)
                    ink = GetPixel(m.dc, x, y) == RGB(0, 0, 0);
                *inkRows += ink;
            }
            return f.Width();
        };
        int smallRows = 0, bigRows = 0;
        int small = measure(12, &smallRows), big = measure(36, &bigRows);
        EXPECT_GT(big, small * 2);
        EXPECT_GT(bigRows, smallRows * 2);
    }
}


// A renderer that measures but writes only into pictures of its own form (it answers false for
// this one): the platform writes the text instead, so a flag never stands without it.
unsigned long long SizeOnly(HDC, int, int, const char*, int length) { return (14ull << 32) | (unsigned)(8 * length); }

TEST(MapFlag, TextARendererDoesNotWriteIsWrittenByThePlatform) {
    const FlajokRenderer measuring = {NoFaceSetFont, SizeOnly, NoFaceDraw};
    MemDc m(400, 200);
    Flajok f;
    f.SetRenderer(&measuring);
    LOGFONTA lf = {};
    lf.lfHeight = 16;
    lf.lfCharSet = 204;
    strcpy(lf.lfFaceName, "Times New Roman");
    f.SetLogFont(lf);
    f.SetText(m.dc, "Ширина\nВысота", 1);
    RECT box;
    f.Draw(&box, m.dc, 100, 190, 0);
    int inkRows = 0;
    for (int y = box.top + 2; y < box.bottom - 2; ++y) {
        bool ink = false;
        for (int x = box.left + 3; x < box.right - 3 && !ink; ++x)
            ink = GetPixel(m.dc, x, y) == RGB(0, 0, 0);
        inkRows += ink;
    }
    EXPECT_GE(inkRows, 12) << "two lines of text in the box";
}

}  // namespace
