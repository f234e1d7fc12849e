// General window, colour, path and bitmap helpers. Compiled into every module that uses them;
// every GDI object they make or release goes through the tracked calls of the handle log.
#pragma once

#include <windows.h>

bool TestFlags(int flags, int mask);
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

// Skin bitmaps: files in "sys\imgs" under the program folder, loaded on every call.
void GetSkinPath(char* out, const char* name);
int FillBkGrFromFileStretch(HDC hdc, int left, int top, int right, int bottom, const char* name);
int FillBkGrFromFileHalfV(HDC hdc, int left, int top, int right, int bottom, const char* name);
int FillBkGrFromFileHalfH(HDC hdc, int left, int top, int right, int bottom, const char* name);
int BitBltFromFile(HDC hdc, int left, int top, int right, int bottom, const char* name, int centre);
int FillBkGrFromFile(HDC hdc, int left, int top, int right, int bottom, const char* name);
