// The real routebook.dll under the test host against the simulator's routes: the list, the
// points fetched on selection and drawn, laying a route by clicks, deleting, the exports; and
// the window's track upload against the simulator.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "MainWnd.h"
#include "Routes.h"
#include "marshrut.h"
#include "packedtime.h"
#include "peers.h"
#include "dialoghand.h"
#include "simhost.h"
#include "routepicture.h"
#include "support.h"

namespace {

using tolvatest::WaitFor;

// Every route and click in the RoutebookPlugin tests lies inside this view, 0.20 degrees high and
// 0.30 wide. Draw and Click both use it, so that what is clicked and what is drawn share one map
// window.
const float kMap[4] = {55.60f, 37.40f, 55.80f, 37.70f};   // lat1, lon1, lat2, lon2

// Fills "Маршрут" once it shows and presses OK.
struct RouteDialogFiller : tolvatest::DialogHand {
    // The three texts are captured by value because the lambda runs later, when the dialog
    // appears. OK is posted rather than sent, so the lambda returns before the dialog handles it,
    // and it comes after the fields are filled.
    RouteDialogFiller(std::string name, std::string deviation, std::string stay)
        : DialogHand("Маршрут", [=](HWND w) {
              SetDlgItemTextA(w, IDC_RP_NAME, name.c_str());
              SetDlgItemTextA(w, IDC_RP_DEVIATION, deviation.c_str());
              SetDlgItemTextA(w, IDC_RP_STAY, stay.c_str());
              PostMessageA(w, WM_COMMAND, IDOK, 0);
          })
    {
    }
};

// Answers each "Внимание" question: No while it names `no`, Yes otherwise; keeps the texts.
struct DeleteAnswerer : tolvatest::DialogHand {
    // The match is a plain substring search in the question's text, so an empty `no` would match
    // every question and answer No to all of them. To say Yes throughout, pass a text that no
    // question contains.
    explicit DeleteAnswerer(std::string no)
        : DialogHand("Внимание", [=](HWND w) {
              std::string text = tolvatest::WindowStaticText(w);
              PostMessageA(w, WM_COMMAND, text.find(no) != std::string::npos ? IDNO : IDYES, 0);
          })
    {
    }
};

// Builds a straight line along one latitude, with the points stored flat as lat, lon, lat, lon.
// The end longitude 37.65 is not reached: with 40 points the last is 37.45 + 0.2 * 39 / 40 =
// 37.645. The id is not set here; the tests expect 1, 2, 3 in the order the routes were added.
SimRoute Route(const char* name, float lat, int points)
{
    SimRoute r;
    r.name = name;
    r.deviation = 100;
    r.stayTime = 5;
    for (int i = 0; i < points; ++i) {
        r.points.push_back(lat);
        r.points.push_back(37.45f + 0.2f * i / points);
    }
    return r;
}

class RoutebookPlugin : public tolvatest::PluginSimTest {
protected:
    // The order matters: the routes are attached and the settings file written before the library
    // loads, and the server is named only once the window exists. The list then arrives
    // asynchronously, so SetUp waits for its three rows and the tests can use row numbers at once.
    void SetUp() override
    {
        tolvatest::PluginSimTest::SetUp();
        m_routes.Add(Route("Кольцевой", 55.65f, 40));
        m_routes.Add(Route("Route B", 55.70f, 30));
        m_routes.Add(Route("Третий", 55.75f, 20));
        m_routes.Attach(m_sim);
        ASSERT_TRUE(m_dir.CopyIn(tolvatest::BuiltProgramDir() + "sys\\Plugins\\routebook.dll",
                                 "sys\\Plugins\\routebook.dll"));
        if (!m_settings.empty())
            ASSERT_TRUE(m_dir.Write("sys\\Plugins\\lmarsh.ini", m_settings));
        ASSERT_TRUE(m_host.Load(m_dir / "sys\\Plugins\\routebook.dll"));
        m_window = m_host.ShowPluginWindow();
        ASSERT_NE(m_window, nullptr);
        auto param = m_host.Entry<PFN_PSetParamServerNet>("PSetParamServerNet");
        ASSERT_NE(param, nullptr);
        // The last two strings go in the opposite order to those of link.SetServer in
        // RouteTrackUpload.
        param("127.0.0.1", Port(), "s3cret", "oper");
        m_list = FindWindowExA(m_window, 0, WC_LISTVIEWA, 0);
        ASSERT_NE(m_list, nullptr);
        m_bar = FindWindowExA(m_window, 0, TOOLBARCLASSNAMEA, 0);
        ASSERT_NE(m_bar, nullptr);
        ASSERT_TRUE(WaitFor([&] { return ListView_GetItemCount(m_list) == 3; }, 15000));
        m_draw = m_host.Entry<PFN_PPreDrawMap>("PPreDrawMap");
        ASSERT_NE(m_draw, nullptr);
    }
    std::string Cell(int row, int column) { return tolvatest::ListCell(m_list, row, column); }
    // Clears the picture first, so the count belongs to this one call and not to earlier draws.
    // The picture has to be of the default 32-bit kind, because Magenta reads its bits directly,
    // and 400 x 300 to match the size passed here.
    int Draw(RoutePicture* pic)
    {
        pic->Clear();
        m_draw(1, pic->dc(), 400, 300, kMap[0], kMap[1], kMap[2], kMap[3]);
        return pic->Magenta();
    }
    // Only the selected bit of this row is changed. Rows selected earlier stay selected, which the
    // tests use to have two routes drawn or deleted together.
    void Select(int row, bool on = true)
    {
        ListView_SetItemState(m_list, row, on ? LVIS_SELECTED : 0, LVIS_SELECTED);
    }
    // TB_CHECKBUTTON changes the button's state without notifying the window, so the command is
    // sent by hand afterwards. The state is set first, so that it is already the new one when the
    // command is handled.
    void Press(int id, bool checked)
    {
        SendMessageA(m_bar, TB_CHECKBUTTON, id, checked);
        SendMessageA(m_window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)m_bar);
    }
    // The record lives on this stack frame, so its address is valid only during the Send call. Its
    // view and size are the ones Draw uses.
    void Click(float lat, float lon, int message = WM_LBUTTONUP)
    {
        PluginMouseRecord m = {};
        m.mouseMsg = message;
        m.width = 400;
        m.height = 300;
        memcpy(m.view, kMap, sizeof kMap);
        m.lat = lat;
        m.lon = lon;
        PluginMsg msg = {};
        msg.msg = PM_SETCLICKMAP;
        msg.data = (UINT_PTR)&m;
        msg.len = sizeof m;
        EXPECT_EQ(m_host.Send(msg), 0);
    }
    bool ListHas(const std::string& name)
    {
        for (int i = 0; i < ListView_GetItemCount(m_list); ++i)
            if (Cell(i, 0) == name)
                return true;
        return false;
    }

