/*
 * Serves a recorded week to the history client: the device list, calendars, track points and
 * refuel marks. Attach registers the handlers; most read a name and number from the request, look
 * the device up in m_list and answer with a block. Tracks come from Drive, which replays a private
 * fleet on first use and keeps the result per vehicle until the week is moved. A critical section
 * guards the lists, tracks and refuel records; it is recursive, so a method holding it may call
 * another that takes it.
 */
#include "History.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "FleetStats.h"
#include "SimClock.h"

namespace {

void Put32(std::string& s, UINT32 v) { s.append((const char*)&v, 4); }
void Put16(std::string& s, WORD v) { s.append((const char*)&v, 2); }

std::string Key(const std::string& name, INT32 number)
{
    char n[24];
    snprintf(n, sizeof n, "_%ld", (long)number);
    return name + n;
}

std::string NameHead(const std::string& name, INT32 number)
{
    std::string s = name + std::string(1, '\0');
    Put32(s, (UINT32)number);
    return s;
}

// name NUL, 32-bit number at the start of a block's payload; the bytes after them in *at.
bool TakeName(const SimRequest& r, std::string* name, INT32* number, unsigned long* at)
{
    const char* p = (const char*)r.payload;
    size_t n = strnlen(p, r.payloadLength);
    if (n == 0 || n + 5 > r.payloadLength)
        return false;
    *name = std::string(p, n);
    memcpy(number, p + n + 1, 4);
    *at = (unsigned long)n + 5;
    return true;
}

using simclock::FromSeconds;
using simclock::ToSeconds;

// UTC hours in which the vehicles record. The tracks, the month and day calendars and OnLastBlock
// read them here, but the engine hours in FleetStats.cpp are written out separately and must be
// changed along.
const int kDriveHours[2][2] = {{8, 12}, {13, 18}};
const unsigned kStep = 30;
// A refuel run: the series byte and two SYSTEMTIME values.
const size_t kRefuelRun = 1 + 2 * sizeof(SYSTEMTIME);

}  // namespace

UINT32 SimHistory::Pack(const SYSTEMTIME& t)
{
    return simclock::Packed(t);
}

SYSTEMTIME SimHistory::Unpack(UINT32 t, WORD hint)
{
    SYSTEMTIME s;
    memset(&s, 0, sizeof s);
    // Three year bits repeat every eight years, so the result is moved into hint - 4 to hint + 3.
    // With hint 2024 and bits 7, 2031 is past 2027 and becomes 2023.
    int year = (hint & ~7) | ((t >> 26) & 7);
    if (year > hint + 3)
        year -= 8;
    else if (year < hint - 4)
        year += 8;
    s.wYear = (WORD)year;
    s.wMonth = (WORD)((t >> 22) & 15);
    s.wDay = (WORD)((t >> 17) & 31);
    s.wHour = (WORD)((t >> 12) & 31);
    s.wMinute = (WORD)((t >> 6) & 63);
    s.wSecond = (WORD)(t & 63);
    return s;
}

SimHistory::SimHistory(SimFleet* fleet, SimDevices* devices)
    : m_fleet(fleet), m_devices(devices), m_sim(0), m_perBlock(1000), m_breaks(0)
{
    InitializeCriticalSection(&m_lock);
    SYSTEMTIME now;
    GetSystemTime(&now);
    now.wHour = now.wMinute = now.wSecond = now.wMilliseconds = 0;
    // The week begins seven days before today's UTC midnight, so its last day is yesterday; going
    // through seconds carries over month ends.
    m_weekStart = FromSeconds(ToSeconds(now) - 7ull * 86400);
    TakeFleet();
}

SimHistory::~SimHistory() { DeleteCriticalSection(&m_lock); }

void SimHistory::TakeFleet()
{
    if (!m_fleet)
        return;
    for (unsigned i = 0; i < m_fleet->Count(); ++i) {
        FleetVehicle v = m_fleet->Vehicle(i);
        m_list.push_back(Device{v.name, v.number, v.object, (INT32)v.deviceId, (int)i});
        if (m_devices && m_devices->Info(v.name.c_str(), (unsigned long)v.number).empty())
            m_devices->AddDevice(v.name.c_str(), (unsigned long)v.number, DefaultInfo(v.object.c_str()));
    }
}

