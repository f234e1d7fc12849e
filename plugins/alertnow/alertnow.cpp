// The events plug-in: the intake of current events from the online plug-in, their store and the
// road of each event to the list, the alarm window and the base point windows; the dockable
// window "Текущие события" and the settings page "Сообщения".
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <type_traits>

#include "BanList.h"
#include "BasePointWnd.h"
#include "DlgMsg.h"
#include "DlgOptiEvent.h"
#include "EventIntake.h"
#include "EventList.h"
#include "ReserveMemory.h"
#include "ZorbHelpers.h"
#include "Helpers.h"
#include "HostCalls.h"
#include "PlugEntry.h"
#include "PlugTable.h"
#include "Sound.h"
#include "paramonline.h"
#include "peers.h"
#include "plugin.h"

namespace {

const char kName[] = "alertnow";

CurEventIntake* g_intake = 0;  // the event store and the road of each event
CurEventMainWnd* g_MainWnd = 0;
DlgOptiEvent* g_DlgOptiEvent = 0;
BYTE* g_ParamEvent = 0;
HWND g_main = 0;
TIME_ZONE_INFORMATION g_zone;
DlgMsg* g_alarm = 0;               // the alarm window (made at the first alarm)
BasePointWindowSet* g_basePoints = 0;

void Load();
void Unload();
plugkit::Module g_module(Load, Unload);

void ParamChanged(const BYTE* param)
{
    if (g_intake && param)
        g_intake->SetParamEvent(param);
}

void Load()
{
    char logs[MAX_PATH], name[64], file[80], ini[MAX_PATH], folder[MAX_PATH], bans[MAX_PATH];
    if (ProgramFolderPath("logs", logs, sizeof logs))
        SetLogDir(logs);
    ModuleLogsInit(100000, "curevent_mem.log", 600000, "curevent_gdi.log", 100000);
    memset(&g_zone, 0, sizeof g_zone);
    snprintf(file, sizeof file, "%s.ini", EventString(IDS_PLUGIN_FILE, name, sizeof name));
    if (!ModuleFolderPath(g_module.Self(), file, ini, sizeof ini))
        ini[0] = 0;
    if (!ProgramFolderPath(BAN_FILE, bans, sizeof bans))
        bans[0] = 0;
    NEW_OBJ(g_intake, CurEventIntake);
    if (!g_intake)
        return;
    NEW_OBJ(g_MainWnd, CurEventMainWnd, g_intake->Store(), bans, ini);
    NEW_OBJ(g_DlgOptiEvent, DlgOptiEvent);
    NEW_MAS(g_ParamEvent, BYTE, PARAMEVENT_SIZE);
    if (g_ParamEvent) {
        memset(g_ParamEvent, 1, PARAMEVENT_SIZE);
        DlgOptiEvent::LoadParam(g_module.Self(), g_ParamEvent);
        g_intake->SetParamEvent(g_ParamEvent);
    }
    if (g_DlgOptiEvent)
        g_DlgOptiEvent->SetChanged(ParamChanged);
    if (ini[0])
        g_intake->SetAllAlarm(GetPrivateProfileIntA("Debug", "allalarm", 0, ini) != 0);
    if (ModuleFolderPath(g_module.Self(), "Sounds", folder, sizeof folder))
        g_intake->SetSoundFolder(folder);
}

void Unload()
{
    Sounds()->Stop();
    if (g_intake) {
        g_intake->SetRows(0);
        g_intake->SetAlarmWindow(0);
        g_intake->SetBasePointWindows(0);
    }
    DEL_OBJ(g_MainWnd);
    // The alarm and base point windows hold the store: they go before it.
    delete g_basePoints;
    delete g_alarm;
    g_basePoints = 0;
    g_alarm = 0;
    DEL_OBJ(g_intake);
    DEL_OBJ(g_DlgOptiEvent);
    DEL_MAS(g_ParamEvent);
    ModuleLogsFree();
}

// The alarm window (hidden, modeless, the main window its parent) and the base point windows.
void MakeAlarmWindows(HWND main)
{
    if (g_alarm)
        return;
    char program[MAX_PATH], plugins[MAX_PATH], sounds[MAX_PATH];
    DWORD n = GetModuleFileNameA(0, program, sizeof program);
    if (n == 0 || n >= sizeof program || !ModuleFolderPath(g_module.Self(), "", plugins, sizeof plugins))
        return;
    if (char* slash = strrchr(program, '\\'))
        *slash = 0;
    size_t len = strlen(plugins);
    if (len && plugins[len - 1] == '\\')
        plugins[len - 1] = 0;
    // The alarm window itself is made at the first alarm (the intake asks for it).
    g_alarm = new DlgMsg(*g_intake, program, plugins);
    if (!ModuleFolderPath(g_module.Self(), "Sounds", sounds, sizeof sounds))
        sounds[0] = 0;
    g_basePoints = new BasePointWindowSet(main, sounds);
    g_intake->SetAlarmWindow(g_alarm);
    g_intake->SetBasePointWindows(g_basePoints);
}

void SetMain(HWND main)
{
    g_main = main;
    BindHostCalls(0, main, HOSTCALL_SEND | HOSTCALL_POST | HOSTCALL_CENTER | HOSTCALL_GETCARD);
    // The windows belong to the thread of the host's main window.
    if (main && GetWindowThreadProcessId(main, 0) == GetCurrentThreadId()) {
        g_intake->AttachUi(main);
        MakeAlarmWindows(main);
    }
}

int MsgSetHwndMain(const PluginMsg& msg, void*)
{
    SetMain((HWND)msg.data);
    return 1;
}

// The online plug-in's device change (its header is refreshed when it is the one shown) and
// the arming history answer: both may come on its reader thread, the window takes them posted.
int MsgAddEvent(const PluginMsg& msg, void*)
{
    if (g_alarm && g_alarm->Exists() && msg.data && msg.len >= sizeof(LastTo))
        g_alarm->PostHeaderRefresh(((const LastTo*)msg.data)->number);
    return 0;
}

int MsgAddEventBlock(const PluginMsg& msg, void*)
{
    if (g_alarm && g_alarm->Exists())
        g_alarm->PostHistory((const void*)msg.data, msg.data ? msg.len : 0);
    return 0;
}

int MsgSetEventSource(const PluginMsg& msg, void*)
{
    // The online plug-in's options; the alarm option of link events without guard.
    if (msg.data)
        g_intake->SetEventSource(((const ParamOnLine*)msg.data)->alarmWindow);
    return 0;
}

constexpr char kIcon[] = "\\imgs\\curevent.bmp";

HWND MakeMainWindow()
{
    if (!g_MainWnd || !g_intake)
        return 0;
    if (!g_MainWnd->m_hWnd) {
        RECT rect = {0, 0, 200, 200};
        if (!g_MainWnd->Create(g_module.Self(), g_main, WS_POPUP, rect, 0, 0))
            return 0;
        SetEventListZone(&g_zone);
        g_intake->AttachRows(g_MainWnd);
    }
    return g_MainWnd->m_hWnd;
}

void SetZone(const TIME_ZONE_INFORMATION& tz)
{
    g_zone = tz;
    SetEventListZone(&g_zone);
    if (!g_intake)
        return;
    // What is queued for the windows goes first: the alarm window keeps its copies.
    if (g_intake->MainWindow())
        g_intake->DrainAll();
    g_intake->Reset();
    if (g_MainWnd)
        g_MainWnd->DeleteAllRows();
}

void AddOptionPage(void* tree)
{
    if (!tree || !g_DlgOptiEvent || !g_ParamEvent)
        return;
    if (!g_DlgOptiEvent->m_hWnd && !g_DlgOptiEvent->CreateDlg(g_module.Self(), 0, IDD_OPTI_EVENT))
        return;
    g_DlgOptiEvent->Fill(g_ParamEvent);
    char title[64];
    ((Interface*)tree)->AddPage(0, EventString(IDS_OPTI_PAGE, title, sizeof title), g_DlgOptiEvent->m_hWnd, 0);
}

constexpr plugkit::MsgRow kRows[] = {
    {PM_SETHWNDMAIN, MsgSetHwndMain},
    {PM_GETICONFILE, plugkit::IconFileRow<kIcon>},
    {PM_SETEVENTSOURCE, MsgSetEventSource},
    {PM_ADDEVENT, MsgAddEvent},
    {PM_ADDEVENTBLOCK, MsgAddEventBlock},
};

}  // namespace

