// The tile server's pictures of the demo town: its streets where a tile covers them, nothing
// elsewhere (the address tiles stand there).
#include <gtest/gtest.h>

#include <math.h>

#include <memory>

#include "FleetStreets.h"
#include "TownTiles.h"
#include "projection.h"

namespace {

// Loads the streets of the demo map, builds a tile painter over them and asks it for the tile that
// holds the middle of one street segment, at several scales and provider numbers. The tile and
// pixel to look at come from Projection and not from the painter, so the two must agree to within
// two pixels. TownMap turns the map's path into a Windows one on drive Z:, with backslashes.
std::string TownMap()
{
    std::string s = std::string("Z:") + TOLVA_DEMO_MAP;
    for (char& c : s)
        if (c == '/')
            c = '\\';
    return s;
}

}  // namespace

TEST(TownTiles, StreetsAreDrawnWhereTheTileCoversThem)
{
    auto roads = std::make_shared<std::vector<FleetRoad>>();
    std::string why;
    ASSERT_TRUE(LoadFleetStreets(TownMap().c_str(), roads.get(), &why)) << why;
    SimTilePainter paint = TownTilePainter(roads);
    ASSERT_TRUE(paint);
    // A point halfway along a street segment.
    const FleetRoad& road = (*roads)[roads->size() / 2];
    // The two indexes below need a neighbour: a road of 2 points gives points 0 and 1.
    ASSERT_GE(road.size(), 2u);
    FleetLatLon a = road[road.size() / 2 - 1], b = road[road.size() / 2];
    FleetLatLon mid = {(a.lat + b.lat) / 2, (a.lon + b.lon) / 2};
    struct Row {
        int scale;
        unsigned provider;
    } rows[] = {{0, 5}, {2, 5}, {2, 1}, {4, 2}, {6, 6}, {9, 0}};
    std::vector<unsigned char> rgb(SIMTILE_SIZE * SIMTILE_SIZE * 3);
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "scale " << row.scale << " provider " << row.provider);
        double limit = row.provider == 1 || row.provider == 6 ? 85.084065 : 85.0511287798066;
        // The world's width in pixels halves with each scale: 2^25 at scale 0, which is 131072
        // tiles across, and 2^16 at scale 9, which is 256.
        double w = ldexp(1.0, 25 - row.scale);
        Projection p;
        p.Init(-limit, limit, -180, 180, w, w, row.provider);
        double x = p.LonInX(mid.lon), y = p.LatInY(mid.lat);
        SimTileRequest r;
        r.scale = row.scale;
        r.provider = row.provider;
        r.column = (int)(x / 256);
        r.row = (int)(y / 256);
        ASSERT_TRUE(paint(r, rgb.data()));
        int px = (int)(x - 256.0 * r.column), py = (int)(256.0 - (y - 256.0 * r.row));
        bool street = false;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                int qx = px + dx, qy = py + dy;
                if (qx < 0 || qy < 0 || qx >= 256 || qy >= 256)
                    continue;
                const unsigned char* c = &rgb[3 * (qy * 256 + qx)];
                street = street || (c[0] == 255 && c[1] == 255 && c[2] == 255);
            }
        EXPECT_TRUE(street) << "a street pixel at " << px << "," << py;
        int ground = 0;
        // A tile painted white all over would pass the street check; this one demands ground
        // colour too.
        for (int i = 0; i < 256 * 256; ++i)
            ground += rgb[3 * i] == 242 && rgb[3 * i + 1] == 239 && rgb[3 * i + 2] == 233;
        EXPECT_GT(ground, 0) << "the ground around the streets";
        // A tile of the same scale far from the town is not the town's.
        SimTileRequest away = r;
        away.column = 0;
        away.row = 0;
        EXPECT_FALSE(paint(away, rgb.data()));
    }
}
