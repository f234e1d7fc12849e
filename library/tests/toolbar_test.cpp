// The toolbar on a real common control: the painted button states, tooltips by command id,
// auto-repeat of a held button, windows placed in the bar, and the bitmap cache.
#include "ktoolbar.h"
#include "wnd_support.h"

#include "support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

HINSTANCE Exe() { return GetModuleHandleA(nullptr); }

// The window procedure is a plain callback that cannot see the fixture, so it reaches the running
// test's list through this pointer. It is null outside SetUp and TearDown, and then WM_COMMAND
// takes the default path.
std::vector<std::pair<WPARAM, LPARAM>>* g_commands = nullptr;

LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_COMMAND && g_commands) {
        g_commands->push_back({wp, lp});
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

// Makes both methods public, so that a test can paint into a bitmap or hand over a notification
// without going through a message.
class TestBar : public KToolBar {
public:
    using KToolBar::DrawInMem;
    using KToolBar::OnNotify;
};

// Each test creates bar_ itself, because some set fields such as ownerDraw before Create. The
// parent window only collects the WM_COMMAND messages the bar sends, as (wParam, lParam) pairs in
// commands_.
class ToolBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = ParentProc;
        wc.hInstance = Exe();
        wc.lpszClassName = "ZorbToolBarTestParent";
        // The class is never unregistered, so from the second test on in one process this call
        // fails and the class already registered serves. The result is therefore not checked; the
        // window creation below is.
        RegisterClassA(&wc);
        parent_ = CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP, 50, 50, 400, 60, nullptr,
                                  nullptr, Exe(), nullptr);
        ASSERT_NE(parent_, nullptr);
        g_commands = &commands_;
        // One solid colour lets the painting test recognise the image by single pixels.
        ASSERT_TRUE(folder_.Write("green.bmp", wndtest::SolidBmp(16, 16, RGB(0, 160, 0))));
        green_ = folder_ / "green.bmp";
    }
    void TearDown() override
    {
        // Cleared before the window goes, so nothing sent during destruction lands in the list.
        // DestroyWindow on the parent also takes the windows that belong to it.
        g_commands = nullptr;
        DestroyWindow(parent_);
    }
    // The rectangle is in the bar's client coordinates; it stays all zero if the control refuses
    // the index.
    RECT ItemRect(int i)
    {
        RECT r = {};
        SendMessageA(bar_.m_hWnd, TB_GETITEMRECT, (WPARAM)i, (LPARAM)&r);
        return r;
    }
    // The bar's methods take char*, while literals are const. Writing through the result would be
    // undefined behaviour.
    static char* T(const char* s) { return const_cast<char*>(s); }

    HWND parent_ = nullptr;
    std::vector<std::pair<WPARAM, LPARAM>> commands_;
    tolvatest::ProgramFolder folder_;
    std::string green_;
    TestBar bar_;
};

}  // namespace

