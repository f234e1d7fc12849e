// The route search bar as the main frame holds it: a real dialog in a stand-in of the frame's
// rebar, under a stand-in of the frame that records and answers the bar's messages, with its
// settings file in a program folder of its own. Its menus are driven with keys from a timer that
// runs inside their own loops.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ZorbHelpers.h"
#include "kmenu.h"
#include "searchbar.h"
#include "support.h"

using tolvatest::BoxAnswerer;
using tolvatest::ProgramFolder;
using tolvatest::WaitFor;

namespace {

HINSTANCE Exe() { return GetModuleHandleA(nullptr); }

// What the frame and rebar stand-ins saw.
struct Seen {
    int requests = 0;
    int deviceId = 0;
    // The start in [0] and the end in [1], as the request carried them.
    SYSTEMTIME times[2] = {};
    int viewChanged = 0;
    int rebarRequests = 0;  // requests that reached the rebar itself
    std::function<void()> onViewChanged;
};
Seen* g_seen = nullptr;

// Answering 1 is what lets the bar go over to its waiting display. With g_seen null, outside a
// test's run, both messages fall through to the default handling, so the window can outlive the
// test that recorded them.
LRESULT CALLBACK FrameProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (g_seen && msg == XM_SEARCHMAR_REQUEST) {
        ++g_seen->requests;
        g_seen->deviceId = (int)wp;
        // The times are copied here because lp points at the sender's memory, and the tests look
        // at them after the send has returned.
        memcpy(g_seen->times, (const void*)lp, sizeof g_seen->times);
        return 1;
    }
    if (g_seen && msg == XM_SEARCHMAR_VIEWCHANGED) {
        ++g_seen->viewChanged;
        if (g_seen->onViewChanged)
            g_seen->onViewChanged();
        return 1;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

// Counts a request but still hands it on unanswered. The count is expected to stay 0, since the
// bar has to skip its direct parent and ask the frame.
LRESULT CALLBACK RebarProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (g_seen && msg == XM_SEARCHMAR_REQUEST)
        ++g_seen->rebarRequests;
    return DefWindowProcA(hwnd, msg, wp, lp);
}

using tolvatest::MakeTime;

std::string Str(const SYSTEMTIME& t) { return tolvatest::ShowTime(t); }

// Spans are compared as text, so that a failed expectation prints every field by name instead of
// raw bytes.
std::string Str(const DateOffset& d)
{
    char b[96];
    snprintf(b, sizeof b, "d%d h%d mi%d mo%d y%d s%d", d.days, d.hours, d.minutes, d.months, d.years, d.seconds);
    return b;
}

SYSTEMTIME DayAtEight(SYSTEMTIME t)
{
    t.wHour = 8;
    t.wMinute = 0;
    t.wSecond = 0;
    t.wMilliseconds = 0;
    return t;
}

// Cleared first, so that fields not set here are zero. lstrcpynA cuts a long name and always ends
// it with a null; a test that wants a name without an end has to fill the array itself.
OndrelDev Device(int id, const char* name, unsigned number, const char* user = "")
{
    OndrelDev d;
    memset(&d, 0, sizeof d);
    d.size = ONDRELDEV_SIZE;
    d.id = id;
    d.number = number;
    lstrcpynA(d.name, name, sizeof d.name);
    lstrcpynA(d.username, user, sizeof d.username);
    return d;
}

// Looks at the window's own style bit. IsWindowVisible would also ask for every parent to be
// visible, which says nothing about what the bar itself showed or hid. A null handle counts as not
// shown.
bool Shown(HWND hwnd) { return hwnd && (GetWindowLongA(hwnd, GWL_STYLE) & WS_VISIBLE); }

class SearchBarTest : public ::testing::Test {
protected:
    // One visible frame and rebar for all the tests: a top-level window takes the display seconds
    // to go away.
    static void SetUpTestSuite()
    {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = FrameProc;
        wc.hInstance = Exe();
        wc.lpszClassName = "SearchBarTestFrame";
        wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
        RegisterClassA(&wc);
        // The same class description is used again; only the procedure and the name differ between
        // frame and rebar.
        wc.lpfnWndProc = RebarProc;
        wc.lpszClassName = "SearchBarTestRebar";
        RegisterClassA(&wc);
        s_frame = CreateWindowExA(0, "SearchBarTestFrame", "frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 760,
                                  120, nullptr, nullptr, Exe(), nullptr);
        s_rebar = CreateWindowExA(0, "SearchBarTestRebar", "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 740,
                                  40, s_frame, nullptr, Exe(), nullptr);
    }
    static void TearDownTestSuite()
    {
        // Destroying the frame destroys its child rebar as well, so one call is enough and both
        // handles are cleared together.
        DestroyWindow(s_frame);
        s_frame = s_rebar = nullptr;
    }
    // Stops at once if the shared windows could not be made. From here on the window procedures
    // record into this test's own Seen, and ini_ names the settings file in this test's own
    // folder, so no test sees what another left behind.
    void SetUp() override
    {
        ASSERT_NE(nullptr, s_frame);
        ASSERT_NE(nullptr, s_rebar);
        frame_ = s_frame;
        rebar_ = s_rebar;
        g_seen = &seen_;
        ini_ = folder_ / "Tolvaran.ini";
    }
    void TearDown() override
    {
        bar_.reset();
        // What a test posted is handled now, while the bar is gone and nothing records it.
        tolvatest::PumpMessages();
        // Has to be cleared before the fixture goes: seen_ is a member of it, while the frame and
        // the rebar live on to the next test.
        g_seen = nullptr;
    }

