/*
 * Draws small maps built in code onto a canvas and reads the pixels back, to pin down how style
 * files, layers, objects, labels and the vehicle icon behave. The usual path is a MapFixture
 * filled through Layer and Obj, then Load, then Draw, then checks by At or Count. The fixture
 * shows 1000 map units on 200 pixels, 5 units a pixel, with y growing upwards on the map and
 * downwards on the canvas; f.At takes map units, f.canvas.At takes pixels. Where another scale is
 * needed, the view is set on the drawer by hand before SetParam and DrawLayers. The fake clock is
 * shared state and is reset before use.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bitandbru.h"
#include "drawmaplayers.h"
#include "drawtest.h"
#include "vectorpicture.h"

using namespace drawtest;

namespace {

const COLORREF kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255), kGreen = RGB(0, 160, 0);
// White is also what the canvas is cleared to, so a white pixel means that nothing was drawn
// there.
const COLORREF kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0);

// One colour throughout, so a single pixel tells which pattern was used.
std::vector<uint8_t> Solid(int w, int h, COLORREF c) {
    return Dib24(w, h, [c](int, int) { return c; });
}

// --- Style file ----------------------------------------------------------------------------------

TEST(StyleFile, EntriesBecomePatternsByPosition) {
    // The number of a pattern is its place in the file, so a bad entry must not move the ones
    // after it. The cases vary the stated count, the entries and the damage, and compare how many
    // numbers were given out.
    tolvatest::ProgramFolder dir;
    struct Case {
        const char* what;
        std::string bytes;
        // Counts the numbers given out, not the usable brushes: an entry without a brush is
        // included.
        int loaded;
    };
    std::vector<uint8_t> e8 = Solid(8, 8, kRed), e16 = Solid(16, 4, kBlue), e4 = Solid(4, 12, kGreen);
    std::vector<uint8_t> cut = Solid(8, 8, kRed);
    // The pixels of 8 x 8 at 24 bits take 8 * 24 = 192 bytes, of which 182 are left.
    cut.resize(cut.size() - 10);  // header says more bits than the entry holds
    // Half of the 40 bytes of a BITMAPINFOHEADER.
    std::vector<uint8_t> shortHeader(20, 0);
    const Case cases[] = {
        {"count 0", StyleFile(0, {}), 0},
        {"three of three", StyleFile(3, {e8, e16, e4}), 3},
        {"count 2, three entries", StyleFile(2, {e8, e16, e4}), 2},
        {"a count no file could hold is capped by the size", StyleFile(0xFFFFFFFFu, {e8}), 1},
        {"bits past the entry keep their number without a brush", StyleFile(3, {e8, cut, e4}), 3},
        {"a header shorter than its own size", StyleFile(2, {shortHeader, e16}), 2},
        {"only the count's first bytes", std::string("\x03\x00", 2), 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(dir.Write("0001.res", c.bytes));
        // A new set for each case, so nothing loaded by the case before can hide a failure.
        BitAndBru set;
        EXPECT_EQ(c.loaded, set.LoadResFile((dir / "0001.res").c_str())) << c.what;
        EXPECT_EQ((uint32_t)c.loaded, set.KolBrush) << c.what;
        // The first index behind the set answers null, also for an empty set, where that index is
        // 0.
        EXPECT_EQ(nullptr, set.GetBrush(set.KolBrush)) << c.what;
    }

    ASSERT_TRUE(dir.Write("0001.res", StyleFile(3, {e8, cut, e4})));
    BitAndBru set;
    ASSERT_EQ(3, set.LoadResFile((dir / "0001.res").c_str()));
    // Two kinds of missing brush are told apart here: a refused entry still has a record whose Br
    // is null, while an index behind the set has no record at all.
    EXPECT_NE(nullptr, set.GetBrush(0)->Br);
    EXPECT_EQ(nullptr, set.GetBrush(1)->Br) << "refused, but pattern 2 is still pattern 2";
    EXPECT_EQ(4, set.GetBrush(2)->Width);
    EXPECT_EQ(12, set.GetBrush(2)->Height);
    EXPECT_NE(nullptr, set.GetBrush(2)->Br);
    // Loading again replaces the set.
    ASSERT_TRUE(dir.Write("0001.res", StyleFile(1, {e16})));
    EXPECT_EQ(1, set.LoadResFile((dir / "0001.res").c_str()));
    EXPECT_EQ(16, set.GetBrush(0)->Width);
    // Index 1 existed in the set of three, so null shows that the old records are gone and were
    // not merely overwritten from the front.
    EXPECT_EQ(nullptr, set.GetBrush(1));
}

// Guards the row length of a bitmap whose width is not a multiple of 4. The pattern is a vertical
// stripe, since rows read with the wrong length would start at a different column each time and
// turn the stripe into a slant.
TEST(StyleFile, EightBitPatternWithoutStatedSizeKeepsItsRows) {
    // 6 x 4 pixels of 8 bits: rows of 8 bytes with padding, no stated image size; colour 1
    // (blue) in column 0, colour 0 (red) elsewhere.
    BITMAPINFOHEADER bh = {};
    bh.biSize = sizeof(bh);
    bh.biWidth = 6;
    bh.biHeight = 4;
    bh.biPlanes = 1;
    bh.biBitCount = 8;
    // Two colours are stated, so the pixel bytes begin after 8 bytes of colour table and not after
    // the 1024 of a full one.
    bh.biClrUsed = 2;
    std::vector<uint8_t> e((const uint8_t*)&bh, (const uint8_t*)&bh + sizeof(bh));
    // Stored low byte first as 00 00 FF 00, which is blue, green, red, reserved. A COLORREF has
    // red in the low byte instead, so kRed would not do here.
    Put32(e, 0x00FF0000);  // red as an RGBQUAD
    Put32(e, 0x000000FF);  // blue
    for (int row = 0; row < 4; ++row)
        for (int x = 0; x < 8; ++x) e.push_back(x == 0 ? 1 : 0);
    MapFixture f;
    ASSERT_TRUE(f.dir.Write("0001.res", StyleFile(1, {e})));
    ASSERT_EQ(1, f.draw->SetFileRes((f.dir / "0001.res").c_str()));
    int l = f.Layer(13, {Range(255, 0, {Pattern(0), Pen(5, 1, 0)})});
    f.Obj(l, MapFixture::Box(0, 0, 1000, 1000));
    ASSERT_TRUE(f.Load());
    ASSERT_TRUE(f.Draw());
    // Every sixth column is blue, on every row alike.
    for (int y = 10; y < 14; ++y) {
        // Twelve columns are two whole periods of the 6-pixel pattern, so 2 blue and 10 red come
        // out wherever the pattern starts. The four rows cover the pattern's full height.
        int blue = f.canvas.Count(kBlue, 12, y, 24, y + 1);
        EXPECT_EQ(2, blue) << "row " << y;
        EXPECT_EQ(10, f.canvas.Count(kRed, 12, y, 24, y + 1)) << "row " << y;
    }
}

// An entry's length is what leads to the next entry, so one that runs past the file leaves nothing
// to go on with. Damage inside a correct length, as in the cases above, costs just the brush.
TEST(StyleFile, EntryRunningPastTheFileEndsTheReading) {
    tolvatest::ProgramFolder dir;
    std::string bytes = StyleFile(3, {Solid(8, 8, kRed), Solid(8, 8, kBlue)});
    // The second entry's length claims 1000 bytes more than the file has.
    uint32_t first = 4 + (uint32_t)Solid(8, 8, kRed).size();
    uint32_t claimed = (uint32_t)Solid(8, 8, kBlue).size() + 1000;
    // The count takes 4 bytes and the first entry, with its own length field, takes first bytes,
    // so the second length stands at 4 + first.
    memcpy(&bytes[4 + first], &claimed, 4);
    ASSERT_TRUE(dir.Write("0001.res", bytes));
    BitAndBru set;
    // The broken entry gets no number, although the file states a count of 3.
    EXPECT_EQ(1, set.LoadResFile((dir / "0001.res").c_str()));
}

TEST(StyleFile, MissingFileIsNotCreated) {
    tolvatest::ProgramFolder dir;
    std::string path = dir / "SYS\\0001.res";
    BitAndBru set;
    // Neither the folder nor the file exists, and a null path is answered in the same way, with 0
    // patterns.
    EXPECT_EQ(0, set.LoadResFile(path.c_str()));
    EXPECT_EQ(0, set.LoadResFile(nullptr));
    DrawMapLayers* d = new DrawMapLayers;
    EXPECT_EQ(0, d->SetFileRes((dir / "0001.res").c_str()));
    // With nothing loaded the drawer holds no pattern set, so Bru is null and not an empty set.
    EXPECT_EQ(nullptr, d->Bru);
    delete d;
    // GetFileAttributesA fails for a file that is not there, so this would catch an open mode that
    // creates the file.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((dir / "0001.res").c_str()))
        << "loading only reads";
}

// --- Style items and point kinds -----------------------------------------------------------------

TEST(LayerDrawing, FillAndPenItems) {
    MapFixture f;
    int areas = f.Layer(13, {Range(255, 0, {Fill(kBlue), Pen(0, 1, kRed)})});
    f.Obj(areas, MapFixture::Box(100, 100, 400, 400));
    // Pen style 0 is the solid GDI pen and 5 the null pen, which draws nothing. Its red is given
    // so that an outline drawn by mistake would show.
    int noOutline = f.Layer(13, {Range(255, 0, {Fill(kGreen), Pen(5, 1, kRed)})});
    f.Obj(noOutline, MapFixture::Box(600, 100, 900, 400));
    int lines = f.Layer(12, {Range(255, 0, {Pen(0, 3, kRed)})});
    f.Obj(lines, {MakeSPoint(100, 700), MakeSPoint(900, 700)});
    int hidden = f.Layer(12, {Range(255, 0, {Pen(5, 3, kBlue)})});
    f.Obj(hidden, {MakeSPoint(100, 900), MakeSPoint(900, 900)});
    ASSERT_TRUE(f.Load());
    ASSERT_TRUE(f.Draw());
    EXPECT_EQ(kBlue, f.At(250, 250)) << "filled with item 1";
    // x = 100 is the left edge of the area, halfway up it, so this pixel belongs to the outline
    // and not to the fill.
    EXPECT_EQ(kRed, f.canvas.At(MapFixture::Px(100), MapFixture::Py(250))) << "outlined by item 2";
    EXPECT_EQ(kGreen, f.At(750, 250));
    // The area covers pixels 120 to 180 both ways, so the window takes in its whole border with 5
    // pixels to spare.
    EXPECT_EQ(0, f.canvas.Count(kRed, 115, 115, 185, 185)) << "null pen: no outline";
    EXPECT_EQ(kRed, f.At(500, 700)) << "a line in its pen";
    // y = 900 is pixel row 20, in the middle of the window.
    EXPECT_EQ(0, f.canvas.Inked(10, 15, 190, 25)) << "a line under a null pen is not drawn";
    EXPECT_EQ(kWhite, f.At(500, 500));
}

TEST(LayerDrawing, EachPointKindWhereItMustBe) {
    struct Case {
        uint16_t kind;
        // Canvas pixels, so a negative dy lies above the point.
        int dx, dy;        // a pixel of the symbol, from the point
        COLORREF colour;
        int ox, oy;        // a pixel outside it
    };
    // The two pixels of a case bracket the symbol's size or side. For kind 4 the half side is 8,
    // so 7 is inside and 10 outside; kind 6 is inked 3 pixels right of the point and blank 3
    // pixels left of it. Kind 3 comes out black although the layer's fill is blue.
    const Case cases[] = {
        {1, 3, 0, kBlue, 6, 0},     // circle of 9 pixels
        {2, 0, 6, kBlue, 0, -10},   // triangle pointing up
        {3, 2, 2, kBlack, 4, 0},    // 6 x 6 vertex square
        {4, 7, 7, kBlue, 10, 0},    // 16 x 16 square
        {6, 3, -10, kBlue, -3, -10},// flag to the right of its pole
        {7, 5, -11, kBlue, -4, -11},// pennant
    };
    for (const Case& c : cases) {
        MapFixture f;
        // The null pen keeps an outline from colouring the pixels that are checked.
        int l = f.Layer(17, {Range(255, 0, {Fill(kBlue), Pen(5, 1, 0), Kind(c.kind)})});
        f.Obj(l, {MakeSPoint(500, 500)});
        ASSERT_TRUE(f.Load());
        ASSERT_TRUE(f.Draw());
        int x = MapFixture::Px(500), y = MapFixture::Py(500);
        EXPECT_EQ(c.colour, f.canvas.At(x + c.dx, y + c.dy)) << "kind " << c.kind;
        EXPECT_EQ(kWhite, f.canvas.At(x + c.ox, y + c.oy)) << "kind " << c.kind;
    }
}

TEST(LayerDrawing, VehicleAndPatternPointKinds) {
    MapFixture f;
    ASSERT_TRUE(f.dir.Write("0001.res", StyleFile(1, {Solid(10, 20, kGreen)})));
    ASSERT_EQ(1, f.draw->SetFileRes((f.dir / "0001.res").c_str()));
    int car = f.Layer(17, {Range(255, 0, {Kind(8)})});
    f.Obj(car, {MakeSPoint(250, 500)});
    int pent = f.Layer(17, {Range(255, 0, {Pattern(0), Pen(5, 1, 0), Kind(5)})});
    f.Obj(pent, {MakeSPoint(750, 500)});
    // The file holds pattern 0 alone, so number 7 has no brush. Unlike an area, which falls back
    // to a solid colour, this kind is left out.
    int none = f.Layer(17, {Range(255, 0, {Pattern(7), Pen(5, 1, 0), Kind(5)})});
    f.Obj(none, {MakeSPoint(500, 200)});
    ASSERT_TRUE(f.Load());
    ASSERT_TRUE(f.Draw());
    // The car at divisor 2 turned a quarter: its blue body lies across the point, front at +x.
    int x = MapFixture::Px(250), y = MapFixture::Py(500);
    // Upright at divisor 1 the front reaches at least 18 pixels from the centre, so at divisor 2 a
    // pixel 8 away is still on the body.
    EXPECT_EQ(RGB(255, 0, 0), f.canvas.At(x + 8, y)) << "body colour 0x0000FF";
    EXPECT_EQ(kWhite, f.canvas.At(x, y - 12)) << "turned: not 20 pixels tall any more";
    // The pentagon filled with the pattern, 5 pixels above the point.
    int px = MapFixture::Px(750), py = MapFixture::Py(500);
    EXPECT_EQ(kGreen, f.canvas.At(px, py - 4));
    // The window spans the place around the third point where the symbol would stand, 25 pixels up
    // and 12 to either side.
    EXPECT_EQ(0, f.canvas.Inked(MapFixture::Px(500) - 12, MapFixture::Py(200) - 25,
                                MapFixture::Px(500) + 12, MapFixture::Py(200) + 5))
        << "kind 5 without that pattern draws nothing";
}

TEST(LayerDrawing, PatternBrushFromTheStyleFile) {
    MapFixture f;
    // A 2 x 2 checker of red and blue pixels as pattern 1.
    auto checker = Dib24(8, 8, [](int x, int y) { return ((x + y) & 1) ? kRed : kBlue; });
    // The green pattern 0 makes a wrong index visible: if numbers were off by one, the area would
    // have neither red nor blue.
    ASSERT_TRUE(f.dir.Write("0001.res", StyleFile(2, {Solid(8, 8, kGreen), checker})));
    ASSERT_EQ(2, f.draw->SetFileRes((f.dir / "0001.res").c_str()));
    int l = f.Layer(13, {Range(255, 0, {Pattern(1), Pen(5, 1, 0)})});
    f.Obj(l, MapFixture::Box(100, 100, 500, 500));
    int fallback = f.Layer(13, {Range(255, 0, {Pattern(7), Pen(5, 1, 0)})});
    f.Obj(fallback, MapFixture::Box(600, 600, 900, 900));
    ASSERT_TRUE(f.Load());
    ASSERT_TRUE(f.Draw());
    int x0 = MapFixture::Px(150), y0 = MapFixture::Py(450);
    // The 40 x 40 window lies wholly inside the area, so its 1600 pixels must be one of the two
    // colours, and a one-pixel checker makes that about 800 each.
    int red = f.canvas.Count(kRed, x0, y0, x0 + 40, y0 + 40);
    int blue = f.canvas.Count(kBlue, x0, y0, x0 + 40, y0 + 40);
    EXPECT_EQ(1600, red + blue) << "the area is all pattern";
    EXPECT_NEAR(800, red, 40);
    EXPECT_NE(f.canvas.At(x0, y0), f.canvas.At(x0 + 1, y0)) << "neighbours alternate";
    // Pattern 7 of a set of 2: a solid brush whose colour value is 7.
    EXPECT_EQ((COLORREF)7, f.At(750, 750));
}

// Covers three separate conditions for a layer to appear: the level limits of the layer, its mode,
// and the range of its style that matches the level.
TEST(LayerDrawing, LevelsShowAndHideLayers) {
    MapFixture f;
    int l = f.Layer(13, {Range(255, 0, {Fill(kBlue)})}, 10, 40);
    f.Obj(l, MapFixture::Box(100, 100, 400, 400));
    // Its limits of 0 to 255 admit any level, so the mode of 0 alone keeps it off the canvas.
    int off = f.Layer(13, {Range(255, 0, {Fill(kRed)})}, 0, 255, 0);
    f.Obj(off, MapFixture::Box(600, 600, 900, 900));
    // Two ranges: the first that matches wins.
    int two = f.Layer(13, {Range(50, 0, {Fill(kGreen)}), Range(255, 0, {Fill(kRed)})});
    f.Obj(two, MapFixture::Box(600, 100, 900, 400));
    ASSERT_TRUE(f.Load());
    struct Case {
        uint8_t level;
        bool shown;
        COLORREF ranged;
    };
    // The limits 10 and 40 are themselves shown, 9 and 41 are not. For the two ranges, 9 to 41
    // fall under the first one's 50 and give green although 255 would match as well; 51 passes it
    // and gives red.
    const Case cases[] = {{9, false, kGreen}, {10, true, kGreen}, {40, true, kGreen},
                          {41, false, kGreen}, {51, false, kRed}};
    for (const Case& c : cases) {
        ASSERT_TRUE(f.Draw(c.level));
        EXPECT_EQ(c.shown ? kBlue : kWhite, f.At(250, 250)) << "level " << (int)c.level;
        EXPECT_EQ(kWhite, f.At(750, 750)) << "mode 0 is never drawn";
        EXPECT_EQ(c.ranged, f.At(750, 250)) << "level " << (int)c.level;
    }
}

// Style blocks come as raw bytes with lengths inside them, and a wrong length must not lead the
// reading beyond the block. The fixture loads a good block first, and the damaged ones are then
// put in its place.
TEST(LayerDrawing, DamagedStyleBlockDrawsNothingOfIt) {
    MapFixture f;
    int l = f.Layer(13, {Range(255, 0, {Fill(kBlue)})});
    f.Obj(l, MapFixture::Box(100, 100, 400, 400));
    ASSERT_TRUE(f.Load());
    // A range that claims more than its block, and a font item cut by its range's end.
    std::vector<uint8_t> over = Block({Range(255, 0, {Fill(kRed)})});
    // Byte 4 is the low byte of the range's own length, right after the 4-byte block length. The
    // block itself keeps its true size.
    over[4] = 200;
    std::vector<uint8_t> cut = Block({Range(255, 0, {Fill(kGreen), Font(12, 6, 0)})});
    // The full range length is the size less the 4-byte block length and the 2 bytes of this
    // field; another 40 are taken off, which cuts into the font item at the end.
    uint16_t shorter = (uint16_t)(cut.size() - 4 - 2 - 40);
    memcpy(&cut[4], &shorter, 2);
    // The block length drops by the same 40, so the range still fits its block and only the last
    // item is incomplete.
    uint32_t blockLen = (uint32_t)(cut.size() - 4 - 40);
    memcpy(&cut[0], &blockLen, 4);
    f.set.Layer[0].DpIfo = over.data();
    ASSERT_TRUE(f.Draw());
    EXPECT_NE(kRed, f.At(250, 250));
    f.set.Layer[0].DpIfo = cut.data();
    ASSERT_TRUE(f.Draw());
    EXPECT_EQ(kGreen, f.At(250, 250)) << "the items before the cut one are applied";
    // The incomplete font item has not switched labels on.
    EXPECT_EQ(0, f.draw->TextFlag);
    // The vectors are destroyed before the fixture, which must not be left with a pointer into
    // them.
    f.set.Layer[0].DpIfo = nullptr;
}

// --- Objects -------------------------------------------------------------------------------------

TEST(ObjectDrawing, AreaAroundTheViewAndTinyAreas) {
    // Two ends of the size scale: an area with no vertex in the view still has to fill it, and one
    // of a few pixels is left out. The same small area is drawn at two scales, so its size on the
    // canvas decides and not its size on the map.
    MapFixture f;
    int big = f.Layer(13, {Range(255, 0, {Fill(kBlue), Pen(5, 1, 0)})});
    f.Obj(big, {MakeSPoint(10, 10), MakeSPoint(990, 20), MakeSPoint(980, 990), MakeSPoint(20, 980)});
    int tiny = f.Layer(13, {Range(255, 0, {Fill(kRed), Pen(5, 1, 0), Kind(4)})});
    f.Obj(tiny, MapFixture::Box(500, 500, 520, 520));
    ASSERT_TRUE(f.Load());
    // Zoom into the middle: every vertex of the big area lies outside the view.
    DrawMapLayers& d = *f.draw;
    f.canvas.Clear(kWhite);
    d.Dc = f.canvas.dc;
    // 200 units on 200 pixels, one unit a pixel: map (x, y) is canvas (x - 400, 600 - y).
    d.Xmin = 400; d.Ymin = 400; d.Xmax = 600; d.Ymax = 600;
    d.Width = d.Height = 200;
    d.MapW = d.MapH = 1000;
    d.SetParam(&f.set, 100, 100, 100, 1, 1);
    ASSERT_TRUE(d.DrawLayers());
    // GDI may hold drawing calls back in a batch, so they are flushed before the canvas pixels are
    // read directly.
    GdiFlush();
    EXPECT_EQ(kBlue, f.canvas.At(20, 20)) << "the area covering the view is filled over it";
    EXPECT_EQ(kBlue, f.canvas.At(180, 180));
    // Canvas (110, 90) is map (510, 510), the middle of the small area.
    EXPECT_EQ(kRed, f.canvas.At(110, 90)) << "20 units are 20 pixels here: drawn";
    // Whole map at 5 units a pixel: the 20-unit area is 4 pixels, tiny, skipped.
    ASSERT_TRUE(f.Draw());
    // The area would be at pixels 100 to 104 across and 96 to 100 down. Its style names point kind
    // 4, but that alone does not turn it into a symbol.
    EXPECT_EQ(0, f.canvas.Count(kRed, 90, 80, 120, 110));
}

TEST(ObjectDrawing, TinyAreaOfASmallAsPointLayerIsOneSymbol) {
    MapFixture f;
    // The same area and style as the tiny one above; the added arguments, ending in 10000, are
    // what get it a symbol.
    int tiny = f.Layer(13, {Range(255, 0, {Fill(kRed), Pen(5, 1, 0), Kind(4)})}, 0, 255, 1, 10000);
    f.Obj(tiny, MapFixture::Box(500, 500, 520, 520));
    ASSERT_TRUE(f.Load());
    ASSERT_TRUE(f.Draw());
    int x = MapFixture::Px(500), y = MapFixture::Py(500);
    // The area itself is 4 pixels wide, so a red pixel 7 to the right and 7 up can come only from
    // the symbol, which reaches 8 from its centre.
    EXPECT_EQ(kRed, f.canvas.At(x + 7, y - 7)) << "a 16-pixel square at its first vertex";
}

TEST(ObjectDrawing, LineLeavingAndReenteringIsTwoRunsWithCorners) {
    MapFixture f;
    int l = f.Layer(12, {Range(255, 0, {Pen(0, 1, kRed)})});
    // Left of the view, over it above the top, down into it on the right.
    f.Obj(l, {MakeSPoint(450, 500), MakeSPoint(300, 500), MakeSPoint(300, 900), MakeSPoint(700, 900),
              MakeSPoint(700, 500), MakeSPoint(550, 500)});
    ASSERT_TRUE(f.Load());
    DrawMapLayers& d = *f.draw;
    f.canvas.Clear(kWhite);
    d.Dc = f.canvas.dc;
    d.Xmin = 400; d.Ymin = 400; d.Xmax = 600; d.Ymax = 600;
    d.Width = d.Height = 200;
    d.MapW = d.MapH = 1000;
    d.SetParam(&f.set, 100, 100, 100, 1, 1);
    // At one unit a pixel the line leaves the view from x = 450 to 400, pixels 50 to 0, and comes
    // back from 600 to 550, pixels 200 to 150, both in row 100.
    ASSERT_TRUE(d.DrawLayers());
    GdiFlush();
    EXPECT_EQ(kRed, f.canvas.At(20, 100)) << "first run";
    EXPECT_EQ(kRed, f.canvas.At(180, 100)) << "second run";
    // Had the exit and the re-entry been joined by a straight line, it would run along row 100 and
    // through this pixel.
    EXPECT_EQ(kWhite, f.canvas.At(100, 100)) << "the gap between the runs";
    EXPECT_GE(d.Shapes, 2u);
}

TEST(ObjectDrawing, PointObjectsCloserThanFourPixelsDrawOneSymbol) {
    MapFixture f;
    int l = f.Layer(17, {Range(255, 0, {Fill(kBlue), Pen(5, 1, 0), Kind(3)})});
    // The second point is 10 units, 2 pixels, from the first in both directions and is skipped;
    // the third is 20 pixels away and is drawn.
    f.Obj(l, {MakeSPoint(500, 500), MakeSPoint(510, 510), MakeSPoint(600, 500)});
    ASSERT_TRUE(f.Load());
    ASSERT_TRUE(f.Draw());
    EXPECT_EQ(36 * 2, f.canvas.Count(kBlack, 0, 0, 200, 200)) << "two 6 x 6 squares";
}

TEST(ObjectDrawing, ArrowLines) {
    MapFixture f;
    // Pen style 99 puts an arrow at the start of a segment in place of the line, and the arrow
    // takes the layer's fill.
    int l = f.Layer(12, {Range(255, 0, {Fill(kBlue), Pen(99, 1, kBlue)})});
    f.Obj(l, {MakeSPoint(100, 500), MakeSPoint(500, 500), MakeSPoint(900, 500)});
    ASSERT_TRUE(f.Load());
    ASSERT_TRUE(f.Draw());
    int y = MapFixture::Py(500);
    EXPECT_EQ(kBlue, f.canvas.At(MapFixture::Px(100) - 2, y)) << "arrow at the first start";
    EXPECT_EQ(kBlue, f.canvas.At(MapFixture::Px(500) - 2, y)) << "arrow at the second start";
    // Halfway along the first segment, where an ordinary pen would have left its colour.
    EXPECT_EQ(kWhite, f.canvas.At(MapFixture::Px(300), y)) << "no line between the arrows";
}

// --- Labels --------------------------------------------------------------------------------------

TEST(Labels, LineLabelRunsAlongItsSegment) {
    MapFixture f;
    // The pen is light grey because Dark has to see the text and not the line beneath it.
    int l = f.Layer(12, {Range(255, 0, {Pen(0, 1, RGB(200, 200, 200)), Font(14, 7, kBlack)})});
    f.Obj(l, {MakeSPoint(100, 500), MakeSPoint(900, 500)}, "улица Ленина");
    int v = f.Layer(12, {Range(255, 0, {Pen(0, 1, RGB(200, 200, 200)), Font(14, 7, kBlack)})});
    // From y = 990 down to 560, which is pixel rows 2 to 88 in column 30.
    f.Obj(v, {MakeSPoint(150, 990), MakeSPoint(150, 560)}, "Садовая");
    ASSERT_TRUE(f.Load());
    ASSERT_TRUE(f.Draw());
    int y = MapFixture::Py(500);
    EXPECT_GT(f.canvas.Dark(20, y - 10, 180, y + 10), 30)
        << "the name is written on the horizontal street";
    // The line starts at pixel 20, so the free stretch ends at 40; the window stops 2 pixels
    // before that.
    EXPECT_EQ(0, f.canvas.Dark(20, y - 10, 38, y + 10)) << "the first 20 pixels stay free";
    // Starts at column 50 to leave out the vertical street's name, which stands around column 30.
    EXPECT_EQ(0, f.canvas.Dark(50, 0, 200, y - 12)) << "nothing of it away from the line";
    EXPECT_EQ(0, f.canvas.Dark(0, y + 12, 200, 200));
    int x = MapFixture::Px(150);
    EXPECT_GT(f.canvas.Dark(x - 10, 5, x + 10, 88), 20) << "the vertical street's name runs down it";
}

TEST(Labels, RunTooShortForTheTextGetsNoLabel) {
    MapFixture f;
    int l = f.Layer(12, {Range(255, 0, {Pen(0, 1, RGB(200, 200, 200)), Font(14, 7, kBlack)})});
    // 150 units are 30 pixels. Less the 20 kept free, 10 remain for 15 characters about 7 pixels
    // wide.
    f.Obj(l, {MakeSPoint(400, 500), MakeSPoint(550, 500)}, "проспект Победы");
    ASSERT_TRUE(f.Load());
    ASSERT_TRUE(f.Draw());
    EXPECT_EQ(0, f.canvas.Dark(0, 0, 200, 200));
}

// Whether a line label fits is decided by the width of its text in its own layer's font, also
// right after a layer in another font was measured: a run 20 pixels plus the text plus a few
// gets the label, one a few pixels short of that does not.
TEST(Labels, FitIsMeasuredInTheLayersOwnFont) {
    struct Case {
        int height, width;  // the label font of the line's layer
        int extra;          // pixels of run beyond 20 plus the text's width
        bool drawn;
    };
    // The extra of 3 and of -2 lie close on both sides of the limit, so a width that is wrong by a
    // few pixels fails one of them. Both fonts are tried, so an error in either direction shows.
    const Case cases[] = {{14, 7, 3, true}, {14, 7, -2, false}, {20, 11, 3, true}, {20, 11, -2, false}};
    const COLORREF grey = RGB(200, 200, 200);
    const char* text = "Береговая";
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << "/" << c.width << " extra " << c.extra);
        MapFixture f;
        // This font has to agree with the one the drawer creates for the layer, or the width
        // measured here would not be the width it decides by.
        LOGFONTA lf = {};
        lf.lfHeight = c.height;
        lf.lfWidth = c.width;
        lf.lfWeight = 400;
        lf.lfCharSet = 204;
        lf.lfOutPrecision = 1;
        lf.lfClipPrecision = 0x20;
        lf.lfQuality = 5;
        lf.lfPitchAndFamily = 2;
        strcpy(lf.lfFaceName, "Liberation Sans");
        HFONT font = CreateFontIndirectA(&lf);
        HGDIOBJ old = SelectObject(f.canvas.dc, font);
        SIZE sz = {0, 0};
        GetTextExtentPoint32A(f.canvas.dc, text, (int)strlen(text), &sz);
        SelectObject(f.canvas.dc, old);
        DeleteObject(font);
        int run = 20 + sz.cx + c.extra;
        // Also stops the case when measuring failed, as sz.cx would still be 0.
        ASSERT_GT(sz.cx, 20);
        // The line starts at pixel 10 and the canvas is 200 wide, so a longer run would be cut by
        // the view and not by the fit.
        ASSERT_LT(run, 180);
        // A layer in the other font is measured first.
        bool small = c.height == 14;
        // Takes whichever of the two fonts the case does not use. A width or font kept from this
        // layer would be too large for one case and too small for the other.
        int other = f.Layer(12, {Range(255, 0, {Pen(0, 1, grey), Font(small ? 20 : 14, small ? 11 : 7, kBlack)})});
        f.Obj(other, {MakeSPoint(50, 150), MakeSPoint(950, 150)}, "Заводская");
        int l = f.Layer(12, {Range(255, 0, {Pen(0, 1, grey), Font(c.height, c.width, kBlack)})});
        // The run is in pixels and a pixel is 5 units, so 50 + 5 * run makes the line exactly run
        // pixels long.
        f.Obj(l, {MakeSPoint(50, 600), MakeSPoint(50 + 5 * (unsigned)run, 600)}, text);
        ASSERT_TRUE(f.Load());
        ASSERT_TRUE(f.Draw());
        int y = MapFixture::Py(600);
        // Rows 50 to 110 around the line at row 80; the other label, at row 170, stays out of the
        // count.
        int dark = f.canvas.Dark(0, y - 30, 200, y + 30);
        if (c.drawn)
            EXPECT_GT(dark, 20);
        else
            EXPECT_EQ(0, dark);
    }
}

// Line labels in more font records than the drawer keeps turned fonts for, each at its own
// slant, drawn a unit a pixel so that the rows lie far apart: each row is written as it is when
// its layer is drawn alone, and a second drawing by the same drawer and a first one by a new
// drawer give the same picture.
TEST(Labels, TurnedFontsOfManyRecordsDrawTheSamePictureAgain) {
    MapFixture f;
    const COLORREF grey = RGB(200, 200, 200);
    const int kRows = 10;
    for (int k = 0; k < kRows; ++k) {
        // Heights 11 to 15 repeat after five rows, but k / 5 raises the width from 5 to 6 then, so
        // the ten records are all different.
        int l = f.Layer(12, {Range(255, 0, {Pen(0, 1, grey), Font(11 + k % 5, 5 + k / 5, kBlack)})});
        unsigned y = 950 - 100 * (unsigned)k;  // the row's middle, 50 pixels from the next one
        // Runs from -16 for row 0 to 20 for row 9. The ends lie that far from the row's middle,
        // well inside the 45 pixels on either side that are compared.
        int rise = (k - 4) * 4;              // over the line's 900 pixels: a slant of its own
        char name[32];
        snprintf(name, sizeof(name), "Мира %d", k + 1);
        f.Obj(l, {MakeSPoint(50, y - rise), MakeSPoint(950, y + rise)}, name);
    }
    ASSERT_TRUE(f.Load());
    Canvas big(1000, 1000);
    auto draw = [&](DrawMapLayers& d) {
        big.Clear(kWhite);
        AimAtWholeMap(d, big);
        d.SetParam(&f.set, 100, 500, 500, 1, 1);
        bool ok = d.DrawLayers();
        GdiFlush();
        return ok;
    };
    // A copy, since the next drawing overwrites the canvas.
    auto picture = [&big]() { return std::vector<uint32_t>(big.bits, big.bits + big.width * big.height); };
    auto band = [&big](const std::vector<uint32_t>& p, int k) {
        // The row's middle on the map is 950 - 100 * k, which is pixel row 50 + 100 * k on a
        // canvas 1000 high; 45 rows on each side make the 90 of the band.
        int y0 = 50 + 100 * k - 45;  // the row's pixel rows
        return std::vector<uint32_t>(p.begin() + y0 * big.width, p.begin() + (y0 + 90) * big.width);
    };
    std::unique_ptr<DrawMapLayers> d(new DrawMapLayers);
    ASSERT_TRUE(draw(*d));
    std::vector<uint32_t> first = picture();
    // This drawing starts with the fonts the first one left behind, which must not change a pixel.
    ASSERT_TRUE(draw(*d));
    EXPECT_TRUE(first == picture()) << "the same drawer again";
    d.reset(new DrawMapLayers);
    ASSERT_TRUE(draw(*d));
    EXPECT_TRUE(first == picture()) << "a new drawer";
    for (int k = 0; k < kRows; ++k) {
        // Mode 0 hides a layer, so row k is left alone on the canvas, and the new drawer below has
        // no fonts from the other rows.
        for (int j = 0; j < kRows; ++j) f.set.Layer[j].Mode = j == k ? 1 : 0;
        std::unique_ptr<DrawMapLayers> alone(new DrawMapLayers);
        ASSERT_TRUE(draw(*alone));
        int y = 50 + 100 * k;
        EXPECT_GT(big.Dark(0, y - 45, 1000, y + 45), 30) << "the label of row " << k;
        EXPECT_TRUE(band(first, k) == band(picture(), k)) << "row " << k << " as drawn alone";
    }
    // All rows are shown again, as they were loaded.
    for (int j = 0; j < kRows; ++j) f.set.Layer[j].Mode = 1;
}

TEST(Labels, StackedLabelsNeverOverlap) {
    MapFixture f;
    // Three letters at width 6 take about 18 pixels by 12 rows, while the points are 16 pixels
    // apart across and 8 down, so neighbouring labels must collide both ways.
    int l = f.Layer(17, {Range(255, 0, {Fill(kBlue), Pen(5, 1, 0), Kind(3), Font(12, 6, kRed)})});
    // A grid of points 40 units (8 pixels) apart: far enough to draw, far too close for labels.
    for (unsigned y = 300; y <= 700; y += 40)
        for (unsigned x = 300; x <= 700; x += 80) f.Obj(l, {MakeSPoint(x, y)}, "дом");
    // Two areas of the same outline ask for a label at the same place, which makes the order of
    // preference visible.
    int same = f.Layer(13, {Range(255, 0, {Fill(kGreen), Pen(5, 1, 0), Font(12, 6, kRed)})});
    f.Obj(same, MapFixture::Box(50, 50, 150, 150), "первый");
    f.Obj(same, MapFixture::Box(50, 50, 150, 150), "второй");
    ASSERT_TRUE(f.Load());
    ASSERT_TRUE(f.Draw());
    DrText& t = f.draw->Txt;
    ASSERT_GT(t.LastKolText, 10);
    EXPECT_GT(t.LastWritten, 1);
    EXPECT_GT(t.LastDropped, 0);
    // A stacked label is either written or dropped, with no third outcome.
    EXPECT_EQ(t.LastKolText, t.LastWritten + t.LastDropped);
    int shown = 0;
    for (int i = 0; i < t.LastKolText; ++i) {
        // A length of 0 marks a dropped label; its entry stays in the stack, so the indices keep
        // the drawing order.
        if (t.DrTxt[i].len == 0) continue;
        ++shown;
        RECT a = t.LabelRect(t.DrTxt[i]);
        // Comparing with the earlier entries alone covers each pair once.
        for (int j = 0; j < i; ++j) {
            if (t.DrTxt[j].len == 0) continue;
            RECT b = t.LabelRect(t.DrTxt[j]);
            RECT x;
            EXPECT_FALSE(IntersectRect(&x, &a, &b)) << i << " over " << j;
        }
    }
    EXPECT_EQ(t.LastWritten, shown);
    // The two areas at one place: the first name is written, the second dropped.
    int last = t.LastKolText - 1;
    // Labels are stacked in the order their objects are drawn, and the areas belong to the last
    // layer, so theirs are the last two entries.
    EXPECT_EQ(0, t.DrTxt[last].len);
    EXPECT_STREQ("первый", t.DrTxt[last - 1].text);
    EXPECT_NE(0, t.DrTxt[last - 1].len);
}

// A style may give its label font no width (0: the face's own): the overlap test then takes the
// extent the text really has, so labels over each other are dropped and labels apart stay.
TEST(Labels, LabelsOfAFontWithoutWidthOverlapByTheirText) {
    const struct {
        const char* what;
        // 80 units are 16 pixels, less than the words are wide, and 150 units are 30 pixels, more
        // than two rows of a font 12 high.
        unsigned x1, y1, x2, y2;  // map units, 5 to a pixel
        int written, dropped;
    } cases[] = {
        {"at one place", 500, 500, 500, 500, 1, 1},
        {"side by side, nearer than the text is wide", 500, 500, 580, 500, 1, 1},
        {"one above the other, two lines apart", 500, 500, 500, 350, 2, 0},
        {"far apart", 300, 300, 700, 700, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MapFixture f;
        // The width of 0 is the point of the case: a box of letters times width would be empty,
        // and nothing would ever overlap.
        int l = f.Layer(17, {Range(255, 0, {Fill(kBlue), Pen(5, 1, 0), Kind(3), Font(12, 0, kRed)})});
        f.Obj(l, {MakeSPoint(c.x1, c.y1)}, "Магазин");
        f.Obj(l, {MakeSPoint(c.x2, c.y2)}, "Аптека");
        ASSERT_TRUE(f.Load());
        ASSERT_TRUE(f.Draw());
        DrText& t = f.draw->Txt;
        ASSERT_EQ(2, t.LastKolText);
        EXPECT_EQ(c.written, t.LastWritten);
        EXPECT_EQ(c.dropped, t.LastDropped);
        EXPECT_NE(0, t.DrTxt[0].len) << "the first one is written";
        RECT box = t.LabelRect(t.DrTxt[0]);
        // Seven letters of at least 3 pixels each, a low bound that holds for any of the usual
        // faces and still rules out an empty box.
        EXPECT_GT(box.right - box.left, 7 * 3) << "the box is the text's";
        EXPECT_GE(box.bottom - box.top, 10);
    }
}

// The faces the map styles name are the system's own; where they are missing a metric stand-in
// must take their place (the Liberation faces, which the test prefixes name as replacements),
// not whatever face the font mapper falls back on.
TEST(Labels, TheStylesFacesOrTheirStandInsAreUsed) {
    const struct {
        const char* face;
        const char* standIn;
    } faces[] = {
        {"Arial", "Liberation Sans"},
        {"Times New Roman", "Liberation Serif"},
        {"Courier New", "Liberation Mono"},
    };
    Canvas canvas(100, 40);
    for (const auto& f : faces) {
        SCOPED_TRACE(f.face);
        std::unique_ptr<DrText> t(new DrText);
        // Starts from the drawer's current font, so the fields not set below keep its values.
        _MFont font = t->Cur;
        font.lf.lfHeight = 14;
        font.lf.lfWidth = 0;
        font.lf.lfWeight = 400;
        // The bytes the style reader puts in place of the file's.
        font.lf.lfOutPrecision = 1;
        font.lf.lfClipPrecision = 0x20;
        font.lf.lfQuality = 5;
        font.lf.lfPitchAndFamily = 2;
        strcpy(font.lf.lfFaceName, f.face);
        t->AddFont(font);
        t->SetFont(font);
        // A label has to go through the stack and DrawSteck before hFont is examined, so the font
        // checked is the one a label was really written in.
        t->AddToSteck("Лес", 10, 10, 0);
        t->DrawSteck(canvas.dc);
        ASSERT_EQ(1, t->LastWritten);
        ASSERT_NE(nullptr, t->hFont);
        // The font is selected and asked for its metrics because the mapper may have chosen
        // another face than the one requested in the LOGFONT.
        HGDIOBJ old = SelectObject(canvas.dc, t->hFont);
        // The structure is followed by its name strings, so it needs more room than its own size.
        std::vector<char> buffer(4096);
        OUTLINETEXTMETRICA* otm = (OUTLINETEXTMETRICA*)buffer.data();
        UINT got = GetOutlineTextMetricsA(canvas.dc, (UINT)buffer.size(), otm);
        SelectObject(canvas.dc, old);
        ASSERT_NE(0u, got) << "an outline face";
        // otmpFamilyName is declared as a pointer but holds the offset of the name from the start
        // of the structure.
        std::string family = buffer.data() + (uintptr_t)otm->otmpFamilyName;
        EXPECT_TRUE(family == f.face || family == f.standIn) << family;
    }
}

TEST(Labels, StackPlacementAndLength) {
    DrText* t = new DrText;
    _MFont f = t->Cur;
    f.lf.lfWidth = 15;
    t->AddFont(f);
    t->SetFont(f);
    t->AddToSteck("0123456789", 100, 100, 0);
    // The label is centred on the given x: 10 characters of width 15 are 150 wide, and 100 - 75 =
    // 25.
    EXPECT_EQ(25, t->DrTxt[0].x);
    std::string longText(100, 'a');
    t->AddToSteck(longText.c_str(), 0, 0, 0);
    // 79 of the 100 characters are kept, and the strlen below shows that the cut text is still
    // terminated.
    EXPECT_EQ(79, t->DrTxt[1].len);
    EXPECT_EQ(79u, strlen(t->DrTxt[1].text));
    delete t;
}

// --- Time limit ----------------------------------------------------------------------------------

DWORD g_FakeNow = 0;
// Moves on by 700 ms at each reading, so time passes with the number of readings and not with the
// speed of the machine.
DWORD FakeClock() { return g_FakeNow += 700; }

TEST(LayerDrawing, TimeLimitEndsALongDrawing) {
    MapFixture f;
    for (int i = 0; i < 40; ++i) {
        // Blue with the layer's number as its red part, so a pixel tells which layer painted it,
        // while the red labels can still be counted apart.
        int l = f.Layer(13, {Range(255, 0, {Fill(RGB(i, 0, 255)), Pen(5, 1, 0), Font(12, 6, kRed)})});
        for (int k = 0; k < 3; ++k)
            f.Obj(l, MapFixture::Box(i * 24, 100 + k * 250, i * 24 + 20, 300 + k * 250), "x");
    }
    ASSERT_TRUE(f.Load());
    // The counter is global, so it has to start from 0 here for the number of layers drawn to be
    // predictable.
    g_FakeNow = 0;
    f.draw->Clock = FakeClock;
    ASSERT_TRUE(f.Draw());
    EXPECT_TRUE(f.draw->TimedOut);
    // 700 ms a reading: the limit of 10000 ms is passed after about 14 layers.
    EXPECT_EQ(RGB(0, 0, 255), f.At(10, 150)) << "the first layer is drawn";
    // 39 * 24 + 10 = 946 lies in the last layer's strip from 936 to 956.
    EXPECT_EQ(kWhite, f.At(39 * 24 + 10, 150)) << "the last layer is not";
    EXPECT_EQ(0, f.canvas.Reddish(0, 0, 200, 200)) << "no labels after running out of time";
    // The labels collected before the limit are discarded and cannot turn up in the next drawing.
    EXPECT_EQ(0, f.draw->Txt.KolText);
    // With the ordinary clock everything is drawn, labels too.
    f.draw->Clock = [] { return GetTickCount(); };
    ASSERT_TRUE(f.Draw());
    // The flag belongs to one drawing: the same drawer clears it when the next one finishes in
    // time.
    EXPECT_FALSE(f.draw->TimedOut);
    EXPECT_EQ(RGB(39, 0, 255), f.At(39 * 24 + 10, 150));
    EXPECT_GT(f.canvas.Reddish(0, 0, 200, 200), 0);
}

// --- Guards --------------------------------------------------------------------------------------

TEST(LayerDrawing, BusySetIsWaitedForThenRefusedAndGuardsAreReleased) {
    MapFixture f;
    int l = f.Layer(13, {Range(255, 0, {Fill(kBlue)})});
    f.Obj(l, MapFixture::Box(100, 100, 400, 400));
    ASSERT_TRUE(f.Load());
    // Shortens the wait, so the refusal comes quickly.
    f.draw->GuardWaitMs = 50;
    // Stands in for another drawer that has the set in use and does not let go of it.
    f.set.Busy = 1;
    EXPECT_FALSE(f.Draw()) << "another drawer holds the set";
    EXPECT_EQ(kWhite, f.At(250, 250));
    f.set.Busy = 0;
    ASSERT_TRUE(f.Draw());
    // A guard left set would make the next drawing wait and then fail, so both are checked after a
    // success.
    EXPECT_EQ(0, f.set.Busy) << "released after the drawing";
    EXPECT_EQ(0, f.draw->Drawing);
    // The second way into the drawer has to release its guard as well; with nothing selected it
    // still reports success.
    EXPECT_TRUE(f.draw->DrawSelectedOnly());
    EXPECT_EQ(0, f.draw->Drawing);
}

// --- Conversions ---------------------------------------------------------------------------------

TEST(LayerDrawing, RotatedConversionsGoBothWays) {
    DrawMapLayers* d = new DrawMapLayers;
    d->Xmin = 100; d->Ymin = 100; d->Xmax = 300; d->Ymax = 300;
    d->Width = d->Height = 200;
    d->MapW = d->MapH = 1000;
    // Cosine 0 and sine 1 are a quarter turn, where a mixed-up sign or axis shows most clearly.
    d->Cos = 0;
    d->Sin = 1;
    // No layer set is given, as the conversions depend on the view and the rotation alone.
    d->SetParam(nullptr, 100, 100, 100, 1, 1);
    // The point lies 50 left of and 50 above the centre (200, 200), so exchanged axes would bring
    // it back as (250, 150).
    POINT p = d->MapInPixel(150, 250);
    float x = 0, y = 0;
    ASSERT_TRUE(d->PixelInMap(p.x, p.y, &x, &y));
    // At one unit a pixel, the whole-number pixel in between can cost up to about one unit.
    EXPECT_NEAR(150, x, 1.01);
    EXPECT_NEAR(250, y, 1.01);
    // The inside of the rectangle answers 9 and not 0, so these codes cannot be tested like the
    // bit masks of common clipping code.
    EXPECT_EQ(9, DrawMapLayers::RegionCode(PackPoint(150, 150), 100, 100, 300, 300));
    EXPECT_EQ(8, DrawMapLayers::RegionCode(PackPoint(150, 100), 100, 100, 300, 300))
        << "the lower edge counts as below";
    // x = 50 is left of the rectangle and y = 350 above it, a corner region with a number of its
    // own.
    EXPECT_EQ(2, DrawMapLayers::RegionCode(PackPoint(50, 350), 100, 100, 300, 300));
    delete d;
}

// --- Vehicle icon --------------------------------------------------------------------------------

TEST(VehicleIcon, TurnsScalesAndRecolours) {
    Canvas c(100, 100);
    VectorPicture car;
    car.Draw(c.dc, 50, 50);
    EXPECT_EQ(RGB(255, 0, 0), c.At(50, 50 - 18)) << "front up, body 0x0000FF";
    // The car is longer than it is wide: 18 pixels ahead is still body, 18 to the side is
    // background. The same two pixels change places after the quarter turn.
    EXPECT_EQ(kWhite, c.At(50 + 18, 50));
    c.Clear(kWhite);
    // The arguments are cosine and sine, so (0, 1) is the quarter turn and (1, 0) further down is
    // upright again.
    car.SetRotation(0, 1);
    car.Draw(c.dc, 50, 50);
    EXPECT_EQ(RGB(255, 0, 0), c.At(50 + 18, 50)) << "a quarter turn: the front at +x";
    EXPECT_EQ(kWhite, c.At(50, 50 - 18));
    c.Clear(kWhite);
    car.SetRotation(1, 0);
    // The scale is a divisor: the pixel 18 ahead moves to 9, so 8 is on the body and 12 beyond it.
    car.SetScale(2);
    car.SetColor(kGreen);
    car.Draw(c.dc, 50, 50);
    EXPECT_EQ(kGreen, c.At(50, 50 - 8)) << "only the body's colour changed";
    EXPECT_EQ(kWhite, c.At(50, 50 - 12)) << "half the size";
    // A pixel off the body's middle line, which shows that SetColor leaves the other parts in
    // their own colours.
    COLORREF wheel = c.At(50 - 6, 50 - 6);
    EXPECT_TRUE(wheel == kBlack || wheel == RGB(0x32, 0x32, 0x32)) << "a wheel stays dark";
}

}  // namespace
