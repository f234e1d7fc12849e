#include "stat.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "ReserveMemory.h"
#include "advmarshrut.h"

namespace {

StatSpan SpanOf(int y, int mo, int d, int h, int mi, int s)
{
    StatSpan r = {y, mo, d, h, mi, s};
    return r;
}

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
    s.minutes += s.seconds / 60;
    s.seconds %= 60;
    s.hours += s.minutes / 60;
    s.minutes %= 60;
    s.days += s.hours / 24;
    s.hours %= 24;
}

long long SpanSeconds(const StatSpan& s)
{
    return (long long)s.days * 86400 + (long long)s.hours * 3600 + (long long)s.minutes * 60 +
           s.seconds;
}

SYSTEMTIME SpanAsTime(const StatSpan& s)
{
    SYSTEMTIME t;
    memset(&t, 0, sizeof(t));
    t.wYear = (WORD)s.years;
    t.wMonth = (WORD)s.months;
    t.wDay = (WORD)s.days;
    t.wHour = (WORD)s.hours;
    t.wMinute = (WORD)s.minutes;
    t.wSecond = (WORD)s.seconds;
    return t;
}

StatSpan SpanOfOffset(const DateOffset& o)
{
    return SpanOf(o.years, o.months, o.days, o.hours, o.minutes, o.seconds);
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
      avgSpeed(0)
{
    memset(&standTime, 0, sizeof(standTime));
    memset(title, 0, sizeof(title));
    memset(factor, 0, sizeof(factor));
    memset(&startRecord, 0, sizeof(startRecord));
    memset(&endRecord, 0, sizeof(endRecord));
    memset(sums, 0, sizeof(sums));
    memset(&inputs, 0, sizeof(inputs));
}

Stat::~Stat()
{
    DeleteStoianka();
    m_WndDr.free_mem();
}

int Stat::SetMarsh(Marshrut* r, const BYTE* f)
{
    route = r;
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
    totalKm = r->GetProbeg(0, n - 1);
    memset(title, 0, sizeof(title));
    if (AdvMarshrut* adv = dynamic_cast<AdvMarshrut*>(r))
        lstrcpynA(title, adv->caption, sizeof(title));

    // The stop finder is not part of this build: the route is analysed without stops.
    DeleteStoianka();
    memset(&startRecord, 0, sizeof(startRecord));
    memset(&endRecord, 0, sizeof(endRecord));

    WndGrafDatchDraw& d = m_WndDr;
    d.firstTime = r->GetMTochka(0)->time;
    d.lastTime = r->GetMTochka(n - 1)->time;
    d.cursorTime = d.firstTime;
    d.unused11 = 11;
    d.free_mem();
    d.maxValue = 0;

    if (n > 0x0FFFFFFFu)
        return 0;
    for (int k = 0; k < STAT_SERIES; ++k) {
        GrafSeries& s = d.Valu[k];
        NEW_MAS(s.valu, float, n + STAT_FLOAT_SPARE / sizeof(float));
        NEW_MAS(s.type, BYTE, n + STAT_BYTE_SPARE);
        NEW_MAS(s.valustart, float, n + STAT_FLOAT_SPARE / sizeof(float));
        NEW_MAS(s.typestart, BYTE, n + STAT_BYTE_SPARE);
        if (s.valu)
            memset(s.valu, 0, (n + STAT_FLOAT_SPARE / sizeof(float)) * sizeof(float));
        if (s.type)
            memset(s.type, 0, n + STAT_BYTE_SPARE);
        if (s.valustart)
            memset(s.valustart, 0, (n + STAT_FLOAT_SPARE / sizeof(float)) * sizeof(float));
        if (s.typestart)
            memset(s.typestart, 0, n + STAT_BYTE_SPARE);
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

    RemakeSeries(1);
    RemakeSeries(10);
    RemakeSeries(11);
    RemakeSeries(12);

    // The most frequent interval between points, kept in a table of five candidates.
    TimeFun tf;
    tf.SetYearWindow(r->currentYear);
    DWORD slotStep[5] = {0, 0, 0, 0, 0}, slotCount[5] = {0, 0, 0, 0, 0};
    for (DWORD i = 0; i + 1 < n; ++i) {
        int y, mo, dd, h, mi, s;
        if (!tf.DiffTime(r->GetMTochka(i)->time, r->GetMTochka(i + 1)->time, &y, &mo, &dd, &h,
                         &mi, &s))
            continue;
        DWORD step = (DWORD)(dd * 86400 + h * 3600 + mi * 60 + s);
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
        int low = 0;
        for (int j = 1; j < 5; ++j)
            if (slotCount[j] < slotCount[low])
                low = j;
        slotStep[low] = step;
        slotCount[low] = 1;
    }
    float largest = 0;
    for (int k = 0; k < STAT_SERIES; ++k) {
        const GrafSeries& s = d.Valu[k];
        for (DWORD i = 0; i < n; ++i) {
            if (s.valu && s.valu[i] > largest)
                largest = s.valu[i];
            if (s.valustart && s.valustart[i] > largest)
                largest = s.valustart[i];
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
    d.ready = 0;
}

void Stat::RemakeSeries(int n)
{
    if (n < 0 || n >= STAT_SERIES)
        return;
    WndGrafDatchDraw& d = m_WndDr;
    if (approx) {
        for (int k = 0; k < STAT_SERIES; ++k) {
            GrafSeries& s = d.Valu[k];
            if (s.valu && s.valustart)
                memcpy(s.valu, s.valustart, d.count * sizeof(float));
            if (s.type && s.typestart)
                memcpy(s.type, s.typestart, d.count);
        }
    }
    // Raw series are summed as they were read: their filters are not part of this build.
    MakeDatchSum(n);
    d.ready = 1;
}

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
    memset(&sum, 0, sizeof(sum));
    DWORD cnt = d.count;
    if (route && route->GetKolToch() < cnt)
        cnt = route->GetKolToch();
    const PackedTime* times = d.Times;
    if (!times)
        cnt = 0;
    TimeFun tf;
    tf.zone = timeZone;
    if (route)
        tf.SetYearWindow(route->currentYear);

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
    sum.consumption = sum.first - sum.last + sum.fills + sum.drains;
    if (sum.consumption < 0)
        sum.consumption = 0;
    sum.spare = 0;

    // Ignition during the stops, and for series 10 the stops' digital inputs.
    auto diff = [&](DWORD a, DWORD b, StatSpan* out) {
        int y, mo, dd, h, mi, s;
        if (!tf.DiffTime(times[a], times[b], &y, &mo, &dd, &h, &mi, &s))
            return false;
        *out = SpanOf(y, mo, dd, h, mi, s);
        return true;
    };
    for (DWORD si = 0; si < count; ++si) {
        Stoianka& st = Stoi[si];
        DWORD first = cnt, last;
        for (DWORD i = 0; i < cnt; ++i)
            if (times[i] == st.start) {
                first = i;
                break;
            }
        if (first == cnt)
            continue;
        last = first;
        for (DWORD i = first + 1; i < cnt; ++i)
            if (times[i] == st.end) {
                last = i;
                break;
            }
        st.ignitionSeconds = 0;
        StatSpan onTotal = SpanOf(0, 0, 0, 0, 0, 0);
        for (DWORD i = first; i <= last; ++i) {
            if (!SeriesOn(2, i) || !d.Valu[2].valu)
                continue;
            DWORD j = i;
            while (j + 1 <= last && SeriesOn(2, j + 1))
                ++j;
            StatSpan run;
            if (diff(i, j, &run)) {
                AddSpan(sum.onAtStops, run);
                AddSpan(onTotal, run);
                st.ignitionSeconds += (DWORD)SpanSeconds(run);
            }
            i = j;
        }
        StatSpan duration;
        if (diff(first, last, &duration)) {
            Normalise(duration);
            Normalise(onTotal);
            DateOffset off = TimeFun::DiffSystemTime(SpanAsTime(duration), SpanAsTime(onTotal));
            AddSpan(sum.offAtStops, SpanOfOffset(off));
            Normalise(sum.offAtStops);
        }
        if (n == 10) {
            memset((BYTE*)&st + STOIANKA_INPUTS_FROM, 0,
                   STOIANKA_INPUTS_END - STOIANKA_INPUTS_FROM);
            for (int k = 2; k <= 9; ++k) {
                for (DWORD i = first; i <= last; ++i) {
                    if (!SeriesOn(k, i))
                        continue;
                    DWORD j = i;
                    while (j + 1 <= last && SeriesOn(k, j + 1))
                        ++j;
                    SYSTEMTIME a = tf.UnpackToSystemTime(times[i]);
                    SYSTEMTIME b = tf.UnpackToSystemTime(times[j]);
                    st.inputOn[k - 2] =
                        TimeFun::AddDateTime(st.inputOn[k - 2], TimeFun::DiffSystemTime(b, a));
                    ++st.inputCount[k - 2];
                    i = j;
                }
            }
        }
    }
    Normalise(sum.onAtStops);
    Normalise(sum.offAtStops);

    if (totalKm == 0 && route && route->GetKolToch())
        totalKm = route->GetProbeg(0, route->GetKolToch() - 1);

    // Average speed over the time not spent at stops.
    long long on = SpanSeconds(sum.onAtStops), off = SpanSeconds(sum.offAtStops);
    long long whole = 0;
    {
        int y, mo, dd, h, mi, s;
        if (tf.DiffTime(startRecord.start, endRecord.end, &y, &mo, &dd, &h, &mi, &s))
            whole = TimeFun::GetSeconds2000(2000 + y, mo, dd, h, mi, s);
    }
    double motionHours = (double)(whole - off - on) / 3600.0;
    // No time in motion (or stops that fill the whole route) leaves no speed to speak of.
    avgSpeed = motionHours > 0 ? (float)(totalKm / motionHours) : 0.0f;

    if (totalKm > 3) {
        sum.per100 = (sum.consumption - sum.spare) / totalKm * 100;
        if (sum.per100 < 0)
            sum.per100 = 0;
    }

    // Whole-route digital inputs.
    memset(&inputs, 0, sizeof(inputs));
    for (int k = 2; k <= 9; ++k) {
        if (!d.Valu[k].valu)
            continue;
        for (DWORD i = 0; i < cnt; ++i) {
            if (!SeriesOn(k, i))
                continue;
            DWORD j = i;
            while (j + 1 < cnt && SeriesOn(k, j + 1))
                ++j;
            if (times[i] != times[j]) {
                SYSTEMTIME a = tf.UnpackToSystemTime(times[i]);
                SYSTEMTIME b = tf.UnpackToSystemTime(times[j]);
                inputs.onTime[k - 2] =
                    TimeFun::AddDateTime(inputs.onTime[k - 2], TimeFun::DiffSystemTime(b, a));
                if (route)
                    inputs.km[k - 2] += route->GetProbeg(i, j);
            }
            i = j;
        }
    }

    // Time stood with speed 0.
    memset(&standTime, 0, sizeof(standTime));
    if (route) {
        for (DWORD i = 0; i + 1 < cnt; ++i) {
            if (route->GetMTochka(i)->speed != 0)
                continue;
            SYSTEMTIME a = tf.UnpackToSystemTime(times[i]);
            SYSTEMTIME b = tf.UnpackToSystemTime(times[i + 1]);
            standTime = TimeFun::AddDateTime(standTime, TimeFun::DiffSystemTime(b, a));
        }
    }
}

bool Stat::AddStoianka(const Stoianka* s)
{
    if (!s)
        return false;
    if (count == capacity) {
        DWORD grown = capacity + 50;
        Stoianka* temp;
        NEW_MAS(temp, Stoianka, grown);
        if (!temp)
            return false;
        memset(temp, 0, grown * sizeof(Stoianka));
        if (Stoi) {
            memcpy(temp, Stoi, count * sizeof(Stoianka));
            DEL_MAS(Stoi);
        }
        Stoi = temp;
        capacity = grown;
    }
    if (count > 0 && s->origin > 7) {
        Stoianka& prev = Stoi[count - 1];
        if (s->endIndex < prev.endIndex)
            return true;
        if ((fabsf(s->kmToEnd - prev.kmToEnd) < 0.5f && s->start - prev.end < 600u) ||
            s->start == prev.end || s->startIndex == prev.endIndex) {
            prev.end = s->end;
            prev.endIndex = s->endIndex;
            prev.a = (WORD)(prev.a + ((int)s->a - (int)prev.a) / 2);
            prev.b = (WORD)(prev.b + ((int)s->b - (int)prev.b) / 2);
            return true;
        }
    }
    Stoianka copy = *s;
    copy.kmFromStart = fabsf(truncf(copy.kmFromStart * 10)) / 10;
    copy.kmToEnd = fabsf(truncf(copy.kmToEnd * 10)) / 10;
    if (callback) {
        const DWORD kBuffer = 4880;
        BYTE* buffer;
        NEW_MAS(buffer, BYTE, kBuffer);
        if (buffer) {
            memset(buffer, 0, kBuffer);
            memcpy(buffer + 4, &copy.lat, sizeof(float));
            memcpy(buffer + 8, &copy.lon, sizeof(float));
            PluginMsg msg;
            memset(&msg, 0, sizeof(msg));
            msg.msg = PM_FINDBASEPOINTAT;
            msg.data = (UINT_PTR)buffer;
            msg.len = kBuffer;
            callback(msg, 0);
            memset(copy.basePoint, 0, sizeof(copy.basePoint));
            memcpy(copy.basePoint, buffer + 405, 255);
            DEL_MAS(buffer);
        }
    }
    Stoi[count++] = copy;
    return true;
}

void Stat::DeleteStoianka()
{
    if (Stoi)
        DEL_MAS(Stoi);
    count = 0;
    capacity = 0;
}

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
    int y, mo, d, h, mi, sec;
    if (!tf.DiffTime(s->start, s->end, &y, &mo, &d, &h, &mi, &sec))
        return false;
    int days = d + 30 * mo + 360 * y;
    int used = 0;
    if (days != 0)
        used = snprintf(out, size, "%d д ", days < 0 ? -days : days);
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
    for (int i = len - 1; i >= 0; --i) {
        if (out[i] != '\n' && out[i] != ' ')
            continue;
        if (cut == 0)
            memmove(out + i, out + i + 1, len - i);
        else if (cut == 1)
            out[i] = 0;
        break;
    }
    return 1;
}
