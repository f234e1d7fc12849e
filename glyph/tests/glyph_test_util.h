// What the renderer's tests share: fonts from the system's font folders, DIB sections, the engine.
#pragma once

#include "drawttf.h"
#include "support.h"

#include <windows.h>

#include <string>
#include <vector>

namespace glyphtest {

// Host path of an installed font file (Wine sees the host's root as Z:).
inline std::string FontFile(const char* name)
{
    const char* dirs[] = {"Z:\\usr\\share\\fonts\\truetype\\liberation2\\", "Z:\\usr\\share\\fonts\\truetype\\liberation\\",
                          "Z:\\usr\\share\\fonts\\truetype\\dejavu\\", "Z:\\usr\\share\\fonts\\truetype\\paratype\\"};
    for (const char* d : dirs) {
        std::string p = std::string(d) + name;
        if (GetFileAttributesA(p.c_str()) != INVALID_FILE_ATTRIBUTES)
            return p;
    }
    return std::string();
}

// The faces the tests draw with: the serif metric twin of the platform's default face and a sans.
inline bool CopyTestFonts(const tolvatest::ProgramFolder& folder)
{
    bool ok = true;
    for (const char* f : {"LiberationSerif-Regular.ttf", "LiberationSans-Regular.ttf", "DejaVuSans.ttf"}) {
        std::string from = FontFile(f);
        ok = ok && !from.empty() && folder.CopyIn(from, std::string("sys\\Fonts\\") + f);
    }
    return ok;
}

// A DIB section of the given depth and row order, selected into its own memory DC.
struct Section {
    HDC dc = nullptr;
    HBITMAP bmp = nullptr;
    HGDIOBJ old = nullptr;
    unsigned char* bits = nullptr;
    int width = 0, height = 0, bpp = 24;
    bool topDown = false;

    Section(int w, int h, int depth = 24, bool top = false) : width(w), height(h), bpp(depth), topDown(top)
    {
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = top ? -h : h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = (WORD)depth;
        void* b = nullptr;
        bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &b, nullptr, 0);
        bits = (unsigned char*)b;
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, bmp);
    }
    ~Section()
    {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bmp);
    }
    int Stride() const { return ((width * bpp + 31) / 32) * 4; }
    size_t Bytes() const { return (size_t)Stride() * height; }
    void Fill(COLORREF c)
    {
        RECT r = {0, 0, width, height};
        HBRUSH br = CreateSolidBrush(c);
        FillRect(dc, &r, br);
        DeleteObject(br);
        GdiFlush();
    }
    COLORREF Pixel(int x, int y)
    {
        GdiFlush();
        return GetPixel(dc, x, y);
    }
};

// Bounding box (inclusive) of the pixels that differ from the background; empty: right < left.
inline RECT InkBox(Section& s, COLORREF background)
{
    RECT r = {s.width, s.height, -1, -1};
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            if (s.Pixel(x, y) != background) {
                r.left = x < r.left ? x : r.left;
                r.right = x > r.right ? x : r.right;
                r.top = y < r.top ? y : r.top;
                r.bottom = y > r.bottom ? y : r.bottom;
            }
    return r;
}

// The one text engine over a folder of copied fonts, as the library makes it at load.
class EngineFixture {
public:
    EngineFixture()
    {
        ok = CopyTestFonts(folder);
        Initialize_DrawTTF();
        std::string dir = folder / "sys\\Fonts";
        count = g_DrawTTF->SetDirFonts((char*)dir.c_str());
    }
    ~EngineFixture()
    {
        g_DrawTTF->ReleaseAll();
        UnInitialize_DrawTTF();
    }
    tolvatest::ProgramFolder folder;
    bool ok = false;
    unsigned count = 0;
};

inline MFont* MakeFont(const char* face, int height, int orientation = 0)
{
    LOGFONTA lf = {};
    lstrcpynA(lf.lfFaceName, face, LF_FACESIZE);
    lf.lfHeight = height;
    lf.lfOrientation = orientation;
    return MKCreateFontIndirect(&lf);
}

}  // namespace glyphtest
