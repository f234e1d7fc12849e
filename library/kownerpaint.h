// Small painting steps shared by the owner-drawn controls, through the tracked GDI wrappers.
#pragma once

#include <windows.h>

#include "DebugLog.h"

namespace kpaint {

const COLORREF kFramePen = 0x9B3232;  // the custom look's frame pen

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

// A memory picture the size of wnd's client area (left in `client`), made like the window's own DC;
// null when there is no window or the picture cannot be made.
inline HDC MakeClientMem(HWND wnd, RECT& client, HBITMAP& bitmap)
{
    bitmap = nullptr;
    if (!wnd)
        return nullptr;
    GetClientRect(wnd, &client);
    HDC wdc = GetDC(wnd);
    HDC mem = MakeMem(wdc, client.right, client.bottom, bitmap);
    ReleaseDC(wnd, wdc);
    return mem;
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
    RECT cr;
    GetClientRect(wnd, &cr);
    HBITMAP bmp = nullptr;
    HDC mem = draw(bmp);
    HDC dc = GetDC(wnd);
    if (dc && mem)
        BitBlt(dc, 0, 0, cr.right, cr.bottom, mem, 0, 0, SRCCOPY);
    if (dc)
        ReleaseDC(wnd, dc);
    if (mem)
        DbgDeleteDC(mem, DBGPOS);
    if (bmp)
        DbgDeleteObject(bmp, DBGPOS);
}

}  // namespace kpaint
