/*
 * Builds a main window whose documents are child windows with tabs. MainMultiWnd puts a rebar
 * above nested splitters, and the inner splitter holds a MultiWnd with its tab strip, its close
 * and restore buttons and the client area where the documents live. Messages about documents reach
 * WndClientChild, which updates its active window and maximized flag and then passes them up to
 * MultiWnd, which adjusts tabs and layout. That order matters, because the layout reads the flag.
 * Clicks on the buttons and tabs travel the other way, from MultiWnd down to the client.
 */
#include "kframe.h"

#include "framecommon.h"

#include "DebugLog.h"
#include "ZorbHelpers.h"

#include <cstdio>
#include <cstring>

static const int kCloseBtn = 1;
static const int kRestoreBtn = 2;

static RECT MakeRect(int l, int t, int r, int b)
{
    RECT x = {l, t, r, b};
    return x;
}

// ---------------------------------------------------------------------------------------------
// MultiStructWnd

MultiStructWnd::MultiStructWnd() { KMultiStruct::Init(sizeof(MultiStructRec), 5, 5); }

MultiStructWnd::~MultiStructWnd() { Free(); }

void MultiStructWnd::Free()
{
    // The windows belong to their creators: only the records go.
    KMultiStruct::Free();
}

void* MultiStructWnd::GetStruct(unsigned long index) { return KMultiStruct::GetStruct(index); }

void MultiStructWnd::DeleteStruct(unsigned long index)
{
    // An index out of range is ignored, which covers the 0xFFFFFFFF of a failed Find.
    if (index < GetCount())
        KMultiStruct::DeleteStruct(index);
}

// Returns the index of the record, or 0xFFFFFFFF. A null handle matches the first record whose
// object has no window.
unsigned long MultiStructWnd::Find(HWND window)
{
    for (unsigned long i = 0; i < GetCount(); i++) {
        MultiStructRec* r = GetRec(i);
        if (r && r->wnd && r->wnd->m_hWnd == window)
            return i;
    }
    return 0xFFFFFFFF;
}

unsigned long MultiStructWnd::Find(WndChild* window)
{
    for (unsigned long i = 0; i < GetCount(); i++) {
        MultiStructRec* r = GetRec(i);
        if (r && r->wnd == window)
            return i;
    }
    return 0xFFFFFFFF;
}

