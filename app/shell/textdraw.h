// Binding of the text renderer glyphkit.dll: loaded at start and bound by export name. Users test
// IsBound(): with it set they set the font and draw or measure through the renderer, with it
// clear they use the platform's own text output (DrawLabel and MeasureLabel do that choice).
#pragma once

#include <windows.h>

class TextDrawLib {
public:
    TextDrawLib() = default;
    ~TextDrawLib();
    TextDrawLib(const TextDrawLib&) = delete;
    TextDrawLib& operator=(const TextDrawLib&) = delete;

    // Loads the renderer by full path: a bare file name is taken from the program's own folder,
    // never from the search path. True when its four required functions were bound.
    static bool Load(const char* fileName);
    static bool IsBound() { return s_Bound; }
    static HMODULE Module() { return s_Module; }

    static HBITMAP CreateBitmap(HDC dc, int width, int height);
    static bool DeleteBitmap(HBITMAP bitmap);
    static void GetTextSize(HDC dc, int a, int b, const char* text, int length, int* width, int* height);
    static bool TextDraw(HDC dc, int x, int y, const char* text, int length);
    static bool SetFont(const char* face, int width, int height, int orientation);

    // Text with the start of its baseline at (x, y): through the renderer when bound, else with
    // the platform's text output in the DC's own font and colours.
    static bool DrawLabel(HDC dc, int x, int y, const char* text, int length);
    // Inked width and height through the renderer when bound, else the platform's extent.
    static void MeasureLabel(HDC dc, const char* text, int length, int* width, int* height);
    // A memory bitmap from the renderer, or an ordinary compatible one when it gives none.
    static HBITMAP CreateMemBitmap(HDC dc, int width, int height);
    // Deletes through the renderer, or the object itself when the renderer answers false.
    static void DeleteMemBitmap(HBITMAP bitmap);

private:
    static void Unbind();
    static HMODULE s_Module;
    static bool s_Bound;
};

// The renderer's functions, null until bound.
extern "C" {
typedef HBITMAP (*TCreateBitmapFn)(HDC, int, int);
typedef bool (*TDeleteBitmapFn)(HBITMAP);
typedef HBITMAP (*TGetBitmapFn)();
typedef bool (*TSetFontFn)(const char*, int, int, int);
typedef unsigned long long (*TGetTextSizeFn)(HDC, int, int, const char*, int);
typedef bool (*TTextDrawFn)(HDC, int, int, const char*, int);
typedef bool (*TDrawTextFn)(HDC, int, int, const char*, int);
typedef bool (*TDrawInBuffFn)(HDC);
typedef bool (*TDrawTextInBitmapFn)(int, int, const char*, int);
typedef bool (*TDrawTextInBuffFn)(int, int, const char*, int);
typedef bool (*TDrawFromBuffFn)(HDC);
}
extern TDrawTextFn TDrawText;
extern TDrawInBuffFn TDrawInBuff;
extern TDrawTextInBuffFn TDrawTextInBuff;
extern TDrawFromBuffFn TDrawFromBuff;
extern TSetFontFn TSetFont;
extern TGetBitmapFn TGetBitmap;
extern TDrawTextInBitmapFn TDrawTextInBitmap;
extern TCreateBitmapFn TCreateBitmap;
extern TDeleteBitmapFn TDeleteBitmap;
extern TTextDrawFn TTextDraw;
extern TGetTextSizeFn TGetTextSize;

extern TextDrawLib g_TextDrawLib;
