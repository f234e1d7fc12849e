// The task plug-in, "Задания": its life (start at the host's first call, stop at unload), its
// exports and the plug-in messages it answers. The server link, the trip analysis, the dialogs
// and the window are in core/.
//
// Threads: PSetParamServerNet comes from the host's hand-over thread; the other exports and the
// messages run on the host's window thread; the link's reader thread posts to the window and
// the analysis workers send their trips to it.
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
#include "advmarshrut.h"
#include "plugin.h"

namespace {

void Load();
void Unload();
plugkit::Module g_module(Load, Unload);
const char kName[] = "tripwork";
const char kTitle[] = "Задания";

HWND g_main = 0;
MainWnd* g_wnd = 0;
AdvMarshrut* g_kept = 0;   // the first track of the host's last array

void Load()
{
    ModuleLogsInit(1000000, "tripwork_mem.log", 600000, "tripwork_gdi.log", 100000);
    g_wnd = new (std::nothrow) MainWnd();
    if (!g_wnd)
        return;
    char folder[MAX_PATH] = "";
    GetModuleDir(folder, g_module.Self());
    g_wnd->SetFolder(g_module.Self(), folder);
}

void Unload()
{
    delete g_wnd;
    g_wnd = 0;
    g_kept = 0;
    ModuleLogsFree();
}

void TasksChangedToWindow(void*)
{
    HWND w = g_wnd ? g_wnd->m_hWnd : 0;
    if (w)
        PostMessageA(w, TASKS_WM_CHANGED, 0, 0);
}

constexpr char kIcon[] = "\\imgs\\task.bmp";

int MsgClickMap(const PluginMsg& msg, void*)
{
    const PluginMouseRecord* mouse = PluginMsgMouseRecord(&msg);
    if (mouse && mouse->mouseMsg == WM_LBUTTONUP)
        RedrawAllWndMap();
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
                    HOSTCALL_SEND | HOSTCALL_REDRAW | HOSTCALL_CENTER | HOSTCALL_SCREENINGEO | HOSTCALL_GEOINSCREEN |
                        HOSTCALL_DISTANCE | HOSTCALL_SETREPEARFUEL | HOSTCALL_GETREPEARFUEL)

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetParamServerNet(const char* address, int port, const char* password,
                                                       const char* user)
{
    g_module.Start();
    plugkit::FencedVoid(kName, "PSetParamServerNet", [&] {
        if (!g_wnd)
            return;
        g_wnd->link.Close();
        g_wnd->link.SetTasksChanged(TasksChangedToWindow, 0);
        g_wnd->link.Start(g_module.Self(), address, (unsigned short)port, user, password);
    });
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetGrinwich(TIME_ZONE_INFORMATION zone)
{
    g_module.Start();
    if (!g_wnd)
        return;
    g_wnd->zone = zone;
    g_wnd->link.SetZone(zone);
}

PLUGKIT_NAMES(g_module, kTitle)

TOLVA_PLUGIN_EXPORT HWND TOLVA_CALL PGetWin()
{
    return plugkit::GetWin(g_module, kName, g_wnd, g_main);
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PPreDrawMap(int kind, HDC dc, int width, int height, float lat1, float lon1,
                                                float lat2, float lon2)
{
    (void)kind, (void)dc, (void)width, (void)height, (void)lat1, (void)lon1, (void)lat2, (void)lon2;
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetPreExit()
{
    g_module.Start();
    plugkit::FencedVoid(kName, "PSetPreExit", [&] {
        if (!g_wnd)
            return;
        g_wnd->link.SetTasksChanged(0, 0);
        g_wnd->link.Close();
        if (g_wnd->m_hWnd && IsWindow(g_wnd->m_hWnd))
            DestroyWindow(g_wnd->m_hWnd);
    });
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetMakeStat(void** routes, int count)
{
    g_module.Start();
    plugkit::FencedVoid(kName, "PSetMakeStat", [&] {
        if (!routes || count <= 0)
            return;
        g_kept = (AdvMarshrut*)routes[0];
        if (!g_wnd || !g_wnd->m_hWnd)
            return;
        // Every track of the array; one that is being analysed already is not started again.
        for (int i = 0; i < count; ++i)
            g_wnd->Analyse((AdvMarshrut*)routes[i]);
    });
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetDelMar(void* route)
{
    g_module.Start();
    plugkit::FencedVoid(kName, "PSetDelMar", [&] {
        if (g_kept == route)
            g_kept = 0;
        if (g_wnd && route)
            g_wnd->DeleteRoute((AdvMarshrut*)route);
    });
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PSetDeviceTask(const char* device, const char* task, const char* start,
                                                  const char* end)
{
    g_module.Start();
    plugkit::FencedVoid(kName, "PSetDeviceTask", [&] {
        if (g_wnd)
            g_wnd->link.SetDeviceTask(device, task, start, end);
    });
    return 1;
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PGetCountTask()
{
    g_module.Start();
    return plugkit::Fenced(kName, "PGetCountTask", -1, 0, [&] { return g_wnd ? g_wnd->link.Count() : 0; });
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PGetNameTask(char* buffer, int index)
{
    g_module.Start();
    return plugkit::Fenced(kName, "PGetNameTask", -1, 0, [&] {
        return g_wnd && g_wnd->link.NameAt(index, buffer, TASK_TEXTLEN) ? 1 : 0;
    });
}
