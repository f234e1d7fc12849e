/*
 * Wraps everyday Win32 work in small functions that share no state: text, tooltips, drawing, files
 * and folders, the registry, shutdown and version data. The folder routines build on each other:
 * ClearDir and DeleteDirTree are ClearFolder with a different flag, while MoveDirContents makes
 * its target through CreateFullDir, recurses into subfolders and hands files to MoveWithNumbers.
 * They build entry paths with FormatBounded and skip an entry whose path was cut, so a shortened
 * path is not deleted or moved. Return values follow no common rule, so check each function before
 * relying on one.
 */
#include "gkhelpers.h"

#include "DebugLog.h"
#include "ReserveMemory.h"
#include "ZorbHelpers.h"

#include <commctrl.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Returns the length written, or -1 for unusable arguments or text that was cut. After a cut the
// buffer still holds the terminated beginning.
int FormatBounded(char* buffer, int size, const char* format, ...)
{
    if (!buffer || size <= 0 || !format)
        return -1;
    va_list ap;
    va_start(ap, format);
    int n = _vsnprintf(buffer, size, format, ap);
    va_end(ap);
    // A result equal to size means the text filled the buffer and left no terminator: size 4 with
    // "abcd" gives 4, and overwriting the last byte leaves "abc".
    if (n < 0 || n >= size) {
        buffer[size - 1] = 0;
        return -1;
    }
    return n;
}

// Returns the first item equal to text apart from case, or -1. An error from CB_GETCOUNT is
// negative, so the loop does not run.
int FindComboText(HWND combo, const char* text)
{
    if (!combo || !text)
        return -1;
    int count = (int)SendMessageA(combo, CB_GETCOUNT, 0, 0);
    char item[1024];
    for (int i = 0; i < count; ++i) {
        LRESULT len = SendMessageA(combo, CB_GETLBTEXTLEN, i, 0);
        // CB_GETLBTEXT copies the whole item with no size limit, so the length is checked first;
        // 1023 characters plus the terminator just fit.
        if (len < 0 || len >= (LRESULT)sizeof item)
            continue;
        if (SendMessageA(combo, CB_GETLBTEXT, i, (LPARAM)item) == CB_ERR)
            continue;
        if (lstrcmpiA(item, text) == 0)
            return i;
    }
    return -1;
}

// The tooltip class must already be registered by the common controls library, or creation fails
// and 0 comes back. The tip is an owned popup, so Windows destroys it with its owner.
LRESULT AddWindowToolTip(HWND window)
{
    HWND tip = CreateWindowExA(WS_EX_TOPMOST, "tooltips_class32", nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window, nullptr,
                               (HINSTANCE)GetModuleHandleA(nullptr), nullptr);
    if (!tip)
        return 0;
    TOOLINFOA ti = {};
    ti.cbSize = sizeof ti;
    // With TTF_SUBCLASS the control watches the window's mouse messages itself, so the window
    // procedure need not relay them.
    ti.uFlags = TTF_SUBCLASS;
    ti.hwnd = window;
    ti.lpszText = (char*)"This is your ToolTip string.";
    GetClientRect(window, &ti.rect);
    SendMessageA(tip, TTM_ADDTOOLA, 0, (LPARAM)&ti);
    return SendMessageA(tip, TTM_TRACKACTIVATE, TRUE, (LPARAM)&ti);
}

// Shows the tip at once and returns its window for the caller to keep. The control knows the tool
// by owner and a together, so TrackToolTip needs the same two values.
HWND ToolTipAtCursor(HWND owner, const char* text, int a, int b)
{
    HWND tip = CreateWindowExA(WS_EX_TOPMOST, "tooltips_class32", nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr,
                               (HINSTANCE)GetModuleHandleA(nullptr), nullptr);
    if (!tip) {
        MessageBoxA(owner, "Couldn't create the ToolTip control.", "Error", MB_OK);
        return nullptr;
    }
    TOOLINFOA ti = {};
    ti.cbSize = sizeof ti;
    // A tracking tip appears where TTM_TRACKPOSITION puts it, in screen coordinates, so the cursor
    // position needs no conversion.
    ti.uFlags = TTF_TRACK | TTF_ABSOLUTE;
    ti.hwnd = owner;
    ti.uId = (UINT_PTR)a;
    ti.lParam = b;
    ti.lpszText = (char*)text;
    SendMessageA(tip, TTM_ADDTOOLA, 0, (LPARAM)&ti);
    POINT pt;
    GetCursorPos(&pt);
    SendMessageA(tip, TTM_TRACKPOSITION, 0, MAKELPARAM(pt.x + 15, pt.y + 15));
    SendMessageA(tip, TTM_TRACKACTIVATE, TRUE, (LPARAM)&ti);
    return tip;
}

