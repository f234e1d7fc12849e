// The tile window against the simulator's tile server: which tiles a view asks for, where they
// are drawn, the cache after a restart, dropped, reordered and late tiles, a refused login.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "MapSrvWnd.h"
#include "SimServer.h"
#include "TCPmap.h"
#include "TileImage.h"
#include "Tiles.h"
#include "support.h"

using tolvatest::ProgramFolder;
using tolvatest::WaitFor;

namespace {

const double kPi = 3.14159265358979323846;
DWORD g_now = 1000;
DWORD TestClock() { return g_now; }

const int kClientW = 600;
const int kClientH = 420;

LRESULT CALLBACK FrameProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

HWND MakeFrame()
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = FrameProc;
    wc.hInstance = GetModuleHandleA(0);
    wc.lpszClassName = "TileTestFrame";
    RegisterClassA(&wc);
    return CreateWindowA("TileTestFrame", "tiles", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, kClientW + 40,
                         kClientH + 60, 0, 0, wc.hInstance, 0);
}

// World pixel of a position by the Mercator forms themselves: the sphere for providers 2 to 5,
// the ellipsoid between the latitude limits for the others.
double Merc(double latDeg, bool ellipsoid)
{
    const double e = 0.0818191908426215;
    double p = latDeg * kPi / 180;
    double m = log(tan(kPi / 4 + p / 2));
    if (ellipsoid)
        m -= e / 2 * log((1 + e * sin(p)) / (1 - e * sin(p)));
    return m;
}

void WorldOf(int scale, unsigned provider, double lat, double lon, double* x, double* y)
{
    double w = ldexp(1.0, 25 - scale);
    *x = (lon + 180) / 360 * w;
    bool ellipsoid = provider == 0 || provider == 1 || provider == 6;
    if (!ellipsoid) {
        *y = w / 2 + w / (2 * kPi) * Merc(lat, false);
        return;
    }
    double limit = provider == 1 || provider == 6 ? MAPSRV_LAT_LIMIT_ELLIPSOID : MAPSRV_LAT_LIMIT;
    double south = Merc(-limit, true), north = Merc(limit, true);
    *y = (Merc(lat, true) - south) / (north - south) * w;
}

struct TileView {
    ProgramFolder dir;
    SimServer sim;
    SimTiles tiles;
    TCPmap link;
    HWND frame = 0;
    std::unique_ptr<MapSrvWnd> wnd;
    bool codec;

    struct Place {
        int scale;
        double lat, lon;
    };
    Place place;

    int expired = 0;   // requests Settle let expire

