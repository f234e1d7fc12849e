// The fetch pool plug-in: no window; other modules send it 505, 506 and 601 through the host and
// wait in the same call for the data server's answer, which a worker of the pool fetches over a
// connection of its own (core/). Its life: the start at the host's first call, the stop at unload.
//
// Threads: PluginProc runs on each caller's thread, several at once; the exports come from the
// host's window thread, PSetParamServerNet from its hand-over thread, and only they write the
// module's settings (under one lock).
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <new>

#include "CriticalSCr.h"
#include "FetchService.h"
#include "Helpers.h"
#include "HostCalls.h"
#include "PlugTable.h"
#include "ProcThreads.h"
#include "ReserveMemory.h"
#include "plugin.h"

namespace {

void Load();
void Unload();
plugkit::Module g_module(Load, Unload);
const char kName[] = "fetchpool";

ProcThreads* g_ProcThreads = 0;
FetchService* g_service = 0;
TIME_ZONE_INFORMATION g_zone;
CriticalSCr* g_settingsLock = 0;
bool g_winsock = false;

void Load()
{
    char logs[MAX_PATH];
    if (ProgramFolderPath("logs", logs, sizeof logs))
        SetLogDir(logs);
    ModuleLogsInit(15000000, "fetchpool_mem.log", 600000, "fetchpool_gdi.log", 100000);
    BindHostCalls(0, 0, HOSTCALL_SEND);
    memset(&g_zone, 0, sizeof g_zone);
    g_settingsLock = new (std::nothrow) CriticalSCr();
    g_ProcThreads = new (std::nothrow) ProcThreads();
    if (g_ProcThreads) {
        // The worker limit is the plug-in's setting ("fetchpool.ini", [main] workers).
        char ini[MAX_PATH];
        if (ModuleFolderPath(g_module.Self(), "fetchpool.ini", ini, sizeof ini))
            g_ProcThreads->SetWorkerLimit((int)GetPrivateProfileIntA("main", "workers", POOL_WORKER_LIMIT, ini));
        // The workers log in with this library's own version.
        char self[MAX_PATH];
        unsigned long version[4];
        DWORD n = GetModuleFileNameA(g_module.Self(), self, sizeof self);
        if (n && n < sizeof self && TCPSession::ReadLoginVersion(self, version))
            g_ProcThreads->SetLoginVersion(version);
        g_service = new (std::nothrow) FetchService(g_ProcThreads);
    }
    WSADATA wsa;
    g_winsock = WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
}

void Unload()
{
    // The workers' connections close before the sockets stop.
    delete g_service;
    g_service = 0;
    delete g_ProcThreads;
    g_ProcThreads = 0;
    if (g_winsock)
        WSACleanup();
    delete g_settingsLock;
    g_settingsLock = 0;
    ModuleLogsFree();
}

int MsgSendCmdServer(const PluginMsg& msg, void*) { return g_service ? g_service->SendCmdServer(msg) : 0; }
int MsgFetchDevData(const PluginMsg& msg, void*) { return g_service ? g_service->FetchDevData(msg) : 0; }
int MsgGetEprom(const PluginMsg& msg, void*) { return g_service ? g_service->GetEprom(msg) : 0; }

constexpr plugkit::MsgRow kRows[] = {
    {PM_SENDCMDSERVER, MsgSendCmdServer},
    {PM_FETCHDEVDATA, MsgFetchDevData},
    {PM_GETEPROM, MsgGetEprom},
};

// The exports' settings, one at a time.
template <class F>
void Settings(F&& f)
{
    if (!g_settingsLock || !g_ProcThreads)
        return;
    CriticalSCrHold hold(*g_settingsLock, "fetchpool settings");
    if (hold.Held())
        f();
}

}  // namespace

PLUGKIT_DLLMAIN(g_module)

PLUGKIT_PLUGINPROC(g_module, kName, kRows)

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetParamServerNet(const char* address, int port, const char* password,
                                                       const char* user)
{
    g_module.Start();
    plugkit::FencedVoid(kName, "PSetParamServerNet", [&] {
        Settings([&] {
            g_ProcThreads->SetTimeZone(g_zone);
            g_ProcThreads->SetServer(address, (unsigned short)port, user, password);
            // Workers connect again with the new parameters.
            g_ProcThreads->Free();
            if (g_service)
                g_service->SetReady(true);
        });
    });
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetGrinwich(TIME_ZONE_INFORMATION zone)
{
    g_module.Start();
    plugkit::FencedVoid(kName, "PSetGrinwich", [&] {
        Settings([&] {
            g_zone = zone;
            g_ProcThreads->SetTimeZone(zone);
        });
    });
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetPreExit()
{
    g_module.Start();
    plugkit::FencedVoid(kName, "PSetPreExit", [&] {
        if (g_ProcThreads)
            g_ProcThreads->Free();
    });
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetHwndMain(HWND) { g_module.Start(); }
