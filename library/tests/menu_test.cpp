// The popup menu on real windows: keyboard-driven choices through its modal loop, sub-menus,
// placement at the screen edges, the item list operations and the painted picture.
#include "kmenu.h"
#include "wnd_support.h"

#include "support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

HINSTANCE Exe() { return GetModuleHandleA(nullptr); }

// What the owner window saw.
struct OwnerLog {
    std::vector<WPARAM> commands;
    std::vector<LPARAM> params;
    std::vector<bool> menusGone;  // no menu window existed when the command arrived
    std::vector<RECT> menuRects;  // menu window rectangle, recorded on WM_APP
    std::vector<KMenu*> watched;
    std::vector<int> again;       // results of a second opening tried on WM_APP + 1
    int hoverSel = -2;            // selection after the hover of WM_APP + 2
    int ticks = 0;                // hover test timer ticks
};
OwnerLog* g_log = nullptr;

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (g_log && msg == WM_COMMAND) {
        g_log->commands.push_back(wp);
        g_log->params.push_back(lp);
        bool gone = true;
        for (KMenu* m : g_log->watched)
            gone = gone && m->m_hWnd == nullptr;
        g_log->menusGone.push_back(gone);
        return 0;
    }
    if (g_log && msg == WM_APP) {
        RECT r = {};
        KMenu* m = (KMenu*)lp;
        if (m && m->m_hWnd)
            GetWindowRect(m->m_hWnd, &r);
        g_log->menuRects.push_back(r);
        return 0;
    }
    if (g_log && msg == WM_APP + 2) {
        // Hover over the first item: moves the cursor there and lets the menu see the move.
        KMenu* m = (KMenu*)lp;
        RECT r;
        GetWindowRect(m->m_hWnd, &r);
        SetCursorPos(r.left + 40, r.top + 10);
        POINT c = {40, 10};
        ScreenToClient(m->m_hWnd, &c);
        SendMessageA(m->m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(c.x, c.y));
        g_log->hoverSel = m->GetCurSel();
        SetTimer(hwnd, 77, 20, nullptr);
        return 0;
    }
    if (g_log && msg == WM_TIMER && wp == 77) {
        // Once the sub-menu opened by itself, choose its first item with the keys.
        if (g_log->watched.size() > 1 && g_log->watched[1]->m_hWnd) {
            KillTimer(hwnd, 77);
            PostMessageA(hwnd, WM_KEYDOWN, VK_DOWN, 0);
            PostMessageA(hwnd, WM_KEYDOWN, VK_RETURN, 0);
        } else if (++g_log->ticks > 250) {
            // It never opened: close the menus so that the test fails instead of hanging.
            KillTimer(hwnd, 77);
            PostMessageA(hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
            PostMessageA(hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
        }
        return 0;
    }
    if (g_log && msg == WM_APP + 1) {
        g_log->again.push_back(((KMenu*)lp)->Create(GetModuleHandleA(nullptr), hwnd, 10, 10));
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = OwnerProc;
        wc.hInstance = Exe();
        wc.lpszClassName = "ZorbMenuTestOwner";
        RegisterClassA(&wc);
        owner_ = CreateWindowExA(0, wc.lpszClassName, "owner", WS_POPUP, 600, 10, 100,
                                 100, nullptr, nullptr, Exe(), nullptr);
        ASSERT_NE(owner_, nullptr);
        g_log = &log_;
        // The menus open away from the cursor, and the cursor rests before they open: a mouse
        // move seen during a loop would change the selection the keys make.
        SetCursorPos(1000, 900);
        tolvatest::WaitFor([] {
            POINT c;
            GetCursorPos(&c);
            return c.x == 1000 && c.y == 900;
        }, 2000);
        tolvatest::PumpMessages();
    }
    void TearDown() override
    {
        g_log = nullptr;
        DestroyWindow(owner_);
        // Nothing a test posted may reach the next one.
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    // Posts the keys, then two Esc so that a menu the keys failed to close still ends.
    void Keys(std::initializer_list<WPARAM> keys)
    {
        for (WPARAM k : keys)
            PostMessageA(owner_, WM_KEYDOWN, k, 0);
        PostMessageA(owner_, WM_KEYDOWN, VK_ESCAPE, 0);
        PostMessageA(owner_, WM_KEYDOWN, VK_ESCAPE, 0);
    }
    static char* T(const char* s) { return const_cast<char*>(s); }

    HWND owner_ = nullptr;
    OwnerLog log_;
};

}  // namespace

TEST_F(MenuTest, KeysChooseAnItemAfterTheMenuIsGone)
{
    KMenu menu;
    menu.AppendMenuA(0, 101, T("Открыть"), nullptr, nullptr);
    menu.AppendMenuA(0, 0, T(""), nullptr, nullptr);
    menu.AppendMenuA(0, 102, T("Сохранить"), nullptr, nullptr);
    menu.AppendMenuA(0, 103, T("Закрыть"), nullptr, nullptr);
    log_.watched = {&menu};
    Keys({VK_DOWN, VK_DOWN, VK_RETURN});
    EXPECT_EQ(menu.Create(Exe(), owner_, 100, 100), 1);
    ASSERT_EQ(log_.commands.size(), 1u);
    EXPECT_EQ(log_.commands[0], (WPARAM)102);  // id in the low word, 0 in the high word
    EXPECT_EQ(log_.params[0], 0);
    EXPECT_TRUE(log_.menusGone[0]);
    EXPECT_EQ(menu.m_hWnd, nullptr);
    // The object is reused: its items stay for the next opening.
    EXPECT_EQ(menu.GetCount(), 4u);
}

TEST_F(MenuTest, ArrowKeysSkipSeparatorsAndWrap)
{
    struct Case {
        const char* name;
        std::vector<int> ids;  // 0 = separator
        std::vector<WPARAM> keys;
        int chosen;            // -1: nothing
    } cases[] = {
        {"down wraps from last to first", {1, 0, 2, 3}, {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN}, 1},
        {"up from nothing starts at the last", {1, 0, 2, 3}, {VK_UP}, 3},
        {"up wraps from first to last", {1, 2, 0}, {VK_DOWN, VK_UP}, 2},
        {"separators at both ends", {0, 1, 0, 2, 0}, {VK_DOWN, VK_DOWN, VK_DOWN}, 1},
        {"up skips separators", {0, 1, 0, 2, 0}, {VK_UP, VK_UP}, 1},
        {"only separators keep no selection", {0, 0}, {VK_DOWN, VK_UP}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KMenu menu;
        for (int id : c.ids)
            menu.AppendMenuA(0, (unsigned long)id, T(id ? "Пункт" : ""), nullptr, nullptr);
        log_.commands.clear();
        for (WPARAM k : c.keys)
            PostMessageA(owner_, WM_KEYDOWN, k, 0);
        PostMessageA(owner_, WM_KEYDOWN, VK_RETURN, 0);
        PostMessageA(owner_, WM_KEYDOWN, VK_ESCAPE, 0);
        EXPECT_EQ(menu.Create(Exe(), owner_, 100, 100), 1);
        // The closing Esc left after a choice must not reach the next case's menu.
        MSG left;
        while (PeekMessageA(&left, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
        }
        if (c.chosen < 0) {
            EXPECT_TRUE(log_.commands.empty());
            EXPECT_EQ(menu.GetCurSel(), -1);
        } else {
            ASSERT_EQ(log_.commands.size(), 1u);
            EXPECT_EQ(log_.commands[0], (WPARAM)c.chosen);
        }
    }
}

TEST_F(MenuTest, RightOpensSubMenuAndItsChoiceReachesTheTopOwner)
{
    KMenu sub;
    sub.AppendMenuA(0, 201, T("Вложенный"), nullptr, nullptr);
    sub.AppendMenuA(0, 202, T("Второй вложенный"), nullptr, nullptr);
    KMenu menu;
    menu.AppendMenuA(0, 200, T("Ещё"), &sub, nullptr);
    menu.AppendMenuA(0, 101, T("Выход"), nullptr, nullptr);
    log_.watched = {&menu, &sub};
    // Right opens the sub-menu with its first item selected; Down moves it to the second.
    Keys({VK_DOWN, VK_RIGHT, VK_DOWN, VK_RETURN});
    EXPECT_EQ(menu.Create(Exe(), owner_, 100, 100), 1);
    ASSERT_EQ(log_.commands.size(), 1u);
    EXPECT_EQ(log_.commands[0], (WPARAM)202);
    EXPECT_EQ(log_.params[0], 0);
    EXPECT_TRUE(log_.menusGone[0]);
    EXPECT_EQ(sub.m_hWnd, nullptr);
    EXPECT_EQ(sub.isSubMenu, 0);
}

TEST_F(MenuTest, HoverOpensTheSubMenuAfterItsDelay)
{
    KMenu sub;
    sub.AppendMenuA(0, 201, T("Вложенный"), nullptr, nullptr);
    KMenu menu;
    menu.AppendMenuA(0, 200, T("Ещё"), &sub, nullptr);
    menu.AppendMenuA(0, 101, T("Выход"), nullptr, nullptr);
    log_.watched = {&menu, &sub};
    PostMessageA(owner_, WM_APP + 2, 0, (LPARAM)&menu);
    EXPECT_EQ(menu.Create(Exe(), owner_, 100, 100), 1);
    EXPECT_EQ(log_.hoverSel, 0);
    ASSERT_EQ(log_.commands.size(), 1u);
    EXPECT_EQ(log_.commands[0], (WPARAM)201);
    EXPECT_TRUE(log_.menusGone[0]);
    KillTimer(owner_, 77);
}

TEST_F(MenuTest, EnterOnASubMenuItemAndEscapeSendNothing)
{
    KMenu sub;
    sub.AppendMenuA(0, 201, T("Вложенный"), nullptr, nullptr);
    KMenu menu;
    menu.AppendMenuA(0, 200, T("Ещё"), &sub, nullptr);
    menu.AppendMenuA(0, 101, T("Выход"), nullptr, nullptr);
    // Enter on the item that owns a sub-menu does nothing; Esc closes the sub-menu and then the
    // top menu.
    Keys({VK_DOWN, VK_RETURN, VK_RIGHT, VK_ESCAPE, VK_ESCAPE});
    EXPECT_EQ(menu.Create(Exe(), owner_, 100, 100), 1);
    EXPECT_TRUE(log_.commands.empty());
    EXPECT_EQ(menu.m_hWnd, nullptr);
    EXPECT_EQ(sub.m_hWnd, nullptr);
}

TEST_F(MenuTest, LeftClosesOnlyTheSubMenu)
{
    KMenu sub;
    sub.AppendMenuA(0, 201, T("Вложенный"), nullptr, nullptr);
    KMenu menu;
    menu.AppendMenuA(0, 200, T("Ещё"), &sub, nullptr);
    menu.AppendMenuA(0, 101, T("Выход"), nullptr, nullptr);
    Keys({VK_DOWN, VK_RIGHT, VK_LEFT, VK_DOWN, VK_RETURN});
    EXPECT_EQ(menu.Create(Exe(), owner_, 100, 100), 1);
    ASSERT_EQ(log_.commands.size(), 1u);
    EXPECT_EQ(log_.commands[0], (WPARAM)101);
}

TEST_F(MenuTest, QuitDuringTheLoopIsPostedAgain)
{
    KMenu sub;
    sub.AppendMenuA(0, 201, T("Вложенный"), nullptr, nullptr);
    KMenu menu;
    menu.AppendMenuA(0, 200, T("Ещё"), &sub, nullptr);
    // The quit arrives while the sub-menu's own loop runs inside the top menu's loop.
    PostMessageA(owner_, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageA(owner_, WM_KEYDOWN, VK_RIGHT, 0);
    PostQuitMessage(7);
    EXPECT_EQ(menu.Create(Exe(), owner_, 100, 100), 1);
    EXPECT_EQ(menu.m_hWnd, nullptr);
    EXPECT_EQ(sub.m_hWnd, nullptr);
    EXPECT_TRUE(log_.commands.empty());
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(m.wParam, (WPARAM)7);
}

TEST_F(MenuTest, CreateOnAnOpenMenuOpensNothing)
{
    KMenu menu;
    menu.AppendMenuA(0, 1, T("Пункт"), nullptr, nullptr);
    // Inside the loop the owner first records the open window, then tries a second opening.
    PostMessageA(owner_, WM_APP, 0, (LPARAM)&menu);
    PostMessageA(owner_, WM_APP + 1, 0, (LPARAM)&menu);
    Keys({VK_ESCAPE});
    EXPECT_EQ(menu.Create(Exe(), owner_, 100, 100), 1);
    ASSERT_EQ(log_.menuRects.size(), 1u);
    EXPECT_GT(log_.menuRects[0].right, log_.menuRects[0].left);
    ASSERT_EQ(log_.again.size(), 1u);
    EXPECT_EQ(log_.again[0], 0);
    EXPECT_TRUE(log_.commands.empty());
}

TEST_F(MenuTest, PlacementFlipsAtTheScreenEdges)
{
    KMenu menu;
    for (int i = 0; i < 5; ++i)
        menu.AppendMenuA(0, 1 + i, T("Пункт меню"), nullptr, nullptr);
    menu.AppendMenuA(0, 0, T(""), nullptr, nullptr);
    int right = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    int bottom = GetSystemMetrics(SM_CYFULLSCREEN);
    RECT work = {};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);

    RECT r = menu.MakeScreenRect(POINT{100, 100}, owner_);
    int w = r.right - r.left, h = r.bottom - r.top;
    EXPECT_EQ(w, menu.menuWidth);
    EXPECT_EQ(h, 5 * menu.itemHeight + 2 + 3);
    EXPECT_GE(menu.itemHeight, 24);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 100);

    // A top menu too low opens upward from the point; too far right it ends at the limit.
    POINT corner = {right - 5, bottom - 5};
    r = menu.MakeScreenRect(corner, owner_);
    EXPECT_EQ(r.bottom, corner.y);
    EXPECT_EQ(r.right, right);
    EXPECT_EQ(r.bottom - r.top, h);
    EXPECT_EQ(r.right - r.left, w);

    // Above and left of the work area it moves in.
    r = menu.MakeScreenRect(POINT{work.left - 50, work.top - 50}, owner_);
    EXPECT_EQ(r.left, work.left);
    EXPECT_EQ(r.top, work.top);

    // A sub-menu flips to the left of its parent and ends at the parent's bottom.
    RECT parent = {right - 150, bottom - 60, right - 20, bottom - 2};
    HWND fake = CreateWindowExA(0, "STATIC", "", WS_POPUP, parent.left, parent.top,
                                parent.right - parent.left, parent.bottom - parent.top, nullptr,
                                nullptr, Exe(), nullptr);
    menu.isSubMenu = 1;
    r = menu.MakeScreenRect(POINT{parent.right, parent.top}, fake);
    menu.isSubMenu = 0;
    EXPECT_EQ(r.right, parent.left);
    EXPECT_EQ(r.bottom, parent.bottom);
    DestroyWindow(fake);

    // The real window opens where the rectangle says.
    PostMessageA(owner_, WM_APP, 0, (LPARAM)&menu);
    Keys({VK_ESCAPE});
    EXPECT_EQ(menu.Create(Exe(), owner_, corner.x, corner.y), 1);
    ASSERT_EQ(log_.menuRects.size(), 1u);
    EXPECT_EQ(log_.menuRects[0].bottom, corner.y);
    EXPECT_EQ(log_.menuRects[0].right, right);
}

TEST_F(MenuTest, ItemOperations)
{
    KMenu sub;
    sub.AppendMenuA(0, 300, T("Глубже"), nullptr, nullptr);
    KMenu menu;
    menu.AppendMenuA(0, 1, T("Первый"), nullptr, nullptr);
    menu.AppendMenuA(MF_STRING | MF_GRAYED, 2, T("Станет разделителем"), nullptr, nullptr);
    menu.AppendMenuA(0, 3, T("Третий"), &sub, nullptr);
    ASSERT_EQ(menu.GetCount(), 3u);
    EXPECT_STREQ(menu.GetItem(1)->text, "");  // any flags make a separator
    EXPECT_EQ(menu.GetItem(1)->id, 2u);

    EXPECT_EQ(menu.InsertMenuA(0, 0, 10, T("Новый первый"), nullptr, T("c:\\img.bmp")), 1);
    EXPECT_EQ(menu.InsertMenuA(99, 0, 11, T("В конце"), nullptr, nullptr), 1);
    ASSERT_EQ(menu.GetCount(), 5u);
    EXPECT_EQ(menu.GetItem(0)->id, 10u);
    EXPECT_STREQ(menu.GetItem(0)->image, "c:\\img.bmp");
    EXPECT_EQ(menu.GetItem(1)->id, 1u);
    EXPECT_EQ(menu.GetItem(4)->id, 11u);

    // Check marks: an id found only in a sub-menu is updated there but answers 0.
    EXPECT_EQ(menu.CheckMenuItem(300, MF_CHECKED), 0u);
    EXPECT_EQ(sub.GetItem(0)->checked, 1);
    EXPECT_EQ(menu.CheckMenuItem(1, MF_CHECKED), 1u);
    EXPECT_EQ(menu.GetItem(1)->checked, 1);
    EXPECT_EQ(menu.CheckMenuItem(1, MF_UNCHECKED), 1u);
    EXPECT_EQ(menu.GetItem(1)->checked, 0);
    EXPECT_EQ(menu.CheckMenuItem(0, MF_BYPOSITION | MF_CHECKED), 0u);
    EXPECT_EQ(menu.GetItem(0)->checked, 0);

    // Texts by position, always terminated.
    char buf[8];
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(menu.GetMenuStringA(1, buf, 4), 1);
    EXPECT_STREQ(buf, "Пер");
    EXPECT_EQ(buf[4], 'x');
    EXPECT_EQ(menu.GetMenuStringA(5, buf, sizeof buf), 0);
    EXPECT_EQ(menu.GetMenuStringA(-1, buf, sizeof buf), 0);

    // Long texts are cut to 255 characters.
    std::string longText(400, 'a');
    menu.AppendMenuA(0, 12, &longText[0], nullptr, nullptr);
    EXPECT_EQ(strlen(menu.GetItem(5)->text), 255u);

    // Removing takes the first record with the id.
    menu.AppendMenuA(0, 1, T("Второй с тем же номером"), nullptr, nullptr);
    EXPECT_EQ(menu.RemoveMenu(1), 1);
    EXPECT_EQ(menu.GetItem(1)->id, 2u);
    EXPECT_STREQ(menu.GetItem(5)->text, "Второй с тем же номером");
    EXPECT_EQ(menu.RemoveMenu(999), 1);
    EXPECT_EQ(menu.GetCount(), 6u);
}

TEST_F(MenuTest, PaintedPicture)
{
    tolvatest::ProgramFolder folder;
    // A green image of 16 x 16, centred in the 24-pixel strip at (4, 4).
    std::string bmp = wndtest::SolidBmp(16, 16, RGB(0, 160, 0));
    ASSERT_TRUE(folder.Write("icon.bmp", bmp));
    std::string icon = folder / "icon.bmp";

    KMenu menu;
    menu.AppendMenuA(0, 1, T("Первый"), nullptr, &icon[0]);
    menu.AppendMenuA(0, 0, T(""), nullptr, nullptr);
    menu.AppendMenuA(0, 2, T("Второй"), nullptr, &icon[0]);
    menu.AppendMenuA(0, 3, T("Отмечен"), nullptr, nullptr);
    menu.CheckMenuItem(3, MF_CHECKED);
    menu.MakeScreenRect(POINT{0, 0}, owner_);
    menu.curSel = 2;
    HBITMAP bmpOut = nullptr;
    HDC dc = menu.DrawInMem(bmpOut);
    ASSERT_NE(dc, nullptr);
    int ih = menu.itemHeight;
    int y2 = ih + 2;  // top of the highlighted item
    struct Px {
        const char* what;
        int x, y;
        COLORREF colour;
    } px[] = {
        {"white client", menu.menuWidth - 3, 3, RGB(255, 255, 255)},
        {"plain strip", 1, y2 + ih + 1, 0xD2D2D2},
        {"separator line", 40, ih + 1, 0xC8C8C8},
        {"hover fill", menu.menuWidth - 20, y2 + 5, 0xD2AFAF},
        {"hover frame", menu.menuWidth - 20, y2 + 1, 0x9B3232},
        // Not highlighted: the image one pixel right and below its centred place (4, 4).
        {"plain image", 5, 5, RGB(0, 160, 0)},
        {"plain image edge", 4, 4, 0xD2D2D2},
        // Highlighted: the image at its place, its grey shadow two pixels further.
        {"lifted image", 4, y2 + 4, RGB(0, 160, 0)},
        {"lifted shadow", 21, y2 + 21, 0x6E6E6E},
    };
    for (const Px& p : px) {
        SCOPED_TRACE(p.what);
        EXPECT_EQ(GetPixel(dc, p.x, p.y) & 0xFFFFFF, p.colour);
    }
    // The check mark of the item without image: three pen strokes in the default black.
    int y3 = y2 + ih;
    EXPECT_EQ(GetPixel(dc, 11, y3 + 14) & 0xFFFFFF, 0u);
    DeleteDC(dc);
    DeleteObject(bmpOut);
}

TEST(MenuMask, KeyColourBecomesWhite)
{
    wndtest::MemBitmap img(4, 1, RGB(0, 0, 0));
    SetPixel(img.dc(), 0, 0, 0xFFC8FF);
    SetPixel(img.dc(), 1, 0, RGB(10, 20, 30));
    SetPixel(img.dc(), 2, 0, 0xFFC8FF);
    HBITMAP src = (HBITMAP)GetCurrentObject(img.dc(), OBJ_BITMAP);
    // The source must not be selected elsewhere while the mask is made from it.
    HBITMAP copy = (HBITMAP)CopyImage(src, IMAGE_BITMAP, 0, 0, 0);
    ASSERT_NE(copy, nullptr);
    HBITMAP mask = GetBitmapMack(img.dc(), copy);
    ASSERT_NE(mask, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, mask);
    EXPECT_EQ(GetPixel(dc, 0, 0) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(GetPixel(dc, 1, 0) & 0xFFFFFF, 0u);
    EXPECT_EQ(GetPixel(dc, 2, 0) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(GetPixel(dc, 3, 0) & 0xFFFFFF, 0u);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(mask);
    DeleteObject(copy);
}

TEST_F(MenuTest, AttachedRealMenuBecomesOwnerDrawn)
{
    HMENU real = CreatePopupMenu();
    AppendMenuA(real, MF_STRING, 1, "Первый");
    AppendMenuA(real, MF_STRING, 2, "Второй");
    KMenu menu;
    EXPECT_EQ(menu.Attach(real), nullptr);
    MENUITEMINFOA mii = {};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_FTYPE | MIIM_DATA;
    ASSERT_TRUE(GetMenuItemInfoA(real, 1, TRUE, &mii));
    EXPECT_TRUE(mii.fType & MFT_OWNERDRAW);
    KMenuItemData* data = (KMenuItemData*)mii.dwItemData;
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(data->text, "Второй");
    EXPECT_EQ(data->length, 6);
    MEASUREITEMSTRUCT mis = {};
    mis.itemData = mii.dwItemData;
    menu.OnMeasureItem(owner_, &mis);
    EXPECT_GT(mis.itemWidth, 0u);
    EXPECT_GT(mis.itemHeight, 0u);
    EXPECT_EQ(menu.Attach(nullptr), nullptr);
    ASSERT_TRUE(GetMenuItemInfoA(real, 1, TRUE, &mii));
    EXPECT_EQ(mii.dwItemData, 0u);
    DestroyMenu(real);
}
