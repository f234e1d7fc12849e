// The update plug-in "UpDataClient": keeps the installed system current along two roads, the
// HTTP check of the update hosts at each start (ThreadUpdate) and the data server's release
// (TCPUpDate, which hands the files to the update program). It has no window; its settings
// page sets the update mode, kept in UpDataClient.ini beside the library.
//
// Threads: the exports run on the host's window thread (PSetParamServerNet on its hand-over
// thread); each road runs on threads of its own.
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <new>
#include <type_traits>

#include "DlgOptiSlej.h"
#include "Helpers.h"
#include "HostCalls.h"
#include "PlugEntry.h"
#include "PlugTable.h"
#include "ReserveMemory.h"
#include "TCPUpDate.h"
#include "ThreadUpdate.h"
#include "ZorbHelpers.h"
#include "ktooltip.h"
#include "plugin.h"
#include "renewerres.h"

namespace {

void Load();
void Unload();
plugkit::Module g_module(Load, Unload);
const char kName[] = "renewer";

LoadStr* g_strings = 0;
TCPUpDate* g_link = 0;
DlgOptiSlej* g_page = 0;
volatile int* g_ParamUpDate = 0;
ThreadUpdate* g_check = 0;
HWND g_main = 0;
char g_ini[MAX_PATH] = "";
char g_caption[64] = "";
char g_help[256] = "";
char g_modeName[64] = "";
char g_modeHelp[256] = "";
char g_atStart[64] = "";
char g_off[64] = "";

const char* Str(unsigned id, char* buffer, int size)
{
    buffer[0] = 0;
    if (!g_strings || !g_strings->LoadStringA(id, buffer, size))
        LoadStringA(g_module.Self(), id, buffer, size);
    return buffer;
}

void ModeChanged(int mode)
{
    if (g_link)
        g_link->Start(0, 0, 0, 0, g_main, mode);
}

void Load()
{
    char folder[MAX_PATH] = "";
    GetModuleDir(folder, 0);
    char logs[MAX_PATH];
    snprintf(logs, sizeof logs, "%s\\logs", folder);
    SetLogDir(logs);
    ModuleLogsInit(7000000, "renewer_mem.log", 600000, "renewer_gdi.log", 100000);
    g_strings = new (std::nothrow) LoadStr(g_module.Self(), "helpstr.txt");
    if (g_strings)
        snprintf(g_strings->m_szFolder, sizeof g_strings->m_szFolder, "%s\\", folder);
    char name[64];
    char file[80];
    snprintf(file, sizeof file, "%s.ini", Str(IDS_RENEWER_NAME, name, sizeof name));
    if (!ModuleFolderPath(g_module.Self(), file, g_ini, sizeof g_ini))
        g_ini[0] = 0;
    g_link = new (std::nothrow) TCPUpDate();
    g_ParamUpDate = new (std::nothrow) int(UPDATE_MODE_OFF);
    DlgOptiSlej::Texts texts = {Str(IDS_RENEWER_PAGE, g_caption, sizeof g_caption),
                                Str(IDS_RENEWER_PAGEHELP, g_help, sizeof g_help),
                                Str(IDS_RENEWER_MODE, g_modeName, sizeof g_modeName),
                                Str(IDS_RENEWER_MODEHELP, g_modeHelp, sizeof g_modeHelp),
                                Str(IDS_RENEWER_ATSTART, g_atStart, sizeof g_atStart),
                                Str(IDS_RENEWER_OFF, g_off, sizeof g_off)};
    if (g_ParamUpDate)
        g_page = new (std::nothrow) DlgOptiSlej(texts, g_ParamUpDate, g_ini, ModeChanged);
    g_check = new (std::nothrow) ThreadUpdate();
    UpdateSettings settings = ReadUpdateSettings(g_ini);
    if (g_ParamUpDate)
        *g_ParamUpDate = settings.mode;
    if (g_check)
        g_check->Configure(g_module.Self(), settings, g_ini, g_ParamUpDate);
}

void Unload()
{
    delete g_strings;
    g_strings = 0;
    delete g_link;
    g_link = 0;
    delete g_page;
    g_page = 0;
    delete g_check;
    g_check = 0;
    delete g_ParamUpDate;
    g_ParamUpDate = 0;
    ModuleLogsFree();
}

int Mode() { return g_ParamUpDate ? *g_ParamUpDate : UPDATE_MODE_OFF; }

void SetMain(HWND main)
{
    g_main = main;
    if (!g_check || Mode() == UPDATE_MODE_OFF)
        return;
    g_check->SetMainWindow(main);
    g_check->StartPass();
}

void AddOptionPage(void* tree)
{
    if (!tree || !g_page)
        return;
    if (!g_page->m_hWnd && !g_page->Make(g_module.Self(), g_main))
        return;
    g_page->Fill();
    ((Interface*)tree)->AddPage(0, g_caption, g_page->m_hWnd, 0);
}

}  // namespace

PLUGKIT_DLLMAIN(g_module)
PLUGKIT_GETNAMEPLUGIN(g_module, "UpDataClient")

TOLVA_PLUGIN_EXPORT HWND TOLVA_CALL PGetWin()
{
    g_module.Start();
    return 0;
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetHwndMain(HWND main)
{
    plugkit::SetHwndMain(g_module, kName, main, 0,
                         HOSTCALL_GEOINSCREEN | HOSTCALL_REDRAW | HOSTCALL_SCREENINGEO | HOSTCALL_DISTANCE | HOSTCALL_CENTER,
                         [&] { SetMain(main); });
}

// The data road's server and login are the main program's server settings; with a main window
// held, the HTTP check runs again as after PSetHwndMain.
TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetParamServerNet(const char* address, int port, const char* password,
                                                       const char* user)
{
    g_module.Start();
    plugkit::Fenced(kName, "PSetParamServerNet", -1, 0, [&] {
        if (g_link && Mode() != UPDATE_MODE_OFF)
            g_link->Start(address ? address : "", (unsigned short)port, user ? user : "", password ? password : "",
                          g_main, Mode());
        if (!g_main)
            return 0;
        SetMain(g_main);
        return 1;
    });
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetPreExit()
{
    g_module.Start();
    plugkit::FencedVoid(kName, "PSetPreExit", [&] {
        if (g_link)
            g_link->Stop();
        if (g_check)
            g_check->Stop(10000);
    });
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetAddInOpt(void* tree)
{
    g_module.Start();
    plugkit::FencedVoid(kName, "PSetAddInOpt", [&] { AddOptionPage(tree); });
}
static_assert(std::is_same<decltype(&PSetAddInOpt), PFN_PSetAddInOpt>::value, "the update plug-in's export");
static_assert(std::is_same<decltype(&PSetParamServerNet), PFN_PSetParamServerNet>::value, "the update plug-in's export");

// For the tests and the options: the two roads as they stand.
TOLVA_PLUGIN_EXPORT int TOLVA_CALL RenewerState(int what)
{
    g_module.Start();
    switch (what) {
    case 0: return Mode();
    case 1: return g_check ? g_check->LastResult() : -1;
    case 2: return g_link ? g_link->SetState() : -1;
    case 3: return g_link ? (int)g_link->Passes() : -1;
    case 4: return g_check && g_check->IsRunning() ? 1 : 0;
    default: return -1;
    }
}
