// The owner-drawn popup menu and its modal loop.
#include "kmenu.h"

#include "DebugLog.h"
#include "kownerpaint.h"
#include "ReserveMemory.h"
#include "ZorbHelpers.h"

#include <string.h>

namespace {

// One id serves the whole menu, so setting the timer again restarts the wait instead of adding a
// second timer.
const UINT_PTR kSubTimer = 1;

// The grey silhouette of an image: 0x6E6E6E where the image has pixels, white where its key
// colour is. Drawn with white transparent it gives the drop shadow of a lifted icon.
HBITMAP MakeSilhouette(HDC dc, HBITMAP image, int w, int h)
{
    // The caller owns the returned bitmap. If no mask can be made, the result is a plain grey
    // block.
    HBITMAP mask = GetBitmapMack(dc, image);
    HDC out = DbgCreateCompatibleDC(dc, DBGPOS);
    HBITMAP bmp = DbgCreateCompatibleBitmap(dc, w, h, DBGPOS);
    HGDIOBJ old = SelectObject(out, bmp);
    HBRUSH grey = DbgCreateSolidBrush(kpaint::kShadow, DBGPOS);
    RECT r = {0, 0, w, h};
    FillRect(out, &r, grey);
    DbgDeleteObject(grey, DBGPOS);
    if (mask) {
        HDC mdc = DbgCreateCompatibleDC(dc, DBGPOS);
        HGDIOBJ mold = SelectObject(mdc, mask);
        // A monochrome source takes its colours from the target context: set bits become the
        // background colour, clear bits the text colour. SRCPAINT then ORs them in, so white wins
        // over the grey and black leaves the grey as it was.
        SetBkColor(out, RGB(255, 255, 255));
        SetTextColor(out, RGB(0, 0, 0));
        BitBlt(out, 0, 0, w, h, mdc, 0, 0, SRCPAINT);
        SelectObject(mdc, mold);
        DbgDeleteDC(mdc, DBGPOS);
        DbgDeleteObject(mask, DBGPOS);
    }
    SelectObject(out, old);
    DbgDeleteDC(out, DBGPOS);
    return bmp;
}

}  // namespace

HBITMAP GetBitmapMack(HDC dc, HBITMAP bitmap)
{
    BITMAP bm;
    // A null handle, or one that is not a bitmap, gives null. Otherwise the caller must delete the
    // mask, and the image must not be selected into another context during the call.
    if (!bitmap || !GetObjectA(bitmap, sizeof bm, &bm))
        return nullptr;
    HBITMAP mask = DbgCreateBitmap(bm.bmWidth, bm.bmHeight, 1, 1, nullptr, DBGPOS);
    HDC src = DbgCreateCompatibleDC(dc, DBGPOS);
    HDC dst = DbgCreateCompatibleDC(dc, DBGPOS);
    HGDIOBJ os = SelectObject(src, bitmap);
    HGDIOBJ od = SelectObject(dst, mask);
    // Colour to monochrome: pixels of the background colour become white, all others black.
    SetBkColor(src, kpaint::kImageKey);
    BitBlt(dst, 0, 0, bm.bmWidth, bm.bmHeight, src, 0, 0, SRCCOPY);
    SelectObject(src, os);
    SelectObject(dst, od);
    DbgDeleteDC(src, DBGPOS);
    DbgDeleteDC(dst, DBGPOS);
    return mask;
}

KMenu::KMenu()
    : attachedMenu(nullptr), isSubMenu(0), forwardMouse(0), curSel(-1), menuWidth(0),
      itemHeight(24)
{
    // A curSel of -1 means nothing is selected. The height of 24 set above is also the least that
    // Measure will give.
    lastCursor.x = lastCursor.y = 0;
    KMultiStruct::Init(sizeof(KMenuItem), 5, 1);
}

KMenu::~KMenu()
{
    // The data hung on the attached menu is reached through its items, so that menu must still
    // exist when this object goes.
    if (attachedMenu)
        Attach(nullptr);
    KMultiStruct::Free();
}

void KMenu::FillRecord(KMenuItem& rec, unsigned long flags, unsigned long id, char* text,
                       void* sub, char* image)
{
    memset(&rec, 0, sizeof rec);
    rec.flags = flags;
    rec.id = id;
    // Only the pointer is kept, so the sub-menu must stay alive as long as this item can be used.
    rec.subMenu = (KMenu*)sub;
    if (image)
        CopyText(rec.image, sizeof rec.image, image);
    // Text is stored only when flags is 0, which is the value of MF_STRING. With other flags the
    // text stays empty, and an empty text is what marks a separator throughout this class.
    if (flags == 0 && text)
        CopyText(rec.text, sizeof rec.text, text);
}

