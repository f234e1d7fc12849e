// The text renderer's exported functions, as other modules bind them by name.
#pragma once

#include <windows.h>

extern "C" {
typedef HBITMAP (*PFN_TCreateBitmap)(HDC dc, int width, int height);
typedef bool (*PFN_TDeleteBitmap)(HBITMAP bitmap);
typedef HBITMAP (*PFN_TGetBitmap)();
typedef bool (*PFN_TSetFont)(const char* face, int width, int height, int orientation);
// width in the low 32 bits, height in the high 32 bits
typedef unsigned long long (*PFN_TGetTextSize)(HDC dc, int, int, const char* text, int length);
typedef bool (*PFN_TTextDraw)(HDC dc, int x, int y, const char* text, int length);
typedef bool (*PFN_TDrawText)(HDC dc, int x, int y, const char* text, int length);
typedef bool (*PFN_TDrawInBuff)(HDC dc);
typedef bool (*PFN_TDrawTextInBitmap)(int x, int y, const char* text, int length);
typedef bool (*PFN_TDrawTextInBuff)(int x, int y, const char* text, int length);
typedef bool (*PFN_TDrawFromBuff)(HDC dc);
typedef int (*PFN_CreateMDc)(HDC dc);
}
