// The history download over loopback: a day of 86,400 points of one device, and a day of each of
// 100 devices, from the request until every route is in the host's list, beside its baseline in
// the same run: a plain socket logged in to the same simulator asks the same and reads the same
// bytes, undecoded.
// Goal: within 1.5 times the plain read. "--small" runs a tenth of the points and of the devices.
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "Devices.h"
#include "Fleet.h"
#include "History.h"
#include "HistoryRoutes.h"
#include "SimServer.h"
#include "TCPastview.h"
#include "bench.h"

namespace {

volatile LONG g_routes = 0;
volatile LONG g_wanted = 0;
HANDLE g_allThere = CreateEventA(0, TRUE, FALSE, 0);

int TOLVA_CALL AddRoute(const char*, int)
{
    if (InterlockedIncrement(&g_routes) == g_wanted)
        SetEvent(g_allThere);
    return 0;
}

// The host's list is told of n routes from now on.
void ExpectRoutes(LONG n)
{
    ResetEvent(g_allThere);
    InterlockedExchange(&g_routes, 0);
    InterlockedExchange(&g_wanted, n);
}

std::string Frame(const std::string& image)
{
    return "data " + std::to_string(image.size() + 1) + " " + std::string(1, (char)16) + image;
}

// A day of n points, one a second from 00:00 UTC of 3 December 2026.
std::vector<SimTrackPoint> DayOfPoints(unsigned n)
{
    std::vector<SimTrackPoint> v(n);
    for (unsigned i = 0; i < n; ++i) {
        SYSTEMTIME t = {2026, 12, 0, 3, (WORD)(i / 3600), (WORD)(i / 60 % 60), (WORD)(i % 60), 0};
        v[i].time = SimHistory::Pack(t);
        v[i].lat = 56.0f + i * 1e-6f;
        v[i].lon = 37.0f + i * 1e-6f;
        v[i].speed = (WORD)(i % 90);
        v[i].status1 = v[i].status2 = 0;
    }
    return v;
}

// The plain baseline: a plain socket logged in to the same simulator sends the requests and
// reads the answers' bytes until all came, decoding nothing.
double PlainRead(unsigned short port, unsigned requests, size_t expected)
{
    SOCKET c = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (connect(c, (sockaddr*)&a, sizeof a)) {
        closesocket(c);
        return -1;
    }
    std::string login = "set_user_pass oper pw;";
    unsigned char head[17] = {SESSION_KIND_HISTORY};
    MakeMasCmd framed;
    TCPSession::FrameBlock(1, head, sizeof head, &framed);
    login.append((const char*)framed.GetData(), framed.GetLength());
    send(c, login.data(), (int)login.size(), 0);
    std::string seen;
    std::vector<char> buffer(1 << 16);
    while (seen.find("Welcome!;") == std::string::npos) {
        int n = recv(c, buffer.data(), (int)buffer.size(), 0);
        if (n <= 0) {
            closesocket(c);
            return -1;
        }
        seen.append(buffer.data(), (size_t)n);
    }
    size_t got = seen.size() - (seen.find("Welcome!;") + 9);
    std::string ask;
    for (unsigned i = 0; i < requests; ++i) {
        MakeMasCmd r;
        TCPSession::FrameBlock(18, "x", 1, &r);
        ask.append((const char*)r.GetData(), r.GetLength());
    }
    double start = bench::Now();
    send(c, ask.data(), (int)ask.size(), 0);
    while (got < expected) {
        int n = recv(c, buffer.data(), (int)buffer.size(), 0);
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    double ms = bench::MsSince(start);
    closesocket(c);
    return got >= expected ? ms : -1;
}

struct Bench {
    SimServer sim;
    SimFleet fleet;
    SimDevices devices;
    SimHistory history{&fleet, &devices};
    TCPastview client;

    explicit Bench(unsigned vehicles) : fleet(Settings(vehicles))
    {
        sim.SetListenPort(0);
        sim.SetRecording(false);
        sim.AddUser("oper", "pw");
        devices.SetRights("oper", SIMDEV_RIGHT_DEVICES);
        history.SetRouteWriter(SimTrackImage);
        history.SetWeekStart(2026, 11, 30);
        history.SetPointsPerBlock(100000);
        fleet.Attach(sim);
        devices.Attach(sim);
        history.Attach(sim);
        sim.Start();
        PluginHostCallbacks host;
        memset(&host, 0, sizeof host);
        host.XAddMarshrut = AddRoute;
        client.SetHost(host);
    }
    ~Bench()
    {
        client.Close();
        sim.Stop();
    }
    static FleetSettings Settings(unsigned vehicles)
    {
        FleetSettings s;
        s.vehicles = vehicles;
        return s;
    }
    bool Connect()
    {
        client.Start("127.0.0.1", sim.Port(), "oper", "pw");
        client.WaitStarted(10000);
        DWORD t0 = GetTickCount();
        while (client.GetDevices()->Count() < fleet.Count() && GetTickCount() - t0 < 20000)
            Sleep(10);
        return client.GetDevices()->Count() == fleet.Count();
    }
    // Requests the day of the devices and waits for their routes; ms, or -1.
    double Download(unsigned devicesWanted)
    {
        ExpectRoutes((LONG)devicesWanted);
        SYSTEMTIME day = {2026, 12, 0, 3, 0, 0, 0, 0};
        double start = bench::Now();
        for (unsigned i = 0; i < devicesWanted; ++i) {
            FleetVehicle v = fleet.Vehicle(i);
            if (client.ReadDay(v.name.c_str(), (unsigned long)v.number, day) != 1)
                return -1;
        }
        if (WaitForSingleObject(g_allThere, 60000) != WAIT_OBJECT_0 || !client.WaitRoutesDone(60000))
            return -1;
        return bench::MsSince(start);
    }
};

void Report(const char* what, double figure, double baseline)
{
    printf("%-44s %10.1f ms   plain read %8.1f ms   ratio %.2f (goal <= 1.50)\n", what, figure, baseline,
           bench::Ratio(figure, baseline));
}

}  // namespace

int main(int argc, char** argv)
{
    bool small = bench::Small(argc, argv);
    const unsigned points = small ? 8640 : 86400;
    const unsigned fleetDevices = small ? 10 : 100;
    const int runs = small ? 1 : 5;
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);

