// Library start-up and the style setting shared by every window of the process.
#include "ZorbStyle.h"

#include "DebugLog.h"
#include "ReserveMemory.h"
#include "ZorbHelpers.h"

#include <commctrl.h>
#include <gdiplus.h>
#include <stdio.h>
#include <stdlib.h>

namespace {

HINSTANCE g_Instance = 0;
unsigned g_StyleInForce = 0;
ULONG_PTR g_GdiplusToken = 0;
volatile LONG g_ServicesState = 0;  // 0 not started, 1 starting, 2 started

void StyleIniPath(char* out) { GetIniPath(out, g_Instance, "zorb"); }

unsigned ReadStoredStyle()
{
    char path[MAX_PATH];
    StyleIniPath(path);
    char value[32];
    GetPrivateProfileStringA("Style", "stylectrl", "0", value, sizeof(value), path);
    return (unsigned)strtoul(value, 0, 10);
}

BOOL LibraryInit(HINSTANCE instance)
{
    g_Instance = instance;
    g_StyleInForce = ReadStoredStyle();
    if (g_StyleInForce & ZSTYLE_CUSTOM)
        InstallScrollNotify();
    char dir[MAX_PATH];
    char logs[MAX_PATH + 8];
    GetModuleDir(dir, 0);
    _snprintf(logs, sizeof(logs), "%s\\logs", dir);
    logs[sizeof(logs) - 1] = 0;
    SetLogDir(logs);
    ModuleLogsInit(40000000, "zorb_mem.log", 600000, "zorb_gdi.log", 100000);
    // GDI+ and the common controls start on first use (ZorbStartServices): neither may be
    // started under the loader lock, which DllMain holds.
    return TRUE;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        DisableThreadLibraryCalls(instance);
        return LibraryInit(instance);
    case DLL_PROCESS_DETACH:
        // The scroll notification and GDI+ stay: other modules may still be running code.
        ModuleLogsFree();
        return TRUE;
    default:
        return TRUE;
    }
}

void ZorbStartServices()
{
    if (g_ServicesState == 2)
        return;
    if (InterlockedCompareExchange(&g_ServicesState, 1, 0) != 0) {
        while (g_ServicesState != 2)
            Sleep(1);
        return;
    }
    Gdiplus::GdiplusStartupInput input;  // version 1, no debug callback, nothing suppressed
    Gdiplus::GdiplusStartup(&g_GdiplusToken, &input, 0);
    InitCommonControls();
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    InterlockedExchange(&g_ServicesState, 2);
}

bool IsStyleCtrl(unsigned bits) { return (g_StyleInForce & bits) == bits; }

unsigned GetStyleInForce() { return g_StyleInForce; }

HINSTANCE GetZorbInstance() { return g_Instance; }

unsigned StoredStyleFor(unsigned value, unsigned)
{
    // Only the two offered values are stored; asking for the look already in force keeps it.
    return value <= 1 ? value : 0;
}

extern "C" int GetStyleCtrl() { return (int)ReadStoredStyle(); }

extern "C" int SetStyleCtrl(unsigned int value)
{
    char path[MAX_PATH];
    StyleIniPath(path);
    char text[16];
    sprintf(text, "%lu", (unsigned long)StoredStyleFor(value, g_StyleInForce));
    WritePrivateProfileStringA("Style", "stylectrl", text, path);
    MessageBoxA(0, "Для смены стиля,необходимо перезапустить приложение.", "Предупреждение",
                MB_OK | MB_ICONINFORMATION);
    return (int)g_StyleInForce;
}