    tolvatest::ProgramFolder m_dir;
    std::string m_settings;   // the plug-in's settings file before it loads (none when empty)
    SimRoutes m_routes;
    HWND m_window = nullptr, m_list = nullptr, m_bar = nullptr;
    // Points into the loaded library, so it can be called only while m_host keeps that library
    // loaded.
    PFN_PPreDrawMap m_draw = nullptr;
};

TEST_F(RoutebookPlugin, TheListShowsTheServersRoutesAndTheExportsAnswer)
{
    const char* want[3][4] = {{"Кольцевой", "1", "100", "5"}, {"Route B", "2", "100", "5"}, {"Третий", "3", "100", "5"}};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col) {
            // Row and column show as one number in a failure: 12 is row 1, column 2.
            SCOPED_TRACE(row * 10 + col);
            EXPECT_EQ(Cell(row, col), want[row][col]);
        }
    auto get = m_host.Entry<PFN_PGetLMarsh>("PGetLMarsh");
    ASSERT_NE(get, nullptr);
    std::vector<char> head(LMARSH_HEAD_BYTES);
    // The index counts from zero, so 1 gives the second route, whose id is 2. The id fills the
    // first four bytes and the name starts right after it. Index 3 is one past the last route and
    // gives 0.
    ASSERT_EQ(get(1, head.data()), 1);
    EXPECT_EQ(*(INT32*)head.data(), 2);
    EXPECT_STREQ(head.data() + 4, "Route B");
    EXPECT_EQ(get(3, head.data()), 0);
    typedef int(TOLVA_CALL * NameOf)(char*);
    char a[256] = "", b[256] = "";
    m_host.Entry<NameOf>("PGetNameWin")(a);
    m_host.Entry<NameOf>("PGetNamePlugin")(b);
    EXPECT_STREQ(a, "Базовые маршруты");
    EXPECT_STREQ(b, "LMaprh");
    char icon[32] = "";
    PluginMsg m = {};
    m.msg = PM_GETICONFILE;
    m.data = (UINT_PTR)icon;
    m.len = sizeof icon;
    EXPECT_EQ(m_host.Send(m), 0);
    EXPECT_STREQ(icon, "\\imgs\\basemar.bmp");
    EXPECT_EQ(SendMessageA(m_window, 10036, 0, 0), 1);
}

