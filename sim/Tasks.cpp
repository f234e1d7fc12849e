/*
 * Keeps the tasks as pairs of a name and the ready wire entry, so listing them is joining stored
 * bytes and an uploaded entry comes back exactly as it was sent. Adding and deleting go by the
 * name and are answered "ok;" or "err;", while assignments and parameters are just noted for later
 * reading, without an answer. The demo ties a week of tasks to two base points and bends the
 * recorded tracks so that the vehicles visit both. The lists of tasks, assignments and parameters
 * are guarded by one lock.
 */
#include "Tasks.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <utility>

#include "SimClock.h"
#include "TCPSession.h"

namespace {

// Holds the lock for a scope, so the early return in OnAdd releases it too.
struct Guard {
    explicit Guard(CRITICAL_SECTION* cs) : m_cs(cs) { EnterCriticalSection(m_cs); }
    ~Guard() { LeaveCriticalSection(m_cs); }
    CRITICAL_SECTION* m_cs;
};

std::string Trimmed(const char* rest)
{
    std::string s = rest ? rest : "";
    while (!s.empty() && (s.back() == ';' || s.back() == ' '))
        s.pop_back();
    return s;
}

// The second point lies 0.0015 degrees of latitude north of the first, about 167 m.
SimBasePoint Circle(const char* name, int kind, const FleetLatLon& at)
{
    SimBasePoint p;
    p.name = name;
    p.kind = kind;
    p.points = {at, {at.lat + 0.0015, at.lon}};
    return p;
}

// The morning visits of a demo week: from each 08:00:00 point on, 14 points at the depot, 20 on
// the way, 14 at the shop and 12 back to where the vehicle's own drive is then.
void StopAtPlaces(std::vector<SimTrackPoint>& points, FleetLatLon depot, FleetLatLon shop)
{
    const size_t kSpan = 60;
    // The bound keeps points[start + 60] valid, because the way back aims at it. A visit needs a
    // point stamped exactly 08:00:00; a track without one is left as it is.
    for (size_t start = 0; start + kSpan < points.size(); ++start) {
        UINT32 t = points[start].time;
        if (((t >> 12) & 31) != 8 || ((t >> 6) & 63) != 0 || (t & 63) != 0)
            continue;
        FleetLatLon back = {points[start + kSpan].lat, points[start + kSpan].lon};
        for (size_t i = 0; i < kSpan; ++i) {
            SimTrackPoint& p = points[start + i];
            FleetLatLon from = depot, to = depot;
            double f = 0;
            if (i < 14) {
            } else if (i < 34) {
                to = shop;
                // Runs from 1/21 at i = 14 to 20/21 at i = 33, so the shop itself is reached at i
                // = 34, the first standing point.
                f = (i - 13) / 21.0;
            } else if (i < 48) {
                from = to = shop;
            } else {
                from = shop;
                to = back;
                f = (i - 47) / 13.0;
            }
            p.lat = (float)(from.lat + (to.lat - from.lat) * f);
            p.lon = (float)(from.lon + (to.lon - from.lon) * f);
            p.speed = (i < 14 || (i >= 34 && i < 48)) ? 0 : 40;
        }
        start += kSpan;
    }
}

}  // namespace

// Four streets run north and four east, each with 61 points, and each pair crosses. Crossings fall
// on points of the northern streets (0.018 is 20 steps of 0.0009) but mostly between those of the
// eastern ones (0.03 is 18.75 steps of 0.0016).
std::vector<FleetRoad> SimTaskStreets()
{
    std::vector<FleetRoad> roads;
    for (int r = 0; r < 4; ++r) {
        FleetRoad north, east;
        for (int i = 0; i <= 60; ++i) {
            north.push_back({55.70 + i * 0.0009, 37.50 + r * 0.03});
            east.push_back({55.70 + r * 0.018, 37.50 + i * 0.0016});
        }
        roads.push_back(north);
        roads.push_back(east);
    }
    return roads;
}

SYSTEMTIME SimDayAfter(SYSTEMTIME t, int days)
{
    return simclock::Shifted(t, (LONGLONG)days * 86400);
}

SimTasks::SimTasks() : m_listRequests(0)
{
    InitializeCriticalSection(&m_lock);
}

SimTasks::~SimTasks()
{
    DeleteCriticalSection(&m_lock);
}

// The handlers hold this object's pointer, so it has to outlive the server's use of them. The
// assignment command is added for two kinds, each noting its own.
void SimTasks::Attach(SimServer& sim)
{
    sim.AddCommand(SESSION_KIND_TASKS, "set_param", [this](SimRequest& r) { OnParam(r); });
    sim.AddCommand(SESSION_KIND_TASKS, "get_TasksBase", [this](SimRequest& r) { OnList(r); });
    sim.AddCommand(SESSION_KIND_TASKS, "del_tsk", [this](SimRequest& r) { OnDelete(r); });
    sim.AddBlock(SESSION_KIND_TASKS, 23, [this](SimRequest& r) { OnAdd(r); });
    sim.AddCommand(SESSION_KIND_TASKS, "set_device_task", [this](SimRequest& r) { OnAssign(r, SESSION_KIND_TASKS); });
    sim.AddCommand(SESSION_KIND_HISTORY, "set_device_task",
                   [this](SimRequest& r) { OnAssign(r, SESSION_KIND_HISTORY); });
}

