// The events of one vehicle for the reports (history connections, kind 4):
//   "get_hevent <name>_<number> YYYY-MM-DD hh:mm:ss YYYY-MM-DD hh:mm:ss;" -> block 45: the key,
//   a blank, the events text (records of fields separated by 0x01, each ending with 0x02: the
//   time "hh:mm:ss DD-Mon-YY", the sensor, the event text, the value, the code), its zero byte,
//   then the object information (name, 32-bit number, 32-bit object id -1, six texts).
// The events are those of the recorded week's drives (SimHistory): the ignition switched on at
// 08:00 and 13:00 and off at 12:00 and 18:00 UTC of each recorded day within the period. An
// unknown vehicle gets the block with no records.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>

#include "Fleet.h"
#include "History.h"
#include "SimServer.h"

class SimReportEvents {
public:
    SimReportEvents(SimFleet* fleet, SimHistory* history) : m_fleet(fleet), m_history(history) {}
    void Attach(SimServer& sim);
    // The payload of block 45 for a request's text after the command word.
    std::string Answer(const std::string& rest);

private:
    SimFleet* m_fleet;
    SimHistory* m_history;
};
