/*
 * Converts between packed stamps, separate date fields, SYSTEMTIME and display text, and does
 * calendar arithmetic, comparison and time-zone shifts on them. Stamp arithmetic such as
 * AddSeconds unpacks the stamp, computes on plain integers and packs the result again. A stamp
 * holds three bits of the year, so decoding depends on the object's year window, currentYear and
 * baseYear; conversion to local time depends on zone, which the owner has to fill in first. The
 * text methods print a local-time copy of the stamp, and ParseDate returns the fields as written,
 * without going back to UTC. The zone functions at the end shift FILETIME values by a bias in
 * minutes.
 */
#include "packedtime.h"

#include <stdio.h>
#include <string.h>

const char* const g_MonthShort[12] = {"янв", "фев", "мар", "апр", "май", "июн",
                                      "июл", "авг", "сен", "окт", "ноя", "дек"};
const char* const g_MonthFull[12] = {"январь", "февраль", "март",     "апрель",
                                     "май",    "июнь",    "июль",     "август",
                                     "сентябрь", "октябрь", "ноябрь", "декабрь"};

namespace {

const LONGLONG kMinute100ns = 600000000LL;

inline LONGLONG FileTimeValue(const FILETIME& ft)
{
    return ((LONGLONG)ft.dwHighDateTime << 32) | ft.dwLowDateTime;
}

inline FILETIME MakeFileTime(LONGLONG v)
{
    FILETIME ft;
    ft.dwLowDateTime = (DWORD)(v & 0xFFFFFFFF);
    ft.dwHighDateTime = (DWORD)((ULONGLONG)v >> 32);
    return ft;
}

inline int FloorDiv(int a, int b)  // b > 0
{
    int q = a / b;
    // C++ division rounds toward zero, while a borrow has to round down. -5 / 60 gives 0 with a
    // remainder, so the result becomes -1 and SubDateTime turns -5 seconds into 55 with one minute
    // borrowed; -60 divides evenly and stays -1.
    if ((a % b) != 0 && a < 0)
        --q;
    return q;
}

// Days counted below the 1st are made good from the month before, which becomes the date's month.
void BorrowMonth(int& d, int& mo, int& y)
{
    if (--mo < 1) {
        mo = 12;
        --y;
    }
    d += TimeFun::DaysInMonth(mo, y);
}

// A negative difference of one unit is carried into the next, larger one: how many were taken.
int TakeUnits(int& v, int unit)
{
    int taken = 0;
    while (v < 0) {
        v += unit;
        ++taken;
    }
    return taken;
}

// The date with these fields; its day of the week and milliseconds are kept as they were.
SYSTEMTIME WithFields(const SYSTEMTIME& date, int y, int mo, int d, int h, int mi, int s)
{
    SYSTEMTIME out = {(WORD)y, (WORD)mo, date.wDayOfWeek, (WORD)d,
                      (WORD)h, (WORD)mi, (WORD)s,         date.wMilliseconds};
    return out;
}

// Decimal digits at pos, up to the first other character; 0 when there are none.
int ReadNumber(const char* text, size_t len, size_t pos)
{
    int v = 0;
    for (int n = 0; pos < len && n < 9 && text[pos] >= '0' && text[pos] <= '9'; ++pos, ++n)
        v = v * 10 + (text[pos] - '0');
    return v;
}

// The first of the month names, in table order, that occurs in the text from pos; 0 for none.
int FindMonth(const char* text, size_t len, size_t pos)
{
    if (pos >= len)
        return 0;
    // The whole rest of the text is searched, not just the place at pos, and a month earlier in
    // the table wins over one that stands earlier in the text.
    for (int m = 0; m < 12; ++m)
        if (strstr(text + pos, g_MonthShort[m]))
            return m + 1;
    return 0;
}

inline int TwoDigitYear(int year)
{
    return year >= 2000 ? year - 2000 : year;
}

}  // namespace

