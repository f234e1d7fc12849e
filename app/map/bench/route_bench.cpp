// Routes on a map window: 100 routes of 40,000 points on a 1280 x 1024 window. Prints the time
// of drawing them over the finished map picture beside a plain Polyline of the same screen
// points, the time of moving every route's icon to a new time, and the additional layers'
// memory before the routes, with them and after all are removed.
//   tolva_route_bench [--small]
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench.h"
#include "kmpwriter.h"
#include "marshrut.h"
#include "multimegamap.h"
#include "packedtime.h"
#include "records.h"
#include "wndmap.h"

namespace {
// Memory the process has committed (its private bytes).
size_t ProcessBytes() {
    // Free blocks the heaps still hold are handed back first where the heap can.
    HANDLE heaps[64];
    DWORD n = GetProcessHeaps(64, heaps);
    for (DWORD i = 0; i < n && i < 64; ++i) HeapCompact(heaps[i], 0);
    PROCESS_MEMORY_COUNTERS c;
    memset(&c, 0, sizeof(c));
    c.cb = sizeof(c);
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof(c))) return 0;
    return c.PagefileUsage ? c.PagefileUsage : c.WorkingSetSize;
}

double Percent(size_t now, size_t start) { return start ? 100.0 * ((double)now - (double)start) / (double)start : 0.0; }
}  // namespace

