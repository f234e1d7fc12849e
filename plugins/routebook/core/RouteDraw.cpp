/*
 * Draws routes and the line being laid over a map picture, choosing between two ways of painting.
 * DrawRoutes thins every route to screen points, gathers the box they reach and lets a RouteLayer
 * blend the lines into the pixels; when the layer is not ready, the same routes go through GDI+
 * instead. DrawLaidLine uses GDI+ directly, so without a running GDI+ it draws nothing, while the
 * layer does not need it.
 */
#include "RouteDraw.h"

#include <objidl.h>
#include <ole2.h>
#include <stdlib.h>

#include <gdiplus.h>

#include "GdiplusStart.h"
#include "RouteLayer.h"
#include "projection.h"

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

namespace {

struct Screen {
    explicit Screen(const RouteMapView& v) : height(v.height)
    {
        proj.Init(v.lat1, v.lat2, v.lon1, v.lon2, v.height, v.width, 0);
    }
    // The screen point, and whether the position lies inside the map.
    bool At(float lat, float lon, POINT* out) const
    {
        if (!proj.PointInView(lat, lon))
            return false;
        // The projection's ordinate grows upwards and screen rows grow downwards, hence the
        // subtraction from the height.
        out->x = (LONG)proj.LonInX(lon);
        out->y = (LONG)(height - proj.LatInY(lat));
        return true;
    }
    Projection proj;
    int height;
};

bool Usable(HDC dc, const RouteMapView& view)
{
    return dc && view.width > 0 && view.height > 0;
}

// Anti-aliased drawing on the picture with one pen; both freed with the object.
struct Canvas {
    Canvas(HDC dc, ARGB colour, float width)
    {
        // On failure g and pen keep their null initialisers, so Ready() answers false and the
        // destructor has nothing to delete.
        if (!plugkit::GdiplusRunning() || GdipCreateFromHDC(dc, &g) != Ok)
            return;
        GdipSetSmoothingMode(g, SmoothingModeAntiAlias);
        GdipCreatePen1(colour, width, UnitPixel, &pen);
    }
    ~Canvas()
    {
        if (pen)
            GdipDeletePen(pen);
        if (g)
            GdipDeleteGraphics(g);
    }
    bool Ready() const { return g && pen; }
    GpGraphics* g = 0;
    GpPen* pen = 0;
};

void Thin(const RouteScreen& s, const BaseRoute& route, std::vector<POINT>* out)
{
    s.Thin(route.points.data(), route.Count(), ROUTEDRAW_STEP, out);
}

}  // namespace

bool RouteDrawStart()
{
    return plugkit::StartGdiplus();
}

void RouteDrawStop()
{
    // The marks and bitmap section kept from the last drawing for reuse are released here.
    RouteLayerFree();
    plugkit::StopGdiplus();
}

void ThinRoute(const RouteMapView& view, const BaseRoute& route, std::vector<POINT>* out)
{
    Thin(RouteScreen(view), route, out);
}

namespace {

// The routes as one anti-aliased translucent line each through the drawing library: for pictures
// too large for a layer.
int DrawRoutesSmooth(HDC dc, const RouteScreen& s, const std::vector<const BaseRoute*>& routes)
{
    Canvas c(dc, ROUTEDRAW_SELECTED, ROUTEDRAW_SELECTED_WIDTH);
    if (!c.Ready())
        return 0;
    GdipSetPenLineJoin(c.pen, LineJoinRound);
    int drawn = 0;
    std::vector<POINT> pts;   // one buffer for every route
    for (const BaseRoute* r : routes) {
        if (!r || !r->Count())
            continue;
        Thin(s, *r, &pts);
        if (pts.size() < 2)
            continue;
        GdipDrawLinesI(c.g, c.pen, (const GpPoint*)pts.data(), (INT)pts.size());
        ++drawn;
    }
    return drawn;
}

}  // namespace

int DrawRoutes(HDC dc, const RouteMapView& view, const std::vector<const BaseRoute*>& routes)
{
    if (!Usable(dc, view) || routes.empty())
        return 0;
    RouteScreen s(view);
    // Every route's kept points first: the box they reach is all the layer touches.
    std::vector<std::vector<POINT>> kept;
    RECT box;
    SetRectEmpty(&box);
    for (const BaseRoute* r : routes) {
        if (!r || !r->Count())
            continue;
        kept.emplace_back();
        Thin(s, *r, &kept.back());
        if (kept.back().size() < 2) {
            kept.pop_back();
            continue;
        }
        for (const POINT& p : kept.back()) {
            // UnionRect ignores empty rectangles, so a point counts as one pixel: (5, 7) becomes
            // {5, 7, 6, 8}.
            RECT dot = {p.x, p.y, p.x + 1, p.y + 1};
            UnionRect(&box, &box, &dot);
        }
    }
    if (kept.empty())
        return 0;
    // The layer clips to the box, so it is widened by half the line plus 2: 10 / 2 + 2 = 7 pixels
    // on each side.
    int reach = (int)(ROUTEDRAW_SELECTED_WIDTH / 2) + 2;
    InflateRect(&box, reach, reach);
    RouteLayer layer(dc, view.width, view.height, ROUTEDRAW_SELECTED, box);
    if (!layer.Ready())
        return DrawRoutesSmooth(dc, s, routes);
    // Within one route a pixel is blended once, but where two routes cross it is blended for both.
    // A staged layer copies its pixels back to dc only in its destructor, on return.
    for (const std::vector<POINT>& k : kept)
        layer.AddRoute(k.data(), k.size(), ROUTEDRAW_SELECTED_WIDTH);
    return (int)kept.size();
}

int DrawLaidLine(HDC dc, const RouteMapView& view, const std::vector<float>& line)
{
    if (!Usable(dc, view) || line.size() < 4)
        return 0;
    Screen s(view);
    Canvas c(dc, ROUTEDRAW_LAYING, ROUTEDRAW_LAYING_WIDTH);
    if (!c.Ready())
        return 0;
    int drawn = 0;
    POINT last = {0, 0};
    bool lastVisible = false;
    // Points are joined only to their direct predecessor, so a hidden one breaks the line: of
    // three points with the middle one outside the map, no segment is drawn.
    for (size_t i = 0; i + 1 < line.size(); i += 2) {
        POINT q;
        bool visible = s.At(line[i], line[i + 1], &q);
        if (visible && lastVisible) {
            GdipDrawLineI(c.g, c.pen, last.x, last.y, q.x, q.y);
            ++drawn;
        }
        last = q;
        lastVisible = visible;
    }
    return drawn;
}
