// The events plug-in: the intake of current events from the online plug-in, their store and the
// road of each event to the list, the alarm window and the base point windows.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <type_traits>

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
    delete g_intake;
    g_intake = 0;
}

void SetMain(HWND main)
{
    BindHostCalls(0, main, HOSTCALL_SEND | HOSTCALL_POST | HOSTCALL_CENTER);
    // The windows belong to the thread of the host's main window.
    if (main && GetWindowThreadProcessId(main, 0) == GetCurrentThreadId())
        g_intake->AttachUi(main);
}

int MsgSetHwndMain(const PluginMsg& msg, void*)
{
    SetMain((HWND)msg.data);
    return 1;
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
