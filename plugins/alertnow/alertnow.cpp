// The events plug-in: the intake of current events from the online plug-in, their store and the
// road of each event to the list, the alarm window and the base point windows.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <type_traits>

#include "BasePointWnd.h"
#include "DlgMsg.h"
#include "EventIntake.h"
#include "EventList.h"
#include "Helpers.h"
#include "HostCalls.h"
#include "PlugTable.h"
#include "Sound.h"
#include "paramonline.h"
#include "peers.h"
#include "plugin.h"

namespace {

const char kName[] = "alertnow";

CurEventIntake* g_intake = 0;
DlgMsg* g_alarm = 0;
BasePointWindowSet* g_basePoints = 0;

void Load();
void Unload();
plugkit::Module g_module(Load, Unload);

void Load()
{
    g_intake = new CurEventIntake;
    char ini[MAX_PATH], folder[MAX_PATH];
    if (ModuleFolderPath(g_module.Self(), "CurEvent.ini", ini, sizeof ini))
        g_intake->SetAllAlarm(GetPrivateProfileIntA("Debug", "allalarm", 0, ini) != 0);
    if (ModuleFolderPath(g_module.Self(), "Sounds", folder, sizeof folder))
        g_intake->SetSoundFolder(folder);
}

void Unload()
{
    Sounds()->Stop();
    if (g_intake) {
        g_intake->SetAlarmWindow(0);
        g_intake->SetBasePointWindows(0);
    }
    delete g_basePoints;
    delete g_alarm;
    g_basePoints = 0;
    g_alarm = 0;
    delete g_intake;
    g_intake = 0;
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
    if (g_alarm && g_alarm->Exists() && msg.data)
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

constexpr plugkit::MsgRow kRows[] = {
    {PM_SETHWNDMAIN, MsgSetHwndMain},
    {PM_SETEVENTSOURCE, MsgSetEventSource},
    {PM_ADDEVENT, MsgAddEvent},
    {PM_ADDEVENTBLOCK, MsgAddEventBlock},
};
static_assert(plugkit::RowsSorted(kRows), "the rows are looked up by binary search");

}  // namespace

PLUGKIT_DLLMAIN(g_module)

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetHwndMain(HWND main)
{
    g_module.Start();
    plugkit::FencedVoid(kName, "PSetHwndMain", [&] { SetMain(main); });
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetGrinwich(TIME_ZONE_INFORMATION tz)
{
    g_module.Start();
    plugkit::FencedVoid(kName, "PSetGrinwich", [&] {
        SetEventListZone(&tz);
        g_intake->Reset();
    });
}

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
    strcpy(out, "Текущие события");
    return (int)strlen(out);
}

PLUGKIT_PLUGINPROC(g_module, kName, kRows)
