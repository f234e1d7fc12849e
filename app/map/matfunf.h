// Geometric tests and transforms on map points, computed in floating point: picking objects
// under the mouse, the rectangle search, rotated views and segment orientation.
#pragma once

#include <stdint.h>

#include "mapbase.h"

class MatFunF {
public:
    virtual ~MatFunF() {}

    void ReversePoints(SPOINT* points, int n);
    // |pa| + |pb| - |ab| < t: p lies on the segment within a detour of t.
    bool NearSegment(uint32_t p, uint32_t a, uint32_t b, float t);
    bool NearPolyline(uint32_t p, const SPOINT* points, int n, float t);
    // By the sum of the angles the outline turns around p; a point on a vertex is outside.
    bool PointInPolygon(uint32_t p, const SPOINT* points, int n);
    bool PointInRect(uint32_t p, uint32_t a, uint32_t b);
    bool AnyPointInRect(const SPOINT* points, int n, uint32_t a, uint32_t b);
    // Writes the intersection; true only when it has a positive width and height.
    bool RectIntersect(uint32_t a0, uint32_t a1, uint32_t b0, uint32_t b1, _SRECT* out);
    // The point 1/k of the way from a to b.
    uint32_t PointAlong(uint32_t a, uint32_t b, float k);
    // Length of ab; ux, uy its direction, left as they were when a equals b.
    float UnitVector(uint32_t a, uint32_t b, float* ux, float* uy);
    // Turns segment b round when it points against segment a; true when it did.
    bool OrientSegments(const uint32_t a[2], uint32_t b[2]);
    void RotatePointF(float* x, float* y, float cx, float cy, float c, float s);
    void RotatePoint(int32_t* x, int32_t* y, int32_t cx, int32_t cy, float c, float s);
};
