// The pieces of the selected routes' drawing that make it fast enough for every map redraw:
// screen positions read from a table of the view's latitudes instead of the full projection per
// point (and most dropped points not projected at all), and the wide lines laid row by row
// straight into the picture's pixels, each pixel of a route blended once in the route colour, so
// that a route crossing itself stays one line and a later route over an earlier one shows both.
#pragma once

#include <windows.h>
#include <stdint.h>

#include <vector>

#include "RouteDraw.h"

// The whole number nearest to v (|v| below 2^31), without the slow change of the rounding mode
// that a cast costs on the x87.
inline int Nearest(double v)
{
    union {
        double d;
        int32_t low;   // the platform is little-endian
    } u;
    u.d = v + 6755399441055744.0;   // 1.5 * 2^52: the fraction falls off
    return u.low;
}

// Screen positions of a map view, as the projection gives them (x linear in longitude, y through
// the ellipsoidal ordinate, read between samples taken across the view's latitudes).
class RouteScreen {
public:
    explicit RouteScreen(const RouteMapView& view);
    // The screen point, and whether the position lies inside the map.
    bool At(float lat, float lon, POINT* out) const
    {
        double x, y;
        if (!Place(lat, lon, &x, &y))
            return false;
        out->x = (LONG)x;
        out->y = (LONG)y;
        return true;
    }
    // The screen points of the visible positions (latitude, longitude pairs), each kept only when
    // its x or y differs by more than step from the last kept one; the first visible one always.
    void Thin(const float* pairs, size_t n, int step, std::vector<POINT>* out) const;

private:
    static const int kPieces = 512;
    // The latitude at screen row y (beyond the view's when y lies outside it).
    double LatOfRow(double y) const;
    // The unrounded screen position; both lie from 0 to the picture's size inside the map.
    bool Place(float lat, float lon, double* x, double* y) const
    {
        if (!(m_lat1 <= lat && lat <= m_lat2 && m_lon1 <= lon && lon <= m_lon2))
            return false;
        double f = (lat - m_lat1) * m_perLat;
        int i = Nearest(f - 0.5);
        i = i < 0 ? 0 : (i >= kPieces ? kPieces - 1 : i);
        double sy = m_height - (m_y[i] + (m_y[i + 1] - m_y[i]) * (f - i));
        double sx = m_x1 + (lon - m_lon1) * m_perLon;
        *y = sy < 0 ? 0 : sy;
        *x = sx < 0 ? 0 : sx;
        return true;
    }
    float m_lat1, m_lat2, m_lon1, m_lon2;
    double m_perLat = 0, m_perLon = 0, m_x1 = 0, m_height;
    double m_y[kPieces + 1];
};

// Lets the kept marks go (at unload).
void RouteLayerFree();

// The wide lines of the routes laid into a picture: a pixel belongs to a line when its centre
// lies within half the width of a segment (round joins, flat ends); each route blends each of its
// pixels once in the colour.
class RouteLayer {
public:
    // Largest picture the layer is made for; larger ones are drawn without it.
    static const int64_t kMaxPixels = 4096 * 4096;

    // Over the picture in dc of the view's size (width x height), in the colour (ARGB), the lines
    // lying within box. A picture that is not a 24- or 32-bit section of its own is drawn through
    // a section: the box is copied into it and back when the layer ends.
    RouteLayer(HDC dc, int width, int height, DWORD argb, const RECT& box);
    ~RouteLayer();
    RouteLayer(const RouteLayer&) = delete;
    RouteLayer& operator=(const RouteLayer&) = delete;
    // Whether the lines can be laid (false: no memory or no way into the picture).
    bool Ready() const { return m_ready; }
    // Lays the line through the points (two at least) as the next route's.
    void AddRoute(const POINT* pts, size_t n, double width);

    // The marks of the last drawing (the route each pixel was last blended for) and the section of
    // the last drawing through one, kept for the next, since fresh memory costs more to touch than
    // the whole drawing.
    struct Marks;
    static void Free(Marks* m);

private:
    bool Direct(HDC dc);
    bool Staged(HDC dc);
    void Row(int y, double lo, double hi);
    void Band(POINT a, POINT b, double r);
    void Join(POINT a, POINT c, POINT b, double r);

    HDC m_dc;
    int m_w, m_h;
    bool m_ready = false;
    RECT m_clip;                // the pixels that may change
    Marks* m_marks = 0;
    uint8_t* m_stamps = 0;      // per pixel of the view, m_w a row
    uint8_t m_route = 0;
    uint8_t* m_row0 = 0;        // the picture's row 0
    ptrdiff_t m_stride = 0;     // bytes from a row to the one below
    int m_bytes = 0;            // a pixel's
    HDC m_stage = 0;            // the section's, while drawing through one
    HGDIOBJ m_stageOld = 0;
    uint8_t m_over[3][256];     // blue, green and red under one layer of the colour
};
