// The text engine: faces of the fonts folder, the code page, measuring and anti-aliased drawing.
#include "ReserveMemory.h"
#include "glyph_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace glyphtest;

namespace {

// The engine is declared before the context, so it is constructed first and destroyed last.
class DrawTTFTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can use
        // g_DrawTTF without checking it.
        ASSERT_TRUE(engine.ok) << "fonts of the system are missing";
        ASSERT_EQ(engine.count, 3u);
        dc.Create(300, 120);
    }
    void UseFont(const char* face, int height, int orientation = 0)
    {
        // The new font is selected before the old one is deleted, so the context never points at a
        // deleted font.
        KDeleteObj(KSelectObject(&dc, MakeFont(face, height, orientation)));
    }
    RECT Ink(COLORREF background = 0)
    {
        RECT r;
        // With nothing drawn the rectangle is inverted, so a check that right is not less than
        // left fails on a blank picture.
        if (!dc.FindBounds(background, &r))
            r = {0, 0, -1, -1};
        return r;
    }
    EngineFixture engine;
    KDraw dc;
};

const char kCyrillic[] = "Привет, Ёж №5";

}  // namespace

TEST_F(DrawTTFTest, FacesAreFoundByFamilyAndTheSerifTwinIsTheDefault)
{
    unsigned sans = g_DrawTTF->FindFace((char*)"Liberation Sans");
    unsigned serif = g_DrawTTF->FindFace((char*)"Liberation Serif");
    unsigned dejavu = g_DrawTTF->FindFace((char*)"DejaVu Sans");
    EXPECT_NE(sans, serif);
    EXPECT_NE(sans, dejavu);
    EXPECT_STREQ(g_DrawTTF->Face(sans)->family_name, "Liberation Sans");
    // Unknown names and the platform's own serif name fall back to the default face.
    EXPECT_EQ(g_DrawTTF->FindFace((char*)"No Such Face"), serif);
    // Names are compared with case, so the lower-case spelling counts as unknown.
    EXPECT_EQ(g_DrawTTF->FindFace((char*)"liberation sans"), serif);
    EXPECT_EQ(g_DrawTTF->FindFace(nullptr), 0u);
}

TEST_F(DrawTTFTest, CopiesShareTheFacesButNotTheFaceList)
{
    unsigned sans = g_DrawTTF->FindFace((char*)"Liberation Sans");
    FT_Face face = g_DrawTTF->Face(sans);
    {
        // Both copies are destroyed at the end of this block, before the original is checked
        // again; a copy of a copy is included because it goes through the same constructor from a
        // different source.
        DrawTTF copy(*g_DrawTTF);
        DrawTTF again(copy);
        for (DrawTTF* d : {&copy, &again}) {
            ASSERT_EQ(d->FaceCount(), engine.count);
            EXPECT_EQ(d->Face(sans), face);
        }
    }
    // Had the copies taken the original's list buffer with them, a buffer of its size made now
    // would take its place and the scribble would show through the original.
    unsigned char* scribble;
    NEW_MAS(scribble, unsigned char, 5 * sizeof(FT_Face));
    ASSERT_NE(scribble, nullptr);
    memset(scribble, 0x5A, 5 * sizeof(FT_Face));
    EXPECT_EQ(g_DrawTTF->FaceCount(), engine.count);
    EXPECT_EQ(g_DrawTTF->Face(sans), face);
    DEL_MAS(scribble);
}

TEST(DrawTTFCodePage, EveryByteMapsAsWindows1251)
{
    for (int b = 1; b < 256; ++b) {
        if (b == 0x98)
            continue;  // no character in the code page
        char c = (char)b;
        wchar_t w = 0;
        // The platform's own conversion is the reference, and the flag makes it fail on an
        // undefined byte instead of substituting a character.
        ASSERT_EQ(MultiByteToWideChar(1251, MB_ERR_INVALID_CHARS, &c, 1, &w, 1), 1) << b;
        EXPECT_EQ(DrawTTF::MapCp1251((unsigned char)b), (unsigned)w) << "byte " << b;
    }
    EXPECT_EQ(DrawTTF::MapCp1251(0xB9), 0x2116u);  // №, not the Latin N
    EXPECT_EQ(DrawTTF::MapCp1251(0x96), 0x2013u);
    EXPECT_EQ(DrawTTF::MapCp1251(0xAB), 0x00ABu);
    EXPECT_EQ(DrawTTF::MapCp1251(0xB3), 0x0456u);  // Ukrainian і
    EXPECT_EQ(DrawTTF::MapCp1251(0xA2), 0x045Eu);  // Belarusian ў
}