    // One device, a day of a point a second: the server's answer is scripted.
    {
        Bench b(1);
        if (!b.Connect()) {
            printf("pastview_bench: no connection to the simulator\n");
            return 1;
        }
        // The client asks in local time; with no zone set local time is UTC.
        FleetVehicle v = b.fleet.Vehicle(0);
        std::string bytes = Frame(SimTrackImage(v.name, v.number, DayOfPoints(points)));
        b.sim.Script("data:18", bytes);
        std::vector<double> full, plain;
        for (int i = 0; i < runs; ++i) {
            full.push_back(b.Download(1));
            plain.push_back(PlainRead(b.sim.Port(), 1, bytes.size()));
        }
        char what[64];
        snprintf(what, sizeof what, "one device, %u points (%lu KB)", points, (unsigned long)(bytes.size() / 1024));
        Report(what, bench::Median(full), bench::Median(plain));
    }
    // A fleet, each device's recorded day; the answers come in the order of the requests.
    {
        Bench b(fleetDevices);
        if (!b.Connect()) {
            printf("pastview_bench: no connection to the simulator\n");
            return 1;
        }
        // The simulator's recorded days, made once: the server's own making is not the client's time.
        std::string bytes;
        std::vector<std::string> answers;
        for (unsigned i = 0; i < fleetDevices; ++i) {
            FleetVehicle v = b.fleet.Vehicle(i);
            std::vector<SimTrackPoint> day =
                b.history.Points(v.name.c_str(), v.number, SimHistory::Pack({2026, 12, 0, 3, 0, 0, 0, 0}),
                                 SimHistory::Pack({2026, 12, 0, 3, 23, 59, 59, 0}));
            answers.push_back(Frame(SimTrackImage(v.name, v.number, day)));
            bytes += answers.back();
        }
        std::vector<double> full, plain;
        for (int i = 0; i < runs; ++i) {
            for (const std::string& a : answers)
                b.sim.ScriptOnce("data:18", a);
            full.push_back(b.Download(fleetDevices));
            for (const std::string& a : answers)
                b.sim.ScriptOnce("data:18", a);
            plain.push_back(PlainRead(b.sim.Port(), fleetDevices, bytes.size()));
        }
        char what[64];
        snprintf(what, sizeof what, "%u devices, a day each (%lu KB)", fleetDevices, (unsigned long)(bytes.size() / 1024));
        Report(what, bench::Median(full), bench::Median(plain));
    }
    WSACleanup();
    return 0;
}
