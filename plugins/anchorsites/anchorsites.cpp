// The base point plug-in, "Базовые пункты": its life (start at the host's first call, stop at
// unload), its exports and the plug-in messages it answers. The store, the server link, the
// dialogs and the window are in core/.
//
// Threads: PSetParamServerNet comes from the host's hand-over thread (it only keeps the
// settings and starts the link's worker); messages run on their sender's thread (queries and
// additions of other plug-ins on theirs, 302 on the online plug-in's connection thread); the
// list callback posts to the window.
#include <winsock2.h>
#include <windows.h>

#include <string.h>

#include <new>

#include "BPDraw.h"
#include "BPMessages.h"
#include "Helpers.h"
#include "HostCalls.h"
#include "MainWndAnchorsites.h"
#include "PlugEntry.h"
#include "PlugTable.h"
#include "ReloadThrottle.h"
#include "ReserveMemory.h"
#include "ZorbHelpers.h"
#include "plugin.h"

namespace {

void Load();
void Unload();
// Load creates g_wnd, so exports such as PPreDrawMap call g_module.Start() before they look at it.
plugkit::Module g_module(Load, Unload);
const char kName[] = "anchorsites";
const char kTitle[] = "Базовые пункты";

HWND g_main = 0;
// Owned here: Load creates it and Unload deletes it. It stays 0 when the allocation failed, so
// users test it first. The server link with its store, and the shape editor, are reached through
// it.
MainWndAnchorsites* g_wnd = 0;
TIME_ZONE_INFORMATION g_zone;
ReloadThrottle g_throttle;
// Guards g_settings, which the host's calls write while a reread message may be copying it on
// another thread.
CRITICAL_SECTION g_settingsLock;
struct Settings {
    char address[80];
    int port;
    char user[20];
    char password[64];
} g_settings;

void Load()
{
    ModuleLogsInit(1000000, "anchorsites_mem.log", 600000, "anchorsites_gdi.log", 100000);
    InitializeCriticalSection(&g_settingsLock);
    memset(&g_zone, 0, sizeof g_zone);
    memset(&g_settings, 0, sizeof g_settings);
    // The result is not needed: without the drawing library DrawBasePoints lays the edited shape
    // into its plain GDI layer instead.
    BPDrawStart();
    g_wnd = new (std::nothrow) MainWndAnchorsites();
    if (!g_wnd)
        return;
    char folder[MAX_PATH] = "";
    GetModuleDir(folder, g_module.Self());
    g_wnd->SetFolder(folder);
}

void Unload()
{
    // The list callback reads g_wnd, so it is taken off before the object is deleted.
    if (g_wnd)
        g_wnd->link.SetListCallback(nullptr);
    delete g_wnd;
    g_wnd = 0;
    // Wipes the kept password; unlike a plain memset, this call is not optimised away.
    SecureZeroMemory(&g_settings, sizeof g_settings);
    DeleteCriticalSection(&g_settingsLock);
    BPDrawStop();
    ModuleLogsFree();
}

// Empties the list and starts the link anew with the kept settings.
void Reload()
{
    if (!g_wnd)
        return;
    // The settings are copied out so that the lock is not held while the store is cleared and the
    // link starts. The copy holds the password too and is wiped at the end.
    Settings s;
    EnterCriticalSection(&g_settingsLock);
    s = g_settings;
    LeaveCriticalSection(&g_settingsLock);
    g_wnd->link.Store().Clear();
    g_wnd->link.Start(s.address, (unsigned short)s.port, s.user, s.password);
    SecureZeroMemory(&s, sizeof s);
}

// The four values change under one lock, so Reload cannot pair the address of one server with the
// password of another. A null text is kept as an empty one. The password comes before the user, as
// in the host's exports.
void KeepSettings(const char* address, int port, const char* password, const char* user)
{
    EnterCriticalSection(&g_settingsLock);
    CopyText(g_settings.address, sizeof g_settings.address, address ? address : "");
    g_settings.port = port;
    CopyText(g_settings.user, sizeof g_settings.user, user ? user : "");
    CopyText(g_settings.password, sizeof g_settings.password, password ? password : "");
    LeaveCriticalSection(&g_settingsLock);
}

constexpr char kIcon[] = "\\imgs\\basepnt.bmp";

int MsgFindBasePoint(const PluginMsg& msg, void*)
{
    return g_wnd ? AnswerFindBasePoint(g_wnd->link.Store(), msg) : 0;
}

int MsgBasePointTask(const PluginMsg& msg, void*)
{
    return g_wnd ? AnswerBasePointTask(g_wnd->link.Store(), msg) : 0;
}

// The add's result: 1 stored under the server's id (written into the caller's record), 0
// refused or not answered in time.
int MsgAddBasePoint(const PluginMsg& msg, void*)
{
    // A length of 0 is let through as "not given"; a non-zero length must cover a whole record.
    // Either way data has to point to a full, writable BasePointRecord, because the server's id is
    // written back into it.
    if (!g_wnd || !msg.data || (msg.len && msg.len < sizeof(BasePointRecord)))
        return 0;
    int done = g_wnd->link.AddObject((BasePointRecord*)msg.data);
    // Posted rather than sent, so the asking plug-in's thread does not wait for the window's
    // thread.
    if (done && g_wnd->m_hWnd)
        PostMessageA(g_wnd->m_hWnd, WMA_REFILL, 0, 0);
    return done;
}

// A refused turn returns 0 and leaves the present list and link as they are. A 1 means the
// throttle let the request through, not that the new points have arrived.
int MsgRereadBasePoints(const PluginMsg&, void*)
{
    if (!g_throttle.Take())
        return 0;
    Reload();
    return 1;
}

int MsgFindBasePointAt(const PluginMsg& msg, void*)
{
    return g_wnd ? AnswerFindBasePointAt(g_wnd->link.Store(), msg) : 0;
}

int MsgClickMap(const PluginMsg& msg, void*)
{
    const PluginMouseRecord* mouse = PluginMsgMouseRecord(&msg);
    return g_wnd && mouse ? g_wnd->OnMapMouse(*mouse) : 0;
}

// Pairs each message with its handler; a new message needs a row here. The handlers share one
// signature and answer 0 when there is no window object.
constexpr plugkit::MsgRow kRows[] = {
    {PM_GETICONFILE, plugkit::IconFileRow<kIcon>}, {PM_FINDBASEPOINT, MsgFindBasePoint},
    {PM_GETBASEPOINTS, MsgBasePointTask},     {PM_ADDBASEPOINT, MsgAddBasePoint},
    {PM_REREADBASEPOINTS, MsgRereadBasePoints}, {PM_FINDBASEPOINTAT, MsgFindBasePointAt},
    {PM_SETCLICKMAP, MsgClickMap},
};

}  // namespace

