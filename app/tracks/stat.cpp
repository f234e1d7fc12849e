/*
 * Turns a route's points into thirteen sensor series and sums them into consumption, ignition,
 * input and speed figures. SetMarsh drives the work: it prepares the route tables, has the stops
 * found, sizes the arrays in m_WndDr, fills them through FillSeries and runs RemakeSeries on
 * series 1, 10, 11 and 12. RemakeSeries follows approx: prepared start copies are copied and
 * summed, while raw readings pass the stuck-sensor check and go on to FilterSeries. MakeDatchSum
 * reads the marks, the stops and the start and end records, so these must be in place before it
 * runs.
 */
#include "stat.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "ReserveMemory.h"
#include "advmarshrut.h"

namespace {

// A reading that stays near the top of its range longer than this is a stuck sensor.
const DWORD kStuckSeconds = 600;

StatSpan SpanOf(int y, int mo, int d, int h, int mi, int s)
{
    StatSpan r = {y, mo, d, h, mi, s};
    return r;
}

// Adds field by field without carrying, so a sum can hold 75 seconds until Normalise is called on
// it.
void AddSpan(StatSpan& to, const StatSpan& v)
{
    to.years += v.years;
    to.months += v.months;
    to.days += v.days;
    to.hours += v.hours;
    to.minutes += v.minutes;
    to.seconds += v.seconds;
}

// 60 seconds to a minute, 60 minutes to an hour, 24 hours to a day.
void Normalise(StatSpan& s)
{
    // The smallest unit goes first so that each carry reaches the next one: 3725 seconds become 62
    // minutes 5 seconds, then 1 hour 2 minutes 5 seconds.
    s.minutes += s.seconds / 60;
    s.seconds %= 60;
    s.hours += s.minutes / 60;
    s.minutes %= 60;
    s.days += s.hours / 24;
    s.hours %= 24;
}

// Years and months are left out of the result; the spans summed here come from SpanOfSeconds,
// which keeps both at 0.
long long SpanSeconds(const StatSpan& s)
{
    return (long long)s.days * 86400 + (long long)s.hours * 3600 + (long long)s.minutes * 60 +
           s.seconds;
}

// Splits into days and smaller units only: 90061 seconds give 1 day, 1 hour, 1 minute and 1
// second.
StatSpan SpanOfSeconds(DWORD s)
{
    return SpanOf(0, 0, (int)(s / 86400), (int)(s / 3600 % 24), (int)(s / 60 % 60), (int)(s % 60));
}

// Adds real seconds to a duration record: seconds, minutes and hours carried, whole days in the
// day field (years and months are never used for a duration made of seconds).
void AddDurationSeconds(StatDuration& d, DWORD add)
{
    // The record is turned back into seconds, added to and split again: 0:59:50 plus 15 is 3605
    // seconds, stored as 1:00:05. The sum is 64 bits wide because 65535 days in seconds do not fit
    // in 32.
    unsigned long long total = (unsigned long long)d.wDay * 86400 + d.wHour * 3600 +
                               d.wMinute * 60 + d.wSecond + add;
    unsigned long long days = total / 86400;
    // The day field is a WORD, so the days stop at 65535 instead of wrapping round to a small
    // number.
    d.wDay = (WORD)(days > 0xFFFF ? 0xFFFF : days);
    d.wHour = (WORD)(total / 3600 % 24);
    d.wMinute = (WORD)(total / 60 % 60);
    d.wSecond = (WORD)(total % 60);
}

}  // namespace

WndGrafDatchDraw::WndGrafDatchDraw()
    : count(0),
      maxValue(0),
      firstTime(0),
      lastTime(0),
      cursorTime(0),
      unused11(0),
      Times(0),
      grid(1),
      ready(0),
      viewStart(0),
      viewEnd(0),
      viewMin(0),
      viewMax(0)
{
    memset(Valu, 0, sizeof(Valu));
    memset(text, 0, sizeof(text));
}

WndGrafDatchDraw::~WndGrafDatchDraw()
{
    free_mem();
}

