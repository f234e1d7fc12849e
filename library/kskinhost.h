// What the custom look does alike in the window base and the control base. Both keep the same
// scroll state (m_hWnd, m_nGrab, m_nDrag, m_bRedrawOff) and the same virtual hooks (LockPaint,
// RedrawScroll, OnNcLButDown), so one template serves either. What differs is where a message
// goes once the base has done its part: to DefWindowProc for a window, to the control's own
// procedure for a wrapped control; the caller says so with a pass-on function.
#pragma once

#include <windows.h>

#include "kwnd.h"
#include "kskinbar.h"
#include "ZorbStyle.h"

namespace skinhost {

// Mouse message coordinates are signed: a point left of or above the window is negative.
inline POINT PointFrom(LPARAM lParam)
{
    POINT p = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
    return p;
}

// One scroll command the way a click on a bar arrow or track gives it: the step, then its end.
inline void SendScroll(HWND hwnd, UINT message, int code)
{
    SendMessageA(hwnd, message, code, 0);
    SendMessageA(hwnd, message, SB_ENDSCROLL, 0);
}

// A left click in the non-client area: an arrow or a track part becomes a scroll command (the
// vertical ones through sendVertical, which the control base wraps in a redraw pause), a thumb
// starts a drag. 1 when the custom bars took the click, 0 when they were not hit.
template <class W>
int NcClick(W& w, void (*sendVertical)(HWND hwnd, int code))
{
    if (!IsStyleCtrl(ZSTYLE_CUSTOM) || !w.m_hWnd)
        return 0;
    HWND hwnd = w.m_hWnd;
    POINT cur;
    GetCursorPos(&cur);
    int grab = 0;
    SCROLLINFO si;
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    skinbar::Part part = skinbar::HitTest(hwnd, cur, &grab);
    switch (part) {
    case skinbar::None:
        return 0;
    case skinbar::LineUp:
        // At the top there is nothing to scroll to.
        if (GetScrollInfo(hwnd, SB_VERT, &si) && si.nPos > si.nMin)
            sendVertical(hwnd, SB_LINEUP);
        return 1;
    case skinbar::LineDown:
        if (GetScrollInfo(hwnd, SB_VERT, &si))
            sendVertical(hwnd, SB_LINEDOWN);
        return 1;
    case skinbar::PageUp:
        sendVertical(hwnd, SB_PAGEUP);
        return 1;
    case skinbar::PageDown:
        sendVertical(hwnd, SB_PAGEDOWN);
        return 1;
    case skinbar::ThumbV:
    case skinbar::ThumbH:
        w.m_nGrab = grab;
        SetCapture(hwnd);
        w.LockPaint();
        w.m_nDrag = part == skinbar::ThumbV ? 2 : 1;
        return 1;
    case skinbar::LineLeft:
    case skinbar::LineRight:
    case skinbar::PageLeft:
    case skinbar::PageRight: {
        // In the order of the parts.
        static const int codes[] = {SB_LINELEFT, SB_LINERIGHT, SB_PAGELEFT, SB_PAGERIGHT};
        SendScroll(hwnd, WM_HSCROLL, codes[part - skinbar::LineLeft]);
        return 1;
    }
    }
    return 0;
}

// The point a thumb drag follows: the cursor less the grab offset along the dragged bar.
template <class W>
POINT DragPoint(const W& w, POINT cursor)
{
    POINT pt = cursor;
    if (w.m_nDrag == 2)
        pt.y -= w.m_nGrab;
    else
        pt.x -= w.m_nGrab;
    return pt;
}

// The end of a thumb drag: the capture goes and the bars are drawn at rest.
template <class W>
void EndDrag(W& w)
{
    ReleaseCapture();
    w.RedrawScroll();
    w.m_nDrag = 0;
}

// Draws the custom bars with the window's DC; 1 when a bar was drawn. Nothing is drawn while the
// window's redraw is off.
template <class W>
int RedrawBars(const W& w)
{
    if (!IsStyleCtrl(ZSTYLE_CUSTOM) || w.m_bRedrawOff || !w.m_hWnd)
        return 0;
    HDC dc = GetWindowDC(w.m_hWnd);
    if (!dc)
        return 0;
    int drawn = skinbar::Paint(w.m_hWnd, dc, (int)w.m_nDrag) ? 1 : 0;
    ReleaseDC(w.m_hWnd, dc);
    return drawn;
}

// The custom-look messages both bases answer alike; true with the answer in *result, false for a
// message the caller handles itself. passOn() gives the message to the default processing.
template <class W, class PassOn>
bool CommonMessage(W& w, UINT message, WPARAM wParam, LPARAM lParam, PassOn passOn,
                   LRESULT* result)
{
    switch (message) {
    case WM_SETREDRAW:
        w.m_bRedrawOff = wParam == 0;
        *result = passOn();
        return true;
    case WM_NCHITTEST:
    case WM_NCMOUSELEAVE:
    case KWM_SCROLLCHANGED:
        w.RedrawScroll();
        *result = passOn();
        return true;
    case WM_NCMOUSEMOVE:
        skinbar::TrackNcLeave(w.m_hWnd);
        *result = passOn();
        return true;
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
        if (w.OnNcLButDown((unsigned long)wParam, PointFrom(lParam)))
            *result = 1;
        else
            *result = passOn();
        return true;
    }
    return false;
}

}  // namespace skinhost
