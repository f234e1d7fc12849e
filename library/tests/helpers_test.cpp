// General helpers: the bounded text copy, the version reader, window and path utilities,
// custom-look colours, and the skin bitmap painters drawing into memory bitmaps.
#include "ZorbHelpers.h"
#include "ZorbStyle.h"

#include "support.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// Writes a 24-bit bitmap file from rows given top first, one COLORREF per pixel.
bool WriteBmp(const std::string& path, const std::vector<std::vector<COLORREF>>& rows)
{
    // The first row sets the width, so at least one row is needed and the others must be no
    // shorter.
    int h = (int)rows.size(), w = (int)rows[0].size();
    // Rows are padded to four bytes: 2 pixels take 6 bytes and become 8, 14 pixels take 42 and
    // become 44.
    int stride = (w * 3 + 3) & ~3;
    BITMAPFILEHEADER fh = {};
    BITMAPINFOHEADER ih = {};
    ih.biSize = sizeof(ih);
    ih.biWidth = w;
    ih.biHeight = h;
    ih.biPlanes = 1;
    ih.biBitCount = 24;
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof(fh) + sizeof(ih);
    fh.bfSize = fh.bfOffBits + stride * h;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    fwrite(&fh, sizeof(fh), 1, f);
    fwrite(&ih, sizeof(ih), 1, f);
    // A positive height in the header means that the last row is stored first, so the rows are
    // written from the bottom up to keep the caller's top row on top.
    for (int y = h - 1; y >= 0; --y) {
        std::string row(stride, '\0');
        for (int x = 0; x < w; ++x) {
            // The file stores blue, green, red, the reverse of the byte order in a COLORREF.
            row[x * 3] = (char)GetBValue(rows[y][x]);
            row[x * 3 + 1] = (char)GetGValue(rows[y][x]);
            row[x * 3 + 2] = (char)GetRValue(rows[y][x]);
        }
        fwrite(row.data(), 1, stride, f);
    }
    fclose(f);
    return true;
}

// Expands pairs of height and colour into full rows from the top down: {5, red}, {4, green}, {5,
// blue} gives 14 rows with green in rows 5 to 8.
std::vector<std::vector<COLORREF>> Bands(int w, const std::vector<std::pair<int, COLORREF>>& bands)
{
    std::vector<std::vector<COLORREF>> rows;
    for (auto& b : bands)
        for (int i = 0; i < b.first; ++i)
            rows.push_back(std::vector<COLORREF>(w, b.second));
    return rows;
}

// Grey is the ground under the skin tests, so a grey pixel afterwards was not painted. The key
// colour is the one left out by the transparent copy.
const COLORREF kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255),
               kGrey = RGB(90, 90, 90), kKey = RGB(255, 200, 255), kWhite = RGB(255, 255, 255);

// A memory context with a 24-bit bitmap, filled with one colour.
class Canvas {
public:
    // Uses a 24-bit section and not a screen-compatible bitmap, so that GetPixel returns the exact
    // colours whatever the depth of the display.
    Canvas(int w, int h, COLORREF fill)
    {
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 24;
        void* bits;
        dc_ = CreateCompatibleDC(0);
        bmp_ = CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, &bits, 0, 0);
        old_ = SelectObject(dc_, bmp_);
        RECT r = {0, 0, w, h};
        HBRUSH b = CreateSolidBrush(fill);
        FillRect(dc_, &r, b);
        DeleteObject(b);
    }
    // The old bitmap goes back first, because a bitmap should not be deleted while it is selected
    // in a context.
    ~Canvas()
    {
        SelectObject(dc_, old_);
        DeleteObject(bmp_);
        DeleteDC(dc_);
    }
    HDC dc() const { return dc_; }
    COLORREF At(int x, int y) const { return GetPixel(dc_, x, y); }

private:
    HDC dc_;
    HBITMAP bmp_;
    HGDIOBJ old_;
};

