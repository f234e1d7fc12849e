// The console program's events of its fleet: an alarm, a sensor event and a lost link that comes
// back, each on its own period and for each vehicle in turn, and the same on a console line
// "event alarm|sensor|link|back [vehicle]".
#pragma once

#include <windows.h>

#include <deque>
#include <string>

class SimFleet;

struct EventPeriods {
    DWORD alarmMs = 15000;
    DWORD sensorMs = 25000;
    DWORD linkMs = 60000;
    DWORD linkBackMs = 20000;  // a lost link comes back after this
};

class EventSchedule {
public:
    EventSchedule(SimFleet* fleet, const EventPeriods& periods = EventPeriods());
    ~EventSchedule();
    EventSchedule(const EventSchedule&) = delete;
    EventSchedule& operator=(const EventSchedule&) = delete;

    // Any thread: a console line for the next Tick. False when it is not an event command.
    bool Queue(const char* line);
    // The events that are due at now (GetTickCount) and the queued commands.
    void Tick(DWORD now);
    // One command now; its answer (what was raised, or why not) in reply.
    bool Run(const std::string& line, std::string* reply);

private:
    void Raise(const char* what, unsigned vehicle);

    SimFleet* m_fleet;
    EventPeriods m_periods;
    DWORD m_start;
    DWORD m_lastAlarm, m_lastSensor, m_lastLink;
    unsigned m_next;                 // the vehicle whose turn it is
    int m_linkDown;                  // vehicle whose link is lost, -1 none
    DWORD m_linkDownAt;
    CRITICAL_SECTION m_lock;
    std::deque<std::string> m_lines;
};
