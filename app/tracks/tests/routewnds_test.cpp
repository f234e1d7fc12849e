// The route windows under a recording main window: what they show and what they send it.
#include "routewnds.h"

#include <commctrl.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "routefiles.h"
#include "support.h"
#include "testwindows.h"

namespace {

// The raw wParam and lParam are kept for each recorded message. The remaining fields stay empty or
// zero unless the message's case in RecorderProc fills them, so a test should read just the ones
// that belong to msg.
struct Sent {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    std::vector<void*> routes;  // the array of 4074, 4077, 4078, copied while it was valid
    RouteSelection sel;         // 1631
    float lat, lon;             // 11026
};

// A window procedure has no link to the running test, so the log is a global shared by the whole
// program. SetUp empties it, and a test clears it again before a step whose messages it wants to
// count from zero.
std::vector<Sent> g_sent;

// Records the listed messages and passes the rest to DefWindowProcA, so an empty g_sent means that
// none of the listed ones arrived. A new message from the route windows needs its own case here
// before a test can see it.
LRESULT CALLBACK RecorderProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    Sent s = {msg, wp, lp, {}, {}, 0, 0};
    switch (msg) {
    case WM_DELETEROUTES:
    case WM_SHOWROUTESTAT:
    case WM_SAVEROUTES:
        // lParam is the number of entries and wParam the array, so two selected routes arrive as
        // lp = 2 and push two pointers in the sender's order.
        for (LPARAM i = 0; i < lp; ++i)
            s.routes.push_back(((void**)wp)[i]);
        g_sent.push_back(s);
        return 1;
    case WM_ROUTECURSOR:
        // The copy matters because the sender reuses one object: GraphWindow finds wParam pointing
        // at the pane's own m_Sel, which changes with the next cursor move. A stored pointer would
        // show the newest cursor for the older entries too.
        s.sel = *(RouteSelection*)wp;
        g_sent.push_back(s);
        return 1;
    case WM_CENTERMAPSAT:
        // The coordinates come as addresses of floats, not as values packed into the parameters,
        // so they have to be read during the call.
        s.lat = *(float*)wp;
        s.lon = *(float*)lp;
        g_sent.push_back(s);
        return 1;
    // These carry pointers that the tests compare by identity, so the raw parameters are enough
    // and nothing is dereferenced.
    case WM_SELECTMARSHRUT:
    case WM_CENTERMARSHRUT:
        g_sent.push_back(s);
        return 1;
    case KWM_CHILDACTIVATE:
        g_sent.push_back(s);
        return 0;
    default:
        return DefWindowProcA(hwnd, msg, wp, lp);
    }
}

class RouteWndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        main = MakeRecorderWindow("RouteMainRecorder", RecorderProc, WS_POPUP, 800, 600);
        ASSERT_NE(main, nullptr);
        // Clearing after the window is made leaves nothing from its creation or from an earlier
        // test in the log.
        g_sent.clear();
        SetRouteProgramFolder(folder.Path().c_str());
    }
    void TearDown() override
    {
        // The test body's locals, window objects and routes among them, are already gone when this
        // runs. Destroying the main window also destroys any child window that still exists.
        DestroyWindow(main);
        // The folder member outlives TearDown, so the program folder is set back to 0 while the
        // directory object still exists.
        SetRouteProgramFolder(0);
    }

    // A route of n points 30 s apart with its statistics made by its own thread.
    void MakeRoute(AdvMarshrut& r, const char* name, int number, int n = 20)
    {
        strcpy(r.deviceName, name);
        r.deviceNumber = number;
        strcpy(r.caption, name);
        r.approx = 0;
        TimeFun tf;
        // The calendar helper and the start time must use the same year, the route's own
        // currentYear, because AddSeconds works on times packed for that year.
        tf.SetYearWindow(r.currentYear);
        PackedTime t0 = TimeFun::PackTime(2000 + r.currentYear, 4, 2, 9, 0, 0);
        for (int i = 0; i < n; ++i) {
            _MTochka p;
            memset(&p, 0, sizeof(p));
            // With the default n = 20 the samples lie at 0, 30, ... 570 s. GraphWindow relies on
            // this span and spacing for its cursor arithmetic, and StatisticsWindow for the length
            // of its stop.
            p.time = tf.AddSeconds(t0, i * 30);
            p.lat = 55.0f + i * 0.001f;
            p.lon = 37.0f;
            p.fix = 1;
            p.speed = 20;
            r.AddMTochka(&p);
        }
        ASSERT_EQ(r.StartStat(), 1);
        // Both conditions are awaited so that the thread is finished with the route before a test
        // reads or edits m_Stat, and before the route can go out of scope.
        ASSERT_TRUE(tolvatest::WaitFor([&] { return r.busy == 0 && !r.IsThreadRunning(); }));
        ASSERT_NE(r.m_Stat, nullptr);
    }

    // Filters the log by message and keeps the order of arrival. An index into the result counts
    // within that kind of message, not within g_sent.
    std::vector<Sent> Of(UINT msg) const
    {
        std::vector<Sent> v;
        for (const Sent& s : g_sent)
            if (s.msg == msg)
                v.push_back(s);
        return v;
    }

    // Reads the caption through the ANSI call and compares bytes, so the Cyrillic literals in the
    // tests must have the encoding in which the windows return their text.
    static std::string Text(HWND wnd)
    {
        char t[600] = "";
        GetWindowTextA(wnd, t, sizeof(t));
        return t;
    }

    // Column 0 is the row's own label and higher numbers are its subitems. The buffer starts
    // empty, so a row that does not exist reads as an empty string.
    static std::string Cell(HWND list, int row, int col)
    {
        char t[260] = "";
        LVITEMA item;
        memset(&item, 0, sizeof(item));
        item.iSubItem = col;
        item.pszText = t;
        item.cchTextMax = sizeof(t);
        SendMessageA(list, LVM_GETITEMTEXTA, row, (LPARAM)&item);
        return t;
    }

    static void Select(HWND list, int row, bool on)
    {
        LVITEMA item;
        memset(&item, 0, sizeof(item));
        // The mask limits the change to the selected bit; the focus and other states of the row
        // stay as they were.
        item.stateMask = LVIS_SELECTED;
        item.state = on ? LVIS_SELECTED : 0;
        SendMessageA(list, LVM_SETITEMSTATE, row, (LPARAM)&item);
    }

    static bool Selected(HWND list, int row)
    {
        return (SendMessageA(list, LVM_GETITEMSTATE, row, LVIS_SELECTED) & LVIS_SELECTED) != 0;
    }

    // A real double click on a row of a report list.
    static void DoubleClick(HWND list, int row)
    {
        RECT r;
        // The left field is an input here: it tells the list which rectangle is wanted, and the
        // message then overwrites the whole structure with the answer.
        r.left = LVIR_LABEL;
        ASSERT_TRUE(SendMessageA(list, LVM_GETITEMRECT, row, (LPARAM)&r));
        // The point lies 4 pixels inside the label and halfway down the row, in the list's client
        // coordinates, which is what the mouse messages expect.
        LPARAM at = MAKELPARAM(r.left + 4, (r.top + r.bottom) / 2);
        // The second press of a double click; the first one only selects.
        SendMessageA(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
        SendMessageA(list, WM_LBUTTONUP, 0, at);
    }

    // Looks at the window's own style bit. IsWindowVisible would also ask about the parents, and
    // the hidden main window would make it false for all of them.
    static bool Shown(HWND wnd) { return (GetWindowLongA(wnd, GWL_STYLE) & WS_VISIBLE) != 0; }

    static std::string ShortText(HWND wnd)
    {
        char t[256] = "";
        SendMessageA(wnd, KWM_GETSHORTTEXT, (WPARAM)t, sizeof(t));
        return t;
    }

    tolvatest::ProgramFolder folder;  // the settings files of the windows
    HWND main = 0;
    RECT rect = {0, 0, 600, 400};
};

}  // namespace