TEST_F(ToolBarTest, ButtonStatesArePaintedInTheirColours)
{
    bar_.ownerDraw = 1;
    ASSERT_TRUE(bar_.Create(Exe(), parent_, KTOOLBAR_STYLE));
    EXPECT_EQ(bar_.Create(Exe(), parent_, KTOOLBAR_STYLE), 1);  // a second call does nothing
    bar_.AddItem(&green_[0], nullptr, 10, T("Горячая"), 0);
    bar_.AddItem(&green_[0], nullptr, 11, T("Обычная"), 0);
    // These two go in through AddButton with their state preset, and use image 0, the green one
    // that AddItem loaded. They do not raise itemCount, which stays at 2 with four buttons in the
    // bar.
    bar_.AddButton(12, BTNS_CHECK, TBSTATE_ENABLED | TBSTATE_CHECKED, 0, -1, T("Отмечена"), 0);
    bar_.AddButton(13, BTNS_BUTTON, TBSTATE_ENABLED | TBSTATE_PRESSED, 0, -1, T("Нажата"), 0);
    EXPECT_EQ(bar_.itemCount, 2);
    // Makes the first button hot without a mouse. The control may ignore the request, so the
    // result is read back before the "hot" colours are relied on.
    SendMessageA(bar_.m_hWnd, TB_SETHOTITEM, 0, 0);
    ASSERT_EQ(SendMessageA(bar_.m_hWnd, TB_GETHOTITEM, 0, 0), 0);

    HBITMAP bmp = nullptr;
    HDC dc = bar_.DrawInMem(bmp);
    ASSERT_NE(dc, nullptr);
    // Colours are COLORREF values, blue in the high byte: 0xD2AFAF is blue D2, green AF, red AF.
    // "lifted" means the image is shifted and has a shadow, which is expected of the hot button
    // only.
    struct Case {
        const char* what;
        COLORREF fill;
        bool framed;
        bool lifted;
    } cases[] = {
        {"hot", 0xD2AFAF, true, true},
        {"plain", 0xD2D2D2, false, false},
        {"checked", 0xFADCDC, true, false},
        {"pressed", 0xAF9696, true, false},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(cases[i].what);
        RECT r = ItemRect(i);
        int bw = r.right - r.left, bh = r.bottom - r.top;
        EXPECT_EQ(GetPixel(dc, r.left + 2, r.top + 2) & 0xFFFFFF, cases[i].fill);
        // The frame runs in column 1 of the button, and the fill starts by column 2. An unframed
        // button shows 0xD2D2D2 here, the same as its fill.
        EXPECT_EQ(GetPixel(dc, r.left + 1, r.top + bh / 2) & 0xFFFFFF,
                  cases[i].framed ? 0x9B3232u : 0xD2D2D2u);
        // The resting place of the 16-pixel image: centred, then one pixel to the right. For a
        // button 24 wide and 22 high this gives x = left + 5 and y = top + 3.
        int x = r.left + (bw - 16) / 2 + 1, y = r.top + (bh - 16) / 2;
        if (cases[i].lifted) {
            // The image one pixel up and left, its grey shadow one pixel down and right.
            EXPECT_EQ(GetPixel(dc, x - 1, y - 1) & 0xFFFFFF, (COLORREF)RGB(0, 160, 0));
            EXPECT_EQ(GetPixel(dc, x + 16, y + 16) & 0xFFFFFF, 0x6E6E6Eu);
        } else {
            // A resting image covers x to x + 15, so its first and last pixels are green and the
            // next one on the diagonal must not have the shadow colour.
            EXPECT_EQ(GetPixel(dc, x, y) & 0xFFFFFF, (COLORREF)RGB(0, 160, 0));
            EXPECT_EQ(GetPixel(dc, x + 15, y + 15) & 0xFFFFFF, (COLORREF)RGB(0, 160, 0));
            EXPECT_NE(GetPixel(dc, x + 16, y + 16) & 0xFFFFFF, 0x6E6E6Eu);
        }
    }
    // The DC goes first, because a bitmap still selected into a DC cannot be deleted.
    DeleteDC(dc);
    DeleteObject(bmp);
}

TEST_F(ToolBarTest, ErasingPaintsTheBackgroundEvenWhenTheControlDraws)
{
    ASSERT_TRUE(bar_.Create(Exe(), parent_, KTOOLBAR_STYLE));
    EXPECT_EQ(bar_.ownerDraw, 0);
    bar_.AddItem(&green_[0], nullptr, 10, T("Кнопка"), 0);
    // Red is the starting colour, so a grey pixel to the right of the only button proves that the
    // erase painted there.
    wndtest::MemBitmap mem(400, 24, RGB(255, 0, 0));
    EXPECT_EQ(SendMessageA(bar_.m_hWnd, WM_ERASEBKGND, (WPARAM)mem.dc(), 0), 1);
    RECT r = ItemRect(0);
    EXPECT_EQ(mem.Pixel(r.right + 20, 5), 0xD2D2D2u);
}

TEST_F(ToolBarTest, LabelsImagesAndRecords)
{
    ASSERT_TRUE(bar_.Create(Exe(), parent_, KTOOLBAR_STYLE));
    std::string missing = folder_ / "nothing.bmp";
    std::string longTip(60, 'x');
    // Neither a null file nor an empty label may produce an image or a string: the button must
    // report I_IMAGENONE and -1.
    bar_.AddItem(nullptr, T(""), 1, T("Без подписи"), 7);
    bar_.AddItem(&missing[0], T("Подпись"), 2, &longTip[0], 8);
    // Inserting at 0 shifts the others, so the buttons stand as 3, 1, 2 while the records stay 1,
    // 2, 3. The button indexes and record indexes below differ for that reason.
    bar_.InsertItem(0, &green_[0], nullptr, 3, T("Вставлена"), 9);
    EXPECT_EQ(bar_.itemCount, 3);
    ASSERT_EQ(SendMessageA(bar_.m_hWnd, TB_BUTTONCOUNT, 0, 0), 3);
    TBBUTTON b = {};
    SendMessageA(bar_.m_hWnd, TB_GETBUTTON, 1, (LPARAM)&b);  // the first one added
    EXPECT_EQ(b.idCommand, 1);
    EXPECT_EQ(b.iString, -1);
    EXPECT_EQ(b.iBitmap, I_IMAGENONE);
    EXPECT_EQ(b.dwData, 7u);
    SendMessageA(bar_.m_hWnd, TB_GETBUTTON, 2, (LPARAM)&b);
    EXPECT_GE(b.iString, 0);
    EXPECT_EQ(b.iBitmap, I_IMAGENONE);  // the file does not load
    SendMessageA(bar_.m_hWnd, TB_GETBUTTON, 0, (LPARAM)&b);
    EXPECT_EQ(b.idCommand, 3);
    EXPECT_GE(b.iBitmap, 0);

    // Records keep the order of adding; inserted buttons carry no data; tooltips fit 39 characters.
    ASSERT_EQ(bar_.items.GetCount(), 3u);
    KToolBarItem* rec = (KToolBarItem*)bar_.items.GetStruct(1);
    EXPECT_EQ(rec->id, 2);
    EXPECT_EQ(rec->data, 8u);
    EXPECT_EQ(strlen(rec->tooltip), 39u);
    rec = (KToolBarItem*)bar_.items.GetStruct(2);
    EXPECT_EQ(rec->id, 3);
    EXPECT_EQ(rec->data, 0u);
}