int KMenu::AppendMenuA(unsigned long flags, unsigned long id, char* text, void* subMenu,
                       char* image)
{
    KMenuItem rec;
    FillRecord(rec, flags, id, text, subMenu, image);
    AddStruct(&rec);
    return 1;
}

int KMenu::InsertMenuA(int position, unsigned long flags, unsigned long id, char* text,
                       void* subMenu, char* image)
{
    KMenuItem rec;
    FillRecord(rec, flags, id, text, subMenu, image);
    unsigned long count = GetCount();
    // A position outside the present items, negative ones included, means append.
    if (position < 0 || (unsigned long)position >= count) {
        AddStruct(&rec);
        return 1;
    }
    // The record is appended first just to gain a slot, then the tail moves over it. With three
    // items and position 1, the items at 1 and 2 move to 2 and 3, and the new record is written at
    // 1.
    if (!AddStruct(&rec))
        return 1;
    // The buffer may have moved while growing: address the records afresh.
    KMenuItem* items = (KMenuItem*)m_Struct;
    memmove(&items[position + 1], &items[position], (count - position) * sizeof(KMenuItem));
    items[position] = rec;
    return 1;
}

int KMenu::RemoveMenu(unsigned long id)
{
    for (unsigned long i = 0; i < GetCount(); ++i) {
        // The first item with this id goes, and only at this level: sub-menus are not searched.
        // The loop must stop here, since the deletion changes the indexes it walks.
        if (GetItem((int)i)->id == id) {
            DeleteStruct(i);
            break;
        }
    }
    return 1;
}

unsigned long KMenu::CheckMenuItem(unsigned id, unsigned flags)
{
    // Items are found by id alone, so a request by position is turned down.
    if (flags & MF_BYPOSITION)
        return 0;
    for (unsigned long i = 0; i < GetCount(); ++i) {
        KMenuItem* item = GetItem((int)i);
        if (item->id == id) {
            // Clearing works through the same call: flags without MF_CHECKED remove the mark.
            item->checked = (flags & MF_CHECKED) ? 1 : 0;
            return 1;
        }
        if (item->subMenu)
            item->subMenu->CheckMenuItem(id, flags);
    }
    return 0;
}

int KMenu::GetMenuStringA(int position, char* buffer, int size)
{
    if (position < 0 || (unsigned long)position >= GetCount())
        return 0;
    // The buffer is optional, so a caller can use the result just to learn whether the position
    // exists. A separator gives an empty string.
    if (buffer && size > 0)
        CopyText(buffer, (size_t)size, GetItem(position)->text);
    return 1;
}

int KMenu::TrackPopupMenu(HINSTANCE instance, HWND owner)
{
    POINT pt;
    GetCursorPos(&pt);
    // The menu opens one pixel below the pointer, so the pointer does not start on an item unless
    // the menu is shifted to fit the screen. The call returns after the menu has closed.
    return Create(instance, owner, pt.x, pt.y + 1);
}

int KMenu::ItemHeight(int index)
{
    KMenuItem* item = GetItem(index);
    // A separator is 2 pixels high. DrawInMem advances by the same two heights, and the two must
    // agree or the mouse would select a different row from the one drawn.
    return item && item->text[0] ? itemHeight : 2;
}

void KMenu::Measure(HDC dc)
{
    HFONT font = kpaint::BarFont();
    // The text must be measured in the font that DrawInMem uses, or the items would not fit their
    // rows.
    HGDIOBJ old = SelectObject(dc, font);
    int widest = 0, tallest = 0;
    for (unsigned long i = 0; i < GetCount(); ++i) {
        const char* text = GetItem((int)i)->text;
        SIZE size = {0, 0};
        GetTextExtentPoint32A(dc, text, (int)strlen(text), &size);
        if (size.cx > widest)
            widest = size.cx;
        if (size.cy > tallest)
            tallest = size.cy;
    }
    SelectObject(dc, old);
    DbgDeleteObject(font, DBGPOS);
    // The 64 pixels hold the 32 left of the text and room for the sub-menu arrow on the right, so
    // a widest text of 100 gives a menu 164 wide.
    menuWidth = widest + 64;
    itemHeight = tallest < 24 ? 24 : tallest;
}

int KMenu::GetPositionY(int index)
{
    int y = 0;
    for (int i = 0; i < index && (unsigned long)i < GetCount(); ++i)
        y += ItemHeight(i);
    return y;
}

