// Virtual devices on the history connections (client kind 4): a virtual device is a listed
// device whose number is above 999999; its memory image (what "get_edprom" answers) holds its
// member list, entries of a NUL-terminated member name and a 32-bit number ended by an empty
// name and a 32-bit 0.
//
//     SimVirtualDevices virt(&history, &devices);
//     virt.AddDemo(fleet);             // two groups of the fleet's first ten vehicles
//     virt.Attach(sim);
//
// Requests (payload after the type byte; numbers 32-bit little-endian) and what follows them:
//   block 78 {old name, number, label}        -> rename (the label is the user name), or, with
//                                                old name "" and number 0, a new device "VIRT<n>"
//                                                numbered from 1000001; answer 79 {1}
//   block 78 {name, number, label, members}   -> the label and the member list stored; answer 79 {3}
//   block 80 {2, name, number}                -> the device taken out; answer 79 {2, 0, name, number},
//                                                {2, 5, name, number} for one it does not hold
// Before each answer the changed device list (block 10) goes to every history connection, so
// that a client's table holds the change when the answer arrives. A block it cannot read gets
// "err;".
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "Devices.h"
#include "Fleet.h"
#include "History.h"
#include "SimServer.h"

struct SimVirtualMember {
    std::string name;
    UINT32 number;
};

class SimVirtualDevices {
public:
    SimVirtualDevices(SimHistory* history, SimDevices* devices);
    ~SimVirtualDevices();
    SimVirtualDevices(const SimVirtualDevices&) = delete;
    SimVirtualDevices& operator=(const SimVirtualDevices&) = delete;

    // A virtual device with its label and members; its device id in the list.
    INT32 Add(const char* name, UINT32 number, const char* label, const std::vector<SimVirtualMember>& members);
    void AddDemo(SimFleet& fleet);
    // The members of a virtual device as its image holds them (none for an unknown one).
    std::vector<SimVirtualMember> Members(const char* name, UINT32 number);
    std::string Label(const char* name, UINT32 number);
    bool Holds(const char* name, UINT32 number);
    void Attach(SimServer& sim);

    static std::string MemberImage(const std::vector<SimVirtualMember>& members);

private:
    struct Virtual {
        std::string name;
        UINT32 number;
        std::string label;
        INT32 id;
    };
    void OnWrite(SimRequest& r);
    void OnDelete(SimRequest& r);
    void Answer(SimRequest& r, const std::string& payload);
    Virtual* Find(const std::string& name, UINT32 number);

    CRITICAL_SECTION m_lock;
    SimHistory* m_history;
    SimDevices* m_devices;
    std::vector<Virtual> m_list;
    UINT32 m_nextNumber;
    INT32 m_nextId;
};
