// The fleet on a tracking map: the time of the online plug-in's map drawing (10,000 dots, tails
// of 10 points, flags for 500 of them over a 1280 x 1024 map picture) beside the time of
// presenting the finished picture alone (one blit); then the simulator's updates of 10,000
// vehicles replayed through the online client while a map loop like the host's (40 ms ticks,
// the overlay drawn again when the positions changed) puts them on the picture: the time from
// a position's arrival to its pixels, and the working set at the start and the end.
// --small: 500 vehicles, 25 flags, 20 updates.
#include <winsock2.h>
#include <windows.h>
#include <psapi.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench.h"
#include "memorypicture.h"
#include "Fleet.h"
#include "SimServer.h"
#include "TCPClient.h"
#include "flaginfo.h"
#include "lwmodule.h"
#include "mapdraw.h"

namespace {

PFN_DrawFlag g_draw = 0;
PFN_GetColor g_colour = 0;
TIME_ZONE_INFORMATION g_tz;
TCPClient* g_client = 0;

double WorkingSetMB()
{
    PROCESS_MEMORY_COUNTERS pmc = {sizeof pmc};
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc);
    return pmc.WorkingSetSize / 1048576.0;
}

// Arrival times of the update blocks, stamped by the client's position callback.
CRITICAL_SECTION g_lock;
std::vector<double> g_arrivals;
volatile LONG g_full = 0, g_login = 0;
void CbPositions(LPARAM full, LPARAM)
{
    if (full) {
        InterlockedIncrement(&g_full);
    } else {
        EnterCriticalSection(&g_lock);
        g_arrivals.push_back(bench::Now());
        LeaveCriticalSection(&g_lock);
    }
    lw::MarkPositionsChanged();
}
void CbLogin(LPARAM refused, LPARAM)
{
    if (!refused)
        InterlockedIncrement(&g_login);
}

// section: a 24-bit section, as the map window's own picture is; else one like the screen.
struct Picture : tolvatest::MemoryPicture {
    Picture(int w, int h, bool section) : MemoryPicture(w, h, section ? kBottomUp24 : kScreen) { Clear(); }
};

LastTo Device(int i, double lat, double lon)
{
    LastTo r;
    memset(&r, 0, sizeof r);
    r.number = 100000 + i;
    snprintf(r.name, sizeof r.name, "Борт%05d", i);
    snprintf(r.objName, sizeof r.objName, "Машина %d", i);
    r.cur.fix = 1;
    r.cur.lat = (float)lat;
    r.cur.lon = (float)lon;
    r.cur.speed = (WORD)(i % 70);
    r.cur.time = 0x5A00000 | (unsigned)(i % 60);
    r.valid = r.cur;
    strcpy(r.address, "ул. Ленина, дом 12, корпус 3");
    return r;
}

}  // namespace

namespace lw {
HMODULE Module() { return GetModuleHandleA(0); }
TCPClient* Client() { return g_client; }
MainWnd* Window() { return 0; }
PFN_DrawFlag DrawFlagFn() { return g_draw; }
PFN_GetColor GetColorFn() { return g_colour; }
const TIME_ZONE_INFORMATION& TimeZone() { return g_tz; }
}  // namespace lw
LRESULT LwModuleNotice(UINT, LPARAM) { return 0; }