TEST_F(DrawTTFTest, DrawnTextMatchesItsMeasuredRectangle)
{
    struct Case {
        const char* face;
        int height;
        const char* text;
    } cases[] = {{"Liberation Serif", 20, kCyrillic}, {"Liberation Sans", 14, "ул. Ленина, 15"},
                 {"DejaVu Sans", 31, "Ґанок «Ї» — і ў"}, {"Liberation Sans", 9, "Depot 7"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        dc.Create(300, 120);
        UseFont(c.face, c.height);
        KSetTextColor(&dc, RGB(255, 255, 0));
        RECT m = g_DrawTTF->GetRectText(&dc, c.text, 0);
        MSIZE s = g_DrawTTF->GetSizeText(&dc, c.text, 0);
        // The rectangle's edges are the first and last inked pixels, so a size is one less than
        // the number of pixels: ink in columns 20 to 29 measures 9.
        EXPECT_EQ(s.cx, m.right - m.left);
        EXPECT_EQ(s.cy, m.bottom - m.top);
        // This is the origin on the baseline, not the top left corner, and the measured rectangle
        // is relative to it.
        const int x = 20, y = 80;
        g_DrawTTF->DrawText(&dc, x, y, (char*)c.text);
        RECT ink = Ink();
        EXPECT_EQ(ink.left, x + m.left);
        EXPECT_EQ(ink.right, x + m.right);
        EXPECT_EQ(ink.top, y + m.top);
        EXPECT_EQ(ink.bottom, y + m.bottom);
        EXPECT_LT(m.top, 0);                      // glyphs stand above the baseline
        EXPECT_GE(s.cy, c.height / 2);
        // Anti-aliased: full yellow inside strokes and partial yellow at their edges.
        int full = 0, partial = 0;
        for (int py = ink.top; py <= ink.bottom; ++py)
            for (int px = ink.left; px <= ink.right; ++px) {
                COLORREF p = dc.GetPixel(px, py);
                if (p == RGB(255, 255, 0))
                    ++full;
                else if (p != 0) {
                    ++partial;
                    // Blending yellow over black scales red and green by the same coverage and
                    // leaves blue at 0, so other values would point to swapped channels.
                    EXPECT_EQ(GetRValue(p), GetGValue(p));
                    EXPECT_EQ(GetBValue(p), 0);
                }
            }
        EXPECT_GT(partial, 0);
        // At height 9 a stroke can be thinner than a pixel, so full coverage is not demanded
        // there.
        if (c.height >= 14) {
            EXPECT_GT(full, 0);
        }
    }
}

TEST_F(DrawTTFTest, MeasuringHonoursLengthAndIgnoresBlanks)
{
    UseFont("Liberation Sans", 20);
    // Length 0 means the whole text up to its terminator; 2 measures only the first two
    // characters.
    MSIZE whole = g_DrawTTF->GetSizeText(&dc, "Мир", 0);
    MSIZE two = g_DrawTTF->GetSizeText(&dc, "Мир", 2);
    MSIZE padded = g_DrawTTF->GetSizeText(&dc, "   Мир   ", 0);
    EXPECT_LT(two.cx, whole.cx);
    // Only ink is measured, so blanks on either side add nothing.
    EXPECT_EQ(padded.cx, whole.cx);
    EXPECT_EQ(padded.cy, whole.cy);
    for (const char* empty : {"", "    "}) {
        MSIZE e = g_DrawTTF->GetSizeText(&dc, empty, 0);
        // Text without ink is reported as -20000 both ways, so a caller must not assume that sizes
        // are positive.
        EXPECT_EQ(e.cx, -20000);
        EXPECT_EQ(e.cy, -20000);
    }
    // Number sign and Latin N are different glyphs.
    EXPECT_NE(g_DrawTTF->GetSizeText(&dc, "№", 0).cx, g_DrawTTF->GetSizeText(&dc, "N", 0).cx);
}

TEST_F(DrawTTFTest, DrawingAgainFromTheCacheGivesTheSamePixels)
{
    UseFont("Liberation Serif", 17);
    KSetTextColor(&dc, RGB(200, 30, 60));
    const char* lines[] = {"Новосибирск — Томск", "Tolvaran 12.5 km", "Ёлки № 3"};
    // Picture, font and colour are made anew on each run, leaving the glyph cache as the only
    // thing carried over.
    auto drawAll = [&]() {
        dc.Create(300, 120);
        KDeleteObj(KSelectObject(&dc, MakeFont("Liberation Serif", 17)));
        KSetTextColor(&dc, RGB(200, 30, 60));
        for (int i = 0; i < 3; ++i)
            g_DrawTTF->DrawText(&dc, 5 + i, 30 + 35 * i, (char*)lines[i]);
        return std::vector<unsigned char>(dc.GetImage(), dc.GetImage() + dc.GetLength());
    };
    // Glyphs cached earlier would make the first run render fewer or none, so the count starts
    // from an empty cache.
    g_DrawTTF->ClearCache();
    unsigned long before = g_DrawTTF->RenderedGlyphs();
    std::vector<unsigned char> first = drawAll();
    unsigned long rendered = g_DrawTTF->RenderedGlyphs() - before;
    // Without this the next comparison could hold simply because rendering was never counted.
    EXPECT_GT(rendered, 0u);
    std::vector<unsigned char> again = drawAll();
    EXPECT_EQ(g_DrawTTF->RenderedGlyphs() - before, rendered);  // nothing rendered anew
    EXPECT_EQ(first, again);
    g_DrawTTF->ClearCache();
    // Rendering from scratch must match the cached result byte for byte.
    EXPECT_EQ(drawAll(), first);
}

TEST_F(DrawTTFTest, RotatedTextRunsAlongItsAngle)
{
    dc.Create(120, 300);
    // The orientation is in tenths of a degree, so 900 turns the text to run straight up from its
    // starting point near the bottom.
    UseFont("Liberation Sans", 16, 900);
    KSetTextColor(&dc, RGB(0, 255, 0));
    g_DrawTTF->DrawText(&dc, 60, 280, (char*)"Вверх по карте");
    RECT ink = Ink();
    // Text still running across would be wider than tall; here the ink has to be more than three
    // times as tall as it is wide.
    EXPECT_GT(ink.bottom - ink.top, 3 * (ink.right - ink.left));
    EXPECT_LE(ink.bottom, 281);
    EXPECT_LE(ink.right, 65);  // only descenders reach right of the baseline
    EXPECT_LT(ink.left, 50);
}

TEST_F(DrawTTFTest, BackgroundModes)
{
    UseFont("Liberation Sans", 18);
    // Opaque: background box one pixel around the ink and a grey frame two pixels out.
    dc.Create(200, 60);
    KSetTextColor(&dc, RGB(0, 0, 0));
    KSetBkColor(&dc, RGB(0, 0, 200));
    KSetBkMode(&dc, 2);
    COLORREF pen = RGB(1, 2, 3);
    dc.SetPenColour(pen);
    RECT m = g_DrawTTF->GetRectText(&dc, "Дом", 0);
    g_DrawTTF->DrawText(&dc, 30, 40, (char*)"Дом");
    // The corner is probed from the inside out: box at 1 pixel, frame at 2, untouched picture at
    // 3. Right and bottom are themselves inked, so the same distances apply on that side.
    EXPECT_EQ(dc.GetPixel(30 + m.left - 1, 40 + m.top - 1), RGB(0, 0, 200));
    EXPECT_EQ(dc.GetPixel(30 + m.left - 2, 40 + m.top - 2), RGB(150, 150, 150));
    EXPECT_EQ(dc.GetPixel(30 + m.right + 2, 40 + m.bottom + 2), RGB(150, 150, 150));
    EXPECT_EQ(dc.GetPixel(30 + m.left - 3, 40 + m.top - 3), 0u);

    // White text: fully covered pixels would be white and are not written; edges show.
    dc.Create(200, 60);
    KSetBkMode(&dc, 1);
    KSetTextColor(&dc, RGB(255, 255, 255));
    g_DrawTTF->DrawText(&dc, 30, 40, (char*)"Дом");
    int white = 0, grey = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x) {
            COLORREF p = dc.GetPixel(x, y);
            white += p == RGB(255, 255, 255);
            grey += p != 0 && p != RGB(255, 255, 255);
        }
    EXPECT_EQ(white, 0);
    // Partly covered edge pixels must still appear, or a call that drew nothing would pass the
    // check above.
    EXPECT_GT(grey, 0);

    // Highlight over white writes nothing.
    dc.Create(200, 60);
    // The picture is made white first, so any pixel written in another colour would give
    // FindBounds something to find.
    memset(dc.GetImage(), 0xFF, dc.GetLength());
    KSetBkMode(&dc, 3);
    g_DrawTTF->DrawText(&dc, 30, 40, (char*)"Дом");
    RECT r;
    EXPECT_FALSE(dc.FindBounds(RGB(255, 255, 255), &r));
}

TEST_F(DrawTTFTest, TextPartlyOutsideThePictureIsClipped)
{
    UseFont("DejaVu Sans", 40);
    dc.Create(30, 20);
    KSetTextColor(&dc, RGB(255, 0, 0));
    // The 20 bytes after the picture are recorded before drawing and compared afterwards, so a
    // write past the last row shows up.
    std::vector<unsigned char> guard(dc.GetImage() + dc.GetLength(), dc.GetImage() + dc.GetLength() + 20);
    // The first text starts left of the picture with its baseline below the last row; the second
    // starts inside, runs over the right edge and, at this height, rises above the top.
    g_DrawTTF->DrawText(&dc, -10, 25, (char*)"ЖЖЖЖ");
    g_DrawTTF->DrawText(&dc, 20, 10, (char*)"ЖЖЖЖ");
    EXPECT_EQ(std::vector<unsigned char>(dc.GetImage() + dc.GetLength(), dc.GetImage() + dc.GetLength() + 20), guard);
    RECT ink = Ink();
    // Clipping must not drop everything: this fails if neither text left a pixel.
    EXPECT_GE(ink.right, ink.left);
}
