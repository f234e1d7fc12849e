// Small base points for the tests: circles and polygons by their points, tasks by device.
#pragma once

#include <stdio.h>
#include <string.h>

#include <initializer_list>
#include <utility>

#include "plugin.h"
#include "records.h"

inline BasePointRecord MakePoint(int id, const char* name, int kind, std::initializer_list<std::pair<float, float>> pts)
{
    BasePointRecord r;
    memset(&r, 0, sizeof r);
    r.id = id;
    snprintf(r.name, sizeof r.name, "%s", name);
    r.kind = kind;
    int n = 0;
    for (const auto& p : pts) {
        if (n < BASEPOINT_MAXPOINTS) {
            r.points[n][0] = p.first;
            r.points[n][1] = p.second;
        }
        ++n;
    }
    r.count = (BYTE)n;
    return r;
}

// A circle about (lat, lon) through the point dlat degrees north of it.
inline BasePointRecord MakeCircle(int id, const char* name, int kind, float lat, float lon, float dlat)
{
    return MakePoint(id, name, kind, {{lat, lon}, {lat + dlat, lon}});
}

inline void AddTask(BasePointRecord* r, const char* device, int number, PackedTime arrival, int stay)
{
    BasePointTask& t = r->tasks[r->taskCount++];
    snprintf(t.deviceName, sizeof t.deviceName, "%s", device);
    t.deviceNumber = number;
    t.plannedArrival = arrival;
    t.stayMinutes = (UINT16)stay;
}

// A map window's mouse event of message 950 over a 400 x 400 map with the corners given
// (south, west, north, east).
inline PluginMouseRecord MapMouse(int message, float lat, float lon, int flags, const float corners[4])
{
    PluginMouseRecord m;
    memset(&m, 0, sizeof m);
    m.kind = 3;
    m.mouseMsg = message;
    m.mouseFlags = flags;
    m.width = 400;
    m.height = 400;
    for (int i = 0; i < 4; ++i)
        m.view[i] = corners[i];
    m.lat = lat;
    m.lon = lon;
    return m;
}
