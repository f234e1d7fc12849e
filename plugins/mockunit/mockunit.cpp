// The virtual devices plug-in, "Объединённые объекты": its life, its exports and the plug-in
// messages it answers. The window and the server blocks are in core/.
//
// Threads: the exports and the messages run on the host's window thread, except message 750,
// which the history plug-in sends from its connection thread: its payload is copied and posted
// to the window.
#include <windows.h>

#include <string.h>

#include <new>
#include <string>

#include "HostCalls.h"
#include "MainWndMockunit.h"
#include "PlugEntry.h"
#include "PlugTable.h"
#include "ReserveMemory.h"
#include "ZorbHelpers.h"
#include "plugin.h"

namespace {

void Load();
void Unload();
plugkit::Module g_module(Load, Unload);
const char kName[] = "mockunit";

HWND g_main = 0;
MainWndMockunit* g_wnd = 0;
TIME_ZONE_INFORMATION g_zone = {};   // kept; not used further

void Load()
{
    char folder[MAX_PATH] = "";
    GetModuleDir(folder, g_module.Self());
    ModuleLogsInit(100000, "mockunit_mem.log", 600000, "mockunit_gdi.log", 100000);
    g_wnd = new (std::nothrow) MainWndMockunit();
    if (g_wnd)
        g_wnd->SetFolder(g_module.Self(), folder);
}

void Unload()
{
    delete g_wnd;
    g_wnd = 0;
    ModuleLogsFree();
}

constexpr char kIcon[] = "\\imgs\\virtual.bmp";

int MsgGetWin(const PluginMsg&, void*)
{
    if (!g_wnd)
        return 0;
    bool made = g_wnd->m_hWnd != 0;
    HWND w = g_wnd->CreateWin(g_main);
    if (w && !made)
        g_wnd->ReadAll();
    return (int)(INT_PTR)w;
}

int MsgSetBase(const PluginMsg& msg, void*)
{
    if (g_wnd && g_wnd->m_hWnd && msg.data)
        g_wnd->FillDevices((const OndrelDev*)msg.data, (int)msg.len);
    return 0;
}

int MsgVirtDevCmd(const PluginMsg& msg, void*)
{
    if ((msg.flags & 0xFF) != 79 || !g_wnd || !g_wnd->m_hWnd || (!msg.data && msg.len))
        return 0;
    std::string* payload = new (std::nothrow) std::string((const char*)msg.data, msg.len);
    if (payload && !PostMessageA(g_wnd->m_hWnd, MOCKUNIT_WM_ANSWER, 0, (LPARAM)payload))
        delete payload;
    return 0;
}

constexpr plugkit::MsgRow kRows[] = {
    {PM_GETICONFILE, plugkit::IconFileRow<kIcon>},
    {PM_GETWIN, MsgGetWin},
    {PM_SETBASE, MsgSetBase},
    {PM_VIRTDEVCMD, MsgVirtDevCmd},
};

}  // namespace

PLUGKIT_DLLMAIN(g_module)
PLUGKIT_PLUGINPROC(g_module, kName, kRows)
PLUGKIT_SETHWNDMAIN(g_module, kName, g_main, HOSTCALL_SEND)
PLUGKIT_GETNAMEWIN(g_module, kMockunitTitle)

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetGrinwich(TIME_ZONE_INFORMATION zone)
{
    g_module.Start();
    g_zone = zone;
}