TEST_F(RoutebookPlugin, ASelectedRoutesPointsAreFetchedOnceAndDrawn)
{
    RoutePicture pic(400, 300);
    EXPECT_EQ(Draw(&pic), 0);
    Select(0);
    // The points come asynchronously, so the drawing is repeated until they show. The route spans
    // about 0.195 of the view's 0.30 degrees, some 260 of 400 pixels, which leaves room above the
    // limit of 200.
    ASSERT_TRUE(WaitFor([&] { return Draw(&pic) > 200; }, 10000)) << "the route is drawn once its points came";
    int one = pic.Magenta();
    Select(1);
    ASSERT_TRUE(WaitFor([&] { return Draw(&pic) > one + 200; }, 10000));
    // Selecting again, or activating, a route with its points asks for nothing.
    Select(0, false);
    Select(0);
    ListView_SetItemState(m_list, 0, LVIS_FOCUSED, LVIS_FOCUSED);
    SendMessageA(m_window, 3024, 1, 0);
    // Requests are counted by route id, not by row: row 0 is id 1. Route 3 was never selected, so
    // its points were never asked for.
    EXPECT_EQ(m_routes.PointRequests(1), 1);
    EXPECT_EQ(m_routes.PointRequests(2), 1);
    EXPECT_EQ(m_routes.PointRequests(3), 0);
    Select(0, false);
    Select(1, false);
    // Deselecting alone takes a route off the map, although its points have been fetched.
    EXPECT_EQ(Draw(&pic), 0);
}

TEST_F(RoutebookPlugin, ARouteLaidByClicksIsUploadedAndListed)
{
    Press(IDR_LAY, true);
    Click(55.65f, 37.45f);
    Click(55.70f, 37.50f, WM_LBUTTONDOWN);   // only the button's release lays a point
    Click(55.70f, 37.55f);
    Click(55.75f, 37.60f);
    RoutePicture pic(400, 300);
    EXPECT_GT(Draw(&pic), 100) << "the route being laid is drawn";
    {
        RouteDialogFiller fill("По кликам", "70", "3");
        // Releasing the button brings up the dialog, so the filler has to exist before this call.
        // The count is checked without waiting, since the dialog has been answered by the time
        // Press returns.
        Press(IDR_LAY, false);
        EXPECT_EQ(fill.m_count.load(), 1);
    }
    ASSERT_TRUE(WaitFor([&] { return ListHas("По кликам"); }, 10000));
    std::vector<SimRoute> all = m_routes.Routes();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[3].deviation, 70);
    EXPECT_EQ(all[3].stayTime, 3);
    ASSERT_EQ(all[3].points.size(), 6u);
    // Floats 2 and 3 are the second point laid. Had the button-down click at 37.50 counted, it
    // would stand here instead of 37.55, and there would be eight floats rather than six.
    EXPECT_FLOAT_EQ(all[3].points[2], 55.70f);
    EXPECT_FLOAT_EQ(all[3].points[3], 37.55f);
    EXPECT_EQ(Draw(&pic), 0) << "after laying the laid points go";
}

TEST_F(RoutebookPlugin, OneLaidPointUploadsNothingAndLeavesNothingDrawn)
{
    Press(IDR_LAY, true);
    Click(55.70f, 37.55f);
    // Taken just before the button is released, so the comparison below shows that ending with one
    // point does not read the list again either.
    int lists = m_routes.ListRequests();
    Press(IDR_LAY, false);
    RoutePicture pic(400, 300);
    EXPECT_EQ(Draw(&pic), 0);
    EXPECT_EQ(m_routes.Routes().size(), 3u);
    EXPECT_EQ(m_routes.ListRequests(), lists);
    // Pressed again, the old point is not part of the new route.
    Press(IDR_LAY, true);
    Click(55.65f, 37.45f);
    EXPECT_EQ(Draw(&pic), 0) << "one point draws no segment";
    Press(IDR_LAY, false);
}

