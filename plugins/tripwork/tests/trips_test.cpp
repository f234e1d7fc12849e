// The trip analysis over made-up tracks with a stand-in for the base point plug-in's
// PGetInfoPoint, and the matching of trips against task templates.
#include <gtest/gtest.h>

#include <windows.h>

#include <math.h>
#include <string.h>

#include <algorithm>

#include <string>
#include <vector>

#include "MainWnd.h"
#include "TripAnalysis.h"
#include "advmarshrut.h"
#include "geodist.h"
#include "packedtime.h"
#include "support.h"

namespace {

// Base points of the stand-in: squares of 0.002 degrees about their centres.
struct FakePlace {
    float lat, lon;
    int kind;
    const char* name;
};
std::vector<FakePlace> g_places;
// Counts the calls so a test can prove when the analysis asks for places and when it does not.
// FakeInfoPoint raises it with an interlocked increment.
volatile LONG g_queries = 0;

// Adds the kind and name of each place around the position to what the caller passed in. A place
// is passed over if its kind is already set in flags, so one kind yields at most one name per
// call, while a loading and an unloading place at one spot give two names joined by a comma.
void TOLVA_CALL FakeInfoPoint(void* info)
{
    InterlockedIncrement(&g_queries);
    BasePointInfo* q = (BasePointInfo*)info;
    for (const FakePlace& p : g_places)
        if (fabsf(q->x - p.lat) < 0.001f && fabsf(q->y - p.lon) < 0.001f && !(q->flags & p.kind)) {
            q->flags |= p.kind;
            if (q->name[0])
                strcat(q->name, ",");
            strcat(q->name, p.name);
        }
}

// A track made of legs: standing at a place, or driving from one position to another.
struct TrackBuilder {
    Marshrut track;
    // Time advances with every point, standing or driving, so point i of a track has the time
    // 06:00 plus i minutes. The expected times in the tests rely on this.
    int minute = 0;
    float lat = 55.70f, lon = 37.50f;
    void Point(WORD speed, BYTE fix = 1)
    {
        _MTochka p;
        memset(&p, 0, sizeof p);
        p.time = TimeFun::PackTime(2026, 5, 10, 6 + minute / 60, minute % 60, 0);
        ++minute;
        p.speed = speed;
        p.lat = lat;
        p.lon = lon;
        p.fix = fix;
        track.AddMTochka(&p);
    }
    void Stand(int points, WORD speed = 0)
    {
        for (int i = 0; i < points; ++i)
            Point(speed);
    }
    // Driving in steps to (toLat, toLon).
    void Drive(float toLat, float toLon, int points, WORD speed = 40)
    {
        // The step is fixed before the loop, since lat and lon change inside it. The first point
        // already lies one step on and the last one at the target, so a Stand after it begins
        // there. The number of points must not be 0.
        float dLat = (toLat - lat) / points, dLon = (toLon - lon) / points;
        for (int i = 0; i < points; ++i) {
            lat += dLat;
            lon += dLon;
            Point(speed);
        }
    }
    // Moves the position without adding a point; used to choose where a track begins.
    void At(const FakePlace& p)
    {
        lat = p.lat;
        lon = p.lon;
    }
};

// Loading and unloading places lie at least 0.05 degrees apart, several kilometres, so a drive
// between two of them passes the 1 km that ends a stop.
const FakePlace kQuarry = {55.70f, 37.50f, TRIP_KIND_LOADING, "Карьер"};
const FakePlace kPit = {55.75f, 37.50f, TRIP_KIND_LOADING, "Котлован"};
const FakePlace kSiteA = {55.80f, 37.50f, TRIP_KIND_UNLOADING, "Стройка 1"};
const FakePlace kSiteB = {55.80f, 37.60f, TRIP_KIND_UNLOADING, "Стройка 2"};
const FakePlace kSiteC = {55.70f, 37.60f, TRIP_KIND_UNLOADING, "Стройка 3"};

// Collects the trips in the order the analysis reports them. The zeroed zone keeps local time
// equal to UTC, and query can be null to stand for a missing base point library.
std::vector<TripRecord> Analyse(const Marshrut& track, PFN_PGetInfoPoint query = FakeInfoPoint)
{
    std::vector<TripRecord> out;
    TIME_ZONE_INFORMATION zone;
    memset(&zone, 0, sizeof zone);
    AnalyseTrack(track, 0, zone, query, [&](TripRecord& r) { out.push_back(r); });
    return out;
}

class TripAnalysis : public ::testing::Test {
protected:
    void SetUp() override { g_places = {kQuarry, kPit, kSiteA, kSiteB, kSiteC}; }
};

// The builder is a plain function pointer, so the lambdas in the table must not capture anything;
// the track reaches them as their argument.
struct TripCase {
    const char* what;
    void (*build)(TrackBuilder&);
    std::vector<std::pair<std::string, std::string>> trips;   // loading place, unloading places
    int unloadTexts;                                            // texts in the first trip's list
};

TEST_F(TripAnalysis, TracksAreCutIntoTrips)
{
    const TripCase cases[] = {
        {"load then unload",
         [](TrackBuilder& b) {
             b.Stand(20);
             b.Drive(kSiteA.lat, kSiteA.lon, 30);
             b.Stand(20);
             // The final drive is what closes the unloading stop. The case of a track ending
             // stopped shows that a last stop without a departure is left out.
             b.Drive(55.85f, 37.50f, 30);
         },
         {{"Карьер", "Стройка 1"}},
         1},
        {"a departure under 1 km does not end the stop",
         [](TrackBuilder& b) {
             b.Stand(20);
             // The truck stays under 1 km from its stop, so both stays in the quarry count as one
             // stop and one trip comes out instead of two.
             b.Drive(55.7045f, 37.50f, 10);   // 500 m, then back into the quarry
             b.Drive(kQuarry.lat, kQuarry.lon, 10);
             b.Stand(20);
             b.Drive(kSiteA.lat, kSiteA.lon, 30);
             b.Stand(20);
             b.Drive(55.85f, 37.50f, 30);
         },
         {{"Карьер", "Стройка 1"}},
         1},
        {"speed exactly 5 is neither standing nor moving",
         [](TrackBuilder& b) {
             // With no stop recognised in the quarry there is no loading, yet the unloading still
             // makes a trip, one with an empty loading place.
             b.Stand(20, 5);                   // not a stop at all
             b.Drive(kSiteA.lat, kSiteA.lon, 30);
             b.Stand(20);
             b.Drive(55.85f, 37.50f, 30);
         },
         {{"", "Стройка 1"}},
         1},
        {"two loads in a row",
         [](TrackBuilder& b) {
             b.Stand(20);
             // The second loading closes the first trip before anything was unloaded. That trip
             // therefore has no unloading place and 0 time texts, and the unloading goes to the
             // second trip.
             b.Drive(kPit.lat, kPit.lon, 30);
             b.Stand(20);
             b.Drive(kSiteA.lat, kSiteA.lon, 30);
             b.Stand(20);
             b.Drive(55.85f, 37.50f, 30);
         },
         {{"Карьер", ""}, {"Котлован", "Стройка 1"}},
         0},
        {"three unloads after one load",
         [](TrackBuilder& b) {
             b.Stand(20);
             b.Drive(kSiteA.lat, kSiteA.lon, 30);
             b.Stand(20);
             // Unloadings that follow each other without a new loading stay in the same trip;
             // their places and times are appended with semicolons.
             b.Drive(kSiteB.lat, kSiteB.lon, 30);
             b.Stand(20);
             b.Drive(kSiteC.lat, kSiteC.lon, 30);
             b.Stand(20);
             b.Drive(55.65f, 37.60f, 30);
         },
         {{"Карьер", "Стройка 1;Стройка 2;Стройка 3"}},
         3},
        {"a track ending stopped keeps what came before its last stop",
         [](TrackBuilder& b) {
             b.Stand(20);
             b.Drive(kSiteA.lat, kSiteA.lon, 30);
             b.Stand(20);
             b.Drive(kSiteB.lat, kSiteB.lon, 30);
             // No departure follows, so Стройка 2 is missing from the expected result, while the
             // loading and the first unloading are reported as usual.
             b.Stand(20);
         },
         {{"Карьер", "Стройка 1"}},
         1},
        {"no fix: nothing stands anywhere",
         [](TrackBuilder& b) {
             // Speed 0 would count as standing, but fix is 0 as well, so these points do not form
             // a stop at the quarry, and the drive afterwards has no stop that could start a trip.
             for (int i = 0; i < 20; ++i)
                 b.Point(0, 0);
             b.Drive(kSiteA.lat, kSiteA.lon, 30);
         },
         {},
         0},
    };
    for (const TripCase& c : cases) {
        SCOPED_TRACE(c.what);
        TrackBuilder b;
        b.At(kQuarry);
        c.build(b);
        std::vector<TripRecord> trips = Analyse(b.track);
        ASSERT_EQ(trips.size(), c.trips.size());
        for (size_t i = 0; i < trips.size(); ++i) {
            std::string load = trips[i].loadPlace;
            // The analysis may leave a single blank for a missing loading place; the comparison
            // treats that as empty.
            EXPECT_EQ(load == " " ? std::string() : load, c.trips[i].first);
            EXPECT_EQ(std::string(trips[i].unloadPlaces), c.trips[i].second);
            // The analysis leaves the task name empty; MatchTrip fills it in a separate step.
            EXPECT_EQ(trips[i].taskName[0], 0);
        }
        if (!trips.empty()) {
            std::string texts = trips[0].unloadTimeTexts;
            // The texts are joined by semicolons, so there is one more text than separators: two
            // semicolons mean 3 texts. An empty list has to be handled apart or it would count as
            // 1.
            int parts = texts.empty() ? 0 : 1 + (int)std::count(texts.begin(), texts.end(), ';');
            EXPECT_EQ(parts, c.unloadTexts);
        }
    }
}

TEST_F(TripAnalysis, LoadingTimeIsTheMiddleOfTheStopAndUnloadingTheProbePoint)
{
    TrackBuilder b;
    b.At(kQuarry);
    b.Stand(20);                            // points 0..19: the run ends at 4, s = 5, a = 6
    b.Drive(kSiteA.lat, kSiteA.lon, 30);    // 20..49; the departure run ends past 1 km
    b.Stand(20);                            // 50..69
    b.Drive(55.85f, 37.50f, 30);
    std::vector<TripRecord> trips = Analyse(b.track);
    ASSERT_EQ(trips.size(), 1u);
    // The departure: the fifth moving point of the first run at 1 km or more from point 5.
    long m = FindRun(b.track, 5, -1, 1, FakeInfoPoint);
    // Repeats the departure search from the outside: as long as the run found lies within 1 km of
    // point 5, it looks for the next one after it. Steps here are about 370 m and the drive starts
    // at point 20, so the fifth moving point is 24 and m becomes 25, already some 2.2 km away.
    while (m >= 0 && GeoDistance(b.track.GetMTochka(5)->lat, b.track.GetMTochka(5)->lon,
                                 b.track.GetMTochka((DWORD)m)->lat, b.track.GetMTochka((DWORD)m)->lon) < 1.0f)
        m = FindRun(b.track, (DWORD)m + 1, -1, 1, FakeInfoPoint);
    // Above 6 the unsigned subtraction in the next line cannot wrap. It also catches the -1
    // returned when no run is found.
    ASSERT_GT(m, 6);
    // With m = 25 the middle is 6 + 19 / 2 = 15 in integer division, which is 06:15 on this track.
    EXPECT_EQ(trips[0].loadTime, b.track.GetMTochka(6 + ((DWORD)m - 6) / 2)->time);
    // The stop at the site starts at point 50; its fifth point is 54, the run ends at 55 and the
    // next point, 56, dates the unloading. This is the same count that gives 6 for the quarry.
    EXPECT_EQ(trips[0].unloadTime, b.track.GetMTochka(56)->time);
    TimeFun f;
    char text[TIMETEXT_SIZE + 8];
    f.TimeToTextMon(text, trips[0].loadTime, FALSE);
    EXPECT_STREQ(trips[0].loadTimeText, text);
    EXPECT_NE(strstr(trips[0].unloadTimeTexts, "06:56:00"), nullptr) << trips[0].unloadTimeTexts;
}

TEST_F(TripAnalysis, RunsAskOnlyFromTheirFifthPoint)
{
    TrackBuilder b;
    b.At(kQuarry);
    // Four and then three standing points, broken by a drive. Together they are seven, but the
    // count starts again with each run, so neither reaches five and the library is not asked at
    // all.
    b.Stand(4);
    b.Drive(55.60f, 37.50f, 10);
    b.Stand(3);
    g_queries = 0;
    EXPECT_EQ(FindRun(b.track, 0, -1, 0, FakeInfoPoint), -1);
    EXPECT_EQ(g_queries, 0);
    TrackBuilder c;
    c.At(kQuarry);
    c.Stand(7);
    g_queries = 0;
    EXPECT_EQ(FindRun(c.track, 0, -1, 0, FakeInfoPoint), 5);   // the fifth point (index 4) + 1
    // One answer at the fifth point settles the run; the two standing points after it cause no
    // further calls.
    EXPECT_EQ(g_queries, 1);
    // The track has points 0 to 6, so a search starting at 7 begins past the end and must return
    // -1 instead of reading a point.
    EXPECT_EQ(FindRun(c.track, 7, -1, 0, FakeInfoPoint), -1);
    // Moving outside every base point of the mask: a loading place does not hold back mode 1
    // when only unloading places are asked for.
    TrackBuilder d;
    d.At(kQuarry);
    // The position stays in the quarry while the speed is 30: mode 1 looks at the recorded speed,
    // not at whether the coordinates change.
    d.Stand(2, 30);
    d.Stand(5, 30);
    EXPECT_EQ(FindRun(d.track, 0, TRIP_KIND_UNLOADING, 1, FakeInfoPoint), 5);
    // Now the mask includes the quarry's own kind, so each point still lies inside a place that
    // counts and no run outside is found.
    EXPECT_EQ(FindRun(d.track, 0, TRIP_KIND_LOADING, 1, FakeInfoPoint), -1);
}

TEST_F(TripAnalysis, LongListsAreCutToTheirFields)
{
    g_places = {kQuarry};
    // The sites lie 0.02 degrees apart, about 2.2 km, so each stop ends before the next begins and
    // all 40 unloadings belong to one trip. Forty names of 30 letters with 39 separators make 1239
    // characters.
    for (int i = 0; i < 40; ++i)
        g_places.push_back({55.80f + 0.02f * i, 37.50f, TRIP_KIND_UNLOADING, "Очень длинное название стройки"});
    TrackBuilder b;
    b.At(kQuarry);
    b.Stand(20);
    for (int i = 0; i < 40; ++i) {
        b.Drive(55.80f + 0.02f * i, 37.50f, 20);
        b.Stand(20);
    }
    b.Drive(57.0f, 37.50f, 30);
    std::vector<TripRecord> trips = Analyse(b.track);
    ASSERT_EQ(trips.size(), 1u);
    // A length of exactly TRIP_TEXTLEN - 1 shows both that the field was filled to its end and
    // that the closing zero is still inside it; strnlen would return TRIP_TEXTLEN if the zero were
    // missing.
    EXPECT_EQ(strnlen(trips[0].unloadPlaces, TRIP_TEXTLEN), (size_t)TRIP_TEXTLEN - 1);
    EXPECT_EQ(strnlen(trips[0].unloadTimeTexts, TRIP_TEXTLEN), (size_t)TRIP_TEXTLEN - 1);
}

TEST_F(TripAnalysis, NoBasePointLibraryGivesNoTrip)
{
    TrackBuilder b;
    b.At(kQuarry);
    b.Stand(20);
    b.Drive(kSiteA.lat, kSiteA.lon, 30);
    b.Stand(20);
    b.Drive(55.85f, 37.50f, 30);
    // The same track gives a trip when places can be queried, so the empty result comes from the
    // null function alone.
    EXPECT_TRUE(Analyse(b.track, nullptr).empty());
    // The worker: no anchorsites.dll beside the test program, so no trip reaches the window,
    // and the track's use counter is back at 0 when the worker ended.
    AdvMarshrut track;
    // The worker takes an AdvMarshrut, so the points of the built track are copied over one by
    // one.
    for (DWORD i = 0; i < b.track.GetKolToch(); ++i)
        track.AddMTochka(b.track.GetMTochka(i));
    ThreadAnalizMar analysis;
    ASSERT_TRUE(analysis.Make(&track));
    DWORD start = GetTickCount();
    // Waits at most 10 seconds, so a hanging worker fails the test rather than blocking it. The
    // unsigned difference stays right even when the tick count wraps round to 0.
    while (analysis.IsRunning(&track) && GetTickCount() - start < 10000)
        Sleep(5);
    EXPECT_FALSE(analysis.IsRunning(&track));
    // Free comes before the counter is read, so the check sees the state after the analysis has
    // given up the track.
    analysis.Free();
    EXPECT_EQ(track.busy, 0);
    EXPECT_EQ(analysis.Started(), 1);
}

// ---- matching ----------------------------------------------------------------------------

TaskRecord Task(const char* name, const char* a, const char* b, WORD h1, WORD m1, WORD h2, WORD m2)
{
    // Starts from EmptyTask so that fields not set here hold its defaults. The shift times are
    // local, all on 10 May 2026, the same day as the trips in the test.
    TaskRecord t = EmptyTask();
    strcpy(t.name, name);
    strcpy(t.pointA, a);
    strcpy(t.pointB, b);
    t.shiftStart = {2026, 5, 0, 10, h1, m1, 0, 0};
    t.shiftEnd = {2026, 5, 0, 10, h2, m2, 0, 0};
    return t;
}

TEST(TripMatch, StrictBoundsPlacesAndTheEndsOwnMinute)
{
    // Windows defines UTC as local time plus bias, so -180 minutes puts local time three hours
    // ahead.
    TIME_ZONE_INFORMATION zone = tolvatest::FixedZone(-180);   // local = UTC + 3 h
    // Order matters: the first template that fits wins. A trip from 9:00 to 12:00 lies in both
    // shifts and gets Смена1; the wider Смена2 is reached only when the first shift is missed.
    std::vector<TaskRecord> tasks = {
        Task("Смена1", "Карьер", "Стройка 1", 8, 0, 20, 30),
        Task("Смена2", "Карьер", "Стройка 1", 6, 0, 23, 0),
    };
    struct Row {
        const char* what;
        WORD loadH, loadM, unloadH, unloadM;   // local times
        const char* load;
        const char* unload;
        const char* task;
    } rows[] = {
        {"inside the first shift", 9, 0, 12, 0, "Карьер", "Стройка 1", "Смена1"},
        {"loaded at the shift start: not inside", 8, 0, 12, 0, "Карьер", "Стройка 1", "Смена2"},
        {"unloaded in the end's own minute, before its end", 10, 0, 20, 15, "Карьер", "Стройка 1", "Смена1"},
        {"unloaded at the shift end", 10, 0, 20, 30, "Карьер", "Стройка 1", "Смена2"},
        {"another unloading place", 9, 0, 12, 0, "Карьер", "Стройка 2", ""},
        {"two unloading places do not equal one", 9, 0, 12, 0, "Карьер", "Стройка 1;Стройка 2", ""},
        {"outside every shift", 5, 0, 23, 30, "Карьер", "Стройка 1", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        TripRecord trip;
        memset(&trip, 0, sizeof trip);
        strcpy(trip.loadPlace, r.load);
        strcpy(trip.unloadPlaces, r.unload);
        // The rows are in local time while a trip stores UTC, so 9:00 is packed as 06:00. Rows
        // must not use an hour below 3, or the subtraction would go negative.
        trip.loadTime = TimeFun::PackTime(2026, 5, 10, r.loadH - 3, r.loadM, 0);
        trip.unloadTime = TimeFun::PackTime(2026, 5, 10, r.unloadH - 3, r.unloadM, 0);
        // The return value must agree with the name: true together with a template's name, false
        // with taskName left empty.
        EXPECT_EQ(MatchTrip(tasks, &trip, zone), r.task[0] != 0);
        EXPECT_STREQ(trip.taskName, r.task);
    }
}

}  // namespace

// ---- the demo week -----------------------------------------------------------------------

#include "Devices.h"
#include "History.h"
#include "HistoryRoutes.h"
#include "Tasks.h"

namespace {

// The query function has no parameter for context, so the test hands it the places through this
// variable before the analysis runs.
std::vector<FleetLatLon> g_demoPlaces;

// Answers from circles of 150 m: the first demo place is the loading place, the second the
// unloading place. kNames has two entries, so g_demoPlaces must not hold more; the test asserts
// the size of 2 before it analyses anything.
void TOLVA_CALL DemoInfoPoint(void* info)
{
    BasePointInfo* q = (BasePointInfo*)info;
    static const char* const kNames[2] = {"Склад", "Магазин"};
    for (size_t i = 0; i < g_demoPlaces.size(); ++i)
        if (GeoDistance(q->x, q->y, (float)g_demoPlaces[i].lat, (float)g_demoPlaces[i].lon) < 0.15f) {
            q->flags |= i == 0 ? TRIP_KIND_LOADING : TRIP_KIND_UNLOADING;
            strcpy(q->name, kNames[i]);
        }
}

TEST(TripDemo, EveryDayOfTheDemoWeekHasATripMatchingItsTemplate)
{
    FleetSettings settings;
    settings.vehicles = 3;
    settings.roads = SimTaskStreets();
    SimFleet fleet(settings);
    SimDevices devices;
    SimHistory history(&fleet, &devices);
    history.SetWeekStart(2026, 12, 7);
    SimBasePoints points;
    SimTasks tasks;
    // Adds the demo's places and templates from the history and the same streets the fleet drives
    // on, so the templates and the recorded tracks fit each other.
    tasks.AddDemo(history, points, settings.roads);
    g_demoPlaces = tasks.DemoPlaces();
    ASSERT_EQ(g_demoPlaces.size(), 2u);
    EXPECT_EQ(points.Count(), 2u);
    std::vector<TaskRecord> templates;
    // Every entry is parsed by itself with the reader that handles the server's task list, then
    // joined into one list for matching.
    for (const std::string& e : tasks.Entries()) {
        std::vector<TaskRecord> t = ReadTaskList((const unsigned char*)e.data(), (unsigned long)e.size());
        templates.insert(templates.end(), t.begin(), t.end());
    }
    ASSERT_EQ(templates.size(), 8u);
    FleetVehicle v = fleet.Vehicle(1);
    TIME_ZONE_INFORMATION zone;
    memset(&zone, 0, sizeof zone);
    for (int day = 7; day < 14; ++day) {
        SCOPED_TRACE(day);
        // One calendar day from midnight to its last second, so a trip of a neighbouring day
        // cannot enter this track.
        SYSTEMTIME from = {2026, 12, 0, (WORD)day, 0, 0, 0, 0}, to = {2026, 12, 0, (WORD)day, 23, 59, 59, 0};
        Marshrut track;
        SimTrackRoute(v.name, v.number, history.Points(v.name.c_str(), v.number, SimHistory::Pack(from), SimHistory::Pack(to)),
                      &track);
        // A nearly empty day would also end in a wrong number of trips; this check fails first and
        // names the real cause.
        ASSERT_GT(track.GetKolToch(), 100u);
        std::vector<TripRecord> trips;
        AnalyseTrack(track, 0, zone, DemoInfoPoint, [&](TripRecord& r) { trips.push_back(r); });
        ASSERT_EQ(trips.size(), 1u);
        EXPECT_STREQ(trips[0].loadPlace, "Склад");
        EXPECT_STREQ(trips[0].unloadPlaces, "Магазин");
        ASSERT_TRUE(MatchTrip(templates, &trips[0], zone));
        char want[32];
        // Templates are named by day and month with two digits, so day 7 must match Рейс_07.12.
        // Getting the right day's name shows that matching looks at the date, not just the time of
        // day.
        snprintf(want, sizeof want, "Рейс_%02d.12", day);
        EXPECT_STREQ(trips[0].taskName, want);
    }
}

}  // namespace
