// Dots and tails of the fleet written straight into the bits of the map picture. Ten thousand
// GDI ellipses and wide polylines a frame cost far more than the frame has; the map picture is
// a device-independent section whose bits can be written directly. The dot is GDI's own: its
// pixels are taken once from Ellipses drawn on a scratch section, so a dot written here is
// the very dot GDI draws. The tail is a three-pixel line with round ends, within a pixel of
// GDI's wide pen. Any other target (a device-dependent picture, a mapping, a clip region, a
// mixing mode) is not written to: the caller draws with GDI then.
#pragma once

#include <windows.h>

#include <stddef.h>

class FleetRaster {
public:
    // Binds to the picture selected into dc (GdiFlush is called first); false when the picture
    // is not a 24- or 32-bit section that can be written as it stands.
    bool Bind(HDC dc);
    bool Bound() const { return m_bits != 0; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }

    // The dot GDI draws for Ellipse(x - 3, y - 3, x + 3, y + 3) with a solid brush of the
    // colour and the pen the DC holds: a black one-pixel pen (tailPen null) or the tails' pen of
    // that colour.
    void Dot(int x, int y, COLORREF colour, const COLORREF* tailPen = 0);
    // The polyline of a round, three-pixel pen.
    void Tail(const POINT* points, int count, COLORREF colour);

    // The half-size of the dot's box and the tail's pen width, shared with the GDI drawing.
    static const int kDotHalf = 3;
    static const int kTailWidth = 3;

private:
    void Put(int x, int y, const BYTE* bgr)
    {
        if ((unsigned)x >= (unsigned)m_width || (unsigned)y >= (unsigned)m_height)
            return;
        BYTE* p = m_rows + (ptrdiff_t)y * m_step + (ptrdiff_t)x * m_bytes;
        p[0] = bgr[0];
        p[1] = bgr[1];
        p[2] = bgr[2];
    }
    void Span(int x0, int x1, int y, const BYTE* bgr);
    void Segment(POINT a, POINT b, const BYTE* bgr);
    void Strip(BYTE* p, int major, int minor, ptrdiff_t along, ptrdiff_t aside, ptrdiff_t across, int width,
               const BYTE* bgr);
    void Cap(int x, int y, const BYTE* bgr);

    BYTE* m_bits = 0;
    BYTE* m_rows = 0;      // the first row of the picture (top), whichever way memory runs
    ptrdiff_t m_step = 0;  // bytes from one row of the picture to the next one down
    int m_bytes = 0;       // bytes a pixel
    int m_width = 0, m_height = 0;
};

// A device's marks in screen points: its dot and its tail, a run of a shared array of points.
struct FleetMark {
    POINT cur;
    bool curVisible;
    int colour;  // 0 red, 1 magenta, 2 blue
    size_t tailFrom, tailCount;
};

// Draws the dots and tails into dc: straight into the picture's bits when it is a section that
// allows it (and allowDirect), else with GDI. direct (may be null) tells which it was.
void DrawFleetMarks(HDC dc, const FleetMark* marks, size_t count, const POINT* tails, bool* direct,
                    bool allowDirect = true);