TEST_F(RouteWndTest, RouteListSendsTheSelectedRoutes)
{
    ChildWndAnalizMar wnd;
    ASSERT_EQ(wnd.Create(GetModuleHandleA(0), main, WS_CHILD | WS_VISIBLE, rect, 7100, 0), 1);
    EXPECT_EQ(Text(wnd.m_hWnd), "Анализируемые объекты");
    DlgListAnalizMar& dlg = wnd.m_Dlg;
    HWND list = dlg.GetList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(GetParent(dlg.m_hWnd), wnd.m_hWnd);

    AdvMarshrut a, b, c;
    for (AdvMarshrut* r : {&a, &b, &c}) {
        strcpy(r->deviceName, "Truck");
        strcpy(r->fileName, "C:\\tracks\\t.ond");
    }
    a.deviceNumber = 5;
    b.deviceNumber = 6;
    c.deviceNumber = 1234567;
    c.device.id = 3;
    strcpy(c.device.username, "Bus 7");
    // A null route is refused with 0 and adds no row, which the count of 3 below confirms.
    EXPECT_EQ(wnd.SetMarshrut(0, Utc()), 0);
    for (AdvMarshrut* r : {&a, &b, &c})
        ASSERT_EQ(wnd.SetMarshrut(r, Utc()), 1);
    // New rows go on top.
    ASSERT_EQ(dlg.GetRowCount(), 3);
    // The routes were added in the order a, b, c, so the rows from the top are c, b, a.
    EXPECT_EQ(dlg.GetRowMarshrut(0), &c);
    EXPECT_EQ(dlg.GetRowMarshrut(2), &a);
    // Without a device record the label is the device name and the number padded to six digits:
    // "Truck" and 5 give "Truck_000005".
    EXPECT_EQ(Cell(list, 2, 0), "Truck_000005");
    // Route c has a device record with a user name, and this replaces the name and number in the
    // label.
    EXPECT_EQ(Cell(list, 0, 0), "Bus 7");
    EXPECT_EQ(Cell(list, 2, 5), "5");
    EXPECT_EQ(Cell(list, 2, 7), "C:\\tracks\\t.ond");

    // Nothing selected: nothing sent.
    SendMessageA(dlg.m_hWnd, WM_COMMAND, ANALIZMAR_CMD_DELETE, 0);
    EXPECT_TRUE(g_sent.empty());

    // Rows 0 and 2 are chosen with b left out between them, so the commands must pick by selection
    // and not take a continuous range. The expected order is from the top down: c, then a.
    Select(list, 0, true);
    Select(list, 2, true);
    SendMessageA(dlg.m_hWnd, WM_COMMAND, ANALIZMAR_CMD_DELETE, 0);
    SendMessageA(dlg.m_hWnd, WM_COMMAND, ANALIZMAR_CMD_STAT, 0);
    SendMessageA(dlg.m_hWnd, WM_COMMAND, ANALIZMAR_CMD_SAVE, 0);
    const std::vector<void*> chosen = {&c, &a};
    // Delete and save send one message each, while the statistics command sends WM_SHOWROUTESTAT
    // and then WM_SELECTMARSHRUT for c and for a: 1 + 3 + 1 = 5.
    ASSERT_EQ(g_sent.size(), 5u);
    EXPECT_EQ(g_sent[0].msg, (UINT)WM_DELETEROUTES);
    EXPECT_EQ(g_sent[0].routes, chosen);
    EXPECT_EQ(g_sent[1].msg, (UINT)WM_SHOWROUTESTAT);
    EXPECT_EQ(g_sent[1].routes, chosen);
    EXPECT_EQ(g_sent[2].msg, (UINT)WM_SELECTMARSHRUT);
    EXPECT_EQ(g_sent[2].wParam, (WPARAM)&c);
    EXPECT_EQ(g_sent[3].msg, (UINT)WM_SELECTMARSHRUT);
    EXPECT_EQ(g_sent[3].wParam, (WPARAM)&a);
    EXPECT_EQ(g_sent[4].msg, (UINT)WM_SAVEROUTES);
    EXPECT_EQ(g_sent[4].routes, chosen);

    // A double click on a row selects its route.
    g_sent.clear();
    DoubleClick(list, 1);
    ASSERT_EQ(Of(WM_SELECTMARSHRUT).size(), 1u);
    EXPECT_EQ(Of(WM_SELECTMARSHRUT)[0].wParam, (WPARAM)&b);

    // The main window's calls.
    Select(list, 0, false);
    Select(list, 1, false);
    Select(list, 2, false);
    dlg.SelectMarshrut(&a);
    EXPECT_TRUE(Selected(list, 2));
    dlg.DeleteMarshrut(&b);
    ASSERT_EQ(dlg.GetRowCount(), 2);
    // With b gone from the middle, a moves up from row 2 to row 1. Deleting b a second time finds
    // no row and changes nothing.
    EXPECT_EQ(dlg.GetRowMarshrut(1), &a);
    dlg.DeleteMarshrut(&b);
    EXPECT_EQ(dlg.GetRowCount(), 2);
    // The same route twice gives two rows; an update reuses the row.
    wnd.SetMarshrut(&a, Utc());
    EXPECT_EQ(dlg.GetRowCount(), 3);
    a.deviceNumber = 8;
    // The last argument 1 asks for an update in place. The rows are now a, c, a from the top, and
    // the new number 8 is looked for in the upper one.
    dlg.SetMarshrut(&a, Utc(), 1);
    EXPECT_EQ(dlg.GetRowCount(), 3);
    EXPECT_EQ(Cell(list, 0, 5), "8");

    // Enter and Esc leave the list in place.
    SendMessageA(dlg.m_hWnd, WM_COMMAND, IDCANCEL, 0);
    SendMessageA(dlg.m_hWnd, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(IsWindow(dlg.m_hWnd));
}

TEST_F(RouteWndTest, RouteListMenu)
{
    // The dialog is never created as a window here, so MakeMenu has to work from the selection
    // count alone.
    DlgListAnalizMar dlg;
    struct {
        int selected;
        // The 0 stands for an entry without a command id, such as a separator. It counts as a menu
        // item, which makes the second menu five entries long.
        std::vector<UINT> ids;
    } cases[] = {{0, {ANALIZMAR_CMD_PARAMS}},
                 {2, {ANALIZMAR_CMD_DELETE, ANALIZMAR_CMD_STAT, ANALIZMAR_CMD_SAVE, 0,
                      ANALIZMAR_CMD_PARAMS}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selected);
        HMENU menu = dlg.MakeMenu(c.selected);
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(GetMenuItemCount(menu), (int)c.ids.size());
        for (size_t i = 0; i < c.ids.size(); ++i)
            EXPECT_EQ(GetMenuItemID(menu, (int)i), c.ids[i]);
        char text[64] = "";
        // The text is looked up by command id because the entry's position differs: 0 in the short
        // menu, 4 in the long one.
        GetMenuStringA(menu, ANALIZMAR_CMD_PARAMS, text, sizeof(text), MF_BYCOMMAND);
        EXPECT_STREQ(text, "Параметры списка");
        // The menu is attached to no window, so the caller of MakeMenu has to destroy it.
        DestroyMenu(menu);
    }
}

TEST_F(RouteWndTest, StatisticsWindow)
{
    CWInfoMarsrut wnd;
    ASSERT_EQ(wnd.Create(GetModuleHandleA(0), main, WS_CHILD | WS_VISIBLE, rect, 7200, 0), 1);
    EXPECT_EQ(Text(wnd.m_hWnd), "Статистика объекта");
    AdvMarshrut none;
    // A route whose statistics were never made is refused just like a null one, and the window
    // stays without a route.
    EXPECT_EQ(wnd.SetMarshrut(&none, 0, Utc()), 0);
    EXPECT_EQ(wnd.SetMarshrut(0, 0, Utc()), 0);

    AdvMarshrut r;
    MakeRoute(r, "Truck", 5);
    Stat* s = r.m_Stat;
    // Values unlike the generated track prove that the window reads the start and end records.
    // They are exact in binary, so the floats can be compared with EXPECT_EQ.
    s->startRecord.lat = 55.25f;
    s->startRecord.lon = 37.5f;
    s->endRecord.lat = 56.0f;
    s->endRecord.lon = 38.0f;
    Stoianka stop;
    memset(&stop, 0, sizeof(stop));
    // From sample 4 to sample 9 is 5 × 30 = 150 s, which the stops list must show as 00:02:30.
    stop.start = s->m_WndDr.Times[4];
    stop.end = s->m_WndDr.Times[9];
    stop.endIndex = 9;
    stop.origin = 255;
    strcpy(stop.place, "Lenina 5");
    // From here on the stop is addressed as s->Stoi[0]. Messages and row lookups use the address
    // of that entry, not of the local variable.
    ASSERT_TRUE(s->AddStoianka(&stop));
    // The window keeps the address of the settings, as the m_pSettings check shows, so the
    // structure must stay alive while the window uses it.
    StatWndSettings settings = {4, 1, 2.0f};
    g_sent.clear();
    ASSERT_EQ(wnd.SetMarshrut(&r, &settings, Utc()), 1);
    EXPECT_EQ(wnd.GetStat(), s);
    EXPECT_EQ(wnd.GetMarshrut(), &r);
    EXPECT_EQ(wnd.m_pSettings, &settings);
    ASSERT_EQ(Of(KWM_CHILDACTIVATE).size(), 1u);
    EXPECT_EQ(Of(KWM_CHILDACTIVATE)[0].wParam, (WPARAM)wnd.m_hWnd);
    // rfind with position 0 returning 0 is a "starts with" test; whatever follows the name in the
    // caption is left open.
    EXPECT_EQ(Text(wnd.m_hWnd).rfind("Статистика объекта Truck ", 0), 0u) << Text(wnd.m_hWnd);
    EXPECT_EQ(ShortText(wnd.m_hWnd), "СО Truck_000005");

    // The stops list: the one stop; the summary row and one row per digital sensor.
    HWND list = wnd.GetList();
    ASSERT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 1);
    EXPECT_EQ(Cell(list, 0, 2), "00:02:30");
    EXPECT_EQ(Cell(list, 0, 3), "Lenina 5");
    EXPECT_EQ(SendMessageA(wnd.m_Dlg.List(INFOMAR_LIST_SUMMARY)->m_hWnd, LVM_GETITEMCOUNT, 0, 0), 1);
    EXPECT_EQ(SendMessageA(wnd.m_Dlg.List(INFOMAR_LIST_SENSORS)->m_hWnd, LVM_GETITEMCOUNT, 0, 0), 8);

    // The start and the end centre the maps there; a stop activates the route at the stop.
    g_sent.clear();
    SendMessageA(wnd.m_Dlg.m_hWnd, WM_COMMAND, INFOMAR_CMD_START, 0);
    // The stop is chosen once by a direct call and once by a double click. The checks below take
    // the first and last messages and ask for at least one WM_CENTERMARSHRUT between, so
    // additional ones do no harm.
    wnd.SelectStoianka(&s->Stoi[0], &r);
    DoubleClick(list, 0);
    SendMessageA(wnd.m_Dlg.m_hWnd, WM_COMMAND, INFOMAR_CMD_END, 0);
    ASSERT_GE(g_sent.size(), 3u);
    EXPECT_EQ(g_sent.front().msg, (UINT)WM_CENTERMAPSAT);
    EXPECT_EQ(g_sent.front().lat, 55.25f);
    EXPECT_EQ(g_sent.front().lon, 37.5f);
    ASSERT_GE(Of(WM_CENTERMARSHRUT).size(), 1u);
    EXPECT_EQ(Of(WM_CENTERMARSHRUT)[0].wParam, (WPARAM)&r);
    EXPECT_EQ(Of(WM_CENTERMARSHRUT)[0].lParam, (LPARAM)&s->Stoi[0]);
    EXPECT_EQ(g_sent.back().msg, (UINT)WM_CENTERMAPSAT);
    EXPECT_EQ(g_sent.back().lat, 56.0f);

    // Chosen elsewhere: the stop's row is selected here too.
    Select(list, 0, false);
    wnd.UpdateMarshrut(&r, (LPARAM)&s->Stoi[0]);
    EXPECT_TRUE(Selected(list, 0));
    EXPECT_EQ(wnd.FindStopRow(&s->Stoi[0]), 0);
    // endRecord is not an entry of the stops list, so the lookup reports -1 for not found.
    EXPECT_EQ(wnd.FindStopRow(&s->endRecord), -1);

    // The device's object name names the window.
    r.device.id = 9;
    strcpy(r.device.username, "Bus 7");
    wnd.SetMarshrut(&r, &settings, Utc());
    EXPECT_EQ(Text(wnd.m_hWnd), "Статистика объекта 'Bus 7'");
    EXPECT_EQ(ShortText(wnd.m_hWnd), "СО 'Bus 7'");

    // Another route's removal changes nothing; this route's empties the window.
    AdvMarshrut other;
    wnd.ClearMarshrut(&other);
    EXPECT_EQ(wnd.GetMarshrut(), &r);
    // OnStatReady for the displayed route drops it even though its m_Stat still exists; the window
    // shows the route again after another SetMarshrut.
    wnd.OnStatReady(&r);
    EXPECT_EQ(wnd.GetMarshrut(), nullptr);
    EXPECT_EQ(wnd.GetStat(), nullptr);
    EXPECT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 0);
    EXPECT_EQ(Text(wnd.m_hWnd), "Статистика объекта");
    g_sent.clear();
    SendMessageA(wnd.m_Dlg.m_hWnd, WM_COMMAND, INFOMAR_CMD_START, 0);
    EXPECT_TRUE(g_sent.empty());
}

