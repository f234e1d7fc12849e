/*
 * Small independent helpers for numbers, combo boxes, parent windows, a tracking tooltip and path
 * text. None keeps state between calls; answers go back as return values or into the caller's
 * buffer. The path functions count the closing zero against MAX_PATH.
 */
#include "gkshared.h"

#include <commctrl.h>

#include <cstring>

int StrToUInt(const char* text)
{
    if (!text)
        return 0;
    while (*text == ' ')
        ++text;
    unsigned value = 0;  // unsigned: an over-long number wraps instead of being undefined
    while (*text >= '0' && *text <= '9') {
        // For " 42x" value goes 0, 4, 42, and the x ends the loop.
        value = value * 10u + (unsigned)(*text - '0');
        ++text;
    }
    return (int)value;
}

float FAbs(float value)
{
    return value < 0 ? -value : value;
}

int ComboFindItemData(HWND combo, LPARAM value)
{
    LRESULT count = SendMessageA(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        if (SendMessageA(combo, CB_GETITEMDATA, (WPARAM)i, 0) == (LRESULT)value)
            return (int)i;
    }
    return -1;
}

LRESULT SendMessageToParents(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!hwnd)
        return 0;
    // GetParent also answers the owner of a pop-up, so owned dialogs reach their frame.
    for (HWND up = GetParent(hwnd); up; up = GetParent(up)) {
        LRESULT answer = SendMessageA(up, message, wParam, lParam);
        if (answer)
            return answer;
    }
    return 0;
}

// The tooltip is created without an owner window, so it does not go away with hwnd; the caller has
// to destroy it.
HWND CreateTrackingToolTip(HINSTANCE inst, HWND hwnd, const char* text, UINT toolFlags,
                           DWORD extraStyle)
{
    // Registers the tooltip window class, which must exist before CreateWindowExA names it.
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    HWND tip = CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, WS_POPUP | extraStyle, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, inst,
                               nullptr);
    if (!tip)
        return nullptr;
    TOOLINFOA ti;
    memset(&ti, 0, sizeof(ti));
    // The size every version of the common controls accepts.
    ti.cbSize = TTTOOLINFOA_V2_SIZE;
    ti.uFlags = toolFlags;
    ti.hwnd = hwnd;
    // The pair hwnd and uId identifies the tool, so later messages about it must carry the same
    // two values.
    ti.uId = (UINT_PTR)hwnd;
    ti.hinst = inst;
    ti.lpszText = (LPSTR)text;
    if (!SendMessageA(tip, TTM_ADDTOOLA, 0, (LPARAM)&ti)) {
        DestroyWindow(tip);
        MessageBoxA(hwnd, "Couldn't create the ToolTip control.", "Error", MB_OK);
        return nullptr;
    }
    POINT pt = {0, 0};
    GetCursorPos(&pt);
    // Positioned before activation so that it first appears in place: a cursor at 100,200 gives
    // 115,215.
    SendMessageA(tip, TTM_TRACKPOSITION, 0, MAKELPARAM(pt.x + 15, pt.y + 15));
    SendMessageA(tip, TTM_TRACKACTIVATE, TRUE, (LPARAM)&ti);
    return tip;
}

bool GetIniFileName(char* buffer, HMODULE module, UINT stringId)
{
    if (!buffer)
        return false;
    // Emptied first, so every later failure leaves an empty string.
    buffer[0] = 0;
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
    // A result of MAX_PATH means the path was cut short.
    if (n == 0 || n >= MAX_PATH)
        return false;
    char* slash = strrchr(path, '\\');
    if (slash)
        slash[1] = 0;
    else
        path[0] = 0;
    char name[MAX_PATH];
    if (LoadStringA(module, stringId, name, MAX_PATH) <= 0)
        return false;
    // The 4 is ".ini". Folder and name of 255 characters together make 259 and fit with the
    // closing zero; 256 are refused.
    if (strlen(path) + strlen(name) + 4 >= MAX_PATH)
        return false;
    strcpy(buffer, path);
    strcat(buffer, name);
    strcat(buffer, ".ini");
    return true;
}

bool InsertBeforeExt(char* path, const char* text)
{
    if (!path || !text)
        return false;
    size_t len = strlen(path), add = strlen(text);
    if (len + add >= MAX_PATH)
        return false;
    // Only the file name carries the extension: a dot in a folder name is not one, and text put
    // in front of the whole path would break it.
    char* name = path;
    for (char* p = path; *p; ++p) {
        if (*p == '\\' || *p == '/')
            name = p + 1;
    }
    char* dot = strrchr(name, '.');
    char* at = dot ? dot : path + len;
    // The tail moves first, its closing zero included, or the inserted text would overwrite it;
    // memmove because the ranges may overlap. "a.b\map.bmp" with "_2" becomes "a.b\map_2.bmp".
    memmove(at + add, at, strlen(at) + 1);
    memcpy(at, text, add);
    return true;
}

void SplitPath(const char* path, char* name)
{
    if (!name)
        return;
    // Cleared before path is read, so the two must not be the same buffer.
    name[0] = 0;
    if (!path || !*path)
        return;
    const char* slash = strrchr(path, '\\');
    if (!slash || slash == path)
        return;
    // strncpy pads with zeros up to its count, so name must really hold MAX_PATH characters even
    // for a short result.
    strncpy(name, slash + 1, MAX_PATH - 1);
    name[MAX_PATH - 1] = 0;
}
