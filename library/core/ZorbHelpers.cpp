/*
 * Window, colour and path helpers, and painters that draw skin bitmaps read from files. A file
 * painter builds a Skin on its stack, whose Load finds the file through GetSkinPath and
 * GetModuleDir and selects the bitmap into a memory context. The painter blits from that context,
 * and the Skin releases everything on each way out. GDI objects are made and released through the
 * Dbg calls, so every creation needs its matching Dbg release.
 */
#include "ZorbHelpers.h"

#include "DebugLog.h"

#include <commctrl.h>
#include <stdio.h>
#include <string.h>

// True when every bit of mask is set: flags 5 with mask 3 fails because 5 & 3 is 1. A zero mask
// always passes.
bool TestFlags(int flags, int mask) { return (flags & mask) == mask; }

bool IsClassName(HWND hwnd, const char* name)
{
    if (!hwnd || !name)
        return false;
    char cls[128];
    if (!GetClassNameA(hwnd, cls, sizeof(cls)))
        return false;
    // Window class names ignore case, so the comparison does too.
    return lstrcmpiA(cls, name) == 0;
}

// The result counts from the window's outer corner, frame included, not from its client area:
// screen x 150 in a window whose left is 100 becomes 50.
int ScreenToWnd(HWND hwnd, POINT* point)
{
    if (!hwnd || !point)
        return 0;
    RECT r;
    GetWindowRect(hwnd, &r);
    point->x -= r.left;
    point->y -= r.top;
    return 1;
}

COLORREF GetStyleColor(int index)
{
    switch (index) {
    case 6: return RGB(160, 160, 160);
    case 15: return RGB(200, 200, 200);
    default: return 0;
    }
}

namespace {
int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
}  // namespace

// Each channel is clamped separately, so that 250 shifted by 10 stops at 255 instead of spilling
// into its neighbour.
COLORREF ShiftColor(COLORREF colour, int delta)
{
    return RGB(Clamp255(GetRValue(colour) + delta), Clamp255(GetGValue(colour) + delta),
               Clamp255(GetBValue(colour) + delta));
}

// Keeps what precedes the last backslash, without it: "C:\a\b.txt" gives "C:\a". A null path or
// one with no backslash gives an empty string.
void GetPathDir(char* out, const char* path)
{
    if (!out)
        return;
    out[0] = 0;
    if (!path)
        return;
    const char* s = strrchr(path, '\\');
    if (!s)
        return;
    size_t n = s - path;
    memmove(out, path, n);
    out[n] = 0;
}

// A null module means the program's own executable. The return value is 0 in every case; an empty
// out is the sign of failure.
int GetModuleDir(char* out, HMODULE module)
{
    if (!out)
        return 0;
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
    // A result of MAX_PATH means the path was cut, and a cut path could name a wrong directory.
    if (n == 0 || n >= MAX_PATH)
        path[0] = 0;
    GetPathDir(out, path);
    return 0;
}

void GetIniPath(char* out, HMODULE module, const char* name)
{
    if (!out)
        return;
    char dir[MAX_PATH];
    GetModuleDir(dir, module);
    _snprintf(out, MAX_PATH, "%s\\%s.ini", dir, name ? name : "");
    // _snprintf writes no terminator when the text fills the buffer. The caller's buffer must hold
    // MAX_PATH characters.
    out[MAX_PATH - 1] = 0;
}

HWND CreateToolTip(HINSTANCE inst, HWND parent, const char* text, unsigned flags,
                   unsigned long style)
{
    HWND tip = CreateWindowExA(WS_EX_TOOLWINDOW, TOOLTIPS_CLASSA, 0, style, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, parent, 0, inst, 0);
    if (!tip)
        return 0;
    TOOLINFOA ti;
    memset(&ti, 0, sizeof(ti));
    // The size without the reserved tail, which older common controls refuse.
    ti.cbSize = TTTOOLINFOA_V2_SIZE;
    ti.uFlags = flags;
    ti.hwnd = parent;
    ti.hinst = inst;
    ti.uId = 0;
    ti.lpszText = (LPSTR)text;
    // The rectangle is read once, at creation.
    GetClientRect(parent, &ti.rect);
    SendMessageA(tip, TTM_ADDTOOLA, 0, (LPARAM)&ti);
    return tip;
}

