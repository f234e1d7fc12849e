/*
 * Copies simulated points in order into a track engine route, and has the engine serialise that
 * route into a byte string.
 */
#include "HistoryRoutes.h"

#include <string.h>

#include "advmarshrut.h"

void SimTrackRoute(const std::string& name, INT32 number, const std::vector<SimTrackPoint>& points, Marshrut* route)
{
    lstrcpynA(route->deviceName, name.c_str(), sizeof route->deviceName);
    route->deviceNumber = number;
    for (const SimTrackPoint& q : points) {
        _MTochka p;
        // Clears the fields that a simulated point has no value for.
        memset(&p, 0, sizeof p);
        p.time = q.time;
        p.lat = q.lat;
        p.lon = q.lon;
        p.speed = q.speed;
        p.fix = 1;
        p.status1 = q.status1;
        p.status2 = q.status2;
        route->AddMTochka(&p);
    }
}

std::string SimTrackImage(const std::string& name, INT32 number, const std::vector<SimTrackPoint>& points)
{
    AdvMarshrut route;
    SimTrackRoute(name, number, points, &route);
    // An empty route has no first point to read, so its time is 0.
    route.firstTime = route.GetKolToch() ? route.GetMTochka(0)->time : 0;
    int length = 0;
    BYTE* image = route.SaveMarshrutMas(&length);
    std::string out = image ? std::string((const char*)image, (size_t)length) : std::string();
    // The engine's buffer is released only after its bytes are copied into the string.
    Marshrut::FreeMarshrutMas(image);
    return out;
}
