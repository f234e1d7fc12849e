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
    EllipsoidPoint a = {lon1 * kDeg, lat1 * kDeg, 0};
    EllipsoidPoint b = {lon2 * kDeg, lat2 * kDeg, 0};
    return EllipsoidDistance(&a, &b, faz, baz);
}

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
        double faz = -1, baz = -1;
        double m = Ellipsoid(c.lat1, c.lon1, c.lat2, c.lon2, &faz, &baz);
        float km = GeoDistance((float)c.lat1, (float)c.lon1, (float)c.lat2, (float)c.lon2);
        EXPECT_GE(faz, 0.0);
        EXPECT_LT(faz, 2 * 3.141592653589793);
        EXPECT_GE(baz, 0.0);
        EXPECT_LT(baz, 2 * 3.141592653589793);
        if (!c.nearlyAntipodal) {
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
            EXPECT_NEAR(km, m / 1000.0, 0.01);
        }
    }
}

TEST(GeoDistance, DocumentedValues)
{
    EXPECT_EQ(GeoDistance(55.75f, 37.62f, 55.75f, 37.62f), 0.0f);
    EXPECT_NEAR(GeoDistance(0, 0, 0, 1), 111.3195f, 0.0005f);  // a degree of the equator
    EXPECT_NEAR(GeoDistance(0, 0, 1, 0), 110.5744f, 0.0005f);  // a degree of the meridian
    EXPECT_NEAR(GeoDistance(0, -0.5f, 0, 0.5f), 111.3195f, 0.0005f);
    EXPECT_NEAR(GeoDistance(-0.5f, 10, 0.5f, 10), 110.5744f, 0.001f);
    // the quarter meridian
    EXPECT_NEAR(GeoDistance(0, 30, 90, 30), 10001.9657f, 0.002f);
    EXPECT_FLOAT_EQ(GeoDistance(10, 20, 30, 40), GeoDistance(30, 40, 10, 20));
}

TEST(GeoDistance, AzimuthsAndNullPointers)
{
    double faz = -1, baz = -1;
    Ellipsoid(10, 20, 11, 20, &faz, &baz);
    EXPECT_NEAR(faz, 0.0, 1e-12);                  // due north
    EXPECT_NEAR(baz, 3.141592653589793, 1e-12);    // and back south
    Ellipsoid(0, 20, 0, 21, &faz, &baz);
    EXPECT_NEAR(faz, 3.141592653589793 / 2, 1e-12);  // due east along the equator
    EXPECT_NEAR(baz, 3 * 3.141592653589793 / 2, 1e-12);
    // Null azimuth pointers are simply not written.
    EXPECT_NEAR(Ellipsoid(0, 0, 0, 1), 111319.49, 0.01);
    EXPECT_EQ(Ellipsoid(5, 5, 5, 5, &faz, 0), 0.0);
}

TEST(GeoDistance, ShortLinesAgreeWithTheIteration)
{
    // Track steps (a few metres to half a kilometre, any course, from the equator to 79 degrees)
    // take the short way; it must give what the iteration gives, to the float's last places.
    const double deg = 57.295780181884766;
    for (float lat : {0.0f, 12.5f, -33.9f, 55.75f, 68.2f, 79.0f})
        for (double metres : {3.0, 75.0, 480.0})
            for (double course = 0; course < 6.28; course += 0.7) {
                // Through memory: the x87 unit of the 32-bit build would otherwise keep the
                // ends in extended precision here, while the call below gets them as floats.
                volatile float lat2v = lat + (float)(metres * cos(course) / 111200.0);
                volatile float lon2v = 37.0f + (float)(metres * sin(course) / (111200.0 * cos(lat / deg)));
                volatile float lon1v = 37.0f, lat1v = lat, degv = (float)deg;
                float lat2 = lat2v, lon2 = lon2v;
                // The radians as the call makes them: at run time, not folded by the compiler in
                // another precision.
                EllipsoidPoint a = {lon1v / degv, lat1v / degv, 0};
                EllipsoidPoint b = {lon2v / degv, lat2v / degv, 0};
                double exact = EllipsoidDistance(&a, &b) / 1000.0;
                float got = GeoDistance(lat, 37.0f, lat2, lon2);
                EXPECT_NEAR(got, exact, exact * 2e-7 + 1e-9) << lat << " " << metres << " " << course;
                EXPECT_FLOAT_EQ(got, GeoDistance(lat2, lon2, lat, 37.0f));
            }
}
