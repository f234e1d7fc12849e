// A plug-in for host tests. One source, built into several libraries that differ in the entry
// points they export (TP_PROC: PluginProc, TP_NAMED: the named entry points, TP_COUNT:
// PGetCountLoad and PSetIdPlug). Every call it receives is appended as one line to the journal
// file named by the environment variable TOLVA_TP_JOURNAL; the line starts with the library's
// name (TP_NAME). What it answers comes from the environment variable TOLVA_TP_<NAME> (upper
// case), a list of "key=value" separated by ';', read again at every call:
//   count=N        PGetCountLoad answers N (default 1)
//   a<id>=V        PluginProc answers V to message id (defaults: 52 -> 1, 251 -> window, else 0)
//   throw=<id>     PluginProc throws a C++ exception on that message
//   crash=<id>     PluginProc writes through a null pointer on that message
//   syscrash=<id>  the same inside a system library (msvcrt's memset)
//   probe=<id>     calls system functions that handle a bad address themselves
//   send<id>=<m>   on message id, send message m through the host's send callback
//   post<id>=<m>   on message id, post message m (word 1 = the text "post<m>", word 2 = its length + 1)
//   pump<id>=<m>   on message id, run a message loop until message m arrived (at most 5 s)
//   crashserver=1  PSetParamServerNet crashes after writing its line
//   refusemain=1   refuse PM_SETHWNDMAIN only when it carries the main window
//   hold=<ms>      PSetParamServerNet and message 40 wait until the file named by
//                  TOLVA_TP_RELEASE exists (at most ms)
//   kind=K         answer to PM_GETPLUGINKIND; name=TEXT caption for PGetNameWin / PM_GETNAMEWIN
//   window=1       PGetWin makes (once) a pop-up window of the library's own, captioned with name
// The names of the host callbacks it binds come from TOLVA_TP_SEND and TOLVA_TP_POST
// (default XSendPluginsMessage and XPostPluginsMessage).
// Messages 60000 and above carry a payload in word 1: the journal shows its bytes.
#include "plugin.h"
#include "plugconf.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <stdexcept>

#ifndef TP_NAME
#error TP_NAME names the library
#endif
#define TP_STR2(x) #x
#define TP_STR(x) TP_STR2(x)

