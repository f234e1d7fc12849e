// glyphkit.dll: the exported text functions over one shared drawing context.
//
// Three modules of a process call in (the main program, the tile map plug-in and the flag
// library), some from worker threads, so every export holds the one lock of the renderer's
// shared state for its whole length.

#include "DebugLog.h"
#include "ReserveMemory.h"
#include "ZorbHelpers.h"
#include "drawttf.h"
#include "glyphkit.h"
#include "kdraw.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

static CRITICAL_SECTION g_Lock;
static KDraw* g_Dc = nullptr;
static HBITMAP g_SharedBitmap = nullptr;
static unsigned char* g_SharedBits = nullptr;
static unsigned long g_SharedLength = 0;
static char g_FontsDir[MAX_PATH + 16];
static HMODULE g_Module = nullptr;
// The description of the font last selected into g_Dc: callers set their font before every
// text, mostly the same one, and making it anew means a face search and an allocation.
// Cleared whenever g_Dc or its font changes otherwise.
static LOGFONTA g_FontSet;
static bool g_FontKnown = false;

namespace {

struct StateLock {
    StateLock() { EnterCriticalSection(&g_Lock); }
    ~StateLock() { LeaveCriticalSection(&g_Lock); }
};

// Byte size of a bottom-up 24-bit picture.
unsigned long Bytes24(int width, int height)
{
    return ((unsigned long)width * 3 + width % 4) * (unsigned long)height;
}

// Turns a BMP in memory into a DIB section for dc; its pixels are copied as far as both hold.
HBITMAP SectionFromBmp(HDC dc, const unsigned char* bmp, unsigned long size, unsigned char** bitsOut,
                       unsigned long* lengthOut)
{
    if (!bmp || size < 54)
        return nullptr;
    const BITMAPINFO* info = (const BITMAPINFO*)(bmp + 14);
    void* bits = nullptr;
    HBITMAP h = DbgCreateDIBSection(dc, info, DIB_RGB_COLORS, &bits, nullptr, 0, DBGPOS);
    if (!h || !bits) {
        if (h)
            DbgDeleteObject(h, DBGPOS);
        return nullptr;
    }
    int w = info->bmiHeader.biWidth, ht = info->bmiHeader.biHeight;
    unsigned long sectionBytes = Bytes24(w, ht < 0 ? -ht : ht);
    unsigned long imageBytes = size - 54;
    memcpy(bits, bmp + 54, imageBytes < sectionBytes ? imageBytes : sectionBytes);
    if (bitsOut)
        *bitsOut = (unsigned char*)bits;
    if (lengthOut)
        *lengthOut = sectionBytes;
    return h;
}

void ReSizeBitmap(int width, int height)
{
    g_FontKnown = false;
    DEL_OBJ(g_Dc);
    NEW_OBJ(g_Dc, KDraw);
    if (!g_Dc)
        return;
    g_Dc->Create(width, height);
    unsigned long size = 0;
    unsigned char* bmp = g_Dc->GetMasBmp(&size);
    HDC screen = DbgGetDC(nullptr, DBGPOS);
    if (g_SharedBitmap)
        DbgDeleteObject(g_SharedBitmap, DBGPOS);
    g_SharedBitmap = nullptr;
    g_SharedBits = nullptr;
    g_SharedLength = 0;
    g_SharedBitmap = SectionFromBmp(screen, bmp, size, &g_SharedBits, &g_SharedLength);
    if (screen)
        DbgReleaseDC(nullptr, screen, DBGPOS);
    FileBmp::ReleaseMem(bmp);
}

bool QueryBitmap(HDC dc, DIBSECTION* ds, bool* isSection, HGDIOBJ* bitmap = nullptr)
{
    if (!dc)
        return false;
    HGDIOBJ bmp = GetCurrentObject(dc, OBJ_BITMAP);
    if (!bmp)
        return false;
    if (bitmap)
        *bitmap = bmp;
    memset(ds, 0, sizeof *ds);
    int n = GetObjectA(bmp, sizeof *ds, ds);
    if (n == 0)
        return false;
    *isSection = n >= (int)sizeof(DIBSECTION) && ds->dsBm.bmBits != nullptr;
    return true;
}

// Text is written straight into a section's bits only when they are laid out as the
// drawing context expects; anything else would be written past its bits or mirrored.
// Some GDIs report a top-down section with a positive height; the row order is then told by
// changing the first pixel in memory for a moment and asking GDI where it shows.
bool FirstMemoryRowIsTop(HDC dc, const DIBSECTION& ds)
{
    if (ds.dsBm.bmHeight < 2)
        return false;
    unsigned char* p = (unsigned char*)ds.dsBm.bmBits;
    unsigned char saved[3] = {p[0], p[1], p[2]};
    bool top = true;
    for (unsigned char probe : {(unsigned char)0x5A, (unsigned char)0xA5}) {
        p[0] = probe;
        p[1] = (unsigned char)(probe ^ 0x33);
        p[2] = (unsigned char)(probe ^ 0x66);
        GdiFlush();
        COLORREF seen = GetPixel(dc, 0, 0);
        if (seen != RGB(p[2], p[1], p[0]))
            top = false;
    }
    p[0] = saved[0];
    p[1] = saved[1];
    p[2] = saved[2];
    GdiFlush();
    return top;
}

// What was found of the last pictures written into: a map draws hundreds of lines of text into
// one picture per pass, and asking GDI for its row order each time cost more than the text.
// A picture is known by its bitmap and the address of its bits; when either changes (another
// picture, or one made anew) it is asked again.
struct KnownLayout {
    HGDIOBJ bitmap;
    void* bits;
    LONG width, height;
    WORD bpp;
    bool drawable;
};
const int kKnownLayouts = 8;
KnownLayout g_Known[kKnownLayouts];
int g_KnownCount = 0, g_KnownNext = 0;

bool FormatDrawable(const DIBSECTION& ds)
{
    return ds.dsBm.bmBits && ds.dsBmih.biBitCount == 24 && ds.dsBmih.biHeight > 0 &&
           ds.dsBmih.biCompression == BI_RGB && ds.dsBm.bmWidth > 0 && ds.dsBm.bmHeight > 0;
}

bool IsDrawable(HDC dc, HGDIOBJ bitmap, const DIBSECTION& ds)
{
    if (!FormatDrawable(ds))
        return false;
    for (int i = 0; i < g_KnownCount; ++i) {
        const KnownLayout& k = g_Known[i];
        if (k.bitmap == bitmap && k.bits == ds.dsBm.bmBits && k.width == ds.dsBm.bmWidth &&
            k.height == ds.dsBm.bmHeight && k.bpp == ds.dsBmih.biBitCount)
            return k.drawable;
    }
    KnownLayout k = {bitmap, ds.dsBm.bmBits, ds.dsBm.bmWidth, ds.dsBm.bmHeight, ds.dsBmih.biBitCount,
                     !FirstMemoryRowIsTop(dc, ds)};
    g_Known[g_KnownNext] = k;
    g_KnownNext = (g_KnownNext + 1) % kKnownLayouts;
    if (g_KnownCount < kKnownLayouts)
        ++g_KnownCount;
    return k.drawable;
}

// A bitmap the renderer deletes may come back under the same handle and bits: forget it.
void ForgetLayout(HGDIOBJ bitmap)
{
    for (int i = 0; i < g_KnownCount; ++i)
        if (g_Known[i].bitmap == bitmap)
            g_Known[i].bitmap = nullptr;
}

bool CopyToDc(HDC dc, int width, int height)
{
    HDC mem = DbgCreateCompatibleDC(dc, DBGPOS);
    if (!mem)
        return false;
    HGDIOBJ old = SelectObject(mem, g_SharedBitmap);
    BOOL ok = BitBlt(dc, 0, 0, width, height, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DbgDeleteDC(mem, DBGPOS);
    return ok != 0;
}

void BuffToShared()
{
    GdiFlush();
    unsigned long n = g_Dc->GetLength() < g_SharedLength ? g_Dc->GetLength() : g_SharedLength;
    if (g_Dc->GetImage() && g_SharedBits)
        memcpy(g_SharedBits, g_Dc->GetImage(), n);
}

void SharedToBuff()
{
    GdiFlush();
    unsigned long n = g_Dc->GetLength() < g_SharedLength ? g_Dc->GetLength() : g_SharedLength;
    if (g_Dc->GetImage() && g_SharedBits)
        memcpy(g_Dc->GetImage(), g_SharedBits, n);
}

}  // namespace

extern "C" {

__declspec(dllexport) HBITMAP TCreateBitmap(HDC dc, int width, int height)
{
    StateLock l;
    if (width <= 0 || height <= 0)
        return nullptr;
    KDraw* tmp;
    NEW_OBJ(tmp, KDraw);
    if (!tmp)
        return nullptr;
    tmp->Create(width, height);
    HBITMAP h = nullptr;
    if (tmp->GetImage()) {
        unsigned long size = 0;
        unsigned char* bmp = tmp->GetMasBmp(&size);
        h = SectionFromBmp(dc, bmp, size, nullptr, nullptr);
        FileBmp::ReleaseMem(bmp);
    }
    DEL_OBJ(tmp);
    return h;
}

__declspec(dllexport) bool TDeleteBitmap(HBITMAP bitmap)
{
    StateLock l;
    ForgetLayout(bitmap);
    return bitmap && DbgDeleteObject(bitmap, DBGPOS) != 0;
}

__declspec(dllexport) HBITMAP TGetBitmap()
{
    StateLock l;
    return g_SharedBitmap;
}

__declspec(dllexport) bool TSetFont(const char* face, int width, int height, int orientation)
{
    StateLock l;
    LOGFONTA lf = {};
    if (face)
        lstrcpynA(lf.lfFaceName, face, 32);
    lf.lfWidth = width;
    lf.lfHeight = height;
    lf.lfOrientation = orientation;
    if (g_FontKnown && g_Dc && g_Dc->GetFont() && memcmp(&lf, &g_FontSet, sizeof lf) == 0)
        return true;
    g_FontKnown = false;
    MFont* font = MKCreateFontIndirect(&lf);
    if (g_Dc && font) {
        void* old = KSelectObject(g_Dc, font);
        KDeleteObj(old);
        g_FontSet = lf;
        g_FontKnown = true;
    } else {
        KDeleteObj(font);
    }
    return true;
}

__declspec(dllexport) unsigned long long TGetTextSize(HDC dc, int, int, const char* text, int length)
{
    StateLock l;
    DIBSECTION ds;
    bool section = false;
    if (!QueryBitmap(dc, &ds, &section) || !section || !g_Dc || !g_DrawTTF || !text)
        return 0;
    // Only the font is needed; the bitmap merely has to be there. Attaching to it would reset
    // the colours to black, and so does this.
    g_Dc->SetTextColour(0);
    g_Dc->SetPenColour(0);
    MSIZE s = g_DrawTTF->GetSizeText(g_Dc, text, length);
    return (unsigned long long)(unsigned)s.cx | ((unsigned long long)(unsigned)s.cy << 32);
}

__declspec(dllexport) bool TTextDraw(HDC dc, int x, int y, const char* text, int)
{
    StateLock l;
    DIBSECTION ds;
    bool section = false;
    HGDIOBJ bitmap = nullptr;
    if (!QueryBitmap(dc, &ds, &section, &bitmap) || !section || !IsDrawable(dc, bitmap, ds) || !g_Dc)
        return false;
    GdiFlush();
    int w = ds.dsBm.bmWidth, h = ds.dsBm.bmHeight;
    g_Dc->Attach((unsigned char*)ds.dsBm.bmBits, Bytes24(w, h), w, h);
    g_Dc->SetBkMode(GetBkMode(dc));
    g_Dc->SetBkColor(GetBkColor(dc));
    g_Dc->SetTextColour(GetTextColor(dc));
    if (g_DrawTTF && text)
        g_DrawTTF->DrawText(g_Dc, x, y, (char*)text);
    g_Dc->ReAttach();
    return true;
}

__declspec(dllexport) bool TDrawText(HDC dc, int x, int y, const char* text, int)
{
    StateLock l;
    DIBSECTION ds;
    bool section = false;
    if (!QueryBitmap(dc, &ds, &section))
        return false;
    int w = ds.dsBm.bmWidth, h = ds.dsBm.bmHeight;
    if (w <= 0 || h <= 0)
        return false;
    if (!g_Dc || g_Dc->GetWidth() != w || g_Dc->GetHeight() != h)
        ReSizeBitmap(w, h);
    if (!g_Dc || !g_SharedBitmap)
        return false;
    HDC mem = DbgCreateCompatibleDC(dc, DBGPOS);
    if (!mem)
        return false;
    HGDIOBJ old = SelectObject(mem, g_SharedBitmap);
    BitBlt(mem, 0, 0, w, h, dc, 0, 0, SRCCOPY);
    SharedToBuff();
    if (g_DrawTTF && text)
        g_DrawTTF->DrawText(g_Dc, x, y, (char*)text);
    BuffToShared();
    BitBlt(dc, 0, 0, w, h, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DbgDeleteDC(mem, DBGPOS);
    return true;
}

__declspec(dllexport) bool TDrawInBuff(HDC dc)
{
    StateLock l;
    DIBSECTION ds;
    bool section = false;
    if (!QueryBitmap(dc, &ds, &section))
        return false;
    int w = ds.dsBm.bmWidth, h = ds.dsBm.bmHeight;
    if (!g_Dc || g_Dc->GetWidth() < w || g_Dc->GetHeight() < h)
        ReSizeBitmap(w, h);
    if (!g_SharedBitmap)
        return false;
    HDC mem = DbgCreateCompatibleDC(dc, DBGPOS);
    if (!mem)
        return false;
    HGDIOBJ old = SelectObject(mem, g_SharedBitmap);
    BitBlt(mem, 0, 0, w, h, dc, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DbgDeleteDC(mem, DBGPOS);
    return true;
}

__declspec(dllexport) bool TDrawTextInBitmap(int x, int y, const char* text, int)
{
    StateLock l;
    if (!g_Dc || !g_SharedBits)
        return true;
    GdiFlush();
    g_Dc->Attach(g_SharedBits, g_SharedLength, g_Dc->GetWidth(), g_Dc->GetHeight());
    if (g_DrawTTF && text)
        g_DrawTTF->DrawText(g_Dc, x, y, (char*)text);
    g_Dc->ReAttach();
    return true;
}

__declspec(dllexport) bool TDrawTextInBuff(int x, int y, const char* text, int)
{
    StateLock l;
    if (g_Dc && g_DrawTTF && text)
        g_DrawTTF->DrawText(g_Dc, x, y, (char*)text);
    return true;
}

__declspec(dllexport) bool TDrawFromBuff(HDC dc)
{
    StateLock l;
    DIBSECTION ds;
    bool section = false;
    if (!QueryBitmap(dc, &ds, &section) || !g_Dc || !g_SharedBitmap)
        return false;
    BuffToShared();
    return CopyToDc(dc, ds.dsBm.bmWidth, ds.dsBm.bmHeight);
}

__declspec(dllexport) int CreateMDc(HDC dc)
{
    StateLock l;
    if (!g_Dc)
        return 0;
    char text[] = "      Тру тип";
    MFont* font = g_Dc->GetFont();
    g_FontKnown = false;  // the font is turned below
    for (float a = 0; a < 6.28f; a += 0.39f) {
        if (font) {
            font->cosA = cosf(a);
            font->sinA = sinf(a);
        }
        if (g_DrawTTF)
            g_DrawTTF->DrawText(g_Dc, 400, 300, text);
    }
    if (g_SharedBitmap) {
        BuffToShared();
        CopyToDc(dc, 800, 600);
    }
    return 0;
}

}  // extern "C"

BOOL WINAPI DllMain(HINSTANCE inst, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        InitializeCriticalSection(&g_Lock);
        g_Module = inst;
        ModuleLogsInit(200000, "glyphkit_mem.log", 600000, "dbg.log", 300000);
        char dir[MAX_PATH] = "";
        GetModuleDir(dir, inst);
        if (dir[0]) {
            char logs[MAX_PATH + 8];
            wsprintfA(logs, "%s\\logs", dir);
            SetLogDir(logs);
        }
        Initialize_DrawTTF();
        if (g_DrawTTF) {
            wsprintfA(g_FontsDir, "%s\\Sys\\Fonts\\", dir);
            // The folder is searched without its closing backslash.
            char folder[MAX_PATH + 16];
            lstrcpynA(folder, g_FontsDir, sizeof folder);
            size_t n = strlen(folder);
            if (n && folder[n - 1] == '\\')
                folder[n - 1] = 0;
            if (g_DrawTTF->SetDirFonts(folder) == 0) {
                g_DrawTTF->ReleaseAll();
                UnInitialize_DrawTTF();
            }
        }
        ReSizeBitmap(20, 20);
    } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        // Unloaded by FreeLibrary (not process exit): close the font files so the folder can go.
        EnterCriticalSection(&g_Lock);
        if (g_DrawTTF)
            g_DrawTTF->ReleaseAll();
        LeaveCriticalSection(&g_Lock);
    }
    return TRUE;
}
