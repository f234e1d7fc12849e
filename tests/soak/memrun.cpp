// memrun: the memory and handles run. Two map windows on the demo town redrawn every second, the
// online client subscribed to the simulator's fleet (10,000 vehicles by default) that reports
// every second, and recorded routes (written by the track generator, read by the track readers)
// each in its graph window, whose cursor moves every second and one of which is read again from
// its file every 20 seconds; for a number of minutes. The working set, GDI objects and handles
// are printed at the start and every minute. Exit 0 when the end is within 5 % of the first
// minute (working set and handles; GDI objects exactly as many).
//   memrun [--minutes n] [--vehicles n] [--routes n] [--map path] [--short]
// --short (the test run): marks every 10 seconds instead of every minute, 4 of them.
#include <winsock2.h>
#include <windows.h>

#include <psapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "Fleet.h"
#include "SimServer.h"
#include "TCPClient.h"
#include "advmarshrut.h"
#include "multimegamap.h"
#include "routewnds.h"
#include "wndmap.h"

namespace {

// Open handles of the process: the platform's count where it keeps one, else the handle values
// that answer (Wine answers the count with 0).
long HandleCount()
{
    DWORD n = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &n) && n)
        return (long)n;
    long open = 0;
    for (UINT_PTR v = 4; v < 0x10000; v += 4) {
        DWORD flags;
        if (GetHandleInformation((HANDLE)v, &flags))
            ++open;
    }
    return open;
}

// GDI objects of the process: the platform's count where it keeps one, else the objects whose
// table slot answers a type (Wine answers the count with 0; a handle value without its upper
// half names the live object in that slot there).
long GdiCount()
{
    DWORD n = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    if (n)
        return (long)n;
    long live = 0;
    for (UINT_PTR v = 1; v < 0x10000; ++v)
        if (GetObjectType((HGDIOBJ)v))
            ++live;
    return live;
}

struct Figures {
    double workingSetMb;
    long gdi, user, handles;
};

Figures Measure()
{
    Figures f = {};
    PROCESS_MEMORY_COUNTERS pmc;
    pmc.cb = sizeof pmc;
    if (GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc))
        f.workingSetMb = pmc.WorkingSetSize / 1048576.0;
    f.gdi = GdiCount();
    f.user = (long)GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
    f.handles = HandleCount();
    return f;
}

void Print(const char* when, const Figures& f)
{
    printf("memrun %-9s working set %8.1f MB, GDI objects %5ld, USER objects %5ld, handles %5ld\n", when,
           f.workingSetMb, f.gdi, f.user, f.handles);
    fflush(stdout);
}

void Pump(DWORD ms)
{
    DWORD until = GetTickCount() + ms;
    for (;;) {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        LONG left = (LONG)(until - GetTickCount());
        if (left <= 0)
            return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, (DWORD)left, QS_ALLINPUT);
    }
}

std::string ProgramDir()
{
    char path[MAX_PATH];
    if (const char* p = getenv("TOLVA_PROG_DIR")) {
        std::string s = p;
        if (s.size() > 1 && s[0] == '/')
            s = "Z:" + s;
        return s;
    }
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    char* slash = strrchr(path, '\\');
    if (slash)
        *slash = 0;
    return std::string(path) + "\\..\\prog";
}

std::string OwnDir()
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    char* slash = strrchr(path, '\\');
    if (slash)
        *slash = 0;
    return path;
}

