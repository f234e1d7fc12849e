/*
 * Simulates a fleet that drives along given roads or, without any, over a square street grid, and
 * serves its positions, tracks and events to online clients. The constructor places the vehicles
 * and drives them until their track rings are full; Step then moves the clock and every vehicle
 * together. Payload builders pack the vehicles' current data, command handlers check rights and
 * record what each connection subscribed to, and the Push methods send blocks to those
 * subscribers. Vehicles, rights and subscriptions share one lock: RightsOf, FindByKey, FindById,
 * Drive and the item builders do not take it and count on their caller to hold it. Attach must
 * come before any push, which otherwise reaches nobody.
 */
#include "Fleet.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "SimClock.h"
#include "StringCmd.h"

namespace {

// The width on the wire is the size of T, so callers name T explicitly: a bare literal 1 would go
// out as four bytes instead of one.
template <class T>
void Put(std::string& out, T v)
{
    out.append((const char*)&v, sizeof(v));
}

void PutText(std::string& out, const std::string& text)
{
    out.append(text);
    out.push_back('\0');
}

// Seconds since 2000-01-01 00:00 UTC as the packed stamp of the track points.
UINT32 PackSeconds(UINT32 seconds)
{
    // The third member of SYSTEMTIME is the day of the week, left at 0 here; the day of the month
    // is the 1 after it.
    const SYSTEMTIME base = {2000, 1, 0, 1, 0, 0, 0, 0};
    return simclock::Packed(simclock::Shifted(base, seconds));
}

UINT32 NowSeconds2000()
{
    SYSTEMTIME now;
    GetSystemTime(&now);
    const SYSTEMTIME base = {2000, 1, 0, 1, 0, 0, 0, 0};
    return (UINT32)(simclock::ToSeconds(now) - simclock::ToSeconds(base));
}

const char* const kSensorNames[12] = {"Зажигание", "Дверь", "Тревога", "Вход 4", "Вход 5", "Вход 6",
                                      "Вход 7", "Вход 8", "Топливо", "Температура", "Аналог 3", "Аналог 4"};

}  // namespace

SimFleet::SimFleet(const FleetSettings& settings) : m_settings(settings), m_sim(0), m_rand(0)
{
    InitializeCriticalSection(&m_lock);
    // At least one vehicle, and at least two streets, since a grid with a single crossing has no
    // neighbour to drive to.
    if (m_settings.vehicles < 1)
        m_settings.vehicles = 1;
    if (m_settings.vehicles > FLEET_MAX_VEHICLES)
        m_settings.vehicles = FLEET_MAX_VEHICLES;
    if (m_settings.streets < 2)
        m_settings.streets = 2;
    // The generator in Rand turns a zero state into zero forever, so the lowest bit is forced on.
    m_rand = (unsigned)(m_settings.seed * 2654435761UL) | 1;
    // Starting an hour back leaves room for the warm-up below, which advances the clock 10 seconds
    // a point: 360 points bring it up to the present.
    m_clock = NowSeconds2000() - 3600;
    // Roads of fewer than two points carry nobody.
    for (size_t i = m_settings.roads.size(); i-- > 0;)
        if (m_settings.roads[i].size() < 2)
            m_settings.roads.erase(m_settings.roads.begin() + (long)i);
    BuildJunctions();
    m_vehicles.resize(m_settings.vehicles);
    for (unsigned i = 0; i < m_settings.vehicles; ++i) {
        FleetVehicle& v = m_vehicles[i];
        char text[64];
        // Numbers out of order, as a server's database hands them out.
        v.number = (INT32)(100000 + (i * 7919u) % 900000u);
        snprintf(text, sizeof(text), "Борт%04u", i + 1);
        v.name = text;
        snprintf(text, sizeof(text), "Машина %u", i + 1);
        v.object = text;
        v.deviceId = 5000 + i;
        // On the grid gx and gy are a crossing, dir one of four headings and along the share of
        // the block driven. With roads, PlaceOnRoad overwrites all four with another meaning: road
        // index, point index, direction 0 or 1, and the share of the segment driven.
        v.gx = (int)(Rand() % m_settings.streets);
        v.gy = (int)(Rand() % m_settings.streets);
        v.dir = (int)(Rand() % 4);
        v.along = (Rand() % 100) / 100.0;
        if (!m_settings.roads.empty())
            PlaceOnRoad(v);
        v.kmh = 20 + Rand() % 60;
        v.state = 0;
        v.service = 0;
        v.lock = 0;
        v.alarm = 0;
        v.status1 = 1;   // ignition on
        v.status2 = 0x00400000u | (Rand() & 0x3FF);
        // At least one slot, because the ring is indexed modulo its size.
        v.history.resize(m_settings.history ? m_settings.history : 1);
        v.historyNext = 0;
        // Zero seconds fills in the current point without moving the vehicle or adding to its
        // history.
        Drive(v, 0);
    }
    // Every vehicle has driven a while before anyone asks: its chain is full from the start.
    for (unsigned k = 0; k < m_settings.history; ++k) {
        m_clock += 10;
        for (FleetVehicle& v : m_vehicles)
            Drive(v, 10);
    }
}

