// Console front of the data server simulator: listens on loopback (or the address of its
// settings) until a line "quit" or Ctrl+C.
//
//   tolvasim [--config file.ini] [--address 127.0.0.1] [--port 17240] [--user name=password]...
//            [--fleet vehicles] [--no-event-ext] [--virtual] [--map town.kmp]
//            [--demo-user name] [--demo-password text] [--store-login Tolvaran.ini]
//            [--trip-day file.ond] [--period-stats]
//            [--update-release folder] [--update-http port --update-installer file --update-build text]
// --period-stats follows each route block of a period download with the route's statistics
// (block 61). --trip-day writes the first vehicle's second recorded day (its trips between the task demo's
// places) as a track file. --map drives the fleet on the street layer of a map set. --demo-user adds the demo user (its
// password from --demo-password, else section "Demo" key "Password" of the settings file, else
// "demo"); --store-login writes the main program's server settings for that user into its
// settings file, the password protected as the program stores it.
// With --fleet the server also plays a fleet (50 vehicles unless given, up to 10,000) that
// reports every second; the users given on the command line have every right. Its vehicles'
// device information and their recorded week answer the history connections.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "EventSchedule.h"
#include "BasePoints.h"
#include "Alarms.h"
#include "Routes.h"
#include "TaskDemoDay.h"
#include "Tasks.h"
#include "Updates.h"
#include "Fetch.h"
#include "Fleet.h"
#include "FleetStreets.h"
#include "Cards.h"
#include "Dictionaries.h"
#include "EventLog.h"
#include "History.h"
#include "VirtualDevices.h"
#include "HistoryRoutes.h"
#include "PeriodStats.h"
#include "ReportEvents.h"
#include "DemoLogin.h"
#include "SimServer.h"
#include "TCPSession.h"
#include "Tiles.h"
#include "TownTiles.h"

