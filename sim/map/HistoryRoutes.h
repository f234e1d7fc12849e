// The route images of the simulated history (block 16) in the host's track format, made by the
// track engine's own writer, so that the host loads them as it loads a server's.
#pragma once

#include "History.h"

class Marshrut;
// The points as a route of the device (appended to route).
void SimTrackRoute(const std::string& name, INT32 number, const std::vector<SimTrackPoint>& points, Marshrut* route);
// A SimRouteWriter: the points as one route of the device.
std::string SimTrackImage(const std::string& name, INT32 number, const std::vector<SimTrackPoint>& points);
