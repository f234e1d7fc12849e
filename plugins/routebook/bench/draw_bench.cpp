// Drawing of the selected base routes over a map picture: 50 routes of 8,000 points each on a
// 1280 x 1024 picture, drawn as the plug-in's map drawing does, beside a plain GDI+ line of the
// same pen through every projected point of the same routes (no thinning), in the same run.
// Prints both times and their ratio (goals: within 16 ms, and no slower than the plain line).
// The drawing is timed on both kinds of picture the host hands over (the map window's 24-bit
// section and the tile window's device picture); for scale, also the system's own wide pen
// through the same thinned points alone, without any blending.
#include <windows.h>

#include <objidl.h>
#include <ole2.h>
#include <stdio.h>

#include <gdiplus.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "RouteDraw.h"
#include "bench.h"
#include "memorypicture.h"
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

// The system's wide round pen through the thinned points, segment by segment (its fastest way
// through such lines), opaque.
void WidePen(HDC dc, const std::vector<std::vector<POINT>>& kept)
{
    LOGBRUSH b = {BS_SOLID, RGB(255, 100, 255), 0};
    HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_ROUND | PS_JOIN_ROUND, (DWORD)ROUTEDRAW_SELECTED_WIDTH,
                            &b, 0, 0);
    HGDIOBJ old = SelectObject(dc, pen);
    for (const std::vector<POINT>& k : kept) {
        if (k.size() < 2)
            continue;
        MoveToEx(dc, k[0].x, k[0].y, 0);
        for (size_t i = 1; i < k.size(); ++i)
            LineTo(dc, k[i].x, k[i].y);
    }
    SelectObject(dc, old);
    DeleteObject(pen);
}

// A white picture of the view's size: the map window's 24-bit section, or a picture of the
// screen's kind as the tile window draws in.
struct Picture : tolvatest::MemoryPicture {
    explicit Picture(bool section) : MemoryPicture(kView.width, kView.height, section ? kBottomUp24 : kScreen) {}
};

// The best and the median of `runs` timings of f, each on the picture made white again, in ms.
template <class F>
void Measure(Picture& pic, int runs, F&& f, double* best, double* median)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        pic.Clear();
        double start = bench::Now();
        f();
        GdiFlush();
        t.push_back(bench::MsSince(start));
    }
    *best = *std::min_element(t.begin(), t.end());
    *median = bench::Median(t);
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
    std::vector<std::vector<POINT>> kept(routes.size());
    size_t thinned = 0;
    for (size_t i = 0; i < routes.size(); ++i) {
        ThinRoute(kView, *routes[i], &kept[i]);
        thinned += kept[i].size();
    }
    const int runs = small ? 3 : 9;
    Picture map(true), tiles(false);
    int drawn = 0;
    double ours[2], oursMedian[2], plain, plainMedian, pen, penMedian;
    Measure(map, runs, [&] { drawn = DrawRoutes(map.dc(), kView, routes); }, &ours[0], &oursMedian[0]);
    Measure(tiles, runs, [&] { DrawRoutes(tiles.dc(), kView, routes); }, &ours[1], &oursMedian[1]);
    Measure(map, small ? 1 : 3, [&] { PlainDraw(map.dc(), routes); }, &plain, &plainMedian);
    Measure(map, runs, [&] { WidePen(map.dc(), kept); }, &pen, &penMedian);
    RouteDrawStop();
    printf("base routes: %u of %u points on a %d x %d picture, %d lines drawn through %u kept points\n",
           (unsigned)count, (unsigned)points, kView.width, kView.height, drawn, (unsigned)thinned);
    printf("drawing on the map picture:  %.2f ms best, %.2f ms median (goal: within 16 ms; the host beeps above 20 ms)\n",
           ours[0], oursMedian[0]);
    printf("drawing on the tile picture: %.2f ms best, %.2f ms median\n", ours[1], oursMedian[1]);
    printf("plain GDI+ line:             %.2f ms best, %.2f ms median\n", plain, plainMedian);
    printf("ratio: %.3f x the plain line (goal: within 1 x)\n", bench::Ratio(ours[0], plain));
    printf("for scale, the system's wide pen alone through the kept points, opaque: %.2f ms best, %.2f ms median\n",
           pen, penMedian);
    return 0;
}