SimFleet::~SimFleet() { DeleteCriticalSection(&m_lock); }

// A xorshift generator: the state is also the result. It is shared by the whole fleet, so an extra
// draw anywhere changes everything drawn after it, even with the same seed.
unsigned SimFleet::Rand()
{
    m_rand ^= m_rand << 13;
    m_rand ^= m_rand >> 17;
    m_rand ^= m_rand << 5;
    return m_rand;
}

// Flat-earth distance, good for the short segments of a street. A degree of longitude shrinks with
// the cosine of the latitude: at 60 degrees it counts as 55.6 km instead of 111.2.
double FleetSegmentKm(const FleetLatLon& a, const FleetLatLon& b)
{
    double dy = (b.lat - a.lat) * 111.2;
    double dx = (b.lon - a.lon) * 111.2 * cos(a.lat * 3.14159265358979 / 180.0);
    return sqrt(dx * dx + dy * dy);
}

namespace {

// Whole numbers make an exact map key where the doubles of two streets may differ in their last
// digits: latitude 55.751244 becomes 5575124. Adding 0.5 before floor rounds negative coordinates
// to the nearest as well.
std::pair<long long, long long> PointKey(const FleetLatLon& p)
{
    // About a metre: points of two streets that meet are written alike in a map set.
    return std::make_pair((long long)floor(p.lat * 1e5 + 0.5), (long long)floor(p.lon * 1e5 + 0.5));
}

}  // namespace

// Enters each point of each road under its rounded position, shared or not; DriveRoad treats it as
// a junction when the list has more than one entry. The entries are indexes into m_settings.roads,
// so a change to the roads would call for a rebuild.
void SimFleet::BuildJunctions()
{
    m_junctions.clear();
    for (size_t r = 0; r < m_settings.roads.size(); ++r)
        for (size_t k = 0; k < m_settings.roads[r].size(); ++k)
            m_junctions[PointKey(m_settings.roads[r][k])].push_back(std::make_pair((int)r, (int)k));
}

void SimFleet::PlaceOnRoad(FleetVehicle& v)
{
    // Longer streets get more vehicles: a point of the whole length, at random.
    double total = 0;
    for (const FleetRoad& road : m_settings.roads)
        for (size_t k = 1; k < road.size(); ++k)
            total += FleetSegmentKm(road[k - 1], road[k]);
    // The drawn length is used up segment by segment. With segments of 1 and 3 km and 1.75 km
    // drawn, the first leaves 0.75, which is 0.25 of the second.
    double at = total * (Rand() % 100000) / 100000.0;
    for (size_t r = 0; r < m_settings.roads.size(); ++r) {
        const FleetRoad& road = m_settings.roads[r];
        for (size_t k = 1; k < road.size(); ++k) {
            double len = FleetSegmentKm(road[k - 1], road[k]);
            // The very last segment takes whatever is left, so rounding in the subtractions cannot
            // carry the vehicle past the end of the roads.
            if (at <= len || (r + 1 == m_settings.roads.size() && k + 1 == road.size())) {
                v.gx = (int)r;
                v.gy = (int)k - 1;
                v.dir = (int)(Rand() % 2);
                v.along = len > 0 ? at / len : 0;
                if (v.along > 1)
                    v.along = 1;
                // In the reverse direction along is measured from point k, so 0.25 of the way
                // becomes 0.75 and the vehicle stays in the same spot.
                if (v.dir == 1) {  // driving towards the start: it left point k
                    v.gy = (int)k;
                    v.along = 1 - v.along;
                }
                return;
            }
            at -= len;
        }
    }
    v.gx = v.gy = v.dir = 0;
    v.along = 0;
}