// Leaves count as it was, so after this call a reader must test the array pointers and not rely on
// count alone.
void WndGrafDatchDraw::free_mem()
{
    for (int k = 0; k < STAT_SERIES; ++k) {
        GrafSeries& s = Valu[k];
        if (s.valu)
            DEL_MAS(s.valu);
        if (s.valustart)
            DEL_MAS(s.valustart);
        if (s.type)
            DEL_MAS(s.type);
        if (s.typestart)
            DEL_MAS(s.typestart);
    }
    if (Times)
        DEL_MAS(Times);
}

// approx starts at 1, which means prepared series; for local processing of raw readings it has to
// be 0 before SetMarsh is called. Stops need 180 seconds by default.
Stat::Stat(TIME_ZONE_INFORMATION zone)
    : callback(0),
      fillTotal(0),
      drainTotal(0),
      route(0),
      stopTime(180),
      typicalStep(0),
      approx(1),
      timeZone(zone),
      Stoi(0),
      count(0),
      capacity(0),
      totalKm(0),
      avgSpeed(0),
      correctionQuery(0),
      m_tableRoute(0),
      m_tableCount(0),
      m_seconds(0),
      m_kmAt(0),
      m_nextValid(0)
{
    memset(&standTime, 0, sizeof(standTime));
    memset(title, 0, sizeof(title));
    memset(factor, 0, sizeof(factor));
    memset(&startRecord, 0, sizeof(startRecord));
    memset(&endRecord, 0, sizeof(endRecord));
    memset(sums, 0, sizeof(sums));
    memset(&inputs, 0, sizeof(inputs));
}

// The destructor of m_WndDr calls free_mem once more after this body; that second call finds null
// pointers and does nothing.
Stat::~Stat()
{
    DeleteStoianka();
    FreeRouteTables();
    m_WndDr.free_mem();
}

