// The raster lines that mark which cells of a byte grid a map object covers.
#pragma once

#include <windows.h>

// Marks one cell (value 1) of a W x R byte grid, when its flat index lies inside the grid.
void SetCell(unsigned char* grid, int W, int R, int x, int y);

// Integer raster lines into a caller-owned W x R byte grid, row-major (cell (x, y) is byte
// y * W + x). Cells: 0 empty, 1 outline, 2 edge-crossing mark, 3 filled; callers treat every
// non-zero byte as covered. Only the flat index is checked: an x beyond the row continues on
// the next row. Nothing here allocates or keeps state.
class GrafFun {
public:
    virtual ~GrafFun() {}

    void DrawLine(unsigned char* grid, int W, int R, int x0, int y0, int x1, int y1);
    void DrawPolyline(unsigned char* grid, int W, int R, const POINT* points, int n);
    void DrawEdge(unsigned char* grid, int W, int R, int x0, int y0, int x1, int y1);
    void FillPolygon(unsigned char* grid, int W, int R, const POINT* points, int n);
};