TimeFun::TimeFun()
{
    memset(&zone, 0, sizeof(zone));
    flag = 0;
    SYSTEMTIME now;
    GetSystemTime(&now);
    SetYearWindow((WORD)(now.wYear - 2000));
    TIME_ZONE_INFORMATION local;
    daylightNow = GetTimeZoneInformation(&local) == TIME_ZONE_ID_DAYLIGHT ? 1 : 0;
}

void TimeFun::SetYearWindow(WORD yearSince2000)
{
    // Both values must change together, since WindowYear adds a stamp's year bits to baseYear and
    // tests the sum against currentYear. A year of 29 gives a base of 24.
    currentYear = yearSince2000;
    baseYear = (WORD)(currentYear - currentYear % 8);
}

int TimeFun::WindowYear(PackedTime t, int cur, int base)
{
    if (t == 0)
        return 0;
    // The three bits select one of the eight years from base, and the sum moves by 8 when it lies
    // too far from cur. With cur 25 and base 24, bits 2 give 26 and stay 2026, while bits 7 give
    // 31, which is beyond 26 and becomes 2023.
    int c = base + (int)((t >> 26) & 7);
    if (c > cur + 1)
        c -= 8;
    else if (c < cur - 4)
        c += 8;
    return c + 2000;
}

void TimeFun::UnpackTime(PackedTime t, int* year, int* month, int* day, int* hour, int* minute,
                         int* second) const
{
    if (t == 0) {
        *year = *month = *day = *hour = *minute = *second = 0;
        return;
    }
    *year = UnpackYear(t);
    *month = (int)((t >> 22) & 15);
    *day = (int)((t >> 17) & 31);
    *hour = (int)((t >> 12) & 31);
    *minute = (int)((t >> 6) & 63);
    *second = (int)(t & 63);
}

PackedTime TimeFun::PackSystemTime(const SYSTEMTIME& st)
{
    return PackTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
}

SYSTEMTIME TimeFun::UnpackToSystemTime(PackedTime t) const
{
    int y, mo, d, h, mi, s;
    UnpackTime(t, &y, &mo, &d, &h, &mi, &s);
    SYSTEMTIME st;
    st.wYear = (WORD)y;
    st.wMonth = (WORD)mo;
    st.wDayOfWeek = 0;
    st.wDay = (WORD)d;
    st.wHour = (WORD)h;
    st.wMinute = (WORD)mi;
    st.wSecond = (WORD)s;
    st.wMilliseconds = 0;
    return st;
}

// Below the year the stamp's fields from month down to second lie in descending bit order, so
// comparing the year and then the low 26 bits is comparing field by field.
signed char TimeFun::CompareTimeWindow(PackedTime a, PackedTime b, int cur, int base)
{
    if (a == 0 || b == 0)
        return a == b ? 0 : (a == 0 ? -1 : 1);
    // Full years are compared because the three bits wrap around. With cur 25, bits 7 mean 2023
    // and bits 0 mean 2024, so the raw bits would put 2023 later.
    int ya = WindowYear(a, cur, base), yb = WindowYear(b, cur, base);
    if (ya != yb)
        return ya > yb ? 1 : -1;
    PackedTime la = a & 0x03FFFFFF, lb = b & 0x03FFFFFF;
    return la == lb ? 0 : (la > lb ? 1 : -1);
}

signed char TimeFun::CompareTime(PackedTime a, PackedTime b) const
{
    return CompareTimeWindow(a, b, currentYear, baseYear);
}

bool TimeFun::IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

SYSTEMTIME TimeFun::AddTime(SYSTEMTIME date, int days, int hours, int minutes)
{
    // Carries run upward only, from minutes to hours to days to months, so the amounts must not
    // take a field below zero; SubDateTime does the borrowing.
    int mi = date.wMinute + minutes;
    int carry = 0;
    while (mi >= 60) {
        mi -= 60;
        ++carry;
    }
    int h = date.wHour + hours + carry;
    carry = 0;
    while (h > 23) {
        h -= 24;
        ++carry;
    }
    int d = date.wDay, mo = date.wMonth, y = date.wYear;
    // A day at a time, but whole runs of days inside one month at once.
    for (int left = days + carry; left > 0;) {
        int dim = DaysInMonth(mo, y);
        if (d + left <= dim) {
            d += left;
            break;
        }
        // A step leads to the 1st of the next month. 30 January 2024 plus 35 days: 2 days reach 1
        // February, 29 more reach 1 March, and the last 4 give 5 March.
        int step = dim - d + 1;
        // A day past the month's end, such as 31 April, makes the step 0; raising it to 1 lets the
        // loop finish.
        if (step < 1)
            step = 1;
        left -= step;
        d = 1;
        if (++mo > 12) {
            mo = 1;
            ++y;
        }
    }
    return WithFields(date, y, mo, d, h, mi, date.wSecond);
}