void SimHistory::AddDevice(const char* name, INT32 number, const char* user, INT32 id)
{
    EnterCriticalSection(&m_lock);
    // Vehicle -1 marks a device outside the fleet: it is listed and found, but Drive gives it no
    // points of its own.
    m_list.push_back(Device{name ? name : "", number, user ? user : "", id, -1});
    LeaveCriticalSection(&m_lock);
    if (m_devices && m_devices->Info(name, (unsigned long)number).empty())
        m_devices->AddDevice(name, (unsigned long)number, DefaultInfo(user));
}

void SimHistory::SetWeekStart(WORD year, WORD month, WORD day)
{
    EnterCriticalSection(&m_lock);
    memset(&m_weekStart, 0, sizeof m_weekStart);
    m_weekStart.wYear = year;
    m_weekStart.wMonth = month;
    m_weekStart.wDay = day;
    // The cached tracks carry the old week's times, so they must go together with the change of
    // date.
    m_drives.clear();
    LeaveCriticalSection(&m_lock);
}

// Queued payloads are used up one per get_base request, oldest first; after that the real list is
// sent again.
void SimHistory::ScriptDeviceList(const std::string& payload)
{
    EnterCriticalSection(&m_lock);
    m_scripted.push_back(payload);
    LeaveCriticalSection(&m_lock);
}

// Copies the entry out under the lock, so callers keep no reference into m_list, which may grow or
// lose entries meanwhile.
bool SimHistory::FindDevice(const std::string& name, INT32 number, Device* out)
{
    EnterCriticalSection(&m_lock);
    bool found = false;
    for (const Device& d : m_list)
        if (d.name == name && d.number == number) {
            *out = d;
            found = true;
            break;
        }
    LeaveCriticalSection(&m_lock);
    // The list and the device information are one table: a device only the information knows
    // is recorded too.
    return found;
}

// The fields carry no tags and lie one after another, so adding, dropping or widening one shifts
// all that follow.
std::string SimHistory::DefaultInfo(const char* user)
{
    std::string s;
    Put32(s, 0);  // 122
    for (int i = 1; i <= 12; ++i) {
        char name[16];
        snprintf(name, sizeof name, i <= 8 ? "Вход %d" : "Датчик %d", i);
        s += name;
        s += '\0';
    }
    Put32(s, 0);  // 444
    s += user ? user : "";
    s += '\0';
    Put32(s, 0);  // base point
    s += '\0';    // flags
    Put32(s, 0x0F);  // inputs fitted: 1 to 4
    Put32(s, 0);
    Put32(s, 0);
    Put32(s, 0);
    s += "демо";
    s += '\0';
    // Input texts in format 0: twelve empty texts.
    std::string block = std::string("\xFF\x00", 2);
    // The size counts what follows it: one format byte and twelve 16-bit zeros, 25 bytes. With the
    // two lead bytes and the size itself the block has 31.
    Put32(block, 1 + 12 * 2);
    block += '\0';
    for (int i = 0; i < 12; ++i)
        Put16(block, 0);
    Put32(s, (UINT32)block.size());
    s += block;
    Put32(s, 0);  // 4124
    Put32(s, 0);  // 4128
    Put32(s, 0);  // 7444
    // The explicit length 2 keeps the zero byte, at which a plain literal would end.
    std::string service = std::string("\xFF\x00", 2);
    Put32(service, 1 + 6 * 2);
    service += '\0';
    for (int i = 0; i < 6; ++i)
        Put16(service, 0);
    Put32(s, (UINT32)service.size());
    s += service;
    for (int i = 0; i < 8; ++i)
        Put32(s, 0);  // 7448
    s += '\0';        // 7480
    Put32(s, 0);      // 7516
    for (int i = 0; i < 3; ++i)
        Put32(s, 0);  // 432
    s += '\0';        // 7520
    Put16(s, 0);      // 7522
    Put16(s, 300);    // 7524
    s += '\0';        // 7526
    Put16(s, 0);      // 7550
    Put16(s, 90);     // 7552
    return s;
}

