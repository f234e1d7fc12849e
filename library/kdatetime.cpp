/*
 * Gives a date-time picker a flat look drawn by hand, together with the button at its right edge.
 * The picker wrapper strips the window's own edges, then either attaches the up-down child it
 * finds or creates a button over the right 20 pixels. Both objects keep hover and pressed bits in
 * a state field, and the picker's frame takes its colour from the button's state, so that state
 * must change before a redraw is asked for. In the drop-down style, clicks on the button are
 * turned into presses sent to the picker window.
 */
#include "kdatetime.h"

#include "DebugLog.h"
#include "kownerpaint.h"
#include "ZorbHelpers.h"
#include "ZorbStyle.h"

namespace {

using namespace kpaint;

// LineTo leaves out its end point, so bottom is exclusive. The old pen goes back into the DC
// before the delete, because a pen must not be deleted while it is selected.
void VLine(HDC dc, int x, int top, int bottom, COLORREF colour)
{
    HPEN pen = DbgCreatePen(PS_SOLID, 1, colour, DBGPOS);
    HGDIOBJ op = SelectObject(dc, pen);
    MoveToEx(dc, x, top, nullptr);
    LineTo(dc, x, bottom);
    SelectObject(dc, op);
    DbgDeleteObject(pen, DBGPOS);
}

}  // namespace

// ---- drop button -----------------------------------------------------------------------

KTimeDateCtrlBut::KTimeDateCtrlBut() : state(0), m_pOwner(nullptr) {}

// The owner's window comes first. A button without an owner falls back on its parent window, and
// the result is null when it has no window either, so callers test it.
HWND KTimeDateCtrlBut::Picker() const
{
    if (m_pOwner && m_pOwner->m_hWnd)
        return m_pOwner->m_hWnd;
    return m_hWnd ? GetParent(m_hWnd) : nullptr;
}

bool KTimeDateCtrlBut::PickerUpDown() const
{
    HWND p = Picker();
    return p && (GetWindowLongA(p, GWL_STYLE) & DTS_UPDOWN);
}

// The frame is drawn at once, while the button is only invalidated and repaints with its next
// WM_PAINT. No erase is asked for, since DrawInMem fills the whole client area itself.
void KTimeDateCtrlBut::RedrawPicker()
{
    if (m_pOwner)
        m_pOwner->DrawFrame();
    if (m_hWnd)
        InvalidateRect(m_hWnd, nullptr, FALSE);
}

void KTimeDateCtrlBut::OnFillBkgr(HDC dc, RECT rect) { FillSolid(dc, rect, kWhite); }

void KTimeDateCtrlBut::OnDrawSelect(HDC dc, RECT rect) { FramedRect(dc, rect, kHoverFill, 1); }

void KTimeDateCtrlBut::OnDrawChecked(HDC dc, RECT rect) { FramedRect(dc, rect, kPressFill, 1); }

// Paints the button off screen and hands back the memory DC, with its bitmap in the reference
// parameter. Only the right 13 pixels are the button face: in a client area 20 wide, B runs from 7
// to 20 and the separator line stands at x = 6.
HDC KTimeDateCtrlBut::DrawInMem(HDC dc, HBITMAP& bitmap, RECT R)
{
    HDC mem = MakeMem(dc, R.right - R.left, R.bottom - R.top, bitmap);
    if (!mem)
        return nullptr;
    OnFillBkgr(mem, R);
    RECT B = {R.right - 13, R.top, R.right, R.bottom};
    VLine(mem, B.left - 1, 0, R.bottom, FieldPen(state != 0));
    if (!FillBkGrFromFile(mem, B.left, B.top, B.right, B.bottom, "butcombo.bmp"))
        FillSolid(mem, B, kDropFace);
    bool updown = PickerUpDown();
    int width = B.right - B.left, height = B.bottom - B.top;
    // An up-down has two halves, and the cursor position at paint time, not the point of the
    // press, decides which one looks pressed. The other half gets the hover look.
    if ((state & KTD_PRESSED) && updown) {
        POINT cur;
        GetCursorPos(&cur);
        ScreenToClient(m_hWnd, &cur);
        RECT upper = {B.left, B.top, B.right, B.top + height / 2};
        RECT lower = {B.left, B.top + height / 2, B.right, B.bottom};
        if (cur.y < B.bottom / 2) {
            OnDrawChecked(mem, upper);
            OnDrawSelect(mem, lower);
        } else {
            OnDrawChecked(mem, lower);
            OnDrawSelect(mem, upper);
        }
    } else if (state & KTD_PRESSED) {
        OnDrawChecked(mem, B);
    } else if (state & KTD_HOVER) {
        OnDrawSelect(mem, B);
    }
    if (updown) {
        // The up arrow is the down arrow mirrored about y = m / 2. With a face 13 wide and 20 high
        // starting at x = 7, x0 is 9, y0 is 12 and m is 18, so the down arrow spans y 12 to 15 and
        // the up arrow y 6 to 3.
        int x0 = B.left + width / 2 - 4;
        int y0 = B.top + (int)(height / 1.5) - 1;
        int m = 2 * (height / 2 - 1);
        POINT down[] = {{x0, y0}, {x0 + 6, y0}, {x0 + 3, y0 + 3}};
        POINT up[] = {{x0, m - y0}, {x0 + 6, m - y0}, {x0 + 3, m - y0 - 3}};
        BlackTriangle(mem, down);
        BlackTriangle(mem, up);
    } else {
        DropArrow(mem, B);
    }
    return mem;
}

