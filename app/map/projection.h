// Conversions between geographic coordinates (degrees) and the plane of one rectangular map area
// (x east, y north, from 0), with the kilometres per plane unit of the area.
#pragma once

#include <stdint.h>

// The ellipsoidal Mercator ordinate of a latitude in degrees (a scaled decimal logarithm; only
// its differences and ratios are used).
double LatInMercator(double latitude);

class Projection {
public:
    Projection();
    virtual ~Projection() {}

    // Note the order: both latitudes, both longitudes, then height before width. Kinds 2 to 5
    // are the spherical world map, 1 and 6 become 1, anything else is kept and is ellipsoidal.
    int32_t Init(double lat1, double lat2, double lon1, double lon2, double height, double width,
                 uint32_t kind);

    double LonInX(double longitude) const;
    double LatInY(double latitude) const;
    double XInLon(double x) const;
    // Ellipsoidal kinds search for the latitude (bounded to about one second) and leave the gain
    // they ended with for the next search.
    double YInLat(double y);
    // The same, also telling how many correction steps the search took.
    double YInLatCounted(double y, int* iterations);
    // The same search from a given gain, which is updated in *step; the projection is not
    // changed, so threads may share it.
    double YInLatFrom(double y, double* step, int* iterations) const;
    // y comes before x; the latitude goes through the first pointer.
    void ScreenInGeo(float y, float x, float* latitude, float* longitude);
    // The same without keeping the gain: for readers on other threads.
    void ScreenInGeoReadOnly(float y, float x, float* latitude, float* longitude) const;
    bool PointInView(float latitude, float longitude) const;

    int32_t Kind() const { return kind; }
    double InverseStep() const { return inverseStep; }

    float kmPerUnit;  // read directly by the callers

private:
    double xOffset;
    double xScale;
    double yScale;
    double mercatorSpan;
    double mercatorBase;
    double lon1, lat1, lon2, lat2;
    double width, height;
    double inverseStep;
    int32_t kind;
    double halfWidth;
};
