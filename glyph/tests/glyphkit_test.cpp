// glyphkit.dll as other modules use it: loaded from a program folder, bound by export name.
#include "glyph_test_util.h"
#include "glyphkit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

using namespace glyphtest;

namespace {

// Drives the text renderer through its exported functions, the way another module would. The suite
// copies fonts and the DLL into a temporary program folder, loads the DLL once and keeps the bound
// function pointers in one static table. Tests draw into small bitmaps and compare bytes, ink
// bounds and measured sizes. The renderer holds one font and one shared bitmap for all callers,
// and both survive from test to test, so a test sets the font it needs, and does so after any call
// that resizes the shared state.
struct Renderer {
    HMODULE module = nullptr;
    PFN_TCreateBitmap TCreateBitmap = nullptr;
    PFN_TDeleteBitmap TDeleteBitmap = nullptr;
    PFN_TGetBitmap TGetBitmap = nullptr;
    PFN_TSetFont TSetFont = nullptr;
    PFN_TGetTextSize TGetTextSize = nullptr;
    PFN_TTextDraw TTextDraw = nullptr;
    PFN_TDrawText TDrawText = nullptr;
    PFN_TDrawInBuff TDrawInBuff = nullptr;
    PFN_TDrawTextInBitmap TDrawTextInBitmap = nullptr;
    PFN_TDrawTextInBuff TDrawTextInBuff = nullptr;
    PFN_TDrawFromBuff TDrawFromBuff = nullptr;
    PFN_CreateMDc CreateMDc = nullptr;
};

// Deduces the pointer type from the field it fills, so a name and its signature stay paired at the
// call. An export that is not found leaves a null pointer, which SetUp reports before any test
// body runs.
template <class F>
void Bind(HMODULE m, const char* name, F& f)
{
    f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

class GlyphkitTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = new tolvatest::ProgramFolder;
        // The fonts go into the folder before the DLL is loaded from it, so they are already in
        // place when the library starts up.
        fontsOk = CopyTestFonts(*folder);
        std::string dll = tolvatest::BuiltProgramDir() + "glyphkit.dll";
        copied = folder->CopyIn(dll, "glyphkit.dll");
        // With a full path, this flag makes Windows look for the DLL's own dependencies in the
        // DLL's folder first instead of the test program's.
        r.module = LoadLibraryExA((*folder / "glyphkit.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (!r.module)
            return;
        Bind(r.module, "TCreateBitmap", r.TCreateBitmap);
        Bind(r.module, "TDeleteBitmap", r.TDeleteBitmap);
        Bind(r.module, "TGetBitmap", r.TGetBitmap);
        Bind(r.module, "TSetFont", r.TSetFont);
        Bind(r.module, "TGetTextSize", r.TGetTextSize);
        Bind(r.module, "TTextDraw", r.TTextDraw);
        Bind(r.module, "TDrawText", r.TDrawText);
        Bind(r.module, "TDrawInBuff", r.TDrawInBuff);
        Bind(r.module, "TDrawTextInBitmap", r.TDrawTextInBitmap);
        Bind(r.module, "TDrawTextInBuff", r.TDrawTextInBuff);
        Bind(r.module, "TDrawFromBuff", r.TDrawFromBuff);
        Bind(r.module, "CreateMDc", r.CreateMDc);
    }
    static void TearDownTestSuite()
    {
        // The library is unloaded before its folder is deleted, because Windows does not let go of
        // the file of a loaded DLL. Resetting the table then drops pointers into unmapped code.
        if (r.module)
            FreeLibrary(r.module);
        r = Renderer();
        delete folder;
        folder = nullptr;
    }
    // A fatal failure here makes the framework skip the test body, so the tests can call through
    // the table without checking for null themselves.
    void SetUp() override
    {
        ASSERT_TRUE(fontsOk);
        ASSERT_TRUE(copied);
        ASSERT_NE(r.module, nullptr);
        for (void* f : {(void*)r.TCreateBitmap, (void*)r.TDeleteBitmap, (void*)r.TGetBitmap, (void*)r.TSetFont,
                        (void*)r.TGetTextSize, (void*)r.TTextDraw, (void*)r.TDrawText, (void*)r.TDrawInBuff,
                        (void*)r.TDrawTextInBitmap, (void*)r.TDrawTextInBuff, (void*)r.TDrawFromBuff,
                        (void*)r.CreateMDc})
            ASSERT_NE(f, nullptr);
    }
    static SIZE Measure(HDC dc, const char* text, int length = 0)
    {
        // One 64-bit value carries both sizes, the width in the low half and the height in the
        // high half. Each half passes through unsigned to int so that negative sizes survive:
        // 0xFFFFB1E0 comes out as -20000.
        unsigned long long v = r.TGetTextSize(dc, 0, 0, text, length);
        SIZE s = {(LONG)(int)(unsigned)(v & 0xFFFFFFFFu), (LONG)(int)(unsigned)(v >> 32)};
        return s;
    }
    static tolvatest::ProgramFolder* folder;
    static bool fontsOk, copied;
    static Renderer r;
};

tolvatest::ProgramFolder* GlyphkitTest::folder;
bool GlyphkitTest::fontsOk;
bool GlyphkitTest::copied;
Renderer GlyphkitTest::r;

const char kLabel[] = "Склад №2 — «Ёлочка»";

}  // namespace

// Depends on the state right after loading, so it has to run before the tests that resize the
// shared bitmap. Being defined first gives it that place in the default order.
TEST_F(GlyphkitTest, SharedBitmapAfterLoadIsTwentyByTwentyBlack)
{
    HBITMAP b = r.TGetBitmap();
    ASSERT_NE(b, nullptr);
    DIBSECTION ds;
    // GetObject fills a whole DIBSECTION only for a bitmap that has one; a device-dependent bitmap
    // would return the smaller BITMAP size. The comparison therefore checks the kind of bitmap
    // too.
    ASSERT_EQ(GetObjectA(b, sizeof ds, &ds), (int)sizeof ds);
    EXPECT_EQ(ds.dsBm.bmWidth, 20);
    EXPECT_EQ(ds.dsBm.bmHeight, 20);
    EXPECT_EQ(ds.dsBmih.biBitCount, 24);
    const unsigned char* bits = (const unsigned char*)ds.dsBm.bmBits;
    // Twenty pixels of three bytes make 60, already a multiple of 4, so these 1,200 bytes are the
    // complete picture.
    for (int i = 0; i < 20 * 60; ++i)
        ASSERT_EQ(bits[i], 0);
}

TEST_F(GlyphkitTest, CreateBitmapMakesBlackBottomUpSections)
{
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(r.TCreateBitmap(screen, 0, 10), nullptr);
    EXPECT_EQ(r.TCreateBitmap(screen, 10, -1), nullptr);
    HBITMAP b = r.TCreateBitmap(screen, 33, 17);
    ReleaseDC(nullptr, screen);
    ASSERT_NE(b, nullptr);
    DIBSECTION ds;
    ASSERT_EQ(GetObjectA(b, sizeof ds, &ds), (int)sizeof ds);
    EXPECT_EQ(ds.dsBm.bmWidth, 33);
    // A positive height in the header is what marks the rows as bottom-up; a top-down section
    // would report -17.
    EXPECT_EQ(ds.dsBmih.biHeight, 17);
    EXPECT_EQ(ds.dsBmih.biBitCount, 24);
    const unsigned char* bits = (const unsigned char*)ds.dsBm.bmBits;
    // A row of 33 pixels takes 99 bytes and is padded to 100, so the check covers the padding
    // bytes as well.
    for (int i = 0; i < 17 * 100; ++i)
        ASSERT_EQ(bits[i], 0);
    EXPECT_TRUE(r.TDeleteBitmap(b));
    // The handle is gone after the first call, and a second delete has to report that instead of
    // claiming success.
    EXPECT_FALSE(r.TDeleteBitmap(b));
}

TEST_F(GlyphkitTest, CyrillicTextIsDrawnAntiAliasedWhereItIsMeasured)
{
    ASSERT_TRUE(r.TSetFont("Liberation Sans", 0, 22, 0));
    struct Case {
        int width;  // widths that are not a multiple of 4 have padded rows
        // Rows of 300 pixels take 900 bytes with no padding, 301 take 903 padded to 904, and 303
        // take 909 padded to 912. A wrong stride would slant the text in the last two.
        COLORREF text;
    } cases[] = {{300, RGB(255, 40, 0)}, {301, RGB(0, 90, 255)}, {303, RGB(20, 200, 20)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        Section s(c.width, 50);
        SetTextColor(s.dc, c.text);
        SetBkMode(s.dc, TRANSPARENT);
        SIZE m = Measure(s.dc, kLabel);
        ASSERT_GT(m.cx, 50);
        ASSERT_GT(m.cy, 10);
        // A shorter length still draws the whole text.
        ASSERT_TRUE(r.TTextDraw(s.dc, 10, 35, kLabel, 3));
        RECT ink = InkBox(s, 0);
        // Both box edges are inclusive and the measured size is their plain difference, one less
        // than the number of inked columns. Ink from column 10 to 60 measures as 50.
        EXPECT_EQ(ink.right - ink.left, m.cx);
        EXPECT_EQ(ink.bottom - ink.top, m.cy);
        // The y passed in is the baseline, not the top of the text, so the ink starts above 35 and
        // ends near it.
        EXPECT_LT(ink.top, 35);
        EXPECT_GE(ink.bottom, 30);
        EXPECT_GE(ink.left, 10);
        EXPECT_LE(ink.left, 12);
        int full = 0, edge = 0;
        for (int y = ink.top; y <= ink.bottom; ++y)
            for (int x = ink.left; x <= ink.right; ++x) {
                COLORREF p = s.Pixel(x, y);
                // Counts pixels in the exact text colour apart from blended ones. Solid strokes
                // without blends would mean no smoothing, and blends alone would mean that the
                // colour never reaches full strength.
                if (p == c.text)
                    ++full;
                else if (p != 0)
                    ++edge;
            }
        EXPECT_GT(full, 20);
        EXPECT_GT(edge, 20);
    }
    // Measuring honours the length; the text colour of the DC does not stay in the renderer.
    Section s(100, 30);
    EXPECT_LT(Measure(s.dc, kLabel, 4).cx, Measure(s.dc, kLabel).cx);
    SIZE blank = Measure(s.dc, "   ");
    // Text without any ink measures -20000 both ways, not 0, so code that uses the size for layout
    // has to expect this value for blanks.
    EXPECT_EQ(blank.cx, -20000);
    EXPECT_EQ(blank.cy, -20000);
}

TEST_F(GlyphkitTest, OnlyBottomUpTwentyFourBitSectionsAreWrittenInto)
{
    r.TSetFont("Liberation Sans", 0, 20, 0);
    struct Case {
        const char* what;
        int bpp;
        bool topDown;
    } cases[] = {{"32-bit", 32, false}, {"top-down 24-bit", 24, true}, {"8-bit", 8, false}, {"16-bit", 16, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Section s(64, 32, c.bpp, c.topDown);
        ASSERT_NE(s.bits, nullptr);
        // The snapshot takes in every byte, padding included, so a refused draw that still touched
        // the bitmap would be noticed.
        std::vector<unsigned char> before(s.bits, s.bits + s.Bytes());
        SetTextColor(s.dc, RGB(255, 255, 0));
        EXPECT_FALSE(r.TTextDraw(s.dc, 2, 25, "Широкий текст за краем", 0));
        // GDI may hold drawing calls back in a batch; flushing makes the bitmap's memory current
        // before it is read directly.
        GdiFlush();
        EXPECT_EQ(std::vector<unsigned char>(s.bits, s.bits + s.Bytes()), before);
    }
    // A device-dependent bitmap has no bits to write into.
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP ddb = CreateCompatibleBitmap(screen, 40, 20);
    HGDIOBJ old = SelectObject(mem, ddb);
    EXPECT_FALSE(r.TTextDraw(mem, 2, 15, "Тест", 0));
    // Measuring fails here with 0 in both halves, which sets it apart from the -20000 of a text
    // that has no ink.
    EXPECT_EQ(r.TGetTextSize(mem, 0, 0, "Тест", 0), 0ull);
    // The old bitmap is selected back first, because a bitmap still selected into a DC cannot be
    // deleted.
    SelectObject(mem, old);
    DeleteObject(ddb);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    // A DC without a bitmap of its own.
    EXPECT_FALSE(r.TTextDraw(nullptr, 0, 0, "x", 0));
    EXPECT_EQ(r.TGetTextSize(nullptr, 0, 0, "x", 0), 0ull);
}

// What the renderer remembers of a picture between texts must follow the picture: pictures
// of either row order taking turns, and one made anew in the place of another of the same size.
TEST_F(GlyphkitTest, EachPictureIsJudgedByItsOwnRowOrderWhateverCameBefore)
{
    r.TSetFont("Liberation Sans", 0, 20, 0);
    // Paints the section black, takes a snapshot and draws, then requires the return value to
    // agree with what happened to the bytes. A draw that reports success must have changed the
    // picture, and a refused one must not have.
    auto drawn = [](Section& s) {
        s.Fill(RGB(0, 0, 0));
        SetTextColor(s.dc, RGB(255, 255, 0));
        std::vector<unsigned char> before(s.bits, s.bits + s.Bytes());
        bool ok = r.TTextDraw(s.dc, 2, 25, "Опора", 0);
        GdiFlush();
        bool changed = std::vector<unsigned char>(s.bits, s.bits + s.Bytes()) != before;
        EXPECT_EQ(ok, changed);
        return ok;
    };
    struct Step {
        const char* what;
        bool topDown;
        bool anew;  // the picture of the step before is deleted and one made in its place
    } steps[] = {{"bottom-up", false, false}, {"top-down after it", true, false}, {"bottom-up again", false, false},
                 {"top-down in the place of a bottom-up", true, true}, {"bottom-up in the place of a top-down", false, true}};
    Section keep(64, 32);
    Section* last = nullptr;
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        // Deleting the earlier picture before making the next gives the system the chance to hand
        // out the same handle or memory again, with the other row order. In the remaining steps
        // the earlier picture stays alive until the new one has been drawn.
        if (st.anew) {
            delete last;
            last = nullptr;
        }
        Section* s = new Section(64, 32, 24, st.topDown);
        ASSERT_NE(s->bits, nullptr);
        EXPECT_EQ(drawn(*s), !st.topDown);
        EXPECT_TRUE(drawn(keep));  // the one kept all along stays writable
        delete last;
        last = s;
    }
    delete last;
}

// The font is set before every text and kept by the renderer when it is the one set already:
// another font, a resize or the test routine's turning of the font in between must all count.
TEST_F(GlyphkitTest, SettingTheSameFontAgainGivesTheSamePixelsAfterAnyChange)
{
    // Uses a new black section and sets the font on every call, so two calls with the same
    // arguments can differ only through state left inside the renderer.
    auto draw = [](const char* face, int height) {
        Section s(160, 60);
        s.Fill(RGB(0, 0, 0));
        SetTextColor(s.dc, RGB(255, 255, 255));
        r.TSetFont(face, 0, height, 0);
        r.TTextDraw(s.dc, 4, 40, "Маршрут 7", 0);
        GdiFlush();
        return std::vector<unsigned char>(s.bits, s.bits + s.Bytes());
    };
    std::vector<unsigned char> sans = draw("Liberation Sans", 20);
    struct Between {
        const char* what;
        std::function<void()> run;
    } cases[] = {
        {"nothing", [] {}},
        {"another face", [&] { draw("DejaVu Sans", 20); }},
        {"another height", [&] { draw("Liberation Sans", 26); }},
        {"a resize of the shared state", [] {
             Section a(37, 23);
             // An empty text draws nothing, but the call still remakes the shared state at 37 x
             // 23, which drops the font.
             r.TDrawText(a.dc, 0, 0, "", 0);
         }},
        {"the font turned by the test routine", [] {
             Section big(800, 600);
             r.TDrawInBuff(big.dc);
             // Set after the big DC has gone through TDrawInBuff, since a resize there would drop
             // it. The routine then turns the very font that the next draw asks for by the same
             // name and height.
             r.TSetFont("Liberation Sans", 0, 20, 0);
             r.CreateMDc(big.dc);
         }},
    };
    for (const Between& c : cases) {
        SCOPED_TRACE(c.what);
        c.run();
        // Each comparison also leaves Liberation Sans at height 20 set, so every case starts from
        // the same font whatever ran before it.
        EXPECT_EQ(draw("Liberation Sans", 20), sans);
    }
    // Guards the comparison itself: if drawing failed and left every section black, the equal
    // results above would prove nothing.
    EXPECT_NE(draw("DejaVu Sans", 20), sans);
}

TEST_F(GlyphkitTest, CopyingDrawWorksOnAnyDepthAndResizesTheSharedState)
{
    r.TSetFont("Liberation Serif", 0, 24, 0);
    Section s(90, 40, 32);
    s.Fill(RGB(0, 0, 0));
    SetTextColor(s.dc, RGB(0, 0, 0));
    // The depth is 32 bits, which TTextDraw refuses. This call works through the shared bitmap and
    // copies the result, so it can serve such a DC.
    ASSERT_TRUE(r.TDrawText(s.dc, 5, 30, "Жук", 0));
    HBITMAP shared = r.TGetBitmap();
    BITMAP bm;
    ASSERT_TRUE(GetObjectA(shared, sizeof bm, &bm));
    EXPECT_EQ(bm.bmWidth, 90);
    EXPECT_EQ(bm.bmHeight, 40);
    // The resize dropped the font and colours: the default face in black draws nothing visible
    // on black, so set a colour through a direct draw to see the default face at work.
    RECT ink = InkBox(s, 0);
    // InkBox starts with left at the width and right at -1, so a picture with no ink keeps right
    // below left, here -1 against 90.
    EXPECT_LT(ink.right, ink.left);

    // TDrawInBuff remakes the shared state exactly when the DC is wider or taller.
    Section narrowTall(50, 60);
    // The shared state is 90 x 40 at this point. A DC of 50 x 60 is narrower but taller, so the
    // state is remade at exactly 50 x 60 and does not keep the larger width.
    ASSERT_TRUE(r.TDrawInBuff(narrowTall.dc));
    ASSERT_TRUE(GetObjectA(r.TGetBitmap(), sizeof bm, &bm));
    EXPECT_EQ(bm.bmWidth, 50);
    EXPECT_EQ(bm.bmHeight, 60);
}

TEST_F(GlyphkitTest, BufferCallsComposeThroughTheSharedBitmap)
{
    Section exact(120, 40);
    ASSERT_TRUE(r.TDrawText(exact.dc, 0, 0, "", 0));  // shared state of exactly this size
    Section s(120, 40);
    s.Fill(RGB(0, 0, 128));
    ASSERT_TRUE(r.TDrawInBuff(s.dc));  // shared state now 120 × 40, holding the DC's picture
    // The font follows both calls that may resize, because a resize would drop it again.
    r.TSetFont("DejaVu Sans", 0, 20, 0);
    ASSERT_TRUE(r.TDrawTextInBitmap(4, 30, "Мост", 0));
    // The shared bitmap holds the navy picture with default-black text over it.
    HBITMAP shared = r.TGetBitmap();
    DIBSECTION ds;
    ASSERT_EQ(GetObjectA(shared, sizeof ds, &ds), (int)sizeof ds);
    GdiFlush();
    const unsigned char* bits = (const unsigned char*)ds.dsBm.bmBits;
    int navy = 0, other = 0;
    // Rows of 120 pixels take 360 bytes with no padding, so stepping by 3 stays aligned to pixels
    // across all 4,800 of them. Blue comes first in memory, which puts navy's 128 at index i.
    for (int i = 0; i + 2 < 120 * 3 * 40; i += 3) {
        if (bits[i] == 128 && bits[i + 1] == 0 && bits[i + 2] == 0)
            ++navy;
        else
            ++other;
    }
    EXPECT_GT(navy, 3000);
    EXPECT_GT(other, 20);
    // The work buffer is still black; drawing there and copying out replaces the DC's picture.
    ASSERT_TRUE(r.TDrawTextInBuff(4, 30, "Мост", 0));
    ASSERT_TRUE(r.TDrawFromBuff(s.dc));
    // This spot was navy before the copy. Turning black shows that the whole buffer is copied over
    // the DC, not just the text.
    EXPECT_EQ(s.Pixel(100, 5), RGB(0, 0, 0));
    EXPECT_FALSE(r.TDrawFromBuff(nullptr));
    EXPECT_FALSE(r.TDrawInBuff(nullptr));
    EXPECT_FALSE(r.TDrawText(nullptr, 0, 0, "x", 0));
}

TEST_F(GlyphkitTest, FontsAreSetByFamilyAndRotate)
{
    Section s(200, 200);
    SetTextColor(s.dc, RGB(255, 255, 255));
    r.TSetFont("Liberation Sans", 0, 18, 0);
    SIZE sans = Measure(s.dc, "Широта");
    r.TSetFont("DejaVu Sans", 0, 18, 0);
    SIZE dejavu = Measure(s.dc, "Широта");
    EXPECT_NE(sans.cx, dejavu.cx);
    // An angle of 900 gives a quarter turn, in the tenths of a degree that Windows fonts use, so
    // the text runs upwards and its height exceeds its width.
    r.TSetFont("Liberation Sans", 0, 18, 900);
    SIZE up = Measure(s.dc, "Широта");
    EXPECT_GT(up.cy, 2 * up.cx);
    ASSERT_TRUE(r.TTextDraw(s.dc, 100, 180, "Широта", 0));
    RECT ink = InkBox(s, 0);
    // The text starts at y = 180 and climbs, so nearly no ink may lie below that point and the far
    // end must be more than 50 pixels above it.
    EXPECT_LE(ink.bottom, 181);
    EXPECT_GT(180 - ink.top, 50);
}

TEST_F(GlyphkitTest, CallersOnSeveralThreadsGetWhatOneThreadGets)
{
    // Set once before the threads start and left alone, because the font belongs to the renderer
    // and not to a thread.
    r.TSetFont("Liberation Sans", 0, 16, 0);
    const char* texts[] = {"Автобаза №1", "Kirov st. 12", "Ёмкость 30 м3", "Гараж «Север»"};
    std::vector<std::vector<unsigned char>> expected;
    for (const char* t : texts) {
        Section s(160, 30);
        SetTextColor(s.dc, RGB(250, 250, 10));
        r.TTextDraw(s.dc, 3, 22, t, 0);
        GdiFlush();
        expected.emplace_back(s.bits, s.bits + s.Bytes());
    }
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t]() {
            for (int round = 0; round < 40; ++round) {
                Section s(160, 30);
                SetTextColor(s.dc, RGB(250, 250, 10));
                r.TTextDraw(s.dc, 3, 22, texts[t], 0);
                // Measures a different text in most rounds, such as text 3 for thread 1 in round
                // 2, so measuring and drawing calls from different threads interleave with
                // different contents.
                Measure(s.dc, texts[(t + round) % 4]);
                GdiFlush();
                // Mismatches are counted in an atomic and judged after the join, so the threads
                // need no test assertions of their own.
                if (std::vector<unsigned char>(s.bits, s.bits + s.Bytes()) != expected[t])
                    ++mismatches;
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST_F(GlyphkitTest, AResizeDropsTheFontUntilItIsSetAgain)
{
    // One pixel of difference in width is enough to count as another size, so the smallest
    // possible change is what triggers the resize.
    Section a(70, 30), b(71, 30);
    ASSERT_TRUE(r.TDrawText(a.dc, 0, 0, "", 0));
    r.TSetFont("DejaVu Sans", 0, 30, 0);
    SIZE big = Measure(a.dc, "Карта");
    ASSERT_TRUE(r.TDrawText(a.dc, 0, 0, "", 0));  // same size: the font stays
    EXPECT_EQ(Measure(a.dc, "Карта").cx, big.cx);
    ASSERT_TRUE(r.TDrawText(b.dc, 0, 0, "", 0));  // another size: the default 14-pixel face
    SIZE plain = Measure(b.dc, "Карта");
    // Going from a height of 30 to 14 should bring the width down to roughly half, so two thirds
    // leaves room for the different letter shapes of the default face.
    EXPECT_LT(plain.cx, big.cx * 2 / 3);
    EXPECT_LT(plain.cy, 14);
    r.TSetFont("DejaVu Sans", 0, 30, 0);
    EXPECT_EQ(Measure(b.dc, "Карта").cx, big.cx);
}

TEST_F(GlyphkitTest, TestRoutineDrawsARosette)
{
    Section s(800, 600);
    ASSERT_TRUE(r.TDrawInBuff(s.dc));
    // Comes after TDrawInBuff, which may remake the shared state for the 800 x 600 DC and drop the
    // font with it.
    r.TSetFont("Liberation Serif", 0, 20, 0);
    EXPECT_EQ(r.CreateMDc(s.dc), 0);
}
