/*
 * Answers the history client's statistics blocks from the tracks SimHistory replays.
 * AttachFleetStats makes one shared state object and registers its three handlers, which cut the
 * devices out of a request, drop those the fleet does not have and build the reply field by field.
 * Daily figures go from Points through Drive, which caches them per device and weekday, into
 * DayPayload. One mutex guards that cache and the device settings, and it is not held while a
 * track is fetched.
 */
#include "FleetStats.h"

#include <math.h>
#include <string.h>

#include <map>
#include <memory>
#include <mutex>

#include "SimClock.h"
#include "TCPSession.h"

namespace {

using simclock::FromSeconds;
using simclock::ToSeconds;

const int kMonthDays = 30;
const int kTank = 200;

struct DeviceSetting {
    INT32 code = 0;
    WORD dayStart = 0;
};

// Appends the raw bytes, so the explicit type in calls such as Put<WORD> fixes the field's width
// in the payload.
void Put(std::string& s, const void* p, size_t n) { s.append((const char*)p, n); }
template <class T>
void Put(std::string& s, T v)
{
    Put(s, &v, sizeof v);
}

// Great-circle distance by the haversine formula, degrees in, kilometres out; one degree of
// latitude gives about 111.2 km.
double Km(const SimTrackPoint& a, const SimTrackPoint& b)
{
    const double r = 6371.0, k = 3.14159265358979 / 180.0;
    double dlat = (b.lat - a.lat) * k, dlon = (b.lon - a.lon) * k;
    double h = sin(dlat / 2) * sin(dlat / 2) + cos(a.lat * k) * cos(b.lat * k) * sin(dlon / 2) * sin(dlon / 2);
    return 2 * r * asin(sqrt(h));
}

// What a day's points give.
struct DayDrive {
    double km = 0;
    double maxKmh = 0;
    INT32 moving = 0;
};

class FleetStats {
public:
    FleetStats(SimHistory* history, SimFleet* fleet) : m_history(history), m_fleet(fleet) {}

    void OnDevices(SimRequest& r);
    void OnPeriod(SimRequest& r);
    void OnCode(SimRequest& r);

private:
    bool Known(const std::string& name, INT32 number);
    std::string EntryPayload(const std::string& name, INT32 number);
    std::string DayPayload(const std::string& name, INT32 number, ULONGLONG day);
    DayDrive Drive(const std::string& name, INT32 number, ULONGLONG day);
    // Midnight that begins the week's seventh day, not the end of that day.
    ULONGLONG LastDay() const { return ToSeconds(m_history->WeekStart()) + 6ull * 86400; }