// Uses up the distance of this step segment by segment. On entry gy is the point last passed and
// along the share driven towards the next one in direction dir; both still hold on return, though
// the road may have changed.
void SimFleet::DriveRoad(FleetVehicle& v, double seconds)
{
    double km = v.kmh * seconds / 3600.0;
    // The bound ends the loop even where it makes no headway, as on a road whose points all
    // coincide.
    for (int guard = 0; guard < 10000; ++guard) {
        const FleetRoad& road = m_settings.roads[(size_t)v.gx];
        int step = v.dir == 0 ? 1 : -1;
        int next = v.gy + step;
        if (next < 0 || next >= (int)road.size()) {
            // The end of the street: turn round.
            v.dir ^= 1;
            v.along = 0;
            continue;
        }
        double len = FleetSegmentKm(road[(size_t)v.gy], road[(size_t)next]);
        double left = (1.0 - v.along) * len;
        // A segment without length cannot hold a share of the way, so it is stepped over while
        // distance remains. Without that case, km / len would divide by zero.
        if (km < left || len <= 0) {
            if (len > 0)
                v.along += km / len;
            if (len > 0 || km <= 0)
                break;
        }
        km -= left;
        v.gy = next;
        v.along = 0;
        // At a point other streets share: go on, or take one of them either way.
        auto j = m_junctions.find(PointKey(road[(size_t)next]));
        // Two times in three the vehicle draws from the junction's list. The street it is on is in
        // that list too, so it may still stay on it.
        if (j != m_junctions.end() && j->second.size() > 1 && Rand() % 3 != 0) {
            const std::pair<int, int>& pick = j->second[Rand() % j->second.size()];
            v.gx = pick.first;
            v.gy = pick.second;
            const FleetRoad& to = m_settings.roads[(size_t)v.gx];
            // At the first point the only way is forwards and at the last backwards; in between it
            // is drawn.
            v.dir = v.gy == 0 ? 0 : v.gy + 1 == (int)to.size() ? 1 : (int)(Rand() % 2);
        }
    }
    const FleetRoad& road = m_settings.roads[(size_t)v.gx];
    int next = v.gy + (v.dir == 0 ? 1 : -1);
    // If the loop ran out of turns at the end of a road, the next point would lie outside it; the
    // vehicle is then placed on the point itself.
    if (next < 0 || next >= (int)road.size())
        next = v.gy;
    const FleetLatLon& a = road[(size_t)v.gy];
    const FleetLatLon& b = road[(size_t)next];
    v.last.lat = (float)(a.lat + (b.lat - a.lat) * v.along);
    v.last.lon = (float)(a.lon + (b.lon - a.lon) * v.along);
}

// Moves one vehicle and writes its current point, by road or by grid. The speed is drawn after the
// move, so the one reported is that of the next step. With zero seconds neither the speed nor the
// history changes.
void SimFleet::Drive(FleetVehicle& v, double seconds)
{
    if (!m_settings.roads.empty()) {
        DriveRoad(v, seconds);
        if (seconds > 0)
            v.kmh = 15 + Rand() % 50;
        v.last.time = PackSeconds(m_clock);
        v.last.fix = 1;
        v.last.speed = (WORD)v.kmh;
        // Only the low ten bits are drawn anew; the higher ones keep what the constructor set.
        v.status2 = (v.status2 & ~0x3FFu) | (Rand() & 0x3FF);
        v.last.status1 = v.status1;
        v.last.status2 = v.status2;
        if (seconds > 0)
            Remember(v);
        return;
    }
    const int n = (int)m_settings.streets;
    const double blockKm = m_settings.blockDegrees * 111.0;
    // The progress is a share of a block: 60 km/h for 60 seconds is 1 km, which with blocks of
    // 0.005 degrees (0.555 km) adds about 1.8, one crossing and 0.8 of the next block.
    v.along += v.kmh * seconds / 3600.0 / blockKm;
    while (v.along >= 1.0) {
        v.along -= 1.0;
        // Headings 0 to 3 are east, north, west and south, x becoming longitude and y latitude.
        // One more is a left turn, and three more, modulo 4, a right turn.
        static const int dx[4] = {1, 0, -1, 0}, dy[4] = {0, 1, 0, -1};
        v.gx += dx[v.dir];
        v.gy += dy[v.dir];
        // At a crossing: straight on, left or right, never off the grid.
        for (int tries = 0; tries < 8; ++tries) {
            int turn = (int)(Rand() % 4);
            // Draws 0 and 3 both keep the heading, so straight on has half the chances and each
            // side a quarter.
            int d = turn == 3 ? v.dir : (v.dir + (turn == 1 ? 1 : turn == 2 ? 3 : 0)) % 4;
            int nx = v.gx + dx[d], ny = v.gy + dy[d];
            if (nx >= 0 && nx < n && ny >= 0 && ny < n) {
                v.dir = d;
                break;
            }
            v.dir = (v.dir + 2) % 4;
        }
    }
    static const int dx[4] = {1, 0, -1, 0}, dy[4] = {0, 1, 0, -1};
    double x = v.gx + dx[v.dir] * v.along, y = v.gy + dy[v.dir] * v.along;
    if (seconds > 0)
        v.kmh = 15 + Rand() % 70;
    v.last.time = PackSeconds(m_clock);
    v.last.fix = 1;
    v.last.lat = (float)(m_settings.originLat + y * m_settings.blockDegrees);
    // Degrees of longitude are shorter than those of latitude away from the equator; the factor
    // 1.7 makes the two sides of a block equal near latitude 54, where the cosine is about 0.59.
    v.last.lon = (float)(m_settings.originLon + x * m_settings.blockDegrees * 1.7);
    v.last.speed = (WORD)v.kmh;
    v.status2 = (v.status2 & ~0x3FFu) | (Rand() & 0x3FF);
    v.last.status1 = v.status1;
    v.last.status2 = v.status2;
    if (seconds > 0)
        Remember(v);
}

