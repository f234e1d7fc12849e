// Running the built main program from an end-to-end test: a copy of the program folder, the
// program started in it and closed at the end, its windows looked at from outside.
#pragma once

#include <windows.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "support.h"

namespace tolvatest {

// A path the build names in Unix form ("/a/b") as the program sees it ("Z:\a\b").
std::string WinePath(const char* unixPath);

// Copies the built program folder `from` into `to`: the program, its libraries and pictures,
// but not the folders named in skipFolders (paths inside the folder, as "logs"), no file whose
// name ends in one of skipEndings, and none of the real plug-ins of sys\Plugins, so that a test
// puts in only those it means to load.
bool CopyProgramFolder(const std::string& from, const std::string& to, std::initializer_list<const char*> skipFolders,
                       std::initializer_list<const char*> skipEndings);

// The visible top-level windows of a process.
std::vector<HWND> VisibleWindows(DWORD pid);

// The main program of a program folder while it runs; it is closed when the object goes.
class ProgramProcess {
public:
    ProgramProcess() = default;
    ~ProgramProcess() { Close(nullptr); }
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    // Starts the folder's Tolvaran.exe in the folder with the arguments (each quoted); the
    // variables of env are set for the program alone.
    bool Start(const ProgramFolder& folder, const std::vector<std::pair<std::string, std::string>>& env,
               std::string* why, const std::vector<std::string>& args = {});
    bool Running() const;
    DWORD Pid() const { return pi_.dwProcessId; }
    std::vector<HWND> Windows() const { return VisibleWindows(pi_.dwProcessId); }
    // The program's frame: its first visible top-level window with a caption and no owner; null
    // while there is none.
    HWND MainWindow() const;
    // A visible top-level window of the program with the caption (a dialog or a message box),
    // its static texts in *text; null without one.
    HWND Titled(const std::string& caption, std::string* text = nullptr) const;
    // A child window of the program, at any depth, for which match answers true; null without.
    HWND ChildWhere(const std::function<bool(HWND)>& match) const;
    // Ends it at once with the exit code and waits for it to go.
    void Kill(UINT exitCode);
    // Asks the main window `main` to close without asking, as an installer does, and ends the
    // program when it has not gone within 20 s; `stuck` (if any) is called first, while the
    // windows it left open can still be seen.
    void Close(HWND main, const std::function<void()>& stuck = nullptr);

private:
    PROCESS_INFORMATION pi_ = {};
};

}  // namespace tolvatest