// Drops the records whose object has lost its window. The object is read through its pointer, so
// it must outlive its record or be taken out of the list first.
void MultiStructWnd::DeleteWndNULL()
{
    bool removed = true;
    while (removed) {
        removed = false;
        for (unsigned long i = 0; i < GetCount(); i++) {
            MultiStructRec* r = GetRec(i);
            if (r && r->wnd && !r->wnd->m_hWnd) {
                // Deleting shifts the later indexes, so the scan starts again from the beginning.
                DeleteStruct(i);
                removed = true;
                break;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// WndClientChild

WndClientChild::WndClientChild() : m_hActive(nullptr), m_bMaximized(0) {}

bool WndClientChild::HasChild() { return m_hWnd && GetWindow(m_hWnd, GW_CHILD) != nullptr; }

// Forgets the active window once it is destroyed or has moved to another parent, for example when
// it was docked elsewhere. Methods call this before they rely on m_hActive.
void WndClientChild::Check()
{
    if (m_hActive && (!IsWindow(m_hActive) || GetParent(m_hActive) != m_hWnd))
        m_hActive = nullptr;
}

HWND WndClientChild::GetActiveWindow()
{
    Check();
    return m_hActive;
}

int WndClientChild::IsMaximize()
{
    // An empty client cannot be maximized, so asking also clears a flag left by the last child.
    if (!HasChild())
        m_bMaximized = 0;
    return m_bMaximized;
}

// Sends the message to the parent and waits for the answer. Without a parent the result is 0.
void WndClientChild::PassUp(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    HWND up = m_hWnd ? GetParent(m_hWnd) : nullptr;
    LRESULT r = up ? SendMessageA(up, message, wParam, lParam) : 0;
    if (result)
        *result = r;
}

// Makes a child the active one, or none when window is null. In the maximized state the new child
// takes over the full client area and the previous one is hidden; otherwise the previous child
// just gets an inactive caption.
void WndClientChild::ActivateChild(HWND window)
{
    Check();
    // Null passes on even when nothing is active, so that the maximized state can still be cleared
    // below.
    if (window == m_hActive && window)
        return;
    HWND previous = m_hActive;
    m_hActive = window;
    if (!m_bMaximized) {
        if (previous && IsWindow(previous))
            SendMessageA(previous, WM_NCACTIVATE, FALSE, 0);
    } else if (!window) {
        m_bMaximized = 0;
        // This goes straight to the parent, which lays itself out again without the buttons. Sent
        // to this window instead, the same message would run OnMaximizeChild and set the flag
        // again.
        PassUp(KWM_CHILDMAXIMIZED, 0, 0);
    } else if (IsZoomed(window)) {
        // A window that is already zoomed may still have the size of an earlier client area, so it
        // is fitted by hand.
        RECT cl;
        GetClientRect(m_hWnd, &cl);
        MoveWindow(window, 0, 0, cl.right, cl.bottom, TRUE);
        ShowWindow(window, SW_SHOW);
    } else {
        ShowWindow(window, SW_SHOWMAXIMIZED);
    }
    if (!window)
        return;
    SendMessageA(window, WM_NCACTIVATE, TRUE, 0);
    if (m_hActive && m_bMaximized) {
        // The previous child is hidden after the new one is shown, so the client area is not bare
        // in between.
        if (previous && previous != window && IsWindow(previous))
            ShowWindow(previous, SW_HIDE);
        m_bMaximized = 1;
    }
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetFocus(window);
}

// Hides the siblings and stretches the window over the whole client area. WndProc calls this
// before it tells the parent, whose layout then finds the flag set.
void WndClientChild::OnMaximizeChild(HWND window, SIZE*)
{
    m_bMaximized = 1;
    for (HWND c = GetWindow(m_hWnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (c != window)
            ShowWindow(c, SW_HIDE);
    if (window) {
        RECT cl;
        GetClientRect(m_hWnd, &cl);
        MoveWindow(window, 0, 0, cl.right, cl.bottom, TRUE);
    }
}

// Leaves the maximized state: the children get their frames back, are restored and shown as
// inactive. The active one is then activated and raised last, so it ends on top with an active
// caption. Without an active child nothing changes, not even the flag.
void WndClientChild::RestoreActiveChild(int hide)
{
    Check();
    if (!m_hActive)
        return;
    for (HWND c = GetWindow(m_hWnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        SetWindowLongPtrA(c, GWL_STYLE, GetWindowLongPtrA(c, GWL_STYLE) | WS_OVERLAPPEDWINDOW);
        ShowWindow(c, SW_RESTORE);
        SendMessageA(c, WM_NCACTIVATE, FALSE, 0);
    }
    m_bMaximized = 0;
    if (hide)
        ShowWindow(m_hActive, SW_HIDE);
    SendMessageA(m_hActive, WM_NCACTIVATE, TRUE, 0);
    ShowWindow(m_hActive, SW_RESTORE);
    SetWindowPos(m_hActive, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    if (hide)
        ShowWindow(m_hActive, SW_SHOW);
}

// Closes the active child and activates the first one left in the z-order. When none is left, the
// parent gets KWM_CHILDCLOSED with a null window, which leads MultiWnd to lay itself out again.
void WndClientChild::ActiveDestroy()
{
    Check();
    if (m_hActive)
        DestroyWindow(m_hActive);
    m_hActive = nullptr;
    if (!HasChild()) {
        m_bMaximized = 0;
        PassUp(KWM_CHILDCLOSED, 0, (LPARAM)this);
    }
    ActivateChild(m_hWnd ? GetWindow(m_hWnd, GW_CHILD) : nullptr);
}

void WndClientChild::OnSize(int, SIZE size)
{
    Check();
    // A maximized child has to follow the client area; the others keep their own places.
    if (m_bMaximized && m_hActive)
        MoveWindow(m_hActive, 0, 0, size.cx, size.cy, TRUE);
}

void WndClientChild::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    FillRect(dc, &ps.rcPaint, GetSysColorBrush(COLOR_BTNFACE));
    EndPaint(m_hWnd, &ps);
    if (!HasChild())
        m_bMaximized = 0;
}

void WndClientChild::OnSetFocus(HWND)
{
    Check();
    if (m_hActive)
        SetFocus(m_hActive);
}

// Picks the docking place from the cursor and puts the area to be taken into rect, in screen
// coordinates. For a window from 0, 0 to 900, 600 the lower limit is 400 and a third is 300. Above
// 400, x = 700 gives the right third from 600, x = 450 the centre with the whole window, and x =
// 100 the left third up to 300. Below it, the bottom strip starts at 400. A cursor exactly on a
// dividing line gives KPOS_NONE and leaves rect unchanged.
LRESULT WndClientChild::OnVerifyInsertChild(HWND, RECT* rect)
{
    if (!rect)
        return 0;
    POINT p;
    GetCursorPos(&p);
    RECT w;
    GetWindowRect(m_hWnd, &w);
    float third = (float)(w.right - w.left) / 3.0f;
    int t = w.bottom - (w.bottom - w.top) / 3;
    if (p.y < t) {
        if (p.x > w.left + 2 * third) {
            *rect = w;
            rect->left = (int)(w.left + 2 * third);
            return KPOS_RIGHT;
        }
        if (p.x > w.left + third) {
            *rect = w;
            return KPOS_CENTRE;
        }
        if (p.x < w.left + third) {
            *rect = w;
            rect->right = (int)(w.right - 2 * third);
            return KPOS_LEFT;
        }
    }
    if (p.y > t) {
        *rect = w;
        rect->top = t;
        return KPOS_BOTTOM;
    }
    return KPOS_NONE;
}

// Handles the client's own part of a message before passing it up. KWM_CHILDCMD hands back the
// parent's answer, while KWM_CHILDRECT is answered here without asking the parent.
LRESULT WndClientChild::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT r = 0;
    switch (message) {
    case KWM_CHILDCLOSED:
        ZorbWarnFreed(m_bDestroyed, "WndClientChild");
        PassUp(message, wParam, lParam);
        return 0;
    case KWM_CHILDMAXIMIZED:
        ZorbWarnFreed(m_bDestroyed, "WndClientChild");
        OnMaximizeChild((HWND)wParam, (SIZE*)lParam);
        PassUp(message, wParam, lParam);
        return 0;
    case KWM_CHILDACTIVATE:
        ZorbWarnFreed(m_bDestroyed, "WndClientChild");
        ActivateChild((HWND)wParam);
        PassUp(message, wParam, lParam);
        return 0;
    case KWM_CHILDCMD:
        PassUp(message, wParam, lParam, &r);
        return r;
    case KWM_CHILDRECT:
        return OnVerifyInsertChild((HWND)wParam, (RECT*)lParam);
    case KWM_CHILDTEXT:
        PassUp(message, wParam, lParam);
        return 0;
    // OnPaint fills the background, so erasing it first would just flicker.
    case WM_ERASEBKGND:
        return 1;
    }
    return KWnd::WndProc(message, wParam, lParam);
}

// ---------------------------------------------------------------------------------------------
// ButCloseRestore

ButCloseRestore::ButCloseRestore() : m_hClose(nullptr), m_hRestore(nullptr) {}

// Creates the buttons at 0, 0; OnSize moves them to their places. The result is -1 if either one
// is missing. TTF_SUBCLASS lets the tips watch the mouse over the buttons themselves.
int ButCloseRestore::OnCreate(CREATESTRUCTA*)
{
    DWORD style = WS_CHILD | WS_VISIBLE | BS_FLAT | BS_OWNERDRAW;
    m_hClose = CreateWindowExA(0, "Button", "", style, 0, 0, 13, 13, m_hWnd,
                               (HMENU)(INT_PTR)kCloseBtn, m_hInst, nullptr);
    m_hRestore = CreateWindowExA(0, "Button", "", style, 0, 0, 13, 13, m_hWnd,
                                 (HMENU)(INT_PTR)kRestoreBtn, m_hInst, nullptr);
    char text[64];
    if (m_hClose) {
        ZorbLoadString(ZSTR_CLOSE, text, sizeof text);
        CreateToolTip(m_hInst, m_hClose, text, TTF_SUBCLASS, WS_POPUP | TTS_ALWAYSTIP);
    }
    if (m_hRestore) {
        ZorbLoadString(ZSTR_RESTORE, text, sizeof text);
        CreateToolTip(m_hInst, m_hRestore, text, TTF_SUBCLASS, WS_POPUP | TTS_ALWAYSTIP);
    }
    return (m_hClose && m_hRestore) ? 1 : -1;
}

// Both buttons are 13 pixels square, with the close button at the right. In a strip of 40 by 24
// the close button lands at x = 25 and the restore button at x = 10, both at y = 6, which leaves 2
// pixels between them and at the right edge.
void ButCloseRestore::OnSize(int, SIZE size)
{
    if (m_hClose)
        MoveWindow(m_hClose, size.cx - 15, size.cy / 2 - 6, 13, 13, TRUE);
    if (m_hRestore)
        MoveWindow(m_hRestore, size.cx - 30, size.cy / 2 - 6, 13, 13, TRUE);
}

// Fills area of dc with the skin, or with a plain colour when the style is off or the skin can't
// be drawn. The origin is the position of area within the strip, so the background of a button
// continues that of the strip.
void ButCloseRestore::PaintBackground(HDC dc, RECT area, POINT origin)
{
    bool skinned = false;
    if (IsStyleCtrl(ZSTYLE_CUSTOM)) {
        RECT cl;
        GetClientRect(m_hWnd, &cl);
        // The skin is laid over the whole strip; a button shows the part beneath it.
        HDC mem = DbgCreateCompatibleDC(dc, DBGPOS);
        // The bitmap is made from dc, as a new memory DC would give a monochrome one. The size is
        // at least 1 by 1, even for an empty strip.
        HBITMAP bmp = DbgCreateCompatibleBitmap(dc, cl.right > 0 ? cl.right : 1, cl.bottom > 0 ? cl.bottom : 1, DBGPOS);
        if (mem && bmp) {
            HGDIOBJ old = SelectObject(mem, bmp);
            if (FillBkGrFromFile(mem, 0, 0, cl.right, cl.bottom, "tlbarbk.bmp")) {
                BitBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, mem,
                       origin.x, origin.y, SRCCOPY);
                skinned = true;
            }
            SelectObject(mem, old);
        }
        DbgDeleteDC(mem, DBGPOS);
        DbgDeleteObject(bmp, DBGPOS);
    }
    if (!skinned) {
        HBRUSH b = DbgCreateSolidBrush(ShiftColor(GetStyleColor(15), 20), DBGPOS);
        FillRect(dc, &area, b);
        DbgDeleteObject(b, DBGPOS);
    }
}

void ButCloseRestore::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    RECT cl;
    GetClientRect(m_hWnd, &cl);
    POINT origin = {0, 0};
    PaintBackground(dc, cl, origin);
    HPEN white = DbgCreatePen(PS_SOLID, 1, RGB(255, 255, 255), DBGPOS);
    HPEN face = DbgCreatePen(PS_SOLID, 1, GetStyleColor(15), DBGPOS);
    HGDIOBJ old = SelectObject(dc, white);
    // Two lines close the strip at the bottom: white on the last row but one, the face colour on
    // the last.
    MoveToEx(dc, 0, cl.bottom - 2, nullptr);
    LineTo(dc, cl.right, cl.bottom - 2);
    SelectObject(dc, face);
    MoveToEx(dc, 0, cl.bottom - 1, nullptr);
    LineTo(dc, cl.right, cl.bottom - 1);
    SelectObject(dc, old);
    DbgDeleteObject(white, DBGPOS);
    DbgDeleteObject(face, DBGPOS);
    EndPaint(m_hWnd, &ps);
}

// Draws a button as a raised or sunken box with its sign. Pen a draws the left and top edges and
// pen b the right and bottom ones; pressing darkens a and lightens b.
void ButCloseRestore::DrawButton(DRAWITEMSTRUCT* item)
{
    HDC dc = item->hDC;
    RECT r = item->rcItem;
    bool pressed = (item->itemState & ODS_SELECTED) != 0;
    RECT inParent = r;
    // Both corners are converted from the button to the strip, to find the piece of skin beneath
    // it.
    MapWindowPoints(item->hwndItem, m_hWnd, (POINT*)&inParent, 2);
    POINT origin = {inParent.left, inParent.top};
    PaintBackground(dc, r, origin);
    HPEN a = DbgCreatePen(PS_SOLID, 1, pressed ? RGB(0, 0, 0) : RGB(255, 255, 255), DBGPOS);
    HPEN b = DbgCreatePen(PS_SOLID, 1, pressed ? RGB(255, 255, 255) : RGB(0x80, 0x80, 0x80), DBGPOS);
    HPEN g = DbgCreatePen(PS_SOLID, 1, RGB(0, 0, 0), DBGPOS);
    HGDIOBJ old = SelectObject(dc, a);
    MoveToEx(dc, r.left, r.bottom - 1, nullptr);
    LineTo(dc, r.left, r.top);
    LineTo(dc, r.right - 1, r.top);
    SelectObject(dc, b);
    LineTo(dc, r.right - 1, r.bottom - 1);
    LineTo(dc, r.left, r.bottom - 1);
    SelectObject(dc, g);
    // The sign moves one pixel right and down while pressed: in a 13 by 13 button its centre goes
    // from 6, 6 to 7, 7.
    int d = pressed ? 1 : 0;
    int cx = (r.left + r.right) / 2 + d, cy = (r.top + r.bottom) / 2 + d;
    if (item->hwndItem == m_hClose) {
        // LineTo leaves out its end point, hence the 4 against the 3: from a centre of 6, 6 the
        // first stroke covers 3, 3 to 9, 9.
        MoveToEx(dc, cx - 3, cy - 3, nullptr);
        LineTo(dc, cx + 4, cy + 4);
        MoveToEx(dc, cx + 3, cy - 3, nullptr);
        LineTo(dc, cx - 4, cy + 4);
    } else {
        // The empty brush keeps the second rectangle from painting over the first, so both
        // outlines stay visible.
        HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
        Rectangle(dc, cx - 2, cy - 4, cx + 4, cy + 2);
        Rectangle(dc, cx - 4, cy - 2, cx + 2, cy + 4);
        SelectObject(dc, oldBrush);
    }
    SelectObject(dc, old);
    DbgDeleteObject(a, DBGPOS);
    DbgDeleteObject(b, DBGPOS);
    DbgDeleteObject(g, DBGPOS);
}

LRESULT ButCloseRestore::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_DRAWITEM: {
        DRAWITEMSTRUCT* item = (DRAWITEMSTRUCT*)lParam;
        if (item && (item->hwndItem == m_hClose || item->hwndItem == m_hRestore)) {
            // A change of focus alone draws nothing, but the message still counts as handled.
            if (item->itemAction & (ODA_DRAWENTIRE | ODA_SELECT))
                DrawButton(item);
            return 1;
        }
        break;
    }
    case WM_COMMAND: {
        HWND from = (HWND)lParam;
        // The sender is recognised by its window handle. The parent does the work, as this strip
        // knows nothing of the documents.
        if (m_hParent && from && (from == m_hRestore || from == m_hClose))
            SendMessageA(m_hParent, from == m_hRestore ? KWM_RESTORECHILD : KWM_CLOSECHILD, 0, 0);
        break;
    }
    case WM_ERASEBKGND:
        return 1;
    }
    return KWnd::WndProc(message, wParam, lParam);
}

// ---------------------------------------------------------------------------------------------
// MultiWnd

MultiWnd::MultiWnd() {}

MultiWnd::~MultiWnd() {}

// Fails just when the client area can't be created. Tabs and buttons may be missing, which is why
// other methods test their handles before use.
int MultiWnd::OnCreate(CREATESTRUCTA*)
{
    RECT cl;
    GetClientRect(m_hWnd, &cl);
    if (!m_Client.Create(m_hInst, m_hWnd, WS_CHILD | WS_CLIPCHILDREN, cl, 2, 0))
        return -1;
    ShowWindow(m_Client.m_hWnd, SW_SHOW);
    RECT tabs = MakeRect(0, 0, cl.right, KFRAME_TABS_H);
    m_Tab.Create(m_hInst, m_hWnd, tabs, WS_CHILD | TCS_TOOLTIPS | TCS_FLATBUTTONS);
    if (m_Tab.m_hWnd)
        SetWindowLongPtrA(m_Tab.m_hWnd, GWLP_ID, KFRAME_TABS_ID);
    // The button strip stays hidden here; OnSize shows it when a document is maximized.
    if (m_Buttons.Create(m_hInst, m_hWnd, WS_CHILD, tabs, 0, 0) && m_Tab.m_hWnd)
        ShowWindow(m_Tab.m_hWnd, SW_SHOW);
    return 0;
}

// Puts the tabs on top and the client area below them. While a document is maximized, the tabs
// give up KFRAME_BUTTONS_W pixels at the right for the buttons, which stand in for those of its
// caption.
void MultiWnd::OnSize(int, SIZE size)
{
    if (!m_Client.m_hWnd)
        return;
    int maximized = m_Client.IsMaximize();
    if (maximized) {
        if (m_Tab.m_hWnd)
            MoveWindow(m_Tab.m_hWnd, 0, 0, size.cx - KFRAME_BUTTONS_W, KFRAME_TABS_H, TRUE);
        if (m_Buttons.m_hWnd) {
            MoveWindow(m_Buttons.m_hWnd, size.cx - KFRAME_BUTTONS_W, 0, KFRAME_BUTTONS_W, KFRAME_TABS_H, TRUE);
            ShowWindow(m_Buttons.m_hWnd, SW_SHOW);
        }
    } else {
        if (m_Tab.m_hWnd)
            MoveWindow(m_Tab.m_hWnd, 0, 0, size.cx, KFRAME_TABS_H, TRUE);
        if (m_Buttons.m_hWnd)
            ShowWindow(m_Buttons.m_hWnd, SW_HIDE);
    }
    MoveWindow(m_Client.m_hWnd, 0, KFRAME_TABS_H, size.cx, size.cy - KFRAME_TABS_H, TRUE);
}

// Repeats the layout at the present size, for changes of the maximized state that bring no
// WM_SIZE.
void MultiWnd::Relayout()
{
    RECT cl;
    GetClientRect(m_hWnd, &cl);
    SIZE size = {cl.right, cl.bottom};
    OnSize(SIZE_RESTORED, size);
}

void MultiWnd::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    FillRect(dc, &ps.rcPaint, GetSysColorBrush(COLOR_BTNFACE));
    EndPaint(m_hWnd, &ps);
}

void MultiWnd::OnSetFocus(HWND)
{
    if (m_Client.m_hWnd)
        SetFocus(m_Client.m_hWnd);
}

// Adds a document, creating its window or moving an existing one into the client area, and returns
// its handle. The result is null for a null object, a missing client area, a failed creation, or a
// document already listed with a live window.
HWND MultiWnd::AddChild(WndChild* window)
{
    m_List.DeleteWndNULL();
    if (!window || !m_Client.m_hWnd)
        return nullptr;
    unsigned long known = m_List.Find(window);
    if (known != 0xFFFFFFFF && window->m_hWnd && IsWindow(window->m_hWnd))
        return nullptr;
    MultiStructRec rec;
    memset(&rec, 0, sizeof rec);
    rec.wnd = window;
    RECT cl;
    GetClientRect(m_Client.m_hWnd, &cl);
    int x = 0, y = 0;
    int dx = GetSystemMetrics(SM_CXSIZE) + GetSystemMetrics(SM_CXDRAG);
    int dy = GetSystemMetrics(SM_CYSIZE) + GetSystemMetrics(SM_CYDRAG);
    // Takes one cascade step for each listed document and returns to the corner when 250 by 150
    // pixels no longer fit. With steps of 40 and 30 in a client area of 400 by 300, the fourth
    // step reaches x = 160, and 410 is past the edge, so the fifth document starts at 0, 0.
    for (unsigned long i = 0; i < m_List.GetCount(); i++) {
        x += dx;
        y += dy;
        if (x + 250 > cl.right || y + 150 > cl.bottom)
            x = y = 0;
    }
    RECT r = MakeRect(x, y, x + 250, y + 250);
    if (window->m_hWnd && IsWindow(window->m_hWnd)) {
        MoveWindow(window->m_hWnd, r.left, r.top, 250, 250, FALSE);
        SetParent(window->m_hWnd, m_Client.m_hWnd);
    } else if (!window->Create(m_hInst, m_Client.m_hWnd,
                               WS_CHILD | WS_CLIPSIBLINGS | WS_OVERLAPPEDWINDOW, r, 0, 0)) {
        return nullptr;
    }
    HWND h = window->m_hWnd;
    // GetWindowPlacement needs the length set beforehand. OnInsertChild uses this placement when
    // the window is put back in the centre.
    rec.place.length = sizeof rec.place;
    GetWindowPlacement(h, &rec.place);
    // A record left from a window that no longer exists is replaced, so the object is not listed
    // twice.
    if (known != 0xFFFFFFFF)
        m_List.DeleteStruct(known);
    m_List.AddStruct(&rec);
    window->SetDockRoot(GetParent(m_hWnd));
    // The address of the object is passed where a position is expected. As long as it equals no
    // KPOS value, the call just adds the tab, which must exist before it is selected below.
    OnInsertChild(h, (LONG_PTR)window);
    m_Client.ActivateChild(h);
    if (m_Tab.m_hWnd)
        m_Tab.SelectItemParam((LONG_PTR)h);
    return h;
}

// Places a window by its position code. The side positions belong to the parent, whose answer is
// returned. The centre brings a window back into the client area, and other codes just add a tab.
// The result is 0 when there is no window or it is already in the client area, and 1 once the tab
// is requested.
LRESULT MultiWnd::OnInsertChild(HWND window, LONG_PTR code)
{
    if (code == KPOS_LEFT || code == KPOS_RIGHT || code == KPOS_BOTTOM) {
        HWND up = GetParent(m_hWnd);
        return up ? SendMessageA(up, KWM_CHILDCMD, (WPARAM)window, code) : 0;
    }
    if (!window)
        return 0;
    if (code == KPOS_CENTRE) {
        if (GetParent(window) == m_Client.m_hWnd)
            return 0;
        SetParent(window, m_Client.m_hWnd);
        SetWindowLongPtrA(window, GWL_STYLE, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_OVERLAPPEDWINDOW);
        unsigned long i = m_List.Find(window);
        if (i != 0xFFFFFFFF)
            SetWindowPlacement(window, &m_List.GetRec(i)->place);
        // A changed frame style takes effect after SWP_FRAMECHANGED; the other flags keep place,
        // size and order.
        SetWindowPos(window, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    }
    char text[256];
    text[0] = 0;
    GetWindowTextA(window, text, 255);
    char image[MAX_PATH];
    // The window may write the path of its tab image here. Starting with an empty text covers
    // windows that don't answer, and the last byte is closed in case the answer fills the buffer.
    image[0] = 0;
    SendMessageA(window, KWM_GETTABIMAGE, (WPARAM)image, MAX_PATH);
    image[MAX_PATH - 1] = 0;
    if (m_Tab.m_hWnd)
        m_Tab.AddItem(text, window, image);
    SetParent(window, m_Client.m_hWnd);
    return 1;
}

// Removes the tab of a closed document and activates the one on the first remaining tab. A null
// window comes from ActiveDestroy when the last document has gone.
void MultiWnd::OnDestroyChild(HWND window)
{
    if (window) {
        if (m_Tab.m_hWnd) {
            m_Tab.DeleteItemParam((LONG_PTR)window);
            HWND first = (HWND)m_Tab.GetParamItem(0);
            if (first) {
                m_Client.ActivateChild(first);
                m_Tab.SelectItemParam((LONG_PTR)first);
            }
        }
        // IsMaximize clears the flag once the client area is empty, so closing the last maximized
        // document also leads to a layout without the buttons.
        if (!m_Client.IsMaximize())
            Relayout();
        return;
    }
    if (m_Tab.m_hWnd)
        m_Tab.DeleteItemParam(0);
    Relayout();
}

// Brings the tab in line with the newly active document and gives its title to the parent of this
// window's parent. Without a document that title becomes empty.
void MultiWnd::OnActivateChild(HWND window)
{
    if (m_Tab.m_hWnd)
        m_Tab.SelectItemParam((LONG_PTR)window);
    char text[256];
    text[0] = 0;
    if (window)
        GetWindowTextA(window, text, 255);
    HWND parent = m_hParent;
    HWND grand = parent ? GetParent(parent) : nullptr;
    if (grand)
        SetWindowTextA(grand, text);
    if (window)
        ShowWindow(window, SW_SHOW);
}

void MultiWnd::OnMaximizeChild() { Relayout(); }

void MultiWnd::OnRestoreActivChild()
{
    // The restore clears the maximized flag, so it has to come before the layout that reads it.
    m_Client.RestoreActiveChild(0);
    Relayout();
}

void MultiWnd::OnSetTextChild(HWND window, char* text)
{
    if (m_Tab.m_hWnd)
        m_Tab.SetItemText((LONG_PTR)window, text);
}

// Restores the documents first, as a maximized one keeps its siblings hidden.
void MultiWnd::TileWin(int how)
{
    m_Client.RestoreActiveChild(0);
    TileWindows(m_Client.m_hWnd, how, nullptr, 0, nullptr);
    // RestoreActiveChild returns early without an active document, so the flag of an empty client
    // area is cleared here.
    if (!GetWindow(m_Client.m_hWnd, GW_CHILD))
        m_Client.m_bMaximized = 0;
    Relayout();
}

void MultiWnd::CascadeWin()
{
    m_Client.RestoreActiveChild(0);
    // Disabled documents are left where they are.
    CascadeWindows(m_Client.m_hWnd, MDITILE_SKIPDISABLED, nullptr, 0, nullptr);
    if (!GetWindow(m_Client.m_hWnd, GW_CHILD))
        m_Client.m_bMaximized = 0;
    Relayout();
}

HWND MultiWnd::GetActiveWindow() { return m_Client.GetActiveWindow(); }

void MultiWnd::SetActiveWindow(HWND window)
{
    m_Client.ActivateChild(window);
    if (m_Tab.m_hWnd)
        m_Tab.SelectItemParam((LONG_PTR)window);
}

LRESULT MultiWnd::OnNotify(int id, NMHDR* header)
{
    if (!header || !m_Tab.m_hWnd)
        return 0;
    // This comes before the test of id, because the request is sent by the tooltip window and not
    // by the tab control.
    if (header->code == TTN_NEEDTEXTA) {
        ((NMTTDISPINFOA*)header)->lpszText = TabTip();
        return 0;
    }
    if (id != KFRAME_TABS_ID)
        return 0;
    if (header->code == (UINT)TCN_SELCHANGE) {
        int sel = (int)SendMessageA(m_Tab.m_hWnd, TCM_GETCURSEL, 0, 0);
        // The parameter of a tab is the handle of its document window, as AddItem was given it.
        HWND w = (HWND)m_Tab.GetParamItem(sel);
        if (w)
            m_Client.ActivateChild(w);
    } else if (header->code == (UINT)NM_RCLICK) {
        // A right click works on the tab under the mouse, which need not be the selected one.
        HWND w = (HWND)m_Tab.GetParamItem(TabUnderCursor());
        if (w)
            SendMessageA(w, KWM_SHOWMOVEMENU, (WPARAM)m_hWnd, 0);
    }
    return 0;
}

// The tab under the mouse, or -1.
int MultiWnd::TabUnderCursor()
{
    POINT p;
    GetCursorPos(&p);
    ScreenToClient(m_Tab.m_hWnd, &p);
    TCHITTESTINFO hit = {p, 0};
    return (int)SendMessageA(m_Tab.m_hWnd, TCM_HITTEST, 0, (LPARAM)&hit);
}

// The tip of the tab under the mouse: its document's full title (kept until the next tip).
char* MultiWnd::TabTip()
{
    static char s_tip[256];
    int index = TabUnderCursor();
    TCITEMA item;
    memset(&item, 0, sizeof item);
    item.mask = TCIF_TEXT | TCIF_PARAM;
    item.pszText = s_tip;
    item.cchTextMax = 255;
    s_tip[0] = 0;
    // The tab's own text arrives first and is replaced by the window title, which may be longer.
    // Outside the tabs the tip stays empty.
    if (index >= 0 && SendMessageA(m_Tab.m_hWnd, TCM_GETITEMA, index, (LPARAM)&item) && item.lParam)
        GetWindowTextA((HWND)item.lParam, s_tip, 255);
    return s_tip;
}

// Receives what the client area passes up and what the button strip sends. The answer of
// OnInsertChild goes back to the sender, so it travels down through the client area to the
// document.
LRESULT MultiWnd::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case KWM_CHILDCLOSED:
        ZorbWarnFreed(m_bDestroyed, "MultiWnd");
        OnDestroyChild((HWND)wParam);
        return 0;
    case KWM_CHILDMAXIMIZED:
        ZorbWarnFreed(m_bDestroyed, "MultiWnd");
        OnMaximizeChild();
        return 0;
    case KWM_CHILDACTIVATE:
        ZorbWarnFreed(m_bDestroyed, "MultiWnd");
        OnActivateChild((HWND)wParam);
        return 0;
    case KWM_RESTORECHILD:
        OnRestoreActivChild();
        return 0;
    case KWM_CLOSECHILD:
        m_Client.ActiveDestroy();
        return 0;
    case KWM_CHILDCMD:
    case KWM_CHILDCMD2:
        ZorbWarnFreed(m_bDestroyed, "MultiWnd");
        return OnInsertChild((HWND)wParam, (LONG_PTR)lParam);
    case KWM_CHILDTEXT:
        OnSetTextChild((HWND)wParam, (char*)lParam);
        return 0;
    case WM_TIMER:
        return 0;
    case WM_ERASEBKGND:
        return 1;
    }
    return KWnd::WndProc(message, wParam, lParam);
}

