// The fetch workers' side of the data server simulator (client kind 18): the fetch pool's
// connections put any request and wait for its one reply.
//
//     SimServer sim;
//     SimDevices devices;             // device information and memory images
//     SimFetch fetch(&devices);
//     devices.Attach(sim);
//     fetch.Attach(sim);              // before sim.Start()
//
// On fetch connections:
//   "echo <text>;"            -> "echo <text>;" (counted in Served; held while the gate is closed)
//   "get_edprom <w> <name>_<number>;" -> block 52: "<w> <name>_<number>" NUL, then four parts of a
//                                16-bit length and bytes: the image and the second image set with
//                                SimDevices::SetMemory, two empty parts; "err;" for an unknown device
//   "get_gworckmsg;"          -> block 145: the sensor-event settings of three groups (format 0:
//                                0xFF 0x00, 32-bit length, 0, one 16-bit-length item per group of
//                                packed records)
//   "get_dev_info", blocks 19 and 84: SimDevices'
// On history connections:
//   "get_edprom <w> <name>_<number>;" -> block 52 as on fetch connections (the history plug-in
//                                asks for the other plug-ins)
//   block 145                 -> no answer: the sensor-event settings written back (a whole block,
//                                its length count + 6); kept, and the next "get_gworckmsg" answers
//                                them
// Anything else is answered as a test scripts it (SimServer::Script / ScriptOnce, by word or
// "data:<type>"), or not at all. HoldWelcome keeps the welcome of the fetch logins back until
// ReleaseWelcome: a worker waits for it before its first job.
#pragma once

#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "Devices.h"
#include "SimServer.h"

#define SIMFETCH_SENSOREVENTS 145

class SimFetch {
public:
    explicit SimFetch(SimDevices* devices);
    ~SimFetch();
    SimFetch(const SimFetch&) = delete;
    SimFetch& operator=(const SimFetch&) = delete;

    void Attach(SimServer& sim);
    // The event names of each group that "get_gworckmsg" answers with.
    void SetSensorEvents(const std::vector<std::vector<std::string>>& groups);
    std::string SensorEventBlock();
    // The blocks 145 the history connections wrote, in order (refused ones too: Written says).
    struct SensorEventWrite {
        std::string block;
        bool kept;  // whole: 0xFF 0x00 head and count + 6 the length
    };
    std::vector<SensorEventWrite> SensorEventWrites();
    // "echo" requests answered so far.
    unsigned long Served() const { return (unsigned long)m_served; }
    // While closed, "echo" answers wait (at most 30 s) on the connection's reader.
    void CloseGate();
    void OpenGate();
    // Fetch connections waiting in "echo" behind the gate.
    long AtGate() const { return m_atGate; }
    void HoldWelcome(bool hold);
    // Sends the welcome to every fetch session that logged in while it was held; how many.
    int ReleaseWelcome();

private:
    void OnEcho(SimRequest& r);
    void OnMemory(SimRequest& r);

    SimServer* m_sim;
    SimDevices* m_devices;
    CRITICAL_SECTION m_lock;
    std::vector<std::vector<std::string>> m_groups;
    std::string m_written;                     // the last kept block 145, answered instead
    std::vector<SensorEventWrite> m_writes;
    HANDLE m_gate;                 // set while open
    volatile long m_gateClosed;
    volatile long m_served;
    volatile long m_atGate;
    std::set<long> m_welcomed;     // fetch sessions that had their welcome
};
