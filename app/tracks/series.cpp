// The local processing of a route's analog series: the raw readings of a fuel level or another
// analog sensor are noisy (jumps, gaps, saturation), and fills and drains must stand out as
// marked runs of one clean step each, with the consumption between stops a plain line.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "advmarshrut.h"
#include "stat.h"

// The range test comes before the indexing. A true answer promises the value, mark and time arrays
// but not a single reading, so callers still check the count.
bool Stat::SeriesReady(int n) const
{
    if (n < 0 || n >= STAT_SERIES)
        return false;
    const GrafSeries& s = m_WndDr.Valu[n];
    return s.valu && s.type && m_WndDr.Times;
}

// Zero stands for a missing reading and takes the last value seen; leading zeros take the first
// real one. 0, 0, 50, 0, 48 becomes 50, 50, 50, 50, 48, and a series of zeros stays as it is.
void Stat::HoldGaps(int n)
{
    if (!SeriesReady(n))
        return;
    float* v = m_WndDr.Valu[n].valu;
    DWORD cnt = m_WndDr.count;
    if (cnt == 0)
        return;
    float b = v[0];
    for (DWORD i = 0; i < cnt; ++i) {
        if (v[i] == 0) {
            v[i] = b;
            continue;
        }
        if (b == 0)
            for (DWORD j = 0; j < i; ++j)
                v[j] = v[i];
        b = v[i];
    }
}

// Rebuilds the marks from the values: 1 for a rise, 2 for a fall. Rising steps are summed, so a
// slow fill is found as well, while falls are judged one step at a time.
void Stat::MarkJumps(int n)
{
    if (!SeriesReady(n))
        return;
    float* v = m_WndDr.Valu[n].valu;
    BYTE* t = m_WndDr.Valu[n].type;
    DWORD cnt = m_WndDr.count;
    // cnt is unsigned, so cnt - 2 in the loop below would wrap for fewer than two readings. The
    // old marks stay on this return.
    if (cnt < 3)
        return;
    memset(t, 0, cnt);
    float sum = 0;
    DWORD i = 0;
    while (i < cnt - 2) {
        float d = v[i] - v[i + 1];
        float x;
        // Rising and flat steps add up in sum as a negative number: two rises of 0.6 * STAT_JUMP
        // each pass the threshold at the second. Any fall starts the sum again.
        if (d <= 0 && sum <= 0) {
            sum += d;
            x = sum;
        } else {
            sum = 0;
            x = d;
        }
        BYTE e = x > 0 ? 2 : 1;
        if (fabsf(x) < STAT_JUMP) {
            ++i;
            continue;
        }
        if (v[i] - v[i + 1] > 0) {
            // A fall: its steps of at least the threshold (and flat steps between them).
            if (v[i] - v[i + 1] < STAT_JUMP) {
                ++i;
                continue;
            }
            while (i < cnt - 1) {
                float step = v[i] - v[i + 1];
                if (!(step >= STAT_JUMP || step == 0))
                    break;
                t[i] = e;
                t[i + 1] = e;
                ++i;
            }
            continue;
        }
        // A rise: back to where it began, forward to its peak.
        DWORD c = 0;
        float low = 0;
        if (i > 0) {
            DWORD p = i;
            for (;;) {
                if (t[p] == 0)
                    t[p] = e;
                c = p;
                if (p - 1 == 0 || !(v[p] - v[p - 1] >= 0))
                    break;
                --p;
            }
            low = v[c];
        }
        // end trails q by one, so the height is measured up to the reading before the peak, and
        // the peak is marked only once the rise has proved high enough.
        DWORD q = i, end = i;
        while (q < cnt - 1 && v[q + 1] - v[q] >= 0) {
            t[q] = e;
            end = q;
            ++q;
        }
        float top = v[end];
        if (top - low < 2 * STAT_JUMP) {
            for (DWORD k = c; k <= end; ++k)
                t[k] = 0;
        } else {
            t[q] = e;
        }
        // The search goes on from the peak, so a fall that starts there is still seen.
        i = q > i ? q : i + 1;
    }
}

