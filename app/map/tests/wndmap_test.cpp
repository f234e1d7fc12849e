/*
 * Drives the map windows with real Win32 messages and checks what becomes of the map, the picture
 * and the parent window. Every test loads the demo town into a MultiMegaMap, creates a view or a
 * document window as a child of a Recorder's window and binds the map with SetMegaMap. Results are
 * read back from the map's scale and edges, from pixels of its memory bitmaps and from the
 * recorder's lists of pre-draw and mouse notifications. Those lists grow with every message, so
 * tests clear them just before the step whose notifications they count.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kmpwriter.h"
#include "mapwnds.h"
#include "maptest.h"
#include "marshrut.h"
#include "multimegamap.h"
#include "packedtime.h"
#include "support.h"

using maptest::PixelAt;
using maptest::Recorder;
using maptest::TownPath;
using maptest::XY;

namespace {

// The expected numbers below rest on this size: the window's middle is (200, 150), and zoom
// rectangles are measured against 400 x 300 pixels.
const RECT kFull = {0, 0, 400, 300};

// The demo town in a map view window inside a recorder of what it sends up.
struct ViewFixture {
    // A constructor cannot use the ASSERT macros, so success is kept in map and created, and each
    // test asserts both before it touches the view. The map is bound only if both steps worked.
    ViewFixture() {
        map = maps.Load(TownPath().c_str());
        created = view.Create(GetModuleHandleA(nullptr), rec.host.hwnd, WS_CHILD | WS_VISIBLE,
                              kFull, 4118, 0) == 1;
        if (map && created) view.SetMegaMap(map);
    }
    // The body runs before the members are destroyed, so the window goes while its view, the
    // recorder and the map still exist.
    ~ViewFixture() {
        if (view.m_hWnd) DestroyWindow(view.m_hWnd);
    }
    // Members are destroyed in reverse order: the view first, then the recorder with the parent
    // window, and the maps last. Keep maps at the top.
    MultiMegaMap maps{16};
    Recorder rec;
    WndMap view;
    MegaMap* map = nullptr;
    bool created = false;
};

// The windows belong to the test's own thread, so SendMessage calls the window procedure directly
// and its effects are complete on return. No message loop is needed.
void Send(HWND w, UINT m, WPARAM wp, LPARAM lp) { SendMessageA(w, m, wp, lp); }

// A small map set without a title.
std::string WriteUntitled(const tolvatest::ProgramFolder& dir) {
    KmpWriter w = maptest::SquareSet();
    int l = w.AddLayer(300, 12, 0, 255, 1, 16);
    w.AddObject(l, {MakeSPoint(100, 100), MakeSPoint(900, 900)});
    std::string path = dir / "untitled.kmp";
    // A failed save gives an empty path, not the name of a file that was never written.
    return w.Save(path.c_str()) ? path : std::string();
}

// The second sets the order of a route's points in time. Fields not named here are zero.
_MTochka Point(float lat, float lon, int second) {
    _MTochka t;
    memset(&t, 0, sizeof(t));
    t.time = TimeFun::PackTime(2024, 5, 1, 10, 0, second);
    t.lat = lat;
    t.lon = lon;
    t.fix = 1;
    t.speed = 40;
    return t;
}

TEST(MapViewWindow, BindingTitlesDrawsAndAsksThePlugInsFirst) {
    ViewFixture f;
    ASSERT_TRUE(f.map && f.created);
    EXPECT_EQ(f.map, f.view.GetMegaMap());
    EXPECT_EQ(kMapWndNone, f.view.GetWndKind());
    char text[64];
    GetWindowTextA(f.view.m_hWnd, text, sizeof(text));
    EXPECT_STREQ("Заречный", text);
    EXPECT_EQ(f.view.m_hWnd, f.map->GetWindow());
    EXPECT_EQ(400, f.map->GetMapHdcMem(0)->width);
    ASSERT_FALSE(f.rec.preDraws.empty()) << "binding draws the map";
    // Binding may draw more than once, so only the last notification is looked at.
    EXPECT_EQ(&f.view, f.rec.preDraws.back());

    // What a plug-in draws on the picture before it is shown is in the shown picture, and the
    // clean copy of the map does not have it.
    f.rec.preDraws.clear();
    f.rec.onPreDraw = [](WndMap* v) {
        HDC dc = v->GetMegaMap()->GetMapHdcMem(0)->hdc;
        // FillRect leaves out the right and bottom edges, so this covers pixels 5 to 14 both ways
        // and includes (10, 10), which is read below.
        RECT r = {5, 5, 15, 15};
        HBRUSH b = CreateSolidBrush(RGB(255, 0, 0));
        FillRect(dc, &r, b);
        DeleteObject(b);
    };
    f.view.ReDraw();
    ASSERT_EQ(1u, f.rec.preDraws.size());
    EXPECT_EQ(RGB(255, 0, 0), PixelAt(f.map->GetMapHdcMem(0), 10, 10));
    // Bitmap 9 holds the clean copy. A plug-in's drawing that got into it would survive into later
    // pictures.
    EXPECT_NE(RGB(255, 0, 0), PixelAt(f.map->GetMapHdcMem(9), 10, 10));
}

TEST(MapViewWindow, MouseEventsGoUpWithTheirRecord) {
    ViewFixture f;
    ASSERT_TRUE(f.map && f.created);
    const struct {
        UINT message;
        WPARAM keys;
        int x, y;
    } cases[] = {
        {WM_MOUSEMOVE, 0, 30, 40},           {WM_LBUTTONDOWN, MK_LBUTTON, 31, 41},
        {WM_LBUTTONUP, 0, 31, 41},           {WM_RBUTTONDOWN, MK_RBUTTON, 50, 60},
        {WM_RBUTTONUP, 0, 56, 66},           {WM_MOUSEHOVER, 0, 70, 80},
    };
    // The right button comes up a few pixels away: released where it went down it opens the
    // window's picture menu, whose loop would hold this thread.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        f.rec.clicks.clear();
        Send(f.view.m_hWnd, c.message, c.keys, XY(c.x, c.y));
        ASSERT_EQ(1u, f.rec.clicks.size());
        const MapMouseRec& r = f.rec.clicks[0];
        EXPECT_EQ(&f.view, r.view);
        EXPECT_EQ((int32_t)c.message, r.message);
        EXPECT_EQ((int32_t)c.keys, r.keys);
        EXPECT_EQ(c.x, r.x);
        EXPECT_EQ(c.y, r.y);
    }
    // The record carries the bare Windows message number, so two of the values are pinned here as
    // numbers.
    EXPECT_EQ(512, WM_MOUSEMOVE);
    EXPECT_EQ(673, WM_MOUSEHOVER);
}

// A left drag pans and a right drag downwards zooms in, unless a plug-in takes the events.
TEST(MapViewWindow, TakenMouseEventsNeitherPanNorZoom) {
    // 1 means that the receiver took the event, 0 that the view may act on it. Each round has its
    // own fixture, because the pan and zoom of one would shift the start of the next.
    for (LRESULT answer : {1, 0}) {
        SCOPED_TRACE(answer);
        ViewFixture f;
        ASSERT_TRUE(f.map && f.created);
        f.map->SetScale(5);  // zoomed in, so that there is room to pan
        f.map->SetCenter(5000, 5000);
        f.view.ReDraw();
        // Set after the first drawing and before the first mouse message, so that the whole drag
        // gets the same answer.
        f.rec.answer = answer;
        float left = f.map->Left, scale = f.map->GetScale();
        HWND w = f.view.m_hWnd;
        Send(w, WM_MOUSEMOVE, 0, XY(200, 150));
        Send(w, WM_LBUTTONDOWN, MK_LBUTTON, XY(200, 150));
        Send(w, WM_MOUSEMOVE, MK_LBUTTON, XY(260, 150));
        Send(w, WM_LBUTTONUP, 0, XY(260, 150));
        // 60 pixels at 5 map units a pixel shift the left edge by 300 units.
        if (answer)
            EXPECT_FLOAT_EQ(left, f.map->Left);
        else
            EXPECT_FLOAT_EQ(left - 60 * 5, f.map->Left) << "dragged east: the view moves west";
        Send(w, WM_RBUTTONDOWN, MK_RBUTTON, XY(100, 100));
        Send(w, WM_MOUSEMOVE, MK_RBUTTON, XY(200, 160));
        Send(w, WM_RBUTTONUP, 0, XY(200, 160));
        if (answer)
            EXPECT_FLOAT_EQ(scale, f.map->GetScale());
        else
            EXPECT_LT(f.map->GetScale(), scale);
        // Taken or not, the events must not leave a drag half finished.
        EXPECT_EQ(KWndMap::kModeIdle, f.view.m_nMouseMode);
    }
}

TEST(MapViewWindow, SmallLeftMovesAddUpToAPan) {
    ViewFixture f;
    ASSERT_TRUE(f.map && f.created);
    f.map->SetScale(5);
    f.map->SetCenter(5000, 5000);
    f.view.ReDraw();
    float left = f.map->Left;
    HWND w = f.view.m_hWnd;
    Send(w, WM_MOUSEMOVE, 0, XY(100, 100));
    // Moves to 103, 106 and 109 with the button held, each only 3 pixels from the last. No
    // button-down message is sent: the distance counts from the plain move to 100.
    for (int x = 103; x <= 109; x += 3) Send(w, WM_MOUSEMOVE, MK_LBUTTON, XY(x, 100));
    EXPECT_FLOAT_EQ(left, f.map->Left) << "9 pixels: not yet";
    Send(w, WM_MOUSEMOVE, MK_LBUTTON, XY(112, 100));
    // The pan covers all 12 pixels since x = 100, not just the last 3, which makes 60 map units.
    EXPECT_FLOAT_EQ(left - 12 * 5, f.map->Left);
    EXPECT_EQ(KWndMap::kModePan, f.view.m_nMouseMode);
    Send(w, WM_LBUTTONUP, 0, XY(112, 100));
    EXPECT_EQ(KWndMap::kModeIdle, f.view.m_nMouseMode);
}

TEST(MapViewWindow, ZoomRectangleDirectionsAndSlop) {
    ViewFixture f;
    ASSERT_TRUE(f.map && f.created);
    f.map->SetScale(10);
    f.map->SetCenter(5000, 5000);
    f.view.ReDraw();
    HWND w = f.view.m_hWnd;
    const float start = f.map->GetScale();

    // 10 pixels: nothing.
    Send(w, WM_RBUTTONDOWN, MK_RBUTTON, XY(100, 100));
    // The release is away from the press here too, which keeps the picture menu closed.
    Send(w, WM_MOUSEMOVE, MK_RBUTTON, XY(110, 110));
    Send(w, WM_RBUTTONUP, 0, XY(110, 110));
    EXPECT_FLOAT_EQ(start, f.map->GetScale());

    // Downwards: a blue rectangle while dragging, then the rectangle fills the window.
    Send(w, WM_RBUTTONDOWN, MK_RBUTTON, XY(100, 100));
    Send(w, WM_MOUSEMOVE, MK_RBUTTON, XY(200, 180));
    // (150, 100) lies on the rectangle's top edge, which runs from x = 100 to 200 at the height of
    // the press.
    EXPECT_EQ(RGB(0, 0, 255), PixelAt(f.map->GetMapHdcMem(0), 150, 100));
    // The width gives 100 / 400 = 0.25 and the height 80 / 300 = 0.267. The larger ratio wins so
    // that the whole rectangle stays in view, and scale 10 becomes about 2.67.
    Send(w, WM_RBUTTONUP, 0, XY(200, 180));
    // 100 x 80 pixels of 400 x 300: the height decides.
    EXPECT_NEAR(start * 80 / 300, f.map->GetScale(), 0.05);

    // Upwards: red, and the view zooms out by the same ratio.
    Send(w, WM_RBUTTONDOWN, MK_RBUTTON, XY(200, 180));
    Send(w, WM_MOUSEMOVE, MK_RBUTTON, XY(100, 100));
    // The drag now starts at the bottom right, so (150, 180) is on the bottom edge.
    EXPECT_EQ(RGB(255, 0, 0), PixelAt(f.map->GetMapHdcMem(0), 150, 180));
    Send(w, WM_RBUTTONUP, 0, XY(100, 100));
    // 2.67 * 300 / 80 leads back to 10.
    EXPECT_NEAR(start, f.map->GetScale(), 0.1);

    // Leaving the window while dragging abandons the rectangle without zooming.
    float before = f.map->GetScale();
    Send(w, WM_RBUTTONDOWN, MK_RBUTTON, XY(100, 100));
    Send(w, WM_MOUSEMOVE, MK_RBUTTON, XY(200, 180));
    Send(w, WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(KWndMap::kModeIdle, f.view.m_nMouseMode);
    // The blue edge must be gone from the picture as well, not just the mode reset.
    EXPECT_NE(RGB(0, 0, 255), PixelAt(f.map->GetMapHdcMem(0), 150, 100));
    // The late release finds no rectangle and must not zoom.
    Send(w, WM_RBUTTONUP, 0, XY(200, 180));
    EXPECT_FLOAT_EQ(before, f.map->GetScale());
}

TEST(MapViewWindow, WheelZoomsByItsFactors) {
    ViewFixture f;
    ASSERT_TRUE(f.map && f.created);
    f.map->SetScale(10);
    HWND w = f.view.m_hWnd;
    // The high word holds the wheel's turn. One notch forward divides the scale by 1.2: 10 becomes
    // 8.33.
    Send(w, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), XY(0, 0));
    EXPECT_NEAR(10 / 1.2, f.map->GetScale(), 1e-4);
    // The cast keeps the low 16 bits of -120, which the receiver reads back as a signed number.
    // With the right button held the factor is 1.5, so 8.33 becomes 12.5.
    Send(w, WM_MOUSEWHEEL, MAKEWPARAM(MK_RBUTTON, (WORD)-WHEEL_DELTA), XY(0, 0));
    EXPECT_NEAR(10 / 1.2 * 1.5, f.map->GetScale(), 1e-4);
}

// The wheel zooms about the view's centre: notch after notch in and back out, the place under
// the window's middle stays within a pixel of where it was, also where the map becomes
// narrower or shorter than the window.
TEST(MapViewWindow, WheelKeepsThePlaceAtTheWindowsMiddle) {
    const struct {
        const char* what;
        float x, y, scale;
        WORD keys;
        int firstNotches;  // > 0 in first, < 0 out first; then back twice as far, then back
    } cases[] = {
        {"town's middle, out first", 5000, 5000, 20, 0, -4},
        {"town's middle, in first, right button", 5000, 5000, 20, MK_RBUTTON, 3},
        {"off the middle, in first", 3000, 6500, 1, 0, 4},
        {"off the middle, out first, right button", 3000, 6500, 1, MK_RBUTTON, -3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ViewFixture f;
        ASSERT_TRUE(f.map && f.created);
        f.map->SetScale(c.scale);
        f.map->SetCenter(c.x, c.y);
        f.view.ReDraw();
        const MapInfo& info = f.map->MapLayer->Info;
        // The corners are in radians and ScreenInGeo answers in degrees, hence the factor 180 /
        // pi. The result is degrees per map unit; multiplied by the scale, which is map units per
        // pixel, it gives the size of one pixel in degrees.
        const float degLat = (info.lat2 - info.lat1) * 57.29578f / info.height;
        const float degLon = (info.lon2 - info.lon1) * 57.29578f / info.width;
        const int mx = (kFull.right - kFull.left) / 2, my = (kFull.bottom - kFull.top) / 2;
        float start[2];
        ASSERT_TRUE(f.map->ScreenInGeo(start, mx, my));
        // -4 gives dir = -1 and n = 4: four notches out, eight in, four out. The sixteen notches
        // add up to zero, having passed the starting scale to both sides.
        int dir = c.firstNotches > 0 ? 1 : -1, n = c.firstNotches * dir;
        std::vector<int> notches;
        for (int i = 0; i < n; ++i) notches.push_back(dir);
        for (int i = 0; i < 2 * n; ++i) notches.push_back(-dir);
        for (int i = 0; i < n; ++i) notches.push_back(dir);
        for (size_t i = 0; i < notches.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "notch " << i);
            Send(f.view.m_hWnd, WM_MOUSEWHEEL, MAKEWPARAM(c.keys, (WORD)(notches[i] * WHEEL_DELTA)),
                 XY(mx, my));
            float now[2];
            ASSERT_TRUE(f.map->ScreenInGeo(now, mx, my));
            // The tolerance is one pixel at the present scale. Comparing with the start, not with
            // the notch before, keeps small errors from adding up unseen.
            float pixel = f.map->GetScale();
            EXPECT_NEAR(start[0], now[0], pixel * degLat) << "latitude";
            EXPECT_NEAR(start[1], now[1], pixel * degLon) << "longitude";
        }
    }
}

TEST(MapViewWindow, ShortNamesOfObjects) {
    ViewFixture f;
    ASSERT_TRUE(f.map && f.created);
    const struct {
        int layer, object;
        const char* text;
    } cases[] = {
        {2, 0, "улица Ленина Заречный"},  // a building: street, then town
        {3, 0, "улица Ленина"},           // a street: no town part, no blank after it
        {4, 1, ""},                       // a point with a label only: no address, no name
        {4, 99, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The buffer starts as "x", so an expected empty text proves that the call wrote to it.
        char text[200] = "x";
        f.view.GetObjectText(0, c.layer, c.object, text, sizeof(text));
        EXPECT_STREQ(c.text, text);
    }
    char small[8] = "x";
    // Neither part fits into 8 bytes with its terminator: the street has 12 characters and the
    // town 8. Parts are dropped whole, not cut.
    f.view.GetObjectText(0, 2, 0, small, sizeof(small));
    EXPECT_STREQ("", small) << "parts that do not fit are left out";
    // The handle is fetched while the window lives, to be tested after its end.
    HWND tip = f.view.m_hToolTip;
    EXPECT_TRUE(tip && IsWindow(tip));
    DestroyWindow(f.view.m_hWnd);
    EXPECT_FALSE(IsWindow(tip)) << "the tooltip goes with its window";
}

// Written without the fixture because the order matters: the view has to end inside the inner
// block while the maps live on.
TEST(MapViewWindow, DestroyedWindowLeavesItsViewToTheCleanUp) {
    MultiMegaMap maps(16);
    Recorder rec;
    MegaMap* map = maps.Load(TownPath().c_str());
    ASSERT_NE(nullptr, map);
    {
        WndMap view;
        ASSERT_EQ(1, view.Create(GetModuleHandleA(nullptr), rec.host.hwnd, WS_CHILD | WS_VISIBLE,
                                 kFull, 4118, 0));
        view.SetMegaMap(map);
        // A map that a window still shows must survive the clean-up.
        maps.DeleteClosedMaps();
        EXPECT_EQ(map, maps.GetMap(0));
        DestroyWindow(view.m_hWnd);
        EXPECT_EQ(nullptr, view.GetMegaMap());
        EXPECT_FALSE(map->ReDraw()) << "its window is gone";
    }
    // With its window gone the map is dropped from slot 0. The map pointer must not be used after
    // this.
    maps.DeleteClosedMaps();
    EXPECT_EQ(nullptr, maps.GetMap(0));
}

// The document windows: caption, kind, tab picture, the view filling them, and the chain of
// parents through them.
TEST(MapDocumentWindows, CaptionKindTabPictureAndChain) {
    MultiMegaMap maps(16);
    Recorder rec(500, 400);
    tolvatest::ProgramFolder dir;
    const struct {
        bool tracking;
        const char* caption;
        int kind;
        const char* image;
    } cases[] = {{true, "Без имени:Слежение", 3, "\\sys\\Plugins\\imgs\\tracking.bmp"},
                 {false, "Без имени:Анализ данных", 1, "\\sys\\Plugins\\imgs\\analysis.bmp"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        CWMapCur tracking;
        ChildWndMap analysis;
        // Both objects exist in each round, but only the chosen one gets a window; the rest of the
        // test works through the common base.
        MapChildWnd& wnd = c.tracking ? (MapChildWnd&)tracking : (MapChildWnd&)analysis;
        RECT r = {0, 0, 300, 200};
        ASSERT_EQ(1, wnd.Create(GetModuleHandleA(nullptr), rec.host.hwnd, WS_CHILD | WS_VISIBLE, r,
                                4120, 0));
        char text[128];
        GetWindowTextA(wnd.m_hWnd, text, sizeof(text));
        EXPECT_STREQ(c.caption, text);
        ASSERT_NE(nullptr, wnd.GetWndMap()->m_hWnd);
        EXPECT_EQ(wnd.m_hWnd, GetParent(wnd.GetWndMap()->m_hWnd));
        RECT vr;
        GetClientRect(wnd.GetWndMap()->m_hWnd, &vr);
        RECT cr;
        GetClientRect(wnd.m_hWnd, &cr);
        EXPECT_EQ(cr.right, vr.right) << "the view fills the window";
        EXPECT_EQ(cr.bottom, vr.bottom);

        EXPECT_EQ(-1, wnd.GetWndKind());
        wnd.SetWndKind(c.kind);
        EXPECT_EQ(c.kind, wnd.GetWndKind());
        EXPECT_EQ(c.kind, wnd.GetWndMap()->GetWndKind());
        EXPECT_EQ(0, SendMessageA(wnd.m_hWnd, KWM_GETTABIMAGE, 0, 260)) << "null buffer";
        char image[MAX_PATH] = "";
        SendMessageA(wnd.m_hWnd, KWM_GETTABIMAGE, (WPARAM)image, 260);
        std::string path = image;
        // Stops the test if the path is too short: the unsigned subtraction in the next line would
        // wrap and substr would throw.
        ASSERT_GT(path.size(), strlen(c.image));
        EXPECT_EQ(c.image, path.substr(path.size() - strlen(c.image)));

        MegaMap* map = maps.Load(TownPath().c_str());
        ASSERT_NE(nullptr, map);
        TIME_ZONE_INFORMATION zone;
        memset(&zone, 0, sizeof(zone));
        // Windows defines UTC as local time plus Bias in minutes, so -180 is three hours ahead of
        // UTC. The value must reach the inner view.
        zone.Bias = -180;
        wnd.SetMegaMap(map, zone);
        EXPECT_EQ(map, wnd.GetMegaMap());
        EXPECT_EQ(-180, wnd.GetWndMap()->m_Tz.Bias);
        GetWindowTextA(wnd.m_hWnd, text, sizeof(text));
        EXPECT_STREQ("Заречный", text);
        EXPECT_EQ(300, map->GetMapHdcMem(0)->width);

        // Messages of the view pass the document window on their way to the main window.
        rec.preDraws.clear();
        rec.clicks.clear();
        if (c.tracking)
            tracking.ReDrawMap();
        else
            wnd.ReDrawMap();
        ASSERT_EQ(1u, rec.preDraws.size());
        EXPECT_EQ(wnd.GetWndMap(), rec.preDraws[0]);
        SendMessageA(wnd.GetWndMap()->m_hWnd, WM_LBUTTONUP, 0, XY(5, 6));
        ASSERT_EQ(1u, rec.clicks.size());
        EXPECT_EQ(514, rec.clicks[0].message);

        // A map without a title: "Без имени".
        MegaMap* untitled = maps.Load(WriteUntitled(dir).c_str());
        ASSERT_NE(nullptr, untitled);
        wnd.SetMegaMap(untitled, zone);
        GetWindowTextA(wnd.m_hWnd, text, sizeof(text));
        EXPECT_STREQ("Без имени", text);
        // The window is destroyed before its C++ object, whose life ends with this round.
        DestroyWindow(wnd.m_hWnd);
    }
}

TEST(MapDocumentWindows, RoutesAreKeptCentredAndFollowed) {
    MultiMegaMap maps(16);
    Recorder rec(500, 400);
    MegaMap* map = maps.Load(TownPath().c_str());
    ASSERT_NE(nullptr, map);
    ChildWndMap wnd;
    RECT r = {0, 0, 300, 200};
    ASSERT_EQ(1, wnd.Create(GetModuleHandleA(nullptr), rec.host.hwnd, WS_CHILD | WS_VISIBLE, r,
                            4120, 0));
    TIME_ZONE_INFORMATION zone;
    memset(&zone, 0, sizeof(zone));
    wnd.SetMegaMap(map, zone);
    // At scale 2 the 300 x 200 window covers 600 x 400 map units, a small part of the town, so
    // there is room to centre on the route's points.
    map->SetScale(2);
    wnd.ReDrawMap();
    WndMap* view = wnd.GetWndMap();

    Marshrut inside, outside, empty;
    // The first point is a degree off the map, the other three lie within it.
    const float pts[][2] = {{55.0f, 36.0f}, {56.005f, 37.010f}, {56.0135f, 37.024f}, {56.02f, 37.03f}};
    for (int i = 0; i < 4; ++i) {
        _MTochka t = Point(pts[i][0], pts[i][1], i);
        ASSERT_EQ(1, inside.AddMTochka(&t));
        // One degree less latitude takes all four points off the map.
        _MTochka u = Point(pts[i][0] - 1, pts[i][1], i);
        ASSERT_EQ(1, outside.AddMTochka(&u));
    }
    EXPECT_EQ(0, wnd.AddMarshrut(nullptr));
    EXPECT_EQ(0, wnd.AddMarshrut(&outside)) << "no point on this map";
    EXPECT_EQ(0, wnd.AddMarshrut(&empty));
    EXPECT_EQ(0, view->GetRouteCount());
    EXPECT_EQ(1, wnd.AddMarshrut(&inside));
    EXPECT_EQ(1, wnd.AddMarshrut(&inside)) << "already there";
    // The second call reports success but adds no second entry.
    ASSERT_EQ(1, view->GetRouteCount());
    // The list keeps the caller's pointer, so a route has to stay alive while it is listed.
    EXPECT_EQ(&inside, view->GetRoute(0)->route);

    // Centred on the first valid point that lies on the map (the first one does not).
    SPOINT p1;
    // GeoInMapPoint answers 0 for success.
    ASSERT_EQ(0, map->GeoInMapPoint(&p1, pts[1][0], pts[1][1]));
    wnd.CenterMarshrut(&inside);
    EXPECT_NEAR(p1.x, (map->Left + map->Right) / 2, 1.0);
    EXPECT_NEAR(p1.y, (map->Top + map->Bottom) / 2, 1.0);
    float left = map->Left;
    wnd.CenterMarshrut(&outside);
    EXPECT_EQ(left, map->Left) << "not on this window: nothing";

    wnd.SelectMarshrut(&inside);
    EXPECT_EQ(&inside, view->GetSelectedRoute());
    // Selecting a route that is not listed keeps the earlier selection.
    wnd.SelectMarshrut(&outside);
    EXPECT_EQ(&inside, view->GetSelectedRoute());

    SPOINT p2;
    ASSERT_EQ(0, map->GeoInMapPoint(&p2, pts[2][0], pts[2][1]));
    // Point 2 of the route becomes vertex 1 of the line, since point 0 is off the map. The view
    // also moves to the point.
    wnd.SetCurTime(&inside, inside.GetMTochka(2)->time, 7);
    const WndMapRoute* e = view->GetRoute(0);
    EXPECT_EQ(1, e->curIndex) << "the index in the line object, which lacks the point off the map";
    EXPECT_EQ(7u, e->curTime2);
    EXPECT_EQ(PackPoint(p2), e->curPoint);
    EXPECT_NEAR(p2.x, (map->Left + map->Right) / 2, 1.0);
    // A month after the last point of the route.
    wnd.SetCurTime(&inside, TimeFun::PackTime(2024, 6, 1, 0, 0, 0), 0);
    EXPECT_EQ(-1, view->GetRoute(0)->curIndex) << "past the last point: no icon";

    // Deleting the selected route must clear the selection too, or it would point at a route no
    // longer listed.
    wnd.DeleteMarshrut(&inside);
    EXPECT_EQ(0, view->GetRouteCount());
    EXPECT_EQ(nullptr, view->GetSelectedRoute());
    DestroyWindow(wnd.m_hWnd);
}

}  // namespace
