// Drawing of the sensor graph pane: the layers in their order, the series with their marked
// runs and the size of each change, the digital bars, the counters, the bands, the axes and the
// cursor; the one line painter every line goes through; the user's correction of a marked run.
#include "graphwnd.h"
#include "graphwnd_line.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "DebugLog.h"
#include "advmarshrut.h"
#include "datch.h"
#include "shellhelp.h"

namespace {

// COLORREF holds its bytes as 0x00BBGGRR, so 0xFFC8C8 is a pale blue and 0x0000FF a pure red.
// Reading these as web colours would swap red and blue.
const COLORREF kStopBand = 0xFFC8C8;
const COLORREF kNoFixBand = 0xC8C8FF;
const COLORREF kGapBand = 0x3232FF;
const COLORREF kSeries1 = 0x0064C8;
const COLORREF kFell = 0x0000FF;
const COLORREF kRose = 0x00C800;
const COLORREF kCorrected = 0x00C8C8;
const COLORREF kCounter = 0xFF00FF;
const COLORREF kCounterAll = 0x00FFFF;

// Left and top belong to the rectangle, right and bottom do not. ClipSegment follows the same rule
// by clipping to right - 1 and bottom - 1, so a clipped end still counts as inside.
bool Inside(const RECT& r, POINT p)
{
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// Clips the segment a-b to the rectangle (its right and bottom edges excluded, as PtInRect
// has them); false when no part of it lies inside.
bool ClipSegment(POINT& a, POINT& b, const RECT& r)
{
    // Parametric clipping: the segment is a + t * (b - a), and each edge narrows the range t0..t1
    // that lies inside. With left 30 and right 90, the segment (0,50)-(100,50) enters at t = 0.3
    // and leaves at t = 0.89, which gives x 30 to 89. Doubles keep the products exact enough for
    // far-off pixel coordinates.
    double x0 = a.x, y0 = a.y, x1 = b.x, y1 = b.y;
    double t0 = 0, t1 = 1, dx = x1 - x0, dy = y1 - y0;
    double p[4] = {-dx, dx, -dy, dy};
    double q[4] = {x0 - r.left, (r.right - 1) - x0, y0 - r.top, (r.bottom - 1) - y0};
    for (int i = 0; i < 4; ++i) {
        // The segment runs parallel to this edge, so it lies wholly on one side of it. A negative
        // q means the outer side. This case must be taken first because the division below would
        // be by zero.
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        double t = q[i] / p[i];
        // A negative p means the segment is coming in across this edge, so t can only raise t0. A
        // positive p means it is going out, so t can only lower t1. Once the two would cross,
        // nothing is left inside.
        if (p[i] < 0) {
            if (t > t1)
                return false;
            if (t > t0)
                t0 = t;
        } else {
            if (t < t0)
                return false;
            if (t < t1)
                t1 = t;
        }
    }
    // The clipped ends are rounded to whole pixels. The bounds are whole numbers themselves, so
    // rounding does not push an end past them. On a false return a and b are left as they came.
    POINT na = {(LONG)lround(x0 + t0 * dx), (LONG)lround(y0 + t0 * dy)};
    POINT nb = {(LONG)lround(x0 + t1 * dx), (LONG)lround(y0 + t1 * dy)};
    a = na;
    b = nb;
    return true;
}

// "%0.0f" for a whole number, else "%0.1f".
void ChangeText(char* out, int size, float d)
{
    // The sign is dropped here; DrawFuel shows the direction by the colour of the run instead. A
    // change of -12 gives "12" and one of -3.7 gives "3.7".
    float a = fabsf(d);
    if (a == truncf(a))
        snprintf(out, size, "%0.0f", a);
    else
        snprintf(out, size, "%0.1f", a);
}

// Finds the first index from i (below n) whose mark differs from `mark`, eight at a time.
DWORD NextMarkChange(const BYTE* type, DWORD i, DWORD n, BYTE mark)
{
    // The multiplication repeats the mark in all eight bytes, so mark 0x81 becomes
    // 0x8181818181818181 and one comparison checks eight samples.
    unsigned long long pattern = 0x0101010101010101ull * mark;
    while (i < n && (i & 7))
        if (type[i] != mark)
            return i;
        else
            ++i;
    // A word that differs only ends the stride; the byte loop below then finds the exact index.
    // memcpy reads the eight bytes without asking anything of the array's alignment. The bound i +
    // 8 <= n keeps the read inside the array.
    while (i + 8 <= n) {
        unsigned long long w;
        memcpy(&w, type + i, 8);
        if (w != pattern)
            break;
        i += 8;
    }
    while (i < n && type[i] == mark)
        ++i;
    // Equals n when the mark holds to the end, which DrawFuel takes as "no further change".
    return i;
}

}  // namespace

// The pane owns the returned pen, and it lives until the next call. The previous pen is deleted
// here, so a caller must have selected it out of its DC before asking for another. If no new pen
// can be made, the old one stays in use.
HPEN WndGrafDatch::SeriesPen(int width, COLORREF colour)
{
    HPEN pen = DbgCreatePen(PS_SOLID, width, colour, DBGPOS);
    if (!pen)
        return m_hPenSeries;
    if (m_hPenSeries)
        DbgDeleteObject(m_hPenSeries, DBGPOS);
    m_hPenSeries = pen;
    return pen;
}

// Notes what lies within 5 pixels of the mouse in both directions. A later call overwrites an
// earlier one, so where curves meet, the one tested last is reported. Draw resets the hit to -1
// before the layers run.
void WndGrafDatch::HitTest(int x, int y, int id, float value)
{
    if (abs(x - m_ptMouse.x) < 6 && abs(y - m_ptMouse.y) < 6) {
        m_nHitSeries = id;
        m_fHitValue = value;
    }
}

void WndGrafDatch::DrawWide(HDC dc, POINT* p, int n)
{
    // A wide pen is drawn as its width of thin lines, offset diagonally: the same strokes, at
    // the cost of thin ones.
    HPEN pen = (HPEN)GetCurrentObject(dc, OBJ_PEN);
    LOGPEN lp;
    int width = 1;
    COLORREF colour = 0;
    if (pen && GetObjectA(pen, sizeof(lp), &lp) == sizeof(lp)) {
        width = lp.lopnWidth.x;
        colour = lp.lopnColor;
    }
    // If the pen could not be read, width is still 1 and the test stops there, so the unfilled lp
    // is never looked at.
    if (width <= 1 || lp.lopnStyle != PS_SOLID) {
        Polyline(dc, p, n);
        return;
    }
    // The thin pen is kept between calls and remade only when the colour changes, because one
    // curve can reach this method many times. It is selected out again before returning, so it can
    // be deleted here.
    if (!m_hThinPen || m_crThin != colour) {
        if (m_hThinPen)
            DbgDeleteObject(m_hThinPen, DBGPOS);
        m_hThinPen = DbgCreatePen(PS_SOLID, 1, colour, DBGPOS);
        m_crThin = colour;
    }
    if (!m_hThinPen) {
        Polyline(dc, p, n);
        return;
    }
    HGDIOBJ old = SelectObject(dc, m_hThinPen);
    // Width 2 draws offsets 0 and 1, width 3 adds -1. A pen wider than 3 still gets three strokes.
    const int offs[3] = {0, 1, -1};
    for (int k = 0; k < width && k < 3; ++k) {
        if (offs[k])
            for (int j = 0; j < n; ++j) {
                p[j].x += offs[k];
                p[j].y += offs[k];
            }
        Polyline(dc, p, n);
        // The points were shifted in place, so they are shifted back. The next offset starts from
        // the true position and the caller gets its array back unchanged.
        if (offs[k])
            for (int j = 0; j < n; ++j) {
                p[j].x -= offs[k];
                p[j].y -= offs[k];
            }
    }
    SelectObject(dc, old);
}

void WndGrafDatch::DrawClippedPolyline(HDC dc, POINT* p, int n, const RECT& clip)
{
    if (n < 2 || !p)
        return;
    // Inside stretches are gathered and drawn with one call.
    POINT batch[512];
    int nb = 0;
    // Draws what has been gathered and empties the batch. A single leftover point draws nothing.
    // In point mode each gathered vertex becomes a small closed square around it instead of a
    // joined line.
    auto flush = [&]() {
        if (nb >= 2) {
            if (m_bPoints) {
                for (int k = 0; k < nb; ++k) {
                    POINT sq[5] = {{batch[k].x - 1, batch[k].y - 1}, {batch[k].x + 1, batch[k].y - 1},
                                   {batch[k].x + 1, batch[k].y + 1}, {batch[k].x - 1, batch[k].y + 1},
                                   {batch[k].x - 1, batch[k].y - 1}};
                    Polyline(dc, sq, 5);
                }
            } else {
                DrawWide(dc, batch, nb);
            }
        }
        nb = 0;
    };
    // Appends segment a-b. If a is not where the batch ended, the line was interrupted, so the
    // batch is drawn first; otherwise the gap would be bridged by a false stroke.
    auto add = [&](POINT a, POINT b) {
        if (nb > 0 && (batch[nb - 1].x != a.x || batch[nb - 1].y != a.y))
            flush();
        if (nb == 0)
            batch[nb++] = a;
        batch[nb++] = b;
        // A full batch is drawn and its last point starts the next one, so that the line continues
        // without a break. This also keeps room for the two points that an empty batch takes.
        if (nb == (int)(sizeof(batch) / sizeof(batch[0]))) {
            POINT last = batch[nb - 1];
            flush();
            batch[nb++] = last;
        }
    };
    POINT prev = p[0];
    for (int j = 1; j < n; ++j) {
        POINT q = p[j];
        // Points less than 2 pixels from the last one kept are dropped. The distance is measured
        // from the kept point, not from the neighbour, so slow movement adds up: from x 100, 101
        // is skipped and 102 is drawn. The final point is exempt so that the line ends where it
        // should.
        if (j != n - 1 && abs(q.x - prev.x) < 2 && abs(q.y - prev.y) < 2)
            continue;
        bool inP = Inside(clip, prev), inQ = Inside(clip, q);
        if (!inP && !inQ) {
            prev = q;
            continue;
        }
        if (inP && inQ) {
            add(prev, q);
            prev = q;
            continue;
        }
        POINT a = prev, b = q;
        if (!ClipSegment(a, b, clip)) {
            prev = q;
            continue;
        }
        // This changes the caller's array: a point outside is replaced by the place where the
        // stroke leaves the rectangle. prev still takes the original point, so the next segment
        // keeps its true slope.
        if (!inQ)
            p[j] = b;
        add(a, b);
        prev = q;
    }
    flush();
}

// The outline has the same colour as the fill, so a band with x1 equal to x2 still shows as a line
// one pixel wide; DrawErrKoor relies on that. The band stays one row clear of the plot's top and
// bottom edges.
void WndGrafDatch::DrawBand(HDC dc, int x1, int x2, COLORREF colour)
{
    int bottom = BottomEdge();
    HBRUSH brush = DbgCreateSolidBrush(colour, DBGPOS);
    HPEN pen = DbgCreatePen(PS_SOLID, 0, colour, DBGPOS);
    HGDIOBJ ob = brush ? SelectObject(dc, brush) : 0;
    HGDIOBJ op = pen ? SelectObject(dc, pen) : 0;
    POINT pts[4] = {{x1, GRAF_TOP + 1}, {x1, bottom - 1}, {x2, bottom - 1}, {x2, GRAF_TOP + 1}};
    Polygon(dc, pts, 4);
    // GDI does not delete an object that is still selected into a DC, so the old brush and pen go
    // back first.
    if (ob)
        SelectObject(dc, ob);
    if (op)
        SelectObject(dc, op);
    if (brush)
        DbgDeleteObject(brush, DBGPOS);
    if (pen)
        DbgDeleteObject(pen, DBGPOS);
}

void WndGrafDatch::DrawStoianki(HDC dc)
{
    GrafView v;
    if (!m_pStat || !GetView(v) || !m_Sel.m_pMar)
        return;
    const TimeFun& tf = m_tf;
    // Turns a moment into a pixel column. m_koefX is seconds per pixel: with 60, an hour after the
    // view start gives 3600 / 60 = 60 and column 90. When DiffTime yields nothing, span stays 0
    // and the edge lands on GRAF_X0 + 1. A scale of 0 puts it in the middle of the plot.
    auto edge = [&](PackedTime t) {
        int y = 0, mo = 0, dd = 0, h = 0, mi = 0, s = 0;
        unsigned span = 0;
        if (tf.DiffTime(*v.start, t, &y, &mo, &dd, &h, &mi, &s))
            span = TimeFun::GetSeconds2000(2000 + y, mo, dd, h, mi, s);
        int dx = m_koefX > 0 ? (int)((float)span / m_koefX) : (RightEdge() - GRAF_X0) / 2;
        return GRAF_X0 + (dx > 1 ? dx : 1);
    };
    for (DWORD k = 0; k < m_pStat->count; ++k) {
        const Stoianka& st = m_pStat->Stoi[k];
        // Stops that ended before the view are skipped. One that began earlier but reaches into
        // the view is still drawn.
        if (tf.CompareTime(st.end, *v.start) < 0)
            continue;
        DrawBand(dc, edge(st.start), edge(st.end), kStopBand);
    }
}

void WndGrafDatch::DrawErrKoor(HDC dc)
{
    GrafView v;
    Marshrut* r = m_Sel.m_pMar;
    if (!r || !GetView(v))
        return;
    const TimeFun& tf = m_tf;
    DWORD n = r->GetKolToch();
    for (DWORD i = 0; i < n; ++i) {
        const _MTochka* p = r->GetMTochka(i);
        if (p->fix != 3)
            continue;
        int x = GRAF_X0 + 1;
        if (tf.CompareTime(p->time, *v.start) >= 0) {
            int dx = m_koefX > 0 ? (int)((float)tf.DiffSeconds(*v.start, p->time) / m_koefX)
                                 : (RightEdge() - GRAF_X0) / 2;
            x = GRAF_X0 + (dx > 1 ? dx : 1);
        }
        // The same column is passed for both sides, which makes a band one pixel wide for each
        // such point.
        DrawBand(dc, x, x, kNoFixBand);
    }
}

void WndGrafDatch::DrawNoPoint(HDC dc)
{
    GrafView v;
    Marshrut* r = m_Sel.m_pMar;
    if (!r || !m_pStat || !GetView(v))
        return;
    const TimeFun& tf = m_tf;
    // A gap is a step of more than one and a half typical steps. With a typical step of 30 seconds
    // G is 45, so 45 seconds is still normal and 46 is marked.
    unsigned G = (unsigned)(1.5 * m_pStat->typicalStep);
    DWORD n = r->GetKolToch();
    auto X = [&](PackedTime t) {
        return GRAF_X0 + (m_koefX > 0 ? (int)((float)tf.DiffSeconds(*v.start, t) / m_koefX)
                                      : (RightEdge() - GRAF_X0) / 2);
    };
    for (DWORD i = 1; i < n; ++i) {
        PackedTime p = r->GetMTochka(i - 1)->time, c = r->GetMTochka(i)->time;
        // Leaving the loop here relies on the points being in time order: once the earlier point
        // of a pair lies past the view, later pairs do too.
        if (tf.CompareTime(p, *v.end) > 0)
            break;
        // The first test lets through only pairs whose time moves forward, before their difference
        // is compared with the unsigned G. The last one drops gaps that were over before the view
        // began.
        if (tf.CompareTime(c, p) > 0 && tf.DiffSeconds(p, c) > G && tf.CompareTime(c, *v.start) > 0) {
            // A gap that starts left of the view is cut to the view start, so X is not asked for a
            // moment before it.
            PackedTime from = tf.CompareTime(p, *v.start) > 0 ? p : *v.start;
            DrawBand(dc, X(from), X(c), kGapBand);
        }
    }
}

void WndGrafDatch::DrawOsX(HDC dc)
{
    GrafView v;
    if (!m_Sel.m_pMar || !m_pStat || !GetView(v))
        return;
    const TimeFun& tf = m_tf;
    int right = RightEdge(), bottom = BottomEdge(), x0 = GRAF_X0;
    char a[TIMETEXT_SIZE], b[TIMETEXT_SIZE];
    tf.TimeToTextMon(a, *v.start, 0);
    tf.TimeToTextMon(b, *v.end, 0);
    SIZE sa, sb;
    GetTextExtentPoint32A(dc, a, (int)strlen(a), &sa);
    GetTextExtentPoint32A(dc, b, (int)strlen(b), &sb);
    TextOutA(dc, x0, bottom, a, (int)strlen(a));
    TextOutA(dc, right - sb.cx, bottom, b, (int)strlen(b));
    int y = 0, mo = 0, dd = 0, h = 0, mi = 0, s = 0;
    if (!tf.DiffTime(*v.start, *v.end, &y, &mo, &dd, &h, &mi, &s))
        return;
    int N = dd * 1440 + h * 60 + mi;
    if (N <= 0)
        return;  // less than a minute of view has no ticks
    int P = (right - x0) / N;
    if (P <= 0 && (right - x0) <= 0)
        return;
    int step = 1, dist = P;
    if (P < 25) {
        step = 30;
        while (N / step > 0 && (right - x0) / (N / step) < 25)
            step += 30;
        dist = N / step > 0 ? (right - x0) / (N / step) : right - x0;
    }
    if (dist <= 0)
        return;
    // Labels count on from the view start in local time, not from full hours: a view starting at
    // 08:17 with an hourly step is labelled 09:17, 10:17 and so on.
    PackedTime tick = *v.start;
    tf.UtcToLocal(tick);
    SYSTEMTIME st = tf.UnpackToSystemTime(tick);
    HPEN grid = DbgCreatePen(PS_SOLID, 1, m_crAxis, DBGPOS);
    HPEN tickPen = DbgCreatePen(PS_SOLID, 1, m_bBlackTicks ? m_crTick : m_crAxis, DBGPOS);
    HGDIOBJ old = grid ? SelectObject(dc, grid) : 0;
    // lastEnd is where the latest label ended. lastWidth stands for the width of the label about
    // to be placed and starts with that of the end label, since no tick label has been measured
    // yet.
    int lastEnd = x0 + sa.cx, lastWidth = sb.cx;
    for (int x = x0 + dist; x < right; x += dist) {
        if (grid)
            SelectObject(dc, grid);
        MoveToEx(dc, x, bottom - 1, 0);
        LineTo(dc, x, GRAF_TOP);
        // The clock advances with each grid line, also where no label is written; inside the
        // condition below it would fall behind x after the first label left out.
        st = TimeFun::AddTime(st, 0, step / 60, step % 60);
        // A label is written only clear of the one before it and with room left before the view's
        // end time at the right.
        if (x > lastEnd && x < right - sb.cx - lastWidth) {
            char label[16];
            snprintf(label, sizeof(label), "%02d:%02d ", st.wHour, st.wMinute);
            SIZE sl;
            GetTextExtentPoint32A(dc, label, (int)strlen(label), &sl);
            TextOutA(dc, x, bottom, label, (int)strlen(label));
            lastEnd = x + sl.cx;
            lastWidth = sl.cx;
            if (tickPen)
                SelectObject(dc, tickPen);
            MoveToEx(dc, x, bottom - 1, 0);
            LineTo(dc, x, bottom + 2);
        }
    }
    if (old)
        SelectObject(dc, old);
    if (grid)
        DbgDeleteObject(grid, DBGPOS);
    if (tickPen)
        DbgDeleteObject(tickPen, DBGPOS);
}

void WndGrafDatch::DrawOsY(HDC dc)
{
    GrafView v;
    if (!GetView(v))
        return;
    if (m_koefY == 0 || !isfinite(m_koefY))
        return;  // no value range: no value marks
    WndGrafDatchDraw* d = GetDraw();
    int right = RightEdge(), bottom = BottomEdge();
    SIZE s0;
    GetTextExtentPoint32A(dc, "0", 1, &s0);
    int h = s0.cy;
    int prev = bottom;
    HPEN grid = DbgCreatePen(PS_SOLID, 1, m_crAxis, DBGPOS);
    HGDIOBJ old = grid ? SelectObject(dc, grid) : 0;
    // Right alignment lets numbers of different length end next to the axis. The old setting must
    // be restored below, as later text in the same DC is placed by its left edge.
    UINT align = SetTextAlign(dc, TA_RIGHT | TA_TOP);
    int from = (int)trunc(*v.lower), to = (int)trunc(*v.upper);
    for (int i = from; i <= to; ++i) {
        if (i % 5 != 0)
            continue;
        // m_koefY is value per pixel. With a lower limit of 0 and 0.5 per pixel, the value 50 lies
        // 100 pixels above the bottom.
        int y = bottom - (int)((i - *v.lower) / m_koefY);
        // Marks are placed from the bottom upwards, and prev is the top of the last label. A new
        // mark must be at least a text height above that, so with h = 16 two marks are at least 24
        // pixels apart and the multiples of 5 between them are left out.
        if (y > prev - h || !(GRAF_TOP < y && y < bottom))
            continue;
        char label[16];
        snprintf(label, sizeof(label), "%d", i);
        TextOutA(dc, GRAF_X0 - 1, y - h / 2, label, (int)strlen(label));
        if (d && d->grid) {
            MoveToEx(dc, GRAF_X0 + 1, y, 0);
            LineTo(dc, right, y);
        }
        prev = y - h / 2;
    }
    SetTextAlign(dc, align);
    if (old)
        SelectObject(dc, old);
    if (grid)
        DbgDeleteObject(grid, DBGPOS);
}

// Walks the marks and splits the line into plain stretches and marked runs. For marks 0 0 1 1 0 it
// draws samples 0 to 2 in the series pen, 2 to 4 in the run's colour with the change from sample 2
// to sample 3, and finally 3 to 4 in the series pen again.
void WndGrafDatch::DrawFuel(int a, HDC dc, WndGrafDatchDraw* d)
{
    if (!d || a < 0 || a >= STAT_SERIES)
        return;
    const GrafSeries& ser = d->Valu[a];
    if (!ser.valu || !ser.type || d->count == 0 || !d->Times)
        return;
    int width = m_bPoints ? 3 : 2;
    HPEN seriesPen = SeriesPen(width, a == 1 ? kSeries1 : GetDatchColor((BYTE)a));
    HGDIOBJ oldPen = SelectObject(dc, seriesPen);
    RECT clip = {GRAF_X0, GRAF_TOP, RightEdge(), BottomEdge()};
    RECT labelClip = clip;
    // One row is added at the bottom because Inside leaves the bottom edge out: a run end at the
    // lowest value of the view then still counts for the label.
    labelClip.bottom += 1;
    const float* val = ser.valu;
    GrafValues value = {val};
    DWORD n = d->count;
    DWORD s = 0, L = 0;
    bool open = false;
    BYTE runType = 0;
    float v0 = 0;
    auto pointOf = [&](DWORD j) {
        // Samples before the view get x 0, left of the plot, without any time arithmetic.
        POINT p = {j < m_firstInView ? 0 : XOf(d->Times[j]), YOf(val[j])};
        return p;
    };
    auto label = [&](const char* text, POINT from, POINT to) {
        SIZE ts;
        GetTextExtentPoint32A(dc, text, (int)strlen(text), &ts);
        int x = from.x + (to.x - from.x) / 2 - ts.cx / 2;
        int right = clip.right;
        if (x >= right)
            x = right - ts.cy - 2;
        if (x <= GRAF_X0)
            x = GRAF_X0 + 2;
        int y = to.y + (from.y - to.y) / 2 - ts.cy / 2;
        TextOutA(dc, x, y, text, (int)strlen(text));
        return y;
    };
    // The walk starts at the first sample in view. A run that began earlier is therefore entered
    // here, and its starting value, colour and label cover the change from this sample on.
    DWORD i = m_firstInView;
    if (i < n)
        L = n - 1;
    HPEN runPen = 0;
    while (i < n) {
        // The marks are read in long strides between the samples where they change.
        DWORD next = NextMarkChange(ser.type, i, n, open ? runType : 0);
        // No further change: either the rest is unmarked or the open run lasts to the end. Both
        // are drawn after the loop.
        if (next >= n)
            break;
        i = next;
        BYTE t = ser.type[i];
        if (!open) {
            SelectObject(dc, seriesPen);
            DrawValueLine(dc, s, i, clip, a, value);
            open = true;
            runType = t;
            v0 = val[i];
            s = i;
            ++i;
            continue;
        }
        // The run closes at i.
        COLORREF c = 0;
        bool own = true;
        // A closed run takes its colour from the measured change, not from which of the two marks
        // it has. The difference is cut to whole units, so red needs a fall of at least 1. Marks
        // 129 and 130 are 1 and 2 with bit 7 set by CorrectReadings. Other marks keep the series
        // pen.
        if (runType == 1 || runType == 2)
            c = (int)(v0 - val[i - 1]) > 0 ? kFell : kRose;
        else if (runType == 129 || runType == 130)
            c = kCorrected;
        else
            own = false;
        if (own) {
            runPen = DbgCreatePen(PS_SOLID, 3, c, DBGPOS);
            SelectObject(dc, runPen ? runPen : seriesPen);
        }
        DrawValueLine(dc, s, i, clip, a, value);
        float dlt = v0 - val[i - 1];
        POINT ps = pointOf(s), pe = pointOf(i - 1);
        if (dlt != 0 && (Inside(labelClip, ps) || Inside(labelClip, pe))) {
            char text[32];
            ChangeText(text, sizeof(text), dlt);
            label(text, ps, pe);
        }
        // The run's pen must leave the DC before it is deleted.
        SelectObject(dc, seriesPen);
        if (runPen) {
            DbgDeleteObject(runPen, DBGPOS);
            runPen = 0;
        }
        // i is not advanced, since the sample that closes one run may open another, as in marks 1
        // 1 2 2. The next stretch starts at i - 1, the last sample of the run, so the line stays
        // connected.
        open = false;
        s = i - 1;
        // Sample i is looked at again: a new run may open there.
    }
    if (open) {
        // A run that lasts to the final sample has no closing sample, so here the colour follows
        // the mark itself: 1 is a rise, 2 a fall.
        COLORREF c = 0;
        bool own = true;
        if (runType == 1)
            c = kRose;
        else if (runType == 2)
            c = kFell;
        else if (runType == 129 || runType == 130)
            c = kCorrected;
        else
            own = false;
        if (own) {
            runPen = DbgCreatePen(PS_SOLID, 3, c, DBGPOS);
            SelectObject(dc, runPen ? runPen : seriesPen);
        }
        DrawValueLine(dc, s, L, clip, a, value);
        POINT ps = pointOf(s), pe = pointOf(n - 1);
        if (Inside(clip, ps)) {
            char text[32];
            // Unlike a closed run, this label shows whole units with the fraction cut off: a
            // change of 12.7 reads "12", and a change of 0 is written too.
            snprintf(text, sizeof(text), "%d", abs((int)(v0 - val[n - 1])));
            SIZE ts;
            GetTextExtentPoint32A(dc, text, (int)strlen(text), &ts);
            int y = pe.y + (ps.y - pe.y) / 2 - ts.cy / 2;
            if (GRAF_TOP < y && y - ts.cy - 2 < clip.bottom)
                label(text, ps, pe);
        }
        SelectObject(dc, seriesPen);
        if (runPen)
            DbgDeleteObject(runPen, DBGPOS);
    } else if (m_firstInView < n) {
        DrawValueLine(dc, s, L, clip, a, value);
    }
    SelectObject(dc, oldPen);
}

// Shared by both counters. scale is called once to work out the constants and returns the rule
// that is then applied to each sample, so the per-sample work stays small.
template <class Scale>
void WndGrafDatch::DrawCounterCurve(HDC dc, bool shown, COLORREF colour, int hitId, Scale scale)
{
    Marshrut* r = m_Sel.m_pMar;
    WndGrafDatchDraw* d = GetDraw();
    GrafView v;
    if (!r || !d || !r->hasCounter || !shown || !GetView(v) || d->count == 0)
        return;
    HPEN pen = SeriesPen(m_bPoints ? 3 : 2, colour);
    HGDIOBJ old = SelectObject(dc, pen);
    RECT clip = {GRAF_X0 - 1, GRAF_TOP - 1, RightEdge(), BottomEdge()};
    // Times come from the series record and counter values from the route, so the shorter of the
    // two bounds the loop.
    DWORD n = d->count < r->GetKolToch() ? d->count : r->GetKolToch();
    auto y = scale(r, d, v, BottomEdge());
    DWORD L = 0;
    for (DWORD i = 0; i < n; ++i) {
        float hit;
        int py = y(i, hit);
        int x = XOf(d->Times[i]);
        // Samples left of the view take no part in hit testing, though their points stay in the
        // buffer. If no sample is in view, L stays 0 and the single point passed on draws nothing.
        if (i >= m_firstInView) {
            HitTest(x, py, hitId, hit);
            L = i;
        }
        m_to[i].x = x;
        m_to[i].y = py;
    }
    DrawClippedPolyline(dc, m_to, (int)L + 1, clip);
    SelectObject(dc, old);
}

void WndGrafDatch::DrawCounter(HDC dc)
{
    // The counter's own curve runs 15 pixels above the value it stands for.
    DrawCounterCurve(dc, m_bCounterCur, kCounter, GRAF_CMD_COUNTER,
                     [this](Marshrut* r, WndGrafDatchDraw*, const GrafView& v, int bottom) {
                         float lower = *v.lower, ky = m_koefY;
                         bool flat = ky == 0 || !isfinite(ky);
                         // The rule outlives the lambda that makes it, so it captures by value;
                         // references to lower, ky or flat would dangle.
                         return [=](DWORD i, float& hit) {
                             // aux is divided by ten for the scale but reported undivided to the
                             // hit test. With aux 250, a lower limit of 0 and 0.5 per pixel, 25 /
                             // 0.5 - 15 = 35 gives the row bottom - 35, and the hit value is 250.
                             float c = (float)r->GetMTochka(i)->aux;
                             hit = c;
                             return flat ? (GRAF_TOP + bottom) / 2
                                         : bottom - (int)((c / 10 - lower) / ky - 15);
                         };
                     });
}

void WndGrafDatch::DrawCounterAll(HDC dc)
{
    // The total counter is scaled so that its whole range fills the series' range; an empty
    // range of either draws it in the middle.
    DrawCounterCurve(dc, m_bCounterAll, kCounterAll, GRAF_CMD_COUNTERALL,
                     [this](Marshrut* r, WndGrafDatchDraw* d, const GrafView& v, int bottom) {
                         // g is counter units per series unit. With a counter range of 1000 to
                         // 6000 and a maxValue of 100, g is 50; at 0.5 per pixel ky is 25, and a
                         // reading of 3500 lies 2500 / 25 = 100 pixels up, just where the series
                         // value 50 would be. A maxValue of 0 gives g = 0 and so the flat line.
                         float g = d->maxValue != 0
                                       ? (float)(r->counterMax - r->counterMin) / d->maxValue
                                       : 0;
                         float ky = m_koefY * g, lower = *v.lower;
                         bool flat = ky == 0 || !isfinite(ky);
                         return [=](DWORD i, float& hit) {
                             DWORD raw = r->GetMTochka(i)->counter;
                             // A reading of 0 is placed at the counter's minimum instead of having
                             // the minimum subtracted from it. The hit test still reports 0.
                             float m = raw ? (float)(raw - r->counterMin) : 0.0f;
                             hit = (float)raw;
                             return flat ? (GRAF_TOP + bottom) / 2
                                         : bottom - (int)((m - lower * g) / ky);
                         };
                     });
}

void WndGrafDatch::DrawSeries(HDC dc)
{
    WndGrafDatchDraw* d = GetDraw();
    if (!d || !d->Times || d->count == 0 || !m_to)
        return;
    const OndrelDev* dev = 0;
    if (AdvMarshrut* adv = dynamic_cast<AdvMarshrut*>(m_Sel.m_pMar))
        dev = adv->GetOndrelDev();
    // Bits 0-7 of inputsOn stand for series 2-9 and bits 8-11 for series 1, 10, 11 and 12. Without
    // a device record everything counts as fitted.
    auto present = [&](int bit) { return !dev || ((UINT32)dev->inputsOn & (1u << bit)) != 0; };
    int bottom = BottomEdge();
    RECT clip = {GRAF_X0 - 1, GRAF_TOP - 1, RightEdge(), bottom};
    // Digital inputs as bars 20, 30, ... 90 pixels above the bottom.
    for (int k = 2; k <= 9; ++k) {
        const GrafSeries& ser = d->Valu[k];
        if (!ser.valu || !present(k - 2))
            continue;
        HPEN pen = SeriesPen(3, GetDatchColor((BYTE)k));
        HGDIOBJ old = SelectObject(dc, pen);
        int y = bottom - (20 + 10 * (k - 2));
        DWORD n = d->count;
        DWORD i = m_firstInView;
        while (i < n) {
            if ((int)ser.valu[i] == 0 && ser.valu[i] == 0) {
                ++i;
                continue;
            }
            int x1 = XOf(d->Times[i]), x2 = x1;
            DWORD j = i;
            HitTest(x1, y, k, ser.valu[i]);
            // The bar grows over consecutive non-zero samples, each tested against the mouse. In
            // point mode it is cut as soon as it reaches another pixel column, so a long bar
            // becomes a row of separate marks.
            while (j + 1 < n && ser.valu[j + 1] != 0) {
                ++j;
                x2 = XOf(d->Times[j]);
                HitTest(x2, y, k, ser.valu[j]);
                if (m_bPoints && x2 != x1)
                    break;
            }
            // The input was on within a single pixel column, where a line from x1 to x2 would have
            // no length, so a dot is drawn.
            if (x1 == x2) {
                Ellipse(dc, x1 - 1, y - 1, x1 + 1, y + 1);
            } else {
                POINT seg[2] = {{x1, y}, {x2, y}};
                DrawClippedPolyline(dc, seg, 2, clip);
            }
            i = j + 1;
        }
        SelectObject(dc, old);
    }
    // The two arrays run in parallel: series 1 is checked with bit 8, series 10 with bit 9, and so
    // on. Keep them in step when changing either.
    const int analog[4] = {1, 10, 11, 12};
    const int bits[4] = {8, 9, 10, 11};
    for (int k = 0; k < 4; ++k)
        if (present(bits[k]))
            DrawFuel(analog[k], dc, d);
    DrawCounter(dc);
    DrawCounterAll(dc);
}

void WndGrafDatch::CursorReadout(int i, char* name, int nameSize, char* value, int valueSize)
{
    WndGrafDatchDraw* d = GetDraw();
    name[0] = 0;
    // The sensor number is not the series index; GetDatchKind translates between them. Without a
    // sample (i is -1) or a series, the name stays empty and the value reads " 0".
    int s = GetDatchKind((BYTE)m_nNumCursor);
    float val = 0;
    if (d && i >= 0 && d->Valu[s].valu) {
        val = d->Valu[s].valu[i];
        SensorName(m_nNumCursor, name, nameSize);
    }
    if (val == truncf(val))
        snprintf(value, valueSize, " %d", (int)val);
    else
        snprintf(value, valueSize, " %.1f", val);
}

void WndGrafDatch::DrawCursor(HDC dc, PackedTime T)
{
    RECT rc;
    GetClientRect(m_hWnd, &rc);
    int bottom = BottomEdge();
    int x = XOf(T);
    HGDIOBJ old = SelectObject(dc, m_hPenCursor);
    MoveToEx(dc, x, bottom, 0);
    LineTo(dc, x, GRAF_TOP);
    SelectObject(dc, old);
    HGDIOBJ oldFont = m_hFont ? SelectObject(dc, m_hFont) : 0;
    SetBkMode(dc, TRANSPARENT);
    const TimeFun& tf = m_tf;
    char text[TIMETEXT_SIZE];
    tf.TimeToTextMon(text, T, 0);
    SIZE w10, full;
    // The text is moved left by the width of its first ten characters, so the cursor line falls
    // right after them. Near the left edge it starts at 30; near the right edge it is pulled back
    // to end 10 pixels before the border, and that rule is applied last.
    GetTextExtentPoint32A(dc, text, strlen(text) < 10 ? (int)strlen(text) : 10, &w10);
    GetTextExtentPoint32A(dc, text, (int)strlen(text), &full);
    int tx = x - w10.cx;
    if (tx < 30)
        tx = 30;
    if (tx + full.cx > rc.right - 20)
        tx = rc.right - full.cx - 10;
    SetTextColor(dc, m_crCursorText);
    TextOutA(dc, tx, bottom - full.cy, text, (int)strlen(text));
    SetTextColor(dc, 0);
    char name[64], value[48];
    // FindSample wants an exact match, so a cursor moment between samples gives -1 and a read-out
    // without a name.
    CursorReadout(FindSample(T), name, sizeof(name), value, sizeof(value));
    SIZE vs;
    GetTextExtentPoint32A(dc, value, (int)strlen(value), &vs);
    int vx = x;
    if (vx + vs.cx > rc.right - 20)
        vx = rc.right - vs.cx - 10;
    TextOutA(dc, vx, GRAF_TOP, value, (int)strlen(value));
    if (name[0]) {
        char named[80];
        snprintf(named, sizeof(named), "%s ", name);
        SIZE ns;
        GetTextExtentPoint32A(dc, named, (int)strlen(named), &ns);
        // The name goes to the left of the value, and is left out when it would run off the
        // window.
        if (vx - ns.cx > 0)
            TextOutA(dc, vx - ns.cx, GRAF_TOP, named, (int)strlen(named));
    }
    if (oldFont)
        SelectObject(dc, oldFont);
}

// A full drawing builds the picture in the memory DC, copies it to the cache and only then adds
// the cursor. Draw(0) starts from that cached copy, so moving the cursor costs no redraw of the
// curves. The layers, and with them their hit tests, run only in a full drawing, so after Draw(0)
// the hit is -1.
int WndGrafDatch::Draw(BYTE full)
{
    m_nHitSeries = -1;
    // The scale comes first, since the layers, the clip rectangle and the cursor all turn times
    // and values into pixels with it.
    MakeKoef();
    RECT rc;
    if (!m_hWnd || !GetClientRect(m_hWnd, &rc) || !m_hdcMem)
        return 0;
    HDC dc = m_hdcMem;
    if (full)
        PatBlt(dc, 0, 0, rc.right, rc.bottom, WHITENESS);
    else if (m_hdcCache)
        BitBlt(dc, 0, 0, rc.right, rc.bottom, m_hdcCache, 0, 0, SRCCOPY);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    Polyline(dc, m_ptAxis, 3);
    SelectObject(dc, oldPen);
    RECT clip = {GRAF_X0 - 1, GRAF_TOP - 1, RightEdge(), BottomEdge()};
    GrafView v;
    // GetView is asked first because v holds nothing usable unless it succeeds; the cursor part
    // below depends on the same flag.
    bool have = GetView(v) && m_pStat && m_Sel.m_pMar;
    if (have) {
        // The series and counter layers start at m_firstInView, so the column table has to match
        // the new scale before they run.
        if (full)
            BuildColumns();
        HGDIOBJ oldFont = m_hFont ? SelectObject(dc, m_hFont) : 0;
        SetTextColor(dc, 0);
        SetBkMode(dc, TRANSPARENT);
        if (full) {
            // Later layers cover earlier ones: the bands lie at the back, the axes and grid over
            // them, and the curves on top.
            if (m_Sel.m_bStoianki & 0xFF)
                DrawStoianki(dc);
            if (m_nOptions & 0xFF000000u)
                DrawErrKoor(dc);
            if (m_bNoPoint)
                DrawNoPoint(dc);
            DrawOsY(dc);
            DrawOsX(dc);
        }
        if (full)
            DrawSeries(dc);
        if (oldFont)
            SelectObject(dc, oldFont);
    }
    // The copy must be taken before the cursor and the message text are drawn; otherwise old
    // cursor lines would remain in the picture after each move.
    if (full && m_hdcCache)
        BitBlt(m_hdcCache, 0, 0, rc.right, rc.bottom, dc, 0, 0, SRCCOPY);
    if (have && *v.cursor) {
        const TimeFun& tf = m_tf;
        if (tf.CompareTime(*v.cursor, *v.start) >= 0 && tf.CompareTime(*v.cursor, *v.end) <= 0)
            DrawCursor(dc, *v.cursor);
    }
    if (m_pStat) {
        WndGrafDatchDraw* d = GetDraw();
        if (d && d->text[0]) {
            HGDIOBJ oldFont = m_hFont ? SelectObject(dc, m_hFont) : 0;
            SetTextColor(dc, 0);
            SetBkMode(dc, TRANSPARENT);
            DrawTextA(dc, d->text, -1, &clip, 0);
            if (oldFont)
                SelectObject(dc, oldFont);
        }
    }
    // A window that is not shown gets its picture when it is painted.
    if (!IsWindowVisible(m_hWnd))
        return 1;
    HDC wdc = DbgGetDC(m_hWnd, DBGPOS);
    if (!wdc)
        return 0;
    BitBlt(wdc, 0, 0, rc.right, rc.bottom, dc, 0, 0, SRCCOPY);
    return DbgReleaseDC(m_hWnd, wdc, DBGPOS);
}

// ---------------------------------------------------------------------------------------------
// Series commands and corrections.

void WndGrafDatch::ReloadSeries()
{
    if (!m_pStat || !GetDraw())
        return;
    m_pStat->m_WndDr.maxValue = 1000001.0f;
    // The series are refilled first, then scaled. RemakeSeries is not called here, which is the
    // difference from OptimizeSeries.
    m_pStat->FillSeries();
    m_pStat->ApplyFactor(1);
    for (int n = 9; n <= 12; ++n)
        m_pStat->ApplyFactor(n);
    Draw(1);
}

void WndGrafDatch::OptimizeSeries()
{
    if (!m_pStat)
        return;
    // The processing asks for the stored corrections of every marked run: the host's, and
    // those the user made in the graphs of this session.
    if (!m_pStat->correctionQuery)
        m_pStat->correctionQuery = QueryGrafCorrection;
    m_pStat->m_WndDr.maxValue = 1000001.0f;
    // Draw lays this text over the plot whenever it is not empty, so an old message is cleared
    // before the series are processed anew.
    m_pStat->m_WndDr.text[0] = 0;
    m_pStat->FillSeries();
    const int series[4] = {1, 10, 11, 12};
    for (int k = 0; k < 4; ++k)
        m_pStat->RemakeSeries(series[k]);
    Draw(1);
}

bool WndGrafDatch::CorrectReadings(DWORD target, int s)
{
    WndGrafDatchDraw* d = GetDraw();
    Marshrut* r = m_Sel.m_pMar;
    // Only series from 9 up can be corrected, so series 1 and the inputs below 9 are refused here
    // whatever the caller found.
    if (!d || !r || s < 9 || s >= STAT_SERIES || target >= d->count || !d->Valu[s].type)
        return false;
    if (!IsUserRight(4))
        return false;
    if (MessageBoxA(m_hWnd, "Исправить показания?", "Внимание!", MB_YESNO | MB_ICONQUESTION) != IDYES)
        return false;
    BYTE* type = d->Valu[s].type;
    BYTE b = type[target];
    DWORD first = target, last = target;
    // The run is the longest stretch around target with exactly the same mark, so a run of 1 next
    // to a run of 2 is not drawn in with it.
    while (first > 0 && type[first - 1] == b)
        --first;
    while (last + 1 < d->count && type[last + 1] == b)
        ++last;
    // Flipping bit 7 is its own inverse: 1 becomes 129, and a second correction of the same run
    // turns 129 back into 1.
    for (DWORD i = first; i <= last; ++i)
        type[i] ^= 0x80;
    CorrectionRecord rec;
    // Clears all of the record first, so a field that is not set below reaches the receiver as
    // zero.
    memset(&rec, 0, sizeof(rec));
    lstrcpynA(rec.name, r->deviceName, sizeof(rec.name));
    rec.number = (DWORD)r->deviceNumber;
    const TimeFun& tf = m_tf;
    rec.first = tf.UnpackToSystemTime(d->Times[first]);
    rec.last = tf.UnpackToSystemTime(d->Times[last]);
    rec.first.wDayOfWeek = rec.last.wDayOfWeek = 0;
    rec.first.wMilliseconds = rec.last.wMilliseconds = 0;
    // The record carries the new mark, the same value the loop above has just written into the
    // run.
    rec.mark = (BYTE)(b ^ 0x80);
    rec.series = (BYTE)s;
    rec.route = r;
    // The result is not checked: the change to the marks in memory stands and is drawn whether or
    // not the correction was accepted elsewhere.
    SendGrafCorrection(&rec);
    Draw(1);
    return true;
}

void WndGrafDatch::OnLButtonDown(int, POINT pt)
{
    WndGrafDatchDraw* d = GetDraw();
    GrafView v;
    if (!d || !d->Times || d->count == 0 || !GetView(v))
        return;
    RECT rc;
    GetClientRect(m_hWnd, &rc);
    RECT plot = {GRAF_X0, GRAF_TOP, rc.right - 10, rc.bottom - 20};
    if (!PtInRect(&plot, pt))
        return;
    int dx = pt.x - GRAF_X0;
    if (dx > 0) {
        // Close to the axis the click is treated as 5 pixels in, so the window of 2 pixels to each
        // side does not begin before the view start.
        if (dx < 5)
            dx = 5;
        const TimeFun& tf = m_tf;
        // The click becomes a time window of 2 pixels to each side. At 60 seconds per pixel and dx
        // 100, it runs from 5880 to 6120 seconds after the view start.
        float n = trunc(dx * m_koefX);
        PackedTime lo = tf.AddSeconds(*v.start, (int)(n - 2 * m_koefX));
        PackedTime hi = tf.AddSeconds(*v.start, (int)(n + 2 * m_koefX));
        long pos = -1, end = -1;
        for (DWORD i = 0; i < d->count; ++i) {
            if (d->Times[i] == lo)
                pos = (long)i;
            if (d->Times[i] == hi)
                end = (long)i;
        }
        // Where a limit falls between samples, the first sample at or after it is taken. The early
        // exit relies on ascending times. If no sample is as late as hi, end stays -1 and the
        // click corrects nothing.
        if (pos < 0 || end < 0) {
            for (DWORD i = 0; i < d->count; ++i) {
                if (pos < 0 && tf.CompareTime(d->Times[i], lo) >= 0)
                    pos = (long)i;
                if (tf.CompareTime(d->Times[i], hi) >= 0) {
                    end = (long)i;
                    break;
                }
            }
        }
        // Near the start of the route the search is widened to begin at the very first sample.
        if (pos >= 0 && pos < 10)
            pos = 0;
        int s = GetDatchKind((BYTE)m_nNumCursor);
        if (pos >= 0 && end >= 0 && d->Valu[10].valu && d->Valu[s].type) {
            for (long i = pos; i <= end && i < (long)d->count; ++i) {
                // The first sample that passes decides which run is corrected; leaving the loop
                // then means one click asks the user at most once.
                if (d->Valu[10].valu[i] != 0 && d->Valu[s].type[i] != 0) {
                    CorrectReadings((DWORD)i, s);
                    break;
                }
            }
        }
    }
    // Mouse wheel messages go to the window with the focus, so a click in the plot takes it. This
    // comes last because the question box above may have held the focus meanwhile.
    SetFocus(m_hWnd);
}
