// The splitter on real windows: the layout arithmetic of rows and side-by-side views, bar drags,
// panel swaps, the view menu, tab view, and the ini layout with its older keys.
#include "ksplitter.h"
#include "wnd_support.h"

#include "support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

HINSTANCE Exe() { return GetModuleHandleA(nullptr); }

class SplitterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host_ = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 500, 400, nullptr, nullptr,
                                Exe(), nullptr);
        ASSERT_NE(host_, nullptr);
        ini_ = folder_ / "layout.ini";
    }
    void TearDown() override
    {
        for (KSplitter* s : made_)
            delete s;
        DestroyWindow(host_);
        for (HWND p : panels_)
            if (IsWindow(p))
                DestroyWindow(p);
    }
    KSplitter* Make(unsigned long style, int w, int h, int panels)
    {
        KSplitter* s = new KSplitter;
        made_.push_back(s);
        EXPECT_TRUE(s->Create(Exe(), host_, WS_CHILD | WS_VISIBLE, style, wndtest::Rect(0, 0, w, h),
                              700));
        for (int i = 0; i < panels; ++i)
            s->AddWnd(Panel(("Панель " + std::to_string(i)).c_str()), 1);
        s->RefreshSize();
        return s;
    }
    HWND Panel(const char* text)
    {
        HWND p = CreateWindowExA(0, "STATIC", text, WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, host_,
                                 nullptr, Exe(), nullptr);
        panels_.push_back(p);
        return p;
    }
    static RECT Place(KSplitter* s, int i)
    {
        RECT r = {};
        GetWindowRect(s->GetPanel((unsigned long)i)->hWnd, &r);
        MapWindowPoints(nullptr, s->m_hWnd, (POINT*)&r, 2);
        return r;
    }
    static void ExpectPlace(KSplitter* s, int i, int x, int y, int cx, int cy)
    {
        SCOPED_TRACE(testing::Message() << "panel " << i);
        RECT r = Place(s, i);
        EXPECT_EQ(r.left, x);
        EXPECT_EQ(r.top, y);
        EXPECT_EQ(r.right - r.left, cx);
        EXPECT_EQ(r.bottom - r.top, cy);
    }
    char* Ini() { return &ini_[0]; }

    HWND host_ = nullptr;
    std::vector<KSplitter*> made_;
    std::vector<HWND> panels_;
    tolvatest::ProgramFolder folder_;
    std::string ini_;
};

}  // namespace

TEST_F(SplitterTest, RowsAndSideBySideLayout)
{
    // Two rows: P1 starts at 0.5 and is halved when the second panel comes.
    KSplitter* rows = Make(KS_ROWS, 400, 300, 2);
    EXPECT_FLOAT_EQ(rows->GetProcent(nullptr)[0], 0.25f);
    ExpectPlace(rows, 0, 0, 0, 400, 223);
    EXPECT_EQ(rows->GetBarPos(0), 225);
    ExpectPlace(rows, 1, 0, 227, 400, 73);

    // Three side by side: the last one ends a pixel short of the right edge.
    KSplitter* side = Make(0, 400, 300, 3);
    unsigned long count = 0;
    float* p = side->GetProcent(&count);
    EXPECT_EQ(count, 3u);
    EXPECT_FLOAT_EQ(p[0], 0.25f);
    EXPECT_FLOAT_EQ(p[1], 0.125f);
    ExpectPlace(side, 0, 0, 0, 298, 300);
    ExpectPlace(side, 1, 302, 0, 48, 300);
    ExpectPlace(side, 2, 354, 0, 45, 300);

    // A single panel fills the splitter.
    KSplitter* one = Make(KS_ROWS, 200, 100, 1);
    ExpectPlace(one, 0, 0, 0, 200, 100);
}

TEST_F(SplitterTest, PercentagesAreLimitedAndStoredBack)
{
    KSplitter* s = Make(KS_ROWS, 400, 300, 3);
    float values[] = {0.95f, 0.05f};
    s->SetProcent(values, 2);
    s->RefreshSize();
    EXPECT_FLOAT_EQ(s->GetProcent(nullptr)[0], 0.9f);
    EXPECT_FLOAT_EQ(s->GetProcent(nullptr)[1], 0.1f);
    float high[] = {0.5f, 0.95f};
    s->SetProcent(high, 2);
    s->RefreshSize();
    EXPECT_FLOAT_EQ(s->GetProcent(nullptr)[1], 0.95f);  // no upper limit past the first

    // Rows that leave the last panel no room give it 10 pixels.
    KSplitter* flat = Make(KS_ROWS, 100, 5, 2);
    float low[] = {0.1f};
    flat->SetProcent(low, 1);
    flat->RefreshSize();
    RECT r = Place(flat, 1);
    EXPECT_EQ(r.bottom - r.top, 10);
}

