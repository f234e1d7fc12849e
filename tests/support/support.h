// Shared test support: a temporary program folder, answering boxes, waiting with a deadline.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tolvatest {

// Dispatches every message waiting for this thread.
void PumpMessages();

// Polls cond (pumping this thread's messages between polls) until it is true or the
// deadline passes; answers the last value of cond.
bool WaitFor(const std::function<bool()>& cond, DWORD timeoutMs = 10000);

// The built program folder (the one the build lays out), with a trailing backslash.
std::string BuiltProgramDir();

// Directory of committed fixtures of the running test's module, with a trailing backslash.
std::string TestDataDir();

// A fresh folder laid out like the installed program (logs, sys\Plugins, sys\imgs, sys\Fonts),
// removed with everything in it when the object goes.
class ProgramFolder {
public:
    ProgramFolder();
    ~ProgramFolder();
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    const std::string& Path() const { return path_; }  // with a trailing backslash
    std::string operator/(const std::string& rel) const { return path_ + rel; }
    bool Write(const std::string& rel, const std::string& bytes) const;
    std::string Read(const std::string& rel) const;
    bool CopyIn(const std::string& from, const std::string& rel) const;

private:
    std::string path_;
};

// Watches for top-level windows of this process whose caption is `caption` (a message box
// or any dialog) and answers each with `button` (IDOK, IDYES, ...) until stopped.
// Records the text the box showed, so a test can check the message itself.
class BoxAnswerer {
public:
    explicit BoxAnswerer(std::string caption, int button = IDOK);
    ~BoxAnswerer();
    BoxAnswerer(const BoxAnswerer&) = delete;
    BoxAnswerer& operator=(const BoxAnswerer&) = delete;

    int Count() const { return count_.load(); }
    std::vector<std::string> Texts() const;
    // Waits (pumping messages) until at least n boxes were answered.
    bool WaitCount(int n, DWORD timeoutMs = 10000) const;

private:
    void Run();
    std::string caption_;
    int button_;
    std::atomic<bool> stop_{false};
    std::atomic<int> count_{0};
    mutable CRITICAL_SECTION lock_;
    std::vector<std::string> texts_;
    std::thread thread_;
};

// The first child window of parent (at any depth) for which match answers true, or null.
HWND FindChildWhere(HWND parent, const std::function<bool(HWND)>& match);

// The first top-level window for which match answers true, or null.
HWND FindTopWhere(const std::function<bool(HWND)>& match);

// The text of a dialog's control (up to 1023 bytes): an edit's text, a button's caption.
std::string ItemText(HWND dialog, int id);

// The text of a list view's cell by the column's index (up to 511 bytes); and of a window class
// list's cell by its column's header (a KListView: GetItemText(row, header, ...)).
std::string ListCell(HWND list, int row, int column);
template <class List>
std::string HeaderCell(List& list, int row, const char* header)
{
    char t[512] = "";
    list.GetItemText(row, (char*)header, t, sizeof t);
    return t;
}

// A tree view's items under parent (the roots for a null parent), in order; an item's text
// ("" for none); the first child of parent whose text begins with prefix, or null.
std::vector<HTREEITEM> TreeChildren(HWND tree, HTREEITEM parent);
std::string TreeText(HWND tree, HTREEITEM item);
HTREEITEM TreeChildStarting(HWND tree, HTREEITEM parent, const std::string& prefix);

// Text of every static control of a window (what a message box says).
std::string WindowStaticText(HWND hwnd);

// The caption of a window, read without sending the window anything: its thread may be waiting
// for the test, or a program that stopped answering.
std::string WindowCaption(HWND hwnd);

// A zone without daylight time of that bias in minutes (UTC = local + bias: -180 is three
// hours east of UTC).
TIME_ZONE_INFORMATION FixedZone(LONG bias);

// A time of the given fields, the rest zero; and a time as "YYYY-MM-DD hh:mm:ss", for comparing
// times in assertions.
SYSTEMTIME MakeTime(int y, int mo, int d, int h = 0, int mi = 0, int s = 0);
std::string ShowTime(const SYSTEMTIME& t);

}  // namespace tolvatest