std::string SimHistory::DeviceListPayload()
{
    EnterCriticalSection(&m_lock);
    std::vector<Device> list = m_list;
    LeaveCriticalSection(&m_lock);
    std::string s(1, '\0');
    Put32(s, (UINT32)list.size());
    for (const Device& d : list) {
        std::string item = d.name.substr(0, 24) + std::string(1, '\0');
        Put32(item, (UINT32)d.number);
        item += d.user.substr(0, 49);
        item += '\0';
        Put32(item, (UINT32)d.id);
        Put32(item, 0);
        item.append(12, '\0');
        // The length includes its own four bytes: name "AB" with no user makes a 28-byte item and
        // a length of 32.
        Put32(s, (UINT32)item.size() + 4);
        s += item;
    }
    return s;
}

// Builds a vehicle's track once and then serves it from m_drives. The returned reference may be
// used only while m_lock is held, since SetWeekStart clears the map.
const std::vector<SimTrackPoint>& SimHistory::Drive(int vehicle)
{
    // Under m_lock. A fleet of the same settings drives the week from the same start, so the
    // vehicles are where the online list put them.
    auto it = m_drives.find(vehicle);
    if (it != m_drives.end())
        return it->second;
    std::vector<SimTrackPoint>& out = m_drives[vehicle];
    if (!m_fleet || vehicle < 0)
        return out;
    // A fleet of its own, so replaying does not move the vehicles of the online list.
    SimFleet fleet(m_fleet->Settings());
    ULONGLONG day0 = ToSeconds(m_weekStart);
    for (int day = 0; day < 7; ++day)
        for (const auto& span : kDriveHours) {
            ULONGLONG t = day0 + day * 86400ull + span[0] * 3600ull;
            ULONGLONG end = day0 + day * 86400ull + span[1] * 3600ull;
            // The end is included: four hours give 481 points and five give 601, which makes 1082
            // a day and 7574 a week.
            for (; t <= end; t += kStep) {
                // Step moves the whole fleet although one vehicle is kept, so the first request
                // for each vehicle replays the full week.
                fleet.Step(kStep);
                FleetVehicle v = fleet.Vehicle((unsigned)vehicle);
                SimTrackPoint p;
                // The time comes from t, not from the fleet: no steps are made in the pauses, so a
                // vehicle goes on at 13:00 from its place at 12:00.
                p.time = Pack(FromSeconds(t));
                p.lat = v.last.lat;
                p.lon = v.last.lon;
                p.speed = v.last.speed;
                p.status1 = v.last.status1;
                p.status2 = v.last.status2;
                out.push_back(p);
            }
        }
    // The hook runs once per built track, with m_lock held, before any reader sees the points.
    if (m_hook)
        m_hook(vehicle, out);
    return out;
}

std::vector<SimTrackPoint> SimHistory::Points(const char* name, INT32 number, UINT32 from, UINT32 to)
{
    std::vector<SimTrackPoint> v;
    Device d;
    if (!FindDevice(name ? name : "", number, &d))
        return v;
    EnterCriticalSection(&m_lock);
    WORD hint = m_weekStart.wYear;
    // Compared as seconds, because the packed form's year bits wrap and raw values would sort
    // wrongly across the wrap; both ends count.
    ULONGLONG a = ToSeconds(Unpack(from, hint)), b = ToSeconds(Unpack(to, hint));
    for (const SimTrackPoint& p : Drive(d.vehicle)) {
        ULONGLONG s = ToSeconds(Unpack(p.time, hint));
        if (s >= a && s <= b)
            v.push_back(p);
    }
    LeaveCriticalSection(&m_lock);
    return v;
}

