// The main program's binding of the text renderer, with and without the library.
#include "textdraw.h"

#include "support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Returns the first of the two folders' copies that exists, or an empty string, which the test
// asserts on. Wine maps the Unix root to drive Z:.
std::string FontFile(const char* name)
{
    for (const char* d : {"Z:\\usr\\share\\fonts\\truetype\\liberation2\\", "Z:\\usr\\share\\fonts\\truetype\\liberation\\"}) {
        std::string p = std::string(d) + name;
        if (GetFileAttributesA(p.c_str()) != INVALID_FILE_ATTRIBUTES)
            return p;
    }
    return std::string();
}

std::string TestBinDir()
{
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string s = exe;
    // The + 1 keeps the trailing backslash, so a file name can be appended directly.
    return s.substr(0, s.rfind('\\') + 1);
}

// A bottom-up 24-bit picture in a memory DC, white.
struct Picture {
    HDC dc;
    HBITMAP bmp;
    HGDIOBJ old;
    // Borrows the bitmap: the destructor takes it out of the DC but does not delete it, which is
    // left to whoever made it.
    Picture(HBITMAP b) : bmp(b)
    {
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, bmp);
        RECT r = {0, 0, 200, 40};
        FillRect(dc, &r, (HBRUSH)GetStockObject(WHITE_BRUSH));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0, 0, 0));
    }
    ~Picture()
    {
        // The DC gets its first bitmap back before it is deleted, so the caller's bitmap is free
        // to be deleted afterwards.
        SelectObject(dc, old);
        DeleteDC(dc);
    }
    int Inked()
    {
        // GDI may batch drawing calls; the flush brings them into the bitmap before its pixels are
        // read.
        GdiFlush();
        // Counts every pixel that is not pure white, so the grey edges of smoothed letters count
        // as ink too.
        int n = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 200; ++x)
                n += GetPixel(dc, x, y) != RGB(255, 255, 255);
        return n;
    }
};

HBITMAP PlainSection()
{
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = 200;
    // A positive height makes the rows bottom-up. A row takes 200 * 3 = 600 bytes, already a
    // multiple of four, so there is no padding.
    bi.bmiHeader.biHeight = 40;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    void* bits;
    return CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
}

const char kLabel[] = "Депо №3, Ленина";

}  // namespace

TEST(TextDrawLib, WithoutTheLibraryTextFallsBackToThePlatform)
{
    tolvatest::ProgramFolder empty;
    // After the failed Load all pointers are null, and each wrapper below has to give its neutral
    // answer instead of calling through one.
    EXPECT_FALSE(TextDrawLib::Load((empty / "glyphkit.dll").c_str()));
    EXPECT_FALSE(TextDrawLib::IsBound());
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(TextDrawLib::CreateBitmap(screen, 10, 10), nullptr);
    ReleaseDC(nullptr, screen);
    // With no function bound the handle is not touched, so any stock object will do.
    EXPECT_FALSE(TextDrawLib::DeleteBitmap((HBITMAP)GetStockObject(BLACK_BRUSH)));
    EXPECT_FALSE(TextDrawLib::TextDraw(nullptr, 0, 0, "x", 1));
    EXPECT_FALSE(TextDrawLib::SetFont("Liberation Sans", 0, 12, 0));
    // Starting at -1 shows that the zeros were really written.
    int w = -1, h = -1;
    TextDrawLib::GetTextSize(nullptr, 0, 0, "x", 1, &w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);

    // Labels are still drawn and measured, by the platform, into an ordinary bitmap.
    HDC sdc = GetDC(nullptr);
    // Made from the screen DC because a bitmap compatible with a fresh memory DC would be
    // monochrome.
    HBITMAP b = TextDrawLib::CreateMemBitmap(sdc, 200, 40);
    ReleaseDC(nullptr, sdc);
    ASSERT_NE(b, nullptr);
    {
        // The inner block ends the Picture, and with it the selection, before the bitmap is
        // deleted.
        Picture p(b);
        EXPECT_TRUE(TextDrawLib::DrawLabel(p.dc, 5, 30, kLabel, 0));
        EXPECT_GT(p.Inked(), 30);
        TextDrawLib::MeasureLabel(p.dc, kLabel, 0, &w, &h);
        EXPECT_GT(w, 40);
        EXPECT_GT(h, 5);
    }
    TextDrawLib::DeleteMemBitmap(b);

    // A bare name is looked for in the program's own folder only.
    EXPECT_FALSE(TextDrawLib::Load("no_such_renderer.dll"));
}

