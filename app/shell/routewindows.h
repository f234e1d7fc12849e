// Which document window shows a route: the frame's choice of the window a route's statistics or
// graphs are shown in, and the searches over its window registry behind it. The windows answer
// for themselves (RouteView's queries), so nothing here knows their classes.
#pragma once

#include <functional>

#include "childreg.h"

class AdvMarshrut;
class MegaMap;

// The index of the first window of the kind that holds the route; -1 when none does.
int FindRouteHolder(StructWnd& windows, int kind, const AdvMarshrut* route);

// The window a route is newly shown in. The windows of the kind are walked in registry order:
// the countWin-th of them, or an earlier one that shows no route, is reused. When none is,
// `make` makes one (its index, or -1 when it could not). The window's index, or -1.
int ChooseRouteWindow(StructWnd& windows, int kind, int countWin, const std::function<int()>& make);

// The kind of the first map window that shows the map, an analysis map window before a tracking
// one; -1 when none does.
int MapWindowKind(StructWnd& windows, const MegaMap* map);
