// Speed of the online objects list against the online table's own update in the same run: a
// fleet of vehicles fills the table and the list, then one position update per vehicle per
// second for a minute is replayed as fast as possible; each second's block goes into the table
// (the client's decoding) and then into the list (its fill of the changed rows, then the tick
// that follows it: the new order by the moving time column and the repaint of the rows on
// screen). The list's cost is the fill and the tick together; the painting that the tick asks
// for is timed beside it. Also the time of a full sort by each kind of column. --small: 500
// vehicles for 5 seconds.
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "bench.h"
#include "Fleet.h"
#include "SimServer.h"
#include "TCPClient.h"
#include "WndListOnline.h"
#include "zorb.h"

namespace {

int NoSend(PluginMsg, void*) { return 0; }

volatile LONG g_login = 0;
void CbLogin(LPARAM a, LPARAM) { if (!a) InterlockedIncrement(&g_login); }

// Logs the client in to the simulator; false (said) when it does not.
bool LogIn(TCPClient& client, int port)
{
    client.SetCallBack(CbLogin, ONLINE_CB_LOGIN);
    if (client.CreateClient("127.0.0.1", port) != 0) {
        printf("no connection\n");
        return false;
    }
    const unsigned long version[4] = {0, 0, 0x1D, 1};
    client.Authorization("bench", "bench", SESSION_KIND_ONLINE, version, 0);
    for (double end = bench::Now() + 30; g_login == 0 && bench::Now() < end;)
        Sleep(1);
    if (!g_login) {
        printf("no login\n");
        return false;
    }
    return true;
}

// The list window in a shown host window, with settings files of its own; null when it could
// not be made (said).
WndListOnline* MakeList(HWND* host)
{
    char folder[MAX_PATH];
    GetTempPathA(sizeof folder, folder);
    strcat(folder, "lwlistbench\\");
    CreateDirectoryA(folder, 0);
    for (const char* f : {"groops.ini", "paramctrl.ini", "Online.ini"}) {
        std::string p = std::string(folder) + f;
        DeleteFileA(p.c_str());
    }
    *host = CreateWindowA("STATIC", "bench", WS_OVERLAPPEDWINDOW, 0, 0, 900, 700, 0, 0, 0, 0);
    WndListOnline* list = new WndListOnline;
    list->SetFolder(folder);
    list->SetSender(NoSend);
    RECT r = {0, 0, 880, 660};
    if (!list->Create(GetModuleHandleA(0), *host, WS_CHILD | WS_VISIBLE, r, 0, 0)) {
        printf("the list window could not be made\n");
        return 0;
    }
    ShowWindow(*host, SW_SHOW);
    return list;
}

// Seconds spent over the replay of the updates.
struct ReplayTimes {
    double table = 0, fill = 0, tick = 0, paint = 0;
    unsigned long items = 0;
};

void Replay(TCPClient& client, WndListOnline* list, const std::vector<std::string>& updates, unsigned vehicles,
            const TIME_ZONE_INFORMATION& tz, ReplayTimes& t)
{
    for (const std::string& u : updates) {
        double t0 = bench::Now();
        client.InCurData(4, (const unsigned char*)u.data(), (unsigned long)u.size());
        double t1 = bench::Now();
        list->SetDevices(client.GetDevices(), &tz, 0);
        double t2 = bench::Now();
        // The block's tick, as its timer brings it once the block is in.
        list->Tick();
        double t3 = bench::Now();
        t.table += t1 - t0;
        t.fill += t2 - t1;
        t.tick += t3 - t2;
        t.items += vehicles;
        MSG m;
        while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE))
            DispatchMessageA(&m);
        t.paint += bench::Now() - t3;
    }
}

// Full sorts by a text, a number and a time column, then the re-sorts of the last; the worst
// re-sort.
double TimeSorts(WndListOnline* list, double sorts[3])
{
    for (int c = 0; c < 3; ++c) {
        double s0 = bench::Now();
        list->ColumnClick(c);
        sorts[c] = bench::Now() - s0;
    }
    double resortWorst = 0;
    for (int i = 0; i < 3; ++i) {
        double s0 = bench::Now();
        list->Sort();
        double s = bench::Now() - s0;
        if (s > resortWorst)
            resortWorst = s;
    }
    return resortWorst;
}