TEST_F(RoutebookPlugin, NoToTheFirstSelectedAndYesToTheSecondDeletesOnlyTheSecond)
{
    Select(0);
    Select(2);
    {
        DeleteAnswerer answer("Кольцевой");
        // SendMessageA returns after both questions are answered, so the texts are complete when
        // read. The questions follow row order: row 0 first, then row 2.
        SendMessageA(m_window, WM_COMMAND, MAKEWPARAM(IDR_DELETE, BN_CLICKED), (LPARAM)m_bar);
        std::vector<std::string> texts = answer.Texts();
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_NE(texts[0].find("Удалить из базы маршрут \"Кольцевой\"?"), std::string::npos) << texts[0];
        EXPECT_NE(texts[1].find("\"Третий\""), std::string::npos) << texts[1];
    }
    // The row goes from the window at once, while the server's copy is waited for below. Ids 1 and
    // 2 remain, so the route that went is id 3.
    ASSERT_EQ(ListView_GetItemCount(m_list), 2);
    EXPECT_EQ(Cell(0, 1), "1");
    EXPECT_EQ(Cell(1, 1), "2");
    ASSERT_TRUE(WaitFor([&] { return m_routes.Routes().size() == 2u; }, 10000));
    EXPECT_EQ(m_routes.Routes()[1].id, 2);
}

TEST_F(RoutebookPlugin, ARouteTheServerKeptComesBackAfterTheDelete)
{
    m_routes.SetIgnoreDeletes(true);
    int lists = m_routes.ListRequests();
    Select(1);
    {
        DeleteAnswerer answer("nothing refused");
        SendMessageA(m_window, WM_COMMAND, MAKEWPARAM(IDR_DELETE, BN_CLICKED), (LPARAM)m_bar);
        EXPECT_EQ(answer.Texts().size(), 1u);
    }
    // Both conditions are needed: the request count rises before the reply has filled the list,
    // and three rows alone would not show that the list was read again.
    EXPECT_TRUE(WaitFor([&] { return m_routes.ListRequests() > lists && ListView_GetItemCount(m_list) == 3; }, 10000));
    EXPECT_TRUE(ListHas("Route B"));
}

// A selection stored in the settings file: the rows of its ids are selected as the list brings
// them (what is not a route id is passed over), and at exit the selection then made is stored,
// with the ids the list never brought.
class RoutebookStoredSelection : public RoutebookPlugin {
protected:
    // The settings have to be set before the base SetUp, which writes them to the file. Of the
    // ids, 3 appears twice, x, 0 and -2 are not route ids, and 9 is a valid id that the simulator
    // does not have.
    void SetUp() override
    {
        m_settings = "[Selected]\r\nids=3, 1,x,9,0,-2,3\r\n";
        RoutebookPlugin::SetUp();
    }
    bool Selected(int row) { return ListView_GetItemState(m_list, row, LVIS_SELECTED) != 0; }
};

TEST_F(RoutebookStoredSelection, TheStoredRoutesAreSelectedAndDrawnAndTheNewSelectionIsStoredAtExit)
{
    EXPECT_TRUE(Selected(0));
    EXPECT_FALSE(Selected(1));
    EXPECT_TRUE(Selected(2));
    RoutePicture pic(400, 300);
    // No row was selected by the test, so these requests come from the stored ids alone. Route 3
    // is asked for once although its id is stored twice.
    EXPECT_TRUE(WaitFor([&] { return m_routes.PointRequests(1) == 1 && m_routes.PointRequests(3) == 1; }, 10000));
    EXPECT_TRUE(WaitFor([&] { return Draw(&pic) > 400; }, 10000)) << "both stored routes drawn";
    EXPECT_EQ(m_routes.PointRequests(2), 0);
    Select(2, false);
    Select(1);
    auto exit = m_host.Entry<void(TOLVA_CALL*)()>("PSetPreExit");
    ASSERT_NE(exit, nullptr);
    exit();
    char ids[64] = "";
    GetPrivateProfileStringA("Selected", "ids", "", ids, sizeof ids, (m_dir / "sys\\Plugins\\lmarsh.ini").c_str());
    // The id the list never brought comes first, then the selected rows in order. Id 3 is gone
    // because row 2 was deselected.
    EXPECT_STREQ(ids, "9,1,2");
}

