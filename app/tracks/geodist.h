// Distance on the WGS-84 ellipsoid, the one distance measure of the whole system. It lives with
// the tracks (route lengths and speeds are measured with it); the map engine uses it from here.
#pragma once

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
