// Base points over a map picture: each a translucent blue polygon or circle with a thin dark
// outline, laid by plain GDI into one layer blended over the map at once (overlaps show as one
// area); the shape being edited goes over them anti-aliased (GDI+) with its handles. The marked
// base point has its name at the middle of its points.
// Points closer than 3 pixels to the last one kept are left out, and a shape none of whose
// points lies inside the map is not drawn.
#pragma once

#include <windows.h>

#include "StBPoints.h"

#define BPDRAW_FILL 0x780000FFu     // ARGB
#define BPDRAW_OUTLINE 0x64000000u

// Starts and stops the drawing library for the module (counted); without it the shape being
// edited is drawn as the others are.
bool BPDrawStart();
void BPDrawStop();

// The map picture: its size and its corners (lat1, lon1 the bottom left, lat2, lon2 the top
// right), as the host's PPreDrawMap gives them.
struct BPMapView {
    int width, height;
    float lat1, lon1, lat2, lon2;
};

// Draws every stored base point; answers how many shapes were drawn. work: the shape being
// edited, drawn first with a handle at each vertex and, for a circle, its radius in km.
int DrawBasePoints(HDC dc, const BPMapView& view, StBPoints& store, const BasePointRecord* work = 0);
