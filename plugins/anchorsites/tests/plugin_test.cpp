// The real anchorsites.dll under the test host against the simulator's base points: the list
// of its window, the exports and messages, the search, the deletes and the reload throttle.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "BasePoints.h"
#include "ReloadThrottle.h"
#include "StBPoints.h"
#include "bpfixtures.h"
#include "dialoghand.h"
#include "simhost.h"
#include "support.h"

namespace {

using tolvatest::WaitFor;

// Gives each test a loaded plug-in whose list already shows five points: rows 0 to 4 hold ids 1 to
// 5, so an index is always one less than the id of the same point. A derived fixture can prepare
// files in the program folder through BeforeLoad.
class AnchorsitesPlugin : public tolvatest::PluginSimTest {
protected:
    void SetUp() override
    {
        tolvatest::PluginSimTest::SetUp();
        const char* names[] = {"Депо 1", "АЗС на Abc-роуд", "Склад ABC", "Клиент", "abc угол"};
        int kinds[] = {8, 1, 6, 0, 16};
        // Odd entries get two points, a circle's centre and a point 0.001 degrees north of it;
        // even ones get a rectangle 0.002 by 0.004 degrees. Entries start 0.01 degrees of latitude
        // apart, so no two overlap and a position has one answer at most.
        for (int i = 0; i < 5; ++i) {
            SimBasePoint p;
            p.name = names[i];
            p.kind = kinds[i];
            double lat = 55.70 + 0.01 * i;
            if (i % 2)
                p.points = {{lat, 37.50}, {lat + 0.001, 37.50}};
            else
                p.points = {{lat, 37.50}, {lat + 0.002, 37.50}, {lat + 0.002, 37.504}, {lat, 37.504}};
            m_points.Add(p);
        }
        m_points.Attach(m_sim);
        ASSERT_TRUE(m_dir.CopyIn(tolvatest::BuiltProgramDir() + "sys\\Plugins\\anchorsites.dll",
                                 "sys\\Plugins\\anchorsites.dll"));
        // Runs once the folder has the DLL in it but before the DLL is loaded, so settings written
        // here are in place before any plug-in code can read them.
        BeforeLoad();
        ASSERT_TRUE(m_host.Load(m_dir / "sys\\Plugins\\anchorsites.dll"));
        auto param = m_host.Entry<PFN_PSetParamServerNet>("PSetParamServerNet");
        ASSERT_NE(param, nullptr);
        param("127.0.0.1", Port(), "s3cret", "oper");
        m_window = m_host.ShowPluginWindow();
        ASSERT_NE(m_window, nullptr);
        // The list sits in the window's list dialog.
        m_list = FindWindowExA(FindWindowExA(m_window, 0, "#32770", 0), 0, WC_LISTVIEWA, 0);
        ASSERT_NE(m_list, nullptr);
        // The rows arrive some time after the window appears, so the count is polled; a test that
        // read cells straight away could find an empty list.
        ASSERT_TRUE(WaitFor([&] { return ListView_GetItemCount(m_list) == 5; }, 15000));
    }
    virtual void BeforeLoad() {}
    std::string Cell(int row, int column) { return tolvatest::ListCell(m_list, row, column); }
    // Walks the rows from the top, so the result is in ascending order and can be compared whole
    // with an expected list.
    std::vector<int> SelectedRows()
    {
        std::vector<int> rows;
        for (int i = 0; i < ListView_GetItemCount(m_list); ++i)
            if (ListView_GetItemState(m_list, i, LVIS_SELECTED))
                rows.push_back(i);
        return rows;
    }