SYSTEMTIME TimeFun::SubDays(SYSTEMTIME date, int days)
{
    int d = date.wDay, mo = date.wMonth, y = date.wYear;
    if (days < d) {
        d -= days;
    } else {
        // Month lengths are added until the day exceeds the days to take off, which keeps the
        // result at 1 or more. 5 March 2023 minus 10 days: 5 + 28 = 33, then 23 February.
        while (d <= days)
            BorrowMonth(d, mo, y);
        d -= days;
    }
    return WithFields(date, y, mo, d, date.wHour, date.wMinute, date.wSecond);
}

SYSTEMTIME TimeFun::AddDateTime(SYSTEMTIME date, const DateOffset& off)
{
    date = AddTime(date, off.days, off.hours, off.minutes);
    int s = date.wSecond + off.seconds;
    int mi = date.wMinute, h = date.wHour, d = date.wDay;
    if (s >= 60) {
        mi += s / 60;
        s %= 60;
    }
    if (mi >= 60) {
        h += mi / 60;
        mi %= 60;
    }
    if (h >= 24) {
        d += h / 24;
        h %= 24;
    }
    int mo = date.wMonth + off.months, y = date.wYear;
    while (mo > 12) {
        mo -= 12;
        ++y;
    }
    y += off.years;
    return WithFields(date, y, mo, d, h, mi, s);
}

SYSTEMTIME TimeFun::SubDateTime(SYSTEMTIME date, const DateOffset& off)
{
    int s = (int)date.wSecond - off.seconds;
    // The borrow is negative when a field falls short, so it is added to the next larger one.
    // 00:00:10 minus 15 seconds gives -5, which becomes 55 with borrow -1; the minutes then become
    // 59, the hours 23, and the day drops by one.
    int borrow = FloorDiv(s, 60);
    s -= borrow * 60;
    int mi = (int)date.wMinute - off.minutes + borrow;
    borrow = FloorDiv(mi, 60);
    mi -= borrow * 60;
    int h = (int)date.wHour - off.hours + borrow;
    borrow = FloorDiv(h, 24);
    h -= borrow * 24;
    int d = (int)date.wDay - off.days + borrow;
    int mo = date.wMonth, y = date.wYear;
    while (d < 1)
        BorrowMonth(d, mo, y);
    int m = mo - off.months;
    if (m <= 0) {
        // An m of 0 means December of the year before. February minus 3 months gives -1: one year
        // is taken off and the month is 12 - 1 = 11.
        y -= (-m) / 12 + 1;
        m = 12 - ((-m) % 12);
    }
    y -= off.years;
    return WithFields(date, y, m, d, h, mi, s);
}

DateOffset TimeFun::DiffSystemTime(const SYSTEMTIME& later, const SYSTEMTIME& earlier)
{
    DateOffset r;
    int s = (int)later.wSecond - earlier.wSecond;
    // TakeUnits changes its first argument in place, so these lines must run from seconds up to
    // days, each settling the smaller field before passing on what it borrowed. later must not
    // precede earlier, or years comes out negative while the other fields stay at zero or above.
    int mi = (int)later.wMinute - earlier.wMinute - TakeUnits(s, 60);
    int h = (int)later.wHour - earlier.wHour - TakeUnits(mi, 60);
    int d = (int)later.wDay - earlier.wDay - TakeUnits(h, 24);
    int lm = later.wMonth, ly = later.wYear;
    while (d < 0)
        BorrowMonth(d, lm, ly);
    int mo = lm - earlier.wMonth;
    ly -= TakeUnits(mo, 12);
    r.days = d;
    r.hours = h;
    r.minutes = mi;
    r.months = mo;
    r.years = ly - earlier.wYear;
    r.seconds = s;
    return r;
}

