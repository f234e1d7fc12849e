// The demo's report operator: in the running main program it chooses "Отчёт" - "Один объект",
// keeps the first vehicle and the period the parameters dialog offers (yesterday 08:00 to today
// 08:00 on a first start) and builds the report, then waits until the report window is shown.
// It only posts commands and reads window texts, so it works from outside the program's process.
//
//     openreport.exe [file]      exit code 0 when the report window is shown; the file (when given)
//                                is written then with the window's place, for the caller to wait on
#include <windows.h>

#include <stdio.h>

#include "demooperator.h"

namespace {

using demo::Within;

// The main window: the top-level window that holds the docked history window.
HWND MainWindow()
{
    HWND history = demo::FindWindowWhere([](HWND w) {
        return (GetWindowLongA(w, GWL_STYLE) & WS_CHILD) && demo::TitleOf(w) == "История маршрутов";
    });
    return history ? GetAncestor(history, GA_ROOT) : 0;
}

HWND Titled(const char* title)
{
    return demo::FindWindowWhere([&](HWND w) {
        return !(GetWindowLongA(w, GWL_STYLE) & WS_CHILD) && IsWindowVisible(w) && demo::TitleOf(w) == title;
    });
}

}  // namespace

int main(int argc, char** argv)
{
    HWND main = 0;
    if (!Within(60000, [&] { return (main = MainWindow()) != 0; })) {
        fprintf(stderr, "openreport: no main window with the history window in it\n");
        return 1;
    }
    PostMessageA(main, WM_COMMAND, MAKEWPARAM(10010, 0), 0);
    HWND params = 0;
    if (!Within(20000, [&] { return (params = Titled("Формирование отчёта")) != 0; })) {
        fprintf(stderr, "openreport: no parameters dialog\n");
        return 2;
    }
    // The device list comes with the device records: a vehicle must be there to choose.
    HWND box = GetDlgItem(params, 1000);
    if (!Within(60000, [&] { return SendMessageA(box, CB_GETCOUNT, 0, 0) > 0; })) {
        fprintf(stderr, "openreport: no vehicles in the dialog\n");
        return 3;
    }
    HWND build = GetDlgItem(params, IDOK);
    PostMessageA(params, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)build);
    // The report window: "Отчёт" with its general figures (list 2003) inside.
    HWND report = 0;
    if (!Within(120000, [&] {
            report = demo::FindWindowWhere([](HWND w) {
                return !(GetWindowLongA(w, GWL_STYLE) & WS_CHILD) && IsWindowVisible(w) && demo::TitleOf(w) == "Отчёт" &&
                       demo::FindChildWhere(w, [](HWND c) { return GetDlgCtrlID(c) == 2003; }) != 0;
            });
            return report != 0;
        })) {
        fprintf(stderr, "openreport: the report window did not open (build button %s); shown windows:\n",
                IsWindow(build) ? (IsWindowEnabled(build) ? "enabled" : "disabled") : "gone");
        demo::FindWindowWhere([](HWND w) {
            if (!(GetWindowLongA(w, GWL_STYLE) & WS_CHILD) && IsWindowVisible(w) && !demo::TitleOf(w).empty())
                fprintf(stderr, "openreport:   \"%s\"\n", demo::TitleOf(w).c_str());
            return false;
        });
        return 4;
    }
    SetForegroundWindow(report);
    BringWindowToTop(report);
    RECT r;
    GetWindowRect(report, &r);
    char shown[128];
    snprintf(shown, sizeof shown, "openreport: the report window is shown at %ld,%ld %ldx%ld\n", r.left, r.top,
             r.right - r.left, r.bottom - r.top);
    fputs(shown, stderr);
    FILE* done = argc > 1 ? fopen(argv[1], "wb") : 0;
    if (done) {
        fputs(shown, done);
        fclose(done);
    }
    return 0;
}