// Skin bitmaps live in sys\imgs beside the running program.
class Skins : public ::testing::Test {
protected:
    // Ends in a backslash, so a file name can be appended directly.
    static std::string Dir()
    {
        char exe[MAX_PATH];
        GetModuleDir(exe, 0);
        return std::string(exe) + "\\sys\\imgs\\";
    }
    // Runs once for the suite; the tests just read these files. The two folders are made one after
    // the other because CreateDirectory makes a single level. A folder that already exists makes
    // the call fail, which does no harm here.
    static void SetUpTestSuite()
    {
        char exe[MAX_PATH];
        GetModuleDir(exe, 0);
        CreateDirectoryA((std::string(exe) + "\\sys").c_str(), 0);
        CreateDirectoryA(Dir().c_str(), 0);
        // Along the height: 5 red cap rows, 4 green middle rows, 5 blue cap rows.
        WriteBmp(Dir() + "zt_halfv.bmp", Bands(4, {{5, kRed}, {4, kGreen}, {5, kBlue}}));
        // Along the width: the same as columns.
        std::vector<COLORREF> row;
        // Columns 0 to 4 are red, 5 to 8 green and 9 to 13 blue.
        for (int i = 0; i < 14; ++i)
            row.push_back(i < 5 ? kRed : i < 9 ? kGreen : kBlue);
        WriteBmp(Dir() + "zt_halfh.bmp", std::vector<std::vector<COLORREF>>(3, row));
        WriteBmp(Dir() + "zt_ten.bmp", Bands(6, {{10, kGreen}}));
        WriteBmp(Dir() + "zt_quad.bmp", {{kRed, kGreen}, {kBlue, kWhite}});
        WriteBmp(Dir() + "zt_pair.bmp", {{kRed, kGreen}});
    }
    // Removes the five bitmaps and leaves the folders, which may hold other files.
    static void TearDownTestSuite()
    {
        for (const char* n : {"zt_halfv.bmp", "zt_halfh.bmp", "zt_ten.bmp", "zt_quad.bmp", "zt_pair.bmp"})
            DeleteFileA((Dir() + n).c_str());
    }
};

TEST(Helpers, FlagsColoursAndPaths)
{
    // All bits of the second argument must be set in the first: 4 has just one of the two bits of
    // 5, and an empty mask is met by 0.
    EXPECT_TRUE(TestFlags(0x7, 0x5));
    EXPECT_FALSE(TestFlags(0x4, 0x5));
    EXPECT_TRUE(TestFlags(0, 0));

    EXPECT_EQ(GetStyleColor(6), RGB(160, 160, 160));
    EXPECT_EQ(GetStyleColor(15), RGB(200, 200, 200));
    EXPECT_EQ(GetStyleColor(5), 0u);

    // The delta is added to the three channels separately and held within 0 to 255: 250 + 10 stops
    // at 255 and 10 - 20 stops at 0, with no carry into the neighbouring channel.
    struct Shift {
        COLORREF in;
        int delta;
        COLORREF out;
    } shifts[] = {
        {RGB(250, 10, 128), 10, RGB(255, 20, 138)},
        {RGB(250, 10, 128), -20, RGB(230, 0, 108)},
        {RGB(200, 200, 200), 20, RGB(220, 220, 220)},
        {RGB(0, 0, 0), -5, RGB(0, 0, 0)},
    };
    for (auto& s : shifts) {
        SCOPED_TRACE(s.delta);
        EXPECT_EQ(ShiftColor(s.in, s.delta), s.out);
    }

    // The path is cut at its last backslash, which goes too. With no backslash, or just a leading
    // one, the result is an empty string and not the "junk" put there before the call.
    struct Dir {
        const char* path;
        const char* dir;
    } dirs[] = {
        {"C:\\prog\\sys\\file.ini", "C:\\prog\\sys"},
        {"file.ini", ""},
        {"\\root.ini", ""},
        {"C:\\prog\\", "C:\\prog"},
    };
    for (auto& d : dirs) {
        SCOPED_TRACE(d.path);
        char out[MAX_PATH] = "junk";
        GetPathDir(out, d.path);
        EXPECT_STREQ(out, d.dir);
    }

    char exe[MAX_PATH], dir[MAX_PATH], ini[MAX_PATH];
    GetModuleFileNameA(0, exe, MAX_PATH);
    EXPECT_EQ(GetModuleDir(dir, 0), 0);
    // The folder's length equals the position of the last backslash in the program's path, so it
    // has no trailing backslash; the ini path below adds one.
    EXPECT_EQ(std::string(exe).rfind('\\'), strlen(dir));
    EXPECT_EQ(strncmp(exe, dir, strlen(dir)), 0);
    GetIniPath(ini, 0, "zorb");
    EXPECT_EQ(std::string(ini), std::string(dir) + "\\zorb.ini");
}

