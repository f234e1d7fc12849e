// The general window and bitmap helpers the renderer carries for itself, drawn through the
// renderer's own handle log, and the PNG memory entries that only wait for the PNG lock.
#include "DebugLog.h"
#include "KThread.h"
#include "ZorbHelpers.h"
#include "filebmp.h"
#include "gkhelpers.h"
#include "glyph_test_util.h"

#include <gtest/gtest.h>


#include <cstring>
#include <string>
#include <vector>

namespace {

using glyphtest::Section;

const COLORREF kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255);
// Grey is the backdrop in the skin tests and occurs in no skin, so a grey pixel means that nothing
// was painted there.
const COLORREF kWhite = RGB(255, 255, 255), kGrey = RGB(128, 128, 128);

// rows[0] is the top row.
void WriteBmp(const std::string& path, const std::vector<std::vector<COLORREF>>& rows)
{
    // The width comes from the first row, so there must be at least one row and all rows must be
    // equally long.
    int h = (int)rows.size(), w = (int)rows[0].size();
    // BMP rows are padded to a multiple of four bytes: a width of 6 needs 18 bytes and takes 20, a
    // width of 2 needs 6 and takes 8.
    int stride = (w * 3 + 3) & ~3;
    BITMAPFILEHEADER fh = {};
    BITMAPINFOHEADER ih = {};
    ih.biSize = sizeof ih;
    ih.biWidth = w;
    // A positive height means the rows are stored bottom up, which the index in the loop below
    // follows.
    ih.biHeight = h;
    ih.biPlanes = 1;
    ih.biBitCount = 24;
    ih.biSizeImage = stride * h;
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof fh + sizeof ih;
    fh.bfSize = fh.bfOffBits + ih.biSizeImage;
    // The vector starts zeroed, so the padding bytes that the loop skips are written as zeros.
    std::vector<unsigned char> bits(ih.biSizeImage);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The top row, y = 0, lands in the last stored row, h - 1. The channels follow in the
            // order blue, green, red.
            unsigned char* p = &bits[(size_t)(h - 1 - y) * stride + x * 3];
            COLORREF c = rows[y][x];
            p[0] = GetBValue(c);
            p[1] = GetGValue(c);
            p[2] = GetRValue(c);
        }
    FILE* fp = fopen(path.c_str(), "wb");
    // A failed ASSERT leaves only this function; the caller carries on without the file.
    ASSERT_TRUE(fp);
    fwrite(&fh, sizeof fh, 1, fp);
    fwrite(&ih, sizeof ih, 1, fp);
    fwrite(bits.data(), 1, bits.size(), fp);
    fclose(fp);
}

// Bands of rows: each pair is a row count and its colour.
std::vector<std::vector<COLORREF>> Bands(int width, std::vector<std::pair<int, COLORREF>> bands)
{
    std::vector<std::vector<COLORREF>> rows;
    for (auto& b : bands)
        for (int i = 0; i < b.first; ++i)
            rows.push_back(std::vector<COLORREF>(width, b.second));
    return rows;
}

// Counts the tracked handles of the renderer's handle log for the length of a test.
struct HandleCount {
    // A fresh log per test, so handles recorded earlier cannot distort the live count.
    DebugLog log;
    DebugLog* saved;
    // The previous log is saved before the global is replaced, and the destructor puts it back.
    // Otherwise g_DebugLog would point at a dead object after the test.
    HandleCount() : saved(g_DebugLog) { g_DebugLog = &log; }
    ~HandleCount() { g_DebugLog = saved; }
};

}  // namespace

