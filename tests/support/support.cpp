/*
 * Gives GUI tests a throwaway program folder, waits with a deadline, and ways to find, read and
 * answer windows. Window searches hand a context struct or a string through the LPARAM of a
 * Windows enumeration, and the callbacks fill it before the enumeration returns. BoxAnswerer runs
 * its own thread, which sweeps the top-level windows, records a box's text and posts the click;
 * the test thread reads the results under lock_ or from an atomic count. Waiting goes through
 * WaitFor, which keeps the calling thread's messages moving, so windows owned by that thread can
 * still react.
 */
#include "support.h"

#include <shlwapi.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tolvatest {

void PumpMessages()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

bool WaitFor(const std::function<bool()>& cond, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    for (;;) {
        PumpMessages();
        if (cond())
            return true;
        // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
        // it gives 32 ms. The last call of cond catches a change made since the check above.
        if (GetTickCount() - start > timeoutMs)
            return cond();
        // A new message ends this wait early; the 5 ms limit covers conditions changed by another
        // thread, which may post nothing here.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

static std::string WithSlash(std::string p)
{
    if (!p.empty() && p.back() != '\\' && p.back() != '/')
        p += '\\';
    return p;
}

static std::string UnixToWine(const char* p)
{
    // CTest hands over host paths; Wine maps the host root to drive Z:.
    std::string s = p;
    if (!s.empty() && s[0] == '/')
        s = "Z:" + s;
    for (char& c : s)
        if (c == '/')
            c = '\\';
    return s;
}

std::string BuiltProgramDir()
{
    const char* p = getenv("TOLVA_PROG_DIR");
    if (p && *p)
        return WithSlash(UnixToWine(p));
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    PathRemoveFileSpecA(exe);
    return WithSlash(std::string(exe) + "\\..\\prog");
}

std::string TestDataDir()
{
    const char* p = getenv("TOLVA_TEST_DATA");
    return p && *p ? WithSlash(UnixToWine(p)) : std::string();
}

// Works from the leaves up, because RemoveDirectoryA takes only an empty folder. dir must end with
// a backslash, since the pattern and the names are appended to it directly.
static void RemoveTree(const std::string& dir)
{
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir + "*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string name = fd.cFileName;
            if (name == "." || name == "..")
                continue;
            std::string full = dir + name;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(full + "\\");
            else {
                // DeleteFileA refuses a read-only file, and one file left behind would keep its
                // folders from going.
                SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(full.c_str());
            }
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryA(dir.c_str());
}

ProgramFolder::ProgramFolder()
{
    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    static LONG serial = 0;
    char name[MAX_PATH];
    // The process id keeps parallel test programs apart, the counter the folders of one process,
    // and the tick count a reused process id: for example tolvatest_412_2_90500.
    snprintf(name, sizeof name, "%stolvatest_%lu_%ld_%lu", tmp, GetCurrentProcessId(),
             InterlockedIncrement(&serial), GetTickCount());
    path_ = WithSlash(name);
    // Parents come before their children, as CreateDirectoryA makes one level only; the empty name
    // makes the folder itself.
    for (const char* sub : {"", "logs", "sys", "sys\\Plugins", "sys\\imgs", "sys\\Fonts"})
        CreateDirectoryA((path_ + sub).c_str(), nullptr);
}

ProgramFolder::~ProgramFolder() { RemoveTree(path_); }

bool ProgramFolder::Write(const std::string& rel, const std::string& bytes) const
{
    std::ofstream f(path_ + rel, std::ios::binary);
    f.write(bytes.data(), (std::streamsize)bytes.size());
    return (bool)f;
}

std::string ProgramFolder::Read(const std::string& rel) const
{
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    std::ifstream f(path_ + rel, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool ProgramFolder::CopyIn(const std::string& from, const std::string& rel) const
{
    return CopyFileA(from.c_str(), (path_ + rel).c_str(), FALSE) != 0;
}

static BOOL CALLBACK CollectStatic(HWND child, LPARAM lp)
{
    char cls[32] = {0};
    GetClassNameA(child, cls, sizeof cls);
    if (lstrcmpiA(cls, "Static") == 0) {
        char buf[1024] = {0};
        DWORD_PTR got = 0;
        // The control's thread may be busy: after a second, or sooner if it counts as hung, the
        // buffer stays empty and the control is passed over as if it had no text.
        SendMessageTimeoutA(child, WM_GETTEXT, sizeof buf, (LPARAM)buf, SMTO_ABORTIFHUNG, 1000, &got);
        auto* out = reinterpret_cast<std::string*>(lp);
        if (*buf) {
            if (!out->empty())
                *out += '\n';
            *out += buf;
        }
    }
    return TRUE;
}

namespace {

struct WindowMatch {
    const std::function<bool(HWND)>* match;
    HWND found;
};

BOOL CALLBACK MatchWindow(HWND w, LPARAM p)
{
    WindowMatch* m = reinterpret_cast<WindowMatch*>(p);
    if ((*m->match)(w)) {
        m->found = w;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

HWND FindChildWhere(HWND parent, const std::function<bool(HWND)>& match)
{
    WindowMatch m = {&match, nullptr};
    // A null parent makes this enumerate the top-level windows instead.
    EnumChildWindows(parent, MatchWindow, reinterpret_cast<LPARAM>(&m));
    return m.found;
}

HWND FindTopWhere(const std::function<bool(HWND)>& match)
{
    WindowMatch m = {&match, nullptr};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&m));
    return m.found;
}

std::string WindowStaticText(HWND hwnd)
{
    std::string text;
    EnumChildWindows(hwnd, CollectStatic, reinterpret_cast<LPARAM>(&text));
    return text;
}

std::string WindowCaption(HWND hwnd)
{
    // InternalGetWindowText reads the caption the system keeps; it sends nothing.
    WCHAR wtitle[512] = {0};
    InternalGetWindowText(hwnd, wtitle, 512);
    char title[1024] = {0};
    WideCharToMultiByte(CP_ACP, 0, wtitle, -1, title, sizeof title, nullptr, nullptr);
    return title;
}

SYSTEMTIME MakeTime(int y, int mo, int d, int h, int mi, int s)
{
    SYSTEMTIME st = {};
    st.wYear = (WORD)y;
    st.wMonth = (WORD)mo;
    st.wDay = (WORD)d;
    st.wHour = (WORD)h;
    st.wMinute = (WORD)mi;
    st.wSecond = (WORD)s;
    return st;
}

std::string ShowTime(const SYSTEMTIME& t)
{
    char b[64];
    snprintf(b, sizeof b, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
             t.wSecond);
    return b;
}

namespace {
struct FindCtx {
    const std::string* caption;
    std::vector<HWND> found;
};
BOOL CALLBACK FindBoxes(HWND hwnd, LPARAM lp)
{
    auto* ctx = reinterpret_cast<FindCtx*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != GetCurrentProcessId() || !IsWindowVisible(hwnd))
        return TRUE;
    // The test thread may own windows while it waits for this watcher to stop, and a
    // WM_GETTEXT sent to it then would never be answered.
    if (*ctx->caption == WindowCaption(hwnd))
        ctx->found.push_back(hwnd);
    return TRUE;
}
}  // namespace

BoxAnswerer::BoxAnswerer(std::string caption, int button) : caption_(std::move(caption)), button_(button)
{
    // The thread uses the lock and the other members, so it starts only after they are all built.
    InitializeCriticalSection(&lock_);
    thread_ = std::thread([this] { Run(); });
}

BoxAnswerer::~BoxAnswerer()
{
    // The lock may go only after the join, since a sweep in progress can still take it.
    stop_ = true;
    thread_.join();
    DeleteCriticalSection(&lock_);
}

std::vector<std::string> BoxAnswerer::Texts() const
{
    EnterCriticalSection(&lock_);
    std::vector<std::string> copy = texts_;
    LeaveCriticalSection(&lock_);
    return copy;
}

bool BoxAnswerer::WaitCount(int n, DWORD timeoutMs) const
{
    return WaitFor([&] { return Count() >= n; }, timeoutMs);
}

void BoxAnswerer::Run()
{
    // A box stays visible until its thread handles the posted click, so without this list later
    // sweeps would record and click it again.
    std::vector<HWND> answered;
    std::vector<std::pair<HWND, DWORD>> firstSeen;
    while (!stop_) {
        FindCtx ctx{&caption_, {}};
        EnumWindows(FindBoxes, reinterpret_cast<LPARAM>(&ctx));
        for (HWND box : ctx.found) {
            bool seen = false;
            for (HWND a : answered)
                seen |= (a == box && IsWindow(a));
            if (seen)
                continue;
            std::string text = WindowStaticText(box);
            // On a loaded machine the box's text may not be readable the first time it is seen:
            // look again on the next sweeps, for two seconds, before answering without it.
            DWORD now = GetTickCount();
            // A box first seen now has waited for zero ms. Seen without text at tick 5000, it is
            // passed over through 6999 and answered with an empty text from 7000 on; a box with
            // text is answered on its first sweep.
            DWORD since = now;
            bool known = false;
            for (auto& f : firstSeen)
                if (f.first == box) {
                    since = f.second;
                    known = true;
                }
            if (!known)
                firstSeen.push_back(std::make_pair(box, now));
            if (text.empty() && now - since < 2000)
                continue;
            // The text goes in before the count rises, so a caller that has seen Count() reach n
            // finds at least n entries in Texts().
            EnterCriticalSection(&lock_);
            texts_.push_back(text);
            LeaveCriticalSection(&lock_);
            answered.push_back(box);
            // Counted before the click goes: the box may close, and the thread that waits on it
            // read the count, before this thread runs again.
            ++count_;
            HWND btn = GetDlgItem(box, button_);
            PostMessageA(box, WM_COMMAND, MAKEWPARAM(button_, BN_CLICKED), (LPARAM)btn);
        }
        Sleep(10);
    }
}

TIME_ZONE_INFORMATION FixedZone(LONG bias)
{
    TIME_ZONE_INFORMATION zone;
    memset(&zone, 0, sizeof zone);
    zone.Bias = bias;
    return zone;
}

std::string ListCell(HWND list, int row, int column)
{
    char t[512] = "";
    LVITEMA item;
    memset(&item, 0, sizeof item);
    item.iSubItem = column;
    item.pszText = t;
    item.cchTextMax = sizeof t;
    // The list view writes through the pointer in item, so it must belong to this process; if it
    // writes nothing, the result is empty.
    SendMessageA(list, LVM_GETITEMTEXTA, row, (LPARAM)&item);
    return t;
}

std::vector<HTREEITEM> TreeChildren(HWND tree, HTREEITEM parent)
{
    std::vector<HTREEITEM> items;
    for (HTREEITEM i = parent ? TreeView_GetChild(tree, parent) : TreeView_GetRoot(tree); i;
         i = TreeView_GetNextSibling(tree, i))
        items.push_back(i);
    return items;
}

std::string TreeText(HWND tree, HTREEITEM item)
{
    char t[260] = "";
    TVITEMA it;
    memset(&it, 0, sizeof it);
    it.mask = TVIF_TEXT;
    it.hItem = item;
    it.pszText = t;
    it.cchTextMax = sizeof t;
    if (!tree || !item || !SendMessageA(tree, TVM_GETITEMA, 0, (LPARAM)&it))
        return std::string();
    t[sizeof t - 1] = 0;
    return t;
}

HTREEITEM TreeChildStarting(HWND tree, HTREEITEM parent, const std::string& prefix)
{
    // A text shorter than prefix compares as different: the prefix Log matches Log 3 but not Lo.
    // An empty prefix takes the first child.
    for (HTREEITEM c : TreeChildren(tree, parent))
        if (TreeText(tree, c).compare(0, prefix.size(), prefix) == 0)
            return c;
    return nullptr;
}

std::string ItemText(HWND dialog, int id)
{
    char t[1024] = "";
    GetDlgItemTextA(dialog, id, t, sizeof t);
    return t;
}

}  // namespace tolvatest
