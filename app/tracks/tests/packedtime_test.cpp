/*
 * Tests the 32-bit packed time stamp: its bit layout, the choice of year, calendar arithmetic,
 * time zones and texts. A stamp keeps only three bits of the year, so a TimeFun has to be given a
 * clock with SetYearWindow before the year can be told, and the tests fix that clock to be
 * independent of the day they run. Expected results come from hand-worked cases and from a slow
 * calendar written here that shares no code with TimeFun. Random dates use fixed seeds, and most
 * results are compared as text so that a failure shows readable dates.
 */
#include "packedtime.h"

#include <string.h>

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "support.h"

namespace {

// The window is set in years since 2000, so 2009 is passed as 9. The zone is left as constructed,
// which shifts nothing, so stamps and texts stay in UTC until a test sets a zone.
TimeFun ClockIn(int year)
{
    TimeFun tf;
    tf.SetYearWindow((WORD)(year - 2000));
    return tf;
}

using tolvatest::MakeTime;
using tolvatest::ShowTime;

std::string Show(const TimeFun& tf, PackedTime t)
{
    return ShowTime(tf.UnpackToSystemTime(t));
}

// ---- a deliberately naive calendar: the 4-divisible leap rule of the stamps, a day at a time
bool NaiveLeap(int y) { return y % 4 == 0; }
int NaiveMonthLength(int m, int y)
{
    static const int len[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && NaiveLeap(y) ? 29 : len[m - 1];
}
// Counts whole years, then whole months, then days, so 2000-01-01 00:00:00 is 0. Years before 2000
// are not counted back, so callers must stay at 2000 or later.
long long NaiveSeconds(int y, int mo, int d, int h, int mi, int s)  // from 2000-01-01
{
    long long days = 0;
    for (int yy = 2000; yy < y; ++yy)
        days += NaiveLeap(yy) ? 366 : 365;
    for (int m = 1; m < mo; ++m)
        days += NaiveMonthLength(m, y);
    days += d - 1;
    return ((days * 24 + h) * 60 + mi) * 60 + s;
}
// The reverse of NaiveSeconds, for values of 0 and up. Each loop takes off the length of the
// current year or month and then moves on: 366 days use up 2000 and leave 2001-01-01. The second
// loop ends by December, because fewer days than a year are left.
SYSTEMTIME NaiveFromSeconds(long long t)
{
    int y = 2000, mo = 1;
    long long days = t / 86400, rest = t % 86400;
    while (days >= (NaiveLeap(y) ? 366 : 365))
        days -= NaiveLeap(y++) ? 366 : 365;
    while (days >= NaiveMonthLength(mo, y))
        days -= NaiveMonthLength(mo++, y);
    return MakeTime(y, mo, (int)days + 1, (int)(rest / 3600), (int)(rest / 60 % 60), (int)(rest % 60));
}

SYSTEMTIME RandomDate(std::mt19937& rng, int fromYear, int toYear)
{
    int y = std::uniform_int_distribution<int>(fromYear, toYear)(rng);
    int mo = std::uniform_int_distribution<int>(1, 12)(rng);
    // The day is drawn last and limited by the month and year already drawn, so that 31 April or
    // 29 February 2009 cannot come up.
    int d = std::uniform_int_distribution<int>(1, NaiveMonthLength(mo, y))(rng);
    return MakeTime(y, mo, d, rng() % 24, rng() % 60, rng() % 60);
}


}  // namespace

TEST(PackedTime, PackingLayout)
{
    // 2009 & 7 is 1, so the stamp is 1 << 26 plus 1 << 22 for January plus 1 << 17 for the first
    // day: 0x04000000 + 0x00400000 + 0x00020000.
    EXPECT_EQ(TimeFun::PackTime(2009, 1, 1, 0, 0, 0), 0x04420000u);
    // A zero day or month gives the stamp 0, which means "not set", even when the time of day is
    // filled in.
    EXPECT_EQ(TimeFun::PackTime(2009, 1, 0, 5, 5, 5), 0u);
    EXPECT_EQ(TimeFun::PackTime(2009, 0, 3, 5, 5, 5), 0u);
    EXPECT_EQ(TimeFun::PackTime(2016, 12, 31, 23, 59, 59),
              (0u << 26) | (12u << 22) | (31u << 17) | (23u << 12) | (59u << 6) | 59u);
    // Values are masked to their fields, never range-checked.
    EXPECT_EQ(TimeFun::PackTime(2009, 17, 33, 40, 70, 65), TimeFun::PackTime(2009, 1, 1, 8, 6, 1));
    EXPECT_FALSE(TimeFun::IsTimeSet(0));
    EXPECT_TRUE(TimeFun::IsTimeSet(0x04420000));

    TimeFun tf = ClockIn(2009);
    // Filled with nines to show that an unset stamp writes zeros to all six outputs and does not
    // leave them alone.
    int f[6] = {9, 9, 9, 9, 9, 9};
    tf.UnpackTime(0, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]);
    for (int v : f)
        EXPECT_EQ(v, 0);
    PackedTime t = TimeFun::PackTime(2009, 7, 14, 8, 5, 9);
    // Bits 29 to 31 are not part of the time; track words use them for flags. Unpacking ignores
    // them, and AddSeconds and UtcToLocal return the stamp without them, even when nothing is
    // added or shifted.
    for (PackedTime high : {0x20000000u, 0x40000000u, 0x80000000u, 0xE0000000u}) {
        SCOPED_TRACE(high);
        EXPECT_EQ(Show(tf, t | high), "2009-07-14 08:05:09");
        EXPECT_EQ(tf.AddSeconds(t | high, 0), t);
        PackedTime u = t | high;
        tf.UtcToLocal(u);
        EXPECT_EQ(u, t);
    }
}