RECT KMenu::MakeScreenRect(POINT point, HWND owner)
{
    HDC dc = DbgGetDC(m_hWnd, DBGPOS);
    // Measuring comes first because the rectangle below depends on menuWidth and itemHeight. While
    // the menu has no window, the context is that of the screen.
    Measure(dc);
    DbgReleaseDC(m_hWnd, dc, DBGPOS);

    // Three text items of 24 and one separator make 74, so the window is 77 high. The border takes
    // two of the extra pixels, and one is left inside.
    RECT r = {point.x, point.y, point.x + menuWidth,
              point.y + GetPositionY((int)GetCount()) + 3};
    int w = r.right - r.left, h = r.bottom - r.top;
    RECT work = {0, 0, 0, 0};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    int right = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    int bottom = GetSystemMetrics(SM_CYFULLSCREEN);
    RECT ownerRect = {0, 0, 0, 0};
    if (owner)
        GetWindowRect(owner, &ownerRect);

    if (r.top < work.top) {
        r.top = work.top;
        r.bottom = r.top + h;
    }
    if (r.left < work.left) {
        r.left = work.left;
        r.right = r.left + w;
    }
    // A menu that would run too low opens upwards instead. With point.y 700, height 77 and a limit
    // of 740, the bottom moves from 777 to 700 and the top to 623. A sub-menu lines up its bottom
    // with that of its parent menu.
    if (r.bottom > bottom) {
        r.bottom = isSubMenu ? ownerRect.bottom : point.y;
        r.top = r.bottom - h;
    }
    if (r.right > right) {
        // A sub-menu flips to the left side of its parent menu, so it does not cover the items
        // there. A top menu is just pushed back to the limit.
        r.right = isSubMenu ? ownerRect.left : right;
        r.left = r.right - w;
    }
    return r;
}