namespace {

const char* kName = TP_STR(TP_NAME);
[[maybe_unused]] int g_Id = 0;  // the last id given with PSetIdPlug
HWND g_Main = 0;
HINSTANCE g_Self = 0;  // this library
PFN_XSendPluginsMessage g_Send = 0;
PFN_XPostPluginsMessage g_Post = 0;
volatile LONG g_Seen = 0;  // the last message id received

void Journal(const char* fmt, ...)
{
    char path[MAX_PATH];
    if (!GetEnvironmentVariableA("TOLVA_TP_JOURNAL", path, sizeof path))
        return;
    char line[1024];
    int n = _snprintf(line, sizeof line - 2, "%s ", kName);
    va_list ap;
    va_start(ap, fmt);
    int m = _vsnprintf(line + n, sizeof line - 2 - n, fmt, ap);
    va_end(ap);
    if (m < 0)
        m = (int)strlen(line + n);
    n += m;
    if (n > (int)sizeof line - 2)
        n = sizeof line - 2;
    line[n++] = '\n';
    line[n] = 0;
    // Several threads and libraries write here: every line is one appending write.
    for (int tries = 0; tries < 200; ++tries) {
        HANDLE f = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
        if (f != INVALID_HANDLE_VALUE) {
            DWORD w;
            WriteFile(f, line, n, &w, 0);
            CloseHandle(f);
            return;
        }
        Sleep(1);
    }
}

// The value of key in this library's settings, or def.
long Setting(const char* key, long def)
{
    char var[64] = "TOLVA_TP_";
    size_t k = strlen(var);
    for (const char* c = kName; *c && k < sizeof var - 1; ++c)
        var[k++] = (*c >= 'a' && *c <= 'z') ? (char)(*c - 32) : *c;
    var[k] = 0;
    char conf[1024];
    if (!GetEnvironmentVariableA(var, conf, sizeof conf))
        return def;
    return PlugConfValue(conf, key, def);
}

bool Text(const char* key, char* out, size_t size)
{
    char var[64] = "TOLVA_TP_";
    size_t k = strlen(var);
    for (const char* c = kName; *c && k < sizeof var - 1; ++c)
        var[k++] = (*c >= 'a' && *c <= 'z') ? (char)(*c - 32) : *c;
    var[k] = 0;
    char conf[1024];
    if (!GetEnvironmentVariableA(var, conf, sizeof conf))
        return false;
    size_t kl = strlen(key);
    for (char* p = conf; *p;) {
        char* end = strchr(p, ';');
        if (end)
            *end = 0;
        if (strncmp(p, key, kl) == 0 && p[kl] == '=') {
            lstrcpynA(out, p + kl + 1, (int)size);
            return true;
        }
        if (!end)
            break;
        p = end + 1;
    }
    return false;
}

void Bind(HWND main)
{
    g_Main = main;
    HMODULE host = main ? (HMODULE)GetWindowLongPtrA(main, GWLP_HINSTANCE) : 0;
    if (!host)
        host = GetModuleHandleA(0);
    char send[64] = "XSendPluginsMessage", post[64] = "XPostPluginsMessage";
    GetEnvironmentVariableA("TOLVA_TP_SEND", send, sizeof send);
    GetEnvironmentVariableA("TOLVA_TP_POST", post, sizeof post);
    g_Send = (PFN_XSendPluginsMessage)GetProcAddress(host, send);
    g_Post = (PFN_XPostPluginsMessage)GetProcAddress(host, post);
}

void Hold()
{
    long ms = Setting("hold", 0);
    char release[MAX_PATH];
    if (ms <= 0 || !GetEnvironmentVariableA("TOLVA_TP_RELEASE", release, sizeof release))
        return;
    DWORD start = GetTickCount();
    while (GetFileAttributesA(release) == INVALID_FILE_ATTRIBUTES && GetTickCount() - start < (DWORD)ms)
        Sleep(5);
}

[[maybe_unused]] void Payload(char* out, size_t size, const PluginMsg& m)
{
    out[0] = 0;
    if (m.msg < 60000 || !m.data) {
        _snprintf(out, size, "w1=%s", m.data ? "set" : "0");
        return;
    }
    const unsigned char* p = (const unsigned char*)m.data;
    size_t n = m.len > 0 ? m.len : 1;
    if (n > 64)
        n = 64;
    size_t k = (size_t)_snprintf(out, size, "w1=set bytes=");
    for (size_t i = 0; i < n && k + 3 < size; ++i)
        k += _snprintf(out + k, size - k, "%02x", p[i]);
}

}  // namespace

