#include "BPDraw.h"

#include <objidl.h>
#include <ole2.h>
#include <math.h>
#include <string.h>

#include <gdiplus.h>

#include <vector>

#include "BPEdit.h"
#include "GdiplusStart.h"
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
    if (!dc || !plugkit::GdiplusRunning() || view.width <= 0 || view.height <= 0)
        return 0;
    Screen s;
    s.proj.Init(view.lat1, view.lat2, view.lon1, view.lon2, view.height, view.width, 0);
    s.height = view.height;
    GpGraphics* g = 0;
    if (GdipCreateFromHDC(dc, &g) != Ok)
        return 0;
    GdipSetSmoothingMode(g, SmoothingModeAntiAlias);
    GpSolidFill* fill = 0;
    GpPen* pen = 0;
    GdipCreateSolidFill(BPDRAW_FILL, &fill);
    GdipCreatePen1(BPDRAW_OUTLINE, 2.0f, UnitPixel, &pen);
    // All shapes go into one path, filled and outlined once: the library's cost is per call,
    // and overlapping shapes show as one area.
    GpPath* path = 0;
    GdipCreatePath(FillModeWinding, &path);
    int drawn = 0;
    std::vector<POINT> pts;
    struct Label {
        POINT at;
        char name[BASEPOINT_NAMELEN];
    };
    std::vector<Label> labels;
    auto add = [&](const BasePointHead& h, bool selected) {
        if (h.count < 2 || !ScreenShape(s, h, &pts))
            return;
        if (pts.size() > 2) {
            // Every figure turns the way the circles do (clockwise on the screen), so that where
            // shapes overlap the winding adds up instead of cancelling into a hole.
            long long area = 0;
            for (size_t i = 0; i < pts.size(); ++i) {
                const POINT& a = pts[i];
                const POINT& b = pts[(i + 1) % pts.size()];
                area += (long long)a.x * b.y - (long long)b.x * a.y;
            }
            std::vector<Point> gp(pts.size());
            for (size_t i = 0; i < pts.size(); ++i) {
                const POINT& q = area < 0 ? pts[pts.size() - 1 - i] : pts[i];
                gp[i] = Point(q.x, q.y);
            }
            GdipStartPathFigure(path);
            GdipAddPathPolygonI(path, gp.data(), (INT)gp.size());
            ++drawn;
            if (selected) {
                float box[4] = {h.points[0][0], h.points[0][1], h.points[0][0], h.points[0][1]};
                for (int i = 1; i < h.count; ++i) {
                    box[0] = h.points[i][0] < box[0] ? h.points[i][0] : box[0];
                    box[1] = h.points[i][1] < box[1] ? h.points[i][1] : box[1];
                    box[2] = h.points[i][0] > box[2] ? h.points[i][0] : box[2];
                    box[3] = h.points[i][1] > box[3] ? h.points[i][1] : box[3];
                }
                Label l;
                if (s.At((box[0] + box[2]) / 2, (box[1] + box[3]) / 2, &l.at)) {
                    memcpy(l.name, h.name, sizeof l.name);
                    l.name[sizeof l.name - 1] = 0;
                    labels.push_back(l);
                }
            }
        } else if (h.count == 2) {
            POINT c, rim;
            s.At(h.points[0][0], h.points[0][1], &c);
            s.At(h.points[1][0], h.points[1][1], &rim);
            double dx = rim.x - c.x, dy = rim.y - c.y;
            int d = (int)sqrt(4 * dx * dx + 4 * dy * dy);
            GdipStartPathFigure(path);
            GdipAddPathEllipseI(path, c.x - d / 2, c.y - d / 2, d, d);
            ++drawn;
        }
    };
    std::vector<POINT> handles;
    std::vector<POINT> kept;
    if (work && work->count > 0 && work->count <= BASEPOINT_MAXPOINTS) {
        BasePointHead h;
        memcpy(&h, work, sizeof h);
        add(h, false);
        ScreenShape(s, h, &kept);
        for (int i = 0; i < h.count; ++i) {
            POINT p;
            s.At(h.points[i][0], h.points[i][1], &p);
            handles.push_back(p);
        }
    }
    store.ForEach(add);
    if (drawn) {
        GdipFillPath(g, fill, path);
        GdipDrawPath(g, pen, path);
    }
    GdipDeletePath(path);
    GdipDeletePen(pen);
    GdipDeleteBrush(fill);
    GdipDeleteGraphics(g);
    int mode = SetBkMode(dc, TRANSPARENT);
    for (const Label& l : labels)
        TextOutA(dc, l.at.x, l.at.y, l.name, (int)strlen(l.name));
    if (work && kept.size() == 2) {
        char text[32];
        BPEditor::RadiusText(GeoDistance(work->points[0][0], work->points[0][1], work->points[1][0], work->points[1][1]),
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
    for (const POINT& p : handles)
        Rectangle(dc, p.x - 2, p.y - 2, p.x + 3, p.y + 3);
    SelectObject(dc, oldBrush);
    SetBkMode(dc, mode);
    return drawn;
}
