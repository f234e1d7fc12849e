// winsock2 before windows.h
#include <winsock2.h>
#include <ws2tcpip.h>

#include "crash.h"

#include <process.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <dbghelp.h>
#include <shellapi.h>

#include "plugin_guard.h"
#include "settings.h"
#include "startup.h"
#include "ZorbHelpers.h"

// The control id of the choice made in the crash dialog, read by CrashFilter once the dialog has
// ended. It starts as "restart", so the program also restarts when the dialog cannot be shown.
volatile LONG g_CrashChoice = IDC_CRASH_RESTART;

namespace {

// The server and build are kept in static storage, so that the crash path can use them without
// reading any settings. Until CrashLoadSettings runs, the defaults and build 0 apply.
char s_Host[256] = TOLVA_SUPPORT_HOST;
int s_Port = SUPPORT_PORT;
int s_Build = 0;

bool SendAll(SOCKET s, const char* data, int n)
{
    while (n > 0) {
        // send may take only part of the data, so the loop goes on from the first byte not yet
        // sent; 0 or an error ends it.
        int sent = send(s, data, n, 0);
        if (sent <= 0)
            return false;
        data += sent;
        n -= sent;
    }
    return true;
}

void ProgramFile(char* out)
{
    DWORD n = GetModuleFileNameA(nullptr, out, MAX_PATH);
    // A return of MAX_PATH means the path was cut; an empty string is given instead of a wrong
    // path. The caller's buffer must hold MAX_PATH characters.
    if (n >= MAX_PATH)
        n = 0;
    out[n] = 0;
}

}  // namespace

void CrashSetSupportServer(const char* host, int port)
{
    // A null or empty host selects the built-in one, and a port outside 1 to 65535, such as 70000,
    // the built-in port. A longer host name is cut to 255 characters.
    lstrcpynA(s_Host, host && host[0] ? host : TOLVA_SUPPORT_HOST, sizeof s_Host);
    s_Port = port > 0 && port < 65536 ? port : SUPPORT_PORT;
}

const char* CrashSupportHost() { return s_Host; }
int CrashSupportPort() { return s_Port; }
int CrashBuildNumber() { return s_Build; }

void CrashLoadSettings(const char* programDir)
{
    char name[64], ini[MAX_PATH], host[256];
    SettingsText(nullptr, IDS_PROGNAME, name, sizeof name);
    // Leaves room for ".ini" and the terminator. When the path would be too long, the server stays
    // as it was and only the build is read. The folder must end with a backslash, since none is
    // added here.
    if (lstrlenA(programDir) + lstrlenA(name) + 5 < MAX_PATH) {
        wsprintfA(ini, "%s%s.ini", programDir, name);
        GetPrivateProfileStringA("Support", "host", TOLVA_SUPPORT_HOST, host, sizeof host, ini);
        int port = (int)GetPrivateProfileIntA("Support", "port", SUPPORT_PORT, ini);
        CrashSetSupportServer(host, port);
    }
    char file[MAX_PATH];
    ProgramFile(file);
    s_Build = ReadBuildNumber(file);
}

int ReadBuildNumber(const char* file)
{
    VS_FIXEDFILEINFO info;
    return ReadFixedVersion(file, &info) ? LOWORD(info.dwFileVersionLS) : 0;
}

int FormatText40(char* buffer, int count, const char* format, ...)
{
    // The buffer is treated as at most 40 bytes, whatever count says; count must be at least 1
    // because the last byte is always written.
    if (count > 40)
        count = 40;
    va_list ap;
    va_start(ap, format);
    int n = _vsnprintf(buffer, (size_t)count - 1, format, ap);
    va_end(ap);
    buffer[count - 1] = 0;
    // _vsnprintf answers with a negative number when the text is cut. The result is then the
    // length really held, 39 for a full 40-byte buffer, so the caller can send exactly that many
    // bytes.
    return n < 0 ? count - 1 : n;
}

// Returns a connected socket that the caller must close, or -1. Only the first IPv4 address found
// for the host is tried.
INT_PTR ConnectTcp(const char* host, int port)
{
    if (port == 0 || !host || !host[0])
        return -1;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return -1;
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    // Limiting the lookup to IPv4 is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) {
        closesocket(s);
        return -1;
    }
    // Copied out before the list is freed. The lookup was given no service name, so the port is
    // filled in separately, in network byte order.
    sockaddr_in to = *(sockaddr_in*)found->ai_addr;
    freeaddrinfo(found);
    to.sin_port = htons((u_short)port);
    if (connect(s, (sockaddr*)&to, sizeof to) != 0) {
        closesocket(s);
        return -1;
    }
    return (INT_PTR)s;
}

