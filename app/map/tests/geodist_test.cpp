/*
 * Checks two things: distances on the earth's ellipsoid, and lines and polygons drawn into byte
 * grids. The distance tests run a table of reference geodesics through the double-precision
 * routine, which takes radians and returns metres, and through the single-precision one, which
 * takes degrees and returns kilometres. The raster tests draw into a small grid with guard bytes
 * behind its cells, then count and probe the marked cells. The fill test leans on the line tests:
 * its expected cells are an outline drawn with DrawLine plus an even-odd test worked out here.
 */
#include "geodist.h"

#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace {

const double kDeg = 3.141592653589793 / 180.0;

struct GeoCase {
    double lat1, lon1, lat2, lon2;
    double km;       // reference length
    double azimuth;  // reference forward azimuth, degrees (-180, 180]
    // Chooses the check. False demands the reference length to within about two centimetres at
    // most, and the azimuth too unless the start is at latitude 89 or 90. True accepts a length up
    // to half a percent above the reference and leaves the azimuth uncompared.
    bool nearlyAntipodal;
    const char* what;
};

// From geodist_reference.js (an independent geodesic library on WGS-84).
const GeoCase kCases[] = {
    {55.7558, 37.6173, 55.76, 37.63, 0.924342, 59.604171, false, "short, in a city"},
    {55.7558, 37.6173, 59.9343, 30.3351, 634.601946, -39.859987, false, "Moscow to Saint Petersburg"},
    {51.4779, -0.0015, 51.4779, 0.0015, 0.208422, 89.998826, false, "across the zero meridian"},
    {-0.3, 10, 0.4, 10.2, 80.540330, 16.047359, false, "across the equator"},
    {40.6413, -73.7781, 51.47, -0.4543, 5554.908791, 51.381648, false, "New York to London"},
    {-33.8688, 151.2093, 51.5074, -0.1278, 16989.295771, -40.707367, false, "Sydney to London"},
    {-37.9510334, 144.4248679, -37.6528211, 143.9264955, 54.972275, -53.131841, false,
     "Flinders Peak to Buninyong"},
    {10, -179.5, -10, 179.5, 2214.481072, -177.103995, false, "across the date line and the equator"},
    {89, 0, 89, 180, 223.387730, 0.0, false, "over the pole"},
    {90, 0, -90, 0, 20003.931459, 180.0, false, "pole to pole"},
    {0, 0, 0.5, 179, 19902.751033, 48.002458, true, "long, nearly half the equator"},
    {0, 0, 0, 180, 20003.931459, 0.0, true, "antipodes on the equator"},
    {30, 20, -30, -160, 20003.931459, 0.0, true, "antipodes off the equator"},
    {0, 0, 0.5, 179.7, 19944.127421, 15.556883, true, "nearly antipodal"},
    {-10, 45, 10.2, -135.3, 19975.668089, 21.702697, true, "nearly antipodal, off the equator"},
};

double Ellipsoid(double lat1, double lon1, double lat2, double lon2, double* faz = 0,
                 double* baz = 0)
{
    // The structure takes longitude before latitude, in radians, while the table and this helper
    // take latitude first in degrees. Swapping the two would still compile.
    EllipsoidPoint a = {lon1 * kDeg, lat1 * kDeg, 0};
    EllipsoidPoint b = {lon2 * kDeg, lat2 * kDeg, 0};
    return EllipsoidDistance(&a, &b, faz, baz);
}

// Needed because the reference azimuths run from -180 to 180 degrees and the computed ones from 0
// to 2 pi. For -39.86 and 320.14 degrees the plain difference is a full turn, yet the gap is 0.
// Differences above pi are measured the other way round.
double AngleGap(double a, double b)  // radians, on the circle
{
    double d = fmod(fabs(a - b), 2 * 3.141592653589793);
    return d > 3.141592653589793 ? 2 * 3.141592653589793 - d : d;
}

}  // namespace

