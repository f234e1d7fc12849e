// Small painting steps shared by the owner-drawn controls, through the tracked GDI wrappers.
#pragma once

#include <windows.h>

#include "DebugLog.h"
#include "kpalette.h"
#include "ZorbHelpers.h"

namespace kpaint {

inline void FillSolid(HDC dc, const RECT& r, COLORREF colour)
{
    HBRUSH b = DbgCreateSolidBrush(colour, DBGPOS);
    FillRect(dc, &r, b);
    DbgDeleteObject(b, DBGPOS);
}

// A rectangle filled with `fill` inside the frame pen.
inline void FramedFill(HDC dc, int l, int t, int r, int b, COLORREF fill)
{
    HBRUSH brush = DbgCreateSolidBrush(fill, DBGPOS);
    HPEN pen = DbgCreatePen(PS_SOLID, 1, kFramePen, DBGPOS);
    HGDIOBJ ob = SelectObject(dc, brush);
    HGDIOBJ op = SelectObject(dc, pen);
    Rectangle(dc, l, t, r, b);
    SelectObject(dc, ob);
    SelectObject(dc, op);
    DbgDeleteObject(brush, DBGPOS);
    DbgDeleteObject(pen, DBGPOS);
}

inline void FramedRect(HDC dc, RECT r, COLORREF fill, int grow)
{
    FramedFill(dc, r.left - grow, r.top - grow, r.right + grow, r.bottom + grow, fill);
}

// The outline colour of a field: the frame pen while lit (under the mouse or pressed), else the
// style's plain frame.
inline COLORREF FieldPen(bool lit) { return lit ? kFramePen : GetStyleColor(15); }

// The outline of a combo box or date picker over R, filled with the stock `inside` brush
// (NULL_BRUSH: left as it is), with the line before its drop button when it has one.
inline void FieldFrame(HDC dc, const RECT& R, bool lit, int inside, bool dropLine)
{
    HPEN pen = DbgCreatePen(PS_SOLID, 1, FieldPen(lit), DBGPOS);
    HGDIOBJ op = SelectObject(dc, pen);
    HGDIOBJ ob = SelectObject(dc, GetStockObject(inside));
    Rectangle(dc, R.left, R.top, R.right, R.bottom);
    if (dropLine) {
        MoveToEx(dc, R.right - 15, R.top, nullptr);
        LineTo(dc, R.right - 15, R.bottom);
    }
    SelectObject(dc, ob);
    SelectObject(dc, op);
    DbgDeleteObject(pen, DBGPOS);
}

inline void BlackTriangle(HDC dc, const POINT* pts)
{
    HGDIOBJ ob = SelectObject(dc, GetStockObject(BLACK_BRUSH));
    HGDIOBJ op = SelectObject(dc, GetStockObject(BLACK_PEN));
    Polygon(dc, pts, 3);
    SelectObject(dc, ob);
    SelectObject(dc, op);
}

// The black arrow of a drop button, in the middle of B.
inline void DropArrow(HDC dc, const RECT& B)
{
    int cx = B.left + (B.right - B.left) / 2, cy = B.top + (B.bottom - B.top) / 2 - 1;
    POINT tri[] = {{cx - 3, cy}, {cx + 3, cy}, {cx, cy + 3}};
    BlackTriangle(dc, tri);
}

// The small face of the menus and toolbars.
inline HFONT BarFont()
{
    return DbgCreateFont(-11, 0, 0, 0, 190, 0, 0, 0, DEFAULT_CHARSET, OUT_STROKE_PRECIS,
                         CLIP_STROKE_PRECIS, DRAFT_QUALITY, VARIABLE_PITCH | FF_SWISS, "Tahoma",
                         DBGPOS);
}

// A memory DC like `like` with a selected bitmap of w by h (at least 1 by 1); null, with nothing
// left over, when either cannot be made.
inline HDC MakeMem(HDC like, int w, int h, HBITMAP& bitmap)
{
    HDC mem = DbgCreateCompatibleDC(like, DBGPOS);
    bitmap = DbgCreateCompatibleBitmap(like, w > 0 ? w : 1, h > 0 ? h : 1, DBGPOS);
    if (!mem || !bitmap) {
        if (mem)
            DbgDeleteDC(mem, DBGPOS);
        if (bitmap)
            DbgDeleteObject(bitmap, DBGPOS);
        bitmap = nullptr;
        return nullptr;
    }
    SelectObject(mem, bitmap);
    return mem;
}

// A memory picture of w by h made like wnd's own DC (the screen's when wnd is null).
inline HDC MakeWindowMem(HWND wnd, int w, int h, HBITMAP& bitmap)
{
    HDC wdc = DbgGetDC(wnd, DBGPOS);
    HDC mem = MakeMem(wdc, w, h, bitmap);
    if (wdc)
        DbgReleaseDC(wnd, wdc, DBGPOS);
    return mem;
}

// A memory picture the size of wnd's client area (left in `client`), made like the window's own DC;
// null when there is no window, its client area is empty or the picture cannot be made.
inline HDC MakeClientMem(HWND wnd, RECT& client, HBITMAP& bitmap)
{
    bitmap = nullptr;
    SetRectEmpty(&client);
    if (!wnd)
        return nullptr;
    GetClientRect(wnd, &client);
    if (client.right <= 0 || client.bottom <= 0)
        return nullptr;
    return MakeWindowMem(wnd, client.right, client.bottom, bitmap);
}

// The picture `draw(bitmap)` makes in memory (as for PaintThroughMem) copied onto dc over wnd's
// whole client area, and released; false when there was no picture.
template <class Draw>
bool BlitThroughMem(HWND wnd, HDC dc, Draw draw)
{
    HBITMAP bmp = nullptr;
    HDC mem = draw(bmp);
    if (dc && mem) {
        RECT cr;
        GetClientRect(wnd, &cr);
        BitBlt(dc, 0, 0, cr.right, cr.bottom, mem, 0, 0, SRCCOPY);
    }
    if (mem)
        DbgDeleteDC(mem, DBGPOS);
    if (bmp)
        DbgDeleteObject(bmp, DBGPOS);
    return mem != nullptr;
}

// A WM_PAINT answered by copying the dirty part of a picture that `draw(bitmap)` makes in memory
// (a memory DC with `bitmap` selected, or null when it cannot be made); both are released here.
template <class Draw>
void PaintThroughMem(HWND wnd, Draw draw)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(wnd, &ps);
    HBITMAP bmp = nullptr;
    HDC mem = draw(bmp);
    if (dc && mem)
        BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
               ps.rcPaint.bottom - ps.rcPaint.top, mem, ps.rcPaint.left, ps.rcPaint.top, SRCCOPY);
    if (mem)
        DbgDeleteDC(mem, DBGPOS);
    if (bmp)
        DbgDeleteObject(bmp, DBGPOS);
    EndPaint(wnd, &ps);
}

// The whole client area drawn again at once, outside WM_PAINT, from the picture `draw(bitmap)`
// makes in memory.
template <class Draw>
void RedrawThroughMem(HWND wnd, Draw draw)
{
    HDC dc = DbgGetDC(wnd, DBGPOS);
    BlitThroughMem(wnd, dc, draw);
    if (dc)
        DbgReleaseDC(wnd, dc, DBGPOS);
}

// The drop button of the combo boxes and date pickers in rectangle B: its skin (or the plain face
// without it), then the frame `drawPressed(B)` draws when pressed, else `drawHover(B)` when under
// the mouse, then the black arrow.
template <class DrawPressed, class DrawHover>
void DropButton(HDC dc, const RECT& B, bool pressed, bool hover, DrawPressed drawPressed, DrawHover drawHover)
{
    if (!FillBkGrFromFile(dc, B.left, B.top, B.right, B.bottom, "butcombo.bmp"))
        FillSolid(dc, B, kDropFace);
    if (pressed)
        drawPressed(B);
    else if (hover)
        drawHover(B);
    DropArrow(dc, B);
}

}  // namespace kpaint