TEST(Helpers, BoundedTextCopy)
{
    // Each row copies into the first `size` bytes of an 8-byte field filled with '#', so that a
    // write past the field shows in the byte after it.
    struct Row {
        const char* text;
        size_t size;
        const char* expect;  // null: the field is left as it was
    } rows[] = {
        {"abc", 4, "abc"},        // exact fit
        {"abcd", 4, "abc"},       // one over: cut, still terminated
        {"abcdefgh", 8, "abcdefg"},
        {"", 4, ""},
        {nullptr, 4, ""},         // null text: empty
        {"abc", 1, ""},           // room for the terminator only
        {"abc", 0, nullptr},      // no room at all: nothing written
        {"Жук", 8, "Жук"},       // 1251 text is copied byte for byte
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.text ? r.text : "(null)") + " into " + std::to_string(r.size));
        // One byte more than the largest field, so even a copy of size 8 has a guard byte behind
        // it.
        char field[9];
        memset(field, '#', sizeof field);
        CopyText(field, r.size, r.text);
        if (!r.expect) {
            // Compared by length, because a field that was not written holds no terminator.
            EXPECT_EQ(std::string(field, sizeof field), std::string(sizeof field, '#'));
            continue;
        }
        EXPECT_STREQ(field, r.expect);
        // The rest of the field is cleared and nothing beyond it is touched.
        for (size_t i = strlen(r.expect); i < r.size; ++i)
            EXPECT_EQ(field[i], 0) << "byte " << i;
        for (size_t i = r.size; i < sizeof field; ++i)
            EXPECT_EQ(field[i], '#') << "byte " << i;
    }
    CopyText(nullptr, 4, "abc");  // a null field is refused, not written
}