    explicit TileView(Place at = {4, 0.0, 0.0}, const char* password = "m") : place(at)
    {
        codec = TileCodecStart();
        g_now = 1000;
        sim.SetListenPort(0);
        sim.AddUser("map", "m");
        tiles.Attach(sim);
        EXPECT_EQ(0, sim.Start());
        frame = MakeFrame();
        link.SetTarget("127.0.0.1", (unsigned short)sim.Port(), "map", password);
        EXPECT_EQ(link.StartConnect(), 1);
        EXPECT_TRUE(link.WaitConnectDone(10000));
        if (strcmp(password, "m") == 0)
            EXPECT_TRUE(WaitFor([&] { return link.IsLoggedIn(); }));
        Open(2, 0);
    }
    ~TileView()
    {
        link.SetWindow(0);
        link.Close();
        if (wnd && wnd->m_hWnd)
            DestroyWindow(wnd->m_hWnd);
        wnd.reset();
        DestroyWindow(frame);
        sim.Stop();
        if (codec)
            TileCodecStop();
    }
    void Open(unsigned char provider, unsigned char view)
    {
        link.SetWindow(0);
        if (wnd && wnd->m_hWnd)
            DestroyWindow(wnd->m_hWnd);
        wnd.reset(new MapSrvWnd());
        wnd->Cache().SetFolder(dir.Path().c_str());
        wnd->SetClock(TestClock);
        wnd->SetView(place.scale, place.lat, place.lon);   // the first picture is of this view
        wnd->SetRequester([this](int s, long c, long r, unsigned char p, unsigned char v, bool f) {
            return link.GetMapImage(s, c, r, p, v, f);
        });
        wnd->SetOnCreated([this](HWND w) { link.SetWindow(w); });
        wnd->CreateMapWnd(GetModuleHandleA(0), frame, 3, provider, view);
        MoveWindow(wnd->m_hWnd, 0, 0, kClientW, kClientH, TRUE);
    }
    // Draws until every requested tile came and no request waits.
    bool Settle()
    {
        for (int round = 0; round < 20; ++round) {
            size_t before = tiles.Requests().size();
            wnd->ReDrawMap(false);
            if (!WaitFor([&] { return wnd->Requests().Count() == 0; })) {
                // An answer that never came: its request expires, as in use, and is asked again.
                ++expired;
                g_now += TILEREQ_PENDING_MS + 1;
                continue;
            }
            if (wnd->Requests().FailTime()) {
                // A send failed (a busy machine): the pause passes, as in use, and the tiles
                // are asked for again.
                g_now += TILEREQ_PAUSE_MS + 1;
                continue;
            }
            if (tiles.Requests().size() == before) {
                wnd->ReDrawMap(false);
                return true;
            }
        }
        return false;
    }
    // The window point inside tile (column, row) at (dx, dy) of the tile; false when not shown.
    bool PointOf(long column, long row, int dx, int dy, POINT* p)
    {
        p->x = (LONG)(256.0 * column - floor(wnd->Left())) + dx;
        p->y = (LONG)(wnd->ViewHeight() - (256.0 * row - floor(wnd->Bottom())) - 256) + dy;
        return p->x >= 0 && p->y >= 0 && p->x < wnd->ViewWidth() && p->y < wnd->ViewHeight();
    }
    // Every shown tile has its address colour at its lower part (the address text is at the top).
    int CheckPixels()
    {
        int probed = 0;
        for (const SimTileRequest& r : tiles.Requests()) {
            if (r.scale != wnd->Scale() || r.provider != wnd->Provider() || r.view != wnd->View())
                continue;
            POINT p;
            if (!PointOf(r.column, r.row, 128, 200, &p))
                continue;
            COLORREF want = SimTiles::AddressColour(r);
            COLORREF got = GetPixel(wnd->MemoryDC(), p.x, p.y);
            EXPECT_EQ(got, want) << r.scale << "/" << r.column << "/" << r.row << " at " << p.x << "," << p.y;
            ++probed;
        }
        return probed;
    }
};

size_t AtScale(const std::vector<SimTileRequest>& rs, int scale)
{
    size_t n = 0;
    for (const SimTileRequest& r : rs)
        n += r.scale == scale;
    return n;
}

std::set<std::pair<long, long>> Addresses(const std::vector<SimTileRequest>& rs, unsigned provider)
{
    std::set<std::pair<long, long>> out;
    for (const SimTileRequest& r : rs)
        if (r.provider == provider)
            out.insert(std::make_pair((long)r.column, (long)r.row));
    return out;
}

}  // namespace

