// Console front of the data server simulator: listens on loopback (or the address of its
// settings) until a line "quit" or Ctrl+C.
//
//   tolvasim [--config file.ini] [--address 127.0.0.1] [--port 17240] [--user name=password]...
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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
    printf("tolvasim [--config file.ini] [--address a.b.c.d] [--port n] [--user name=password]...\n");
}

}  // namespace

int main(int argc, char** argv)
{
    SimServer sim;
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
            ++i;
        } else {
            Usage();
            return 2;
        }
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
    while (!g_stop)
        Sleep(100);
    if (input)
        CloseHandle(input);
    sim.Stop();
    printf("tolvasim: stopped\n");
    return 0;
}
