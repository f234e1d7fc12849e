// The base route plug-in, "Базовые маршруты": its life (start at the host's first call, stop at
// unload), its exports and the plug-in messages it answers. The store, the server link, the
// drawing and the window are in core/.
//
// Threads: PSetParamServerNet comes from the host's hand-over thread; the other exports and the
// messages run on the host's window thread; the link's reader thread posts to the window.
#include <winsock2.h>
#include <windows.h>

#include <string.h>

#include <new>

#include "HostCalls.h"
#include "MainWnd.h"
#include "PlugEntry.h"
#include "PlugTable.h"
#include "ReserveMemory.h"
#include "ZorbHelpers.h"
#include "plugin.h"

namespace {

void Load();
void Unload();
plugkit::Module g_module(Load, Unload);
const char kName[] = "routebook";
const char kTitle[] = "Базовые маршруты";

HWND g_main = 0;
MainWnd* g_wnd = 0;
TIME_ZONE_INFORMATION g_zone;

void Load()
{
    ModuleLogsInit(100000, "lmarsh_mem.log", 600000, "lmarsh_gdi.log", 100000);
    memset(&g_zone, 0, sizeof g_zone);
    RouteDrawStart();
    g_wnd = new (std::nothrow) MainWnd();
    if (!g_wnd)
        return;
    char folder[MAX_PATH] = "";
    GetModuleDir(folder, g_module.Self());
    g_wnd->SetFolder(folder);
}

void Unload()
{
    delete g_wnd;
    g_wnd = 0;
    RouteDrawStop();
    ModuleLogsFree();
}

constexpr char kIcon[] = "\\imgs\\basemar.bmp";

int MsgClickMap(const PluginMsg& msg, void*)
{
    const PluginMouseRecord* mouse = PluginMsgMouseRecord(&msg);
    if (g_wnd && mouse)
        g_wnd->OnMapMouse(*mouse);
    return 0;
}

constexpr plugkit::MsgRow kRows[] = {
    {PM_GETICONFILE, plugkit::IconFileRow<kIcon>},
    {PM_SETCLICKMAP, MsgClickMap},
};

}  // namespace

PLUGKIT_DLLMAIN(g_module)
PLUGKIT_PLUGINPROC(g_module, kName, kRows)

PLUGKIT_SETHWNDMAIN(g_module, kName, g_main,
                    HOSTCALL_REDRAW | HOSTCALL_CENTER | HOSTCALL_SCREENINGEO | HOSTCALL_GEOINSCREEN | HOSTCALL_DISTANCE)

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetParamServerNet(const char* address, int port, const char* password,
                                                       const char* user)
{
    g_module.Start();
    plugkit::FencedVoid(kName, "PSetParamServerNet", [&] {
        if (!g_wnd)
            return;
        g_wnd->link.Close();
        HWND w = g_wnd->m_hWnd;
        if (w && g_wnd->list.m_hWnd)
            PostMessageA(g_wnd->list.m_hWnd, LVM_DELETEALLITEMS, 0, 0);   // the window's own thread empties it
        g_wnd->link.SetServer(address ? address : "", (unsigned short)port, user ? user : "",
                              password ? password : "");
        g_wnd->link.SetNotifyWindow(w);
        if (g_wnd->link.Connect())
            g_wnd->link.RequestList();
    });
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetGrinwich(TIME_ZONE_INFORMATION zone)
{
    g_module.Start();
    g_zone = zone;
}

PLUGKIT_GETNAMEWIN(g_module, kTitle)
PLUGKIT_GETNAMEPLUGIN(g_module, "LMaprh")

TOLVA_PLUGIN_EXPORT HWND TOLVA_CALL PGetWin()
{
    g_module.Start();
    return plugkit::Fenced(kName, "PGetWin", -1, (HWND)0, [&] {
        if (!g_wnd)
            return (HWND)0;
        HWND w = g_wnd->CreateWin(g_module.Self(), g_main);
        g_wnd->link.SetNotifyWindow(w);
        return w;
    });
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PPreDrawMap(int kind, HDC dc, int width, int height, float lat1, float lon1,
                                                float lat2, float lon2)
{
    // Every map window and the tile window get the routes.
    (void)kind;
    g_module.Start();
    plugkit::FencedVoid(kName, "PPreDrawMap", [&] {
        if (g_wnd)
            g_wnd->Draw(dc, RouteMapView{width, height, lat1, lon1, lat2, lon2});
    });
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetPreExit()
{
    g_module.Start();
    plugkit::FencedVoid(kName, "PSetPreExit", [&] {
        if (!g_wnd)
            return;
        g_wnd->link.SetNotifyWindow(0);
        g_wnd->link.Close();
        if (g_wnd->m_hWnd && IsWindow(g_wnd->m_hWnd))
            DestroyWindow(g_wnd->m_hWnd);
    });
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PGetLMarsh(int index, void* out)
{
    g_module.Start();
    return plugkit::Fenced(kName, "PGetLMarsh", -1, 0,
                           [&] { return g_wnd && g_wnd->link.Store().CopyHead(index, out) ? 1 : 0; });
}
