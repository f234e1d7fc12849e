// Drawing of the analysed tracks over a map picture: 10 tracks of a day each (86,400 points, one
// a second; 864,000 points in all) on a 1280 x 1024 picture, drawn by PPreDrawMap's drawing,
// beside a plain loop that projects every point of the same tracks and draws one Polyline
// through them, in the same run. Prints both times and their ratio (goals: within 16 ms, the
// host beeps above 20 ms, and no slower than the plain loop).
#include <windows.h>

#include <stdio.h>

#include <vector>

#include "Probe.h"
#include "bench.h"
#include "memorypicture.h"

namespace {

const ProbeView kView = {1280, 1024, 55.60f, 37.40f, 55.80f, 37.80f};

AdvMarshrut* MakeTrack(bench::Random& rnd, int number, DWORD points)
{
    AdvMarshrut* t = new AdvMarshrut();
    strcpy(t->deviceName, "bench");
    t->deviceNumber = number;
    t->Reserve(points);
    float lat = kView.lat1 + (kView.lat2 - kView.lat1) * rnd.Unit();
    float lon = kView.lon1 + (kView.lon2 - kView.lon1) * rnd.Unit();
    float dlat = 0.00002f, dlon = 0;
    for (DWORD i = 0; i < points; ++i) {
        if (rnd.Next() % 300 == 0) {
            float k = dlat;
            dlat = (rnd.Next() & 1) ? dlon : -dlon;
            dlon = (rnd.Next() & 1) ? k : -k;
            if (dlat == 0 && dlon == 0)
                dlat = 0.00002f;
        }
        lat += dlat;
        lon += dlon;
        if (lat < kView.lat1 || lat > kView.lat2)
            dlat = -dlat;
        if (lon < kView.lon1 || lon > kView.lon2)
            dlon = -dlon;
        _MTochka p = {};
        p.time = TimeFun::PackTime(6, 11, 2, i / 3600, i / 60 % 60, i % 60);
        p.lat = lat;
        p.lon = lon;
        p.fix = 1;
        p.speed = 30;
        t->AddMTochka(&p);
    }
    return t;
}

// Every point projected, one Polyline through all of them.
void PlainLoop(HDC dc, UnitProbe& probe, std::vector<POINT>& buffer)
{
    ProbeProjection proj;
    proj.Set(kView);
    HPEN pen = CreatePen(PS_SOLID, 0, RGB(255, 200, 200));
    HGDIOBJ old = SelectObject(dc, pen);
    probe::MultiMarshruts& list = probe.Tracks();
    for (int i = 0; i < list.Count(); ++i) {
        AdvMarshrut* t = list.Entry(i)->track;
        DWORD n = t->GetKolToch();
        buffer.resize(n);
        for (DWORD k = 0; k < n; ++k) {
            const _MTochka* p = t->GetMTochka(k);
            proj.GeoToWindow(&buffer[k], p->lat, p->lon);
        }
        Polyline(dc, buffer.data(), (int)n);
    }
    SelectObject(dc, old);
    DeleteObject(pen);
}

}  // namespace

int main(int argc, char** argv)
{
    bool small = bench::Small(argc, argv);
    const int tracks = 10;
    const DWORD points = small ? 8640 : 86400;
    const int runs = small ? 3 : 15;
    char folder[MAX_PATH];
    GetTempPathA(sizeof folder, folder);
    UnitProbe probe;
    probe.Start(GetModuleHandleA(0), folder, 0);
    probe.Options().onlySelect = 0;
    bench::Random rnd(60);
    for (int i = 0; i < tracks; ++i)
        probe.Tracks().Load(MakeTrack(rnd, i + 1, points));
    tolvatest::MemoryPicture picture(kView.width, kView.height, tolvatest::MemoryPicture::kBottomUp24);
    std::vector<POINT> buffer;
    std::vector<double> drawn, plain, cold;
    // A view not drawn before: every track thinned anew.
    for (int k = 0; k < runs; ++k) {
        ProbeView moved = kView;
        moved.lat1 += 0.0001f * (k + 1);
        moved.lat2 += 0.0001f * (k + 1);
        picture.Clear();
        double start = bench::Now();
        probe.PreDrawMap(1, picture.dc(), moved);
        GdiFlush();
        cold.push_back(bench::MsSince(start));
    }
    for (int k = 0; k < runs; ++k) {
        picture.Clear();
        double start = bench::Now();
        probe.PreDrawMap(1, picture.dc(), kView);
        GdiFlush();
        drawn.push_back(bench::MsSince(start));
        picture.Clear();
        start = bench::Now();
        PlainLoop(picture.dc(), probe, buffer);
        GdiFlush();
        plain.push_back(bench::MsSince(start));
    }
    // The projection alone, for scale.
    std::vector<double> projected;
    for (int k = 0; k < runs; ++k) {
        ProbeProjection proj;
        double start = bench::Now();
        proj.Set(kView);
        long sum = 0;
        for (int i = 0; i < probe.Tracks().Count(); ++i) {
            AdvMarshrut* t = probe.Tracks().Entry(i)->track;
            for (DWORD j = 0; j < t->GetKolToch(); ++j) {
                const _MTochka* pt = t->GetMTochka(j);
                POINT px;
                sum += proj.GeoToWindow(&px, pt->lat, pt->lon) ? px.x : 0;
            }
        }
        projected.push_back(bench::MsSince(start));
        if (sum == 42)
            printf(" ");
    }
    double d = bench::Median(drawn), p = bench::Median(plain);
    printf("  projection only %8.2f ms\n", bench::Median(projected));
    printf("unitprobe draw: %d tracks x %lu points on %d x %d\n", tracks, (unsigned long)points, kView.width,
           kView.height);
    printf("  PPreDrawMap     %8.2f ms (median of %d; the view drawn before, as the blinking redraws it)\n", d, runs);
    printf("  PPreDrawMap     %8.2f ms (a view not drawn before)\n", bench::Median(cold));
    printf("  plain Polyline  %8.2f ms (every point projected)\n", p);
    printf("  ratio           %8.2f (goal: at most 1; within 16 ms for the full run)\n", bench::Ratio(d, p));
    return 0;
}