// Both windows keep their embedded dialog over their whole client area, when made and resized.
TEST_F(RouteWndTest, EmbeddedDialogFillsItsWindow)
{
    auto fills = [](HWND host, HWND dlg) {
        RECT outer, inner;
        GetClientRect(host, &outer);
        GetWindowRect(dlg, &inner);
        // The RECT is passed as two points and turned from screen to host client coordinates. The
        // client rectangle starts at 0,0, so equality means no gap and no overhang on any side.
        MapWindowPoints(0, host, (POINT*)&inner, 2);
        // The main window stays hidden, so the dialog's own style tells whether it was shown.
        bool shown = (GetWindowLongA(dlg, GWL_STYLE) & WS_VISIBLE) != 0;
        return GetParent(dlg) == host && shown && EqualRect(&outer, &inner);
    };
    ChildWndAnalizMar list;
    CWInfoMarsrut stat;
    struct {
        WndChild* wnd;
        RouteChildDlg* dlg;
        unsigned number;
    } windows[] = {{&list, &list.m_Dlg, 7400}, {&stat, &stat.m_Dlg, 7401}};
    for (auto& w : windows) {
        ASSERT_EQ(
            w.wnd->Create(GetModuleHandleA(0), main, WS_CHILD | WS_VISIBLE, rect, w.number, 0), 1);
        EXPECT_TRUE(fills(w.wnd->m_hWnd, w.dlg->m_hWnd)) << w.number;
        // The size differs from the initial 600 by 400. MoveWindow delivers the size message
        // before it returns, so the dialog can be checked at once.
        MoveWindow(w.wnd->m_hWnd, 0, 0, 520, 330, TRUE);
        EXPECT_TRUE(fills(w.wnd->m_hWnd, w.dlg->m_hWnd)) << w.number;
    }
    // A dialog already open is not made again.
    HWND open = list.m_Dlg.m_hWnd;
    EXPECT_EQ(list.m_Dlg.Create(GetModuleHandleA(0), list.m_hWnd), 0);
    EXPECT_EQ(stat.m_Dlg.Create(GetModuleHandleA(0), stat.m_hWnd), 0);
    EXPECT_EQ(list.m_Dlg.m_hWnd, open);
}

