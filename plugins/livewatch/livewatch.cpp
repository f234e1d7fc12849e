// The online plug-in: shows every device of the fleet online. Life cycle (load, connect,
// reconnect, exit), its exports and the plug-in messages it answers; the work is done by the
// online client and its device table, the module window and the map drawing (mapdraw.cpp).
//
// Threads: exports and PluginProc run on the host's thread (PSetParamServerNet on its hand-over
// thread); the client's callbacks on the connection's reader thread or the session's reconnect
// thread (a lost link is connected again by the session, while the reconnect option is on). The
// options record is read and written under its lock, one Connect runs at a time, and no thread
// but the window's own touches a window: the others post to the module window.
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <new>

#include "HostCalls.h"
#include "Helpers.h"
#include "MainWnd.h"
#include "Settings.h"
#include "ReserveMemory.h"
#include "TCPClient.h"
#include "flaginfo.h"
#include "lwmodule.h"
#include "DlgOptiSlej.h"
#include "DlgOptiWinCur.h"
#include "paramonline.h"
#include "PlugEntry.h"
#include "PlugTable.h"
#include "plugin.h"

int Connect();

namespace {

// Posted to the module window by other threads.
enum {
    LW_SETTITLE = WM_APP + 0x44,       // lParam: heap text (freed here)
    LW_NOCONNECT = WM_APP + 0x45,      // lParam: heap text of the box (freed here)
    LW_REFRESH = WM_APP + 0x46,        // refresh of the state colours
};

void Load();
void Unload();
// The module starts at the host's first call, never under the loader's lock.
plugkit::Module g_module(Load, Unload);
const char kName[] = "livewatch";
HMODULE Self() { return g_module.Self(); }
bool g_winsock = false;
MainWnd* g_wnd = 0;
TCPClient* g_client = 0;
HWND g_main = 0;
HMODULE g_pennant = 0;
PFN_DrawFlag g_drawFlag = 0;
PFN_GetColor g_getColor = 0;
TIME_ZONE_INFORMATION g_tz;
BYTE g_user[256];

CRITICAL_SECTION g_paramLock;    // ParamOnLine
CRITICAL_SECTION g_connectLock;  // one Connect at a time
ParamOnLine g_param;
ParamOnLine g_shared;            // what the events plug-in gets: no login in it
volatile LONG g_connecting = 0;

char g_ini[MAX_PATH];
DlgOptiSlej* g_pageTracking = 0;    // the two pages of the settings dialog, made once
DlgOptiWinCur* g_pageWindow = 0;

// ---- Options -----------------------------------------------------------------------------------

int IniInt(const char* key, int def) { return (int)plugkit::ReadNumber(g_ini, "ParamOnLine", key, (unsigned long)def); }

void LoadOptions()
{
    ParamOnLine p;
    memset(&p, 0, sizeof p);
    // A stored reconnect setting is kept; without one the plug-in reconnects, as it always did.
    p.reconnect = IniInt("reconnect", 1) ? 1 : 0;
    p.points = (UINT16)IniInt("countpo", 1);
    p.maxHours = (UINT16)IniInt("maxhour", 0);
    p.events = IniInt("curevent", 0) ? 1 : 0;
    p.eventWindow = IniInt("Окно событий", 1) ? 1 : 0;
    p.allEvents = IniInt("Принимать все сообщения", 1) ? 1 : 0;
    p.alarmWindow = IniInt("Канал связи, показывать окно тревожных событий (нет охраны)", 1) ? 1 : 0;
    p.firstConnect = 1;
    EnterCriticalSection(&g_paramLock);
    g_param = p;
    LeaveCriticalSection(&g_paramLock);
}

ParamOnLine Params()
{
    EnterCriticalSection(&g_paramLock);
    ParamOnLine p = g_param;
    LeaveCriticalSection(&g_paramLock);
    return p;
}

bool Reconnecting()
{
    EnterCriticalSection(&g_paramLock);
    bool on = g_param.reconnect != 0;
    LeaveCriticalSection(&g_paramLock);
    return on;
}

int SendEventSource()
{
    EnterCriticalSection(&g_paramLock);
    g_shared = g_param;
    SecureZeroMemory(g_shared.password, sizeof g_shared.password);
    SecureZeroMemory(g_shared.user, sizeof g_shared.user);
    LeaveCriticalSection(&g_paramLock);
    return SendPluginsMessage(MakePluginMsg(PM_SETEVENTSOURCE, (UINT_PTR)&g_shared, (UINT32)sizeof g_shared));
}

// ---- Window notices from other threads ---------------------------------------------------------

HWND ModuleWindow() { return g_wnd && g_wnd->m_hWnd ? g_wnd->m_hWnd : 0; }

void PostText(UINT message, const char* text)
{
    HWND w = ModuleWindow();
    if (!w || !text)
        return;
    size_t n = strlen(text) + 1;
    char* copy = new (std::nothrow) char[n];
    if (!copy)
        return;
    memcpy(copy, text, n);
    if (!PostMessageA(w, message, 0, (LPARAM)copy))
        delete[] copy;
}

void PostWnd(UINT message)
{
    HWND w = ModuleWindow();
    if (w)
        PostMessageA(w, message, 0, 0);
}

// ---- Client callbacks (reader thread) ----------------------------------------------------------

void CbPositions(LPARAM, LPARAM)
{
    lw::MarkPositionsChanged();
}

void CbLogin(LPARAM refused, LPARAM)
{
    if (refused == 1)
        PostWnd(LW_SHOWREFUSED);
}

void PostTitle();

void CbLost(LPARAM, LPARAM)
{
    // The session connects again; the host's lost-connection timer belongs to the main
    // window's thread.
    if (Reconnecting() && !g_connecting)
        PostWnd(LW_ARMLOSTTIMER);
    lw::MarkPositionsChanged();
}

// The session's reconnect ended: connected again (the start-up commands went out again), or
// it stopped trying.
void CbReconnect(LPARAM connected, LPARAM)
{
    if (connected) {
        PostWnd(LW_REFRESH);
        PostTitle();
    }
    PostWnd(LW_KILLLOSTTIMER);
}

// The reconnect option goes to the session.
void SetReconnecting(bool on)
{
    EnterCriticalSection(&g_paramLock);
    g_param.reconnect = on ? 1 : 0;
    LeaveCriticalSection(&g_paramLock);
    if (g_client)
        g_client->SetAutoReconnect(on);
}

void CbChains(LPARAM, LPARAM) { lw::MarkPositionsChanged(); }

void SetCallbacks(bool on)
{
    if (!g_client)
        return;
    g_client->SetCallBack(on ? CbPositions : 0, ONLINE_CB_POSITIONS);
    g_client->SetCallBack(on ? CbLogin : 0, ONLINE_CB_LOGIN);
    g_client->SetCallBack(on ? CbLost : 0, ONLINE_CB_LOST);
    g_client->SetCallBack(on ? CbChains : 0, ONLINE_CB_CHAINS);
    g_client->SetCallBack(on ? CbReconnect : 0, ONLINE_CB_RECONNECT);
}

void LoadPennant();

// Bit n of the user record's rights bitmap: the list asks before it sends a command the user
// may not give (the server refuses it all the same).
bool UserRight(int n)
{
    if (n < 0 || n >= 8 * 4)
        return false;
    return (g_user[n / 8] >> (n % 8) & 1) != 0;
}

bool MakeWindow()
{
    if (!g_wnd)
        return false;
    if (g_wnd->m_hWnd)
        return true;
    g_wnd->SetClient(g_client);
    g_wnd->SetRightCheck(UserRight);
    RECT r = {0, 0, 200, 200};
    return g_wnd->Create(Self(), g_main, WS_CHILD, r, 0, 0) != 0;
}

void SetMain(HWND main)
{
    BindHostCalls(0, main, HOSTCALLS_LIVEWATCH);
    g_main = main;
    if (g_client)
        g_client->SetHost(BoundHostCalls());
    // The flag library is loaded here, outside the loader's lock, once.
    if (g_winsock && !g_pennant)
        LoadPennant();
    if (g_wnd) {
        g_wnd->SetMainWindow(main);
        g_wnd->EmptyList();
        // The window takes the client's notices from the start, shown or not.
        if (main)
            MakeWindow();
    }
}

// ---- Load and unload ---------------------------------------------------------------------------

void LoadPennant()
{
    g_pennant = LoadProgramLibrary(Self(), "pennant.dll");
    if (!g_pennant)
        return;
    g_drawFlag = (PFN_DrawFlag)GetProcAddress(g_pennant, "DrawFlag");
    g_getColor = (PFN_GetColor)GetProcAddress(g_pennant, "GetColor");
}

// The start, at the host's first call after the library is loaded (never in DllMain).
void Load()
{
    ModuleLogsInit(5000000, "online_mem.log", 600000, "online_gdi.log", 100000);
    InitializeCriticalSection(&g_paramLock);
    InitializeCriticalSection(&g_connectLock);
    memset(&g_param, 0, sizeof g_param);
    memset(&g_tz, 0, sizeof g_tz);
    memset(g_user, 0, sizeof g_user);
    if (!ModuleFolderPath(Self(), "Online.ini", g_ini, sizeof g_ini))
        g_ini[0] = 0;
    g_wnd = new (std::nothrow) MainWnd();
    g_client = new (std::nothrow) TCPClient();
    // The client's session starts the platform's sockets.
    g_winsock = g_client && g_client->IsNetStarted();
    if (!g_winsock)
        return;
    SetCallbacks(true);
    LoadOptions();
    if (g_wnd) {
        WindowOptions w = LoadWindowOptions(g_ini);
        g_wnd->SetPosition(w.pos);
        g_wnd->SetDoubleClickAction(w.dblclick);
    }
}

void Unload()
{
    delete g_pageTracking;
    g_pageTracking = 0;
    delete g_pageWindow;
    g_pageWindow = 0;
    delete g_client;
    g_client = 0;
    delete g_wnd;
    g_wnd = 0;
    g_winsock = false;
    DeleteCriticalSection(&g_connectLock);
    DeleteCriticalSection(&g_paramLock);
    ModuleLogsFree();
}

// A device named by the message: the text from word 3, the number in word 13.
void MsgDevice(const PluginMsg& m, char* name)
{
    memcpy(name, m.name, PLUGINMSG_NAMELEN);
    name[PLUGINMSG_NAMELEN - 1] = 0;
}

}  // namespace

