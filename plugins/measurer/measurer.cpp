// The ruler: its life (start at the host's first call, stop at unload), its exports and the one
// plug-in message it answers, the click on a map. While the band's button is pressed every left
// click on a map adds a point to the measured line and centres the maps on it; every map drawn
// shows the line with its total length at the last point (core/).
//
// Threads: every entry point runs on the main window's thread; the point list is not locked.
#include <windows.h>

#include <new>
#include <string>

#include "Helpers.h"
#include "HostCalls.h"
#include "PlugEntry.h"
#include "PlugTable.h"
#include "ReserveMemory.h"
#include "RulerLine.h"
#include "ToolBarRuler.h"
#include "ZorbHelpers.h"
#include "measurerres.h"
#include "plugin.h"

namespace {

void Load();
void Unload();
plugkit::Module g_module(Load, Unload);
const char kName[] = "measurer";

HWND g_main = 0;
ToolBarRuler* g_band = 0;
RulerLine* g_line = 0;

void Load()
{
    ModuleLogsInit(100000, "ruler_mem.log", 600000, "ruler_gdi.log", 100000);
    g_band = new (std::nothrow) ToolBarRuler();
    g_line = new (std::nothrow) RulerLine();
    char fonts[MAX_PATH] = "";
    ProgramFolderPath("sys\\Fonts", fonts, sizeof fonts);
    RulerDrawStart(fonts);
}

void Unload()
{
    delete g_band;
    g_band = 0;
    delete g_line;
    g_line = 0;
    RulerDrawStop();
    ModuleLogsFree();
}

// A left click on a map while the ruler is on: the point is added, the maps (the tile maps too)
// are centred on it, and no other plug-in gets the click.
int MsgClickMap(const PluginMsg& msg, void*)
{
    const PluginMouseRecord* mouse = PluginMsgMouseRecord(&msg);
    if (!mouse || mouse->mouseMsg != WM_LBUTTONUP || !g_band || !g_band->active || !g_line)
        return 0;
    if (!g_line->Add(mouse->lat, mouse->lon))
        return 0;
    CenterMaps(mouse->lat, mouse->lon);
    float at[2] = {mouse->lat, mouse->lon};
    SendPluginsMessage(MakePluginMsg(PM_CENTERMAPS, (UINT_PTR)at, sizeof at));
    return 1;
}

constexpr plugkit::MsgRow kRows[] = {
    {PM_SETCLICKMAP, MsgClickMap},
};

}  // namespace

PLUGKIT_DLLMAIN(g_module)
PLUGKIT_PLUGINPROC(g_module, kName, kRows)

// Binds the callbacks and builds the band once; answers the band's move in the container (0
// when it could not be made), non-zero when the band is there already.
TOLVA_PLUGIN_EXPORT int TOLVA_CALL PSetHwndMain(HWND main)
{
    g_module.Start();
    return plugkit::Fenced(kName, "PSetHwndMain", -1, 0, [&] {
        if (!g_band)
            return 0;
        if (g_band->m_hWnd && IsWindow(g_band->m_hWnd))
            return 1;
        g_main = main;
        BindHostCalls(0, main, HOSTCALL_SEND | HOSTCALL_CENTER | HOSTCALL_REDRAW);
        char folder[MAX_PATH] = "";
        GetModuleDir(folder, g_module.Self());
        char tooltip[256] = "";
        LoadStringA(g_module.Self(), IDS_MEASURER_TOOLTIP, tooltip, sizeof tooltip);
        return g_band->Build(g_module.Self(), main, folder, tooltip);
    });
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetChangeBase(const char*, int, const char*, const char*)
{
    g_module.Start();
    PSetHwndMain(g_main);
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PGetNamePlugin(char* buffer)
{
    g_module.Start();
    if (!buffer)
        return 0;
    buffer[0] = 0;
    return LoadStringA(g_module.Self(), IDS_MEASURER_NAME, buffer, 256);
}

// No tab and no window of its own.
TOLVA_PLUGIN_EXPORT int TOLVA_CALL PGetNameWin(char* buffer)
{
    g_module.Start();
    if (buffer)
        buffer[0] = 0;
    return 0;
}

TOLVA_PLUGIN_EXPORT HWND TOLVA_CALL PGetWin()
{
    g_module.Start();
    return 0;
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PGetInfoPoint(void*)
{
    g_module.Start();
    return 0;
}

// Off: the points of the last line go with the first drawing after it was switched off.
TOLVA_PLUGIN_EXPORT void TOLVA_CALL PPreDrawMap(int kind, HDC dc, int width, int height, float lat1, float lon1,
                                                float lat2, float lon2)
{
    (void)kind;
    g_module.Start();
    plugkit::FencedVoid(kName, "PPreDrawMap", [&] {
        if (!g_band || !g_line)
            return;
        if (!g_band->active) {
            g_line->Clear();
            return;
        }
        DrawRuler(dc, RulerView{width, height, lat1, lon1, lat2, lon2}, *g_line);
    });
}

// The band's window goes before the library does.
TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetPreExit()
{
    g_module.Start();
    plugkit::FencedVoid(kName, "PSetPreExit", [&] {
        if (g_band)
            g_band->Destroy();
    });
}