int KMenu::Create(HINSTANCE instance, HWND owner, int x, int y)
{
    // One object can be open only once at a time.
    if (m_hWnd)
        return 0;
    POINT pt = {x, y};
    RECT r = MakeScreenRect(pt, owner);
    if (!KWndShad::CreateEx(instance, owner, WS_POPUP | WS_BORDER, WS_EX_TOOLWINDOW, r,
                            CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS, 0, 0))
        return 0;
    // The handle is copied because the loop has to test this very window, even after handlers have
    // changed the member.
    HWND self = m_hWnd;
    // With the capture the menu also receives mouse messages from outside its rectangle, which is
    // how it learns of presses elsewhere in the program. Showing it without activation leaves the
    // owner active.
    SetCapture(self);
    ShowWindow(self, SW_SHOWNA);
    kpaint::RedrawThroughMem(self, [this](HBITMAP& bmp) { return DrawInMem(bmp); });

    MSG msg;
    // The call is modal: it stays here until the window is gone. A sub-menu runs its own loop
    // inside a handler called from its parent's loop.
    while (IsWindow(self)) {
        BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0) {
            // The quit belongs to the program's own loop: hand it on and close the menu.
            PostQuitMessage((int)msg.wParam);
            if (IsWindow(self))
                DestroyWindow(self);
            break;
        }
        if (got == -1)
            break;
        if (msg.hwnd == self && msg.message == WM_DESTROY)
            break;
        switch (msg.message) {
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
        case WM_SYSKEYDOWN:
            if (msg.hwnd == self)
                continue;
            // The keyboard focus stays with another window, so its keys are turned over to the
            // menu. They skip TranslateMessage, so no WM_CHAR is made from them.
            msg.hwnd = self;
            DispatchMessageA(&msg);
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    // 1 says only that the menu was shown. A choice reaches the owner as WM_COMMAND.
    return 1;
}

int KMenu::OnCreate(CREATESTRUCTA* cs)
{
    // Windows may send a mouse move when a window appears under a resting pointer. Knowing the
    // starting position lets OnMouseMove ignore it, so a selection made by key survives.
    GetCursorPos(&lastCursor);
    return KWndShad::OnCreate(cs);
}

void KMenu::OnMove(POINT position)
{
    KWndShad::OnMove(position);
    if (m_hWnd)
        SetCapture(m_hWnd);
}

void KMenu::OnDestroy()
{
    KillTimer(m_hWnd, kSubTimer);
    // A closing sub-menu hands the capture back to its parent menu, which is still open and needs
    // the mouse. A top menu lets go only if it is still the holder.
    if (isSubMenu && m_hParent && IsWindow(m_hParent))
        SetCapture(m_hParent);
    else if (GetCapture() == m_hWnd)
        ReleaseCapture();
    KWndShad::OnDestroy();
}

bool KMenu::Chooseable(int index)
{
    KMenuItem* item = GetItem(index);
    // Separators and items that lead to a sub-menu cannot be chosen.
    return item && item->text[0] && !item->subMenu;
}

void KMenu::Choose(unsigned long id)
{
    // The owner is read before the window goes. The menu closes first, so the command's handler
    // runs without the menu on screen or holding the mouse, and no member is used after the
    // message is sent.
    HWND owner = m_hParent;
    if (m_hWnd)
        DestroyWindow(m_hWnd);
    // WM_COMMAND carries 16 bits of id, so 0x12345 would arrive as 0x2345. For a sub-menu the
    // owner is the parent menu, and its OnCommand passes the command on.
    SendMessageA(owner, WM_COMMAND, MAKEWPARAM(id & 0xFFFF, 0), 0);
}

void KMenu::OnCommand(unsigned short notifyCode, unsigned short id, HWND)
{
    // A sub-menu's choice climbs to the owner of the top menu.
    HWND owner = m_hParent;
    // Each level closes itself before passing the command up, so a choice two levels down closes
    // the whole chain on its way.
    if (m_hWnd)
        DestroyWindow(m_hWnd);
    SendMessageA(owner, WM_COMMAND, MAKEWPARAM(id, notifyCode), 0);
}

// Nothing is chosen on the press: the release does it, so the button can be held while moving to
// an item.
void KMenu::OnLButtonDown(int, POINT) {}

void KMenu::OnLButtonUp(int, POINT)
{
    // The choice follows the current selection, not the point of release, so OnMouseMove must have
    // set it, or the arrow keys.
    if (curSel >= 0 && Chooseable(curSel))
        Choose(GetItem(curSel)->id);
}

void KMenu::OnRButtonDown(int, POINT)
{
    // The right button acts on the press. With nothing selected it dismisses the menu.
    if (curSel < 0) {
        if (m_hWnd)
            DestroyWindow(m_hWnd);
        return;
    }
    if (Chooseable(curSel))
        Choose(GetItem(curSel)->id);
}

void KMenu::OnMouseMove(int keys, POINT point)
{
    POINT cursor;
    GetCursorPos(&cursor);
    // Screen coordinates are compared, so a move message without real movement cannot override a
    // selection made with the arrow keys.
    if (cursor.x == lastCursor.x && cursor.y == lastCursor.y)
        return;
    lastCursor = cursor;
    RECT wr;
    GetWindowRect(m_hWnd, &wr);
    if (PtInRect(&wr, cursor)) {
        int count = (int)GetCount();
        if (count == 0)
            return;
        // Starting from the last item gives it the spare pixel at the bottom. With heights 24, 2
        // and 24, a y of 23 is item 0, 25 is the separator at 1 and 26 is item 2.
        int index = count - 1, y = 0;
        for (int i = 0; i < count; ++i) {
            y += ItemHeight(i);
            if (point.y < y) {
                index = i;
                break;
            }
        }
        SetCurSel(index, 0);
        return;
    }
    // The selection is cleared here without SetCurSel, so leaving the menu neither closes
    // sub-menus nor starts the timer.
    if (curSel != -1) {
        curSel = -1;
        InvalidateRect(m_hWnd, nullptr, FALSE);
    }
    // A sub-menu holds the capture, so its parent menu hears of the pointer only through this
    // message. There, moving onto the item that is already selected changes nothing, while moving
    // onto another one closes the sub-menu.
    if ((isSubMenu || forwardMouse) && m_hParent) {
        RECT owner;
        GetWindowRect(m_hParent, &owner);
        SendMessageA(m_hParent, WM_MOUSEMOVE, (WPARAM)keys,
                     MAKELPARAM(cursor.x - owner.left, cursor.y - owner.top));
    }
}

void KMenu::CloseSubMenus()
{
    for (unsigned long i = 0; i < GetCount(); ++i) {
        KMenu* sub = GetItem((int)i)->subMenu;
        // A menu listed as its own sub-menu is left out, or it would close itself.
        if (sub && sub != this && sub->m_hWnd)
            DestroyWindow(sub->m_hWnd);
    }
}

void KMenu::SetCurSel(int index, int noTimer)
{
    // Leaving early matters: moving within the same item must not close the sub-menu it has
    // opened.
    if (index == curSel)
        return;
    // Only one sub-menu is open at a time; whichever it is, it belongs to the old selection.
    CloseSubMenus();
    curSel = index;
    if (m_hWnd) {
        InvalidateRect(m_hWnd, nullptr, FALSE);
        // The half second starts again with each new selection, so a sub-menu opens only where the
        // pointer comes to rest. MoveByKey passes 1 to leave the timer out.
        if (!noTimer)
            SetTimer(m_hWnd, kSubTimer, 500, nullptr);
    }
}

void KMenu::OnTimer(UINT_PTR id, void* openFirst)
{
    if (id != kSubTimer)
        return;
    // A window timer repeats until it is killed, but the sub-menu is to open once.
    KillTimer(m_hWnd, kSubTimer);
    KMenuItem* item = GetItem(curSel);
    // Nothing opens for a plain item, for a sub-menu that already has a window, or for a menu that
    // contains itself.
    if (curSel < 0 || !item || !item->subMenu || item->subMenu->m_hWnd || item->subMenu == this)
        return;
    KMenu* sub = item->subMenu;
    int opened = curSel;
    // This must be set before Create, because MakeScreenRect uses it for placing and OnDestroy for
    // returning the capture. It is cleared again once the sub-menu has closed.
    sub->isSubMenu = 1;
    sub->forwardMouse = forwardMouse;
    // Only the Right key passes a value here. The first item that is not a separator is then
    // selected, so the arrow keys can go on from it.
    if (openFirst) {
        sub->curSel = -1;
        for (unsigned long i = 0; i < sub->GetCount(); ++i)
            if (sub->GetItem((int)i)->text[0]) {
                sub->curSel = (int)i;
                break;
            }
    }
    RECT wr;
    GetWindowRect(m_hWnd, &wr);
    // The sub-menu starts at this menu's right edge, level with the item. Create does not return
    // until the sub-menu has closed, and a choice made there may have closed this menu too, so
    // m_hWnd is tested afterwards.
    sub->Create(m_hInst, m_hWnd, wr.right, wr.top + GetPositionY(opened));
    sub->isSubMenu = 0;
    if (!m_hWnd)
        return;
    SetCapture(m_hWnd);
    SetCurSel(opened, 0);
}

void KMenu::MoveByKey(int step)
{
    int count = (int)GetCount();
    bool any = false;
    for (int i = 0; i < count; ++i)
        any = any || GetItem(i)->text[0];
    if (!any)
        return;
    int i = curSel;
    // From no selection, stepping down starts at the first item and stepping up at the last: -1 +
    // 1 is 0, and count - 1 is the last index.
    if (i < 0)
        i = step > 0 ? -1 : count;
    // Separators are skipped and both ends wrap. With a text, a separator and a text, Down goes
    // from 0 past 1 to 2, and then back to 0.
    for (int n = 0; n < count; ++n) {
        i += step;
        if (i >= count)
            i = 0;
        if (i < 0)
            i = count - 1;
        if (GetItem(i)->text[0])
            break;
    }
    SetCurSel(i, 1);
}

LRESULT KMenu::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (IsFreedObject())
        return DefWindowProcA(m_hWnd, message, wParam, lParam);
    switch (message) {
    case WM_ERASEBKGND:
        // Drawing covers the whole client area from memory, so erasing first would only cause
        // flicker.
        return 1;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        // The capture brings presses from other windows here as well. One outside the menu goes no
        // further than PressOutside.
        if (PressOutside(message, wParam))
            return 0;
        break;
    case WM_KEYDOWN:
        return OnMenuKey(wParam, lParam);
    case WM_CANCELMODE:
    case WM_SYSKEYDOWN:
    case WM_SYSCOMMAND: {
        // The handle is saved because it is needed after the window has been destroyed. Alt
        // combinations, system commands and a cancelled mouse mode close the menu this way.
        HWND self = m_hWnd;
        DestroyWindow(self);
        return DefWindowProcA(self, message, wParam, lParam);
    }
    }
    return KWndShad::WndProc(message, wParam, lParam);
}