// Turns each marked stretch into one clean step at its largest change. With 20, 21, 40, 41 all
// marked, the largest change follows the second reading, and the result is 20, 41, 41, 41.
void Stat::LevelJumps(int n)
{
    if (!SeriesReady(n))
        return;
    float* v = m_WndDr.Valu[n].valu;
    const BYTE* t = m_WndDr.Valu[n].type;
    DWORD cnt = m_WndDr.count;
    DWORD i = 0;
    while (i < cnt) {
        if (t[i] != 1 && t[i] != 2) {
            ++i;
            continue;
        }
        // Marks with at most 100 unmarked readings between them belong to one stretch, whether
        // they are rises or falls; end stays on the last marked one.
        DWORD end = i, unmarked = 0;
        for (DWORD k = i + 1; k < cnt; ++k) {
            if (t[k] == 1 || t[k] == 2) {
                end = k;
                unmarked = 0;
            } else if (++unmarked > 100) {
                break;
            }
        }
        float s = v[end], saved = v[i];
        // The largest single change inside the stretch, between readings that are both there.
        DWORD a = i;
        float best = 0;
        for (DWORD k = i; k < end; ++k) {
            if (v[k] > 0 && v[k + 1] > 0) {
                float ch = fabsf(v[k + 1] - v[k]);
                if (ch > best) {
                    best = ch;
                    a = k;
                }
            }
        }
        // A stretch without a change between two positive readings has no place for a step and
        // keeps its values.
        if (best > 0) {
            for (DWORD k = i; k < a; ++k)
                v[k] = saved;
            for (DWORD k = a; k <= end; ++k)
                v[k] = s;
        }
        i = end + 1;
    }
}

// Draws a straight line between readings a and e, which keep their values: 50 and 42 four places
// apart get 48, 46, 44 between them. An empty or out-of-range span is ignored.
void Stat::Interpolate(int n, DWORD a, DWORD e)
{
    if (!SeriesReady(n) || e <= a || e >= m_WndDr.count)
        return;
    float* v = m_WndDr.Valu[n].valu;
    // Neighbours have nothing between them, so the later one takes the earlier value and the level
    // does not change across the pair.
    if (e == a + 1) {
        v[e] = v[a];
        return;
    }
    float step = (v[a] - v[e]) / (float)(e - a);
    for (DWORD i = a + 1; i < e; ++i)
        v[i] = v[i - 1] - step;
}

// Goes through the legs between stops and replaces the readings of a leg by a line where its fall
// looks like plain consumption. Works on values that LevelJumps has already reduced to steps.
void Stat::MakeConsumption(int n)
{
    if (!SeriesReady(n) || count == 0)
        return;
    float* v = m_WndDr.Valu[n].valu;
    DWORD cnt = m_WndDr.count;
    // There is one leg more than there are stops: the last runs from the end of the final stop to
    // the last reading.
    for (DWORD si = 0; si <= count; ++si) {
        DWORD a, e;
        float km;
        if (si < count) {
            a = si == 0 ? 0 : Stoi[si - 1].endIndex;
            e = Stoi[si].startIndex;
            km = Stoi[si].kmFromStart - (si == 0 ? 0 : Stoi[si - 1].kmFromStart);
        } else {
            a = Stoi[count - 1].endIndex;
            e = cnt - 1;
            km = totalKm - Stoi[count - 1].kmFromStart;
        }
        // Skips legs without length and indexes outside the series; with no readings e has wrapped
        // to the largest DWORD and is caught here too.
        if (e >= cnt || e <= a)
            continue;
        float drop = v[a] - v[e];
        float maxJump = 0;
        {
            bool have = false;
            float prev = 0;
            for (DWORD i = a; i <= e; ++i) {
                if (v[i] == 0)
                    continue;
                if (have && fabsf(v[i] - prev) > maxJump)
                    maxJump = fabsf(v[i] - prev);
                prev = v[i];
                have = true;
            }
        }
        if (km != 0 && drop > 10) {
            // A leg that loses much for its distance and also has a large jump keeps its readings,
            // so that a drain is not smoothed into consumption. A drop above 10 with no distance
            // driven is likewise left alone.
            double use = StatRatio(drop, km) * 100;
            if (use < 100 || maxJump < 2 * STAT_JUMP)
                Interpolate(n, a, e);
        } else if (drop > 0 && drop <= 10) {
            Interpolate(n, a, e);
        } else if (drop < 0) {
            // The leg ends higher than it began, so the rise is kept and the line starts at the
            // first falling step: 20, 40, 41, 35, 38 becomes 20, 40, 41, 39.5, 38.
            DWORD s = a;
            while (s < e && !(v[s + 1] < v[s]))
                ++s;
            if (s < e && v[s] - v[e] > 0)
                Interpolate(n, s, e);
        }
    }
}

