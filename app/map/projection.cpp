/*
 * Converts between degrees and the plane of one map area, in two families. Init fixes the area's
 * corners, scales and kind, and the conversions read them, so it must run first. Kind 2 is a
 * spherical world map with closed formulas both ways; the ellipsoidal kinds have a closed formula
 * for y, and YInLatFrom inverts it by repeated correction. That search starts from inverseStep,
 * which YInLatCounted updates and ScreenInGeoReadOnly leaves alone.
 */
#include "projection.h"

#include <windows.h>

#include <cmath>

#include "geodist.h"

namespace {
// Each factor is used where the program has always used it: plane coordinates already stored
// in files and settings depend on their last digits.
const double kDegF = 0.01745329238474369;     // single-precision pi/180
const double kDegInit = 0.017453292519444445; // 3.1415926535/180
const double kDegD = 0.017453292519943295;    // double-precision pi/180
const double kRadF = 57.295780181884766;      // single-precision 180/pi
const double kPi = 3.1415926535;
const double kQuarterPi = 0.7853981852531433;
const double kEcc = 0.08181582402;
const double kHalfEcc = 0.04090791201;
const double kTolerance = 0.0010000000474974513;  // 0.001f
}  // namespace

double LatInMercator(double latitude) {
    double r = latitude * kDegF;
    double s = kEcc * sin(r);
    return log10(tan(r * 0.5 + kQuarterPi) * pow((1.0 - s) / (1.0 + s), kHalfEcc)) /
           1493.0211771177119;
}

Projection::Projection()
    : kmPerUnit(0), xOffset(0), xScale(0), yScale(0), mercatorSpan(0), mercatorBase(0), lon1(0),
      lat1(0), lon2(0), lat2(0), width(0), height(0), inverseStep(0), kind(0), halfWidth(0) {}

int32_t Projection::Init(double la1, double la2, double lo1, double lo2, double h, double w,
                         uint32_t k) {
    if (k == 1 || k == 6)
        kind = 1;
    else if (k >= 2 && k <= 5)
        kind = 2;
    else
        kind = (int32_t)k;
    lat1 = la1;
    lat2 = la2;
    lon1 = lo1;
    lon2 = lo2;
    width = w;
    height = h;
    halfWidth = w * 0.5;
    mercatorBase = LatInMercator(la1);
    mercatorSpan = LatInMercator(la2) - mercatorBase;
    // Dividing the height by the ordinate span puts la1 at y = 0 and la2 at y = h, so the two
    // latitudes must differ.
    yScale = h / mercatorSpan;
    xScale = w / ((lo2 - lo1) * kDegInit);
    xOffset = lo1 * kDegInit;
    kmPerUnit = (float)(GeoDistance((float)la1, (float)lo1, (float)la2, (float)lo2) /
                        sqrt(h * h + w * w));
    // Average degrees per plane unit, the first gain of the search: 50 to 60 degrees over a height
    // of 1000 gives 0.01.
    inverseStep = (la2 - la1) / h;
    return 1;
}

double Projection::LonInX(double lon) const {
    if (kind == 2 || kind == 4) return (lon * kDegF / kPi + 1.0) * halfWidth;
    return (lon * kDegF - xOffset) * xScale;
}

double Projection::LatInY(double lat) const {
    if (kind == 2 || kind == 4) {
        double s = sin(lat * kDegF);
        if (s == 0.0 || s == 1.0) s += 1e-9;
        double q = (s + 1.0) / (1.0 - s);
        // At the south pole q is 0, and this small value keeps the logarithm finite.
        if (q == 0.0) q = 1e-9;
        return width - (2.0 - log(q) / kPi) * (halfWidth * 0.5);
    }
    return (LatInMercator(lat) - mercatorBase) * yScale;
}

double Projection::XInLon(double x) const {
    if (kind == 2 || kind == 4) return (x / halfWidth - 1.0) * 180.0;
    return (x / xScale + xOffset) / kDegD;
}

double Projection::YInLat(double y) { return YInLatCounted(y, nullptr); }

double Projection::YInLatCounted(double y, int* iterations) {
    double step = inverseStep;
    double lat = YInLatFrom(y, &step, iterations);
    inverseStep = step;
    return lat;
}

double Projection::YInLatFrom(double y, double* gain, int* iterations) const {
    if (iterations) *iterations = 0;
    if (kind == 2 || kind == 4) {
        double t = (y / halfWidth - 1.0) * 2.0 * (-kPi);
        double p = pow(2.71828, t);
        return -asin((p - 1.0) / (p + 1.0)) * kRadF;
    }
    double step = *gain;
    // For latitudes 50 to 60, height 1000 and y = 500 the guess is 55, whose own y is about 468.5.
    // So d is about -31.5, and the first correction adds 31.5 * 0.5 * 0.01, roughly 0.16 degrees.
    double c = y * step + lat1;
    double d = LatInY(c) - y;
    double best = c;
    double bestError = 100000.0;
    DWORD start = GetTickCount();
    DWORD halving = start;
    int count = 0;
    while (d < -kTolerance || d > kTolerance) {
        DWORD now = GetTickCount();
        // Unsigned subtraction survives the wrap of the tick counter. After a second the search
        // gives up and answers the best latitude seen.
        if (now - start >= 1000) break;
        // Too large a gain makes the corrections swing past the target, so it is halved after each
        // 100 ms or so without an end.
        if (now - halving > 100) {
            step *= 0.5;
            halving = now;
        }
        c = c - d * 0.5 * step;
        d = LatInY(c) - y;
        ++count;
        if (fabs(d) < bestError) {
            bestError = fabs(d);
            best = c;
        }
    }
    *gain = step;
    if (iterations) *iterations = count;
    // Already within the tolerance at the first guess: that guess is the answer.
    if (count == 0) return c;
    return best;
}

void Projection::ScreenInGeo(float y, float x, float* latitude, float* longitude) {
    double lon = XInLon(x);
    if (longitude) *longitude = (float)lon;
    double lat = YInLat(y);
    if (latitude) *latitude = (float)lat;
}

void Projection::ScreenInGeoReadOnly(float y, float x, float* latitude, float* longitude) const {
    double lon = XInLon(x);
    if (longitude) *longitude = (float)lon;
    double step = inverseStep;
    double lat = YInLatFrom(y, &step, nullptr);
    if (latitude) *latitude = (float)lat;
}

// Bounds count as inside; a NaN coordinate fails the negated tests, and an area with lon1 above
// lon2 holds no point.
bool Projection::PointInView(float latitude, float longitude) const {
    if (!(lat1 <= latitude)) return false;
    if (!(latitude <= lat2)) return false;
    if (!(lon1 <= longitude)) return false;
    if (!(longitude <= lon2)) return false;
    return true;
}