// Skin bitmaps live in sys\imgs beside the running program.
class RendererSkins : public ::testing::Test {
protected:
    static std::string Dir()
    {
        char exe[MAX_PATH];
        GetModuleDir(exe, 0);
        return std::string(exe) + "\\sys\\imgs\\";
    }
    static void SetUpTestSuite()
    {
        char exe[MAX_PATH];
        GetModuleDir(exe, 0);
        // CreateDirectoryA makes one level at a time, so the parent has to come first. The results
        // are ignored because the folders may already exist.
        CreateDirectoryA((std::string(exe) + "\\sys").c_str(), 0);
        CreateDirectoryA(Dir().c_str(), 0);
        // Along the height: 5 red cap rows, 4 green middle rows, 5 blue cap rows.
        WriteBmp(Dir() + "gk_halfv.bmp", Bands(4, {{5, kRed}, {4, kGreen}, {5, kBlue}}));
        // The same 5, 4, 5 split as above, laid along the width: columns 0 to 4 red, 5 to 8 green,
        // 9 to 13 blue.
        std::vector<COLORREF> row;
        for (int i = 0; i < 14; ++i)
            row.push_back(i < 5 ? kRed : i < 9 ? kGreen : kBlue);
        WriteBmp(Dir() + "gk_halfh.bmp", std::vector<std::vector<COLORREF>>(3, row));
        WriteBmp(Dir() + "gk_ten.bmp", Bands(6, {{10, kGreen}}));
        WriteBmp(Dir() + "gk_quad.bmp", {{kRed, kGreen}, {kBlue, kWhite}});
    }
    static void TearDownTestSuite()
    {
        // Only the bitmaps are removed; the folders stay.
        for (const char* n : {"gk_halfv.bmp", "gk_halfh.bmp", "gk_ten.bmp", "gk_quad.bmp"})
            DeleteFileA((Dir() + n).c_str());
    }
};

TEST(RendererSharedHelpers, ColoursPathsAndWindows)
{
    EXPECT_EQ(GetStyleColor(6), RGB(160, 160, 160));
    EXPECT_EQ(GetStyleColor(15), RGB(200, 200, 200));
    EXPECT_EQ(GetStyleColor(5), 0u);
    // Each channel is clamped by itself: 250 + 10 stops at 255, and 10 - 20 stops at 0 while the
    // other two channels still shift by the full amount.
    struct Shift {
        COLORREF in;
        int delta;
        COLORREF out;
    } shifts[] = {
        {RGB(250, 10, 128), 10, RGB(255, 20, 138)},
        {RGB(250, 10, 128), -20, RGB(230, 0, 108)},
        {RGB(0, 0, 0), -5, RGB(0, 0, 0)},
    };
    for (auto& s : shifts) {
        SCOPED_TRACE(s.delta);
        EXPECT_EQ(ShiftColor(s.in, s.delta), s.out);
    }
    struct Dir {
        const char* path;
        const char* dir;
    } dirs[] = {
        {"C:\\prog\\sys\\file.ini", "C:\\prog\\sys"},
        {"file.ini", ""},
        {"C:\\prog\\", "C:\\prog"},
    };
    for (auto& d : dirs) {
        SCOPED_TRACE(d.path);
        // The buffer starts with text so that the path without a folder proves an empty string is
        // really written.
        char out[MAX_PATH] = "junk";
        GetPathDir(out, d.path);
        EXPECT_STREQ(out, d.dir);
    }
    // The module folder is the running program's file name up to its last backslash.
    char dir[MAX_PATH], exe[MAX_PATH], ini[MAX_PATH];
    EXPECT_EQ(GetModuleDir(dir, 0), 0);
    ASSERT_NE(GetModuleFileNameA(nullptr, exe, MAX_PATH), 0u);
    ASSERT_NE(dir[0], 0);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The next check finds no further backslash, which shows that the cut was made at the last
    // one.
    EXPECT_EQ(std::string(exe).rfind(std::string(dir) + "\\", 0), 0u);
    EXPECT_EQ(strchr(exe + strlen(dir) + 1, '\\'), nullptr);
    GetIniPath(ini, 0, "glyph");
    EXPECT_EQ(std::string(ini), std::string(dir) + "\\glyph.ini");

    // A popup without a border or caption, so its origin is exactly 100, 50. The screen point 130,
    // 70 therefore becomes 30, 20.
    HWND h = CreateWindowExA(0, "STATIC", "", WS_POPUP, 100, 50, 80, 40, 0, 0, 0, 0);
    ASSERT_TRUE(h);
    EXPECT_TRUE(IsClassName(h, "static"));
    EXPECT_FALSE(IsClassName(h, "Button"));
    POINT p = {130, 70};
    EXPECT_EQ(ScreenToWnd(h, &p), 1);
    EXPECT_EQ(p.x, 30);
    EXPECT_EQ(p.y, 20);
    EXPECT_EQ(ScreenToWnd(0, &p), 0);
    DestroyWindow(h);
}