TEST(TileWindow, AViewAsksForItsTilesAndDrawsEachInPlace)
{
    struct Row {
        int scale;
        double lat, lon;
        unsigned char provider;
    } rows[] = {
        {5, 55.75, 37.62, 2},
        {10, -33.9, 18.4, 5},
        {3, 10.0, 100.0, 1},
        {12, 59.478966, 31.201172, 6},
        {8, -70.0, -60.0, 0},
    };
    TileView v;
    ASSERT_TRUE(v.link.IsLoggedIn());
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "scale " << row.scale << " provider " << (int)row.provider);
        v.wnd->SetTypeOnly(3, row.provider, 0);
        v.wnd->SetView(row.scale, row.lat, row.lon);
        ASSERT_TRUE(v.Settle());
        // The view's middle is the position's world pixel by the Mercator forms.
        double x, y;
        WorldOf(row.scale, row.provider, row.lat, row.lon, &x, &y);
        EXPECT_NEAR(v.wnd->Left() + v.wnd->ViewWidth() / 2, x, 2.0);
        EXPECT_NEAR(v.wnd->Bottom() + v.wnd->ViewHeight() / 2, y, 2.0);
        EXPECT_EQ(v.wnd->TilesInView(), (unsigned long)((kClientW + 256) * (kClientH + 256) / 65536));
        // Every tile of the view was asked for, under this scale and provider.
        std::set<std::pair<long, long>> asked;
        for (const SimTileRequest& r : v.tiles.Requests())
            if (r.scale == row.scale && r.provider == row.provider && r.view == 0)
                asked.insert(std::make_pair((long)r.column, (long)r.row));
        long c0 = (long)(v.wnd->Left() / 256), c1 = (long)((v.wnd->Left() + v.wnd->ViewWidth() - 1) / 256);
        long r0 = (long)(v.wnd->Bottom() / 256), r1 = (long)((v.wnd->Bottom() + v.wnd->ViewHeight() - 1) / 256);
        for (long c = c0; c <= c1; ++c)
            for (long r = r0; r <= r1; ++r)
                EXPECT_TRUE(asked.count(std::make_pair(c, r))) << c << "/" << r;
        EXPECT_TRUE(asked.count(std::make_pair((long)(x / 256), (long)(y / 256)))) << "the position's own tile";
        // Row numbers grow northward: the southern row is drawn lower.
        POINT ps, pn;
        v.PointOf(c0, r0, 0, 0, &ps);
        v.PointOf(c0, r1, 0, 0, &pn);
        EXPECT_GT(ps.y, pn.y);
        EXPECT_GE(v.CheckPixels(), 2);
    }
}

TEST(TileWindow, TheSmallestWorldIsOneTileWithBlackAround)
{
    TileView v({17, 0.0, 0.0});
    ASSERT_TRUE(v.Settle());
    EXPECT_EQ(v.wnd->ViewWidth(), 256);
    EXPECT_EQ(v.wnd->ViewHeight(), 256);
    EXPECT_EQ(v.wnd->TilesDrawn(), 4u);
    ASSERT_EQ(v.tiles.Requests().size(), 1u) << "nothing outside the world is asked for";
    EXPECT_EQ(v.CheckPixels(), 1);
    // The window's own picture, not the screen: another test's window may lie over this one.
    EXPECT_EQ(GetPixel(v.wnd->MemoryDC(), 400, 100), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(v.wnd->MemoryDC(), 100, 350), RGB(0, 0, 0));
}

TEST(TileWindow, TilesComeBackFromTheCacheAfterARestart)
{
    TileView v({9, 48.85, 2.35});
    ASSERT_TRUE(v.Settle());
    size_t first = v.tiles.Requests().size();
    ASSERT_GT(first, 4u);
    std::vector<SimTileRequest> shown = v.tiles.Requests();

    v.Open(2, 0);   // a new window object over the same folder: its memory is empty
    v.wnd->ReDrawMap(false);
    EXPECT_EQ(v.tiles.Requests().size(), first) << "every tile came from the cache files";
    EXPECT_GE(v.CheckPixels(), 2);
    EXPECT_GT(v.wnd->MemoryTiles(), 0u);
    EXPECT_LE(v.wnd->MemoryTiles(), 2 * v.wnd->TilesDrawn());

    // The clear command asks for every visible tile again in the forced form.
    v.tiles.ClearRequests();
    v.wnd->ClearCache();
    ASSERT_TRUE(WaitFor([&] { return v.wnd->Requests().Count() == 0; }));
    EXPECT_GE(v.tiles.Requests().size(), 4u);
    for (const SimTileRequest& r : v.tiles.Requests())
        EXPECT_TRUE(r.forced);
}

