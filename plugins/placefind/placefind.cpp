// The map search bar: its life (start at the host's first call, stop at unload) and its exports.
// The band in the main window's band container searches the loaded vector maps through the main
// program (SearchBand.h); every map drawn gets the found object's text box from the flag library.
//
// Threads: every entry point runs on the main window's thread.
#include <windows.h>

#include <new>
#include <string>

#include "Helpers.h"
#include "HostCalls.h"
#include "PlugEntry.h"
#include "PlugTable.h"
#include "ReserveMemory.h"
#include "SearchBand.h"
#include "ZorbHelpers.h"
#include "flaginfo.h"
#include "plugin.h"

namespace {

void Load();
void Unload();
plugkit::Module g_module(Load, Unload);
const char kName[] = "placefind";

HWND g_main = 0;
ToolBarSearchDev* g_band = 0;
HMODULE g_pennant = 0;
PFN_DrawInfoFlag g_drawInfoFlag = 0;

void Load()
{
    ModuleLogsInit(50000, "placefind_mem.log", 600000, "placefind_gdi.log", 100000);
    BindHostCalls(0, 0, HOSTCALL_SEND);
    g_band = new (std::nothrow) ToolBarSearchDev();
    g_pennant = LoadProgramLibrary(g_module.Self(), "pennant.dll");
    if (g_pennant)
        g_drawInfoFlag = (PFN_DrawInfoFlag)GetProcAddress(g_pennant, "DrawInfoFlag");
}

void Unload()
{
    delete g_band;
    g_band = 0;
    g_drawInfoFlag = 0;
    if (g_pennant)
        FreeLibrary(g_pennant);
    g_pennant = 0;
    ModuleLogsFree();
}

}  // namespace

PLUGKIT_DLLMAIN(g_module)

// Builds the band; answers the container's band count, 0 when it could not be made.
TOLVA_PLUGIN_EXPORT int TOLVA_CALL PSetHwndMain(HWND main)
{
    g_module.Start();
    return plugkit::Fenced(kName, "PSetHwndMain", -1, 0, [&] {
        g_main = main;
        if (!g_band)
            return 0;
        char folder[MAX_PATH] = "";
        GetModuleDir(folder, g_module.Self());
        return g_band->Build(g_module.Self(), main, folder);
    });
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PPreDrawMap(int kind, HDC dc, int width, int height, float lat1, float lon1,
                                                float lat2, float lon2)
{
    (void)kind;
    g_module.Start();
    plugkit::FencedVoid(kName, "PPreDrawMap", [&] {
        if (g_band)
            g_band->Mark(g_drawInfoFlag, dc, width, height, lat1, lon1, lat2, lon2);
    });
}

// The band's windows go before the library does.
TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetPreExit()
{
    g_module.Start();
    plugkit::FencedVoid(kName, "PSetPreExit", [&] {
        if (g_band)
            g_band->Destroy();
    });
}