TEST(RendererSharedHelpers, Numbers)
{
    // Leading spaces are skipped and reading stops at the first character that is not a digit. A
    // minus sign or a tab is not skipped, so those texts give 0. The last value is 2^32 + 1:
    // wrapping would give 1, but the result is the largest unsigned value, seen as -1 in an int.
    struct Num {
        const char* text;
        int value;
    } nums[] = {{"  42abc", 42}, {"-5", 0}, {"", 0}, {"7", 7}, {"\t9", 0}, {"4294967297", -1}};  // past 32 bits: saturated
    for (auto& n : nums) {
        SCOPED_TRACE(n.text);
        EXPECT_EQ(StrToUInt(n.text), n.value);
    }
    EXPECT_EQ(StrToUInt(nullptr), 0);
}

TEST(RendererSharedHelpers, LocalTimeFromCTime)
{
    struct tm t;
    // The record is filled with a pattern so that a field left unwritten cannot pass for a valid
    // one.
    memset(&t, 0x55, sizeof t);
    __time64_t now = _time64(nullptr);
    EXPECT_EQ(SafeLocalTime(&t, now), 0);
    // tm_year counts from 1900, so 100 stands for the year 2000.
    EXPECT_GE(t.tm_year, 100);
    EXPECT_EQ(_mktime64(&t), now);  // the local record converts back to the same instant
    memset(&t, 0x55, sizeof t);
    // The return value is 0 here as well, so a caller can tell the failure only from the zeroed
    // record.
    EXPECT_EQ(SafeLocalTime(&t, (__time64_t)-1), 0);
    EXPECT_EQ(t.tm_year, 0);  // an impossible time gives a zeroed record
}

TEST_F(RendererSkins, ThreeSliceFillsAlongHeightAndWidth)
{
    // Declared outside the blocks so that the log outlives both sections and is checked after they
    // are gone.
    HandleCount handles;
    {
        Section s(20, 30);
        s.Fill(kGrey);
        // The rectangle covers rows 3 to 26, 24 in all. The caps take rows 3 to 7 and 22 to 26,
        // and the 4-row middle band repeats over the 14 rows between, its last copy cut to two
        // rows.
        ASSERT_EQ(FillBkGrFromFileHalfV(s.dc, 2, 3, 6, 27, "gk_halfv.bmp"), 1);
        // Caps at the ends, middle band repeated between them, width the bitmap's own.
        struct Px {
            int x, y;
            COLORREF c;
        } v[] = {{2, 3, kRed},   {5, 7, kRed},   {2, 8, kGreen}, {3, 15, kGreen},
                 {2, 21, kGreen}, {2, 22, kBlue}, {5, 26, kBlue}, {6, 10, kGrey}, {2, 27, kGrey}};
        for (auto& p : v) {
            SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
            EXPECT_EQ(s.Pixel(p.x, p.y), p.c);
        }
    }
    {
        Section s(40, 10);
        s.Fill(kGrey);
        // Columns 1 to 30 are filled: red to 5, green from 6 to 25, blue from 26. The height is
        // the bitmap's 3 rows, so row 5 stays grey although the rectangle reaches down to 9.
        ASSERT_EQ(FillBkGrFromFileHalfH(s.dc, 1, 2, 31, 9, "gk_halfh.bmp"), 1);
        struct Px {
            int x, y;
            COLORREF c;
        } v[] = {{1, 2, kRed}, {5, 4, kRed}, {6, 2, kGreen}, {20, 3, kGreen}, {25, 4, kGreen},
                 {26, 2, kBlue}, {30, 4, kBlue}, {31, 2, kGrey}, {10, 5, kGrey}};
        for (auto& p : v) {
            SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
            EXPECT_EQ(s.Pixel(p.x, p.y), p.c);
        }
    }
    // Zero means that each handle recorded during the fills was also released.
    EXPECT_EQ(handles.log.m_CountLive, 0);
}