// Lets the level rise only at marked readings. Each lowered reading is the measure for the next,
// so unmarked 40, 42, 41, 39 becomes 40, 40, 40, 39. The marks must be final in their extent
// before this runs.
void Stat::FlattenRises(int n)
{
    if (!SeriesReady(n))
        return;
    float* v = m_WndDr.Valu[n].valu;
    const BYTE* t = m_WndDr.Valu[n].type;
    DWORD cnt = m_WndDr.count;
    for (DWORD i = 0; i + 1 < cnt; ++i)
        if (v[i] < v[i + 1] && t[i + 1] == 0)
            v[i + 1] = v[i];
}

// Multiplies the stored values in place, so a second call would scale them again. maxValue is only
// ever raised here.
void Stat::ApplyFactor(int n)
{
    if (n != 1 && (n < 9 || n > 12))
        return;
    // Series 1 and 9 share the first factor; 10 to 12 take the next three. A factor of 0 leaves
    // the series unscaled.
    BYTE f = n == 1 ? factor[0] : factor[n - 9];
    if (f == 0)
        return;
    WndGrafDatchDraw& d = m_WndDr;
    GrafSeries& s = d.Valu[n];
    for (DWORD i = 0; i < d.count; ++i) {
        if (s.valu) {
            s.valu[i] *= f;
            if (s.valu[i] > d.maxValue)
                d.maxValue = s.valu[i];
        }
        if (approx == 0 && s.valustart) {
            s.valustart[i] *= f;
            if (s.valustart[i] > d.maxValue)
                d.maxValue = s.valustart[i];
        }
    }
}

