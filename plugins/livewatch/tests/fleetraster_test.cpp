// The fleet's dots and tails written straight into the map picture's bits against the same
// marks drawn by GDI: the same pixels within one, clipped at the picture's edges without a byte
// written outside its rows, and GDI itself drawing on pictures that cannot be written directly.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fleetraster.h"

namespace {

const COLORREF kBackground = RGB(10, 200, 30);
const int kGuard = 4096;

// A section picture in memory of its own; its bits stand between two guard areas of one file
// mapping, so that a write past the first or last row shows.
struct Section {
    HDC dc = 0;
    HBITMAP bmp = 0;
    HGDIOBJ old = 0;
    HANDLE mapping = 0;
    BYTE* view = 0;
    size_t imageBytes = 0;
    int w, h, bpp;
    bool topDown;

    Section(int width, int height, int bitsPerPixel, bool top) : w(width), h(height), bpp(bitsPerPixel), topDown(top)
    {
        size_t stride = ((size_t)w * bpp / 8 + 3) & ~(size_t)3;
        imageBytes = stride * h;
        size_t total = kGuard + imageBytes + kGuard;
        mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, 0, PAGE_READWRITE, 0, (DWORD)total, 0);
        view = mapping ? (BYTE*)MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, total) : 0;
        if (view)
            memset(view, 0xA5, total);
        BITMAPINFO bi;
        memset(&bi, 0, sizeof bi);
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = top ? -h : h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = (WORD)bpp;
        bi.bmiHeader.biCompression = BI_RGB;
        void* bits = 0;
        dc = CreateCompatibleDC(0);
        bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, mapping, kGuard);
        if (bmp)
            old = SelectObject(dc, bmp);
        Clear();
    }
    ~Section()
    {
        if (bmp) {
            SelectObject(dc, old);
            DeleteObject(bmp);
        }
        DeleteDC(dc);
        if (view)
            UnmapViewOfFile(view);
        if (mapping)
            CloseHandle(mapping);
    }
    bool Ok() const { return bmp && view; }
    void Clear()
    {
        if (!bmp)
            return;
        HBRUSH b = CreateSolidBrush(kBackground);
        RECT r = {0, 0, w, h};
        FillRect(dc, &r, b);
        DeleteObject(b);
        GdiFlush();
    }
    bool GuardsWhole() const
    {
        for (size_t i = 0; i < kGuard; ++i)
            if (view[i] != 0xA5 || view[kGuard + imageBytes + i] != 0xA5)
                return false;
        return true;
    }
    std::vector<COLORREF> Pixels() const
    {
        GdiFlush();
        std::vector<COLORREF> px((size_t)w * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                px[(size_t)y * w + x] = GetPixel(dc, x, y);
        return px;
    }
};

// Draws on s with GDI alone.
void DrawByGdi(Section& s, const std::vector<FleetMark>& marks, const std::vector<POINT>& tails)
{
    bool direct = true;
    DrawFleetMarks(s.dc, marks.data(), marks.size(), tails.data(), &direct, false);
    EXPECT_FALSE(direct);
}

// Every marked pixel of a has one of its colour at most one pixel away in b.
std::string Unmatched(const std::vector<COLORREF>& a, const std::vector<COLORREF>& b, int w, int h)
{
    std::string out;
    int misses = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            COLORREF c = a[(size_t)y * w + x];
            if (c == kBackground)
                continue;
            bool found = false;
            for (int j = -1; j <= 1 && !found; ++j)
                for (int i = -1; i <= 1 && !found; ++i) {
                    int u = x + i, v = y + j;
                    found = u >= 0 && v >= 0 && u < w && v < h && b[(size_t)v * w + u] == c;
                }
            if (!found && ++misses <= 5)
                out += "(" + std::to_string(x) + "," + std::to_string(y) + ") ";
        }
    return out;
}

int Marked(const std::vector<COLORREF>& px)
{
    int n = 0;
    for (COLORREF c : px)
        n += c != kBackground;
    return n;
}

struct Shape {
    const char* what;
    std::vector<std::vector<POINT>> devices;  // each: its current point first, then its tail
    bool dotsOnly;                            // no tail: the dots must be GDI's to the pixel
    bool visible;                             // something lands on the picture
};

// Devices in order: device k has colour k % 3 and a dot at its first point; the rest is its tail.
void Build(const Shape& shape, std::vector<FleetMark>* marks, std::vector<POINT>* tails, int w, int h)
{
    int colour = 0;
    for (const std::vector<POINT>& d : shape.devices) {
        FleetMark m = {d[0], d[0].x >= 0 && d[0].y >= 0 && d[0].x < w && d[0].y < h, colour, tails->size(), 0};
        colour = (colour + 1) % 3;
        for (size_t k = 1; k < d.size(); ++k) {
            tails->push_back(d[k]);
            ++m.tailCount;
        }
        marks->push_back(m);
    }
}

