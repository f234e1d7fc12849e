// The drawing of the fleet over a map view, shared by PPreDrawMap, the click and the benchmark.
#pragma once

#include <windows.h>

#include <vector>

#include "TCPClient.h"
#include "flaginfo.h"
#include "projection.h"

// A view of the host's PPreDrawMap: pixels and the corners in degrees (corner 1 at the bottom).
class MapView {
public:
    MapView(int width, int height, float lat1, float lon1, float lat2, float lon2);
    // The pixel of a point; false when it lies outside the view.
    bool GeoToScreen(float lat, float lon, POINT* out) const;
    int Width() const { return m_width; }
    int Height() const { return m_height; }

private:
    Projection m_proj;
    int m_width, m_height;
};

struct FleetFlag {
    LastTo record;   // a copy without its chain
    POINT at;
    bool atCurrent;
    RECT rect;
};

// The FlagInfo of a device's record (the address pointer is left to the caller).
void FillFlagInfo(FlagInfo* fi, const LastTo& r, bool atCurrent, const TIME_ZONE_INFORMATION& tz);
// Draws dots, tails and flags into dc (null: only lays the flags out); askHost: the history
// plug-in's values are asked for each flag. Answers the number of flags; their layout in flagsOut.
int DrawFleet(TCPClient* client, const MapView& view, HDC dc, bool askHost, std::vector<FleetFlag>* flagsOut);
