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
        wnd->CreateMapWnd(GetModuleHandleA(0), frame, 3, provider, view);
        link.SetWindow(wnd->m_hWnd);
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
    HDC dc = GetDC(v.wnd->m_hWnd);
    EXPECT_EQ(GetPixel(dc, 400, 100), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dc, 100, 350), RGB(0, 0, 0));
    ReleaseDC(v.wnd->m_hWnd, dc);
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