void CrashDumpPath(char* out)
{
    char path[MAX_PATH];
    ProgramFile(path);
    char* slash = strrchr(path, '\\');
    if (slash)
        slash[1] = 0;
    else
        path[0] = 0;
    // 13 is the 12 characters of "tolvaran.dmp" plus the terminator.
    if (lstrlenA(path) + 13 < MAX_PATH)
        lstrcatA(path, "tolvaran.dmp");
    lstrcpynA(out, path, MAX_PATH);
}

// Returns 0 when no connection could be made and 1 once there was one, even if the sending broke
// off later. INVALID_HANDLE_VALUE as owner suppresses the message box, whereas null shows it
// without an owner.
int SendCrashReport(HWND owner, const char* dumpPath)
{
    INT_PTR conn = ConnectTcp(s_Host, s_Port);
    if (conn == -1) {
        if (owner != INVALID_HANDLE_VALUE) {
            char text[1024];
            _snprintf(text, sizeof text - 1,
                      "В даннный момент нет связи с сервером%s порт %d\nОбратитесь к системному администратору.\n"
                      "Файл дампа находится:%s",
                      s_Host, s_Port, dumpPath);
            text[sizeof text - 1] = 0;
            MessageBoxA(owner, text, "Ошибка", MB_ICONERROR);
        }
        return 0;
    }
    SOCKET s = (SOCKET)conn;
    char header[128];
    // With build 345 the header reads "sc Tolvaran345 1". It is sent without a terminator.
    _snprintf(header, sizeof header - 1, "sc %s%d %s", "Tolvaran", s_Build, "1");
    header[sizeof header - 1] = 0;
    bool ok = SendAll(s, header, lstrlenA(header));

    HANDLE f = CreateFileA(dumpPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (ok && f != INVALID_HANDLE_VALUE) {
        LARGE_INTEGER size;
        // The size is sent as an int, so a dump of 2 GB or more is left out, as is an empty one.
        if (GetFileSizeEx(f, &size) && size.QuadPart > 0 && size.QuadPart < 0x7FFFFFFF) {
            char sd[40];
            // A dump of 40000 bytes is announced as "sd 40000 "; the space at the end divides the
            // number from the raw bytes that follow.
            int n = FormatText40(sd, sizeof sd, "sd %d ", (int)size.QuadPart);
            ok = SendAll(s, sd, n);
            // The dump goes in pieces: a crashed process may have little memory left.
            char chunk[16384];
            LONGLONG left = size.QuadPart;
            while (ok && left > 0) {
                // The last piece is only as long as what is left: 40000 bytes go as 16384, 16384
                // and 7232.
                DWORD want = left < (LONGLONG)sizeof chunk ? (DWORD)left : (DWORD)sizeof chunk, got = 0;
                if (!ReadFile(f, chunk, want, &got, nullptr) || got == 0)
                    break;
                ok = SendAll(s, chunk, (int)got);
                left -= got;
            }
            if (ok && left == 0) {
                char answer[2];
                int have = 0;
                // Waits for two bytes, which may come one at a time, or for the server to close.
                // Their content is not looked at; the wait keeps the connection open until the
                // server has responded.
                while (have < 2) {
                    int r = recv(s, answer + have, 2 - have, 0);
                    if (r <= 0)
                        break;
                    have += r;
                }
            }
        }
    }
    if (f != INVALID_HANDLE_VALUE)
        CloseHandle(f);
    // Tells the server that no more data will come before the socket is closed.
    shutdown(s, SD_SEND);
    closesocket(s);
    return 1;
}

namespace {

// WM_INITDIALOG: "restart" chosen, the request text names the server.
void InitCrashDialog(HWND dlg)
{
    CheckDlgButton(dlg, IDC_CRASH_RESTART, BST_CHECKED);
    CheckDlgButton(dlg, IDC_CRASH_CLOSE, BST_UNCHECKED);
    // Set together with the buttons, so that the stored choice matches what the dialog shows from
    // the start.
    InterlockedExchange(&g_CrashChoice, IDC_CRASH_RESTART);
    char text[512];
    _snprintf(text, sizeof text - 1,
              "Чтобы помочь разработчикам устранить неполадку, отправьте им отчёт об ошибке (%s).", s_Host);
    text[sizeof text - 1] = 0;
    SetDlgItemTextA(dlg, IDC_CRASH_REQUEST, text);
    SetForegroundWindow(dlg);
}

// One of the two choices (restart or close) checked and kept.
void ChooseAfterCrash(HWND dlg, int choice)
{
    // The other button is cleared by hand, so exactly one of the two stays checked.
    CheckDlgButton(dlg, choice == IDC_CRASH_RESTART ? IDC_CRASH_CLOSE : IDC_CRASH_RESTART, BST_UNCHECKED);
    CheckDlgButton(dlg, choice, BST_CHECKED);
    InterlockedExchange(&g_CrashChoice, choice);
}

// The dialog's buttons; FALSE for any other command.
INT_PTR CrashDialogCommand(HWND dlg, WORD id)
{
    switch (id) {
    case IDC_CRASH_RESTART:
    case IDC_CRASH_CLOSE:
        ChooseAfterCrash(dlg, id);
        return TRUE;
    case IDCANCEL:
        // Skips only the report: the restart or close choice made so far still holds, because
        // CrashFilter reads g_CrashChoice and not the dialog's result.
        EndDialog(dlg, 2);
        return TRUE;
    case IDOK: {
        char dump[MAX_PATH];
        CrashDumpPath(dump);
        // Runs on the dialog's own thread, so the dialog does not respond until the report is sent
        // or has failed.
        SendCrashReport(dlg, dump);
        EndDialog(dlg, 1);
        return TRUE;
    }
    }
    return FALSE;
}

}  // namespace

INT_PTR CALLBACK CrashReportDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM)
{
    switch (msg) {
    case WM_INITDIALOG:
        InitCrashDialog(dlg);
        return TRUE;
    case WM_COMMAND:
        return CrashDialogCommand(dlg, LOWORD(wp));
    }
    return FALSE;
}