#ifdef TP_PROC
TOLVA_PLUGIN_EXPORT int TOLVA_CALL PluginProc(PluginMsg m, void* trailing)
{
    char payload[200];
    Payload(payload, sizeof payload, m);
    Journal("proc %u id=%d len=%u num=%u fl=%u %s tr=%s thread=%s", m.msg, m.idPlug, m.len, m.number, m.flags,
            payload, trailing ? (*(const char*)trailing ? "text" : "empty") : "null",
            g_Main && GetWindowThreadProcessId(g_Main, 0) != GetCurrentThreadId() ? "other" : "main");
    InterlockedExchange(&g_Seen, (LONG)m.msg);

    char key[32];
    if ((unsigned long)Setting("crash", -1) == m.msg) {
        volatile int* nowhere = 0;
        *nowhere = 1;
    }
    if ((unsigned long)Setting("probe", -1) == m.msg) {
        // System functions that guard themselves against a bad address.
        BOOL bad = IsBadReadPtr((const void*)16, 4);
        int len = lstrlenA((const char*)16);
        Journal("probe bad=%d len=%d", bad, len);
    }
    if ((unsigned long)Setting("syscrash", -1) == m.msg) {
        // A fault inside a system library that nobody there handles.
        typedef void* (__cdecl * Fill)(void*, int, size_t);
        Fill fill = (Fill)GetProcAddress(GetModuleHandleA("msvcrt.dll"), "memset");
        if (fill)
            fill((void*)16, 0, 64);
        Journal("syscrash survived");
    }
    if ((unsigned long)Setting("throw", -1) == m.msg)
        throw std::runtime_error("test plug-in refuses");
    _snprintf(key, sizeof key, "send%u", m.msg);
    long sendId = Setting(key, 0);
    if (sendId && g_Send) {
        PluginMsg s = MakePluginMsg((UINT32)sendId);
        s.idPlug = 12345;  // never seen by a receiver
        int r = g_Send(s, 0);
        Journal("sent %ld answer=%d", sendId, r);
    }
    _snprintf(key, sizeof key, "post%u", m.msg);
    long postId = Setting(key, 0);
    if (postId && g_Post) {
        char text[32];
        int n = _snprintf(text, sizeof text, "post%ld", postId);
        PluginMsg s = MakePluginMsg((UINT32)postId, (UINT_PTR)text, (UINT32)n + 1);
        int r = g_Post(s, 0);
        memset(text, 'x', sizeof text);  // the host keeps its own copy
        Journal("posted %ld answer=%d", postId, r);
    }
    _snprintf(key, sizeof key, "pump%u", m.msg);
    long pumpId = Setting(key, 0);
    if (pumpId) {
        // A modal loop of the plug-in's own, as a dialog would run it.
        DWORD start = GetTickCount();
        while ((unsigned long)g_Seen != (unsigned long)pumpId && GetTickCount() - start < 5000) {
            MSG msg;
            while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
            MsgWaitForMultipleObjects(0, 0, FALSE, 5, QS_ALLINPUT);
        }
        Journal("pumped %ld", pumpId);
        InterlockedExchange(&g_Seen, (LONG)m.msg);
    }

    switch (m.msg) {
    case PM_SETHWNDMAIN:
        if (m.data)
            g_Main = (HWND)m.data;
        break;
    case PM_SETSENDPROC:
        Bind(g_Main);
        if (m.data)
            g_Send = (PFN_XSendPluginsMessage)m.data;
        break;
    case PM_SETPARAMSERVERNET:
        if (m.data) {
            const PluginServerParam* b = (const PluginServerParam*)m.data;
            Journal("server40 id=%d adr=%s port=%d user=%s pass=%s reserved=%d hist=%d", m.idPlug, b->adr, b->port,
                    b->user, b->pass, b->reserved, b->adrs[0][0]);
            Hold();
        }
        break;
    case PM_GETNAMEWIN: {
        char name[256];
        if (m.data && Text("name", name, sizeof name)) {
            lstrcpynA((char*)m.data, name, (int)(m.len < sizeof name ? m.len : sizeof name));
            return 1;
        }
        break;
    }
    case PM_GETPLUGINKIND:
        if (m.data && m.len >= 8)
            ((INT32*)m.data)[1] = (INT32)Setting("kind", -1);
        break;
    case PM_GETICONFILE:
        if (m.data && m.len > 20)
            lstrcpynA((char*)m.data, "\\imgs\\test.bmp", (int)m.len);
        break;
    case PM_SETGRINWICH:
        if (m.data)
            Journal("tz53 bias=%ld", ((TIME_ZONE_INFORMATION*)m.data)->Bias);
        break;
    default:
        break;
    }
    if (m.msg == PM_SETHWNDMAIN && m.data && Setting("refusemain", 0))
        return 0;
    _snprintf(key, sizeof key, "a%u", m.msg);
    long def = m.msg == PM_SETHWNDMAIN ? 1 : 0;
    return (int)Setting(key, def);
}
#endif