// ---- Shared inside the library -----------------------------------------------------------------

namespace lw {
HMODULE Module() { return Self(); }
TCPClient* Client() { return g_client; }
MainWnd* Window() { return g_wnd; }
PFN_DrawFlag DrawFlagFn() { return g_drawFlag; }
PFN_GetColor GetColorFn() { return g_getColor; }
const TIME_ZONE_INFORMATION& TimeZone() { return g_tz; }
}  // namespace lw

namespace {

// The main window's title: the server and the user.
void PostTitle()
{
    ParamOnLine p = Params();
    char title[160];
    snprintf(title, sizeof title, "%s [%s]", p.address, p.user);
    SecureZeroMemory(p.password, sizeof p.password);
    PostText(LW_SETTITLE, title);
}

}  // namespace

// 1 connected and the requests sent, 0 failed. One at a time: two hand-overs never interleave
// their Close, connect and login (the session's reconnect ends in the Close).
int Connect()
{
    if (!g_client)
        return 0;
    EnterCriticalSection(&g_connectLock);
    g_client->Close();
    PostWnd(LW_REFRESH);
    ParamOnLine p = Params();
    int ok = 0;
    g_client->SetAutoReconnect(p.reconnect != 0);
    if (g_client->Connect(p.address, (unsigned short)(p.port & 0xFFFF)) == 0) {
        // The login version is the session's: the main program's.
        g_client->Authorization(p.user, p.password, SESSION_KIND_ONLINE, 0, ModuleWindow());
        g_client->SetEventsFlag(p.events);
        g_client->SetEventWindowFlag(p.eventWindow);
        g_client->SendStartCommands(p.points, p.maxHours, p.events != 0, p.allEvents);
        PostTitle();
        // Connected: a lost-connection timer of a reconnect this Close ended has run its course.
        PostWnd(LW_KILLLOSTTIMER);
        ok = 1;
    }
    SecureZeroMemory(p.password, sizeof p.password);
    LeaveCriticalSection(&g_connectLock);
    return ok;
}

