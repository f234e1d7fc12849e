// Console front of the data server simulator: listens on loopback (or the address of its
// settings) until a line "quit" or Ctrl+C.
//
//   tolvasim [--config file.ini] [--address 127.0.0.1] [--port 17240] [--user name=password]...
//            [--fleet vehicles] [--no-event-ext]
// With --fleet the server also plays a fleet (50 vehicles unless given, up to 10,000) that
// reports every second; the users given on the command line have every right.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "Fleet.h"
#include "SimServer.h"

namespace {

volatile LONG g_stop = 0;

BOOL WINAPI OnCtrl(DWORD)
{
    InterlockedExchange(&g_stop, 1);
    return TRUE;
}

DWORD WINAPI ReadStdin(void*)
{
    char line[256];
    while (fgets(line, sizeof(line), stdin))
        if (!strncmp(line, "quit", 4))
            break;
    // End of input alone does not stop a simulator started in the background.
    if (!feof(stdin))
        InterlockedExchange(&g_stop, 1);
    return 0;
}

void Usage()
{
    printf("tolvasim [--config file.ini] [--address a.b.c.d] [--port n] [--user name=password]...\n"
           "         [--fleet vehicles] [--no-event-ext]\n");
}

}  // namespace

int main(int argc, char** argv)
{
    SimServer sim;
    bool fleetOn = false;
    FleetSettings fleetSettings;
    std::vector<std::string> users;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : 0;
        if (!strcmp(a, "--config") && v) {
            char full[MAX_PATH];
            if (!GetFullPathNameA(v, sizeof(full), full, 0) || !sim.LoadSettings(full)) {
                fprintf(stderr, "tolvasim: cannot read settings %s\n", v);
                return 2;
            }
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
        } else if (!strcmp(a, "--no-event-ext")) {
            fleetSettings.eventExtension = false;
        } else {
            Usage();
            return 2;
        }
    }
    SimFleet* fleet = 0;
    if (fleetOn) {
        fleet = new SimFleet(fleetSettings);
        for (const std::string& u : users)
            fleet->SetRights(u.c_str(), 0xFFFFFFFFu, 1);
        fleet->Attach(sim);
    }
    int r = sim.Start();
    if (r != 0) {
        fprintf(stderr, "tolvasim: cannot listen on %s (code %d)\n", sim.Address(), r);
        return 1;
    }
    printf("tolvasim: listening on %s:%u\n", sim.Address(), (unsigned)sim.Port());
    fflush(stdout);
    SetConsoleCtrlHandler(OnCtrl, TRUE);
    HANDLE input = CreateThread(0, 0, ReadStdin, 0, 0, 0);
    DWORD lastStep = GetTickCount();
    while (!g_stop) {
        Sleep(100);
        if (fleet && GetTickCount() - lastStep >= 1000) {
            lastStep = GetTickCount();
            fleet->PushUpdates(1);
        }
    }
    if (input)
        CloseHandle(input);
    sim.Stop();
    delete fleet;
    printf("tolvasim: stopped\n");
    return 0;
}
