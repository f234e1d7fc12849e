/*
 * Keeps base points as ready-made wire records paired with their ids, so a list request only joins
 * the stored strings. Points made here are encoded by Wire(), while those sent by a client are
 * stored as received, apart from a newly given id. The demo points are also kept unencoded,
 * because adding a task means encoding the point again; AddDemo() therefore has to run before
 * AddDemoTasks(), and that before DemoTask(). One lock guards both lists and the id counter, and
 * handlers release it before they reply or notify the online connections.
 */
#include "BasePoints.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "TCPSession.h"
#include "records.h"

namespace {

struct Guard {
    explicit Guard(CRITICAL_SECTION* cs) : m_cs(cs) { EnterCriticalSection(m_cs); }
    ~Guard() { LeaveCriticalSection(m_cs); }
    CRITICAL_SECTION* m_cs;
};

// Appends the value's raw bytes in memory order, low byte first on Windows: Put<UINT16> of 300
// adds 2C 01. Callers name the type explicitly because it fixes the field's width on the wire.
template <class T>
void Put(std::string* s, T v)
{
    s->append((const char*)&v, sizeof v);
}

}  // namespace

SimBasePoints::SimBasePoints() : m_sim(0), m_nextId(1)
{
    InitializeCriticalSection(&m_lock);
}

SimBasePoints::~SimBasePoints()
{
    DeleteCriticalSection(&m_lock);
}

void SimBasePoints::Attach(SimServer& sim)
{
    m_sim = &sim;
    sim.AddCommand(SESSION_KIND_BASEPOINTS, "get_PntsBase", [this](SimRequest& r) { OnList(r); });
    sim.AddCommand(SESSION_KIND_BASEPOINTS, "del_pnb", [this](SimRequest& r) { OnDelete(r); });
    sim.AddBlock(SESSION_KIND_BASEPOINTS, 21, [this](SimRequest& r) { OnAdd(r); });
}

std::string SimBasePoints::Wire(const SimBasePoint& p)
{
    std::string body;
    Put<INT32>(&body, p.id);
    Put<BYTE>(&body, (BYTE)p.points.size());
    for (const FleetLatLon& q : p.points) {
        Put<float>(&body, (float)q.lat);
        Put<float>(&body, (float)q.lon);
    }
    Put<INT32>(&body, p.kind);
    Put<UINT32>(&body, 0);
    body += p.name;
    body.push_back(0);
    Put<UINT16>(&body, 0xFF);  // every sensor
    Put<BYTE>(&body, 0);
    Put<BYTE>(&body, 30);      // a stay of 30 minutes
    Put<BYTE>(&body, 0);
    Put<UINT16>(&body, (UINT16)p.tasks.size());
    Put<UINT16>(&body, (UINT16)sizeof(BasePointTask));
    for (const SimBasePoint::Task& t : p.tasks) {
        BasePointTask e;
        memset(&e, 0, sizeof e);
        // Cuts the name one byte short of the field, so the zeroed entry keeps a closing NUL.
        size_t n = t.deviceName.size() < sizeof e.deviceName - 1 ? t.deviceName.size() : sizeof e.deviceName - 1;
        memcpy(e.deviceName, t.deviceName.data(), n);
        e.deviceNumber = t.deviceNumber;
        e.plannedArrival = t.planned;
        e.stayMinutes = t.stayMinutes;
        body.append((const char*)&e, sizeof e);
    }
    std::string w;
    // The length counts the bytes after itself, so a whole record takes L + 2 bytes.
    Put<UINT16>(&w, (UINT16)body.size());
    return w + body;
}

int SimBasePoints::Add(const SimBasePoint& p)
{
    Guard g(&m_lock);
    SimBasePoint q = p;
    // The caller's id is ignored; the copy gets the next one before encoding, since the id is part
    // of the wire form.
    q.id = m_nextId++;
    m_records.push_back({q.id, Wire(q)});
    return q.id;
}

void SimBasePoints::AddDemo(const std::vector<FleetRoad>& roads, unsigned count, double lat0, double lon0)
{
    static const struct {
        const char* name;
        int kind;
    } kKinds[5] = {{"Депо", 8}, {"Клиент", 16}, {"АЗС", 1}, {"Погрузка", 2}, {"Разгрузка", 4}};
    unsigned long seed = 7;
    // A generator with a fixed seed, so the same arguments give the same town on each run. It
    // yields 0 to 1, both ends included.
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (double)((seed >> 8) & 0xFFFF) / 65535.0;
    };
    size_t points = 0;
    for (const FleetRoad& r : roads)
        points += r.size();
    for (unsigned i = 0; i < count; ++i) {
        double lat = lat0 + 0.08 * next(), lon = lon0 + 0.08 * next();
        if (points) {
            // Picks one point from all the roads laid end to end. With roads of 3 and 5 points,
            // index 4 passes the first road, becomes 1 and takes the second point of the other.
            // Scaling by points - 1 keeps the index in range even when next() gives 1.
            size_t at = (size_t)(next() * (points - 1));
            for (const FleetRoad& r : roads) {
                if (at < r.size()) {
                    lat = r[at].lat;
                    lon = r[at].lon;
                    break;
                }
                at -= r.size();
            }
            lat += 0.0004;  // beside the street
        }
        SimBasePoint p;
        char name[32];
        snprintf(name, sizeof name, "%s %u", kKinds[i % 5].name, i / 5 + 1);
        p.name = name;
        p.kind = kKinds[i % 5].kind;
        double size = 0.0002 + 0.0004 * next();   // degrees of latitude
        // A degree of longitude shrinks with the cosine of the latitude, so the longitude radius
        // is widened to keep the shape round: at 55.7 degrees 0.0004 becomes about 0.00071.
        double wide = size / cos(lat * 3.14159265358979 / 180.0);
        if (i % 3 == 0) {
            p.points = {{lat, lon}, {lat + size, lon}};
        } else {
            int corners = 3 + (int)(next() * 5);
            for (int k = 0; k < corners; ++k) {
                double a = 6.2831853 * k / corners + 0.3;
                p.points.push_back({lat + size * sin(a), lon + wide * cos(a)});
            }
        }
        p.id = Add(p);
        Guard g(&m_lock);
        m_demo.push_back(p);
    }
}

