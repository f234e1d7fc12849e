// The tile map plug-in as the host loads it: its window through PM_GETWIN, its tiles from the
// simulator, and the overlay (PM_PREDRAWMAP) every plug-in draws on.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "SimServer.h"
#include "Tiles.h"
#include "pluginhost.h"
#include "records.h"
#include "support.h"

using tolvatest::PluginHost;
using tolvatest::ProgramFolder;
using tolvatest::WaitFor;

typedef int(TOLVA_CALL* PFN_SetParam)(const char*, int, const char*, const char*);

// The simulator's tile server and a program folder holding a copy of the plug-in.
struct TileServer {
    SimServer sim;
    SimTiles tiles;
    ProgramFolder dir;
    bool Start()
    {
        sim.SetListenPort(0);
        sim.AddUser("map", "m");
        tiles.Attach(sim);
        return sim.Start() == 0 &&
               dir.CopyIn(tolvatest::BuiltProgramDir() + "sys\\Plugins\\tilesource.dll", "sys\\Plugins\\tilesource.dll");
    }
    ~TileServer() { sim.Stop(); }
};

struct SameLinkRow {
    const char* name;
    bool same;
};

class TilePlugin : public ::testing::TestWithParam<SameLinkRow> {};

TEST_P(TilePlugin, ItsWindowDrawsServerTilesAndHandsTheOverlayToThePlugins)
{
    const bool same = GetParam().same;
    TileServer server;
    ASSERT_TRUE(server.Start());
    SimServer& sim = server.sim;
    SimTiles& tiles = server.tiles;
    ProgramFolder& dir = server.dir;
    char ini[512];
    snprintf(ini, sizeof ini, "[main]\r\nmsrv=%d\r\nadr=127.0.0.1\r\nport=%u\r\nuser=map\r\npass=m\r\nscale=10\r\n"
             "lat=55.75\r\nlon=37.62\r\ntypemap=2\r\nviewmap=0\r\ntype=3\r\n", same ? 1 : 0,
             same ? 1u : (unsigned)sim.Port());
    ASSERT_TRUE(dir.Write("sys\\Plugins\\tilesource.ini", ini));

    PluginHost host;
    ASSERT_TRUE(host.Load(dir / "sys\\Plugins\\tilesource.dll"));
    PFN_SetParam setParam = host.Entry<PFN_SetParam>("PSetParamServerNet");
    ASSERT_TRUE(setParam);
    // The main server's parameters (address, port, password, user), used only with the flag.
    if (same)
        EXPECT_EQ(setParam("127.0.0.1", sim.Port(), "m", "map"), 1);
    else
        EXPECT_EQ(setParam("elsewhere", 1, "x", "y"), 1) << "its own server, not the main one";
    ASSERT_TRUE(WaitFor([&] { return sim.LoggedInCount() == 1; }));

    PluginMsg m;
    memset(&m, 0, sizeof m);
    m.msg = PM_GETWIN;
    HWND wnd = (HWND)(INT_PTR)host.Send(m);
    ASSERT_TRUE(wnd != 0);
    EXPECT_EQ(SendMessageA(wnd, 10036, 0, 0), 2) << "the central area";
    SetWindowPos(wnd, 0, 0, 0, 500, 400, SWP_NOZORDER);
    memset(&m, 0, sizeof m);
    m.msg = PM_REDRAWMAPS;
    host.Send(m);
    ASSERT_TRUE(WaitFor([&] { return tiles.TilesSent() >= 4 && host.Count(PM_PREDRAWMAP) > 0; }));
    ASSERT_TRUE(WaitFor([&] {
        return GetFileAttributesA((dir / "sys\\Plugins\\tmpimgs\\cachet20.xtm").c_str()) != INVALID_FILE_ATTRIBUTES;
    })) << "the tiles go into the plug-in folder's cache";

    std::vector<tolvatest::HostCall> calls = host.Calls(PM_PREDRAWMAP);
    const tolvatest::HostCall& last = calls.back();
    ASSERT_EQ(last.bytes.size(), sizeof(MapOverlayRecord));
    MapOverlayRecord o;
    memcpy(&o, last.bytes.data(), sizeof o);
    EXPECT_EQ(o.kind, 3);
    EXPECT_EQ(o.width, 500);
    EXPECT_EQ(o.height, 400);
    EXPECT_NE(o.dc, 0u);
    EXPECT_LT(o.latBottom, 55.75f);
    EXPECT_GT(o.latTop, 55.75f);
    EXPECT_LT(o.lonLeft, 37.62f);
    EXPECT_GT(o.lonRight, 37.62f);
    host.Unload();
}