TEST_F(RendererSkins, StretchScaleAndCopy)
{
    HandleCount handles;
    {
        Section s(20, 20);
        s.Fill(kGrey);
        // Each of the four source pixels grows to a 5 x 5 block. The points checked lie well
        // inside their blocks, away from the seams.
        ASSERT_EQ(FillBkGrFromFileStretch(s.dc, 0, 0, 10, 10, "gk_quad.bmp"), 1);
        EXPECT_EQ(s.Pixel(1, 1), kRed);
        EXPECT_EQ(s.Pixel(8, 1), kGreen);
        EXPECT_EQ(s.Pixel(1, 8), kBlue);
        EXPECT_EQ(s.Pixel(8, 8), kWhite);
        EXPECT_EQ(s.Pixel(12, 12), kGrey);
    }
    {
        Section s(20, 20);
        s.Fill(kGrey);
        // A 6 x 10 bitmap loaded at the rectangle's size covers all of it.
        ASSERT_EQ(FillBkGrFromFile(s.dc, 10, 10, 20, 20, "gk_ten.bmp"), 1);
        // The far corner 19, 19 is painted, and 9, 9 is not: the last two coordinates are an
        // exclusive right and bottom, not a size.
        EXPECT_EQ(s.Pixel(10, 10), kGreen);
        EXPECT_EQ(s.Pixel(19, 15), kGreen);
        EXPECT_EQ(s.Pixel(19, 19), kGreen);
        EXPECT_EQ(s.Pixel(9, 9), kGrey);
        EXPECT_EQ(s.Pixel(19, 9), kGrey);
    }
    {
        // The renderer's copy never centres: the bitmap stays at the top even in a tall rectangle.
        Section s(10, 40);
        s.Fill(kGrey);
        ASSERT_EQ(BitBltFromFile(s.dc, 0, 0, 6, 30, "gk_ten.bmp"), 1);
        EXPECT_EQ(s.Pixel(2, 0), kGreen);
        EXPECT_EQ(s.Pixel(2, 9), kGreen);
        EXPECT_EQ(s.Pixel(7, 5), kGrey);
        s.Fill(kGrey);
        // The extra argument turns centring on. The bitmap is 10 rows high in a rectangle of 30,
        // so it starts at (30 - 10) / 2 = 10 and row 9 stays grey.
        ASSERT_EQ(BitBltFromFile(s.dc, 0, 0, 6, 30, "gk_ten.bmp", 1), 1);
        EXPECT_NE(s.Pixel(2, 9), kGreen);
        EXPECT_EQ(s.Pixel(2, 10), kGreen);
    }
    {
        Section s(10, 10);
        s.Fill(kGrey);
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            // One loader per pass, all given a name that does not exist. Each must report 0, and
            // EXPECT lets the remaining ones run after a failure.
            int r = i == 0   ? FillBkGrFromFileStretch(s.dc, 0, 0, 10, 10, "gk_none.bmp")
                    : i == 1 ? FillBkGrFromFileHalfV(s.dc, 0, 0, 10, 10, "gk_none.bmp")
                    : i == 2 ? FillBkGrFromFileHalfH(s.dc, 0, 0, 10, 10, "gk_none.bmp")
                    : i == 3 ? FillBkGrFromFile(s.dc, 0, 0, 10, 10, "gk_none.bmp")
                             : BitBltFromFile(s.dc, 0, 0, 10, 10, "gk_none.bmp");
            EXPECT_EQ(r, 0);
        }
        EXPECT_EQ(s.Pixel(5, 5), kGrey);  // a missing skin draws nothing
    }
    EXPECT_EQ(handles.log.m_CountLive, 0);
}

TEST(RendererSharedHelpers, TransparentBitmapLeavesKeyColourUnpainted)
{
    const COLORREF key = RGB(255, 200, 255);
    HandleCount handles;
    Section src(4, 4);
    src.Fill(key);
    // The left two columns become blue and the right two keep the key colour, so one bitmap tests
    // both painted and skipped pixels.
    RECT r = {0, 0, 2, 4};
    HBRUSH br = CreateSolidBrush(kBlue);
    FillRect(src.dc, &r, br);
    DeleteObject(br);
    // GDI may hold drawing calls back in a batch; flushing makes sure the blue is in the bitmap
    // before it is used elsewhere.
    GdiFlush();
    // A bitmap can be selected into only one device context at a time, so it has to leave this one
    // first.
    SelectObject(src.dc, src.old);  // the painter selects the bitmap itself

    Section dst(10, 10);
    dst.Fill(kGreen);
    // The 4 x 4 bitmap lands on columns and rows 3 to 6: blue in columns 3 and 4, key colour in 5
    // and 6.
    DrawTransparentBitmap(dst.dc, src.bmp, 3, 3, key);
    EXPECT_EQ(dst.Pixel(3, 3), kBlue);
    EXPECT_EQ(dst.Pixel(4, 6), kBlue);
    EXPECT_EQ(dst.Pixel(5, 3), kGreen);  // key pixels keep the background
    EXPECT_EQ(dst.Pixel(6, 6), kGreen);
    EXPECT_EQ(dst.Pixel(2, 2), kGreen);
    EXPECT_EQ(handles.log.m_CountLive, 0);
    // Selecting the bitmap again returns the earlier object to src.old, which restores the state
    // the section had before the bitmap was taken out.
    src.old = SelectObject(src.dc, src.bmp);
}

