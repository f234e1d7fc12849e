// The base point plug-in in the real main program, when the test put it there with five base
// points on the simulator (the third refused on delete): the base points drawn on the demo town's
// view, its window opened from the host's
// menu fills its list, a circle of two clicks on the demo town's view is stored on the server,
// and a delete of three with the second refused leaves that row.
#include "hostprobe.h"

#include <commctrl.h>
#include <string.h>

#include <string>
#include <vector>

namespace probe {
namespace {

const char kTitle[] = "Базовые пункты";
const int kCreate = 4001;  // the tool bar's "Создать пункт"
const UINT kDelete = 1065;  // the window's delete: wParam the ids, lParam their count

// The visible window of that caption holding a list dialog, and its list.
bool FindListWindow(HWND* win, HWND* list)
{
    for (HWND w : AllWindows()) {
        if (!IsWindowVisible(w) || WindowText(w) != kTitle)
            continue;
        HWND l = FindWindowExA(FindWindowExA(w, 0, "#32770", 0), 0, WC_LISTVIEWA, 0);
        if (l) {
            *win = w;
            *list = l;
            return true;
        }
    }
    return false;
}

int Rows(HWND list) { return (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0); }

// Presses a button of the first visible dialog of that caption when it shows.
bool Press(const char* caption, int button, DWORD ms)
{
    return Poll([&] {
        std::vector<HWND> w = FindTopWindows(caption, "#32770");
        if (w.empty())
            return false;
        PostMessageA(w[0], WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
        return true;
    }, ms);
}

void Click(HWND view, int x, int y)
{
    PostMessageA(view, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    PostMessageA(view, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

}  // namespace

void ScBasePoints(Scenario& s)
{
    HWND view = DemoView(s);
    if (!view)
        s.Fail("view", "no view of the demo town");
    // Before its window covers the map: the first base point (a square about 56.004 N 37.012 E)
    // on the demo town's view, translucent blue over the map.
    POINT at = {-1, -1};
    BOOL onMap = FALSE;
    if (g_Cb.XGeoInScreen)
        s.OnMain([&] { onMap = g_Cb.XGeoInScreen(&at, 56.004f, 37.012f); });
    if (s.Check("pixel", onMap, "56.004 N 37.012 E is off the map")) {
        COLORREF c = 0;
        bool blue = Poll([&] {
            s.OnMain([&] {
                HDC dc = GetDC(view);
                c = GetPixel(dc, at.x, at.y);
                ReleaseDC(view, dc);
            });
            return GetBValue(c) > GetRValue(c) + 40 && GetBValue(c) > GetGValue(c) + 40;
        }, 20000);
        s.Check("drawn", blue, "at %d,%d the map shows %06lX", (int)at.x, (int)at.y, (unsigned long)c);
    }
    // The plug-in's window from the host's menu (its commands are 9000 and the plug-in's id).
    HWND win = 0, list = 0;
    for (int id = 0; id < 16 && !FindListWindow(&win, &list); ++id)
        if (id != g_Id)
            s.OnMain([&] { SendMessageA(g_Main, WM_COMMAND, 9000 + id, 0); });
    if (!s.Check("window", FindListWindow(&win, &list), "no \"%s\" window with a list", kTitle))
        return;
    s.Check("list", Poll([&] { return Rows(list) == 5; }, 30000), "%d rows", Rows(list));
    // "Создать пункт", two clicks on the map, the button released: the parameters, then the add.
    HWND bar = FindWindowExA(win, 0, TOOLBARCLASSNAMEA, 0);
    if (!s.Check("bar", bar != 0, ""))
        return;
    s.OnMain([&] {
        SendMessageA(bar, TB_CHECKBUTTON, kCreate, TRUE);
        SendMessageA(win, WM_COMMAND, MAKEWPARAM(kCreate, BN_CLICKED), (LPARAM)bar);
    });
    Click(view, 200, 200);
    Click(view, 240, 200);
    s.DrainMain();
    Scenario::Task* release = s.OnMainAsync([&] {
        SendMessageA(bar, TB_CHECKBUTTON, kCreate, FALSE);
        SendMessageA(win, WM_COMMAND, MAKEWPARAM(kCreate, BN_CLICKED), (LPARAM)bar);
    });
    s.Check("parameters", Press("Параметры объекта", IDOK, 20000), "no \"Параметры объекта\"");
    s.Finish(release, 30000);
    s.Check("added", Poll([&] { return Rows(list) == 6; }, 20000), "%d rows", Rows(list));
    // A delete of three, the server refusing the second.
    static int ids[3] = {1, 3, 5};
    Scenario::Task* del = s.OnMainAsync([&] { SendMessageA(win, kDelete, (WPARAM)ids, 3); });
    s.Check("asked", Press("Внимание!", IDYES, 20000), "no question");
    s.Check("refused", Press("Ошибка", IDOK, 20000), "no error shown");
    s.Finish(del, 30000);
    s.Check("deleted", Poll([&] { return Rows(list) == 4; }, 20000), "%d rows", Rows(list));
}

const ScenarioEntry kBasePointScenarios[] = {
    {"basepoints", ScBasePoints},
    {nullptr, nullptr},
};

}  // namespace probe