int Stat::SetMarsh(Marshrut* r, const BYTE* f)
{
    route = r;
    // The caller's buffer must hold at least sizeof(factor) bytes, as they are copied without a
    // length check.
    if (f)
        memcpy(factor, f, sizeof(factor));
    else
        memset(factor, 0, sizeof(factor));
    if (!r)
        return 0;
    DWORD n = r->GetKolToch();
    m_WndDr.count = n;
    if (n == 0)
        return 0;
    // The route may have changed since the last analysis: its tables are made anew.
    FreeRouteTables();
    PrepareRoute();
    totalKm = (float)Km(0, n - 1);
    memset(title, 0, sizeof(title));
    // Only an AdvMarshrut carries a caption; for another kind of route the title stays empty.
    if (AdvMarshrut* adv = dynamic_cast<AdvMarshrut*>(r))
        StatCopyText(title, sizeof(title), adv->caption, sizeof(adv->caption));

    // The stops and the start and end records must be rebuilt before the RemakeSeries calls below,
    // whose sums go through the stops and take the average speed from those records.
    FindStoianki(r, 0, n - 1, 0);

    WndGrafDatchDraw& d = m_WndDr;
    d.firstTime = r->GetMTochka(0)->time;
    d.lastTime = r->GetMTochka(n - 1)->time;
    d.cursorTime = d.firstTime;
    d.unused11 = 11;
    d.free_mem();
    d.maxValue = 0;

    // Keeps the array sizes within 32 bits: 0x0FFFFFFF floats take 0x3FFFFFFC bytes, which leaves
    // ample room for the spare part.
    if (n > 0x0FFFFFFFu)
        return 0;
    for (int k = 0; k < STAT_SERIES; ++k) {
        GrafSeries& s = d.Valu[k];
        NEW_MAS(s.valu, float, n + STAT_FLOAT_SPARE / sizeof(float));
        NEW_MAS(s.type, BYTE, n + STAT_BYTE_SPARE);
        NEW_MAS(s.valustart, float, n + STAT_FLOAT_SPARE / sizeof(float));
        NEW_MAS(s.typestart, BYTE, n + STAT_BYTE_SPARE);
        // The working arrays are written whole by FillSeries below; only their spare room is
        // cleared here. The start copies are the server's to fill with prepared series.
        const DWORD floats = n + STAT_FLOAT_SPARE / sizeof(float);
        if (s.valu)
            memset(s.valu + n, 0, (floats - n) * sizeof(float));
        if (s.type)
            memset(s.type + n, 0, STAT_BYTE_SPARE);
        // With prepared series FillSeries does not write the start copies, so they are cleared
        // from entry 0; in local mode it writes the first n entries and only the part from n on
        // needs clearing.
        if (s.valustart)
            memset(s.valustart + (approx ? 0 : n), 0, (floats - (approx ? 0 : n)) * sizeof(float));
        if (s.typestart)
            memset(s.typestart + (approx ? 0 : n), 0, n + STAT_BYTE_SPARE - (approx ? 0 : n));
    }
    NEW_MAS(d.Times, PackedTime, n + STAT_FLOAT_SPARE / sizeof(PackedTime));
    if (!d.Times)
        return 0;
    memset(d.Times, 0, (n + STAT_FLOAT_SPARE / sizeof(PackedTime)) * sizeof(PackedTime));

    FillSeries();
    d.maxValue += 10;
    d.viewMin = 0;
    d.viewMax = d.maxValue;
    d.viewStart = d.firstTime;
    d.viewEnd = d.lastTime;
    d.text[0] = 0;

    // In prepared mode the start copies are still zero at this point and overwrite the readings
    // just filled in. The series show values only after the start copies have been filled and
    // RemakeSeries is called again.
    RemakeSeries(1);
    RemakeSeries(10);
    RemakeSeries(11);
    RemakeSeries(12);

    // The most frequent interval between points, kept in a table of five candidates.
    DWORD slotStep[5] = {0, 0, 0, 0, 0}, slotCount[5] = {0, 0, 0, 0, 0};
    for (DWORD i = 0; i + 1 < n; ++i) {
        DWORD a = PointSeconds(i), b = PointSeconds(i + 1);
        // Intervals that run backwards, and those of 0 or 1 second, do not take part in the vote.
        if (b < a)
            continue;
        DWORD step = b - a;
        if (step <= 1)
            continue;
        int found = -1;
        for (int j = 0; j < 5; ++j)
            if (slotCount[j] && slotStep[j] == step)
                found = j;
        if (found >= 0) {
            ++slotCount[found];
            continue;
        }
        // An unknown step replaces the slot with the lowest count, and empty slots have count 0,
        // so they go first. For the steps 30, 30, 5, 30 slot 0 ends with 30 counted three times,
        // slot 1 with 5 counted once, and typicalStep becomes 30. A replaced step loses its count.
        int low = 0;
        for (int j = 1; j < 5; ++j)
            if (slotCount[j] < slotCount[low])
                low = j;
        slotStep[low] = step;
        slotCount[low] = 1;
    }
    // The maximum is taken again from the processed values and the start values together,
    // replacing the one gathered from the raw readings. It starts at 0, so negative values never
    // lower it.
    float largest = 0;
    for (int k = 0; k < STAT_SERIES; ++k) {
        const GrafSeries& s = d.Valu[k];
        for (const float* a : {s.valu, s.valustart}) {
            if (!a)
                continue;
            for (DWORD i = 0; i < n; ++i)
                largest = a[i] > largest ? a[i] : largest;
        }
    }
    int best = 0;
    for (int j = 1; j < 5; ++j)
        if (slotCount[j] > slotCount[best])
            best = j;
    typicalStep = slotCount[best] ? slotStep[best] : 0;
    d.maxValue = largest + 10;
    d.viewMin = 0;
    d.viewMax = d.maxValue;
    return 1;
}

void Stat::FillSeries()
{
    WndGrafDatchDraw& d = m_WndDr;
    DWORD n = route ? route->GetKolToch() : 0;
    // The route may have gained points since the arrays were sized; the extra ones are ignored. If
    // it has fewer, count shrinks with it at the end.
    if (n > d.count)
        n = d.count;  // the arrays were made for d.count points
    bool local = approx == 0;
    for (DWORD i = 0; i < n; ++i) {
        const _MTochka* p = route->GetMTochka(i);
        if (d.Times)
            d.Times[i] = p->time;
        for (int k = 0; k < STAT_SERIES; ++k) {
            GrafSeries& s = d.Valu[k];
            float v = (float)GetDatchValue(p->status1, p->status2, (BYTE)k);
            if (s.valu)
                s.valu[i] = v;
            if (s.type)
                s.type[i] = 0;
            if (local) {
                if (s.valustart)
                    s.valustart[i] = v;
                if (s.typestart)
                    s.typestart[i] = 0;
            }
            if (v > d.maxValue)
                d.maxValue = v;
        }
    }
    d.count = n;
    // The values are raw again, so the series count as unprocessed until RemakeSeries has
    // finished.
    d.ready = 0;
}

