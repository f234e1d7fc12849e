// The host's two address services over the loaded maps: the address near a point (what
// XFindAdress answers, for the online vehicles and the stops of routes) and the objects of a
// name with a house number (XFindGetKoor). Both only read the maps; the caller holds the map
// lock so that no map is loaded or deleted meanwhile.
#pragma once

#include "multimegamap.h"

// Appends the address of the point (at most 255 characters) to text, which must have room for
// its own text and 255 more. False, and text untouched, when no loaded map holds the point or
// that map has no layers.
bool FindAddressNear(MultiMegaMap& maps, char* text, float latitude, float longitude);

// Objects whose name holds every word of the query and the house (a blank and the number, and,
// with a suffix, a blank and the suffix), at most max results into the caller's buffers (texts:
// max pointers to at least 256 bytes each). True when a result was stored.
bool FindObjectsByName(MultiMegaMap& maps, char** texts, float* lats, float* lons, int max, const char* query,
                       unsigned short house, const char* suffix);

// The search square of one radius around a grid point, clamped to the map's grid (what a square
// reaching past an edge is cut to): corner points packed x low, y high.
void AddressSearchSquare(unsigned x, unsigned y, int half, float gridWidth, float gridHeight, uint32_t* c1,
                         uint32_t* c2);
