/*
 * Paints push buttons and check boxes in the custom look over the system's own button control and
 * tracks hover, press and check itself. Mouse messages go from WndProc through LookMouse to the
 * handlers, which change the flags in state and call ReDraw. WM_PAINT and ReDraw share Paint,
 * which copies the picture built by DrawInMem to the screen. The check value lives in checkState:
 * Attach reads it from the control, and BM_GETCHECK is answered from it afterwards. With lookOn
 * other than 1 the handlers return early and the control keeps its own drawing and mouse handling.
 */
#include "kbutton.h"

#include <string.h>

#include "DebugLog.h"
#include "kownerpaint.h"
#include "ZorbHelpers.h"
#include "ZorbStyle.h"

namespace {

using namespace kpaint;

}  // namespace

KButton::KButton() : lookOn(IsStyleCtrl(ZSTYLE_CUSTOM) ? 1 : 0), state(0), checkState(0) {}

int KButton::Attach(HWND control)
{
    // Asked before the base attaches: once messages arrive at WndProc, BM_GETCHECK is answered
    // from checkState and the control's own value can no longer be read this way.
    if (control && !m_hWnd)
        checkState = (int)SendMessageA(control, BM_GETCHECK, 0, 0);
    return KWndCtrl::Attach(control);
}

void KButton::OnCreate()
{
    if (lookOn != 1 || !m_hWnd)
        return;
    state = 0;
    LONG style = GetWindowLongA(m_hWnd, GWL_STYLE);
    RECT wr;
    GetWindowRect(m_hWnd, &wr);
    // A lower check box is raised to 14 pixels, which holds the 13-pixel square DrawInMem falls
    // back to: 14 / 2 - 6 puts its top at 1.
    if (IsCheckStyle(style) && wr.bottom - wr.top < 14)
        SetWindowPos(m_hWnd, nullptr, 0, 0, wr.right - wr.left, 14,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT cr;
    GetClientRect(m_hWnd, &cr);
    // The system owns the region once SetWindowRgn has taken it, so it is not deleted here.
    SetWindowRgn(m_hWnd, CreateRoundRectRgn(0, 0, cr.right, cr.bottom, 2, 2), TRUE);
    // The pointer counts as outside until the first move, so OnMouseMove sees the entry as a
    // change and redraws.
    state |= KBUT_OUTSIDE;
}

void KButton::OnSize(int, SIZE size)
{
    if (lookOn != 1 || !m_hWnd)
        return;
    SetWindowRgn(m_hWnd, CreateRoundRectRgn(0, 0, size.cx, size.cy, 2, 2), TRUE);
}

// Builds the whole picture off screen: background first, then the look of the current state with
// its text. The caller owns the returned DC and the bitmap and must delete both; null means there
// was no window or no memory DC.
HDC KButton::DrawInMem(HBITMAP& bitmap)
{
    bitmap = nullptr;
    if (!m_hWnd)
        return nullptr;
    HWND parent = GetParent(m_hWnd);
    RECT cr, pr = {0, 0, 0, 0};
    GetClientRect(m_hWnd, &cr);
    if (parent)
        GetClientRect(parent, &pr);
    int bw = pr.right > cr.right ? pr.right : cr.right;
    int bh = pr.bottom > cr.bottom ? pr.bottom : cr.bottom;
    if (bw < 1)
        bw = 1;
    if (bh < 1)
        bh = 1;
    HDC mem = MakeWindowMem(m_hWnd, bw, bh, bitmap);
    if (!mem)
        return nullptr;
    SetBkMode(mem, TRANSPARENT);
    HFONT font = parent ? (HFONT)SendMessageA(parent, WM_GETFONT, 0, 0) : nullptr;
    if (!font)
        font = (HFONT)SendMessageA(m_hWnd, WM_GETFONT, 0, 0);
    if (font)
        SelectObject(mem, font);

    LONG style = GetWindowLongA(m_hWnd, GWL_STYLE);
    // 1. Background.
    if (IsDialogBackStyle(style)) {
        bool skinned = false;
        // The skin is stretched to the parent's full size and only the piece under the button is
        // copied, so the dialog's picture runs on behind it. A button at (40, 60) in the parent
        // takes its pixels from (40, 60).
        if (parent && pr.right > 0 && pr.bottom > 0) {
            HDC back = DbgCreateCompatibleDC(mem, DBGPOS);
            HBITMAP backBmp = DbgCreateCompatibleBitmap(mem, pr.right, pr.bottom, DBGPOS);
            if (back && backBmp) {
                HGDIOBJ old = SelectObject(back, backBmp);
                if (FillBkGrFromFileStretch(back, 0, 0, pr.right, pr.bottom, "dlgbkgnd.bmp")) {
                    POINT at = {0, 0};
                    MapWindowPoints(m_hWnd, parent, &at, 1);
                    BitBlt(mem, 0, 0, cr.right, cr.bottom, back, at.x, at.y, SRCCOPY);
                    skinned = true;
                }
                // The old bitmap goes back first, because a bitmap still selected into a DC cannot
                // be deleted.
                SelectObject(back, old);
            }
            if (back)
                DbgDeleteDC(back, DBGPOS);
            if (backBmp)
                DbgDeleteObject(backBmp, DBGPOS);
        }
        if (!skinned)
            FillSolid(mem, cr, kPlain);
    } else if (!FillBkGrFromFileStretch(mem, cr.left, cr.top, cr.right, cr.bottom, "bkbut.bmp")) {
        FillSolid(mem, cr, kPlain);
    }

    char text[128];
    text[0] = 0;
    GetWindowTextA(m_hWnd, text, sizeof text);
    bool check = IsCheckStyle(style);
    bool hover = (state & KBUT_HOVER) != 0, pressed = (state & KBUT_PRESSED) != 0;
    bool inside = !(state & KBUT_OUTSIDE);

    // A press dragged off the button has hover, pressed and outside set at once. It matches
    // neither this case nor the next and gets the plain outline, which shows that letting go there
    // does nothing.
    if (hover && !pressed && !check) {
        // 2. Hover.
        FramedFill(mem, cr.left, cr.top, cr.right - 1, cr.bottom - 1, kHoverFill);
        RECT tr = cr;
        DrawTextA(mem, text, -1, &tr, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    } else if (hover && pressed && inside && !check) {
        // 3. Pushed in.
        FramedFill(mem, cr.left, cr.top, cr.right - 1, cr.bottom - 1, kPressFill);
        // Only the left and top edges move by 2, so the centred text shifts by 1: in a width of 80
        // its centre goes from 40 to 41.
        RECT tr = {cr.left + 2, cr.top + 2, cr.right, cr.bottom};
        DrawTextA(mem, text, -1, &tr, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    } else if (check) {
        // 4. Check box: the box skin and the text beside it.
        bool leftText = (style & BS_LEFTTEXT) != 0;
        // The box takes 14 pixels at one edge and the text keeps 17 pixels clear of that edge;
        // BS_LEFTTEXT mirrors both to the right.
        RECT box = leftText ? RECT{cr.right - 15, 0, cr.right - 1, cr.bottom}
                            : RECT{cr.left + 1, 0, cr.left + 15, cr.bottom};
        const char* skin = checkState ? "bkcheckon.bmp" : "bkcheck.bmp";
        if (!BitBltFromFile(mem, box.left, box.top, box.right, box.bottom, skin, 1)) {
            // Without the skins the state must still show: a framed square, filled when checked.
            int top = (box.bottom - box.top) / 2 - 6;
            // Heights under 12 give a negative top (10 / 2 - 6 = -1), which would cut off the
            // square's upper edge.
            if (top < 0)
                top = 0;
            FramedFill(mem, box.left, top, box.left + 13, top + 13, kWhite);
            if (checkState) {
                RECT mark = {box.left + 3, top + 3, box.left + 10, top + 10};
                FillSolid(mem, mark, kFramePen);
            }
        }
        RECT tr = leftText ? RECT{cr.left, cr.top, cr.right - 17, cr.bottom}
                           : RECT{cr.left + 17, cr.top, cr.right + 10, cr.bottom};
        UINT fmt = DT_SINGLELINE | DT_TOP | ((style & 0x300) ? DT_CENTER : DT_LEFT);
        if (style & WS_DISABLED)
            SetTextColor(mem, kDisabledText);
        DrawTextA(mem, text, -1, &tr, fmt);
    } else {
        // 5. Rounded outline, thicker and dark when focused.
        bool focus = (SendMessageA(m_hWnd, BM_GETSTATE, 0, 0) & BST_FOCUS) != 0;
        // Pen width and inset in one: the left and top lines run at e - 1, so the 2-pixel focus
        // pen moves in from 0 to 1 and is not clipped.
        int e = focus ? 2 : 1;
        HPEN pen = DbgCreatePen(PS_SOLID, e, focus ? kFocusPen : kHoverFill, DBGPOS);
        HGDIOBJ op = SelectObject(mem, pen);
        int l = cr.left, t = cr.top, r = cr.right, b = cr.bottom;
        POINT pts[] = {{l + e, t + e - 1},     {r - 3, t + e - 1}, {r - 2, t + e},
                       {r - 2, b - 3},         {r - 3, b - 2},     {l + e - 2, b - 2},
                       {l + e - 1, b - 3},     {l + e - 1, t + e - 1}, {l + e, t}};
        Polyline(mem, pts, 9);
        SelectObject(mem, op);
        DbgDeleteObject(pen, DBGPOS);
        if (style & WS_DISABLED)
            SetTextColor(mem, kDisabledText);
        RECT tr = cr;
        DrawTextA(mem, text, -1, &tr, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    }
    return mem;
}

void KButton::Paint(HDC target, const RECT& area)
{
    HBITMAP bmp = nullptr;
    HDC mem = DrawInMem(bmp);
    if (!mem)
        return;
    // GetWindowRgn answers ERROR for a window without a region, and the copy is then unclipped.
    // SelectClipRgn works with a copy of the region, so clip remains ours to delete.
    HRGN clip = CreateRectRgn(0, 0, 0, 0);
    if (clip && GetWindowRgn(m_hWnd, clip) != ERROR)
        SelectClipRgn(target, clip);
    BitBlt(target, area.left, area.top, area.right - area.left, area.bottom - area.top, mem,
           area.left, area.top, SRCCOPY);
    SelectClipRgn(target, nullptr);
    if (clip)
        DeleteObject(clip);
    DbgDeleteDC(mem, DBGPOS);
    DbgDeleteObject(bmp, DBGPOS);
}

LRESULT KButton::OnPaint()
{
    // Leaving before BeginPaint keeps the update region, so the control still has something to
    // paint.
    if (lookOn != 1)
        return 0;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    if (dc)
        Paint(dc, ps.rcPaint);
    EndPaint(m_hWnd, &ps);
    return 1;
}

void KButton::ReDraw()
{
    if (lookOn != 1 || !m_hWnd)
        return;
    RECT cr;
    GetClientRect(m_hWnd, &cr);
    // Window regions are measured from the window's corner, as a window DC is, so the clip in
    // Paint fits without an offset.
    HDC dc = GetWindowDC(m_hWnd);
    if (!dc)
        return;
    Paint(dc, cr);
    ReleaseDC(m_hWnd, dc);
}

void KButton::OnLButtonDown(int, POINT)
{
    if (lookOn != 1)
        return;
    // With the capture the release arrives here even when the mouse is let go outside the button.
    SetCapture(m_hWnd);
    state |= KBUT_PRESSED;
    ReDraw();
}

void KButton::OnLButtonUp(int, POINT point)
{
    if (lookOn != 1)
        return;
    if (GetCapture() == m_hWnd)
        ReleaseCapture();
    // A release whose press began elsewhere is no click.
    if (!(state & KBUT_PRESSED))
        return;
    // Cleared before the messages below, so a redraw they cause already shows the button released.
    state &= ~KBUT_PRESSED;
    RECT cr;
    GetClientRect(m_hWnd, &cr);
    if (PtInRect(&cr, point)) {
        // The check flips before the parent hears of the click, so its handler reads the new value
        // with BM_GETCHECK.
        SendMessageA(m_hWnd, BM_SETCHECK, SendMessageA(m_hWnd, BM_GETCHECK, 0, 0) ? 0 : 1, 0);
        HWND parent = GetParent(m_hWnd);
        int id = GetDlgCtrlID(m_hWnd);
        if (parent)
            SendMessageA(parent, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)m_hWnd);
    }
    ReDraw();
}

void KButton::OnMouseMove(int, POINT point)
{
    if (lookOn != 1)
        return;
    RECT wr;
    GetWindowRect(m_hWnd, &wr);
    POINT sp = point;
    ClientToScreen(m_hWnd, &sp);
    bool inside = PtInRect(&wr, sp) != 0;
    // Kept apart from hover because captured moves arrive from outside too: dragging out sets
    // KBUT_OUTSIDE, and coming back clears it while hover is still set.
    if (inside && (state & KBUT_OUTSIDE)) {
        state &= ~KBUT_OUTSIDE;
        ReDraw();
        // Set by hand, as WndProc answers WM_SETCURSOR without choosing a cursor.
        SetCursor(LoadCursor(nullptr, IDC_HAND));
    }
    if (inside && !(state & KBUT_HOVER)) {
        state |= KBUT_HOVER;
        state &= ~KBUT_OUTSIDE;
        // Tracking ends with one WM_MOUSELEAVE; OnMouseLeave clears hover, so the next entry gets
        // here and asks again.
        TRACKMOUSEEVENT tme = {sizeof tme, TME_LEAVE, m_hWnd, 0};
        TrackMouseEvent(&tme);
        ReDraw();
    } else if (!inside && !(state & KBUT_OUTSIDE)) {
        state |= KBUT_OUTSIDE;
        ReDraw();
    }
}

void KButton::OnMouseLeave()
{
    if (lookOn != 1)
        return;
    state &= ~KBUT_HOVER;
    state |= KBUT_OUTSIDE;
    ReDraw();
}

LRESULT KButton::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ENABLE:
    case WM_CANCELMODE:
        ReDraw();
        return 1;
    case WM_SETCURSOR:
    case WM_NCHITTEST:
    case WM_UPDATEUISTATE:
        return 1;
    case BM_GETCHECK:
        return checkState;
    case BM_SETCHECK:
        return SetCheckMessage(wParam, lParam);
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    // The second press of a quick pair comes as a double click and counts as an ordinary press.
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
        if (LookMouse(message, wParam, lParam))
            return 0;
        break;
    case WM_MOUSELEAVE:
        OnMouseLeave();
        return 0;
    }
    return KWndCtrl::WndProc(message, wParam, lParam);
}

// BM_SETCHECK: the new state kept and shown; the old one answered.
LRESULT KButton::SetCheckMessage(WPARAM wParam, LPARAM lParam)
{
    int old = checkState;
    checkState = (int)wParam;
    // With the control painting itself it must show the same state.
    if (lookOn != 1)
        CallCtrl(BM_SETCHECK, wParam, lParam);
    else
        ReDraw();
    return old;
}

// The mouse on the owner-drawn look; false (the control's own handling) without it.
bool KButton::LookMouse(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (lookOn != 1)
        return false;
    // The halves are signed: a captured move left of the button sends 0xFFFB, which must become -5
    // and not 65531.
    POINT p = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
    if (message == WM_MOUSEMOVE)
        OnMouseMove((int)wParam, p);
    else if (message == WM_LBUTTONUP)
        OnLButtonUp((int)wParam, p);
    else
        OnLButtonDown((int)wParam, p);
    return true;
}