// A string that cannot be loaded becomes empty text, not an error; one over 255 characters is cut.
HWND ToolTipFromRes(HINSTANCE inst, HWND owner, int stringId, int a, int b)
{
    char text[256];
    if (LoadStringA(inst, stringId, text, sizeof text) <= 0)
        text[0] = 0;
    return ToolTipAtCursor(owner, text, a, b);
}

LRESULT DelToolTip(UINT_PTR toolId, HWND window, int)
{
    TOOLINFOA ti = {};
    ti.cbSize = sizeof ti;
    ti.hwnd = window;
    ti.uId = toolId;
    return SendMessageA(window, TTM_DELTOOLA, 0, (LPARAM)&ti);
}

LRESULT TrackToolTip(HWND tooltip, HWND owner, int x, int y, COLORREF background, COLORREF textColour,
                     UINT_PTR toolId)
{
    TOOLINFOA ti = {};
    ti.cbSize = sizeof ti;
    ti.hwnd = owner;
    ti.uId = toolId;
    if (!SendMessageA(tooltip, TTM_GETTOOLINFOA, 0, (LPARAM)&ti))
        return 0;
    // Two zeros leave the colours alone. One non-zero value sets both, so black (0) text works on
    // a coloured background, but black on black cannot be requested.
    if (background || textColour) {
        SendMessageA(tooltip, TTM_SETTIPBKCOLOR, background, 0);
        SendMessageA(tooltip, TTM_SETTIPTEXTCOLOR, textColour, 0);
    }
    SendMessageA(tooltip, TTM_TRACKPOSITION, 0, MAKELPARAM(x, y));
    return SendMessageA(tooltip, TTM_TRACKACTIVATE, TRUE, (LPARAM)&ti);
}

