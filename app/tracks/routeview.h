// What a window that shows routes hears of them. The main frame tells every document window that
// is a RouteView, in the order of its window registry, and each window answers for itself (one
// that does not show the route leaves it alone), so the frame need not know which kind of window
// shows what. Every event has a body that does nothing: a window takes only the events it needs.
//
// No window owns a route: the frame tells OnRouteDeleted before it deletes one. All the calls
// come on the main thread.
#pragma once

#include <windows.h>

#include "packedtime.h"

class AdvMarshrut;
class Marshrut;
struct StatWndSettings;

class RouteView {
public:
    // The route was loaded into the frame's collection (or the frame hands its routes to a newly
    // laid-out set of windows).
    virtual void OnRouteAdded(AdvMarshrut* route, const TIME_ZONE_INFORMATION& zone) {}
    // The user selected the route in a route window.
    virtual void OnRouteSelected(AdvMarshrut* route) {}
    // The route leaves the collection after this call: nothing may keep it.
    virtual void OnRouteDeleted(AdvMarshrut* route) {}
    // The route was activated at `value` (a stop record of it, or 0).
    virtual void OnRouteActivated(AdvMarshrut* route, LPARAM value) {}
    // A plug-in is remaking the route's statistics: what was shown of them is let go.
    virtual void OnRouteStatRenewed(AdvMarshrut* route) {}
    // The route's statistics are made: a window that shows them shows them again, with the
    // host's settings (kept by the frame).
    virtual void OnRouteStatReady(AdvMarshrut* route, StatWndSettings* settings, const TIME_ZONE_INFORMATION& zone)
    {
    }
    // The cursor of a graph moved to that moment and sample of the route.
    virtual void OnRouteCursorTime(Marshrut* route, PackedTime time, DWORD index) {}

    virtual ~RouteView() {}
};
