/*
 * Runs a document window that can be moved between docking containers, and the outline that is
 * dragged in its place. Document and containers talk only through sent messages: the parent hears
 * of activation, title changes, maximizing and closing. A move takes two steps, KWM_CHILDRECT to
 * ask a container for a place and KWM_CHILDCMD to have the document put there. In a drag the
 * outline's MoveStep takes the first step and remembers target and position, and DockDrag takes
 * the second once the button is up. The move menu takes both steps in OnCommand.
 */
#include "wndchild.h"

#include "framecommon.h"
#include "kmenu.h"

#include <cstring>

// ---------------------------------------------------------------------------------------------
// WndChild

WndChild::WndChild() : m_hDockRoot(nullptr), m_hMenuRequester(nullptr) {}

WndChild::~WndChild() {}

int WndChild::Create(HINSTANCE instance, HWND parent, unsigned long style, RECT rect,
                     unsigned int number, unsigned long menu)
{
    // WS_CLIPCHILDREN keeps the document's own painting from covering its content window.
    return KWnd::Create(instance, parent, style | WS_CLIPCHILDREN, rect, number, menu);
}

// The message is sent, not posted, so the parent has finished with it on return. Callers rely on
// this when they pass pointers to locals, as OnSize does. Without a window or a parent the message
// is dropped.
void WndChild::SendToParent(UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND parent = m_hWnd ? GetParent(m_hWnd) : nullptr;
    if (parent)
        SendMessageA(parent, message, wParam, lParam);
}

LRESULT WndChild::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SETFOCUS: {
        // Focus goes on to the content window, the topmost child. The base class does not see this
        // message.
        HWND child = GetWindow(m_hWnd, GW_CHILD);
        if (child)
            SetFocus(child);
        return 0;
    }
    // Zero means "not placed": a document is no container. DockDrag then restores the old
    // placement, and OnCommand reports nothing to the former parent.
    case KWM_CHILDCMD:
        return 0;
    case WM_NCCALCSIZE:
        ZorbWarnFreed(m_bDestroyed, "WndChild");
        // A maximized document fills the client area without caption or frame.
        if (wParam && IsZoomed(m_hWnd))
            return 0;
        break;
    case WM_NCLBUTTONDOWN:
        ZorbWarnFreed(m_bDestroyed, "WndChild");
        return OnNcButtonDown(wParam, lParam);
    case WM_PARENTNOTIFY: {
        WORD event = LOWORD(wParam);
        // This message also reports child windows being created and destroyed. Those go to the
        // base class; otherwise filling a document with content would activate it.
        if (event == WM_CREATE || event == WM_DESTROY)
            break;
        // A click in a content window activates the document.
        SendToParent(KWM_CHILDACTIVATE, (WPARAM)m_hWnd, 0);
        return 0;
    }
    case KWM_GETSHORTTEXT:
        OnGetShortText((char*)wParam, (int)lParam);
        return 0;
    case KWM_PRINTCHILD: {
        HWND child = GetWindow(m_hWnd, GW_CHILD);
        return child ? SendMessageA(child, KWM_PRINTCHILD, wParam, lParam) : 0;
    }
    case KWM_SHOWMOVEMENU:
        m_hMenuRequester = (HWND)wParam;
        ShowMoveMenu();
        return 0;
    }
    return KWnd::WndProc(message, wParam, lParam);
}

void WndChild::OnGetShortText(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return;
    // Emptied first, so the caller finds a valid string even when there is no window or no title.
    buffer[0] = 0;
    if (m_hWnd)
        GetWindowTextA(m_hWnd, buffer, size);
}

void WndChild::ChildSetPos(int position)
{
    if (!m_hWnd)
        return;
    // Asks the ancestors from the inside out and stops at the first that answers non-zero, so the
    // nearest container able to take the position wins.
    for (HWND w = GetParent(m_hWnd); w; w = GetParent(w))
        if (SendMessageA(w, KWM_CHILDSETPOS, (WPARAM)m_hWnd, position))
            return;
}

int WndChild::GetMainWndType(int kind)
{
    UINT message;
    if (kind == 1)
        message = KWM_GETMAINTYPE;
    else if (kind == 2)
        message = KWM_GETMAINPOS;
    else
        return 0;
    if (!m_hWnd)
        return 0;
    // Same climb as in ChildSetPos. Zero stands for "no answer", so an ancestor cannot report zero
    // as its type or position: the search would go on past it.
    for (HWND w = GetParent(m_hWnd); w; w = GetParent(w)) {
        int answer = (int)SendMessageA(w, message, (WPARAM)m_hWnd, 0);
        if (answer)
            return answer;
    }
    return 0;
}

void WndChild::OnSetFocus(HWND) { SendToParent(KWM_CHILDACTIVATE, (WPARAM)m_hWnd, 0); }

void WndChild::OnLButtonDown(int, POINT) { SendToParent(KWM_CHILDACTIVATE, (WPARAM)m_hWnd, 0); }