TEST_F(SplitterTest, DraggingABarKeepsTheBarsInOrder)
{
    KSplitter* s = Make(KS_ROWS, 400, 300, 3);
    int bar0 = s->GetBarPos(0), bar1 = s->GetBarPos(1);
    ASSERT_EQ(bar0, 225);
    ASSERT_EQ(bar1, 264);
    // The first bar to the middle.
    SendMessageA(s->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, bar0 + 1));
    EXPECT_TRUE(s->m_bDrag);
    SendMessageA(s->m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(10, 150));
    SendMessageA(s->m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(10, 150));
    EXPECT_FALSE(s->m_bDrag);
    EXPECT_FLOAT_EQ(s->GetProcent(nullptr)[0], 0.5f);
    ExpectPlace(s, 0, 0, 0, 400, 148);

    // The lower bar dragged above the upper one lands a pixel below it.
    bar1 = s->GetBarPos(1);
    SendMessageA(s->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, bar1 - 2));
    EXPECT_EQ(s->m_nDragBar, 1u);
    SendMessageA(s->m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(10, 60));
    EXPECT_FLOAT_EQ(s->GetProcent(nullptr)[1], 0.5f - 1.0f / 300);
    EXPECT_GT(s->GetBarPos(1), s->GetBarPos(0));

    // A press away from the bars starts no drag.
    SendMessageA(s->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 20));
    EXPECT_FALSE(s->m_bDrag);
    SendMessageA(s->m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(10, 20));
}

TEST_F(SplitterTest, ShortRightClickOnABarSwapsItsPanels)
{
    KSplitter* s = Make(0, 400, 300, 3);
    HWND a = s->GetPanel(0)->hWnd, b = s->GetPanel(1)->hWnd;
    int bar = s->GetBarPos(0);
    SendMessageA(s->m_hWnd, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(bar + 8, 10));
    SendMessageA(s->m_hWnd, WM_RBUTTONUP, 0, MAKELPARAM(bar + 8, 10));
    EXPECT_EQ(s->GetPanel(0)->hWnd, b);
    EXPECT_EQ(s->GetPanel(1)->hWnd, a);
    EXPECT_EQ(s->GetPanel(0)->id, 1u);
    ExpectPlace(s, 0, 0, 0, 298, 300);
    // Away from every bar nothing moves.
    SendMessageA(s->m_hWnd, WM_RBUTTONUP, 0, MAKELPARAM(100, 10));
    EXPECT_EQ(s->GetPanel(0)->hWnd, b);

    // The panel messages: index query and handle exchange.
    int index = -1;
    SendMessageA(s->m_hWnd, KWM_GETPANELINDEX, (WPARAM)a, (LPARAM)&index);
    EXPECT_EQ(index, 1);
    SendMessageA(s->m_hWnd, KWM_SETPANELINDEX, (WPARAM)a, 2);
    EXPECT_EQ(s->GetPanel(2)->hWnd, a);
    EXPECT_EQ(s->GetPanel(2)->id, 2u);  // ids stay in place
}

TEST_F(SplitterTest, HeldRightButtonOpensTheViewMenu)
{
    KSplitter* s = Make(KS_ROWS, 400, 300, 2);
    // The menu's loop takes the keys posted beforehand: the first item is tab view.
    PostMessageA(s->m_hWnd, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageA(s->m_hWnd, WM_KEYDOWN, VK_RETURN, 0);
    SendMessageA(s->m_hWnd, WM_TIMER, 2, 0);
    EXPECT_EQ(s->m_hMenuSplit, nullptr);
    EXPECT_EQ(s->GetKSStyle(), (unsigned long)KS_TABS);
    ASSERT_NE(s->GetTabCtrl(), nullptr);
    HWND tab = s->GetTabCtrl()->m_hWnd;
    EXPECT_EQ(GetDlgCtrlID(tab), KSPLIT_TABID);
    EXPECT_TRUE(GetWindowLongPtrA(tab, GWL_STYLE) & WS_VISIBLE);
    EXPECT_EQ(SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0), 2);
    RECT r;
    GetWindowRect(tab, &r);
    EXPECT_EQ(r.bottom - r.top, 26);
    ExpectPlace(s, 1, 0, 0, 400, 275);  // the last added is the active panel

    // Third item: side by side.
    PostMessageA(s->m_hWnd, WM_KEYDOWN, VK_UP, 0);
    PostMessageA(s->m_hWnd, WM_KEYDOWN, VK_RETURN, 0);
    SendMessageA(s->m_hWnd, WM_TIMER, 2, 0);
    EXPECT_EQ(s->GetKSStyle(), 0u);
    EXPECT_EQ(s->GetTabCtrl(), nullptr);
    EXPECT_EQ(s->GetActiveWnd(), nullptr);
    ExpectPlace(s, 0, 0, 0, 298, 300);
}

