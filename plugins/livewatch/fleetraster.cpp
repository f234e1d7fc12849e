#include "fleetraster.h"

#include "ZorbHelpers.h"

#include <math.h>
#include <string.h>

namespace {

const COLORREF kTailColours[3] = {RGB(255, 0, 0), RGB(255, 0, 255), RGB(0, 0, 255)};

// What GDI's Ellipse sets around the dot's centre: 0 nothing, 1 the pen, 2 the brush.
const int kStampSide = 2 * FleetRaster::kDotHalf + 4;
struct DotStamp {
    signed char dx[kStampSide * kStampSide], dy[kStampSide * kStampSide];
    BYTE kind[kStampSide * kStampSide];
    int count;
};

// Drawn by GDI once on a scratch section (on grey, with a black pen and a white brush) and
// read back: the dot's outline and inside are whatever this GDI makes of that ellipse.
DotStamp MakeStamp(bool widePen)
{
    DotStamp s;
    memset(&s, 0, sizeof s);
    const int side = kStampSide, c = side / 2, h = FleetRaster::kDotHalf;
    BITMAPINFO bi = TopDownDibInfo(side, side);
    void* bits = 0;
    HDC dc = CreateCompatibleDC(0);
    HBITMAP bmp = dc ? CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, 0, 0) : 0;
    if (bmp && bits) {
        DWORD* px = (DWORD*)bits;
        for (int i = 0; i < side * side; ++i)
            px[i] = 0x808080;
        HGDIOBJ oldBmp = SelectObject(dc, bmp);
        HPEN wide = widePen ? CreatePen(PS_DASHDOT, FleetRaster::kTailWidth, 0) : 0;
        HGDIOBJ oldPen = SelectObject(dc, wide ? (HGDIOBJ)wide : GetStockObject(BLACK_PEN));
        HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
        Ellipse(dc, c - h, c - h, c + h, c + h);
        GdiFlush();
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBmp);
        if (wide)
            DeleteObject(wide);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                DWORD v = px[y * side + x] & 0xFFFFFF;
                if (v == 0x808080)
                    continue;
                s.dx[s.count] = (signed char)(x - c);
                s.dy[s.count] = (signed char)(y - c);
                s.kind[s.count] = v == 0 ? 1 : 2;
                ++s.count;
            }
    }
    if (bmp)
        DeleteObject(bmp);
    if (dc)
        DeleteDC(dc);
    return s;
}

const DotStamp& Stamp(bool widePen)
{
    static const DotStamp thin = MakeStamp(false), wide = MakeStamp(true);
    return widePen ? wide : thin;
}

void Bgr(COLORREF c, BYTE* out)
{
    out[0] = GetBValue(c);
    out[1] = GetGValue(c);
    out[2] = GetRValue(c);
}

// Whether the first row in memory is the picture's bottom row. The header's height cannot be
// trusted for it (a section made top down may report a positive height), so GDI is asked: the
// first pixel in memory is changed for a moment and the picture's bottom left pixel watched.
bool BottomUp(HDC dc, const DIBSECTION& ds)
{
    if (ds.dsBm.bmHeight < 2)
        return true;
    BYTE* first = (BYTE*)ds.dsBm.bmBits;
    BYTE saved[3] = {first[0], first[1], first[2]};
    COLORREF before = GetPixel(dc, 0, ds.dsBm.bmHeight - 1);
    first[0] = (BYTE)(saved[0] ^ 0x5A);
    first[1] = (BYTE)(saved[1] ^ 0xA5);
    first[2] = (BYTE)(saved[2] ^ 0x3C);
    bool bottomUp = GetPixel(dc, 0, ds.dsBm.bmHeight - 1) != before;
    memcpy(first, saved, 3);
    return bottomUp;
}

// The pens and brushes of the GDI drawing of dots and tails, made once for the module's life.
struct TailTools {
    HBRUSH brushes[3];
    HPEN pens[3];
};

const TailTools& Tools()
{
    static TailTools tools;
    static LONG made = 0;
    if (InterlockedCompareExchange(&made, 1, 0) == 0) {
        for (int c = 0; c < 3; ++c) {
            tools.brushes[c] = CreateSolidBrush(kTailColours[c]);
            tools.pens[c] = CreatePen(PS_DASHDOT, FleetRaster::kTailWidth, kTailColours[c]);
        }
        InterlockedExchange(&made, 2);
    }
    while (made != 2)
        Sleep(0);
    return tools;
}

}  // namespace