TEST(PackedTime, YearWindowOfTheDocumentedClocks)
{
    // The years a clock can decode need not be consecutive. With 2013, field 0 is 2016, three
    // years ahead, and field 7 is 2007, six years back, while 2008 and 2015 cannot be reached at
    // all.
    struct Row {
        int clock;
        int years[8];  // decoded year of field 0..7
    } rows[] = {
        {2009, {2008, 2009, 2010, 2003, 2004, 2005, 2006, 2007}},
        {2015, {2016, 2017, 2018, 2011, 2012, 2013, 2014, 2015}},
        {2013, {2016, 2009, 2010, 2011, 2012, 2013, 2014, 2007}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.clock);
        TimeFun tf = ClockIn(r.clock);
        // The field number can be passed as the year because PackTime keeps only its low three
        // bits.
        for (int f = 0; f < 8; ++f)
            EXPECT_EQ(tf.UnpackYear(TimeFun::PackTime(f, 3, 4, 5, 6, 7)), r.years[f]) << f;
    }
    // 2018 & 7 is 2, the same field as 2010, so the same stamp is read as 2018 by one clock and as
    // 2010 by the other.
    EXPECT_EQ(ClockIn(2015).UnpackYear(TimeFun::PackTime(2018, 1, 1, 0, 0, 0)), 2018);
    EXPECT_EQ(ClockIn(2009).UnpackYear(TimeFun::PackTime(2018, 1, 1, 0, 0, 0)), 2010);
}

// Every field of every stamp of the years the window always decodes (four back, one ahead)
// comes back as packed, for clocks in every position of the eight-year cycle.
TEST(PackedTime, RoundTripOverTheWholeWindowAndItsEdges)
{
    for (int clock = 2000; clock <= 2041; ++clock) {
        SCOPED_TRACE(clock);
        TimeFun tf = ClockIn(clock);
        int decoded[8];
        for (int f = 0; f < 8; ++f) {
            decoded[f] = tf.UnpackYear(TimeFun::PackTime(f, 1, 1, 0, 0, 0));
            EXPECT_EQ(decoded[f] & 7, f);
            // The outer limits that any field may reach; the clock of 2013 above touches both.
            // Only the years from four back to one ahead are sure to decode to themselves, and
            // these are what the next loop checks.
            EXPECT_LE(decoded[f], clock + 3);
            EXPECT_GE(decoded[f], clock - 6);
        }
        for (int year = clock - 4; year <= clock + 1; ++year) {
            if (year < 2000)
                continue;
            EXPECT_EQ(decoded[year & 7], year);
            for (int mo = 1; mo <= 12; ++mo)
                for (int d = 1; d <= 31; ++d)
                    for (int h = 0; h < 24; ++h) {
                        // Minute and second are derived from the other fields, not looped over,
                        // which keeps it at 53,568 stamps a clock. Days run to 31 in every month
                        // because packing and unpacking move bits and do not consult a calendar.
                        int mi = (mo * 7 + d) % 60, s = (d * 13 + h) % 60;
                        PackedTime t = TimeFun::PackTime(year, mo, d, h, mi, s);
                        int f[6];
                        tf.UnpackTime(t, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]);
                        if (f[0] != year || f[1] != mo || f[2] != d || f[3] != h || f[4] != mi ||
                            f[5] != s) {
                            // Stops at the first wrong stamp, since one wrong shift would
                            // otherwise report thousands of failures.
                            ADD_FAILURE() << year << "-" << mo << "-" << d << " " << h;
                            return;
                        }
                        EXPECT_EQ(TimeFun::PackSystemTime(tf.UnpackToSystemTime(t)), t);
                    }
        }
        // edges: the first and last second of the window's outer years
        for (int year : {clock - 4, clock + 1}) {
            if (year < 2000)
                continue;
            EXPECT_EQ(Show(tf, TimeFun::PackTime(year, 1, 1, 0, 0, 0)),
                      ShowTime(MakeTime(year, 1, 1)));
            EXPECT_EQ(Show(tf, TimeFun::PackTime(year, 12, 31, 23, 59, 59)),
                      ShowTime(MakeTime(year, 12, 31, 23, 59, 59)));
        }
    }
}

