// Speed of the online client against a plain receive of the same bytes: the simulator's fleet
// streams rounds of position updates over loopback, once into a socket that only counts bytes
// and once into the client, which decodes every item into its device table. Also the lookups
// of a device by name and number once the table's order has changed, and the table's memory.
// --small: 200 vehicles, a second or two.
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "Fleet.h"
#include "SimServer.h"
#include "TCPClient.h"

namespace {

volatile LONG g_full = 0, g_updates = 0, g_chains = 0, g_login = 0;
void CbPositions(LPARAM a, LPARAM) { InterlockedIncrement(a ? &g_full : &g_updates); }
void CbLogin(LPARAM a, LPARAM) { if (!a) InterlockedIncrement(&g_login); }
void CbChains(LPARAM, LPARAM) { InterlockedIncrement(&g_chains); }

double Now()
{
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return (double)c.QuadPart / (double)f.QuadPart;
}

bool WaitUntil(volatile LONG* v, LONG want, double seconds)
{
    double end = Now() + seconds;
    while (*v < want) {
        if (Now() > end)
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
    double t0 = Now();
    send(s, "replay;", 7, 0);
    size_t got = 0;
    while (got < expect) {
        int n = recv(s, buf.data(), (int)buf.size(), 0);
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    double t = Now() - t0;
    closesocket(s);
    return got >= expect ? t : -1;
}

}  // namespace

int main(int argc, char** argv)
{
    bool small = argc > 1 && strcmp(argv[1], "--small") == 0;
    FleetSettings fs;
    fs.vehicles = small ? 200 : 10000;
    fs.history = 20;
    const int rounds = small ? 20 : 30;

    SimFleet fleet(fs);
    SimServer sim;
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
    client.SetCallBack(CbPositions, ONLINE_CB_POSITIONS);
    client.SetCallBack(CbLogin, ONLINE_CB_LOGIN);
    client.SetCallBack(CbChains, ONLINE_CB_CHAINS);
    if (client.CreateClient("127.0.0.1", sim.Port()) != 0) {
        printf("livewatch_bench: no connection\n");
        return 1;
    }
    const unsigned long version[4] = {0, 0, 0x1D, 1};
    client.Authorization("bench", "bench", 2, version, 0);
    if (!WaitUntil(&g_login, 1, 30)) {
        printf("livewatch_bench: no login\n");
        return 1;
    }
    double tf = Now();
    client.SendStartCommands(20, 24, false, 0);
    if (!WaitUntil(&g_full, 1, 60) || !WaitUntil(&g_chains, 1, 60)) {
        printf("livewatch_bench: no full list\n");
        return 1;
    }
    double fullTime = Now() - tf;
    DeviceOndrel* t = client.GetDevices();
    unsigned long count = t->Count();

    // The best of a few replays: one replay is short enough for a busy machine to swing it.
    const int replays = small ? 1 : 5;
    double online = 0;
    for (int k = 0; k < replays; ++k) {
        LONG before = g_updates;
        double t0 = Now();
        client.SendCmd("replay;");
        if (!WaitUntil(&g_updates, before + rounds, 300)) {
            printf("livewatch_bench: updates did not all arrive (%ld of %d)\n", (long)(g_updates - before), rounds);
            return 1;
        }
        double t = Now() - t0;
        if (k == 0 || t < online)
            online = t;
    }

    // Lookups once the table's order changed: the index against the linear search the
    // unsorted table would otherwise need.
    std::vector<FleetVehicle> keys;
    for (unsigned i = 0; i < fleet.Count(); i += (small ? 1 : 7))
        keys.push_back(fleet.Vehicle(i));
    for (unsigned long i = 0; i < count; i += 3)
        t->MoveToEnd(t->GetRecord(i));
    int found = 0;
    double l0 = Now();
    const int passes = small ? 20 : 50;
    for (int p = 0; p < passes; ++p)
        for (const FleetVehicle& v : keys)
            found += t->FindDevice(v.name.c_str(), v.number) != 0;
    double indexed = Now() - l0;
    int scanned = 0;
    double s0 = Now();
    for (const FleetVehicle& v : keys)
        scanned += t->FindDeviceScan(v.name.c_str(), v.number) != 0;
    double scan = Now() - s0;

    // The plain receive as often, now that the simulator's side is warm too; the best run counts.
    for (int k = 0; k < replays; ++k) {
        double again = PlainReceive(sim.Port(), stream.size());
        if (again > 0 && (plain < 0 || again < plain))
            plain = again;
    }

    double perVehicle = count ? (double)t->MemoryBytes() / count : 0;
    printf("full list: %lu devices decoded, with chains and address pass, in %.3f s\n", count, fullTime);
    printf("plain receive: %.3f s for the same bytes (%.0f positions/s worth)\n", plain,
           plain > 0 ? positions / plain : 0);
    printf("online client: %.3f s, %.0f positions/s handled (goal 200000)\n", online, positions / online);
    printf("client against plain receive: %.2f times the time\n", plain > 0 ? online / plain : 0);
    printf("lookups after the order changed: %.0f/s by the index, %.0f/s by linear search (%d, %d found)\n",
           (double)passes * keys.size() / indexed, keys.size() / scan, found, scanned);
    printf("memory: %.0f bytes per vehicle in the table (record %d, chain of 20 points, index)\n",
           perVehicle, LASTTO_SIZE);
    client.Close();
    sim.Stop();
    return found == passes * (int)keys.size() ? 0 : 1;
}
