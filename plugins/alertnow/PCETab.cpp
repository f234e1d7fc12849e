/*
 * Paints the tab strip in place of the system control, which still supplies the tab rectangles,
 * texts, font, images and selection through messages. OnPaint first puts the scroll arrows in
 * place, then has PaintTo draw the whole strip into a memory bitmap and copies over just the part
 * due for repainting, so the strip does not flicker. PaintTo keeps no state between calls and can
 * draw into another context of the control's client size.
 */
#include "PCETab.h"

#include <commctrl.h>

#include "ZorbHelpers.h"

namespace {

// Puts the previous pen back, so the caller can delete its pens while none is selected. LineTo
// leaves out the end point.
void Line(HDC dc, HPEN pen, int x1, int y1, int x2, int y2)
{
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, x1, y1, 0);
    LineTo(dc, x2, y2);
    SelectObject(dc, old);
}

}  // namespace

void PCETab::PlaceArrows()
{
    HWND arrows = GetDlgItem(m_hWnd, 1);
    if (!arrows)
        return;
    // The arrows are attached once, on the first call that finds them.
    if (!m_spin.m_hWnd)
        m_spin.Attach(arrows);
    RECT client, r, first = {0, 0, 0, 0};
    GetClientRect(m_hWnd, &client);
    GetWindowRect(arrows, &r);
    SendMessageA(m_hWnd, TCM_GETITEMRECT, 0, (LPARAM)&first);
    // With no tabs the rectangle stays zero and the arrows keep their own height.
    int w = r.right - r.left, h = first.bottom > first.top ? first.bottom - first.top : r.bottom - r.top;
    RECT want = {client.right - w, 0, client.right, h};
    // GetWindowRect gave screen coordinates, while the wanted place is in client ones. Moving only
    // on a difference spares a repaint each time.
    MapWindowPoints(0, m_hWnd, (POINT*)&r, 2);
    if (!EqualRect(&r, &want))
        MoveWindow(arrows, want.left, want.top, w, h, TRUE);
}

void PCETab::PaintTo(HDC dc)
{
    RECT client;
    GetClientRect(m_hWnd, &client);
    HBRUSH face = CreateSolidBrush(ShiftColor(GetStyleColor(15), 20));
    FillRect(dc, &client, face);
    DeleteObject(face);
    HPEN flat = CreatePen(PS_SOLID, 1, GetStyleColor(6));
    HPEN light = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    HPEN dark = CreatePen(PS_SOLID, 1, RGB(40, 40, 40));
    HFONT font = (HFONT)SendMessageA(m_hWnd, WM_GETFONT, 0, 0);
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : 0;
    int oldMode = SetBkMode(dc, TRANSPARENT);
    HIMAGELIST images = (HIMAGELIST)SendMessageA(m_hWnd, TCM_GETIMAGELIST, 0, 0);
    int selected = (int)SendMessageA(m_hWnd, TCM_GETCURSEL, 0, 0);
    int count = (int)SendMessageA(m_hWnd, TCM_GETITEMCOUNT, 0, 0);
    for (int i = 0; i < count; ++i) {
        RECT r;
        if (!SendMessageA(m_hWnd, TCM_GETITEMRECT, (WPARAM)i, (LPARAM)&r))
            continue;
        char text[128] = "";
        TCITEMA item = {};
        item.mask = TCIF_TEXT | TCIF_IMAGE;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        // Stays -1 if the control fills in no image, and then none is drawn.
        item.iImage = -1;
        SendMessageA(m_hWnd, TCM_GETITEMA, (WPARAM)i, (LPARAM)&item);
        InflateRect(&r, -1, -1);
        if (i == selected) {
            Line(dc, light, r.left, r.bottom - 1, r.left, r.top);
            Line(dc, light, r.left, r.top, r.right - 1, r.top);
            Line(dc, dark, r.right - 1, r.top, r.right - 1, r.bottom - 1);
            // Ends at r.left - 1 because LineTo omits its last pixel; the corner at r.left is thus
            // drawn.
            Line(dc, dark, r.right - 1, r.bottom - 1, r.left - 1, r.bottom - 1);
        } else {
            HGDIOBJ oldPen = SelectObject(dc, flat);
            // The hollow brush keeps the face colour inside the frame.
            HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
            Rectangle(dc, r.left, r.top, r.right, r.bottom);
            SelectObject(dc, oldBrush);
            SelectObject(dc, oldPen);
        }
        SIZE extent = {0, 0};
        GetTextExtentPoint32A(dc, text, lstrlenA(text), &extent);
        DrawTextA(dc, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        if (images && item.iImage >= 0) {
            // The image starts 19 pixels left of the centred text: for r from 1 to 101 and text 40
            // wide, the text starts at 31 and the image at 12.
            int x = (r.left + r.right - extent.cx) / 2 - 19;
            ImageList_Draw(images, item.iImage, dc, x, r.top + 1, ILD_TRANSPARENT);
        }
    }
    SetBkMode(dc, oldMode);
    if (oldFont)
        SelectObject(dc, oldFont);
    DeleteObject(flat);
    DeleteObject(light);
    DeleteObject(dark);
}

LRESULT PCETab::OnPaint()
{
    PlaceArrows();
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    if (!dc)
        return 1;
    RECT client;
    GetClientRect(m_hWnd, &client);
    HDC mem = CreateCompatibleDC(dc);
    // Made from the window's context, since a fresh memory context would give a monochrome bitmap.
    // An empty client area still gets one pixel.
    HBITMAP bitmap = CreateCompatibleBitmap(dc, client.right > 0 ? client.right : 1, client.bottom > 0 ? client.bottom : 1);
    HGDIOBJ old = SelectObject(mem, bitmap);
    PaintTo(mem);
    BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left, ps.rcPaint.bottom - ps.rcPaint.top,
           mem, ps.rcPaint.left, ps.rcPaint.top, SRCCOPY);
    SelectObject(mem, old);
    DeleteObject(bitmap);
    DeleteDC(mem);
    EndPaint(m_hWnd, &ps);
    return 1;
}
