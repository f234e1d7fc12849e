// The line painter of the graph panes for a run of samples, shared by the pane kinds: each pixel
// column of the plot becomes its first, highest, lowest and last point.
#pragma once

#include <math.h>
#include <stdlib.h>

#include "graphwnd.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// The values of a series that lie one after another in memory: their columns are reduced
// eight values at a time.
struct GrafValues {
    const float* v;
    float operator()(DWORD i) const { return v[i]; }
};

// Folds value(i) for i in [from, end) into the lowest and highest so far, one comparison at a
// time: a value that is not a number never replaces either.
template <class F>
inline void FoldColumn(const F& value, DWORD from, DWORD end, float& mn, float& mx)
{
    for (DWORD k = from; k < end; ++k) {
        float val = value(k);
        mn = val < mn ? val : mn;
        mx = val > mx ? val : mx;
    }
}

// The same for values in memory. The packed minimum and maximum compare as the loop above
// does (a lane keeps its own value unless the new one is less, or greater), each of eight lanes
// over every eighth value; the lanes start from the value so far, so folding them together
// gives what the loop gives (a zero may come out with the other sign: the same pixel).
inline void FoldColumn(const GrafValues& s, DWORD from, DWORD end, float& mn, float& mx)
{
    const float* v = s.v;
    DWORD k = from;
#ifdef __SSE2__
    if (end - from >= 16) {
        __m128 lo0 = _mm_set1_ps(mn), lo1 = lo0;
        __m128 hi0 = _mm_set1_ps(mx), hi1 = hi0;
        for (; end - k >= 8; k += 8) {
            __m128 a = _mm_loadu_ps(v + k), b = _mm_loadu_ps(v + k + 4);
            lo0 = _mm_min_ps(a, lo0);
            lo1 = _mm_min_ps(b, lo1);
            hi0 = _mm_max_ps(a, hi0);
            hi1 = _mm_max_ps(b, hi1);
        }
        float lo[8], hi[8];
        _mm_storeu_ps(lo, lo0);
        _mm_storeu_ps(lo + 4, lo1);
        _mm_storeu_ps(hi, hi0);
        _mm_storeu_ps(hi + 4, hi1);
        for (int j = 0; j < 8; ++j) {
            mn = lo[j] < mn ? lo[j] : mn;
            mx = hi[j] > mx ? hi[j] : mx;
        }
    }
#endif
    FoldColumn([v](DWORD i) { return v[i]; }, k, end, mn, mx);
}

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
                FoldColumn(value, i + 1, end, mn, mx);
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