bool TimeFun::DiffTime(PackedTime start, PackedTime end, int* years, int* months, int* days,
                       int* hours, int* minutes, int* seconds) const
{
    int s[6], e[6];
    UnpackTime(start, &s[0], &s[1], &s[2], &s[3], &s[4], &s[5]);
    UnpackTime(end, &e[0], &e[1], &e[2], &e[3], &e[4], &e[5]);
    for (int i = 0; i < 6; ++i) {
        if (e[i] < s[i])
            return false;
        if (e[i] > s[i])
            break;
    }
    int sec = e[5] - s[5], borrow = 0;
    if (sec < 0) {
        sec += 60;
        borrow = 1;
    }
    int mi = e[4] - s[4] - borrow;
    borrow = 0;
    if (mi < 0) {
        mi += 60;
        borrow = 1;
    }
    int h = e[3] - s[3] - borrow;
    borrow = 0;
    if (h < 0) {
        h += 24;
        borrow = 1;
    }
    int endDay = e[2] - borrow;
    int monthsTaken = 0;
    // Days are borrowed at the length of the start's month, whereas DiffSystemTime uses the months
    // before the later date. 31 January to 1 March 2023 gives 1 + 31 = 32 with one month taken, so
    // 1 month and 1 day here but 29 days there.
    int dim = DaysInMonth(s[1], s[0]);
    while (endDay < s[2]) {
        endDay += dim;
        ++monthsTaken;
    }
    int endMonth = e[1] - monthsTaken, yearsTaken = 0;
    while (endMonth < s[1]) {
        endMonth += 12;
        ++yearsTaken;
    }
    *years = e[0] - yearsTaken - s[0];
    *months = endMonth - s[1];
    *days = endDay - s[2];
    *hours = h;
    *minutes = mi;
    *seconds = sec;
    return true;
}

unsigned int TimeFun::GetSeconds2000(int year, int month, int day, int hour, int minute,
                                     int second)
{
    if (year < 2000)
        year = 2000;
    // Adding 3 before the division counts the leap days of the years already past: 2000 gives 0,
    // 2001 gives 1 and 2005 gives 2.
    unsigned int days = (unsigned int)(year - 2000) * 365u + (unsigned int)(year - 2000 + 3) / 4u;
    for (int m = 1; m < month && m <= 12; ++m)
        days += (unsigned int)DaysInMonth(m, year);
    // A stamp's month field has four bits and can hold 13 to 15. The loop covers twelve months,
    // and each month above 13 adds 31 days.
    if (month > 13)
        days += 31u * (unsigned int)(month - 13);
    // The day is added without taking 1 off, so midnight on 1 January 2000 gives 86400. The offset
    // cancels when DiffSeconds subtracts two results.
    days += (unsigned int)day;
    return ((days * 24u + (unsigned int)hour) * 60u + (unsigned int)minute) * 60u +
           (unsigned int)second;
}

unsigned int TimeFun::DiffSeconds(PackedTime a, PackedTime b) const
{
    int y, mo, d, h, mi, s;
    UnpackTime(a, &y, &mo, &d, &h, &mi, &s);
    unsigned int sa = GetSeconds2000(y, mo, d, h, mi, s);
    UnpackTime(b, &y, &mo, &d, &h, &mi, &s);
    unsigned int sb = GetSeconds2000(y, mo, d, h, mi, s);
    return sa > sb ? sa - sb : sb - sa;
}

