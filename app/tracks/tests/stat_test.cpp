// Route statistics: the series made from the points' sensor words and the sums over them.
#include "stat.h"

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "advmarshrut.h"
#include "testwindows.h"

namespace {

struct PointSpec {
    int seconds;  // from the route's start
    float lat, lon;
    WORD speed;
    DWORD status1, status2;
};

PackedTime Base(const Marshrut& r)
{
    return TimeFun::PackTime(2000 + r.currentYear, 3, 1, 8, 0, 0);
}

PackedTime At(const Marshrut& r, int seconds)
{
    TimeFun tf;
    tf.SetYearWindow(r.currentYear);
    return tf.AddSeconds(Base(r), seconds);
}

void Fill(Marshrut& r, const std::vector<PointSpec>& points)
{
    for (const PointSpec& s : points) {
        _MTochka p;
        memset(&p, 0, sizeof(p));
        p.time = At(r, s.seconds);
        p.lat = s.lat;
        p.lon = s.lon;
        p.fix = 1;
        p.speed = s.speed;
        p.status1 = s.status1;
        p.status2 = s.status2;
        ASSERT_EQ(r.AddMTochka(&p), 1);
    }
}

// n points a minute apart along a meridian, step degrees apart.
std::vector<PointSpec> Line(int n, float step, DWORD status1 = 0, DWORD status2 = 0)
{
    std::vector<PointSpec> v;
    for (int i = 0; i < n; ++i)
        v.push_back({i * 60, 55.0f + i * step, 37.0f, 10, status1, status2});
    return v;
}

const DWORD kIgnition = 1u << 20;  // series 2

}  // namespace

TEST(Stat, ConstructionAndRefusedRoutes)
{
    Stat s(Utc());
    EXPECT_EQ(s.stopTime, 180u);
    EXPECT_EQ(s.approx, 1);
    EXPECT_EQ(s.callback, nullptr);
    EXPECT_EQ(s.m_WndDr.grid, 1);
    EXPECT_EQ(s.m_WndDr.count, 0u);
    EXPECT_EQ(s.m_WndDr.Valu[12].valu, nullptr);
    EXPECT_EQ(s.GetStoianka(0), nullptr);
    EXPECT_EQ(s.SetMarsh(0, 0), 0);
    Marshrut empty;
    EXPECT_EQ(s.SetMarsh(&empty, 0), 0);
}

TEST(Stat, SeriesFromTheSensorWords)
{
    AdvMarshrut r;
    strcpy(r.caption, "Truck 12");
    // Points a minute apart but for one gap of two minutes; status words give each series a
    // distinct value per point.
    std::vector<PointSpec> pts;
    int t = 0;
    for (int i = 0; i < 8; ++i) {
        DWORD s1 = (i % 2 ? kIgnition : 0) | ((DWORD)(i + 1) << 8);  // series 1: (i + 1) * 4
        DWORD s2 = (DWORD)(100 + i) | ((DWORD)(200 + i) << 10);     // series 10 and 11
        pts.push_back({t, 55.0f + i * 0.01f, 37.0f, 20, s1, s2});
        t += i == 4 ? 120 : 60;
    }
    Fill(r, pts);
    const BYTE factor[4] = {1, 2, 3, 4};

    Stat local(Utc());
    local.approx = 0;
    ASSERT_EQ(local.SetMarsh(&r, factor), 1);
    const WndGrafDatchDraw& d = local.m_WndDr;
    ASSERT_EQ(d.count, 8u);
    EXPECT_EQ(memcmp(local.factor, factor, 4), 0);
    EXPECT_STREQ(local.title, "Truck 12");
    EXPECT_EQ(d.firstTime, r.GetMTochka(0)->time);
    EXPECT_EQ(d.lastTime, r.GetMTochka(7)->time);
    EXPECT_EQ(d.cursorTime, d.firstTime);
    EXPECT_EQ(d.unused11, 11u);
    EXPECT_EQ(d.ready, 1);
    EXPECT_EQ(local.typicalStep, 60u);
    EXPECT_FLOAT_EQ(local.totalKm, r.GetProbeg(0, 7));
    // The analog series 1 and 10 to 12 went through the local filters (their working values are
    // theirs to change); their start copies keep the readings, scaled by the device factor.
    const float scale[STAT_SERIES] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 3, 4};
    for (DWORD i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d.Times[i], r.GetMTochka(i)->time);
        for (int k = 0; k < STAT_SERIES; ++k) {
            float want = (float)GetDatchValue(pts[i].status1, pts[i].status2, (BYTE)k);
            bool filtered = k == 1 || k >= 10;
            EXPECT_EQ(d.Valu[k].valustart[i], want * scale[k]) << k;
            if (!filtered) {
                EXPECT_EQ(d.Valu[k].valu[i], want) << k;
                EXPECT_EQ(d.Valu[k].type[i], 0) << k;
            }
        }
    }
    EXPECT_EQ(d.Valu[10].valustart[3], 103.0f * 2);
    EXPECT_EQ(d.Valu[2].valu[3], 1.0f);
    EXPECT_FLOAT_EQ(d.maxValue, 207 * 3 + 10);  // the largest value is series 11's last one
    EXPECT_EQ(d.viewStart, d.firstTime);
    EXPECT_EQ(d.viewEnd, d.lastTime);
    EXPECT_FLOAT_EQ(d.viewMax, d.maxValue);

    // With prepared series the working values wait for the server's: the start copies are empty.
    Stat server(Utc());
    ASSERT_EQ(server.SetMarsh(&r, factor), 1);
    EXPECT_EQ(server.m_WndDr.Valu[10].valu[3], 0.0f);
    EXPECT_EQ(server.m_WndDr.Valu[10].valustart[3], 0.0f);
    EXPECT_FLOAT_EQ(server.m_WndDr.maxValue, 10.0f);
}

