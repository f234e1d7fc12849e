// GoogleTest main of every test program. A message box that no test answers would hang the
// run, so a watchdog closes any box of this process still open after a while and fails the run.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<int> g_leftBoxes{0};

// Boxes of this process seen open by a sweep. A box is closed only when the next sweep finds it
// still open: one that a test is just about to answer is left to the test.
struct Sweep {
    std::set<HWND> seen;
    std::set<HWND> before;
};

BOOL CALLBACK FindButton(HWND child, LPARAM param)
{
    char cls[16] = {0};
    GetClassNameA(child, cls, sizeof cls);
    if (lstrcmpiA(cls, "Button") == 0 && IsWindowVisible(child)) {
        *(bool*)param = true;
        return FALSE;
    }
    return TRUE;
}

// A box waits for an answer only when it has a button to give it: a dialog without one (the
// exporter's progress window over a long export) asks nothing and is left alone.
bool AsksForAnswer(HWND hwnd)
{
    bool button = false;
    EnumChildWindows(hwnd, FindButton, (LPARAM)&button);
    return button;
}

BOOL CALLBACK CloseStale(HWND hwnd, LPARAM param)
{
    Sweep* sweep = (Sweep*)param;
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    char cls[16] = {0};
    GetClassNameA(hwnd, cls, sizeof cls);
    if (pid == GetCurrentProcessId() && IsWindowVisible(hwnd) && lstrcmpA(cls, "#32770") == 0 &&
        AsksForAnswer(hwnd)) {
        sweep->seen.insert(hwnd);
        if (!sweep->before.count(hwnd))
            return TRUE;
        char title[256] = {0};
        // The text is asked of the box's thread, which may be busy: a box gone meanwhile was
        // answered after all.
        GetWindowTextA(hwnd, title, sizeof title);
        if (!IsWindow(hwnd))
            return TRUE;
        fprintf(stderr, "watchdog: closing an unanswered box \"%s\"\n", title);
        PostMessageA(hwnd, WM_COMMAND, IDCANCEL, 0);
        PostMessageA(hwnd, WM_CLOSE, 0, 0);
        ++g_leftBoxes;
    }
    return TRUE;
}

void Watchdog()
{
    // Tests answer their boxes within seconds; one still open 10 to 20 s later would hang the
    // run.
    Sweep sweep;
    for (;;) {
        Sleep(10000);
        sweep.before.swap(sweep.seen);
        sweep.seen.clear();
        EnumWindows(CloseStale, (LPARAM)&sweep);
    }
}

// Repeats every failed assertion at the end of the run, beside the list of failed tests: a
// long run's log may be cut in the middle, where the failures were printed.
class FailureSummary : public testing::EmptyTestEventListener {
public:
    void OnTestPartResult(const testing::TestPartResult& r) override
    {
        if (!r.failed())
            return;
        const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
        std::string where = t ? std::string(t->test_suite_name()) + "." + t->name() : "(outside a test)";
        std::string text = r.message();
        if (text.size() > 600)
            text = text.substr(0, 600) + " ...";
        std::lock_guard<std::mutex> hold(lock_);
        failures_.push_back(where + " at " + (r.file_name() ? r.file_name() : "?") + ":" +
                            std::to_string(r.line_number()) + "\n" + text);
    }
    void OnTestProgramEnd(const testing::UnitTest&) override
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (failures_.empty())
            return;
        printf("\nFailed assertions (%u):\n", (unsigned)failures_.size());
        for (const std::string& f : failures_)
            printf("%s\n\n", f.c_str());
    }

private:
    std::mutex lock_;  // assertions may fail on a test's other threads
    std::vector<std::string> failures_;
};

}  // namespace

int main(int argc, char** argv)
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FailureSummary());
    std::thread(Watchdog).detach();
    int rc = RUN_ALL_TESTS();
    if (g_leftBoxes > 0) {
        fprintf(stderr, "%d message boxes were left unanswered\n", g_leftBoxes.load());
        rc = 1;
    }
    fflush(stdout);
    fflush(stderr);
    // Leave at once, without the modules' detach code: ExitProcess first ends the other
    // threads wherever they are, and a detach that then takes a lock one of them held
    // would hang the run.
    TerminateProcess(GetCurrentProcess(), (UINT)rc);
    return rc;
}
