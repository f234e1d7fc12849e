// The event history side of the data server simulator (client kind 13): the devices with an
// event history, their years, months and days, and a day's events in the text and record
// layouts, from a log of the events the fleet raised over its recorded week.
//
//     SimServer sim;
//     SimFleet fleet;
//     SimEventLog log(&fleet);
//     log.SetWeekStart(2024, 3, 1);   // the seven days before today unless set
//     log.Attach(sim);                // before sim.Start()
//
// Requests and replies (payload after the type byte; "name" = NUL-terminated name + 32-bit number):
//   "get_baseevents <sec>;"                 -> block 39 {"name_number" NUL ..., empty key}
//   "get_evnt 1 <id>;"                      -> block 140 {name, u32 words: year - 2000 | month mask << 16}
//   "get_eventsyears <name>_<NNNNNN>;"      -> block 40, the same
//   "get_evnt 2 <id> Y M;"                  -> block 141 {name, u16 Y*16+M, 31 x {u8 flag, 3, u32 first, u32 last}}
//   "get_eventsym <key> Y M;"               -> block 41, the same
//   "get_evnt 3 <id> Y M D;"                -> block 142: records ended by byte 2, fields by byte 1
//                                              (trigger time UTC, sensor, event, value, n, flags, -, -, n,
//                                              operator, second time)
//   "get_eventsymd <key> Y M D;"            -> block 42, the text layout: "hh:mm:ss" byte 1 sensor byte 1
//                                              event, lines ended by byte 2
//   "get_evnt 4 <id> <from> <to>;"          -> block 142 of the events in the period (UTC texts)
// Unknown devices and dates without events get an empty block of the asked type (42/142) or
// nothing (years, months).
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "Fleet.h"
#include "SimServer.h"

struct SimLogEvent {
    unsigned vehicle;       // index in the fleet
    SYSTEMTIME time;        // UTC
    std::string sensor;
    std::string event;
    UINT32 value;
    std::string op;         // the operator who handled it, or empty
};

class SimEventLog {
public:
    explicit SimEventLog(SimFleet* fleet);
    SimEventLog(const SimEventLog&) = delete;
    SimEventLog& operator=(const SimEventLog&) = delete;

    void SetWeekStart(WORD year, WORD month, WORD day);
    void Attach(SimServer& sim);
    // Devices listed in block 39 beyond the fleet (their events: none).
    void AddDevice(const std::string& name, INT32 number) { m_extra.push_back({name, number}); }
    // The log: every vehicle raises an alarm, a door sensor, a lost and a returned link each day.
    const std::vector<SimLogEvent>& Log();

    // Payloads (after the type byte).
    std::string DeviceList();
    std::string Years(unsigned vehicle);
    std::string Month(unsigned vehicle, int year, int month);
    std::string DayRecords(unsigned vehicle, int year, int month, int day);
    std::string DayText(unsigned vehicle, int year, int month, int day);

private:
    void Build();
    int VehicleOfId(UINT32 id);
    int VehicleOfKey(const char* key);
    std::string Head(unsigned vehicle);
    static std::string Record(const SimLogEvent& e);

    SimFleet* m_fleet;
    SYSTEMTIME m_start;
    bool m_built = false;
    std::vector<SimLogEvent> m_log;
    struct Extra {
        std::string name;
        INT32 number;
    };
    std::vector<Extra> m_extra;
};