// Windows of STAT_WINDOW_SECONDS within one day: a window whose readings jump, or that has too
// few readings, is dropped; the others become one value, the middle of what is left once the
// outliers are trimmed away from both ends.
void Stat::WindowFilter(int n)
{
    // The arrays are used without a check here; FilterSeries has made it with SeriesReady.
    float* v = m_WndDr.Valu[n].valu;
    const PackedTime* times = m_WndDr.Times;
    DWORD cnt = m_WndDr.count;
    if (cnt == 0)
        return;
    TimeFun tf;
    if (route)
        tf.SetYearWindow(route->currentYear);
    auto dayOf = [&](DWORD i) { return (int)((times[i] >> 17) & 31); };
    int refDay = dayOf(0);
    std::vector<float> sorted;
    DWORD m = 0;
    for (;;) {
        DWORD l = m;
        DWORD startSec = PointSeconds(m);
        while (l + 1 < cnt) {
            DWORD p = l + 1;
            if (dayOf(p) != refDay) {
                // Taking over the new day lets the next window, which begins at l again, pass the
                // day change. With the old day kept, a window of one reading would repeat for
                // ever.
                refDay = dayOf(p);
                break;
            }
            // l moves on before the time test, so the reading that passes the limit still belongs
            // to this window.
            l = p;
            DWORD at = PointSeconds(p);
            // A time earlier than the window's start also ends it; the test comes first because
            // the unsigned difference would wrap.
            if (at < startSec || at - startSec > STAT_WINDOW_SECONDS)
                break;
        }

        bool drop = false;
        DWORD c = 0;
        {
            bool have = false;
            float prev = 0;
            for (DWORD i = m; i <= l; ++i) {
                if (v[i] == 0)
                    continue;
                ++c;
                if (have && fabsf(v[i] - prev) > 2 * STAT_JUMP)
                    drop = true;
                prev = v[i];
                have = true;
            }
        }
        // 150 / c > 20 with c readings: fewer than eight (none at all included).
        if (drop || c < 8) {
            for (DWORD i = m; i <= l; ++i)
                v[i] = 0;
        } else {
            // Trimming takes away the largest or the smallest reading one at a time; only the
            // final minimum and half-range are kept, so a sorted copy gives them directly.
            sorted.clear();
            for (DWORD i = m; i <= l; ++i)
                if (v[i] != 0)
                    sorted.push_back(v[i]);
            std::sort(sorted.begin(), sorted.end());
            size_t lo = 0, hi = sorted.size() - 1;
            float mn, half;
            // Each round counts the readings above and below the middle of the range and drops an
            // extreme on the side with fewer. 40 four times, 41 four times and 60 have the middle
            // 50 with 1 above and 8 below; without the 60 the sides are 4 and 4, and the value is
            // 40.5.
            for (;;) {
                mn = sorted[lo];
                float mx = sorted[hi];
                half = (mx - mn) / 2;
                float mnc = mn, halfc = half;
                size_t firstAbove =
                    std::partition_point(sorted.begin() + lo, sorted.begin() + hi + 1,
                                         [mnc, halfc](float x) { return !(x - mnc > halfc); }) -
                    sorted.begin();
                size_t above = hi + 1 - firstAbove, below = firstAbove - lo;
                if (above == below || above == 0 || below == 0)
                    break;
                if (above < below)
                    --hi;
                else
                    ++lo;
            }
            float value = mn + half;
            for (DWORD i = m; i <= l; ++i)
                v[i] = value;
        }
        if (l >= cnt - 1) {
            // The last reading is always cleared; HoldGaps later gives it the last value before
            // it.
            v[cnt - 1] = 0;
            break;
        }
        // Windows share their boundary reading, which enters the next one with the value or zero
        // just written.
        m = l;
    }
}

// Shrinks each run of equal marks to the readings around its changes: 20, 20, 41, 41, all marked,
// keeps only the marks of the two middle readings. Values are not touched.
void Stat::TrimRunEdges(int n)
{
    float* v = m_WndDr.Valu[n].valu;
    BYTE* t = m_WndDr.Valu[n].type;
    DWORD cnt = m_WndDr.count;
    if (cnt < 2)
        return;
    // Forward: a run starts at its first change of value.
    for (DWORD i = 0; i + 1 < cnt; ++i) {
        if (t[i] == 0)
            continue;
        if (v[i + 1] != v[i]) {
            DWORD j = i;
            while (j + 1 < cnt && t[j + 1] == t[i])
                ++j;
            i = j;  // the point after the run is examined next
            continue;
        }
        t[i] = 0;
    }
    // Backward: and ends at its last change.
    for (DWORD i = cnt - 1; i >= 1; --i) {
        if (t[i] == 0)
            continue;
        if (v[i - 1] != v[i]) {
            DWORD j = i;
            while (j >= 1 && t[j - 1] == t[i])
                --j;
            // i is unsigned, so going on from 0 would wrap it round in the loop's decrement.
            if (j == 0)
                break;
            i = j;
            continue;
        }
        t[i] = 0;
    }
}