TEST_F(ToolBarTest, FirstRecordWinsTheTooltip)
{
    ASSERT_TRUE(bar_.Create(Exe(), parent_, KTOOLBAR_STYLE));
    bar_.AddItem(&green_[0], nullptr, 10, T("Первая"), 0);
    bar_.AddItem(&green_[0], nullptr, 10, T("Вторая"), 0);
    bar_.AddItem(&green_[0], nullptr, 11, T("Третья"), 0);
    struct Case {
        UINT_PTR id;
        const char* text;
    } cases[] = {{10, "Первая"}, {11, "Третья"}, {12, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        NMTTDISPINFOA a = {};
        a.hdr.code = TTN_GETDISPINFOA;
        a.hdr.idFrom = c.id;
        // A marker text: for the unknown id 12 the pointer must come back unchanged.
        char before[] = "прежний";
        a.lpszText = before;
        SendMessageA(bar_.m_hWnd, WM_NOTIFY, c.id, (LPARAM)&a);
        EXPECT_STREQ(a.lpszText, c.text ? c.text : "прежний");

        // The control's own tooltips ask in UTF-16.
        NMTTDISPINFOW w = {};
        w.hdr.code = TTN_GETDISPINFOW;
        w.hdr.idFrom = c.id;
        bar_.OnNotify((int)c.id, &w.hdr);
        if (c.text) {
            wchar_t expect[80];
            MultiByteToWideChar(CP_ACP, 0, c.text, -1, expect, 80);
            // The text has to lie in the structure's own buffer, since the control reads it after
            // the handler has returned.
            ASSERT_EQ(w.lpszText, w.szText);
            EXPECT_EQ(std::wstring(w.szText), std::wstring(expect));
        } else {
            EXPECT_EQ(w.lpszText, nullptr);
        }
    }
}

TEST_F(ToolBarTest, AutoRepeatCountsOnlyOverTheHeldButton)
{
    ASSERT_TRUE(bar_.Create(Exe(), parent_, KTOOLBAR_STYLE));
    bar_.autoRepeat = true;
    bar_.AddItem(&green_[0], nullptr, 10, T("Держать"), 0);
    bar_.AddItem(&green_[0], nullptr, 11, T("Другая"), 0);
    RECT r = ItemRect(0);
    POINT in = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    POINT screen = in;
    ClientToScreen(bar_.m_hWnd, &screen);
    // The real cursor is moved, because a repeat also depends on where the cursor is, not only on
    // the hot button.
    SetCursorPos(screen.x, screen.y);

    SendMessageA(bar_.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(in.x, in.y));
    EXPECT_EQ(bar_.pressedIndex, 0);
    // Drops whatever the press itself sent, so that the count below is of timer ticks alone.
    commands_.clear();
    // The held button's timer comes from the private range, never the control's small ids.
    UINT_PTR timer = KTOOLBAR_REPEAT_TIMER + 0;
    // KillTimer fails for an id that has no timer, which shows that the button index alone was not
    // used as the id.
    EXPECT_FALSE(KillTimer(bar_.m_hWnd, 0));
    SendMessageA(bar_.m_hWnd, TB_SETHOTITEM, 0, 0);
    // Ticks are sent directly, without waiting for the period: three ticks must give three
    // commands.
    for (int i = 0; i < 3; ++i)
        SendMessageA(bar_.m_hWnd, WM_TIMER, timer, 0);
    ASSERT_EQ(commands_.size(), 3u);
    EXPECT_EQ(commands_[0].first, (WPARAM)10);
    EXPECT_EQ(commands_[0].second, (LPARAM)bar_.m_hWnd);

    // Over another button, or with the cursor outside the bar, nothing is sent.
    SendMessageA(bar_.m_hWnd, TB_SETHOTITEM, 1, 0);
    SendMessageA(bar_.m_hWnd, WM_TIMER, timer, 0);
    SendMessageA(bar_.m_hWnd, TB_SETHOTITEM, 0, 0);
    SetCursorPos(1200, 1000);
    SendMessageA(bar_.m_hWnd, WM_TIMER, timer, 0);
    EXPECT_EQ(commands_.size(), 3u);
    // The repeat timer runs on at its short period.
    EXPECT_TRUE(KillTimer(bar_.m_hWnd, timer));

    // The check above removed the timer, so it is set again, with a period of 100 seconds so that
    // it does not fire during the test. Releasing the button must kill it, and the last KillTimer
    // then finds nothing.
    SetTimer(bar_.m_hWnd, timer, 100000, nullptr);
    SendMessageA(bar_.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(in.x, in.y));
    EXPECT_EQ(bar_.pressedIndex, -1);
    EXPECT_FALSE(KillTimer(bar_.m_hWnd, timer));
}

TEST_F(ToolBarTest, EmbeddedWindowSitsInItsPlaceholder)
{
    ASSERT_TRUE(bar_.Create(Exe(), parent_, KTOOLBAR_STYLE));
    bar_.AddItem(&green_[0], nullptr, 10, T("Кнопка"), 0);
    HWND edit = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 0, 0, 80, 20, bar_.m_hWnd,
                                (HMENU)50, Exe(), nullptr);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(bar_.AddWnd(50, edit), 1);
    ASSERT_EQ(SendMessageA(bar_.m_hWnd, TB_BUTTONCOUNT, 0, 0), 2);
    RECT r = ItemRect(1);
    EXPECT_EQ(r.right - r.left, 80);
    RECT er;
    GetWindowRect(edit, &er);
    // GetWindowRect gives screen coordinates; both corners are converted to the bar's client area
    // to compare them with the button's rectangle.
    MapWindowPoints(nullptr, bar_.m_hWnd, (POINT*)&er, 2);
    EXPECT_EQ(er.left, r.left);
    EXPECT_EQ(er.top, r.top + 1);
    // The edit was created without this style, so AddWnd must have added it.
    EXPECT_TRUE(GetWindowLongPtrA(edit, GWL_STYLE) & WS_CLIPCHILDREN);
    TBBUTTON b = {};
    SendMessageA(bar_.m_hWnd, TB_GETBUTTON, 1, (LPARAM)&b);
    // The exact value matters: without TBSTATE_ENABLED the placeholder takes no clicks of its own.
    EXPECT_EQ(b.fsState, TBSTATE_INDETERMINATE);
    KToolBarItem* rec = (KToolBarItem*)bar_.items.GetStruct(1);
    EXPECT_EQ(rec->data, (DWORD_PTR)edit);
    EXPECT_STREQ(rec->tooltip, "");
}