// A press outside the menu: a submenu hands it to its parent menu, a top menu closes. False
// when the press is on the menu itself.
bool KMenu::PressOutside(UINT message, WPARAM wParam)
{
    POINT cursor;
    GetCursorPos(&cursor);
    // The real pointer position decides, since the press may have been passed on from a sub-menu
    // with coordinates of another window.
    HWND under = WindowFromPoint(cursor);
    if (under == m_hWnd)
        return false;
    if (!under)
        return true;
    if (isSubMenu) {
        POINT pt = cursor;
        ScreenToClient(under, &pt);
        // The parent menu runs the same test for itself, so a press climbs until it meets the menu
        // under the pointer or closes the top one.
        SendMessageA(m_hParent, message, wParam, MAKELPARAM(pt.x, pt.y));
    } else {
        DestroyWindow(m_hWnd);
    }
    return true;
}

// The menu's keys: Return chooses, Esc closes, left and right leave or open a submenu (or go to
// the parent menu), up and down move the selection.
LRESULT KMenu::OnMenuKey(WPARAM wParam, LPARAM lParam)
{
    switch (wParam) {
    case VK_RETURN:
        if (curSel >= 0 && Chooseable(curSel)) {
            // Return straight after choosing: the window is closed and the command has already
            // been handled.
            Choose(GetItem(curSel)->id);
            return 0;
        }
        break;
    case VK_ESCAPE:
        DestroyWindow(m_hWnd);
        return 0;
    case VK_LEFT:
        if (isSubMenu) {
            DestroyWindow(m_hWnd);
            return 0;
        }
        // A top menu leaves the key to its owner, which can close this menu while handling it.
        // That is why m_hWnd is tested before the default processing at the end.
        SendMessageA(m_hParent, WM_KEYDOWN, wParam, lParam);
        break;
    case VK_RIGHT: {
        KMenuItem* item = GetItem(curSel);
        // A parent menu whose sub-menu is already open fails this test, so a Right key coming up
        // from that sub-menu goes on to the next owner.
        if (curSel >= 0 && item && item->subMenu && !item->subMenu->m_hWnd) {
            // The timer's handler is called directly to open the sub-menu without the wait. It
            // comes back only when the sub-menu has closed, so nothing of this menu is used
            // afterwards.
            OnTimer(kSubTimer, (void*)1);
            return 0;
        }
        SendMessageA(m_hParent, WM_KEYDOWN, wParam, lParam);
        break;
    }
    case VK_UP:
        MoveByKey(-1);
        break;
    case VK_DOWN:
        MoveByKey(1);
        break;
    }
    if (!m_hWnd)
        return 0;
    return DefWindowProcA(m_hWnd, WM_KEYDOWN, wParam, lParam);
}

