/*
 * Logs operator actions, answers arming history queries and raises base point events on the fleet.
 * Attach() registers the two handlers: one records each action and checks its user against the
 * denied names, the other sends the records gathered by AddArming(). One critical section guards
 * the denied names, the log and the records, and replies go out after it is released.
 */
#include "Alarms.h"

#include <stdio.h>
#include <string.h>

#include "SimClock.h"
#include "TCPSession.h"

// The fleet is borrowed and may be null: RaiseBasePoint() then returns 0 and AddDemoArming() adds
// nothing.
SimAlarms::SimAlarms(SimFleet* fleet) : m_fleet(fleet) { InitializeCriticalSection(&m_lock); }

SimAlarms::~SimAlarms() { DeleteCriticalSection(&m_lock); }

void SimAlarms::Attach(SimServer& sim)
{
    sim.AddCommand(SESSION_KIND_HISTORY, "sensor_event", [this](SimRequest& r) { OnSensorEvent(r); });
    sim.AddCommand(SESSION_KIND_ONLINE, "get_evnt", [this](SimRequest& r) { OnHistory(r); });
}

// A null name is kept as the empty one, which is also the user OnSensorEvent() records for a
// request without a session.
void SimAlarms::Deny(const char* user)
{
    EnterCriticalSection(&m_lock);
    m_denied.insert(user ? user : "");
    LeaveCriticalSection(&m_lock);
}

std::vector<SimOperatorCommand> SimAlarms::Commands()
{
    EnterCriticalSection(&m_lock);
    std::vector<SimOperatorCommand> out = m_commands;
    LeaveCriticalSection(&m_lock);
    return out;
}

void SimAlarms::AddArming(UINT32 object, const char* utcDate, const char* text)
{
    EnterCriticalSection(&m_lock);
    m_arming[object].push_back({utcDate ? utcDate : "", text ? text : ""});
    LeaveCriticalSection(&m_lock);
}

void SimAlarms::OnSensorEvent(SimRequest& r)
{
    SimOperatorCommand c;
    c.user = r.session ? r.session->user : "";
    c.kind = r.session ? r.session->clientKind : 0;
    c.text = std::string("sensor_event ") + r.rest;
    if (!c.text.empty() && c.text.back() == ';')
        c.text.pop_back();
    EnterCriticalSection(&m_lock);
    // A refused command is logged as well, with the flag set.
    c.refused = m_denied.count(c.user) != 0;
    m_commands.push_back(c);
    LeaveCriticalSection(&m_lock);
    if (c.refused)
        r.Reply("send_msg Нет прав: действия оператора;");
}

void SimAlarms::OnHistory(SimRequest& r)
{
    unsigned what = 0;
    unsigned long object = 0;
    // Without a leading 5 and an object number there is no answer at all; an object without
    // records still gets an empty block.
    if (sscanf(r.rest, "%u %lu", &what, &object) < 2 || what != 5)
        return;
    std::string block;
    EnterCriticalSection(&m_lock);
    auto it = m_arming.find((UINT32)object);
    if (it != m_arming.end())
        for (const auto& rec : it->second) {
            char id[16];
            snprintf(id, sizeof id, "%lu", object);
            // Byte 1 ends every field, the last one included, and byte 2 then closes the record.
            block += rec.first + '\1' + id + '\1' + rec.second + '\1' + '\2';
        }
    LeaveCriticalSection(&m_lock);
    r.ReplyBlock(143, block.data(), (unsigned long)block.size());
}

int SimAlarms::RaiseBasePoint(unsigned vehicle, unsigned char kind, const char* point, UINT32 planned)
{
    const char* text = kind == 220 ? "Прибытие на базовую точку"
                     : kind == 217 ? "Простой сверх разрешённого"
                     : kind == 216 ? "Опоздание к базовой точке"
                                   : "Выезд с базовой точки";
    return m_fleet ? m_fleet->PushEvent(vehicle, kind, (INT32)planned, point, text) : 0;
}

std::string SimAlarms::BasePointName(const std::string& wire)
{
    if (wire.size() < 7)
        return std::string();
    // The name follows the length (2), id (4), count (1), 8 bytes a point, the kind (4) and a
    // 32-bit field (4): with 2 points it starts at 7 + 16 + 8 = 31.
    size_t at = 2 + 4 + 1 + (size_t)(unsigned char)wire[6] * 8 + 4 + 4;
    if (at >= wire.size())
        return std::string();
    size_t end = wire.find('\0', at);
    return end == std::string::npos ? std::string() : wire.substr(at, end - at);
}

UINT32 SimAlarms::PackedNow(int minutesAgo)
{
    SYSTEMTIME now;
    GetSystemTime(&now);
    return simclock::Packed(simclock::Shifted(now, -(LONGLONG)minutesAgo * 60));
}

void SimAlarms::AddDemoArming()
{
    if (!m_fleet)
        return;
    SYSTEMTIME now;
    GetSystemTime(&now);
    char morning[32], evening[32];
    snprintf(morning, sizeof morning, "%04u-%02u-%02u 06:30:00", now.wYear, now.wMonth, now.wDay);
    SYSTEMTIME day = simclock::Shifted(now, -24ll * 3600);
    snprintf(evening, sizeof evening, "%04u-%02u-%02u 19:10:00", day.wYear, day.wMonth, day.wDay);
    for (unsigned i = 0; i < m_fleet->Count(); ++i) {
        UINT32 object = m_fleet->Vehicle(i).deviceId;
        // Evening goes in first because OnHistory() sends records in the order they were added.
        AddArming(object, evening, "Постановка на охрану");
        AddArming(object, morning, "Снятие с охраны");
    }
}
