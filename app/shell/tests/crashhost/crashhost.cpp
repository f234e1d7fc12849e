// A program that arms the main program's crash handler and then crashes, so that the tests can
// watch the handler in a process of its own. Command line:
//   <host> <port> <restart|close> <send|nosend>   crash after arming
//   crash                                         what the handler starts: must end at once
//   (empty)                                       a restart: writes "restarted.txt" and ends
// Being a program of its own, it also answers its crash dialog itself, and writes
// "dialog.txt" when it saw it.
#include <winsock2.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "crash.h"
#include "startup.h"

namespace {

char g_Dir[MAX_PATH];
bool g_Close = false, g_Send = true;

void Mark(const char* name, const char* text)
{
    char path[MAX_PATH];
    _snprintf(path, sizeof path - 1, "%s%s", g_Dir, name);
    path[sizeof path - 1] = 0;
    HANDLE f = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
        DWORD w;
        WriteFile(f, text, (DWORD)strlen(text), &w, nullptr);
        CloseHandle(f);
    }
}

// A visible top-level window of this process with the caption: another program on the same
// desktop may show a box of the same caption at the same time, and that one is not ours to answer.
HWND OwnWindow(const char* caption)
{
    HWND w = nullptr;
    while ((w = FindWindowExA(nullptr, w, nullptr, caption)) != nullptr) {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid == GetCurrentProcessId() && IsWindowVisible(w))
            return w;
    }
    return nullptr;
}

// Waits as long as the process lives: the dump before the dialog takes as long as the machine
// makes it, and the test ends a process that never gets that far.
DWORD WINAPI Answer(void*)
{
    HWND dlg;
    while ((dlg = OwnWindow("Необходимо перезапустить программу")) == nullptr)
        Sleep(10);
    char text[512] = "";
    GetDlgItemTextA(dlg, 1002, text, sizeof text);
    Mark("dialog.txt", text);
    if (g_Close)
        SendMessageA(GetDlgItem(dlg, 1040), BM_CLICK, 0, 0);
    PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(g_Send ? IDOK : IDCANCEL, BN_CLICKED), 0);
    // A message box about the connection is answered too, for as long as the dialog is open.
    while (IsWindow(dlg)) {
        HWND box = OwnWindow("Ошибка");
        if (box) {
            char t[1024] = "";
            HWND c = nullptr;
            while ((c = FindWindowExA(box, c, "Static", nullptr)) != nullptr) {
                char s[512];
                GetWindowTextA(c, s, sizeof s);
                strncat(t, s, sizeof t - strlen(t) - 1);
            }
            Mark("box.txt", t);
            PostMessageA(box, WM_COMMAND, IDOK, 0);
            break;
        }
        Sleep(10);
    }
    return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR cmdLine, int)
{
    g_hInstance = instance;
    if (IsCrashArgument(cmdLine))
        return -1;
    GetModuleFileNameA(nullptr, g_Dir, sizeof g_Dir);
    char* slash = strrchr(g_Dir, '\\');
    if (slash)
        slash[1] = 0;
    char host[128] = "", mode[32] = "", send[32] = "";
    int port = 0;
    if (sscanf(cmdLine, "%127s %d %31s %31s", host, &port, mode, send) < 3) {
        Mark("restarted.txt", "1");
        return 0;
    }
    g_Close = strcmp(mode, "close") == 0;
    g_Send = strcmp(send, "nosend") != 0;
    // A network plug-in would have started the socket library in the program.
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    CrashLoadSettings(g_Dir);
    CrashSetSupportServer(host, port);
    SetUnhandledExceptionFilter(CrashFilter);
    CreateThread(nullptr, 0, Answer, nullptr, 0, nullptr);
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    return 5;
}
