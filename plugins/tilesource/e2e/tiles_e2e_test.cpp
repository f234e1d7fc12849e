// The real main program loads the real tile plug-in against the simulator's tile server: the
// window of its saved layout asks for the tiles of its saved view through the main
// connection's parameters, the wheel, a drag and a window command move and zoom it, and the
// view it was left on comes back after a restart.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <set>
#include <string>
#include <vector>

#include "DemoLogin.h"
#include "SimServer.h"
#include "Tiles.h"
#include "programrun.h"
#include "support.h"

using namespace tolvatest;

namespace {

const char kUser[] = "oper";
const char kPassword[] = "s3cret";

// A window placement as the layout stores it (maximized, restored to w x h): its bytes in
// hexadecimal and their sum.
std::string Placement(int w, int h)
{
    int words[11] = {44, 0, 3, -1, -1, -1, -1, 0, 0, w, h};
    std::string out;
    unsigned sum = 0;
    char hex[3];
    for (int v : words)
        for (int i = 0; i < 4; ++i) {
            unsigned b = ((unsigned)v >> (8 * i)) & 0xFF;
            sum += b;
            snprintf(hex, sizeof hex, "%02X", b);
            out += hex;
        }
    snprintf(hex, sizeof hex, "%02X", sum & 0xFF);
    return out + hex;
}

struct Found {
    HWND wnd = 0;
};

BOOL CALLBACK FindTileWindow(HWND w, LPARAM lp)
{
    Found* f = (Found*)lp;
    DWORD_PTR answer = 0;
    // The tile window: tracking map title, the central area of the host (10036 answers 2).
    if (WindowCaption(w) == "Карта слежения" && IsWindowVisible(w) &&
        SendMessageTimeoutA(w, 10036, 0, 0, SMTO_ABORTIFHUNG, 2000, &answer) && answer == 2) {
        f->wnd = w;
        return FALSE;
    }
    return TRUE;
}

class TileProgram {
public:
    TileProgram()
    {
        sim_.SetListenPort(0);
        sim_.AddUser(kUser, kPassword);
        tiles_.Attach(sim_);
        started_ = sim_.Start() == 0 && LayOut();
    }
    ~TileProgram()
    {
        Stop();
        sim_.Stop();
    }
    bool Started() const { return started_; }
    const std::string& Why() const { return why_; }
    SimTiles& Tiles() { return tiles_; }
    ProgramFolder& Folder() { return folder_; }
    std::string Ini() const { return folder_ / "sys\\Plugins\\tilesource.ini"; }

    bool Start() { return process_.Start(folder_, {}, &why_); }
    void Stop() { process_.Close(MainWindow()); }
    HWND MainWindow() const { return process_.MainWindow(); }
    HWND TileWindow() const
    {
        Found f;
        for (HWND w : process_.Windows())
            if (!f.wnd)
                EnumChildWindows(w, FindTileWindow, (LPARAM)&f);
        return f.wnd;
    }
    // Waits for requests that pred accepts among those after the first `from`.
    bool WaitRequests(size_t from, const std::function<bool(const SimTileRequest&)>& pred, size_t count = 4)
    {
        return WaitFor(
            [&] {
                std::vector<SimTileRequest> rs = tiles_.Requests();
                size_t n = 0;
                for (size_t i = from; i < rs.size(); ++i)
                    n += pred(rs[i]);
                return n >= count;
            },
            60000);
    }

private:
    bool LayOut()
    {
        std::string prog = BuiltProgramDir();
        if (!CopyProgramFolder(prog, folder_.Path(), {"logs", "maps"}, {".ini", ".log", ".dmp"}) ||
            !folder_.CopyIn(prog + "sys\\Plugins\\tilesource.dll", "sys\\Plugins\\tilesource.dll")) {
            why_ = "cannot lay out the program folder from " + prog;
            return false;
        }
        std::string ini = folder_ / "Tolvaran.ini";
        if (!StoreProgramLogin(ini.c_str(), "127.0.0.1", sim_.Port(), kUser, kPassword)) {
            why_ = "cannot store the login";
            return false;
        }
        // The map server is the main server; the tile window is the layout's only window.
        folder_.Write("sys\\Plugins\\tilesource.ini",
                      "[main]\r\nmsrv=1\r\ntype=3\r\nscale=4\r\nlat=56.0135\r\nlon=37.024\r\ntypemap=2\r\nviewmap=0\r\n");
        folder_.Write("winopen.ini", "[MainFram]\r\nacv=0\r\npos=" + Placement(1000, 800) + "\r\n[W0]\r\nT=7\r\nPluginFile=" +
                                         (folder_ / "sys\\Plugins\\tilesource.dll") + "\r\nPos=" + Placement(900, 700) + "\r\n");
        return true;
    }