// Sensors the route does not carry: their series are all 0 over the points and the spare room
// in both modes, also when the object analysed a route with other readings before; the sums
// made during the analysis are the ones a later full pass over every series gives.
TEST(Stat, SeriesOfSensorsTheRouteDoesNotCarry)
{
    Marshrut r;
    std::vector<PointSpec> pts;
    for (int i = 0; i < 40; ++i) {
        bool driving = i < 10 || i >= 30;
        pts.push_back({i * 30, 55.0f + (i < 10 ? i : i < 30 ? 10 : i - 20) * 0.002f, 37.0f,
                       (WORD)(driving ? 40 : 0), i % 3 ? kIgnition : 0u,
                       (DWORD)(300 - i + (i == 20 ? 60 : 0))});  // series 10 only
    }
    Fill(r, pts);
    // Another route first, with a reading in every series.
    Marshrut other;
    Fill(other, {{0, 55, 37, 0, 0xFFFFFFFFu, 0xFFFFFFFFu}, {60, 55, 37, 0, 0xFFFFFFFFu, 0xFFFFFFFFu}});
    const BYTE factor[4] = {2, 3, 4, 5};
    for (BYTE approx : {0, 1}) {
        SCOPED_TRACE(approx);
        Stat s(Utc());
        s.approx = approx;
        ASSERT_EQ(s.SetMarsh(&other, factor), 1);
        ASSERT_EQ(s.SetMarsh(&r, factor), 1);
        const WndGrafDatchDraw& d = s.m_WndDr;
        ASSERT_EQ(d.count, 40u);
        const DWORD floats = 40 + STAT_FLOAT_SPARE / sizeof(float), bytes = 40 + STAT_BYTE_SPARE;
        for (int k = 0; k < STAT_SERIES; ++k) {
            SCOPED_TRACE(k);
            const GrafSeries& g = d.Valu[k];
            ASSERT_TRUE(g.valu && g.valustart && g.type && g.typestart);
            bool carried = approx == 0 && (k == 2 || k == 10);
            for (DWORD i = 0; i < floats; ++i) {
                if (carried && i < 40) {
                    float raw = (float)GetDatchValue(pts[i].status1, pts[i].status2, (BYTE)k);
                    ASSERT_EQ(g.valustart[i], raw * (k == 10 ? 3 : 1)) << i;
                    continue;
                }
                ASSERT_EQ(g.valu[i], 0.0f) << i;
                ASSERT_EQ(g.valustart[i], 0.0f) << i;
            }
            for (DWORD i = carried ? 40 : 0; i < bytes; ++i) {
                ASSERT_EQ(g.type[i], 0) << i;
                ASSERT_EQ(g.typestart[i], 0) << i;
            }
        }
        for (DWORD i = 0; i < 40; ++i)
            ASSERT_EQ(d.Times[i], r.GetMTochka(i)->time);
        EXPECT_EQ(s.typicalStep, 30u);
        // The largest start value is the jump at point 20, scaled.
        EXPECT_FLOAT_EQ(d.maxValue, approx == 0 ? 340 * 3 + 10 : 10.0f);
        ASSERT_GE(s.count, 1u);

        // The same figures from a full pass over every series, in the order the analysis made
        // them (series 12 last).
        SeriesSums sums[STAT_SERIES];
        memcpy(sums, s.sums, sizeof(sums));
        RouteInputs inputs = s.inputs;
        StatDuration stood = s.standTime;
        float speed = s.avgSpeed;
        std::vector<Stoianka> stops(s.Stoi, s.Stoi + s.count);
        for (int n : {1, 10, 11, 12})
            s.MakeDatchSum(n);
        EXPECT_EQ(memcmp(sums, s.sums, sizeof(sums)), 0);
        EXPECT_EQ(memcmp(&inputs, &s.inputs, sizeof(inputs)), 0);
        EXPECT_EQ(memcmp(&stood, &s.standTime, sizeof(stood)), 0);
        EXPECT_EQ(speed, s.avgSpeed);
        ASSERT_EQ(stops.size(), s.count);
        for (DWORD i = 0; i < s.count; ++i)
            EXPECT_EQ(memcmp(&stops[i], &s.Stoi[i], sizeof(Stoianka)), 0) << i;
        if (approx == 0) {
            EXPECT_GT(s.inputs.onTime[0].wMinute + s.inputs.onTime[0].wSecond, 0);
            EXPECT_GT(s.Stoi[0].ignitionSeconds, 0u);
        }
    }
}