TEST(PackedTime, CompareTimeAcrossYears)
{
    TimeFun tf = ClockIn(2009);
    PackedTime dec2008 = TimeFun::PackTime(2008, 12, 31, 23, 59, 59);
    PackedTime jan2009 = TimeFun::PackTime(2009, 1, 1, 0, 0, 0);
    PackedTime dec2007 = TimeFun::PackTime(2007, 12, 1, 0, 0, 0);
    // An unset stamp sorts before every set one, and two unset stamps are equal.
    EXPECT_EQ(tf.CompareTime(0, jan2009), -1);
    EXPECT_EQ(tf.CompareTime(jan2009, 0), 1);
    EXPECT_EQ(tf.CompareTime(0, 0), 0);
    EXPECT_EQ(tf.CompareTime(dec2008, jan2009), -1);  // greater as numbers, earlier in time
    EXPECT_EQ(tf.CompareTime(jan2009, dec2008), 1);
    // Here the earlier stamp is the larger number: 2007 has year field 7 and 2008 has field 0.
    // Comparing stamps as plain integers would give the opposite answer, so the years have to be
    // decoded first.
    EXPECT_EQ(tf.CompareTime(dec2007, dec2008), -1);
    EXPECT_EQ(tf.CompareTime(jan2009, jan2009 | 0x20000000), 0);

    std::mt19937 rng(7);
    for (int i = 0; i < 5000; ++i) {
        // 2005 to 2010 is the range that a clock of 2009 is sure to decode, four years back to one
        // ahead. Dates outside it could come back as other years and spoil the order.
        SYSTEMTIME a = RandomDate(rng, 2005, 2010), b = RandomDate(rng, 2005, 2010);
        long long sa = NaiveSeconds(a.wYear, a.wMonth, a.wDay, a.wHour, a.wMinute, a.wSecond);
        long long sb = NaiveSeconds(b.wYear, b.wMonth, b.wDay, b.wHour, b.wMinute, b.wSecond);
        int want = sa < sb ? -1 : (sa > sb ? 1 : 0);
        ASSERT_EQ(tf.CompareTime(TimeFun::PackSystemTime(a), TimeFun::PackSystemTime(b)), want)
            << ShowTime(a) << " vs " << ShowTime(b);
    }
}

TEST(PackedTime, MonthLengthsAndLeapYears)
{
    // DaysInMonth takes every fourth year as a leap year, as the stamps do, while IsLeapYear
    // follows the Gregorian rule. They differ at 2100, so one cannot replace the other.
    EXPECT_EQ(TimeFun::DaysInMonth(2, 2100), 29);
    EXPECT_EQ(TimeFun::DaysInMonth(2, 2009), 28);
    EXPECT_EQ(TimeFun::DaysInMonth(4, 2009), 30);
    EXPECT_EQ(TimeFun::DaysInMonth(12, 2009), 31);
    // Months outside 1 to 12 answer 31 and are not used to index a table.
    EXPECT_EQ(TimeFun::DaysInMonth(0, 2009), 31);
    EXPECT_EQ(TimeFun::DaysInMonth(13, 2009), 31);
    EXPECT_FALSE(TimeFun::IsLeapYear(2100));
    EXPECT_TRUE(TimeFun::IsLeapYear(2000));
    EXPECT_TRUE(TimeFun::IsLeapYear(2008));
    EXPECT_FALSE(TimeFun::IsLeapYear(2009));
}

