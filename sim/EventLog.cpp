/*
 * Makes up a week of events for a simulated fleet and answers a history client's queries about it.
 * Build fills the log on first use from a fixed daily table; the payload builders then scan the
 * log and pack what matches as years, a month map, records or plain text. Attach ties them to the
 * client's commands: a handler parses the request, turns a device id or name key into a fleet
 * index and sends the payload in the block type that belongs to the command. SetWeekStart marks
 * the log as unbuilt, so the next query makes it anew for the new week.
 */
#include "EventLog.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "SimClock.h"

#include "History.h"
#include "TCPSession.h"

namespace {

// The bytes go out as they lie in memory, which on Windows means low byte first.
void Put32(std::string& s, UINT32 v) { s.append((const char*)&v, 4); }
void Put16(std::string& s, WORD v) { s.append((const char*)&v, 2); }

using simclock::FromSeconds;
using simclock::ToSeconds;

std::string TimeText(const SYSTEMTIME& t)
{
    char s[32];
    snprintf(s, sizeof s, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
             t.wSecond);
    return s;
}

// A field's text with its separators and backslashes escaped.
std::string Escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        // Bytes 1 and 2 part the fields and records in Record, so one inside a text gets a
        // backslash before it. The backslash itself is escaped too, or a text ending in one would
        // seem to escape the separator after it.
        if (c == '\\' || c == 1 || c == 2)
            out += '\\';
        out += c;
    }
    return out;
}

bool SameDay(const SYSTEMTIME& t, int year, int month, int day)
{
    return t.wYear == year && t.wMonth == month && t.wDay == day;
}

// The time of day is UTC and is the base to which Build adds its shift; an empty op means nobody
// handled the event.
struct Kind {
    int hour;
    int minute;
    int second;
    const char* sensor;
    const char* event;
    const char* op;
};

// What each vehicle raises every day of the week (the minutes shift with the vehicle and day).
const Kind kKinds[] = {
    {8, 5, 0, "Тревога", "Нажата тревожная кнопка", "Иванов"},
    {10, 20, 30, "Дверь", "Открыта дверь", ""},
    {14, 40, 0, "Связь", "Потеря связи", ""},
    {14, 40, 20, "Связь", "Связь восстановлена", ""},
};

}  // namespace

SimEventLog::SimEventLog(SimFleet* fleet) : m_fleet(fleet)
{
    SYSTEMTIME now;
    GetSystemTime(&now);
    now.wHour = now.wMinute = now.wSecond = now.wMilliseconds = 0;
    // Midnight UTC seven days back, so the generated week ends yesterday and none of its events
    // lies in the future.
    m_start = FromSeconds(ToSeconds(now) - 7ull * 86400);
}

void SimEventLog::SetWeekStart(WORD year, WORD month, WORD day)
{
    // The time fields must be zero because Build adds each event's time of day to m_start as to a
    // midnight.
    memset(&m_start, 0, sizeof m_start);
    m_start.wYear = year;
    m_start.wMonth = month;
    m_start.wDay = day;
    m_built = false;
}

void SimEventLog::Build()
{
    if (m_built)
        return;
    m_built = true;
    m_log.clear();
    ULONGLONG day0 = ToSeconds(m_start);
    unsigned n = m_fleet ? m_fleet->Count() : 0;
    // The order is vehicle, day, table row. As the table runs in time order, the events of one
    // vehicle come out in time order too, and the replies rely on that without sorting.
    for (unsigned v = 0; v < n; ++v)
        for (unsigned d = 0; d < 7; ++d)
            for (const Kind& k : kKinds) {
                SimLogEvent e;
                e.vehicle = v;
                // The shift is 0 to 14 minutes: vehicle 1 on day 2 gives (7 + 22) % 15 = 14, so
                // the 8:05 event falls at 8:19. All events of one vehicle and day share it, which
                // keeps the returned link 20 seconds after the lost one.
                int shift = (int)((v * 7 + d * 11) % 15);
                e.time = FromSeconds(day0 + d * 86400ull + k.hour * 3600ull + (k.minute + shift) * 60ull + k.second);
                e.sensor = k.sensor;
                e.event = k.event;
                e.value = k.op[0] ? 1 : 0;
                e.op = k.op;
                m_log.push_back(e);
            }
}

// The reference is to the member itself, so its contents change when the log is rebuilt after
// SetWeekStart.
const std::vector<SimLogEvent>& SimEventLog::Log()
{
    Build();
    return m_log;
}

std::string SimEventLog::DeviceList()
{
    std::string s;
    unsigned n = m_fleet ? m_fleet->Count() : 0;
    for (unsigned v = 0; v < n; ++v) {
        FleetVehicle fv = m_fleet->Vehicle(v);
        char key[96];
        snprintf(key, sizeof key, "%s_%ld", fv.name.c_str(), (long)fv.number);
        s += key;
        s += '\0';
    }
    for (const Extra& e : m_extra) {
        char key[96];
        snprintf(key, sizeof key, "%s_%ld", e.name.c_str(), (long)e.number);
        s += key;
        s += '\0';
    }
    // A lone NUL is the empty key that ends the list; with no devices at all it is the whole
    // payload.
    s += '\0';
    return s;
}

