// The local series filters, each on a small hand-made series with its expected output, and the
// whole pipeline marking a refuelling and a drain on a noisy fuel reading.
#include "stat.h"

#include <math.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "advmarshrut.h"
#include "testwindows.h"

namespace {

typedef std::vector<float> Values;
typedef std::vector<BYTE> Marks;

// A standing route of n points step seconds apart, analysed in local mode; series 10 then
// holds the values given (marks too when given).
struct Fixture {
    AdvMarshrut route;
    Stat stat;
    explicit Fixture(size_t n, int step = 10) : stat(Utc())
    {
        TimeFun tf;
        tf.SetYearWindow(route.currentYear);
        PackedTime t0 = TimeFun::PackTime(2000 + route.currentYear, 6, 1, 8, 0, 0);
        for (size_t i = 0; i < n; ++i) {
            _MTochka p;
            memset(&p, 0, sizeof(p));
            p.time = tf.AddSeconds(t0, (int)(i * step));
            p.fix = 1;
            p.lat = 55.0f + i * 0.001f;
            p.lon = 37.0f;
            p.speed = 30;
            route.AddMTochka(&p);
        }
        strcpy(route.deviceName, "Самосвал-0123456789-0123456789-long");
        route.deviceNumber = 4711;
        stat.approx = 0;
        stat.SetMarsh(&route, 0);
    }
    void Set(const Values& v, const Marks& m = Marks())
    {
        GrafSeries& s = stat.m_WndDr.Valu[10];
        for (size_t i = 0; i < v.size(); ++i) {
            s.valu[i] = v[i];
            s.type[i] = i < m.size() ? m[i] : 0;
        }
    }
    Values Got() const
    {
        const GrafSeries& s = stat.m_WndDr.Valu[10];
        return Values(s.valu, s.valu + stat.m_WndDr.count);
    }
    Marks GotMarks() const
    {
        const GrafSeries& s = stat.m_WndDr.Valu[10];
        return Marks(s.type, s.type + stat.m_WndDr.count);
    }
};

}  // namespace