PLUGKIT_DLLMAIN(g_module)
PLUGKIT_PLUGINPROC(g_module, kName, kRows)

PLUGKIT_SETHWNDMAIN(g_module, kName, g_main,
                    HOSTCALL_SEND | HOSTCALL_REDRAW | HOSTCALL_CENTER | HOSTCALL_SCREENINGEO | HOSTCALL_GEOINSCREEN |
                        HOSTCALL_DISTANCE)

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetParamServerNet(const char* address, int port, const char* password,
                                                       const char* user)
{
    g_module.Start();
    plugkit::FencedVoid(kName, "PSetParamServerNet", [&] {
        if (!g_wnd)
            return;
        // The order matters: the old link is closed before its settings are replaced, and the
        // callback is set before Reload starts the new link, so that the first list already finds
        // it.
        g_wnd->link.Close();
        KeepSettings(address, port, password, user);
        // Captures nothing and reads g_wnd when it runs, so a list that arrives before the window
        // is created posts nothing.
        g_wnd->link.SetListCallback([] {
            if (g_wnd && g_wnd->m_hWnd)
                PostMessageA(g_wnd->m_hWnd, WMA_REFILL, 0, 0);
        });
        Reload();
    });
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetChangeBase(const char* address, int port, const char* password,
                                                   const char* user)
{
    g_module.Start();
    plugkit::FencedVoid(kName, "PSetChangeBase", [&] {
        // This body neither closes nor starts the link; the next Reload picks up the kept
        // settings.
        KeepSettings(address, port, password, user);
        if (g_main)
            PSetHwndMain(g_main);
    });
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetGrinwich(TIME_ZONE_INFORMATION zone)
{
    g_module.Start();
    g_zone = zone;
    if (g_wnd)
        g_wnd->SetZone(zone);
}

PLUGKIT_NAMES(g_module, kTitle)

TOLVA_PLUGIN_EXPORT HWND TOLVA_CALL PGetWin()
{
    return plugkit::GetWin(g_module, kName, g_wnd, g_main);
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PPreDrawMap(int kind, HDC dc, int width, int height, float lat1, float lon1,
                                                float lat2, float lon2)
{
    // Every map window and the tile window get the base points.
    (void)kind;
    g_module.Start();
    plugkit::FencedVoid(kName, "PPreDrawMap", [&] {
        // While the editor is on, its work shape is passed along and drawn above the stored points
        // with its handles; with the editor off, null leaves both out.
        if (g_wnd)
            DrawBasePoints(dc, BPMapView{width, height, lat1, lon1, lat2, lon2}, g_wnd->link.Store(),
                           g_wnd->editor.Mode() != BPEDIT_OFF ? &g_wnd->editor.Work() : nullptr);
    });
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetPreExit()
{
    g_module.Start();
    plugkit::FencedVoid(kName, "PSetPreExit", [&] {
        if (!g_wnd)
            return;
        // First no more posts, then no link, then no window. The g_wnd object itself stays until
        // Unload, so later calls can still read the store.
        g_wnd->link.SetListCallback(nullptr);
        g_wnd->link.Close();
        if (g_wnd->m_hWnd && IsWindow(g_wnd->m_hWnd))
            DestroyWindow(g_wnd->m_hWnd);
    });
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PGetPoint(int index, BasePointInfo* out)
{
    g_module.Start();
    return plugkit::Fenced(kName, "PGetPoint", -1, 0, [&] { return g_wnd ? g_wnd->link.Store().GetPoint(index, out) : 0; });
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PGetInfoPoint(BasePointInfo* q)
{
    g_module.Start();
    // The caller puts the asked position into q and gets the answer in the same record; the name
    // stays empty when no base point is hit. The return value is 0 either way.
    plugkit::FencedVoid(kName, "PGetInfoPoint", [&] {
        if (g_wnd)
            g_wnd->link.Store().GetInfoPoint(q);
    });
    return 0;
}