#ifdef TP_COUNT
TOLVA_PLUGIN_EXPORT int TOLVA_CALL PGetCountLoad(void)
{
    int n = (int)Setting("count", 1);
    Journal("count %d", n);
    return n;
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetIdPlug(int id)
{
    g_Id = id;
    Journal("setid %d", id);
}
#endif

#ifdef TP_NAMED
TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetHwndMain(HWND main)
{
    Journal("hwndmain %s", main ? "set" : "0");
    Bind(main);
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetPreExit(void)
{
    Journal("preexit");
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PGetNameWin(char* buffer)
{
    char name[256] = "";
    Text("name", name, sizeof name);
    lstrcpynA(buffer, name, 256);
    Journal("getnamewin");
}

HWND g_Own = 0;

TOLVA_PLUGIN_EXPORT HWND TOLVA_CALL PGetWin(void)
{
    Journal("getwin");
    if (Setting("window", 0) != 1)
        return g_Main;
    if (!g_Own || !IsWindow(g_Own)) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = g_Self;
        wc.lpszClassName = "TestPluginOwnWindow";
        RegisterClassA(&wc);
        char name[256] = "";
        Text("name", name, sizeof name);
        g_Own = CreateWindowExA(0, "TestPluginOwnWindow", name, WS_POPUP | WS_CAPTION, 0, 0, 300, 200, 0, 0, g_Self, 0);
    }
    return g_Own;
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetParamServerNet(const char* address, int port, const char* password,
                                                       const char* user)
{
    Journal("server adr=%s port=%d user=%s pass=%s thread=%s", address, port, user, password,
            g_Main && GetWindowThreadProcessId(g_Main, 0) != GetCurrentThreadId() ? "other" : "main");
    Hold();
    if (Setting("crashserver", 0)) {
        volatile int* nowhere = 0;
        *nowhere = 2;
    }
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetGrinwich(TIME_ZONE_INFORMATION tz)
{
    Journal("tz bias=%ld", tz.Bias);
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetChangeBase(const char* address, int port, const char* password,
                                                   const char* user)
{
    Journal("changebase adr=%s port=%d user=%s", address, port, user);
    (void)password;
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PPreDrawMap(int kind, HDC hdc, int width, int height, float x1, float y1,
                                                float x2, float y2)
{
    Journal("predraw kind=%d %dx%d %.1f %.1f %.1f %.1f", kind, width, height, x1, y1, x2, y2);
    (void)hdc;
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PPreDrawMapPlay(int kind, HDC hdc, int width, int height, float x1, float y1,
                                                   float x2, float y2)
{
    Journal("predrawplay kind=%d", kind);
    (void)hdc, (void)width, (void)height, (void)x1, (void)y1, (void)x2, (void)y2;
    return (int)Setting("play", 0);
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PSetClickMap(int kind, int mouseMsg, int mouseFlags, float lat, float lon)
{
    Journal("click kind=%d msg=%d flags=%d %.2f %.2f", kind, mouseMsg, mouseFlags, lat, lon);
    return (int)Setting("click", 0);
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PStartReadPointsTimes(int device, SYSTEMTIME start, SYSTEMTIME end)
{
    Journal("readpoints dev=%d %d-%d", device, start.wYear, end.wYear);
    return (int)Setting("points", 0);
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PSetRepearFuel(const char* name, int number, BYTE series, SYSTEMTIME first,
                                                  SYSTEMTIME last, BYTE mark)
{
    Journal("setfuel %s %d series=%d %d-%d mark=%d", name, number, series, first.wYear, last.wYear, mark);
    return 0;
}

TOLVA_PLUGIN_EXPORT BYTE TOLVA_CALL PGetRepearFuel(const char* name, int number, BYTE series, SYSTEMTIME first,
                                                   SYSTEMTIME last)
{
    Journal("getfuel %s %d series=%d %d-%d", name, number, series, first.wYear, last.wYear);
    return (BYTE)Setting("fuel", 255);
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetBase(char* records, int count)
{
    Journal("setbase count=%d first=%d", count, records && count ? ((OndrelDev*)records)->id : 0);
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PGetCountOndrelDev(void)
{
    Journal("countdev");
    return (int)Setting("devices", 0);
}
#endif

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        g_Self = self;
    if (reason == DLL_PROCESS_DETACH)
        Journal("unload");
    return TRUE;
}
