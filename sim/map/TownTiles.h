// The tile server's pictures of the demo town: where a tile covers the town's streets (the same
// street lines the vector map window draws from the map set), the streets are drawn on a light
// ground in the tile's own projection; other tiles are left to the address tiles.
#pragma once

#include <memory>
#include <vector>

#include "Fleet.h"
#include "Tiles.h"

// A painter for SimTiles::SetPainter over the given streets (shared, not copied per tile).
SimTilePainter TownTilePainter(std::shared_ptr<const std::vector<FleetRoad>> roads);