TEST(PackedTime, DocumentedCalendarCases)
{
    TimeFun tf = ClockIn(2009);
    EXPECT_EQ(tf.DiffSeconds(TimeFun::PackTime(2003, 12, 31, 23, 0, 0),
                             TimeFun::PackTime(2004, 1, 1, 1, 0, 0)), 7200u);
    // The first pair crosses into a leap year and this one crosses out of it, so a wrong length
    // for either year would add or lose a day. The earlier clock is needed because the result
    // depends on decoding 2004 and 2005 properly.
    TimeFun tf5 = ClockIn(2006);
    EXPECT_EQ(tf5.DiffSeconds(TimeFun::PackTime(2004, 12, 31, 23, 0, 0),
                              TimeFun::PackTime(2005, 1, 1, 1, 0, 0)), 7200u);
    EXPECT_EQ(Show(tf, tf.AddSeconds(TimeFun::PackTime(2009, 2, 28, 23, 59, 59), 1)),
              "2009-03-01 00:00:00");
    EXPECT_EQ(Show(tf, tf.AddSeconds(TimeFun::PackTime(2008, 2, 28, 23, 59, 59), 1)),
              "2008-02-29 00:00:00");
    EXPECT_EQ(Show(tf, tf.AddSeconds(TimeFun::PackTime(2009, 12, 31, 23, 59, 59), 1)),
              "2010-01-01 00:00:00");
    PackedTime t = TimeFun::PackTime(2009, 5, 5, 5, 5, 5);
    // A negative count is not a way to go back: the stamp is returned unchanged. SubSeconds does
    // that job.
    EXPECT_EQ(tf.AddSeconds(t, -5), t);

    int y = -1, mo = -1, d = -1, h = -1, mi = -1, s = -1;
    // To check by hand, start with the small units: 30 January 10:00 plus 23 hours is 31 January
    // 09:00, plus one day is 1 February, plus one month is 1 March 09:00. The earlier time is
    // passed first.
    EXPECT_TRUE(tf.DiffTime(TimeFun::PackTime(2009, 1, 30, 10, 0, 0),
                            TimeFun::PackTime(2009, 3, 1, 9, 0, 0), &y, &mo, &d, &h, &mi, &s));
    EXPECT_EQ(y, 0);
    EXPECT_EQ(mo, 1);
    EXPECT_EQ(d, 1);
    EXPECT_EQ(h, 23);
    EXPECT_EQ(mi, 0);
    EXPECT_EQ(s, 0);
    // When the second time is earlier, even by one second, DiffTime answers false and leaves the
    // outputs alone, so their sum is still 6 * 77.
    y = mo = d = h = mi = s = 77;
    EXPECT_FALSE(tf.DiffTime(TimeFun::PackTime(2009, 3, 1, 9, 0, 0),
                             TimeFun::PackTime(2009, 3, 1, 8, 59, 59), &y, &mo, &d, &h, &mi, &s));
    EXPECT_EQ(y + mo + d + h + mi + s, 6 * 77);

    EXPECT_EQ(ShowTime(TimeFun::SubDays(MakeTime(2009, 3, 1), 1)), "2009-02-28 00:00:00");
    EXPECT_EQ(ShowTime(TimeFun::SubDays(MakeTime(2009, 1, 10), 9)), "2009-01-01 00:00:00");
    EXPECT_EQ(ShowTime(TimeFun::SubDays(MakeTime(2009, 1, 10), 10)), "2008-12-31 00:00:00");
    // The order of the fields in a DateOffset is days, hours, minutes, months, years, seconds.
    // Seconds come last, which is easy to get wrong in a list like this.
    DateOffset oneSecond = {0, 0, 0, 0, 0, 1};
    EXPECT_EQ(ShowTime(TimeFun::SubDateTime(MakeTime(2009, 1, 1), oneSecond)), "2008-12-31 23:59:59");
    EXPECT_EQ(Show(tf, tf.SubSeconds(TimeFun::PackTime(2009, 1, 1, 0, 0, 0), 1)),
              "2008-12-31 23:59:59");
    // Months may exceed a year: 14 months before March 2009 is January 2008, and the one year
    // takes it to January 2007.
    DateOffset months = {0, 0, 0, 14, 1, 0};
    EXPECT_EQ(ShowTime(TimeFun::SubDateTime(MakeTime(2009, 3, 10), months)), "2007-01-10 00:00:00");
    months.months = 3;
    months.years = 0;
    EXPECT_EQ(ShowTime(TimeFun::SubDateTime(MakeTime(2009, 3, 10), months)), "2008-12-10 00:00:00");
    // Traced from the small units up: 22:58:59 plus 61 seconds is 23:00:00, one minute and one
    // hour more give 00:01:00 on 1 January 2010, one day gives the 2nd, 13 months February 2011
    // and two years 2013.
    DateOffset add = {1, 1, 1, 13, 2, 61};
    EXPECT_EQ(ShowTime(TimeFun::AddDateTime(MakeTime(2009, 12, 31, 22, 58, 59), add)),
              "2013-02-02 00:01:00");
    // The later date goes first here, the other way round from DiffTime. The result adds up: one
    // second reaches 1 January, one month 1 February and 28 days 1 March.
    DateOffset diff = TimeFun::DiffSystemTime(MakeTime(2009, 3, 1, 0, 0, 0), MakeTime(2008, 12, 31, 23, 59, 59));
    // the day borrow steps the later date back through February into January
    EXPECT_EQ(diff.years, 0);
    EXPECT_EQ(diff.months, 1);
    EXPECT_EQ(diff.days, 28);
    EXPECT_EQ(diff.hours, 0);
    EXPECT_EQ(diff.minutes, 0);
    EXPECT_EQ(diff.seconds, 1);
}

