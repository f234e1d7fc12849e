// The demo's trip day as a track file: a vehicle's recorded points of one day of the history's
// week (the day's morning visits of the task demo included), written in the track format the main
// program loads from its command line.
#pragma once

#include <string>

#include "History.h"

// day: 0 for the first day of the week. False when the vehicle has no points that day or the
// file could not be written.
bool WriteHistoryDay(SimHistory& history, const FleetVehicle& vehicle, int day, const std::string& path);
