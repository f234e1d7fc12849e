// The multi-window frame with its docks on real windows: documents placed left, right, bottom
// and in the centre through the frame protocol, docks that come and go with their documents,
// panels with tabs, maximized mode with the caption buttons, the starting offsets of new
// documents and cascading.
#include "kframe.h"
#include "wnd_support.h"

#include "support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using wndtest::Rect;

namespace {

// A null module name gives the handle of the running executable, here the test program itself.
HINSTANCE Exe() { return GetModuleHandleA(nullptr); }

// Gives each test a fresh frame on a real window, plus helpers that add documents, move them and
// measure windows. The raw pointers that Doc returns stay valid until TearDown, because docs owns
// the objects and a growing vector moves only the smart pointers.
class Frame : public ::testing::Test {
protected:
    MainMultiWnd frame;
    std::vector<std::unique_ptr<WndChild>> docs;

    void SetUp() override
    {
        // TearDown destroys this window while the process goes on to the next test, so the flag is
        // cleared before the window exists.
        frame.m_bQuitOnDestroy = false;
        strcpy(frame.m_szText, "Тест");
        // Later checks count on this size, such as the splitter ending at 450 in
        // WindowTreeAndCaption.
        ASSERT_TRUE(frame.Create(Exe(), wndtest::VisibleHost(), WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
                                 Rect(0, 0, 630, 450), 0, 0));
        // A fatal failure here makes gtest skip the test body, so no test runs without a client
        // area.
        ASSERT_NE(frame.m_MultiWnd.m_Client.m_hWnd, nullptr);
    }
    void TearDown() override
    {
        // TearDown runs even after SetUp has failed, when there may be no window to destroy.
        if (frame.m_hWnd)
            DestroyWindow(frame.m_hWnd);
        // The document objects go last: destroying the frame destroys the windows inside it, and
        // their final messages arrive while that call runs.
        docs.clear();
    }
    // The title is stored in the object before AddWnd, so the window can be created with it. A
    // refusal is reported with EXPECT because the ASSERT macros need a function that returns void.
    WndChild* Doc(const char* title)
    {
        docs.emplace_back(new WndChild);
        WndChild* d = docs.back().get();
        strcpy(d->m_szText, title);
        EXPECT_NE(frame.AddWnd(d), nullptr);
        return d;
    }
    HWND Client() { return frame.m_MultiWnd.m_Client.m_hWnd; }
    TabCtrl& Tabs() { return frame.m_MultiWnd.m_Tab; }
    int TabCount() { return (int)SendMessageA(Tabs().m_hWnd, TCM_GETITEMCOUNT, 0, 0); }
    // The move menu's path: the remembered container is asked with the cursor over the upper
    // middle of the client area, then told to place the window at the code.
    void Move(WndChild* d, int code)
    {
        RECT w;
        GetWindowRect(Client(), &w);
        // The code sent next decides the place, not this point: 20 pixels below the top in the
        // middle column lies in the centre area, whatever dock is asked for.
        SetCursorPos((w.left + w.right) / 2, w.top + 20);
        SendMessageA(d->m_hWnd, WM_COMMAND, code, 0);
    }
    // Screen coordinates are converted to the client coordinates of the second window. The RECT is
    // passed as two points, its top left and bottom right corners, hence the count of 2.
    RECT WindowIn(HWND w, HWND in)
    {
        RECT r;
        GetWindowRect(w, &r);
        MapWindowPoints(HWND_DESKTOP, in, (POINT*)&r, 2);
        return r;
    }
    int Width(HWND w)
    {
        RECT r;
        GetWindowRect(w, &r);
        return r.right - r.left;
    }
};

TEST_F(Frame, WindowTreeAndCaption)
{
    EXPECT_EQ(GetParent(frame.m_HorSpl.m_hWnd), frame.m_hWnd);
    EXPECT_EQ(GetDlgCtrlID(frame.m_HorSpl.m_hWnd), 3);
    EXPECT_EQ(GetDlgCtrlID(frame.m_ReBar.m_hWnd), 3004);
    EXPECT_EQ(frame.m_HorSpl.GetPanel(0)->hWnd, frame.m_MainSpl.m_hWnd);
    EXPECT_EQ(frame.m_MainSpl.GetPanel(0)->hWnd, frame.m_MultiWnd.m_hWnd);
    char text[300];
    GetWindowTextA(frame.m_MainSpl.m_hWnd, text, sizeof text);
    EXPECT_STREQ(text, "Левая,центральная,правая панели");
    GetWindowTextA(frame.m_MultiWnd.m_hWnd, text, sizeof text);
    EXPECT_STREQ(text, "Центральная панель");
    RECT r = WindowIn(frame.m_HorSpl.m_hWnd, frame.m_hWnd);
    // The splitter must start exactly where the bar ends and reach the bottom of the frame, with
    // no gap or overlap.
    RECT bar = WindowIn(frame.m_ReBar.m_hWnd, frame.m_hWnd);
    EXPECT_EQ(r.top, bar.bottom);
    EXPECT_EQ(r.bottom, 450);
    EXPECT_EQ(WindowIn(Tabs().m_hWnd, frame.m_MultiWnd.m_hWnd).bottom, KFRAME_TABS_H);

    // "%s - %s" of the title field and the text, refused when too long for 256 characters.
    SetWindowTextA(frame.m_hWnd, "карта");
    GetWindowTextA(frame.m_hWnd, text, sizeof text);
    EXPECT_STREQ(text, "Тест - карта");
    // The lengths are 242 and 243, one character apart, so the pair pins the exact limit: the
    // first must be accepted and the second refused.
    std::string fits(256 - 10 - 4, 'a'), over(256 - 10 - 3, 'b');
    EXPECT_NE(SendMessageA(frame.m_hWnd, WM_SETTEXT, 0, (LPARAM)fits.c_str()), 0);
    EXPECT_EQ(SendMessageA(frame.m_hWnd, WM_SETTEXT, 0, (LPARAM)over.c_str()), 0);
    // The refused text must leave the earlier caption untouched, not cut it or clear it.
    GetWindowTextA(frame.m_hWnd, text, sizeof text);
    EXPECT_EQ(std::string(text), "Тест - " + fits);
}

TEST_F(Frame, NewDocumentsStartOffsetAndWrapAround)
{
    // One step is the size of a caption button plus the system's drag distance, read at run time
    // because both depend on the desktop settings.
    int dx = GetSystemMetrics(SM_CXSIZE) + GetSystemMetrics(SM_CXDRAG);
    int dy = GetSystemMetrics(SM_CYSIZE) + GetSystemMetrics(SM_CYDRAG);
    RECT cl;
    GetClientRect(Client(), &cl);
    int x = 0, y = 0;
    for (int i = 0; i < 12; i++) {
        SCOPED_TRACE(i);
        WndChild* d = Doc("окно");
        RECT r = WindowIn(d->m_hWnd, Client());
        EXPECT_EQ(r.left, x);
        EXPECT_EQ(r.top, y);
        EXPECT_EQ(r.right - r.left, 250);
        x += dx;
        y += dy;
        // Predicts the next start. Both coordinates return to zero as soon as a 250 by 150 window
        // would cross either edge. With a client width of 600 and a step of 40, x = 320 still fits
        // (570), but x = 360 would reach 610 and wraps, if the height has not forced it earlier.
        if (x + 250 > cl.right || y + 150 > cl.bottom)
            x = y = 0;
    }
    EXPECT_EQ(TabCount(), 12);
    // The same object while its window lives is refused.
    EXPECT_EQ(frame.AddWnd(docs[0].get()), nullptr);
    EXPECT_EQ(frame.AddWnd(nullptr), nullptr);

    frame.m_MultiWnd.CascadeWin();
    RECT a = WindowIn(docs[0]->m_hWnd, Client()), b = WindowIn(docs[1]->m_hWnd, Client());
    EXPECT_NE(a.left, b.left);
    EXPECT_NE(a.top, b.top);
}

TEST_F(Frame, DocumentsArePlacedLeftRightBottomAndBackInTheCentre)
{
    WndChild* left = Doc("левый");
    WndChild* right = Doc("правый");
    WndChild* bottom = Doc("нижний");
    WndChild* centre = Doc("центр");
    // Taken before any move, to compare with the place the document gets when it returns to the
    // centre.
    RECT firstPlace = WindowIn(left->m_hWnd, Client());
    // With argument 1 the answer names the area: 1 right, 2 left, 3 bottom, 4 centre. With
    // argument 2 it gives the panel's number within the dock, counted from 1, as the checks on the
    // left dock show.
    EXPECT_EQ(centre->GetMainWndType(1), 4);
    int fullWidth = Width(frame.m_MultiWnd.m_hWnd);

    Move(left, KPOS_LEFT);
    ASSERT_NE(frame.m_MainSpl.m_LeftSpl.m_hWnd, nullptr);
    // Panel indexes shift as docks appear. The centre was panel 0 of this splitter; the left dock
    // now takes 0, which leaves 1 for the centre and 2 for the right dock.
    EXPECT_EQ(frame.m_MainSpl.GetPanel(0)->hWnd, frame.m_MainSpl.m_LeftSpl.m_hWnd);
    EXPECT_EQ(left->GetMainWndType(1), 2);
    EXPECT_EQ(left->GetMainWndType(2), 1);
    EXPECT_EQ(GetDlgCtrlID(frame.m_MainSpl.m_LeftSpl.m_hWnd), 2);
    // Tabs are found by the document's window handle; -1 means the centre no longer has a tab for
    // it.
    EXPECT_EQ(Tabs().FindItemParam((LONG_PTR)left->m_hWnd), -1);
    EXPECT_LT(Width(frame.m_MultiWnd.m_hWnd), fullWidth);

    Move(right, KPOS_RIGHT);
    ASSERT_NE(frame.m_MainSpl.m_RightSpl.m_hWnd, nullptr);
    EXPECT_EQ(frame.m_MainSpl.GetPanel(2)->hWnd, frame.m_MainSpl.m_RightSpl.m_hWnd);
    EXPECT_EQ(right->GetMainWndType(1), 1);
    EXPECT_EQ(GetDlgCtrlID(frame.m_MainSpl.m_RightSpl.m_hWnd), 1);

    Move(bottom, KPOS_BOTTOM);
    ASSERT_NE(frame.m_HorSpl.m_DownSpl.m_hWnd, nullptr);
    EXPECT_EQ(frame.m_HorSpl.GetPanel(1)->hWnd, frame.m_HorSpl.m_DownSpl.m_hWnd);
    EXPECT_EQ(bottom->GetMainWndType(1), 3);
    EXPECT_TRUE(frame.m_HorSpl.m_DownSpl.GetKSStyle() & KS_TABS);

    // The centre refuses what it already holds.
    HWND before = GetParent(centre->m_hWnd);
    EXPECT_EQ(SendMessageA(Client(), KWM_CHILDCMD, (WPARAM)centre->m_hWnd, KPOS_CENTRE), 0);
    EXPECT_EQ(GetParent(centre->m_hWnd), before);
    // Of the four documents three have moved to docks, so only the centre one keeps its tab.
    EXPECT_EQ(TabCount(), 1);

    // A second document on the left gets a second panel below the first.
    WndChild* left2 = Doc("левый 2");
    Move(left2, KPOS_LEFT);
    EXPECT_EQ(frame.m_MainSpl.m_LeftSpl.m_nCount, 2u);
    EXPECT_EQ(left2->GetMainWndType(2), 2);
    RECT p0 = WindowIn(frame.m_MainSpl.m_LeftSpl.GetPanel(0)->hWnd, frame.m_MainSpl.m_LeftSpl.m_hWnd);
    RECT p1 = WindowIn(frame.m_MainSpl.m_LeftSpl.GetPanel(1)->hWnd, frame.m_MainSpl.m_LeftSpl.m_hWnd);
    EXPECT_GT(p1.top, p0.top);

    // Back to the centre: the tab comes back and the window takes the place it was added with.
    Move(left, KPOS_CENTRE);
    EXPECT_EQ(GetParent(left->m_hWnd), Client());
    EXPECT_GE(Tabs().FindItemParam((LONG_PTR)left->m_hWnd), 0);
    RECT now = WindowIn(left->m_hWnd, Client());
    EXPECT_TRUE(EqualRect(&now, &firstPlace));
    // The second document still holds its panel, so the dock shrinks to one panel instead of going
    // away.
    EXPECT_EQ(frame.m_MainSpl.m_LeftSpl.m_nCount, 1u);
}

// A document docked before it knows its title (the sensor graph gets its caption once drawn)
// must not leave an empty tab in the bottom dock.
TEST_F(Frame, BottomDockTabsFollowTheirDocumentsTitles)
{
    WndChild* a = Doc("");
    WndChild* b = Doc("второй");
    Move(a, KPOS_BOTTOM);
    Move(b, KPOS_BOTTOM);
    SecondSpl& dock = frame.m_HorSpl.m_DownSpl;
    ASSERT_EQ(SendMessageA(dock.m_Tab.m_hWnd, TCM_GETITEMCOUNT, 0, 0), 2);
    // The title arrives only after docking, so the tab has to follow the change of window text.
    SetWindowTextA(a->m_hWnd, "Гистограмма датчиков");
    auto tabText = [&](int i) {
        char t[256] = "";
        TCITEMA item = {};
        item.mask = TCIF_TEXT;
        item.pszText = t;
        item.cchTextMax = sizeof t;
        SendMessageA(dock.m_Tab.m_hWnd, TCM_GETITEMA, (WPARAM)i, (LPARAM)&item);
        return std::string(t);
    };
    EXPECT_EQ(tabText(0), "Гистограмма датчиков");
    EXPECT_EQ(tabText(1), "второй");
}

TEST_F(Frame, DocksGoAwayWithTheirLastDocumentAndTheSplitterIsLaidOutAgain)
{
    WndChild* a = Doc("a");
    WndChild* b = Doc("b");
    WndChild* c = Doc("c");
    int fullWidth = Width(frame.m_MultiWnd.m_hWnd);
    RECT hor = WindowIn(frame.m_MainSpl.m_hWnd, frame.m_HorSpl.m_hWnd);
    Move(a, KPOS_RIGHT);
    Move(b, KPOS_LEFT);
    Move(c, KPOS_BOTTOM);
    ASSERT_EQ(frame.m_MainSpl.m_nCount, 3u);
    ASSERT_EQ(frame.m_HorSpl.m_nCount, 2u);

    // The handle is copied first because the field becomes null when the dock goes, and IsWindow
    // needs the old value.
    HWND rightDock = frame.m_MainSpl.m_RightSpl.m_hWnd;
    DestroyWindow(a->m_hWnd);
    // The dock need not be gone when DestroyWindow returns, so its end is awaited for up to 2000
    // ms.
    EXPECT_TRUE(tolvatest::WaitFor([&] { return !IsWindow(rightDock); }, 2000));
    EXPECT_EQ(frame.m_MainSpl.m_RightSpl.m_hWnd, nullptr);
    EXPECT_EQ(frame.m_MainSpl.m_nCount, 2u);

    HWND leftDock = frame.m_MainSpl.m_LeftSpl.m_hWnd;
    DestroyWindow(b->m_hWnd);
    EXPECT_TRUE(tolvatest::WaitFor([&] { return !IsWindow(leftDock); }, 2000));
    EXPECT_EQ(frame.m_MainSpl.m_nCount, 1u);
    // The centre may come back one pixel narrower than it was before the docks were made.
    EXPECT_GE(Width(frame.m_MultiWnd.m_hWnd), fullWidth - 1);

    HWND downDock = frame.m_HorSpl.m_DownSpl.m_hWnd;
    DestroyWindow(c->m_hWnd);
    EXPECT_TRUE(tolvatest::WaitFor([&] { return !IsWindow(downDock); }, 2000));
    EXPECT_EQ(frame.m_HorSpl.m_nCount, 1u);
    RECT again = WindowIn(frame.m_MainSpl.m_hWnd, frame.m_HorSpl.m_hWnd);
    EXPECT_EQ(again.bottom - again.top, hor.bottom - hor.top);

    // The next placement makes the dock again.
    WndChild* d = Doc("d");
    Move(d, KPOS_RIGHT);
    EXPECT_NE(frame.m_MainSpl.m_RightSpl.m_hWnd, nullptr);
    EXPECT_EQ(d->GetMainWndType(1), 1);
}

TEST_F(Frame, PanelWithTwoDocumentsShowsTabsAndItsCloseButtonClosesTheCurrentOne)
{
    WndChild* a = Doc("первый");
    WndChild* b = Doc("второй");
    Move(a, KPOS_LEFT);
    SpilChild* panel = frame.m_MainSpl.m_LeftSpl.m_Panels.GetPanel(0);
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(IsWindowVisible(panel->m_Tab.m_hWnd));
    // The move is done by hand here, in two halves: the panel takes the window, then the former
    // parent is told that it has left. The parent must be read first, since AddWnd changes it.
    HWND former = GetParent(b->m_hWnd);
    ASSERT_EQ(panel->AddWnd(b->m_hWnd), 1);
    SendMessageA(former, KWM_CHILDCLOSED, (WPARAM)b->m_hWnd, 0);
    EXPECT_TRUE(IsWindowVisible(panel->m_Tab.m_hWnd));
    EXPECT_EQ(SendMessageA(panel->m_Tab.m_hWnd, TCM_GETITEMCOUNT, 0, 0), 2);
    // The document added last becomes the current one; the other stays in the panel but is hidden.
    EXPECT_EQ(panel->m_hCurrent, b->m_hWnd);
    EXPECT_FALSE(IsWindowVisible(a->m_hWnd));
    char text[256];
    GetWindowTextA(panel->m_hWnd, text, sizeof text);
    EXPECT_STREQ(text, "второй");

    // Sent as the button itself would report a click. Only the current document closes; the
    // remaining one is shown again, and the tabs hide because a single document needs none.
    SendMessageA(panel->m_hWnd, WM_COMMAND, MAKEWPARAM(101, BN_CLICKED), (LPARAM)panel->m_hClose);
    EXPECT_FALSE(IsWindow(b->m_hWnd));
    EXPECT_EQ(panel->m_hCurrent, a->m_hWnd);
    EXPECT_TRUE(IsWindowVisible(a->m_hWnd));
    EXPECT_FALSE(IsWindowVisible(panel->m_Tab.m_hWnd));
    EXPECT_NE(frame.m_MainSpl.m_LeftSpl.m_hWnd, nullptr);
}

TEST_F(Frame, MaximizeShowsTheCaptionButtonsAndClosingTheLastRestoresNormalMode)
{
    WndChild* a = Doc("a");
    WndChild* b = Doc("b");
    RECT mc;
    GetClientRect(frame.m_MultiWnd.m_hWnd, &mc);
    int width = mc.right;
    EXPECT_FALSE(IsWindowVisible(frame.m_MultiWnd.m_Buttons.m_hWnd));
    ShowWindow(b->m_hWnd, SW_SHOWMAXIMIZED);
    EXPECT_TRUE(frame.m_MultiWnd.m_Client.IsMaximize());
    EXPECT_TRUE(IsWindowVisible(frame.m_MultiWnd.m_Buttons.m_hWnd));
    // The caption buttons take their width from the tab strip, which gets it back when the mode
    // ends.
    EXPECT_EQ(Width(Tabs().m_hWnd), width - KFRAME_BUTTONS_W);
    EXPECT_FALSE(IsWindowVisible(a->m_hWnd));
    RECT r = WindowIn(b->m_hWnd, Client()), cl;
    GetClientRect(Client(), &cl);
    EXPECT_TRUE(EqualRect(&r, &cl));

    // Activating the other keeps the mode.
    SendMessageA(b->m_hWnd, WM_SETFOCUS, 0, 0);
    frame.m_MultiWnd.SetActiveWindow(a->m_hWnd);
    EXPECT_TRUE(frame.m_MultiWnd.m_Client.IsMaximize());
    EXPECT_TRUE(IsWindowVisible(a->m_hWnd));
    EXPECT_FALSE(IsWindowVisible(b->m_hWnd));

    ButCloseRestore& buttons = frame.m_MultiWnd.m_Buttons;
    // The button closes the active document. With one left, that one becomes active and the mode
    // stays; the second click closes the last and brings back the normal layout.
    SendMessageA(buttons.m_hWnd, WM_COMMAND, MAKEWPARAM(1, BN_CLICKED), (LPARAM)buttons.m_hClose);
    EXPECT_FALSE(IsWindow(a->m_hWnd));
    EXPECT_EQ(frame.m_MultiWnd.GetActiveWindow(), b->m_hWnd);
    EXPECT_TRUE(IsWindowVisible(buttons.m_hWnd));
    SendMessageA(buttons.m_hWnd, WM_COMMAND, MAKEWPARAM(1, BN_CLICKED), (LPARAM)buttons.m_hClose);
    EXPECT_FALSE(IsWindow(b->m_hWnd));
    EXPECT_FALSE(frame.m_MultiWnd.m_Client.IsMaximize());
    EXPECT_FALSE(IsWindowVisible(buttons.m_hWnd));
    EXPECT_EQ(Width(Tabs().m_hWnd), width);
    EXPECT_EQ(TabCount(), 0);
}

TEST_F(Frame, RestoreButtonLeavesMaximizedMode)
{
    WndChild* a = Doc("a");
    ShowWindow(a->m_hWnd, SW_SHOWMAXIMIZED);
    ASSERT_TRUE(IsWindowVisible(frame.m_MultiWnd.m_Buttons.m_hWnd));
    ButCloseRestore& buttons = frame.m_MultiWnd.m_Buttons;
    SendMessageA(buttons.m_hWnd, WM_COMMAND, MAKEWPARAM(2, BN_CLICKED), (LPARAM)buttons.m_hRestore);
    EXPECT_FALSE(frame.m_MultiWnd.m_Client.IsMaximize());
    EXPECT_FALSE(IsZoomed(a->m_hWnd));
    EXPECT_FALSE(IsWindowVisible(buttons.m_hWnd));
}

TEST_F(Frame, DropAreasOfTheClientArea)
{
    RECT w;
    GetWindowRect(Client(), &w);
    int width = w.right - w.left, height = w.bottom - w.top;
    float third = width / 3.0f;
    int t = w.bottom - height / 3;
    struct Case {
        int x, y;
        LRESULT code;
    } cases[] = {
        {w.left + 5, w.top + 5, KPOS_LEFT},
        {w.left + width / 2, w.top + 5, KPOS_CENTRE},
        {w.right - 5, w.top + 5, KPOS_RIGHT},
        {w.left + width / 2, w.bottom - 5, KPOS_BOTTOM},
        {w.left + (int)third, w.top + 5, (w.left + (int)third == w.left + third) ? KPOS_NONE : KPOS_LEFT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        SetCursorPos(c.x, c.y);
        // The client area writes its answer into this rectangle, so each case starts from a new
        // copy of the full one.
        RECT r = w;
        EXPECT_EQ(SendMessageA(Client(), KWM_CHILDRECT, 0, (LPARAM)&r), c.code);
        if (c.code == KPOS_BOTTOM) {
            EXPECT_EQ(r.top, t);
        }
        if (c.code == KPOS_RIGHT) {
            EXPECT_EQ(r.left, (int)(w.left + 2 * third));
        }
    }
}

}  // namespace

namespace {

// A timer callback gets no pointer of the caller's, so the drag state is shared through these
// globals. The test resets the counters and the flag before it starts the timer.
POINT g_dropAt;
int g_dragStep = 0;
int g_dragSettled = 0;
bool g_dragDone = false;
POINT g_dragSet;

void CALLBACK DragSteps(HWND, UINT, UINT_PTR id, DWORD)
{
    // Runs inside the system's move loop. The cursor goes to the drop point (a pixel to and
    // fro, so that every move is a move), and the button is let go only once the cursor was
    // found where it was put on two ticks running: the move between them saw the drop point,
    // however late the display server took the earlier warps.
    HWND target = GetCapture();
    POINT now;
    GetCursorPos(&now);
    // Nothing counts before step 2. A cursor found elsewhere sets the count back to zero, so the
    // two hits must be consecutive; the earliest release is at step 3.
    bool settled = g_dragStep >= 2 && now.x == g_dragSet.x && now.y == g_dragSet.y;
    g_dragSettled = settled ? g_dragSettled + 1 : 0;
    // The limit of 200 ticks, about six seconds at 30 ms, lets the button go even if the cursor
    // never settles, so that the move loop can end.
    if (g_dragSettled >= 2 || g_dragStep >= 200) {
        PostMessageA(target, WM_LBUTTONUP, 0, 0);
        KillTimer(nullptr, id);
        g_dragDone = true;
    } else {
        // Even steps use the drop point itself, odd ones a spot 2 to the right and 1 down: for a
        // drop at 600, 40 the cursor alternates between 600, 40 and 602, 41.
        g_dragSet.x = g_dropAt.x + (g_dragStep & 1) * 2;
        g_dragSet.y = g_dropAt.y + (g_dragStep & 1);
        SetCursorPos(g_dragSet.x, g_dragSet.y);
        PostMessageA(target, WM_MOUSEMOVE, MK_LBUTTON, 0);
    }
    g_dragStep++;
}

TEST_F(Frame, CaptionDragDropsIntoTheRightDockAndLeavesTheDragSettingAlone)
{
    WndChild* a = Doc("перетаскиваемый");
    // The starting values differ on purpose: if neither query fills its variable, the comparison
    // below fails instead of passing by chance.
    BOOL before = FALSE, after = TRUE;
    SystemParametersInfoA(SPI_GETDRAGFULLWINDOWS, 0, &before, 0);
    RECT w, d;
    GetWindowRect(Client(), &w);
    GetWindowRect(a->m_hWnd, &d);
    // A point on the caption bar, about halfway down it and 100 pixels in from the left edge of
    // the window.
    POINT start = {d.left + 100, d.top + GetSystemMetrics(SM_CYCAPTION) / 2 + 2};
    g_dropAt.x = w.right - 30;
    g_dropAt.y = w.top + 40;
    g_dragStep = 0;
    g_dragSettled = 0;
    g_dragDone = false;
    SetCursorPos(start.x, start.y);
    SetForegroundWindow(wndtest::VisibleHost());
    // The timer must exist before the button message, because SendMessageA does not return until
    // the system's move loop has ended. With no window given, the system picks the id, which is
    // needed to stop the timer.
    UINT_PTR timer = SetTimer(nullptr, 0, 30, DragSteps);
    SendMessageA(a->m_hWnd, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(start.x, start.y));
    // If the loop never ran to its end, the timer is still alive and would move the cursor during
    // later tests.
    if (!g_dragDone)
        KillTimer(nullptr, timer);
    SystemParametersInfoA(SPI_GETDRAGFULLWINDOWS, 0, &after, 0);
    EXPECT_EQ(after, before);
    ASSERT_TRUE(g_dragDone) << "the move loop did not run";
    EXPECT_NE(frame.m_MainSpl.m_RightSpl.m_hWnd, nullptr);
    EXPECT_EQ(a->GetMainWndType(1), 1);
    EXPECT_EQ(Tabs().FindItemParam((LONG_PTR)a->m_hWnd), -1);
}

}  // namespace
