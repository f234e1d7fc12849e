// Integer geometry and clipping of the drawing and the labels: pixel points (two ints), packed
// map points (x low 16 bits, y high 16 bits) and a few float variants. Floats are single
// precision; every int produced from a float is truncated toward zero.
#pragma once

#include <windows.h>
#include <stdint.h>

struct PointF {
    float x;
    float y;
};

class MatFunL {
public:
    virtual ~MatFunL() {}

    // Directions and distances.
    int IntDistance(int x1, int y1, int x2, int y2);
    float DistanceF(PointF a, PointF b);
    float DistancePacked(uint32_t a, uint32_t b);
    // uy is flipped so that a vector pointing up the screen has uy > 0.
    float Direction(int x1, int y1, int x2, int y2, float* ux, float* uy);
    float AngleOf(float ux, float uy);
    float ExtendSegment(int x1, int y1, int x2, int y2, float d, POINT* out);
    void PerpendicularPoint(int x1, int y1, int x2, int y2, int px, int py, float d, int side,
                            int* outX, int* outY);
    void PerpendicularPointF(PointF a, PointF b, PointF p, float d, int side, PointF* out);
    void PointsAlongF(PointF a, PointF b, PointF p, float d, PointF* forward, PointF* back);

    // Tests.
    bool OnSegment(POINT p, POINT a, POINT b);
    bool RectsOverlap(int l1, int t1, int r1, int b1, int l2, int t2, int r2, int b2);
    int CompareDirections(PointF p1, PointF p2, PointF p3);
    int IsClockwise(const uint32_t* points, int count);

    // Intersections.
    int IntersectSegments(PointF a, PointF b, PointF c, PointF d, PointF* out);
    int IntersectPacked(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t* out);
    int CrossRectEdges(uint32_t a, uint32_t b, uint16_t left, uint16_t top, uint16_t right,
                       uint16_t bottom, uint32_t* out1, uint32_t* out2);
    int CrossSegments(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, POINT* out);
    int ClipSegmentToRect(POINT p1, POINT p2, int left, int top, int right, int bottom,
                          POINT* out1, POINT* out2);

    // Point arrays.
    void DeletePoint(POINT* points, int* count, int index);
    int RemoveStraightPoints(POINT* points, int* count);
    int ThinPolyline(POINT* points, int count, int step);
    void BoxCentre(const POINT* points, int count, const RECT* rect, POINT* out);
    float NearestOnSegment(uint32_t p, uint32_t a, uint32_t b, uint32_t* out);
    float NearestOnPolyline(const uint32_t* points, int count, uint32_t p, uint32_t* out, int* i,
                            int* j);

    // Arrow head: tip, first rear corner, second rear corner.
    bool Arrow(int x1, int y1, int x2, int y2, float h, float w, float t, POINT* out3);
};