// The history is a ring. historyNext counts the points ever written and is not wrapped itself;
// ChainsPayload needs the full count to tell a part-filled ring from a full one.
void SimFleet::Remember(FleetVehicle& v)
{
    if (v.history.empty())
        return;
    v.history[v.historyNext % v.history.size()] = v.last;
    ++v.historyNext;
}

// Replaces whatever the user had before. Rights are looked up for each request, so a change also
// applies to connections already logged in.
void SimFleet::SetRights(const char* user, unsigned rights, unsigned char group, unsigned userFlags)
{
    if (!user)
        return;
    EnterCriticalSection(&m_lock);
    m_rights[user] = Rights{rights, group, userFlags};
    LeaveCriticalSection(&m_lock);
}

void SimFleet::SetEventExtension(bool on)
{
    EnterCriticalSection(&m_lock);
    m_settings.eventExtension = on;
    LeaveCriticalSection(&m_lock);
}

// The caller holds m_lock. A user without an entry gets online viewing only, and the result is a
// copy that can be used after the lock is released.
SimFleet::Rights SimFleet::RightsOf(const char* user)
{
    auto it = m_rights.find(user ? user : "");
    if (it != m_rights.end())
        return it->second;
    return Rights{FLEET_RIGHT_ONLINE, 0, 0};
}

// Appends the long record of one vehicle. The fields have no tags, so their order and widths are
// the format, and an insertion shifts everything after it.
void SimFleet::FullItem(std::string& out, const FleetVehicle& v)
{
    std::string item;
    PutText(item, v.name);
    Put<INT32>(item, v.number);
    PutText(item, v.object);
    Put<BYTE>(item, 0);                       // record flags: with coordinates
    Put<UINT32>(item, v.last.time);
    Put<BYTE>(item, 1);                       // a valid fix
    Put<float>(item, v.last.lat);
    Put<float>(item, v.last.lon);
    Put<WORD>(item, v.last.speed);
    Put<UINT32>(item, v.status1);
    Put<UINT32>(item, v.status2);
    Put<UINT32>(item, 0x0F03u);               // sensors fitted
    Put<BYTE>(item, v.state);
    Put<UINT32>(item, 0x0100u);               // sensors left out
    Put<INT32>(item, 321);                    // build
    Put<BYTE>(item, v.service);
    Put<UINT32>(item, (0x1F40u << 16) | (v.deviceId & 0xFFFF));  // cell
    Put<BYTE>(item, v.lock);
    Put<UINT32>(item, v.deviceId);
    Put<INT32>(item, 652);
    char uniq[32];
    snprintf(uniq, sizeof(uniq), "UN%06u", (unsigned)v.deviceId);
    PutText(item, uniq);
    for (int i = 0; i < 12; ++i)
        PutText(item, kSensorNames[i]);
    for (int i = 0; i < 4; ++i)
        Put<BYTE>(item, (BYTE)(10 + i));
    for (int i = 0; i < 32; ++i)
        Put<BYTE>(item, (BYTE)i);
    Put<INT32>(item, 713);
    Put<INT32>(item, 717);
    Put<INT32>(item, 721);
    Put<INT32>(item, 728);
    Put<UINT32>(item, v.alarm);
    // The length counts its own two bytes, which is why the item is built apart first: 250 bytes
    // of fields are announced as 252.
    Put<WORD>(out, (WORD)(item.size() + 2));
    out += item;
}

