// Trip analysis of a loaded track: the track is cut at its stops in base points. A stop at a
// loading place followed by a departure of at least 1 km opens a trip; the stops at unloading
// places after it (up to the next loading place) belong to that trip. The base points come from
// the base point plug-in's PGetInfoPoint (kinds: TRIP_KIND_LOADING, TRIP_KIND_UNLOADING).
//
// ThreadAnalizMar runs one analysis per track on a worker thread of its own, raising the track's
// use counter while it runs (the host waits for it before deleting the track); a track that is
// being analysed is not analysed a second time at once. Each finished trip goes to the window by
// SendMessage (TRIPS_WM_TRIP, wParam: the TripRecord), so the record is read on the window's
// thread while the worker waits.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

#include "KThread.h"
#include "marshrut.h"
#include "peers.h"
#include "plugin.h"

class AdvMarshrut;

#define TRIP_KIND_LOADING 2
#define TRIP_KIND_UNLOADING 4
#define TRIP_TEXTLEN 255
#define TRIP_TASKLEN 52
#define TRIPS_WM_TRIP 1025
// A run counts from its fifth qualifying point on; a departure lies at least this far away.
#define TRIP_RUN_POINTS 5
#define TRIP_DEPARTURE_KM 1.0f
// Speed (km/h) below which a point stands and above which it moves; exactly this is neither.
#define TRIP_SPEED_LIMIT 5

// One trip: a loading visit and the unloading visits after it.
#pragma pack(push, 1)
struct TripRecord {
    AdvMarshrut* track;
    char loadPlace[TRIP_TEXTLEN];      // the base point names at the loading stop (" " when none)
    char unloadPlaces[TRIP_TEXTLEN];   // the names of each unloading visit, joined by ";"
    char loadTimeText[TRIP_TEXTLEN];   // local time, month-name form
    char unloadTimeTexts[TRIP_TEXTLEN];
    char taskName[TRIP_TASKLEN];       // filled by the window when a task matches
    PackedTime loadTime;               // UTC, the middle of the loading stop
    PackedTime unloadTime;             // UTC, the last unloading visit
};
#pragma pack(pop)
#ifndef _WIN64
static_assert(sizeof(TripRecord) == 1084, "trip record");
static_assert(offsetof(TripRecord, taskName) == 1024, "trip task name");
static_assert(offsetof(TripRecord, loadTime) == 1076, "trip loading time");
#endif

// Finds the end of a run from start on: mode 0 a stopped vehicle inside a base point of a kind
// in mask, mode 1 a moving vehicle outside every base point of those kinds. A point qualifies
// when bit 0 of its fix byte is set and its speed is below (mode 0) or above (mode 1) 5; from
// the fifth qualifying point in a row on, each is asked about (query). The answer is the index
// of the point that ended the search plus 1, or -1 when the points ran out.
long FindRun(const Marshrut& track, DWORD start, INT32 mask, int mode, PFN_PGetInfoPoint query);

// The departure after a stop: the end of a run of moving points outside every base point, at
// least TRIP_DEPARTURE_KM from the stop point. A run's end nearer the stop counts as the end of a
// run that did not get away (the next run starts after it), without a base point query. The
// answer is the index of that point plus 1, or -1.
long FindDeparture(const Marshrut& track, DWORD start, const _MTochka& stop, PFN_PGetInfoPoint query);

// The whole analysis of a track's points; each finished trip goes to sink (the record is
// cleared after it). zone: the track's time zone for the time texts. stop, when set, is looked
// at now and then: true ends the analysis without the record under way.
void AnalyseTrack(const Marshrut& track, AdvMarshrut* tag, const TIME_ZONE_INFORMATION& zone,
                  PFN_PGetInfoPoint query, const std::function<void(TripRecord&)>& sink,
                  const volatile LONG* stop = 0);

class ThreadAnalizMar {
public:
    ThreadAnalizMar();
    ~ThreadAnalizMar();
    ThreadAnalizMar(const ThreadAnalizMar&) = delete;
    ThreadAnalizMar& operator=(const ThreadAnalizMar&) = delete;

    void SetWindow(HWND window) { m_window = window; }
    // Where the base point library is looked for (the plug-in's own module; null: the program
    // folder only).
    void SetModule(HMODULE module) { m_module = module; }
    // Starts the analysis of the track on a worker of its own: false for a null track, a track
    // whose analysis still runs, or when no thread could be made.
    bool Make(AdvMarshrut* track);
    // Whether an analysis of the track is running.
    bool IsRunning(AdvMarshrut* track);
    // Ends and deletes every worker (the ones still running are told to stop first).
    void Free();
    // Analyses started so far (tests).
    long Started() const { return m_started; }

private:
    struct Job : KSThread {
        ThreadAnalizMar* owner;
        AdvMarshrut* track;
        KThread thread;
        unsigned long Thread(long parameter) override;
    };
    void Run(Job* job);
    void Reap();

    SectionCritical m_lock;
    std::vector<Job*> m_jobs;
    volatile HWND m_window;
    HMODULE m_module;
    volatile LONG m_stop;
    volatile LONG m_started;
};