void Stat::RemakeSeries(int n)
{
    if (n < 0 || n >= STAT_SERIES)
        return;
    WndGrafDatchDraw& d = m_WndDr;
    if (approx) {
        // Copies all series, not just n, because the sums of one series also read the ignition and
        // the digital inputs from series 2 to 9.
        for (int k = 0; k < STAT_SERIES; ++k) {
            GrafSeries& s = d.Valu[k];
            if (s.valu && s.valustart)
                memcpy(s.valu, s.valustart, d.count * sizeof(float));
            if (s.type && s.typestart)
                memcpy(s.type, s.typestart, d.count);
        }
    }
    if (approx) {
        MakeDatchSum(n);
        d.ready = 1;
        return;
    }
    // A sensor stuck at the top of its range for more than ten minutes reads nothing.
    GrafSeries& s = d.Valu[n];
    if (s.valu && d.Times && d.count) {
        DWORD cnt = d.count;
        float M = 0;
        bool any = false;
        for (DWORD i = 0; i < cnt; ++i) {
            if (s.valu[i] > M)
                M = s.valu[i];
            any |= s.valu[i] != 0;
        }
        if (!any) {
            // A sensor that never read anything: every filter leaves it as it is, and only the
            // factor and the sums remain to be done.
            ApplyFactor(n);
            MakeDatchSum(n);
            d.ready = 1;
            return;
        }
        DWORD from = 0;
        for (DWORD i = 0; i < cnt; ++i) {
            // High means within 4 units of the largest reading: with a maximum of 100, anything
            // above 96. A high last point falls through to the check below, since no later point
            // could close its run.
            bool high = s.valu[i] > M - 4;
            if (high && i + 1 < cnt)
                continue;
            // A low point with from still on it means that no run is open, so the start just moves
            // on.
            if (!high && from == i) {
                from = i + 1;
                continue;
            }
            DWORD a = PointSeconds(from), b = PointSeconds(i);
            if (b > a && b - a > kStuckSeconds)
                for (DWORD k = from; k <= i; ++k)
                    s.valu[k] = 0;
            from = i + 1;
        }
    }
    FilterSeries(n);
}

// A working value is cut to a whole number first, so 0.6 counts as off and 1.0 as on.
bool Stat::SeriesOn(int k, DWORD i) const
{
    const GrafSeries& s = m_WndDr.Valu[k];
    if (s.valu)
        return (int)s.valu[i] != 0;
    // A series without arrays is read from the point's sensor words.
    if (route && i < route->GetKolToch()) {
        const _MTochka* p = route->GetMTochka(i);
        return GetDatchValue(p->status1, p->status2, (BYTE)k) != 0;
    }
    return false;
}