    // A new bar over the settings file as it stands.
    void Open()
    {
        // The old bar is destroyed before the new one is made. With the second reset alone, the
        // new bar would be constructed while the old one still existed.
        bar_.reset();
        bar_.reset(new ToolDlgSearchMar);
        // The folder is given before the dialog is created, because the stored settings already
        // show in the controls once creation is done. Anything a test wants loaded must therefore
        // be written before Open.
        bar_->SetProgramDir(folder_.Path().c_str());
        ASSERT_EQ(1, bar_->CreateDlg(Exe(), rebar_, IDD_SEARCHMAR));
        ASSERT_NE(nullptr, bar_->m_hWnd);
        tolvatest::PumpMessages();
    }
    HWND Dlg() const { return bar_->m_hWnd; }
    HWND Start() const { return GetDlgItem(Dlg(), IDC_SEARCHMAR_START); }
    HWND End() const { return GetDlgItem(Dlg(), IDC_SEARCHMAR_END); }
    HWND Combo() const { return GetDlgItem(Dlg(), IDC_SEARCHMAR_DEVICES); }
    // Finds the status text by its window class, as the first Static among the dialog's children.
    // Gives null when there is none, which Shown accepts.
    HWND Status() const
    {
        for (HWND c = GetWindow(Dlg(), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            if (IsClassName(c, "Static"))
                return c;
        return nullptr;
    }
    std::string StatusText() const
    {
        char t[128] = "";
        GetWindowTextA(Status(), t, sizeof t);
        return t;
    }
    // Milliseconds and day of the week are zeroed, so that only the date and the time down to the
    // second take part in comparisons.
    static SYSTEMTIME Get(HWND picker)
    {
        SYSTEMTIME st = {};
        SendMessageA(picker, DTM_GETSYSTEMTIME, 0, (LPARAM)&st);
        st.wMilliseconds = 0;
        st.wDayOfWeek = 0;
        return st;
    }
    // What the picker does when the user sets a new value: it holds the value, then tells the dialog.
    void UserSets(HWND picker, SYSTEMTIME st)
    {
        // Setting the value by message sends no change notification, so the notification is built
        // by hand below. The picker gets the value first, so that the dialog finds the same time
        // whether it reads the notification or asks the picker.
        SendMessageA(picker, DTM_SETSYSTEMTIME, GDT_VALID, (LPARAM)&st);
        NMDATETIMECHANGE n = {};
        n.nmhdr.hwndFrom = picker;
        n.nmhdr.idFrom = (UINT_PTR)GetDlgCtrlID(picker);
        n.nmhdr.code = DTN_DATETIMECHANGE;
        n.dwFlags = GDT_VALID;
        n.st = st;
        // Sent, not posted: when UserSets returns, the dialog has handled the change, and tests
        // can check the other picker and the settings file right away.
        SendMessageA(Dlg(), WM_NOTIFY, n.nmhdr.idFrom, (LPARAM)&n);
    }
    // What the toolbar sends when its button is clicked.
    void Press()
    {
        SendMessageA(Dlg(), WM_COMMAND, MAKEWPARAM(CMD_SEARCHMAR_REQUEST, BN_CLICKED), (LPARAM)bar_->m_ToolBar.m_hWnd);
    }
    bool ReadStruct(const char* key, void* out, UINT size)
    {
        // The profile call checks the stored size and checksum, so false means a missing key, a
        // different size or damaged data.
        return GetPrivateProfileStructA("PSearch", key, out, size, ini_.c_str()) != 0;
    }
    void WriteStruct(const char* key, const void* data, UINT size)
    {
        // Writes a valid checksum along with the data. A struct with impossible values therefore
        // still reads back as intact, and the bar has to reject it by its contents.
        WritePrivateProfileStructA("PSearch", key, (void*)data, size, ini_.c_str());
    }
    std::string ReadText(const char* key)
    {
        char t[256] = "";
        // The default text tells a missing key from one stored with an empty value.
        GetPrivateProfileStringA("PSearch", key, "<none>", t, sizeof t, ini_.c_str());
        return t;
    }
    std::vector<std::string> Items()
    {
        std::vector<std::string> out;
        LRESULT n = SendMessageA(Combo(), CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i) {
            char t[256] = "";
            SendMessageA(Combo(), CB_GETLBTEXT, (WPARAM)i, (LPARAM)t);
            out.push_back(t);
        }
        return out;
    }
    // The data of the chosen item, which the bar sets to the device id, or CB_ERR when nothing is
    // chosen.
    LRESULT SelectedData()
    {
        LRESULT cur = SendMessageA(Combo(), CB_GETCURSEL, 0, 0);
        return cur == CB_ERR ? CB_ERR : SendMessageA(Combo(), CB_GETITEMDATA, (WPARAM)cur, 0);
    }
    void Fill(const std::vector<OndrelDev>& devs)
    {
        // An empty list is passed as a null pointer with count 0, the same form in which the bar
        // is cleared.
        bar_->SetDevices(devs.empty() ? nullptr : devs.data(), (int)devs.size());
    }
    // The cursor rests before a menu opens at it: a move while the menu is open would change its
    // highlight.
    void RestCursor()
    {
        // This point lies outside the 760 by 120 frame placed at (40, 40). The wait is there
        // because the new position may not show at once.
        SetCursorPos(1000, 900);
        WaitFor([] {
            POINT c;
            GetCursorPos(&c);
            return c.x == 1000 && c.y == 900;
        }, 2000);
        tolvatest::PumpMessages();
    }

    // Shared by all tests of the suite; SetUp copies them into the members the tests use.
    static HWND s_frame, s_rebar;
    ProgramFolder folder_;
    std::string ini_;
    Seen seen_;
    HWND frame_ = nullptr;
    HWND rebar_ = nullptr;
    std::unique_ptr<ToolDlgSearchMar> bar_;
};
HWND SearchBarTest::s_frame = nullptr;
HWND SearchBarTest::s_rebar = nullptr;

// ---- menus opened by the tests ----------------------------------------------------------------

// While a menu's own loop runs, a thread timer of the test reads the menu and chooses an item
// with the keys; after 5 s without a menu it ends whatever is open with Esc, so a failure cannot
// hang.
struct MenuWatch {
    // Counted from 0 at the top of the menu.
    int choose = 0;     // position of the item to choose
    // The window the menu was opened from. Keys are posted to it, so they land in the queue of the
    // thread that runs the menu's loop.
    HWND keyTarget = nullptr;
    std::vector<std::string> texts;
    std::vector<bool> checked;
    bool seen = false;
    // Timer ticks that passed without the choice being made; at 20 ms each, more than 250 of them
    // are the 5 s limit.
    int ticks = 0;
};
// A timer callback gets no pointer of the caller's, so the running watch is reached through this
// global. It must be set before the timer starts and stay valid until the menu is closed.
MenuWatch* g_watch = nullptr;

// Posted rather than sent, because an open menu takes its keys from the message queue and would
// not see a key sent straight to the window.
void Escape(MenuWatch* w)
{
    PostMessageA(w->keyTarget, WM_KEYDOWN, VK_ESCAPE, 0);
    PostMessageA(w->keyTarget, WM_KEYDOWN, VK_ESCAPE, 0);
}

// #32768 is the window class of the system's popup menus. Every program's menus have it, so the
// process is compared too, and hidden ones are passed over. Returning FALSE ends the enumeration
// at the first match.
BOOL CALLBACK FindSystemMenu(HWND w, LPARAM p)
{
    char cls[32] = "";
    GetClassNameA(w, cls, sizeof cls);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid == GetCurrentProcessId() && !strcmp(cls, "#32768") && IsWindowVisible(w)) {
        *(HWND*)p = w;
        return FALSE;
    }
    return TRUE;
}

// The system's popup menu: one Down a tick until the item is highlighted (a mouse move the
// display makes may take the highlight away meanwhile), then the Enter character, on which that
// menu chooses.
VOID CALLBACK WatchSystemMenu(HWND, UINT, UINT_PTR id, DWORD)
{
    MenuWatch* w = g_watch;
    HWND menuWnd = nullptr;
    EnumWindows(FindSystemMenu, (LPARAM)&menuWnd);
    // Without a menu window the handle stays null, and the tick only counts towards the limit.
    HMENU menu = menuWnd ? (HMENU)SendMessageA(menuWnd, MN_GETHMENU, 0, 0) : nullptr;
    // Texts and check marks are read once, on the first tick that finds the menu; otherwise each
    // later tick would append them again.
    if (menu && !w->seen) {
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            char t[128] = "";
            GetMenuStringA(menu, (UINT)i, t, sizeof t, MF_BYPOSITION);
            w->texts.push_back(t);
            w->checked.push_back((GetMenuState(menu, (UINT)i, MF_BYPOSITION) & MF_CHECKED) != 0);
        }
        w->seen = true;
    }
    // The highlight is tested before another Down is posted, so Enter follows only when the wanted
    // item has it. For choose = 1, the first tick's Down highlights item 0, the next tick's item
    // 1, and the third tick finds it highlighted and posts the character.
    if (menu && (GetMenuState(menu, (UINT)w->choose, MF_BYPOSITION) & MF_HILITE)) {
        // Stopped before the key is posted, so that no further tick can act on a menu that is
        // closing. A thread timer has no window and is known by its id alone.
        KillTimer(nullptr, id);
        PostMessageA(w->keyTarget, WM_CHAR, '\r', 0);
    } else if (++w->ticks > 250) {
        KillTimer(nullptr, id);
        Escape(w);
    } else if (menu) {
        PostMessageA(w->keyTarget, WM_KEYDOWN, VK_DOWN, 0);
    }
}

// The library's menu: the keys are given to it at once, within one step of its loop, so that no
// mouse move can come between them.
VOID CALLBACK WatchLibraryMenu(HWND, UINT, UINT_PTR id, DWORD)
{
    MenuWatch* w = g_watch;
    // The library keeps a table of its windows. The open menu is found there by its type and by
    // being visible; entries of other types, or with a null object, give a null cast and are
    // skipped.
    KMenu* open = nullptr;
    for (int i = 0; i < KWnd::TableCount(); ++i) {
        KMenu* m = dynamic_cast<KMenu*>(KWnd::TableData()[i].pWnd);
        if (m && m->m_hWnd && IsWindowVisible(m->m_hWnd))
            open = m;
    }
    if (open) {
        // The keys below may run the menu to its end inside this callback, so the timer is stopped
        // first.
        KillTimer(nullptr, id);
        for (unsigned long i = 0; i < open->GetCount(); ++i)
            w->texts.push_back(open->GetItem((int)i)->text);
        w->seen = true;
        // The handle is copied because the menu may be destroyed by one of the keys. After that
        // only the handle may be tested with IsWindow; the object must not be touched again.
        HWND self = open->m_hWnd;
        // One Down more than the position, since the first one moves from no highlight to item 0:
        // choose = 0 sends a single Down.
        for (int i = 0; i <= w->choose && IsWindow(self); ++i)
            SendMessageA(self, WM_KEYDOWN, VK_DOWN, 0);
        if (IsWindow(self))
            SendMessageA(self, WM_KEYDOWN, VK_RETURN, 0);
        // Still open after Enter means that the choice did not take; Esc then ends the loop, so
        // that the test fails instead of hanging.
        if (IsWindow(self))
            Escape(w);
    } else if (++w->ticks > 250) {
        KillTimer(nullptr, id);
        Escape(w);
    }
}

}  // namespace