TEST(GeoDistance, MatchesReferenceGeodesics)
{
    for (const GeoCase& c : kCases) {
        SCOPED_TRACE(c.what);
        // -1 lies outside the range asserted below, so an azimuth that was never written fails the
        // test.
        double faz = -1, baz = -1;
        double m = Ellipsoid(c.lat1, c.lon1, c.lat2, c.lon2, &faz, &baz);
        float km = GeoDistance((float)c.lat1, (float)c.lon1, (float)c.lat2, (float)c.lon2);
        EXPECT_GE(faz, 0.0);
        EXPECT_LT(faz, 2 * 3.141592653589793);
        EXPECT_GE(baz, 0.0);
        EXPECT_LT(baz, 2 * 3.141592653589793);
        if (!c.nearlyAntipodal) {
            // One millimetre plus one part in 10^9: for Sydney to London, 16989 km, that allows
            // about 18 mm.
            EXPECT_NEAR(m / 1000.0, c.km, 1e-6 + c.km * 1e-9);
            // Single-precision degrees move a point by up to a metre.
            EXPECT_NEAR(km, c.km, 0.002 + c.km * 2e-7);
            if (c.lat1 != 90 && c.lat1 != 89) {  // from a pole it depends on the meridian
                EXPECT_LT(AngleGap(faz, c.azimuth * kDeg), 1e-6);
            }
        } else {
            // Where the iteration does not settle the length comes from the way over the pole:
            // never shorter than the geodesic and never far from it.
            EXPECT_GE(m / 1000.0, c.km - 1e-6);
            EXPECT_LT(m / 1000.0, c.km * 1.005);
            // Both routines must agree here as well, to 10 metres, although neither is held to the
            // exact reference.
            EXPECT_NEAR(km, m / 1000.0, 0.01);
        }
    }
}

TEST(GeoDistance, DocumentedValues)
{
    // Compared without a tolerance: identical points must give exactly zero, not a small residue
    // or NaN.
    EXPECT_EQ(GeoDistance(55.75f, 37.62f, 55.75f, 37.62f), 0.0f);
    EXPECT_NEAR(GeoDistance(0, 0, 0, 1), 111.3195f, 0.0005f);  // a degree of the equator
    // Shorter than the degree of the equator above because the ellipsoid is flattened; on a sphere
    // the two would be equal.
    EXPECT_NEAR(GeoDistance(0, 0, 1, 0), 110.5744f, 0.0005f);  // a degree of the meridian
    EXPECT_NEAR(GeoDistance(0, -0.5f, 0, 0.5f), 111.3195f, 0.0005f);
    EXPECT_NEAR(GeoDistance(-0.5f, 10, 0.5f, 10), 110.5744f, 0.001f);
    // the quarter meridian
    EXPECT_NEAR(GeoDistance(0, 30, 90, 30), 10001.9657f, 0.002f);
    // Swapping the ends may change the result only by float rounding.
    EXPECT_FLOAT_EQ(GeoDistance(10, 20, 30, 40), GeoDistance(30, 40, 10, 20));
}

TEST(GeoDistance, AzimuthsAndNullPointers)
{
    double faz = -1, baz = -1;
    Ellipsoid(10, 20, 11, 20, &faz, &baz);
    // North has to come out as about 0; a value just below 2 pi means the same direction but would
    // fail here.
    EXPECT_NEAR(faz, 0.0, 1e-12);                  // due north
    EXPECT_NEAR(baz, 3.141592653589793, 1e-12);    // and back south
    Ellipsoid(0, 20, 0, 21, &faz, &baz);
    EXPECT_NEAR(faz, 3.141592653589793 / 2, 1e-12);  // due east along the equator
    // The second azimuth is the direction at the far point back towards the start, so going east
    // gives west, three quarters of a turn.
    EXPECT_NEAR(baz, 3 * 3.141592653589793 / 2, 1e-12);
    // Null azimuth pointers are simply not written.
    EXPECT_NEAR(Ellipsoid(0, 0, 0, 1), 111319.49, 0.01);
    // Coincident points have no direction, so only the length is checked; one azimuth pointer is
    // null and the other is not.
    EXPECT_EQ(Ellipsoid(5, 5, 5, 5, &faz, 0), 0.0);
}

// ---- raster lines ----

namespace {

// W columns by R rows, stored row after row: cell (x, y) is byte y * W + x. The constructor fills
// everything with 0xEE and then zeroes the cells, which leaves 16 guard bytes behind the last one.
struct Grid {
    int W, R;
    std::vector<unsigned char> b;
    Grid(int w, int r) : W(w), R(r), b((size_t)w * r + 16, 0xEE) { std::fill(b.begin(), b.begin() + w * r, 0); }
    unsigned char at(int x, int y) const { return b[(size_t)y * W + x]; }
    // Counts any non-zero cell, so the value 2 that DrawEdge writes beside an edge counts like the
    // 1 of a line.
    int Marked() const
    {
        int n = 0;
        for (int i = 0; i < W * R; ++i)
            n += b[i] != 0;
        return n;
    }
    // Notices writes within 16 bytes after the grid; a write before its start is not seen.
    bool GuardIntact() const
    {
        for (size_t i = (size_t)W * R; i < b.size(); ++i)
            if (b[i] != 0xEE)
                return false;
        return true;
    }
};

}  // namespace