void Stat::MakeDatchSum(int n)
{
    if (n != 1 && (n < 9 || n >= STAT_SERIES))
        return;
    WndGrafDatchDraw& d = m_WndDr;
    SeriesSums& sum = sums[n];
    // Each call starts from zero, so a series can be summed repeatedly without adding up;
    // d.maxValue, in contrast, is only ever raised here.
    memset(&sum, 0, sizeof(sum));
    DWORD cnt = d.count;
    if (route && route->GetKolToch() < cnt)
        cnt = route->GetKolToch();
    const PackedTime* times = d.Times;
    if (!times)
        cnt = 0;
    PrepareRoute();
    // Every span below is real seconds between the two points' times.
    auto seconds = [&](DWORD a, DWORD b, DWORD* out) {
        // When the second point is earlier than the first, the span is refused and the callers
        // leave it out, as the unsigned difference would wrap to a huge number.
        DWORD sa = PointSeconds(a), sb = PointSeconds(b);
        if (sb < sa)
            return false;
        *out = sb - sa;
        return true;
    };

    // Marked runs: rises are fills, falls drains.
    const GrafSeries& ser = d.Valu[n];
    if (ser.valu && ser.type) {
        DWORD i = 0;
        while (i < cnt) {
            if (ser.valu[i] > d.maxValue)
                d.maxValue = ser.valu[i] + 10;
            BYTE mark = ser.type[i];
            if (mark != 1 && mark != 2) {
                ++i;
                continue;
            }
            DWORD j = i;
            while (j + 1 < cnt && ser.type[j + 1] == mark) {
                ++j;
                if (ser.valu[j] > d.maxValue)
                    d.maxValue = ser.valu[j] + 10;
            }
            // The sign of the change decides between fill and drain, not the mark. A run from 20
            // to 50.7 adds 30.7 to the fills of series 1 but 30 to those of the others; a fall
            // from 80 to 60.5 adds -19 to the drains.
            float delta = ser.valu[j] - ser.valu[i];
            if (delta > 0)
                sum.fills += n == 1 ? delta : truncf(delta);
            else
                sum.drains += truncf(delta);
            i = j + 1;
        }
    }
    if (ser.valu && cnt) {
        sum.first = truncf(ser.valu[0]);
        sum.last = truncf(ser.valu[cnt - 1]);
    }
    // Drains are negative, so adding them takes them out of the consumption: from 100 to 60 with
    // fills of 30 and drains of -10 gives 60.
    sum.consumption = sum.first - sum.last + sum.fills + sum.drains;
    if (sum.consumption < 0)
        sum.consumption = 0;
    sum.spare = 0;

    // Ignition during the stops, and for series 10 the stops' digital inputs.
    for (DWORD si = 0; si < count; ++si) {
        Stoianka& st = Stoi[si];
        // A stop whose start time is not among the points is skipped; one whose end is not found
        // shrinks to its first point and lasts 0 seconds.
        DWORD first = FindTime(st.start, st.startIndex, 0, cnt);
        if (first == cnt)
            continue;
        DWORD last = FindTime(st.end, st.endIndex, first + 1, cnt);
        if (last == cnt)
            last = first;
        st.ignitionSeconds = 0;
        DWORD onTotal = 0;
        for (DWORD i = first; i <= last; ++i) {
            if (!SeriesOn(2, i) || !d.Valu[2].valu)
                continue;
            // A run lasts from its first to its last point with the ignition on: on at 0, 30 and
            // 60 seconds and off at 90 gives 60 seconds.
            DWORD j = i;
            while (j + 1 <= last && SeriesOn(2, j + 1))
                ++j;
            DWORD run;
            if (seconds(i, j, &run)) {
                AddSpan(sum.onAtStops, SpanOfSeconds(run));
                onTotal += run;
                st.ignitionSeconds += run;
            }
            i = j;
        }
        DWORD duration;
        if (seconds(first, last, &duration)) {
            // The rest of the stop counts as ignition off; the comparison keeps the unsigned
            // subtraction from wrapping.
            AddSpan(sum.offAtStops, SpanOfSeconds(duration > onTotal ? duration - onTotal : 0));
            Normalise(sum.offAtStops);
        }
        if (n == 10) {
            memset((BYTE*)&st + STOIANKA_INPUTS_FROM, 0,
                   STOIANKA_INPUTS_END - STOIANKA_INPUTS_FROM);
            // Series 2 to 9 go to entries 0 to 7. A run of a single point adds no time but is
            // still counted in inputCount.
            for (int k = 2; k <= 9; ++k) {
                for (DWORD i = first; i <= last; ++i) {
                    if (!SeriesOn(k, i))
                        continue;
                    DWORD j = i;
                    while (j + 1 <= last && SeriesOn(k, j + 1))
                        ++j;
                    DWORD run;
                    if (seconds(i, j, &run))
                        AddDurationSeconds(st.inputOn[k - 2], run);
                    ++st.inputCount[k - 2];
                    i = j;
                }
            }
        }
    }
    Normalise(sum.onAtStops);
    Normalise(sum.offAtStops);

    if (totalKm == 0 && route && route->GetKolToch())
        totalKm = (float)Km(0, route->GetKolToch() - 1);

    // Average speed over the time not spent at stops; none without time in motion.
    long long on = SpanSeconds(sum.onAtStops), off = SpanSeconds(sum.offAtStops);
    long long whole = SecondsBetween(startRecord.start, endRecord.end);
    // With 14400 seconds between the records, 2700 off and 900 on at stops, 3 hours of motion
    // remain, and 150 km give 50 km/h. The signed arithmetic lets the difference go negative,
    // which then yields speed 0.
    double motionHours = (double)(whole - off - on) / 3600.0;
    avgSpeed = motionHours > 0 ? (float)StatRatio(totalKm, motionHours) : 0.0f;

    if (totalKm > 3) {
        // A consumption of 30 over 250 km gives 12. Shorter routes keep the 0 from the clearing
        // above.
        sum.per100 = (float)(StatRatio(sum.consumption - sum.spare, totalKm) * 100);
        if (sum.per100 < 0)
            sum.per100 = 0;
    }

    // Whole-route digital inputs.
    memset(&inputs, 0, sizeof(inputs));
    for (int k = 2; k <= 9; ++k) {
        const float* v = d.Valu[k].valu;
        if (!v)
            continue;
        for (DWORD i = 0; i < cnt; ++i) {
            if ((int)v[i] == 0)
                continue;
            DWORD j = i;
            while (j + 1 < cnt && (int)v[j + 1] != 0)
                ++j;
            DWORD run;
            // Runs whose first and last point share one time are dropped, with their distance as
            // well.
            if (times[i] != times[j] && seconds(i, j, &run)) {
                AddDurationSeconds(inputs.onTime[k - 2], run);
                if (route)
                    inputs.km[k - 2] += (float)Km(i, j);
            }
            i = j;
        }
    }

    // Time stood with speed 0.
    memset(&standTime, 0, sizeof(standTime));
    if (route) {
        DWORD stood = 0;
        // An interval counts by the speed at its first point: speeds 0, 0 and 40 at 0, 30 and 60
        // seconds give 60 seconds stood. The last point begins no interval.
        for (DWORD i = 0; i + 1 < cnt; ++i) {
            const _MTochka* p = route->GetMTochka(i);
            if (p->speed != 0)
                continue;
            DWORD run;
            if (seconds(i, i + 1, &run))
                stood += run;
        }
        AddDurationSeconds(standTime, stood);
    }
}

