#include "RouteLayer.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "ZorbHelpers.h"
#include "projection.h"

RouteScreen::RouteScreen(const RouteMapView& v)
    : m_lat1(v.lat1), m_lat2(v.lat2), m_lon1(v.lon1), m_lon2(v.lon2), m_height(v.height)
{
    if (!(v.lat2 > v.lat1 && v.lon2 > v.lon1)) {
        // A view without extent shows nothing.
        m_lat1 = 1, m_lat2 = 0;
        for (double& y : m_y)
            y = 0;
        return;
    }
    Projection proj;
    proj.Init(v.lat1, v.lat2, v.lon1, v.lon2, v.height, v.width, 0);
    m_x1 = proj.LonInX(v.lon1);
    m_perLon = (proj.LonInX(v.lon2) - m_x1) / ((double)v.lon2 - v.lon1);
    double span = (double)v.lat2 - v.lat1;
    m_perLat = kPieces / span;
    // The ordinate bends slowly: read between 512 samples it stays within a thousandth of a
    // pixel of the projection's own even on a view of the whole world.
    for (int i = 0; i <= kPieces; ++i)
        m_y[i] = proj.LatInY(v.lat1 + span * i / kPieces);
}

double RouteScreen::LatOfRow(double y) const
{
    double up = m_height - y;   // the projection's ordinate
    if (up <= m_y[0])
        return m_lat1 - 1;
    if (up >= m_y[kPieces])
        return m_lat2 + 1;
    int lo = 0, hi = kPieces;   // m_y[lo] < up <= m_y[hi]
    while (hi - lo > 1) {
        int mid = (lo + hi) / 2;
        (m_y[mid] < up ? lo : hi) = mid;
    }
    return m_lat1 + (lo + (up - m_y[lo]) / (m_y[lo + 1] - m_y[lo])) / m_perLat;
}

namespace {

// A float as a whole number of the same order (for numbers, not NaN), compared in whole-number
// registers instead of the x87's.
inline int32_t Order(float f)
{
    int32_t i;
    memcpy(&i, &f, sizeof i);
    return i ^ ((i >> 31) & 0x7FFFFFFF);
}

// The order of the smallest float at or above v, and of the largest at or below it.
int32_t OrderAbove(double v)
{
    float f = (float)v;
    return Order(f < v ? nextafterf(f, INFINITY) : f);
}

int32_t OrderBelow(double v)
{
    float f = (float)v;
    return Order(f > v ? nextafterf(f, -INFINITY) : f);
}

}  // namespace

void RouteScreen::Thin(const float* pairs, size_t n, int step, std::vector<POINT>* out) const
{
    out->clear();
    // The screen box round the last kept point in which a position is dropped: its x and y lie
    // from the kept ones less step to before the kept ones plus step plus 1 (positions are not
    // negative, so their whole part is their floor). Most positions are dropped, so the box is
    // also held as latitudes and longitudes a hair inside it, which need no projecting.
    double lo[2] = {0, 0}, hi[2] = {-1, -1};
    int32_t south = INT32_MAX, north = INT32_MIN, west = INT32_MAX, east = INT32_MIN;
    const double hair = 1e-3;
    for (size_t i = 0; i < n; ++i) {
        float lat = pairs[2 * i], lon = pairs[2 * i + 1];
        int32_t y = Order(lat), x = Order(lon);
        if (y > south && y < north && x > west && x < east)
            continue;
        double p[2];
        if (!Place(lat, lon, &p[0], &p[1]))
            continue;
        if (p[0] >= lo[0] && p[0] < hi[0] && p[1] >= lo[1] && p[1] < hi[1])
            continue;
        POINT q = {(LONG)p[0], (LONG)p[1]};
        out->push_back(q);
        lo[0] = (double)q.x - step, hi[0] = (double)q.x + step + 1;
        lo[1] = (double)q.y - step, hi[1] = (double)q.y + step + 1;
        if (m_perLon > 0) {
            west = OrderAbove(m_lon1 + (lo[0] + hair - m_x1) / m_perLon);
            east = OrderBelow(m_lon1 + (hi[0] - hair - m_x1) / m_perLon);
        }
        north = OrderBelow(LatOfRow(lo[1] + hair));
        south = OrderAbove(LatOfRow(hi[1] - hair));
    }
}