INSTANTIATE_TEST_SUITE_P(Servers, TilePlugin,
                         ::testing::Values(SameLinkRow{"OwnServer", false}, SameLinkRow{"MainServer", true}),
                         [](const ::testing::TestParamInfo<SameLinkRow>& i) { return std::string(i.param.name); });

// The layout opens the window before the host hands over the server: the first requests find
// no link, and the tiles come once the link is there (after the pause of a failed request),
// while the host asks for redraws faster than the window's redraw delay.
TEST(TilePluginStart, AWindowOpenedBeforeTheServerGetsItsTiles)
{
    TileServer server;
    ASSERT_TRUE(server.Start());
    SimServer& sim = server.sim;
    SimTiles& tiles = server.tiles;
    ProgramFolder& dir = server.dir;
    ASSERT_TRUE(dir.Write("sys\\Plugins\\tilesource.ini", "[main]\r\nmsrv=1\r\nscale=2\r\nlat=56.0135\r\nlon=37.024\r\n"
                                                          "typemap=5\r\n"));
    PluginHost host;
    ASSERT_TRUE(host.Load(dir / "sys\\Plugins\\tilesource.dll"));
    PluginMsg m;
    memset(&m, 0, sizeof m);
    m.msg = PM_GETWIN;
    HWND wnd = (HWND)(INT_PTR)host.Send(m);
    ASSERT_TRUE(wnd != 0);
    SetWindowPos(wnd, 0, 0, 0, 500, 400, SWP_NOZORDER);
    PFN_SetParam setParam = host.Entry<PFN_SetParam>("PSetParamServerNet");
    setParam("127.0.0.1", sim.Port(), "m", "map");
    EXPECT_TRUE(WaitFor(
        [&] {
            memset(&m, 0, sizeof m);
            m.msg = PM_REDRAWMAPS;
            host.Send(m);
            Sleep(50);
            return tiles.TilesSent() >= 4;
        },
        20000));
    host.Unload();
}

// As in the program: the window's first requests fail before the host hands over the server,
// and nobody asks for a redraw afterwards; the window looks again on its own once the pause of
// the failed request is over.
TEST(TilePluginStart, TilesComeWithoutRedrawsAskedFromOutside)
{
    TileServer server;
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.dir.Write("sys\\Plugins\\tilesource.ini", "[main]\r\nmsrv=1\r\nscale=2\r\nlat=56.0135\r\n"
                                                                 "lon=37.024\r\ntypemap=5\r\n"));
    PluginHost host;
    ASSERT_TRUE(host.Load(server.dir / "sys\\Plugins\\tilesource.dll"));
    HWND wnd = (HWND)(INT_PTR)host.Send(MakePluginMsg(PM_GETWIN));
    ASSERT_TRUE(wnd != 0);
    SetWindowPos(wnd, 0, 0, 0, 500, 400, SWP_NOZORDER);
    PFN_SetParam setParam = host.Entry<PFN_SetParam>("PSetParamServerNet");
    setParam("127.0.0.1", server.sim.Port(), "m", "map");
    EXPECT_TRUE(WaitFor([&] { return server.tiles.TilesSent() >= 4; }, 20000));
    EXPECT_TRUE(WaitFor([&] {
        return GetFileAttributesA((server.dir / "sys\\Plugins\\tmpimgs\\cachet50.xtm").c_str()) != INVALID_FILE_ATTRIBUTES;
    }));
    host.Unload();
}