// ---------------------------------------------------------------------------------------------
// MainMultiWnd

MainMultiWnd::MainMultiWnd() : m_bQuitOnDestroy(true) {}

MainMultiWnd::~MainMultiWnd() {}

// Builds the window from the outside in: the row splitter, the main splitter within it, then the
// centre panel. The panels are shown in the reverse order, so the inner ones are ready when the
// outermost appears.
int MainMultiWnd::OnCreate(CREATESTRUCTA*)
{
    InitCommonControls();
    RECT none = {0, 0, 0, 0};
    m_HorSpl.Create(m_hInst, m_hWnd, WS_CHILD, KS_ROWS, none, 0);
    m_MainSpl.Create(m_hInst, m_HorSpl.m_hWnd, WS_CHILD, 0, none, 0);
    if (m_MainSpl.m_hWnd) {
        SetWindowTextA(m_MainSpl.m_hWnd, "Левая,центральная,правая панели");
        m_HorSpl.AddWnd(m_MainSpl.m_hWnd, 1);
    }
    if (m_HorSpl.m_hWnd)
        SetWindowLongPtrA(m_HorSpl.m_hWnd, GWLP_ID, KFRAME_HORSPL_ID);
    m_HorSpl.m_nSide = KDOCK_BOTTOM;
    if (m_MainSpl.m_hWnd && m_MultiWnd.Create(m_hInst, m_MainSpl.m_hWnd, WS_CHILD, none, 0, 0)) {
        SetWindowTextA(m_MultiWnd.m_hWnd, "Центральная панель");
        // The call names the base class, so an AddWnd of the splitter's own class is passed over.
        m_MainSpl.KSplitter::AddWnd(m_MultiWnd.m_hWnd, 0);
    }
    if (m_ReBar.Create(m_hInst, m_hWnd))
        SetWindowLongPtrA(m_ReBar.m_hWnd, GWLP_ID, KREBAR_ID);
    if (m_MultiWnd.m_hWnd)
        ShowWindow(m_MultiWnd.m_hWnd, SW_SHOW);
    if (m_MainSpl.m_hWnd)
        ShowWindow(m_MainSpl.m_hWnd, SW_SHOW);
    if (m_HorSpl.m_hWnd)
        ShowWindow(m_HorSpl.m_hWnd, SW_SHOW);
    return 1;
}

