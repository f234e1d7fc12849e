// The base route plug-in in the real main program, when the test put it there with routes on the
// simulator (the first a straight line along 56.004 N from 37.000 to 37.030 E): its window opened
// from the host's menu fills its list, the first route selected is drawn on the demo town's view
// (its points fetched once, however often it is selected again), and a route laid by two clicks
// on the view is uploaded under the name "Проба" and listed.
#include "hostprobe.h"

#include <commctrl.h>

#include <string>
#include <vector>

namespace probe {
namespace {

const char kTitle[] = "Базовые маршруты";
const int kListId = 1001;
const int kLay = 1004;      // the tool bar's "Проложить"
const int kRoutes = 4;      // what the test put on the simulator
const int kNameField = 1002;

bool FindRouteWindow(HWND* win, HWND* list)
{
    for (HWND w : AllWindows()) {
        if (WindowText(w) != kTitle)
            continue;
        HWND l = FindWindowExA(w, 0, WC_LISTVIEWA, 0);
        if (l && GetDlgCtrlID(l) == kListId) {
            *win = w;
            *list = l;
            return true;
        }
    }
    return false;
}

int RowCount(HWND list) { return (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0); }

// The row whose item data is the route id (-1: none).
int RowOfRoute(HWND list, int id)
{
    for (int row = 0, n = RowCount(list); row < n; ++row) {
        LVITEMA item = {};
        item.mask = LVIF_PARAM;
        item.iItem = row;
        if (SendMessageA(list, LVM_GETITEMA, 0, (LPARAM)&item) && (int)item.lParam == id)
            return row;
    }
    return -1;
}

void Select(HWND list, int row, bool on)
{
    LVITEMA item = {};
    item.stateMask = LVIS_SELECTED;
    item.state = on ? LVIS_SELECTED : 0;
    SendMessageA(list, LVM_SETITEMSTATE, row, (LPARAM)&item);
}

bool IsMagenta(COLORREF c) { return GetRValue(c) > 0xC0 && GetBValue(c) > 0xC0 && GetGValue(c) < 0xA0; }

// A point of the straight route that is on the view and not under another window.
bool ProbePoint(Scenario& s, HWND view, POINT* at)
{
    bool found = false;
    s.OnMain([&] {
        // The demo town's map window raised over the test's own town, which shares its client.
        RECT rc;
        GetClientRect(view, &rc);
        POINT mid = {rc.right / 2, rc.bottom / 2};
        ClientToScreen(view, &mid);
        HWND on = WindowFromPoint(mid);
        HWND front = view;
        while (on && on != view && !IsChild(view, on) && GetParent(front) && !IsChild(GetParent(front), on))
            front = GetParent(front);
        if (front != view)
            SetWindowPos(front, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
        RedrawWindow(front, 0, 0, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        for (int i = 0; i <= 30 && !found; ++i) {
            POINT p;
            if (!g_Cb.XGeoInScreen || !g_Cb.XGeoInScreen(&p, 56.004f, 37.0f + 0.001f * i))
                continue;
            POINT screen = p;
            ClientToScreen(view, &screen);
            if (WindowFromPoint(screen) == view) {
                *at = p;
                found = true;
            }
        }
    });
    return found;
}

// Any magenta pixel within two pixels of at on the view.
bool MagentaNear(Scenario& s, HWND view, POINT at)
{
    bool seen = false;
    s.OnMain([&] {
        HDC dc = GetDC(view);
        for (int dy = -2; dy <= 2 && !seen; ++dy)
            for (int dx = -2; dx <= 2 && !seen; ++dx)
                seen = IsMagenta(GetPixel(dc, at.x + dx, at.y + dy));
        ReleaseDC(view, dc);
    });
    return seen;
}

void ClickView(HWND view, int x, int y)
{
    PostMessageA(view, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    PostMessageA(view, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

void PressLay(HWND win, HWND bar, bool down)
{
    SendMessageA(bar, TB_CHECKBUTTON, kLay, down);
    SendMessageA(win, WM_COMMAND, MAKEWPARAM(kLay, BN_CLICKED), (LPARAM)bar);
}

// The parameter dialog "Маршрут": the name typed and OK pressed.
bool NameAndConfirm(const char* name, DWORD ms)
{
    return Poll([&] {
        std::vector<HWND> w = FindTopWindows("Маршрут", "#32770");
        if (w.empty())
            return false;
        SendDlgItemMessageA(w[0], kNameField, WM_SETTEXT, 0, (LPARAM)name);
        PostMessageA(w[0], WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return true;
    }, ms);
}

void LayRoute(Scenario& s, HWND view, HWND win, HWND list)
{
    HWND bar = FindWindowExA(win, 0, TOOLBARCLASSNAMEA, 0);
    if (!s.Check("bar", bar != 0, "no tool bar"))
        return;
    s.OnMain([&] { PressLay(win, bar, true); });
    ClickView(view, 200, 200);
    ClickView(view, 260, 230);
    s.DrainMain();
    Scenario::Task* release = s.OnMainAsync([&] { PressLay(win, bar, false); });
    s.Check("parameters", NameAndConfirm("Проба", 20000), "no \"Маршрут\" dialog");
    s.Finish(release, 30000);
    s.Check("listed", Poll([&] { return RowCount(list) == kRoutes + 1; }, 20000), "%d rows", RowCount(list));
}

}  // namespace

void ScRoutes(Scenario& s)
{
    HWND view = DemoView(s);
    if (!view)
        s.Fail("view", "no view of the demo town");
    HWND win = 0, list = 0;
    for (int id = 0; id < 16 && !FindRouteWindow(&win, &list); ++id)
        if (id != g_Id)
            s.OnMain([&] { SendMessageA(g_Main, WM_COMMAND, 9000 + id, 0); });
    if (!s.Check("window", FindRouteWindow(&win, &list), "no \"%s\" window with its list", kTitle))
        return;
    s.Check("list", Poll([&] { return RowCount(list) == kRoutes; }, 30000), "%d rows", RowCount(list));
    POINT at = {-1, -1};
    if (s.Check("probe", ProbePoint(s, view, &at), "the straight route is nowhere in sight")) {
        s.Check("unselected", !MagentaNear(s, view, at), "a route drawn before any was selected");
        int row = -1;
        s.OnMain([&] { row = RowOfRoute(list, 1); });
        if (s.Check("row", row >= 0, "no row of route 1")) {
            s.OnMain([&] { Select(list, row, true); });
            s.Check("drawn", Poll([&] { return MagentaNear(s, view, at); }, 20000), "nothing at %d,%d",
                    (int)at.x, (int)at.y);
            // Selected again: drawn from the points it has (the test counts the requests).
            s.OnMain([&] { Select(list, row, false); });
            s.Check("cleared", Poll([&] { return !MagentaNear(s, view, at); }, 20000), "still drawn");
            s.OnMain([&] { Select(list, row, true); });
            s.Check("again", Poll([&] { return MagentaNear(s, view, at); }, 20000), "not drawn again");
            s.OnMain([&] { Select(list, row, false); });
        }
    }
    LayRoute(s, view, win, list);
}

const ScenarioEntry kRouteScenarios[] = {
    {"routes", ScRoutes},
    {nullptr, nullptr},
};

}  // namespace probe
