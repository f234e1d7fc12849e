// A white memory picture for the drawing tests, read back pixel by pixel: by default a 32-bit
// section with rows from the top, read straight from its bits; the other kinds the host hands
// over (the map window's 24-bit section with rows from the bottom, the tile window's picture of
// the screen's kind) are read through the system (Pixel).
#pragma once

#include <windows.h>

#include <vector>

enum RoutePictureKind { TOP_DOWN_32, BOTTOM_UP_24, DEVICE };

class RoutePicture {
public:
    RoutePicture(int w, int h, RoutePictureKind kind = TOP_DOWN_32) : m_w(w), m_h(h)
    {
        HDC screen = GetDC(0);
        m_dc = CreateCompatibleDC(screen);
        if (kind == DEVICE) {
            m_bmp = CreateCompatibleBitmap(screen, w, h);
        } else {
            BITMAPINFO bi = {};
            bi.bmiHeader.biSize = sizeof bi.bmiHeader;
            bi.bmiHeader.biWidth = w;
            bi.bmiHeader.biHeight = kind == TOP_DOWN_32 ? -h : h;
            bi.bmiHeader.biPlanes = 1;
            bi.bmiHeader.biBitCount = kind == TOP_DOWN_32 ? 32 : 24;
            m_bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, (void**)&m_bits, 0, 0);
        }
        ReleaseDC(0, screen);
        m_old = SelectObject(m_dc, m_bmp);
        Clear();
    }
    ~RoutePicture()
    {
        SelectObject(m_dc, m_old);
        DeleteObject(m_bmp);
        DeleteDC(m_dc);
    }
    RoutePicture(const RoutePicture&) = delete;
    RoutePicture& operator=(const RoutePicture&) = delete;

    void Clear()
    {
        RECT all = {0, 0, m_w, m_h};
        FillRect(m_dc, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
        GdiFlush();
    }
    HDC dc() const { return m_dc; }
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
    // The rest read the bits of the default kind only.
    // 0xRRGGBB of a pixel.
    DWORD At(int x, int y) const
    {
        GdiFlush();
        return m_bits[y * m_w + x] & 0xFFFFFF;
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
    // Pixels of the route colour (red and blue high, green low).
    int Magenta() const
    {
        GdiFlush();
        int n = 0;
        for (int i = 0; i < m_w * m_h; ++i) {
            DWORD p = m_bits[i];
            n += ((p >> 16) & 0xFF) > 0xE0 && (p & 0xFF) > 0xE0 && ((p >> 8) & 0xFF) < 0xA0;
        }
        return n;
    }

private:
    int m_w, m_h;
    HDC m_dc;
    HBITMAP m_bmp;
    HGDIOBJ m_old;
    DWORD* m_bits = nullptr;
};