TEST_F(SplitterTest, TabView)
{
    KSplitter* s = Make(KS_TABS, 300, 200, 0);
    HWND plain = Panel("Карта");
    HWND zorb = Panel("ZORB");
    CreateWindowExA(0, "STATIC", "Внутреннее окно", WS_CHILD, 0, 0, 5, 5, zorb, nullptr, Exe(),
                    nullptr);
    s->AddWnd(plain, 1);
    s->RefreshSize();
    // One panel: no tab strip.
    EXPECT_FALSE(GetWindowLongPtrA(s->GetTabCtrl()->m_hWnd, GWL_STYLE) & WS_VISIBLE);
    ExpectPlace(s, 0, 0, 0, 300, 200);
    s->AddWnd(zorb, 1);
    s->RefreshSize();
    HWND tab = s->GetTabCtrl()->m_hWnd;
    EXPECT_TRUE(GetWindowLongPtrA(tab, GWL_STYLE) & WS_VISIBLE);
    char text[64] = "";
    TCITEMA item = {};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(tab, TCM_GETITEMA, 1, (LPARAM)&item);
    EXPECT_STREQ(text, "Внутреннее окно");  // titled by its first child
    EXPECT_EQ(s->GetActiveWnd(), zorb);

    s->SetCurSel(0);
    EXPECT_EQ(s->GetActiveWnd(), plain);
    EXPECT_FALSE(GetWindowLongPtrA(zorb, GWL_STYLE) & WS_VISIBLE);
    GetWindowTextA(s->m_hWnd, text, sizeof text);
    EXPECT_STREQ(text, "Карта");

    // The strip's notices: a tooltip with the panel's full text, and a changed selection.
    NMTTDISPINFOA tip = {};
    tip.hdr.hwndFrom = tab;
    tip.hdr.idFrom = 1;
    tip.hdr.code = TTN_NEEDTEXTA;
    SendMessageA(s->m_hWnd, WM_NOTIFY, 0, (LPARAM)&tip);
    ASSERT_NE(tip.lpszText, nullptr);
    EXPECT_STREQ(tip.lpszText, "ZORB");
    SendMessageA(tab, TCM_SETCURSEL, 1, 0);
    NMHDR change = {tab, KSPLIT_TABID, (UINT)TCN_SELCHANGE};
    SendMessageA(s->m_hWnd, WM_NOTIFY, KSPLIT_TABID, (LPARAM)&change);
    EXPECT_EQ(s->GetActiveWnd(), zorb);
    s->SetCurSel(0);

    // Activation by a child of a panel.
    HWND inner = GetWindow(zorb, GW_CHILD);
    EXPECT_EQ(SendMessageA(s->m_hWnd, KWM_CHILDACTIVATE, (WPARAM)inner, 0), 1);
    EXPECT_EQ(s->GetActiveWnd(), zorb);

    // Removing the active last tab activates the one before it.
    EXPECT_EQ(s->DelWnd(zorb), 1);
    EXPECT_EQ(s->GetActiveWnd(), plain);
    EXPECT_EQ(s->DelWnd(zorb), -1);
}

TEST_F(SplitterTest, PanelLimitAndIds)
{
    KSplitter* s = Make(0, 400, 300, 0);
    for (int i = 0; i < KSPLIT_MAXPANELS; ++i)
        EXPECT_EQ(s->AddWnd(Panel("п"), 1), i + 1);
    EXPECT_EQ(s->AddWnd(Panel("лишняя"), 1), 0);
    EXPECT_EQ(s->AddWnd(s->GetPanel(0)->hWnd, 1), 0);  // already a panel
    EXPECT_EQ(s->GetPanel(KSPLIT_MAXPANELS), nullptr);
    // Removing the middle one and adding anew: two panels share an id.
    EXPECT_EQ(s->DelWnd(s->GetPanel(9)->hWnd), KSPLIT_MAXPANELS - 1);
    EXPECT_EQ(s->AddWnd(Panel("новая"), 0), KSPLIT_MAXPANELS);
    EXPECT_EQ(s->GetPanel(KSPLIT_MAXPANELS - 1)->id, (unsigned long)(KSPLIT_MAXPANELS - 1));
    EXPECT_TRUE(GetWindowLongPtrA(s->GetPanel(KSPLIT_MAXPANELS - 1)->hWnd, GWL_STYLE) & WS_BORDER);
}