TEST(Series, HoldGapsInterpolateFlattenRises)
{
    struct {
        const char* what;
        Values in;
        Marks marks;
        int step;  // 0 HoldGaps, 1 Interpolate(1, 4), 2 Interpolate(2, 3), 3 Interpolate(3, 3),
                   // 4 FlattenRises
        Values out;
    } cases[] = {
        {"gaps take the reading before, leading ones the first", {0, 0, 5, 0, 7, 0}, {}, 0,
         {5, 5, 5, 5, 7, 7}},
        {"a straight line down to the end point", {10, 10, 0, 0, 4, 9}, {}, 1, {10, 10, 8, 6, 4, 9}},
        {"neighbours: the end takes the start", {10, 10, 7, 3, 4, 9}, {}, 2, {10, 10, 7, 7, 4, 9}},
        {"no points between: no division", {10, 10, 7, 3, 4, 9}, {}, 3, {10, 10, 7, 3, 4, 9}},
        {"rises into unmarked points are taken back", {5, 6, 4, 8, 9, 9}, {0, 0, 0, 1, 0, 0}, 4,
         {5, 5, 4, 8, 8, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(c.in.size());
        f.Set(c.in, c.marks);
        switch (c.step) {
        case 0: f.stat.HoldGaps(10); break;
        case 1: f.stat.Interpolate(10, 1, 4); break;
        case 2: f.stat.Interpolate(10, 2, 3); break;
        case 3: f.stat.Interpolate(10, 3, 3); break;
        case 4: f.stat.FlattenRises(10); break;
        }
        EXPECT_EQ(f.Got(), c.out);
    }
}

TEST(Series, MarkAndLevelJumps)
{
    struct {
        const char* what;
        Values in;
        Marks marks;     // after MarkJumps
        Values levelled;  // after LevelJumps
    } cases[] = {
        {"a refuelling of +50 over 4 points", {40, 40, 40, 52, 65, 78, 90, 90, 90, 90},
         {0, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {40, 40, 40, 90, 90, 90, 90, 90, 90, 90}},
        {"a rise of 15 is no fill", {40, 40, 40, 45, 50, 55, 55, 55}, {0, 0, 0, 0, 0, 0, 0, 0},
         {40, 40, 40, 45, 50, 55, 55, 55}},
        {"a drain of 40", {90, 90, 90, 70, 50, 50, 50, 48, 47, 46}, {0, 0, 2, 2, 2, 2, 2, 0, 0, 0},
         {90, 90, 50, 50, 50, 50, 50, 48, 47, 46}},
        {"noise below the threshold", {50, 51, 49, 52, 48, 50, 51}, {0, 0, 0, 0, 0, 0, 0},
         {50, 51, 49, 52, 48, 50, 51}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(c.in.size());
        f.Set(c.in);
        f.stat.MarkJumps(10);
        EXPECT_EQ(f.GotMarks(), c.marks);
        f.stat.LevelJumps(10);
        EXPECT_EQ(f.Got(), c.levelled);
    }
}

TEST(Series, WindowFilter)
{
    // Nine readings 20 s apart: one window of 160 s (the first reading past 150 s belongs to it),
    // which is also the last: its last point reads 0 afterwards.
    struct {
        const char* what;
        Values in;
        Values out;
    } cases[] = {
        {"readings around 41 become 41", {40, 41, 42, 41, 40, 41, 42, 41, 41},
         {41, 41, 41, 41, 41, 41, 41, 41, 0}},
        {"a jump of 39 drops the window", {40, 41, 40, 80, 41, 40, 41, 40, 41},
         {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"six readings are too few", {40, 0, 41, 0, 40, 0, 41, 40, 41}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(c.in.size(), 20);
        f.Set(c.in);
        f.stat.WindowFilter(10);
        EXPECT_EQ(f.Got(), c.out);
    }
}

TEST(Series, ConsumptionBetweenStops)
{
    // Twenty points; one stop from point 12 to 15, 10 km from the start; 20 km in all.
    auto run = [](const Values& in, bool withStop) {
        Fixture f(in.size());
        f.stat.DeleteStoianka();
        if (withStop) {
            Stoianka st;
            memset(&st, 0, sizeof(st));
            st.startIndex = 12;
            st.endIndex = 15;
            st.kmFromStart = 10;
            f.stat.AddStoianka(&st);
        }
        f.stat.totalKm = 20;
        f.Set(in);
        f.stat.MakeConsumption(10);
        return f.Got();
    };
    // 30 down over 10 km (300 per 100 km) with one jump of 25: kept.
    Values jump = {60, 60, 60, 60, 60, 60, 35, 34, 33, 32, 31, 30, 30, 30, 30, 30, 30, 30, 30, 30};
    EXPECT_EQ(run(jump, true), jump);
    // The same fall without any jump of 20: one straight line from point 0 to point 12.
    Values even = {60, 58, 56, 55, 52, 49, 47, 45, 40, 38, 35, 31, 30, 30, 30, 30, 30, 30, 30, 30};
    Values got = run(even, true);
    for (int i = 0; i <= 12; ++i)
        EXPECT_FLOAT_EQ(got[i], 60 - 2.5f * i) << i;
    // Without stops nothing changes.
    EXPECT_EQ(run(even, false), even);
}

TEST(Series, FactorAndCorrections)
{
    Fixture f(6);
    const BYTE factor[4] = {2, 0, 3, 0};
    memcpy(f.stat.factor, factor, 4);
    for (int k : {1, 5, 9, 10, 11}) {
        for (int i = 0; i < 6; ++i)
            f.stat.m_WndDr.Valu[k].valu[i] = f.stat.m_WndDr.Valu[k].valustart[i] = 10.0f + i;
        f.stat.ApplyFactor(k);
    }
    EXPECT_EQ(f.stat.m_WndDr.Valu[1].valu[5], 30.0f);
    EXPECT_EQ(f.stat.m_WndDr.Valu[1].valustart[5], 30.0f);
    EXPECT_EQ(f.stat.m_WndDr.Valu[9].valu[5], 30.0f);   // byte 0
    EXPECT_EQ(f.stat.m_WndDr.Valu[10].valu[5], 15.0f);  // byte 1 is 0: unchanged
    EXPECT_EQ(f.stat.m_WndDr.Valu[11].valu[5], 45.0f);  // byte 2
    EXPECT_EQ(f.stat.m_WndDr.Valu[5].valu[5], 15.0f);   // not an analog series
    EXPECT_GE(f.stat.m_WndDr.maxValue, 45.0f);

    // The stored corrections: a query per run with the run's record; 254 and 255 leave it.
    static std::vector<CorrectionRecord> asked;
    static BYTE answer;
    asked.clear();
    struct Query {
        static BYTE TOLVA_CALL Ask(void* rec)
        {
            CorrectionRecord* r = (CorrectionRecord*)rec;
            asked.push_back(*r);
            if (answer < 254)
                r->mark = answer;
            return answer < 254 ? r->mark : answer;
        }
    };
    f.stat.correctionQuery = Query::Ask;
    struct {
        BYTE answer;
        Marks out;
    } cases[] = {{254, {0, 1, 1, 0, 2, 2}}, {255, {0, 1, 1, 0, 2, 2}}, {0x81, {0, 0x81, 0x81, 0, 0x81, 0x81}},
                 {0xF2, {0, 0x82, 0x82, 0, 0x82, 0x82}}};
    for (const auto& c : cases) {
        SCOPED_TRACE((int)c.answer);
        answer = c.answer;
        asked.clear();
        f.Set({0, 0, 0, 0, 0, 0}, {0, 1, 1, 0, 2, 2});
        f.stat.ApplyCorrections(10);
        EXPECT_EQ(f.GotMarks(), c.out);
        ASSERT_EQ(asked.size(), 2u);
        const CorrectionRecord& r = asked[0];
        EXPECT_EQ(strlen(r.name), 27u) << "the name field keeps its terminator";
        EXPECT_EQ(strncmp(r.name, f.route.deviceName, 27), 0);
        EXPECT_EQ(r.number, 4711u);
        EXPECT_EQ(r.series, 10);
        EXPECT_EQ(r.first.wHour, 8);
        EXPECT_EQ(r.first.wSecond, 10);  // point 1
        EXPECT_EQ(r.last.wSecond, 20);   // point 2
        EXPECT_EQ(r.first.wDayOfWeek, 0);
        EXPECT_EQ(r.route, nullptr);
        EXPECT_EQ(asked[1].last.wSecond, 50);
    }
}

TEST(Series, FillsAndDrainsOfANoisyFuelReading)
{
    // A fuel level read every 10 s for four hours: 200 falling slowly with ±1 of noise, a
    // refuelling of +60 after one hour, a drain of 40 after three.
    const int n = 1440;
    Fixture f(n);
    Values v(n);
    float level = 200;
    for (int i = 0; i < n; ++i) {
        if (i == 360)
            level += 60;
        if (i == 1080)
            level -= 40;
        level -= 0.005f;
        v[i] = level + (float)((i * 7) % 3 - 1);
    }
    for (int i = 0; i < n; ++i)
        f.stat.m_WndDr.Valu[10].valu[i] = f.stat.m_WndDr.Valu[10].valustart[i] = v[i];
    f.stat.FilterSeries(10);
    EXPECT_EQ(f.stat.m_WndDr.ready, 1);
    Marks m = f.GotMarks();
    int fills = 0, drains = 0;
    for (int i = 0; i < n; ++i) {
        fills += m[i] == 1;
        drains += m[i] == 2;
    }
    EXPECT_GT(fills, 0);
    EXPECT_GT(drains, 0);
    EXPECT_NEAR(f.stat.sums[10].fills, 60, 3);
    EXPECT_NEAR(f.stat.sums[10].drains, -40, 3);
    // The marked changes lie where they happened.
    for (int i = 0; i < n; ++i) {
        if (m[i] == 1) {
            EXPECT_NEAR(i, 360, 20);
        }
        if (m[i] == 2) {
            EXPECT_NEAR(i, 1080, 20);
        }
    }
}