// Keeps the bar at its own height and gives the rest to the splitters: with a bar of 28 pixels in
// an area of 800 by 600, they start at y = 28 and are 572 high. A zero width or height, as when
// minimized, moves nothing.
void MainMultiWnd::OnSize(int type, SIZE size)
{
    int barH = 0;
    if (m_ReBar.m_hWnd && size.cx && size.cy) {
        RECT r;
        GetClientRect(m_ReBar.m_hWnd, &r);
        barH = r.bottom;
        // OnNotify passes -3 after the bar has changed its own size; moving the bar again from
        // there could raise the same notification once more.
        if (type != -3)
            MoveWindow(m_ReBar.m_hWnd, 0, 0, size.cx, barH, TRUE);
    }
    if (size.cx && size.cy) {
        if (m_HorSpl.m_hWnd)
            MoveWindow(m_HorSpl.m_hWnd, 0, barH, size.cx, size.cy - barH, TRUE);
    } else {
        SetFocus(GetDesktopWindow());
    }
}

LRESULT MainMultiWnd::OnNotify(int id, NMHDR* header)
{
    if (id != KREBAR_ID || !header)
        return 0;
    if (header->code == (UINT)RBN_CHILDSIZE) {
        RECT cl;
        GetClientRect(m_hWnd, &cl);
        SIZE size = {cl.right, cl.bottom};
        OnSize(-3, size);
        return 0;
    }
    if (header->code == (UINT)NM_CUSTOMDRAW) {
        NMCUSTOMDRAW* cd = (NMCUSTOMDRAW*)header;
        // Without this answer the bar would not ask about its single bands, and the next stage
        // would not come.
        if (cd->dwDrawStage == CDDS_PREPAINT)
            return CDRF_NOTIFYITEMDRAW;
        if (cd->dwDrawStage == CDDS_ITEMPREPAINT) {
            RECT r = cd->rc;
            FillRect(cd->hdc, &r, GetSysColorBrush(COLOR_BTNFACE));
            HPEN pen = DbgCreatePen(PS_SOLID, 1, RGB(0xA0, 0xA0, 0xA0), DBGPOS);
            HGDIOBJ old = SelectObject(cd->hdc, pen);
            // Draws the grip as short lines on every second row. A band from 0 to 28 gets nine of
            // them, from y = 5 to y = 21, each 4 pixels wide.
            for (int y = r.top + 5; y < r.bottom - 6; y += 2) {
                MoveToEx(cd->hdc, r.left + 2, y, nullptr);
                LineTo(cd->hdc, r.left + 6, y);
            }
            SelectObject(cd->hdc, old);
            DbgDeleteObject(pen, DBGPOS);
            return CDRF_SKIPDEFAULT;
        }
    }
    return 0;
}

// Shows the text behind the window's own name, as "name - text", and leaves m_szText as it is.
// With a name of 20 characters the text may have up to 226; a longer one returns 0 and the caption
// stays unchanged.
int MainMultiWnd::OnSetText(char* text)
{
    if (!text)
        return KWnd::OnSetText(text);
    if (strlen(m_szText) + strlen(text) + 10 > 256)
        return 0;
    char caption[300];
    snprintf(caption, sizeof caption, "%s - %s", m_szText, text);
    // The default procedure is called directly, since sending WM_SETTEXT to this window would lead
    // back here.
    return (int)DefWindowProcA(m_hWnd, WM_SETTEXT, 0, (LPARAM)caption);
}

void MainMultiWnd::OnDestroy()
{
    KWnd::OnDestroy();
    // Ends the message loop along with the window, unless m_bQuitOnDestroy has been cleared.
    if (m_bQuitOnDestroy)
        PostQuitMessage(0);
}

HWND MainMultiWnd::AddWnd(WndChild* window)
{
    if (!window)
        return nullptr;
    return m_MultiWnd.AddChild(window);
}