const Shape kShapes[] = {
    {"one dot", {{{40, 30}}}, true, true},
    {"dots of the three colours side by side", {{{20, 20}}, {{26, 20}}, {{32, 23}}}, true, true},
    {"dots cut by the four edges", {{{0, 30}}, {{79, 30}}, {{40, 0}}, {{40, 59}}, {{1, 58}}}, true, true},
    {"a level tail", {{{10, 10}, {10, 10}, {60, 10}}}, false, true},
    {"an upright tail", {{{10, 10}, {10, 10}, {10, 50}}}, false, true},
    {"a slanting tail", {{{5, 5}, {5, 5}, {45, 45}}}, false, true},
    {"shallow and steep tails", {{{5, 5}, {5, 5}, {70, 19}}, {{70, 50}, {70, 50}, {63, 12}}}, false, true},
    {"a bent tail of ten points",
     {{{30, 30}, {30, 30}, {33, 28}, {36, 27}, {38, 24}, {41, 21}, {44, 21}, {47, 23}, {49, 26}, {50, 29}, {53, 31}}},
     false,
     true},
    {"dots after tails take the tails' pen", {{{10, 40}, {10, 40}, {30, 40}}, {{40, 40}}, {{50, 40}}}, false, true},
    {"a tail along the edges", {{{0, 0}, {0, 0}, {79, 0}, {79, 59}, {0, 59}, {0, 0}}}, false, true},
    {"a tail running off the picture", {{{70, 50}, {70, 50}, {79, 59}}, {{2, 2}, {2, 2}, {0, 0}}}, false, true},
};

class FleetRasterShapes : public ::testing::TestWithParam<int> {};

TEST_P(FleetRasterShapes, LandOnGdiPixelsWithinOne)
{
    struct Target {
        int bpp;
        bool top;
    };
    for (Target t : {Target{24, false}, Target{32, true}, Target{24, true}, Target{32, false}}) {
        const Shape& shape = kShapes[GetParam()];
        SCOPED_TRACE(std::string(shape.what) + ", " + std::to_string(t.bpp) + " bits, " +
                     (t.top ? "top down" : "bottom up"));
        Section direct(80, 60, t.bpp, t.top), gdi(80, 60, t.bpp, t.top);
        ASSERT_TRUE(direct.Ok() && gdi.Ok());
        std::vector<FleetMark> marks;
        std::vector<POINT> tails;
        Build(shape, &marks, &tails, 80, 60);
        bool wrote = false;
        DrawFleetMarks(direct.dc, marks.data(), marks.size(), tails.data(), &wrote);
        ASSERT_TRUE(wrote);
        DrawByGdi(gdi, marks, tails);
        std::vector<COLORREF> a = direct.Pixels(), b = gdi.Pixels();
        EXPECT_EQ(shape.visible, Marked(a) > 0);
        EXPECT_EQ(Marked(a) > 0, Marked(b) > 0);
        if (shape.dotsOnly) {
            EXPECT_TRUE(a == b) << "the dots differ from GDI's";
        } else {
            EXPECT_EQ("", Unmatched(a, b, 80, 60)) << "written pixels GDI does not draw";
            EXPECT_EQ("", Unmatched(b, a, 80, 60)) << "GDI's pixels not written";
        }
        EXPECT_TRUE(direct.GuardsWhole()) << "bytes written outside the picture";
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, FleetRasterShapes, ::testing::Range(0, (int)(sizeof kShapes / sizeof kShapes[0])));

// Marks wholly off the picture, some far off (a tail from far away crossing it still shows).
TEST(FleetRaster, MarksOffThePictureWriteNothingOutside)
{
    for (bool top : {false, true}) {
        Section s(64, 48, 24, top);
        ASSERT_TRUE(s.Ok());
        FleetRaster r;
        ASSERT_TRUE(r.Bind(s.dc));
        for (POINT p : {POINT{-10, 20}, POINT{80, 20}, POINT{30, -8}, POINT{30, 60}, POINT{-4, -4}, POINT{67, 51},
                        POINT{-100000, 5}, POINT{5, 100000}})
            r.Dot(p.x, p.y, RGB(255, 0, 0));
        POINT away[] = {{-50, -50}, {-20, -60}, {-3, -90}};
        r.Tail(away, 3, RGB(0, 0, 255));
        POINT edge[] = {{-40, -4}, {100, -4}, {100, 52}};
        r.Tail(edge, 3, RGB(0, 0, 255));
        EXPECT_EQ(0, Marked(s.Pixels())) << (top ? "top down" : "bottom up");
        POINT across[] = {{-1000, 24}, {1000, 24}};
        r.Tail(across, 2, RGB(0, 0, 255));
        std::vector<COLORREF> px = s.Pixels();
        EXPECT_EQ(RGB(0, 0, 255), px[(size_t)24 * 64 + 0]);
        EXPECT_EQ(RGB(0, 0, 255), px[(size_t)24 * 64 + 63]);
        EXPECT_TRUE(s.GuardsWhole());
    }
}

// A tail's pixels do not depend on where it lies: tails wholly inside the picture (written
// without a check of each pixel) and the same tails moved to cross its edges (checked pixel by
// pixel) set the same pixels where both fall on the picture.
TEST(FleetRaster, TailsCrossingTheEdgesSetThePixelsOfTheSameTailsInside)
{
    const int W = 96, H = 80;
    unsigned seed = 12345;
    auto rnd = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return (int)((seed >> 8) % (unsigned)n);
    };
    for (int bpp : {24, 32}) {
        for (int round = 0; round < 40; ++round) {
            // Segments of every slant, short and long, around the middle of the picture.
            POINT tail[4];
            for (POINT& p : tail) {
                p.x = 28 + rnd(40);
                p.y = 24 + rnd(32);
            }
            const POINT shift = {(round & 1) ? -40 : 40, (round & 2) ? -34 : 34};
            Section inside(W, H, bpp, round % 3 == 0), edge(W, H, bpp, round % 3 == 0);
            ASSERT_TRUE(inside.Ok() && edge.Ok());
            FleetRaster a, b;
            ASSERT_TRUE(a.Bind(inside.dc) && b.Bind(edge.dc));
            a.Tail(tail, 4, RGB(0, 0, 255));
            POINT moved[4];
            for (int i = 0; i < 4; ++i)
                moved[i] = POINT{tail[i].x + shift.x, tail[i].y + shift.y};
            b.Tail(moved, 4, RGB(0, 0, 255));
            std::vector<COLORREF> pa = inside.Pixels(), pb = edge.Pixels();
            int differ = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    int mx = x + shift.x, my = y + shift.y;
                    if (mx < 0 || my < 0 || mx >= W || my >= H)
                        continue;
                    differ += pa[(size_t)y * W + x] != pb[(size_t)my * W + mx];
                }
            EXPECT_EQ(0, differ) << bpp << "-bit, round " << round;
            EXPECT_TRUE(inside.GuardsWhole() && edge.GuardsWhole());
        }
    }
}

