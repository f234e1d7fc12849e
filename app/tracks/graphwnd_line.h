// The line painter of the graph panes for a run of samples, shared by the pane kinds: each pixel
// column of the plot becomes its first, highest, lowest and last point.
#pragma once

#include <math.h>
#include <stdlib.h>

#include "graphwnd.h"

template <class F>
void WndGrafDatch::DrawValueLine(HDC dc, DWORD a, DWORD e, const RECT& clip, int hitId, F value)
{
    WndGrafDatchDraw* d = GetDraw();
    if (!d || !d->Times || !m_to || e < a || e >= d->count)
        return;
    // Samples before the view start lie at x 0, left of the plot: only the last of them can
    // reach into it. Right of the plot only the first sample can.
    DWORD from = a;
    if (from + 1 < m_firstInView)
        from = m_firstInView - 1 > e ? e : m_firstInView - 1;
    int bottom = m_bottom;
    GrafView v;
    GetView(v);
    float lower = *v.lower;
    bool flatY = m_koefY == 0 || !isfinite(m_koefY);
    int midY = (GRAF_TOP + bottom) / 2;
    auto Y = [&](float val) { return flatY ? midY : bottom - (int)((val - lower) / m_koefY); };
    int np = 0;
    auto put = [&](int x, int y) {
        if (np > 0 && m_to[np - 1].x == x && m_to[np - 1].y == y)
            return;
        m_to[np].x = x;
        m_to[np].y = y;
        ++np;
    };
    DWORD i = from;
    for (; i <= e && i < m_firstInView; ++i)
        put(0, Y(value(i)));
    // Column by column: first, highest, lowest and last point of the column.
    if (m_colFirst && m_nCols > 1 && i <= e && i < m_colEnd) {
        int c = 0, cols = m_nCols - 1;
        // The column of sample i: the last c whose first sample is not after i.
        int lo = 0, hi = cols;
        while (lo < hi) {
            int mid = (lo + hi + 1) / 2;
            if (m_colFirst[mid] <= i)
                lo = mid;
            else
                hi = mid - 1;
        }
        c = lo;
        while (i <= e && i < m_colEnd && c < cols) {
            DWORD end = m_colFirst[c + 1];
            if (end > e + 1)
                end = e + 1;
            if (end <= i) {
                ++c;
                continue;
            }
            int x = GRAF_X0 + c;
            float f = value(i), mn = f, mx = f, l = f;
            if (hitId >= 0 && abs(x - m_ptMouse.x) < 6) {
                for (DWORD k = i; k < end; ++k) {
                    float val = value(k);
                    HitTest(x, Y(val), hitId, val);
                    mn = val < mn ? val : mn;
                    mx = val > mx ? val : mx;
                }
                l = value(end - 1);
            } else {
                for (DWORD k = i + 1; k < end; ++k) {
                    float val = value(k);
                    mn = val < mn ? val : mn;
                    mx = val > mx ? val : mx;
                }
                l = value(end - 1);
            }
            put(x, Y(f));
            put(x, Y(mx));
            put(x, Y(mn));
            put(x, Y(l));
            i = end;
            ++c;
        }
    }
    if (i <= e) {
        // The first sample right of the plot closes the line there.
        int x = XOf(d->Times[i]);
        float val = value(i);
        if (hitId >= 0)
            HitTest(x, Y(val), hitId, val);
        put(x, Y(val));
    }
    if (np == 1) {
        // A lone sample (a route of one point) is a short stroke where it lies.
        m_to[1].x = m_to[0].x + 1;
        m_to[1].y = m_to[0].y;
        np = 2;
    }
    DrawClippedPolyline(dc, m_to, np, clip);
}