std::string SimHistory::YearsPayload(const char* name, INT32 number)
{
    std::string s = NameHead(name, number);
    std::map<int, UINT32> months;
    ULONGLONG day0 = ToSeconds(m_weekStart);
    for (int day = 0; day < 7; ++day) {
        SYSTEMTIME t = FromSeconds(day0 + day * 86400ull);
        // One word per year: the year since 2000 in the low byte, the months from bit 16 on. June
        // 2024 gives 24 plus 1 << 21, 0x00200018. A week over New Year makes two words.
        months[t.wYear] |= 1u << (16 + t.wMonth - 1);
    }
    for (const auto& m : months)
        Put32(s, (UINT32)((m.first - 2000) & 0xFF) | m.second);
    return s;
}

std::string SimHistory::MonthPayload(const char* name, INT32 number, int year, int month)
{
    std::string s = NameHead(name, number);
    Put16(s, (WORD)((year << 4) | month));
    // 31 slots of 12 bytes, zero for days without a record; the 7th starts at byte 72.
    std::string days(372, '\0');
    ULONGLONG day0 = ToSeconds(m_weekStart);
    for (int day = 0; day < 7; ++day) {
        SYSTEMTIME t = FromSeconds(day0 + day * 86400ull);
        if (t.wYear != year || t.wMonth != month)
            continue;
        char* slot = &days[(t.wDay - 1) * 12];
        slot[0] = 1;
        SYSTEMTIME a = t, b = t;
        a.wHour = (WORD)kDriveHours[0][0];
        b.wHour = (WORD)kDriveHours[1][1];
        UINT32 first = Pack(a), last = Pack(b);
        memcpy(slot + 4, &first, 4);
        memcpy(slot + 8, &last, 4);
    }
    return s + days;
}

std::string SimHistory::DayPayload(const char* name, INT32 number, int year, int month, int day)
{
    std::string s = NameHead(name, number);
    Put16(s, (WORD)year);
    s += (char)month;
    s += (char)day;
    ULONGLONG day0 = ToSeconds(m_weekStart);
    for (int d = 0; d < 7; ++d) {
        SYSTEMTIME t = FromSeconds(day0 + d * 86400ull);
        // A day outside the week leaves just the head, so the client still gets an answer, with no
        // spans.
        if (t.wYear != year || t.wMonth != month || t.wDay != day)
            continue;
        for (const auto& span : kDriveHours) {
            SYSTEMTIME a = t, b = t;
            a.wHour = (WORD)span[0];
            b.wHour = (WORD)span[1];
            Put32(s, Pack(a));
            Put32(s, Pack(b));
        }
    }
    return s;
}

std::string SimHistory::Route(const Device& d, const std::vector<SimTrackPoint>& points)
{
    if (m_writer)
        return m_writer(d.name, d.number, points);
    // Without a writer: the name and the points as they are.
    std::string s = NameHead(d.name, d.number);
    for (const SimTrackPoint& p : points)
        s.append((const char*)&p, sizeof p);
    return s;
}

bool SimHistory::TakeKnown(const SimRequest& r, unsigned long need, std::string* name, INT32* number,
                           unsigned long* at)
{
    Device d;
    // The order of the tests matters: *at is set only once TakeName succeeds, and need is the
    // count of bytes the caller will read from there.
    return TakeName(r, name, number, at) && *at + need <= r.payloadLength && FindDevice(*name, *number, &d);
}

void SimHistory::OnGetBase(SimRequest& r)
{
    EnterCriticalSection(&m_lock);
    std::string scripted;
    bool has = !m_scripted.empty();
    if (has) {
        scripted = m_scripted.front();
        m_scripted.erase(m_scripted.begin());
    }
    LeaveCriticalSection(&m_lock);
    std::string p = has ? scripted : DeviceListPayload();
    r.ReplyBlock(10, p.data(), (unsigned long)p.size());
}

void SimHistory::OnYears(SimRequest& r)
{
    std::string name;
    INT32 number;
    unsigned long at;
    // An unknown device or a short request gets no reply at all.
    if (!TakeKnown(r, 0, &name, &number, &at))
        return;
    std::string p = YearsPayload(name.c_str(), number);
    r.ReplyBlock(12, p.data(), (unsigned long)p.size());
}