// The same result as stepping one second at a time, with whole minutes, hours and days (and
// runs of days within a month) taken at once.
PackedTime TimeFun::AddSeconds(PackedTime t, int n) const
{
    if (n < 0)
        return t;
    int y, mo, d, h, mi, s;
    UnpackTime(t, &y, &mo, &d, &h, &mi, &s);
    if (n > 0) {
        // A field masked in beyond its range wraps to 0 on its first step, as 59 would.
        long long v = (s > 59 ? 59 : s) + (long long)n;
        s = (int)(v % 60);
        long long carry = v / 60;
        if (carry) {
            v = (mi > 59 ? 59 : mi) + carry;
            mi = (int)(v % 60);
            carry = v / 60;
        }
        if (carry) {
            v = (h > 23 ? 23 : h) + carry;
            h = (int)(v % 24);
            carry = v / 24;
        }
        long long carryDay = carry;
        for (long long left = carryDay; left > 0;) {
            int dim = DaysInMonth(mo, y);
            if (d + left <= dim) {
                d += (int)left;
                break;
            }
            long long step = dim - d + 1;
            if (step < 1)
                step = 1;
            left -= step;
            d = 1;
            if (++mo > 12) {
                mo = 1;
                ++y;
            }
        }
    }
    // Packing keeps the year's low three bits, so a sum beyond the window reads back as another
    // year: with currentYear 25, a result in 2027 decodes as 2019.
    return PackTime(y, mo, d, h, mi, s);
}

PackedTime TimeFun::SubSeconds(PackedTime t, int n) const
{
    DateOffset off = {0, 0, 0, 0, 0, n};
    return PackSystemTime(SubDateTime(UnpackToSystemTime(t), off));
}

void TimeFun::UtcToLocal(PackedTime& t) const
{
    if (t == 0)
        return;
    SYSTEMTIME utc = UnpackToSystemTime(t), local;
    TIME_ZONE_INFORMATION z = zone;
    // The class's own conversion runs only when the platform call fails. If both fail, t keeps its
    // UTC value.
    if (!SystemTimeToTzSpecificLocalTime(&z, &utc, &local) &&
        !TzSystemTimeToLocalTime(zone, utc, &local))
        return;
    t = PackSystemTime(local);
}

void TimeFun::LocalToUtc(PackedTime& t) const
{
    if (t == 0)
        return;
    SYSTEMTIME local = UnpackToSystemTime(t), utc;
    // Passing the object's zone keeps the system's zone out of the result. A date the calendar
    // lacks, such as 31 February, fails here and leaves t unchanged.
    if (!TzLocalTimeToSystemTime(&zone, local, &utc))
        return;
    t = PackSystemTime(utc);
}

