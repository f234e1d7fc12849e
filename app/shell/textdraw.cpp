/*
 * Loads the text renderer, resolves its exports into global function pointers, and wraps them so
 * that a call still gets an answer when a pointer is null. Load starts with Unbind and sets
 * s_Bound only after the last required export is found. DrawLabel and MeasureLabel go by that
 * flag, the plain wrappers by their own pointer, so a partly bound library serves direct calls but
 * no labels. The state is shared by the whole process without a lock, so Load must not run while
 * another thread draws.
 */
#include "textdraw.h"

#include <cstring>

TDrawTextFn TDrawText = nullptr;
TDrawInBuffFn TDrawInBuff = nullptr;
TDrawTextInBuffFn TDrawTextInBuff = nullptr;
TDrawFromBuffFn TDrawFromBuff = nullptr;
TSetFontFn TSetFont = nullptr;
TGetBitmapFn TGetBitmap = nullptr;
TDrawTextInBitmapFn TDrawTextInBitmap = nullptr;
TCreateBitmapFn TCreateBitmap = nullptr;
TDeleteBitmapFn TDeleteBitmap = nullptr;
TTextDrawFn TTextDraw = nullptr;
TGetTextSizeFn TGetTextSize = nullptr;

HMODULE TextDrawLib::s_Module = nullptr;
bool TextDrawLib::s_Bound = false;

// All state is static; this one object exists so that its destructor frees the library when the
// program ends.
TextDrawLib g_TextDrawLib;

TextDrawLib::~TextDrawLib()
{
    Unbind();
}

void TextDrawLib::Unbind()
{
    // The flag and the pointers are cleared before FreeLibrary, so none of them is left pointing
    // into unloaded code.
    s_Bound = false;
    TDrawText = nullptr;
    TDrawInBuff = nullptr;
    TDrawTextInBuff = nullptr;
    TDrawFromBuff = nullptr;
    TSetFont = nullptr;
    TGetBitmap = nullptr;
    TDrawTextInBitmap = nullptr;
    TCreateBitmap = nullptr;
    TDeleteBitmap = nullptr;
    TTextDraw = nullptr;
    TGetTextSize = nullptr;
    if (s_Module)
        FreeLibrary(s_Module);
    s_Module = nullptr;
}

static bool IsFullPath(const char* p)
{
    return (p[0] && p[1] == ':') || (p[0] == '\\' && p[1] == '\\');
}

template <class F>
static void Bind(HMODULE m, const char* name, F& fn)
{
    // GetProcAddress gives null for a missing export, and fn then holds null too.
    fn = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

bool TextDrawLib::Load(const char* fileName)
{
    // The program loads the renderer once at start; a second call (tests) starts afresh.
    Unbind();
    if (!fileName || !*fileName)
        return false;
    char path[MAX_PATH];
    if (IsFullPath(fileName)) {
        lstrcpynA(path, fileName, sizeof path);
    } else {
        DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
        // A result equal to the buffer size means that the path was cut short.
        if (n == 0 || n >= MAX_PATH)
            return false;
        char* cut = strrchr(path, '\\');
        if (!cut)
            return false;
        // Cuts after the last backslash: "C:\App\Main.exe" becomes "C:\App\", ready for the name.
        cut[1] = 0;
        // The >= leaves room for the terminating zero.
        if (strlen(path) + strlen(fileName) >= sizeof path)
            return false;
        strcat(path, fileName);
    }
    // With this flag the library's own dependencies are looked for in its folder instead of the
    // program's.
    s_Module = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!s_Module)
        return false;
    // The seven functions from here to TDrawTextInBitmap are optional: a missing one stays null
    // and does not fail Load.
    Bind(s_Module, "TDrawText", TDrawText);
    Bind(s_Module, "TDrawInBuff", TDrawInBuff);
    Bind(s_Module, "TDrawTextInBuff", TDrawTextInBuff);
    Bind(s_Module, "TDrawFromBuff", TDrawFromBuff);
    Bind(s_Module, "TSetFont", TSetFont);
    Bind(s_Module, "TGetBitmap", TGetBitmap);
    Bind(s_Module, "TDrawTextInBitmap", TDrawTextInBitmap);
    Bind(s_Module, "TCreateBitmap", TCreateBitmap);
    // Failing here or below leaves the module loaded and the earlier pointers set, but s_Bound
    // false; the next Load or the destructor cleans up.
    if (!TCreateBitmap)
        return false;
    Bind(s_Module, "TDeleteBitmap", TDeleteBitmap);
    if (!TDeleteBitmap)
        return false;
    Bind(s_Module, "TTextDraw", TTextDraw);
    if (!TTextDraw)
        return false;
    Bind(s_Module, "TGetTextSize", TGetTextSize);
    if (!TGetTextSize)
        return false;
    s_Bound = true;
    return true;
}