void Stat::DeleteStoianka()
{
    if (Stoi)
        DEL_MAS(Stoi);
    count = 0;
    capacity = 0;
}

// The pointer leads into the Stoi array and is valid only until the stops are deleted or rebuilt.
Stoianka* Stat::GetStoianka(DWORD i)
{
    return i < count ? &Stoi[i] : 0;
}

bool Stat::StoiankaDuration(char* out, const Stoianka* s, int size)
{
    if (!out || size <= 0)
        return false;
    out[0] = 0;
    if (!s)
        return false;
    TimeFun tf;
    tf.zone = timeZone;
    if (route)
        tf.SetYearWindow(route->currentYear);
    if (tf.CompareTime(s->end, s->start) < 0)
        return false;
    DWORD total = tf.DiffSeconds(s->start, s->end);
    int days = (int)(total / 86400), h = (int)(total / 3600 % 24), mi = (int)(total / 60 % 60),
        sec = (int)(total % 60);
    int used = 0;
    if (days != 0)
        used = snprintf(out, size, "%d д ", days < 0 ? -days : days);
    // snprintf returns the length it wanted, so a day part that did not fit is dropped and the
    // clock is written over it. In a large enough buffer 93784 seconds read "1 д 02:03:04".
    if (used < 0 || used >= size)
        used = 0;
    snprintf(out + used, size - used, "%02d:%02d:%02d", h, mi, sec);
    return true;
}

int Stat::TimeText(char* out, PackedTime t, int cut)
{
    if (!out)
        return 0;
    TimeFun tf;
    tf.zone = timeZone;
    if (route)
        tf.SetYearWindow(route->currentYear);
    tf.TimeToTextMon(out, t, TRUE);
    int len = (int)strlen(out);
    // Searches from the end, so only the last blank or line break is acted on. A cut other than 0
    // or 1 leaves the text whole.
    for (int i = len - 1; i >= 0; --i) {
        if (out[i] != '\n' && out[i] != ' ')
            continue;
        // Moving len - i bytes takes the terminating zero along.
        if (cut == 0)
            memmove(out + i, out + i + 1, len - i);
        else if (cut == 1)
            out[i] = 0;
        break;
    }
    return 1;
}