bool FleetRaster::Bind(HDC dc)
{
    m_bits = m_rows = 0;
    if (!dc || GetMapMode(dc) != MM_TEXT || GetGraphicsMode(dc) != GM_COMPATIBLE || GetLayout(dc) != 0 ||
        GetROP2(dc) != R2_COPYPEN)
        return false;
    POINT org;
    if (!GetViewportOrgEx(dc, &org) || org.x || org.y || !GetWindowOrgEx(dc, &org) || org.x || org.y)
        return false;
    HGDIOBJ bmp = GetCurrentObject(dc, OBJ_BITMAP);
    DIBSECTION ds;
    memset(&ds, 0, sizeof ds);
    if (!bmp || GetObjectA(bmp, sizeof ds, &ds) != (int)sizeof ds || !ds.dsBm.bmBits)
        return false;
    // Whatever clipping there is must leave the whole picture: the bits know of no other.
    RECT box;
    if (GetClipBox(dc, &box) != SIMPLEREGION || box.left != 0 || box.top != 0 || box.right != ds.dsBm.bmWidth ||
        box.bottom != ds.dsBm.bmHeight)
        return false;
    int bpp = ds.dsBm.bmBitsPixel;
    if ((bpp != 24 && bpp != 32) || ds.dsBmih.biCompression != BI_RGB || ds.dsBm.bmWidth <= 0 ||
        ds.dsBm.bmHeight <= 0 || ds.dsBm.bmWidthBytes < ds.dsBm.bmWidth * (bpp / 8))
        return false;
    if (Stamp(false).count == 0 || Stamp(true).count == 0)
        return false;  // GDI drew no dot to copy
    GdiFlush();
    m_bits = (BYTE*)ds.dsBm.bmBits;
    m_bytes = bpp / 8;
    m_width = ds.dsBm.bmWidth;
    m_height = ds.dsBm.bmHeight;
    ptrdiff_t stride = ds.dsBm.bmWidthBytes;
    if (BottomUp(dc, ds)) {
        m_rows = m_bits + (ptrdiff_t)(m_height - 1) * stride;
        m_step = -stride;
    } else {
        m_rows = m_bits;
        m_step = stride;
    }
    return true;
}

void FleetRaster::Dot(int x, int y, COLORREF colour, const COLORREF* tailPen)
{
    if (!m_bits || x < -kStampSide || y < -kStampSide || x >= m_width + kStampSide || y >= m_height + kStampSide)
        return;
    const DotStamp& s = Stamp(tailPen != 0);
    BYTE fill[3], pen[3] = {0, 0, 0};
    Bgr(colour, fill);
    if (tailPen)
        Bgr(*tailPen, pen);
    for (int i = 0; i < s.count; ++i)
        Put(x + s.dx[i], y + s.dy[i], s.kind[i] == 1 ? pen : fill);
}

void FleetRaster::Span(int x0, int x1, int y, const BYTE* bgr)
{
    if ((unsigned)y >= (unsigned)m_height)
        return;
    if (x0 < 0)
        x0 = 0;
    if (x1 >= m_width)
        x1 = m_width - 1;
    BYTE* p = m_rows + (ptrdiff_t)y * m_step + (ptrdiff_t)x0 * m_bytes;
    for (int x = x0; x <= x1; ++x, p += m_bytes) {
        p[0] = bgr[0];
        p[1] = bgr[1];
        p[2] = bgr[2];
    }
}

// The round end of the pen: the pixels whose centres lie within half the width of the point.
void FleetRaster::Cap(int x, int y, const BYTE* bgr)
{
    for (int j = -1; j <= 1; ++j)
        Span(x - 1, x + 1, y + j, bgr);
}

// A segment known to lie inside the picture, from p on: major steps of `along` bytes, a step of
// `aside` whenever the error term passes a whole pixel, and at each a run of `width` pixels
// `across` bytes apart.
void FleetRaster::Strip(BYTE* p, int major, int minor, ptrdiff_t along, ptrdiff_t aside, ptrdiff_t across, int width,
                        const BYTE* bgr)
{
    int err = major;  // the offset across, plus a half, in 1 / (2 * major)
    for (int i = 0; i <= major; ++i, p += along) {
        BYTE* q = p;
        for (int k = 0; k < width; ++k, q += across) {
            q[0] = bgr[0];
            q[1] = bgr[1];
            q[2] = bgr[2];
        }
        err += 2 * minor;
        while (err >= 2 * major) {
            err -= 2 * major;
            p += aside;
        }
    }
}

