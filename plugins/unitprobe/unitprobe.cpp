// The analysis plug-in "Анализируемые объекты": its life (start at the host's first call, end at
// unload; it has no pre-exit step), its exports and its message table. The work is UnitProbe's
// (core/).
#include <windows.h>

#include <string.h>

#include <new>

#include "HostCalls.h"
#include "PlugEntry.h"
#include "PlugTable.h"
#include "Probe.h"
#include "ReserveMemory.h"
#include "ZorbHelpers.h"
#include "plugin.h"

namespace {

// Connects the host's calls to one UnitProbe object, g_probe, which Load makes and Unload deletes.
// Messages reach it through the kRows table, and the other exports call it directly after
// g_module.Start(). All these paths test g_probe first, because it is null before Load, after
// Unload and when its allocation failed; a call then does nothing or returns 0.
void Load();
void Unload();
plugkit::Module g_module(Load, Unload);
const char kName[] = "unitprobe";
const char kTitle[] = "Анализируемые объекты";
constexpr char kIcon[] = "\\imgs\\objanlz.bmp";

HWND g_main = 0;
UnitProbe* g_probe = 0;

// The host's XSendPluginsMessage through the bound call; 0 while it is not bound.
int TOLVA_CALL SendStub(PluginMsg msg, void* trailing)
{
    return SendPluginsMessage(msg, trailing);
}

void Load()
{
    ModuleLogsInit(5000000, "unitprobe_mem.log", 600000, "unitprobe_gdi.log", 100000);
    // The send call is bound before Start() receives SendStub, so messages sent during the start
    // can already reach the host.
    BindHostCalls(0, 0, HOSTCALL_SEND);
    // Without memory this gives null instead of throwing out of Load, and the plug-in stays loaded
    // but idle.
    g_probe = new (std::nothrow) UnitProbe();
    if (!g_probe)
        return;
    char folder[MAX_PATH] = "";
    GetModuleDir(folder, g_module.Self());
    g_probe->Start(g_module.Self(), folder, SendStub);
}

void Unload()
{
    // Deleted before the logs are freed, the reverse of Load, so the logs outlast the object.
    delete g_probe;
    g_probe = 0;
    ModuleLogsFree();
}

// The handler is a template argument, so each one yields a plain function with the signature the
// table needs.
template <int (UnitProbe::*Handler)(const PluginMsg&)>
int Row(const PluginMsg& msg, void*)
{
    return g_probe ? (g_probe->*Handler)(msg) : 0;
}

int MsgAddInOpt(const PluginMsg& msg, void*)
{
    return g_probe ? g_probe->AddOptionsPage((void*)msg.data) : 0;
}

int MsgPlayTick(const PluginMsg&, void*)
{
    return g_probe ? g_probe->BlinkStep() : 0;
}

constexpr plugkit::MsgRow kRows[] = {
    {PM_GETICONFILE, plugkit::IconFileRow<kIcon>},
    {PM_SETADDINOPT, MsgAddInOpt},
    {PM_SETADVMARSHRUT, Row<&UnitProbe::ServerStats>},
    {PM_ROUTEADDED, Row<&UnitProbe::RouteAdded>},
    {PM_REFRESHROUTEWNDS, Row<&UnitProbe::RemoveTrack>},
    {PM_ROUTEUPDATED, Row<&UnitProbe::TrackUpdated>},
    {PM_ROUTESELECT, Row<&UnitProbe::TrackSelected>},
    {PM_PLAYTICK, MsgPlayTick},
    {PM_SETROUTEACTIVE, Row<&UnitProbe::StopActive>},
    {PM_SETCLICKMAP, Row<&UnitProbe::MapMouse>},
};

}  // namespace

PLUGKIT_DLLMAIN(g_module)
PLUGKIT_PLUGINPROC(g_module, kName, kRows)
PLUGKIT_GETNAMEWIN(g_module, kTitle)
PLUGKIT_GETNAMEPLUGIN(g_module, kName)

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetHwndMain(HWND main)
{
    plugkit::SetHwndMain(g_module, kName, main, &g_main, HOSTCALL_SEND, [&] {
        if (g_probe)
            g_probe->SetMain(main);
    });
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetGrinwich(TIME_ZONE_INFORMATION zone)
{
    // Start comes first, since without an object the zone would be dropped.
    g_module.Start();
    if (g_probe)
        g_probe->SetZone(zone);
}

TOLVA_PLUGIN_EXPORT HWND TOLVA_CALL PGetWin()
{
    g_module.Start();
    return plugkit::Fenced(kName, "PGetWin", -1, (HWND)0, [&] { return g_probe ? g_probe->GetWin() : (HWND)0; });
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PPreDrawMap(int kind, HDC dc, int width, int height, float lat1, float lon1,
                                                float lat2, float lon2)
{
    g_module.Start();
    plugkit::FencedVoid(kName, "PPreDrawMap", [&] {
        // ProbeView is filled by position. Swapping two of the coordinates would still compile and
        // would give a wrong map view.
        if (g_probe)
            g_probe->PreDrawMap(kind, dc, ProbeView{width, height, lat1, lon1, lat2, lon2});
    });
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PPreDrawMapPlay(int kind, HDC, int, int, float, float, float, float)
{
    g_module.Start();
    return g_probe ? g_probe->PreDrawMapPlay(kind) : 0;
}