// Needs a fleet. The handlers come here only with an index from VehicleOfId or VehicleOfKey, and
// both return -1 without one.
std::string SimEventLog::Head(unsigned vehicle)
{
    FleetVehicle fv = m_fleet->Vehicle(vehicle);
    std::string s = fv.name + std::string(1, '\0');
    Put32(s, (UINT32)fv.number);
    return s;
}

std::string SimEventLog::Years(unsigned vehicle)
{
    Build();
    std::vector<UINT32> words;
    for (const SimLogEvent& e : m_log) {
        if (e.vehicle != vehicle)
            continue;
        // March 2024 gives 24 with bit 18 set, 0x00040018; an April event of that year adds bit 19
        // to the same word. A week across New Year yields two words.
        UINT32 year = (UINT32)(e.time.wYear - 2000) & 0xFF;
        UINT32 bit = 1u << (16 + e.time.wMonth - 1);
        bool found = false;
        for (UINT32& w : words)
            if ((w & 0xFF) == year) {
                w |= bit;
                found = true;
            }
        if (!found)
            words.push_back(year | bit);
    }
    std::string s = Head(vehicle);
    for (UINT32 w : words)
        Put32(s, w);
    return s;
}

std::string SimEventLog::Month(unsigned vehicle, int year, int month)
{
    Build();
    // One 12-byte cell for each of 31 days, whatever the month's length: byte 0 is the flag, the
    // first stamp is at 4 and the last at 8. Days without events stay zero.
    BYTE days[31][12];
    memset(days, 0, sizeof days);
    for (const SimLogEvent& e : m_log) {
        if (e.vehicle != vehicle || e.time.wYear != year || e.time.wMonth != month)
            continue;
        BYTE* d = days[e.time.wDay - 1];
        UINT32 t = SimHistory::Pack(e.time), first, last;
        memcpy(&first, d + 4, 4);
        memcpy(&last, d + 8, 4);
        // An untouched cell holds zero stamps, and no stamp is less than zero, so without the flag
        // test the first event would never be stored.
        if (!d[0] || t < first)
            memcpy(d + 4, &t, 4);
        if (!d[0] || t > last)
            memcpy(d + 8, &t, 4);
        d[0] = 1;
    }
    std::string s = Head(vehicle);
    // March 2024 is 2024 * 16 + 3 = 32387; the month sits in the low four bits.
    Put16(s, (WORD)(year * 16 + month));
    s.append((const char*)days, sizeof days);
    return s;
}

std::string SimEventLog::Record(const SimLogEvent& e)
{
    char value[16];
    snprintf(value, sizeof value, " %lu", (unsigned long)e.value);   // the server pads numbers
    std::string second;
    // A handled event gets a second time two minutes after the first; otherwise the field stays
    // empty but keeps its place among the eleven.
    if (!e.op.empty())
        second = TimeText(FromSeconds(ToSeconds(e.time) + 120));
    const std::string fields[11] = {TimeText(e.time), Escaped(e.sensor), Escaped(e.event), value, "0", "0",
                                    "", "", "0", Escaped(e.op), second};
    std::string s;
    for (int i = 0; i < 11; ++i) {
        if (i)
            s += '\1';
        s += fields[i];
    }
    s += '\2';
    return s;
}

std::string SimEventLog::DayRecords(unsigned vehicle, int year, int month, int day)
{
    Build();
    std::string s;
    for (const SimLogEvent& e : m_log)
        if (e.vehicle == vehicle && SameDay(e.time, year, month, day))
            s += Record(e);
    return s;
}

std::string SimEventLog::DayText(unsigned vehicle, int year, int month, int day)
{
    Build();
    std::string s;
    for (const SimLogEvent& e : m_log) {
        if (e.vehicle != vehicle || !SameDay(e.time, year, month, day))
            continue;
        char t[16];
        snprintf(t, sizeof t, "%02u:%02u:%02u", e.time.wHour, e.time.wMinute, e.time.wSecond);
        s += std::string(t) + '\1' + e.sensor + '\1' + e.event + '\2';
    }
    return s;
}

int SimEventLog::VehicleOfId(UINT32 id)
{
    unsigned n = m_fleet ? m_fleet->Count() : 0;
    for (unsigned v = 0; v < n; ++v)
        if (m_fleet->Vehicle(v).deviceId == id)
            return (int)v;
    return -1;
}

