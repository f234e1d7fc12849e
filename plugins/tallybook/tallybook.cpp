// tallybook.dll, the reports: the one-device report on a recorded track (its parameters dialog
// and its window with both spreadsheet exports), its options page and the entries the main
// program calls. The dialogs, the window and the texts are in core/.
//
// Threads: every export and message runs on its caller's thread, as a rule the main window's;
// message 404 comes from the analysis plug-in's thread, and its route is posted to the
// hand-over window of the main window's thread. The parts of a route read from the server (403)
// are gathered on the caller's thread; the hand-over window's thread learns when they stop.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <new>
#include <string>

#include "DlgMakeOtchet.h"
#include "DlgOptiReport.h"
#include "Helpers.h"
#include "HostCalls.h"
#include "PlugEntry.h"
#include "PlugTable.h"
#include "ReportEnv.h"
#include "ReportEvents.h"
#include "ReportText.h"
#include "ReserveMemory.h"
#include "RouteGather.h"
#include "RouteHandOver.h"
#include "ZorbHelpers.h"
#include "kmenu.h"
#include "ktooltip.h"
#include "plugin.h"
#include "tallybookres.h"

namespace {

void Load();
void Unload();
plugkit::Module g_module(Load, Unload);
const char kName[] = "tallybook";

#define HOSTCALLS_TALLYBOOK (HOSTCALL_SEND | HOSTCALL_READPOINTS | HOSTCALL_SETREPEARFUEL | HOSTCALL_GETREPEARFUEL)

DlgMakeOtchet* g_DlgOtch = 0;
DlgOptiReport* g_DlgOptiReport = 0;
LoadStr* g_LStr = 0;
RouteHandOver* g_HandOver = 0;
RouteGather* g_Gather = 0;
void GatherQuiet();
HMENU g_popup = 0;

void Load()
{
    InitEnv((HINSTANCE)g_module.Self());
    char logs[MAX_PATH];
    if (ProgramFolderPath("logs", logs, sizeof logs))
        SetLogDir(logs);
    ModuleLogsInit(100000, "report_mem.log", 600000, "report_gdi.log", 100000);
    g_DlgOtch = new (std::nothrow) DlgMakeOtchet();
    g_DlgOptiReport = new (std::nothrow) DlgOptiReport();
    g_LStr = new (std::nothrow) LoadStr(Env().self, "helpstr.txt");
    Env().strings = g_LStr;
    g_HandOver = new (std::nothrow) RouteHandOver();
    g_Gather = new (std::nothrow) RouteGather();
    if (g_HandOver)
        g_HandOver->quiet = GatherQuiet;
    char ini[MAX_PATH] = "";
    OptionsIni(ini, sizeof ini);
    LoadReportOptions(&Env().options, ini, Env().programFolder);
}

void Unload()
{
    delete g_HandOver;
    g_HandOver = 0;
    delete g_DlgOtch;
    g_DlgOtch = 0;
    delete g_Gather;
    g_Gather = 0;
    delete g_DlgOptiReport;
    g_DlgOptiReport = 0;
    Env().strings = 0;
    delete g_LStr;
    g_LStr = 0;
    ModuleLogsFree();
}

// A route the report being made takes: only while the parameters dialog is open, and only one of
// the device chosen there. The main program hands over every route it loads: of those only the
// one asked for, once; a route sent for a report (404) is taken whenever the device is the one.
bool Wanted(AdvMarshrut* route, bool sentForReport)
{
    if (!route || !g_DlgOtch || !g_DlgOtch->IsOpen())
        return false;
    if (!sentForReport && !g_DlgOtch->AwaitingRoute())
        return false;
    const OndrelDev* dev = route->GetOndrelDev();
    return dev && dev->id && dev->id == g_DlgOtch->SelectedDevice();
}

void RouteReady(AdvMarshrut* route)
{
    if (Wanted(route, true))
        g_DlgOtch->Go(route);
}

void RouteFailed(AdvMarshrut* route)
{
    if (Wanted(route, true))
        g_DlgOtch->RouteFailed(route);
}

void HandRoute(void* route, bool sentForReport)
{
    AdvMarshrut* r = (AdvMarshrut*)route;
    if (g_HandOver && Wanted(r, sentForReport))
        g_HandOver->Hand(r);
}

void ShowParams()
{
    if (g_DlgOtch && !g_DlgOtch->IsOpen())
        g_DlgOtch->DoModal(Env().self, Env().main, IDD_REPORT_PARAMS);
}

void ClassicMenu(HWND main)
{
    HMENU bar = main ? GetMenu(main) : 0;
    HMENU sub = bar ? GetSubMenu(bar, 1) : 0;
    if (!sub)
        return;
    int n = GetMenuItemCount(sub);
    for (int i = 0; g_popup && i < n; ++i)
        if (GetSubMenu(sub, i) == g_popup) {
            DeleteMenu(sub, (UINT)i, MF_BYPOSITION);
            break;
        }
    g_popup = CreatePopupMenu();
    if (!g_popup)
        return;
    AppendMenuA(g_popup, MF_STRING, CMD_ONEDEVICE, "Один объект");
    AppendMenuA(g_popup, MF_STRING, CMD_STOPS, "Стоянки объектов");
    char title[64];
    MENUITEMINFOA item = {};
    item.cbSize = sizeof item;
    item.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
    item.wID = MENU_REPORT;
    item.hSubMenu = g_popup;
    item.dwTypeData = (char*)ReportStr(IDS_REPORT, "Отчёт", title, sizeof title);
    if (!InsertMenuItemA(sub, 0, TRUE, &item)) {
        DestroyMenu(g_popup);
        g_popup = 0;
    }
}

void ImageMenu()
{
    char images[3][MAX_PATH], texts[3][64];
    const char* files[3] = {"onerep.bmp", "statrep.bmp", "report.bmp"};
    for (int i = 0; i < 3; ++i)
        snprintf(images[i], sizeof images[i], "%s\\imgs\\%s", Env().folder, files[i]);
    CopyText(texts[0], sizeof texts[0], "Один объект");
    CopyText(texts[1], sizeof texts[1], "Стоянки объектов");
    ReportStr(IDS_REPORT, "Отчёт", texts[2], sizeof texts[2]);
    KMenu top, sub;
    sub.AppendMenuA(0, CMD_ONEDEVICE, texts[0], 0, images[0]);
    sub.AppendMenuA(0, CMD_STOPS, texts[1], 0, images[1]);
    top.AppendMenuA(0, 0, texts[2], &sub, images[2]);
    PluginMsg m = MakePluginMsg(PM_INSERTMENU, (UINT_PTR)&top, sizeof top);
    m.flags = 1;
    SendPluginsMessage(m);
}

// --- messages

int MsgEvents(const PluginMsg& msg, void*)
{
    ReportEvents events;
    if (!ReadReportEvents((const char*)msg.data, msg.len, &events))
        return 0;
    if (g_DlgOtch)
        g_DlgOtch->EnableBuildLater();
    ShowEventsReport(events);
    return 0;
}

int MsgReportDir(const PluginMsg& msg, void*)
{
    if (msg.data)
        CopyText((char*)msg.data, MAX_PATH, Env().options.folder);
    return 1;
}

int MsgReportFlag(const PluginMsg&, void*) { return Env().options.openExcel ? 1 : 0; }

int MsgReportRoute(const PluginMsg& msg, void*)
{
    HandRoute((void*)msg.data, true);
    return 0;
}

// The parts of a route read from the server have stopped coming: the gathered route goes to the
// hand-over, which waits for its statistics.
void GatherQuiet()
{
    AdvMarshrut* route = g_Gather ? g_Gather->Finish() : 0;
    if (route && g_HandOver)
        g_HandOver->Hand(route);
}

// A route the main program passes on (the history plug-in's reading of the asked period, part by
// part): gathered while the report waits for that device's track.
int MsgRouteAdded(const PluginMsg& msg, void*)
{
    if (!msg.data || msg.len < sizeof(PluginRouteAdded) || !g_Gather || !g_DlgOtch || !g_DlgOtch->IsOpen() ||
        !g_DlgOtch->AwaitingRoute())
        return 0;
    const PluginRouteAdded* part = (const PluginRouteAdded*)msg.data;
    const OndrelDev* dev = (const OndrelDev*)part->device;
    if (!dev || !dev->id || dev->id != g_DlgOtch->SelectedDevice())
        return 0;
    if (!g_Gather->Add(*part, Env().zone))
        return 0;
    if (g_HandOver)
        g_HandOver->Poke();
    return 0;
}

int MsgMenu(const PluginMsg& msg, void*)
{
    if (msg.data == CMD_ONEDEVICE)
        ShowParams();
    return 0;
}

constexpr plugkit::MsgRow kRows[] = {
    {PM_SHOWEVENTREPORT, MsgEvents},
    {PM_GETREPORTDIR, MsgReportDir},
    {PM_GETREPORTFLAG, MsgReportFlag},
    {PM_ROUTEADDED, MsgRouteAdded},
    {PM_REPORTMARSHRUT, MsgReportRoute},
    {PM_MENUCOMMAND, MsgMenu},
};

}  // namespace

