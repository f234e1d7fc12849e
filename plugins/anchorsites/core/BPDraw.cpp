#include "BPDraw.h"

#include <objidl.h>
#include <ole2.h>
#include <math.h>
#include <string.h>

#include <gdiplus.h>

#include <vector>

#include "BPEdit.h"
#include "GdiplusStart.h"
#include "ZorbHelpers.h"
#include "geodist.h"
#include "projection.h"

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

namespace {

struct Screen {
    Projection proj;
    int height;
    bool At(float lat, float lon, POINT* out) const
    {
        out->x = (LONG)proj.LonInX(lon);
        out->y = (LONG)(height - proj.LatInY(lat));
        return proj.PointInView(lat, lon);
    }
};

// The screen points of a shape, thinned; false when none lies inside the map.
bool ScreenShape(const Screen& s, const BasePointHead& h, std::vector<POINT>* out)
{
    out->clear();
    bool visible = false;
    for (int i = 0; i < h.count && i < BASEPOINT_MAXPOINTS; ++i) {
        POINT p;
        visible |= s.At(h.points[i][0], h.points[i][1], &p);
        if (!out->empty() && labs(p.x - out->back().x) <= 2 && labs(p.y - out->back().y) <= 2)
            continue;
        out->push_back(p);
    }
    return visible;
}

// A circle of two points: the centre and a point on the rim.
RECT CircleBox(const Screen& s, const BasePointHead& h)
{
    POINT c, rim;
    s.At(h.points[0][0], h.points[0][1], &c);
    s.At(h.points[1][0], h.points[1][1], &rim);
    double dx = rim.x - c.x, dy = rim.y - c.y;
    int d = (int)sqrt(4 * dx * dx + 4 * dy * dy);
    RECT r = {c.x - d / 2, c.y - d / 2, c.x - d / 2 + d, c.y - d / 2 + d};
    return r;
}

// A premultiplied pixel of an ARGB colour.
DWORD Premultiplied(DWORD argb)
{
    DWORD a = argb >> 24;
    DWORD r = ((argb >> 16) & 0xFF) * a / 255, g = ((argb >> 8) & 0xFF) * a / 255, b = (argb & 0xFF) * a / 255;
    return a << 24 | r << 16 | g << 8 | b;
}

// Premultiplied top over premultiplied bottom.
DWORD Over(DWORD top, DWORD bottom)
{
    DWORD keep = 255 - (top >> 24), out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= (((top >> shift) & 0xFF) + ((bottom >> shift) & 0xFF) * keep / 255) << shift;
    return out;
}

// The translucent layer over the map: plain GDI marks every shape in a picture of the map's size
// (the fill and the outline as two bits OR'ed in, so that overlaps stay one area and the outlines
// lie on top), the marks then turn into premultiplied colours, the outline two pixels wide, and the
// layer is blended over the map once. Only the box the shapes touched is turned and blended.
class Layer {
public:
    Layer(HDC target, int width, int height) : m_w(width), m_h(height)
    {
        BITMAPINFO bi = TopDownDibInfo(width, height);
        m_dc = CreateCompatibleDC(target);
        m_bmp = m_dc ? CreateDIBSection(m_dc, &bi, DIB_RGB_COLORS, (void**)&m_bits, 0, 0) : 0;
        if (!m_bmp)
            return;
        m_oldBmp = SelectObject(m_dc, m_bmp);
        m_brush = CreateSolidBrush(RGB(0, 0, kFillMark));
        // A thin pen: wide ones are slow, the line is widened when the marks turn into colours.
        m_pen = CreatePen(PS_SOLID, 1, RGB(0, kLineMark, 0));
        m_oldBrush = SelectObject(m_dc, m_brush);
        m_oldPen = SelectObject(m_dc, m_pen);
        SetROP2(m_dc, R2_MERGEPEN);
        SetPolyFillMode(m_dc, WINDING);
        SetRect(&m_box, width, height, 0, 0);
    }
    ~Layer()
    {
        if (m_bmp) {
            SelectObject(m_dc, m_oldPen);
            SelectObject(m_dc, m_oldBrush);
            SelectObject(m_dc, m_oldBmp);
            DeleteObject(m_pen);
            DeleteObject(m_brush);
            DeleteObject(m_bmp);
        }
        if (m_dc)
            DeleteDC(m_dc);
    }
    bool Ready() const { return m_bmp != 0; }
    void Polygon(const std::vector<POINT>& pts)
    {
        ::Polygon(m_dc, pts.data(), (int)pts.size());
        for (const POINT& p : pts)
            Touch(p.x, p.y, p.x, p.y);
    }
    void Circle(const RECT& r)
    {
        ::Ellipse(m_dc, r.left, r.top, r.right + 1, r.bottom + 1);
        Touch(r.left, r.top, r.right, r.bottom);
    }
    // Turns the marks into colours and blends the layer over the target.
    void BlendOver(HDC target)
    {
        if (m_box.left >= m_box.right || m_box.top >= m_box.bottom)
            return;
        GdiFlush();
        DWORD fill = Premultiplied(BPDRAW_FILL), line = Premultiplied(BPDRAW_OUTLINE);
        const DWORD colour[4] = {0, fill, line, Over(line, fill)};
        // From the last pixel back, so that the left and upper neighbours still hold their
        // marks: an outline pixel widens the line by one to the right and downwards.
        for (int y = m_box.bottom - 1; y >= m_box.top; --y) {
            DWORD* row = m_bits + (size_t)y * m_w;
            const DWORD* up = y > m_box.top ? row - m_w : 0;
            for (int x = m_box.right - 1; x >= m_box.left; --x) {
                DWORD p = row[x];
                DWORD line = p | (x > m_box.left ? row[x - 1] : 0) | (up ? up[x] : 0);
                row[x] = colour[(p & kFillMark) | ((line >> 7) & 2)];
            }
        }
        BLENDFUNCTION bf = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        int w = m_box.right - m_box.left, h = m_box.bottom - m_box.top;
        GdiAlphaBlend(target, m_box.left, m_box.top, w, h, m_dc, m_box.left, m_box.top, w, h, bf);
    }

private:
    static const int kFillMark = 1;  // the low bit of blue
    static const int kLineMark = 1;  // the low bit of green
    // A shape's line lies up to 2 pixels past its points once widened.
    void Touch(LONG l, LONG t, LONG r, LONG b)
    {
        m_box.left = l - 2 < m_box.left ? (l - 2 < 0 ? 0 : l - 2) : m_box.left;
        m_box.top = t - 2 < m_box.top ? (t - 2 < 0 ? 0 : t - 2) : m_box.top;
        m_box.right = r + 3 > m_box.right ? (r + 3 > m_w ? m_w : r + 3) : m_box.right;
        m_box.bottom = b + 3 > m_box.bottom ? (b + 3 > m_h ? m_h : b + 3) : m_box.bottom;
    }
    int m_w, m_h;
    HDC m_dc = 0;
    HBITMAP m_bmp = 0;
    HBRUSH m_brush = 0;
    HPEN m_pen = 0;
    HGDIOBJ m_oldBmp = 0, m_oldBrush = 0, m_oldPen = 0;
    DWORD* m_bits = 0;
    RECT m_box;
};

// The shape being edited, over the layer: anti-aliased by the drawing library when it runs, so
// that the outline the dispatcher drags is smooth.
bool DrawWorkSmooth(HDC dc, const std::vector<POINT>& pts, const RECT* circle)
{
    GpGraphics* g = 0;
    if (!plugkit::GdiplusRunning() || GdipCreateFromHDC(dc, &g) != Ok)
        return false;
    GdipSetSmoothingMode(g, SmoothingModeAntiAlias);
    GpSolidFill* fill = 0;
    GpPen* pen = 0;
    GdipCreateSolidFill(BPDRAW_FILL, &fill);
    GdipCreatePen1(BPDRAW_OUTLINE, 2.0f, UnitPixel, &pen);
    if (circle) {
        INT d = circle->right - circle->left;
        GdipFillEllipseI(g, fill, circle->left, circle->top, d, d);
        GdipDrawEllipseI(g, pen, circle->left, circle->top, d, d);
    } else {
        std::vector<Point> gp(pts.size());
        for (size_t i = 0; i < pts.size(); ++i)
            gp[i] = Point(pts[i].x, pts[i].y);
        GdipFillPolygonI(g, fill, gp.data(), (INT)gp.size(), FillModeWinding);
        GdipDrawPolygonI(g, pen, gp.data(), (INT)gp.size());
    }
    GdipDeletePen(pen);
    GdipDeleteBrush(fill);
    GdipDeleteGraphics(g);
    return true;
}

struct Label {
    POINT at;
    char name[BASEPOINT_NAMELEN];
};

// The middle of the marked base point's points, when it lies on the map.
bool LabelOf(const Screen& s, const BasePointHead& h, Label* l)
{
    float box[4] = {h.points[0][0], h.points[0][1], h.points[0][0], h.points[0][1]};
    for (int i = 1; i < h.count; ++i) {
        box[0] = h.points[i][0] < box[0] ? h.points[i][0] : box[0];
        box[1] = h.points[i][1] < box[1] ? h.points[i][1] : box[1];
        box[2] = h.points[i][0] > box[2] ? h.points[i][0] : box[2];
        box[3] = h.points[i][1] > box[3] ? h.points[i][1] : box[3];
    }
    if (!s.At((box[0] + box[2]) / 2, (box[1] + box[3]) / 2, &l->at))
        return false;
    memcpy(l->name, h.name, sizeof l->name);
    l->name[sizeof l->name - 1] = 0;
    return true;
}

// The work shape's handles and, for a circle, its radius.
void DrawWorkMarks(HDC dc, const Screen& s, const BasePointRecord& work)
{
    BasePointHead h;
    memcpy(&h, &work, sizeof h);
    std::vector<POINT> kept;
    ScreenShape(s, h, &kept);
    if (kept.size() == 2) {
        char text[32];
        BPEditor::RadiusText(GeoDistance(work.points[0][0], work.points[0][1], work.points[1][0], work.points[1][1]),
                             text, sizeof text);
        HFONT font = CreateFontA(-MulDiv(10, GetDeviceCaps(dc, LOGPIXELSY), 72), 0, 0, 0, FW_BOLD, 0, 0, 0,
                                 DEFAULT_CHARSET, 0, 0, ANTIALIASED_QUALITY, 0, "Arial");
        HGDIOBJ oldFont = SelectObject(dc, font);
        COLORREF oldColour = SetTextColor(dc, RGB(255, 255, 255));
        TextOutA(dc, kept[0].x, kept[0].y, text, (int)strlen(text));
        SetTextColor(dc, oldColour);
        SelectObject(dc, oldFont);
        DeleteObject(font);
    }
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
    for (int i = 0; i < h.count; ++i) {
        POINT p;
        s.At(h.points[i][0], h.points[i][1], &p);
        Rectangle(dc, p.x - 2, p.y - 2, p.x + 3, p.y + 3);
    }
    SelectObject(dc, oldBrush);
}

}  // namespace

