// The tile map plug-in: "Карта с сервера", a raster map window fed by the map server. Its life
// (start at the host's first call, stop at unload), its exports, its menu entries, its options
// page and the plug-in messages it answers; the server link, the cache, the window and the page
// are in core/.
//
// Threads: exports and PluginProc run on the host's thread (PSetParamServerNet on its hand-over
// thread, which only copies the parameters and starts the connection thread); the server link
// posts tiles and texts to the window.
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <new>

#include "DlgOptiServMap.h"
#include "HostCalls.h"
#include "MapSrvWnd.h"
#include "PlugEntry.h"
#include "PlugTable.h"
#include "ReserveMemory.h"
#include "TCPmap.h"
#include "TileImage.h"
#include "TileSettings.h"
#include "ZorbHelpers.h"
#include "kmenu.h"
#include "plugin.h"
#include "shifr.h"

namespace {

void Load();
void Unload();
plugkit::Module g_module(Load, Unload);
const char kName[] = "tilesource";
const char kTitle[] = "Карта с сервера";
// Copies of the plug-in loaded by one host count themselves on its main window.
const char kCopiesProp[] = "TolvaranTileCopies";
const unsigned kFirstCommand = 10001;
const unsigned kLastCommand = 10049;

ServMapParam g_param;
char g_ini[MAX_PATH];
char g_folder[MAX_PATH];
HWND g_main = 0;
int g_copy = -1;   // n: 0 for the first copy the host loads, 1 for the second ...
TCPmap* g_TCPmap = 0;
MapSrvWnd* g_MapWnd = 0;
DlgOptiServMap* g_DlgOptiMap = 0;
HCURSOR g_savedCursor = 0;
bool g_cursorSaved = false;
unsigned char g_key[TILECACHE_KEY_LENGTH];
bool g_codec = false;
WSADATA g_wsa;
bool g_winsock = false;

// The copy's two menu commands (tracking, analysis): a pair of its own for every copy, 0 when
// the plug-in range has no room left for it.
unsigned TrackingCommand()
{
    unsigned c = kFirstCommand + 2u * (unsigned)(g_copy < 0 ? 0 : g_copy);
    return c + 1 <= kLastCommand ? c : 0;
}

unsigned AnalysisCommand()
{
    unsigned c = TrackingCommand();
    return c ? c + 1 : 0;
}

// "Карта с сервера", or "Карта с сервера (n)" for the copies after the first.
void CopyTitle(char* out, size_t size)
{
    if (g_copy > 0)
        snprintf(out, size, "%s (%d)", kTitle, g_copy);
    else
        CopyText(out, size, kTitle);
}

void SaveSettings()
{
    DlgOptiServMap::SaveParam(g_ini, g_param, g_key, TILECACHE_KEY_LENGTH);
}

void LoadSettings()
{
    if (g_DlgOptiMap && g_DlgOptiMap->m_hWnd)
        g_DlgOptiMap->Fill();
    // The scrambling key of stored and scrambled tiles is the program's key setting.
    ShifrKeySetting(g_ini, TILESET_SECTION, "TileKey", kShifrMainKeyDefault, TILECACHE_KEY_LENGTH, g_key, sizeof g_key);
    TilePasswordForm form = DlgOptiServMap::LoadParam(g_ini, &g_param, g_key, TILECACHE_KEY_LENGTH);
    if (form == TILEPASS_PLAIN || form == TILEPASS_SCRAMBLED)
        SaveSettings();   // a password found in the clear or only scrambled is stored protected now
    if (g_MapWnd) {
        g_MapWnd->SetCacheSize(g_param.cacheSize);
        g_MapWnd->SetTypeOnly(g_param.kind, g_param.provider, g_param.view);
    }
    if (!g_param.sameConnection && g_TCPmap)
        g_TCPmap->SetTarget(g_param.server, g_param.port, g_param.user, g_param.password);
}

void SetMapType(int kind, unsigned char provider, unsigned char view)
{
    g_param.kind = kind;
    g_param.provider = provider;
    g_param.view = view;
    SaveSettings();
    if (g_MapWnd)
        g_MapWnd->SetTypeOnly(kind, provider, view);
}

void Load()
{
    GetModuleFileNameA(g_module.Self(), g_ini, sizeof g_ini);
    CopyText(g_folder, sizeof g_folder, g_ini);
    char* slash = strrchr(g_folder, '\\');
    if (slash)
        *slash = 0;
    char* dot = strrchr(g_ini, '.');
    if (dot && strlen(dot) == 4)
        strcpy(dot + 1, "ini");
    char logs[MAX_PATH];
    snprintf(logs, sizeof logs, "%s\\logs", g_folder);
    SetLogDir(logs);
    ModuleLogsInit(5000000, "srvmap_mem.log", 600000, "srvmap_gdi.log", 100000);
    g_codec = TileCodecStart();
    g_TCPmap = new (std::nothrow) TCPmap();
    LoadSettings();
    g_winsock = WSAStartup(MAKEWORD(2, 2), &g_wsa) == 0;
}

void Unload()
{
    delete g_TCPmap;
    g_TCPmap = 0;
    if (g_MapWnd && g_MapWnd->m_hWnd)
        DestroyWindow(g_MapWnd->m_hWnd);
    delete g_MapWnd;
    g_MapWnd = 0;
    if (g_DlgOptiMap && g_DlgOptiMap->m_hWnd)
        DestroyWindow(g_DlgOptiMap->m_hWnd);
    delete g_DlgOptiMap;
    g_DlgOptiMap = 0;
    if (g_codec)
        TileCodecStop();
    if (g_winsock)
        WSACleanup();
    ModuleLogsFree();
}

// ---- the options page ------------------------------------------------------------------------

void PageAccepted(bool reconnect)
{
    LoadSettings();
    if (reconnect && g_TCPmap)
        g_TCPmap->StartConnect();
}

// The page's "Очистить": the files of every provider and view go; an open window forgets its
// tiles and asks for those in view again.
void ClearAllCaches()
{
    if (g_MapWnd) {
        g_MapWnd->Cache().ClearAll();
        g_MapWnd->ClearCache();
        return;
    }
    TileCache cache;
    cache.SetFolder(g_folder);
    cache.ClearAll();
}

// The page, made on first need as a hidden child of the main window.
HWND OptionsPage()
{
    if (!g_DlgOptiMap) {
        g_DlgOptiMap = new (std::nothrow) DlgOptiServMap();
        if (!g_DlgOptiMap)
            return 0;
        g_DlgOptiMap->SetAccepted(PageAccepted);
        g_DlgOptiMap->SetClearer(ClearAllCaches);
    }
    g_DlgOptiMap->SetFile(g_ini, g_key, TILECACHE_KEY_LENGTH);
    if (!g_DlgOptiMap->m_hWnd || !IsWindow(g_DlgOptiMap->m_hWnd)) {
        g_DlgOptiMap->m_hWnd = 0;
        g_DlgOptiMap->CreateDlg(g_module.Self(), g_main, IDD_OPTISERVMAP);
    } else {
        g_DlgOptiMap->Fill();
    }
    return g_DlgOptiMap->m_hWnd;
}

// The window's "Параметры": the host opens its settings dialog on this page.
void OpenDlpProperties()
{
    HWND page = OptionsPage();
    if (!page)
        return;
    unsigned char list[5] = {2, 0, 0, 0, 0};
    PluginMsg m = MakePluginMsg(PM_OPENDEVPROP, (UINT_PTR)list, sizeof list);
    UINT_PTR word3 = (UINT_PTR)page;
    memcpy(m.name, &word3, sizeof word3);
    SendPluginsMessage(m);
}

// ---- the window ------------------------------------------------------------------------------

void SendOverlay(const MapOverlayRecord& o)
{
    SendPluginsMessage(MakePluginMsg(PM_PREDRAWMAP, (UINT_PTR)&o, sizeof o));
}

int SendClick(const PluginMouseRecord& r)
{
    return SendPluginsMessage(MakePluginMsg(PM_SETCLICKMAP, (UINT_PTR)&r, sizeof r));
}

// The window's tile request, with the window's own provider and view, on the one map server link.
bool RequestMapImage(int scale, long column, long row, unsigned char provider, unsigned char view, bool forced)
{
    return g_TCPmap && g_TCPmap->GetMapImage(scale, column, row, provider, view, forced);
}

bool MakeWindowObject()
{
    g_MapWnd = new (std::nothrow) MapSrvWnd();
    if (!g_MapWnd)
        return false;
    g_MapWnd->Cache().SetFolder(g_folder);
    g_MapWnd->Cache().SetKey(g_key, TILECACHE_KEY_LENGTH);
    g_MapWnd->SetImageFolder(g_folder);
    g_MapWnd->SetCopyNumber(g_copy > 0 ? g_copy : 0);
    g_MapWnd->SetCacheSize(g_param.cacheSize);
    g_MapWnd->SetRequester(RequestMapImage);
    g_MapWnd->SetOverlaySender(SendOverlay);
    g_MapWnd->SetClickSender(SendClick);
    g_MapWnd->SetTypeChooser(SetMapType);
    g_MapWnd->SetOptionsOpener(OpenDlpProperties);
    g_MapWnd->SetOnCreated([](HWND w) {
        if (g_TCPmap)
            g_TCPmap->SetWindow(w);
    });
    g_MapWnd->SetTypeOnly(g_param.kind, g_param.provider, g_param.view);
    g_MapWnd->SetView(g_param.scale, g_param.lat, g_param.lon);
    return true;
}

void OpenWndMap(int kind)
{
    if (!g_MapWnd && !MakeWindowObject())
        return;
    if (!g_MapWnd->m_hWnd)
        g_MapWnd->CreateMapWnd(g_module.Self(), g_main, kind, g_param.provider, g_param.view);
    else
        g_MapWnd->SetTypeOnly(kind, g_param.provider, g_param.view);
    if (g_TCPmap)
        g_TCPmap->SetWindow(g_MapWnd->m_hWnd);
}

HWND GetWin()
{
    OpenWndMap(g_param.kind);
    return g_MapWnd ? g_MapWnd->m_hWnd : 0;
}

// ---- the menu --------------------------------------------------------------------------------

// This copy's number among the copies on the main window, taken once.
void CountCopy(HWND main)
{
    if (g_copy >= 0 || !main)
        return;
    g_copy = (int)(INT_PTR)GetPropA(main, kCopiesProp);
    SetPropA(main, kCopiesProp, (HANDLE)(INT_PTR)(g_copy + 1));
}

void InsertMenus()
{
    unsigned tracking = TrackingCommand();
    if (!tracking)
        return;
    char title[64], image[3][MAX_PATH], text[3][64];
    CopyTitle(title, sizeof title);
    const char* names[3] = {"plansrv.bmp", "tracking.bmp", "analysis.bmp"};
    for (int i = 0; i < 3; ++i)
        snprintf(image[i], sizeof image[i], "%s\\imgs\\%s", g_folder, names[i]);
    CopyText(text[0], sizeof text[0], title);
    CopyText(text[1], sizeof text[1], "Слежение");
    CopyText(text[2], sizeof text[2], "Анализирование");
    KMenu top, sub;
    sub.AppendMenuA(0, tracking, text[1], 0, image[1]);
    sub.AppendMenuA(0, AnalysisCommand(), text[2], 0, image[2]);
    top.AppendMenuA(0, 0, text[0], &sub, image[0]);
    PluginMsg m = MakePluginMsg(PM_INSERTMENU, (UINT_PTR)&top, sizeof top);
    m.flags = 0;   // the first menu of the host's menu bar
    SendPluginsMessage(m);
}

// ---- messages --------------------------------------------------------------------------------

int MsgGetWin(const PluginMsg&, void*)
{
    return (int)(INT_PTR)GetWin();
}

int MsgSetMapCursor(const PluginMsg& msg, void*)
{
    if ((msg.flags & 0xFF) != 1 || !g_MapWnd || !g_MapWnd->m_hWnd)
        return 0;
    HWND w = g_MapWnd->m_hWnd;
    if (msg.data) {
        if (!g_cursorSaved) {
            g_savedCursor = (HCURSOR)GetClassLongPtrA(w, GCLP_HCURSOR);
            g_cursorSaved = true;
        }
        SetClassLongPtrA(w, GCLP_HCURSOR, (LONG_PTR)msg.data);
    } else if (g_cursorSaved) {
        SetClassLongPtrA(w, GCLP_HCURSOR, (LONG_PTR)g_savedCursor);
        g_cursorSaved = false;
        g_savedCursor = 0;
    }
    return 0;
}

int MsgRedrawMaps(const PluginMsg&, void*)
{
    if (g_MapWnd && g_MapWnd->m_hWnd)
        PostMessageA(g_MapWnd->m_hWnd, SMW_REDRAWSOON, 0, 0);
    return 0;
}

int MsgCenterMaps(const PluginMsg& msg, void*)
{
    float ll[2];
    if (!msg.data || !g_MapWnd || !g_MapWnd->m_hWnd)
        return 0;
    memcpy(ll, (const void*)msg.data, sizeof ll);
    if (ll[0] == 0 || ll[1] == 0)
        return 0;
    g_MapWnd->SetCenter(ll[0], ll[1]);
    PostMessageA(g_MapWnd->m_hWnd, SMW_REDRAWSOON, 0, 0);
    return 0;
}

int MsgMenuCommand(const PluginMsg& msg, void*)
{
    unsigned command = (unsigned)msg.data;
    if (!TrackingCommand() || (command != TrackingCommand() && command != AnalysisCommand()))
        return 0;   // another plug-in's command
    int kind = command == TrackingCommand() ? 3 : 1;
    if (g_MapWnd && g_MapWnd->m_hWnd) {
        g_MapWnd->SetTypeOnly(kind, g_MapWnd->Provider(), g_MapWnd->View());
        g_param.kind = kind;
        SaveSettings();
        return 0;
    }
    OpenWndMap(kind);
    if (!g_MapWnd)
        return 0;
    SendPluginsMessage(MakePluginMsg(PM_REGISTERWND, (UINT_PTR)g_MapWnd->m_hWnd));
    return 1;
}

constexpr plugkit::MsgRow kRows[] = {
    {PM_GETWIN, MsgGetWin},
    {PM_SETMAPCURSOR, MsgSetMapCursor},
    {PM_REDRAWMAPS, MsgRedrawMaps},
    {PM_CENTERMAPS, MsgCenterMaps},
    {PM_MENUCOMMAND, MsgMenuCommand},
};

}  // namespace