struct RouteLayer::Marks {
    uint8_t route;       // the last route laid (the marks are small to stay in the cache)
    size_t pixels;
    HBITMAP section;     // 0 until a picture needs it
    uint8_t* bits;
    int width, height;   // of the section
    uint8_t stamps[1];
};

namespace {

// The marks of the last drawing, for the next one on whatever thread it runs.
void* volatile g_spare = 0;

// Whether the picture's device context draws straight into its pixels: no origin moved and no
// clipping, which laying the lines into the pixels would not honour.
bool Untransformed(HDC dc)
{
    POINT vp, win;
    if (!GetViewportOrgEx(dc, &vp) || !GetWindowOrgEx(dc, &win) || vp.x || vp.y || win.x || win.y)
        return false;
    if (GetGraphicsMode(dc) != GM_COMPATIBLE || GetMapMode(dc) != MM_TEXT)
        return false;
    HRGN clip = CreateRectRgn(0, 0, 0, 0);
    int has = GetClipRgn(dc, clip);
    DeleteObject(clip);
    return has == 0;
}

// v / 255 rounded, for v up to 255 * 255.
inline unsigned By255(unsigned v)
{
    v += 128;
    return (v + (v >> 8)) >> 8;
}

}  // namespace

void RouteLayer::Free(Marks* m)
{
    if (m && m->section)
        DeleteObject(m->section);
    free(m);
}

void RouteLayerFree()
{
    RouteLayer::Free((RouteLayer::Marks*)InterlockedExchangePointer((void**)&g_spare, 0));
}

RouteLayer::RouteLayer(HDC dc, int width, int height, DWORD argb, const RECT& box) : m_dc(dc), m_w(width), m_h(height)
{
    SetRectEmpty(&m_clip);
    if (width <= 0 || height <= 0 || (int64_t)width * height > kMaxPixels)
        return;
    size_t pixels = (size_t)width * height;
    m_marks = (Marks*)InterlockedExchangePointer((void**)&g_spare, 0);
    if (m_marks && m_marks->pixels < pixels) {
        Free(m_marks);
        m_marks = 0;
    }
    if (!m_marks) {
        m_marks = (Marks*)calloc(1, sizeof(Marks) + pixels);
        if (!m_marks)
            return;
        m_marks->pixels = pixels;
    }
    m_stamps = m_marks->stamps;
    RECT view = {0, 0, width, height};
    if (!IntersectRect(&m_clip, &box, &view)) {
        m_ready = true;   // nothing to lay
        return;
    }
    unsigned a = argb >> 24;
    for (int c = 0; c < 3; ++c) {
        unsigned top = ((argb >> (8 * c)) & 0xFF) * a;
        for (unsigned v = 0; v < 256; ++v)
            m_over[c][v] = (uint8_t)By255(top + v * (255 - a));
    }
    m_ready = Direct(dc) || Staged(dc);
}

