/*
 * Paints map tiles of the town from its street lines. TownTilePainter works out the town's bounds
 * once and returns a painter that shares them and the roads; each call sets up the projection for
 * the tile's provider and scale, declines tiles outside the bounds, and otherwise draws ground and
 * streets. The bounds are not updated later, so the roads must not change after the painter is
 * made.
 */
#include "TownTiles.h"

#include <windows.h>

#include <math.h>
#include <string.h>

#include "projection.h"

namespace {

// The latitude limits of the world square of a tile scale: most providers, and providers 1 and 6.
const double kLatLimit = 85.0511287798066;
const double kLatLimitEllipsoid = 85.084065;
const COLORREF kGround = RGB(242, 239, 233);
const COLORREF kCasing = RGB(170, 160, 150);
const COLORREF kStreet = RGB(255, 255, 255);

struct Town {
    std::shared_ptr<const std::vector<FleetRoad>> roads;
    // The limits start inverted, so the first point replaces all four.
    double south = 90, north = -90, west = 180, east = -180;
};

// Window pixel of a position in the tile (column, row) at world size w; y down from the tile's
// northern edge.
POINT TilePixel(const Projection& p, const SimTileRequest& r, const FleetLatLon& ll)
{
    double x = p.LonInX(ll.lon) - 256.0 * r.column;
    double y = p.LatInY(ll.lat) - 256.0 * r.row;
    // World y grows northwards while pixels grow downwards, so a position 10 above the tile's
    // southern edge lands on pixel row 246.
    POINT pt = {(LONG)floor(x), (LONG)floor(256.0 - y)};
    return pt;
}

// Compares the tile with the town's bounding box, not with the streets, so a tile inside the box
// that no street crosses is still painted as bare ground.
bool Covers(const Projection& p, const SimTileRequest& r, const Town& t)
{
    double x0 = p.LonInX(t.west), x1 = p.LonInX(t.east);
    double y0 = p.LatInY(t.south), y1 = p.LatInY(t.north);
    double left = 256.0 * r.column, bottom = 256.0 * r.row;
    return x1 >= left && x0 < left + 256 && y1 >= bottom && y0 < bottom + 256;
}

void DrawStreets(HDC dc, const Projection& p, const SimTileRequest& r, const Town& t)
{
    // Streets grow wider as the scale comes closer (scale 0 is the closest).
    int width = r.scale <= 1 ? 9 : (r.scale <= 3 ? 5 : (r.scale <= 5 ? 3 : 1));
    // The casing pen is 2 wider than the street and shows one pixel on each side: at scale 2 the
    // pens are 7 and 5.
    HPEN casing = CreatePen(PS_SOLID, width + 2, kCasing);
    HPEN street = CreatePen(PS_SOLID, width, kStreet);
    std::vector<POINT> pts;
    // All casings are drawn before any street, otherwise the outline of a later road would cut
    // across the roads it meets.
    for (HPEN pen : {casing, street}) {
        HGDIOBJ old = SelectObject(dc, pen);
        for (const FleetRoad& road : *t.roads) {
            pts.clear();
            for (const FleetLatLon& ll : road)
                pts.push_back(TilePixel(p, r, ll));
            if (pts.size() >= 2)
                Polyline(dc, pts.data(), (int)pts.size());
        }
        // A pen must be out of the device context before it can be deleted.
        SelectObject(dc, old);
    }
    DeleteObject(casing);
    DeleteObject(street);
}

bool PaintTown(const Town& t, const SimTileRequest& r, unsigned char* rgb)
{
    double limit = r.provider == 1 || r.provider == 6 ? kLatLimitEllipsoid : kLatLimit;
    // The world is 2 to the power (25 - scale) pixels wide: 33554432 at scale 0, and 256, a single
    // tile, at scale 17.
    double w = ldexp(1.0, 25 - r.scale);
    Projection p;
    p.Init(-limit, limit, -180.0, 180.0, w, w, r.provider);
    if (!Covers(p, r, t))
        return false;
    return SimTiles::DrawIntoRgb(SIMTILE_SIZE, SIMTILE_SIZE, [&](HDC dc) {
        RECT all = {0, 0, SIMTILE_SIZE, SIMTILE_SIZE};
        HBRUSH ground = CreateSolidBrush(kGround);
        FillRect(dc, &all, ground);
        DeleteObject(ground);
        DrawStreets(dc, p, r, t);
    }, rgb, SIMTILE_SIZE * 3);
}

}  // namespace

SimTilePainter TownTilePainter(std::shared_ptr<const std::vector<FleetRoad>> roads)
{
    auto town = std::make_shared<Town>();
    town->roads = roads;
    for (const FleetRoad& road : *roads)
        for (const FleetLatLon& ll : road) {
            town->south = ll.lat < town->south ? ll.lat : town->south;
            town->north = ll.lat > town->north ? ll.lat : town->north;
            town->west = ll.lon < town->west ? ll.lon : town->west;
            town->east = ll.lon > town->east ? ll.lon : town->east;
        }
    if (town->roads->empty())
        return SimTilePainter();
    return [town](const SimTileRequest& r, unsigned char* rgb) { return PaintTown(*town, r, rgb); };
}