namespace {

const int W = 1280, H = 1024;
const float lat1 = 56.0f, lon1 = 37.0f, lat2 = 56.027f, lon2 = 37.048f;

void LoadFlagLibrary()
{
    char path[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("TOLVA_PROG_DIR", path, sizeof path);
    std::string prog = n && n < sizeof path ? std::string("Z:") + path : "";
    std::replace(prog.begin(), prog.end(), '/', '\\');
    HMODULE pennant = LoadLibraryA((prog + "\\pennant.dll").c_str());
    if (!pennant)
        pennant = LoadLibraryA("pennant.dll");
    g_draw = pennant ? (PFN_DrawFlag)GetProcAddress(pennant, "DrawFlag") : 0;
    g_colour = pennant ? (PFN_GetColor)GetProcAddress(pennant, "GetColor") : 0;
}

// The flagged devices first, on a grid over the picture; the others within 20 pixels of one of
// them, so that they get no flag of their own. The last device of the table may always draw
// its flag: a lone one.
void FillGridFleet(DeviceOndrel* t, int vehicles, int flagged)
{
    int cols = 25, rows = (flagged + cols - 1) / cols;
    t->Lock();
    t->Prepare((unsigned long)vehicles, 100);
    unsigned seed = 7;
    auto rnd = [&seed]() { seed = seed * 1103515245u + 12345u; return (seed >> 8) & 0xFFFF; };
    for (int i = 0; i < vehicles; ++i) {
        int k = i % flagged;
        double fx = (k % cols + 0.5) / cols, fy = (k / cols + 0.5) / rows;
        double lat = lat1 + (lat2 - lat1) * fy, lon = lon1 + (lon2 - lon1) * fx;
        if (i >= flagged) {
            lat += (lat2 - lat1) * ((int)(rnd() % 41) - 20) / (double)H;
            lon += (lon2 - lon1) * ((int)(rnd() % 41) - 20) / (double)W;
        }
        LastTo r = Device(i, lat, lon);
        LastTo* rec = t->addStruct(&r);
        _MTochka tail[10];
        for (int p = 0; p < 10; ++p) {
            tail[p] = r.cur;
            tail[p].lat = (float)(lat - (lat2 - lat1) * p * 3 / H);
            tail[p].lon = (float)(lon - (lon2 - lon1) * p * 2 / W);
        }
        if (rec)
            t->SetMToInLastTo(rec, tail, 10);
    }
    t->Unlock();
}

// The timings of the passes, sorted.
struct OverlayTimes {
    std::vector<double> overlay, blit;
    std::vector<double> phases[4];
    bool direct = false;
    int flags = 0;
};

void TimeOverlay(TCPClient& client, const MapView& view, Picture& map, Picture& shown, int reps, OverlayTimes& out)
{
    for (int k = 0; k < reps; ++k) {
        DrawTimes dt;
        double a = bench::Now();
        out.flags = DrawFleet(&client, view, map.dc(), false, 0, &dt);
        GdiFlush();
        double b = bench::Now();
        BitBlt(shown.dc(), 0, 0, W, H, map.dc(), 0, 0, SRCCOPY);
        GdiFlush();
        double c = bench::Now();
        out.overlay.push_back((b - a) * 1000);
        out.blit.push_back((c - b) * 1000);
        out.phases[0].push_back(dt.snapshot);
        out.phases[1].push_back(dt.marks);
        out.phases[2].push_back(dt.flags);
        out.phases[3].push_back(dt.rects);
        out.direct = dt.direct;
    }
    for (std::vector<double>& v : out.phases)
        std::sort(v.begin(), v.end());
    std::sort(out.overlay.begin(), out.overlay.end());
    std::sort(out.blit.begin(), out.blit.end());
}

// Part 1: the overlay beside the blit.
void OverlayPart(bool small, int vehicles, int flagged)
{
    TCPClient client;
    g_client = &client;
    MapView view(W, H, lat1, lon1, lat2, lon2);
    FillGridFleet(client.GetDevices(), vehicles, flagged);
    Picture map(W, H, true), shown(W, H, false);
    double w0 = bench::Now();
    DrawFleet(&client, view, map.dc(), false, 0);  // warm-up: every flag painted
    double firstPass = (bench::Now() - w0) * 1000;
    const int reps = small ? 5 : 20;
    OverlayTimes t;
    TimeOverlay(client, view, map, shown, reps, t);
    double o = t.overlay[t.overlay.size() / 2], bl = t.blit[t.blit.size() / 2];
    printf("overlay (PPreDrawMap's drawing): median %.2f ms for %d dots and %d flags (goal 16 ms: %s)\n", o, vehicles,
           t.flags, o <= 16 ? "met" : "NOT met");
    printf("  first pass (every flag painted) %.2f ms; slowest of the passes after it %.2f ms\n", firstPass,
           t.overlay.back());
    printf("  phases (medians): table snapshot %.2f ms, dots and tails %.2f ms (%s), flags %.2f ms, rectangles "
           "%.2f ms\n",
           t.phases[0][reps / 2], t.phases[1][reps / 2], t.direct ? "into the picture's bits" : "through GDI",
           t.phases[2][reps / 2], t.phases[3][reps / 2]);
    printf("baseline blit of the finished %dx%d picture: median %.2f ms; overlay / blit = %.1f\n", W, H, bl,
           bl > 0 ? o / bl : 0.0);
    g_client = 0;
}

FleetSettings ReplayFleet(int vehicles)
{
    FleetSettings fs;
    fs.vehicles = (unsigned)vehicles;
    fs.history = 10;
    fs.originLat = 56.0;
    fs.originLon = 37.0;
    fs.blockDegrees = 0.0007;
    fs.streets = 40;
    return fs;
}

// Logs the client in and waits for the full list; false (said) when it does not come.
bool Subscribe(TCPClient& client, int port)
{
    client.SetCallBack(CbPositions, ONLINE_CB_POSITIONS);
    client.SetCallBack(CbLogin, ONLINE_CB_LOGIN);
    if (client.CreateClient("127.0.0.1", (unsigned short)port) != 0) {
        printf("livewatch_draw_bench: no connection\n");
        return false;
    }
    const unsigned long version[4] = {0, 0, 0x1D, 1};
    client.Authorization("bench", "bench", SESSION_KIND_ONLINE, version, 0);
    double deadline = bench::Now() + 60;
    while (!g_login && bench::Now() < deadline)
        Sleep(1);
    client.SendStartCommands(10, 0, false, 1);
    while (!g_full && bench::Now() < deadline)
        Sleep(1);
    if (!g_full) {
        printf("livewatch_draw_bench: no full list\n");
        return false;
    }
    return true;
}

// What the replay measured.
struct Replay {
    std::vector<double> latency, draw;
    std::vector<int> flags;
    std::vector<double> phases[4];
    size_t seen = 0;
    int pushed = 0;
};

// What the host's tick does: the kept map picture, then the overlay; the arrivals since the
// last pass reached the pixels.
void ReplayTick(TCPClient& client, const MapView& view, Picture& map, Picture& clean, Replay& r)
{
    BitBlt(map.dc(), 0, 0, W, H, clean.dc(), 0, 0, SRCCOPY);
    EnterCriticalSection(&g_lock);
    size_t arrived = g_arrivals.size();
    LeaveCriticalSection(&g_lock);
    lw::NoteDrawn(map.dc());
    double before = bench::Now();
    DrawTimes dt;
    r.flags.push_back(DrawFleet(&client, view, map.dc(), false, 0, &dt));
    GdiFlush();
    r.phases[0].push_back(dt.snapshot);
    r.phases[1].push_back(dt.marks);
    r.phases[2].push_back(dt.flags);
    r.phases[3].push_back(dt.rects);
    double drawn = bench::Now();
    r.draw.push_back((drawn - before) * 1000);
    EnterCriticalSection(&g_lock);
    for (size_t k = r.seen; k < arrived; ++k)
        r.latency.push_back((drawn - g_arrivals[k]) * 1000);
    LeaveCriticalSection(&g_lock);
    r.seen = arrived;
}

void RunReplay(SimFleet& fleet, TCPClient& client, const MapView& view, bool small, Replay& r)
{
    Picture map(W, H, true), clean(W, H, true);
    const int updates = small ? 20 : 600;  // one block per simulated second: 10 minutes
    double nextPush = bench::Now();
    double lastTick = bench::Now();
    double endBy = bench::Now() + (small ? 30 : 600);
    while ((r.pushed < updates || r.seen < (size_t)r.pushed) && bench::Now() < endBy) {
        double now = bench::Now();
        if (r.pushed < updates && now >= nextPush) {
            fleet.PushUpdates(1);
            ++r.pushed;
            nextPush = now + 0.1;  // ten simulated seconds a second
        }
        if (now - lastTick >= 0.040) {
            lastTick = now;
            if (lw::NeedsOverlay(map.dc()))
                ReplayTick(client, view, map, clean, r);
        }
        Sleep(1);
    }
}

void PrintReplay(Replay& r, int vehicles, double wsStart, double wsEnd)
{
    std::sort(r.latency.begin(), r.latency.end());
    std::sort(r.draw.begin(), r.draw.end());
    std::sort(r.flags.begin(), r.flags.end());
    for (std::vector<double>& v : r.phases)
        std::sort(v.begin(), v.end());
    size_t mid = r.draw.size() / 2;
    printf("replay: %zu overlay passes, median %.1f ms each with %d flags (table snapshot %.1f, dots and tails %.1f, "
           "flags %.1f, rectangles %.1f ms)\n",
           r.draw.size(), r.draw[mid], r.flags[r.flags.size() / 2], r.phases[0][mid], r.phases[1][mid],
           r.phases[2][mid], r.phases[3][mid]);
    const std::vector<double>& latency = r.latency;
    double p50 = latency[latency.size() / 2], p95 = latency[(size_t)(latency.size() * 0.95)];
    size_t within = (size_t)(std::lower_bound(latency.begin(), latency.end(), 100.0) - latency.begin());
    printf("arrival to pixels over %zu update blocks of %d vehicles: median %.1f ms, 95th percentile %.1f ms; "
           "%.1f %% within 100 ms (goal 95 %%: %s)\n",
           latency.size(), vehicles, p50, p95, 100.0 * within / latency.size(),
           within * 100 >= latency.size() * 95 ? "met" : "NOT met");
    printf("working set: %.1f MB at the start, %.1f MB at the end of %d updates (%+.1f MB)\n", wsStart, wsEnd, r.pushed,
           wsEnd - wsStart);
}

// Part 2: arrival to pixels.
int ReplayPart(bool small, int vehicles)
{
    FleetSettings fs = ReplayFleet(vehicles);
    SimFleet fleet(fs);
    SimServer sim;
    sim.SetListenPort(0);
    sim.SetRecording(false);
    sim.AddUser("bench", "bench");
    fleet.SetRights("bench", FLEET_RIGHT_ONLINE, 1);
    fleet.Attach(sim);
    if (sim.Start() != 0) {
        printf("livewatch_draw_bench: the simulator did not start\n");
        return 1;
    }
    TCPClient client;
    g_client = &client;
    if (!Subscribe(client, sim.Port()))
        return 1;
    MapView view(W, H, 56.0f, 37.0f, (float)(56.0 + 40 * fs.blockDegrees), (float)(37.0 + 40 * fs.blockDegrees * 1.7));
    double wsStart = WorkingSetMB();
    Replay r;
    RunReplay(fleet, client, view, small, r);
    double wsEnd = WorkingSetMB();
    if (r.latency.empty()) {
        printf("livewatch_draw_bench: no update reached the picture\n");
        return 1;
    }
    PrintReplay(r, vehicles, wsStart, wsEnd);
    client.Close();
    sim.Stop();
    g_client = 0;
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    bool small = bench::Small(argc, argv);
    const int vehicles = small ? 500 : 10000;
    const int flagged = small ? 25 : 500;
    InitializeCriticalSection(&g_lock);
    GetTimeZoneInformation(&g_tz);
    LoadFlagLibrary();
    printf("livewatch_draw_bench: %d vehicles, tails of 10 points, %d flags, %dx%d picture, flag library %s\n", vehicles,
           flagged, W, H, g_draw ? "loaded" : "MISSING");
    OverlayPart(small, vehicles, flagged);
    return ReplayPart(small, vehicles);
}
