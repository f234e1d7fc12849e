// The ruler's drawing: a 1,000-point line over a 1280 x 1024 map picture, beside a GDI Polyline
// of the same pixels on the same picture. Goal: within 3 times the Polyline.
//   measurer_bench [--small]   (--small: 200 points on 320 x 256, best of three)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "RulerLine.h"
#include "bench.h"
#include "memorypicture.h"
#include "projection.h"

int main(int argc, char** argv)
{
    const bool small = bench::Small(argc, argv);
    const int width = small ? 320 : 1280, height = small ? 256 : 1024;
    const int points = small ? 200 : 1000;
    const int runs = small ? 3 : 7;

    std::string fonts;
    if (const char* prog = getenv("TOLVA_PROG_DIR"))
        fonts = std::string("Z:") + prog + "\\sys\\Fonts";
    if (!RulerDrawStart(fonts.c_str())) {
        printf("the drawing library did not start\n");
        return 1;
    }

    const RulerView view = {width, height, 55.70f, 37.50f, 55.80f, 37.70f};
    Projection proj;
    proj.Init(view.lat1, view.lat2, view.lon1, view.lon2, view.height, view.width, 0);
    RulerLine line;
    std::vector<POINT> pixels;
    bench::Random rnd(4242);
    for (int i = 0; i < points; ++i) {
        float lat = view.lat1 + (view.lat2 - view.lat1) * (0.02f + 0.96f * rnd.Unit());
        float lon = view.lon1 + (view.lon2 - view.lon1) * (0.02f + 0.96f * rnd.Unit());
        line.Add(lat, lon);
        POINT p = {(LONG)proj.LonInX(lon), (LONG)(view.height - proj.LatInY(lat))};
        pixels.push_back(p);
    }

    // The map window's own kind of picture: a 24-bit section with rows from the bottom.
    tolvatest::MemoryPicture picture(width, height, tolvatest::MemoryPicture::kBottomUp24);
    HDC dc = picture.dc();
    HPEN pen = CreatePen(PS_SOLID, 3, RGB(255, 0, 0));
    HGDIOBJ oldPen = SelectObject(dc, pen);

    // The two drawings take turns so that a change of the machine's load weighs on both alike.
    int segments = 0;
    double ruler = 1e9, plain = 1e9;
    for (int r = 0; r < runs; ++r) {
        picture.Clear();
        double t = bench::Time([&] { segments = DrawRuler(dc, view, line).segments; });
        ruler = t < ruler ? t : ruler;
        picture.Clear();
        t = bench::Time([&] {
            Polyline(dc, pixels.data(), (int)pixels.size());
            GdiFlush();
        });
        plain = t < plain ? t : plain;
    }
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    RulerDrawStop();

    printf("ruler line of %d points on %dx%d: %d segments drawn\n", points, width, height, segments);
    printf("ruler %.2f ms, GDI Polyline %.2f ms, ratio %.2f (goal at most 3)\n", ruler * 1000, plain * 1000,
           bench::Ratio(ruler, plain));
    return segments == points - 1 ? 0 : 1;
}
