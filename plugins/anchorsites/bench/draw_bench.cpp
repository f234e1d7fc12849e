// Drawing of the base points over a map picture: 5,000 base points (a third polygons) over a
// 1280 x 1024 picture drawn by the plug-in's drawing (anti-aliased, translucent), beside plain
// GDI Polygon and Ellipse calls of the same shapes in the same run. Prints both times and their
// ratio (goals: within 16 ms, and within 3 x the plain drawing).
#include <windows.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "BPDraw.h"
#include "bench.h"
#include "bpshapes.h"
#include "memorypicture.h"
#include "projection.h"

namespace {

const BPMapView kView = {1280, 1024, 55.60f, 37.40f, 55.80f, 37.80f};

void Fill(StBPoints* s, unsigned count)
{
    bench::Random rnd(77);
    BasePointRecord r;
    for (unsigned i = 0; i < count; ++i) {
        memset(&r, 0, sizeof r);
        r.id = (INT32)i + 1;
        float lat = kView.lat1 + (kView.lat2 - kView.lat1) * rnd.Unit();
        float lon = kView.lon1 + (kView.lon2 - kView.lon1) * rnd.Unit();
        float size = 0.0004f + 0.0016f * rnd.Unit();
        bench::ShapeAround(&r, lat, lon, size, i % 3 == 0 ? 3 + (int)(rnd.Unit() * 9.0f) : 0, nullptr);
        s->AddOrReplace(r);
    }
}

// The same shapes with plain GDI: the same projection, no thinning, no translucency.
void PlainDraw(HDC dc, StBPoints& store)
{
    Projection p;
    p.Init(kView.lat1, kView.lat2, kView.lon1, kView.lon2, kView.height, kView.width, 0);
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
    HGDIOBJ old = SelectObject(dc, brush);
    std::vector<POINT> pts;
    store.ForEach([&](const BasePointHead& h, bool) {
        pts.resize(h.count);
        for (int i = 0; i < h.count; ++i) {
            pts[i].x = (LONG)p.LonInX(h.points[i][1]);
            pts[i].y = (LONG)(kView.height - p.LatInY(h.points[i][0]));
        }
        if (h.count > 2) {
            Polygon(dc, pts.data(), h.count);
        } else if (h.count == 2) {
            double dx = pts[1].x - pts[0].x, dy = pts[1].y - pts[0].y;
            int r = (int)sqrt(dx * dx + dy * dy);
            Ellipse(dc, pts[0].x - r, pts[0].y - r, pts[0].x + r, pts[0].y + r);
        }
    });
    SelectObject(dc, old);
    DeleteObject(brush);
}

}  // namespace

int main(int argc, char** argv)
{
    unsigned count = bench::Small(argc, argv) ? 1000 : 5000;
    if (!BPDrawStart()) {
        printf("the drawing library did not start\n");
        return 1;
    }
    StBPoints store;
    Fill(&store, count);
    int drawn = 0;
    double ours, plain;
    {
        tolvatest::MemoryPicture picture(kView.width, kView.height);
        HDC dc = picture.dc();
        ours = bench::Best(5, [&] {
            picture.Clear();
            double t = bench::Now();
            drawn = DrawBasePoints(dc, kView, store);
            GdiFlush();
            return bench::MsSince(t);
        });
        plain = bench::Best(5, [&] {
            picture.Clear();
            double t = bench::Now();
            PlainDraw(dc, store);
            GdiFlush();
            return bench::MsSince(t);
        });
    }
    BPDrawStop();
    printf("base points: %u on a %d x %d picture, %d shapes drawn\n", count, kView.width, kView.height, drawn);
    printf("drawing:       %.2f ms (goal: within 16 ms)\n", ours);
    printf("plain GDI:     %.2f ms\n", plain);
    printf("ratio: %.2f x the plain drawing (goal: within 3 x)\n", bench::Ratio(ours, plain));
    return 0;
}