PLUGKIT_DLLMAIN(g_module)

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetHwndMain(HWND main)
{
    plugkit::SetHwndMain(g_module, kName, main, 0, 0, [&] { SetMain(main); });
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetGrinwich(TIME_ZONE_INFORMATION tz)
{
    g_module.Start();
    plugkit::FencedVoid(kName, "PSetGrinwich", [&] { SetZone(tz); });
}

TOLVA_PLUGIN_EXPORT HWND TOLVA_CALL PGetWin(void)
{
    g_module.Start();
    return plugkit::Fenced(kName, "PGetWin", -1, (HWND)0, [] { return MakeMainWindow(); });
}
static_assert(std::is_same<decltype(&PGetWin), PFN_PGetWin>::value, "the events plug-in's export");

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PGetNameWin(char* buffer)
{
    g_module.Start();
    if (buffer)
        EventString(IDS_EVENTS_CAPTION, buffer, 256);
}
static_assert(std::is_same<decltype(&PGetNameWin), PFN_PGetNameWin>::value, "the events plug-in's export");

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetAddInOpt(void* tree)
{
    g_module.Start();
    plugkit::FencedVoid(kName, "PSetAddInOpt", [&] { AddOptionPage(tree); });
}
static_assert(std::is_same<decltype(&PSetAddInOpt), PFN_PSetAddInOpt>::value, "the events plug-in's export");

// The cards are not the events plug-in's business.
TOLVA_PLUGIN_EXPORT int TOLVA_CALL PSetCardObject(const char*, int, void*, unsigned) { return 0; }
static_assert(std::is_same<decltype(&PSetCardObject), PFN_PSetCardObject>::value, "the events plug-in's export");

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PSetCurEvent(UINT32 time, const char* name, int number, const char* sensor,
                                                int value, BYTE flags, const char* event, LastTo* entry,
                                                int color, BYTE kind, CurEventExt* ext)
{
    g_module.Start();
    return plugkit::Fenced(kName, "PSetCurEvent", kind, 0, [&] {
        if (!g_intake)
            return 0;
        CurEventArgs a = {time, name, number, sensor, value, flags, event, entry, (COLORREF)color};
        return g_intake->SetCurEvent(a, kind, ext);
    });
}
static_assert(std::is_same<decltype(&PSetCurEvent), PFN_PSetCurEvent>::value, "the events plug-in's export");

// A copy of the stored event at index (0 the newest); 1 when there is one. size: the caller's
// record size, which must be the store's.
TOLVA_PLUGIN_EXPORT int TOLVA_CALL PGetCurEvent(int index, void* out, int size)
{
    g_module.Start();
    if (!g_intake || !out || index < 0 || size != (int)sizeof(CurEventRecord))
        return 0;
    CurSensorEvent& store = g_intake->Store();
    CurSensorEvent::Guard g(store);
    const CurEventRecord* r = store.At((size_t)index);
    if (r)
        memcpy(out, r, sizeof *r);
    return r ? 1 : 0;
}

static_assert(std::is_same<decltype(&PGetCurEvent), PFN_PGetCurEvent>::value, "the events plug-in's export");

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetPreExit(void)
{
    if (!g_module.Started())
        return;
    plugkit::FencedVoid(kName, "PSetPreExit", [] {
        Sounds()->Stop();
        if (g_intake)
            g_intake->DetachUi();
    });
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PGetNamePlugin(char* out)
{
    if (!out)
        return 0;
    EventString(IDS_PLUGIN_FILE, out, 256);
    return (int)strlen(out);
}

PLUGKIT_PLUGINPROC(g_module, kName, kRows)
