// The real unitprobe.dll under the test host: its exports, a track handed over as the host hands
// it listed in the window and drawn on a map picture once its row is selected, blinking after
// activation, a tooltip on hover, the server statistics taken in, and the track removed again.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include "MakeMasCmd.h"
#include "memorypicture.h"
#include "pluginhost.h"
#include "probetest.h"

using tolvatest::WaitFor;

namespace {

// Runs each test against a freshly loaded DLL in a program folder of its own. SetUp opens the
// plug-in's window and finds its list; the helpers then act as the host does, through messages and
// exported functions, and look at the results in the list and in the drawn pixels.
class UnitprobePlugin : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.CopyIn(tolvatest::BuiltProgramDir() + "sys\\Plugins\\unitprobe.dll",
                                 "sys\\Plugins\\unitprobe.dll"));
        ASSERT_TRUE(m_host.Load(m_dir / "sys\\Plugins\\unitprobe.dll"));
        m_window = m_host.ShowPluginWindow();
        ASSERT_NE(nullptr, m_window);
        m_list = FindWindowExA(m_window, 0, WC_LISTVIEWA, 0);
        ASSERT_NE(nullptr, m_list);
    }
    // GoogleTest calls this even after a fatal failure in SetUp, so Unload can also run when the
    // DLL was not loaded.
    void TearDown() override { m_host.Unload(); }

    // A track handed over with message 403.
    void Add(AdvMarshrut* t, BYTE serverStats)
    {
        // The track travels as a serialised image and the plug-in builds its own object from it.
        // The local track can therefore be deleted before sending, and tests must fetch the
        // plug-in's pointer with Row. The image has to live until Send returns.
        std::string image = probetest::Image(t);
        delete t;
        PluginRouteAdded rec = {};
        rec.image = (UINT_PTR)image.data();
        rec.length = (INT32)image.size();
        rec.approx = serverStats;
        rec.minStop = 180;
        m_host.Send(MakePluginMsg(PM_ROUTEADDED, (UINT_PTR)&rec, sizeof rec));
    }
    // Each list item carries its track's pointer as item data, which is usable here because the
    // DLL runs in the test's process. A row that does not exist gives null.
    AdvMarshrut* Row(int row)
    {
        LVITEMA item = {};
        item.mask = LVIF_PARAM;
        item.iItem = row;
        return ListView_GetItem(m_list, &item) ? (AdvMarshrut*)item.lParam : nullptr;
    }
    // Draws the normal map layer and counts the pixels in the colour of the normal track pen; 0
    // means that no track was drawn with it.
    int Draw(tolvatest::MemoryPicture& pic)
    {
        auto draw = m_host.Entry<PFN_PPreDrawMap>("PPreDrawMap");
        pic.Clear();
        // The view goes in as two latitude/longitude pairs, one per corner, not as both latitudes
        // followed by both longitudes.
        draw(1, pic.dc(), kView.width, kView.height, kView.lat1, kView.lon1, kView.lat2, kView.lon2);
        // GDI may hold drawing calls back in a batch; without the flush the pixels could be read
        // before the lines are in the bitmap.
        GdiFlush();
        int n = 0;
        for (int y = 0; y < kView.height; ++y)
            for (int x = 0; x < kView.width; ++x)
                n += pic.Pixel(x, y) == RGB(255, 200, 200) ? 1 : 0;
        return n;
    }
    const ProbeView kView = probetest::kView;
    // Members are destroyed in reverse order, so the host goes before the folder that holds its
    // DLL. Keep the folder declared first.
    tolvatest::ProgramFolder m_dir;
    tolvatest::PluginHost m_host;
    HWND m_window = nullptr;
    HWND m_list = nullptr;
};

