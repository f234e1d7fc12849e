/*
 * Linear searches over the window registry, answering with an index or a kind. Entries of the
 * right kind that give no view or window are passed over, not treated as matches.
 */
#include "routewindows.h"

#include "mapwnds.h"

int FindRouteHolder(StructWnd& windows, int kind, const AdvMarshrut* route)
{
    for (unsigned long i = 0; i < windows.GetCount(); ++i) {
        if (windows.GetKind(i) != kind)
            continue;
        RouteView* view = windows.GetRouteView(i);
        if (view && view->HoldsRoute(route))
            return (int)i;
    }
    return -1;
}

int ChooseRouteWindow(StructWnd& windows, int kind, int countWin, const std::function<int()>& make)
{
    int counted = 0;
    for (unsigned long i = 0; i < windows.GetCount(); ++i) {
        if (windows.GetKind(i) != kind)
            continue;
        RouteView* view = windows.GetRouteView(i);
        if (!view)
            continue;
        ++counted;
        // With countWin 2, a first window that shows a route is passed by and the second is reused
        // even if it shows one too.
        if (counted >= countWin || view->ShowsNoRoute())
            return (int)i;
    }
    return make ? make() : -1;
}

int MapWindowKind(StructWnd& windows, const MegaMap* map)
{
    for (int want : {CHILD_MAP, CHILD_MAPCUR}) {
        for (unsigned long i = 0; i < windows.GetCount(); ++i) {
            if (windows.GetKind(i) != want)
                continue;
            MapChildWnd* w = windows.GetMapWnd(i);
            if (w && w->m_hWnd && w->GetMegaMap() == map)
                return want;
        }
    }
    return -1;
}