    tolvatest::ProgramFolder m_dir;
    SimBasePoints m_points;
    HWND m_window = nullptr;
    HWND m_list = nullptr;
};

TEST_F(AnchorsitesPlugin, TheListShowsIdNameAndKindsAndTheExportsAnswerFromTheStore)
{
    struct Row {
        const char* id;
        const char* name;
        const char* kind;
    } rows[] = {
        {"1", "Депо 1", "База"},
        {"2", "АЗС на Abc-роуд", "АЗС"},
        {"3", "Склад ABC", "Место погрузки,Место разгрузки"},
        {"4", "Клиент", "Неопределён"},
        {"5", "abc угол", "Стационарный объект"},
    };
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Cell(i, 0), rows[i].id);
        EXPECT_EQ(Cell(i, 1), rows[i].name);
        EXPECT_EQ(Cell(i, 2), rows[i].kind);
    }
    auto getPoint = m_host.Entry<PFN_PGetPoint>("PGetPoint");
    ASSERT_NE(getPoint, nullptr);
    BasePointInfo p;
    memset(&p, 0, sizeof p);
    p.size = sizeof p;
    // The argument is a position counted from 0, not an id: position 4 gives the point with id 5,
    // and position 5 is one past the end and answers 0.
    ASSERT_EQ(getPoint(4, &p), 1);
    EXPECT_STREQ(p.name, "abc угол");
    EXPECT_EQ(p.id, 5);
    EXPECT_EQ(getPoint(5, &p), 0);
    typedef void(TOLVA_CALL * InfoPoint)(BasePointInfo*);
    typedef int(TOLVA_CALL * NameOf)(char*);
    auto info = m_host.Entry<InfoPoint>("PGetInfoPoint");
    ASSERT_NE(info, nullptr);
    // 0.0001 degrees north of the second point's centre at 55.71, well within its 0.001 radius.
    BasePointInfo q = BasePointQuery(55.7101f, 37.5f);
    info(&q);
    EXPECT_STREQ(q.name, "АЗС на Abc-роуд");
    char a[256] = "", b[256] = "";
    auto nameWin = m_host.Entry<NameOf>("PGetNameWin");
    auto namePlugin = m_host.Entry<NameOf>("PGetNamePlugin");
    ASSERT_TRUE(nameWin && namePlugin);
    EXPECT_EQ(nameWin(a), namePlugin(b));
    EXPECT_STREQ(a, "Базовые пункты");
    EXPECT_STREQ(a, b);
    // Message 425 through the plug-in's table.
    BasePointRecord buffer;
    memset(&buffer, 0, sizeof buffer);
    float pos[2] = {55.7201f, 37.502f};
    // The question travels in the answer's own buffer: latitude in bytes 4 to 7, longitude in
    // bytes 8 to 11. A hit overwrites them with the record found. This position lies in the third
    // point's rectangle, 55.72 to 55.722 by 37.50 to 37.504.
    memcpy((char*)&buffer + 4, pos, 8);
    PluginMsg m;
    memset(&m, 0, sizeof m);
    m.msg = PM_FINDBASEPOINTAT;
    m.data = (UINT_PTR)&buffer;
    m.len = sizeof buffer;
    EXPECT_EQ(m_host.Send(m), 1);
    EXPECT_STREQ(buffer.name, "Склад ABC");
    EXPECT_EQ(SendMessageA(m_window, 10036, 0, 0), 1);
}

TEST_F(AnchorsitesPlugin, AddAnswersWhetherTheServerStoredIt)
{
    BasePointRecord r = MakeCircle(0, "Новая", BASEPOINT_KIND_LOADING, 55.8f, 37.6f, 0.001f);
    PluginMsg m;
    memset(&m, 0, sizeof m);
    m.msg = PM_ADDBASEPOINT;
    m.len = sizeof r;
    EXPECT_EQ(m_host.Send(m), 0) << "no record: nothing sent";
    m.data = (UINT_PTR)&r;
    ASSERT_EQ(m_host.Send(m), 1);
    // The id goes back into the caller's record, which went in with 0, so the record must be
    // writable and must outlive the send.
    EXPECT_EQ(r.id, 6);
    ASSERT_TRUE(WaitFor([&] { return ListView_GetItemCount(m_list) == 6; }));
    // Set after the first add has gone through, so that the refusal meets the second one.
    m_sim.SetFault("data:21", SimFault(SIM_FAULT_REFUSE, 0, 1), SESSION_KIND_BASEPOINTS);
    BasePointRecord refused = MakeCircle(0, "Отказ", 0, 55.9f, 37.6f, 0.001f);
    m.data = (UINT_PTR)&refused;
    EXPECT_EQ(m_host.Send(m), 0);
    EXPECT_EQ(m_points.Count(), 6u);
}

TEST_F(AnchorsitesPlugin, SearchCyclesThroughTheMatchesAndStartsAgainFromTheTop)
{
    HWND find = FindWindowExA(m_window, 0, "COMBOBOX", 0);
    ASSERT_NE(find, nullptr);
    SetWindowTextA(find, "abc");
    SendMessageA(m_window, WM_COMMAND, MAKEWPARAM(3, CBN_EDITCHANGE), (LPARAM)find);
    // The match ignores case and may start anywhere in the name, so "abc" finds rows 1, 2 and 4.
    // The fourth press runs off the end and clears the selection; the fifth begins again at row 1.
    std::vector<std::vector<int>> want = {{1}, {2}, {4}, {}, {1}};
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        SendMessageA(m_window, WM_COMMAND, MAKEWPARAM(4, BN_CLICKED), 0);
        EXPECT_EQ(SelectedRows(), want[i]);
    }
    EXPECT_GE(m_host.Redraws(), 4);
}

