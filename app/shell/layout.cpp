/*
 * Saves the arrangement of a frame and its child windows to an ini file and rebuilds the windows
 * from it. SaveLayout writes one numbered section per live window into a temporary file, keeps the
 * previous layout as a copy, then moves the new file into place. LoadPositions and
 * ReadFramePlacement read the main file and fall back to that copy when the main one holds no
 * layout. Loading creates the registry records first, opens and docks their windows next, and
 * restores panel order and the active document last, after closed records are dropped.
 */
#include "layout.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "childreg.h"
#include "settings.h"
#include "shellhelp.h"

namespace {

const char kFrameSection[] = "MainFram";

// Collects the outcome of many profile writes: one failure clears m_Ok for good, so the caller
// checks once, through Finish. The path is borrowed and must outlive the writer.
class LayoutWriter {
public:
    explicit LayoutWriter(const char* path) : m_Path(path), m_Ok(true) {}
    void Int(const char* sec, const char* key, int value)
    {
        char text[32];
        snprintf(text, sizeof(text), "%d", value);
        String(sec, key, text);
    }
    void String(const char* sec, const char* key, const char* value)
    {
        m_Ok &= WritePrivateProfileStringA(sec, key, value, m_Path) != FALSE;
    }
    void Struct(const char* sec, const char* key, const void* data, unsigned size)
    {
        m_Ok &= WritePrivateProfileStructA(sec, key, (LPVOID)data, size, m_Path) != FALSE;
    }
    bool Finish()
    {
        // Out of the profile cache onto the disk before the file is moved into place.
        WritePrivateProfileStringA(NULL, NULL, NULL, m_Path);
        return m_Ok;
    }

private:
    const char* m_Path;
    bool m_Ok;
};

bool Exists(const char* path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

bool IsWindowSection(const char* name);

// A layout is a file with the frame's section or a window's section ("acv" may be missing from
// a file written by hand).
bool HasLayout(const char* path)
{
    if (!Exists(path))
        return false;
    std::vector<char> names(65500);
    DWORD got = GetPrivateProfileSectionNamesA(names.data(), (DWORD)names.size(), path);
    // The buffer holds names one after another, each with its own terminator. For "MainFram" then
    // "W0" the pointer moves 9 bytes, then 3, and stops at the empty name that closes the list.
    for (const char* p = names.data(); p < names.data() + got && *p; p += strlen(p) + 1) {
        if (lstrcmpiA(p, kFrameSection) == 0 || IsWindowSection(p))
            return true;
    }
    return false;
}

bool IsWindowSection(const char* name)
{
    // Accepts a capital W followed by digits only: "W0" and "W12" pass, "W", "w1" and "W1a" do
    // not. SaveLayout names its sections in this form.
    if (name[0] != 'W' || !name[1])
        return false;
    for (const char* p = name + 1; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
    }
    return true;
}

bool IsMapKind(int kind)
{
    return kind == CHILD_MAP || kind == CHILD_MAPCUR;
}

}  // namespace

// The buffer must hold MAX_PATH characters. It is emptied before anything can fail, so a false
// result leaves an empty string.
bool GetLayoutPath(char* out, HINSTANCE strings)
{
    if (!out)
        return false;
    out[0] = 0;
    char name[MAX_PATH];
    SettingsText(strings, IDS_LAYOUTNAME, name, sizeof(name));
    char dir[MAX_PATH];
    DWORD n = GetModuleFileNameA(NULL, dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return false;
    char* slash = strrchr(dir, '\\');
    if (slash)
        slash[1] = 0;
    // The 4 is the length of ".ini". A directory of 200 and a name of 55 give 259 characters,
    // which fit with the terminator; a name of 56 is refused.
    if (strlen(dir) + strlen(name) + 4 >= MAX_PATH)
        return false;
    snprintf(out, MAX_PATH, "%s%s.ini", dir, name);
    return true;
}

bool GetLayoutCopyPath(char* out, const char* layoutPath)
{
    if (!out || !layoutPath || strlen(layoutPath) >= MAX_PATH)
        return false;
    strcpy(out, layoutPath);
    return InsertBeforeExt(out, "_t");
}

bool ReadFramePlacement(const char* layoutPath, WINDOWPLACEMENT* wp)
{
    if (!layoutPath || !wp)
        return false;
    char copy[MAX_PATH];
    const char* path = layoutPath;
    // The copy is tried only when the main file has no layout at all. A main file with window
    // sections but no "pos" makes the function return false, and the caller's wp stays untouched.
    if (!HasLayout(path)) {
        if (!GetLayoutCopyPath(copy, layoutPath) || !HasLayout(copy))
            return false;
        path = copy;
    }
    WINDOWPLACEMENT got;
    if (!GetPrivateProfileStructA(kFrameSection, "pos", &got, sizeof(got), path))
        return false;
    got.length = sizeof(got);
    *wp = got;
    return true;
}

bool SaveLayout(LayoutHost* host, const char* layoutPath)
{
    if (!host || !layoutPath || !host->GetRegistry())
        return false;
    char tmp[MAX_PATH], copy[MAX_PATH];
    if (strlen(layoutPath) >= MAX_PATH || !GetLayoutCopyPath(copy, layoutPath))
        return false;
    strcpy(tmp, layoutPath);
    if (!InsertBeforeExt(tmp, "_n"))
        return false;
    // Profile writes merge into an existing file, so sections left from an interrupted save would
    // survive as extra windows. If the old temporary file cannot be removed, the save stops here.
    DeleteFileA(tmp);
    if (Exists(tmp))
        return false;

    LayoutWriter w(tmp);
    WINDOWPLACEMENT wp;
    memset(&wp, 0, sizeof(wp));
    wp.length = sizeof(wp);
    HWND frame = host->GetFrameWindow();
    if (frame && GetWindowPlacement(frame, &wp))
        w.Struct(kFrameSection, "pos", &wp, sizeof(wp));

    StructWnd* reg = host->GetRegistry();
    HWND active = host->GetActiveDocument();
    // "acv" counts the saved windows, the same numbers as the sections, so that a record
    // without a window does not make another window the active one after a restart.
    int acv = 0;
    int n = 0;
    // Section numbers count saved windows, not registry records. If record 1 of three has no
    // window, records 0 and 2 become W0 and W1, and an active record 2 is stored as acv 1.
    for (unsigned long i = 0; i < reg->GetCount(); ++i) {
        StructWndRec* rec = reg->GetRec(i);
        if (!rec || !rec->wnd || !rec->wnd->m_hWnd || !IsWindow(rec->wnd->m_hWnd))
            continue;
        KWnd* wnd = rec->wnd;
        char sec[16];
        snprintf(sec, sizeof(sec), "W%d", n);
        w.Int(sec, "T", rec->kind);
        w.Int(sec, "Ps", host->GetMainWndType(wnd, 2));
        w.Int(sec, "Pr", host->GetMainWndType(wnd, 1));
        w.Int(sec, "PosP", host->GetDockPanelIndex(wnd));
        memset(&wp, 0, sizeof(wp));
        wp.length = sizeof(wp);
        if (GetWindowPlacement(wnd->m_hWnd, &wp))
            w.Struct(sec, "Pos", &wp, sizeof(wp));
        char file[MAX_PATH];
        file[0] = 0;
        if (IsMapKind(rec->kind) && host->GetMapFile(wnd, file, sizeof(file)) && file[0])
            w.String(sec, "Map", file);
        // Cleared again so that a map name from the step above cannot be taken for a plugin file.
        file[0] = 0;
        if (rec->kind == CHILD_PLUGIN && host->GetPluginFile(wnd, file, sizeof(file)) && file[0])
            w.String(sec, "PluginFile", file);
        if (wnd->m_hWnd == active)
            acv = n;
        ++n;
    }
    w.Int(kFrameSection, "acv", acv);
    // Goes to the temporary file before Finish, so profile data written here is flushed and moved
    // with the rest.
    host->SaveSplitters(tmp);
    if (!w.Finish()) {
        DeleteFileA(tmp);
        return false;
    }
    // The previous layout stays as the copy; the new one replaces the file in one step.
    if (Exists(layoutPath)) {
        // Flushes cached profile writes for the old file first, since CopyFileA reads what is on
        // disk.
        WritePrivateProfileStringA(NULL, NULL, NULL, layoutPath);
        CopyFileA(layoutPath, copy, FALSE);
    }
    if (!MoveFileExA(tmp, layoutPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileA(tmp);
        return false;
    }
    return true;
}

// Returns -1 when neither file holds a layout, otherwise how much the registry has grown after the
// clean-up, which can be 0.
int LoadPositions(LayoutHost* host, const char* layoutPath)
{
    if (!host || !layoutPath || !host->GetRegistry())
        return -1;
    char copy[MAX_PATH];
    const char* path = layoutPath;
    if (!HasLayout(path)) {
        if (!GetLayoutCopyPath(copy, layoutPath) || !HasLayout(copy))
            return -1;
        path = copy;
    }
    StructWnd* reg = host->GetRegistry();
    const unsigned long base = reg->GetCount();

    std::vector<char> names(65500);
    DWORD got = GetPrivateProfileSectionNamesA(names.data(), (DWORD)names.size(), path);
    // The section each new record came from: the numbers of later steps follow the record,
    // not its index, which moves when records before it are dropped.
    std::vector<std::string> secs;
    // Only a successful Create adds a name, so secs[i - base] belongs to record i. With base 2,
    // and W1 failing between W0 and W2, records 2 and 3 pair with "W0" and "W2". This relies on
    // Create appending exactly one record per window it returns.
    for (const char* p = names.data(); p < names.data() + got && *p; p += strlen(p) + 1) {
        if (!IsWindowSection(p))
            continue;
        int kind = (int)GetPrivateProfileIntA(p, "T", 0, path);
        KWnd* wnd = reg->Create(kind);
        if (!wnd)
            continue;
        secs.push_back(p);
        char file[MAX_PATH];
        if (IsMapKind(kind)) {
            // SaveLayout leaves "Map" out when there is no file name, and AttachMap then receives
            // the text "0".
            GetPrivateProfileStringA(p, "Map", "0", file, sizeof(file), path);
            host->AttachMap(wnd, kind, file);
        } else if (kind == CHILD_PLUGIN) {
            GetPrivateProfileStringA(p, "PluginFile", "", file, sizeof(file), path);
            host->AttachPlugin(wnd, file);
        }
    }

    const unsigned long count = reg->GetCount();
    for (unsigned long i = base; i < count && i - base < secs.size(); ++i) {
        StructWndRec* rec = reg->GetRec(i);
        if (!rec || !rec->wnd)
            continue;
        int kind = rec->kind;
        if (kind == CHILD_ANALIZMAR || kind == CHILD_RESERVED)
            continue;  // no window of its own
        KWnd* wnd = rec->wnd;
        if (!host->AddWindow(wnd, kind) || !wnd->m_hWnd)
            continue;
        const char* sec = secs[i - base].c_str();
        HWND hwnd = wnd->m_hWnd;
        WINDOWPLACEMENT wp;
        if (GetPrivateProfileStructA(sec, "Pos", &wp, sizeof(wp), path)) {
            wp.length = sizeof(wp);
            SetWindowPlacement(hwnd, &wp);
        }
        ShowWindow(hwnd, SW_SHOW);
        int pr = (int)GetPrivateProfileIntA(sec, "Pr", 0, path);
        // Values 1 and 2 dock at the side splitter and 3 at the lower one. A missing key reads as
        // 0, so the window is not docked and its "Ps" is not applied.
        if (pr < 1 || pr > 3)
            continue;  // stays in the tabbed client
        // Taken before the docking request, which may change the parent; the former parent is then
        // told that the child has left.
        HWND former = GetParent(hwnd);
        if (pr == 1)
            host->RequestDock(wnd, LAYOUT_SIDE_SPLITTER, 3);
        else if (pr == 2)
            host->RequestDock(wnd, LAYOUT_SIDE_SPLITTER, 1);
        else
            host->RequestDock(wnd, LAYOUT_LOWER_SPLITTER, 1);
        if (former && IsWindow(former))
            SendMessageA(former, KWM_CHILDCLOSED, (WPARAM)hwnd, 0);
        host->ChildSetPos(wnd, (int)GetPrivateProfileIntA(sec, "Ps", 0, path));
    }

    // Windows that survive the clean-up, with their sections.
    struct Kept {
        KWnd* wnd;
        std::string sec;
    };
    std::vector<Kept> kept;
    // Must run before DeleteClosed, while record indexes still match secs. Afterwards only the
    // window pointer and section name are used.
    for (unsigned long i = base; i < count && i - base < secs.size(); ++i) {
        StructWndRec* rec = reg->GetRec(i);
        if (rec && rec->wnd && rec->wnd->m_hWnd)
            kept.push_back({rec->wnd, secs[i - base]});
    }
    reg->DeleteClosed();
    host->LoadSplitters(path);
    // Panel indexes wait until the docking requests for all the loaded windows have been made.
    for (const Kept& k : kept)
        host->SetDockPanelIndex(k.wnd, (int)GetPrivateProfileIntA(k.sec.c_str(), "PosP", 0, path));

    int acv = (int)GetPrivateProfileIntA(kFrameSection, "acv", 0, path);
    char want[16];
    snprintf(want, sizeof(want), "W%d", acv);
    // Turns the saved number into a current registry index. With base 0 and W1 dropped from W0 to
    // W2, acv 2 finds "W2" at index 1. If that window did not come back, index 0 is activated.
    int index = 0;
    for (const Kept& k : kept) {
        if (k.sec == want) {
            int at = reg->FindHwnd(k.wnd->m_hWnd);
            if (at >= 0)
                index = at;
            break;
        }
    }
    host->ActivateDocument(index);
    return (int)(reg->GetCount() - base);
}
