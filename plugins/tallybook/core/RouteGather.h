// The track read for a report from the server reaches the plug-ins as the main program passes
// on the routes the history plug-in loads (PM_ROUTEADDED): in parts of up to a thousand points
// each, without statistics. The parts of the device the report waits for are gathered into one
// route; once no more come, the route's statistics are started and it goes to the hand-over like
// one the main program sends. The gatherer owns the routes it made until it is destroyed (the
// report windows keep pointing at them).
#pragma once

#include <windows.h>

#include <vector>

#include "advmarshrut.h"
#include "plugin.h"

class RouteGather {
public:
    RouteGather() : m_route(0) { InitializeCriticalSection(&m_lock); }
    ~RouteGather();
    RouteGather(const RouteGather&) = delete;
    RouteGather& operator=(const RouteGather&) = delete;

    // The part's points added to the route being gathered (a new route, with the part's
    // settings and device record, when none is); false when the image holds no points.
    bool Add(const PluginRouteAdded& part, const TIME_ZONE_INFORMATION& zone);
    // The gathered route with its statistics started; null when nothing is being gathered.
    AdvMarshrut* Finish();

private:
    CRITICAL_SECTION m_lock;  // Add and Finish may run on different threads
    AdvMarshrut* m_route;
    std::vector<AdvMarshrut*> m_made;
};
