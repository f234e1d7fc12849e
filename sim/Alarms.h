// The operator's side of the alarms:
//   online (2):  "get_evnt 5 <object> 254 4 <from> <to>;" -> block 143: the object's arming and
//                disarming in the period, records ended by byte 2, fields by byte 1
//                (date, object, text)
//   history (4): "sensor_event <name>,<number>,Оператор,...;" -> kept (Commands()); a user
//                without the operator's right gets "send_msg Нет прав: действия оператора;"
// The device commands and "set_param ol" of the alarm window are the fleet's (Fleet.h): its
// devices keep the texts they were sent and refuse them without the guard right.
// Base point events (216 late, 217 idle, 219 departed, 220 arrived) go out as event items of the
// fleet, the base point's name as the sensor and the planned arrival as the value.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Fleet.h"
#include "SimServer.h"

struct SimOperatorCommand {
    std::string user;
    unsigned char kind;   // the connection's client kind
    std::string text;     // the command without its ";"
    bool refused;
};

class SimAlarms {
public:
    explicit SimAlarms(SimFleet* fleet);
    ~SimAlarms();
    void Attach(SimServer& sim);

    // Users without the right to log operator actions (every user has it otherwise).
    void Deny(const char* user);
    std::vector<SimOperatorCommand> Commands();
    // The arming history of an object: one record (UTC "YYYY-MM-DD hh:mm:ss" and the text).
    void AddArming(UINT32 object, const char* utcDate, const char* text);
    // A base point event of a vehicle: kind 216, 217, 219 or 220; planned the arrival (packed UTC).
    int RaiseBasePoint(unsigned vehicle, unsigned char kind, const char* point, UINT32 planned);

    // The name of a base point of its wire form (SimBasePoints::Records); "" when it is cut.
    static std::string BasePointName(const std::string& wire);
    // The time minutesAgo before now, packed as the events carry it (UTC).
    static UINT32 PackedNow(int minutesAgo);
    // The demo's arming history: each vehicle armed the evening before and disarmed this morning.
    void AddDemoArming();

private:
    void OnSensorEvent(SimRequest& r);
    void OnHistory(SimRequest& r);

    SimFleet* m_fleet;
    CRITICAL_SECTION m_lock;
    std::set<std::string> m_denied;
    std::vector<SimOperatorCommand> m_commands;
    std::map<UINT32, std::vector<std::pair<std::string, std::string>>> m_arming;
};
