// The drawing of the fleet over a map view, shared by PPreDrawMap, the click and the benchmark.
#pragma once

#include <windows.h>

#include <vector>

#include "TCPClient.h"
#include "flaginfo.h"
#include "fleetraster.h"
#include "mapview.h"
#include "projection.h"

struct FleetFlag {
    LastTo record;   // a copy without its chain
    POINT at;
    bool atCurrent;
    RECT rect;
};

// Where a drawing pass spent its time (milliseconds), for the benchmark.
struct DrawTimes {
    double snapshot;  // the table read under its lock, the points projected
    double marks;     // dots and tails
    double flags;     // the flag library's drawing
    double rects;     // the flags' rectangles back into the table
    bool direct;      // the dots and tails went straight into the picture's bits
};

// The FlagInfo of a device's record (the address pointer is left to the caller).
void FillFlagInfo(FlagInfo* fi, const LastTo& r, bool atCurrent, const TIME_ZONE_INFORMATION& tz);
// Draws dots, tails and flags into dc (null: only lays the flags out); askHost: the history
// plug-in's values are asked for each flag. Answers the number of flags; their layout in flagsOut.
// marks false: the dots and tails are left out (a pass that only wants the flags' layout).
int DrawFleet(TCPClient* client, const MapView& view, HDC dc, bool askHost, std::vector<FleetFlag>* flagsOut,
              DrawTimes* times = 0, bool marks = true);