void KMenu::OnPaint()
{
    kpaint::PaintThroughMem(m_hWnd, [this](HBITMAP& bmp) { return DrawInMem(bmp); });
}

HDC KMenu::DrawInMem(HBITMAP& bitmap)
{
    bitmap = nullptr;
    RECT rc = {0, 0, 0, 0};
    if (m_hWnd)
        GetClientRect(m_hWnd, &rc);
    else
        rc.right = menuWidth, rc.bottom = GetPositionY((int)GetCount()) + 1;
    if (rc.right <= 0 || rc.bottom <= 0)
        return nullptr;
    HDC dc = kpaint::MakeWindowMem(m_hWnd, rc.right, rc.bottom, bitmap);
    if (!dc)
        return nullptr;

    FillRect(dc, &rc, (HBRUSH)GetStockObject(WHITE_BRUSH));
    // The image strip: tiles of the skin bitmap, or the plain strip colour without it.
    char skin[MAX_PATH];
    GetSkinPath(skin, "menubk.bmp");
    HBITMAP tile = (HBITMAP)DbgLoadImage(nullptr, skin, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE,
                                         DBGPOS);
    if (tile) {
        HDC tdc = DbgCreateCompatibleDC(dc, DBGPOS);
        HGDIOBJ old = SelectObject(tdc, tile);
        // The strip keeps one pixel free at the top and bottom, and the last tile is cut to end
        // there.
        for (int y = rc.top + 1; y < rc.bottom - 1; y += KMENU_STRIP)
            BitBlt(dc, 0, y, KMENU_STRIP, (y + KMENU_STRIP > rc.bottom - 1) ? rc.bottom - 1 - y
                                                                              : KMENU_STRIP,
                   tdc, 0, 0, SRCCOPY);
        SelectObject(tdc, old);
        DbgDeleteDC(tdc, DBGPOS);
        DbgDeleteObject(tile, DBGPOS);
    } else {
        RECT strip = {0, rc.top + 1, KMENU_STRIP, rc.bottom - 1};
        HBRUSH br = DbgCreateSolidBrush(kpaint::kPlain, DBGPOS);
        FillRect(dc, &strip, br);
        DbgDeleteObject(br, DBGPOS);
    }

    HFONT font = kpaint::BarFont();
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    int y = rc.top;
    for (int i = 0; i < (int)GetCount(); ++i) {
        KMenuItem* item = GetItem(i);
        bool text = item->text[0] != 0;
        // A separator can be the current selection, but it is never highlighted.
        bool hot = i == curSel && text;
        if (hot) {
            HBRUSH br = DbgCreateSolidBrush(kpaint::kHoverFill, DBGPOS);
            HPEN pen = DbgCreatePen(PS_SOLID, 1, kpaint::kFramePen, DBGPOS);
            HGDIOBJ ob = SelectObject(dc, br);
            HGDIOBJ op = SelectObject(dc, pen);
            Rectangle(dc, rc.left + 1, y + 1, rc.right - 1, y + itemHeight);
            SelectObject(dc, ob);
            SelectObject(dc, op);
            DbgDeleteObject(br, DBGPOS);
            DbgDeleteObject(pen, DBGPOS);
        }
        if (!text) {
            HPEN pen = DbgCreatePen(PS_SOLID, 1, kpaint::kSeparator, DBGPOS);
            HGDIOBJ op = SelectObject(dc, pen);
            MoveToEx(dc, 32, y + 1, nullptr);
            LineTo(dc, rc.right, y + 1);
            SelectObject(dc, op);
            DbgDeleteObject(pen, DBGPOS);
            // This step has to equal the separator height in ItemHeight.
            y += 2;
            continue;
        }
        // The box marks a checked item whether or not it has an image. The tick further down is
        // drawn only when no image takes its place.
        if (item->checked) {
            HBRUSH br = DbgCreateSolidBrush(kpaint::kPlain, DBGPOS);
            HGDIOBJ ob = SelectObject(dc, br);
            RoundRect(dc, 2, y + 2, 23, y + 23, 2, 2);
            SelectObject(dc, ob);
            DbgDeleteObject(br, DBGPOS);
        }
        RECT tr = {32, y, rc.right, y + itemHeight};
        DrawTextA(dc, item->text, -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
        if (item->subMenu) {
            // With a width of 164, y 0 and itemHeight 24, d is 9 and the arrow runs from (150, 9)
            // and (150, 17) to its tip at (154, 13).
            int w = menuWidth, d = y + itemHeight / 2 - 3;
            POINT tri[3] = {{w - 14, d}, {w - 10, d + 4}, {w - 14, d + 8}};
            HGDIOBJ ob = SelectObject(dc, GetStockObject(BLACK_BRUSH));
            HGDIOBJ op = SelectObject(dc, GetStockObject(BLACK_PEN));
            Polygon(dc, tri, 3);
            SelectObject(dc, ob);
            SelectObject(dc, op);
        }
        HBITMAP image = nullptr;
        if (item->image[0])
            image = (HBITMAP)DbgLoadImage(nullptr, item->image, IMAGE_BITMAP, 0, 0,
                                          LR_LOADFROMFILE, DBGPOS);
        if (image) {
            BITMAP bm;
            GetObjectA(image, sizeof bm, &bm);
            // The image is centred in a square with the side KMENU_STRIP. It is loaded from its
            // file on each drawing and deleted again below.
            int ox = (KMENU_STRIP - bm.bmWidth) / 2, oy = y + (KMENU_STRIP - bm.bmHeight) / 2;
            if (hot) {
                HBITMAP shadow = MakeSilhouette(dc, image, bm.bmWidth, bm.bmHeight);
                // The hot image moves up and left by one from its normal place while its shadow
                // lies 2 pixels further down and right, so it seems to lift. White is the shadow's
                // transparent colour.
                DrawTransparentBitmap(dc, shadow, ox + 2, oy + 2, RGB(255, 255, 255));
                DbgDeleteObject(shadow, DBGPOS);
                DrawTransparentBitmap(dc, image, ox, oy, kpaint::kImageKey);
            } else {
                DrawTransparentBitmap(dc, image, ox + 1, oy + 1, kpaint::kImageKey);
            }
            DbgDeleteObject(image, DBGPOS);
        } else if (item->checked) {
            // Three copies of the tick, each one pixel lower, make a thicker stroke.
            for (int k = 0; k < 3; ++k) {
                POINT mark[3] = {{9, y + 11 + k}, {11, y + 13 + k}, {16, y + 8 + k}};
                Polyline(dc, mark, 3);
            }
        }
        y += itemHeight;
    }
    // The font must be out of the context before it is deleted. The context and its bitmap pass to
    // the caller.
    SelectObject(dc, oldFont);
    DbgDeleteObject(font, DBGPOS);
    return dc;
}

HFONT KMenu::CreateMenuItemFont(unsigned weight)
{
    // A new font is made on each call and belongs to the caller. The Russian character set lets
    // the ANSI texts show Cyrillic letters.
    return DbgCreateFont(14, 0, 0, 0, (int)weight, 0, 0, 0, RUSSIAN_CHARSET, 0, 0, 0, 0,
                         "Microsoft Sans Serif", DBGPOS);
}

HMENU KMenu::Attach(HMENU menu)
{
    HMENU before = attachedMenu;
    if (!menu) {
        // Only this null call releases the item data. It walks the items by position until Windows
        // reports that there is none, and clears each pointer so that no item keeps freed data.
        if (before) {
            for (int i = 0;; ++i) {
                MENUITEMINFOA mii;
                memset(&mii, 0, sizeof mii);
                mii.cbSize = sizeof mii;
                mii.fMask = MIIM_DATA;
                if (!GetMenuItemInfoA(before, (UINT)i, TRUE, &mii))
                    break;
                KMenuItemData* data = (KMenuItemData*)mii.dwItemData;
                if (data) {
                    if (data->font)
                        DbgDeleteObject(data->font, DBGPOS);
                    DEL_MAS(data);
                    mii.dwItemData = 0;
                    SetMenuItemInfoA(before, (UINT)i, TRUE, &mii);
                }
            }
        }
        attachedMenu = nullptr;
        return nullptr;
    }
    attachedMenu = menu;
    for (int i = 0;; ++i) {
        KMenuItemData* data;
        // The record is allocated before it is known whether the item exists, so the walk ends
        // with one spare record, freed when the query fails.
        NEW_MAS(data, KMenuItemData, 1);
        if (!data)
            break;
        memset(data, 0, sizeof *data);
        MENUITEMINFOA mii;
        memset(&mii, 0, sizeof mii);
        mii.cbSize = sizeof mii;
        // The text has to be copied out before the item becomes owner-drawn, because from then on
        // OnDrawItem and OnMeasureItem work from this record alone.
        mii.fMask = MIIM_STRING;
        mii.dwTypeData = data->text;
        mii.cch = sizeof data->text;
        if (!GetMenuItemInfoA(menu, (UINT)i, TRUE, &mii)) {
            DEL_MAS(data);
            break;
        }
        data->text[sizeof data->text - 1] = 0;
        data->length = (int)strlen(data->text);
        data->font = CreateMenuItemFont(0);
        memset(&mii, 0, sizeof mii);
        mii.cbSize = sizeof mii;
        mii.fMask = MIIM_FTYPE | MIIM_DATA;
        mii.fType = MFT_OWNERDRAW;
        mii.dwItemData = (ULONG_PTR)data;
        // An item that refuses the change keeps no record. The walk stops there, and the items
        // after it stay as they were.
        if (!SetMenuItemInfoA(menu, (UINT)i, TRUE, &mii)) {
            DbgDeleteObject(data->font, DBGPOS);
            DEL_MAS(data);
            break;
        }
    }
    return before;
}

void KMenu::OnDrawItem(HWND, DRAWITEMSTRUCT* dis)
{
    if (!dis)
        return;
    // The record is the one Attach hung on the item. Without it there is no text or font to draw
    // with.
    KMenuItemData* data = (KMenuItemData*)dis->itemData;
    if (!data)
        return;
    bool selected = (dis->itemState & ODS_SELECTED) != 0;
    COLORREF oldText = SetTextColor(
        dis->hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
    COLORREF oldBk = SetBkColor(dis->hDC, GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_MENU));
    FillRect(dis->hDC, &dis->rcItem, (HBRUSH)GetStockObject(WHITE_BRUSH));
    HGDIOBJ oldFont = SelectObject(dis->hDC, data->font);
    // The opaque flag fills the whole item with the background colour, so the highlight comes from
    // this call and covers the white laid down before. The text starts one check mark's width in.
    ExtTextOutA(dis->hDC, dis->rcItem.left + GetSystemMetrics(SM_CXMENUCHECK), dis->rcItem.top,
                ETO_OPAQUE | ETO_CLIPPED, &dis->rcItem, data->text, (UINT)data->length, nullptr);
    SelectObject(dis->hDC, oldFont);
    // The context is not ours, so it goes back with the colours it came with.
    SetTextColor(dis->hDC, oldText);
    SetBkColor(dis->hDC, oldBk);
}

void KMenu::OnMeasureItem(HWND hwnd, MEASUREITEMSTRUCT* mis)
{
    if (!mis)
        return;
    KMenuItemData* data = (KMenuItemData*)mis->itemData;
    if (!data)
        return;
    HDC dc = DbgGetDC(hwnd, DBGPOS);
    // The size must come from the font that OnDrawItem uses, or the text would not fit its item.
    HGDIOBJ old = SelectObject(dc, data->font);
    SIZE size = {0, 0};
    // Counting the terminating zero adds the width of one more character. The cap keeps the count
    // within the buffer.
    int n = data->length + 1;
    if (n > (int)sizeof data->text)
        n = (int)sizeof data->text;
    GetTextExtentPoint32A(dc, data->text, n, &size);
    SelectObject(dc, old);
    DbgReleaseDC(hwnd, dc, DBGPOS);
    mis->itemWidth = (UINT)size.cx;
    mis->itemHeight = (UINT)size.cy;
}
