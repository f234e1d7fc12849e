/*
 * Keeps one working shape and turns map mouse events into changes of its vertices. Starting and
 * ending set the mode and the dragged index; after that a mouse event appends, moves or removes a
 * vertex and answers 1, or answers 0 and leaves the shape alone. A drag spans several events: the
 * first move with the button held picks a vertex, later moves carry it along, and the release only
 * ends the drag.
 */
#include "BPEdit.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "matfunl.h"
#include "projection.h"

void BPEditor::StartCreate()
{
    memset(&m_work, 0, sizeof m_work);
    m_mode = BPEDIT_ON;
    m_dragged = BPEDIT_NODRAG;
}

void BPEditor::StartEdit(const BasePointRecord& r)
{
    m_work = r;
    // OnMouse and Near index points by count, so a larger count would run past the array.
    if (m_work.count > BASEPOINT_MAXPOINTS)
        m_work.count = BASEPOINT_MAXPOINTS;
    m_mode = BPEDIT_ON;
    m_dragged = BPEDIT_NODRAG;
}

void BPEditor::End()
{
    memset(&m_work, 0, sizeof m_work);
    m_mode = BPEDIT_OFF;
    m_dragged = BPEDIT_NODRAG;
}

int BPEditor::Near(float lat, float lon, float tolerance) const
{
    // The first vertex inside the square around the position wins, so of two close vertices the
    // lower index is taken.
    for (int i = 0; i < m_work.count; ++i)
        if (fabsf(m_work.points[i][0] - lat) < tolerance && fabsf(m_work.points[i][1] - lon) < tolerance)
            return i;
    return -1;
}

int BPEditor::OnMouse(const PluginMouseRecord& m)
{
    if (m_mode == BPEDIT_OFF)
        return 0;
    if (m.mouseMsg == WM_LBUTTONUP) {
        if (m_mode == BPEDIT_DRAG) {
            m_mode = BPEDIT_ON;
            m_dragged = BPEDIT_NODRAG;
            return 0;
        }
        // With 20 points the click still stores one at index 20; from 21 on clicks are ignored,
        // though dragging and removing go on working.
        if (m_work.count > BPEDIT_MAXCLICKS)
            return 0;
        m_work.points[m_work.count][0] = m.lat;
        m_work.points[m_work.count][1] = m.lon;
        ++m_work.count;
        // This may move the new vertex to an earlier index. Dragging never untangles, so m_dragged
        // keeps its vertex during a drag.
        UntanglePolygon(&m_work);
        return 1;
    }
    // The pick tolerance: what 10 pixels below the pointer are in latitude.
    Projection p;
    p.Init(m.view[0], m.view[2], m.view[1], m.view[3], m.height, m.width, 0);
    if (!p.PointInView(m.lat, m.lon) || m.height <= 0 || m.width <= 0)
        return 0;
    float y = (float)(m.height - p.LatInY(m.lat)), x = (float)p.LonInX(m.lon);
    float lat2 = 0, lon2 = 0;
    p.ScreenInGeoReadOnly(m.height - (y + 10), x + 10, &lat2, &lon2);
    float tolerance = fabsf(lat2 - m.lat);
    if (m.mouseMsg == WM_MOUSEMOVE && m.mouseFlags == MK_LBUTTON) {
        if (m_mode == BPEDIT_DRAG) {
            // A right-button release can remove a vertex in mid-drag, which may leave the index
            // past the end.
            if (m_dragged >= m_work.count) {
                m_mode = BPEDIT_ON;
                return 0;
            }
            m_work.points[m_dragged][0] = m.lat;
            m_work.points[m_dragged][1] = m.lon;
            return 1;
        }
        int i = Near(m.lat, m.lon, tolerance);
        if (i < 0)
            return 0;
        m_work.points[i][0] = m.lat;
        m_work.points[i][1] = m.lon;
        m_dragged = i;
        m_mode = BPEDIT_DRAG;
        return 1;
    }
    if (m.mouseMsg == WM_RBUTTONUP) {
        int i = Near(m.lat, m.lon, tolerance);
        if (i < 0)
            return 0;
        // Closes the gap: removing index 1 of 4 moves 4 - 1 - 1 = 2 points down, and the freed
        // last slot is zeroed.
        memmove(m_work.points[i], m_work.points[i + 1], sizeof(m_work.points[0]) * (m_work.count - i - 1));
        --m_work.count;
        m_work.points[m_work.count][0] = m_work.points[m_work.count][1] = 0;
        return 1;
    }
    return 0;
}

// When side i crosses side j, point j + 1 is moved to just after point i. Points (0,0), (1,1),
// (1,0), (0,1) have sides 0 and 2 crossing; point 3 goes to index 1, giving the square (0,0),
// (0,1), (1,1), (1,0).
void BPEditor::UntanglePolygon(BasePointRecord* r)
{
    int n = r->count;
    if (n < 4)
        return;
    MatFunL m;
    auto pt = [r](int i) { return PointF{r->points[i][0], r->points[i][1]}; };
    auto moveTo = [r](int from, int to) {
        float keep[2] = {r->points[from][0], r->points[from][1]};
        if (from > to)
            memmove(r->points[to + 1], r->points[to], sizeof(r->points[0]) * (from - to));
        else
            memmove(r->points[from], r->points[from + 1], sizeof(r->points[0]) * (to - from));
        r->points[to][0] = keep[0];
        r->points[to][1] = keep[1];
    };
    PointF cross;
    for (int i = 0; i < n - 1; ++i) {
        // Neighbouring sides share a vertex, so j starts two further on. The closing side from the
        // last point to the first is tested separately below, except against its own neighbours.
        for (int j = i + 2; j <= n - 2; ++j)
            if (m.IntersectSegments(pt(i), pt(i + 1), pt(j), pt(j + 1), &cross))
                moveTo(j + 1, i + 1);
        if (i != 0 && i != n - 2 && m.IntersectSegments(pt(i), pt(i + 1), pt(n - 1), pt(0), &cross))
            moveTo(i + 1, n - 1);
    }
}

void BPEditor::RadiusText(float km, char* out, size_t size)
{
    // Fewer decimals as the radius grows: 4.256 gives 4.26, 7.34 gives 7.3 and 12.6 gives 13.
    snprintf(out, size, km < 5 ? "%0.2f км" : km < 10 ? "%0.1f км" : "%0.0f км", km);
}
