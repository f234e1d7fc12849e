// The demo's trip operator: in the running main program it waits for the day the history window
// downloaded into the route list ("Анализируемые объекты"), selects the last route of the list
// with the End key and gives the list's statistics command, as the operator does from its menu;
// the statistics make the host hand the track to the task plug-in, whose trips view then shows
// the day's trips. It repeats the command until the task window has a tab of trips, then makes
// the task window the active document. It only sends messages that carry no pointers, so it
// works from outside the program's process.
//
//     showtrips.exe [routes to wait for, 2 unless given]      exit code 0 when the trips came
#include <windows.h>
#include <commctrl.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const int kListId = 1008;         // the route list's report control
const int kStatCommand = 152;     // its statistics command
const UINT kChildActivate = 10026;

struct Found {
    const char* title;
    HWND window;
};

BOOL CALLBACK FindTitled(HWND w, LPARAM p)
{
    Found* f = (Found*)p;
    char title[128] = "";
    GetWindowTextA(w, title, sizeof title);
    if (strcmp(title, f->title) == 0) {
        f->window = w;
        return FALSE;
    }
    EnumChildWindows(w, FindTitled, p);
    return f->window == 0;
}

HWND Titled(const char* title)
{
    Found f = {title, 0};
    EnumWindows(FindTitled, (LPARAM)&f);
    return f.window;
}

BOOL CALLBACK FindClassChild(HWND w, LPARAM p)
{
    char cls[64] = "";
    GetClassNameA(w, cls, sizeof cls);
    Found* f = (Found*)p;
    if (lstrcmpiA(cls, f->title) == 0) {
        f->window = w;
        return FALSE;
    }
    return TRUE;
}

HWND ChildOfClass(HWND parent, const char* cls)
{
    Found f = {cls, 0};
    if (parent)
        EnumChildWindows(parent, FindClassChild, (LPARAM)&f);
    return f.window;
}

HWND RouteList()
{
    HWND w = Titled("Анализируемые объекты");
    HWND list = 0;
    for (HWND c = w ? GetWindow(w, GW_CHILD) : 0; c && !list; c = GetWindow(c, GW_HWNDNEXT))
        list = GetDlgItem(c, kListId);
    return list;
}

int TripTabs()
{
    HWND tabs = ChildOfClass(Titled("Задания"), WC_TABCONTROLA);
    return tabs ? (int)SendMessageA(tabs, TCM_GETITEMCOUNT, 0, 0) : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    int want = argc > 1 ? atoi(argv[1]) : 2;
    DWORD start = GetTickCount();
    HWND list = 0;
    while (GetTickCount() - start < 90000) {
        list = RouteList();
        if (list && (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0) >= want)
            break;
        list = 0;
        Sleep(200);
    }
    if (!list) {
        printf("showtrips: the route list did not bring %d routes\n", want);
        return 1;
    }
    while (GetTickCount() - start < 150000 && TripTabs() == 0) {
        PostMessageA(list, WM_KEYDOWN, VK_END, 0);
        PostMessageA(list, WM_KEYUP, VK_END, 0);
        Sleep(300);
        PostMessageA(GetParent(list), WM_COMMAND, MAKEWPARAM(kStatCommand, 0), 0);
        for (int i = 0; i < 30 && TripTabs() == 0; ++i)
            Sleep(100);
    }
    if (TripTabs() == 0) {
        printf("showtrips: no trips came\n");
        return 1;
    }
    printf("showtrips: the trips are shown\n");
    // The task window's document comes to the front.
    HWND tasks = Titled("Задания");
    for (HWND w = tasks; w && GetParent(w); w = GetParent(w))
        SendMessageA(GetParent(w), kChildActivate, (WPARAM)w, 0);
    return 0;
}
