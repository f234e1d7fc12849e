// The stops of a route on synthetic drives: parking by speed, with the ignition off, across a
// recording gap, merging across an hour, a month and a year end; start and end records; the base
// point of each stop from a stand-in for the base point plug-in; the per-stop sums.
#include "stat.h"

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "advmarshrut.h"
#include "geodist.h"
#include "testwindows.h"

namespace {

const DWORD kIgnition = 1u << 20;  // series 2

// One piece of a synthetic drive: moving north at speed km/h or standing, for seconds, a point
// every step seconds; gap: no points at all for that long (the vehicle stands).
struct Piece {
    enum Kind { Drive, Park, Gap } kind;
    int seconds;
    int step;
    WORD speed;  // as the points report it
    DWORD status1;
    double realKmh = -1;  // how fast the position really moves (-1: as reported)
};

struct Drive {
    Marshrut route;
    std::vector<DWORD> parkFirst, parkLast;  // point indexes of each planted stop
};

// Builds the drive from start (UTC), placing stops where the pieces say.
void Build(Drive& d, PackedTime start, const std::vector<Piece>& pieces, BYTE fix = 1)
{
    TimeFun tf;
    tf.SetYearWindow(d.route.currentYear);
    double lat = 55.0, lon = 37.0;
    long long at = 0;
    for (const Piece& p : pieces) {
        if (p.kind == Piece::Gap) {
            at += p.seconds;
            continue;
        }
        DWORD first = d.route.GetKolToch();
        for (int t = 0; t < p.seconds; t += p.step) {
            _MTochka pt;
            memset(&pt, 0, sizeof(pt));
            pt.time = tf.AddSeconds(start, (int)at);
            pt.fix = fix;
            if (fix == 1) {
                pt.lat = (float)lat;
                pt.lon = (float)lon;
            }
            pt.speed = p.kind == Piece::Drive ? p.speed : 0;
            pt.status1 = p.status1;
            ASSERT_EQ(d.route.AddMTochka(&pt), 1);
            if (p.kind == Piece::Drive)
                lat += (p.realKmh >= 0 ? p.realKmh : p.speed) * p.step / 3600.0 / 111.2;
            at += p.step;
        }
        if (p.kind == Piece::Park) {
            d.parkFirst.push_back(first);
            d.parkLast.push_back(d.route.GetKolToch() - 1);
        }
    }
}

// The stand-in for the base point plug-in: zones as circles; the first that holds the position
// fills the buffer with its record, the name at byte 405.
struct Zone {
    float lat, lon, radiusKm;
    const char* name;
};
std::vector<Zone> g_zones;
int g_asked = 0;

int TOLVA_CALL BasePoints(PluginMsg msg, void*)
{
    if (msg.msg != PM_FINDBASEPOINTAT || msg.len != STAT_BASEPOINT_BUFFER || !msg.data)
        return 0;
    ++g_asked;
    BYTE* buffer = (BYTE*)msg.data;
    float lat, lon;
    memcpy(&lat, buffer + 4, 4);
    memcpy(&lon, buffer + 8, 4);
    for (const Zone& z : g_zones) {
        if (GeoDistance(lat, lon, z.lat, z.lon) > z.radiusKm)
            continue;
        memset(buffer, 0x5A, STAT_BASEPOINT_BUFFER);  // the rest of a record, unterminated
        size_t len = strlen(z.name);
        memcpy(buffer + STAT_BASEPOINT_NAME, z.name, len);
        if (len < 255)
            buffer[STAT_BASEPOINT_NAME + len] = 0;
        return 1;
    }
    return 0;
}

PackedTime Start(const Marshrut& r, int month, int day, int hour, int minute)
{
    return TimeFun::PackTime(2000 + r.currentYear, month, day, hour, minute, 0);
}

}  // namespace