// The module window's handling of the posted notices that need the module's state.
LRESULT LwModuleNotice(UINT message, LPARAM lParam)
{
    switch (message) {
    case LW_SETTITLE: {
        char* text = (char*)lParam;
        if (g_main && IsWindow(g_main))
            SetWindowTextA(g_main, text);
        delete[] text;
        return 1;
    }
    case LW_NOCONNECT: {
        char* text = (char*)lParam;
        MessageBoxA(g_main, text, "Ошибка соединения", MB_OK | MB_ICONERROR);
        delete[] text;
        return 1;
    }
    case LW_REFRESH:
        if (g_wnd)
            g_wnd->RefreshColours();
        return 1;
    default:
        return 0;
    }
}

// ---- Exports -----------------------------------------------------------------------------------

PLUGKIT_DLLMAIN(g_module)

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetHwndMain(HWND main)
{
    plugkit::SetHwndMain(g_module, kName, main, 0, 0, [&] { SetMain(main); });
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PSetParamServerNet(const char* address, int port, const char* password,
                                                      const char* user)
{
    g_module.Start();
    try {
        if (!g_winsock || !g_client)
            return 0;
        PostWnd(LW_REFRESH);
        EnterCriticalSection(&g_paramLock);
        lstrcpynA(g_param.password, password ? password : "", sizeof g_param.password);
        lstrcpynA(g_param.address, address ? address : "", sizeof g_param.address);
        g_param.port = port;
        lstrcpynA(g_param.user, user ? user : "", sizeof g_param.user);
        bool go = g_param.firstConnect || g_param.reconnect;
        LeaveCriticalSection(&g_paramLock);
        InterlockedExchange(&g_connecting, 1);
        if (go) {
            SetCallbacks(false);
            if (!Connect()) {
                ParamOnLine p = Params();
                char title[200], box[400];
                snprintf(title, sizeof title, "%s [%s] - %s", p.address, p.user, "сервер не отвечает");
                PostText(LW_SETTITLE, title);
                snprintf(box, sizeof box,
                         "%s %s\nПроверьте подключение к Интернет, либо обратитесь к вашему системному администратору.",
                         "Нет связи с сервером", p.address);
                PostText(LW_NOCONNECT, box);
                if (g_main)
                    PostMessageA(g_main, WM_COMMAND, 162, 0);
                SecureZeroMemory(p.password, sizeof p.password);
            }
            SetCallbacks(true);
        }
        EnterCriticalSection(&g_paramLock);
        g_param.firstConnect = 0;
        LeaveCriticalSection(&g_paramLock);
        InterlockedExchange(&g_connecting, 0);
        return SendEventSource();
    } catch (...) {
        return 0;
    }
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetGrinwich(TIME_ZONE_INFORMATION tz)
{
    g_module.Start();
    g_tz = tz;
    if (g_wnd)
        g_wnd->SetTimeZone(tz);
}

// ---- Option pages ------------------------------------------------------------------------------

ParamOnLine g_pageParam;     // what the tracking page edits (no login in it)
WindowOptions g_pageWindowOpts;

void ApplyTracking(const ParamOnLine& after, bool reconnect)
{
    EnterCriticalSection(&g_paramLock);
    g_param.reconnect = after.reconnect;
    g_param.points = after.points;
    g_param.maxHours = after.maxHours;
    g_param.events = after.events;
    g_param.eventWindow = after.eventWindow;
    g_param.allEvents = after.allEvents;
    g_param.alarmWindow = after.alarmWindow;
    ParamOnLine saved = g_param;
    LeaveCriticalSection(&g_paramLock);
    SaveTrackingOptions(g_ini, saved);
    SecureZeroMemory(saved.password, sizeof saved.password);
    SendEventSource();
    if (!reconnect)
        return;
    // The session's reconnect stays out while the page connects itself.
    bool on = after.reconnect != 0;
    SetReconnecting(false);
    Connect();
    SetReconnecting(on);
}

void ApplyWindow(const WindowOptions& w)
{
    SaveWindowOptions(g_ini, w);
    if (g_wnd) {
        g_wnd->SetPosition(w.pos);
        g_wnd->SetDoubleClickAction(w.dblclick);
    }
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetAddInOpt(void* tree)
{
    g_module.Start();
    if (!tree || !g_main)
        return;
    if (!g_pageTracking) {
        g_pageTracking = new (std::nothrow) DlgOptiSlej();
        g_pageWindow = new (std::nothrow) DlgOptiWinCur();
    }
    if (!g_pageTracking || !g_pageWindow)
        return;
    if (!g_pageTracking->m_hWnd)
        g_pageTracking->Make(Self(), g_main);
    if (!g_pageWindow->m_hWnd)
        g_pageWindow->Make(Self(), g_main);
    g_pageParam = Params();
    SecureZeroMemory(g_pageParam.password, sizeof g_pageParam.password);
    g_pageTracking->SetApply(ApplyTracking);
    g_pageTracking->Fill(&g_pageParam);
    g_pageWindowOpts = LoadWindowOptions(g_ini);
    g_pageWindow->SetApply(ApplyWindow);
    g_pageWindow->Fill(&g_pageWindowOpts);
    Interface* pages = (Interface*)tree;
    if (g_pageTracking->m_hWnd)
        pages->AddPage(0, "Слежение", g_pageTracking->m_hWnd, 0);
    pages->AddPage(0, "Информационные окна", 0, 0);
    if (g_pageWindow->m_hWnd)
        pages->AddPage("Информационные окна", "Список текущих объектов", g_pageWindow->m_hWnd, 0);
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PGetNamePlugin(char* buffer)
{
    return plugkit::CopyName(buffer, "Online");
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PGetNameWin(char* buffer)
{
    return plugkit::CopyName(buffer, "Список текущих объектов");
}

TOLVA_PLUGIN_EXPORT HWND TOLVA_CALL PGetWin(void)
{
    g_module.Start();
    return plugkit::Fenced(kName, "PGetWin", -1, (HWND)0, [] { return MakeWindow() ? g_wnd->m_hWnd : (HWND)0; });
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PPreDrawMapPlay(int kind, HDC hdc, int, int, float, float, float, float)
{
    // A tracking map whose picture does not show the last positions gets its overlays drawn
    // again over the kept map picture: the map layers themselves are not drawn anew.
    return kind == 3 && hdc && g_client && lw::NeedsOverlay(hdc) ? 1 : 0;
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetPreExit(void)
{
    if (!g_module.Started())
        return;
    try {
        SetReconnecting(false);
        if (g_client)
            g_client->Close();
        if (g_wnd && g_wnd->m_hWnd)
            DestroyWindow(g_wnd->m_hWnd);
    } catch (...) {
    }
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetChangeBase(void) {}

TOLVA_PLUGIN_EXPORT HWND TOLVA_CALL PGetHwndOpt(void) { return 0; }

int LwClickMap(const PluginMouseRecord* rec);

// ---- Plug-in messages: one handler per row of the table ---------------------------------------

namespace {

int MsgSetHwndMain(const PluginMsg& msg, void*)
{
    if (msg.data)
        SetMain((HWND)msg.data);
    return 1;
}

constexpr char kIcon[] = "\\imgs\\curobjs.bmp";

// A copy of the device the message names; false when there is no client or no such device.
bool NamedDevice(const PluginMsg& msg, LastTo* r)
{
    if (!g_client)
        return false;
    char name[PLUGINMSG_NAMELEN];
    MsgDevice(msg, name);
    return g_client->GetDevices()->CopyDevice(name, (int)msg.number, r);
}

int MsgGetOndrelDev(const PluginMsg& msg, void*)
{
    OndrelDev* d = (OndrelDev*)msg.data;
    if (!d || d->size != ONDRELDEV_SIZE)
        return 0;
    LastTo r;
    if (NamedDevice(msg, &r)) {
        lstrcpynA(d->name, r.name, sizeof d->name);
        d->number = (UINT32)r.number;
        lstrcpynA(d->username, r.objName, sizeof d->username);
        d->flags = r.recFlags;
        d->inputsOn = r.sensorMask;
    }
    return 0;
}

int MsgGetOnlineState(const PluginMsg& msg, void*)
{
    if (!msg.data || !g_client)
        return 0;
    LastTo r;
    if (NamedDevice(msg, &r))
        memcpy((void*)msg.data, &r, sizeof r);
    return 1;
}

int MsgCheckOnlineDev(const PluginMsg& msg, void*)
{
    OndrelDev* d = (OndrelDev*)msg.data;
    if (!d || !g_client)
        return 2;
    char n2[sizeof d->name + 1];
    memcpy(n2, d->name, sizeof d->name);
    n2[sizeof d->name] = 0;
    LastTo r;
    if (!g_client->GetDevices()->CopyDevice(n2, (int)d->number, &r))
        return 2;
    if (r.objName[0])
        lstrcpynA(d->username, r.objName, sizeof d->username);
    d->vip = r.lock;
    d->flags = r.recFlags;
    d->id = (INT32)r.deviceId;
    memcpy(&d->machineryId, &r.value652, 4);
    lstrcpynA(d->machinery, r.uniqName, sizeof d->machinery);
    return 0;
}

int MsgReqAllCur(const PluginMsg&, void*)
{
    if (g_client)
        g_client->SendCmd("get_all_cur on;");
    return 0;
}

int MsgSendCmdOnline(const PluginMsg& msg, void*)
{
    if (!g_client || !msg.data)
        return 0;
    g_client->SendMas((const void*)msg.data, msg.len);
    return 1;
}

int MsgSendBlockOnline(const PluginMsg& msg, void*)
{
    if (!g_client || !msg.data)
        return 0;
    char name[PLUGINMSG_NAMELEN];
    MsgDevice(msg, name);
    char key[64];
    int k = snprintf(key, sizeof key, "%s_%d", name, (int)msg.number);
    if (k < 0 || k >= (int)sizeof key)
        return 0;
    unsigned long total = (unsigned long)k + 1 + msg.len;
    unsigned char* buf = new (std::nothrow) unsigned char[total + 17];
    if (!buf)
        return 0;
    memcpy(buf, key, (size_t)k + 1);
    memcpy(buf + k + 1, (const void*)msg.data, msg.len);
    g_client->SendData((unsigned char)(msg.flags & 0xFF), buf, total);
    delete[] buf;
    return 1;
}

int MsgOnlineRequest(const PluginMsg& msg, void*)
{
    if (!g_client || !msg.data)
        return 0;
    g_client->SendData((unsigned char)(msg.flags & 0xFF), (unsigned char*)msg.data, msg.len);
    return 1;
}

int MsgSelectOnlineDev(const PluginMsg& msg, void*)
{
    if (!g_client || !g_wnd || !g_wnd->m_hWnd)
        return 0;
    LastTo r;
    if (!NamedDevice(msg, &r))
        return 0;
    SendMessageA(g_wnd->m_hWnd, LW_SELECTDEVICE, 0, (LPARAM)&r);
    return 1;
}

int MsgFlagsChanged(const PluginMsg&, void*)
{
    if (g_wnd)
        g_wnd->RefreshColours();
    lw::MarkPositionsChanged();
    return 0;
}

// Runs change(table, record) on the device the message names, under the table's lock; false
// without a client.
template <class F>
bool ChangeNamedDevice(const PluginMsg& msg, F change)
{
    if (!g_client)
        return false;
    char name[PLUGINMSG_NAMELEN];
    MsgDevice(msg, name);
    DeviceOndrel* t = g_client->GetDevices();
    t->Lock();
    if (LastTo* r = t->FindDevice(name, (int)msg.number))
        change(t, r);
    t->Unlock();
    return true;
}

int MsgShowOnlineDev(const PluginMsg& msg, void*)
{
    if (ChangeNamedDevice(msg, [](DeviceOndrel*, LastTo* r) { r->eventFlag = 0; }))
        RedrawAllWndMap();
    return 0;
}

int MsgSetCurDevice(const PluginMsg& msg, void*)
{
    if (g_wnd && g_wnd->List().m_hWnd) {
        char name[PLUGINMSG_NAMELEN];
        MsgDevice(msg, name);
        g_wnd->List().SelectDevice(name, (int)msg.number, true);
    }
    return 0;
}

int MsgAddOnlineDev(const PluginMsg& msg, void*)
{
    if (!ChangeNamedDevice(msg, [](DeviceOndrel* t, LastTo* r) { t->DeleteStruct(r); }))
        return 0;
    if (g_wnd && g_wnd->m_hWnd)
        SendMessageA(g_wnd->m_hWnd, WM_ONLINE_LOADED, 1, 0);
    return 0;
}

int MsgSetCurUser(const PluginMsg& msg, void*)
{
    if (msg.data)
        memcpy(g_user, (const void*)msg.data, 255);
    return 0;
}

int MsgSetClickMap(const PluginMsg& msg, void*) { return LwClickMap(PluginMsgMouseRecord(&msg)); }

constexpr plugkit::MsgRow kRows[] = {
    {PM_SETHWNDMAIN, MsgSetHwndMain},
    {PM_GETICONFILE, plugkit::IconFileRow<kIcon>},
    {PM_GETONDRELDEV, MsgGetOndrelDev},
    {PM_GETONLINESTATE, MsgGetOnlineState},
    {PM_CHECKONLINEDEV, MsgCheckOnlineDev},
    {PM_REQALLCUR, MsgReqAllCur},
    {PM_SENDCMDONLINE, MsgSendCmdOnline},
    {PM_SENDBLOCKONLINE, MsgSendBlockOnline},
    {PM_ONLINEREQUEST, MsgOnlineRequest},
    {PM_SELECTONLINEDEV, MsgSelectOnlineDev},
    {PM_FLAGSCHANGED, MsgFlagsChanged},
    {PM_SHOWONLINEDEV, MsgShowOnlineDev},
    {PM_SETCURDEVONLINE, MsgSetCurDevice},
    {PM_SETCURDEVICE, MsgSetCurDevice},
    {PM_ADDONLINEDEV, MsgAddOnlineDev},
    {PM_SETCURUSER, MsgSetCurUser},
    {PM_SETCLICKMAP, MsgSetClickMap},
};

}  // namespace

PLUGKIT_PLUGINPROC(g_module, kName, kRows)