TEST_F(SplitterTest, IniRoundTrip)
{
    KSplitter* s = Make(KS_ROWS, 400, 300, 3);
    float values[] = {0.625f, 0.25f, 0.125f};
    s->SetProcent(values, 3);
    // Swap the first two panels: their ids go with them.
    SendMessageA(s->m_hWnd, WM_RBUTTONUP, 0, MAKELPARAM(10, s->GetBarPos(0)));
    ASSERT_EQ(s->GetPanel(0)->id, 1u);
    s->SavePosition(Ini(), (char*)"Split");

    KSplitter* t = Make(0, 400, 300, 3);
    HWND first = t->GetPanel(0)->hWnd, second = t->GetPanel(1)->hWnd;
    t->LoadPosition(Ini(), (char*)"Split");
    EXPECT_EQ(t->GetKSStyle(), (unsigned long)KS_ROWS);
    EXPECT_FLOAT_EQ(t->GetProcent(nullptr)[0], 0.625f);
    EXPECT_FLOAT_EQ(t->GetProcent(nullptr)[1], 0.25f);
    EXPECT_EQ(t->GetPanel(0)->hWnd, second);
    EXPECT_EQ(t->GetPanel(1)->hWnd, first);
    ExpectPlace(t, 0, 0, 0, 400, 110);

    // Tab view keeps only the style and the selected tab.
    KSplitter* tabs = Make(KS_TABS, 300, 200, 3);
    tabs->SetCurSel(1);
    tabs->SavePosition(Ini(), (char*)"Tabs");
    char buf[16];
    GetPrivateProfileStringA("Tabs", "cursel", "", buf, sizeof buf, Ini());
    EXPECT_STREQ(buf, "1");
    GetPrivateProfileStringA("Tabs", "count", "", buf, sizeof buf, Ini());
    EXPECT_STREQ(buf, "");
    KSplitter* back = Make(0, 300, 200, 3);
    back->LoadPosition(Ini(), (char*)"Tabs");
    EXPECT_EQ(back->GetKSStyle(), (unsigned long)KS_TABS);
    EXPECT_EQ(back->GetActiveWnd(), back->GetPanel(1)->hWnd);
}

TEST_F(SplitterTest, IniOlderKeysAndOversizedCounts)
{
    // Layouts written by older versions name the keys "coun" and "proc".
    unsigned long count = 2;
    float two[] = {0.4f, 0.2f};
    WritePrivateProfileStructA("Old", "coun", &count, sizeof count, Ini());
    WritePrivateProfileStructA("Old", "proc", two, sizeof two, Ini());
    KSplitter* s = Make(KS_ROWS, 400, 300, 2);
    s->LoadPosition(Ini(), (char*)"Old");
    EXPECT_FLOAT_EQ(s->GetProcent(nullptr)[0], 0.4f);
    EXPECT_FLOAT_EQ(s->GetProcent(nullptr)[1], 0.2f);
    EXPECT_EQ(s->GetKSStyle(), (unsigned long)KS_ROWS);

    // More values than the table holds: the first twenty are kept.
    float many[25];
    for (int i = 0; i < 25; ++i)
        many[i] = 0.01f * (i + 1);
    count = 25;
    WritePrivateProfileStructA("Many", "count", &count, sizeof count, Ini());
    WritePrivateProfileStructA("Many", "procent", many, sizeof many, Ini());
    s->LoadPosition(Ini(), (char*)"Many");
    float* p = s->GetProcent(nullptr);
    EXPECT_FLOAT_EQ(p[19], 0.20f);
    EXPECT_FLOAT_EQ(p[2], 0.03f);

    // A count that does not match what is stored, or is absurd, changes no value.
    struct Case {
        const char* name;
        unsigned long count;
    } cases[] = {{"mismatch", 30}, {"huge", 0x7FFFFFFFul}, {"wrapping", 0x40000001ul}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WritePrivateProfileStructA("Bad", "count", (void*)&c.count, sizeof c.count, Ini());
        WritePrivateProfileStructA("Bad", "procent", two, sizeof two, Ini());
        s->LoadPosition(Ini(), (char*)"Bad");
        EXPECT_FLOAT_EQ(s->GetProcent(nullptr)[2], 0.03f);
        EXPECT_NE(s->GetProcent(nullptr)[1], 0.2f);
    }
}
