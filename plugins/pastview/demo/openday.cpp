// The demo's operator: in the running main program it opens the first device of the history
// window's tree, its last year and month, and downloads a day of that month as the operator does
// with Enter on the day. It only sends the tree messages that carry no pointers (expand, select,
// the items' handles) and posts the key, so it works from outside the program's process. With
// "events" it does the same in the event history's tree (the same dialog, titled by its window),
// whose day then opens in the day view.
//
//     openday.exe [day index in the month, 0 = the first day] [events]      exit code 0 when the day was asked for
#include <windows.h>
#include <commctrl.h>

#include <stdio.h>
#include <stdlib.h>

#include "demooperator.h"

namespace {

using demo::Within;

HWND g_tree = 0;
const char* g_title = "История маршрутов";   // the tree dialog's title: its window's

bool IsTree(HWND w)
{
    return lstrcmpiA(demo::ClassOf(w).c_str(), WC_TREEVIEWA) == 0 && GetDlgCtrlID(w) == 1000 &&
           demo::TitleOf(GetParent(w)) == g_title;
}

HTREEITEM Next(HTREEITEM item, UINT how)
{
    return (HTREEITEM)SendMessageA(g_tree, TVM_GETNEXTITEM, how, (LPARAM)item);
}

int Children(HTREEITEM parent)
{
    int n = 0;
    for (HTREEITEM c = Next(parent, TVGN_CHILD); c; c = Next(c, TVGN_NEXT))
        ++n;
    return n;
}

HTREEITEM Last(HTREEITEM parent)
{
    HTREEITEM last = 0;
    for (HTREEITEM c = Next(parent, TVGN_CHILD); c; c = Next(c, TVGN_NEXT))
        last = c;
    return last;
}

}  // namespace

int main(int argc, char** argv)
{
    int dayIndex = argc > 1 ? atoi(argv[1]) : 0;
    if (argc > 2 && lstrcmpA(argv[2], "events") == 0)
        g_title = "История событий";
    if (!Within(60000, [] {
            g_tree = demo::FindWindowWhere(IsTree);
            return g_tree && Next(0, TVGN_ROOT) != 0;
        })) {
        fprintf(stderr, "openday: no device tree\n");
        return 1;
    }
    HTREEITEM device = Next(0, TVGN_ROOT);
    SendMessageA(g_tree, TVM_EXPAND, TVE_EXPAND, (LPARAM)device);
    // The year list replaces the placeholder: a year node has months under it.
    HTREEITEM year = 0;
    if (!Within(20000, [&] { return (year = Last(device)) != 0 && Children(year) > 0; })) {
        fprintf(stderr, "openday: no years\n");
        return 2;
    }
    SendMessageA(g_tree, TVM_EXPAND, TVE_EXPAND, (LPARAM)year);
    HTREEITEM month = Last(year);
    SendMessageA(g_tree, TVM_EXPAND, TVE_EXPAND, (LPARAM)month);
    // The month's day block replaces its one waiting node.
    if (!Within(20000, [&] { return Children(month) > 1; })) {
        fprintf(stderr, "openday: no days\n");
        return 3;
    }
    HTREEITEM day = Next(month, TVGN_CHILD);
    for (int i = 0; i < dayIndex && Next(day, TVGN_NEXT); ++i)
        day = Next(day, TVGN_NEXT);
    SendMessageA(g_tree, TVM_SELECTITEM, TVGN_CARET, (LPARAM)day);
    SetForegroundWindow(GetAncestor(g_tree, GA_ROOT));
    PostMessageA(g_tree, WM_KEYDOWN, VK_RETURN, 0);
    PostMessageA(g_tree, WM_KEYUP, VK_RETURN, 0);
    printf("openday: the day was asked for\n");
    return 0;
}