TEST(Stops, FoundByTheirKind)
{
    const Piece drive10 = {Piece::Drive, 600, 10, 50, 0};
    struct {
        const char* what;
        std::vector<Piece> pieces;
        DWORD stopTime;
        size_t stops;  // found; each must match a planted stop
    } cases[] = {
        {"parked ten minutes, a point a minute",
         {drive10, {Piece::Park, 600, 60, 0, 0}, drive10}, 180, 1},
        {"the same with a minimum stop of 15 minutes", {drive10, {Piece::Park, 600, 60, 0, 0}, drive10},
         900, 0},
        {"ignition off while parked", {drive10, {Piece::Park, 420, 10, 0, 0}, drive10}, 180, 1},
        {"ignition on while parked", {drive10, {Piece::Park, 420, 10, 0, kIgnition}, drive10}, 180, 1},
        {"a crawl at 3 km/h", {drive10, {Piece::Drive, 600, 10, 3, 0}, drive10}, 180, 0},
        {"too short", {drive10, {Piece::Park, 120, 10, 0, 0}, drive10}, 180, 0},
        {"two stops", {drive10, {Piece::Park, 300, 10, 0, 0}, drive10, {Piece::Park, 900, 5, 0, 0}, drive10},
         180, 2},
        {"a stop of 0 seconds finds nothing", {drive10, {Piece::Park, 600, 60, 0, 0}, drive10}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Drive d;
        Build(d, Start(d.route, 3, 10, 8, 0), c.pieces);
        Stat s(Utc());
        s.stopTime = c.stopTime;
        s.approx = 0;
        ASSERT_EQ(s.SetMarsh(&d.route, 0), 1);
        ASSERT_EQ(s.count, c.stops);
        for (DWORD i = 0; i < s.count; ++i) {
            SCOPED_TRACE(i);
            const Stoianka& st = s.Stoi[i];
            EXPECT_EQ(st.origin, 255);
            // Start exact; the end within one point of the last standing one.
            EXPECT_EQ(st.startIndex, d.parkFirst[i]);
            EXPECT_LE(abs((int)st.endIndex - (int)d.parkLast[i]), 1) << st.endIndex;
            EXPECT_EQ(st.start, d.route.GetMTochka(st.startIndex)->time);
            EXPECT_EQ(st.end, d.route.GetMTochka(st.endIndex)->time);
            EXPECT_FLOAT_EQ(st.lat, d.route.GetMTochka(d.parkFirst[i])->lat);
            EXPECT_NEAR(st.kmFromStart, d.route.GetProbeg(0, st.startIndex), 0.1);
            EXPECT_NEAR(st.kmToEnd, s.totalKm - st.kmFromStart, 0.11);
        }
    }
}

TEST(Stops, ARecordingGapWhileStandingIsAStop)
{
    Drive d;
    Build(d, Start(d.route, 3, 10, 8, 0),
          {{Piece::Drive, 600, 10, 50, 0}, {Piece::Park, 30, 10, 0, 0}, {Piece::Gap, 1200, 0, 0, 0},
           {Piece::Park, 30, 10, 0, 0}, {Piece::Drive, 600, 10, 50, 0}});
    Stat s(Utc());
    ASSERT_EQ(s.SetMarsh(&d.route, 0), 1);
    ASSERT_EQ(s.count, 1u);
    EXPECT_EQ(s.Stoi[0].startIndex, d.parkFirst[0]);
    EXPECT_LE(abs((int)s.Stoi[0].endIndex - (int)d.parkLast[1]), 1);
    char text[STAT_DURATION_SIZE];
    ASSERT_TRUE(s.StoiankaDuration(text, &s.Stoi[0]));
    EXPECT_EQ(std::string(text).substr(0, 4), "00:2") << text;
}

TEST(Stops, MergeAcrossHourMonthAndYearEnds)
{
    // Two stops with a short move between them (under 0.5 km, well under 600 s), laid across
    // the end of an hour, of a month and of a year: one stop each time. The same with a move of
    // 11 minutes and more (as short a way, the points reporting a speed all the time): two.
    struct {
        int month, day, hour, minute;  // start of the drive
        int moveSeconds;
        size_t stops;
    } cases[] = {
        {3, 10, 9, 42, 60, 1},  {3, 10, 9, 42, 700, 2}, {4, 30, 23, 42, 60, 1},
        {4, 30, 23, 42, 700, 2}, {12, 31, 23, 42, 60, 1}, {12, 31, 23, 42, 700, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.month << "-" << c.day << " move " << c.moveSeconds);
        Drive d;
        // Driving 10 minutes, standing 8 (over the turn of the hour), a short move,
        // standing 8 minutes again.
        Build(d, Start(d.route, c.month, c.day, c.hour, c.minute),
              {{Piece::Drive, 600, 10, 50, 0}, {Piece::Park, 480, 10, 0, 0},
               {Piece::Drive, c.moveSeconds, 10, 20, 0, c.moveSeconds > 100 ? 2.0 : 20.0},
               {Piece::Park, 480, 10, 0, 0}, {Piece::Drive, 600, 10, 50, 0}});
        Stat s(Utc());
        ASSERT_EQ(s.SetMarsh(&d.route, 0), 1);
        ASSERT_EQ(s.count, c.stops);
        EXPECT_EQ(s.Stoi[0].startIndex, d.parkFirst[0]);
        EXPECT_LE(abs((int)s.Stoi[s.count - 1].endIndex - (int)d.parkLast[1]), 1);
    }
}

TEST(Stops, StartAndEndRecords)
{
    Drive d;
    Build(d, Start(d.route, 1, 31, 23, 50),
          {{Piece::Drive, 300, 10, 40, 0}, {Piece::Park, 600, 10, 0, 0}, {Piece::Drive, 400, 10, 40, 0}});
    Stat s(Utc());
    ASSERT_EQ(s.SetMarsh(&d.route, 0), 1);
    DWORD n = d.route.GetKolToch();
    char want[64];
    int yy = d.route.currentYear % 100;
    snprintf(want, sizeof(want), "Начало\n31.01.%02d 23:50:00", yy);
    EXPECT_STREQ(s.startRecord.place, want);
    EXPECT_EQ(s.startRecord.start, d.route.GetMTochka(0)->time);
    EXPECT_EQ(s.startRecord.end, s.startRecord.start);
    EXPECT_FLOAT_EQ(s.startRecord.lat, d.route.GetMTochka(0)->lat);
    // 1300 s after 23:50:00 on the 31st of January, the last point at 1290 s.
    snprintf(want, sizeof(want), "Конец\n01.02.%02d 00:11:30", yy);
    EXPECT_STREQ(s.endRecord.place, want);
    EXPECT_EQ(s.endRecord.endIndex, n - 1);
    EXPECT_EQ(s.endRecord.start, d.route.GetMTochka(n - 1)->time);
    EXPECT_FLOAT_EQ(s.endRecord.lat, d.route.GetMTochka(n - 1)->lat);
    // Mileage, average speed over the 11.5 minutes of driving (real seconds over midnight and
    // the month's end).
    EXPECT_NEAR(s.totalKm, d.route.GetProbeg(0, n - 1), 1e-4);
    ASSERT_EQ(s.count, 1u);
    double standing = (s.Stoi[0].endIndex - s.Stoi[0].startIndex) * 10.0;
    EXPECT_NEAR(s.avgSpeed, s.totalKm / ((1290.0 - standing) / 3600), 0.01);
}

TEST(Stops, RoutesWithoutCoordinates)
{
    struct {
        const char* what;
        int points;
        BYTE fix;
        DWORD from, to;
        int result;
    } cases[] = {
        {"one point", 1, 1, 0, 0, 1},
        {"no fix anywhere", 20, 3, 0, 19, 1},
        {"range reversed", 20, 3, 19, 0, 1},
        {"range past the end", 20, 1, 0, 20, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Drive d;
        Build(d, Start(d.route, 3, 1, 8, 0), {{Piece::Park, c.points * 60, 60, 0, 0}}, c.fix);
        Stat s(Utc());
        EXPECT_EQ(s.FindStoianki(&d.route, c.from, c.to, 0), c.result);
        if (c.result != 1)
            continue;
        ASSERT_EQ(s.count, 1u);
        DWORD lo = c.from < c.to ? c.from : c.to, hi = c.from < c.to ? c.to : c.from;
        EXPECT_EQ(s.Stoi[0].startIndex, lo);
        EXPECT_EQ(s.Stoi[0].endIndex, hi);
        EXPECT_EQ(s.Stoi[0].origin, 0);
        EXPECT_EQ(s.Stoi[0].end, d.route.GetMTochka(hi)->time);
        EXPECT_EQ(s.startRecord.place[0], 0) << "left as it was";
    }
    Stat s(Utc());
    EXPECT_EQ(s.FindStoianki(0, 0, 0, 0), 0);
}

TEST(Stops, BasePointOfEachStop)
{
    Drive d;
    Build(d, Start(d.route, 3, 10, 8, 0),
          {{Piece::Drive, 600, 10, 50, 0}, {Piece::Park, 300, 10, 0, 0}, {Piece::Drive, 600, 10, 50, 0},
           {Piece::Park, 300, 10, 0, 0}, {Piece::Drive, 600, 10, 50, 0}});
    std::string longName(300, 'Z');
    g_zones = {{(float)d.route.GetMTochka(d.parkFirst[0])->lat, 37.0f, 0.3f, "Склад №1"},
               {(float)d.route.GetMTochka(d.parkFirst[1])->lat, 37.0f, 0.3f, longName.c_str()}};
    g_asked = 0;
    Stat s(Utc());
    s.callback = BasePoints;
    ASSERT_EQ(s.SetMarsh(&d.route, 0), 1);
    ASSERT_EQ(s.count, 2u);
    EXPECT_EQ(g_asked, 2);
    EXPECT_STREQ(s.Stoi[0].basePoint, "Склад №1");
    // A name that fills the answer's field: 255 characters and the terminator.
    EXPECT_EQ(strlen(s.Stoi[1].basePoint), 255u);
    EXPECT_EQ(std::string(s.Stoi[1].basePoint), longName.substr(0, 255));

    // Outside every zone: no name.
    g_zones.clear();
    Stat none(Utc());
    none.callback = BasePoints;
    ASSERT_EQ(none.SetMarsh(&d.route, 0), 1);
    EXPECT_STREQ(none.Stoi[0].basePoint, "");
}

TEST(Stops, PerStopSumsFillIn)
{
    // A stop of ten minutes with the ignition on for its first four and input 3 on twice.
    const DWORD in3 = 1u << 21;
    Drive d;
    Build(d, Start(d.route, 5, 31, 23, 55),
          {{Piece::Drive, 300, 10, 50, kIgnition}, {Piece::Park, 240, 10, 0, kIgnition | in3},
           {Piece::Park, 120, 10, 0, 0}, {Piece::Park, 240, 10, 0, in3}, {Piece::Drive, 300, 10, 50, kIgnition}});
    Stat s(Utc());
    s.approx = 0;
    ASSERT_EQ(s.SetMarsh(&d.route, 0), 1);
    // The three standing pieces are one stop.
    ASSERT_EQ(s.count, 1u);
    const Stoianka& st = s.Stoi[0];
    EXPECT_EQ(st.startIndex, d.parkFirst[0]);
    EXPECT_LE(abs((int)st.endIndex - (int)d.parkLast[2]), 1);
    // Ignition: the 24 points of the first piece, 230 s from the first to the last.
    EXPECT_EQ(st.ignitionSeconds, 230u);
    EXPECT_EQ(s.sums[10].onAtStops.minutes * 60 + s.sums[10].onAtStops.seconds, 230);
    DWORD stopSeconds = (st.endIndex - st.startIndex) * 10;
    EXPECT_EQ(s.sums[10].offAtStops.minutes * 60 + s.sums[10].offAtStops.seconds,
              (int)(stopSeconds - 230));
    EXPECT_EQ(st.inputCount[1], 2u);  // series 3
    EXPECT_EQ(st.inputOn[1].wMinute * 60 + st.inputOn[1].wSecond, 230 + 230);
    EXPECT_EQ(st.inputCount[0], 1u);
    // No ignition-hour figure without the ignition is 0, not a division by zero.
    Drive off;
    Build(off, Start(off.route, 5, 31, 23, 55), {{Piece::Drive, 600, 10, 50, 0}});
    Stat o(Utc());
    o.approx = 0;
    ASSERT_EQ(o.SetMarsh(&off.route, 0), 1);
    o.sums[10].consumption = 12;
    EXPECT_EQ(o.ConsumptionPerIgnitionHour(10), 0.0f);
    s.sums[10].consumption = 12;
    EXPECT_GT(s.ConsumptionPerIgnitionHour(10), 0.0f);
}

TEST(Stops, LoadedRouteGetsStopsAndSeries)
{
    AdvMarshrut r;
    std::vector<DWORD> first, last;
    {
        Drive d;
        Build(d, Start(d.route, 3, 10, 8, 0),
              {{Piece::Drive, 600, 10, 50, 0}, {Piece::Park, 600, 10, 0, 0}, {Piece::Drive, 600, 10, 50, 0}});
        for (DWORD i = 0; i < d.route.GetKolToch(); ++i)
            ASSERT_EQ(r.AddMTochka(d.route.GetMTochka(i)), 1);
        first = d.parkFirst;
        last = d.parkLast;
    }
    g_zones = {{55.0f, 37.0f, 100.0f, "База"}};
    r.sendMessage = BasePoints;
    r.approx = 0;
    ASSERT_EQ(r.StartStat(), 1);
    DWORD t0 = GetTickCount();
    while (r.busy && GetTickCount() - t0 < 20000)
        Sleep(5);
    ASSERT_EQ(r.busy, 0);
    ASSERT_NE(r.m_Stat, nullptr);
    ASSERT_EQ(r.m_Stat->count, 1u);
    EXPECT_EQ(r.m_Stat->Stoi[0].startIndex, first[0]);
    EXPECT_STREQ(r.m_Stat->Stoi[0].basePoint, "База");
    EXPECT_EQ(r.m_Stat->m_WndDr.ready, 1);
    EXPECT_EQ(r.m_Stat->m_WndDr.count, r.GetKolToch());
}

TEST(Stops, TextCopiesKeepTheirTerminator)
{
    struct {
        const char* src;
        size_t srcMax, size;
        const char* want;
    } cases[] = {
        {"abcdef", 6, 4, "abc"}, {"abcdef", 3, 10, "abc"}, {"ab", 10, 10, "ab"},
        {"abc", 10, 1, ""},      {0, 10, 5, ""},
    };
    for (const auto& c : cases) {
        char out[16];
        memset(out, 'x', sizeof(out));
        StatCopyText(out, c.size, c.src, c.srcMax);
        EXPECT_STREQ(out, c.want);
    }
}