// Composes off screen, then stretches the result onto dc. For a transparent pixel, mask 1 keeps
// the background in comp, the inverted 0 blackens src, and OR leaves the background. For an opaque
// pixel, mask 0 blackens comp, the inverted 1 keeps the source colour, and OR yields it. The
// bitmap must not be selected into another DC, since GDI allows one at a time.
int StretchTransparentBitmap(HDC dc, HBITMAP bitmap, int x, int y, int width, int height, COLORREF transparent)
{
    BITMAP bm;
    if (!dc || !bitmap || !GetObjectA(bitmap, sizeof bm, &bm))
        return 0;
    int w = bm.bmWidth, h = bm.bmHeight;
    HDC src = DbgCreateCompatibleDC(dc, DBGPOS), mask = DbgCreateCompatibleDC(dc, DBGPOS);
    HDC comp = DbgCreateCompatibleDC(dc, DBGPOS), save = DbgCreateCompatibleDC(dc, DBGPOS);
    if (!src || !mask || !comp || !save) {
        DbgDeleteDC(src, DBGPOS);
        DbgDeleteDC(mask, DBGPOS);
        DbgDeleteDC(comp, DBGPOS);
        DbgDeleteDC(save, DBGPOS);
        return 0;
    }
    SetMapMode(src, GetMapMode(dc));
    HBITMAP monoBmp = DbgCreateBitmap(w, h, 1, 1, nullptr, DBGPOS);
    HBITMAP compBmp = DbgCreateCompatibleBitmap(dc, w, h, DBGPOS);
    HBITMAP saveBmp = DbgCreateCompatibleBitmap(dc, w, h, DBGPOS);
    HGDIOBJ o1 = SelectObject(src, bitmap), o2 = SelectObject(mask, monoBmp), o3 = SelectObject(comp, compBmp),
            o4 = SelectObject(save, saveBmp);
    BitBlt(save, 0, 0, w, h, src, 0, 0, SRCCOPY);  // keeps the caller's bitmap as it was
    // Copying colour to a 1-bit bitmap turns pixels of the source DC's background colour into 1
    // and the rest into 0, which makes the mask.
    COLORREF oldBk = SetBkColor(src, transparent);
    BitBlt(mask, 0, 0, w, h, src, 0, 0, SRCCOPY);
    // Must come before the AND into src: going from 1-bit to colour, 1 bits take the destination's
    // background colour, and the default white leaves a pixel unchanged.
    SetBkColor(src, oldBk);
    BitBlt(comp, 0, 0, w, h, dc, x, y, SRCCOPY);
    BitBlt(comp, 0, 0, w, h, mask, 0, 0, SRCAND);
    BitBlt(mask, 0, 0, w, h, mask, 0, 0, NOTSRCCOPY);
    BitBlt(src, 0, 0, w, h, mask, 0, 0, SRCAND);
    BitBlt(comp, 0, 0, w, h, src, 0, 0, SRCPAINT);
    StretchBlt(dc, x, y, width, height, comp, 0, 0, w, h, SRCCOPY);
    BitBlt(src, 0, 0, w, h, save, 0, 0, SRCCOPY);
    // GDI will not delete a bitmap still selected into a DC, so the original objects go back
    // first.
    SelectObject(src, o1);
    SelectObject(mask, o2);
    SelectObject(comp, o3);
    SelectObject(save, o4);
    DbgDeleteObject(monoBmp, DBGPOS);
    DbgDeleteObject(compBmp, DBGPOS);
    DbgDeleteObject(saveBmp, DBGPOS);
    DbgDeleteDC(src, DBGPOS);
    DbgDeleteDC(mask, DBGPOS);
    DbgDeleteDC(comp, DBGPOS);
    DbgDeleteDC(save, DBGPOS);
    return 1;
}

// Turns spaces into newlines in place, so the text keeps its length. The break falls at the first
// space once width characters have passed, so a line may run over: width 5 splits "aaaa bbbb
// cccccccc" after "bbbb". Returns the length if the text fits already, otherwise the index where
// scanning stopped, here 12.
int WrapText(char* text, int width)
{
    if (!text || !*text)
        return 0;
    int len = (int)strlen(text);
    if (len <= width)
        return len;
    int count = 0, i = 0;
    while (i < len && len - i >= 7) {
        if (text[i] == '\n') {
            count = 0;
            ++i;
            continue;
        }
        ++count;
        if (count > width) {
            while (i < len && text[i] != ' ' && text[i] != '\n')
                ++i;
            if (i >= len)
                break;
            // Six characters must follow a break, so a very short tail stays on its line.
            if (text[i] == ' ' && len - i - 1 >= 6)
                text[i] = '\n';
            count = 0;
        }
        ++i;
    }
    return i;
}

// Follows Windows code page 1251, where the capitals 0xC0 to 0xDF lie 0x20 below their small
// letters, so 0xC0 becomes 0xE0; 0xA8 lies outside that block and needs its own case. Latin
// letters are not changed. The unsigned copy matters because a signed char would be negative here.
char LowerCaseRus(char c)
{
    unsigned char u = (unsigned char)c;
    if (u == 0xA8)
        return (char)0xB8;
    if (u >= 0xC0 && u <= 0xDF)
        return (char)(u + 0x20);
    return c;
}

void LowerCaseRusText(char* text)
{
    for (; text && *text; ++text)
        *text = LowerCaseRus(*text);
}

// Share mode 0 makes this return 0 for a file that is open elsewhere. Time pointers that are not
// wanted may be null.
int GetFileTimes(const char* path, FILETIME* created, FILETIME* accessed, FILETIME* written)
{
    HANDLE f = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return 0;
    BOOL ok = GetFileTime(f, created, accessed, written);
    CloseHandle(f);
    return ok ? 1 : 0;
}

