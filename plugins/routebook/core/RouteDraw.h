// The routes over a map picture (GDI+ colours as ARGB): the selected routes as thick translucent
// open lines through their points thinned to more than ROUTEDRAW_STEP pixels apart, or, while
// a route is laid by hand, the laid points joined where two visited in a row both lie inside
// the map.
#pragma once

#include <windows.h>

#include <vector>

#include "RouteStore.h"

#define ROUTEDRAW_SELECTED 0xC8FF64FFu
#define ROUTEDRAW_SELECTED_WIDTH 10.0f
#define ROUTEDRAW_LAYING 0xE1FF00FFu
#define ROUTEDRAW_LAYING_WIDTH 5.0f
#define ROUTEDRAW_STEP 10

bool RouteDrawStart();
void RouteDrawStop();

// The map picture as PPreDrawMap gives it: its size and corners.
struct RouteMapView {
    int width, height;
    float lat1, lon1, lat2, lon2;
};

// The kept screen points of a route: its visible points in order, each more than
// ROUTEDRAW_STEP pixels (in x or y) from the last kept one; the first visible one always.
void ThinRoute(const RouteMapView& view, const BaseRoute& route, std::vector<POINT>* out);
// Draws the routes in order (the later over the earlier); answers how many lines were drawn.
int DrawRoutes(HDC dc, const RouteMapView& view, const std::vector<const BaseRoute*>& routes);
// Draws the laid points (latitude, longitude pairs); answers how many segments.
int DrawLaidLine(HDC dc, const RouteMapView& view, const std::vector<float>& line);
