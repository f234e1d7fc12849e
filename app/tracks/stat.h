// The statistics of one analysed route: its thirteen sensor series (one value and one mark per
// point, with a start copy of each), the stops with a start and an end record, and the figures
// summed from the series. The route's statistics thread builds it (AdvMarshrut); the route
// windows, the graph windows and the main window read it once that thread has ended.
#pragma once

#include <windows.h>

#include "datch.h"
#include "marshrut.h"
#include "packedtime.h"
#include "plugin.h"
#include "records.h"

const int STAT_SERIES = DATCH_KINDS;  // 13

// The stop record Stoianka, its duration type StatDuration and the whole-route input block
// RouteInputs cross into the spreadsheet export: they are contract records (records.h).

// A span as six signed values, largest unit first.
struct StatSpan {
    int years, months, days, hours, minutes, seconds;
};

// The figures of one series (only series 1 and 9 to 12 are ever filled).
struct SeriesSums {
    float consumption;   // first - last + fills + drains, not below 0
    float spare;         // 0; taken off the consumption in the per-100-km figure
    float fills;         // sum of the rises of marked runs
    float drains;        // sum of the falls of marked runs (0 or negative)
    StatSpan onAtStops;  // ignition on during stops
    StatSpan offAtStops; // ignition off during stops
    float per100;        // consumption per 100 km; 0 for a route of 3 km or less
    float first, last;   // whole parts of the first and the last value
};

// One sensor series: one entry per point in each array (WndGrafDatchDraw::count of them, with
// spare room behind). Marks: 0 none, 1 rise, 2 fall. An array that could not be allocated is
// null; every reader skips it.
struct GrafSeries {
    float* valu;       // working values
    float* valustart;  // start values
    BYTE* type;        // working marks
    BYTE* typestart;   // start marks
};

// The thirteen series of a route with the point times and the view state that the three graph
// panes of the route share. Owns its arrays.
class WndGrafDatchDraw {
public:
    WndGrafDatchDraw();
    virtual ~WndGrafDatchDraw();

    // Frees the arrays of every series and the times, nulling each pointer.
    void free_mem();

    DWORD count;            // points of every series
    float maxValue;         // drawing maximum: largest value seen + 10
    PackedTime firstTime;   // first point's time (the default cursor)
    PackedTime lastTime;    // last point's time
    PackedTime cursorTime;  // the graph cursor
    DWORD unused11;         // set to 11 by Stat::SetMarsh, read by nobody
    GrafSeries Valu[STAT_SERIES];
    PackedTime* Times;      // per point
    BYTE grid;              // 1: value axes draw grid lines
    BYTE ready;             // 1 once the series were processed and summed
    char text[256];         // information text of the graph
    PackedTime viewStart, viewEnd;
    float viewMin, viewMax;

private:
    WndGrafDatchDraw(const WndGrafDatchDraw&);
    WndGrafDatchDraw& operator=(const WndGrafDatchDraw&);
};

// Bits of Stat::approx.
const BYTE STAT_APPROX_SERVER = 1;     // the series come prepared from the server
const BYTE STAT_APPROX_DELIVERED = 2;  // the main window copied the server's series in

// Extra room behind each series array, as every reader of the arrays expects it.
const DWORD STAT_FLOAT_SPARE = 4096;  // bytes behind a float or time array
const DWORD STAT_BYTE_SPARE = 1024;   // bytes behind a mark array

// Buffer sizes of the text helpers.
const int STAT_DURATION_SIZE = 40;

// The local series filters: the jump threshold (value units) and the window length (seconds).
const float STAT_JUMP = 10.0f;
const DWORD STAT_WINDOW_SECONDS = 150;
// Stops closer than this in real time (and at about the same distance from the route end) are
// one stop.
const DWORD STAT_MERGE_SECONDS = 600;
// The base point request of a stop: a buffer of this size, latitude and longitude as floats at
// bytes 4 and 8; the answer's name text starts at byte 405.
const DWORD STAT_BASEPOINT_BUFFER = 4880;
const DWORD STAT_BASEPOINT_NAME = 405;

// Answers of the correction query that mean "no correction stored".
const BYTE STAT_NO_CORRECTION_A = 254;
const BYTE STAT_NO_CORRECTION_B = 255;

// a / b, or 0 when b is 0: a ratio without a divisor has no value to show.
inline double StatRatio(double a, double b)
{
    return b != 0 ? a / b : 0.0;
}

// Copies at most size - 1 characters of src (which need not be terminated within srcMax
// characters) and always terminates dst.
void StatCopyText(char* dst, size_t size, const char* src, size_t srcMax);

class Stat {
public:
    explicit Stat(TIME_ZONE_INFORMATION zone);
    virtual ~Stat();

    // Analyses the route: point count, mileage, caption, series arrays sized and filled from the
    // points' sensor words, drawing ranges, the typical step between points. factor: the four
    // sensor factor bytes of the device record (null: none). 1 on success; 0 for a null route,
    // a route without points, or when the point times cannot be allocated.
    int SetMarsh(Marshrut* route, const BYTE* factor);
    // Point times and series values from the route's points (marks cleared; start copies too
    // when this object processes the raw series itself).
    void FillSeries();
    // Re-derives series n: with prepared series the start copies become the working values of
    // every series and series n is summed.
    void RemakeSeries(int n);
    // Sums one series (n = 1 or 9 to 12; nothing for the others): fills, drains, consumption,
    // ignition at stops, per-stop inputs (series 10), average speed, whole-route inputs,
    // standing time.
    void MakeDatchSum(int n);

