// Speed of the online client against a plain receive of the same bytes: the simulator's fleet
// streams rounds of position updates over loopback, once into a socket that only counts bytes
// and once into the client, which decodes every item into its device table. Also the lookups
// of a device by name and number once the table's order has changed, the table's memory, and
// what telling the plug-ins of the changed devices (PM_ADDEVENT) costs the reader: the apply of
// one update block of every vehicle with the notices sent from the reader as each item is
// applied, against the same block with them posted to the host once the block is through.
// --small: 200 vehicles, a second or two.
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "bench.h"
#include "Fleet.h"
#include "SimServer.h"
#include "TCPClient.h"
#include "records.h"

namespace {

volatile LONG g_full = 0, g_updates = 0, g_chains = 0, g_login = 0;
void CbPositions(LPARAM a, LPARAM) { InterlockedIncrement(a ? &g_full : &g_updates); }
void CbLogin(LPARAM a, LPARAM) { if (!a) InterlockedIncrement(&g_login); }
void CbChains(LPARAM, LPARAM) { InterlockedIncrement(&g_chains); }

bool WaitUntil(volatile LONG* v, LONG want, double seconds)
{
    double end = bench::Now() + seconds;
    while (*v < want) {
        if (bench::Now() > end)
            return false;
        Sleep(0);
    }
    return true;
}

double PlainReceive(unsigned short port, size_t expect)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    int size = 1000000;
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, (const char*)&size, sizeof(size));
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (connect(s, (sockaddr*)&a, sizeof(a)) != 0)
        return -1;
    std::vector<char> buf(1 << 20);
    double t0 = bench::Now();
    send(s, "replay;", 7, 0);
    size_t got = 0;
    while (got < expect) {
        int n = recv(s, buf.data(), (int)buf.size(), 0);
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    double t = bench::Now() - t0;
    closesocket(s);
    return got >= expect ? t : -1;
}

// ---- A host stand-in for PM_ADDEVENT ----------------------------------------------------------
// As the host does: a message is offered to its plug-ins in turn, each one's PluginProc looked up
// by name, until one answers non-zero; the events plug-in answers 0 (it only refreshes its header
// when the device is the one it shows), so every notice goes round all of them. A posted message
// has word 2 bytes of word 1 copied and queued; the host's window is woken for every one, the
// wake arms a 1 ms timer, and the timer offers everything queued by then. For comparison the
// stand-in can also wake its window only when its queue was empty.
// The plug-ins are this program's own PluginProc, once per plug-in.

const int kPlugins = 30;
const UINT kWakeHost = WM_APP + 1;

struct StandIn {
    CRITICAL_SECTION lock;
    std::vector<PluginMsg> queue;   // each owning its copy of word 1
    bool wakeOnce = false;          // wake the window only when the queue was empty
    HWND window = 0;
    DWORD thread = 0;
    HANDLE ready = 0;
    long offered = 0;                 // offers of PM_ADDEVENT to a plug-in
    volatile LONG delivered = 0;      // posted notices the host's thread has offered round
    INT32 current = -1;               // the device the events plug-in shows
    char header[128] = "";
};
StandIn g_host;

}  // namespace

extern "C" __declspec(dllexport) int TOLVA_CALL PluginProc(PluginMsg msg, void*)
{
    if (msg.msg != PM_ADDEVENT)
        return 0;
    ++g_host.offered;
    const LastTo* r = (const LastTo*)msg.data;
    if (r && msg.len >= (UINT32)LASTTO_SIZE && r->number == g_host.current)
        snprintf(g_host.header, sizeof g_host.header, "%s_%06d %s", r->name, (int)r->number, r->objName);
    return 0;
}

