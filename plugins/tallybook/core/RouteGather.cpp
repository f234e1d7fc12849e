/*
 * Merges route parts into one AdvMarshrut. Add decodes a part into a route of its own; the first
 * becomes m_route, and the points of later ones are sorted into it. Finish detaches m_route under
 * the lock, so the next Add begins a new route, and then starts the statistics.
 */
#include "RouteGather.h"

#include <new>

RouteGather::~RouteGather()
{
    delete m_route;
    for (AdvMarshrut* r : m_made)
        delete r;
    DeleteCriticalSection(&m_lock);
}

bool RouteGather::Add(const PluginRouteAdded& part, const TIME_ZONE_INFORMATION& zone)
{
    if (!part.image || part.length <= 0)
        return false;
    AdvMarshrut* loaded = new (std::nothrow) AdvMarshrut();
    if (!loaded)
        return false;
    loaded->m_Grinwitch = zone;
    // Decoding is done before the lock is taken, so a bad part is dropped without touching the
    // route gathered so far.
    int result = loaded->LoadONDFromMas((const DWORD*)part.image, (DWORD)part.length, 0);
    if (result != MARSHRUT_LOAD_OK || loaded->error == MARSHRUT_ERROR_NOMEM || !loaded->GetKolToch()) {
        delete loaded;
        return false;
    }
    EnterCriticalSection(&m_lock);
    if (!m_route) {
        loaded->approx = part.approx;
        loaded->stopTime = part.minStop;
        loaded->correctionOn = part.correct;
        loaded->SetOndrelDev((const OndrelDev*)part.device);
        m_route = loaded;
        LeaveCriticalSection(&m_lock);
        return true;
    }
    // A later part: its points go into the first part's route in time order.
    for (DWORD i = 0, n = loaded->GetKolToch(); i < n; ++i)
        m_route->AddMTochkaSort(loaded->GetMTochka(i), 0);
    LeaveCriticalSection(&m_lock);
    delete loaded;
    return true;
}

AdvMarshrut* RouteGather::Finish()
{
    EnterCriticalSection(&m_lock);
    AdvMarshrut* route = m_route;
    m_route = 0;
    LeaveCriticalSection(&m_lock);
    if (!route)
        return 0;
    try {
        // Ownership is recorded before StartStat, so if push_back throws, the route is deleted
        // before its statistics have been started here.
        m_made.push_back(route);
    } catch (...) {
        delete route;
        return 0;
    }
    route->StartStat();
    return route;
}