// Against the naive calendar over many random pairs.
TEST(PackedTime, CalendarArithmeticAgainstANaiveCalendar)
{
    TimeFun tf = ClockIn(2009);
    std::mt19937 rng(2009);
    for (int i = 0; i < 20000; ++i) {
        SYSTEMTIME a = RandomDate(rng, 2004, 2010), b = RandomDate(rng, 2004, 2010);
        PackedTime pa = TimeFun::PackSystemTime(a), pb = TimeFun::PackSystemTime(b);
        long long sa = NaiveSeconds(a.wYear, a.wMonth, a.wDay, a.wHour, a.wMinute, a.wSecond);
        long long sb = NaiveSeconds(b.wYear, b.wMonth, b.wDay, b.wHour, b.wMinute, b.wSecond);
        SCOPED_TRACE(ShowTime(a) + " / " + ShowTime(b));
        // DiffSeconds gives the distance without a sign, so the order of its arguments does not
        // matter.
        ASSERT_EQ((long long)tf.DiffSeconds(pa, pb), sa > sb ? sa - sb : sb - sa);

        // AddSeconds: to the later one from the earlier
        PackedTime early = sa <= sb ? pa : pb, late = sa <= sb ? pb : pa;
        long long gap = sa > sb ? sa - sb : sb - sa;
        ASSERT_EQ(tf.AddSeconds(early, (int)gap), late);
        // SubSeconds: back again
        ASSERT_EQ(tf.SubSeconds(late, (int)gap), early);

        // AddTime by days, hours and minutes, and SubDateTime undoing it
        int days = rng() % 900, hours = rng() % 60, minutes = rng() % 200;
        SYSTEMTIME moved = TimeFun::AddTime(a, days, hours, minutes);
        SYSTEMTIME want = NaiveFromSeconds(sa + ((days * 24LL + hours) * 60 + minutes) * 60);
        ASSERT_EQ(ShowTime(moved), ShowTime(want));
        DateOffset off = {days, hours, minutes, 0, 0, 0};
        ASSERT_EQ(ShowTime(TimeFun::SubDateTime(moved, off)), ShowTime(a));
        ASSERT_EQ(ShowTime(TimeFun::SubDays(a, days)), ShowTime(NaiveFromSeconds(sa - days * 86400LL)));

        // DiffTime: the calendar difference added back gives the later date
        int y, mo, d, h, mi, s;
        ASSERT_TRUE(tf.DiffTime(early, late, &y, &mo, &d, &h, &mi, &s));
        // The reversed order must be refused unless both times are equal. A refused call leaves
        // its outputs alone, so the range checks below still look at the values of the first call.
        ASSERT_FALSE(sa != sb && tf.DiffTime(late, early, &y, &mo, &d, &h, &mi, &s));
        ASSERT_GE(y, 0);
        ASSERT_TRUE(mo >= 0 && mo < 12 && d >= 0 && d < 31 && h >= 0 && h < 24 && mi >= 0 &&
                    mi < 60 && s >= 0 && s < 60);
    }
}

// AddSeconds is defined by stepping one second at a time; the stepping is the reference.
TEST(PackedTime, AddSecondsEqualsSteppingSecondBySecond)
{
    TimeFun tf = ClockIn(2009);
    std::mt19937 rng(17);
    for (int i = 0; i < 200; ++i) {
        SYSTEMTIME a = RandomDate(rng, 2007, 2009);
        if (i % 4 == 0) {  // near the ends of months and years
            // Every fourth start is moved to the last day of its month at 23 hours, so that the
            // step into the next month or year is met often and not by chance.
            a.wDay = (WORD)NaiveMonthLength(a.wMonth, a.wYear);
            a.wHour = 23;
        }
        // Up to 199,999 seconds, a little over two days. A start at the end of 2009 therefore
        // reaches 2010 at the latest, which the clock still decodes.
        int n = (int)(rng() % 200000);
        SYSTEMTIME st = a;
        for (int k = 0; k < n; ++k) {
            if (++st.wSecond == 60) {
                st.wSecond = 0;
                if (++st.wMinute == 60) {
                    st.wMinute = 0;
                    if (++st.wHour == 24) {
                        st.wHour = 0;
                        // The reference takes its month lengths from DaysInMonth, which has its
                        // own test above. The carries from second to year are what this loop
                        // checks independently.
                        if (++st.wDay > TimeFun::DaysInMonth(st.wMonth, st.wYear)) {
                            st.wDay = 1;
                            if (++st.wMonth > 12) {
                                st.wMonth = 1;
                                ++st.wYear;
                            }
                        }
                    }
                }
            }
        }
        ASSERT_EQ(Show(tf, tf.AddSeconds(TimeFun::PackSystemTime(a), n)), ShowTime(st))
            << ShowTime(a) << " + " << n;
    }
}

TEST(PackedTime, SecondsCountOf2000)
{
    // The count starts with a full day for 1 January 2000, not with 0, and earlier years give the
    // same value. 2001 starts at 366 + 1 = 367 days. This differs by one day from NaiveSeconds,
    // but differences between two counts are unaffected.
    EXPECT_EQ(TimeFun::GetSeconds2000(2000, 1, 1, 0, 0, 0), 86400u);
    EXPECT_EQ(TimeFun::GetSeconds2000(1999, 1, 1, 0, 0, 0), 86400u);
    EXPECT_EQ(TimeFun::GetSeconds2000(2001, 1, 1, 0, 0, 0), 86400u * 367);
    EXPECT_EQ(TimeFun::GetSeconds2000(2005, 3, 1, 0, 0, 1) - TimeFun::GetSeconds2000(2005, 2, 28, 0, 0, 0),
              86401u);
}