namespace {

int OfferRound(const PluginMsg& msg)
{
    HMODULE self = GetModuleHandleA(0);
    for (int i = 0; i < kPlugins; ++i) {
        PFN_PluginProc proc = (PFN_PluginProc)GetProcAddress(self, "PluginProc");
        int answer = proc ? proc(msg, 0) : 0;
        if (answer)
            return answer;
    }
    return 0;
}

int TOLVA_CALL HostSend(PluginMsg msg, void*) { return OfferRound(msg); }

int TOLVA_CALL HostPost(PluginMsg msg, void*)
{
    unsigned char* copy = new unsigned char[msg.len ? msg.len : 1];
    if (msg.data && msg.len)
        memcpy(copy, (const void*)msg.data, msg.len);
    msg.data = (UINT_PTR)copy;
    EnterCriticalSection(&g_host.lock);
    bool wake = !g_host.wakeOnce || g_host.queue.empty();
    g_host.queue.push_back(msg);
    LeaveCriticalSection(&g_host.lock);
    return !wake || PostMessageA(g_host.window, kWakeHost, 0, 0) ? 1 : 0;
}

LRESULT CALLBACK HostWindowProc(HWND hwnd, UINT message, WPARAM w, LPARAM l)
{
    if (message == kWakeHost) {
        SetTimer(hwnd, 1, 1, 0);
        return 0;
    }
    if (message != WM_TIMER || w != 1)
        return DefWindowProcA(hwnd, message, w, l);
    std::vector<PluginMsg> batch;
    for (;;) {
        EnterCriticalSection(&g_host.lock);
        batch.swap(g_host.queue);
        LeaveCriticalSection(&g_host.lock);
        if (batch.empty())
            break;
        for (const PluginMsg& m : batch) {
            OfferRound(m);
            delete[] (unsigned char*)m.data;
        }
        InterlockedExchangeAdd(&g_host.delivered, (LONG)batch.size());
        batch.clear();
    }
    KillTimer(hwnd, 1);
    return 0;
}

DWORD WINAPI HostThread(void*)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = HostWindowProc;
    wc.hInstance = GetModuleHandleA(0);
    wc.lpszClassName = "LwBenchHost";
    RegisterClassA(&wc);
    g_host.window = CreateWindowA("LwBenchHost", "", 0, 0, 0, 0, 0, HWND_MESSAGE, 0, wc.hInstance, 0);
    SetEvent(g_host.ready);
    MSG m;
    while (GetMessageA(&m, 0, 0, 0) > 0)
        DispatchMessageA(&m);
    DestroyWindow(g_host.window);
    return 0;
}

// The ways of telling the plug-ins, the best block of each: the reader's apply of the block and,
// for the posted ones, when the host's thread had offered the last notice round.
enum { kSent, kPosted, kPostedWakeOnce, kWays };
struct NoticeFigures {
    double apply[kWays] = {};
    double offered[kWays] = {};
    bool ok = true;
};

// One client with every vehicle in its table, fed the same update blocks straight on this
// thread (the reader's part), in turn with a host that only sends and with one that posts.
NoticeFigures MeasureNotices(SimFleet& fleet, int blocks)
{
    NoticeFigures f;
    InitializeCriticalSection(&g_host.lock);
    g_host.ready = CreateEventA(0, TRUE, FALSE, 0);
    HANDLE thread = CreateThread(0, 0, HostThread, 0, 0, &g_host.thread);
    WaitForSingleObject(g_host.ready, INFINITE);

    PluginHostCallbacks sendOnly;
    memset(&sendOnly, 0, sizeof sendOnly);
    sendOnly.XSendPluginsMessage = HostSend;
    PluginHostCallbacks posting = sendOnly;
    posting.XPostPluginsMessage = HostPost;

    TCPClient client;
    client.SetHost(sendOnly);
    std::string full = fleet.FullListPayload();
    client.ReadCurData(3, (const unsigned char*)full.data(), (unsigned long)full.size());
    const long devices = (long)client.GetDevices()->Count();
    g_host.current = fleet.Vehicle(fleet.Count() / 2).number;

    for (int k = 0; k < blocks && f.ok; ++k) {
        fleet.Step(10);
        std::string p = fleet.UpdatePayload();
        for (int pass = 0; pass < kWays && f.ok; ++pass) {
            // Which way goes first changes from block to block.
            int way = (pass + k) % kWays;
            client.SetHost(way == kSent ? sendOnly : posting);
            g_host.wakeOnce = way == kPostedWakeOnce;
            long offered0 = g_host.offered;
            LONG delivered0 = g_host.delivered;
            double t0 = bench::Now();
            client.ReadCurData(4, (const unsigned char*)p.data(), (unsigned long)p.size());
            double t = bench::Now() - t0;
            if (way != kSent && !WaitUntil(&g_host.delivered, delivered0 + devices, 120)) {
                printf("livewatch_bench: %ld of %ld posted notices offered\n", (long)(g_host.delivered - delivered0), devices);
                f.ok = false;
            }
            double all = bench::Now() - t0;
            if (f.ok && g_host.offered - offered0 != devices * kPlugins) {
                printf("livewatch_bench: %ld offers of PM_ADDEVENT for %ld devices\n", g_host.offered - offered0, devices);
                f.ok = false;
            }
            if (f.apply[way] == 0 || t < f.apply[way])
                f.apply[way] = t;
            if (f.offered[way] == 0 || all < f.offered[way])
                f.offered[way] = all;
        }
    }
    client.Close();
    PostThreadMessageA(g_host.thread, WM_QUIT, 0, 0);
    WaitForSingleObject(thread, 10000);
    CloseHandle(thread);
    CloseHandle(g_host.ready);
    DeleteCriticalSection(&g_host.lock);
    return f;
}

