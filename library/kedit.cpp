/*
 * Paints a two-line border around a wrapped window in place of the standard frame. WndProc diverts
 * the frame paint message to PaintFrame while lookOn is set, and leaves other messages to the base
 * class.
 */
#include "kedit.h"

#include "DebugLog.h"
#include "ZorbHelpers.h"
#include "ZorbStyle.h"

KEditText::KEditText() : lookOn(IsStyleCtrl(ZSTYLE_CUSTOM) ? 1 : 0) {}

void KEditText::OnCreate() {}

LRESULT KEditText::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCPAINT && lookOn) {
        PaintFrame();
        return 1;
    }
    return KWndCtrl::WndProc(message, wParam, lParam);
}

void KEditText::PaintFrame()
{
    if (!m_hWnd)
        return;
    RECT wr;
    GetWindowRect(m_hWnd, &wr);
    int w = wr.right - wr.left, h = wr.bottom - wr.top;
    HDC dc = GetWindowDC(m_hWnd);
    if (!dc)
        return;
    HPEN grey = DbgCreatePen(PS_SOLID, 1, GetStyleColor(15), DBGPOS);
    HGDIOBJ old = SelectObject(dc, grey);
    POINT outer[] = {{0, 0}, {w - 1, 0}, {w - 1, h - 1}, {0, h - 1}, {0, 0}};
    Polyline(dc, outer, 5);
    HPEN white = nullptr;
    // A disabled window gets just the outer line; the ring one pixel further in is left unpainted.
    if (!(GetWindowLongA(m_hWnd, GWL_STYLE) & WS_DISABLED)) {
        white = DbgCreatePen(PS_SOLID, 1, RGB(255, 255, 255), DBGPOS);
        SelectObject(dc, white);
        POINT inner[] = {{1, 1}, {w - 2, 1}, {w - 2, h - 2}, {1, h - 2}, {1, 1}};
        Polyline(dc, inner, 5);
    }
    // The old pen goes back first, because a pen still selected into a DC must not be deleted.
    SelectObject(dc, old);
    DbgDeleteObject(grey, DBGPOS);
    if (white)
        DbgDeleteObject(white, DBGPOS);
    ReleaseDC(m_hWnd, dc);
}

KListBox::KListBox() {}

KListBox::~KListBox() {}