void WndChild::OnDestroy()
{
    // Handle and parent are read before the base class handles the destruction, so the notice does
    // not depend on what that leaves in m_hWnd.
    HWND self = m_hWnd;
    HWND parent = self ? GetParent(self) : nullptr;
    KWnd::OnDestroy();
    if (parent)
        SendMessageA(parent, KWM_CHILDCLOSED, (WPARAM)self, (LPARAM)this);
}

void WndChild::OnSize(int type, SIZE size)
{
    // The address is that of this call's own parameter, so the parent may use it only while
    // handling the message.
    if (type == SIZE_MAXIMIZED)
        SendToParent(KWM_CHILDMAXIMIZED, (WPARAM)m_hWnd, (LPARAM)&size);
}

int WndChild::OnSetText(char* text)
{
    // The base class sets the text first, so the redrawn caption and a parent that asks for the
    // title both get the new one. RDW_FRAME has an effect only together with RDW_INVALIDATE.
    int r = KWnd::OnSetText(text);
    RedrawWindow(m_hWnd, nullptr, nullptr, RDW_FRAME | RDW_ALLCHILDREN | RDW_ERASE | RDW_INVALIDATE);
    SendToParent(KWM_CHILDTEXT, (WPARAM)m_hWnd, (LPARAM)text);
    return r;
}

void WndChild::OnCommand(unsigned short, unsigned short id, HWND)
{
    if (id < KPOS_LEFT || id > KPOS_BOTTOM)
        return;
    // The move menu asks the remembered container, which passes what it cannot place itself.
    HWND container = m_hParent;
    if (!container || !IsWindow(container))
        return;
    RECT rect;
    GetWindowRect(container, &rect);
    // The container must first agree to a place for the document. A zero answer ends the command
    // before anything has moved.
    if (!SendMessageA(container, KWM_CHILDRECT, (WPARAM)m_hWnd, (LPARAM)&rect))
        return;
    // Read before the command, because placing the document may give it another parent; the notice
    // must go to the one it left.
    HWND former = GetParent(m_hWnd);
    if (SendMessageA(container, KWM_CHILDCMD, (WPARAM)m_hWnd, id) && former)
        SendMessageA(former, KWM_CHILDCLOSED, (WPARAM)m_hWnd, 0);
}

void WndChild::ShowMoveMenu()
{
    char text[256];
    KMenu menu, positions;
    static const unsigned kItems[4] = {ZSTR_LEFTPANEL, ZSTR_CENTREPANEL, ZSTR_RIGHTPANEL,
                                       ZSTR_BOTTOMPANEL};
    // Command ids are KPOS_LEFT + i, so the order of kItems must follow the KPOS values. OnCommand
    // accepts just the range from KPOS_LEFT to KPOS_BOTTOM.
    for (int i = 0; i < 4; i++) {
        ZorbLoadString(kItems[i], text, sizeof text);
        positions.AppendMenuA(0, (unsigned long)(KPOS_LEFT + i), text, nullptr, nullptr);
    }
    ZorbLoadString(ZSTR_MOVE, text, sizeof text);
    menu.AppendMenuA(0, (unsigned long)-1, text, &positions, nullptr);
    menu.TrackPopupMenu(m_hInst, m_hWnd);
}

// A press on the caption starts the docking drag. With Ctrl held, or on another part of the frame,
// the document is activated and the press goes to the base class as usual.
LRESULT WndChild::OnNcButtonDown(WPARAM hitTest, LPARAM point)
{
    if (hitTest != HTCAPTION) {
        SendToParent(KWM_CHILDACTIVATE, (WPARAM)m_hWnd, 0);
        return KWnd::WndProc(WM_NCLBUTTONDOWN, hitTest, point);
    }
    // The key state of the press itself decides, read once.
    bool ctrl = GetKeyState(VK_CONTROL) < 0;
    SendToParent(KWM_CHILDACTIVATE, (WPARAM)m_hWnd, 0);
    if (ctrl)
        return KWnd::WndProc(WM_NCLBUTTONDOWN, hitTest, point);
    DockDrag();
    // The drag runs a message loop of its own, in which the window can be destroyed.
    if (!m_hWnd)
        return 0;
    SendToParent(KWM_CHILDACTIVATE, (WPARAM)m_hWnd, 0);
    // The drag ended with the button's release: a press the system would act on is over.
    if (GetKeyState(VK_LBUTTON) < 0)
        return KWnd::WndProc(WM_NCLBUTTONDOWN, hitTest, point);
    return 0;
}