// The entry is a 16-bit size that does not count itself, three NUL-terminated texts, two ids, two
// times, and at most 19 route ids closed by -1. With one-letter texts and one route the body is 6
// + 8 + 32 + 4 + 4 = 54 bytes and the entry 56. The body has to stay below 65536 bytes to fit the
// size.
std::string SimTasks::Entry(const SimTask& t)
{
    std::string body;
    for (const std::string* s : {&t.name, &t.pointA, &t.pointB}) {
        body += *s;
        body += '\0';
    }
    body.append((const char*)&t.idA, 4);
    body.append((const char*)&t.idB, 4);
    body.append((const char*)&t.start, 16);
    body.append((const char*)&t.end, 16);
    for (size_t i = 0; i < t.routes.size() && i < 19; ++i)
        body.append((const char*)&t.routes[i], 4);
    INT32 last = -1;
    body.append((const char*)&last, 4);
    UINT16 n = (UINT16)body.size();
    return std::string((const char*)&n, 2) + body;
}

void SimTasks::Add(const SimTask& t)
{
    Guard g(&m_lock);
    m_tasks.push_back({t.name, Entry(t)});
}

// The shop is the street point farthest from the depot within 3 km, the first one found on a tie;
// with none in reach it is the depot itself. The hook captures both places by value because it
// outlives this call.
void SimTasks::AddDemo(SimHistory& history, SimBasePoints& points, const std::vector<FleetRoad>& roads)
{
    if (roads.empty() || roads[0].empty())
        return;
    FleetLatLon depot = roads[0][0], shop = depot;
    double best = 0;
    for (const FleetRoad& r : roads)
        for (const FleetLatLon& p : r) {
            double km = FleetSegmentKm(depot, p);
            if (km > best && km <= 3.0) {
                best = km;
                shop = p;
            }
        }
    m_places = {depot, shop};
    int idDepot = points.Add(Circle("Склад", 2, depot));
    int idShop = points.Add(Circle("Магазин", 4, shop));
    history.SetDriveHook([depot, shop](int, std::vector<SimTrackPoint>& p) { StopAtPlaces(p, depot, shop); });
    SYSTEMTIME day = history.WeekStart();
    for (int d = 0; d < 7; ++d) {
        SYSTEMTIME t = SimDayAfter(day, d);
        SimTask task;
        char name[32];
        snprintf(name, sizeof name, "Рейс_%02u.%02u", (unsigned)t.wDay, (unsigned)t.wMonth);
        task.name = name;
        task.pointA = "Склад";
        task.pointB = "Магазин";
        task.idA = idDepot;
        task.idB = idShop;
        // The third field is the day of the week, left 0; the day of the month is the fourth.
        task.start = {t.wYear, t.wMonth, 0, t.wDay, 0, 0, 0, 0};
        task.end = {t.wYear, t.wMonth, 0, t.wDay, 23, 59, 0, 0};
        task.routes = {1};
        Add(task);
        // The first day also gets the trip back. The task can be reused because Add has already
        // stored the first one as bytes.
        if (d == 0) {
            task.name = "Возврат";
            task.pointA = "Магазин";
            task.pointB = "Склад";
            std::swap(task.idA, task.idB);
            Add(task);
        }
    }
}

std::vector<std::string> SimTasks::Names()
{
    Guard g(&m_lock);
    std::vector<std::string> v;
    for (const auto& t : m_tasks)
        v.push_back(t.first);
    return v;
}

std::vector<std::string> SimTasks::Entries()
{
    Guard g(&m_lock);
    std::vector<std::string> v;
    for (const auto& t : m_tasks)
        v.push_back(t.second);
    return v;
}

std::vector<SimTasks::Assignment> SimTasks::Assignments()
{
    Guard g(&m_lock);
    return m_assignments;
}

// The entries are joined under the lock and sent after it. Without tasks the answer is still a
// block 24, with nothing after its type byte.
void SimTasks::OnList(SimRequest& r)
{
    std::string payload;
    {
        Guard g(&m_lock);
        for (const auto& t : m_tasks)
            payload += t.second;
    }
    InterlockedIncrement(&m_listRequests);
    r.ReplyBlock(24, payload.data(), (unsigned long)payload.size());
}

void SimTasks::OnAdd(SimRequest& r)
{
    // One whole entry whose name is not empty and not held yet.
    const unsigned char* p = r.payload;
    unsigned long n = r.payloadLength;
    UINT16 size = 0;
    if (n >= 2)
        memcpy(&size, p, 2);
    const void* nul = n > 2 ? memchr(p + 2, 0, n - 2) : 0;
    // The size has to match exactly: 54 in the first two bytes needs 56 in all. Past the name
    // nothing is checked.
    if (n < 2 || size + 2u != n || !nul || nul == p + 2) {
        r.Reply("err;");
        return;
    }
    std::string name((const char*)p + 2);
    {
        Guard g(&m_lock);
        for (const auto& t : m_tasks)
            if (t.first == name) {
                r.Reply("err;");
                return;
            }
        m_tasks.push_back({name, std::string((const char*)p, n)});
    }
    r.Reply("ok;");
}

// The whole rest of the command is the name, so blanks inside it count; just the trailing ones and
// ";" are cut.
void SimTasks::OnDelete(SimRequest& r)
{
    std::string name = Trimmed(r.rest);
    bool found = false;
    {
        Guard g(&m_lock);
        for (size_t i = 0; i < m_tasks.size(); ++i)
            if (m_tasks[i].first == name) {
                m_tasks.erase(m_tasks.begin() + (long)i);
                found = true;
                break;
            }
    }
    r.Reply(found ? "ok;" : "err;");
}

void SimTasks::OnAssign(SimRequest& r, unsigned char kind)
{
    Guard g(&m_lock);
    m_assignments.push_back({kind, Trimmed(r.rest)});
}

void SimTasks::OnParam(SimRequest& r)
{
    Guard g(&m_lock);
    m_params.push_back(Trimmed(r.rest));
}

std::vector<std::string> SimTasks::Params()
{
    Guard g(&m_lock);
    return m_params;
}
