// A memory picture that tests and benchmarks let a window or a drawing function draw into, then
// read back: a 32-bit section with rows from the top (read straight from its bits), the map
// window's 24-bit section with rows from the bottom, or a bitmap of the screen's kind (the last
// two read through the system, Pixel).
#pragma once

#include <windows.h>

#include <vector>

namespace tolvatest {

class MemoryPicture {
public:
    enum Kind { kTopDown32, kBottomUp24, kScreen };

    MemoryPicture(int w, int h, Kind kind = kScreen) : m_w(w), m_h(h)
    {
        HDC screen = GetDC(0);
        m_dc = CreateCompatibleDC(screen);
        if (kind == kScreen) {
            m_bmp = CreateCompatibleBitmap(screen, w, h);
        } else {
            BITMAPINFO bi = {};
            bi.bmiHeader.biSize = sizeof bi.bmiHeader;
            bi.bmiHeader.biWidth = w;
            bi.bmiHeader.biHeight = kind == kTopDown32 ? -h : h;
            bi.bmiHeader.biPlanes = 1;
            bi.bmiHeader.biBitCount = kind == kTopDown32 ? 32 : 24;
            void* bits = nullptr;
            m_bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, 0, 0);
            if (kind == kTopDown32)
                m_bits = (DWORD*)bits;
        }
        if (!m_bmp)  // no section to be had: one of the screen's kind, read through the system
            m_bmp = CreateCompatibleBitmap(screen, w, h);
        ReleaseDC(0, screen);
        m_old = SelectObject(m_dc, m_bmp);
    }
    ~MemoryPicture()
    {
        SelectObject(m_dc, m_old);
        DeleteObject(m_bmp);
        DeleteDC(m_dc);
    }
    MemoryPicture(const MemoryPicture&) = delete;
    MemoryPicture& operator=(const MemoryPicture&) = delete;

    HDC dc() const { return m_dc; }
    int Width() const { return m_w; }
    int Height() const { return m_h; }
    // The whole picture in one stock brush (WHITE_BRUSH, GRAY_BRUSH ...).
    void Fill(int stockBrush = WHITE_BRUSH)
    {
        RECT all = {0, 0, m_w, m_h};
        FillRect(m_dc, &all, (HBRUSH)GetStockObject(stockBrush));
        GdiFlush();
    }
    void Clear() { Fill(WHITE_BRUSH); }
    // A pixel through the system, on any kind of picture.
    COLORREF Pixel(int x, int y) const { return GetPixel(m_dc, x, y); }
    std::vector<COLORREF> Pixels() const
    {
        std::vector<COLORREF> v;
        for (int y = 0; y < m_h; ++y)
            for (int x = 0; x < m_w; ++x)
                v.push_back(Pixel(x, y));
        return v;
    }

    // The rest read the bits of the 32-bit kind only.
    // 0xRRGGBB of a pixel.
    DWORD At(int x, int y) const
    {
        GdiFlush();
        return m_bits[y * m_w + x] & 0xFFFFFF;
    }
    // (red, green, blue) of a pixel.
    void Rgb(int x, int y, int* r, int* g, int* b) const
    {
        DWORD p = At(x, y);
        *r = (p >> 16) & 0xFF;
        *g = (p >> 8) & 0xFF;
        *b = p & 0xFF;
    }
    // Pixels that are no longer white.
    int Changed() const
    {
        GdiFlush();
        int n = 0;
        for (int i = 0; i < m_w * m_h; ++i)
            n += (m_bits[i] & 0xFFFFFF) != 0xFFFFFF;
        return n;
    }
    const DWORD* Bits() const
    {
        GdiFlush();
        return m_bits;
    }

private:
    int m_w, m_h;
    HDC m_dc;
    HBITMAP m_bmp;
    HGDIOBJ m_old;
    DWORD* m_bits = nullptr;
};

}  // namespace tolvatest
