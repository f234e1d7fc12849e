// The stops of a route: windows of at least the minimum stop time in which the vehicle neither
// moved along the route nor away in a straight line, merged when they follow each other closely,
// each with the base point whose zone holds it; and the start and end records of the route.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "ReserveMemory.h"
#include "advmarshrut.h"
#include "geodist.h"
#include "stat.h"

namespace {

// Searches a range of route points for stops and keeps them in a growing array. FindStoianki sets
// the route, drops the earlier stops and has PrepareRoute build tables of seconds and running km,
// which PointSeconds and Km then read. It widens a window from each slow point until the minimum
// stop time is reached, tests how far the vehicle got, and hands each stop to AddStoianka, which
// joins it to the last one or appends it after asking the callback for a base point. When the
// tables cannot be built, time and distance are measured point by point.
const float kStopSpeed = 5.0f;      // km/h: faster points never start a stop
const float kCrawlKm = 0.1f;        // moved no more than this along the route and straight away
const float kSlowSpeed = 1.0f;      // or slower than this on average
const float kSlowKm = 0.2f;         // and no further than this straight away
const float kMergeKm = 0.5f;        // merged stops lie this close in km to the route end

inline bool HasFix(const _MTochka* p)
{
    return p->fix == 1;
}

inline bool HasPosition(const _MTochka* p)
{
    return p->lat != 0 && p->lon != 0;
}

}  // namespace

// Copies up to srcMax characters, stopping at a zero byte or when dst is full, so src needs no
// terminator. One byte is kept for the closing zero: with size 4, "abcdef" becomes "abc". A null
// src gives an empty text.
void StatCopyText(char* dst, size_t size, const char* src, size_t srcMax)
{
    if (!dst || size == 0)
        return;
    size_t n = 0;
    if (src)
        while (n < srcMax && n + 1 < size && src[n])
            ++n;
    if (n)
        memmove(dst, src, n);
    dst[n] = 0;
}

// Yields 0 when b is not later than a, so the unsigned result never stands for a negative span.
// The year window is set first because both the comparison and the difference depend on it.
DWORD Stat::SecondsBetween(PackedTime a, PackedTime b) const
{
    TimeFun tf;
    if (route)
        tf.SetYearWindow(route->currentYear);
    if (tf.CompareTime(b, a) <= 0)
        return 0;
    return tf.DiffSeconds(a, b);
}

// Takes the ignition time in minutes and scales the ratio back to an hour: 1 h 30 min is 90
// minutes, so a consumption of 45 gives 45 / 90 * 60 = 30. A series number out of range gives 0.
float Stat::ConsumptionPerIgnitionHour(int n) const
{
    if (n < 0 || n >= STAT_SERIES)
        return 0;
    const StatDuration& on = inputs.onTime[0];  // series 2, the ignition
    double minutes = ((double)on.wDay * 86400 + on.wHour * 3600 + on.wMinute * 60 + on.wSecond) / 60.0;
    return (float)(StatRatio(sums[n].consumption, minutes) * 60);
}

// Pointers and key are cleared together: PointSeconds and Km take a non-null table with a matching
// key as valid and otherwise measure for themselves.
void Stat::FreeRouteTables()
{
    if (m_seconds)
        DEL_MAS(m_seconds);
    if (m_kmAt)
        DEL_MAS(m_kmAt);
    if (m_nextValid)
        DEL_MAS(m_nextValid);
    m_seconds = 0;
    m_kmAt = 0;
    m_nextValid = 0;
    m_tableRoute = 0;
    m_tableCount = 0;
}

