// The synthetic drive that the route window tests (and the spreadsheet export's) analyse: a
// point every 10 s from 08:00 of 10 March, north at 50 km/h while not parked; the route's own
// thread makes its statistics.
#pragma once

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "advmarshrut.h"
#include "packedtime.h"
#include "support.h"

struct DrivePiece {
    bool park;
    int seconds;
    DWORD status1;  // the first state word of its points
};

inline void MakeRoute(AdvMarshrut& r, const char* name, int number, const std::vector<DrivePiece>& pieces)
{
    strcpy(r.deviceName, name);
    r.deviceNumber = number;
    strcpy(r.caption, name);
    r.approx = 0;
    TimeFun tf;
    tf.SetYearWindow(r.currentYear);
    PackedTime start = TimeFun::PackTime(2000 + r.currentYear, 3, 10, 8, 0, 0);
    double lat = 55.0;
    int at = 0;
    for (const DrivePiece& p : pieces)
        for (int t = 0; t < p.seconds; t += 10, at += 10) {
            _MTochka pt;
            memset(&pt, 0, sizeof(pt));
            pt.time = tf.AddSeconds(start, at);
            pt.fix = 1;
            pt.lat = (float)lat;
            pt.lon = 37.0f;
            pt.speed = p.park ? 0 : 50;
            pt.status1 = p.status1;
            ASSERT_EQ(r.AddMTochka(&pt), 1);
            if (!p.park)
                lat += 50 * 10 / 3600.0 / 111.2;
        }
    ASSERT_EQ(r.StartStat(), 1);
    ASSERT_TRUE(tolvatest::WaitFor([&] { return r.busy == 0 && !r.IsThreadRunning(); }, 20000));
    ASSERT_NE(r.m_Stat, nullptr);
}