    // Neither pointer is owned; both objects must outlive the registered handlers.
    SimHistory* m_history;
    SimFleet* m_fleet;
    std::mutex m_lock;
    std::map<std::string, DeviceSetting> m_settings;
    std::map<std::string, DayDrive> m_drives;
};

std::string Key(const std::string& name, INT32 number)
{
    return name + "_" + std::to_string((unsigned long)(UINT32)number);
}

// The names and numbers of a block from at on.
std::vector<std::pair<std::string, INT32>> Devices(const SimRequest& r, unsigned long at)
{
    std::vector<std::pair<std::string, INT32>> out;
    // An entry takes its name, a NUL and four number bytes, so "AB" moves at on by 7. The walk
    // stops at the first incomplete entry and keeps those before it.
    while (at < r.payloadLength) {
        const unsigned char* p = r.payload + at;
        const void* nul = memchr(p, 0, r.payloadLength - at);
        if (!nul)
            break;
        unsigned long n = (unsigned long)((const unsigned char*)nul - p);
        if (at + n + 1 + 4 > r.payloadLength)
            break;
        INT32 number;
        memcpy(&number, p + n + 1, 4);
        out.push_back(std::make_pair(std::string((const char*)p, n), number));
        at += n + 5;
    }
    return out;
}

bool FleetStats::Known(const std::string& name, INT32 number)
{
    for (unsigned i = 0; m_fleet && i < m_fleet->Count(); ++i) {
        FleetVehicle v = m_fleet->Vehicle(i);
        if (v.name == name && v.number == number)
            return true;
    }
    return false;
}

std::string FleetStats::EntryPayload(const std::string& name, INT32 number)
{
    DeviceSetting s;
    {
        std::lock_guard<std::mutex> g(m_lock);
        auto it = m_settings.find(Key(name, number));
        if (it != m_settings.end())
            s = it->second;
    }
    std::string p(1, '\0');
    Put(p, name.c_str(), name.size() + 1);
    Put<UINT32>(p, (UINT32)number);
    Put<WORD>(p, s.dayStart);
    Put<UINT32>(p, SimHistory::Pack(FromSeconds(LastDay() + 86400 + 600)));
    Put<INT32>(p, s.code);
    return p;
}

void FleetStats::OnDevices(SimRequest& r)
{
    for (const auto& d : Devices(r, 0))
        if (Known(d.first, d.second)) {
            std::string p = EntryPayload(d.first, d.second);
            r.ReplyBlock(63, p.data(), (unsigned long)p.size());
        }
}

DayDrive FleetStats::Drive(const std::string& name, INT32 number, ULONGLONG day)
{
    // A day of the month is the recorded week's day of the same weekday.
    ULONGLONG week = ToSeconds(m_history->WeekStart());
    // Ten extra weeks keep the unsigned subtraction from wrapping for days before the week and
    // leave the weekday unchanged: the day before the week gives 69 % 7 = 6, its last day.
    ULONGLONG offset = ((day + 7 * 86400ull * 10 - week) / 86400ull) % 7;
    ULONGLONG recorded = week + offset * 86400ull;
    std::string key = Key(name, number) + "@" + std::to_string(offset);
    {
        std::lock_guard<std::mutex> g(m_lock);
        auto it = m_drives.find(key);
        if (it != m_drives.end())
            return it->second;
    }
    DayDrive d;
    // Points includes both ends, so 86399 stops at 23:59:59 and leaves out the next midnight.
    std::vector<SimTrackPoint> pts = m_history->Points(name.c_str(), number, SimHistory::Pack(FromSeconds(recorded)),
                                                       SimHistory::Pack(FromSeconds(recorded + 86399)));
    for (size_t i = 0; i < pts.size(); ++i) {
        // The stretch leading to a moving point counts; a day's first point has no predecessor,
        // and a standing point adds nothing.
        if (i > 0 && pts[i].speed > 0)
            d.km += Km(pts[i - 1], pts[i]);
        // Each moving point stands for the 30 s between recorded points; this must follow kStep in
        // History.cpp.
        if (pts[i].speed > 0)
            d.moving += 30;
        if (pts[i].speed > d.maxKmh)
            d.maxKmh = pts[i].speed;
    }
    std::lock_guard<std::mutex> g(m_lock);
    m_drives[key] = d;
    return d;
}

std::string FleetStats::DayPayload(const std::string& name, INT32 number, ULONGLONG day)
{
    DayDrive d = Drive(name, number, day);
    // The day number varies the start level and the refuelling, yet one device and day give the
    // same ones each time.
    int index = (int)((day / 86400ull) % 1000);
    SYSTEMTIME date = FromSeconds(day);
    bool weekend = date.wDayOfWeek == 0 || date.wDayOfWeek == 6;
    // Nine hours are the two drives of four and five hours, and the stop is the hour between them.
    const INT32 engine = 9 * 3600, stop = 3600;
    INT32 consumed = (INT32)(d.km * 0.3), refuelled = (index + number) % 5 == 0 ? 100 : 0;
    INT32 fuelStart = kTank / 2 + (index * 7 + number) % 60;
    float km = (float)d.km, zero = 0.0f, speed = (float)d.maxKmh, actual = (float)consumed;
    std::string p(1, '\0');
    Put(p, name.c_str(), name.size() + 1);
    Put<UINT32>(p, (UINT32)number);
    Put<UINT32>(p, SimHistory::Pack(date));
    Put<UINT32>(p, SimHistory::Pack(FromSeconds(day + 86400)));
    for (INT32 v : {fuelStart, refuelled, (INT32)0, fuelStart + refuelled - consumed, consumed,
                    km > 0 ? (INT32)(consumed * 100 / km) : 0})
        Put<INT32>(p, v);
    Put<float>(p, km);
    Put<BYTE>(p, 0);
    const char* refuels = refuelled ? "12:30 - 100" : "";
    Put(p, refuels, strlen(refuels) + 1);
    // The floor at zero matters: a day has 481 + 601 points, so constant motion counts 32460 s
    // against 32400 s of engine time.
    Put<UINT32>(p, (UINT32)(engine - d.moving > 0 ? engine - d.moving : 0));
    const char* place = refuelled ? "АЗС, ул. Центральная" : "";
    Put(p, place, strlen(place) + 1);
    Put<UINT32>(p, (UINT32)engine);
    Put<BYTE>(p, 1);
    Put<UINT32>(p, 0);
    Put<UINT32>(p, 0);
    Put<WORD>(p, (WORD)(consumed / 9));
    Put<float>(p, actual);
    Put<float>(p, speed);
    Put<WORD>(p, 90);
    Put<float>(p, weekend ? zero : km);
    Put<float>(p, weekend ? km : zero);
    INT32 idle = engine - d.moving > 0 ? engine - d.moving : 0;
    for (INT32 v : {8 * 3600, 18 * 3600, d.moving, stop})
        Put<INT32>(p, v);
    Put<BYTE>(p, (BYTE)(stop * 100 / (10 * 3600)));
    for (INT32 v : {engine, idle, consumed * 10, 15})
        Put<INT32>(p, v);
    return p;
}

void FleetStats::OnPeriod(SimRequest& r)
{
    if (r.payloadLength < 8)
        return;
    UINT32 a, b;
    memcpy(&a, r.payload, 4);
    memcpy(&b, r.payload + 4, 4);
    // A packed time holds three bits of the year, so the week's year selects the right eight-year
    // span.
    WORD hint = m_history->WeekStart().wYear;
    // Adding twelve hours before cutting to midnight picks the nearest UTC day: a start of 21:00
    // on the 9th means the 10th.
    ULONGLONG from = (ToSeconds(SimHistory::Unpack(a, hint)) + 43200) / 86400 * 86400;
    ULONGLONG to = (ToSeconds(SimHistory::Unpack(b, hint)) + 43200) / 86400 * 86400;
    ULONGLONG last = LastDay(), first = last - (kMonthDays - 1) * 86400ull;
    for (const auto& d : Devices(r, 8)) {
        if (!Known(d.first, d.second))
            continue;
        // Both ends are clipped to the thirty days, so a long period gives at most thirty blocks
        // per listed device.
        for (ULONGLONG day = from < first ? first : from; day <= to && day <= last; day += 86400) {
            std::string p = DayPayload(d.first, d.second, day);
            r.ReplyBlock(65, p.data(), (unsigned long)p.size());
        }
    }
}

void FleetStats::OnCode(SimRequest& r)
{
    std::vector<std::pair<std::string, INT32>> dev = Devices(r, 0);
    if (dev.empty())
        return;
    unsigned long at = (unsigned long)dev[0].first.size() + 5;
    if (at + 6 > r.payloadLength || !Known(dev[0].first, dev[0].second))
        return;
    DeviceSetting s;
    memcpy(&s.code, r.payload + at, 4);
    memcpy(&s.dayStart, r.payload + at + 4, 2);
    {
        // The braces release the mutex before EntryPayload locks it again; std::mutex is not
        // recursive, so holding it would deadlock.
        std::lock_guard<std::mutex> g(m_lock);
        m_settings[Key(dev[0].first, dev[0].second)] = s;
    }
    std::string p = EntryPayload(dev[0].first, dev[0].second);
    r.ReplyBlock(63, p.data(), (unsigned long)p.size());
}

}  // namespace

void AttachFleetStats(SimServer& sim, SimHistory* history, SimFleet* fleet)
{
    // Each lambda copies the shared pointer, so the state lives until the last handler is dropped.
    std::shared_ptr<FleetStats> stats = std::make_shared<FleetStats>(history, fleet);
    const unsigned char k = SESSION_KIND_HISTORY;
    sim.AddBlock(k, 62, [stats](SimRequest& r) { stats->OnDevices(r); });
    sim.AddBlock(k, 64, [stats](SimRequest& r) { stats->OnPeriod(r); });
    sim.AddBlock(k, 66, [stats](SimRequest& r) { stats->OnCode(r); });
}