// Retries until the file is gone or timeout milliseconds have passed; a missing file ends the loop
// at once. The result is 0 either way, so look for the file if the outcome matters.
int DeleteFileWait(const char* path, unsigned long timeout)
{
    DWORD start = GetTickCount();
    while (!DeleteFileA(path) && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) {
        // Unsigned subtraction survives the tick counter's wrap: start 0xFFFFFFF0 and now 0x10
        // give 32 ms.
        if (GetTickCount() - start >= timeout)
            break;
        Sleep(10);
    }
    return 0;
}

// Raises the stop flag, waits roughly 5 seconds at most and closes the handle. Closing does not
// end a thread that is still running, so its data must outlive this call. A worker that returns 0
// ends the wait early.
int StopThreadWait(HANDLE* thread, int* stop)
{
    if (stop)
        *stop = 1;
    if (!thread || !*thread)
        return 0;
    DWORD start = GetTickCount(), code = 0;
    while (GetExitCodeThread(*thread, &code) && code != 0 && GetTickCount() - start < 5000) {
        DWORD passStart = GetTickCount();
        MSG msg;
        // PeekMessage also delivers messages sent by other threads, so a worker blocked in
        // SendMessage to this thread can finish. Posted messages in the range are removed without
        // being dispatched.
        while (GetTickCount() - passStart < 1000 && PeekMessageA(&msg, nullptr, WM_USER, 0x2B10, PM_REMOVE))
            Sleep(10);
        Sleep(10);
    }
    CloseHandle(*thread);
    *thread = nullptr;
    return 0;
}

// Returns the offset of the first match or 0xFFFFFFFF. Zero bytes compare like others, and a
// pattern of length 0 matches at offset 0.
unsigned FindBytes(const char* data, unsigned dataLength, const char* pattern, unsigned patternLength)
{
    if (!data || !pattern || patternLength > dataLength)
        return 0xFFFFFFFFu;
    for (unsigned i = 0; i + patternLength <= dataLength; ++i)
        if (memcmp(data + i, pattern, patternLength) == 0)
            return i;
    return 0xFFFFFFFFu;
}

// Makes one level at a time: for C:\a\b the loop skips C:, creates C:\a, and the last call creates
// the full path.
int CreateFullDir(char* path)
{
    if (!path || !*path)
        return 0;
    char part[MAX_PATH];
    size_t n = strlen(path);
    if (n >= sizeof part)
        return 0;
    for (size_t i = 0; i < n; ++i) {
        if (path[i] != '\\' || i == 0)
            continue;
        memcpy(part, path, i);
        part[i] = 0;
        if (part[i - 1] == ':')
            continue;
        if (!CreateDirectoryA(part, nullptr)) {
            DWORD e = GetLastError();
            // Access denied on a parent is not final, as the folder may exist already; the call
            // for the full path decides.
            if (e != ERROR_ALREADY_EXISTS && e != ERROR_ACCESS_DENIED)
                return 0;
        }
    }
    if (CreateDirectoryA(path, nullptr))
        return 1;
    return GetLastError() == ERROR_ALREADY_EXISTS ? 1 : 0;
}

// Pads to six digits: shot and 42 give shot_000042 and the result 11. Returns -1 if the name was
// cut.
int MakeNameNumber(char* buffer, int size, const char* name, unsigned long number)
{
    return FormatBounded(buffer, size, "%s_%06lu", name ? name : "", number);
}

// The string resource names the registry value, so switching off needs the same text as switching
// on. Writing under HKEY_LOCAL_MACHINE normally takes administrator rights. Switching off returns
// 0 when the value does not exist.
int SetAutoRun(HINSTANCE inst, int stringId, int on)
{
    char value[256];
    if (LoadStringA(inst, stringId, value, sizeof value) <= 0)
        return 0;
    const char* key = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    HKEY h;
    if (on) {
        char exe[MAX_PATH];
        DWORD n = GetModuleFileNameA(inst, exe, MAX_PATH);
        if (!n || n >= MAX_PATH)
            return 0;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr) != ERROR_SUCCESS)
            return 0;
        // n leaves out the terminator, but the size of a REG_SZ value must count it.
        LONG r = RegSetValueExA(h, value, 0, REG_SZ, (const BYTE*)exe, n + 1);
        RegCloseKey(h);
        return r == ERROR_SUCCESS;
    }
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_WRITE, &h) != ERROR_SUCCESS)
        return 0;
    LONG r = RegDeleteValueA(h, value);
    RegCloseKey(h);
    return r == ERROR_SUCCESS;
}