namespace {

volatile LONG g_stop = 0;
EventSchedule* volatile g_events = 0;  // the fleet's events, with --fleet

BOOL WINAPI OnCtrl(DWORD)
{
    InterlockedExchange(&g_stop, 1);
    return TRUE;
}

DWORD WINAPI ReadStdin(void*)
{
    char line[256];
    while (fgets(line, sizeof(line), stdin)) {
        if (!strncmp(line, "quit", 4))
            break;
        if (g_events)
            g_events->Queue(line);
    }
    // End of input alone does not stop a simulator started in the background.
    if (!feof(stdin))
        InterlockedExchange(&g_stop, 1);
    return 0;
}

void Usage()
{
    printf("tolvasim [--config file.ini] [--address a.b.c.d] [--port n] [--user name=password]...\n"
           "         [--fleet vehicles] [--no-event-ext] [--virtual] [--map town.kmp]\n"
           "         [--demo-user name] [--demo-password text] [--store-login Tolvaran.ini]\n"
           "         [--trip-day file.ond] [--period-stats]\n"
           "         [--update-release folder] [--update-http port --update-installer file --update-build text]\n");
}

// The HTTP update server on loopback: the installer file's bytes, offered as build text.
bool StartUpdateHttp(SimUpdateHttp* server, int port, const std::string& installer, const std::string& build)
{
    FILE* f = installer.empty() ? 0 : fopen(installer.c_str(), "rb");
    std::string bytes;
    char buffer[65536];
    size_t n;
    while (f && (n = fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.append(buffer, n);
    if (f)
        fclose(f);
    size_t slash = installer.find_last_of("\\/");
    server->SetInstaller(bytes);
    server->SetCheck(build, slash == std::string::npos ? installer : installer.substr(slash + 1));
    if (!server->Start((unsigned short)port))
        return false;
    printf("tolvasim: HTTP updates on 127.0.0.1:%u\n", (unsigned)server->Port());
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    SimServer sim;
    bool fleetOn = false;
    bool virtualOn = false;
    FleetSettings fleetSettings;
    std::vector<std::string> users;
    std::string tripDay;
    bool periodStats = false;
    std::string mapPath, demoUser, demoPassword, storeLogin, configPath;
    bool demoPasswordGiven = false;
    std::string updateRelease, updateInstaller, updateBuild = "1";
    int updateHttpPort = -1;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : 0;
        if (!strcmp(a, "--config") && v) {
            char full[MAX_PATH];
            if (!GetFullPathNameA(v, sizeof(full), full, 0) || !sim.LoadSettings(full)) {
                fprintf(stderr, "tolvasim: cannot read settings %s\n", v);
                return 2;
            }
            configPath = full;
            ++i;
        } else if (!strcmp(a, "--address") && v) {
            sim.SetAddress(v);
            ++i;
        } else if (!strcmp(a, "--port") && v) {
            sim.SetListenPort((unsigned short)atoi(v));
            ++i;
        } else if (!strcmp(a, "--user") && v) {
            const char* eq = strchr(v, '=');
            if (!eq) {
                Usage();
                return 2;
            }
            sim.AddUser(std::string(v, (size_t)(eq - v)).c_str(), eq + 1);
            users.push_back(std::string(v, (size_t)(eq - v)));
            ++i;
        } else if (!strcmp(a, "--fleet")) {
            fleetOn = true;
            if (v && *v >= '0' && *v <= '9') {
                fleetSettings.vehicles = (unsigned)atoi(v);
                ++i;
            }
        } else if (!strcmp(a, "--map") && v) {
            mapPath = v;
            ++i;
        } else if (!strcmp(a, "--demo-user") && v) {
            demoUser = v;
            ++i;
        } else if (!strcmp(a, "--demo-password") && v) {
            demoPassword = v;
            demoPasswordGiven = true;
            ++i;
        } else if (!strcmp(a, "--store-login") && v) {
            storeLogin = v;
            ++i;
        } else if (!strcmp(a, "--update-release") && v) {
            updateRelease = v;
            ++i;
        } else if (!strcmp(a, "--update-http") && v) {
            updateHttpPort = atoi(v);
            ++i;
        } else if (!strcmp(a, "--update-installer") && v) {
            updateInstaller = v;
            ++i;
        } else if (!strcmp(a, "--update-build") && v) {
            updateBuild = v;
            ++i;
        } else if (!strcmp(a, "--trip-day") && v) {
            tripDay = v;
            ++i;
        } else if (!strcmp(a, "--period-stats")) {
            periodStats = true;
        } else if (!strcmp(a, "--no-event-ext")) {
            fleetSettings.eventExtension = false;
        } else if (!strcmp(a, "--virtual")) {
            virtualOn = true;
        } else {
            Usage();
            return 2;
        }
    }
    if (!demoUser.empty()) {
        if (!demoPasswordGiven) {
            char text[64] = "demo";
            if (!configPath.empty())
                GetPrivateProfileStringA("Demo", "Password", "demo", text, sizeof text, configPath.c_str());
            demoPassword = text;
        }
        if (!TCPSession::IsSafeLoginText(demoUser.c_str()) || !TCPSession::IsSafeLoginText(demoPassword.c_str()) ||
            demoPassword.size() > 19 || demoUser.size() > 19) {
            fprintf(stderr, "tolvasim: the demo user name and password take at most 19 characters, no blank or ';'\n");
            return 2;
        }
        sim.AddUser(demoUser.c_str(), demoPassword.c_str());
        users.push_back(demoUser);
    }
    if (!mapPath.empty()) {
        std::string why;
        if (!LoadFleetStreets(mapPath.c_str(), &fleetSettings.roads, &why)) {
            fprintf(stderr, "tolvasim: %s\n", why.c_str());
            return 2;
        }
        printf("tolvasim: %u streets of %s\n", (unsigned)fleetSettings.roads.size(), mapPath.c_str());
    }
    SimTiles tiles;   // the tile server of the tile map window (kind 15)
    tiles.Attach(sim);
    if (!fleetSettings.roads.empty())   // the town's tiles show its streets
        tiles.SetPainter(TownTilePainter(std::make_shared<const std::vector<FleetRoad>>(fleetSettings.roads)));
    SimBasePoints basePoints;   // the base points (kind 5), a few hundred on the town's streets
    basePoints.AddDemo(fleetSettings.roads, 300, fleetSettings.originLat, fleetSettings.originLon);
    basePoints.Attach(sim);
    SimRoutes routes;   // the base routes (kind 11), a dozen along the town's streets
    routes.AddDemo(fleetSettings.roads, 12, fleetSettings.originLat, fleetSettings.originLon);
    routes.Attach(sim);
    SimFleet* fleet = 0;
    SimDevices devices;
    SimFetch fetch(&devices);   // the fetch pool's workers (kind 18)
    fetch.Attach(sim);
    SimHistory* history = 0;
    std::unique_ptr<SimVirtualDevices> virt;
    SimCards cards(&devices);   // object cards and their pictures on the history connections
    SimDictionaries dictionaries;
    SimEventLog* eventLog = 0;
    SimAlarms* alarms = 0;   // the event history (kind 13) of the fleet's demo week
    if (fleetOn) {
        fleet = new SimFleet(fleetSettings);
        for (const std::string& u : users) {
            fleet->SetRights(u.c_str(), 0xFFFFFFFFu, 1);
            devices.SetRights(u.c_str(), 0xFFFFFFFFu);
        }
        fleet->Attach(sim);
        history = new SimHistory(fleet, &devices);
        history->SetRouteWriter(SimTrackImage);
        if (periodStats)
            history->SetPeriodStats(SimPeriodStats);
        devices.Attach(sim);
        history->Attach(sim);
        static SimReportEvents reportEvents(fleet, history);   // the reports' events of the recorded week
        reportEvents.Attach(sim);
        if (virtualOn) {   // two virtual devices, each a group of five vehicles
            virt.reset(new SimVirtualDevices(history, &devices));
            virt->AddDemo(*fleet);
            virt->Attach(sim);
        }
        cards.AddDemoCards(*fleet);
        cards.Attach(sim);
        dictionaries.AddDemo(fleet);   // the reference books: tankers, zones, people
        for (const std::string& u : users)
            dictionaries.SetRights(u.c_str(), 0xFFFFFFFFu);
        dictionaries.Attach(sim);
        eventLog = new SimEventLog(fleet);
        eventLog->Attach(sim);
        alarms = new SimAlarms(fleet);   // arming history, operator events, base point events
        alarms->AddDemoArming();
        basePoints.AddDemoTasks(*fleet, 60, SimAlarms::PackedNow(10));   // each vehicle expected at one
        alarms->Attach(sim);
    }
    SimTasks tasks;   // the task templates (kind 6); the demo's trips between two places
    if (history)
        tasks.AddDemo(*history, basePoints, fleetSettings.roads);
    tasks.Attach(sim);
    SimUpdates updates;   // the release of the update kind (3): empty unless a folder is given
    if (!updateRelease.empty() && !updates.SetRelease(updateRelease))
        fprintf(stderr, "tolvasim: no release folder %s\n", updateRelease.c_str());
    updates.Attach(sim);
    SimUpdateHttp updateHttp;
    if (updateHttpPort >= 0 && !StartUpdateHttp(&updateHttp, updateHttpPort, updateInstaller, updateBuild))
        fprintf(stderr, "tolvasim: the HTTP update server did not start\n");
    if (history && !tripDay.empty() && !WriteHistoryDay(*history, fleet->Vehicle(0), 1, tripDay))
        fprintf(stderr, "tolvasim: cannot write the trip day %s\n", tripDay.c_str());
    int r = sim.Start();
    if (r != 0) {
        fprintf(stderr, "tolvasim: cannot listen on %s (code %d)\n", sim.Address(), r);
        return 1;
    }
    printf("tolvasim: listening on %s:%u\n", sim.Address(), (unsigned)sim.Port());
    if (!storeLogin.empty() && !demoUser.empty()) {
        char full[MAX_PATH];
        if (!GetFullPathNameA(storeLogin.c_str(), sizeof full, full, 0) ||
            !StoreProgramLogin(full, "127.0.0.1", sim.Port(), demoUser.c_str(), demoPassword.c_str()))
            fprintf(stderr, "tolvasim: cannot write the login into %s\n", storeLogin.c_str());
        else
            printf("tolvasim: the login of %s is in %s\n", demoUser.c_str(), full);
    }
    SecureZeroMemory(&demoPassword[0], demoPassword.size());
    fflush(stdout);
    SetConsoleCtrlHandler(OnCtrl, TRUE);
    if (fleet)
        g_events = new EventSchedule(fleet);
    HANDLE input = CreateThread(0, 0, ReadStdin, 0, 0, 0);
    DWORD lastStep = GetTickCount();
    DWORD lastBasePoint = GetTickCount() - 35000;   // the first one ten seconds after the start
    unsigned basePointTurn = 0;
    while (!g_stop) {
        Sleep(100);
        if (fleet && GetTickCount() - lastStep >= 1000) {
            lastStep = GetTickCount();
            fleet->PushUpdates(1);
        }
        if (alarms && GetTickCount() - lastBasePoint >= 45000) {
            // A vehicle at one of the demo base points: arrived, idle, late, departed in turn.
            static const unsigned char kinds[] = {220, 217, 216, 219};
            lastBasePoint = GetTickCount();
            // The vehicle of a base point's task, at the task's planned arrival.
            unsigned vehicle;
            std::string name;
            UINT32 planned;
            if (basePoints.DemoTask(basePointTurn, &vehicle, &name, &planned)) {
                alarms->RaiseBasePoint(vehicle, kinds[basePointTurn % 4], name.c_str(), planned);
                ++basePointTurn;
            }
        }
        if (g_events)
            g_events->Tick(GetTickCount());
    }
    if (input)
        CloseHandle(input);
    sim.Stop();
    delete alarms;
    delete eventLog;
    delete history;
    EventSchedule* events = g_events;
    g_events = 0;
    delete events;
    delete fleet;
    printf("tolvasim: stopped\n");
    return 0;
}
