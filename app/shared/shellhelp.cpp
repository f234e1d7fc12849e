/*
 * Helps windows and dialogs with text trimming, path building, message forwarding, tooltips, user
 * rights and folder choice. Most functions work on their arguments alone. The exception is the
 * user record: SetCurUserRecord fills one static buffer that IsUserRight and GetCurUserRecord
 * read, so no right is granted until a record has been set. ChooseFolder passes its start folder
 * through the browser's lParam to ChooseFolderProc, which prepares the dialog and shows the
 * selected path while it runs.
 */
#include "shellhelp.h"

#include <commctrl.h>
#include <objbase.h>
#include <ole2.h>
#include <shlobj.h>

#include <cstring>

static bool IsTrimmed(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The end is found first, so an all-blank text has len 0 and the second loop stops at once. For "
// abc " len is 5 and start 2: three characters move down and the new terminator goes to index 3.
void TrimSpaces(char* text)
{
    if (!text)
        return;
    size_t len = strlen(text);
    while (len > 0 && IsTrimmed(text[len - 1]))
        --len;
    size_t start = 0;
    while (start < len && IsTrimmed(text[start]))
        ++start;
    if (start > 0)
        memmove(text, text + start, len - start);
    text[len - start] = 0;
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
    // GetParent also answers the owner of a pop-up: dialogs owned by the main frame reach it.
    for (HWND up = GetParent(hwnd); up; up = GetParent(up)) {
        LRESULT answer = SendMessageA(up, message, wParam, lParam);
        if (answer)
            return answer;
    }
    return 0;
}

HWND CreateTrackingToolTip(HINSTANCE inst, HWND hwnd, const char* text, UINT toolFlags,
                           DWORD extraStyle)
{
    // The tooltip class has to be registered before a window of it can be created.
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    // The tooltip has no owner, so destroying hwnd does not remove it; the caller must destroy the
    // returned window.
    HWND tip = CreateWindowExA(0, TOOLTIPS_CLASSA, NULL, WS_POPUP | extraStyle, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, NULL, NULL, inst,
                               NULL);
    if (!tip)
        return NULL;
    TOOLINFOA ti;
    memset(&ti, 0, sizeof(ti));
    // The size every version of the common controls accepts.
    ti.cbSize = TTTOOLINFOA_V2_SIZE;
    ti.uFlags = toolFlags;
    ti.hwnd = hwnd;
    // The pair of hwnd and uId identifies the tool, so later messages about it must give the same
    // two values.
    ti.uId = (UINT_PTR)hwnd;
    ti.hinst = inst;
    ti.lpszText = (LPSTR)text;
    if (!SendMessageA(tip, TTM_ADDTOOLA, 0, (LPARAM)&ti)) {
        DestroyWindow(tip);
        MessageBoxA(hwnd, "Couldn't create the ToolTip control.", "Error", MB_OK);
        return NULL;
    }
    POINT pt = {0, 0};
    GetCursorPos(&pt);
    // The position is set before activation, so the tooltip first appears beside the cursor.
    SendMessageA(tip, TTM_TRACKPOSITION, 0, MAKELPARAM(pt.x + 15, pt.y + 15));
    SendMessageA(tip, TTM_TRACKACTIVATE, TRUE, (LPARAM)&ti);
    return tip;
}

bool GetIniFileName(char* buffer, HMODULE module, UINT stringId)
{
    if (!buffer)
        return false;
    // Emptied up front, so each later failure leaves an empty path.
    buffer[0] = 0;
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
    // A result of MAX_PATH or more means the path was cut to the buffer.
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
    // The 4 is for ".ini", and >= keeps a place for the terminator: 259 characters fit, 260 do
    // not.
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
    // Only the file name may carry the extension: a dot in a folder name is not one.
    char* name = path;
    for (char* p = path; *p; ++p) {
        if (*p == '\\' || *p == '/')
            name = p + 1;
    }
    char* dot = strrchr(name, '.');
    char* at = dot ? dot : path + len;
    // The tail moves together with its terminator, and the ranges may overlap. For "winopen.ini"
    // and "_t" the tail goes from index 7 to 9, and the text then fills 7 and 8.
    memmove(at + add, at, strlen(at) + 1);
    memcpy(at, text, add);
    return true;
}

void SplitPath(const char* path, char* name)
{
    if (!name)
        return;
    name[0] = 0;
    if (!path || !*path)
        return;
    const char* slash = strrchr(path, '\\');
    if (!slash || slash == path)
        return;
    strncpy(name, slash + 1, MAX_PATH - 1);
    // strncpy writes no terminator when the name fills the whole count.
    name[MAX_PATH - 1] = 0;
}

static unsigned char g_CurUser[kUserRecordSize];

void SetCurUserRecord(const void* record, unsigned size)
{
    memset(g_CurUser, 0, sizeof(g_CurUser));
    if (!record)
        return;
    memcpy(g_CurUser, record, size < sizeof(g_CurUser) ? size : sizeof(g_CurUser));
}

const unsigned char* GetCurUserRecord()
{
    return g_CurUser;
}

bool IsUserRight(int n)
{
    // The limit is the bitmap's 2016 bits, not the record's size, so the three bytes after the
    // bitmap are not read as rights.
    if (n < 0 || n >= kUserRightsBytes * 8)
        return false;
    return (g_CurUser[n / 8] >> (n % 8)) & 1;
}

static int CALLBACK ChooseFolderProc(HWND hwnd, UINT message, LPARAM lParam, LPARAM data)
{
    if (message == BFFM_INITIALIZED) {
        SetDlgItemTextA(hwnd, IDCANCEL, "Отмена");
        const char* current = (const char*)data;
        // TRUE tells the browser that lParam is a path string and not an item list.
        if (current && *current)
            SendMessageA(hwnd, BFFM_SETSELECTIONA, TRUE, (LPARAM)current);
        LONG_PTR style = GetWindowLongPtrA(hwnd, GWL_STYLE);
        SetWindowLongPtrA(hwnd, GWL_STYLE, style | WS_THICKFRAME);
        RECT rc, desk;
        GetWindowRect(hwnd, &rc);
        GetWindowRect(GetDesktopWindow(), &desk);
        int w = rc.right - rc.left, h = rc.bottom - rc.top;
        // SWP_FRAMECHANGED makes the window take up the frame style set above; the zero width and
        // height are ignored because of SWP_NOSIZE.
        SetWindowPos(hwnd, NULL, desk.left + (desk.right - desk.left - w) / 2,
                     desk.top + (desk.bottom - desk.top - h) / 2, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
        SetWindowTextA(hwnd, "Выбор директория");
    } else if (message == BFFM_SELCHANGED) {
        char path[MAX_PATH];
        // An item without a file system path leaves the previous status text standing.
        if (lParam && SHGetPathFromIDListA((LPCITEMIDLIST)lParam, path))
            SendMessageA(hwnd, BFFM_SETSTATUSTEXTA, 0, (LPARAM)path);
    }
    return 0;
}

int ChooseFolder(HWND owner, const char* current, char* out)
{
    // Both calls also succeed when the thread was already initialised, and every success must be
    // matched by an uninitialise call. A failed one must not be, hence the two checks at the end,
    // in reverse order.
    HRESULT com = CoInitialize(NULL);
    HRESULT ole = OleInitialize(NULL);
    char display[MAX_PATH] = "";
    BROWSEINFOA bi;
    memset(&bi, 0, sizeof(bi));
    bi.hwndOwner = owner;
    bi.pszDisplayName = display;
    bi.lpszTitle = "Выберите директорий для сохранения маршрутов\nТекущий:";
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT | BIF_RETURNFSANCESTORS |
                 BIF_BROWSEINCLUDEFILES | BIF_SHAREABLE;
    bi.lpfn = ChooseFolderProc;
    bi.lParam = (LPARAM)current;
    int result = 0;
    LPITEMIDLIST pidl = SHBrowseForFolderA(&bi);
    if (pidl) {
        char path[MAX_PATH] = "";
        if (SHGetPathFromIDListA(pidl, path) && out) {
            strcpy(out, path);
            result = 1;
        }
        // The caller of the browser owns the returned item list, whether or not a path came out of
        // it.
        CoTaskMemFree(pidl);
    }
    if (SUCCEEDED(ole))
        OleUninitialize();
    if (SUCCEEDED(com))
        CoUninitialize();
    return result;
}
