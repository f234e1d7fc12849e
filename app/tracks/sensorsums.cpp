/*
 * Adds up one sensor's stop records and sets them against the route's totals, rounding to minutes
 * only after the seconds are summed.
 */
#include "sensorsums.h"

#include <string.h>

long long DurationSeconds(const StatDuration& d)
{
    return (long long)d.wDay * 86400 + (long long)d.wHour * 3600 + d.wMinute * 60 + d.wSecond;
}

long long RoundedMinutes(long long seconds)
{
    long long m = seconds / 60;
    if (seconds % 60 > 30)
        ++m;
    return m;
}

SensorSums SumSensor(const Stat* st, int n)
{
    SensorSums s;
    memset(&s, 0, sizeof s);
    if (!st || n < 0 || n >= 8)
        return s;
    long long atStops = 0;
    for (DWORD i = 0; st->Stoi && i < st->count; ++i) {
        const Stoianka& stop = st->Stoi[i];
        if (!stop.inputCount[n])
            continue;
        s.switches += stop.inputCount[n];
        ++s.stopsOn;
        atStops += DurationSeconds(stop.inputOn[n]);
    }
    s.totalMin = RoundedMinutes(DurationSeconds(st->inputs.onTime[n]));
    s.stopMin = RoundedMinutes(atStops);
    // Taken from the rounded figures so that the parts add up to the total: 100 s in all and 80 s
    // at stops give 2 - 1 = 1 minute.
    s.movingMin = s.totalMin - s.stopMin;
    s.km = st->inputs.km[n];
    return s;
}