// The short record for updates leaves out the object name, sensor names and device ids. Its
// constants repeat those in FullItem, so a change to one belongs in both.
void SimFleet::UpdateItemOf(std::string& out, const FleetVehicle& v)
{
    std::string item;
    PutText(item, v.name);
    Put<INT32>(item, v.number);
    Put<BYTE>(item, 0);
    Put<UINT32>(item, v.last.time);
    Put<BYTE>(item, 1);
    Put<float>(item, v.last.lat);
    Put<float>(item, v.last.lon);
    Put<WORD>(item, v.last.speed);
    Put<UINT32>(item, v.status1);
    Put<UINT32>(item, v.status2);
    Put<BYTE>(item, v.state);
    Put<UINT32>(item, 0x0100u);
    Put<INT32>(item, 321);
    Put<BYTE>(item, v.service);
    Put<UINT32>(item, (0x1F40u << 16) | (v.deviceId & 0xFFFF));
    Put<INT32>(item, 728);
    Put<UINT32>(item, v.alarm);
    Put<WORD>(out, (WORD)(item.size() + 2));
    out += item;
}

std::string SimFleet::FullListPayload()
{
    std::string out;
    EnterCriticalSection(&m_lock);
    out.reserve(m_vehicles.size() * 260);
    for (const FleetVehicle& v : m_vehicles)
        FullItem(out, v);
    LeaveCriticalSection(&m_lock);
    return out;
}

std::string SimFleet::UpdatePayload()
{
    std::string out;
    EnterCriticalSection(&m_lock);
    out.reserve(m_vehicles.size() * 64);
    for (const FleetVehicle& v : m_vehicles)
        UpdateItemOf(out, v);
    LeaveCriticalSection(&m_lock);
    return out;
}

std::string SimFleet::UpdateItem(unsigned index)
{
    std::string out;
    EnterCriticalSection(&m_lock);
    if (index < m_vehicles.size())
        UpdateItemOf(out, m_vehicles[index]);
    LeaveCriticalSection(&m_lock);
    return out;
}

// Packs the newest points of each vehicle, as many as asked for or as many as it has. A vehicle's
// entry has no byte length, only the point count, so a reader must walk through the points.
std::string SimFleet::ChainsPayload(unsigned points)
{
    std::string out;
    EnterCriticalSection(&m_lock);
    for (const FleetVehicle& v : m_vehicles) {
        size_t have = v.historyNext < v.history.size() ? v.historyNext : v.history.size();
        size_t n = points < have ? points : have;
        PutText(out, v.name);
        Put<INT32>(out, v.number);
        Put<WORD>(out, (WORD)n);
        // Oldest first.
        for (size_t k = 0; k < n; ++k) {
            // With 5 slots, 12 points written and 3 wanted, the counts 9, 10 and 11 fall in slots
            // 4, 0 and 1. As n never exceeds historyNext, the subtraction cannot go below zero.
            size_t at = (v.historyNext - n + k) % v.history.size();
            const FleetPoint& p = v.history[at];
            Put<UINT32>(out, p.time);
            Put<BYTE>(out, p.fix);
            // Only a point with a fix carries a position and speed, so it takes 23 bytes and one
            // without takes 13.
            if (p.fix == 1) {
                Put<float>(out, p.lat);
                Put<float>(out, p.lon);
                Put<WORD>(out, p.speed);
            }
            Put<UINT32>(out, p.status1);
            Put<UINT32>(out, p.status2);
        }
    }
    LeaveCriticalSection(&m_lock);
    return out;
}

// Building the payload also changes the vehicle: a state event stores value1 as its state and a
// link event sets or clears its alarm, so later updates agree with the event. An index out of
// range returns an empty string and changes nothing.
std::string SimFleet::EventPayload(unsigned index, unsigned char kind, INT32 value1, const char* text1,
                                   const char* text2)
{
    std::string out;
    EnterCriticalSection(&m_lock);
    if (index < m_vehicles.size()) {
        FleetVehicle& v = m_vehicles[index];
        if (kind == FLEET_EVENT_STATE)
            v.state = (BYTE)value1;
        else if (kind == FLEET_EVENT_LINK)
            v.alarm = value1 ? 1 : 0;
        PutText(out, v.name);
        Put<INT32>(out, v.number);
        Put<UINT32>(out, v.last.time);
        PutText(out, text1 ? text1 : (kind == FLEET_EVENT_ALARM ? "Тревога" : "Событие"));
        Put<INT32>(out, value1);
        Put<BYTE>(out, 1);   // show
        PutText(out, text2 ? text2 : v.object.c_str());
        Put<BYTE>(out, kind);
        Put<INT32>(out, (INT32)(v.deviceId * 10));
        if (m_settings.eventExtension) {
            std::string ext;
            Put<BYTE>(ext, 7);
            Put<INT32>(ext, (INT32)v.deviceId);
            PutText(ext, "зона Склад");
            Put<INT32>(ext, FLEET_EVENT_BACK);
            // Unlike the item lengths, this one does not count its own two bytes.
            Put<WORD>(out, (WORD)ext.size());
            out += ext;
        }
    }
    LeaveCriticalSection(&m_lock);
    return out;
}