int SimEventLog::VehicleOfKey(const char* key)
{
    // "<name>_<six digits>", as the older requests name a device.
    const char* bar = strrchr(key, '_');
    if (!bar || !m_fleet)
        return -1;
    // The split is at the last underscore, so a name may contain underscores itself.
    std::string name(key, (size_t)(bar - key));
    long number = strtol(bar + 1, 0, 10);
    for (unsigned v = 0; v < m_fleet->Count(); ++v) {
        FleetVehicle fv = m_fleet->Vehicle(v);
        if (fv.name == name && fv.number == number)
            return (int)v;
    }
    return -1;
}

// The handlers capture this object's pointer, so the log must outlive their use by the server.
void SimEventLog::Attach(SimServer& sim)
{
    sim.AddCommand(SESSION_KIND_EVENTLOG, "get_baseevents", [this](SimRequest& r) {
        std::string s = DeviceList();
        r.ReplyBlock(39, s.data(), (unsigned long)s.size());
    });
    sim.AddCommand(SESSION_KIND_EVENTLOG, "set_param", [](SimRequest&) {});
    sim.AddCommand(SESSION_KIND_EVENTLOG, "init_base", [](SimRequest&) {});
    sim.AddCommand(SESSION_KIND_EVENTLOG, "get_evnt", [this](SimRequest& r) {
        unsigned kind = 0;
        unsigned long id = 0;
        int y = 0, m = 0, d = 0, used = 0;
        // The %n conversion is not counted in the result; it records where the id ended, so that
        // each kind can parse its own arguments from there.
        if (sscanf(r.rest, "%u %lu%n", &kind, &id, &used) < 2)
            return;
        int v = VehicleOfId((UINT32)id);
        const char* more = r.rest + used;
        if (kind == 1 && v >= 0) {
            std::string s = Years((unsigned)v);
            r.ReplyBlock(140, s.data(), (unsigned long)s.size());
        } else if (kind == 2 && v >= 0 && sscanf(more, "%d %d", &y, &m) == 2) {
            std::string s = Month((unsigned)v, y, m);
            r.ReplyBlock(141, s.data(), (unsigned long)s.size());
        } else if (kind == 3 && sscanf(more, "%d %d %d", &y, &m, &d) == 3) {
            // An unknown device still gets an empty block here, while kinds 1 and 2 leave it
            // unanswered.
            std::string s = v >= 0 ? DayRecords((unsigned)v, y, m, d) : std::string();
            r.ReplyBlock(142, s.data(), (unsigned long)s.size());
        } else if (kind == 4) {
            SYSTEMTIME a = {}, b = {};
            int n = sscanf(more, " %hu-%hu-%hu %hu:%hu:%hu %hu-%hu-%hu %hu:%hu:%hu", &a.wYear, &a.wMonth, &a.wDay,
                           &a.wHour, &a.wMinute, &a.wSecond, &b.wYear, &b.wMonth, &b.wDay, &b.wHour, &b.wMinute,
                           &b.wSecond);
            std::string s;
            Build();
            // Unless all twelve numbers were read, nothing matches and the reply is an empty
            // block; an unknown device, -1, matches nothing either. Both ends of the period are
            // included.
            for (const SimLogEvent& e : m_log)
                if (n == 12 && (int)e.vehicle == v && ToSeconds(e.time) >= ToSeconds(a) &&
                    ToSeconds(e.time) <= ToSeconds(b))
                    s += Record(e);
            r.ReplyBlock(142, s.data(), (unsigned long)s.size());
        }
    });
    sim.AddCommand(SESSION_KIND_EVENTLOG, "get_eventsyears", [this](SimRequest& r) {
        char key[80] = "";
        // At most 79 characters and the NUL fill the key. If nothing is read it stays empty, has
        // no underscore and so finds no vehicle.
        sscanf(r.rest, "%79[^ ;]", key);
        int v = VehicleOfKey(key);
        if (v < 0)
            return;
        std::string s = Years((unsigned)v);
        r.ReplyBlock(40, s.data(), (unsigned long)s.size());
    });
    sim.AddCommand(SESSION_KIND_EVENTLOG, "get_eventsym", [this](SimRequest& r) {
        char key[80] = "";
        int y = 0, m = 0;
        if (sscanf(r.rest, "%79[^ ;] %d %d", key, &y, &m) != 3)
            return;
        int v = VehicleOfKey(key);
        if (v < 0)
            return;
        std::string s = Month((unsigned)v, y, m);
        r.ReplyBlock(41, s.data(), (unsigned long)s.size());
    });
    sim.AddCommand(SESSION_KIND_EVENTLOG, "get_eventsymd", [this](SimRequest& r) {
        char key[80] = "";
        int y = 0, m = 0, d = 0;
        if (sscanf(r.rest, "%79[^ ;] %d %d %d", key, &y, &m, &d) != 4)
            return;
        int v = VehicleOfKey(key);
        std::string s = v >= 0 ? DayText((unsigned)v, y, m, d) : std::string();
        r.ReplyBlock(42, s.data(), (unsigned long)s.size());
    });
}