    ProgramFolder folder_;
    SimServer sim_;
    SimTiles tiles_;
    ProgramProcess process_;
    bool started_ = false;
    std::string why_;
};

int IniInt(const std::string& ini, const char* key) { return (int)GetPrivateProfileIntA("main", key, -1, ini.c_str()); }

double IniFloat(const std::string& ini, const char* key)
{
    char text[32] = "";
    GetPrivateProfileStringA("main", key, "", text, sizeof text, ini.c_str());
    return atof(text);
}

}  // namespace

TEST(TilesInTheProgram, TheWindowFetchesMovesZoomsAndComesBackOnItsView)
{
    TileProgram run;
    ASSERT_TRUE(run.Started()) << run.Why();
    ASSERT_TRUE(run.Start()) << run.Why();
    // The saved view's tiles, through the main connection's parameters.
    ASSERT_TRUE(run.WaitRequests(0, [](const SimTileRequest& r) { return r.scale == 4 && r.provider == 2 && r.view == 0; }));
    HWND w = 0;
    ASSERT_TRUE(WaitFor([&] { return (w = run.TileWindow()) != 0; }, 30000)) << "the tile window of the layout";
    RECT c;
    GetClientRect(w, &c);
    ASSERT_GT(c.right, 300);
    ASSERT_GT(c.bottom, 200);

    // The wheel forward: one level closer.
    size_t from = run.Tiles().Requests().size();
    PostMessageA(w, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(100, 100));
    EXPECT_TRUE(run.WaitRequests(from, [](const SimTileRequest& r) { return r.scale == 3 && r.provider == 2; }));

    // A drag of 300 pixels to the right brings in tiles west of the ones shown.
    std::vector<SimTileRequest> before = run.Tiles().Requests();
    int west = 1 << 30;
    for (const SimTileRequest& r : before)
        if (r.scale == 3)
            west = r.column < west ? r.column : west;
    from = before.size();
    int y = c.bottom / 2;
    PostMessageA(w, WM_MOUSEMOVE, 0, MAKELPARAM(50, y));
    PostMessageA(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, y));
    PostMessageA(w, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(350, y));
    PostMessageA(w, WM_LBUTTONUP, 0, MAKELPARAM(350, y));
    EXPECT_TRUE(run.WaitRequests(from, [&](const SimTileRequest& r) { return r.scale == 3 && r.column < west; }, 1));

    // The context menu's command 117: OpenStreetMap, satellite view.
    from = run.Tiles().Requests().size();
    PostMessageA(w, WM_COMMAND, 117, 0);
    EXPECT_TRUE(run.WaitRequests(from, [](const SimTileRequest& r) { return r.scale == 3 && r.provider == 5 && r.view == 1; }));

    // At exit the view is kept ...
    run.Stop();
    std::string ini = run.Ini();
    EXPECT_EQ(IniInt(ini, "scale"), 3);
    EXPECT_EQ(IniInt(ini, "typemap"), 5);
    EXPECT_EQ(IniInt(ini, "viewmap"), 1);
    double lon = IniFloat(ini, "lon");
    EXPECT_LT(lon, 37.024) << "the drag to the right moved the view west";
    EXPECT_NEAR(IniFloat(ini, "lat"), 56.0135, 0.01);
    EXPECT_EQ(run.Folder().Read("sys\\Plugins\\tilesource.ini").find(kPassword), std::string::npos);

    // ... and the next start asks for the tiles of that view first.
    run.Tiles().ClearRequests();
    ASSERT_TRUE(run.Start()) << run.Why();
    ASSERT_TRUE(run.WaitRequests(0, [](const SimTileRequest&) { return true; }, 1));
    SimTileRequest first = run.Tiles().Requests()[0];
    EXPECT_EQ(first.scale, 3);
    EXPECT_EQ(first.provider, 5u);
    EXPECT_EQ(first.view, 1u);
    run.Stop();
}