// Writes the demo track of the map with the track generator beside this program; true when it
// ended well within the time and the file is there.
bool MakeTrack(const std::string& mapPath, const std::string& out)
{
    std::string exe = OwnDir() + "\\maketrack.exe";
    std::string cmd = "\"" + exe + "\" \"" + mapPath + "\" \"" + out + "\"";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    std::string line = cmd;
    if (!CreateProcessA(exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    DWORD code = 1;
    bool ended = WaitForSingleObject(pi.hProcess, 120000) == WAIT_OBJECT_0;
    if (ended)
        GetExitCodeProcess(pi.hProcess, &code);
    else
        TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return ended && code == 0 && GetFileAttributesA(out.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A route read from the track file with its statistics made (the messages pumped meanwhile);
// null when it did not load or its statistics did not come within the time.
AdvMarshrut* LoadRoute(const std::string& path)
{
    AdvMarshrut* r = new AdvMarshrut;
    int code = r->LoadFile(path.c_str(), nullptr);
    if ((code != MARSHRUT_LOAD_OK && code != MARSHRUT_LOAD_NONUMBER) || !r->StartStat()) {
        fprintf(stderr, "memrun: the route %s did not load (%d)\n", path.c_str(), code);
        delete r;
        return nullptr;
    }
    for (DWORD until = GetTickCount() + 60000; (r->busy || r->IsThreadRunning()) && (LONG)(until - GetTickCount()) > 0;)
        Pump(20);
    if (r->busy || !r->m_Stat) {
        fprintf(stderr, "memrun: no statistics of the route %s\n", path.c_str());
        delete r;
        return nullptr;
    }
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    int minutes = 10;
    unsigned vehicles = 10000;
    int routeCount = 3;
    DWORD markMs = 60000;
    std::string mapPath = ProgramDir() + "\\Maps\\town.kmp";
    for (int i = 1; i + 1 < argc; ++i) {
        if (!strcmp(argv[i], "--minutes"))
            minutes = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--vehicles"))
            vehicles = (unsigned)atoi(argv[++i]);
        else if (!strcmp(argv[i], "--routes"))
            routeCount = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--map"))
            mapPath = argv[++i];
    }
    for (int i = 1; i < argc; ++i)
        if (!strcmp(argv[i], "--short")) {
            markMs = 10000;
            minutes = 4;
        }
    if (routeCount < 0 || routeCount > 8)
        routeCount = 3;
    setvbuf(stdout, nullptr, _IONBF, 0);

    // Two map windows side by side in one frame, the routes' graph windows under them.
    HWND frame = CreateWindowExA(0, "STATIC", "memrun", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1000, 820,
                                 nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    MultiMegaMap maps(16);
    MegaMap* map = maps.Load(mapPath.c_str());
    if (!frame || !map) {
        fprintf(stderr, "memrun: no frame or the map %s did not load\n", mapPath.c_str());
        return 2;
    }
    WndMap views[2];
    for (int i = 0; i < 2; ++i) {
        RECT r = {i * 490, 0, i * 490 + 480, 480};
        if (views[i].Create(GetModuleHandleA(nullptr), frame, WS_CHILD | WS_VISIBLE, r, 4118 + i, 0) != 1) {
            fprintf(stderr, "memrun: map window %d not made\n", i);
            return 2;
        }
        views[i].SetMegaMap(map);
    }

    // The routes: the generator's track, read once per route, each in a graph window.
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    char trackName[64];
    _snprintf(trackName, sizeof trackName, "memrun%lu.ond", GetCurrentProcessId());
    trackName[sizeof trackName - 1] = 0;
    std::string trackPath = std::string(temp) + trackName;
    if (routeCount && !MakeTrack(mapPath, trackPath)) {
        fprintf(stderr, "memrun: the track generator did not write %s\n", trackPath.c_str());
        return 2;
    }
    const DWORD grafSettings = MakeGrafSettings(0, 1, 1, 0);
    std::vector<AdvMarshrut*> routes(routeCount, nullptr);
    std::vector<WCGrafDatMar> grafs(routeCount);
    for (int i = 0; i < routeCount; ++i) {
        int w = 980 / routeCount;
        RECT r = {i * w, 490, i * w + w - 10, 790};
        routes[i] = LoadRoute(trackPath);
        if (!routes[i] || grafs[i].Create(GetModuleHandleA(nullptr), frame, WS_CHILD | WS_VISIBLE, r, 4200 + i, 0) != 1 ||
            grafs[i].SetMarshrut(routes[i], grafSettings, 1) != 1) {
            fprintf(stderr, "memrun: route %d not shown in its graph window\n", i);
            return 2;
        }
    }

    // The fleet and the online client.
    FleetSettings fs;
    fs.vehicles = vehicles;
    SimFleet fleet(fs);
    SimServer sim;
    sim.SetListenPort(0);
    sim.AddUser("oper", "s3cret");
    fleet.SetRights("oper", FLEET_RIGHT_ONLINE | FLEET_RIGHT_EVENTS, 7);
    fleet.Attach(sim);
    if (sim.Start() != 0) {
        fprintf(stderr, "memrun: the simulator did not start\n");
        return 2;
    }
    TCPClient client;
    client.SetSendTimeout(5000);
    const unsigned long version[4] = {0x00010000, 0x00000000, 0x00010000, 0x001D0001};
    if (client.CreateClient("127.0.0.1", sim.Port()) != 0 ||
        client.Authorization("oper", "s3cret", SESSION_KIND_ONLINE, version, frame) != ONLINE_AUTH_SENT) {
        fprintf(stderr, "memrun: no connection to the simulator\n");
        return 2;
    }
    for (DWORD until = GetTickCount() + 20000; fleet.Subscribers() == 0 && (LONG)(until - GetTickCount()) > 0;) {
        client.SendStartCommands(20, 24, false, 1);
        Pump(500);
    }
    if (fleet.Subscribers() == 0) {
        fprintf(stderr, "memrun: the client did not subscribe\n");
        return 2;
    }
    printf("memrun: %u vehicles, 2 map windows on %s, %d routes of %lu points in graph windows, %d marks %lu s apart\n",
           vehicles, mapPath.c_str(), routeCount, routeCount ? (unsigned long)routes[0]->GetKolToch() : 0UL, minutes,
           (unsigned long)markMs / 1000);

    Figures first = Measure(), minute1 = first, last = first;
    Print("start", first);
    DWORD start = GetTickCount();
    unsigned long tick = 0, reloads = 0;
    for (int m = 1; m <= minutes; ++m) {
        while ((LONG)(start + (DWORD)m * markMs - GetTickCount()) > 0) {
            fleet.PushUpdates(1);
            for (WndMap& v : views)
                InvalidateRect(v.m_hWnd, nullptr, FALSE);
            ++tick;
            for (int i = 0; i < routeCount; ++i) {
                WndGrafDatchDraw* d = &routes[i]->m_Stat->m_WndDr;
                if (d->count)
                    grafs[i].SetCursorTime(d->Times[(tick * 7 + i) % d->count], 0);
                InvalidateRect(grafs[i].m_Sensor.m_hWnd, nullptr, FALSE);
                InvalidateRect(grafs[i].m_Speed.m_hWnd, nullptr, FALSE);
            }
            // One route read again from its file and shown in place of the old one.
            if (routeCount && tick % 20 == 0) {
                int i = (int)(tick / 20 % routeCount);
                AdvMarshrut* fresh = LoadRoute(trackPath);
                if (!fresh || grafs[i].SetMarshrut(fresh, grafSettings, 1) != 1) {
                    fprintf(stderr, "memrun: route %d not read again\n", i);
                    return 2;
                }
                delete routes[i];
                routes[i] = fresh;
                ++reloads;
            }
            Pump(1000);
        }
        last = Measure();
        char when[32];
        if (markMs == 60000)
            _snprintf(when, sizeof when, "minute %d", m);
        else
            _snprintf(when, sizeof when, "mark %d", m);
        when[sizeof when - 1] = 0;
        Print(when, last);
        if (m == 1)
            minute1 = last;
    }
    printf("memrun: %ld update items read, %lu routes read again\n", client.UpdatesRead(), reloads);
    bool flat = last.workingSetMb <= minute1.workingSetMb * 1.05 && last.handles <= minute1.handles * 105 / 100 + 1 &&
                last.gdi <= minute1.gdi;
    printf("memrun: end against the first minute: working set %+.1f %%, handles %+ld, GDI objects %+ld: %s\n",
           minute1.workingSetMb > 0 ? (last.workingSetMb / minute1.workingSetMb - 1) * 100 : 0.0,
           last.handles - minute1.handles, last.gdi - minute1.gdi, flat ? "flat" : "GROWING");
    client.Close();
    sim.Stop();
    for (int i = 0; i < routeCount; ++i) {
        if (grafs[i].m_hWnd)
            DestroyWindow(grafs[i].m_hWnd);
        delete routes[i];
    }
    DeleteFileA(trackPath.c_str());
    for (WndMap& v : views)
        if (v.m_hWnd)
            DestroyWindow(v.m_hWnd);
    DestroyWindow(frame);
    return flat ? 0 : 1;
}
