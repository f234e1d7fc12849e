/*
 * Copies a program folder for a test, starts the program from the copy and watches it from outside
 * by its process handle and visible top-level windows. Each window search lists the windows afresh
 * by process id, so its answer holds only for that moment. Start fills pi_, which the other
 * methods read, and Close releases its handles and empties it.
 */
#include "programrun.h"

#include <string.h>

#include <algorithm>

namespace tolvatest {

namespace {

// The main window's "close without asking" message.
const UINT kQuitWithoutAsking = 9225;

bool EndsWith(const std::string& s, const char* tail)
{
    size_t n = strlen(tail);
    // The length test comes first because s.size() - n would wrap round for a name shorter than
    // the ending.
    return s.size() >= n && _stricmp(s.c_str() + s.size() - n, tail) == 0;
}

// Both roots must end in a backslash, and rel is empty or ends in one, since the paths are simply
// joined. A failed copy makes the result false, but the walk goes on.
bool CopyTree(const std::string& from, const std::string& to, const std::string& rel,
              std::initializer_list<const char*> skipFolders, std::initializer_list<const char*> skipEndings)
{
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((from + rel + "*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return true;
    bool ok = true;
    do {
        std::string name = fd.cFileName;
        if (name == "." || name == "..")
            continue;
        std::string r = rel + name;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            bool skip = false;
            // The whole relative path is compared, so "logs" leaves out the top folder logs but
            // not sys\logs.
            for (const char* folder : skipFolders)
                skip = skip || _stricmp(r.c_str(), folder) == 0;
            if (skip)
                continue;
            CreateDirectoryA((to + r).c_str(), nullptr);
            // The call stands before && ok, so an earlier failure does not keep this folder from
            // being copied.
            ok = CopyTree(from, to, r + "\\", skipFolders, skipEndings) && ok;
            continue;
        }
        bool skip = false;
        for (const char* ending : skipEndings)
            skip = skip || EndsWith(name, ending);
        if (skip)
            continue;
        // Only DLLs directly in sys\Plugins are left out; the folder itself is still made, ready
        // for InstallTestPlugins.
        if (_stricmp(rel.c_str(), "sys\\Plugins\\") == 0 && EndsWith(name, ".dll"))
            continue;
        ok = CopyFileA((from + r).c_str(), (to + r).c_str(), FALSE) && ok;
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return ok;
}

struct Visible {
    DWORD pid;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectVisible(HWND w, LPARAM lp)
{
    Visible* v = (Visible*)lp;
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid == v->pid && IsWindowVisible(w))
        v->found.push_back(w);
    return TRUE;
}

}  // namespace

std::string WinePath(const char* unixPath)
{
    std::string s = unixPath;
    if (!s.empty() && s[0] == '/')
        s = "Z:" + s;
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

bool CopyProgramFolder(const std::string& from, const std::string& to, std::initializer_list<const char*> skipFolders,
                       std::initializer_list<const char*> skipEndings)
{
    return CopyTree(from, to, "", skipFolders, skipEndings);
}

std::vector<HWND> VisibleWindows(DWORD pid)
{
    Visible v = {pid, {}};
    EnumWindows(CollectVisible, (LPARAM)&v);
    return v.found;
}

bool ProgramProcess::Start(const ProgramFolder& folder, const std::vector<std::pair<std::string, std::string>>& env,
                           std::string* why, const std::vector<std::string>& args)
{
    // The child inherits this process's environment, so the variables must be set before
    // CreateProcessA.
    for (const auto& e : env)
        SetEnvironmentVariableA(e.first.c_str(), e.second.c_str());
    std::string exe = folder / "Tolvaran.exe";
    std::string cmd = "\"" + exe + "\"";
    for (const std::string& a : args)
        cmd += " \"" + a + "\"";
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back(0);
    STARTUPINFOA si = {sizeof si};
    BOOL made = CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.Path().c_str(),
                               &si, &pi_);
    // The child has its own copy by now. Clearing before the failure check means a failed start
    // leaves none behind; earlier values are not restored.
    for (const auto& e : env)
        SetEnvironmentVariableA(e.first.c_str(), nullptr);
    if (!made) {
        pi_ = PROCESS_INFORMATION();
        *why = "cannot start " + exe;
        return false;
    }
    return true;
}

bool ProgramProcess::Running() const
{
    return pi_.hProcess && WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT;
}

HWND ProgramProcess::MainWindow() const
{
    for (HWND w : Windows())
        if (!GetWindow(w, GW_OWNER) && (GetWindowLongA(w, GWL_STYLE) & WS_CAPTION))
            return w;
    return nullptr;
}

HWND ProgramProcess::Titled(const std::string& caption, std::string* text) const
{
    for (HWND w : Windows())
        if (WindowCaption(w) == caption) {
            if (text)
                *text = WindowStaticText(w);
            return w;
        }
    return nullptr;
}

HWND ProgramProcess::ChildWhere(const std::function<bool(HWND)>& match) const
{
    for (HWND top : Windows()) {
        HWND w = FindChildWhere(top, match);
        if (w)
            return w;
    }
    return nullptr;
}

void ProgramProcess::Kill(UINT exitCode)
{
    // The handles stay open after a kill; Close later finds the process gone and just releases
    // them.
    if (!Running())
        return;
    TerminateProcess(pi_.hProcess, exitCode);
    WaitForSingleObject(pi_.hProcess, 10000);
}

void ProgramProcess::Close(HWND main, const std::function<void()>& stuck)
{
    if (!pi_.hProcess)
        return;
    // Posted, not sent, so a program that no longer handles messages cannot block the test here.
    if (Running() && main && IsWindow(main))
        PostMessageA(main, kQuitWithoutAsking, 0, 0);
    // Without a main window nothing was posted, yet the program still gets this time to end by
    // itself.
    if (!WaitFor([&] { return !Running(); }, 20000)) {
        if (stuck)
            stuck();
        TerminateProcess(pi_.hProcess, 77);
        WaitForSingleObject(pi_.hProcess, 10000);
    }
    CloseHandle(pi_.hProcess);
    CloseHandle(pi_.hThread);
    // With pi_ empty, a second Close, such as the destructor's, returns at once instead of closing
    // the handles twice.
    pi_ = PROCESS_INFORMATION();
}

}  // namespace tolvatest