// Computes (screen AND mask) OR (bitmap AND NOT mask) off screen, then copies the result to hdc in
// one blit. The caller's bitmap serves as scratch space on the way and is restored at the end.
void DrawTransparentBitmap(HDC hdc, HBITMAP bmp, int x, int y, COLORREF transparent)
{
    if (!hdc || !bmp)
        return;
    HDC temp = DbgCreateCompatibleDC(hdc, DBGPOS);
    if (!temp)
        return;
    // A bitmap can be selected into one context at a time, so bmp must not be selected elsewhere
    // during the call.
    HBITMAP oldTemp = (HBITMAP)SelectObject(temp, bmp);
    BITMAP bm;
    GetObjectA(bmp, sizeof(bm), &bm);
    POINT size = {bm.bmWidth, bm.bmHeight};
    SetMapMode(temp, GetMapMode(hdc));
    // The blits take logical units, so the pixel size is converted under hdc's mapping mode.
    DPtoLP(temp, &size, 1);

    HDC back = DbgCreateCompatibleDC(hdc, DBGPOS);
    HDC object = DbgCreateCompatibleDC(hdc, DBGPOS);
    HDC mem = DbgCreateCompatibleDC(hdc, DBGPOS);
    HDC save = DbgCreateCompatibleDC(hdc, DBGPOS);
    HBITMAP bmBack = DbgCreateBitmap(size.x, size.y, 1, 1, 0, DBGPOS);
    HBITMAP bmObject = DbgCreateBitmap(size.x, size.y, 1, 1, 0, DBGPOS);
    HBITMAP bmMem = DbgCreateCompatibleBitmap(hdc, size.x, size.y, DBGPOS);
    HBITMAP bmSave = DbgCreateCompatibleBitmap(hdc, size.x, size.y, DBGPOS);
    if (back && object && mem && save && bmBack && bmObject && bmMem && bmSave) {
        HGDIOBJ oldBack = SelectObject(back, bmBack);
        HGDIOBJ oldObject = SelectObject(object, bmObject);
        HGDIOBJ oldMem = SelectObject(mem, bmMem);
        HGDIOBJ oldSave = SelectObject(save, bmSave);
        SetMapMode(temp, GetMapMode(hdc));

        // Keeps the original pixels, because masking below overwrites bmp itself.
        BitBlt(save, 0, 0, size.x, size.y, temp, 0, 0, SRCCOPY);
        // Object mask: 1 where the bitmap has the transparent colour.
        COLORREF oldBk = SetBkColor(temp, transparent);
        BitBlt(object, 0, 0, size.x, size.y, temp, 0, 0, SRCCOPY);
        SetBkColor(temp, oldBk);
        // The inverse mask: 1 where the bitmap is opaque.
        BitBlt(back, 0, 0, size.x, size.y, object, 0, 0, NOTSRCCOPY);
        // Monochrome sources map 1 to the background colour and 0 to the text colour.
        SetBkColor(mem, RGB(255, 255, 255));
        SetTextColor(mem, RGB(0, 0, 0));
        SetBkColor(temp, RGB(255, 255, 255));
        SetTextColor(temp, RGB(0, 0, 0));
        BitBlt(mem, 0, 0, size.x, size.y, hdc, x, y, SRCCOPY);
        // Blackens the screen copy where the bitmap is opaque; the next blit blackens the bitmap
        // where it is transparent. Each pixel then has one black side, and the OR simply merges
        // them.
        BitBlt(mem, 0, 0, size.x, size.y, object, 0, 0, SRCAND);
        BitBlt(temp, 0, 0, size.x, size.y, back, 0, 0, SRCAND);
        BitBlt(mem, 0, 0, size.x, size.y, temp, 0, 0, SRCPAINT);
        BitBlt(hdc, x, y, size.x, size.y, mem, 0, 0, SRCCOPY);
        BitBlt(temp, 0, 0, size.x, size.y, save, 0, 0, SRCCOPY);

        // The bitmaps must leave their contexts before they can be deleted.
        SelectObject(back, oldBack);
        SelectObject(object, oldObject);
        SelectObject(mem, oldMem);
        SelectObject(save, oldSave);
    }
    DbgDeleteObject(bmBack, DBGPOS);
    DbgDeleteObject(bmObject, DBGPOS);
    DbgDeleteObject(bmMem, DBGPOS);
    DbgDeleteObject(bmSave, DBGPOS);
    DbgDeleteDC(back, DBGPOS);
    DbgDeleteDC(object, DBGPOS);
    DbgDeleteDC(mem, DBGPOS);
    DbgDeleteDC(save, DBGPOS);
    SelectObject(temp, oldTemp);
    DbgDeleteDC(temp, DBGPOS);
}

void GetSkinPath(char* out, const char* name)
{
    char dir[MAX_PATH];
    GetModuleDir(dir, 0);
    _snprintf(out, MAX_PATH, "%s\\sys\\imgs\\%s", dir, name ? name : "");
    out[MAX_PATH - 1] = 0;
}

namespace {

// A skin bitmap selected into a memory context for one painter call.
struct Skin {
    HBITMAP bmp = 0;
    HDC dc = 0;
    HGDIOBJ old = 0;
    int w = 0, h = 0;

