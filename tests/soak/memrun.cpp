// memrun: the memory and handles run. Two map windows on the demo town redrawn every second, and
// the online client subscribed to the simulator's fleet (10,000 vehicles by default) that
// reports every second, for a number of minutes; the working set, GDI objects and handles are
// printed at the start and every minute. Exit 0 when the end is within 5 % of the first minute
// (working set and handles; GDI objects exactly as many).
//   memrun [--minutes n] [--vehicles n] [--map path]
#include <winsock2.h>
#include <windows.h>

#include <psapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "Fleet.h"
#include "SimServer.h"
#include "TCPClient.h"
#include "multimegamap.h"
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
    f.gdi = (long)GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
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

}  // namespace

int main(int argc, char** argv)
{
    int minutes = 10;
    unsigned vehicles = 10000;
    std::string mapPath = ProgramDir() + "\\Maps\\town.kmp";
    for (int i = 1; i + 1 < argc; ++i) {
        if (!strcmp(argv[i], "--minutes"))
            minutes = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--vehicles"))
            vehicles = (unsigned)atoi(argv[++i]);
        else if (!strcmp(argv[i], "--map"))
            mapPath = argv[++i];
    }
    setvbuf(stdout, nullptr, _IONBF, 0);

    // Two map windows side by side in one frame.
    HWND frame = CreateWindowExA(0, "STATIC", "memrun", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1000, 520,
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
        client.Authorization("oper", "s3cret", 2, version, frame) != ONLINE_AUTH_SENT) {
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
    printf("memrun: %u vehicles, 2 map windows on %s, %d minutes\n", vehicles, mapPath.c_str(), minutes);

    Figures first = Measure(), minute1 = first, last = first;
    Print("start", first);
    DWORD start = GetTickCount();
    for (int m = 1; m <= minutes; ++m) {
        while ((LONG)(start + (DWORD)m * 60000 - GetTickCount()) > 0) {
            fleet.PushUpdates(1);
            for (WndMap& v : views)
                InvalidateRect(v.m_hWnd, nullptr, FALSE);
            Pump(1000);
        }
        last = Measure();
        char when[32];
        _snprintf(when, sizeof when, "minute %d", m);
        when[sizeof when - 1] = 0;
        Print(when, last);
        if (m == 1)
            minute1 = last;
    }
    printf("memrun: %ld update items read\n", client.UpdatesRead());
    bool flat = last.workingSetMb <= minute1.workingSetMb * 1.05 && last.handles <= minute1.handles * 105 / 100 + 1 &&
                last.gdi <= minute1.gdi;
    printf("memrun: end against the first minute: working set %+.1f %%, handles %+ld, GDI objects %+ld: %s\n",
           minute1.workingSetMb > 0 ? (last.workingSetMb / minute1.workingSetMb - 1) * 100 : 0.0,
           last.handles - minute1.handles, last.gdi - minute1.gdi, flat ? "flat" : "GROWING");
    client.Close();
    sim.Stop();
    for (WndMap& v : views)
        if (v.m_hWnd)
            DestroyWindow(v.m_hWnd);
    DestroyWindow(frame);
    return flat ? 0 : 1;
}