void SimBasePoints::AddDemoTasks(SimFleet& fleet, unsigned count, UINT32 planned)
{
    if (!fleet.Count())
        return;
    Guard g(&m_lock);
    for (unsigned i = 0; i < count && i < m_demo.size(); ++i) {
        SimBasePoint& p = m_demo[i];
        FleetVehicle v = fleet.Vehicle(i % fleet.Count());
        p.tasks.push_back({v.name, v.number, planned, 30, i % fleet.Count()});
        // The stored record is a finished string, so the new task reaches clients only once the
        // point is encoded again under its id.
        for (auto& r : m_records)
            if (r.first == p.id)
                r.second = Wire(p);
    }
}

bool SimBasePoints::DemoTask(unsigned turn, unsigned* vehicle, std::string* point, UINT32* planned)
{
    Guard g(&m_lock);
    std::vector<const SimBasePoint*> with;
    for (const SimBasePoint& p : m_demo)
        if (!p.tasks.empty())
            with.push_back(&p);
    if (with.empty())
        return false;
    // Turns wrap around the points that have a task: with two of them, turn 3 gives the second.
    // The pointers lead into m_demo and hold only while the lock is held.
    const SimBasePoint& p = *with[turn % with.size()];
    *vehicle = p.tasks[0].vehicle;
    *point = p.name;
    *planned = p.tasks[0].planned;
    return true;
}

// The id counter goes on from where it was, so ids given out earlier are not handed out again.
void SimBasePoints::Clear()
{
    Guard g(&m_lock);
    m_records.clear();
    m_demo.clear();
}

size_t SimBasePoints::Count()
{
    Guard g(&m_lock);
    return m_records.size();
}

std::vector<std::string> SimBasePoints::Records()
{
    Guard g(&m_lock);
    std::vector<std::string> out;
    for (const auto& r : m_records)
        out.push_back(r.second);
    return out;
}

std::vector<int> SimBasePoints::Ids()
{
    Guard g(&m_lock);
    std::vector<int> out;
    for (const auto& r : m_records)
        out.push_back(r.first);
    return out;
}

void SimBasePoints::OnList(SimRequest& r)
{
    std::string payload;
    {
        Guard g(&m_lock);
        for (const auto& rec : m_records)
            payload += rec.second;
    }
    r.ReplyBlock(20, payload.data(), (unsigned long)payload.size());
}

void SimBasePoints::OnAdd(SimRequest& r)
{
    // [u16 L][i32 id]...: the record must be whole.
    if (r.payloadLength < 6) {
        r.Reply("err;");
        return;
    }
    unsigned long L = r.payload[0] | (r.payload[1] << 8);
    // L must cover the id and fit the payload: with 50 bytes received, 48 passes and 49 is
    // refused. Bytes beyond the record are dropped.
    if (L < 4 || 2 + L > r.payloadLength) {
        r.Reply("err;");
        return;
    }
    std::string rec((const char*)r.payload, 2 + L);
    INT32 id;
    memcpy(&id, rec.data() + 2, 4);
    {
        Guard g(&m_lock);
        bool replaced = false;
        if (id > 0)
            for (auto& old : m_records)
                if (old.first == id) {
                    old.second = rec;
                    replaced = true;
                }
        if (!replaced) {
            // Zero or a negative id asks for a new one. An unknown positive id is kept, and the
            // counter moves past it so that a later point cannot collide: with the counter at 5,
            // id 9 makes it 10.
            if (id <= 0)
                id = m_nextId++;
            else if (id >= m_nextId)
                m_nextId = id + 1;
            memcpy(&rec[2], &id, 4);
            m_records.push_back({id, rec});
        }
    }
    r.ReplyBlock(22, &id, 4);
    r.Reply("ok;");
    Announce();
}

void SimBasePoints::OnDelete(SimRequest& r)
{
    // Text that is not a number reads as 0, which no stored record has, so it ends in "err;".
    int id = atoi(r.rest);
    bool found = false;
    {
        Guard g(&m_lock);
        for (size_t i = 0; i < m_records.size(); ++i)
            if (m_records[i].first == id) {
                m_records.erase(m_records.begin() + i);
                found = true;
                break;
            }
    }
    r.Reply(found ? "ok;" : "err;");
    if (found)
        Announce();
}

void SimBasePoints::Announce()
{
    if (!m_sim)
        return;
    for (long serial : m_sim->Serials()) {
        SimSession s;
        if (m_sim->GetSession(serial, &s) && s.loggedIn && s.clientKind == SESSION_KIND_ONLINE)
            m_sim->SendTo(serial, "reread_basepoints;");
    }
}