HBITMAP TextDrawLib::CreateBitmap(HDC dc, int width, int height)
{
    return TCreateBitmap ? TCreateBitmap(dc, width, height) : nullptr;
}

bool TextDrawLib::DeleteBitmap(HBITMAP bitmap)
{
    return TDeleteBitmap ? TDeleteBitmap(bitmap) : false;
}

void TextDrawLib::GetTextSize(HDC dc, int a, int b, const char* text, int length, int* width, int* height)
{
    // Width is in the low 32 bits and height in the high ones: 0x0000000A00000064 is 100 wide and
    // 10 high. Without the function both become 0.
    unsigned long long v = TGetTextSize ? TGetTextSize(dc, a, b, text, length) : 0;
    if (width)
        *width = (int)(unsigned)(v & 0xFFFFFFFFu);
    if (height)
        *height = (int)(unsigned)(v >> 32);
}

bool TextDrawLib::TextDraw(HDC dc, int x, int y, const char* text, int length)
{
    return TTextDraw ? TTextDraw(dc, x, y, text, length) : false;
}

bool TextDrawLib::SetFont(const char* face, int width, int height, int orientation)
{
    return TSetFont ? TSetFont(face, width, height, orientation) : false;
}

bool TextDrawLib::DrawLabel(HDC dc, int x, int y, const char* text, int length)
{
    if (!dc || !text)
        return false;
    int n = length > 0 ? length : (int)strlen(text);
    // The renderer refuses pictures it cannot write into safely; the platform then draws.
    if (s_Bound && TTextDraw(dc, x, y, text, n))
        return true;
    // Makes (x, y) mean the start of the baseline as it does for the renderer, whatever alignment
    // the DC had; the old setting is put back after drawing.
    UINT oldAlign = SetTextAlign(dc, TA_BASELINE | TA_LEFT | TA_NOUPDATECP);
    BOOL ok = TextOutA(dc, x, y, text, n);
    SetTextAlign(dc, oldAlign);
    return ok != 0;
}

void TextDrawLib::MeasureLabel(HDC dc, const char* text, int length, int* width, int* height)
{
    int w = 0, h = 0;
    int n = text ? (length > 0 ? length : (int)strlen(text)) : 0;
    if (s_Bound) {
        GetTextSize(dc, 0, 0, text, n, &w, &h);
    }
    // A bound renderer that measures 0 by 0 also leads to the platform's extent, just as DrawLabel
    // falls back when the renderer answers false.
    if (!s_Bound || (w == 0 && h == 0)) {
        SIZE s = {0, 0};
        // A null DC and null or empty text skip the call and leave the size at 0 by 0.
        if (dc && text && n > 0 && GetTextExtentPoint32A(dc, text, n, &s)) {
            w = s.cx;
            h = s.cy;
        }
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
}

HBITMAP TextDrawLib::CreateMemBitmap(HDC dc, int width, int height)
{
    HBITMAP b = CreateBitmap(dc, width, height);
    return b ? b : CreateCompatibleBitmap(dc, width, height);
}

void TextDrawLib::DeleteMemBitmap(HBITMAP bitmap)
{
    if (bitmap && !DeleteBitmap(bitmap))
        DeleteObject(bitmap);
}