void SimHistory::OnMonth(SimRequest& r)
{
    std::string name;
    INT32 number;
    unsigned long at;
    if (!TakeKnown(r, 2, &name, &number, &at))
        return;
    WORD code;
    memcpy(&code, r.payload + at, 2);
    std::string p = MonthPayload(name.c_str(), number, code >> 4, code & 15);
    r.ReplyBlock(14, p.data(), (unsigned long)p.size());
}

void SimHistory::OnDay(SimRequest& r)
{
    std::string name;
    INT32 number;
    unsigned long at;
    if (!TakeKnown(r, 4, &name, &number, &at))
        return;
    WORD year;
    memcpy(&year, r.payload + at, 2);
    std::string p = DayPayload(name.c_str(), number, year, r.payload[at + 2], r.payload[at + 3]);
    r.ReplyBlock(27, p.data(), (unsigned long)p.size());
}

void SimHistory::OnPeriod(SimRequest& r)
{
    std::string name;
    INT32 number;
    unsigned long at;
    Device d;
    if (!TakeName(r, &name, &number, &at) || at + 11 > r.payloadLength || !FindDevice(name, number, &d))
        return;
    UINT32 from, to;
    // The times sit at offsets 1 and 6 of the eleven bytes; the bytes at 0, 5 and 10 are not read.
    memcpy(&from, r.payload + at + 1, 4);
    memcpy(&to, r.payload + at + 6, 4);
    std::vector<SimTrackPoint> points = Points(name.c_str(), number, from, to);
    // Splits the points into blocks: at the initial 1000 per block a full week of 7574 gives
    // eight, the last with 574. m_perBlock must be above zero for i to advance, and no points mean
    // no reply.
    for (size_t i = 0; i < points.size(); i += m_perBlock) {
        size_t n = points.size() - i < m_perBlock ? points.size() - i : m_perBlock;
        std::vector<SimTrackPoint> part(points.begin() + i, points.begin() + i + n);
        std::string image = Route(d, part);
        r.ReplyBlock(16, image.data(), (unsigned long)image.size());
        if (std::string st = m_stats ? m_stats(d.name, d.number, part) : std::string(); !st.empty())
            r.ReplyBlock(61, st.data(), (unsigned long)st.size());
    }
}

void SimHistory::OnLastBlock(SimRequest& r)
{
    std::string key = r.rest;
    while (!key.empty() && (key.back() == ' ' || key.back() == ';'))
        key.pop_back();
    // The last underscore splits the key, so names may hold underscores: "my_car_12;" gives
    // "my_car" and 12.
    size_t u = key.rfind('_');
    Device d;
    if (u == std::string::npos || !FindDevice(key.substr(0, u), (INT32)strtol(key.c_str() + u + 1, 0, 10), &d)) {
        r.Reply("err;");
        return;
    }
    EnterCriticalSection(&m_lock);
    const std::vector<SimTrackPoint>& all = Drive(d.vehicle);
    // The afternoon drive of the last day.
    size_t n = (size_t)((kDriveHours[1][1] - kDriveHours[1][0]) * 3600 / kStep + 1);
    std::vector<SimTrackPoint> last(all.size() > n ? all.end() - n : all.begin(), all.end());
    LeaveCriticalSection(&m_lock);
    std::string image = Route(d, last);
    r.ReplyBlock(16, image.data(), (unsigned long)image.size());
}

void SimHistory::OnRefuel(SimRequest& r)
{
    std::string name;
    INT32 number;
    unsigned long at;
    if (!TakeName(r, &name, &number, &at))
        return;
    std::string record((const char*)r.payload + at, r.payloadLength - at);
    EnterCriticalSection(&m_lock);
    // Keeps only the latest record of each device, whatever its length. A run's key is 1 + 2 * 16
    // = 33 bytes, so a correction is a record of exactly 34.
    m_refuels[Key(name, number)] = record;
    // A correction of one run: the series and the run's two times are its key, the mark its value.
    if (record.size() == kRefuelRun + 1)
        m_corrections[Key(name, number) + record.substr(0, kRefuelRun)] = (unsigned char)record.back();
    LeaveCriticalSection(&m_lock);
}

