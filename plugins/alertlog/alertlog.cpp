// The event history plug-in "История событий": its own link to the data server (TCPEvents) and
// the window in which the operator opens a device's years, months and days and looks at a day's
// events. Its life (start at the host's first call, stop at unload), its exports and the plug-in
// messages it answers.
//
// Threads: exports and PluginProc run on the caller's thread, as a rule the host's window thread
// (PSetParamServerNet on the host's hand-over thread, which only keeps the parameters and posts
// nothing to the tree but through the window's own messages); the client's replies on its
// reader thread.
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <new>

#include "EventLogWnd.h"
#include "Helpers.h"
#include "HostCalls.h"
#include "PlugEntry.h"
#include "PlugTable.h"
#include "ReserveMemory.h"
#include "TCPEvents.h"
#include "ZorbHelpers.h"
#include "plugin.h"

namespace {

void Load();
void Unload();
plugkit::Module g_module(Load, Unload);
const char kName[] = "alertlog";

HWND g_main = 0;
TCPEvents* g_TCPEvents = 0;
HEventMainWnd* g_MainWnd = 0;
char g_ini[MAX_PATH];
// What PSetParamServerNet gave last; the restart (message 252) connects with it.
char g_server[256];
unsigned short g_port = EVENTLOG_PORT;
char g_user[256];
char g_password[256];
TIME_ZONE_INFORMATION g_zone;

void Load()
{
    ModuleLogsInit(1000000, "alertlog_mem.log", 600000, "alertlog_gdi.log", 100000);
    g_server[0] = g_user[0] = g_password[0] = 0;
    memset(&g_zone, 0, sizeof g_zone);
    if (!ModuleFolderPath(g_module.Self(), "alertlog.ini", g_ini, sizeof g_ini))
        g_ini[0] = 0;
    g_TCPEvents = new (std::nothrow) TCPEvents();
    g_MainWnd = new (std::nothrow) HEventMainWnd();
    if (g_TCPEvents) {
        char self[MAX_PATH];
        unsigned long version[4];
        DWORD n = GetModuleFileNameA(g_module.Self(), self, sizeof self);
        if (n && n < sizeof self && TCPSession::ReadLoginVersion(self, version))
            g_TCPEvents->SetLoginVersion(version);
        g_TCPEvents->SetFormat(HEventMainWnd::ReadFormat(g_ini));
    }
    if (g_MainWnd) {
        g_MainWnd->SetClient(g_TCPEvents);
        g_MainWnd->SetFiles(g_ini, 0);
    }
}

void Unload()
{
    if (g_TCPEvents) {
        g_TCPEvents->SetWindow(0);
        g_TCPEvents->Close();
    }
    delete g_TCPEvents;
    g_TCPEvents = 0;
    delete g_MainWnd;
    g_MainWnd = 0;
    SecureZeroMemory(g_password, sizeof g_password);
    ModuleLogsFree();
}

// Closes the link from the window's own thread. The client's reader hands its replies to the
// window with SendMessage, and ending the link waits for the reader: waiting here without
// answering would hold both for good. The link is closed on a helper thread while this thread
// answers what is sent to its windows (nothing posted is taken from its queue).
DWORD WINAPI CloseLinkThread(LPVOID stopThreads)
{
    if (g_TCPEvents) {
        g_TCPEvents->Close();
        if (stopThreads)
            g_TCPEvents->StopThreads();
    }
    return 0;
}

void CloseLink(bool stopThreads)
{
    HANDLE closing = CreateThread(0, 0, CloseLinkThread, stopThreads ? (LPVOID)1 : 0, 0, 0);
    if (!closing) {
        CloseLinkThread(stopThreads ? (LPVOID)1 : 0);
        return;
    }
    // A message sent before the wait began counts too (it may have been seen already).
    DWORD woke;
    do {
        MSG m;
        PeekMessageA(&m, 0, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        woke = MsgWaitForMultipleObjectsEx(1, &closing, INFINITE, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE);
    } while (woke == WAIT_OBJECT_0 + 1);
    CloseHandle(closing);
}

void BindCallbacks()
{
    BindHostCalls(0, g_main, HOSTCALL_SEND);
    if (g_TCPEvents)
        g_TCPEvents->SetHost(BoundHostCalls());
}

int MsgPluginKind(const PluginMsg& msg, void*)
{
    if (msg.data && msg.len >= 8) {
        INT32 kind = 2;
        memcpy((BYTE*)msg.data + 4, &kind, 4);
    }
    return 0;
}

constexpr char kIcon[] = "\\imgs\\historye.bmp";

// The restart: the tree is emptied, the link closed, and the client connects anew.
int MsgSetBase(const PluginMsg&, void*)
{
    if (!g_TCPEvents)
        return 0;
    if (g_MainWnd && g_MainWnd->m_hWnd)
        g_MainWnd->EmptyTree();
    CloseLink(false);
    g_TCPEvents->Start(g_server, g_port, g_user, g_password);
    return 0;
}

int MsgSelectDevice(const PluginMsg& msg, void*)
{
    if (g_MainWnd && g_MainWnd->m_hWnd) {
        char name[61];
        CopyText(name, sizeof name, msg.name);
        g_MainWnd->SelectDevice(name, msg.number);
    }
    return 0;
}

int MsgMachineryChanged(const PluginMsg& msg, void*)
{
    if (g_MainWnd && g_MainWnd->m_hWnd && msg.data)
        g_MainWnd->RelabelMachinery((const BYTE*)msg.data, msg.len);
    return 0;
}

constexpr plugkit::MsgRow kRows[] = {
    {PM_GETPLUGINKIND, MsgPluginKind},
    {PM_GETICONFILE, plugkit::IconFileRow<kIcon>},
    {PM_SETBASE, MsgSetBase},
    {PM_SETCURDEVEVENTS, MsgSelectDevice},
    {PM_SETCURDEVICE, MsgSelectDevice},
    {PM_MACHINERYCHANGED, MsgMachineryChanged},
};

}  // namespace

PLUGKIT_DLLMAIN(g_module)

PLUGKIT_PLUGINPROC(g_module, kName, kRows)

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetHwndMain(HWND main)
{
    plugkit::SetHwndMain(g_module, kName, main, &g_main, 0, BindCallbacks);
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetParamServerNet(const char* address, int port, const char* password,
                                                       const char* user)
{
    g_module.Start();
    plugkit::FencedVoid(kName, "PSetParamServerNet", [&] {
        if (g_main)
            BindCallbacks();
        // The hand-over thread: the tree hears of it through its own message.
        if (g_MainWnd && g_MainWnd->m_hWnd)
            PostMessageA(g_MainWnd->m_hWnd, WM_EVENTLOG_EMPTY, 0, 0);
        if (g_TCPEvents)
            g_TCPEvents->Close();
        CopyText(g_server, sizeof g_server, address ? address : "");
        g_port = (unsigned short)(port > 0 && port < 65536 ? port : EVENTLOG_PORT);
        CopyText(g_user, sizeof g_user, user ? user : "");
        CopyText(g_password, sizeof g_password, password ? password : "");
    });
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetGrinwich(TIME_ZONE_INFORMATION zone)
{
    g_module.Start();
    g_zone = zone;
    if (g_TCPEvents)
        g_TCPEvents->SetTimeZone(zone);
    if (g_MainWnd)
        g_MainWnd->SetTimeZone(zone);
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PGetNameWin(char* buffer)
{
    g_module.Start();
    plugkit::CopyName(buffer, EVENTLOG_TITLE);
}

TOLVA_PLUGIN_EXPORT HWND TOLVA_CALL PGetWin(void)
{
    g_module.Start();
    return plugkit::Fenced(kName, "PGetWin", -1, (HWND)0, [] {
        if (!g_MainWnd || !g_TCPEvents)
            return (HWND)0;
        if (!g_MainWnd->m_hWnd && !g_MainWnd->Make(g_module.Self(), g_main))
            return (HWND)0;
        g_TCPEvents->SetWindow(g_MainWnd->m_hWnd);
        return g_MainWnd->m_hWnd;
    });
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetPreExit(void)
{
    if (!g_module.Started())
        return;
    plugkit::FencedVoid(kName, "PSetPreExit", [&] {
        if (g_TCPEvents) {
            g_TCPEvents->SetWindow(0);
            CloseLink(true);
        }
        if (g_MainWnd && g_MainWnd->m_hWnd)
            DestroyWindow(g_MainWnd->m_hWnd);
    });
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PStartReadPointsTimes(int device, SYSTEMTIME start, SYSTEMTIME end)
{
    g_module.Start();
    return plugkit::Fenced(kName, "PStartReadPointsTimes", -1, 0, [&] {
        if (!g_TCPEvents || device == 0)
            return 0;
        OndrelDev* rec = g_TCPEvents->GetDevices()->FindId(device);
        if (!rec || !(rec->flags & ONDRELDEV_FIXEDPOS) || !g_TCPEvents->HasServerId(rec))
            return 0;
        return g_TCPEvents->RequestPeriod(rec, start, end);
    });
}
