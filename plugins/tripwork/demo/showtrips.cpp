// The demo's trip operator: in the running main program it waits until the task window shows
// trips (the host hands it the tracks whose statistics it made, the demo's trip day among them)
// and then makes the task window the active document, as a click on its tab does. It only sends
// messages that carry no pointers, so it works from outside the program's process.
//
//     showtrips.exe       exit code 0 when the trips came
#include <windows.h>
#include <commctrl.h>

#include <stdio.h>
#include <string.h>

#include "demooperator.h"

namespace {

const UINT kChildActivate = 10026;

HWND Titled(const char* title)
{
    return demo::FindWindowWhere([&](HWND w) { return demo::TitleOf(w) == title; });
}

HWND ChildOfClass(HWND parent, const char* cls)
{
    return demo::FindChildWhere(parent, [&](HWND w) { return lstrcmpiA(demo::ClassOf(w).c_str(), cls) == 0; });
}

int TripTabs()
{
    HWND tabs = ChildOfClass(Titled("Задания"), WC_TABCONTROLA);
    return tabs ? (int)SendMessageA(tabs, TCM_GETITEMCOUNT, 0, 0) : 0;
}

}  // namespace

int main()
{
    if (!demo::Within(120000, [] { return TripTabs() != 0; }, 200)) {
        printf("showtrips: no trips came\n");
        return 1;
    }
    // The task window's document comes to the front.
    HWND tasks = Titled("Задания");
    for (HWND w = tasks; w && GetParent(w); w = GetParent(w))
        SendMessageA(GetParent(w), kChildActivate, (WPARAM)w, 0);
    printf("showtrips: the trips are shown\n");
    return 0;
}
