// The shape tests of the base points: the angle-sum polygon test, the winding test and
// reversal that put every stored polygon in one turning sense, and the circle test on the
// ellipsoid (centre to position against centre to the rim, in km) that every query uses.
// Points are (latitude, longitude) pairs of floats, in degrees, latitude first.
#pragma once

typedef float BPPoint[2];

namespace bpgeo {

// Inside when the signed angles seen from the position add up to a full turn; a position on a
// vertex (an undefined angle) is outside. n = 0 or no vertices: outside.
bool PointInPolygon(float lat, float lon, const BPPoint* vertices, int n);
// 1 or 0: the turning sense of the outline (a repeated last vertex is left out).
int PolygonWindingTest(const BPPoint* vertices, int n);
void ReversePolygon(BPPoint* vertices, int n);
// Puts the outline in the sense the winding test answers 1 for; true when it reversed it.
bool NormaliseWinding(BPPoint* vertices, int n);
// Strictly inside the circle about centre through rim, measured on the ellipsoid.
bool InCircle(float lat, float lon, const float centre[2], const float rim[2]);
// The circle's radius in km on the ellipsoid.
float CircleRadius(const float centre[2], const float rim[2]);

}  // namespace bpgeo