TEST(Stat, FillsAndDrainsOfMarkedRuns)
{
    Marshrut r;
    Fill(r, Line(6, 0.01f));
    Stat s(Utc());
    s.approx = 0;
    ASSERT_EQ(s.SetMarsh(&r, 0), 1);
    const float values[6] = {100.4f, 120.0f, 150.9f, 150.0f, 140.2f, 130.0f};
    const BYTE marks[6] = {1, 1, 1, 0, 2, 2};
    for (int k : {1, 10}) {
        SCOPED_TRACE(k);
        for (int i = 0; i < 6; ++i) {
            s.m_WndDr.Valu[k].valu[i] = values[i];
            s.m_WndDr.Valu[k].type[i] = marks[i];
        }
        s.MakeDatchSum(k);
        const SeriesSums& sum = s.sums[k];
        // Series 1 keeps the exact rise, the others its whole part.
        EXPECT_FLOAT_EQ(sum.fills, k == 1 ? 50.5f : 50.0f);
        EXPECT_FLOAT_EQ(sum.drains, -10.0f);
        EXPECT_FLOAT_EQ(sum.first, 100.0f);
        EXPECT_FLOAT_EQ(sum.last, 130.0f);
        EXPECT_FLOAT_EQ(sum.consumption, 100 - 130 + sum.fills + sum.drains);
    }
    // Other series are never summed.
    SeriesSums before = s.sums[5];
    s.m_WndDr.Valu[5].type[0] = 1;
    s.MakeDatchSum(5);
    EXPECT_EQ(memcmp(&before, &s.sums[5], sizeof(before)), 0);
    s.MakeDatchSum(13);
    s.MakeDatchSum(-1);
}

