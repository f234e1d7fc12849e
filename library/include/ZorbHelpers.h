// General window, colour, path and bitmap helpers. Compiled into every module that uses them;
// every GDI object they make or release goes through the tracked calls of the handle log.
#pragma once

#include <windows.h>

bool TestFlags(int flags, int mask);
// The one bounded copy of a text into a fixed field of `size` bytes: always terminated, a longer
// text cut to the field, a null text empty, the rest of the field cleared; nothing is written when
// the field is null or has no room at all (size 0).
void CopyText(char* out, size_t size, const char* text);
// Decimal digits of text as an unsigned 32-bit number: leading spaces skipped, then digits up to
// the first other character. No sign: a text starting with "-" gives 0, as do an empty and a null
// text. A number past 4294967295 stays at 4294967295 instead of wrapping round into a small one
// (a device number or a setting read from outside must not turn into another valid one).
unsigned long StrToUInt(const char* text);
bool IsClassName(HWND hwnd, const char* name);
int ScreenToWnd(HWND hwnd, POINT* point);
COLORREF GetStyleColor(int index);
COLORREF ShiftColor(COLORREF colour, int delta);
void GetPathDir(char* out, const char* path);
int GetModuleDir(char* out, HMODULE module);
void GetIniPath(char* out, HMODULE module, const char* name);
HWND CreateToolTip(HINSTANCE inst, HWND parent, const char* text, unsigned flags,
                   unsigned long style);
void DrawTransparentBitmap(HDC hdc, HBITMAP bmp, int x, int y, COLORREF transparent);
// The header of a 32-bit top-down DIB section of w by h: a picture whose bits are written by
// hand, row 0 first.
inline BITMAPINFO TopDownDibInfo(int w, int h)
{
    BITMAPINFO bi;
    ZeroMemory(&bi, sizeof bi);
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    return bi;
}

// The version resource of a file: the whole block (for its string values), read into the module's
// pool and released with FreeVersionBlock, or null when the file has none; and its fixed part,
// copied to `out` (left as it was when there is none).
void* ReadVersionBlock(const char* path);
void FreeVersionBlock(void* block);
bool ReadFixedVersion(const char* path, VS_FIXEDFILEINFO* out);

// Skin bitmaps: files in "sys\imgs" under the program folder, loaded on every call.
void GetSkinPath(char* out, const char* name);
int FillBkGrFromFileStretch(HDC hdc, int left, int top, int right, int bottom, const char* name);
int FillBkGrFromFileHalfV(HDC hdc, int left, int top, int right, int bottom, const char* name);
int FillBkGrFromFileHalfH(HDC hdc, int left, int top, int right, int bottom, const char* name);
int BitBltFromFile(HDC hdc, int left, int top, int right, int bottom, const char* name, int centre);
int FillBkGrFromFile(HDC hdc, int left, int top, int right, int bottom, const char* name);
