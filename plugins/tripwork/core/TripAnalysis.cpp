#include "TripAnalysis.h"

#include <math.h>
#include <string.h>

#include "Helpers.h"
#include "ZorbHelpers.h"
#include "advmarshrut.h"
#include "geodist.h"
#include "packedtime.h"

namespace {

// Appends text after a ";" (when the field holds something), cut at the field's end.
void AppendJoined(char* field, size_t size, const char* text)
{
    size_t n = strnlen(field, size - 1);
    field[n] = 0;
    if (n && n + 1 < size) {
        field[n++] = ';';
        field[n] = 0;
    }
    CopyText(field + n, size - n, text);
}

void TimeText(char* out, size_t size, PackedTime utc, const TIME_ZONE_INFORMATION& zone)
{
    TimeFun f;
    f.zone = zone;
    PackedTime t = utc;
    f.UtcToLocal(t);
    char text[TIMETEXT_SIZE + 8] = "";
    f.TimeToTextMon(text, t, FALSE);
    CopyText(out, size, text);
}

BasePointInfo Ask(const _MTochka& p, PFN_PGetInfoPoint query)
{
    BasePointInfo q;
    memset(&q, 0, sizeof q);
    q.size = sizeof q;
    q.x = p.lat;
    q.y = p.lon;
    query(&q);
    q.name[sizeof q.name - 1] = 0;
    return q;
}

// Whether two positions lie at least TRIP_DEPARTURE_KM apart. A plane estimate settles the clear
// cases (it is within 1 % of the ellipsoid at such distances); the ones near the bound are
// measured on the ellipsoid.
bool FarEnough(const _MTochka& a, const _MTochka& b)
{
    const float kmPerDegree = 111.2f;
    float dLat = (b.lat - a.lat) * kmPerDegree;
    float dLon = (b.lon - a.lon) * kmPerDegree * cosf((a.lat + b.lat) * 0.5f * 0.0174532925f);
    float plane = dLat * dLat + dLon * dLon;
    const float nearBound = TRIP_DEPARTURE_KM * 0.97f, farBound = TRIP_DEPARTURE_KM * 1.03f;
    if (plane < nearBound * nearBound)
        return false;
    if (plane > farBound * farBound)
        return true;
    return GeoDistance(a.lat, a.lon, b.lat, b.lon) >= TRIP_DEPARTURE_KM;
}

void ClearRecord(TripRecord* r, AdvMarshrut* tag)
{
    memset(r, 0, sizeof *r);
    r->track = tag;
}

}  // namespace

namespace {

// Walks the runs of points from start on. A point qualifies when bit 0 of its fix byte is set and
// its speed is below (mode 0) or above (mode 1) the limit; any other point ends the run. From the
// fifth qualifying point of a run on, judge(point, &count) decides: true ends the walk there
// (answer: that index + 1); it may set count to 0 to start the run anew. -1 when the points end.
template <class Judge>
long WalkRuns(const Marshrut& track, DWORD start, int mode, Judge judge)
{
    DWORD count = track.GetKolToch();
    int c = 0;
    for (DWORD i = start; i < count; ++i) {
        const _MTochka* p = track.GetMTochka(i);
        bool qualifies = p && (p->fix & 1) &&
                         (mode == 0 ? p->speed < TRIP_SPEED_LIMIT : p->speed > TRIP_SPEED_LIMIT);
        if (!qualifies) {
            c = 0;
            continue;
        }
        if (++c >= TRIP_RUN_POINTS && judge(*p, &c))
            return (long)i + 1;
    }
    return -1;
}

}  // namespace

long FindRun(const Marshrut& track, DWORD start, INT32 mask, int mode, PFN_PGetInfoPoint query)
{
    if (!query)
        return -1;
    return WalkRuns(track, start, mode, [&](const _MTochka& p, int*) {
        bool inside = (Ask(p, query).flags & mask) != 0;
        return mode == 0 ? inside : !inside;
    });
}

long FindDeparture(const Marshrut& track, DWORD start, const _MTochka& stop, PFN_PGetInfoPoint query)
{
    if (!query)
        return -1;
    return WalkRuns(track, start, 1, [&](const _MTochka& p, int* c) {
        // A run's end that is still near the stop is no departure: the search starts again
        // after it, without asking the base points about it.
        if (!FarEnough(stop, p)) {
            *c = 0;
            return false;
        }
        return Ask(p, query).flags == 0;
    });
}