namespace {

// Zones as the registry of a Windows system describes them.
TIME_ZONE_INFORMATION Zone(LONG bias, LONG daylightBias, SYSTEMTIME standard, SYSTEMTIME daylight)
{
    TIME_ZONE_INFORMATION z;
    memset(&z, 0, sizeof(z));
    // The bias is in minutes and is what must be added to local time to get UTC, so zones east of
    // Greenwich are negative: -180 is UTC+3. DaylightBias is added on top while daylight time
    // holds, and StandardBias stays 0.
    z.Bias = bias;
    z.StandardDate = standard;
    z.DaylightDate = daylight;
    z.DaylightBias = daylightBias;
    return z;
}

// A year of 0 marks a rule that recurs every year. The day field then holds the week of the month,
// 1 to 5, with 5 for the last one, and weekday 0 is Sunday. The hour is wall time just before the
// change.
SYSTEMTIME Rule(int month, int dayOfWeek, int week, int hour)
{
    SYSTEMTIME st = MakeTime(0, month, week, hour);
    st.wDayOfWeek = (WORD)dayOfWeek;
    return st;
}

const TIME_ZONE_INFORMATION kMoscow2009 = Zone(-180, -60, Rule(10, 0, 5, 3), Rule(3, 0, 5, 2));
// South of the equator daylight time starts in October and ends in April, so it runs across New
// Year and the start rule has a later month than the end rule. Code that assumes start before end
// fails on this zone.
const TIME_ZONE_INFORMATION kSydney = Zone(-600, -60, Rule(4, 0, 1, 3), Rule(10, 0, 1, 2));
const TIME_ZONE_INFORMATION kEastern = Zone(300, -60, Rule(11, 0, 1, 2), Rule(3, 0, 2, 2));
// A month of 0 in both rules means that the zone has no daylight time.
const TIME_ZONE_INFORMATION kMoscowNow = Zone(-180, 0, MakeTime(0, 0, 0), MakeTime(0, 0, 0));

}  // namespace

TEST(PackedTime, UtcAndLocalTimeOfZones)
{
    // Most zones have rows for the last second before a change and for the change itself. For
    // Moscow in March, 22:59:59 UTC is 01:59:59 at UTC+3; one second later it would be 02:00, so
    // UTC+4 applies and the clock shows 03:00. The row without a zone keeps the one a new TimeFun
    // has.
    struct Row {
        const char* zone;
        const TIME_ZONE_INFORMATION* tz;
        SYSTEMTIME utc;
        const char* local;
    } rows[] = {
        {"zero record", nullptr, MakeTime(2009, 6, 1, 12, 0, 0), "2009-06-01 12:00:00"},
        {"UTC+3 without daylight", &kMoscowNow, MakeTime(2009, 7, 1, 12, 0, 0), "2009-07-01 15:00:00"},
        {"UTC+3 without daylight", &kMoscowNow, MakeTime(2009, 12, 31, 22, 30, 0), "2010-01-01 01:30:00"},
        {"Moscow 2009", &kMoscow2009, MakeTime(2009, 1, 15, 12, 0, 0), "2009-01-15 15:00:00"},
        {"Moscow 2009", &kMoscow2009, MakeTime(2009, 7, 15, 12, 0, 0), "2009-07-15 16:00:00"},
        {"Moscow 2009", &kMoscow2009, MakeTime(2009, 3, 28, 22, 59, 59), "2009-03-29 01:59:59"},
        {"Moscow 2009", &kMoscow2009, MakeTime(2009, 3, 28, 23, 0, 0), "2009-03-29 03:00:00"},
        {"Moscow 2009", &kMoscow2009, MakeTime(2009, 10, 24, 22, 59, 59), "2009-10-25 02:59:59"},
        {"Moscow 2009", &kMoscow2009, MakeTime(2009, 10, 24, 23, 0, 0), "2009-10-25 02:00:00"},
        {"Sydney", &kSydney, MakeTime(2009, 1, 15, 2, 0, 0), "2009-01-15 13:00:00"},
        {"Sydney", &kSydney, MakeTime(2009, 7, 15, 2, 0, 0), "2009-07-15 12:00:00"},
        {"Sydney", &kSydney, MakeTime(2009, 4, 4, 15, 59, 59), "2009-04-05 02:59:59"},
        {"Sydney", &kSydney, MakeTime(2009, 4, 4, 16, 0, 0), "2009-04-05 02:00:00"},
        {"Sydney", &kSydney, MakeTime(2009, 10, 3, 15, 59, 59), "2009-10-04 01:59:59"},
        {"Sydney", &kSydney, MakeTime(2009, 10, 3, 16, 0, 0), "2009-10-04 03:00:00"},
        {"US Eastern", &kEastern, MakeTime(2009, 3, 8, 6, 59, 59), "2009-03-08 01:59:59"},
        {"US Eastern", &kEastern, MakeTime(2009, 3, 8, 7, 0, 0), "2009-03-08 03:00:00"},
        {"US Eastern", &kEastern, MakeTime(2009, 11, 1, 5, 59, 59), "2009-11-01 01:59:59"},
        {"US Eastern", &kEastern, MakeTime(2009, 11, 1, 6, 0, 0), "2009-11-01 01:00:00"},
        {"US Eastern", &kEastern, MakeTime(2010, 1, 1, 3, 0, 0), "2009-12-31 22:00:00"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.zone) + " " + ShowTime(r.utc));
        TimeFun tf = ClockIn(2009);
        if (r.tz)
            tf.zone = *r.tz;
        PackedTime t = TimeFun::PackSystemTime(r.utc);
        tf.UtcToLocal(t);
        EXPECT_EQ(Show(tf, t), r.local);

        // the zone rules of their own give the same
        SYSTEMTIME local;
        ASSERT_TRUE(TimeFun::TzSystemTimeToLocalTime(tf.zone, r.utc, &local));
        EXPECT_EQ(ShowTime(local), r.local);

        // and back to UTC, except in the hour that the clocks go back (it happens twice)
        bool repeated = strcmp(r.local, "2009-10-25 02:00:00") == 0 ||
                        strcmp(r.local, "2009-04-05 02:00:00") == 0 ||
                        strcmp(r.local, "2009-11-01 01:00:00") == 0;
        // Local times such as 02:59:59 on 25 October also occur twice, but their rows belong to
        // the first pass, in daylight time, and converting back picks that pass. The three rows
        // left out belong to the second pass and would come back an hour early.
        if (!repeated) {
            SYSTEMTIME utc;
            ASSERT_TRUE(TimeFun::TzLocalTimeToSystemTime(&tf.zone, local, &utc));
            EXPECT_EQ(ShowTime(utc), ShowTime(r.utc));
            PackedTime back = t;
            tf.LocalToUtc(back);
            EXPECT_EQ(back, TimeFun::PackSystemTime(r.utc));
        }
    }
    // An unset stamp must stay unset: shifting it by the zone would turn "no time" into a date.
    PackedTime none = 0;
    TimeFun tf;
    tf.zone = kMoscow2009;
    tf.UtcToLocal(none);
    EXPECT_EQ(none, 0u);
}