void Print(const ReplayTimes& t, size_t blocks, unsigned vehicles, unsigned seconds, int rows, int sortKey,
           double firstFill, bool followed, const double sorts[3], double resortWorst)
{
    const char* names[3] = {"name", "number", "time"};
    double perTable = t.table / (double)t.items * 1e6;
    double perFill = t.fill / (double)t.items * 1e6;
    double perTick = t.tick / (double)t.items * 1e6;
    double perList = perFill + perTick;
    printf("vehicles %u, seconds %u, updates %lu, rows %d, sorted by key %d\n", vehicles, seconds,
           t.items, rows, sortKey);
    printf("first fill of the empty list: %.1f ms\n", firstFill * 1e3);
    printf("online table update: %.3f us per update\n", perTable);
    printf("list update:         %.3f us per update (fill %.3f + tick %.3f)\n", perList, perFill, perTick);
    printf("list / table ratio:  %.2f (goal: at most 2.00)\n", perTable > 0 ? perList / perTable : 0.0);
    printf("tick: %.2f ms per block; painting it asked for: %.2f ms per block\n",
           t.tick / (double)blocks * 1e3, t.paint / (double)blocks * 1e3);
    printf("selection followed its vehicle through the new orders: %s\n", followed ? "yes" : "NO");
    printf("full sort of %d rows: by %s %.2f ms, by %s %.2f ms, by %s %.2f ms; worst of 3 re-sorts %.2f ms"
           " (goal: within 20 ms)\n", rows, names[0], sorts[0] * 1e3, names[1], sorts[1] * 1e3, names[2],
           sorts[2] * 1e3, resortWorst * 1e3);
}

// The list's run over the table the client holds: 0 when every vehicle has its row and the
// selection followed its vehicle.
int ListRun(TCPClient& client, const std::vector<std::string>& updates, unsigned vehicles, unsigned seconds)
{
    HWND host = 0;
    WndListOnline* list = MakeList(&host);
    if (!list)
        return 1;
    TIME_ZONE_INFORMATION tz = {};
    double f0 = bench::Now();
    list->SetDevices(client.GetDevices(), &tz, 1);
    double firstFill = bench::Now() - f0;
    // A dispatcher's list: sorted by the moving time column, one vehicle selected.
    int sortKey = list->SortKey();
    if (ListRow* pick = list->RowAt(list->RowCount() / 2))
        list->SelectDevice(pick->rec.name, pick->rec.number, false);
    std::string picked = list->Selected() ? list->Selected()->rec.name : "";
    ReplayTimes t;
    Replay(client, list, updates, vehicles, tz, t);
    int rows = list->RowCount();
    bool followed = list->Selected() && picked == list->Selected()->rec.name;
    double sorts[3] = {0, 0, 0};
    double resortWorst = TimeSorts(list, sorts);
    Print(t, updates.size(), vehicles, seconds, rows, sortKey, firstFill, followed, sorts, resortWorst);
    delete list;
    DestroyWindow(host);
    return rows == (int)vehicles && followed ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    bool small = bench::Small(argc, argv);
    unsigned vehicles = small ? 500 : 10000;
    unsigned seconds = small ? 5 : 60;
    ZorbStartServices();
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES};
    InitCommonControlsEx(&icc);

    FleetSettings fs;
    fs.vehicles = vehicles;
    SimFleet fleet(fs);
    // The client takes blocks only on a live, logged-in link: a simulator with a fleet of one
    // gives it that, and the big fleet's blocks are then handed to it directly, without the wire.
    FleetSettings one;
    one.vehicles = 1;
    SimFleet linkFleet(one);
    SimServer sim;
    sim.SetListenPort(0);
    sim.SetRecording(false);
    sim.AddUser("bench", "bench");
    linkFleet.SetRights("bench", FLEET_RIGHT_ONLINE, 1);
    linkFleet.Attach(sim);
    if (sim.Start() != 0) {
        printf("the simulator did not start\n");
        return 1;
    }
    TCPClient client;
    if (!LogIn(client, sim.Port()))
        return 1;
    std::string full = fleet.FullListPayload();
    client.InCurData(3, (const unsigned char*)full.data(), (unsigned long)full.size());
    std::vector<std::string> updates;
    for (unsigned s = 0; s < seconds; ++s) {
        fleet.Step(1);
        updates.push_back(fleet.UpdatePayload());
    }
    int result = ListRun(client, updates, vehicles, seconds);
    client.Close();
    sim.Stop();
    return result;
}