LRESULT KTimeDateCtrlBut::OnPaint()
{
    PaintThroughMem(m_hWnd, [this](HBITMAP& bmp) {
        RECT cr;
        GetClientRect(m_hWnd, &cr);
        HDC wdc = GetWindowDC(m_hWnd);
        HDC mem = DrawInMem(wdc, bmp, cr);
        if (wdc)
            ReleaseDC(m_hWnd, wdc);
        return mem;
    });
    return 1;
}

// TrackMouseEvent reports a single leave and then has to be armed again. The hover bit marks that
// it is armed, so further moves neither arm it again nor repaint until WM_MOUSELEAVE clears the
// state.
void KTimeDateCtrlBut::OnMouseMove(int, POINT)
{
    if (state & KTD_HOVER)
        return;
    state |= KTD_HOVER;
    TRACKMOUSEEVENT tme = {sizeof tme, TME_LEAVE, m_hWnd, 0};
    TrackMouseEvent(&tme);
    RedrawPicker();
}

void KTimeDateCtrlBut::OnLButtonDown(int keys, POINT point)
{
    state |= KTD_PRESSED;
    RedrawPicker();
    HWND picker = Picker();
    if (picker && !PickerUpDown()) {
        // The point is relative to the button and the picker expects its own client coordinates,
        // so it is converted in place before being packed into the message.
        MapWindowPoints(m_hWnd, picker, &point, 1);
        SendMessageA(picker, WM_LBUTTONDOWN, keys, MAKELPARAM(point.x, point.y));
    }
}

void KTimeDateCtrlBut::OnLButtonUp(int keys, POINT point)
{
    // Only the pressed bit goes. If the mouse is still over the button, the hover bit stays and
    // the face returns to its hover look.
    state &= ~KTD_PRESSED;
    RedrawPicker();
    HWND picker = Picker();
    // The picker opens its calendar on a press and holds the mouse while it is open, so the
    // release reaches it as a second press at the release point.
    if (picker && !PickerUpDown()) {
        MapWindowPoints(m_hWnd, picker, &point, 1);
        SendMessageA(picker, WM_LBUTTONDOWN, keys, MAKELPARAM(point.x, point.y));
    }
}

LRESULT KTimeDateCtrlBut::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE: {
        SIZE s = {LOWORD(lParam), HIWORD(lParam)};
        OnSize((int)wParam, s);
        break;
    }
    case WM_MOUSEMOVE: {
        POINT p = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
        OnMouseMove((int)wParam, p);
        break;
    }
    case WM_MOUSELEAVE:
        // This clears the pressed bit as well as hover, so a press dragged off the button stops
        // showing as pressed.
        state = 0;
        RedrawPicker();
        break;
    }
    return KWndCtrl::WndProc(message, wParam, lParam);
}

// ---- picker ----------------------------------------------------------------------------

KTimeDateCtrl::KTimeDateCtrl() : state(0)
{
    button.m_pOwner = this;
}

KTimeDateCtrl::~KTimeDateCtrl()
{
    HWND b = button.m_hWnd;
    // Ownership is worked out before the Detach calls because it needs both window handles.
    bool own = b && m_hWnd && GetParent(b) == m_hWnd &&
               !(GetWindowLongA(m_hWnd, GWL_STYLE) & DTS_UPDOWN);
    button.Detach();
    // The button the wrapper made goes with it; a picker's own up-down child stays.
    if (own && IsWindow(b))
        DestroyWindow(b);
    Detach();
}