void TimeFun::TimeToText(char* text, PackedTime t, BOOL flagFull) const
{
    PackedTime lt = t;
    UtcToLocal(lt);
    int y, mo, d, h, mi, s;
    UnpackTime(lt, &y, &mo, &d, &h, &mi, &s);
    if (flagFull)
        snprintf(text, TIMETEXT_SIZE, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
    else
        snprintf(text, TIMETEXT_SIZE, "%02d.%02d.%02d \n%02d:%02d:%02d", d, mo, TwoDigitYear(y), h,
                 mi, s);
}

void TimeFun::TimeToTextMon(char* text, PackedTime t, BOOL flagTimeFirst) const
{
    PackedTime lt = t;
    UtcToLocal(lt);
    int y, mo, d, h, mi, s;
    UnpackTime(lt, &y, &mo, &d, &h, &mi, &s);
    // The month field can also hold 0 or 13 to 15, which would index outside the table.
    const char* name = (mo >= 1 && mo <= 12) ? g_MonthShort[mo - 1] : "00";
    if (flagTimeFirst)
        snprintf(text, TIMETEXT_SIZE, "%02d:%02d:%02d  %02d-%s-%02d", h, mi, s, d, name,
                 TwoDigitYear(y));
    else
        snprintf(text, TIMETEXT_SIZE, "%02d-%s-%02d %02d:%02d:%02d", d, name, TwoDigitYear(y), h,
                 mi, s);
}

void TimeFun::ShortDateText(char* text, PackedTime t) const
{
    if (!text)
        return;
    text[0] = 0;
    if (!IsTimeSet(t))
        return;
    PackedTime lt = t;
    UtcToLocal(lt);
    int y, mo, d, h, mi, s;
    UnpackTime(lt, &y, &mo, &d, &h, &mi, &s);
    const char* name = (mo >= 1 && mo <= 12) ? g_MonthShort[mo - 1] : "00";
    snprintf(text, 11, "%02d-%s-%02d", d, name, TwoDigitYear(y));
}

SYSTEMTIME TimeFun::ParseDate(const char* text, int kind)
{
    SYSTEMTIME st;
    memset(&st, 0, sizeof(st));
    if (!text)
        return st;
    size_t len = strlen(text);
    // Kinds 1 and 2 read the time first, kind 3 the numeric layout that starts with the year, and
    // other values the date first with a month name. Offsets are fixed, and neither separators nor
    // ranges are checked; numbers missing from a short text read as 0.
    switch (kind) {
    case 1:
    case 2: {
        st.wHour = (WORD)ReadNumber(text, len, 0);
        st.wMinute = (WORD)ReadNumber(text, len, 3);
        st.wSecond = (WORD)ReadNumber(text, len, 6);
        size_t p = 10;
        // Kind 1 accepts one or two blanks after the time, so the date starts at 9 or 10. From
        // there the month name is sought 3 characters on and the year is read 7 on.
        if (kind == 1) {
            p = 9;
            if (p < len && text[p] == ' ')
                ++p;
        }
        st.wDay = (WORD)ReadNumber(text, len, p);
        st.wMonth = (WORD)FindMonth(text, len, p + 3);
        st.wYear = (WORD)(ReadNumber(text, len, p + 7) + 2000);
        break;
    }
    case 3:
        st.wYear = (WORD)ReadNumber(text, len, 0);
        st.wMonth = (WORD)ReadNumber(text, len, 5);
        st.wDay = (WORD)ReadNumber(text, len, 8);
        st.wHour = (WORD)ReadNumber(text, len, 11);
        st.wMinute = (WORD)ReadNumber(text, len, 14);
        st.wSecond = (WORD)ReadNumber(text, len, 17);
        break;
    default:
        st.wDay = (WORD)ReadNumber(text, len, 0);
        st.wMonth = (WORD)FindMonth(text, len, 3);
        st.wYear = (WORD)(ReadNumber(text, len, 7) + 2000);
        st.wHour = (WORD)ReadNumber(text, len, 10);
        st.wMinute = (WORD)ReadNumber(text, len, 13);
        st.wSecond = (WORD)ReadNumber(text, len, 16);
        break;
    }
    return st;
}

int TimeFun::CompareTransitionDate(const SYSTEMTIME& date, const SYSTEMTIME& rule)
{
    if (date.wMonth < rule.wMonth)
        return -1;
    if (date.wMonth > rule.wMonth)
        return 1;
    int limitDay;
    if (rule.wYear == 0) {
        // Week n of the month names a weekday; week 5 is the last such weekday.
        int first = (6 + rule.wDayOfWeek - date.wDayOfWeek + date.wDay) % 7 + 1;
        // first is the day on which the rule's weekday first falls, worked out from date's own
        // weekday, so wDayOfWeek must be correct; the 6 keeps the sum from going negative. Friday
        // 28 March 2025 with a Sunday rule gives 29 % 7 + 1 = 2, and week 5 is then day 30.
        limitDay = first + 7 * (rule.wDay - 1);
        int len = date.wMonth == 2 ? (IsLeapYear(date.wYear) ? 29 : 28)
                                   : DaysInMonth(date.wMonth, date.wYear);
        // One week back is enough, as first is at most 7. In October 2025 the first Sunday is the
        // 5th; 5 + 28 = 33 passes 31, so the limit is 26.
        if (limitDay > len)
            limitDay -= 7;
    } else {
        limitDay = rule.wDay;
    }
    long long limit = (((long long)limitDay * 24 + rule.wHour) * 60 + rule.wMinute) * 60;
    long long at = (((long long)date.wDay * 24 + date.wHour) * 60 + date.wMinute) * 60 + date.wSecond;
    return at > limit ? 1 : (at == limit ? 0 : -1);
}

int TimeFun::GetTimeZoneIdForTime(const FILETIME& moment, const TIME_ZONE_INFORMATION& z,
                                  BOOL isLocal)
{
    if (z.DaylightDate.wMonth == 0)
        return 0;
    if (z.StandardDate.wMonth == 0 ||
        (z.StandardDate.wYear == 0 &&
         (z.StandardDate.wDay < 1 || z.StandardDate.wDay > 5 || z.DaylightDate.wDay < 1 ||
          z.DaylightDate.wDay > 5))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    LONGLONG v = FileTimeValue(moment);
    // The change to standard time is stated on the daylight clock, so a UTC moment is moved to
    // that clock first. With Bias -60 and DaylightBias -60, 01:00 UTC becomes 03:00.
    if (!isLocal)
        v -= (LONGLONG)(z.Bias + z.DaylightBias) * kMinute100ns;
    FILETIME ft = MakeFileTime(v);
    SYSTEMTIME st;
    if (!FileTimeToSystemTime(&ft, &st))
        return -1;
    // A local moment is tested as it reads, so the hour repeated when clocks go back counts as
    // daylight time: 02:30 is before a change at 03:00.
    bool beforeStandard = CompareTransitionDate(st, z.StandardDate) < 0;
    if (!isLocal) {
        // The change to daylight time is stated on the standard clock. v already includes the
        // daylight bias, so just the difference is applied; with StandardBias 0, 03:00 from the
        // example above becomes 02:00.
        v -= (LONGLONG)(z.StandardBias - z.DaylightBias) * kMinute100ns;
        ft = MakeFileTime(v);
        if (!FileTimeToSystemTime(&ft, &st))
            return -1;
    }
    bool afterDaylight = CompareTransitionDate(st, z.DaylightDate) >= 0;
    bool daylight;
    // When daylight time starts and ends within one year, both tests must hold. When it runs over
    // the new year, say October to April, either one is enough: January is before April though not
    // after October.
    if (z.DaylightDate.wMonth < z.StandardDate.wMonth)
        daylight = beforeStandard && afterDaylight;
    else
        daylight = beforeStandard || afterDaylight;
    return daylight ? 2 : 1;
}

bool TimeFun::GetTimeZoneBias(BOOL isLocal, const TIME_ZONE_INFORMATION& z,
                              const FILETIME& moment, LONG* bias)
{
    int id = GetTimeZoneIdForTime(moment, z, isLocal);
    if (id < 0)
        return false;
    // The bias is in minutes and satisfies UTC = local + bias, hence the opposite signs in the two
    // conversions below. Id 0 leaves the zone's plain Bias.
    LONG b = z.Bias;
    if (id == 2)
        b += z.DaylightBias;
    else if (id == 1)
        b += z.StandardBias;
    *bias = b;
    return true;
}

bool TimeFun::TzLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* zoneIn,
                                      const SYSTEMTIME& local, SYSTEMTIME* utc)
{
    TIME_ZONE_INFORMATION z;
    if (zoneIn)
        z = *zoneIn;
    else if (GetTimeZoneInformation(&z) == TIME_ZONE_ID_INVALID)
        return false;
    FILETIME ft;
    if (!SystemTimeToFileTime(&local, &ft))
        return false;
    LONG bias;
    if (!GetTimeZoneBias(TRUE, z, ft, &bias))
        return false;
    FILETIME out = MakeFileTime(FileTimeValue(ft) + (LONGLONG)bias * kMinute100ns);
    return FileTimeToSystemTime(&out, utc) != FALSE;
}

bool TimeFun::TzSystemTimeToLocalTime(const TIME_ZONE_INFORMATION& z, const SYSTEMTIME& utc,
                                      SYSTEMTIME* local)
{
    FILETIME ft;
    if (!SystemTimeToFileTime(&utc, &ft))
        return false;
    LONG bias;
    if (!GetTimeZoneBias(FALSE, z, ft, &bias))
        return false;
    FILETIME out = MakeFileTime(FileTimeValue(ft) - (LONGLONG)bias * kMinute100ns);
    return FileTimeToSystemTime(&out, local) != FALSE;
}