TEST(TileWindow, ADroppedTileIsAskedForAgainAfterItExpires)
{
    TileView v({7, 40.0, -3.7});
    ASSERT_TRUE(v.Settle());
    v.sim.SetFault("gmi", SimFault(SIM_FAULT_DROP, 0, 1));
    v.wnd->Cache().Clear();
    v.tiles.ClearRequests();
    v.Open(2, 0);   // a window whose first picture asks for every tile, the first one dropped
    size_t asked = v.tiles.Requests().size();
    ASSERT_TRUE(WaitFor([&] { return v.wnd->Requests().Count() == 1; })) << "one answer never comes";
    asked = v.tiles.Requests().size();
    v.wnd->ReDrawMap(false);
    g_now += 5000;
    v.wnd->ReDrawMap(false);
    EXPECT_EQ(v.tiles.Requests().size(), asked) << "still pending: not asked again";
    g_now += 5001;
    ASSERT_TRUE(v.Settle());
    EXPECT_EQ(v.tiles.Requests().size(), asked + 1);
    EXPECT_GE(v.CheckPixels(), 2);
}

TEST(TileWindow, ReorderedTilesLandInTheirPlaces)
{
    TileView v({6, -15.0, -47.9});
    ASSERT_TRUE(v.Settle());
    v.tiles.SetReorder(3);
    v.tiles.ClearRequests();
    v.wnd->Cache().Clear();
    v.Open(2, 0);
    ASSERT_TRUE(WaitFor([&] { return v.wnd->Requests().Count() < 3; }));
    v.tiles.Flush();
    ASSERT_TRUE(WaitFor([&] { return v.wnd->Requests().Count() == 0; }));
    v.wnd->ReDrawMap(false);
    EXPECT_GE(v.CheckPixels(), 2);
}

// Tiles of the previous provider that arrive after the switch enter no cache, even where the
// new provider asks for the same addresses: the server answers in order, the old tiles first.
TEST(TileWindow, LateTilesOfThePreviousProviderAreDropped)
{
    TileView v({8, 30.0, 31.0});
    ASSERT_TRUE(v.Settle());
    v.tiles.ClearRequests();
    v.sim.SetFault("gmi", SimFault(SIM_FAULT_STALL, 500, 1));   // the answers come late
    v.wnd->ClearCache();                                        // asks for every tile again
    size_t old = v.wnd->Requests().Count();
    ASSERT_GT(old, 0u);
    v.wnd->SetTypeOnly(3, 5, 0);                                // the same view, another provider
    ASSERT_TRUE(v.Settle());
    std::vector<SimTileRequest> asked = v.tiles.Requests();
    size_t late = 0;
    for (const SimTileRequest& r : asked)
        late += r.provider == 2;
    EXPECT_EQ(late, old);
    TileCache previous;
    previous.SetFolder(v.dir.Path().c_str());
    previous.Select(2, 0);
    EXPECT_EQ(previous.Count(), 0u) << "not stored under the old provider";
    // Every tile in the new provider's cache is its own: the colours say which provider.
    EXPECT_GE(v.CheckPixels(), 2);
    v.Open(5, 0);
    v.wnd->ReDrawMap(false);
    EXPECT_GE(v.CheckPixels(), 2);
}

// The refusal may come before the window is there: the window shows it all the same.
TEST(TileWindow, ARefusedLoginShowsTheServersText)
{
    TileView v({4, 0.0, 0.0}, "wrong");
    ASSERT_TRUE(WaitFor([&] { return v.wnd->StatusText()[0] != 0; }));
    EXPECT_EQ(std::string(v.wnd->StatusText()).find("Сервер карт отказал во входе: "), 0u) << v.wnd->StatusText();
    EXPECT_FALSE(v.link.IsLoggedIn());
}

TEST(TileWindow, StatusTextsOfTheServerShow)
{
    TileView v;
    v.tiles.SetStatusText("Сервер карт обновляет тайлы");
    v.wnd->SetView(4, 0.0, 0.0);
    v.wnd->ReDrawMap(false);
    ASSERT_TRUE(WaitFor([&] { return std::string(v.wnd->StatusText()) == "Сервер карт обновляет тайлы"; }));
}