void KTimeDateCtrl::OnCreate()
{
    if (!m_hWnd)
        return;
    LONG ex = GetWindowLongA(m_hWnd, GWL_EXSTYLE) & ~(WS_EX_CLIENTEDGE | WS_EX_DLGMODALFRAME);
    SetWindowLongA(m_hWnd, GWL_EXSTYLE, ex);
    SetWindowLongA(m_hWnd, GWL_STYLE, GetWindowLongA(m_hWnd, GWL_STYLE) | WS_CHILD | WS_VISIBLE |
                                          WS_CLIPCHILDREN | WS_BORDER);
    UpdateWindow(m_hWnd);
    RECT wr;
    GetWindowRect(m_hWnd, &wr);
    int w = wr.right - wr.left, h = wr.bottom - wr.top;
    HWND parent = GetParent(m_hWnd);
    // MoveWindow places a child in its parent's client coordinates, so the screen position is
    // converted first.
    POINT at = {wr.left, wr.top};
    if (parent)
        ScreenToClient(parent, &at);
    // Moving once, then back, makes the system recompute the frame.
    MoveWindow(m_hWnd, at.x, at.y, w, h + 1, TRUE);
    MoveWindow(m_hWnd, at.x, at.y, w, h, TRUE);

    HWND child = GetWindow(m_hWnd, GW_CHILD);
    if (child && (GetWindowLongA(m_hWnd, GWL_STYLE) & DTS_UPDOWN))
        button.Attach(child);
    state = 0;
    if (!button.m_hWnd) {
        RECT cr;
        GetClientRect(m_hWnd, &cr);
        // In a client area 120 wide the button starts at x = 100, the same 20-pixel strip that
        // OnSize keeps.
        RECT br = {cr.right - 20, 0, cr.right, cr.bottom};
        button.Create(m_hInst, m_hWnd, WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, br, "Button");
    } else {
        RECT cr;
        GetClientRect(m_hWnd, &cr);
        SIZE s = {cr.right, cr.bottom};
        OnSize(0, s);
    }
}

void KTimeDateCtrl::OnSize(int, SIZE size)
{
    if (button.m_hWnd)
        MoveWindow(button.m_hWnd, size.cx - 20, 0, 20, size.cy, TRUE);
}

LRESULT KTimeDateCtrl::OnPaint() { return 0; }

void KTimeDateCtrl::OnMouseMove(int, POINT)
{
    if (state & KTD_HOVER)
        return;
    state |= KTD_HOVER;
    DrawFrame();
}

void KTimeDateCtrl::OnLButtonDown(int, POINT)
{
    state |= KTD_PRESSED;
    DrawFrame();
}

void KTimeDateCtrl::OnFillBkgr(HDC dc, RECT rect)
{
    if (!FillBkGrFromFile(dc, rect.left, rect.top, rect.right, rect.bottom, "tlbarbk.bmp"))
        FillSolid(dc, rect, kWhite);
}

void KTimeDateCtrl::OnDrawSelect(HDC dc, RECT rect) { FramedRect(dc, rect, kHoverFill, 1); }

void KTimeDateCtrl::OnDrawChecked(HDC dc, RECT rect) { FramedRect(dc, rect, kPressFill, 0); }

// The drop button sits inside the one-pixel border. For a client area 120 by 22, B runs from 106
// to 119 across and from 1 to 21 down.
HDC KTimeDateCtrl::DrawInMem(HBITMAP& bitmap)
{
    RECT R;
    HDC mem = MakeClientMem(m_hWnd, R, bitmap);
    if (!mem)
        return nullptr;
    OnFillBkgr(mem, R);
    FieldFrame(mem, R, (state & 3) != 0, WHITE_BRUSH, true);
    RECT B = {R.right - 14, R.top + 1, R.right - 1, R.bottom - 1};
    DropButton(mem, B, (state & KTD_PRESSED) != 0, (state & KTD_HOVER) != 0,
               [&](const RECT& r) { OnDrawChecked(mem, r); }, [&](const RECT& r) { OnDrawSelect(mem, r); });
    return mem;
}

// A window DC has its origin at the window's outer corner, so the border can be drawn from 0,0.
// The NULL_BRUSH keeps the interior as the picker painted it.
void KTimeDateCtrl::DrawFrame()
{
    if (!m_hWnd)
        return;
    RECT wr;
    GetWindowRect(m_hWnd, &wr);
    HDC dc = GetWindowDC(m_hWnd);
    if (!dc)
        return;
    RECT frame = {0, 0, wr.right - wr.left, wr.bottom - wr.top};
    FieldFrame(dc, frame, (button.state & 3) != 0, NULL_BRUSH, false);
    ReleaseDC(m_hWnd, dc);
}

LRESULT KTimeDateCtrl::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // Returning here keeps the message from the base handler, so no other border is drawn over
    // this one.
    case WM_NCPAINT:
        DrawFrame();
        return 1;
    case WM_MOUSEMOVE: {
        POINT p = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
        OnMouseMove((int)wParam, p);
        break;
    }
    case WM_MOUSELEAVE:
        // Leaving the picker is an everyday move, not an error: no beep.
        state = 0;
        DrawFrame();
        break;
    }
    return KWndCtrl::WndProc(message, wParam, lParam);
}