void SimHistory::OnRefuelQuery(SimRequest& r)
{
    std::string name;
    INT32 number;
    unsigned long at;
    char answer = 0;
    if (TakeName(r, &name, &number, &at)) {
        std::string run((const char*)r.payload + at, r.payloadLength - at);
        EnterCriticalSection(&m_lock);
        // With no run the answer is whether the device has a record; with a run it is the stored
        // mark, or 255 if none was stored. An unreadable name still gets the answer 0.
        if (run.empty()) {
            answer = m_refuels.count(Key(name, number)) ? 1 : 0;
        } else {
            auto it = m_corrections.find(Key(name, number) + run);
            answer = (char)(it != m_corrections.end() ? it->second : 255);
        }
        LeaveCriticalSection(&m_lock);
    }
    r.ReplyBlock(30, &answer, 1);
}

std::map<std::string, std::string> SimHistory::Refuels()
{
    EnterCriticalSection(&m_lock);
    auto v = m_refuels;
    LeaveCriticalSection(&m_lock);
    return v;
}

int SimHistory::PushText(const std::string& text)
{
    if (!m_sim)
        return 0;
    int n = 0;
    for (long serial : m_sim->Serials()) {
        SimSession s;
        if (m_sim->GetSession(serial, &s) && s.loggedIn && s.clientKind == SESSION_KIND_HISTORY)
            n += m_sim->SendTo(serial, text) > 0 ? 1 : 0;
    }
    return n;
}

int SimHistory::PushBlock(unsigned char type, const std::string& payload)
{
    return PushText(SimServer::Block(type, payload.data(), (unsigned long)payload.size()));
}

void SimHistory::Attach(SimServer& sim)
{
    // Until this is set PushText sends nothing and returns 0. The handlers below capture this, so
    // the object must outlive the simulator's use of them.
    m_sim = &sim;
    const unsigned char k = SESSION_KIND_HISTORY;
    sim.AddCommand(k, "get_base", [this](SimRequest& r) { OnGetBase(r); });
    sim.AddCommand(k, "set_param", [](SimRequest&) {});
    sim.AddCommand(k, "get_last_block", [this](SimRequest& r) { OnLastBlock(r); });
    // Counted with an interlocked step, since this handler does not take m_lock.
    sim.AddCommand(k, "break_download", [this](SimRequest&) { InterlockedIncrement((volatile LONG*)&m_breaks); });
    sim.AddBlock(k, 11, [this](SimRequest& r) { OnYears(r); });
    sim.AddBlock(k, 13, [this](SimRequest& r) { OnMonth(r); });
    sim.AddBlock(k, 18, [this](SimRequest& r) { OnPeriod(r); });
    sim.AddBlock(k, 26, [this](SimRequest& r) { OnDay(r); });
    sim.AddBlock(k, 29, [this](SimRequest& r) { OnRefuel(r); });
    sim.AddBlock(k, 30, [this](SimRequest& r) { OnRefuelQuery(r); });
    for (unsigned char echo : {(unsigned char)81, (unsigned char)87})
        sim.AddBlock(k, echo, [echo](SimRequest& r) { r.ReplyBlock(echo, r.payload, r.payloadLength); });
    AttachFleetStats(sim, this, m_fleet);
}

bool SimHistory::SetDeviceUser(const char* name, INT32 number, const char* user)
{
    EnterCriticalSection(&m_lock);
    bool found = false;
    // No break: each entry with this name and number is changed. The user text in m_devices stays
    // as it was.
    for (Device& d : m_list)
        if (d.name == name && d.number == number) {
            d.user = user ? user : "";
            found = true;
        }
    LeaveCriticalSection(&m_lock);
    return found;
}

bool SimHistory::RemoveDevice(const char* name, INT32 number)
{
    EnterCriticalSection(&m_lock);
    size_t before = m_list.size();
    // Other entries keep their vehicle index, as it is stored and not derived from the position in
    // the list. Cached tracks and refuel records stay.
    m_list.erase(std::remove_if(m_list.begin(), m_list.end(),
                                [&](const Device& d) { return d.name == name && d.number == number; }),
                 m_list.end());
    bool found = m_list.size() != before;
    LeaveCriticalSection(&m_lock);
    return found;
}