// ---- mouse, wheel and commands -------------------------------------------------------------

namespace {

// A tile window of Moscow at scale 10 whose clicks, menus and chosen types are recorded.
struct MouseView : TileView {
    std::vector<PluginMouseRecord> clicks;
    int menus = 0;
    int options = 0;
    struct Chosen {
        int kind;
        int provider, view;
    };
    std::vector<Chosen> chosen;

    MouseView() : TileView({10, 55.75, 37.62})
    {
        wnd->SetClickSender([this](const PluginMouseRecord& r) {
            clicks.push_back(r);
            return 0;
        });
        wnd->SetMenuOpener([this](POINT) { ++menus; });
        wnd->SetOptionsOpener([this] { ++options; });
        wnd->SetTypeChooser([this](int k, unsigned char p, unsigned char v) { chosen.push_back({k, p, v}); });
    }
    void Home() { wnd->SetView(10, 55.75, 37.62); }
    void Send(UINT m, WPARAM keys, int x, int y) { SendMessageA(wnd->m_hWnd, m, keys, MAKELPARAM(x, y)); }
    // A press at from, one move to to with the button held, the release there.
    void Drag(bool left, POINT from, POINT to)
    {
        WPARAM held = left ? MK_LBUTTON : MK_RBUTTON;
        Send(WM_MOUSEMOVE, 0, from.x, from.y);
        Send(left ? WM_LBUTTONDOWN : WM_RBUTTONDOWN, held, from.x, from.y);
        Send(WM_MOUSEMOVE, held, to.x, to.y);
        Send(left ? WM_LBUTTONUP : WM_RBUTTONUP, 0, to.x, to.y);
    }
    // The position of a window point, as a click there reports it.
    bool PositionAt(POINT p, float* lat, float* lon)
    {
        size_t before = clicks.size();
        Send(WM_MOUSEMOVE, 0, p.x, p.y);
        Send(WM_LBUTTONDOWN, MK_LBUTTON, p.x, p.y);
        Send(WM_LBUTTONUP, 0, p.x, p.y);
        if (clicks.size() != before + 1)
            return false;
        *lat = clicks.back().lat;
        *lon = clicks.back().lon;
        clicks.pop_back();
        return true;
    }
};

const POINT kMiddle = {kClientW / 2, kClientH / 2};

}  // namespace

TEST(TileWindowMouse, ALeftDragUnderTenPixelsClicksAndALongerOnePans)
{
    struct Row {
        int dx, dy;
        bool pans;
    } rows[] = {{9, 0, false}, {9, 9, false}, {0, -9, false}, {10, 0, true}, {0, 12, true}, {-40, 25, true}};
    MouseView v;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "drag " << row.dx << "," << row.dy);
        v.Home();
        v.clicks.clear();
        double left = v.wnd->Left(), bottom = v.wnd->Bottom();
        float lat = v.wnd->CenterLat(), lon = v.wnd->CenterLon();
        // The release is at the middle of the view.
        v.Drag(true, {kMiddle.x - row.dx, kMiddle.y - row.dy}, kMiddle);
        if (row.pans) {
            EXPECT_TRUE(v.clicks.empty()) << "a pan sends no click";
            EXPECT_DOUBLE_EQ(v.wnd->Left(), left - row.dx) << "the map follows the mouse";
            EXPECT_DOUBLE_EQ(v.wnd->Bottom(), bottom + row.dy);
            EXPECT_EQ(v.wnd->DragState(), MAPSRV_DRAG_NONE);
            ASSERT_TRUE(v.Settle());
            EXPECT_GE(v.CheckPixels(), 2) << "the tiles stand where the moved view puts them";
            continue;
        }
        EXPECT_DOUBLE_EQ(v.wnd->Left(), left);
        EXPECT_DOUBLE_EQ(v.wnd->Bottom(), bottom);
        ASSERT_EQ(v.clicks.size(), 1u);
        const PluginMouseRecord& r = v.clicks[0];
        EXPECT_EQ(r.hwnd, (UINT_PTR)v.wnd->m_hWnd);
        EXPECT_EQ(r.kind, 3);
        EXPECT_EQ(r.mouseMsg, WM_LBUTTONUP);
        EXPECT_EQ(r.width, kClientW);
        EXPECT_EQ(r.height, kClientH);
        EXPECT_EQ(r.x, kMiddle.x);
        EXPECT_EQ(r.y, kMiddle.y);
        EXPECT_NEAR(r.lat, lat, 0.01);
        EXPECT_NEAR(r.lon, lon, 0.01);
        EXPECT_LT(r.view[0], lat);   // bottom, left, top, right
        EXPECT_LT(r.view[1], lon);
        EXPECT_GT(r.view[2], lat);
        EXPECT_GT(r.view[3], lon);
        EXPECT_EQ(r.hdc, (UINT_PTR)v.wnd->MemoryDC());
    }
