// The figures of one digital sensor over an analysed route, as the route information window and
// the reports show them: its switches at the stops, the stops it was on at, its working time in
// all, at the stops and in motion (whole minutes), and the km driven with it on.
#pragma once

#include "stat.h"

struct SensorSums {
    long long switches;   // on-periods over all stops
    long long stopsOn;    // stops with at least one on-period
    long long totalMin;   // working time over the route, minutes
    long long stopMin;    // of it at the stops
    long long movingMin;  // total - at the stops
    float km;             // driven with the sensor on
};

// Seconds of a duration record (days in the day field).
long long DurationSeconds(const StatDuration& d);
// Minutes as the sensor figures count them: a remainder above 30 seconds counts as a minute.
long long RoundedMinutes(long long seconds);
// Sensor n (0 to 7) of the statistics; zeros for a null statistics or another n.
SensorSums SumSensor(const Stat* st, int n);
