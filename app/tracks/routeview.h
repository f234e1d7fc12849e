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

// What a window is given when the frame picks it to show a route: the statistics window takes
// the settings and the zone, the graphs window the packed settings (MakeGrafSettings) and npo.
struct RouteShowing {
    StatWndSettings* stat;
    TIME_ZONE_INFORMATION zone;
    DWORD graphs;
    BYTE npo;
};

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

    // What the frame asks when it picks the window a route is shown in (by default a window
    // holds no route, is never empty and takes none).
    // Whether the window shows the route (the statistics window: the route's statistics).
    virtual bool HoldsRoute(const AdvMarshrut* route) { return false; }
    // Whether the window shows no route at all, so that it may be given one.
    virtual bool ShowsNoRoute() { return false; }
    // The frame picked the window for the route: 1 when it shows it now, else 0.
    virtual int ShowRoute(AdvMarshrut* route, const RouteShowing& how) { return 0; }

    virtual ~RouteView() {}
};