#ifndef _WIN64
    static_assert(sizeof(PluginMouseRecord) == 60, "the click record the plug-ins read");
#endif
}

TEST(TileWindowMouse, HoverReportsThePointToThePlugins)
{
    MouseView v;
    v.Send(WM_MOUSEHOVER, 0, kMiddle.x, kMiddle.y);
    ASSERT_EQ(v.clicks.size(), 1u);
    EXPECT_EQ(v.clicks[0].mouseMsg, WM_MOUSEHOVER);
    EXPECT_NEAR(v.clicks[0].lat, v.wnd->CenterLat(), 0.01);
    EXPECT_NEAR(v.clicks[0].lon, v.wnd->CenterLon(), 0.01);
}

TEST(TileWindowMouse, ARightDragZoomsToItsRectangleAndAShortOneOpensTheMenu)
{
    struct Row {
        int w, h;        // the rectangle from the anchor (h > 0: dragged downward)
        bool menu;
        int scale;       // after the zoom
    } rows[] = {
        {10, 10, true, 10},                          // not more than 10 pixels: the menu
        {0, 0, true, 10},
        {11, 0, false, 17},                          // 11 across: a zoom (outward, clamped)
        {kClientW / 4, kClientH / 4, false, 8},      // a quarter of the view downward: in by 2
        {kClientW / 2, kClientH / 2, false, 9},      // a half: in by 1
        {kClientW * 2 / 3, kClientH * 2 / 3, false, 10},  // larger than half: only re-centred
        {kClientW / 4, -kClientH / 4, false, 12},    // upward: out by 2
    };
    MouseView v;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "rectangle " << row.w << "x" << row.h);
        v.Home();
        v.menus = 0;
        POINT from = {100, row.h >= 0 ? 60 : 360};
        POINT to = {from.x + row.w, from.y + row.h};
        POINT mid = {(from.x + to.x) / 2, (from.y + to.y) / 2};
        float lat = 0, lon = 0;
        ASSERT_TRUE(v.PositionAt(mid, &lat, &lon));
        v.Drag(false, from, to);
        EXPECT_EQ(v.menus, row.menu ? 1 : 0);
        EXPECT_EQ(v.wnd->Scale(), row.scale);
        EXPECT_EQ(v.wnd->DragState(), MAPSRV_DRAG_NONE);
        if (!row.menu && row.scale < 17) {
            EXPECT_NEAR(v.wnd->CenterLat(), lat, 0.02) << "the view stands on the rectangle's middle";
            EXPECT_NEAR(v.wnd->CenterLon(), lon, 0.02);
        }
    }
    // The zoomed view's tiles are drawn at their places.
    v.Home();
    v.Drag(false, {100, 60}, {100 + kClientW / 4, 60 + kClientH / 4});
    ASSERT_EQ(v.wnd->Scale(), 8);
    // Every tile of the zoomed view asked for anew and drawn.
    v.tiles.ClearRequests();
    v.wnd->ClearCache();
    ASSERT_TRUE(v.Settle());
    EXPECT_GE(v.CheckPixels(), 2);
}

