/*
 * Raises fleet events from timers and from typed commands. Queue stores lines under m_lock, and
 * Tick takes them out, passes them to Run and then checks the timers; both ways end in Raise. The
 * lock guards m_lines alone, so Tick and Run belong on one thread. They share m_next, so a command
 * without a vehicle uses up a turn.
 */
#include "EventSchedule.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Fleet.h"

EventSchedule::EventSchedule(SimFleet* fleet, const EventPeriods& periods)
    : m_fleet(fleet), m_periods(periods), m_start(GetTickCount()), m_next(0), m_linkDown(-1), m_linkDownAt(0)
{
    m_lastAlarm = m_lastSensor = m_lastLink = m_start;
    InitializeCriticalSection(&m_lock);
}

EventSchedule::~EventSchedule() { DeleteCriticalSection(&m_lock); }

bool EventSchedule::Queue(const char* line)
{
    if (strncmp(line, "event", 5) != 0)
        return false;
    EnterCriticalSection(&m_lock);
    // At 100 waiting lines further ones are dropped, yet the result stays true because the line
    // was an event command.
    if (m_lines.size() < 100)
        m_lines.push_back(line);
    LeaveCriticalSection(&m_lock);
    return true;
}

void EventSchedule::Raise(const char* what, unsigned vehicle)
{
    if (!strcmp(what, "alarm"))
        m_fleet->PushEvent(vehicle, FLEET_EVENT_ALARM, 1, "Тревожная кнопка", "нажата");
    else if (!strcmp(what, "sensor"))
        m_fleet->PushEvent(vehicle, FLEET_EVENT_ALARM, 1, "Дверь", "открыта");
    else if (!strcmp(what, "link"))
        m_fleet->PushEvent(vehicle, FLEET_EVENT_LINK, 1, "Связь", "потеряна");
    else if (!strcmp(what, "back"))
        m_fleet->PushEvent(vehicle, FLEET_EVENT_LINK, 0, "Связь", "восстановлена");
}

bool EventSchedule::Run(const std::string& line, std::string* reply)
{
    char what[16] = "";
    int vehicle = -1;
    int got = sscanf(line.c_str(), "event %15s %d", what, &vehicle);
    bool known = got >= 1 && (!strcmp(what, "alarm") || !strcmp(what, "sensor") || !strcmp(what, "link") ||
                              !strcmp(what, "back"));
    // An empty fleet is refused here, before the modulo by its count below.
    if (!known || !m_fleet->Count()) {
        *reply = "event: alarm|sensor|link|back [vehicle]";
        return false;
    }
    // With 50 vehicles, "event alarm 57" hits vehicle 7; a missing or negative number takes the
    // next turn.
    unsigned v = got >= 2 && vehicle >= 0 ? (unsigned)vehicle % m_fleet->Count() : m_next++ % m_fleet->Count();
    Raise(what, v);
    *reply = std::string("event: ") + what + " of " + m_fleet->Vehicle(v).name;
    return true;
}

void EventSchedule::Tick(DWORD now)
{
    std::deque<std::string> lines;
    EnterCriticalSection(&m_lock);
    // Swapping keeps the lock short, so Queue does not wait for the printing.
    lines.swap(m_lines);
    LeaveCriticalSection(&m_lock);
    for (const std::string& l : lines) {
        std::string reply;
        Run(l, &reply);
        printf("%s\n", reply.c_str());
        fflush(stdout);
    }
    unsigned n = m_fleet->Count();
    if (!n)
        return;
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFF000 to 0x1000 is
    // 8192 ms.
    if (now - m_lastAlarm >= m_periods.alarmMs) {
        m_lastAlarm = now;
        Raise("alarm", m_next++ % n);
    }
    if (now - m_lastSensor >= m_periods.sensorMs) {
        m_lastSensor = now;
        Raise("sensor", m_next++ % n);
    }
    // One timed link is down at once. By default it is lost at about 60 s, back at 80 and the next
    // lost at 120, as the period runs from the loss.
    if (m_linkDown < 0 && now - m_lastLink >= m_periods.linkMs) {
        m_lastLink = now;
        m_linkDown = (int)(m_next++ % n);
        m_linkDownAt = now;
        Raise("link", (unsigned)m_linkDown);
    } else if (m_linkDown >= 0 && now - m_linkDownAt >= m_periods.linkBackMs) {
        Raise("back", (unsigned)m_linkDown);
        m_linkDown = -1;
    }
}