TEST(GrafFun, LinesMarkTheirCells)
{
    struct LineCase {
        int x0, y0, x1, y1;
        std::vector<std::pair<int, int>> cells;
    } cases[] = {
        {0, 0, 3, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        {3, 0, 0, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        {2, 2, 2, 2, {{2, 2}}},
        {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {1, 0, 1, 4, {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}}},
    };
    GrafFun g;
    for (const LineCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1);
        Grid grid(8, 8);
        g.DrawLine(grid.b.data(), grid.W, grid.R, c.x0, c.y0, c.x1, c.y1);
        // The count together with the cells checked below proves that no other cell was marked.
        EXPECT_EQ(grid.Marked(), (int)c.cells.size());
        for (auto& xy : c.cells)
            EXPECT_EQ(grid.at(xy.first, xy.second), 1);
    }
}

// Draws from one fixed cell to all 144 cells of the grid, so every slope direction occurs, and so
// does the line of zero length.
TEST(GrafFun, EveryLineIsConnectedAndReachesBothEnds)
{
    GrafFun g;
    for (int x1 = 0; x1 < 12; ++x1)
        for (int y1 = 0; y1 < 12; ++y1) {
            SCOPED_TRACE(testing::Message() << "to " << x1 << "," << y1);
            Grid grid(12, 12);
            g.DrawLine(grid.b.data(), 12, 12, 5, 6, x1, y1);
            EXPECT_EQ(grid.at(5, 6), 1);
            EXPECT_EQ(grid.at(x1, y1), 1);
            int dx = abs(x1 - 5), dy = abs(y1 - 6);
            // To (11, 0) both differences are 6, so 7 cells are expected; to (5, 6) itself, 1.
            EXPECT_EQ(grid.Marked(), (dx > dy ? dx : dy) + 1);  // one cell per step of the longer axis
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 12; ++x) {
                    // The end cell is exempt because a line of zero length consists of it alone
                    // and has no neighbour.
                    if (!grid.at(x, y) || (x == x1 && y == y1))
                        continue;
                    bool neighbour = false;  // every cell but the last touches another one
                    for (int ny = y - 1; ny <= y + 1; ++ny)
                        for (int nx = x - 1; nx <= x + 1; ++nx)
                            if ((nx != x || ny != y) && nx >= 0 && ny >= 0 && nx < 12 && ny < 12 &&
                                grid.at(nx, ny))
                                neighbour = true;
                    EXPECT_TRUE(neighbour);
                }
        }
}

TEST(GrafFun, CellsOutsideTheGridAreSkipped)
{
    GrafFun g;
    Grid grid(4, 4);
    g.DrawLine(grid.b.data(), 4, 4, -3, 1, 2, 1);  // starts left of the grid, wraps to row 0
    // At x = 1, rows 4 to 7 would be bytes 17, 21, 25 and 29, all inside the guard, so a missing
    // limit would show in GuardIntact.
    g.DrawLine(grid.b.data(), 4, 4, 1, 2, 1, 9);   // runs past the bottom
    g.DrawLine(grid.b.data(), 4, 4, 0, -5, 0, -1); // wholly before the grid
    // Byte 15, the last cell, must be set; the next two calls aim at byte 16, the first guard
    // byte, and at byte -1.
    SetCell(grid.b.data(), 4, 4, 3, 3);
    SetCell(grid.b.data(), 4, 4, 0, 4);
    SetCell(grid.b.data(), 4, 4, -1, 0);
    EXPECT_TRUE(grid.GuardIntact());
    EXPECT_EQ(grid.at(1, 3), 1);
    EXPECT_EQ(grid.at(3, 3), 1);
    EXPECT_EQ(grid.at(2, 1), 1);
    EXPECT_EQ(grid.at(1, 0), 1);  // x = -3 of row 1 is cell 1 of row 0
    // Null points with a count of zero: the call only has to return.
    GrafFun().DrawPolyline(grid.b.data(), 4, 4, 0, 0);
}