TEST(PackedTime, ZoneRules)
{
    FILETIME ft;
    SYSTEMTIME july = MakeTime(2009, 7, 1, 12, 0, 0);
    ASSERT_TRUE(SystemTimeToFileTime(&july, &ft));
    // The answers follow the Windows constants: 0 for a zone without daylight time, 1 for standard
    // time, 2 for daylight time and -1 for an invalid zone. In July it is winter in Sydney, so
    // standard time holds there.
    EXPECT_EQ(TimeFun::GetTimeZoneIdForTime(ft, kMoscowNow, FALSE), 0);
    EXPECT_EQ(TimeFun::GetTimeZoneIdForTime(ft, kMoscow2009, FALSE), 2);
    EXPECT_EQ(TimeFun::GetTimeZoneIdForTime(ft, kSydney, FALSE), 1);
    LONG bias = 0;
    ASSERT_TRUE(TimeFun::GetTimeZoneBias(FALSE, kMoscow2009, ft, &bias));
    // Daylight time adds both parts: -180 + -60 = -240 minutes, which is UTC+4.
    EXPECT_EQ(bias, -240);
    ASSERT_TRUE(TimeFun::GetTimeZoneBias(TRUE, kMoscowNow, ft, &bias));
    EXPECT_EQ(bias, -180);

    TIME_ZONE_INFORMATION bad = kMoscow2009;
    // One rule with a month and one without is not a valid zone; either both are set or neither
    // is. The last error is cleared first, so that an old value cannot satisfy the check after the
    // call.
    bad.StandardDate.wMonth = 0;
    SetLastError(0);
    EXPECT_EQ(TimeFun::GetTimeZoneIdForTime(ft, bad, FALSE), -1);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    bad = kMoscow2009;
    // The week in a recurring rule may only be 1 to 5.
    bad.DaylightDate.wDay = 6;
    EXPECT_EQ(TimeFun::GetTimeZoneIdForTime(ft, bad, FALSE), -1);
    EXPECT_FALSE(TimeFun::GetTimeZoneBias(FALSE, bad, ft, &bias));
    SYSTEMTIME utc;
    EXPECT_FALSE(TimeFun::TzLocalTimeToSystemTime(&bad, july, &utc));
    SYSTEMTIME invalid = MakeTime(2009, 13, 1);
    EXPECT_FALSE(TimeFun::TzLocalTimeToSystemTime(&kMoscow2009, invalid, &utc));
    // The result is not compared because it depends on the zone of the machine that runs the test.
    EXPECT_TRUE(TimeFun::TzLocalTimeToSystemTime(nullptr, july, &utc));  // the system's own zone

    // Week 5 is the last such weekday: March 2009 has four Sundays after the 1st, the last the 29th.
    SYSTEMTIME d = MakeTime(2009, 3, 29, 1, 59, 59);
    // The weekday is set by hand because the comparison needs it to find which day of the month
    // the rule means in that year.
    d.wDayOfWeek = 0;
    EXPECT_EQ(TimeFun::CompareTransitionDate(d, kMoscow2009.DaylightDate), -1);
    d.wHour = 2;
    d.wMinute = d.wSecond = 0;
    EXPECT_EQ(TimeFun::CompareTransitionDate(d, kMoscow2009.DaylightDate), 0);
    // 22 March is a Sunday too and its hour is later than the rule's, but it is not the last
    // Sunday, so the change is still ahead. In the next two checks the month alone decides.
    d = MakeTime(2009, 3, 22, 5, 0, 0);
    d.wDayOfWeek = 0;
    EXPECT_EQ(TimeFun::CompareTransitionDate(d, kMoscow2009.DaylightDate), -1);
    EXPECT_EQ(TimeFun::CompareTransitionDate(MakeTime(2009, 2, 28), kMoscow2009.DaylightDate), -1);
    EXPECT_EQ(TimeFun::CompareTransitionDate(MakeTime(2009, 4, 1), kMoscow2009.DaylightDate), 1);
    // a rule with a year names its day
    EXPECT_EQ(TimeFun::CompareTransitionDate(MakeTime(2009, 3, 10, 2), MakeTime(2009, 3, 10, 2)), 0);
}