TEST(RendererPngEntries, LockOnlyEntriesLoadNothing)
{
    FileBmp img;
    img.Create(3, 2);
    img.PutPixel(1, 1, kRed);
    // The pixel is read back rather than assumed to be kRed, so the later comparison tests only
    // whether the picture changed.
    COLORREF before = img.GetPixel(1, 1);
    const unsigned char junk[16] = {0x89, 'P', 'N', 'G'};
    EXPECT_TRUE(img.LoadFilePngMem(junk, sizeof junk));
    EXPECT_TRUE(img.LoadFilePngMem(junk, sizeof junk, 2, 0));
    // Success even without data shows that the bytes are not looked at, so true does not mean that
    // a picture was loaded.
    EXPECT_TRUE(img.LoadFilePngMem(nullptr, 0));
    EXPECT_EQ(img.GetWidth(), 3);
    EXPECT_EQ(img.GetPixel(1, 1), before);
    // The lock came free again: a real memory read still runs.
    EXPECT_FALSE(img.LoadFilePng(junk, sizeof junk, 2, 0));
}

TEST(RendererSharedHelpers, StretchedTransparentBitmapKeepsKeyPixelsAndTheBitmap)
{
    const COLORREF key = RGB(255, 200, 255);
    HandleCount handles;
    Section src(4, 4);
    src.Fill(key);
    RECT r = {0, 0, 2, 4};
    HBRUSH br = CreateSolidBrush(kBlue);
    FillRect(src.dc, &r, br);
    DeleteObject(br);
    GdiFlush();
    SelectObject(src.dc, src.old);

    Section dst(20, 20);
    dst.Fill(kGreen);
    // Composed at the bitmap's own size, then stretched twice as large.
    ASSERT_EQ(StretchTransparentBitmap(dst.dc, src.bmp, 2, 2, 8, 8, key), 1);
    // Doubling the size puts the two blue columns on 2 to 5 and the two key columns on 6 to 9,
    // over rows 2 to 9.
    EXPECT_EQ(dst.Pixel(2, 2), kBlue);
    EXPECT_EQ(dst.Pixel(5, 9), kBlue);
    EXPECT_EQ(dst.Pixel(6, 2), kGreen);
    EXPECT_EQ(dst.Pixel(9, 9), kGreen);
    EXPECT_EQ(dst.Pixel(12, 12), kGreen);
    EXPECT_EQ(handles.log.m_CountLive, 0);
    src.old = SelectObject(src.dc, src.bmp);
    EXPECT_EQ(src.Pixel(0, 0), kBlue);  // the caller's bitmap is restored
    EXPECT_EQ(src.Pixel(3, 3), key);
    // Without a bitmap the call reports 0.
    EXPECT_EQ(StretchTransparentBitmap(dst.dc, nullptr, 0, 0, 4, 4, key), 0);
}

TEST(RendererSharedHelpers, ComboTextIgnoresCase)
{
    // CBS_SORT is left out, so an index is simply the order of adding.
    HWND combo = CreateWindowExA(0, "COMBOBOX", "", WS_POPUP | CBS_DROPDOWNLIST, 0, 0, 100, 100, 0, 0, 0, 0);
    ASSERT_TRUE(combo);
    EXPECT_EQ(FindComboText(combo, "Москва"), -1);  // empty list
    for (const char* t : {"Alpha", "Москва", "beta", "BETA"})
        SendMessageA(combo, CB_ADDSTRING, 0, (LPARAM)t);
    // A sorted-free list keeps the order of adding.
    struct Case {
        const char* text;
        // The first match wins: "Beta" finds "beta" at 2, not "BETA" at 3. The whole text has to
        // match, so the prefix "Alph" gives -1.
        int index;
    } cases[] = {{"alpha", 0}, {"Москва", 1}, {"Beta", 2}, {"gamma", -1}, {"Alph", -1}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FindComboText(combo, c.text), c.index);
    }
    DestroyWindow(combo);
}