int main(int argc, char** argv) {
    bool small = bench::Small(argc, argv);
    int routes = small ? 5 : 100, points = small ? 2000 : 40000;
    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    std::string file = std::string(tmp) + "route_bench.kmp";
    KmpWriter w;
    w.width = 65535;
    w.height = 65535;
    w.lat1 = 55.9;
    w.lon1 = 36.9;
    w.lat2 = 56.1;
    w.lon2 = 37.2;
    w.title = "bench";
    int l = w.AddLayer(300, 13, 0, 255, 1, 16);
    w.AddStyleRange(l, 255, 0, RGB(220, 220, 200), 0, 1, 0, -1);
    w.AddObject(l, {MakeSPoint(100, 100), MakeSPoint(100, 60000), MakeSPoint(60000, 60000), MakeSPoint(60000, 100)});
    if (!w.Save(file.c_str())) {
        printf("cannot write %s\n", file.c_str());
        return 1;
    }
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "TolvaRouteBenchHost";
    RegisterClassA(&wc);
    HWND host = CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP, 0, 0, 1280, 1024, nullptr, nullptr,
                                wc.hInstance, nullptr);
    MultiMegaMap maps(4);
    MegaMap* map = maps.Load(file.c_str());
    WndMap wnd;
    RECT r = {0, 0, 1280, 1024};
    if (!map || !wnd.Create(GetModuleHandleA(nullptr), host, WS_CHILD | WS_VISIBLE, r, 4120, 0)) {
        printf("no map window\n");
        return 1;
    }
    wnd.SetMegaMap(map);
    map->ShowAll();
    map->ReDraw();

    std::vector<Marshrut> rs(routes);
    bench::Random rnd(777);
    for (int i = 0; i < routes; ++i) {
        float lat = 55.92f + 0.16f * rnd.Unit(), lon = 36.92f + 0.26f * rnd.Unit();
        for (int k = 0; k < points; ++k) {
            _MTochka t;
            memset(&t, 0, sizeof(t));
            t.time = TimeFun::PackTime(2024, 5, 1 + k / 86400, (k / 3600) % 24, (k / 60) % 60, k % 60);
            lat += (rnd.Unit() - 0.5f) * 0.0008f;
            lon += (rnd.Unit() - 0.5f) * 0.0008f;
            if (lat < 55.905f) lat = 55.905f;
            if (lat > 56.095f) lat = 56.095f;
            if (lon < 36.905f) lon = 36.905f;
            if (lon > 37.195f) lon = 37.195f;
            t.lat = lat;
            t.lon = lon;
            t.fix = 1;
            t.speed = 40;
            rs[i].AddMTochka(&t);
        }
        snprintf(rs[i].deviceName, sizeof(rs[i].deviceName), "Car%d", i);
        rs[i].deviceNumber = i;
    }
    MapLayers* dop = map->EditSet(1, true);
    size_t mem0 = dop->MemoryUsed(), proc0 = ProcessBytes();
    for (Marshrut& m : rs) wnd.AddMarshrut(&m);
    size_t mem1 = dop->MemoryUsed();

    // The map alone, then the map with the routes: the difference is the routes' drawing.
    _MemHDCMap* rec = map->GetMapHdcMem(0);
    const int reps = small ? 2 : 5;
    MapLayers* saved = map->DopLayer;
    map->DopLayer = nullptr;
    double mapOnly = bench::BestTime(reps, [&] { map->DrawMapInMem(rec); });
    map->DopLayer = saved;
    double withRoutes = bench::BestTime(reps, [&] { map->DrawMapInMem(rec); });
    // The plain baseline: one Polyline per route of the same screen points, pen of the line.
    std::vector<std::vector<POINT>> screen(routes);
    for (uint32_t i = 0; i < (uint32_t)wnd.GetRouteCount(); ++i) {
        const _MapObj* o = wnd.GetRouteObject(wnd.GetRoute((int)i));
        if (!o) continue;
        for (uint32_t k = 0; k < o->KolPo; ++k) {
            int px[2];
            map->MapPointInScreen(px, &o->Po[k]);
            screen[i].push_back(POINT{px[0], px[1]});
        }
    }
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HGDIOBJ old = SelectObject(rec->hdc, pen);
    double plain = bench::BestTime(reps, [&] {
        for (auto& s : screen)
            if (!s.empty()) Polyline(rec->hdc, s.data(), (int)s.size());
        GdiFlush();
    });
    SelectObject(rec->hdc, old);
    DeleteObject(pen);
    // The baseline's points are the bench's, not the window's: gone before memory is read.
    std::vector<std::vector<POINT>>().swap(screen);
    double routesOnly = withRoutes - mapOnly;
    printf("routes %d x %d points on 1280x1024\n", routes, points);
    printf("map picture %.2f ms, with routes %.2f ms: routes %.2f ms; plain Polyline %.2f ms; ratio %.2f\n",
           mapOnly * 1e3, withRoutes * 1e3, routesOnly * 1e3, plain * 1e3,
           bench::Ratio(routesOnly, plain));

    // Icon moves: every route to a time in its middle, then a little later (forward search).
    double t0 = bench::Now();
    int moves = 0;
    for (int step = 1; step <= 3; ++step)
        for (Marshrut& m : rs) {
            wnd.SetCurTime(&m, m.GetMTochka((DWORD)(points / 4 * step))->time, 0);
            ++moves;
        }
    double iconMs = bench::MsSince(t0) / moves;
    printf("icon move (search, presentation of the icon's places) %.3f ms per route (goal 1 ms)\n", iconMs);

    size_t proc1 = ProcessBytes();
    for (Marshrut& m : rs) wnd.DeleteMarshrut(&m);
    size_t mem2 = dop->MemoryUsed(), proc2 = ProcessBytes();
    for (Marshrut& m : rs) wnd.AddMarshrut(&m);
    for (Marshrut& m : rs) wnd.DeleteMarshrut(&m);
    size_t mem3 = dop->MemoryUsed(), proc3 = ProcessBytes();
    // The set starts empty and keeps its emptied layers (with their styles) for the next routes:
    // what is left is set against what the routes took.
    printf("additional layers: before %zu bytes, with routes %zu, after removal %zu (%.2f %% of the "
           "routes' memory), after a second round %zu\n",
           mem0, mem1, mem2, mem1 > mem0 ? 100.0 * (double)(mem2 - mem0) / (double)(mem1 - mem0) : 0.0, mem3);
    printf("process private bytes: before %zu, with routes %zu, after removal %zu (%+.1f %%), after a "
           "second round %zu (%+.1f %%) (goal within 5 %%)\n",
           proc0, proc1, proc2, Percent(proc2, proc0), proc3, Percent(proc3, proc0));
    DestroyWindow(wnd.m_hWnd);
    DestroyWindow(host);
    DeleteFileA(file.c_str());
    return 0;
}