// ---- start-up ----------------------------------------------------------------------------------

TEST_F(SearchBarTest, FirstStartShowsYesterdayEightToTodayEightAndAnIdleBar)
{
    Open();
    SYSTEMTIME now;
    GetLocalTime(&now);
    EXPECT_EQ(Str(DayAtEight(TimeFun::SubDays(now, 1))), Str(Get(Start())));
    EXPECT_EQ(Str(DayAtEight(now)), Str(Get(End())));
    // One day, the distance between the two default times, and also the span used whenever no
    // usable one is stored.
    DateOffset day = {1, 0, 0, 0, 0, 0};
    EXPECT_EQ(Str(day), Str(bar_->m_Span));
    EXPECT_EQ(1, bar_->m_EndTime.autoChange);
    EXPECT_EQ(SEARCHMAR_VIEW_NAME, bar_->m_Devices.viewMode);

    char title[128] = "";
    GetWindowTextA(Dlg(), title, sizeof title);
    EXPECT_STREQ("Поиск маршрута объекта", title);
    EXPECT_EQ(bar_->m_StartTime.m_hWnd, Start());
    EXPECT_EQ(bar_->m_EndTime.m_hWnd, End());
    EXPECT_EQ(bar_->m_Devices.m_hWnd, Combo());

    // The list sits at (1, 1); the pickers one pixel below the template's row 0.
    RECT r;
    // Window rectangles come in screen coordinates; they are mapped into the dialog's client area
    // before being compared with the layout.
    GetWindowRect(Combo(), &r);
    MapWindowPoints(nullptr, Dlg(), (POINT*)&r, 2);
    EXPECT_EQ(1, r.left);
    EXPECT_EQ(1, r.top);
    for (HWND picker : {Start(), End()}) {
        GetWindowRect(picker, &r);
        MapWindowPoints(nullptr, Dlg(), (POINT*)&r, 2);
        EXPECT_EQ(1, r.top);
    }

    // Idle: list and pickers shown, status and progress hidden, the button off until a list comes.
    EXPECT_TRUE(Shown(Combo()) && Shown(Start()) && Shown(End()));
    EXPECT_FALSE(Shown(Status()));
    EXPECT_FALSE(bar_->IsRequestShown());
    RECT client;
    GetClientRect(Dlg(), &client);
    HWND progress = GetDlgItem(Dlg(), IDC_SEARCHMAR_PROGRESS);
    ASSERT_NE(nullptr, progress);
    EXPECT_EQ(bar_->m_Progress.m_hWnd, progress);
    EXPECT_FALSE(Shown(progress));
    GetWindowRect(progress, &r);
    MapWindowPoints(nullptr, Dlg(), (POINT*)&r, 2);
    EXPECT_EQ(0, r.left);
    // The progress bar begins two pixels above two thirds of the client height: a height of 24
    // gives 16 - 2 = 14. The cast drops any fraction before the 2 is taken off.
    EXPECT_EQ((int)(client.bottom / 1.5) - 2, r.top);
    EXPECT_EQ(client.right - 32, r.right);
    EXPECT_EQ(client.bottom - 1, r.bottom);
    EXPECT_EQ(0x969696u, bar_->m_Progress.m_crFrame);
    // The same shifted colour as the bar's own background, so that the empty part of the progress
    // bar blends in.
    EXPECT_EQ(ShiftColor(GetStyleColor(15), 10), bar_->m_Progress.m_crBack);
    EXPECT_EQ(0, bar_->m_Progress.m_nMin);
    EXPECT_EQ(100, bar_->m_Progress.m_nMax);

    HWND tb = bar_->m_ToolBar.m_hWnd;
    ASSERT_NE(nullptr, tb);
    // The button is one toolbar window with a single item, and the whole window is disabled, not
    // just the item.
    EXPECT_FALSE(IsWindowEnabled(tb));
    char text[64] = "";
    GetWindowTextA(tb, text, sizeof text);
    EXPECT_STREQ("Поиск маршрута", text);
    GetWindowRect(tb, &r);
    MapWindowPoints(nullptr, Dlg(), (POINT*)&r, 2);
    EXPECT_EQ(client.right - 25, r.left);
    EXPECT_EQ(0, r.top);
    EXPECT_EQ(22, r.bottom - r.top);
    ASSERT_EQ(1, SendMessageA(tb, TB_BUTTONCOUNT, 0, 0));
    TBBUTTON b = {};
    SendMessageA(tb, TB_GETBUTTON, 0, (LPARAM)&b);
    EXPECT_EQ(CMD_SEARCHMAR_REQUEST, b.idCommand);
    EXPECT_EQ(I_IMAGENONE, b.iBitmap);  // no srchmar.bmp in this folder
    ASSERT_EQ(1u, bar_->m_ToolBar.items.GetCount());
    EXPECT_STREQ("Запрос маршрута с сервера", ((KToolBarItem*)bar_->m_ToolBar.items.GetStruct(0))->tooltip);
    EXPECT_TRUE(GetWindowLongA(tb, GWL_STYLE) & TBSTYLE_TOOLTIPS);

    // Nothing is written until something changes.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(ini_.c_str()));
}