TEST_F(UnitprobePlugin, ExportsAndNames)
{
    EXPECT_EQ(nullptr, m_host.Entry<FARPROC>("PSetPreExit"));
    for (const char* name : {"PluginProc", "PSetHwndMain", "PSetGrinwich", "PGetNameWin", "PGetNamePlugin", "PGetWin",
                             "PPreDrawMap", "PPreDrawMapPlay"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(nullptr, m_host.Entry<FARPROC>(name));
    }
    char buffer[256] = "";
    auto plugin = m_host.Entry<int(TOLVA_CALL*)(char*)>("PGetNamePlugin");
    // The function returns the length of the name it copies: "unitprobe" has 9 characters.
    EXPECT_EQ(9, plugin(buffer));
    EXPECT_STREQ("unitprobe", buffer);
    auto title = m_host.Entry<int(TOLVA_CALL*)(char*)>("PGetNameWin");
    title(buffer);
    EXPECT_STREQ("Анализируемые объекты", buffer);
    char icon[MAX_PATH] = "C:\\x";
    // The pointer starts at the terminating zero after the 4 characters of "C:\x", so the text
    // written there continues the path. The length passed is the room left behind them.
    PluginMsg m = MakePluginMsg(PM_GETICONFILE, (UINT_PTR)(icon + 4), sizeof icon - 4);
    m_host.Send(m);
    EXPECT_STREQ("C:\\x\\imgs\\objanlz.bmp", icon);
    // The test writes no settings file, so the window reports the default position, 3.
    EXPECT_EQ(3, SendMessageA(m_window, PLUGWND_DOCKPLACE, 0, 0));
}

TEST_F(UnitprobePlugin, TrackListedDrawnBlinkingAndRemoved)
{
    Add(probetest::MakeTrack("bus", 7, probetest::DriveWithStop()), 0);
    ASSERT_EQ(1, ListView_GetItemCount(m_list));
    EXPECT_EQ("bus", tolvatest::ListCell(m_list, 0, 0));
    EXPECT_EQ(1u, m_host.Count(PM_REDRAWMAPS));
    EXPECT_EQ(1u, m_host.Count(PM_REPORTMARSHRUT));
    AdvMarshrut* t = Row(0);
    ASSERT_NE(nullptr, t);
    // The statistics are made on a thread that keeps the track busy. Waiting for 0 here is what
    // allows m_Stat to be read further down.
    ASSERT_TRUE(WaitFor([&] { return t->busy == 0; }, 20000));

    // "onlyselect" is on by default: drawn once the row is selected.
    tolvatest::MemoryPicture pic(kView.width, kView.height, tolvatest::MemoryPicture::kTopDown32);
    EXPECT_EQ(0, Draw(pic));
    ListView_SetItemState(m_list, 0, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_GT(Draw(pic), 40);

    // Activation: the plug-in tells everybody, and blinks the track when the message comes back.
    auto play = m_host.Entry<PFN_PPreDrawMapPlay>("PPreDrawMapPlay");
    // Forgets the calls recorded so far, so that the one counted below can only come from the
    // activation.
    m_host.Forget();
    NMITEMACTIVATE act = {};
    act.hdr.hwndFrom = m_list;
    act.hdr.idFrom = PROBE_LIST_ID;
    act.hdr.code = LVN_ITEMACTIVATE;
    act.iItem = 0;
    // Sends the window the notification its list would send on a double click or Enter, so no real
    // input is needed.
    SendMessageA(m_window, WM_NOTIFY, PROBE_LIST_ID, (LPARAM)&act);
    auto updated = m_host.Calls(PM_ROUTEUPDATED);
    ASSERT_EQ(1u, updated.size());
    m_host.Send(updated[0].msg);
    m_host.Send(MakePluginMsg(PM_PLAYTICK));
    EXPECT_EQ(1, play(1, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(0, Draw(pic));   // the red of the blinking, not the normal pen
    m_host.Send(MakePluginMsg(PM_PLAYTICK));

    // A hover over the stop.
    Stat* st = t->m_Stat;
    ASSERT_TRUE(st && st->count >= 1);
    // Turns the stop's position into window pixels for the same view that the mouse record carries
    // below; if the two views differed, the hover would miss the stop.
    ProbeProjection proj;
    proj.Set(kView);
    POINT stop;
    proj.GeoToWindow(&stop, st->Stoi[0].lat, st->Stoi[0].lon);
    PluginMouseRecord mouse = {};
    mouse.kind = 1;
    mouse.mouseMsg = WM_MOUSEHOVER;
    mouse.width = kView.width;
    mouse.height = kView.height;
    mouse.view[0] = kView.lat1;
    mouse.view[1] = kView.lon1;
    mouse.view[2] = kView.lat2;
    mouse.view[3] = kView.lon2;
    mouse.x = stop.x;
    mouse.y = stop.y;
    EXPECT_EQ(1, m_host.Send(MakePluginMsg(PM_SETCLICKMAP, (UINT_PTR)&mouse, sizeof mouse)));
    // The tooltip is a top-level window, so it is searched for on the desktop, by visibility and
    // by how its caption begins.
    HWND tip = tolvatest::FindTopWhere([](HWND w) {
        return IsWindowVisible(w) && tolvatest::WindowCaption(w).find("Стояннка") == 0;
    });
    EXPECT_NE(nullptr, tip);
    mouse.mouseMsg = WM_MOUSEMOVE;
    // Moving 50 pixels off the stop has to destroy the tooltip, not just hide it, since IsWindow
    // is what is checked. If none was found, the check above has already failed.
    mouse.x += 50;
    m_host.Send(MakePluginMsg(PM_SETCLICKMAP, (UINT_PTR)&mouse, sizeof mouse));
    EXPECT_FALSE(tip && IsWindow(tip));

    // Removed: the row goes, the maps redraw.
    m_host.Forget();
    m_host.Send(MakePluginMsg(PM_REFRESHROUTEWNDS, (UINT_PTR)t));
    EXPECT_EQ(0, ListView_GetItemCount(m_list));
    EXPECT_EQ(1u, m_host.Count(PM_REDRAWMAPS));
}

TEST_F(UnitprobePlugin, ServerStatisticsReachTheTrack)
{
    Add(probetest::MakeTrack("bus", 7, probetest::DriveWithStop()), 1);
    // The flag 1 holds the report back until the server's statistics are in, so the single report
    // awaited below proves that they were taken.
    EXPECT_EQ(0u, m_host.Count(PM_REPORTMARSHRUT));
    AdvMarshrut* t = Row(0);
    ASSERT_NE(nullptr, t);
    DWORD n = t->GetKolToch();
    MakeMasCmd m;
    m.Init();
    // The block is the point count, the first and last time, then 13 series. Each has a scale, one
    // float per point only if the scale is not 0, and one byte per point. With 56 points and only
    // series 9 scaled, that is 16 integers, 56 floats and 13 * 56 = 728 bytes.
    m.AddInt(n);
    m.AddInt(t->GetMTochka(0)->time);
    m.AddInt(t->GetMTochka(n - 1)->time);
    for (int s = 0; s < 13; ++s) {
        m.AddInt(s == 9 ? 70 : 0);
        for (DWORD i = 0; s == 9 && i < n; ++i)
            m.AddFloat(55.5f);
        for (DWORD i = 0; i < n; ++i)
            m.AddByte(0);
    }
    PluginMsg msg = MakePluginMsg(PM_SETADVMARSHRUT, (UINT_PTR)m.GetData(), m.GetLength());
    // Name and number travel in the message, count and times in the block; together they form the
    // key that finds the track, so all of them must match the one added.
    strcpy(msg.name, "bus");
    msg.number = 7;
    m_host.Send(msg);
    // The statistics may have to wait until the track's own thread ends, so the report can come
    // well after Send returns. Only then is the series read.
    ASSERT_TRUE(WaitFor([&] { return m_host.Count(PM_REPORTMARSHRUT) == 1; }, 20000));
    EXPECT_EQ((UINT_PTR)t, m_host.Calls(PM_REPORTMARSHRUT)[0].msg.data);
    // Checking the last point shows that the whole series arrived, not just its start.
    EXPECT_FLOAT_EQ(55.5f, t->m_Stat->m_WndDr.Valu[9].valustart[n - 1]);
}

}  // namespace