// The window of the core library itself (not the plug-in), against the simulator: a track file
// loaded and uploaded.
class RouteTrackUpload : public tolvatest::PluginSimTest {
protected:
    // The window is created before the link is given its handle, since the link reports to that
    // window.
    void SetUp() override
    {
        tolvatest::PluginSimTest::SetUp();
        m_routes.Attach(m_sim);
        m_wnd.SetFolder(m_dir.Path().c_str());
        ASSERT_NE(m_wnd.CreateWin(GetModuleHandleA(0), 0), nullptr);
        m_wnd.link.SetServer("127.0.0.1", Port(), "oper", "s3cret");
        m_wnd.link.SetNotifyWindow(m_wnd.m_hWnd);
    }
    // The link is closed before the window is destroyed, so it cannot notify a window that is
    // gone. The handle is checked because TearDown also runs when SetUp failed before creating the
    // window.
    void TearDown() override
    {
        m_wnd.link.Close();
        if (m_wnd.m_hWnd)
            DestroyWindow(m_wnd.m_hWnd);
        tolvatest::PluginSimTest::TearDown();
    }
    tolvatest::ProgramFolder m_dir;
    SimRoutes m_routes;
    MainWnd m_wnd;
};

TEST_F(RouteTrackUpload, ATrackOf9000PointsUploadsItsFirst8000LessThoseAtZero)
{
    Marshrut track;
    int zeros = 0;
    for (int i = 0; i < 9000; ++i) {
        _MTochka p = {};
        // The last point, i = 8999, is 44995 seconds on, at 20:29:55, so the whole track stays
        // within one day.
        int second = i * 5;   // from 08:00:00 on, five seconds apart
        p.time = TimeFun::PackTime(2026, 5, 4, 8 + second / 3600, second / 60 % 60, second % 60);
        p.fix = 1;
        bool zero = i % 500 == 7;
        // Counts only the zero points among the first 8000: i = 7, 507, up to 7507, which makes
        // 16. The two later ones lie beyond the cut.
        zeros += zero && i < 8000;
        p.lat = zero ? 0.0f : 55.70f + i * 1e-5f;
        p.lon = zero ? 0.0f : 37.50f;
        ASSERT_EQ(track.AddMTochka(&p), 1);
    }
    std::string path = m_dir / "long.ond";
    ASSERT_TRUE(track.SaveOND(path.c_str()));
    {
        RouteDialogFiller fill("Из файла", "40", "2");
        EXPECT_TRUE(m_wnd.LoadTrack(path.c_str()));
        EXPECT_EQ(fill.m_count.load(), 1);
    }
    ASSERT_TRUE(WaitFor([&] { return m_routes.Routes().size() == 1u; }, 10000));
    SimRoute r = m_routes.Routes()[0];
    EXPECT_EQ(r.name, "Из файла");
    // 8000 - 16 = 7984 points, or 15968 floats. Dropping the zero points before cutting would
    // leave a full 8000, so the size also proves the order of the two steps.
    EXPECT_EQ(r.points.size(), 2u * (8000 - zeros));
    for (size_t i = 0; i + 1 < r.points.size(); i += 2)
        ASSERT_FALSE(r.points[i] == 0.0f && r.points[i + 1] == 0.0f) << i;
    // After the upload the window's own link reads the list back, and its store then holds the new
    // route.
    ASSERT_TRUE(WaitFor([&] { return m_wnd.link.ListsRead() >= 1 && m_wnd.link.Store().Count() == 1u; }, 10000));
    tolvatest::BoxAnswerer error("Error load", IDOK);
    // A file that cannot be opened gives one error box and a false result, and nothing is
    // uploaded.
    EXPECT_FALSE(m_wnd.LoadTrack((m_dir / "missing.ond").c_str()));
    EXPECT_EQ(error.Count(), 1);
    EXPECT_EQ(m_routes.Routes().size(), 1u);
}

}  // namespace
