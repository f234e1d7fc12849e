/*
 * Paints title lines and lays out a tile with a child window below one. OnPaint passes the
 * rectangle to be painted to PaintTo, which draws the lines with Rule and the text in the parent's
 * font. In SplitTileWnd, WM_SETTEXT measures the new caption into captionHeight, and OnSize gives
 * the child the space under it.
 */
#include "StaticTile.h"

namespace {

// LineTo leaves out its end point, so the line covers x1 to x2 - 1. An empty or reversed span
// draws nothing, which happens when the text reaches the right edge.
void Rule(HDC dc, HPEN pen, int x1, int x2, int y)
{
    if (x2 <= x1)
        return;
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, x1, y, 0);
    LineTo(dc, x2, y);
    SelectObject(dc, old);
}

}  // namespace

void KStaticText::PaintTo(HDC dc, const RECT& update)
{
    FillRect(dc, &update, GetSysColorBrush(COLOR_BTNFACE));
    RECT client;
    GetClientRect(m_hWnd, &client);
    HPEN dark = CreatePen(PS_SOLID, 1, RGB(100, 100, 100));
    HPEN light = CreatePen(PS_SOLID, 1, RGB(250, 250, 250));
    HWND parent = GetParent(m_hWnd);
    HFONT font = parent ? (HFONT)SendMessageA(parent, WM_GETFONT, 0, 0) : 0;
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : 0;
    HGDIOBJ oldPen = SelectObject(dc, dark);
    int oldMode = SetBkMode(dc, TRANSPARENT);
    char text[512];
    int len = GetWindowTextA(m_hWnd, text, sizeof text);
    if (len <= 0) {
        int y = (client.bottom - client.top) / 2;
        Rule(dc, dark, 0, client.right, y);
        Rule(dc, light, 0, client.right, y + 1);
    } else {
        RECT measured = {client.left, client.top, client.right, client.bottom};
        DrawTextA(dc, text, len, &measured, DT_CALCRECT | DT_SINGLELINE);
        // For a text measured 60 by 16, y is 8, the text starts at 11, place.right is 71 and the
        // right rule starts at 72. The light line one pixel below the dark one gives the etched
        // look.
        int y = (measured.bottom - measured.top) / 2;
        Rule(dc, dark, 0, 10, y);
        Rule(dc, light, 0, 10, y + 1);
        RECT place = measured;
        OffsetRect(&place, 11, 0);
        DrawTextA(dc, text, len, &place, DT_SINGLELINE);
        Rule(dc, light, place.right + 1, client.right, y + 1);
        Rule(dc, dark, place.right + 1, client.right, y);
    }
    SetBkMode(dc, oldMode);
    // The pens must be out of the device context before they are deleted.
    SelectObject(dc, oldPen);
    if (oldFont)
        SelectObject(dc, oldFont);
    DeleteObject(dark);
    DeleteObject(light);
}

LRESULT KStaticText::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    if (dc)
        PaintTo(dc, ps.rcPaint);
    EndPaint(m_hWnd, &ps);
    return 1;
}

LRESULT SplitTileWnd::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_MOUSEMOVE)
        return 1;
    if (message == WM_SETTEXT) {
        const char* text = (const char*)lParam;
        captionHeight = 0;
        if (text && *text) {
            HDC dc = GetDC(m_hWnd);
            HFONT font = (HFONT)SendMessageA(m_hWnd, WM_GETFONT, 0, 0);
            HGDIOBJ old = font ? SelectObject(dc, font) : 0;
            RECT r;
            GetClientRect(m_hWnd, &r);
            DrawTextA(dc, text, -1, &r, DT_CALCRECT | DT_SINGLELINE);
            // A text 16 pixels high gives 18; an empty one leaves 0, so the next OnSize gives the
            // child the whole tile.
            captionHeight = r.bottom - r.top + 2;
            if (old)
                SelectObject(dc, old);
            ReleaseDC(m_hWnd, dc);
        }
    }
    return KStaticText::WndProc(message, wParam, lParam);
}

void SplitTileWnd::OnSize(int type, SIZE size)
{
    KStaticText::OnSize(type, size);
    if (child)
        MoveWindow(child, 0, captionHeight, size.cx, size.cy - captionHeight, TRUE);
}
