/*
 * Checks the drawing of lines, polylines, edges and filled polygons into a grid of bytes stored
 * row by row. Each test draws with GrafFun into a fresh Grid and then reads back the marked cells,
 * and spare bytes behind the grid reveal writes past its end. The polygon test takes its expected
 * outline from DrawLine, so when the line tests fail, its result says little.
 */
#include "rasterline.h"

#include <stdlib.h>

#include <algorithm>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

// W is the number of cells in a row and R the number of rows. Sixteen guard bytes of 0xEE follow
// the W * R cells; the constructor fills the whole buffer with the guard value and then clears
// only the cells.
struct Grid {
    int W, R;
    std::vector<unsigned char> b;
    Grid(int w, int r) : W(w), R(r), b((size_t)w * r + 16, 0xEE) { std::fill(b.begin(), b.begin() + w * r, 0); }
    unsigned char at(int x, int y) const { return b[(size_t)y * W + x]; }
    // Counts any value but zero, so the crossing marks of DrawEdge, which are 2, count as well as
    // the 1 of a line.
    int Marked() const
    {
        int n = 0;
        for (int i = 0; i < W * R; ++i)
            n += b[i] != 0;
        return n;
    }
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
        EXPECT_EQ(grid.Marked(), (int)c.cells.size());
        for (auto& xy : c.cells)
            EXPECT_EQ(grid.at(xy.first, xy.second), 1);
    }
}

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
            EXPECT_EQ(grid.Marked(), (dx > dy ? dx : dy) + 1);  // one cell per step of the longer axis
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 12; ++x) {
                    // The end cell is left out because the line from (5, 6) to itself has a single
                    // cell and therefore no neighbour.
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
    // The bounds are checked on the index y * W + x and not on x alone: x = -3 in row 1 gives 4 -
    // 3 = 1, a valid cell of row 0. Only an index below 0 or from 16 up is skipped.
    g.DrawLine(grid.b.data(), 4, 4, -3, 1, 2, 1);  // starts left of the grid, wraps to row 0
    g.DrawLine(grid.b.data(), 4, 4, 1, 2, 1, 9);   // runs past the bottom
    g.DrawLine(grid.b.data(), 4, 4, 0, -5, 0, -1); // wholly before the grid
    SetCell(grid.b.data(), 4, 4, 3, 3);
    // Index 4 * 4 + 0 = 16 is the first one behind the grid and would hit a guard byte.
    SetCell(grid.b.data(), 4, 4, 0, 4);
    SetCell(grid.b.data(), 4, 4, -1, 0);
    EXPECT_TRUE(grid.GuardIntact());
    EXPECT_EQ(grid.at(1, 3), 1);
    EXPECT_EQ(grid.at(3, 3), 1);
    EXPECT_EQ(grid.at(2, 1), 1);
    EXPECT_EQ(grid.at(1, 0), 1);  // x = -3 of row 1 is cell 1 of row 0
    // An empty polyline may come with a null pointer, which must not be read.
    GrafFun().DrawPolyline(grid.b.data(), 4, 4, 0, 0);
}

TEST(GrafFun, PolylineAndEdge)
{
    GrafFun g;
    Grid one(5, 5);
    POINT single = {2, 2};
    g.DrawPolyline(one.b.data(), 5, 5, &single, 1);
    // A polyline draws the segments between its points, so one point marks nothing, whereas
    // DrawLine with equal ends marks one cell.
    EXPECT_EQ(one.Marked(), 0);

    Grid grid(6, 6);
    POINT pts[] = {{0, 0}, {4, 0}, {4, 4}};
    g.DrawPolyline(grid.b.data(), 6, 6, pts, 3);
    // Two segments of five cells share the corner (4, 0), which makes 5 + 5 - 1 = 9. The polyline
    // is not closed back to its start.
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
    g.DrawEdge(down.b.data(), 6, 6, 4, 3, 4, 0);
    // The same edge drawn upwards would have its marks at x = 5; the side depends on the direction
    // of drawing.
    for (int y = 0; y <= 3; ++y)
        EXPECT_EQ(down.at(3, y), 2);  // going down: to the left
}

TEST(GrafFun, FilledPolygonsCoverOutlineAndInterior)
{
    GrafFun g;
    // The square takes up the whole grid, so its top right corner is the last cell and anything
    // written beyond it lands in the guard bytes.
    Grid square(3, 3);
    POINT sq[] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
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
        // The remainder joins the last point to the first, since the fill closes the shape itself.
        // In the shape closed twice this adds a segment of zero length.
        for (size_t i = 0; i < p.size(); ++i)
            g.DrawLine(outline.b.data(), 32, 32, p[i].x, p[i].y, p[(i + 1) % p.size()].x,
                       p[(i + 1) % p.size()].y);
        int extra = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                // even-odd test of the cell's centre against the polygon
                bool inside = false;
                // Cells and corners are both moved by half a unit, so the shift cancels and cell
                // numbers are in effect compared with corner coordinates.
                double px = x + 0.5, py = y + 0.5;
                for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
                    double xi = p[i].x + 0.5, yi = p[i].y + 0.5, xj = p[j].x + 0.5, yj = p[j].y + 0.5;
                    // An edge counts only when its ends lie on different sides of the row. This
                    // skips horizontal edges, so the division never meets a zero, and a corner
                    // lying exactly on the row is not counted twice where the outline passes
                    // through it.
                    if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi)
                        inside = !inside;
                }
                // The outline is required as well because the even-odd test leaves out some cells
                // lying exactly on an edge.
                if (inside || outline.at(x, y))
                    EXPECT_NE(grid.at(x, y), 0) << x << "," << y;
                else if (grid.at(x, y))
                    ++extra;
            }
        EXPECT_LE(extra, 64);  // a few cells more along the edges are harmless, not a flood
    }
}