// A 24- or 32-bit section of its own: the lines go straight into its pixels.
bool RouteLayer::Direct(HDC dc)
{
    DIBSECTION ds;
    HGDIOBJ bmp = GetCurrentObject(dc, OBJ_BITMAP);
    if (!bmp || GetObjectA(bmp, sizeof ds, &ds) != sizeof ds || !ds.dsBm.bmBits)
        return false;
    int bytes = ds.dsBm.bmBitsPixel / 8;
    if ((bytes != 3 && bytes != 4) || ds.dsBmih.biCompression != BI_RGB || !Untransformed(dc))
        return false;
    RECT pic = {0, 0, ds.dsBm.bmWidth, ds.dsBm.bmHeight};
    if (!IntersectRect(&m_clip, &m_clip, &pic))
        return true;   // nothing of the picture is left to draw on
    // Which way the rows run: not every system keeps the sign of the height in the header, so
    // the top left pixel is changed through the system, looked for at both ends and put back.
    uint8_t* first = (uint8_t*)ds.dsBm.bmBits;
    uint8_t* last = first + (ptrdiff_t)(ds.dsBm.bmHeight - 1) * ds.dsBm.bmWidthBytes;
    COLORREF was = GetPixel(dc, 0, 0), probe = was ^ 0x00FFFFFF;
    SetPixelV(dc, 0, 0, probe);
    GdiFlush();
    auto holds = [probe](const uint8_t* p) {
        return p[0] == GetBValue(probe) && p[1] == GetGValue(probe) && p[2] == GetRValue(probe);
    };
    bool down = holds(first), up = !down && holds(last);
    SetPixelV(dc, 0, 0, was);
    GdiFlush();
    if (!down && !up)
        return false;
    m_bytes = bytes;
    m_row0 = down ? first : last;
    m_stride = down ? ds.dsBm.bmWidthBytes : -(ptrdiff_t)ds.dsBm.bmWidthBytes;
    return true;
}

// Any other picture: the box is copied into the kept section, of the view's size, and back at
// the end.
bool RouteLayer::Staged(HDC dc)
{
    Marks& m = *m_marks;
    if (m.section && (m.width < m_w || m.height < m_h)) {
        DeleteObject(m.section);
        m.section = 0;
    }
    if (!m.section) {
        BITMAPINFO bi = TopDownDibInfo(m_w, m_h);
        m.section = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, (void**)&m.bits, 0, 0);
        if (!m.section)
            return false;
        m.width = m_w;
        m.height = m_h;
    }
    m_stage = CreateCompatibleDC(dc);
    if (!m_stage)
        return false;
    m_stageOld = SelectObject(m_stage, m.section);
    const RECT& c = m_clip;
    BitBlt(m_stage, c.left, c.top, c.right - c.left, c.bottom - c.top, dc, c.left, c.top, SRCCOPY);
    GdiFlush();
    m_bytes = 4;
    m_row0 = m.bits;
    m_stride = (ptrdiff_t)m.width * 4;
    return true;
}

RouteLayer::~RouteLayer()
{
    if (m_stage) {
        const RECT& c = m_clip;
        BitBlt(m_dc, c.left, c.top, c.right - c.left, c.bottom - c.top, m_stage, c.left, c.top, SRCCOPY);
        SelectObject(m_stage, m_stageOld);
        DeleteDC(m_stage);
    }
    if (m_marks)
        Free((Marks*)InterlockedExchangePointer((void**)&g_spare, m_marks));
}

// The pixels of row y whose centres lie from lo to hi, each blended once for the route.
void RouteLayer::Row(int y, double lo, double hi)
{
    if (y < m_clip.top || y >= m_clip.bottom)
        return;
    // The first centre at or after lo and the last at or before hi (an exact half either way).
    lo = lo < m_clip.left - 1 ? m_clip.left - 1 : lo;
    hi = hi > m_clip.right + 1 ? m_clip.right + 1 : hi;
    int x0 = Nearest(lo), x1 = Nearest(hi) - 1;
    x0 = x0 < m_clip.left ? m_clip.left : x0;
    x1 = x1 >= m_clip.right ? m_clip.right - 1 : x1;
    uint8_t* stamp = m_stamps + (size_t)y * m_w;
    uint8_t* p = m_row0 + y * m_stride + (ptrdiff_t)x0 * m_bytes;
    const uint8_t route = m_route;
    const int bytes = m_bytes;
    for (int x = x0; x <= x1; ++x, p += bytes) {
        if (stamp[x] == route)
            continue;
        stamp[x] = route;
        p[0] = m_over[0][p[0]];
        p[1] = m_over[1][p[1]];
        p[2] = m_over[2][p[2]];
    }
}