// Returns true when the tables are ready for the current route. They are reused while the route
// pointer and the point count stay the same; only these two are compared, so points edited in
// place do not cause a rebuild.
bool Stat::PrepareRoute()
{
    if (!route)
        return false;
    DWORD n = route->GetKolToch();
    if (m_tableRoute == route && m_tableCount == n && m_seconds && m_kmAt && m_nextValid)
        return true;
    FreeRouteTables();
    if (n == 0)
        return false;
    NEW_MAS(m_seconds, DWORD, n);
    NEW_MAS(m_kmAt, double, n);
    NEW_MAS(m_nextValid, DWORD, n);
    if (!m_seconds || !m_kmAt || !m_nextValid) {
        // Without the tables every figure is measured point by point instead.
        FreeRouteTables();
        return false;
    }
    TimeFun tf;
    tf.SetYearWindow(route->currentYear);
    // The seconds of a stamp only change with its fields: consecutive points mostly share the
    // day, whose start is reckoned once.
    PackedTime dayKey = 0xFFFFFFFF;
    DWORD dayStart = 0;
    double km = 0;
    const _MTochka* prev = 0;
    for (DWORD i = 0; i < n; ++i) {
        const _MTochka* p = route->GetMTochka(i);
        // The mask clears the top bits, so no key can equal the initial dayKey of all ones and the
        // first point always computes its day start.
        PackedTime key = p->time & 0x1FFE0000;  // year, month and day
        if (key != dayKey) {
            int y, mo, d, h, mi, s;
            tf.UnpackTime(p->time, &y, &mo, &d, &h, &mi, &s);
            dayStart = TimeFun::GetSeconds2000(y, mo, d, 0, 0, 0);
            dayKey = key;
        }
        // Hours sit from bit 12, minutes from bit 6, seconds in the low six bits. For 09:05:30 the
        // low part is 9 * 4096 + 5 * 64 + 30 = 37214, which adds 32730 seconds to the day start. A
        // point without a stamp gets 0.
        m_seconds[i] = p->time ? dayStart + ((p->time >> 12) & 31) * 3600 +
                                     ((p->time >> 6) & 63) * 60 + (p->time & 63)
                               : 0;
        // A point without a position repeats the total so far and does not become prev, so the
        // next leg is measured from the last point that had one.
        if (HasPosition(p)) {
            if (prev)
                km += GeoDistance(prev->lat, prev->lon, p->lat, p->lon);
            prev = p;
        }
        m_kmAt[i] = km;
    }
    // Going backwards gives each point the nearest index at or after it that has a position, or n
    // if there is none. With positions at 2 and 5 of 7 points the table reads 2, 2, 2, 5, 5, 5, 7.
    DWORD next = n;
    for (DWORD i = n; i-- > 0;) {
        if (HasPosition(route->GetMTochka(i)))
            next = i;
        m_nextValid[i] = next;
    }
    m_tableRoute = route;
    m_tableCount = n;
    return true;
}

// Falls back from the table to the stamp array and then to the route itself. An index out of range
// or an empty stamp gives 0, which callers cannot tell from a real second 0.
DWORD Stat::PointSeconds(DWORD i) const
{
    if (m_seconds && route == m_tableRoute && i < m_tableCount)
        return m_seconds[i];
    PackedTime t = 0;
    if (m_WndDr.Times && i < m_WndDr.count)
        t = m_WndDr.Times[i];
    else if (route && i < route->GetKolToch())
        t = route->GetMTochka(i)->time;
    if (!t)
        return 0;
    TimeFun tf;
    if (route)
        tf.SetYearWindow(route->currentYear);
    int y, mo, d, h, mi, s;
    tf.UnpackTime(t, &y, &mo, &d, &h, &mi, &s);
    return TimeFun::GetSeconds2000(y, mo, d, h, mi, s);
}

// Distance along the route as the difference of two running totals, so its cost does not grow with
// the window. An end past the last point is pulled back to it; a start past the last point, or
// past b, gives 0.
double Stat::Km(DWORD a, DWORD b) const
{
    if (!route)
        return 0;
    if (m_kmAt && route == m_tableRoute && m_tableCount == route->GetKolToch()) {
        if (a >= m_tableCount)
            return 0;
        if (b >= m_tableCount)
            b = m_tableCount - 1;
        // A start without a position carries the total of an earlier point, so the leg into the
        // range would be counted too. With positions only at 0 and 3, 2 km apart, Km(1, 3) starts
        // from 3 and gives 0 instead of 2.
        DWORD from = m_nextValid[a];
        if (from >= m_tableCount || from > b)
            return 0;
        return m_kmAt[b] - m_kmAt[from];
    }
    return route->GetProbeg(a, b);
}