bool Roughly(COLORREF got, COLORREF want)
{
    return abs(GetRValue(got) - GetRValue(want)) < 16 && abs(GetGValue(got) - GetGValue(want)) < 16 &&
           abs(GetBValue(got) - GetBValue(want)) < 16;
}

// Pictures the bits cannot be written into as they stand: GDI draws the marks there.
TEST(FleetRaster, OtherTargetsAreDrawnByGdi)
{
    HDC screen = GetDC(0);
    struct Case {
        const char* what;
        int bpp;  // 0: a picture like the screen's
        bool mapped;
        bool clipped;
    };
    for (Case c : {Case{"a picture like the screen's", 0, false, false}, Case{"a 16-bit section", 16, false, false},
                   Case{"a section under another mapping", 24, true, false},
                   Case{"a section clipped to a part", 24, false, true}}) {
        SCOPED_TRACE(c.what);
        HDC dc = CreateCompatibleDC(screen);
        HBITMAP bmp = 0;
        if (c.bpp) {
            BITMAPINFO bi;
            memset(&bi, 0, sizeof bi);
            bi.bmiHeader.biSize = sizeof bi.bmiHeader;
            bi.bmiHeader.biWidth = 40;
            bi.bmiHeader.biHeight = 40;
            bi.bmiHeader.biPlanes = 1;
            bi.bmiHeader.biBitCount = (WORD)c.bpp;
            bi.bmiHeader.biCompression = BI_RGB;
            void* bits = 0;
            bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, 0, 0);
        } else {
            bmp = CreateCompatibleBitmap(screen, 40, 40);
        }
        ASSERT_TRUE(bmp != 0);
        HGDIOBJ old = SelectObject(dc, bmp);
        RECT all = {0, 0, 40, 40};
        FillRect(dc, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
        if (c.mapped)
            SetViewportOrgEx(dc, 5, 5, 0);
        if (c.clipped) {
            HRGN part = CreateRectRgn(0, 0, 38, 40);
            SelectClipRgn(dc, part);
            DeleteObject(part);
        }
        FleetMark m[2] = {{{20, 10}, true, 0, 0, 0}, {{10, 30}, true, 2, 0, 2}};
        POINT tail[2] = {{5, 30}, {35, 30}};
        FleetRaster r;
        EXPECT_FALSE(r.Bind(dc));
        bool direct = true;
        DrawFleetMarks(dc, m, 2, tail, &direct);
        EXPECT_FALSE(direct);
        // Read back in the DC's own coordinates; a 16-bit picture keeps five bits a colour.
        EXPECT_TRUE(Roughly(GetPixel(dc, 20, 10), RGB(255, 0, 0))) << "the red dot";
        EXPECT_TRUE(Roughly(GetPixel(dc, 25, 30), RGB(0, 0, 255))) << "the blue tail";
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
    }
    ReleaseDC(0, screen);
}

}  // namespace
