// GoogleTest main of every test program. A message box that no test answers would hang the
// run, so a watchdog closes any box of this process still open after a while and fails the run.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

std::atomic<int> g_leftBoxes{0};

BOOL CALLBACK CloseStale(HWND hwnd, LPARAM)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    char cls[16] = {0};
    GetClassNameA(hwnd, cls, sizeof cls);
    if (pid == GetCurrentProcessId() && IsWindowVisible(hwnd) && lstrcmpA(cls, "#32770") == 0) {
        char title[256] = {0};
        GetWindowTextA(hwnd, title, sizeof title);
        fprintf(stderr, "watchdog: closing an unanswered box \"%s\"\n", title);
        PostMessageA(hwnd, WM_COMMAND, IDCANCEL, 0);
        PostMessageA(hwnd, WM_CLOSE, 0, 0);
        ++g_leftBoxes;
    }
    return TRUE;
}

void Watchdog()
{
    // Tests answer their boxes within seconds; one still open after 20 s would hang the run.
    for (;;) {
        Sleep(20000);
        EnumWindows(CloseStale, 0);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    testing::InitGoogleTest(&argc, argv);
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