int ExitWindowsPriv(unsigned flags)
{
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return 0;
    TOKEN_PRIVILEGES tp = {};
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    // AdjustTokenPrivileges can report success without granting the privilege; only GetLastError
    // tells the two apart.
    BOOL ok = LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &tp.Privileges[0].Luid) &&
              AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr) && GetLastError() == ERROR_SUCCESS;
    CloseHandle(token);
    return ok ? ExitWindowsEx(flags, 0) : 0;
}

int GetInfoFile(const char* path, const char* key, char* value, int size)
{
    if (value && size > 0)
        value[0] = 0;
    if (!path || !key || !value || size <= 0)
        return 0;
    void* block = ReadVersionBlock(path);
    if (!block)
        return 0;
    struct LangCp {
        WORD lang, cp;
    }* tr = nullptr;
    UINT trLen = 0;
    int found = 0;
    if (VerQueryValueA(block, "\\VarFileInfo\\Translation", (void**)&tr, &trLen)) {
        for (UINT i = 0; i < trLen / sizeof(LangCp) && !found; ++i) {
            char sub[128];
            // Language 0x0409 with code page 0x04B0 gives the folder 040904b0. The first pair that
            // has the key wins.
            FormatBounded(sub, sizeof sub, "\\StringFileInfo\\%04x%04x\\%s", tr[i].lang, tr[i].cp, key);
            char* text = nullptr;
            UINT len = 0;
            if (VerQueryValueA(block, sub, (void**)&text, &len) && text) {
                // text points into the version block, so it is copied before the block is freed.
                lstrcpynA(value, text, size);
                found = 1;
            }
        }
    }
    FreeVersionBlock(block);
    return found;
}

// info needs room for 13 ints, the 52 bytes of VS_FIXEDFILEINFO. They are zeroed first, so they
// stay zero when the module's path cannot be had.
int* GetVersionInfo(int* info, HINSTANCE module)
{
    if (!info)
        return info;
    memset(info, 0, 52);
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
    if (!n || n >= MAX_PATH)
        return info;
    ReadFixedVersion(path, (VS_FIXEDFILEINFO*)info);
    return info;
}

// Leaves out zero parts: 93784 gives "1d 2h 3m 4s", 3600 gives "1h " with its trailing space, and
// 0 gives empty text. There is no size argument; 19 bytes hold the longest result.
void FormatDuration(char* text, unsigned long seconds)
{
    if (!text)
        return;
    text[0] = 0;
    unsigned long d = seconds / 86400, h = seconds % 86400 / 3600, m = seconds % 3600 / 60, s = seconds % 60;
    char part[24];
    if (d) {
        FormatBounded(part, sizeof part, "%dd ", (int)d);
        strcat(text, part);
    }
    if (h) {
        FormatBounded(part, sizeof part, "%dh ", (int)h);
        strcat(text, part);
    }
    if (m) {
        FormatBounded(part, sizeof part, "%dm ", (int)m);
        strcat(text, part);
    }
    if (s) {
        FormatBounded(part, sizeof part, "%ds", (int)s);
        strcat(text, part);
    }
}

// A folder can stay busy briefly after its files are deleted, hence the retries. One that is not
// empty uses up the full 100 ms and remains.
static void RemoveDirWait(const char* folder)
{
    DWORD start = GetTickCount();
    while (!RemoveDirectoryA(folder) && GetTickCount() - start < 100)
        Sleep(10);
}