// The rows of the rectangle r either side of the segment from a to b: for the centre of each row
// the run where the point's way along the segment lies within its length and its distance
// across within r.
void RouteLayer::Band(POINT a, POINT b, double r)
{
    double dx = b.x - a.x, dy = b.y - a.y, len = sqrt(dx * dx + dy * dy);
    if (len == 0)
        return;
    double ux = dx / len, uy = dy / len;
    const double tiny = 1e-12;
    double perX = fabs(ux) > tiny ? 1 / ux : 0, perY = fabs(uy) > tiny ? 1 / uy : 0;
    LONG top = a.y < b.y ? a.y : b.y, bottom = a.y < b.y ? b.y : a.y;
    int y0 = Nearest(top - r), y1 = Nearest(bottom + r) - 1;
    y0 = y0 < m_clip.top ? m_clip.top : y0;
    y1 = y1 >= m_clip.bottom ? m_clip.bottom - 1 : y1;
    for (int y = y0; y <= y1; ++y) {
        double down = y + 0.5 - a.y;   // the row's centre below a
        double lo = -1e300, hi = 1e300;  // the run as offsets from a.x
        // Along: (x - a.x) * ux + down * uy within 0 to len.
        double along = down * uy;
        if (perX) {
            double q1 = -along * perX, q2 = (len - along) * perX;
            lo = q1 < q2 ? q1 : q2;
            hi = q1 < q2 ? q2 : q1;
        } else if (along < 0 || along > len) {
            continue;
        }
        // Across: down * ux - (x - a.x) * uy within -r to r.
        double across = down * ux;
        if (perY) {
            double q1 = (across - r) * perY, q2 = (across + r) * perY;
            double l = q1 < q2 ? q1 : q2, h = q1 < q2 ? q2 : q1;
            lo = l > lo ? l : lo;
            hi = h < hi ? h : hi;
        } else if (fabs(across) > r) {
            continue;
        }
        if (lo <= hi)
            Row(y, a.x + lo, a.x + hi);
    }
}

namespace {

// Narrows the run [lo, hi] of offsets q to those with a * q + b >= 0; false when none is left.
bool Within(double a, double b, double* lo, double* hi)
{
    const double tiny = 1e-12;
    if (a > tiny) {
        double q = -b / a;
        *lo = q > *lo ? q : *lo;
    } else if (a < -tiny) {
        double q = -b / a;
        *hi = q < *hi ? q : *hi;
    } else if (b < 0) {
        return false;
    }
    return *lo <= *hi;
}

}  // namespace

// The round join at c of the segments from a and to b: of the disc of radius r round c only what
// neither segment's rectangle covers, the part past the end of the first and before the start of
// the second (all of it when a segment is shorter than r).
void RouteLayer::Join(POINT a, POINT c, POINT b, double r)
{
    double ax = c.x - a.x, ay = c.y - a.y, bx = b.x - c.x, by = b.y - c.y;
    double la = sqrt(ax * ax + ay * ay), lb = sqrt(bx * bx + by * by);
    bool whole = la < r || lb < r;
    int y0 = Nearest(c.y - r), y1 = Nearest(c.y + r) - 1;
    y0 = y0 < m_clip.top ? m_clip.top : y0;
    y1 = y1 >= m_clip.bottom ? m_clip.bottom - 1 : y1;
    for (int y = y0; y <= y1; ++y) {
        double down = y + 0.5 - c.y, half = r * r - down * down;
        if (half < 0)
            continue;
        half = sqrt(half);
        double lo = -half, hi = half;   // offsets from c.x
        if (!whole && (!Within(ax, down * ay, &lo, &hi) || !Within(-bx, -down * by, &lo, &hi)))
            continue;
        Row(y, c.x + lo, c.x + hi);
    }
}

void RouteLayer::AddRoute(const POINT* pts, size_t n, double width)
{
    if (!m_row0 || n < 2)
        return;
    if (++m_marks->route == 0) {   // after a wrap no mark may look like the next route's
        memset(m_stamps, 0, m_marks->pixels);
        m_marks->route = 1;
    }
    m_route = m_marks->route;
    double r = width / 2;
    for (size_t i = 0; i + 1 < n; ++i)
        Band(pts[i], pts[i + 1], r);
    for (size_t i = 1; i + 1 < n; ++i)
        Join(pts[i - 1], pts[i], pts[i + 1], r);
}