TEST_F(SearchBarTest, StoredSettingsAreUsedAndBrokenOnesGiveTheDefaults)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    const SYSTEMTIME yesterday8 = DayAtEight(TimeFun::SubDays(now, 1)), today8 = DayAtEight(now);
    // Chosen just before a leap day: 28 February 2024 06:30 plus two days and three hours passes
    // the 29th and gives 1 March 09:30, as the first row expects.
    const SYSTEMTIME stored = MakeTime(2024, 2, 28, 6, 30);
    SYSTEMTIME bad = stored;
    bad.wMonth = 13;
    const DateOffset twoDays3h = {2, 3, 0, 0, 0, 0}, oneDay = {1, 0, 0, 0, 0, 0};
    // Both are stored with a valid checksum but break the rules for a span: one has a negative
    // field, the other more days than its field may hold before carrying over.
    const DateOffset negative = {0, -5, 0, 0, 0, 0}, huge = {400, 0, 0, 0, 0, 0};
    // One stored state per row and what the bar must show for it. A bad or missing value falls
    // back by itself: a valid start is kept even when the span is refused. Without a usable span
    // the end is not counted from the start but set to today at eight, and the span becomes one
    // day. A view of 7 is no known mode and gives 1.
    struct Row {
        const char* what;
        const SYSTEMTIME* start;  // null: no key
        const DateOffset* span;
        int autoChange;           // -1: no key
        const char* view;         // null: no key
        SYSTEMTIME wantStart, wantEnd;
        DateOffset wantSpan;
        int wantAuto, wantView;
    } rows[] = {
        {"all stored", &stored, &twoDays3h, 0, "2", stored, MakeTime(2024, 3, 1, 9, 30), twoDays3h, 0, 2},
        {"start without span", &stored, nullptr, 1, "1", stored, today8, oneDay, 1, 1},
        {"impossible start", &bad, nullptr, -1, "7", yesterday8, today8, oneDay, 1, 1},
        {"negative span", &stored, &negative, -1, nullptr, stored, today8, oneDay, 1, 1},
        {"span past its carry", &stored, &huge, -1, nullptr, stored, today8, oneDay, 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The bar goes first and the file after it, so that each row begins without keys from the
        // row before.
        bar_.reset();
        DeleteFileA(ini_.c_str());
        if (row.start)
            WriteStruct("STARTTIME", row.start, sizeof(SYSTEMTIME));
        if (row.span)
            WriteStruct("DELTATIME", row.span, sizeof(DateOffset));
        if (row.autoChange >= 0)
            WriteStruct("AutoChange", &row.autoChange, sizeof(int));
        if (row.view)
            WritePrivateProfileStringA("PSearch", "viewcombo", row.view, ini_.c_str());
        Open();
        EXPECT_EQ(Str(row.wantStart), Str(Get(Start())));
        EXPECT_EQ(Str(row.wantEnd), Str(Get(End())));
        EXPECT_EQ(Str(row.wantSpan), Str(bar_->m_Span));
        EXPECT_EQ(row.wantAuto, bar_->m_EndTime.autoChange);
        EXPECT_EQ(row.wantView, bar_->m_Devices.viewMode);
    }
}

