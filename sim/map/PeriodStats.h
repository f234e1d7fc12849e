// The server's statistics of the routes of a period download (block 61, relayed by the history
// plug-in as message 400): after the device name and number, the route's point count and its
// first and last point times, thirteen sensor series (a scale word, then one 32-bit value per
// point when it is not 0, then one kind byte per point), the summary sub-block (two texts,
// 7 + 2 + 9 + 4 words with the mileage as the ninth of the third group, a byte, 4 words) and the
// speed sub-block (one 16-bit speed per point). The statistics are those the track engine makes
// of the route that the client loads from the route block.
//
//     history.SetPeriodStats(SimPeriodStats);
#pragma once

#include "History.h"

// A SimRouteWriter for SimHistory::SetPeriodStats: the payload of block 61 of the points as one
// route of the device; empty when the route does not load.
std::string SimPeriodStats(const std::string& name, INT32 number, const std::vector<SimTrackPoint>& points);