// Looks for a stamp in [from, cnt) and returns cnt if it is absent. A hint that hits saves the
// scan and is walked back to the start of its run, so both ways give the same index as long as
// equal stamps lie side by side.
DWORD Stat::FindTime(PackedTime t, DWORD hint, DWORD from, DWORD cnt) const
{
    const PackedTime* times = m_WndDr.Times;
    if (!times)
        return cnt;
    if (hint >= from && hint < cnt && times[hint] == t) {
        while (hint > from && times[hint - 1] == t)
            --hint;
        return hint;
    }
    for (DWORD i = from; i < cnt; ++i)
        if (times[i] == t)
            return i;
    return cnt;
}

void Stat::RecordPlace(Stoianka* rec, const char* head, PackedTime t)
{
    TimeFun tf;
    tf.zone = timeZone;
    if (route)
        tf.SetYearWindow(route->currentYear);
    char when[TIMETEXT_SIZE];
    tf.TimeToText(when, t, FALSE);
    // One line: the day and the clock time.
    char* br = strchr(when, '\n');
    // Closes the gap left by the newline; strlen(br) bytes from br + 1 are exactly the rest of the
    // text with its zero byte.
    if (br)
        memmove(br, br + 1, strlen(br));
    snprintf(rec->place, sizeof(rec->place), "%s%s", head, when);
}

// One buffer carries both question and answer: latitude at byte 4, longitude at byte 8, and the
// name read back from STAT_BASEPOINT_NAME. It is freed right after the call, so the callback must
// answer before returning and must not keep the pointer. Without a callback the record's basePoint
// stays as it was.
void Stat::FindBasePoint(Stoianka* s)
{
    if (!callback)
        return;
    BYTE* buffer;
    NEW_MAS(buffer, BYTE, STAT_BASEPOINT_BUFFER);
    if (!buffer)
        return;
    memset(buffer, 0, STAT_BASEPOINT_BUFFER);
    memcpy(buffer + 4, &s->lat, sizeof(float));
    memcpy(buffer + 8, &s->lon, sizeof(float));
    PluginMsg msg;
    memset(&msg, 0, sizeof(msg));
    msg.msg = PM_FINDBASEPOINTAT;
    msg.data = (UINT_PTR)buffer;
    msg.len = STAT_BASEPOINT_BUFFER;
    callback(msg, 0);
    StatCopyText(s->basePoint, sizeof(s->basePoint), (const char*)buffer + STAT_BASEPOINT_NAME,
                 STAT_BASEPOINT_BUFFER - STAT_BASEPOINT_NAME);
    DEL_MAS(buffer);
}