void AnalyseTrack(const Marshrut& track, AdvMarshrut* tag, const TIME_ZONE_INFORMATION& zone,
                  PFN_PGetInfoPoint query, const std::function<void(TripRecord&)>& sink,
                  const volatile LONG* stop)
{
    if (!query)
        return;
    TripRecord r;
    ClearRecord(&r, tag);
    auto flush = [&] {
        if (r.loadPlace[0] || r.unloadPlaces[0])
            sink(r);
        ClearRecord(&r, tag);
    };
    DWORD count = track.GetKolToch();
    DWORD n = 0;
    while (n < count && !(stop && *stop)) {
        long s = FindRun(track, n, -1, 0, query);
        if (s < 0)
            break;
        const _MTochka* stopPoint = track.GetMTochka((DWORD)s);
        long m = stopPoint ? FindDeparture(track, (DWORD)s, *stopPoint, query) : -1;
        if (m < 0)
            break;
        DWORD a = (DWORD)s + 1;
        const _MTochka* probe = track.GetMTochka(a);
        if (!probe)
            break;
        BasePointInfo q = Ask(*probe, query);
        if (q.flags & TRIP_KIND_LOADING) {
            if (r.loadPlace[0])
                flush();
            CopyText(r.loadPlace, sizeof r.loadPlace, q.name[0] ? q.name : " ");
            DWORD end = (DWORD)m < count ? (DWORD)m : count;
            const _MTochka* middle = track.GetMTochka(a + (end > a ? (end - a) / 2 : 0));
            r.loadTime = middle ? middle->time : probe->time;
            TimeText(r.loadTimeText, sizeof r.loadTimeText, r.loadTime, zone);
        } else if (q.flags & TRIP_KIND_UNLOADING) {
            r.unloadTime = probe->time;
            char text[TRIP_TEXTLEN];
            TimeText(text, sizeof text, probe->time, zone);
            AppendJoined(r.unloadTimeTexts, sizeof r.unloadTimeTexts, text);
            AppendJoined(r.unloadPlaces, sizeof r.unloadPlaces, q.name);
        }
        n = (DWORD)m + 1;
    }
    if (!(stop && *stop))
        flush();
}

// ---- ThreadAnalizMar -------------------------------------------------------------------------

ThreadAnalizMar::ThreadAnalizMar() : m_window(0), m_module(0), m_stop(0), m_started(0) {}

ThreadAnalizMar::~ThreadAnalizMar()
{
    Free();
}

unsigned long ThreadAnalizMar::Job::Thread(long parameter)
{
    (void)parameter;
    owner->Run(this);
    InterlockedDecrement(&track->busy);
    return 0;
}

void ThreadAnalizMar::Run(Job* job)
{
    HMODULE library = LoadProgramLibrary(m_module, "anchorsites.dll");
    if (!library)
        return;
    PFN_PGetInfoPoint query = (PFN_PGetInfoPoint)GetProcAddress(library, "PGetInfoPoint");
    if (query) {
        AdvMarshrut* track = job->track;
        AnalyseTrack(*track, track, track->m_Grinwitch, query, [this](TripRecord& r) {
            HWND w = m_window;
            DWORD_PTR answer = 0;
            if (w && !m_stop)
                SendMessageTimeoutA(w, TRIPS_WM_TRIP, (WPARAM)&r, 0, SMTO_NORMAL, 5000, &answer);
        }, &m_stop);
    }
    FreeLibrary(library);
}

void ThreadAnalizMar::Reap()
{
    // Under m_lock: the workers that ended are deleted.
    for (size_t i = 0; i < m_jobs.size();) {
        if (m_jobs[i]->thread.IsRun() != STILL_ACTIVE) {
            m_jobs[i]->thread.End(10000);
            delete m_jobs[i];
            m_jobs.erase(m_jobs.begin() + (long)i);
        } else {
            ++i;
        }
    }
}

bool ThreadAnalizMar::IsRunning(AdvMarshrut* track)
{
    SectionLocker l(m_lock, "ThreadAnalizMar::IsRunning");
    for (Job* j : m_jobs)
        if (j->track == track && j->thread.IsRun() == STILL_ACTIVE)
            return true;
    return false;
}

bool ThreadAnalizMar::Make(AdvMarshrut* track)
{
    if (!track)
        return false;
    SectionLocker l(m_lock, "ThreadAnalizMar::Make");
    Reap();
    for (Job* j : m_jobs)
        if (j->track == track)
            return false;
    Job* job = new (std::nothrow) Job;
    if (!job)
        return false;
    job->owner = this;
    job->track = track;
    m_stop = 0;
    InterlockedIncrement(&track->busy);
    if (!job->thread.Run(job, 0, "trip analysis")) {
        InterlockedDecrement(&track->busy);
        delete job;
        return false;
    }
    m_jobs.push_back(job);
    InterlockedIncrement(&m_started);
    return true;
}

void ThreadAnalizMar::Free()
{
    m_stop = 1;
    SectionLocker l(m_lock, "ThreadAnalizMar::Free");
    for (Job* j : m_jobs) {
        // A worker that did not end in time keeps its job (its thread still reads it).
        if (j->thread.End(10000))
            delete j;
    }
    m_jobs.clear();
}
