/*
 * Runs one MegaMap at a time, or two side by side, against the demo town and checks loading,
 * coordinate conversion, view limits, drawing, highlights and searches. TownView loads the town,
 * binds it to a window and fits the whole map, but draws nothing. Grid conversions need only a
 * loaded map, while pixel conversions work from the last drawing, so tests call ReDraw before
 * using them. The town's grid is 10000 units a side with y growing upwards, and most expected
 * numbers follow from that and the window's size in pixels.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "maptest.h"
#include "ReserveMemory.h"
#include "functionmegamap.h"
#include "megamap.h"
#include "support.h"

using maptest::HostWnd;
using maptest::PixelAt;
using maptest::TownPath;

namespace {

// This is 180 / pi at float precision. MapInfo keeps its corners in radians, while the conversions
// take and return degrees.
const float kRadToDeg = 57.295780181884766f;

// The demo town in a view bound to a hidden window of the given size.
struct TownView {
    explicit TownView(int width = 500, int height = 500) : host(width, height) {
        loaded = map.LoadMap(TownPath().c_str(), nullptr);
        if (loaded == 0) {
            map.SetWindow(host.hwnd, nullptr);
            // Scale and centre are set here but no picture is made: screen conversions keep
            // failing until the test calls ReDraw.
            map.ShowAll();
        }
    }
    // The window is declared before the map so that it is created first and destroyed last, and
    // the map never outlives the window it is bound to.
    HostWnd host;
    MegaMap map;
    // The constructor body overwrites this; -99 differs from the load results used in these tests
    // (0, 1, 100 and -1).
    int loaded = -99;
};

float DegPerUnitLat(const MegaMap& m) {
    // Latitude is taken as linear over the grid's height. The result serves as a tolerance: one
    // grid unit, or 25 of them for one pixel at scale 25.
    const MapInfo& i = m.MapLayer->Info;
    return (i.lat2 - i.lat1) * kRadToDeg / i.height;
}

TEST(MapView, LoadsRefusesAndUnloads) {
    MegaMap map;
    EXPECT_EQ(nullptr, map.GetMapLayers(0));
    ASSERT_EQ(0, map.LoadMap(TownPath().c_str(), nullptr)) << TownPath();
    MapLayers* layers = map.GetMapLayers(0);
    ASSERT_NE(nullptr, layers);
    EXPECT_EQ(nullptr, map.GetMapLayers(1));
    // The same file again changes nothing.
    EXPECT_EQ(100, map.LoadMap(TownPath().c_str(), nullptr));
    EXPECT_EQ(layers, map.GetMapLayers(0));

    tolvatest::ProgramFolder dir;
    ASSERT_TRUE(dir.Write("bad.kmp", "not a map set"));
    // Results of LoadMap as used here: 0 loaded, 100 the same file is already loaded, 1 the file
    // is not a map set, -1 no path given. The last two also drop the map that was there.
    EXPECT_EQ(1, map.LoadMap((dir / "bad.kmp").c_str(), nullptr));
    EXPECT_EQ(nullptr, map.GetMapLayers(0)) << "a failed load leaves no map, not the old one";
    float g[2];
    EXPECT_FALSE(map.MapInGeo(g, 10, 10));

    // Loads again so that the null path below has a map to drop.
    ASSERT_EQ(0, map.LoadMap(TownPath().c_str(), nullptr));
    EXPECT_EQ(-1, map.LoadMap(nullptr, nullptr));
    EXPECT_EQ(nullptr, map.GetMapLayers(0));
}

TEST(MapView, GeoAndGridRoundTrip) {
    MegaMap map;
    ASSERT_EQ(0, map.LoadMap(TownPath().c_str(), nullptr));
    const struct {
        float lat, lon;
    } cases[] = {{56.0135f, 37.024f}, {56.001f, 37.001f}, {56.026f, 37.047f}, {56.02f, 37.01f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lat << " " << c.lon);
        float xy[2], x, y;
        ASSERT_TRUE(map.GeoInMap(xy, c.lat, c.lon));
        // Each conversion has an array form and a form with separate outputs; both must give
        // exactly the same floats, hence EXPECT_EQ and not a tolerance.
        ASSERT_TRUE(map.GeoInMap(&x, &y, c.lat, c.lon));
        EXPECT_EQ(xy[0], x);
        EXPECT_EQ(xy[1], y);
        EXPECT_GT(x, 0);
        EXPECT_LT(x, 10000);
        float g[2], lat, lon;
        ASSERT_TRUE(map.MapInGeo(g, x, y));
        ASSERT_TRUE(map.MapInGeo(x, y, &lat, &lon));
        EXPECT_EQ(g[0], lat);
        EXPECT_EQ(g[1], lon);
        EXPECT_NEAR(c.lat, lat, 1e-5);
        EXPECT_NEAR(c.lon, lon, 1e-5);

        SPOINT p;
        ASSERT_EQ(0, map.GeoInMapPoint(&p, c.lat, c.lon));
        // The point form cuts the fraction off instead of rounding: 5000.9 becomes 5000.
        EXPECT_EQ((unsigned)(int)x, p.x);
        EXPECT_EQ((unsigned)(int)y, p.y);
        uint32_t packed = 0;
        ASSERT_EQ(0, map.GeoInMapPoint(&packed, c.lat, c.lon));
        EXPECT_EQ(PackPoint(p), packed);
        float back[2];
        ASSERT_TRUE(map.MapPointInGeo(back, packed));
        // Cutting to whole units loses up to one unit and the float latitude about as much again,
        // so two units are allowed.
        EXPECT_NEAR(c.lat, back[0], 2 * DegPerUnitLat(map));
        EXPECT_NEAR(c.lon, back[1], 1e-5);
    }
    // Grid first: back within the precision of a float latitude (about a unit here).
    for (float gx : {100.0f, 2500.0f, 9900.0f}) {
        float g[2], xy[2];
        // y is the mirror of x, for example 100 with 9900, so exchanged axes would miss by
        // thousands of units.
        ASSERT_TRUE(map.MapInGeo(g, gx, 10000 - gx));
        ASSERT_TRUE(map.GeoInMap(xy, g[0], g[1]));
        // A float near 37 or 56 moves in steps of about 3.8e-6 degrees, and a unit of the town's
        // longitude is 0.048 / 10000 = 4.8e-6 degrees. One rounding step can therefore shift the
        // result by almost a unit.
        EXPECT_NEAR(gx, xy[0], 2.0);
        EXPECT_NEAR(10000 - gx, xy[1], 2.0);
    }
}

TEST(MapView, MapCornersAreInsideAndBeyondThemIsOutside) {
    MegaMap map;
    float xy[2];
    SPOINT p = {1, 1};
    EXPECT_FALSE(map.GeoInMap(xy, 56.01f, 37.01f)) << "no map";
    EXPECT_EQ(-1, map.GeoInMapPoint(&p, 56.01f, 37.01f));
    ASSERT_EQ(0, map.LoadMap(TownPath().c_str(), nullptr));
    const MapInfo& i = map.MapLayer->Info;
    float la1 = i.lat1 * kRadToDeg, la2 = i.lat2 * kRadToDeg;
    float lo1 = i.lon1 * kRadToDeg, lo2 = i.lon2 * kRadToDeg;
    float mlat = (la1 + la2) / 2, mlon = (lo1 + lo2) / 2;
    // Edges belong to the map, and the outside cases lie a single float step beyond them. The
    // town's coordinates are positive, so stepping towards 0 goes south or west, and stepping
    // towards 90 goes north or east.
    const struct {
        float lat, lon;
        int inside;
    } cases[] = {
        {la1, mlon, 1},  {la2, mlon, 1},  {mlat, lo1, 1},  {mlat, lo2, 1},  {la1, lo1, 1},
        {nextafterf(la1, 0), mlon, 0},    {nextafterf(la2, 90), mlon, 0},
        {mlat, nextafterf(lo1, 0), 0},    {mlat, nextafterf(lo2, 90), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lat << " " << c.lon);
        // Starts from a value that is neither a result nor the outside mark, so 0xFFFF below
        // proves that the call wrote the point.
        p = MakeSPoint(7, 7);
        EXPECT_EQ(c.inside == 1, map.GeoInMap(xy, c.lat, c.lon));
        // The point form returns 0 inside and 1 outside the map, and -1 when no map is loaded, as
        // checked above.
        EXPECT_EQ(c.inside ? 0 : 1, map.GeoInMapPoint(&p, c.lat, c.lon));
        if (!c.inside) {
            EXPECT_EQ(0xFFFF, p.x);
            EXPECT_EQ(0xFFFF, p.y);
        }
        int px[2];
        if (!c.inside) {
            EXPECT_FALSE(map.GeoInScreen(px, c.lat, c.lon));
        }
    }
    EXPECT_FALSE(map.GeoInMap(nullptr, mlat, mlon));
    EXPECT_FALSE(map.MapInGeo(nullptr, 5, 5));
}

TEST(MapView, PixelConversionsFollowTheLastDrawing) {
    TownView v(500, 400);
    ASSERT_EQ(0, v.loaded);
    float g[2];
    int px[2];
    EXPECT_FALSE(v.map.ScreenInGeo(g, 10, 10)) << "nothing drawn yet";
    EXPECT_FALSE(v.map.GetLastMapPoint(nullptr, nullptr));
    ASSERT_TRUE(v.map.ReDraw());
    // The whole town fits 400 pixels of height: 25 units a pixel, 400 x 400 in the middle of
    // the picture, which the view covers whole.
    EXPECT_FLOAT_EQ(25.0f, v.map.GetScale());
    EXPECT_EQ(500, v.map.VisWidth);
    EXPECT_EQ(400, v.map.VisHeight);

    SPOINT p;
    // The map's 400 pixels leave 50 free on each side of the 500. Pixel (50, 400) is therefore the
    // map's lower left corner, and (250, 200) gives 25 * (250 - 50) = 5000 and 25 * (400 - 200) =
    // 5000.
    ASSERT_TRUE(v.map.ScreenInMapPoint(&p, 50, 400));
    EXPECT_EQ(0, p.x);
    EXPECT_EQ(0, p.y);
    ASSERT_TRUE(v.map.ScreenInMapPoint(&p, 250, 200));
    EXPECT_EQ(5000, p.x);
    EXPECT_EQ(5000, p.y);
    // The plain formula would give x = 25 * (10 - 50) = -1000, which an unsigned point cannot
    // hold; it is held at 0.
    ASSERT_TRUE(v.map.ScreenInMapPoint(&p, 10, 10));
    EXPECT_EQ(0, p.x) << "beside the map: its edge, not a point wrapped round to the far side";
    SPOINT q = MakeSPoint(2500, 7500);
    // The way back: 2500 / 25 + 50 = 150 across, and 400 - 7500 / 25 = 100 down.
    ASSERT_TRUE(v.map.MapPointInScreen(px, &q));
    EXPECT_EQ(150, px[0]);
    EXPECT_EQ(100, px[1]);

    const float lat = 56.0135f, lon = 37.024f;
    POINT pt;
    ASSERT_TRUE(v.map.GeoInScreen(px, lat, lon));
    ASSERT_TRUE(v.map.GeoInScreen(&pt, lat, lon));
    EXPECT_EQ(px[0], pt.x);
    EXPECT_EQ(px[1], pt.y);
    float lat2, lon2;
    ASSERT_TRUE(v.map.ScreenInGeo(g, px[0], px[1]));
    ASSERT_TRUE(v.map.ScreenInGeo(&lat2, &lon2, px[0], px[1]));
    EXPECT_EQ(g[0], lat2);
    float onePixel = 25 * DegPerUnitLat(v.map);
    // GeoInScreen gives whole pixels, so the way back can be off by about a pixel; one and a half
    // are allowed.
    EXPECT_NEAR(lat, lat2, 1.5 * onePixel);
    EXPECT_NEAR(lon, lon2, 1.5 * 25 * 0.048 / 10000);
    float mx, my;
    // Gives the grid position, with its fraction, of the pixel converted last, here px. Before the
    // first drawing it returned false.
    ASSERT_TRUE(v.map.GetLastMapPoint(&mx, &my));
    EXPECT_FLOAT_EQ(25.0f * (px[0] - 50), mx);
    EXPECT_FLOAT_EQ(25.0f * (400 - px[1]), my);

    // A changed view that was not drawn yet: the pixels still belong to the last drawing.
    v.map.SetScale(5);
    ASSERT_TRUE(v.map.ScreenInMapPoint(&p, 250, 200));
    EXPECT_EQ(5000, p.x);
}

TEST(MapView, ScaleStaysBetweenTheMinimumAndTheWholeMap) {
    TownView v(500, 400);
    ASSERT_EQ(0, v.loaded);
    // The upper limit is the scale at which the whole map fits: 10000 units / 400 pixels = 25. The
    // lower limit is 0.045, and requests beyond either are moved to it, not refused.
    const struct {
        float asked, expected;
    } cases[] = {{0.01f, 0.045f}, {0.045f, 0.045f}, {1.0f, 1.0f}, {10.0f, 10.0f},
                 {25.0f, 25.0f},  {26.0f, 25.0f},   {1000.0f, 25.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        v.map.SetScale(c.asked);
        EXPECT_FLOAT_EQ(c.expected, v.map.GetScale());
        EXPECT_LE(v.map.VisWidth, 500);
        EXPECT_LE(v.map.VisHeight, 400);
    }
    // Sets a scale away from both limits first, so that an ignored 0 can be told from one moved to
    // a limit.
    v.map.SetScale(10);
    v.map.SetScale(0);
    EXPECT_FLOAT_EQ(10.0f, v.map.GetScale()) << "0 is ignored";
    // At 10 units a pixel the picture shows 5000 x 4000 of the map.
    EXPECT_FLOAT_EQ(5000.0f, v.map.Right - v.map.Left);
    EXPECT_FLOAT_EQ(4000.0f, v.map.Bottom - v.map.Top);
}

TEST(MapView, CentreStaysInsideTheMap) {
    TownView v(500, 400);
    ASSERT_EQ(0, v.loaded);
    v.map.SetScale(10);  // a 5000 x 4000 window on the map
    // The window starts at the centre less 2500 and 2000, held within 0 to 5000 across and 0 to
    // 6000 in y. (7000, 2100) gives 4500 and 100 unchanged; (100, 9000) would give -2400 and 7000
    // and is held at 0 and 6000.
    const struct {
        float x, y, left, top;
    } cases[] = {
        {5000, 5000, 2500, 3000}, {100, 100, 0, 0},      {9900, 9900, 5000, 6000},
        {100, 9000, 0, 6000},     {7000, 2100, 4500, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        v.map.SetCenter(c.x, c.y);
        float l, t, r, b;
        v.map.GetViewRect(&l, &t, &r, &b);
        EXPECT_FLOAT_EQ(c.left, l);
        EXPECT_FLOAT_EQ(c.top, t);
        EXPECT_FLOAT_EQ(5000.0f, r - l);
        EXPECT_FLOAT_EQ(4000.0f, b - t);
    }
}

TEST(MapView, LevelUsesTheDivisor) {
    TownView v(1000, 1000);
    ASSERT_EQ(0, v.loaded);
    EXPECT_FLOAT_EQ(256.0f, v.map.GetLevel()) << "the whole map across 1000 pixels";
    // The level is divided by this value: 256 / 2 = 128.
    v.map.SetLevelDivisor(2);
    EXPECT_FLOAT_EQ(2.0f, v.map.GetLevelDivisor());
    EXPECT_FLOAT_EQ(128.0f, v.map.GetLevel());
    v.map.SetLevelDivisor(0);
    v.map.SetLevelDivisor(-3);
    EXPECT_FLOAT_EQ(2.0f, v.map.GetLevelDivisor()) << "a divisor must stay positive";
    // Puts the divisor back to 1 through the field. Scale 5 is half of the 10 units a pixel that
    // show the whole map, so 128 now comes from the scale alone.
    v.map.LevelDivisor = 1;
    v.map.SetScale(5);
    EXPECT_FLOAT_EQ(128.0f, v.map.GetLevel());
    MegaMap empty;
    EXPECT_EQ(0.0f, empty.GetLevel());
}

TEST(MapView, MemoryPicturesFollowTheWindow) {
    TownView v(320, 200);
    ASSERT_EQ(0, v.loaded);
    _MemHDCMap* own = v.map.GetMapHdcMem(0);
    // Index 9 is the clean copy and 1 the zoom picture; each has its own DC of the window's size
    // beside the map's own picture.
    _MemHDCMap* clean = v.map.GetMapHdcMem(9);
    _MemHDCMap* zoom = v.map.GetMapHdcMem(1);
    EXPECT_EQ(&v.map.MemHdc, own);
    EXPECT_EQ(own, v.map.GetMapHdcMem(5)) << "other indices give the own picture";
    ASSERT_NE(own, clean);
    ASSERT_NE(own, zoom);
    ASSERT_NE(clean, zoom);
    for (const _MemHDCMap* r : {own, clean, zoom}) {
        EXPECT_NE(nullptr, r->hdc);
        EXPECT_EQ(320, r->width);
        EXPECT_EQ(200, r->height);
    }
    EXPECT_EQ(nullptr, v.map.MapHdcMem[2].hdc) << "only records 1 and 9 get a DC";

    // A window of zero width leaves no pictures: nothing is drawn until it grows again.
    SetWindowPos(v.host.hwnd, nullptr, 0, 0, 0, 200, SWP_NOZORDER | SWP_NOACTIVATE);
    // Rebuilds the pictures for the window's present size, so it follows each resize here. The
    // records themselves stay in place, which keeps own and clean readable while their DCs are
    // null.
    v.map.CahgeMapHdcMem();
    EXPECT_EQ(nullptr, own->hdc);
    EXPECT_EQ(nullptr, clean->hdc);
    EXPECT_FALSE(v.map.ReDraw());
    SetWindowPos(v.host.hwnd, nullptr, 0, 0, 300, 300, SWP_NOZORDER | SWP_NOACTIVATE);
    v.map.CahgeMapHdcMem();
    EXPECT_EQ(300, own->width);
    EXPECT_TRUE(v.map.ReDraw());

    // An area of its own replaces the client rectangle.
    RECT area = {0, 0, 150, 120};
    // Binding the same window again with a rectangle resizes the pictures at once, without a
    // separate call to rebuild them.
    ASSERT_TRUE(v.map.SetWindow(v.host.hwnd, &area));
    EXPECT_EQ(150, own->width);
    EXPECT_EQ(120, own->height);
}

TEST(MapView, RedrawIsRefusedWhenItCannotOrMustNotRun) {
    MegaMap unbound;
    EXPECT_FALSE(unbound.ReDraw()) << "no window, no map";
    ASSERT_EQ(0, unbound.LoadMap(TownPath().c_str(), nullptr));
    EXPECT_FALSE(unbound.ReDraw()) << "no window";

    TownView a(200, 200), b(200, 200);
    ASSERT_EQ(0, a.loaded);
    ASSERT_EQ(0, b.loaded);
    // Set by hand to imitate a running search; ReDraw refuses while it is not 0.
    a.map.Busy = 1;
    EXPECT_FALSE(a.map.ReDraw()) << "an object search runs";
    a.map.Busy = 0;

    // A redraw of another view asked for while this one presents its picture is refused.
    std::vector<int> inner;
    std::vector<int> sizes;
    a.host.hook = [&](UINT m, WPARAM w, LPARAM l, bool* handled) -> LRESULT {
        if (m != WM_MAPDRAWMAINHDC) return 0;
        EXPECT_EQ((WPARAM)a.map.GetMapHdcMem(0)->hdc, w);
        const int* s = (const int*)l;
        // The message carries the picture's DC in wParam and four ints behind lParam. They are
        // copied here so that the check after ReDraw does not depend on how long the pointer stays
        // valid.
        sizes.assign(s, s + 4);
        inner.push_back(b.map.ReDraw() ? 1 : 0);
        // A view may not draw inside its own presentation. This hook has no first-time guard, so
        // an accepted call would enter it again and again.
        inner.push_back(a.map.ReDraw() ? 1 : 0);
        *handled = true;
        return 0;
    };
    EXPECT_TRUE(a.map.ReDraw());
    // Two entries mean that the hook ran once: the view's request for itself was dropped, not
    // carried out after the drawing as another view's is.
    ASSERT_EQ(2u, inner.size());
    EXPECT_EQ(0, inner[0]);
    EXPECT_EQ(0, inner[1]);
    EXPECT_EQ((std::vector<int>{200, 200, 200, 200}), sizes);
    EXPECT_TRUE(b.map.ReDraw()) << "once the first is done the second may draw";
}

TEST(MapView, DrawingShowsBackgroundAndStyles) {
    TownView v(500, 500);
    ASSERT_EQ(0, v.loaded);
    ASSERT_TRUE(v.map.ReDraw());
    const _MemHDCMap* own = v.map.GetMapHdcMem(0);
    // Whole map across 500 pixels: level 512, zoomed far out; the districts are drawn in their
    // style over the far-out background.
    EXPECT_GT(v.map.GetLevel(), 240);
    FunctionMegaMap fm;
    const PodInfo* district = fm.GetPodInfo(v.map.MapLayer->Layer[0].DpIfo, 0);
    ASSERT_NE(nullptr, district->Br1);
    // At 10000 / 500 = 20 units a pixel, pixel (50, 450) is map point (1000, 1000).
    EXPECT_EQ(district->Br1->colour, PixelAt(own, 50, 450)) << "inside a district";
    // "улица Ленина" runs along y = 4000 from x = 500 to 9500, in its street pen.
    SPOINT on = MakeSPoint(2000, 4000);
    int px[2];
    ASSERT_TRUE(v.map.MapPointInScreen(px, &on));
    const PodInfo* street = fm.GetPodInfo(v.map.MapLayer->Layer[3].DpIfo, 0);
    ASSERT_NE(nullptr, street->Pe1);
    // The street point (2000, 4000) falls on pixel (100, 300): 2000 / 20 = 100 and 500 - 4000 / 20
    // = 300.
    EXPECT_EQ(street->Pe1->colour, PixelAt(own, px[0], px[1]));
    EXPECT_EQ(PixelAt(own, px[0], px[1]), PixelAt(v.map.GetMapHdcMem(9), px[0], px[1]))
        << "the clean copy holds the same drawing";

    v.map.SetScale(5);  // level 128
    ASSERT_TRUE(v.map.ReDraw());
    EXPECT_LE(v.map.GetLevel(), 240);
    // Off the map's drawn objects the picture is white.
    v.map.SetCenter(5000, 5000);
    ASSERT_TRUE(v.map.ReDraw());
}

// Whatever the window's shape, the picture fills it: the map in the middle, the far-out
// background beside it (never white, also when the scale is not far out), and that is what the
// window shows.
TEST(MapView, PictureCoversAWindowOfAnyShape) {
    const COLORREF farOut = RGB(0x3E, 0x77, 0xB4), white = RGB(255, 255, 255);
    // The level is 25.6 times the units a pixel (10 gives 256, 5 gives 128). The whole town in 400
    // pixels is 25 units a pixel, level 640; in 1100 pixels it is about 9.1, level 233, just under
    // 240.
    const struct {
        int width, height;
        bool farLevel;  // the level is above 240: the far-out background under the map too
    } cases[] = {{1200, 400, true}, {400, 900, true}, {1600, 1100, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        TownView v(c.width, c.height);
        ASSERT_EQ(0, v.loaded);
        // A hidden window has no visible area, and GetPixel on its DC returns CLR_INVALID. That is
        // never white, so the window check below would pass without testing anything.
        ShowWindow(v.host.hwnd, SW_SHOWNOACTIVATE);
        ASSERT_TRUE(v.map.ReDraw());
        EXPECT_EQ(c.farLevel, v.map.GetLevel() > 240);
        EXPECT_EQ(c.width, v.map.VisWidth);
        EXPECT_EQ(c.height, v.map.VisHeight);
        const _MemHDCMap* own = v.map.GetMapHdcMem(0);
        // The whole town shows, its middle at the picture's middle.
        int side = c.width < c.height ? c.width : c.height;
        int mid[2];
        SPOINT centre = MakeSPoint(5000, 5000);
        ASSERT_TRUE(v.map.MapPointInScreen(mid, &centre));
        EXPECT_NEAR(c.width / 2, mid[0], 1);
        EXPECT_NEAR(c.height / 2, mid[1], 1);
        FunctionMegaMap fm;
        COLORREF district = fm.GetPodInfo(v.map.MapLayer->Layer[0].DpIfo, 0)->Br1->colour;
        // Both pixels lie three inside opposite corners of the map's square. For 1200 x 400 the
        // side is 400, which gives (403, 397) and (797, 3).
        EXPECT_EQ(district, PixelAt(own, c.width / 2 - side / 2 + 3, c.height / 2 + side / 2 - 3));
        EXPECT_EQ(district, PixelAt(own, c.width / 2 + side / 2 - 3, c.height / 2 - side / 2 + 3));
        // Every pixel of the picture's edges beside the map, in the picture and in the window.
        HDC wdc = GetDC(v.host.hwnd);
        // GDI may hold back drawing calls in a batch; they have to be carried out before the
        // pixels are read.
        GdiFlush();
        // Each keeps the first offending pixel as one number and stays -1 when there is none:
        // 11990005 would be (1199, 5).
        int whiteAt = -1, otherAt = -1, windowWhiteAt = -1;
        auto look = [&](int x, int y) {
            COLORREF p = PixelAt(own, x, y);
            if (p == white && whiteAt < 0) whiteAt = x * 10000 + y;
            if (p != farOut && otherAt < 0) otherAt = x * 10000 + y;
            if (GetPixel(wdc, x, y) == white && windowWhiteAt < 0) windowWhiteAt = x * 10000 + y;
        };
        // The free space is left and right of the map in a wide window, above and below it in a
        // tall one, so only those outermost columns or rows are checked.
        if (c.width > c.height) {
            for (int y = 0; y < c.height; ++y) look(0, y), look(c.width - 1, y);
        } else {
            for (int x = 0; x < c.width; ++x) look(x, 0), look(x, c.height - 1);
        }
        ReleaseDC(v.host.hwnd, wdc);
        EXPECT_EQ(-1, whiteAt) << "x * 10000 + y of a white pixel";
        EXPECT_EQ(-1, otherAt) << "x * 10000 + y of a pixel not of the far-out background";
        EXPECT_EQ(-1, windowWhiteAt) << "in the window";
    }
}

TEST(MapView, HighlightsPulseOnTheTimerStep) {
    TownView v(300, 300);
    ASSERT_EQ(0, v.loaded);
    ASSERT_TRUE(v.map.ReDraw());
    EXPECT_EQ(0, v.map.Play(0)) << "nothing highlighted";
    ASSERT_TRUE(v.map.SetVidelenObject(3, 0, 0));  // a street
    EXPECT_FALSE(v.map.SetVidelenObject(3, 999, 0));
    EXPECT_FALSE(v.map.SetVidelenObject(0, 0, 1)) << "no additional layers";
    // Play returns how many layer sets had a highlight to draw in this step, not how many objects.
    EXPECT_EQ(1, v.map.Play(0));
    // An additional layer set with a highlight as well: two sets a step.
    ASSERT_EQ(nullptr, v.map.DopLayer);
    NEW_OBJ(v.map.DopLayer, MapLayers);
    ASSERT_EQ(0, v.map.DopLayer->LoadMapKmp(TownPath().c_str(), nullptr));
    ASSERT_TRUE(v.map.SetVidelenObject(3, 1, 1));
    EXPECT_EQ(2, v.map.Play(0));
    v.map.Busy = 1;
    EXPECT_EQ(0, v.map.Play(0)) << "an object search runs";
    v.map.Busy = 0;
    // Returns the set whose highlight was cleared, or null when there is no such set, as after the
    // deletion below.
    EXPECT_EQ(v.map.DopLayer, v.map.ClearVidelenObject(1));
    EXPECT_EQ(1, v.map.Play(0));
    v.map.DeleteDopMapLayer();
    EXPECT_EQ(nullptr, v.map.GetMapLayers(1));
    EXPECT_EQ(nullptr, v.map.ClearVidelenObject(1));
}

TEST(MapView, ObjectsDictionaryAndLayers) {
    TownView v(500, 500);
    ASSERT_EQ(0, v.loaded);
    EXPECT_EQ(5, v.map.GetLayerCount(0));
    EXPECT_EQ(0, v.map.GetLayerCount(1));
    ASSERT_NE(nullptr, v.map.GetLayer(3, 0));
    EXPECT_EQ(300, v.map.GetLayer(3, 0)->Kind);
    // The town has five layers, 0 to 4, so 5 is the first index past the end and gives null.
    EXPECT_EQ(nullptr, v.map.GetLayer(5, 0));
    EXPECT_EQ(nullptr, v.map.GetObject(3, 500, 0));
    EXPECT_NE(nullptr, v.map.GetObject(3, 0, 0));
    char q[] = "лен";
    // This search takes the beginning of a word and ignores case. FindWord below respects case and
    // uses only the first word of its text, so "Ленина дом" is found and "ленина" is not.
    ASSERT_EQ(1, v.map.SerchNach(q));
    ASSERT_NE(nullptr, v.map.GetFoundWord(0));
    EXPECT_STREQ("Ленина", v.map.GetFoundWord(0)->text);
    EXPECT_EQ(nullptr, v.map.GetFoundWord(1));
    ASSERT_NE(nullptr, v.map.FindWord("Ленина дом"));
    EXPECT_EQ(nullptr, v.map.FindWord("ленина"));
    // The difference from the start of the dictionary array is the word's index, which GetWord
    // takes back. KolSlov is the first index past the end.
    unsigned index = (unsigned)(v.map.FindWord("Ленина") - v.map.MapLayer->Sl.Slov);
    EXPECT_EQ(v.map.FindWord("Ленина"), v.map.GetWord(index));
    EXPECT_EQ(nullptr, v.map.GetWord(v.map.MapLayer->Sl.KolSlov));

    ASSERT_TRUE(v.map.ReDraw());
    // The street along y = 4000, under the pixel of one of its points.
    SPOINT on = MakeSPoint(2000, 4000);
    int px[2];
    ASSERT_TRUE(v.map.MapPointInScreen(px, &on));
    uint16_t layer = 0, object = 0;
    int set = -1;
    // The pixel is read against the last drawing, hence the ReDraw above. The set starts at -1, so
    // the 0 expected below must come from this call.
    ASSERT_TRUE(v.map.FindObjectInPoint(px[0], px[1], &layer, &object, 0, &set));
    EXPECT_EQ(0, set);
    ASSERT_NE(nullptr, v.map.GetLayer(layer, 0));
    EXPECT_EQ(300, v.map.GetLayer(layer, 0)->Kind);
    EXPECT_EQ(0, object);
    v.map.Busy = 1;
    EXPECT_FALSE(v.map.FindObjectInPoint(px[0], px[1], &layer, &object, 0, &set));
    v.map.Busy = 0;
    EXPECT_EQ(0, v.map.Busy);

    v.map.GetLayer(1, 0)->Mode = 2;
    v.map.ResetLayerMarks(0);
    EXPECT_EQ(1, v.map.GetLayer(1, 0)->Mode);
}

TEST(MapView, ConversionsRunOnOtherThreadsAlongsideDrawing) {
    TownView v(400, 400);
    ASSERT_EQ(0, v.loaded);
    ASSERT_TRUE(v.map.ReDraw());
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    // The reader checks only the geographic and grid conversions, whose answers do not depend on
    // the view. GeoInScreen is called just to overlap with drawing, as its answer changes with
    // each scale.
    std::thread reader([&] {
        while (!stop) {
            float xy[2], g[2];
            if (!v.map.GeoInMap(xy, 56.0135f, 37.024f) || !v.map.MapInGeo(g, xy[0], xy[1]) ||
                fabsf(g[0] - 56.0135f) > 1e-4f)
                ++bad;
            int px[2];
            v.map.GeoInScreen(px, 56.0135f, 37.024f);
        }
    });
    // Nothing in this loop may return early, as an ASSERT would: destroying a thread that was not
    // joined ends the whole program. The join also has to come before the view is destroyed.
    for (int i = 0; i < 20; ++i) {
        v.map.SetScale(i % 2 ? 5.0f : 25.0f);
        v.map.SetCenter(5000, 5000);
        v.map.ReDraw();
    }
    stop = true;
    reader.join();
    EXPECT_EQ(0, bad.load());
}

}  // namespace
