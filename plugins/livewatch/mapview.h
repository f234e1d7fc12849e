// A view of the map as the host hands it to the plug-in, and the table of its rows.
#pragma once

#include <windows.h>

#include <vector>

#include "projection.h"

// A view of the host's PPreDrawMap: pixels and the corners in degrees (corner 1 at the bottom).
class MapView {
public:
    MapView(int width, int height, float lat1, float lon1, float lat2, float lon2);
    // The pixel of a point; false when it lies outside the view.
    bool GeoToScreen(float lat, float lon, POINT* out) const;
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // The row of a latitude (its part of GeoToScreen).
    LONG ScreenY(float lat) const;
    const Projection& Proj() const { return m_proj; }
    float South() const { return m_lat1; }
    float North() const { return m_lat2; }
    float West() const { return m_lon1; }
    // The same pixels and corners.
    bool SameAs(const MapView& other) const;

private:
    Projection m_proj;
    int m_width, m_height;
    float m_lat1, m_lon1, m_lat2, m_lon2;
};

// The rows of a view's latitudes. The row is the costly part of a projection (the column is a
// product), and a moving fleet brings new latitudes at every update, so a store of the
// latitudes met would miss at every one. The table holds, for each row of the view, the least
// latitude the projection puts on that row or above it; a latitude's row is then found in the
// table, and it is the very row the projection answers, the thresholds being found with the
// projection itself. It is made again when the view changes.
class RowTable {
public:
    RowTable();
    RowTable(const RowTable&) = delete;
    RowTable& operator=(const RowTable&) = delete;
    // Held from Enter to Leave: the table of the view (made anew when the view is another).
    void Enter(const MapView& view);
    void Leave();
    // What view.GeoToScreen answers, for the view of the last Enter.
    bool Project(const MapView& view, float lat, float lon, POINT* out) const;

private:
    void Make(const MapView& view);
    size_t Search(size_t lo, size_t hi, float lat) const;

    CRITICAL_SECTION m_cs;
    MapView m_view;
    LONG m_top;
    double m_rowsPerDegree;
    std::vector<float> m_least;  // by row from the top one: the least latitude on it or above
    bool m_made;
};
