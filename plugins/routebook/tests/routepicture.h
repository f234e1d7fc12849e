// A white 32-bit memory picture for the drawing tests, read back pixel by pixel.
#pragma once

#include <windows.h>

class RoutePicture {
public:
    RoutePicture(int w, int h) : m_w(w), m_h(h)
    {
        HDC screen = GetDC(0);
        m_dc = CreateCompatibleDC(screen);
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        m_bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, (void**)&m_bits, 0, 0);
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
        for (int i = 0; i < m_w * m_h; ++i)
            m_bits[i] = 0xFFFFFF;
    }
    HDC dc() const { return m_dc; }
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
    DWORD* m_bits;
};