TEST(BufLoadBitmap, CachesByExactNameAndRetriesFailures)
{
    tolvatest::ProgramFolder folder;
    ASSERT_TRUE(folder.Write("a.bmp", wndtest::SolidBmp(8, 6, RGB(1, 2, 3))));
    std::string a = folder / "a.bmp", b = folder / "b.bmp";
    KBufLoadBitmap cache;
    HANDLE h1 = cache.LoadImageA(nullptr, a.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
    ASSERT_NE(h1, nullptr);
    // Another size of the same name gives the first bitmap.
    EXPECT_EQ(cache.LoadImageA(nullptr, a.c_str(), IMAGE_BITMAP, 4, 4, LR_LOADFROMFILE), h1);
    BITMAP bm;
    ASSERT_TRUE(GetObjectA(h1, sizeof bm, &bm));
    // The width is still that of the file, 8, although the second call asked for 4.
    EXPECT_EQ(bm.bmWidth, 8);
    EXPECT_EQ(cache.GetCount(), 1u);

    // A name that failed is not remembered: the next call loads it once it exists.
    EXPECT_EQ(cache.LoadImageA(nullptr, b.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
    ASSERT_TRUE(folder.Write("b.bmp", wndtest::SolidBmp(3, 3, RGB(4, 5, 6))));
    HANDLE h2 = cache.LoadImageA(nullptr, b.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
    EXPECT_NE(h2, nullptr);
    EXPECT_NE(h2, h1);
    EXPECT_EQ(cache.GetCount(), 2u);

    // Other kinds of image and names too long for a record load nothing.
    EXPECT_EQ(cache.LoadImageA(nullptr, (folder / "c.bmp").c_str(), IMAGE_ICON, 0, 0,
                               LR_LOADFROMFILE),
              nullptr);
    std::string longName = a + std::string(300, 'x');
    EXPECT_EQ(cache.LoadImageA(nullptr, longName.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE),
              nullptr);
    // Neither refused call has added a record.
    EXPECT_EQ(cache.GetCount(), 2u);
}
