// The reference books of fleet accounting on the history connections (client kind 4): the
// machinery register (block 100), the zones (101) and the people (102), each request answered
// with a block of its own type (payloads after the type byte; texts NUL-terminated):
//   100: [1] list -> [1][count]{32-bit sub-block: id, unique name, name, device name, device
//        number, type, inventory, plate, device id, six 16-bit limits with the order flags,
//        minimum fuelling, maximum speed}; [2] add -> [2][length][code]: 1 stored, 3 stored with a
//        device (the installation act to fill: id, unique name, device, number, type, inventory,
//        plate, act number), 0 refused with a text; [3]/[6] installation and removal acts ->
//        [3|6][code] (0 done, 2 the act number taken: the next one, 3 the machine has a device
//        or the time is in the future, 4 the device is on another machine: its id and name);
//        [4] edit (short or full) -> [4][0][code] (1 done, 0 refused with a text); [7] delete ->
//        [7][0][unique name] or [7][code][text].
//   101, 102: [1] list, [2] add, [3] edit, [4] delete as the books write them; replies [1] the
//        list ({16-bit sub-block} per record) or [0] the result of a change: [error][op] and the
//        record or its keys, or for a refusal the code (1062 a duplicate, 1451 still in use,
//        1142 no right) and a text.
// Every change needs right 7 of the user (SetRights); without it the change is refused with
// "Недостаточно прав,обратитесь к администратору.".
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "Fleet.h"
#include "SimServer.h"
#include "records.h"

#define SIMDICT_RIGHT_BOOKS 0x80
#define SIMDICT_NORIGHT_TEXT "Недостаточно прав,обратитесь к администратору."

class SimDictionaries {
public:
    SimDictionaries();
    ~SimDictionaries();
    SimDictionaries(const SimDictionaries&) = delete;
    SimDictionaries& operator=(const SimDictionaries&) = delete;

    void SetRights(const char* user, unsigned rights);
    // A dozen tankers (the first eight carry the first vehicles of the fleet as their devices),
    // three zones in three time zones, and four people in each zone.
    void AddDemo(SimFleet* fleet);
    void AddMachinery(const MachineryRecord& r);
    void AddZone(const ZoneRecord& z);
    void AddPerson(const PersonRecord& p);
    std::vector<MachineryRecord> Machinery();
    std::vector<ZoneRecord> Zones();
    std::vector<PersonRecord> People();
    void Attach(SimServer& sim);

private:
    bool Allowed(SimRequest& r);
    void OnMachinery(SimRequest& r);
    void OnZones(SimRequest& r);
    void OnPeople(SimRequest& r);
    std::string MachineryList();
    std::string MachineryAdd(const unsigned char* p, unsigned long n);
    std::string MachineryEdit(const unsigned char* p, unsigned long n);
    std::string MachineryAct(bool removal, const unsigned char* p, unsigned long n);
    std::string MachineryDelete(const unsigned char* p, unsigned long n);
    std::string ZoneChange(unsigned char op, const unsigned char* p, unsigned long n);
    std::string PersonChange(unsigned char op, const unsigned char* p, unsigned long n);

    CRITICAL_SECTION m_lock;
    std::map<std::string, unsigned> m_rights;
    std::vector<MachineryRecord> m_machinery;
    std::vector<ZoneRecord> m_zones;
    std::vector<PersonRecord> m_people;
    INT32 m_nextId = 100;
    UINT32 m_lastAct = 0;
};
