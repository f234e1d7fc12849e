// The software drawing context: objects, pixels, lines, polylines and filled polygons.
#include "ReserveMemory.h"
#include "kdraw.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The match is exact, so a blended or slightly wrong shade does not count. Because the whole
// picture is scanned, a stray pixel far from the shape changes the total too.
int CountColour(KDraw& d, COLORREF c)
{
    int n = 0;
    for (int y = 0; y < d.GetHeight(); ++y)
        for (int x = 0; x < d.GetWidth(); ++x)
            n += d.GetPixel(x, y) == c;
    return n;
}

// All three channels differ, so swapped red and blue would fail a comparison, and the value is not
// 0, which untouched pixels read as.
const COLORREF kInk = RGB(10, 200, 30);

}  // namespace

// Selecting replaces the object of the same type and returns the old one, which then belongs to
// the caller. The brush and pen pointers are noted beforehand to prove that selecting a font
// leaves them alone.
TEST(KDraw, ObjectsAreSelectedByTypeAndDeletedByType)
{
    KDraw d;
    d.Create(10, 10);
    MFont* font = (MFont*)KSelectObject(&d, nullptr);
    EXPECT_EQ(font, nullptr);
    LOGFONTA lf = {};
    lf.lfHeight = 20;
    // Orientation is in tenths of a degree: 900 is 90 degrees, hence a sine of 1 and a cosine of
    // 0.
    lf.lfOrientation = 900;
    MFont* f = MKCreateFontIndirect(&lf);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->type, 1);
    EXPECT_NEAR(f->sinA, 1.0f, 1e-5);
    EXPECT_NEAR(f->cosA, 0.0f, 1e-5);
    MBrush* brushBefore = d.m_Brush;
    KPen* penBefore = d.m_Pen;
    void* old = KSelectObject(&d, f);
    EXPECT_NE(old, nullptr);
    // The type tag is the first int of an object, so it can be read through an untyped pointer; 1
    // is the font, as in f->type above.
    EXPECT_EQ(*(int*)old, 1);
    EXPECT_EQ(d.GetFont(), f);
    EXPECT_EQ(d.m_Brush, brushBefore);
    EXPECT_EQ(d.m_Pen, penBefore);
    EXPECT_TRUE(KDeleteObj(old));

    KPen* pen = KCreatePen(0, 3, kInk);
    // The inner call hands back the previous pen, which is deleted at once. The new pen must stay
    // alive because the context now uses it.
    KDeleteObj(KSelectObject(&d, pen));
    EXPECT_EQ(d.GetPenColour(), kInk);
    MBrush* br = KCreateSolidBrush(RGB(1, 2, 3));
    KDeleteObj(KSelectObject(&d, br));
    EXPECT_EQ(d.GetBrushColour(), RGB(1, 2, 3));

    // No object has the tag 7, so both calls must refuse it. The array is on the stack and must
    // not be freed.
    int bogus[4] = {7, 0, 0, 0};
    EXPECT_FALSE(KDeleteObj(bogus));
    EXPECT_EQ(KSelectObject(&d, bogus), nullptr);
    EXPECT_TRUE(KDeleteObj(nullptr));
}