TEST(TileWindowMouse, TheWheelStepsTheScaleWithinItsLimits)
{
    struct Row {
        int scale, delta, keys, expect;
    } rows[] = {
        {0, 120, 0, 0}, {17, -120, 0, 17}, {10, 120, 0, 9}, {10, -120, 0, 11}, {10, 120, MK_RBUTTON, 8},
        {10, -240, MK_RBUTTON, 12}, {10, 120, MK_RBUTTON | MK_SHIFT, 8}, {10, 120, MK_RBUTTON | MK_LBUTTON, 9},
    };
    MouseView v;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "scale " << row.scale << " delta " << row.delta << " keys " << row.keys);
        v.wnd->SetView(row.scale, 55.75, 37.62);
        float lat = v.wnd->CenterLat(), lon = v.wnd->CenterLon();
        SendMessageA(v.wnd->m_hWnd, WM_MOUSEWHEEL, MAKEWPARAM(row.keys, row.delta), MAKELPARAM(10, 10));
        EXPECT_EQ(v.wnd->Scale(), row.expect);
        if (row.expect > 3 && row.expect < 17) {
            EXPECT_NEAR(v.wnd->CenterLat(), lat, 0.05) << "the centre stays";
            EXPECT_NEAR(v.wnd->CenterLon(), lon, 0.05);
        }
    }
}

TEST(TileWindowMouse, CommandsChooseKindProviderAndView)
{
    struct Row {
        unsigned id;
        int kind, provider, view;   // -1: nothing chosen
    } rows[] = {
        {98, 1, 2, 0},  {99, 3, 2, 0},  {103, 3, 0, 0}, {104, 3, 2, 0}, {105, 3, 2, 1}, {106, 3, 2, 2},
        {107, 3, 1, 0}, {109, 3, 1, 2}, {110, 3, 3, 0}, {112, 3, 3, 2}, {113, 3, 4, 0}, {115, 3, 4, 2},
        {116, 3, 5, 0}, {117, 3, 5, 1}, {119, 3, 6, 0}, {121, 3, 6, 2}, {0x10000 | 108, 3, 1, 1},
        {100, -1, 0, 0}, {102, -1, 0, 0}, {97, -1, 0, 0}, {122, -1, 0, 0}, {139, -1, 0, 0},
    };
    MouseView v;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "command " << row.id);
        v.chosen.clear();
        SendMessageA(v.wnd->m_hWnd, WM_COMMAND, row.id, 0);
        if (row.kind < 0) {
            EXPECT_TRUE(v.chosen.empty());
            continue;
        }
        ASSERT_EQ(v.chosen.size(), 1u);
        EXPECT_EQ(v.chosen[0].kind, row.kind);
        EXPECT_EQ(v.chosen[0].provider, row.provider);
        EXPECT_EQ(v.chosen[0].view, row.view);
    }
    SendMessageA(v.wnd->m_hWnd, WM_COMMAND, MAPSRV_CMD_OPTIONS, 0);
    EXPECT_EQ(v.options, 1);
    EXPECT_TRUE(v.chosen.empty());
}

TEST(TileWindowMouse, ClearingTheCacheAsksForTheViewAgainInTheForcedForm)
{
    MouseView v;
    ASSERT_TRUE(v.Settle());
    ASSERT_GT(v.wnd->MemoryTiles(), 0u);
    v.tiles.ClearRequests();
    SendMessageA(v.wnd->m_hWnd, WM_COMMAND, MAPSRV_CMD_CLEARCACHE, 0);
    EXPECT_EQ(v.wnd->MemoryTiles(), 0u);
    ASSERT_TRUE(WaitFor([&] { return v.tiles.Requests().size() >= 4; }));
    for (const SimTileRequest& r : v.tiles.Requests())
        EXPECT_TRUE(r.forced) << r.column << "/" << r.row;
    ASSERT_TRUE(v.Settle());
    EXPECT_GE(v.CheckPixels(), 2);
}
