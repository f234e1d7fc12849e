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

TEST(TilePlugin, ItsWindowDrawsServerTilesAndHandsTheOverlayToThePlugins)
{
    SimServer sim;
    SimTiles tiles;
    sim.SetListenPort(0);
    sim.AddUser("map", "m");
    tiles.Attach(sim);
    ASSERT_EQ(sim.Start(), 0);
    ProgramFolder dir;
    ASSERT_TRUE(dir.CopyIn(tolvatest::BuiltProgramDir() + "sys\\Plugins\\tilesource.dll", "sys\\Plugins\\tilesource.dll"));
    char ini[512];
    snprintf(ini, sizeof ini, "[main]\r\nadr=127.0.0.1\r\nport=%u\r\nuser=map\r\npass=m\r\nscale=10\r\nlat=55.75\r\n"
             "lon=37.62\r\ntypemap=2\r\nviewmap=0\r\ntype=3\r\n", (unsigned)sim.Port());
    ASSERT_TRUE(dir.Write("sys\\Plugins\\tilesource.ini", ini));

    PluginHost host;
    ASSERT_TRUE(host.Load(dir / "sys\\Plugins\\tilesource.dll"));
    PFN_SetParam setParam = host.Entry<PFN_SetParam>("PSetParamServerNet");
    ASSERT_TRUE(setParam);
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
    sim.Stop();
}