bool BPDrawStart()
{
    return plugkit::StartGdiplus();
}

void BPDrawStop()
{
    plugkit::StopGdiplus();
}

int DrawBasePoints(HDC dc, const BPMapView& view, StBPoints& store, const BasePointRecord* work)
{
    if (!dc || view.width <= 0 || view.height <= 0)
        return 0;
    Screen s;
    s.proj.Init(view.lat1, view.lat2, view.lon1, view.lon2, view.height, view.width, 0);
    s.height = view.height;
    Layer layer(dc, view.width, view.height);
    if (!layer.Ready())
        return 0;
    int drawn = 0;
    std::vector<POINT> pts;
    std::vector<Label> labels;
    // A shape is laid into the layer, or (the work shape) kept in pts / circle to be drawn smooth.
    auto shape = [&](const BasePointHead& h, RECT* circle) {
        if (h.count < 2 || !ScreenShape(s, h, &pts))
            return false;
        if (pts.size() <= 2 && h.count != 2)
            return false;
        ++drawn;
        if (pts.size() > 2)
            return true;
        *circle = CircleBox(s, h);
        return true;
    };
    store.ForEach([&](const BasePointHead& h, bool selected) {
        RECT circle;
        if (!shape(h, &circle))
            return;
        if (h.count == 2) {
            layer.Circle(circle);
            return;
        }
        layer.Polygon(pts);
        Label l;
        if (selected && LabelOf(s, h, &l))
            labels.push_back(l);
    });
    bool withWork = work && work->count > 0 && work->count <= BASEPOINT_MAXPOINTS;
    BasePointHead wh;
    RECT workCircle;
    bool workShape = false;
    if (withWork) {
        memcpy(&wh, work, sizeof wh);
        workShape = shape(wh, &workCircle);
        if (workShape && !plugkit::GdiplusRunning()) {
            if (wh.count == 2)
                layer.Circle(workCircle);
            else
                layer.Polygon(pts);
        }
    }
    layer.BlendOver(dc);
    if (workShape && plugkit::GdiplusRunning())
        DrawWorkSmooth(dc, pts, wh.count == 2 ? &workCircle : 0);
    int mode = SetBkMode(dc, TRANSPARENT);
    for (const Label& l : labels)
        TextOutA(dc, l.at.x, l.at.y, l.name, (int)strlen(l.name));
    if (withWork)
        DrawWorkMarks(dc, s, *work);
    SetBkMode(dc, mode);
    return drawn;
}
