// The tile map plug-in: "Карта с сервера", a raster map window fed by the map server. Its life
// (start at the host's first call, stop at unload), its exports and the plug-in messages it
// answers; the server link, the cache and the window are in core/.
//
// Threads: exports and PluginProc run on the host's thread (PSetParamServerNet on its hand-over
// thread, which only copies the parameters and starts the connection thread); the server link
// posts tiles and texts to the window.
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <new>

#include "HostCalls.h"
#include "MapSrvWnd.h"
#include "PlugTable.h"
#include "TCPmap.h"
#include "TileImage.h"
#include "ZorbHelpers.h"
#include "plugin.h"
#include "secretstore.h"
#include "shifr.h"

namespace {

void Load();
void Unload();
plugkit::Module g_module(Load, Unload);
const char kName[] = "tilesource";
const char kSection[] = "main";

struct ServMapParam {
    int sameConnection;
    char server[128];
    unsigned short port;
    char user[128];
    char password[128];
    int cacheSize;
    int kind;
    int scale;
    float lat;
    float lon;
    unsigned char provider;
    unsigned char view;
};

ServMapParam g_param;
char g_ini[MAX_PATH];
char g_folder[MAX_PATH];
HWND g_main = 0;
TCPmap* g_TCPmap = 0;
MapSrvWnd* g_MapWnd = 0;
unsigned char g_key[TILECACHE_KEY_LENGTH];
bool g_codec = false;

int IniInt(const char* key, int def)
{
    return (int)GetPrivateProfileIntA(kSection, key, def, g_ini);
}

float IniFloat(const char* key, float def)
{
    char text[64];
    GetPrivateProfileStringA(kSection, key, "", text, sizeof text, g_ini);
    return text[0] ? (float)atof(text) : def;
}

void LoadSettings()
{
    ServMapParam& p = g_param;
    memset(&p, 0, sizeof p);
    p.sameConnection = IniInt("msrv", 0) != 0;
    GetPrivateProfileStringA(kSection, "adr", "127.0.0.1", p.server, sizeof p.server, g_ini);
    p.port = (unsigned short)IniInt("port", TCPMAP_PORT);
    GetPrivateProfileStringA(kSection, "user", "", p.user, sizeof p.user, g_ini);
    // The password is kept protected; a plain value (written by hand) is read as it stands.
    if (ReadSecretStruct(g_ini, kSection, "pass", p.password, sizeof p.password - 1) != kSecretProtected)
        GetPrivateProfileStringA(kSection, "pass", "", p.password, sizeof p.password, g_ini);
    p.password[sizeof p.password - 1] = 0;
    p.cacheSize = IniInt("sizeimj", 50);
    p.kind = IniInt("type", 3);
    p.scale = IniInt("scale", 11);
    p.lat = IniFloat("lat", 59.478966f);
    p.lon = IniFloat("lon", 31.201172f);
    p.provider = (unsigned char)IniInt("typemap", 1);
    p.view = (unsigned char)IniInt("viewmap", 0);
    if (p.provider > 6)
        p.provider = 0;
    if (p.view > 2)
        p.view = 0;
    // The scrambling key of stored and scrambled tiles is the program's key setting.
    ShifrKeySetting(g_ini, kSection, "TileKey", kShifrMainKeyDefault, TILECACHE_KEY_LENGTH, g_key, sizeof g_key);
}

void SaveView()
{
    if (!g_MapWnd)
        return;
    char text[64];
    snprintf(text, sizeof text, "%d", g_MapWnd->Scale());
    WritePrivateProfileStringA(kSection, "scale", text, g_ini);
    snprintf(text, sizeof text, "%f", g_MapWnd->CenterLat());
    WritePrivateProfileStringA(kSection, "lat", text, g_ini);
    snprintf(text, sizeof text, "%f", g_MapWnd->CenterLon());
    WritePrivateProfileStringA(kSection, "lon", text, g_ini);
    snprintf(text, sizeof text, "%d", g_MapWnd->Kind());
    WritePrivateProfileStringA(kSection, "type", text, g_ini);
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
    g_codec = TileCodecStart();
    LoadSettings();
    g_TCPmap = new (std::nothrow) TCPmap();
}

void Unload()
{
    delete g_TCPmap;
    g_TCPmap = 0;
    if (g_MapWnd && g_MapWnd->m_hWnd)
        DestroyWindow(g_MapWnd->m_hWnd);
    delete g_MapWnd;
    g_MapWnd = 0;
    if (g_codec)
        TileCodecStop();
}

void SendOverlay(const MapOverlayRecord& o)
{
    PluginMsg m;
    memset(&m, 0, sizeof m);
    m.msg = PM_PREDRAWMAP;
    m.data = (UINT_PTR)&o;
    m.len = sizeof o;
    SendPluginsMessage(m);
}

void OpenWndMap(int kind)
{
    if (!g_MapWnd) {
        g_MapWnd = new (std::nothrow) MapSrvWnd();
        if (!g_MapWnd)
            return;
        g_MapWnd->Cache().SetFolder(g_folder);
        g_MapWnd->Cache().SetKey(g_key, TILECACHE_KEY_LENGTH);
        g_MapWnd->SetCacheSize(g_param.cacheSize);
        g_MapWnd->SetRequester([](int s, long c, long r, unsigned char p, unsigned char v, bool f) {
            return g_TCPmap && g_TCPmap->GetMapImage(s, c, r, p, v, f);
        });
        g_MapWnd->SetOverlaySender(SendOverlay);
        g_MapWnd->SetTypeOnly(g_param.kind, g_param.provider, g_param.view);
        g_MapWnd->SetView(g_param.scale, g_param.lat, g_param.lon);
    }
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

int MsgGetWin(const PluginMsg&, void*)
{
    return (int)(INT_PTR)GetWin();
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
    int kind = msg.data == 10001 ? 3 : (msg.data == 10002 ? 1 : 0);
    if (!kind)
        return 0;
    if (g_MapWnd && g_MapWnd->m_hWnd) {
        g_MapWnd->SetTypeOnly(kind, g_MapWnd->Provider(), g_MapWnd->View());
        g_param.kind = kind;
        SaveView();
        return 0;
    }
    OpenWndMap(kind);
    if (g_MapWnd && g_MapWnd->m_hWnd) {
        PluginMsg m;
        memset(&m, 0, sizeof m);
        m.msg = PM_REGISTERWND;
        m.data = (UINT_PTR)g_MapWnd->m_hWnd;
        SendPluginsMessage(m);
    }
    return 1;
}

constexpr plugkit::MsgRow kRows[] = {
    {PM_GETWIN, MsgGetWin},
    {PM_REDRAWMAPS, MsgRedrawMaps},
    {PM_CENTERMAPS, MsgCenterMaps},
    {PM_MENUCOMMAND, MsgMenuCommand},
};
static_assert(plugkit::RowsSorted(kRows), "the rows are looked up by binary search");

}  // namespace

PLUGKIT_DLLMAIN(g_module)

PLUGKIT_PLUGINPROC(g_module, kName, kRows)

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetHwndMain(HWND main)
{
    g_module.Start();
    plugkit::FencedVoid(kName, "PSetHwndMain", [&] {
        g_main = main;
        BindHostCalls(0, main, HOSTCALL_SEND);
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

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetPreExit()
{
    g_module.Start();
    plugkit::FencedVoid(kName, "PSetPreExit", [&] {
        if (g_TCPmap) {
            g_TCPmap->SetWindow(0);
            g_TCPmap->Close();
        }
        SaveView();
    });
}

TOLVA_PLUGIN_EXPORT HWND TOLVA_CALL PPGetWin()
{
    g_module.Start();
    return plugkit::Fenced(kName, "PPGetWin", -1, (HWND)0, [&] { return GetWin(); });
}