std::string SimFleet::UserRecord(const char* user)
{
    EnterCriticalSection(&m_lock);
    Rights r = RightsOf(user);
    LeaveCriticalSection(&m_lock);
    // The record starts as all zeros, so whatever is not written below goes out as zero.
    std::string rec(FLEET_USER_RECORD, '\0');
    // Rights bitmap in the first 32 bytes, then the user flags (16 bits) and the group.
    memcpy(&rec[0], &r.bits, sizeof(r.bits));
    WORD flags = (WORD)r.userFlags;
    memcpy(&rec[32], &flags, 2);
    rec[34] = (char)r.group;
    if (user)
        strncpy(&rec[36], user, 63);
    return rec;
}

void SimFleet::Step(unsigned seconds)
{
    EnterCriticalSection(&m_lock);
    m_clock += seconds;
    for (FleetVehicle& v : m_vehicles)
        Drive(v, seconds);
    LeaveCriticalSection(&m_lock);
}

// Collects the serials under the lock and sends after releasing it, so no send holds up the fleet.
// A recorded serial may belong to a connection that has ended, hence the login check. Events go
// only to those who subscribed to positions and events both; the result counts the successful
// sends.
int SimFleet::SendToSubscribers(const std::string& bytes, bool eventsOnly)
{
    if (!m_sim)
        return 0;
    std::vector<long> targets;
    EnterCriticalSection(&m_lock);
    for (auto& s : m_subs)
        if (s.second.positions && (!eventsOnly || s.second.events))
            targets.push_back(s.first);
    LeaveCriticalSection(&m_lock);
    int sent = 0;
    for (long serial : targets)
        if (m_sim->IsLoggedIn(serial) && m_sim->SendTo(serial, bytes))
            ++sent;
    return sent;
}

int SimFleet::PushUpdates(unsigned seconds)
{
    Step(seconds);
    std::string p = UpdatePayload();
    return SendToSubscribers(SimServer::Block(4, p.data(), (unsigned long)p.size()), false);
}

// The vehicle takes on the event's state even if nobody is subscribed; only an unknown index
// leaves it untouched and returns 0.
int SimFleet::PushEvent(unsigned index, unsigned char kind, INT32 value1, const char* text1, const char* text2)
{
    std::string p = EventPayload(index, kind, value1, text1, text2);
    if (p.empty())
        return 0;
    return SendToSubscribers(SimServer::Block(25, p.data(), (unsigned long)p.size()), true);
}

int SimFleet::Subscribers()
{
    int n = 0;
    EnterCriticalSection(&m_lock);
    for (auto& s : m_subs)
        if (s.second.positions && m_sim && m_sim->IsLoggedIn(s.first))
            ++n;
    LeaveCriticalSection(&m_lock);
    return n;
}

// Returns a copy, history included, so it can be read without the lock; an index out of range
// gives a default-constructed vehicle.
FleetVehicle SimFleet::Vehicle(unsigned index)
{
    EnterCriticalSection(&m_lock);
    FleetVehicle v = index < m_vehicles.size() ? m_vehicles[index] : FleetVehicle();
    LeaveCriticalSection(&m_lock);
    return v;
}

// Splits at the last underscore, as a name may hold others, and needs both name and number to
// match. The caller holds m_lock, and the index stays good because the fleet's size is fixed in
// the constructor.
int SimFleet::FindByKey(const char* key)
{
    const char* under = key ? strrchr(key, '_') : 0;
    if (!under)
        return -1;
    std::string name(key, (size_t)(under - key));
    long number = strtol(under + 1, 0, 10);
    for (size_t i = 0; i < m_vehicles.size(); ++i)
        if (m_vehicles[i].number == number && m_vehicles[i].name == name)
            return (int)i;
    return -1;
}

int SimFleet::FindById(UINT32 id)
{
    for (size_t i = 0; i < m_vehicles.size(); ++i)
        if (m_vehicles[i].deviceId == id)
            return (int)i;
    return -1;
}

// Sends the refusal itself, so callers just return on false. A request without a session is judged
// as the empty user name. Any one bit shared with the asked right is enough.
bool SimFleet::Allowed(SimRequest& r, unsigned right, const char* what)
{
    EnterCriticalSection(&m_lock);
    Rights rights = RightsOf(r.session ? r.session->user : "");
    LeaveCriticalSection(&m_lock);
    if (rights.bits & right)
        return true;
    char text[160];
    snprintf(text, sizeof(text), "send_msg Нет прав: %s;", what);
    r.Reply(text);
    return false;
}