PLUGKIT_DLLMAIN(g_module)

PLUGKIT_PLUGINPROC(g_module, kName, kRows)

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetHwndMain(HWND main)
{
    plugkit::SetHwndMain(g_module, kName, main, &g_main, HOSTCALL_SEND, [&] {
        CountCopy(main);
        if (main)
            InsertMenus();
    });
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PSetParamServerNet(const char* address, int port, const char* password,
                                                      const char* user)
{
    g_module.Start();
    return plugkit::Fenced(kName, "PSetParamServerNet", -1, 0, [&] {
        if (!g_TCPmap)
            return 0;
        if (g_param.sameConnection)
            g_TCPmap->SetTarget(address, (unsigned short)port, user, password);
        else
            g_TCPmap->SetTarget(g_param.server, g_param.port, g_param.user, g_param.password);
        return g_TCPmap->StartConnect();
    });
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetAddInOpt(void* tree)
{
    g_module.Start();
    plugkit::FencedVoid(kName, "PSetAddInOpt", [&] {
        HWND page = tree ? OptionsPage() : 0;
        if (!page)
            return;
        char title[64];
        CopyTitle(title, sizeof title);
        ((Interface*)tree)->AddPage(0, title, page, 0);
    });
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetPreExit()
{
    g_module.Start();
    plugkit::FencedVoid(kName, "PSetPreExit", [&] {
        if (g_TCPmap) {
            g_TCPmap->SetWindow(0);
            g_TCPmap->Close();
        }
        if (!g_MapWnd)
            return;
        g_param.scale = g_MapWnd->Scale();
        g_param.lat = g_MapWnd->CenterLat();
        g_param.lon = g_MapWnd->CenterLon();
        SaveSettings();
    });
}

TOLVA_PLUGIN_EXPORT HWND TOLVA_CALL PPGetWin()
{
    g_module.Start();
    return plugkit::Fenced(kName, "PPGetWin", -1, (HWND)0, [&] { return GetWin(); });
}
