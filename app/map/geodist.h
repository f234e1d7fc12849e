// Distance on the WGS-84 ellipsoid, the one distance measure of the whole system, and the raster
// lines that mark which cells of a byte grid an object covers.
#pragma once

#include <windows.h>

// A geographic point as the ellipsoid routine takes it: radians, height unused (0).
struct EllipsoidPoint {
    double lon;
    double lat;
    double height;
};

// Geodesic length in metres between two points (iterative inverse solution on WGS-84). The
// azimuths, in radians from 0 to 2*pi, are written only through pointers that are not null.
// Nearly antipodal points, where the iteration does not settle, are measured along the
// meridian arc through the pole, the shortest way there.
double EllipsoidDistance(const EllipsoidPoint* p1, const EllipsoidPoint* p2,
                         double* forwardAzimuth = 0, double* backAzimuth = 0);

// The system's distance: degrees in, kilometres out, single precision.
float GeoDistance(float lat1, float lon1, float lat2, float lon2);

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