TEST_F(RouteWndTest, GraphWindow)
{
    WCGrafDatMar wnd;
    ASSERT_EQ(wnd.Create(GetModuleHandleA(0), main, WS_CHILD | WS_VISIBLE, rect, 7300, 0), 1);
    EXPECT_EQ(Text(wnd.m_hWnd), "Гистограмма датчиков");
    AdvMarshrut none;
    EXPECT_EQ(wnd.SetMarshrut(&none, 0, 0), 0);
    EXPECT_EQ(wnd.GetMarshrut(), nullptr);

    AdvMarshrut r;
    MakeRoute(r, "Truck", 5);
    g_sent.clear();
    const DWORD settings = MakeGrafSettings(4, 1, 1, 0);
    ASSERT_EQ(wnd.SetMarshrut(&r, settings, 1), 1);
    EXPECT_EQ(wnd.GetMarshrut(), &r);
    for (WndGrafDatch* pane : {(WndGrafDatch*)&wnd.m_Sensor, (WndGrafDatch*)&wnd.m_Speed,
                               (WndGrafDatch*)&wnd.m_Temper}) {
        EXPECT_EQ(pane->GetMarshrut(), &r);
        EXPECT_EQ(pane->m_Sel.m_bStoianki, 1);
        EXPECT_EQ(pane->m_nOptions, settings);
        EXPECT_EQ(pane->m_bNoPoint, 1);
        // The three panes share the one draw object inside the route's statistics. This is why the
        // cursor checks below look at a single cursorTime.
        EXPECT_EQ(pane->GetDraw(), &r.m_Stat->m_WndDr);
    }
    // Three tabs; without a device record the temperature tab stays.
    EXPECT_TRUE(wnd.HasTemper());
    EXPECT_EQ(wnd.m_Splitter.m_nCount, 3u);
    EXPECT_EQ(GetParent(wnd.m_Sensor.m_hWnd), wnd.m_Splitter.m_hWnd);
    EXPECT_TRUE(Shown(wnd.m_Sensor.m_hWnd));
    EXPECT_EQ(Of(KWM_CHILDACTIVATE).size(), 1u);
    EXPECT_EQ(Text(wnd.m_hWnd).rfind("Гистограмма датчиков Truck ", 0), 0u);
    EXPECT_EQ(ShortText(wnd.m_hWnd), "ГД Truck_000005");
    EXPECT_EQ(SendMessageA(wnd.m_Sensor.m_hWnd, WM_GRAFGETCOUNT, 0, 0), 20);

    // The main window moves the cursor of the three panes.
    WndGrafDatchDraw* d = &r.m_Stat->m_WndDr;
    // The call takes a packed time and a sample index. Time 0 leaves the cursor where it was, and
    // all bits set sends it to the first sample.
    wnd.SetCursorTime(d->Times[3], 3);
    EXPECT_EQ(d->cursorTime, d->Times[3]);
    wnd.SetCursorTime(0, 0);
    EXPECT_EQ(d->cursorTime, d->Times[3]);
    wnd.SetCursorTime((PackedTime)-1, 0);
    EXPECT_EQ(d->cursorTime, d->firstTime);

    // Dragging to the middle of the sensor graph puts the cursor on the first sample at or after
    // the middle moment (285 s of 570: the sample at 300 s) and tells the main window.
    RECT pane;
    GetClientRect(wnd.m_Sensor.m_hWnd, &pane);
    g_sent.clear();
    // The graph starts 30 pixels from the left and is 40 narrower than the pane, so a pane 600
    // wide gives x = 30 + 280 = 310. The middle moment, 285 s, is 15 s away from the samples on
    // both sides, so losing half a pixel in the division does not change the result.
    SendMessageA(wnd.m_Sensor.m_hWnd, WM_MOUSEMOVE, MK_LBUTTON,
                 MAKELPARAM(30 + (pane.right - 40) / 2, 20));
    ASSERT_EQ(Of(WM_ROUTECURSOR).size(), 1u);
    RouteSelection sel = Of(WM_ROUTECURSOR)[0].sel;
    EXPECT_EQ(sel.m_pMar, &r);
    EXPECT_EQ(sel.m_nCursor, 10u);
    EXPECT_EQ(sel.m_tCursor, d->Times[10]);
    EXPECT_EQ(Of(WM_ROUTECURSOR)[0].wParam, (WPARAM)&wnd.m_Sensor.m_Sel);
    // The wheel steps one sample.
    SendMessageA(wnd.m_Sensor.m_hWnd, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    ASSERT_EQ(Of(WM_ROUTECURSOR).size(), 2u);
    EXPECT_EQ(Of(WM_ROUTECURSOR)[1].sel.m_nCursor, 11u);
    SendMessageA(wnd.m_Sensor.m_hWnd, WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)-120), 0);
    EXPECT_EQ(Of(WM_ROUTECURSOR)[2].sel.m_nCursor, 10u);

    // A device with a temperature input has the third tab; one without loses it, and a later
    // one with it gets the same pane back.
    const HWND temper = wnd.m_Temper.m_hWnd;
    // The rows alternate so that the tab is kept, removed, brought back and removed again. The two
    // rows that expect it have the 4 in different positions, so all four inputs must be examined.
    struct {
        BYTE kinds[4];
        bool temper;
    } devices[] = {{{1, 4, 0, 0}, true}, {{1, 2, 3, 3}, false}, {{0, 0, 0, 4}, true}, {{1, 2, 3, 3}, false}};
    for (const auto& dev : devices) {
        SCOPED_TRACE(dev.temper);
        r.device.id = 2;
        memcpy(&r.device.set444, dev.kinds, 4);
        ASSERT_EQ(wnd.SetMarshrut(&r, settings, 0), 1);
        EXPECT_EQ(wnd.HasTemper(), dev.temper);
        EXPECT_EQ(wnd.m_Splitter.m_nCount, dev.temper ? 3u : 2u);
        EXPECT_EQ(wnd.m_Temper.m_hWnd, temper);
        // Having the tab does not show its pane, because another tab is in front. The pane gets
        // the route even while its tab is missing, so it is up to date when the tab returns.
        EXPECT_FALSE(Shown(wnd.m_Temper.m_hWnd));
        EXPECT_EQ(wnd.m_Temper.GetMarshrut(), &r);
    }
    // The tab image and the stored layout.
    char image[MAX_PATH] = "";
    SendMessageA(wnd.m_hWnd, KWM_GETTABIMAGE, (WPARAM)image, 0);
    EXPECT_EQ(std::string(image), folder.Path() + "sys\\Plugins\\imgs\\gsensor.bmp");
    MoveWindow(wnd.m_hWnd, 0, 0, 500, 300, TRUE);
    char layout[64] = "";
    GetPrivateProfileSectionNamesA(layout, sizeof(layout), (folder / "Tolvaran.ini").c_str());
    // The call returns the section names one after another, each ended by a zero, so this compares
    // the first name in the file.
    EXPECT_STREQ(layout, "splsenwins");
    // With a device record the caption names the device.
    strcpy(r.device.username, "Bus 7");
    wnd.SetMarshrut(&r, settings, 0);
    EXPECT_EQ(Text(wnd.m_hWnd).rfind("Гистограмма датчиков 'Bus 7' c ", 0), 0u) << Text(wnd.m_hWnd);
    EXPECT_EQ(ShortText(wnd.m_hWnd), "ГД 'Bus 7'");
    // The user name is still set, so this shows that the machinery text takes precedence over it
    // in the caption.
    strcpy(r.device.machinery, "Excavator");
    wnd.SetMarshrut(&r, settings, 0);
    EXPECT_EQ(Text(wnd.m_hWnd).rfind("Гистограмма датчиков 'Excavator' c ", 0), 0u);

    AdvMarshrut other;
    wnd.ClearMarshrut(&other);
    EXPECT_EQ(wnd.GetMarshrut(), &r);
    wnd.ClearMarshrut(&r);
    EXPECT_EQ(wnd.GetMarshrut(), nullptr);
    EXPECT_EQ(wnd.m_Sensor.GetMarshrut(), nullptr);
    // Clearing must also reach the panes: their draw pointer leads into the route's statistics and
    // would otherwise outlive them.
    EXPECT_EQ(wnd.m_Temper.GetDraw(), nullptr);
    EXPECT_EQ(Text(wnd.m_hWnd), "Гистограмма датчиков");
    g_sent.clear();
    // The same kind of drag moved the cursor earlier; with no route there is no sample to select
    // and nothing to report.
    SendMessageA(wnd.m_Sensor.m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(100, 20));
    EXPECT_TRUE(g_sent.empty());
    // Painting without a route draws the pane's name only.
    UpdateWindow(wnd.m_hWnd);
}