// The record is cleared before the range is checked, so a refused call still leaves zeros in it.
// Without a route the device name and number stay zero and the record counts as made.
bool Stat::MakeCorrectionRecord(CorrectionRecord* out, int n, DWORD first, DWORD last,
                                BYTE mark) const
{
    if (!out)
        return false;
    memset(out, 0, sizeof(*out));
    if (!m_WndDr.Times || first > last || last >= m_WndDr.count)
        return false;
    if (route) {
        StatCopyText(out->name, sizeof(out->name), route->deviceName, sizeof(route->deviceName));
        out->number = (UINT32)route->deviceNumber;
    }
    TimeFun tf;
    if (route)
        tf.SetYearWindow(route->currentYear);
    out->first = tf.UnpackToSystemTime(m_WndDr.Times[first]);
    out->last = tf.UnpackToSystemTime(m_WndDr.Times[last]);
    out->mark = mark;
    out->series = (BYTE)n;
    out->route = 0;
    return true;
}

// Offers each run of equal marks to the host, which may change its mark; correctionQuery is
// preferred to the plug-in callback. The values stay as they are.
void Stat::ApplyCorrections(int n)
{
    if (!SeriesReady(n) || (!correctionQuery && !callback))
        return;
    BYTE* t = m_WndDr.Valu[n].type;
    DWORD cnt = m_WndDr.count;
    DWORD o = 0;
    while (o < cnt) {
        if (t[o] == 0) {
            ++o;
            continue;
        }
        BYTE old = t[o];
        DWORD last = o;
        while (last + 1 < cnt && t[last + 1] == old)
            ++last;
        CorrectionRecord rec;
        if (MakeCorrectionRecord(&rec, n, o, last, old)) {
            BYTE answer;
            if (correctionQuery) {
                answer = correctionQuery(&rec);
            } else {
                PluginMsg msg;
                memset(&msg, 0, sizeof(msg));
                msg.msg = PM_GETREPEARFUEL;
                // The record lives in this loop pass, so its address is good only during the call.
                msg.data = (UINT_PTR)&rec;
                msg.len = CORRECTIONRECORD_SIZE;
                answer = (BYTE)callback(msg, 0);
            }
            if (answer != STAT_NO_CORRECTION_A && answer != STAT_NO_CORRECTION_B) {
                // The new mark is read back from the record, not from the answer. Only bits 0, 1
                // and 7 are kept, so 0x47 becomes 3, and a mark of 0 unmarks the run.
                BYTE mark = (BYTE)(rec.mark & 0x83);
                if (mark != old)
                    for (DWORD i = o; i <= last; ++i)
                        t[i] = mark;
            }
        }
        o = last + 1;
    }
}

// Runs the whole chain in an order that matters: windows become single values, then jumps are
// marked and levelled and consumption drawn as lines; a second pass levels what those lines
// changed, and a third sets the final marks.
void Stat::FilterSeries(int n)
{
    if (!SeriesReady(n))
        return;
    PrepareRoute();
    WindowFilter(n);
    // Must follow the window filter directly: its dropped windows are zeros, which MarkJumps would
    // take for falls.
    HoldGaps(n);
    MarkJumps(n);
    LevelJumps(n);
    MakeConsumption(n);

    HoldGaps(n);
    MarkJumps(n);
    LevelJumps(n);
    // MarkJumps leaves the marks alone for fewer than three readings, so they are cleared here for
    // short series too.
    memset(m_WndDr.Valu[n].type, 0, m_WndDr.count);

    HoldGaps(n);
    MarkJumps(n);
    TrimRunEdges(n);
    FlattenRises(n);
    ApplyCorrections(n);

    // Scaling waits until the end because the jump and drop limits above are compared with
    // unscaled values.
    ApplyFactor(n);
    MakeDatchSum(n);
    m_WndDr.ready = 1;
}