    // Zero cx and cy ask for the file's own size; w and h come from the bitmap actually loaded.
    // After a false return the destructor still frees what was made.
    bool Load(HDC target, const char* name, int cx = 0, int cy = 0)
    {
        char path[MAX_PATH];
        GetSkinPath(path, name);
        bmp = (HBITMAP)DbgLoadImage(0, path, IMAGE_BITMAP, cx, cy, LR_LOADFROMFILE, DBGPOS);
        if (!bmp)
            return false;
        BITMAP bm;
        GetObjectA(bmp, sizeof(bm), &bm);
        w = bm.bmWidth;
        h = bm.bmHeight;
        dc = DbgCreateCompatibleDC(target, DBGPOS);
        if (!dc)
            return false;
        old = SelectObject(dc, bmp);
        return true;
    }
    ~Skin()
    {
        if (dc) {
            SelectObject(dc, old);
            DbgDeleteDC(dc, DBGPOS);
        }
        DbgDeleteObject(bmp, DBGPOS);
    }
};

}  // namespace

int FillBkGrFromFileStretch(HDC hdc, int left, int top, int right, int bottom, const char* name)
{
    Skin s;
    if (!s.Load(hdc, name))
        return 0;
    // Dropped rows and columns are discarded without blending, and the caller's mode is put back
    // afterwards.
    int oldMode = SetStretchBltMode(hdc, COLORONCOLOR);
    StretchBlt(hdc, left, top, right - left, bottom - top, s.dc, 0, 0, s.w, s.h, SRCCOPY);
    SetStretchBltMode(hdc, oldMode);
    return 1;
}

// Keeps the skin's top and bottom 5 rows as caps and tiles the rows between. The width is the
// skin's own.
int FillBkGrFromFileHalfV(HDC hdc, int left, int top, int, int bottom, const char* name)
{
    Skin s;
    if (!s.Load(hdc, name))
        return 0;
    int m = s.h - 10;
    BitBlt(hdc, left, top, s.w, 5, s.dc, 0, 0, SRCCOPY);
    // Without a middle part the step would be zero or negative and the loop would not end.
    if (m > 0) {
        // With a skin 30 high, m is 20; filling 0 to 60 puts strips at 5, 25 and 45, the last cut
        // to 15 rows. That one runs to the bottom edge, so the lower cap has to be drawn after the
        // loop.
        for (int y = top + 5; y < bottom; y += m) {
            int h = bottom - y < m ? bottom - y : m;
            BitBlt(hdc, left, y, s.w, h, s.dc, 0, 5, SRCCOPY);
        }
    }
    BitBlt(hdc, left, bottom - 5, s.w, 5, s.dc, 0, m + 5, SRCCOPY);
    return 1;
}

// The same scheme turned sideways: 5 columns at each end, the middle tiled along x, the height
// taken from the skin.
int FillBkGrFromFileHalfH(HDC hdc, int left, int top, int right, int, const char* name)
{
    Skin s;
    if (!s.Load(hdc, name))
        return 0;
    int m = s.w - 10;
    BitBlt(hdc, left, top, 5, s.h, s.dc, 0, 0, SRCCOPY);
    if (m > 0) {
        for (int x = left + 5; x < right; x += m) {
            int w = right - x < m ? right - x : m;
            BitBlt(hdc, x, top, w, s.h, s.dc, 5, 0, SRCCOPY);
        }
    }
    BitBlt(hdc, right - 5, top, 5, s.h, s.dc, m + 5, 0, SRCCOPY);
    return 1;
}

int BitBltFromFile(HDC hdc, int left, int top, int right, int bottom, const char* name, int centre)
{
    Skin s;
    if (!s.Load(hdc, name))
        return 0;
    // A skin 40 high in a rectangle from 0 to 100 starts at 50 - 20 = 30.
    if (centre == 1)
        top += (bottom - top) / 2 - s.h / 2;
    BitBlt(hdc, left, top, right - left, bottom - top, s.dc, 0, 0, SRCCOPY);
    return 1;
}

int FillBkGrFromFile(HDC hdc, int left, int top, int right, int bottom, const char* name)
{
    int w = right - left, h = bottom - top;
    // A zero size would ask Load for the file's own dimensions, so empty rectangles stop here.
    if (w <= 0 || h <= 0)
        return 0;
    Skin s;
    if (!s.Load(hdc, name, w, h))
        return 0;
    // Repeats a bitmap that came back narrower than asked: 40 wide in a span of 100 gives pieces
    // of 40, 40 and 20.
    for (int x = left; x < right; x += s.w > 0 ? s.w : w) {
        int cw = right - x < s.w ? right - x : s.w;
        BitBlt(hdc, x, top, cw, h, s.dc, 0, 0, SRCCOPY);
        if (s.w <= 0)
            break;
    }
    return 1;
}