TEST(KDraw, LinesWriteTheirPixelsWithBothEnds)
{
    struct Case {
        int x1, y1, x2, y2;
        // The longer axis decides the count: max(|dx|, |dy|) + 1. For 0,0 to 9,4 that is 9 + 1 =
        // 10, and a single point gives 1.
        int pixels;
    } cases[] = {{5, 5, 5, 5, 1}, {0, 0, 3, 3, 4}, {1, 1, 8, 1, 8}, {2, 9, 2, 0, 10}, {0, 0, 9, 4, 10}, {9, 2, 0, 7, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2);
        KDraw d;
        d.Create(10, 10);
        d.SetPenColour(kInk);
        d.Line(c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(CountColour(d, kInk), c.pixels);
        EXPECT_EQ(d.GetPixel(c.x1, c.y1), kInk);
        EXPECT_EQ(d.GetPixel(c.x2, c.y2), kInk);
    }
    KDraw d;
    d.Create(10, 10);
    d.SetPenColour(kInk);
    d.Line(0, 0, 3, 3);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(d.GetPixel(i, i), kInk);
    // Lines leaving the picture are clipped, not written elsewhere.
    KDraw e;
    e.Create(10, 10);
    e.SetPenColour(kInk);
    // The line spans columns -20 to 40, of which only 0 to 9 exist, so 10 pixels remain.
    e.Line(-20, 5, 40, 5);
    EXPECT_EQ(CountColour(e, kInk), 10);
}

TEST(KDraw, SetPixelChangesThePenOfLaterPolylines)
{
    KDraw d;
    d.Create(20, 20);
    // Besides writing the pixel, this call leaves its colour in the pen, and the polyline below
    // depends on that.
    KSetPixel(&d, 0, 0, kInk);
    POINT pts[] = {{2, 2}, {12, 2}, {12, 12}};
    EXPECT_TRUE(KPolyline(&d, pts, 3));
    EXPECT_EQ(d.GetPixel(7, 2), kInk);
    EXPECT_EQ(d.GetPixel(12, 7), kInk);
    // One pixel from KSetPixel, 11 for columns 2 to 12 of row 2, and 10 for rows 3 to 12 of column
    // 12; the shared corner counts once.
    EXPECT_EQ(CountColour(d, kInk), 1 + 11 + 10);
    EXPECT_FALSE(KPolyline(&d, nullptr, 3));
    EXPECT_FALSE(KPolylineInTextColor(&d, pts, 1));
    KSetTextColor(&d, RGB(5, 6, 7));
    EXPECT_TRUE(KPolylineInTextColor(&d, pts, 2));
    EXPECT_EQ(d.GetPixel(7, 2), RGB(5, 6, 7));
    // The outline comes out in kInk, so drawing in the text colour did not change the pen for
    // good.
    EXPECT_TRUE(KRectangle(&d, 1, 14, 6, 18));
    EXPECT_EQ(d.GetPixel(1, 16), kInk);
    EXPECT_EQ(d.GetPixel(3, 16), 0u);
}

TEST(KDraw, PolygonsAndRectanglesFillTheirInside)
{
    KDraw d;
    d.Create(40, 30);
    MBrush* br = KCreateSolidBrush(kInk);
    RECT r = {5, 4, 15, 9};
    KFillRect(&d, &r, br);
    // Half-open like GDI: columns 5..14, rows 4..8.
    EXPECT_EQ(CountColour(d, kInk), 10 * 5);
    EXPECT_EQ(d.GetPixel(5, 4), kInk);
    EXPECT_EQ(d.GetPixel(14, 8), kInk);
    EXPECT_EQ(d.GetPixel(15, 8), 0u);
    EXPECT_EQ(d.GetPixel(14, 9), 0u);
    EXPECT_NE(d.GetBrushColour(), kInk);  // the previous brush is selected again
    // Deleting is allowed here because the fill has already put the previous brush back, so the
    // context no longer refers to this one.
    KDeleteObj(br);

    KDraw t;
    t.Create(40, 30);
    t.SetBrushColour(kInk);
    POINT tri[] = {{0, 0}, {20, 0}, {0, 20}};
    int n = KPolygon(&t, tri, 3);
    // The return value is the number of pixels written. The exact area is 20 * 20 / 2 = 200, and
    // the bounds below leave room for how edge pixels are assigned.
    EXPECT_EQ(n, CountColour(t, kInk));
    EXPECT_GT(n, 180);
    EXPECT_LT(n, 230);
    EXPECT_EQ(t.GetPixel(1, 1), kInk);
    EXPECT_EQ(t.GetPixel(18, 18), 0u);
    // Filling moves the brush origin to the left and the bottom of the outline's bounding box,
    // here 0 and 20.
    EXPECT_EQ(t.m_BrushOrgX, 0);
    EXPECT_EQ(t.m_BrushOrgY, 20);
    EXPECT_EQ(KPolygon(&t, tri, 2), 0);

    // A concave outline leaves its notch empty; a polygon off the picture is clipped.
    KDraw c;
    c.Create(40, 30);
    c.SetBrushColour(kInk);
    POINT u[] = {{0, 0}, {30, 0}, {30, 20}, {20, 20}, {20, 10}, {10, 10}, {10, 20}, {0, 20}};
    KPolygon(&c, u, 8);
    EXPECT_EQ(c.GetPixel(15, 15), 0u);
    EXPECT_EQ(c.GetPixel(5, 15), kInk);
    EXPECT_EQ(c.GetPixel(25, 15), kInk);
    EXPECT_EQ(c.GetPixel(15, 5), kInk);
    // The full block has 600 pixels and the notch takes 100, leaving 500.
    EXPECT_EQ(CountColour(c, kInk), 30 * 20 - 10 * 10);
    POINT big[] = {{-100, -100}, {1000, -100}, {1000, 1000}, {-100, 1000}};
    EXPECT_EQ(KPolygon(&c, big, 4), 40 * 30);

    // The rhombus of KEllipse.
    KDraw e;
    e.Create(40, 30);
    e.SetBrushColour(kInk);
    EXPECT_TRUE(KEllipse(&e, 0, 0, 20, 20));
    EXPECT_EQ(e.GetPixel(10, 9), kInk);
    // The centre is 10,10, so this corner is 9 + 9 = 18 steps away, beyond the rhombus's reach of
    // 10.
    EXPECT_EQ(e.GetPixel(1, 1), 0u);
}

TEST(KDraw, OpacityBlendsTheBrushWithThePicture)
{
    KDraw d;
    d.Create(10, 10);
    d.SetBrushColour(RGB(200, 100, 0));
    // The picture starts black, so half opacity halves each brush channel: 200 becomes 100 and 100
    // becomes 50.
    KSetAlpha(&d, 0.5f);
    POINT sq[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    KPolygon(&d, sq, 4);
    EXPECT_EQ(d.GetPixel(3, 3), RGB(100, 50, 0));
}

TEST(KDraw, PolygonFillRefusesTooManyVerticesAndMissingMemory)
{
    KDraw d;
    d.Create(50, 50);
    d.SetBrushColour(kInk);
    // One vertex above the limit. The refusal is -1, distinct from the 0 returned for an outline
    // with too few points, and nothing may be drawn before it.
    std::vector<POINT> many(KDraw::kMaxVertices + 1);
    for (size_t i = 0; i < many.size(); ++i)
        many[i] = {(LONG)(i % 50), (LONG)((i * 7) % 50)};
    EXPECT_EQ(KPolygon(&d, many.data(), (int)many.size()), -1);
    EXPECT_EQ(CountColour(d, kInk), 0);

    KDraw e;
    e.Create(50, 50);
    e.SetBrushColour(kInk);
    TrackFailAfter(0, 1);
    POINT sq[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    EXPECT_EQ(KPolygon(&e, sq, 4), -1);
    // Failing must be switched off before the second fill, which then covers 10 * 10 = 100 pixels.
    TrackFailAfter(0, 0);
    EXPECT_EQ(CountColour(e, kInk), 0);
    // Once memory is there again the same context fills.
    EXPECT_EQ(KPolygon(&e, sq, 4), 100);
}

TEST(KDraw, AntiAliasedLineAndBlockCopy)
{
    KDraw d;
    d.Create(20, 20);
    d.SetPenColour(RGB(255, 255, 255));
    d.LineAA(0, 0, 19, 7);
    EXPECT_EQ(d.GetPixel(0, 0), RGB(255, 255, 255));
    int touched = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            touched += d.GetPixel(x, y) != 0;
    // The line crosses 20 columns and must touch at least one pixel in each.
    EXPECT_GE(touched, 20);
    COLORREF pen = d.GetPenColour();
    // Equal red and green are enough here; the pen need not still be white.
    EXPECT_EQ(GetRValue(pen), GetGValue(pen));

    KDraw src, dst;
    src.Create(4, 4);
    dst.Create(8, 8);
    // Rows are stored bottom up, so picture row 3 of 4 is memory row 0. In the 8-row destination,
    // memory row 2 is picture row 8 - 1 - 2 = 5.
    src.PutPixel(0, 3, kInk);  // first row in memory
    KBitBlt(&dst, 2, 2, 4, 4, &src, 0, 0);
    // Rows count in buffer order: memory row 2 of the destination is picture row 5.
    EXPECT_EQ(dst.GetPixel(2, 5), kInk);
}

TEST(KDraw, SmallEntries)
{
    // Channels saturate: 250 + 10 stops at 255, while 10 and 100 become 20 and 110. The result
    // carries red in the high byte, the reverse of a COLORREF.
    EXPECT_EQ(KShiftColor(RGB(250, 10, 100), 10), 0xFF146Eu);
    EXPECT_EQ(KShiftColor(RGB(5, 0, 0), -10), 0u);
    int size[2] = {10, 5};
    RECT r;
    // The rectangle is filled in although the call returns false. Its right and bottom are the
    // last pixels inside, 10 - 1 and 5 - 1.
    EXPECT_FALSE(KSizeToRect(size, &r));
    EXPECT_EQ(r.right, 9);
    EXPECT_EQ(r.bottom, 4);
    EXPECT_EQ(KAbs(-4), 4);
    int rec[3] = {1, 2, 3};
    EXPECT_EQ(*(int*)KThirdField(rec), 3);
    EXPECT_EQ(KThirdField(nullptr), nullptr);
    KDraw d;
    EXPECT_EQ(KSetBkMode(&d, 2), 0);
    EXPECT_EQ(KSetBkMode(nullptr, 2), 0);
    EXPECT_EQ(KSetBkColor(&d, 5), 0u);
    EXPECT_EQ(d.GetBkColor(), 5u);
    EXPECT_EQ(KSetAlpha(nullptr, 1), nullptr);
}