void SimFleet::OnGetAllCur(SimRequest& r)
{
    char mode[StringCmd::GETWORD_OUT + 1], extra[StringCmd::GETWORD_OUT + 1];
    const char* rest = StringCmd::GetWord(r.rest, mode);
    StringCmd::GetWord(rest, extra);
    // Leaving clears both subscriptions but keeps the connection's point count for the next time.
    if (_stricmp(mode, "off") == 0) {
        EnterCriticalSection(&m_lock);
        m_subs[r.serial].positions = false;
        m_subs[r.serial].events = false;
        LeaveCriticalSection(&m_lock);
        return;
    }
    if (!Allowed(r, FLEET_RIGHT_ONLINE, "просмотр объектов онлайн"))
        return;
    // A refused request for events still goes on to positions, with the refusal sent ahead of the
    // list.
    bool events = _stricmp(extra, "se") == 0 && Allowed(r, FLEET_RIGHT_EVENTS, "получение событий");
    EnterCriticalSection(&m_lock);
    Sub& s = m_subs[r.serial];
    s.positions = true;
    // Events are only switched on here: a repeated request without "se" leaves them on, and "off"
    // is what ends them.
    if (events)
        s.events = true;
    unsigned points = s.points;
    LeaveCriticalSection(&m_lock);
    std::string full = FullListPayload();
    r.ReplyBlock(3, full.data(), (unsigned long)full.size());
    // Tracks follow the list only if a point count is on record, so set_count_points has to come
    // before this command.
    if (points) {
        std::string chains = ChainsPayload(points);
        r.ReplyBlock(5, chains.data(), (unsigned long)chains.size());
    }
}

void SimFleet::OnSetCountPoints(SimRequest& r)
{
    char value[StringCmd::GETWORD_OUT + 1];
    StringCmd::GetWord(r.rest, value);
    unsigned long n = strtoul(value, 0, 10);
    // The cap keeps the count well within the 16 bits ChainsPayload writes. Text that is no number
    // gives 0, meaning no tracks, and a negative number wraps to a huge one and is cut to 1000.
    if (n > 1000)
        n = 1000;
    EnterCriticalSection(&m_lock);
    m_subs[r.serial].points = (unsigned)n;
    LeaveCriticalSection(&m_lock);
}

void SimFleet::OnSetMaxHours(SimRequest& r)
{
    char value[StringCmd::GETWORD_OUT + 1];
    StringCmd::GetWord(r.rest, value);
    EnterCriticalSection(&m_lock);
    m_subs[r.serial].maxHours = atoi(value);
    LeaveCriticalSection(&m_lock);
}

// Setting "am" needs no right and gets no reply; "ol" needs the real-time right, and other names
// are ignored.
void SimFleet::OnSetParam(SimRequest& r)
{
    char name[StringCmd::GETWORD_OUT + 1], a[StringCmd::GETWORD_OUT + 1], b[StringCmd::GETWORD_OUT + 1];
    const char* rest = StringCmd::GetWord(r.rest, name);
    rest = StringCmd::GetWord(rest, a);
    StringCmd::GetWord(rest, b);
    if (strcmp(name, "am") == 0) {
        EnterCriticalSection(&m_lock);
        m_subs[r.serial].am = atoi(a);
        LeaveCriticalSection(&m_lock);
        return;
    }
    if (strcmp(name, "ol") != 0)
        return;
    if (!Allowed(r, FLEET_RIGHT_REALTIME, "режим реального времени"))
        return;
    EnterCriticalSection(&m_lock);
    int i = FindByKey(a);
    std::string item;
    if (i >= 0) {
        FleetVehicle& v = m_vehicles[(size_t)i];
        // Only bit 0 changes: a service value of 5 with "0" becomes 4, so the maintenance bit set
        // by tech_stat survives.
        v.service = (BYTE)((v.service & ~1) | (atoi(b) ? 1 : 0));
        UpdateItemOf(item, v);
    }
    LeaveCriticalSection(&m_lock);
    if (i < 0) {
        r.Reply("send_msg Объект не найден;");
        return;
    }
    // The change goes to all position subscribers, so the sender sees it only if it is one of
    // them.
    SendToSubscribers(SimServer::Block(4, item.data(), (unsigned long)item.size()), false);
}

