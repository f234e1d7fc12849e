/*
 * Turns positions into pixels and supplies the direction arithmetic for heads and arrows. Set must
 * run for a view before GeoToWindow is used; it prepares the latitude table that the inline
 * projection interpolates. The other functions keep no state.
 */
#include "ProbeGeometry.h"

#include <math.h>

void ProbeProjection::Set(const ProbeView& v)
{
    m_proj.Init(v.lat1, v.lat2, v.lon1, v.lon2, v.height, v.width, 0);
    m_height = v.height;
    m_ready = v.width > 0 && v.height > 0;
    m_table.clear();
    double span = (double)v.lat2 - (double)v.lat1;
    if (!m_ready || !(span > 0) || span > 10)
        return;
    // An entry every quarter pixel: the line between two entries is off by far less than a pixel.
    const size_t entries = (size_t)v.height * 12 + 2;
    // The table runs from one span below the view to one above it. A height of 600 gives 7202
    // entries over 1800 pixels.
    m_tableLat = v.lat1 - span;
    m_tableStep = 3 * span / (double)(entries - 1);
    m_table.resize(entries);
    for (size_t i = 0; i < entries; ++i)
        m_table[i] = m_proj.LatInY(m_tableLat + m_tableStep * (double)i);
}

void ArrowHead(int x1, int y1, int x2, int y2, int size, POINT out[3])
{
    const double half = 0.261791;  // the head's half-angle, 15 degrees
    // The angle is taken in the first quadrant, and sx and sy restore the direction; a vertical
    // line would divide by zero. From (0, 0) towards (10, 0) with size 6 the corners are (5, 1),
    // (5, -1) and (12, 0).
    double f = x2 == x1 ? 1.570796 : atan(fabs((double)(y2 - y1) / (double)(x2 - x1)));
    int sx = x2 - x1 >= 0 ? 1 : -1;
    int sy = y2 - y1 >= 0 ? 1 : -1;
    const double angles[3] = {f + half, f - half, f};
    const double lengths[3] = {(double)size, (double)size, 2.0 * size};
    for (int i = 0; i < 3; ++i) {
        out[i].x = x1 + sx * (int)(lengths[i] * cos(angles[i]));
        out[i].y = y1 + sy * (int)(lengths[i] * sin(angles[i]));
    }
}

float UnitVector(float x1, float y1, float x2, float y2, float* ux, float* uy)
{
    float dx = x2 - x1, dy = y2 - y1;
    if (dx == 0 && dy == 0)
        return 0;
    float length = sqrtf(dx * dx + dy * dy);
    if (ux)
        *ux = dx / length;
    if (uy)
        *uy = dy / length;
    return length;
}

int SeriesOfInput(int input)
{
    if (input >= 0 && input <= 7)
        return input + 2;
    if (input == 8)
        return 1;
    if (input >= 9 && input <= 11)
        return input + 1;
    return 0;
}

int RequestFuelCorrections(PFN_XSendPluginsMessage send, void* buffer)
{
    if (!send)
        return 0;
    PluginMsg m = MakePluginMsg(PM_GETREPEARFUEL, (UINT_PTR)buffer, PROBE_FUELRECORD_SIZE);
    return send(m, 0);
}
