// The calendar of the track benchmarks' generated drives: a clock stepped by whole seconds (less
// than a minute a step) through minutes, hours, days, months and years.
#pragma once

#include <stddef.h>

#include <vector>

#include "packedtime.h"

struct BenchClock {
    BenchClock(int y, int m) : year(y), month(m) {}
    PackedTime Packed() const { return TimeFun::PackTime(year, month, day, hour, minute, second); }
    void Step(int seconds)
    {
        if ((second += seconds) < 60)
            return;
        second -= 60;
        if (++minute < 60)
            return;
        minute = 0;
        if (++hour < 24)
            return;
        hour = 0;
        if (++day <= TimeFun::DaysInMonth(month, year))
            return;
        day = 1;
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
    int year, month, day = 1, hour = 0, minute = 0, second = 0;
};

// n stamps `step` seconds apart from midnight of the first of the month.
inline std::vector<PackedTime> BenchTimes(size_t n, int year, int month, int step)
{
    std::vector<PackedTime> t(n);
    BenchClock clock(year, month);
    for (size_t i = 0; i < n; ++i) {
        t[i] = clock.Packed();
        clock.Step(step);
    }
    return t;
}
