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

namespace {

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

int TripTabs()
{
    HWND tabs = ChildOfClass(Titled("Задания"), WC_TABCONTROLA);
    return tabs ? (int)SendMessageA(tabs, TCM_GETITEMCOUNT, 0, 0) : 0;
}

}  // namespace

int main()
{
    DWORD start = GetTickCount();
    while (GetTickCount() - start < 120000 && TripTabs() == 0)
        Sleep(200);
    if (TripTabs() == 0) {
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