// Stores a copy, so the caller keeps its record. True also covers a window that was merged or
// dropped; false means a null record or no memory, and then the existing array is untouched.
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
    // Only windows with an origin above 7 are merged. FindStoianki marks its windows 255, while
    // its record for a range without a fix keeps origin 0 and is appended as it is.
    if (count > 0 && s->origin > 7) {
        Stoianka& prev = Stoi[count - 1];
        if (s->endIndex < prev.endIndex)
            return true;
        // Real seconds between the two: the packed stamps are no measure of time (an hour's
        // change alone is a jump of 256 - 59 * 64 in them, a month's far more).
        TimeFun tf;
        if (route)
            tf.SetYearWindow(route->currentYear);
        bool follows = tf.CompareTime(s->start, prev.end) >= 0 &&
                       tf.DiffSeconds(prev.end, s->start) <= STAT_MERGE_SECONDS;
        if ((fabsf(s->kmToEnd - prev.kmToEnd) < kMergeKm && follows) || s->start == prev.end ||
            s->startIndex == prev.endIndex) {
            // The earlier stop keeps its start, position, km and base point; only its end moves.
            prev.end = s->end;
            prev.endIndex = s->endIndex;
            // Moves halfway to the new value, also downwards: 100 merged with 50 gives 75, and a
            // further 50 gives 63, so later windows weigh more.
            prev.a = (WORD)(prev.a + ((int)s->a - (int)prev.a) / 2);
            prev.b = (WORD)(prev.b + ((int)s->b - (int)prev.b) / 2);
            return true;
        }
    }
    Stoianka copy = *s;
    // Cuts to tenths without rounding and drops the sign: 12.37 becomes 12.3.
    copy.kmFromStart = fabsf(truncf(copy.kmFromStart * 10)) / 10;
    copy.kmToEnd = fabsf(truncf(copy.kmToEnd * 10)) / 10;
    FindBasePoint(&copy);
    Stoi[count++] = copy;
    return true;
}