// Logs in, asks for the full list and waits for it with its chains; its time, or < 0 (said).
double Subscribe(TCPClient& client, int port)
{
    client.SetCallBack(CbPositions, ONLINE_CB_POSITIONS);
    client.SetCallBack(CbLogin, ONLINE_CB_LOGIN);
    client.SetCallBack(CbChains, ONLINE_CB_CHAINS);
    if (client.CreateClient("127.0.0.1", port) != 0) {
        printf("livewatch_bench: no connection\n");
        return -1;
    }
    const unsigned long version[4] = {0, 0, 0x1D, 1};
    client.Authorization("bench", "bench", SESSION_KIND_ONLINE, version, 0);
    if (!WaitUntil(&g_login, 1, 30)) {
        printf("livewatch_bench: no login\n");
        return -1;
    }
    double tf = bench::Now();
    client.SendStartCommands(20, 24, false, 0);
    if (!WaitUntil(&g_full, 1, 60) || !WaitUntil(&g_chains, 1, 60)) {
        printf("livewatch_bench: no full list\n");
        return -1;
    }
    return bench::Now() - tf;
}

// The best of a few replays: one replay is short enough for a busy machine to swing it. < 0
// (said) when the updates did not all arrive.
double BestReplay(TCPClient& client, int replays, int rounds)
{
    double online = 0;
    for (int k = 0; k < replays; ++k) {
        LONG before = g_updates;
        double t0 = bench::Now();
        client.SendCmd("replay;");
        if (!WaitUntil(&g_updates, before + rounds, 300)) {
            printf("livewatch_bench: updates did not all arrive (%ld of %d)\n", (long)(g_updates - before), rounds);
            return -1;
        }
        double t = bench::Now() - t0;
        if (k == 0 || t < online)
            online = t;
    }
    return online;
}

// Lookups once the table's order changed: the index against the linear search the unsorted
// table would otherwise need.
struct Lookups {
    size_t keys = 0;
    int passes = 0, found = 0, scanned = 0;
    double indexed = 0, scan = 0;
};

Lookups TimeLookups(SimFleet& fleet, DeviceOndrel* t, bool small)
{
    Lookups l;
    std::vector<FleetVehicle> keys;
    for (unsigned i = 0; i < fleet.Count(); i += (small ? 1 : 7))
        keys.push_back(fleet.Vehicle(i));
    unsigned long count = t->Count();
    for (unsigned long i = 0; i < count; i += 3)
        t->MoveToEnd(t->GetRecord(i));
    l.keys = keys.size();
    l.passes = small ? 20 : 50;
    double l0 = bench::Now();
    for (int p = 0; p < l.passes; ++p)
        for (const FleetVehicle& v : keys)
            l.found += t->FindDevice(v.name.c_str(), v.number) != 0;
    l.indexed = bench::Now() - l0;
    double s0 = bench::Now();
    for (const FleetVehicle& v : keys)
        l.scanned += t->FindDeviceScan(v.name.c_str(), v.number) != 0;
    l.scan = bench::Now() - s0;
    return l;
}