void SimFleet::OnGetParam(SimRequest& r)
{
    char name[StringCmd::GETWORD_OUT + 1];
    StringCmd::GetWord(r.rest, name);
    const char* user = r.session ? r.session->user : "";
    EnterCriticalSection(&m_lock);
    Rights rights = RightsOf(user);
    LeaveCriticalSection(&m_lock);
    char text[64];
    // The group is answered twice, first as text and then within the full user record in block 54.
    if (strcmp(name, "gu") == 0) {
        snprintf(text, sizeof(text), "ret_param gu %u;", (unsigned)rights.group);
        r.Reply(text);
        std::string rec = UserRecord(user);
        r.ReplyBlock(54, rec.data(), (unsigned long)rec.size());
    } else if (strcmp(name, "uf") == 0) {
        snprintf(text, sizeof(text), "ret_param uf %u;", rights.userFlags);
        r.Reply(text);
    }
}

// Mode 1 sets bit 2 of the service flags and mode 2 clears it. Any other mode changes nothing, yet
// the vehicle's record is still sent to the subscribers.
void SimFleet::OnTechStat(SimRequest& r)
{
    if (!Allowed(r, FLEET_RIGHT_COMMANDS, "техническое обслуживание"))
        return;
    char mode[StringCmd::GETWORD_OUT + 1], id[StringCmd::GETWORD_OUT + 1];
    const char* rest = StringCmd::GetWord(r.rest, mode);
    StringCmd::GetWord(rest, id);
    EnterCriticalSection(&m_lock);
    int i = FindById((UINT32)strtoul(id, 0, 10));
    std::string item;
    if (i >= 0) {
        FleetVehicle& v = m_vehicles[(size_t)i];
        if (strcmp(mode, "1") == 0)
            v.service |= 4;
        else if (strcmp(mode, "2") == 0)
            v.service &= (BYTE)~4;
        UpdateItemOf(item, v);
    }
    LeaveCriticalSection(&m_lock);
    if (i < 0) {
        r.Reply("send_msg Объект не найден;");
        return;
    }
    SendToSubscribers(SimServer::Block(4, item.data(), (unsigned long)item.size()), false);
}

// Keeps a pointer to the server, and the handlers keep one to the fleet, so each must live as long
// as the other may use it.
void SimFleet::Attach(SimServer& sim)
{
    m_sim = &sim;
    // The online client's commands: only an online connection reaches them.
    const unsigned char k = SESSION_KIND_ONLINE;
    sim.AddCommand(k, "get_all_cur", [this](SimRequest& r) { OnGetAllCur(r); });
    sim.AddCommand(k, "set_count_points", [this](SimRequest& r) { OnSetCountPoints(r); });
    sim.AddCommand(k, "set_max_dhours", [this](SimRequest& r) { OnSetMaxHours(r); });
    sim.AddCommand(k, "set_param", [this](SimRequest& r) { OnSetParam(r); });
    sim.AddCommand(k, "get_param", [this](SimRequest& r) { OnGetParam(r); });
    sim.AddCommand(k, "tech_stat", [this](SimRequest& r) { OnTechStat(r); });
    sim.AddBlock(k, FLEET_BLOCK_DEVICE, [this](SimRequest& r) { OnDeviceBlock(r); });
}

void SimFleet::OnDeviceBlock(SimRequest& r)
{
    // "name_number", NUL, then the text for the device. The guard command puts the device in
    // guard at once (a real device answers a moment later).
    size_t keyLen = 0;
    while (keyLen < r.payloadLength && r.payload[keyLen])
        ++keyLen;
    // The key must be 1 to 64 bytes long and end in a NUL within the payload; anything else is
    // dropped without a reply. This also keeps the length of the text below from going under zero.
    if (keyLen == 0 || keyLen >= r.payloadLength || keyLen > 64)
        return;
    std::string key((const char*)r.payload, keyLen);
    std::string text((const char*)r.payload + keyLen + 1, r.payloadLength - keyLen - 1);
    if (!Allowed(r, FLEET_RIGHT_REALTIME, "режим охраны"))
        return;
    EnterCriticalSection(&m_lock);
    int i = FindByKey(key.c_str());
    std::string item;
    if (i >= 0) {
        FleetVehicle& v = m_vehicles[(size_t)i];
        v.deviceTexts.push_back(text);
        // One text may carry several commands, one a line.
        for (size_t at = 0; at <= text.size();) {
            size_t end = text.find('\n', at);
            std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (line == "'AT+TTCM0701'")
                v.state |= 2;
            else if (line == "'AT+TTCM0700'")
                v.state &= (BYTE)~2;
            at = end == std::string::npos ? text.size() + 1 : end + 1;
        }
        UpdateItemOf(item, v);
    }
    LeaveCriticalSection(&m_lock);
    if (i < 0) {
        r.Reply("send_msg Объект не найден;");
        return;
    }
    SendToSubscribers(SimServer::Block(4, item.data(), (unsigned long)item.size()), false);
}