PLUGKIT_DLLMAIN(g_module)
PLUGKIT_PLUGINPROC(g_module, kName, kRows)

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PGetNamePlugin(char* buffer)
{
    g_module.Start();
    char name[64];
    return plugkit::CopyName(buffer, ReportStr(IDS_PLUGIN, "Report", name, sizeof name));
}

// The plug-in has no window of its own.
TOLVA_PLUGIN_EXPORT void TOLVA_CALL PGetNameWin(char*) { g_module.Start(); }

TOLVA_PLUGIN_EXPORT HWND TOLVA_CALL PGetWin(void)
{
    g_module.Start();
    plugkit::FencedVoid(kName, "PGetWin", ShowParams);
    return 0;
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetHwndMain(HWND main)
{
    plugkit::SetHwndMain(g_module, kName, main, &Env().main, HOSTCALLS_TALLYBOOK, [&] {
        if (g_HandOver)
            g_HandOver->Make(Env().self, RouteReady, RouteFailed);
        ClassicMenu(main);
        ImageMenu();
    });
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetGrinwich(TIME_ZONE_INFORMATION zone)
{
    g_module.Start();
    Env().zone = zone;
    Env().zoneSet = true;
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetBase(char* records, int count)
{
    g_module.Start();
    plugkit::FencedVoid(kName, "PSetBase", [&] {
        if (g_DlgOtch)
            g_DlgOtch->SetParam((const OndrelDev*)records, count > 0 ? (unsigned)count : 0);
    });
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetAdvMarshrut(void* route)
{
    g_module.Start();
    plugkit::FencedVoid(kName, "PSetAdvMarshrut", [&] { HandRoute(route, false); });
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetAddInOpt(void* tree)
{
    g_module.Start();
    plugkit::FencedVoid(kName, "PSetAddInOpt", [&] {
        if (!tree || !g_DlgOptiReport)
            return;
        if (!g_DlgOptiReport->m_hWnd && !g_DlgOptiReport->Make(Env().self, Env().main))
            return;
        char ini[MAX_PATH] = "", models[MAX_PATH] = "", name[64];
        OptionsIni(ini, sizeof ini);
        PluginPath(ReportStr(IDS_MODELS, "models.txt", name, sizeof name), models, sizeof models);
        g_DlgOptiReport->SetFiles(ini, models, Env().folder);
        g_DlgOptiReport->Fill(&Env().options);
        char title[64];
        ((Interface*)tree)->AddPage(0, ReportStr(IDS_REPORT, "Отчёт", title, sizeof title), g_DlgOptiReport->m_hWnd, 0);
    });
}

static_assert(std::is_same<decltype(&PSetAddInOpt), PFN_PSetAddInOpt>::value, "the export's type");
static_assert(std::is_same<decltype(&PSetAdvMarshrut), PFN_PSetAdvMarshrut>::value, "the export's type");
static_assert(std::is_same<decltype(&PSetBase), PFN_PSetBase>::value, "the export's type");
static_assert(std::is_same<decltype(&PGetWin), PFN_PGetWin>::value, "the export's type");
static_assert(std::is_same<decltype(&PSetGrinwich), PFN_PSetGrinwich>::value, "the export's type");