void PrintNotices(const NoticeFigures& notices, unsigned vehicles)
{
    printf("PM_ADDEVENT, one update block of %u devices, %d plug-ins: the reader applies it in %.2f ms with "
           "the notices sent as each item is applied, in %.2f ms with them posted after the block: %.1f times "
           "faster\n",
           vehicles, kPlugins, notices.apply[kSent] * 1000, notices.apply[kPosted] * 1000,
           notices.apply[kPosted] > 0 ? notices.apply[kSent] / notices.apply[kPosted] : 0);
    printf("  posted notices all offered round by the host's thread %.2f ms after the block began, waking its "
           "window for each as the host does; %.2f ms waking it only when its queue was empty (%.2f ms apply)\n",
           notices.offered[kPosted] * 1000, notices.offered[kPostedWakeOnce] * 1000,
           notices.apply[kPostedWakeOnce] * 1000);
}

// The simulator with the fleet and the replay command of its rounds of updates.
std::string AttachReplay(SimFleet& fleet, SimServer& sim, int rounds)
{
    sim.SetListenPort(0);
    sim.SetRecording(false);
    sim.AddUser("bench", "bench");
    fleet.SetRights("bench", FLEET_RIGHT_ONLINE, 1);
    fleet.Attach(sim);
    std::string stream;
    for (int k = 0; k < rounds; ++k) {
        fleet.Step(10);
        std::string p = fleet.UpdatePayload();
        stream += SimServer::Block(4, p.data(), (unsigned long)p.size());
    }
    return stream;
}

}  // namespace

int main(int argc, char** argv)
{
    bool small = bench::Small(argc, argv);
    FleetSettings fs;
    fs.vehicles = small ? 200 : 10000;
    fs.history = 20;
    const int rounds = small ? 20 : 30;
    SimFleet fleet(fs);
    SimServer sim;
    std::string stream = AttachReplay(fleet, sim, rounds);
    sim.AddCommand("replay", [&stream](SimRequest& r) { r.Reply(stream); }, false);
    if (sim.Start() != 0) {
        printf("livewatch_bench: the simulator did not start\n");
        return 1;
    }
    const double positions = (double)fs.vehicles * rounds;
    printf("livewatch_bench: %u vehicles, %d rounds of updates, %.1f MB on the wire\n", fs.vehicles,
           rounds, stream.size() / 1048576.0);
    double plain = PlainReceive(sim.Port(), stream.size());
    TCPClient client;
    double fullTime = Subscribe(client, sim.Port());
    if (fullTime < 0)
        return 1;
    DeviceOndrel* t = client.GetDevices();
    unsigned long count = t->Count();
    const int replays = small ? 1 : 5;
    double online = BestReplay(client, replays, rounds);
    if (online < 0)
        return 1;
    Lookups l = TimeLookups(fleet, t, small);
    // The plain receive as often, now that the simulator's side is warm too; the best run counts.
    for (int k = 0; k < replays; ++k) {
        double again = PlainReceive(sim.Port(), stream.size());
        if (again > 0 && (plain < 0 || again < plain))
            plain = again;
    }
    NoticeFigures notices = MeasureNotices(fleet, small ? 3 : 10);
    double perVehicle = count ? (double)t->MemoryBytes() / count : 0;
    printf("full list: %lu devices decoded, with chains and address pass, in %.3f s\n", count, fullTime);
    printf("plain receive: %.3f s for the same bytes (%.0f positions/s worth)\n", plain,
           plain > 0 ? positions / plain : 0);
    printf("online client: %.3f s, %.0f positions/s handled (goal 200000)\n", online, positions / online);
    printf("client against plain receive: %.2f times the time\n", plain > 0 ? online / plain : 0);
    printf("lookups after the order changed: %.0f/s by the index, %.0f/s by linear search (%d, %d found)\n",
           (double)l.passes * l.keys / l.indexed, l.keys / l.scan, l.found, l.scanned);
    printf("memory: %.0f bytes per vehicle in the table (record %d, chain of 20 points, index)\n",
           perVehicle, LASTTO_SIZE);
    PrintNotices(notices, fs.vehicles);
    client.Close();
    sim.Stop();
    return l.found == l.passes * (int)l.keys && notices.ok ? 0 : 1;
}