// The pixels whose centres lie within half the pen's width of the segment: along the longer
// axis one pixel a step, across it as many as the slant makes the width cover.
void FleetRaster::Segment(POINT a, POINT b, const BYTE* bgr)
{
    int dx = b.x - a.x, dy = b.y - a.y;
    int adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    int major = adx > ady ? adx : ady;
    if (major == 0)
        return;
    // A segment wholly off the picture (by more than the pen) leaves nothing.
    int l = (a.x < b.x ? a.x : b.x) - 3, r = (a.x > b.x ? a.x : b.x) + 3;
    int t = (a.y < b.y ? a.y : b.y) - 3, btm = (a.y > b.y ? a.y : b.y) + 3;
    if (r < 0 || btm < 0 || l >= m_width || t >= m_height)
        return;
    double len = sqrt((double)dx * dx + (double)dy * dy);
    int half = (int)(0.5 * kTailWidth * len / major);
    // A segment whose pixels all fall inside the picture is written without asking of each
    // pixel whether it does (the tails of a fleet are millions of pixels a frame).
    bool inside = l + 3 - half >= 0 && t + 3 - half >= 0 && r - 3 + half < m_width && btm - 3 + half < m_height;
    // The cross coordinate rounded to the nearest pixel, in whole numbers: the error term runs
    // in units of 1 / (2 * major).
    if (adx >= ady) {
        int step = dx > 0 ? 1 : -1, across = dy > 0 ? 1 : -1;
        int y = a.y, err = adx;  // the offset from y, plus a half, in 1 / (2 * adx)
        if (inside) {
            BYTE* p = m_rows + (ptrdiff_t)(y - half) * m_step + (ptrdiff_t)a.x * m_bytes;
            Strip(p, adx, ady, step * (ptrdiff_t)m_bytes, across * m_step, m_step, 2 * half + 1, bgr);
            return;
        }
        for (int i = 0; i <= adx; ++i) {
            int x = a.x + i * step;
            for (int k = -half; k <= half; ++k)
                Put(x, y + k, bgr);
            err += 2 * ady;
            while (err >= 2 * adx) {
                err -= 2 * adx;
                y += across;
            }
        }
    } else {
        int step = dy > 0 ? 1 : -1, across = dx > 0 ? 1 : -1;
        int x = a.x, err = ady;
        if (inside) {
            BYTE* p = m_rows + (ptrdiff_t)a.y * m_step + (ptrdiff_t)(x - half) * m_bytes;
            Strip(p, ady, adx, step * m_step, across * (ptrdiff_t)m_bytes, m_bytes, 2 * half + 1, bgr);
            return;
        }
        for (int i = 0; i <= ady; ++i) {
            int y = a.y + i * step;
            Span(x - half, x + half, y, bgr);
            err += 2 * adx;
            while (err >= 2 * ady) {
                err -= 2 * ady;
                x += across;
            }
        }
    }
}

void FleetRaster::Tail(const POINT* points, int count, COLORREF colour)
{
    if (!m_bits || !points || count < 2)
        return;
    BYTE c[3];
    Bgr(colour, c);
    for (int i = 0; i + 1 < count; ++i)
        Segment(points[i], points[i + 1], c);
    for (int i = 0; i < count; ++i)
        Cap(points[i].x, points[i].y, c);
}

// The dots are drawn with the pen the DC holds: the black one until the first tail, then the
// pen of the tail drawn last, as GDI would have it.
void DrawFleetMarks(HDC dc, const FleetMark* marks, size_t count, const POINT* tails, bool* direct, bool allowDirect)
{
    const int h = FleetRaster::kDotHalf;
    FleetRaster raster;
    if (direct)
        *direct = false;
    if (allowDirect && raster.Bind(dc)) {
        if (direct)
            *direct = true;
        COLORREF pen = 0;
        bool tailPen = false;
        for (size_t i = 0; i < count; ++i) {
            const FleetMark& m = marks[i];
            COLORREF c = kTailColours[m.colour % 3];
            if (m.curVisible)
                raster.Dot(m.cur.x, m.cur.y, c, tailPen ? &pen : 0);
            if (m.tailCount > 1) {
                raster.Tail(tails + m.tailFrom, (int)m.tailCount, c);
                pen = c;
                tailPen = true;
            }
        }
        return;
    }
    const TailTools& tools = Tools();
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
    for (size_t i = 0; i < count; ++i) {
        const FleetMark& m = marks[i];
        if (m.curVisible) {
            SelectObject(dc, tools.brushes[m.colour % 3]);
            Ellipse(dc, m.cur.x - h, m.cur.y - h, m.cur.x + h, m.cur.y + h);
        }
        if (m.tailCount > 1) {
            SelectObject(dc, tools.pens[m.colour % 3]);
            Polyline(dc, tails + m.tailFrom, (int)m.tailCount);
        }
    }
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
}