TEST_F(AnchorsitesPlugin, DeletingThreeWithTheSecondRefusedLeavesItsRow)
{
    // Both answerers must be waiting before the delete is sent: SendMessageA returns only when the
    // handler is done, and the handler's message boxes hold it up until somebody answers them.
    tolvatest::BoxAnswerer yes("Внимание!", IDYES);
    tolvatest::BoxAnswerer error("Ошибка", IDOK);
    // The server refuses the second one.
    int ids[3] = {1, 3, 5};
    // Answers by id alone and takes nothing out of m_points, so a row that goes from the list does
    // so because of the "ok;" reply.
    m_sim.AddCommand(SESSION_KIND_BASEPOINTS, "del_pnb", [this](SimRequest& r) {
        int id = atoi(r.rest);
        r.Reply(id == 3 ? "err;" : "ok;");
    });
    // The array goes in WPARAM and its length in LPARAM. A local array will do because the send is
    // synchronous. One confirmation covers all three ids, and the refusal of id 3 does not keep id
    // 5 from being deleted.
    EXPECT_EQ(SendMessageA(m_window, 1065, (WPARAM)ids, 3), 1);
    EXPECT_EQ(yes.Count(), 1);
    EXPECT_EQ(error.Count(), 1);
    ASSERT_EQ(ListView_GetItemCount(m_list), 3);
    EXPECT_EQ(Cell(0, 0), "2");
    EXPECT_EQ(Cell(1, 0), "3");
    EXPECT_EQ(Cell(2, 0), "4");
}

TEST(ReloadThrottle, AnnouncementsWithinASecondOfTheLastReloadAreDropped)
{
    // Static, so the lambda can read it without a capture.
    static DWORD now = 5000;
    ReloadThrottle t([] { return now; });
    struct Row {
        DWORD at;
        bool reloads;
    } rows[] = {
        {5000, false},  // the first after the start only sets the clock
        {5500, false},
        {6000, true},   // a second after the first
        {6999, false},
        {7000, true},
        {0xFFFFFF00u, true},  // the tick count wraps
        {0x000002F0u, true},
    };
    // The call at 6000 reloads because 1000 ms have passed since 5000; the dropped call at 5500
    // did not move the clock. At 6999 only 999 ms have passed. In the last row the unsigned
    // difference 0x2F0 - 0xFFFFFF00 is 0x3F0, or 1008 ms, so the wrap does no harm.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.at);
        now = r.at;
        EXPECT_EQ(t.Take(), r.reloads);
    }
}

}  // namespace