TEST(Stat, ConsumptionPer100KmNeedsMoreThan3Km)
{
    struct {
        float step;  // degrees of latitude between points
        bool summed;
    } cases[] = {{0.0045f, false}, {0.01f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        Marshrut r;
        Fill(r, Line(6, c.step));
        Stat s(Utc());
        s.approx = 0;
        ASSERT_EQ(s.SetMarsh(&r, 0), 1);
        EXPECT_EQ(s.totalKm > 3, c.summed) << s.totalKm;
        for (int i = 0; i < 6; ++i)
            s.m_WndDr.Valu[10].valu[i] = 100.0f - i * 4;
        s.MakeDatchSum(10);
        EXPECT_FLOAT_EQ(s.sums[10].consumption, 20.0f);
        if (c.summed)
            EXPECT_NEAR(s.sums[10].per100, 20.0f / s.totalKm * 100, 1e-3);
        else
            EXPECT_EQ(s.sums[10].per100, 0.0f);
    }
}

TEST(Stat, IgnitionAndInputsAtAStop)
{
    // Thirty minutes standing, the ignition on for the first ten of them.
    Marshrut r;
    std::vector<PointSpec> pts;
    for (int i = 0; i <= 30; ++i)
        pts.push_back({i * 60, 55.5f, 37.5f, 0, i <= 10 ? kIgnition : 0u, 0});
    Fill(r, pts);
    Stat s(Utc());
    s.approx = 0;
    ASSERT_EQ(s.SetMarsh(&r, 0), 1);
    // The stop finder found the whole half hour as one stop.
    ASSERT_EQ(s.count, 1u);
    EXPECT_EQ(s.Stoi[0].startIndex, 0u);
    EXPECT_EQ(s.Stoi[0].endIndex, 30u);
    s.MakeDatchSum(10);
    const SeriesSums& sum = s.sums[10];
    EXPECT_EQ(s.Stoi[0].ignitionSeconds, 600u);
    EXPECT_EQ(sum.onAtStops.minutes, 10);
    EXPECT_EQ(sum.onAtStops.hours, 0);
    EXPECT_EQ(sum.offAtStops.minutes, 20);
    EXPECT_EQ(sum.offAtStops.seconds, 0);
    // The stop's own input record (series 10 only): one on-period of ten minutes.
    EXPECT_EQ(s.Stoi[0].inputOn[0].wMinute, 10);
    EXPECT_EQ(s.Stoi[0].inputCount[0], 1u);
    EXPECT_EQ(s.Stoi[0].inputCount[1], 0u);
    // The whole route: ten minutes of ignition; standing time over every pair.
    EXPECT_EQ(s.inputs.onTime[0].wMinute, 10);
    EXPECT_EQ(s.standTime.wMinute, 30);
    // The route is one stop: no time to move in, so no average speed.
    EXPECT_EQ(s.avgSpeed, 0.0f);

    // Series 11 leaves the stop's input record alone.
    s.Stoi[0].inputCount[0] = 7;
    s.MakeDatchSum(11);
    EXPECT_EQ(s.Stoi[0].inputCount[0], 7u);
}

TEST(Stat, WholeRouteInputsAndAverageSpeed)
{
    Marshrut r;
    std::vector<PointSpec> pts = Line(10, 0.01f);
    pts[4].status1 = 1u << 22;  // series 4 on at one point only
    for (int i = 6; i <= 8; ++i)
        pts[i].status1 = 1u << 23;  // series 5 on for two minutes
    Fill(r, pts);
    Stat s(Utc());
    s.approx = 0;
    ASSERT_EQ(s.SetMarsh(&r, 0), 1);
    s.startRecord.start = r.GetMTochka(0)->time;
    s.endRecord.end = r.GetMTochka(9)->time;
    s.MakeDatchSum(1);
    SYSTEMTIME zero;
    memset(&zero, 0, sizeof(zero));
    EXPECT_EQ(memcmp(&s.inputs.onTime[2], &zero, sizeof(zero)), 0);
    EXPECT_EQ(s.inputs.km[2], 0.0f);
    EXPECT_EQ(s.inputs.onTime[3].wMinute, 2);
    EXPECT_NEAR(s.inputs.km[3], r.GetProbeg(6, 8), 1e-4);
    // Nine minutes of driving.
    EXPECT_NEAR(s.avgSpeed, s.totalKm / (9.0f / 60.0f), 1e-3);
    EXPECT_EQ(s.standTime.wMinute, 0);
}

namespace {

std::vector<std::string> g_basePointCalls;

int TOLVA_CALL BasePointAnswer(PluginMsg msg, void*)
{
    if (msg.msg != PM_FINDBASEPOINTAT || msg.len != 4880 || !msg.data)
        return 0;
    BYTE* buffer = (BYTE*)msg.data;
    float lat, lon;
    memcpy(&lat, buffer + 4, 4);
    memcpy(&lon, buffer + 8, 4);
    char text[64];
    snprintf(text, sizeof(text), "%.2f %.2f", lat, lon);
    g_basePointCalls.push_back(text);
    strcpy((char*)buffer + 405, "Depot");
    return 1;
}

Stoianka StopAt(PackedTime start, PackedTime end, DWORD from, DWORD to, float kmToEnd)
{
    Stoianka s;
    memset(&s, 0, sizeof(s));
    s.start = start;
    s.end = end;
    s.startIndex = from;
    s.endIndex = to;
    s.kmToEnd = kmToEnd;
    s.kmFromStart = 1.26f;
    s.lat = 55.5f;
    s.lon = 37.25f;
    s.origin = 255;
    s.a = 10;
    s.b = 20;
    return s;
}

}  // namespace

TEST(Stat, StopsMergeWhenClose)
{
    // Up to 600 real seconds between the first's end and the second's start: one stop, however
    // the packed stamps differ (an hour's, a month's or a year's change in between).
    struct {
        PackedTime end1, start2;
        bool merged;
    } cases[] = {
        {TimeFun::PackTime(2024, 5, 1, 10, 0, 0), TimeFun::PackTime(2024, 5, 1, 10, 10, 0), true},
        {TimeFun::PackTime(2024, 5, 1, 10, 0, 0), TimeFun::PackTime(2024, 5, 1, 10, 10, 1), false},
        {TimeFun::PackTime(2024, 5, 1, 10, 58, 0), TimeFun::PackTime(2024, 5, 1, 11, 8, 0), true},
        {TimeFun::PackTime(2024, 5, 1, 10, 58, 0), TimeFun::PackTime(2024, 5, 1, 11, 9, 0), false},
        {TimeFun::PackTime(2024, 4, 30, 23, 55, 0), TimeFun::PackTime(2024, 5, 1, 0, 5, 0), true},
        {TimeFun::PackTime(2024, 4, 30, 23, 55, 0), TimeFun::PackTime(2024, 5, 1, 0, 5, 30), false},
        {TimeFun::PackTime(2024, 12, 31, 23, 59, 0), TimeFun::PackTime(2025, 1, 1, 0, 9, 0), true},
        {TimeFun::PackTime(2024, 12, 31, 23, 59, 0), TimeFun::PackTime(2025, 1, 1, 0, 9, 1), false},
        // A second stop that starts before the first ends is no continuation of it.
        {TimeFun::PackTime(2024, 5, 1, 10, 0, 0), TimeFun::PackTime(2024, 5, 1, 9, 59, 0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.end1 << " " << c.start2);
        Stat s(Utc());
        Stoianka first = StopAt(TimeFun::PackTime(2024, 4, 30, 9, 0, 0), c.end1, 0, 10, 5.0f);
        Stoianka second = StopAt(c.start2, TimeFun::PackTime(2025, 1, 2, 12, 0, 0), 20, 30, 5.25f);
        second.a = 30;
        second.b = 10;
        ASSERT_TRUE(s.AddStoianka(&first));
        ASSERT_TRUE(s.AddStoianka(&second));
        ASSERT_EQ(s.count, c.merged ? 1u : 2u);
        if (c.merged) {
            EXPECT_EQ(s.Stoi[0].end, second.end);
            EXPECT_EQ(s.Stoi[0].endIndex, 30u);
            EXPECT_EQ(s.Stoi[0].a, 20);
            EXPECT_EQ(s.Stoi[0].b, 15);
        } else {
            EXPECT_FLOAT_EQ(s.Stoi[1].kmToEnd, 5.2f) << "cut to a tenth of a km";
        }
        EXPECT_FLOAT_EQ(s.Stoi[0].kmFromStart, 1.2f);
        EXPECT_EQ(s.GetStoianka(s.count), nullptr);
    }

    // A stop that ends before the last one is dropped; the array grows in steps of 50.
    Stat s(Utc());
    g_basePointCalls.clear();
    s.callback = BasePointAnswer;
    for (DWORD i = 0; i < 120; ++i) {
        PackedTime a = TimeFun::PackTime(2024, 5, 1 + i / 24, i % 24, 0, 0);
        PackedTime b = TimeFun::PackTime(2024, 5, 1 + i / 24, i % 24, 10, 0);
        Stoianka st = StopAt(a, b, i * 10 + 1, i * 10 + 5, 100.0f - i);
        ASSERT_TRUE(s.AddStoianka(&st));
    }
    EXPECT_EQ(s.count, 120u);
    EXPECT_EQ(s.capacity, 150u);
    EXPECT_STREQ(s.Stoi[119].basePoint, "Depot");
    EXPECT_EQ(g_basePointCalls.size(), 120u);
    EXPECT_EQ(g_basePointCalls[0], "55.50 37.25");
    Stoianka back = StopAt(TimeFun::PackTime(2024, 6, 1, 0, 0, 0),
                           TimeFun::PackTime(2024, 6, 1, 1, 0, 0), 0, 3, 0);
    EXPECT_TRUE(s.AddStoianka(&back));
    EXPECT_EQ(s.count, 120u);
    EXPECT_FALSE(s.AddStoianka(0));
    s.DeleteStoianka();
    EXPECT_EQ(s.count, 0u);
    EXPECT_EQ(s.capacity, 0u);
}

TEST(Stat, DurationAndTimeTexts)
{
    Stat s(Utc());
    Stoianka st;
    memset(&st, 0, sizeof(st));
    char text[STAT_DURATION_SIZE];
    struct {
        PackedTime start, end;
        bool ok;
        const char* text;
    } cases[] = {
        // Real days, not months of 30: March has 31 of them.
        {TimeFun::PackTime(2024, 3, 1, 10, 0, 0), TimeFun::PackTime(2024, 4, 2, 10, 0, 0), true,
         "32 д 00:00:00"},
        {TimeFun::PackTime(2024, 3, 1, 10, 0, 0), TimeFun::PackTime(2024, 4, 3, 10, 0, 0), true,
         "33 д 00:00:00"},
        {TimeFun::PackTime(2024, 1, 31, 23, 0, 0), TimeFun::PackTime(2024, 2, 1, 1, 0, 5), true,
         "02:00:05"},
        {TimeFun::PackTime(2024, 2, 28, 12, 0, 0), TimeFun::PackTime(2024, 3, 1, 12, 0, 0), true,
         "2 д 00:00:00"},
        {TimeFun::PackTime(2024, 12, 31, 22, 30, 0), TimeFun::PackTime(2025, 1, 1, 0, 15, 0), true,
         "01:45:00"},
        {TimeFun::PackTime(2024, 3, 1, 8, 5, 0), TimeFun::PackTime(2024, 3, 1, 9, 20, 7), true,
         "01:15:07"},
        {TimeFun::PackTime(2024, 3, 1, 9, 0, 0), TimeFun::PackTime(2024, 3, 1, 8, 0, 0), false,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        st.start = c.start;
        st.end = c.end;
        EXPECT_EQ(s.StoiankaDuration(text, &st), c.ok);
        EXPECT_STREQ(text, c.text);
    }
    EXPECT_FALSE(s.StoiankaDuration(text, 0));
    EXPECT_STREQ(text, "");
    char small[6];
    st.start = cases[0].start;
    st.end = cases[0].end;
    EXPECT_TRUE(s.StoiankaDuration(small, &st, sizeof(small)));
    EXPECT_LT(strlen(small), sizeof(small));

    char t[TIMETEXT_SIZE];
    PackedTime when = TimeFun::PackTime(2024, 1, 5, 12, 34, 56);
    s.TimeText(t, when, 2);
    std::string full = t;
    ASSERT_EQ(full.substr(0, 8), "12:34:56");
    s.TimeText(t, when, 1);
    EXPECT_EQ(std::string(t), full.substr(0, full.rfind(' ')));
    s.TimeText(t, when, 0);
    std::string cut = full;
    cut.erase(full.rfind(' '), 1);
    EXPECT_EQ(std::string(t), cut);
    EXPECT_EQ(s.TimeText(0, when, 0), 0);
}