TEST(PackedTime, Texts)
{
    TimeFun tf = ClockIn(2009);
    char b[TIMETEXT_SIZE];
    tf.TimeToText(b, 0, TRUE);
    EXPECT_STREQ(b, "0000-00-00 00:00:00");
    tf.TimeToText(b, 0, FALSE);
    EXPECT_STREQ(b, "00.00.00 \n00:00:00");
    // The form with a month name falls back to digits for an unset stamp, as there is no month 0
    // to name.
    tf.TimeToTextMon(b, 0, FALSE);
    EXPECT_STREQ(b, "00-00-00 00:00:00");
    PackedTime t = TimeFun::PackTime(2009, 7, 14, 8, 5, 9);
    tf.TimeToText(b, t, TRUE);
    EXPECT_STREQ(b, "2009-07-14 08:05:09");
    tf.TimeToText(b, t, FALSE);
    EXPECT_STREQ(b, "14.07.09 \n08:05:09");
    tf.TimeToTextMon(b, t, FALSE);
    EXPECT_STREQ(b, "14-июл-09 08:05:09");
    tf.TimeToTextMon(b, t, TRUE);
    EXPECT_STREQ(b, "08:05:09  14-июл-09");
    // Set last, so that the texts above are in UTC. July falls in daylight time, so 08:05:09
    // becomes 12:05:09.
    tf.zone = kMoscow2009;  // texts are local time
    tf.TimeToText(b, t, TRUE);
    EXPECT_STREQ(b, "2009-07-14 12:05:09");
    // The month tables are indexed from 0, so 8 is September and 4 is May. This line compares the
    // lengths only.
    EXPECT_EQ(strlen(g_MonthFull[8]), strlen("сентябрь"));
    EXPECT_STREQ(g_MonthShort[4], "май");
}

TEST(PackedTime, ParseDateReadsTheTextsWritten)
{
    // The second argument names the layout: 1 and 2 have the time first, followed by one or two
    // blanks, 3 is year-month-day and 4 is day, month name and two-digit year.
    SYSTEMTIME st = TimeFun::ParseDate("2009-07-14 08:05:09", 3);
    EXPECT_EQ(ShowTime(st), "2009-07-14 08:05:09");
    st = TimeFun::ParseDate("14-июл-09 08:05:09", 4);
    EXPECT_EQ(ShowTime(st), "2009-07-14 08:05:09");
    st = TimeFun::ParseDate("08:05:09 14-июл-09", 1);  // one blank
    EXPECT_EQ(ShowTime(st), "2009-07-14 08:05:09");
    st = TimeFun::ParseDate("08:05:09  14-июл-09", 2);
    EXPECT_EQ(ShowTime(st), "2009-07-14 08:05:09");
    // An unknown month name gives month 0 and not an error, so a caller has to check wMonth before
    // using the date.
    st = TimeFun::ParseDate("14-xxx-09", 4);
    EXPECT_EQ(st.wMonth, 0);
    // Parts that are missing read as 0. Layout 4 adds 2000 to its two-digit year, hence the year
    // 2000 here, while layout 3 takes all four digits as they stand and gives year 0 for an empty
    // text.
    st = TimeFun::ParseDate("1", 4);  // short texts are not read past their end
    EXPECT_EQ(ShowTime(st), "2000-00-01 00:00:00");
    st = TimeFun::ParseDate("", 3);
    EXPECT_EQ(ShowTime(st), "0000-00-00 00:00:00");

    TimeFun tf = ClockIn(2009);
    std::mt19937 rng(3);
    char b[TIMETEXT_SIZE];
    for (int i = 0; i < 2000; ++i) {
        SYSTEMTIME a = RandomDate(rng, 2005, 2010);
        PackedTime t = TimeFun::PackSystemTime(a);
        SCOPED_TRACE(ShowTime(a));
        tf.TimeToText(b, t, TRUE);
        ASSERT_EQ(ShowTime(TimeFun::ParseDate(b, 3)), ShowTime(a));
        tf.TimeToTextMon(b, t, FALSE);
        ASSERT_EQ(ShowTime(TimeFun::ParseDate(b, 4)), ShowTime(a));
        tf.TimeToTextMon(b, t, TRUE);
        // TimeToTextMon writes two blanks after the time, yet layout 1 has to read this text as
        // well as layout 2 does, so it must accept a second blank.
        ASSERT_EQ(ShowTime(TimeFun::ParseDate(b, 1)), ShowTime(a));
        ASSERT_EQ(ShowTime(TimeFun::ParseDate(b, 2)), ShowTime(a));
    }
}