namespace {

const float kMapCorners[4] = {55.6f, 37.4f, 55.8f, 37.7f};

TEST_F(AnchorsitesPlugin, APolygonClickedOnTheMapReachesTheServerWhenTheButtonComesUp)
{
    HWND bar = FindWindowExA(m_window, 0, TOOLBARCLASSNAMEA, 0);
    ASSERT_NE(bar, nullptr);
    // Returns the plug-in's answer: 1 when the editor used the event, 0 when it is left to the
    // host. Both records live on this lambda's stack and are gone after the send.
    auto click = [&](int message, float lat, float lon, int flags = 0) {
        PluginMouseRecord m = MapMouse(message, lat, lon, flags, kMapCorners);
        PluginMsg msg;
        memset(&msg, 0, sizeof msg);
        msg.msg = PM_SETCLICKMAP;
        msg.data = (UINT_PTR)&m;
        msg.len = sizeof m;
        return m_host.Send(msg);
    };
    EXPECT_EQ(click(WM_LBUTTONUP, 55.75f, 37.55f), 0) << "not editing: the click is the host's";
    // The operator presses "Создать пункт": the bar has toggled it when the command comes.
    SendMessageA(bar, TB_CHECKBUTTON, 4001, TRUE);
    // TB_CHECKBUTTON changes the button's state without notifying the parent, so the command a
    // real press would bring is sent separately.
    SendMessageA(m_window, WM_COMMAND, MAKEWPARAM(4001, BN_CLICKED), (LPARAM)bar);
    EXPECT_TRUE(SendMessageA(bar, TB_ISBUTTONCHECKED, 4001, 0));
    EXPECT_EQ(click(WM_LBUTTONUP, 55.75f, 37.55f), 1);
    EXPECT_EQ(click(WM_LBUTTONUP, 55.76f, 37.55f), 1);
    EXPECT_EQ(click(WM_LBUTTONUP, 55.76f, 37.57f), 1);
    EXPECT_EQ(click(WM_LBUTTONUP, 55.75f, 37.57f), 1);
    // A vertex dragged and one removed.
    EXPECT_EQ(click(WM_MOUSEMOVE, 55.7501f, 37.5701f, MK_LBUTTON), 1);
    EXPECT_EQ(click(WM_MOUSEMOVE, 55.745f, 37.575f, MK_LBUTTON), 1);
    EXPECT_EQ(click(WM_LBUTTONUP, 55.745f, 37.575f), 0);
    // Adds a fifth vertex, which the right click on the same spot takes away again. Four corners
    // are left, one of them the dragged one.
    EXPECT_EQ(click(WM_LBUTTONUP, 55.755f, 37.58f), 1);
    EXPECT_EQ(click(WM_RBUTTONUP, 55.755f, 37.58f), 1);
    EXPECT_GE(m_host.Redraws(), 7);
    // Released: the parameters, then the add.
    // OK on "Параметры объекта" once it shows.
    tolvatest::DialogHand parameters("Параметры объекта", [](HWND w) { PostMessageA(w, WM_COMMAND, IDOK, 0); });
    SendMessageA(bar, TB_CHECKBUTTON, 4001, FALSE);
    // The hand for the dialog has to be running by now, since this send comes back only after the
    // dialog is answered. The add is finished by then too: the server's count is read below
    // without waiting.
    SendMessageA(m_window, WM_COMMAND, MAKEWPARAM(4001, BN_CLICKED), (LPARAM)bar);
    parameters.Stop();
    DWORD pressed = (DWORD)parameters.m_count;
    EXPECT_EQ(pressed, 1u);
    ASSERT_EQ(m_points.Count(), 6u);
    std::string sent = m_points.Records()[5];
    // Byte 6 holds the number of points and the points start at byte 7, each a latitude and a
    // longitude of four bytes, so four corners need 39 bytes. Offset 7 is not aligned for a float,
    // hence the memcpy calls.
    ASSERT_GE(sent.size(), 7u + 8 * 4);
    EXPECT_EQ((unsigned char)sent[6], 4) << "four corners";
    float lat0;
    memcpy(&lat0, sent.data() + 7, 4);
    // Any of the four corners may come first. Their latitudes run from 55.745 to 55.76, at most
    // 0.01 from 55.75.
    EXPECT_NEAR(lat0, 55.75f, 0.011f);
    bool dragged = false;
    for (int i = 0; i < 4; ++i) {
        float p[2];
        memcpy(p, sent.data() + 7 + 8 * i, 8);
        dragged |= p[0] == 55.745f && p[1] == 37.575f;
    }
    EXPECT_TRUE(dragged);
    EXPECT_FALSE(SendMessageA(bar, TB_ISBUTTONCHECKED, 4001, 0));
    ASSERT_TRUE(WaitFor([&] { return ListView_GetItemCount(m_list) == 6; }));
    // "Редактировать" with no row selected releases the button and starts nothing.
    ListView_SetItemState(m_list, -1, 0, LVIS_SELECTED);
    SendMessageA(bar, TB_CHECKBUTTON, 121, TRUE);
    SendMessageA(m_window, WM_COMMAND, MAKEWPARAM(121, BN_CLICKED), (LPARAM)bar);
    EXPECT_FALSE(SendMessageA(bar, TB_ISBUTTONCHECKED, 121, 0));
    // An answer of 0 shows that no editing began.
    EXPECT_EQ(click(WM_LBUTTONUP, 55.75f, 37.55f), 0);
}

}  // namespace

namespace {

// The list's layout as it was left: the kind first, then the name, the id column hidden.
class AnchorsitesPluginLayout : public AnchorsitesPlugin {
protected:
    // The order and width arrays run in display order: column 2, the kind, comes first at 150
    // pixels, then column 1, the name, at 4. Column 0, the id, is hidden by being left out. The
    // "siz" value has to agree with the length of both arrays.
    void BeforeLoad() override
    {
        std::string ini = m_dir / "sys\\Plugins\\dlgparam.ini";
        int order[2] = {2, 1}, widths[2] = {150, 4};
        WritePrivateProfileStringA("DLGPNTS", "siz", "2", ini.c_str());
        WritePrivateProfileStructA("DLGPNTS", "ord", order, sizeof order, ini.c_str());
        WritePrivateProfileStructA("DLGPNTS", "width", widths, sizeof widths, ini.c_str());
    }
};

TEST_F(AnchorsitesPluginLayout, TheStoredColumnLayoutIsRestored)
{
    HWND header = ListView_GetHeader(m_list);
    ASSERT_EQ(Header_GetItemCount(header), 2);
    struct Col {
        const char* title;
        int width;
    } cols[] = {{"Свойство", 150}, {"Название", 10}};  // a width below 10 pixels opens at 10
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        char text[64] = "";
        LVCOLUMNA c = {};
        c.mask = LVCF_TEXT | LVCF_WIDTH;
        c.pszText = text;
        c.cchTextMax = sizeof text;
        ASSERT_TRUE(ListView_GetColumn(m_list, i, &c));
        EXPECT_STREQ(text, cols[i].title);
        EXPECT_EQ(c.cx, cols[i].width);
    }
    // Columns are now counted as displayed, so 0 is the kind and 1 the name.
    EXPECT_EQ(Cell(2, 0), "Место погрузки,Место разгрузки");
    EXPECT_EQ(Cell(2, 1), "Склад ABC");
}

}  // namespace