// Returns 1 even if some deletions failed; 0 means a null or overlong folder. remove is passed
// down, so subfolders go before their parent, which must be empty to be removed.
static int ClearFolder(const char* folder, int remove, bool tree)
{
    if (!folder)
        return 0;
    char pattern[MAX_PATH];
    if (FormatBounded(pattern, sizeof pattern, "%s\\*.*", folder) < 0)
        return 0;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pattern, &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            char path[MAX_PATH];
            if (FormatBounded(path, sizeof path, "%s\\%s", folder, fd.cFileName) < 0)
                continue;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                // Following "." or ".." would recurse into the same folder or climb out of it.
                if (tree && strcmp(fd.cFileName, ".") != 0 && strcmp(fd.cFileName, "..") != 0)
                    ClearFolder(path, remove, true);
            } else {
                DeleteFileA(path);
            }
        } while (FindNextFileA(h, &fd));
        // Closed before the removal below, since an open search keeps the folder in use.
        FindClose(h);
    }
    if (remove)
        RemoveDirWait(folder);
    return 1;
}

int ClearDir(const char* folder, int remove)
{
    return ClearFolder(folder, remove, false);
}

int DeleteDirTree(const char* folder, int remove)
{
    return ClearFolder(folder, remove, true);
}

// A file that cannot be moved is retried with the attempt number written before its
// extension, each attempt adding its number to the name built so far.
static bool MoveWithNumbers(const char* from, const char* to)
{
    if (MoveFileA(from, to))
        return true;
    char name[MAX_PATH];
    lstrcpynA(name, to, sizeof name);
    const char* slash = strrchr(to, '\\');
    const char* dot = strrchr(to, '.');
    // A dot counts only after the last backslash, so C:\v1.2\log has no extension.
    size_t stem = dot && (!slash || dot > slash) ? (size_t)(dot - to) : strlen(to);
    char ext[MAX_PATH];
    lstrcpynA(ext, to + stem, sizeof ext);
    char base[MAX_PATH];
    if (stem >= sizeof base)
        return false;
    memcpy(base, to, stem);
    base[stem] = 0;
    DWORD start = GetTickCount();
    for (int attempt = 0; attempt < 256 && GetTickCount() - start < 1000; ++attempt) {
        char num[16];
        FormatBounded(num, sizeof num, "%d", attempt);
        if (strlen(base) + strlen(num) + strlen(ext) >= sizeof name)
            return false;
        // base keeps the earlier numbers, so log.txt is tried as log0.txt, log01.txt, then
        // log012.txt.
        strcat(base, num);
        FormatBounded(name, sizeof name, "%s%s", base, ext);
        if (MoveFileA(from, name))
            return true;
    }
    return false;
}

// Rebuilds the folder tree under to and moves files singly, so it can merge into an existing
// folder. Returns 1 on failure too.
int MoveDirContents(const char* from, const char* to)
{
    if (!from || !to)
        return 1;
    char target[MAX_PATH];
    lstrcpynA(target, to, sizeof target);
    CreateFullDir(target);
    char pattern[MAX_PATH];
    if (FormatBounded(pattern, sizeof pattern, "%s\\*.*", from) < 0)
        return 1;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pattern, &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            char src[MAX_PATH], dst[MAX_PATH];
            if (FormatBounded(src, sizeof src, "%s\\%s", from, fd.cFileName) < 0 ||
                FormatBounded(dst, sizeof dst, "%s\\%s", to, fd.cFileName) < 0)
                continue;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                if (strcmp(fd.cFileName, ".") != 0 && strcmp(fd.cFileName, "..") != 0)
                    MoveDirContents(src, dst);
            } else {
                MoveWithNumbers(src, dst);
            }
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    // Succeeds only on an empty folder, so files that could not be moved keep their source folder.
    RemoveDirectoryA(from);
    return 1;
}

// Returns 0 for a null dc or name; otherwise the result is that of the overload taking one more
// argument, given 0 here.
int BitBltFromFile(HDC dc, int left, int top, int right, int bottom, const char* name)
{
    // The skin bitmap, always with its top-left at (left, top).
    if (!dc || !name)
        return 0;
    return BitBltFromFile(dc, left, top, right, bottom, name, 0);
}