LONG WINAPI CrashFilter(EXCEPTION_POINTERS* ep)
{
    // A fault inside a fenced plug-in call ends only that call.
    LONG fenced = plugguard::HandleUnhandled(ep);
    // Any other answer means the fault was not absorbed by the fence, and the crash handling goes
    // on.
    if (fenced == EXCEPTION_CONTINUE_EXECUTION)
        return fenced;

    char program[MAX_PATH], dump[MAX_PATH];
    ProgramFile(program);
    CrashDumpPath(dump);
    // Removes the dump of an earlier crash, so that it is not mistaken for this one.
    DeleteFileA(dump);
    HANDLE f = CreateFileA(dump, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Without a dump file there is nothing to report, so the process ends here with neither dialog
    // nor restart.
    if (f == INVALID_HANDLE_VALUE)
        return EXCEPTION_EXECUTE_HANDLER;
    // The dump needs the module list, not the modules' symbols: without deferred loading the
    // symbol engine reads every module's debug information first, which takes a minute and
    // more for a program built with it.
    SymSetOptions(SymGetOptions() | SYMOPT_DEFERRED_LOADS);
    MINIDUMP_EXCEPTION_INFORMATION mei;
    mei.ThreadId = GetCurrentThreadId();
    mei.ExceptionPointers = ep;
    // ep points into this same process, so MiniDumpWriteDump can read it directly.
    mei.ClientPointers = FALSE;
    MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), f, MiniDumpNormal, &mei, nullptr, nullptr);
    // Closed before the dialog opens: the file was opened without sharing, and SendCrashReport has
    // to open it again for reading.
    CloseHandle(f);

    DialogBoxParamA(g_hInstance ? g_hInstance : GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_CRASH), nullptr,
                    CrashReportDlgProc, 0);

    // The new copy is started before this process gives way below. If the start fails, no error
    // box appears.
    if (g_CrashChoice == IDC_CRASH_RESTART) {
        SHELLEXECUTEINFOA sei;
        memset(&sei, 0, sizeof sei);
        sei.cbSize = sizeof sei;
        sei.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
        sei.lpFile = program;
        sei.nShow = SW_SHOW;
        ShellExecuteExA(&sei);
    }
    // The crashed process is replaced by a start that ends at once, so that it leaves with 0.
    char quoted[MAX_PATH + 2];
    _snprintf(quoted, sizeof quoted - 1, "\"%s\"", program);
    quoted[sizeof quoted - 1] = 0;
    // _execve joins the arguments with spaces, so a program path that contains spaces must bring
    // its own quotes.
    const char* argv[3] = {quoted, "crash", nullptr};
    const char* envp[1] = {nullptr};
    _execve(program, argv, envp);
    // Reached only when _execve fails, since on success it does not return.
    return EXCEPTION_EXECUTE_HANDLER;
}