TEST(TextDrawLib, RendererWithoutMeasuringIsNotBound)
{
    // This stub lacks TGetTextSize, the export that Load binds last, so Load fails at its final
    // step with the other required functions already set.
    std::string stub = TestBinDir() + "glyphkit_partial.dll";
    ASSERT_NE(GetFileAttributesA(stub.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(TextDrawLib::Load(stub.c_str()));
    EXPECT_FALSE(TextDrawLib::IsBound());
    ASSERT_NE(TextDrawLib::Module(), nullptr);  // stays loaded, its functions stay bound
    EXPECT_NE(TTextDraw, nullptr);
    EXPECT_NE(TCreateBitmap, nullptr);
    EXPECT_EQ(TGetTextSize, nullptr);
    EXPECT_TRUE(TextDrawLib::TextDraw(nullptr, 0, 0, "x", 1));  // still calls through
    typedef LONG (*CountFn)();
    CountFn count = (CountFn)(void*)GetProcAddress(TextDrawLib::Module(), "StubDrawCount");
    ASSERT_NE(count, nullptr);
    // Taken after the direct TextDraw call above, so that only drawing done by DrawLabel could
    // change the count.
    LONG before = count();
    // Users test the flag: labels go to the platform, not to the stub.
    Picture p(PlainSection());
    EXPECT_TRUE(TextDrawLib::DrawLabel(p.dc, 5, 30, kLabel, 0));
    EXPECT_EQ(count(), before);
    EXPECT_GT(p.Inked(), 30);
    DeleteObject(p.bmp);
}

TEST(TextDrawLib, WithTheLibraryTextIsDrawnByTheRenderer)
{
    tolvatest::ProgramFolder prog;
    ASSERT_TRUE(prog.CopyIn(tolvatest::BuiltProgramDir() + "glyphkit.dll", "glyphkit.dll"));
    std::string font = FontFile("LiberationSans-Regular.ttf");
    ASSERT_FALSE(font.empty());
    ASSERT_TRUE(prog.CopyIn(font, "sys\\Fonts\\LiberationSans-Regular.ttf"));
    ASSERT_TRUE(TextDrawLib::Load((prog / "glyphkit.dll").c_str()));
    EXPECT_TRUE(TextDrawLib::IsBound());
    // Load does not check these seven exports, so a missing one would show only here.
    for (void* f : {(void*)TDrawText, (void*)TDrawInBuff, (void*)TDrawTextInBuff, (void*)TDrawFromBuff,
                    (void*)TSetFont, (void*)TGetBitmap, (void*)TDrawTextInBitmap})
        EXPECT_NE(f, nullptr);
    EXPECT_TRUE(TextDrawLib::SetFont("Liberation Sans", 0, 16, 0));

    HDC screen = GetDC(nullptr);
    HBITMAP b = TextDrawLib::CreateMemBitmap(screen, 200, 40);
    ReleaseDC(nullptr, screen);
    ASSERT_NE(b, nullptr);
    DIBSECTION ds;
    // GetObject fills a whole DIBSECTION only for a DIB section; an ordinary compatible bitmap
    // gives the smaller BITMAP size, so this rules out the fallback.
    ASSERT_EQ(GetObjectA(b, sizeof ds, &ds), (int)sizeof ds);  // the renderer's own section
    {
        Picture p(b);
        int w = 0, h = 0;
        TextDrawLib::GetTextSize(p.dc, 0, 0, kLabel, 0, &w, &h);
        EXPECT_GT(w, 60);
        EXPECT_GT(h, 10);
        int mw = 0, mh = 0;
        TextDrawLib::MeasureLabel(p.dc, kLabel, 0, &mw, &mh);
        // GetTextSize was given length 0 and MeasureLabel passes the counted length, so equal
        // results also show that the renderer takes 0 as the whole string.
        EXPECT_EQ(mw, w);
        EXPECT_EQ(mh, h);
        ASSERT_TRUE(TextDrawLib::DrawLabel(p.dc, 5, 30, kLabel, 0));
        GdiFlush();
        // Both start outside the picture: with no ink the difference is -1 - 200 = -201, which
        // cannot equal a width.
        int left = 200, right = -1;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 200; ++x)
                if (GetPixel(p.dc, x, y) != RGB(255, 255, 255)) {
                    left = x < left ? x : left;
                    right = x > right ? x : right;
                }
        // The measured width is the distance between the outer inked columns, not their number:
        // ink from column 5 to 104 measures 99.
        EXPECT_EQ(right - left, w);
    }
    // Has to come before the Load below, which unbinds the function that deletes the renderer's
    // bitmap.
    TextDrawLib::DeleteMemBitmap(b);
    // Leave the renderer before its folder goes.
    EXPECT_FALSE(TextDrawLib::Load((prog / "missing.dll").c_str()));
}