// Both bounds are inclusive and may come in either order; an upper bound past the last point gives
// 0. The route pointer is kept in the object after the call, and totalKm must be set beforehand
// because each stop's distance to the end is taken from it.
int Stat::FindStoianki(Marshrut* r, DWORD from, DWORD to, int)
{
    if (!r)
        return 0;
    if (to < from) {
        DWORD t = to;
        to = from;
        from = t;
    }
    DWORD n = r->GetKolToch();
    if (to >= n)
        return 0;
    route = r;
    DeleteStoianka();

    DWORD firstFix = from;
    while (firstFix < to && !HasFix(r->GetMTochka(firstFix)))
        ++firstFix;
    // With no fix before the last point there is nothing to measure, so the whole range becomes a
    // single record. This path leaves the start and end records alone.
    if (firstFix >= to) {
        WriteDatedLog("FindStoianki no coor", 0);
        Stoianka whole;
        memset(&whole, 0, sizeof(whole));
        whole.start = r->GetMTochka(from)->time;
        whole.end = r->GetMTochka(to)->time;
        whole.startIndex = from;
        whole.endIndex = to;
        AddStoianka(&whole);
        return 1;
    }
    PrepareRoute();

    memset(&startRecord, 0, sizeof(startRecord));
    startRecord.start = startRecord.end = r->GetMTochka(from)->time;
    startRecord.lat = r->GetMTochka(firstFix)->lat;
    startRecord.lon = r->GetMTochka(firstFix)->lon;
    RecordPlace(&startRecord, "Начало\n", startRecord.start);

    // Seconds between two points, exact across days, months and years.
    auto seconds = [&](DWORD a, DWORD b) -> DWORD {
        DWORD sa = PointSeconds(a), sb = PointSeconds(b);
        return sb > sa ? sb - sa : 0;
    };
    DWORD prevK = 0;
    float candLat = 0, candLon = 0;
    DWORD j = from;
    while (j <= to) {
        const _MTochka* q = r->GetMTochka(j);
        // A window starting inside the previous one resumes one point before that one's end
        // instead of growing again from j: with j = 12 and prevK = 20 it begins at k = 19.
        DWORD k = prevK > j ? prevK - 1 : j;
        float minSpeed = 10000;
        if (HasFix(q)) {
            minSpeed = q->speed;
            candLat = q->lat;
            candLon = q->lon;
        }
        if (q->speed > kStopSpeed) {
            ++j;
            continue;
        }
        DWORD w = k > j ? seconds(j, k) : 0;
        while (w < stopTime) {
            if (++k > to) {
                k = to;
                break;
            }
            const _MTochka* p = r->GetMTochka(k);
            w = seconds(j, k);
            if (HasFix(p) && p->speed < minSpeed) {
                minSpeed = p->speed;
                candLat = p->lat;
                candLon = p->lon;
            }
        }
        const _MTochka* p = r->GetMTochka(k);
        DWORD D = seconds(j, k);
        // No time passes between j and k, as when j is the last point, so the search ends here;
        // the speed below also needs a span above zero.
        if (D == 0)
            break;
        float dist = 0;
        if (q->lat != 0 && q->lon != 0 && p->lat != 0 && p->lon != 0)
            dist = GeoDistance(q->lat, q->lon, p->lat, p->lon);
        // km along the route, from the running totals (one measure for every window).
        float km = (float)Km(j, k);
        prevK = k;
        float V = (float)StatRatio(km, D / 3600.0);
        // The second test lets slow drift count as standing: 0.15 km in 600 s exceeds 0.1 km but
        // averages 0.9 km/h, so it is a stop if the straight distance stays within 0.2 km. That
        // distance is 0 when either end lacks a position, leaving the route km to decide.
        bool stop = D >= stopTime && V < kStopSpeed &&
                    ((dist <= kCrawlKm && km <= kCrawlKm) || (V < kSlowSpeed && dist <= kSlowKm));
        if (!stop) {
            // A stop whose remainder is shorter than one window would lose that remainder: the
            // window from its last end runs on into the drive. It ends at its last standing
            // point instead.
            if (count > 0 && Stoi[count - 1].origin == 255 && Stoi[count - 1].endIndex == j) {
                DWORD e = j;
                while (e + 1 <= to) {
                    const _MTochka* x = r->GetMTochka(e + 1);
                    if (x->speed > kStopSpeed || Km(j, e + 1) > kCrawlKm)
                        break;
                    if (HasPosition(q) && HasPosition(x) &&
                        GeoDistance(q->lat, q->lon, x->lat, x->lon) > kCrawlKm)
                        break;
                    ++e;
                }
                if (e > j) {
                    Stoi[count - 1].end = r->GetMTochka(e)->time;
                    Stoi[count - 1].endIndex = e;
                    j = e + 1;
                    continue;
                }
            }
            // Every second start is skipped after a failed window, so a stop may be found one
            // point late.
            j += 2;
            continue;
        }
        Stoianka st;
        memset(&st, 0, sizeof(st));
        st.start = q->time;
        st.end = p->time;
        st.startIndex = j;
        st.endIndex = k;
        st.lat = candLat;
        st.lon = candLon;
        st.origin = 255;
        // The first stop is measured from point 0 of the route, not from the start of the range;
        // later ones add the km since the previous stop's start.
        if (count == 0) {
            st.kmFromStart = (float)Km(0, j);
        } else {
            const Stoianka& last = Stoi[count - 1];
            if (last.endIndex == j) {
                st.kmFromStart = last.kmFromStart;
                st.kmToEnd = last.kmToEnd;
            } else {
                st.kmFromStart = last.kmFromStart + (float)Km(last.startIndex, j);
            }
        }
        st.kmToEnd = totalKm - st.kmFromStart;
        AddStoianka(&st);
        if (k <= j)
            break;
        // The next window begins on this one's last point, and that shared index makes AddStoianka
        // merge them. With a 180 s minimum and points 30 s apart, a stop over points 0 to 20 comes
        // as 0-6, 6-12 and 12-18, and the rest is added by the branch for failed windows.
        j = k;
    }

    memset(&endRecord, 0, sizeof(endRecord));
    endRecord.start = endRecord.end = r->GetMTochka(to)->time;
    endRecord.startIndex = endRecord.endIndex = to;
    // The end takes its position from the nearest fix at or before the last point; firstFix bounds
    // this walk, since a fix was found there.
    DWORD at = to;
    while (at > 0 && !HasFix(r->GetMTochka(at)))
        --at;
    if (!HasFix(r->GetMTochka(at)))
        at = n > 1 ? 1 : 0;
    endRecord.lat = r->GetMTochka(at)->lat;
    endRecord.lon = r->GetMTochka(at)->lon;
    RecordPlace(&endRecord, "Конец\n", endRecord.end);
    return (int)count;
}
