// Drawing of the selected base routes over a map picture: 50 routes of 8,000 points each on a
// 1280 x 1024 picture, drawn as the plug-in's map drawing does (projected, thinned, one
// anti-aliased translucent line per route), beside a plain GDI+ line of the same pen through
// every projected point of the same routes (no thinning), in the same run. Prints both times
// and their ratio (goals: within 16 ms, and no slower than the plain line).
#include <windows.h>

#include <objidl.h>
#include <ole2.h>
#include <stdio.h>

#include <gdiplus.h>

#include <memory>
#include <vector>

#include "RouteDraw.h"
#include "bench.h"
#include "projection.h"

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

namespace {

const RouteMapView kView = {1280, 1024, 55.60f, 37.40f, 55.80f, 37.80f};

// A route wandering over the map like a vehicle along streets: small steps, turning now and then.
BaseRoute MakeRoute(bench::Random& rnd, int id, size_t points)
{
    BaseRoute r;
    r.id = id;
    float lat = kView.lat1 + (kView.lat2 - kView.lat1) * rnd.Unit();
    float lon = kView.lon1 + (kView.lon2 - kView.lon1) * rnd.Unit();
    float dlat = 0.00004f, dlon = 0.0f;
    for (size_t i = 0; i < points; ++i) {
        if (rnd.Unit() < 0.02f) {
            bool north = rnd.Unit() < 0.5f;
            float sign = rnd.Unit() < 0.5f ? -1.0f : 1.0f;
            dlat = north ? 0.00004f * sign : 0.0f;
            dlon = north ? 0.0f : 0.00007f * sign;
        }
        lat += dlat;
        lon += dlon;
        if (lat < kView.lat1 || lat > kView.lat2)
            dlat = -dlat, lat += 2 * dlat;
        if (lon < kView.lon1 || lon > kView.lon2)
            dlon = -dlon, lon += 2 * dlon;
        r.points.push_back(lat);
        r.points.push_back(lon);
    }
    return r;
}

// The same routes as one plain line each through every projected point.
void PlainDraw(HDC dc, const std::vector<const BaseRoute*>& routes)
{
    Projection p;
    p.Init(kView.lat1, kView.lat2, kView.lon1, kView.lon2, kView.height, kView.width, 0);
    GpGraphics* g = 0;
    GdipCreateFromHDC(dc, &g);
    GdipSetSmoothingMode(g, SmoothingModeAntiAlias);
    GpPen* pen = 0;
    GdipCreatePen1(ROUTEDRAW_SELECTED, ROUTEDRAW_SELECTED_WIDTH, UnitPixel, &pen);
    std::vector<PointF> pts;
    for (const BaseRoute* r : routes) {
        pts.resize(r->Count());
        for (size_t i = 0; i < r->Count(); ++i)
            pts[i] = PointF((REAL)p.LonInX(r->points[2 * i + 1]), (REAL)(kView.height - p.LatInY(r->points[2 * i])));
        GdipDrawLines(g, pen, pts.data(), (INT)pts.size());
    }
    GdipDeletePen(pen);
    GdipDeleteGraphics(g);
}

}  // namespace

int main(int argc, char** argv)
{
    bool small = bench::Small(argc, argv);
    size_t count = small ? 10 : 50, points = small ? 2000 : 8000;
    if (!RouteDrawStart()) {
        printf("the drawing library did not start\n");
        return 1;
    }
    bench::Random rnd(50);
    std::vector<std::unique_ptr<BaseRoute>> owned;
    std::vector<const BaseRoute*> routes;
    for (size_t i = 0; i < count; ++i) {
        owned.emplace_back(new BaseRoute(MakeRoute(rnd, (int)i + 1, points)));
        routes.push_back(owned.back().get());
    }
    HDC screen = GetDC(0);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, kView.width, kView.height);
    ReleaseDC(0, screen);
    HGDIOBJ old = SelectObject(dc, bmp);
    RECT all = {0, 0, kView.width, kView.height};
    int drawn = 0;
    double ours = bench::Best(5, [&] {
        FillRect(dc, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
        double t = bench::Now();
        drawn = DrawRoutes(dc, kView, routes);
        GdiFlush();
        return bench::MsSince(t);
    });
    double plain = bench::Best(5, [&] {
        FillRect(dc, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
        double t = bench::Now();
        PlainDraw(dc, routes);
        GdiFlush();
        return bench::MsSince(t);
    });
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
    RouteDrawStop();
    printf("base routes: %u of %u points on a %d x %d picture, %d lines drawn\n", (unsigned)count, (unsigned)points,
           kView.width, kView.height, drawn);
    printf("drawing:        %.2f ms (goal: within 16 ms; the host beeps above 20 ms)\n", ours);
    printf("plain GDI+ line: %.2f ms\n", plain);
    printf("ratio: %.2f x the plain line (goal: within 1 x)\n", bench::Ratio(ours, plain));
    return 0;
}
