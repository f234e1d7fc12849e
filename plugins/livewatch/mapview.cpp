#include "mapview.h"

#include <string.h>

// ---- The view ------------------------------------------------------------------------------------

MapView::MapView(int width, int height, float lat1, float lon1, float lat2, float lon2)
    : m_width(width), m_height(height), m_lat1(lat1), m_lon1(lon1), m_lat2(lat2), m_lon2(lon2)
{
    m_proj.Init(lat1, lat2, lon1, lon2, height, width, 0);
}

bool MapView::SameAs(const MapView& o) const
{
    return m_width == o.m_width && m_height == o.m_height && m_lat1 == o.m_lat1 && m_lon1 == o.m_lon1 &&
           m_lat2 == o.m_lat2 && m_lon2 == o.m_lon2;
}

bool MapView::GeoToScreen(float lat, float lon, POINT* out) const
{
    if (!m_proj.PointInView(lat, lon))
        return false;
    out->x = (LONG)m_proj.LonInX(lon);
    out->y = ScreenY(lat);
    return true;
}

LONG MapView::ScreenY(float lat) const { return (LONG)(m_height - m_proj.LatInY(lat)); }

// ---- The rows of a view ------------------------------------------------------------------------

RowTable::RowTable() : m_view(0, 0, 0, 0, 0, 0), m_top(0), m_rowsPerDegree(0), m_made(false)
{
    InitializeCriticalSection(&m_cs);
}

void RowTable::Enter(const MapView& view)
{
    EnterCriticalSection(&m_cs);
    if (!m_made || !view.SameAs(m_view)) {
        m_view = view;
        Make(view);
        m_made = true;
    }
}

void RowTable::Leave() { LeaveCriticalSection(&m_cs); }

bool RowTable::Project(const MapView& view, float lat, float lon, POINT* out) const
{
    if (!view.Proj().PointInView(lat, lon))
        return false;
    out->x = (LONG)view.Proj().LonInX(lon);
    if (m_least.empty()) {
        out->y = view.ScreenY(lat);
        return true;
    }
    // The first row whose least latitude the point reaches: the thresholds fall row by row.
    // The rows of a town's view are all but evenly spaced, so the row a straight line between
    // the view's edges gives is the answer or next to it; a long way off (a view of half the
    // world) the rest is searched by halves.
    size_t last = m_least.size() - 1;
    double guess = ((double)m_least[0] - lat) * m_rowsPerDegree;
    size_t lo = guess <= 0 ? 0 : guess >= (double)last ? last : (size_t)guess;
    int steps = 0;
    if (m_least[lo] <= lat) {
        while (lo > 0 && m_least[lo - 1] <= lat && ++steps < 4)
            --lo;
        if (lo > 0 && m_least[lo - 1] <= lat)
            lo = Search(0, lo, lat);
    } else {
        while (m_least[lo] > lat && ++steps < 4)
            ++lo;
        if (m_least[lo] > lat)
            lo = Search(lo, last, lat);
    }
    out->y = m_top + (LONG)lo;
    return true;
}

size_t RowTable::Search(size_t lo, size_t hi, float lat) const
{
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (m_least[mid] <= lat)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

namespace {

// Floats of either sign as integers in the same order, and back.
INT32 Order(float f)
{
    INT32 i;
    memcpy(&i, &f, sizeof i);
    return i >= 0 ? i : -(INT32)(i & 0x7FFFFFFF);
}

float Unorder(INT32 o)
{
    UINT32 i = o >= 0 ? (UINT32)o : ((UINT32)(-o) | 0x80000000u);
    float f;
    memcpy(&f, &i, sizeof f);
    return f;
}

}  // namespace

void RowTable::Make(const MapView& view)
{
    m_least.clear();
    const Projection& p = view.Proj();
    float south = view.South(), north = view.North();
    if (!(south <= north) || !p.PointInView(south, view.West()) || !p.PointInView(north, view.West()))
        return;
    LONG top = view.ScreenY(north), bottom = view.ScreenY(south);
    if (bottom < top || bottom - top > 1 << 16)
        return;  // not a view a table helps (or not one of a falling projection)
    m_top = top;
    m_least.resize((size_t)(bottom - top) + 1);
    // Row by row downwards the threshold falls: each search starts below the last one found.
    INT32 hi = Order(north);
    const INT32 floor = Order(south);
    for (LONG k = top; k <= bottom; ++k) {
        INT32 lo = floor, h = hi;
        while (lo < h) {
            INT32 mid = lo + (INT32)(((INT64)h - lo) / 2);
            if (view.ScreenY(Unorder(mid)) <= k)
                h = mid;
            else
                lo = mid + 1;
        }
        m_least[(size_t)(k - top)] = Unorder(lo);
        hi = lo;
    }
    double span = (double)m_least[0] - (double)m_least.back();
    m_rowsPerDegree = span > 0 ? (double)(m_least.size() - 1) / span : 0;
}

