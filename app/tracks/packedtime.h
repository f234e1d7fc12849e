// The packed UTC time stamp of every track point, stop, sample and event, and TimeFun, the
// utility object that each function working with times makes on its own stack.
#pragma once

#include <windows.h>

#include "records.h"

// PackedTime itself is a contract type (records.h): bits 0-5 second, 6-11 minute, 12-16 hour,
// 17-21 day, 22-25 month, 26-28 the year's lowest three bits; bits 29-31 belong to the track file.

const PackedTime PACKEDTIME_MASK = 0x1FFFFFFF;

// A span of time; callers keep running sums of durations in it. The order of the fields is
// part of the record.
struct DateOffset {
    int days;
    int hours;
    int minutes;
    int months;
    int years;
    int seconds;
};

// Month names, January first: the short ones that texts and parsing use, and the full ones.
extern const char* const g_MonthShort[12];
extern const char* const g_MonthFull[12];

class TimeFun {
public:
    // Zone cleared (local time equals UTC until the owner copies the working zone in), the year
    // window from the UTC clock, daylightNow from the local clock.
    TimeFun();

    TIME_ZONE_INFORMATION zone;
    BYTE flag;
    WORD currentYear;  // UTC year - 2000
    WORD baseYear;     // currentYear rounded down to a multiple of 8
    int daylightNow;

    // Moves the year window as if the clock showed 2000 + yearSince2000 (for the route's own
    // window and for callers that must decode stamps of a known period).
    void SetYearWindow(WORD yearSince2000);

    static bool IsTimeSet(PackedTime t) { return t != 0; }
    // Inline: the track readers pack one stamp per record.
    static PackedTime PackTime(int year, int month, int day, int hour, int minute, int second)
    {
        if (month == 0 || day == 0)
            return 0;
        return ((PackedTime)(year & 7) << 26) | ((PackedTime)(month & 15) << 22) |
               ((PackedTime)(day & 31) << 17) | ((PackedTime)(hour & 31) << 12) |
               ((PackedTime)(minute & 63) << 6) | (PackedTime)(second & 63);
    }
    void UnpackTime(PackedTime t, int* year, int* month, int* day, int* hour, int* minute,
                    int* second) const;
    // The full year of a stamp by the window rule (0 for the no-time stamp).
    int UnpackYear(PackedTime t) const { return WindowYear(t, currentYear, baseYear); }
    // The same rule and comparison for any window (routes keep a window of their own).
    static int WindowYear(PackedTime t, int currentYear, int baseYear);
    static signed char CompareTimeWindow(PackedTime a, PackedTime b, int currentYear,
                                         int baseYear);
    static PackedTime PackSystemTime(const SYSTEMTIME& st);
    SYSTEMTIME UnpackToSystemTime(PackedTime t) const;
    // 1 when a is later, -1 when earlier, 0 when equal; no time is earlier than any time.
    signed char CompareTime(PackedTime a, PackedTime b) const;

    static int DaysInMonth(int month, int year)
    {
        if (month == 2)
            return year % 4 == 0 ? 29 : 28;
        if (month == 4 || month == 6 || month == 9 || month == 11)
            return 30;
        return 31;
    }
    static bool IsLeapYear(int year);

    static SYSTEMTIME AddTime(SYSTEMTIME date, int days, int hours, int minutes);
    static SYSTEMTIME SubDays(SYSTEMTIME date, int days);
    static SYSTEMTIME AddDateTime(SYSTEMTIME date, const DateOffset& off);
    static SYSTEMTIME SubDateTime(SYSTEMTIME date, const DateOffset& off);
    static DateOffset DiffSystemTime(const SYSTEMTIME& later, const SYSTEMTIME& earlier);
    // False (outputs untouched) when end is earlier than start.
    bool DiffTime(PackedTime start, PackedTime end, int* years, int* months, int* days,
                  int* hours, int* minutes, int* seconds) const;

    static unsigned int GetSeconds2000(int year, int month, int day, int hour, int minute,
                                       int second);
    unsigned int DiffSeconds(PackedTime a, PackedTime b) const;
    PackedTime AddSeconds(PackedTime t, int n) const;
    PackedTime SubSeconds(PackedTime t, int n) const;

    // UTC stamp to the local time of the object's zone; the no-time stamp stays 0.
    void UtcToLocal(PackedTime& t) const;
    // Local stamp of the object's zone back to UTC (the same rules the other way round).
    void LocalToUtc(PackedTime& t) const;

    // The buffers take TIMETEXT_SIZE characters (19 and the terminating zero).
    void TimeToText(char* text, PackedTime t, BOOL flag) const;
    void TimeToTextMon(char* text, PackedTime t, BOOL flag) const;
    static SYSTEMTIME ParseDate(const char* text, int kind);
    // The local date of a UTC stamp as "dd-mon-yy" (10 characters and the NUL); the empty text
    // for the no-time stamp; nothing when text is null.
    void ShortDateText(char* text, PackedTime t) const;

    // Time-zone rules of a TIME_ZONE_INFORMATION, for moments in UTC or (isLocal) local time.
    static int CompareTransitionDate(const SYSTEMTIME& date, const SYSTEMTIME& rule);
    // 0 no daylight rule, 1 standard time, 2 daylight time, -1 invalid rule.
    static int GetTimeZoneIdForTime(const FILETIME& moment, const TIME_ZONE_INFORMATION& zone,
                                    BOOL isLocal);
    static bool GetTimeZoneBias(BOOL isLocal, const TIME_ZONE_INFORMATION& zone,
                                const FILETIME& moment, LONG* bias);
    // zone null: the system's current zone.
    static bool TzLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME& local,
                                        SYSTEMTIME* utc);
    // The UTC-to-local conversion by the same rules, for when the platform has none.
    static bool TzSystemTimeToLocalTime(const TIME_ZONE_INFORMATION& zone, const SYSTEMTIME& utc,
                                        SYSTEMTIME* local);
};

const int TIMETEXT_SIZE = 20;