// Drags an outline instead of the document, which stays where it is until a container accepts it.
// Without a live dock root nothing happens.
void WndChild::DockDrag()
{
    HWND root = m_hDockRoot;
    if (!root || !IsWindow(root))
        return;
    SendMessageA(root, KWM_CHILDDRAGSTART, 0, 0);
    WINDOWPLACEMENT placement;
    memset(&placement, 0, sizeof placement);
    placement.length = sizeof placement;
    GetWindowPlacement(m_hWnd, &placement);

    MoveObrazChildWnd outline;
    // Both are kept in screen coordinates: MoveStep derives the outline's first position from
    // them.
    GetWindowRect(m_hWnd, &outline.m_rcStart);
    GetCursorPos(&outline.m_ptStart);
    // The outline starts over the document itself, in the dock root's coordinates.
    RECT start = outline.m_rcStart;
    MapWindowPoints(HWND_DESKTOP, root, (POINT*)&start, 2);
    if (!outline.Create(m_hInst, root, WS_CHILD | WS_OVERLAPPEDWINDOW, start, 0, 0))
        return;
    SetParent(outline.m_hWnd, root);
    SetWindowPos(outline.m_hWnd, HWND_TOP, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    POINT cursor;
    GetCursorPos(&cursor);
    // This press on the caption makes the system run its move loop, which returns only when the
    // move is over. Meanwhile OnMoving and MoveStep fill m_hTarget and m_nPosition, read below.
    DefWindowProcA(outline.m_hWnd, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));

    HWND former = GetParent(m_hWnd);
    ShowWindow(outline.m_hWnd, SW_HIDE);
    SetParent(outline.m_hWnd, former);
    LRESULT placed = 0;
    // The target was noted during the loop and may have been destroyed since, hence the second
    // check.
    if (outline.m_hTarget && IsWindow(outline.m_hTarget))
        placed = SendMessageA(outline.m_hTarget, KWM_CHILDCMD, (WPARAM)m_hWnd, outline.m_nPosition);
    if (placed > 0) {
        if (former)
            SendMessageA(former, KWM_CHILDCLOSED, (WPARAM)m_hWnd, (LPARAM)this);
        // OnCommand sends its requests to m_hParent, so it has to follow the document to its new
        // container.
        m_hParent = GetParent(m_hWnd);
    } else {
        SetWindowPlacement(m_hWnd, &placement);
    }
    DestroyWindow(outline.m_hWnd);
}

// ---------------------------------------------------------------------------------------------
// MoveObrazChildWnd

MoveObrazChildWnd::MoveObrazChildWnd()
    : m_hTarget(nullptr), m_nPosition(0), m_bFirstMove(true), m_bFullDrag(FALSE)
{
    SetRect(&m_rcStart, 0, 0, 0, 0);
    m_ptStart.x = m_ptStart.y = 0;
}

int MoveObrazChildWnd::OnCreate(CREATESTRUCTA* cs)
{
    m_bFirstMove = true;
    m_nPosition = 0;
    // Only read: the user's setting is the user's, and the outline looks right either way
    // (the system moves the empty outline, or draws a frame for it).
    m_bFullDrag = FALSE;
    SystemParametersInfoA(SPI_GETDRAGFULLWINDOWS, 0, &m_bFullDrag, 0);
    return KWnd::OnCreate(cs);
}

void MoveObrazChildWnd::OnDestroy() { KWnd::OnDestroy(); }

// Answering HTTRANSPARENT makes WindowFromPoint look through the outline. Otherwise MoveStep would
// find the outline itself under the cursor and never reach a container.
LRESULT MoveObrazChildWnd::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The cursor must find the containers beneath the outline.
    if (message == WM_NCHITTEST)
        return HTTRANSPARENT;
    return KWnd::WndProc(message, wParam, lParam);
}

void MoveObrazChildWnd::OnMoving(RECT* rect)
{
    if (!rect)
        return;
    // MoveStep works in screen coordinates. For a child window the rectangle is converted on the
    // way in and back again on the way out.
    HWND parent = (GetWindowLongPtrA(m_hWnd, GWL_STYLE) & WS_CHILD) ? GetParent(m_hWnd) : nullptr;
    RECT screen = *rect;
    if (parent)
        MapWindowPoints(parent, HWND_DESKTOP, (POINT*)&screen, 2);
    MoveStep(&screen);
    if (parent)
        MapWindowPoints(HWND_DESKTOP, parent, (POINT*)&screen, 2);
    *rect = screen;
}

void MoveObrazChildWnd::MoveStep(RECT* rect)
{
    POINT cursor;
    GetCursorPos(&cursor);
    if (m_bFirstMove) {
        m_bFirstMove = false;
        *rect = m_rcStart;
        // The first step sets the rectangle from the start values: with the press at (100, 50) and
        // the cursor now at (110, 45), it is m_rcStart moved by 10 and -5.
        OffsetRect(rect, cursor.x - m_ptStart.x, cursor.y - m_ptStart.y);
        Sleep(0);
    }
    HWND under = WindowFromPoint(cursor);
    if (!under || under == m_hWnd)
        return;
    RECT area;
    GetWindowRect(under, &area);
    // The container gets its own window rectangle and may replace it with the place it offers. A
    // non-zero answer is the position code; the outline then snaps to that area, and DockDrag
    // later hands the code back with KWM_CHILDCMD.
    LRESULT code = SendMessageA(under, KWM_CHILDRECT, (WPARAM)m_hWnd, (LPARAM)&area);
    if (!code)
        return;
    *rect = area;
    m_hTarget = under;
    m_nPosition = (int)code;
}
