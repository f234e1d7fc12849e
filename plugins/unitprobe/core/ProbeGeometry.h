// The small geometry of the analysed tracks' drawing: window pixels of a position, the arrow
// head at a vertex, the unit direction between two points, the statistics series of a device
// input, and the fuel correction request the tracks' statistics make through the host.
#pragma once

#include <windows.h>

#include <vector>

#include "plugin.h"
#include "projection.h"

// The view the drawing projects onto: the map window's size and its geographic bounds.
struct ProbeView {
    int width, height;
    float lat1, lon1, lat2, lon2;
};

// The projection of the window being drawn (or hovered), with the view's height for y. The
// latitudes around the view (three view heights) are projected once per view into a table that
// the points read between its entries: a track of a day has its 86,400 points projected in the
// time of a frame. Latitudes outside the table are projected exactly.
class ProbeProjection {
public:
    ProbeProjection() : m_ready(false), m_height(0), m_tableLat(0), m_tableStep(0) {}
    void Set(const ProbeView& view);
    void Clear() { m_ready = false; }
    bool Ready() const { return m_ready; }
    // The position in window pixels: x from the longitude, y from the latitude counted from the
    // view's top. Whether it lies inside the view; without a projection false, out unchanged.
    bool GeoToWindow(POINT* out, float lat, float lon) const
    {
        if (!m_ready || !out)
            return false;
        out->x = Round(m_proj.LonInX(lon));
        out->y = Round(m_height - LatInY(lat));
        return m_proj.PointInView(lat, lon);
    }

    // The pixel nearest to v (|v| below 2^30) without a change of the processor's rounding
    // mode, which the 32-bit build's plain conversion makes twice per value.
    static LONG Round(double v)
    {
        union {
            double d;
            INT64 i;
        } u;
        u.d = v + 6755399441055744.0;  // 1.5 * 2^52: the low word holds the rounded value
        return (LONG)(INT32)u.i;
    }

private:
    double LatInY(double lat) const
    {
        double at = (lat - m_tableLat) / m_tableStep;
        if (!(at >= 0) || at >= (double)(m_table.size() - 1))
            return m_proj.LatInY(lat);
        size_t i = (size_t)at;
        double f = at - (double)i;
        return m_table[i] + (m_table[i + 1] - m_table[i]) * f;
    }
    Projection m_proj;
    bool m_ready;
    int m_height;
    std::vector<double> m_table;  // y of m_tableLat + i * m_tableStep
    double m_tableLat, m_tableStep;
};

// A triangle at (x1, y1) pointing towards (x2, y2): the two base points at 15 degrees to either
// side of the direction at size pixels and the tip at twice the size.
void ArrowHead(int x1, int y1, int x2, int y2, int size, POINT out[3]);

// The length from (x1, y1) to (x2, y2) and the unit direction; 0 (and the outputs untouched)
// for two equal points.
float UnitVector(float x1, float y1, float x2, float y2, float* ux, float* uy);

// The statistics series that shows device input i (0 to 11): inputs 0 to 7 are series 2 to 9,
// input 8 is series 1, inputs 9 to 11 are series 10 to 12; anything else 0.
int SeriesOfInput(int input);

// The host's fuel correction record (PM_GETREPEARFUEL, 72 bytes) asked for through send.
const UINT32 PROBE_FUELRECORD_SIZE = 72;
int RequestFuelCorrections(PFN_XSendPluginsMessage send, void* buffer);