TEST(GrafFun, PolylineAndEdge)
{
    GrafFun g;
    Grid one(5, 5);
    POINT single = {2, 2};
    g.DrawPolyline(one.b.data(), 5, 5, &single, 1);
    // A single point makes no segment, so nothing is marked, whereas DrawLine with equal ends
    // marks one cell.
    EXPECT_EQ(one.Marked(), 0);

    Grid grid(6, 6);
    POINT pts[] = {{0, 0}, {4, 0}, {4, 4}};
    g.DrawPolyline(grid.b.data(), 6, 6, pts, 3);
    // Two sides of 5 cells share the corner (4, 0), which gives 9. A polyline is not closed: a
    // side back to the start would add three more.
    EXPECT_EQ(grid.Marked(), 9);
    EXPECT_EQ(grid.at(4, 4), 1);

    // A 45-degree edge is steep for DrawEdge: one cell a row, its crossing mark beside it.
    Grid edge(6, 6);
    g.DrawEdge(edge.b.data(), 6, 6, 0, 0, 3, 3);
    for (int i = 0; i <= 3; ++i) {
        EXPECT_EQ(edge.at(i, i), 1);
        EXPECT_EQ(edge.at(i + 1, i), 2);  // going up in y: to the right
    }
    Grid down(6, 6);
    // The edge stands at x = 4 and runs towards smaller y, so its marks are expected at x = 3.
    g.DrawEdge(down.b.data(), 6, 6, 4, 3, 4, 0);
    for (int y = 0; y <= 3; ++y)
        EXPECT_EQ(down.at(3, y), 2);  // going down: to the left
}

TEST(GrafFun, FilledPolygonsCoverOutlineAndInterior)
{
    GrafFun g;
    Grid square(3, 3);
    POINT sq[] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    // The square takes up the whole grid, so a write one cell to the right of its last row would
    // land on byte 9, the first guard byte.
    g.FillPolygon(square.b.data(), 3, 3, sq, 4);
    EXPECT_EQ(square.Marked(), 9);
    EXPECT_TRUE(square.GuardIntact());

    const std::vector<std::vector<POINT>> shapes = {
        {{2, 2}, {30, 5}, {12, 28}},                               // triangle
        {{1, 1}, {30, 1}, {30, 30}, {16, 10}, {1, 30}},            // concave
        {{5, 2}, {25, 2}, {5, 28}, {25, 28}},                      // self-crossing bow tie
        {{10, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 10}},        // closed twice
        {{0, 0}, {31, 0}, {31, 31}, {0, 31}},                      // the whole grid
    };
    for (size_t s = 0; s < shapes.size(); ++s) {
        SCOPED_TRACE(testing::Message() << "shape " << s);
        const std::vector<POINT>& p = shapes[s];
        Grid grid(32, 32), outline(32, 32);
        g.FillPolygon(grid.b.data(), 32, 32, p.data(), (int)p.size());
        EXPECT_TRUE(grid.GuardIntact());
        // The modulo joins the last point to the first, as the fill does. For the shape that is
        // already closed, this adds only a line of zero length.
        for (size_t i = 0; i < p.size(); ++i)
            g.DrawLine(outline.b.data(), 32, 32, p[i].x, p[i].y, p[(i + 1) % p.size()].x,
                       p[(i + 1) % p.size()].y);
        int extra = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                // even-odd test of the cell's centre against the polygon
                bool inside = false;
                double px = x + 0.5, py = y + 0.5;
                for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
                    // Vertices are moved to cell centres like the tested point. The strict
                    // comparison on both ends skips horizontal edges, so yj - yi is never zero in
                    // the division, and a vertex shared by two edges is not counted twice on a
                    // passing ray.
                    double xi = p[i].x + 0.5, yi = p[i].y + 0.5, xj = p[j].x + 0.5, yj = p[j].y + 0.5;
                    if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi)
                        inside = !inside;
                }
                // Cells inside or on the outline must be filled; a filled cell that is neither is
                // only counted.
                if (inside || outline.at(x, y))
                    EXPECT_NE(grid.at(x, y), 0) << x << "," << y;
                else if (grid.at(x, y))
                    ++extra;
            }
        EXPECT_LE(extra, 64);  // a few cells more along the edges are harmless, not a flood
    }
}
