// The streets of a map set for the simulator's fleet: the line objects of the street layer,
// read through the map engine's loader, in degrees.
#pragma once

#include <string>
#include <vector>

#include "Fleet.h"

// The kind of the street layer in the program's map sets.
#define FLEET_STREET_KIND 300

// The line objects of the map set's street layers (kind 300); a map set without such a layer
// gives the objects of all its line layers. False, with the reason, when the file cannot be
// loaded or has no lines.
bool LoadFleetStreets(const char* kmpPath, std::vector<FleetRoad>* roads, std::string* why);
