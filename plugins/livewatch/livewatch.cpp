// The online plug-in's library entry points: binds the host's callbacks when it is given the
// main window, keeps one online client and closes it at exit.
#include <winsock2.h>
#include <windows.h>

#include "TCPClient.h"
#include "plugin.h"

namespace {

PluginHostCallbacks g_host;
TCPClient* g_client = 0;

TCPClient* Client()
{
    if (!g_client)
        g_client = new (std::nothrow) TCPClient();
    return g_client;
}

void SetMain(HWND main)
{
    g_host.Bind(main);
    if (TCPClient* c = Client())
        c->SetHost(g_host);
}

}  // namespace

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetHwndMain(HWND main)
{
    SetMain(main);
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetPreExit(void)
{
    if (g_client) {
        g_client->Close();
        delete g_client;
        g_client = 0;
    }
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PluginProc(PluginMsg msg, void*)
{
    switch (msg.msg) {
    case PM_SETHWNDMAIN:
        if (msg.data)
            SetMain((HWND)msg.data);
        return 1;
    case PM_REQALLCUR:
        if (g_client)
            return g_client->SendCmd("get_all_cur on;") ? 1 : 0;
        return 0;
    default:
        return 0;
    }
}