// What a picker shows: its whole text, field by field, as it draws it.
std::string PickerText(HWND picker)
{
    char t[80] = "";
    GetWindowTextA(picker, t, sizeof t);
    return t;
}

TEST_F(SearchBarTest, ThePickersShowTheMonthsShortNameAsTheFormatAsks)
{
    // Opened on a stored December start: the start is set by the bar itself.
    const SYSTEMTIME december = MakeTime(2026, 12, 16, 8, 5);
    // Only the start is stored, with no span, so the end does not depend on it here and is left
    // unchecked.
    WriteStruct("STARTTIME", &december, sizeof december);
    Open();
    EXPECT_EQ("16-дек-26 08:05", PickerText(Start()));

    // Chosen by the user; the end follows the start by the stored day and shows its own month.
    struct Case {
        int month;
        const char* start;
        const char* end;
    } cases[] = {
        {12, "16-дек-26 08:05", "17-дек-26 08:05"}, {1, "16-янв-26 08:05", "17-янв-26 08:05"},
        {2, "16-февр-26 08:05", "17-февр-26 08:05"}, {5, "16-май-26 08:05", "17-май-26 08:05"},
        {9, "16-сент-26 08:05", "17-сент-26 08:05"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        UserSets(Start(), MakeTime(2026, c.month, 16, 8, 5));
        EXPECT_EQ(c.start, PickerText(Start()));
        EXPECT_EQ(c.end, PickerText(End()));
    }
    // The end chosen by the user in another month and year.
    UserSets(Start(), december);
    UserSets(End(), MakeTime(2027, 1, 3, 9, 0));
    EXPECT_EQ("03-янв-27 09:00", PickerText(End()));
    EXPECT_EQ("16-дек-26 08:05", PickerText(Start()));
}

TEST_F(SearchBarTest, TheButtonShowsItsPictureFromThePluginImages)
{
    // CreateDirectoryA makes only the last level of a path and its result is not looked at; the
    // asserted copy shows whether the folder is there.
    CreateDirectoryA((folder_ / "sys\\Plugins\\imgs").c_str(), nullptr);
    ASSERT_TRUE(folder_.CopyIn(tolvatest::BuiltProgramDir() + "sys\\Plugins\\imgs\\srchmar.bmp",
                               "sys\\Plugins\\imgs\\srchmar.bmp"));
    // Opened after the copy, because the picture is looked for while the bar is being created.
    Open();
    TBBUTTON b = {};
    ASSERT_TRUE(SendMessageA(bar_->m_ToolBar.m_hWnd, TB_GETBUTTON, 0, (LPARAM)&b));
    // Index 0 is the first picture of the toolbar's image list, where the bar without the file has
    // I_IMAGENONE.
    EXPECT_EQ(0, b.iBitmap);
    EXPECT_EQ(1, ImageList_GetImageCount(bar_->m_ToolBar.imageList));
}

// ---- dates -------------------------------------------------------------------------------------

TEST_F(SearchBarTest, WithAutoChangeTheEndFollowsTheStart)
{
    Open();
    SYSTEMTIME start = Get(Start()), end = Get(End());
    SYSTEMTIME later = TimeFun::AddTime(start, 0, 2, 0);
    UserSets(Start(), later);
    // The end moves by the same amount as the start, so the span stays one day, and a single
    // change stores the start, the span and the flag.
    EXPECT_EQ(Str(TimeFun::AddTime(end, 0, 2, 0)), Str(Get(End())));
    SYSTEMTIME st;
    DateOffset span;
    int flag = -1;
    ASSERT_TRUE(ReadStruct("STARTTIME", &st, sizeof st));
    // Cleared to match what Get returns; the stored struct may carry values in both fields.
    st.wMilliseconds = st.wDayOfWeek = 0;
    EXPECT_EQ(Str(later), Str(st));
    ASSERT_TRUE(ReadStruct("DELTATIME", &span, sizeof span));
    DateOffset day = {1, 0, 0, 0, 0, 0};
    EXPECT_EQ(Str(day), Str(span));
    ASSERT_TRUE(ReadStruct("AutoChange", &flag, sizeof flag));
    EXPECT_EQ(1, flag);

    // Command 1 of the picker's menu switches it off; a control's command 1 does not.
    SendMessageA(End(), WM_COMMAND, MAKEWPARAM(1, BN_CLICKED), (LPARAM)Start());
    EXPECT_EQ(1, bar_->m_EndTime.autoChange);
    SendMessageA(End(), WM_COMMAND, 1, 0);
    EXPECT_EQ(0, bar_->m_EndTime.autoChange);
    end = Get(End());
    // Start changes but the end must keep its earlier value, which was read just before.
    UserSets(Start(), TimeFun::AddTime(later, 0, 2, 0));
    EXPECT_EQ(Str(end), Str(Get(End())));
    ASSERT_TRUE(ReadStruct("AutoChange", &flag, sizeof flag));
    EXPECT_EQ(0, flag);
}

TEST_F(SearchBarTest, TheEndPickerMenuSwitchesAutoChange)
{
    Open();
    RestCursor();
    struct Row {
        const char* text;
        // The flag expected once the item is chosen. The text offers the opposite of the current
        // state, so the rows have to run in this order, beginning with the default of 1.
        int after;
    } rows[] = {{"Автоизменение отключить", 0}, {"Автоизменение включить", 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        MenuWatch watch;
        watch.keyTarget = End();
        g_watch = &watch;
        // The timer is started before the click, because the send does not return until the menu's
        // own loop has ended; nothing after it could reach the open menu.
        SetTimer(nullptr, 0, 20, WatchLibraryMenu);
        SendMessageA(End(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(10, 5));
        tolvatest::PumpMessages();
        g_watch = nullptr;
        ASSERT_TRUE(watch.seen);
        EXPECT_EQ(std::vector<std::string>{row.text}, watch.texts);
        EXPECT_EQ(row.after, bar_->m_EndTime.autoChange);
    }
}

TEST_F(SearchBarTest, AnEndBeforeTheStartIsRefusedOrKeepsOnlyItsDay)
{
    Open();
    const SYSTEMTIME start = Get(Start());
    DateOffset stored;
    {
        SCOPED_TRACE("three days and four hours later");
        UserSets(End(), TimeFun::AddDateTime(start, DateOffset{3, 4, 0, 0, 0, 0}));
        DateOffset want = {3, 4, 0, 0, 0, 0};
        EXPECT_EQ(Str(want), Str(bar_->m_Span));
        ASSERT_TRUE(ReadStruct("DELTATIME", &stored, sizeof stored));
        EXPECT_EQ(Str(want), Str(stored));
    }
    {
        SCOPED_TRACE("the day before the start");
        // Set up before the wrong date is entered, so that the box already has someone to answer
        // it when it opens.
        BoxAnswerer box("Ошибка");
        // The settings are compared as a whole file, which shows that a refused date writes
        // nothing at all, not just that the span is unchanged.
        std::string before = folder_.Read("Tolvaran.ini");
        // The focus is put on the other picker first, so that finding it on the end afterwards
        // proves that the bar moved it there.
        SetFocus(Start());
        UserSets(End(), TimeFun::SubDays(start, 1));
        ASSERT_TRUE(box.WaitCount(1));
        EXPECT_EQ(1, box.Count());
        EXPECT_NE(std::string::npos, box.Texts()[0].find("Неправильный ввод даты."));
        // The refused end is replaced by the start's value, while the span in memory stays at
        // three days and four hours.
        EXPECT_EQ(Str(start), Str(Get(End())));
        DateOffset want = {3, 4, 0, 0, 0, 0};
        EXPECT_EQ(Str(want), Str(bar_->m_Span));
        EXPECT_EQ(before, folder_.Read("Tolvaran.ini"));
        EXPECT_EQ(End(), GetFocus());
    }
    {
        SCOPED_TRACE("the start's day, earlier in the day");
        SYSTEMTIME early = start;
        // The start is at 08:00, so 06:00 of the same day is earlier only by the clock. The change
        // is checked by date alone and therefore accepted, with a zero span instead of a negative
        // one.
        early.wHour = 6;
        UserSets(End(), early);
        DateOffset zero = {0, 0, 0, 0, 0, 0};
        EXPECT_EQ(Str(zero), Str(bar_->m_Span));
        ASSERT_TRUE(ReadStruct("DELTATIME", &stored, sizeof stored));
        EXPECT_EQ(Str(zero), Str(stored));
        EXPECT_EQ(Str(early), Str(Get(End())));

        // The request itself still sees the end before the start.
        std::vector<OndrelDev> devs = {Device(5, "Bus", 42)};
        Fill(devs);
        BoxAnswerer box("Ошибка");
        // The request compares full times: 06:00 lies before 08:00, so an error box comes up, no
        // message reaches the frame and the display stays idle.
        Press();
        ASSERT_TRUE(box.WaitCount(1));
        EXPECT_EQ(0, seen_.requests);
        EXPECT_FALSE(bar_->IsRequestShown());
    }
}

// ---- the object list ---------------------------------------------------------------------------

TEST_F(SearchBarTest, DevicesAreListedAndTheStoredOneIsChosen)
{
    WritePrivateProfileStringA("PSearch", "Device", "Truck", ini_.c_str());
    Open();
    // The list text is limited to 24 characters: 20 letters, the underscore and seven digits would
    // be 28, so only 100 is left of the number.
    OndrelDev longName = Device(11, "ABCDEFGHIJKLMNOPQRST", 1000000);
    OndrelDev unended = Device(12, "", 3, "");
    // Names filled to the last byte have no ending null, so the list text must be bounded by
    // length and must not run on into the next field.
    memset(unended.name, 'N', sizeof unended.name);
    memset(unended.username, 'U', sizeof unended.username);
    std::vector<OndrelDev> devs = {Device(5, "Bus", 42), Device(9, "Truck", 7, "Иванов"), longName, unended};
    Fill(devs);
    std::vector<std::string> names = {"Bus_000042", "Truck_000007", "ABCDEFGHIJKLMNOPQRST_100",
                                      std::string(24, 'N')};
    EXPECT_EQ(names, Items());
    std::vector<LRESULT> ids;
    // The device id travels as item data, so a choice can be found again even when the texts are
    // cut or the view changes.
    for (int i = 0; i < 4; ++i)
        ids.push_back(SendMessageA(Combo(), CB_GETITEMDATA, i, 0));
    EXPECT_EQ((std::vector<LRESULT>{5, 9, 11, 12}), ids);
    EXPECT_EQ(9, SelectedData());  // its text begins with the stored "Truck"
    EXPECT_TRUE(IsWindowEnabled(bar_->m_ToolBar.m_hWnd));
    EXPECT_EQ("1", ReadText("viewcombo"));

    // A choice in the list is stored as the list shows it.
    SendMessageA(Combo(), CB_SETCURSEL, 0, 0);
    SendMessageA(Dlg(), WM_COMMAND, MAKEWPARAM(IDC_SEARCHMAR_DEVICES, CBN_SELCHANGE), (LPARAM)Combo());
    EXPECT_EQ("Bus_000042", ReadText("Device"));

    // A new list keeps the device chosen before when it has it ...
    WritePrivateProfileStringA("PSearch", "Device", "Truck", ini_.c_str());
    // The selection (id 11) and the stored name (Truck, id 9) now disagree; the refill must prefer
    // the selection.
    SendMessageA(Combo(), CB_SETCURSEL, 2, 0);
    Fill(devs);
    EXPECT_EQ(11, SelectedData());
    // ... and otherwise the stored one, or the first.
    std::vector<OndrelDev> others = {Device(5, "Bus", 42), Device(9, "Truck", 7)};
    Fill(others);
    EXPECT_EQ(9, SelectedData());
    WritePrivateProfileStringA("PSearch", "Device", "Van", ini_.c_str());
    // Nothing is selected and the stored Van begins no item's text, which leaves the first device,
    // id 5.
    SendMessageA(Combo(), CB_SETCURSEL, (WPARAM)-1, 0);
    Fill(others);
    EXPECT_EQ(5, SelectedData());

    bar_->SelectDevice(9);
    EXPECT_EQ(9, SelectedData());
    // An id that is not in the list leaves the selection as it was.
    bar_->SelectDevice(777);
    EXPECT_EQ(9, SelectedData());

    bar_->SetDevices(nullptr, 0);
    EXPECT_EQ(0, SendMessageA(Combo(), CB_GETCOUNT, 0, 0));
}

TEST_F(SearchBarTest, TheListMenuSwitchesToUserNamesAndTheFrameRefills)
{
    Open();
    std::vector<OndrelDev> devs = {Device(5, "Bus", 42), Device(9, "Truck", 7, "Иванов")};
    // Plays the frame's part: when the view changes, it hands the bar the devices again, and the
    // bar builds the texts for the new mode.
    seen_.onViewChanged = [&] { Fill(devs); };
    Fill(devs);
    bar_->SelectDevice(9);
    RestCursor();

    MenuWatch watch;
    // The second item, user names. The first is checked, as it is the mode in force.
    watch.choose = 1;
    watch.keyTarget = Combo();
    g_watch = &watch;
    SetTimer(nullptr, 0, 20, WatchSystemMenu);
    SendMessageA(Combo(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(10, 5));
    // Waits for the frame to be told instead of taking the change as done when the send returns.
    bool changed = WaitFor([&] { return seen_.viewChanged > 0; }, 5000);
    g_watch = nullptr;
    ASSERT_TRUE(changed);
    ASSERT_TRUE(watch.seen);
    EXPECT_EQ((std::vector<std::string>{"Название_Номер Ondrel", "Пользователь"}), watch.texts);
    EXPECT_EQ((std::vector<bool>{true, false}), watch.checked);

    EXPECT_EQ(1, seen_.viewChanged);
    EXPECT_EQ(SEARCHMAR_VIEW_USER, bar_->m_Devices.viewMode);
    // Device 5 has no user name and falls back to its name and number. Device 9 stays selected
    // through the refill although its text has changed.
    EXPECT_EQ((std::vector<std::string>{"Bus_000042", "Иванов"}), Items());
    EXPECT_EQ(9, SelectedData());
    EXPECT_EQ("2", ReadText("viewcombo"));

    // The mode in force changes nothing and tells nobody.
    SendMessageA(Combo(), WM_COMMAND, SEARCHMAR_VIEW_USER, 0);
    EXPECT_EQ(1, seen_.viewChanged);
    SendMessageA(Combo(), WM_COMMAND, SEARCHMAR_VIEW_NAME, 0);
    EXPECT_EQ(2, seen_.viewChanged);
    EXPECT_EQ((std::vector<std::string>{"Bus_000042", "Truck_000007"}), Items());
}

// ---- requests ----------------------------------------------------------------------------------

TEST_F(SearchBarTest, ARequestSendsDeviceAndSpanThenShowsTheProgressUntilDone)
{
    Open();
    std::vector<OndrelDev> devs = {Device(5, "Bus", 42), Device(9, "Truck", 7)};
    Fill(devs);
    bar_->SelectDevice(9);
    const SYSTEMTIME start = Get(Start()), end = Get(End());

    Press();
    ASSERT_EQ(1, seen_.requests);
    EXPECT_EQ(0, seen_.rebarRequests);  // asked from the rebar's parent on
    EXPECT_EQ(9, seen_.deviceId);
    // Only the date and time to the second are compared, as for the values read from the pickers.
    SYSTEMTIME got0 = seen_.times[0], got1 = seen_.times[1];
    got0.wMilliseconds = got1.wMilliseconds = got0.wDayOfWeek = got1.wDayOfWeek = 0;
    EXPECT_EQ(Str(start), Str(got0));
    EXPECT_EQ(Str(end), Str(got1));

    // Waiting: the status and the running bar instead of the list and the pickers.
    EXPECT_TRUE(bar_->IsRequestShown());
    EXPECT_EQ("Ожидание", StatusText());
    EXPECT_TRUE(Shown(Status()));
    EXPECT_TRUE(Shown(bar_->m_Progress.m_hWnd));
    EXPECT_FALSE(Shown(Combo()) || Shown(Start()) || Shown(End()));
    // Lets the real timer run first, to show that it was started; the steps below are then driven
    // by hand.
    ASSERT_TRUE(WaitFor([&] { return bar_->m_Progress.m_nPos >= 2; }, 5000));
    // Each tick one step, and past 100 back to 0.
    int p = bar_->m_Progress.m_nPos;
    // Positions run from 0 to 100, so there are 101 of them: from 2, tick 98 reaches 100, tick 99
    // gives 0 and tick 101 is back at 2. Sent ticks go straight to the dialog, so the real timer's
    // queued ones do not get in between.
    for (int i = 1; i <= 101; ++i) {
        SendMessageA(Dlg(), WM_TIMER, SEARCHMAR_TIMER_WAIT, 0);
        ASSERT_EQ((p + i) % 101, bar_->m_Progress.m_nPos) << "tick " << i;
    }

    // Reports: the kind comes by value.
    struct Row {
        int percent;
        LPARAM kind;
        const char* status;
    } rows[] = {{37, SEARCHMAR_KIND_SOURCE, "Исходные данные"},
                {55, SEARCHMAR_KIND_CORRECTION, "Коррекция"},
                {60, 5, "Коррекция"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.percent);
        PostMessageA(Dlg(), XM_SEARCHMAR_PROGRESS, (WPARAM)row.percent, row.kind);
        ASSERT_TRUE(WaitFor([&] { return bar_->m_Progress.m_nPos == row.percent; }, 5000));
        EXPECT_EQ(row.status, StatusText());
        // KillTimer fails when no such timer exists, so FALSE shows that the bar has already
        // stopped it. Otherwise the waiting ticks would overwrite the reported percentage.
        EXPECT_FALSE(KillTimer(Dlg(), SEARCHMAR_TIMER_WAIT));  // the waiting display stopped
        EXPECT_TRUE(bar_->IsRequestShown());
    }

    // The high word carries a 2 where a click would have 0, so the bar has to recognise the
    // command by its low word alone.
    PostMessageA(Dlg(), WM_COMMAND, MAKEWPARAM(CMD_SEARCHMAR_DONE, 2), 0);
    ASSERT_TRUE(WaitFor([&] { return !bar_->IsRequestShown(); }, 5000));
    EXPECT_FALSE(Shown(bar_->m_Progress.m_hWnd));
    EXPECT_TRUE(Shown(Combo()) && Shown(Start()) && Shown(End()));
    EXPECT_EQ(1, seen_.requests);
}

TEST_F(SearchBarTest, TheButtonDuringARequestOnlyEndsTheDisplay)
{
    Open();
    std::vector<OndrelDev> devs = {Device(5, "Bus", 42)};
    Fill(devs);
    Press();
    ASSERT_TRUE(bar_->IsRequestShown());
    // The second press takes the display back to idle without telling the frame; the request count
    // below stays at 1.
    Press();
    EXPECT_FALSE(bar_->IsRequestShown());
    EXPECT_TRUE(Shown(Combo()) && Shown(Start()) && Shown(End()));
    EXPECT_FALSE(KillTimer(Dlg(), SEARCHMAR_TIMER_WAIT));
    EXPECT_EQ(1, seen_.requests);

    // A late report only moves the hidden bar.
    SendMessageA(Dlg(), XM_SEARCHMAR_PROGRESS, 44, SEARCHMAR_KIND_SOURCE);
    EXPECT_EQ(44, bar_->m_Progress.m_nPos);
    EXPECT_FALSE(Shown(bar_->m_Progress.m_hWnd));
    EXPECT_TRUE(Shown(Combo()));
}

TEST_F(SearchBarTest, NoRequestWithoutAChosenDevice)
{
    Open();
    // The second row does have a selected item, but id 0 does not count as a device, so having a
    // selection is not enough for a request.
    struct Row {
        const char* what;
        std::vector<OndrelDev> devs;
    } rows[] = {{"empty list", {}}, {"device id 0", {Device(0, "Ghost", 1)}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Fill(row.devs);
        Press();
        EXPECT_EQ(0, seen_.requests);
        EXPECT_FALSE(bar_->IsRequestShown());
    }
}

// ---- the bar as a band -------------------------------------------------------------------------

TEST_F(SearchBarTest, EnterAndEscapeLeaveTheBarInPlace)
{
    Open();
    // IDOK and IDCANCEL are what a dialog gets for Enter and Esc. Were they to end the dialog, the
    // bar would vanish from the rebar.
    SendMessageA(Dlg(), WM_COMMAND, IDOK, 0);
    SendMessageA(Dlg(), WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(IsWindow(Dlg()));
    EXPECT_EQ(rebar_, GetParent(Dlg()));
}

TEST_F(SearchBarTest, BackgroundAndStaticColoursAreTheBarsOwn)
{
    // A Static outside the bar, made before it opens. The background brush belongs to the window
    // class, not to one window, so a change made by the bar would show up here.
    HWND probe = CreateWindowExA(0, "Static", "x", WS_CHILD, 0, 0, 10, 10, frame_, nullptr, Exe(), nullptr);
    ULONG_PTR staticBrush = GetClassLongPtrA(probe, GCLP_HBRBACKGROUND);
    Open();
    const COLORREF back = ShiftColor(GetStyleColor(15), 10);

    RECT rc;
    GetClientRect(Dlg(), &rc);
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    // Made from the screen's context, because a new memory context holds a monochrome bitmap and
    // would give one without colours.
    HBITMAP bmp = CreateCompatibleBitmap(screen, rc.right, rc.bottom);
    HGDIOBJ old = SelectObject(mem, bmp);
    // Black to begin with, so that the colour found below can only come from the bar's own
    // erasing.
    PatBlt(mem, 0, 0, rc.right, rc.bottom, BLACKNESS);
    EXPECT_EQ(1, SendMessageA(Dlg(), WM_ERASEBKGND, (WPARAM)mem, 0));
    // No skin beside the test program: the plain colour.
    EXPECT_EQ(back, GetPixel(mem, 3, 3));
    // The far corner shows that the whole client area was filled, not just a part near the origin.
    EXPECT_EQ(back, GetPixel(mem, rc.right - 1, rc.bottom - 1));

    HBRUSH brush = (HBRUSH)SendMessageA(Dlg(), WM_CTLCOLORSTATIC, (WPARAM)mem, (LPARAM)Status());
    EXPECT_EQ(bar_->m_hBkBrush, brush);
    // The bar has to set the text background as well as return the brush, or the status text would
    // stand in a box of another colour.
    EXPECT_EQ(back, GetBkColor(mem));
    EXPECT_EQ(bar_->m_hBkBrush, (HBRUSH)SendMessageA(Dlg(), WM_CTLCOLORDLG, (WPARAM)mem, (LPARAM)Dlg()));
    // The old bitmap goes back first, since a bitmap must not be deleted while it is selected into
    // a context.
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);

    // Other static texts of the process keep their class background.
    EXPECT_EQ(staticBrush, GetClassLongPtrA(probe, GCLP_HBRBACKGROUND));
    DestroyWindow(probe);
}