TEST(Helpers, VersionResource)
{
    char exe[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(0, exe, MAX_PATH), 0u);
    VS_FIXEDFILEINFO f;
    memset(&f, 0, sizeof f);
    ASSERT_TRUE(ReadFixedVersion(exe, &f));
    EXPECT_EQ(f.dwSignature, 0xFEEF04BDu);
    // The two words hold two 16-bit parts each: 3.1 and 4.15 here, the same version as the string
    // value below. The product version differs, so a mix-up of the two would show.
    EXPECT_EQ(f.dwFileVersionMS, 0x00030001u);
    EXPECT_EQ(f.dwFileVersionLS, 0x0004000Fu);
    EXPECT_EQ(f.dwProductVersionMS, 0x00020007u);
    EXPECT_EQ(f.dwProductVersionLS, 0x00010008u);

    // The whole block answers the string values too.
    void* block = ReadVersionBlock(exe);
    ASSERT_NE(block, nullptr);
    char* text = nullptr;
    UINT len = 0;
    // The returned pointer leads into the block, so the text has to be compared before the block
    // is freed.
    ASSERT_TRUE(VerQueryValueA(block, "\\StringFileInfo\\041904e3\\FileVersion", (void**)&text, &len));
    EXPECT_STREQ(text, "3.1.4.15");
    FreeVersionBlock(block);
    FreeVersionBlock(nullptr);

    // A file without a version resource, a missing file and a null path: false, `out` untouched.
    char tmp[MAX_PATH], plain[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    snprintf(plain, sizeof plain, "%szt_noversion.txt", tmp);
    FILE* fp = fopen(plain, "wb");
    ASSERT_NE(fp, nullptr);
    fputs("no version here", fp);
    fclose(fp);
    // The temp path is extended in place to name a missing file. This must follow the building of
    // the other path, which uses it as a bare folder.
    snprintf(tmp + strlen(tmp), MAX_PATH - strlen(tmp), "zt_missing.dll");
    for (const char* path : {(const char*)plain, (const char*)tmp, (const char*)nullptr}) {
        SCOPED_TRACE(path ? path : "(null)");
        VS_FIXEDFILEINFO keep;
        // A known pattern in the structure shows whether a failed read wrote to it: the signature
        // must still be 0x5A5A5A5A.
        memset(&keep, 0x5A, sizeof keep);
        EXPECT_FALSE(ReadFixedVersion(path, &keep));
        EXPECT_EQ(keep.dwSignature, 0x5A5A5A5Au);
        EXPECT_EQ(ReadVersionBlock(path), nullptr);
    }
    EXPECT_FALSE(ReadFixedVersion(exe, nullptr));
    DeleteFileA(plain);
}

TEST(Helpers, WindowUtilities)
{
    HWND h = CreateWindowExA(0, "STATIC", "", WS_POPUP, 100, 50, 80, 40, 0, 0, 0, 0);
    ASSERT_TRUE(h);
    // Class names are compared without regard to case, and a null window matches no class.
    EXPECT_TRUE(IsClassName(h, "static"));
    EXPECT_FALSE(IsClassName(h, "Button"));
    EXPECT_FALSE(IsClassName(0, "Static"));
    POINT p = {130, 70};
    // The point is changed in place, relative to the window's corner: 130 - 100 = 30 and 70 - 50 =
    // 20. A null window or point gives 0.
    EXPECT_EQ(ScreenToWnd(h, &p), 1);
    EXPECT_EQ(p.x, 30);
    EXPECT_EQ(p.y, 20);
    EXPECT_EQ(ScreenToWnd(0, &p), 0);
    EXPECT_EQ(ScreenToWnd(h, 0), 0);

    ZorbStartServices();
    HWND tip = CreateToolTip(0, h, "Подсказка", TTF_SUBCLASS, WS_POPUP | TTS_ALWAYSTIP);
    ASSERT_TRUE(tip);
    EXPECT_TRUE(IsClassName(tip, "tooltips_class32"));
    // For a popup this value is its owner window, not a parent.
    EXPECT_EQ(GetWindowLongPtrA(tip, GWLP_HWNDPARENT), (LONG_PTR)h);
    EXPECT_EQ(SendMessageA(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
    char text[64] = "";
    TOOLINFOA ti = {};
    // The size without the structure's last member is accepted by older common controls as well.
    // The window and id together name the tool that is asked for its text.
    ti.cbSize = TTTOOLINFOA_V2_SIZE;
    ti.hwnd = h;
    ti.uId = 0;
    ti.lpszText = text;
    SendMessageA(tip, TTM_GETTEXTA, sizeof(text), (LPARAM)&ti);
    EXPECT_STREQ(text, "Подсказка");
    DestroyWindow(tip);
    DestroyWindow(h);
}

TEST(Helpers, TransparentBitmapLeavesTheKeyColourUnpainted)
{
    Canvas target(10, 10, kBlue);
    // Key colour everywhere except two opposite corners, so a shifted or mirrored copy would show.
    Canvas source(3, 2, kKey);
    SetPixel(source.dc(), 0, 0, kRed);
    SetPixel(source.dc(), 2, 1, kGreen);
    HBITMAP bmp = CreateCompatibleBitmap(target.dc(), 3, 2);
    HDC dc = CreateCompatibleDC(target.dc());
    HGDIOBJ old = SelectObject(dc, bmp);
    BitBlt(dc, 0, 0, 3, 2, source.dc(), 0, 0, SRCCOPY);
    // The bitmap is taken out of this context before the call below, since it can be selected in
    // just one context at a time.
    SelectObject(dc, old);
    DeleteDC(dc);

    DrawTransparentBitmap(target.dc(), bmp, 4, 5, kKey);
    // The bitmap's corner lands at (4, 5), so its pixel (2, 1) lands at (6, 6).
    EXPECT_EQ(target.At(4, 5), kRed);
    EXPECT_EQ(target.At(6, 6), kGreen);
    EXPECT_EQ(target.At(5, 5), kBlue);  // key colour: the target shows through
    EXPECT_EQ(target.At(4, 6), kBlue);
    EXPECT_EQ(target.At(3, 5), kBlue);  // outside the bitmap
    // The bitmap itself is left as it was.
    HDC check = CreateCompatibleDC(0);
    old = SelectObject(check, bmp);
    EXPECT_EQ(GetPixel(check, 0, 0), kRed);
    EXPECT_EQ(GetPixel(check, 1, 0), kKey);
    SelectObject(check, old);
    DeleteDC(check);
    DeleteObject(bmp);
}

TEST_F(Skins, ThreeSliceAlongTheHeight)
{
    Canvas c(10, 40, kGrey);
    // The target runs from row 3 up to but not including 33, 30 rows in all. The 5-row caps keep
    // their height, rows 3 to 7 and 28 to 32, and the 4 green rows stretch over the 20 between.
    ASSERT_EQ(FillBkGrFromFileHalfV(c.dc(), 2, 3, 9, 33, "zt_halfv.bmp"), 1);
    struct Row {
        int y;
        COLORREF colour;
    } rows[] = {{2, kGrey}, {3, kRed}, {7, kRed}, {8, kGreen}, {20, kGreen}, {27, kGreen},
                {28, kBlue}, {32, kBlue}, {33, kGrey}};
    for (auto& r : rows) {
        SCOPED_TRACE(r.y);
        EXPECT_EQ(c.At(2, r.y), r.colour);
        EXPECT_EQ(c.At(5, r.y), r.colour);  // the bitmap's own width: 4 pixels
    }
    // The target is 7 pixels wide but the bitmap only 4: the width is not stretched, so column 6
    // keeps the ground colour.
    EXPECT_EQ(c.At(6, 20), kGrey);
    EXPECT_EQ(c.At(1, 20), kGrey);
}

TEST_F(Skins, ThreeSliceAlongTheWidth)
{
    Canvas c(40, 10, kGrey);
    // The same sums as along the height, turned: caps in columns 3 to 7 and 28 to 32, and the
    // middle stretched from 8 to 27.
    ASSERT_EQ(FillBkGrFromFileHalfH(c.dc(), 3, 2, 33, 9, "zt_halfh.bmp"), 1);
    struct Col {
        int x;
        COLORREF colour;
    } cols[] = {{2, kGrey}, {3, kRed}, {7, kRed}, {8, kGreen}, {20, kGreen}, {27, kGreen},
                {28, kBlue}, {32, kBlue}, {33, kGrey}};
    for (auto& col : cols) {
        SCOPED_TRACE(col.x);
        EXPECT_EQ(c.At(col.x, 2), col.colour);
        EXPECT_EQ(c.At(col.x, 4), col.colour);
    }
    EXPECT_EQ(c.At(20, 5), kGrey);  // the bitmap's own height: 3 pixels
}

TEST_F(Skins, CentredCopyStartsHalfwayDown)
{
    Canvas c(10, 40, kGrey);
    // The last argument asks for centring: (30 - 10) / 2 = 10, so the ten rows fill 10 to 19. With
    // 0 they start at the top.
    ASSERT_EQ(BitBltFromFile(c.dc(), 0, 0, 6, 30, "zt_ten.bmp", 1), 1);
    EXPECT_EQ(c.At(2, 9), kGrey);
    EXPECT_EQ(c.At(2, 10), kGreen);
    EXPECT_EQ(c.At(2, 19), kGreen);
    Canvas d(10, 40, kGrey);
    ASSERT_EQ(BitBltFromFile(d.dc(), 0, 0, 6, 30, "zt_ten.bmp", 0), 1);
    EXPECT_EQ(d.At(2, 0), kGreen);
    EXPECT_EQ(d.At(2, 9), kGreen);
}

TEST_F(Skins, StretchedAndScaledFills)
{
    Canvas c(20, 20, kGrey);
    // Four pixels over 20 by 20 give quadrants of 10 by 10; the samples lie well inside them, away
    // from the seams.
    ASSERT_EQ(FillBkGrFromFileStretch(c.dc(), 0, 0, 20, 20, "zt_quad.bmp"), 1);
    EXPECT_EQ(c.At(2, 2), kRed);
    EXPECT_EQ(c.At(17, 2), kGreen);
    EXPECT_EQ(c.At(2, 17), kBlue);
    EXPECT_EQ(c.At(17, 17), kWhite);

    Canvas d(20, 10, kGrey);
    // The last two numbers are the right and bottom edges, not a size, and are not painted:
    // columns 2 to 11 and rows 1 to 4 are filled, so column 12 and row 5 stay grey.
    ASSERT_EQ(FillBkGrFromFile(d.dc(), 2, 1, 12, 5, "zt_pair.bmp"), 1);
    // Scaled by the loader, which may blend neighbours: the ends keep their colours.
    COLORREF left = d.At(2, 2), right = d.At(11, 4);
    EXPECT_TRUE(GetRValue(left) > 200 && GetGValue(left) < 60) << std::hex << left;
    EXPECT_TRUE(GetGValue(right) > 200 && GetRValue(right) < 60) << std::hex << right;
    EXPECT_EQ(d.At(12, 2), kGrey);
    EXPECT_EQ(d.At(5, 5), kGrey);
}

TEST_F(Skins, MissingBitmapDrawsNothing)
{
    Canvas c(20, 20, kGrey);
    EXPECT_EQ(FillBkGrFromFileStretch(c.dc(), 0, 0, 20, 20, "zt_none.bmp"), 0);
    EXPECT_EQ(FillBkGrFromFileHalfV(c.dc(), 0, 0, 20, 20, "zt_none.bmp"), 0);
    EXPECT_EQ(FillBkGrFromFileHalfH(c.dc(), 0, 0, 20, 20, "zt_none.bmp"), 0);
    EXPECT_EQ(BitBltFromFile(c.dc(), 0, 0, 20, 20, "zt_none.bmp", 1), 0);
    EXPECT_EQ(FillBkGrFromFile(c.dc(), 0, 0, 20, 20, "zt_none.bmp"), 0);
    // Samples a grid of 16 points, enough to show a fill or a copy at the origin.
    for (int y = 0; y < 20; y += 5)
        for (int x = 0; x < 20; x += 5)
            EXPECT_EQ(c.At(x, y), kGrey);
}

}  // namespace