    // The local pipeline of series n (raw series): window filter, gaps held, jumps marked and
    // levelled, consumption smoothed between stops, run edges trimmed, rises flattened, the
    // user's stored corrections, the device factor, the sums; ready = 1 at the end.
    void FilterSeries(int n);
    // Steps of the pipeline on series n; each skips a series without arrays.
    // A zero value takes the previous reading (leading zeros the first reading).
    void HoldGaps(int n);
    // Marks rises (1) and falls (2) of at least STAT_JUMP; the other marks are cleared.
    void MarkJumps(int n);
    // Each stretch of marked points becomes one step at its largest single change.
    void LevelJumps(int n);
    // Between stops (and after the last) a plausible fall of the level is made a straight line.
    void MakeConsumption(int n);
    // A straight line from point a down to the level of point e (points a + 1 to e - 1); nothing
    // when e is not after a.
    void Interpolate(int n, DWORD a, DWORD e);
    // A rise into an unmarked point is taken back to the previous value.
    void FlattenRises(int n);
    // The first step of FilterSeries: windows of STAT_WINDOW_SECONDS within one day become one
    // value each, or 0 when their readings jump or are too few; the last point reads 0.
    void WindowFilter(int n);
    // Multiplies series 1 (factor byte 0) and series 9 to 12 (bytes 0 to 3) by the device factor
    // when it is not 0 (local mode: the start values too); raises maxValue.
    void ApplyFactor(int n);
    // The user's corrections: for each run of equal marks of series n the stored correction is
    // asked for (correctionQuery, else PM_GETREPEARFUEL through callback; neither: nothing) and
    // a stored mark (masked with 0x83) replaces the run's marks.
    void ApplyCorrections(int n);
    // The correction record of the run of series n from point first to point last with mark
    // (device name and number of the route, UTC times as stored, route pointer 0). false when the
    // indexes are outside the series.
    bool MakeCorrectionRecord(CorrectionRecord* out, int n, DWORD first, DWORD last,
                              BYTE mark) const;

    // Rebuilds the stops, the start and the end record for points from to to (swapped when
    // reversed); the fourth argument is not used. The number of stops; 0 for bad input; 1 with
    // the single whole-range record when no point before to has valid coordinates.
    int FindStoianki(Marshrut* r, DWORD from, DWORD to, int unused);

    // Consumption of series n per hour with the ignition (series 2) on over the whole route; 0
    // when the ignition was never on.
    float ConsumptionPerIgnitionHour(int n) const;
    // Exact seconds from a to b (0 when b is not after a), in the route's year window.
    DWORD SecondsBetween(PackedTime a, PackedTime b) const;

    // Appends a stop or merges it into the previous one; false for null or out of memory.
    bool AddStoianka(const Stoianka* s);
    void DeleteStoianka();
    Stoianka* GetStoianka(DWORD i);
    // "%d д " (whole days, when any) and "%02d:%02d:%02d"; false (out empty) for null or an end
    // before the start. out: size characters (at least STAT_DURATION_SIZE is enough).
    bool StoiankaDuration(char* out, const Stoianka* s, int size = STAT_DURATION_SIZE);
    // Local time text of t in this object's zone, time first; cut 0 takes away the last line
    // break or blank, cut 1 keeps the clock time only. out: TIMETEXT_SIZE characters. 0 for null.
    int TimeText(char* out, PackedTime t, int cut);

    PFN_XSendPluginsMessage callback;  // the host's message function, or null
    float fillTotal, drainTotal;       // written by the spreadsheet export
    StatDuration standTime;            // total time stood with speed 0
    char title[260];                   // copy of the route's caption
    Marshrut* route;                   // the analysed route (not owned)
    BYTE factor[4];                    // sensor factor bytes of the device record
    DWORD stopTime;                    // minimum stop duration, seconds
    DWORD typicalStep;                 // most frequent interval between points, seconds
    BYTE approx;                       // STAT_APPROX_* bits
    TIME_ZONE_INFORMATION timeZone;    // every time text is local time of this zone
    WndGrafDatchDraw m_WndDr;
    Stoianka* Stoi;
    DWORD count;
    DWORD capacity;
    Stoianka startRecord, endRecord;
    float totalKm;                     // route mileage, km
    float avgSpeed;                    // km per hour of motion
    SeriesSums sums[STAT_SERIES];
    RouteInputs inputs;
    // When set, asked for the stored correction of a run (the host's GGetRepearFuel); else the
    // request goes through callback as PM_GETREPEARFUEL.
    PFN_GGetRepearFuel correctionQuery;

private:
    Stat(const Stat&);
    Stat& operator=(const Stat&);

    bool SeriesOn(int k, DWORD i) const;
    bool SeriesReady(int n) const;
    // Per point of the route: exact seconds of its time and km along the route up to it (from
    // the route's start over the points with coordinates), made once per route and point count.
    bool PrepareRoute();
    void FreeRouteTables();
    // km along the route from point a to point b, as Marshrut::GetProbeg measures it.
    double Km(DWORD a, DWORD b) const;
    DWORD PointSeconds(DWORD i) const;
    // The point index of a stop's time: the hint when it holds that time (moved back over equal
    // times), else the first point from `from` with it; cnt when none.
    DWORD FindTime(PackedTime t, DWORD hint, DWORD from, DWORD cnt) const;
    // Asks the base point plug-in for the name of the place of s.
    void FindBasePoint(Stoianka* s);
    void TrimRunEdges(int n);
    void RecordPlace(Stoianka* rec, const char* head, PackedTime t);

    const Marshrut* m_tableRoute;  // the route the tables were made for
    DWORD m_tableCount;            // and its point count then
    DWORD* m_seconds;              // exact seconds since 2000 of each point
    double* m_kmAt;                // km from the route's start to each point
    DWORD* m_nextValid;            // first point at or after i with coordinates (count: none)
};
