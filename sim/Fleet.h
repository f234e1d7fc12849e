// The online side of the data server simulator: a fleet of vehicles driving along a street
// grid, with the full list, updates, chains of last points and events that the online client
// subscribes to, the user record with its rights, and the device commands of the online list.
// The fleet checks every request against the rights of the logged-in user itself.
//
//     SimServer sim;
//     SimFleet fleet;                          // 50 vehicles unless set
//     fleet.SetRights("oper", FLEET_RIGHT_ONLINE | FLEET_RIGHT_EVENTS, 3);
//     fleet.Attach(sim);                       // before sim.Start()
//     ...
//     fleet.PushUpdates(10);                   // every vehicle drives 10 s and reports
//     fleet.PushEvent(0, FLEET_EVENT_ALARM);
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "SimServer.h"

// Rights bits of the user record's bitmap.
enum {
    FLEET_RIGHT_ONLINE = 1u << 0,     // current positions ("get_all_cur")
    FLEET_RIGHT_EVENTS = 1u << 1,     // event items (" se")
    FLEET_RIGHT_COMMANDS = 1u << 2,   // service commands to the devices ("tech_stat")
    FLEET_RIGHT_REALTIME = 1u << 5,   // real-time and guard mode ("set_param ol")
};

// Kinds of events PushEvent makes.
enum {
    FLEET_EVENT_ALARM = 1,       // a text alarm
    FLEET_EVENT_LINK = 0xFC,     // link lost (value 1 non-zero) or back (0)
    FLEET_EVENT_STATE = 0xFE,    // the device's state byte (value 1)
};

#define FLEET_USER_RECORD 252
#define FLEET_MAX_VEHICLES 10000
// The row background the events' extension asks for (a COLORREF): a light one, so that the
// rows of the current events list stay readable.
#define FLEET_EVENT_BACK 0x00C4E4FF
// The block type of a text addressed to one device ("name_number", NUL, the text).
#define FLEET_BLOCK_DEVICE 31

// A street the vehicles drive along: its points in degrees, in order.
struct FleetLatLon {
    double lat, lon;
};
typedef std::vector<FleetLatLon> FleetRoad;
// The distance from a to b in km, flat at a's latitude (the streets' scale).
double FleetSegmentKm(const FleetLatLon& a, const FleetLatLon& b);

struct FleetSettings {
    unsigned vehicles = 50;            // 1 to 10,000
    bool eventExtension = true;        // event items carry their extension
    unsigned history = 20;             // last points each vehicle remembers for the chains
    unsigned long seed = 1;
    double originLat = 55.70;          // south-west corner of the street grid
    double originLon = 37.50;
    unsigned streets = 40;             // streets each way
    double blockDegrees = 0.002;       // spacing of the streets
    // Streets of a town (e.g. the street layer of a map set): when given, the vehicles drive
    // along them instead of the grid, turning where streets share a point.
    std::vector<FleetRoad> roads;
};

struct FleetPoint {
    UINT32 time;
    BYTE fix;
    float lat, lon;
    WORD speed;
    UINT32 status1, status2;
};

struct FleetVehicle {
    std::string name;
    INT32 number;
    std::string object;
    UINT32 deviceId;
    // Position on the grid: the crossing it left, the direction (0 east, 1 north, 2 west,
    // 3 south) and how far along the block it is (0..1). On roads: gx the road, gy the point it
    // left, dir 0 towards the road's end and 1 towards its start, along the part of the segment.
    int gx, gy, dir;
    double along;
    double kmh;
    BYTE state;
    BYTE service;
    BYTE lock;
    UINT32 alarm;
    UINT32 status1, status2;
    FleetPoint last;
    std::vector<FleetPoint> history;   // ring, oldest first after Ordered()
    std::vector<std::string> deviceTexts;  // texts the device was sent in blocks, in order
    size_t historyNext;
};

class SimFleet {
public:
    explicit SimFleet(const FleetSettings& settings = FleetSettings());
    ~SimFleet();
    SimFleet(const SimFleet&) = delete;
    SimFleet& operator=(const SimFleet&) = delete;

    // Registers the fleet's commands with the simulator, on the online kind's table.
    void Attach(SimServer& sim);
    // Rights and group of a user; a user without an entry may only see positions.
    void SetRights(const char* user, unsigned rights, unsigned char group, unsigned userFlags = 0);
    void SetEventExtension(bool on);

    // Payloads (after the type byte) of the blocks, as the server lays them out.
    std::string FullListPayload();
    std::string UpdatePayload();
    std::string ChainsPayload(unsigned points);
    std::string EventPayload(unsigned index, unsigned char kind, INT32 value1, const char* text1,
                             const char* text2);
    std::string UserRecord(const char* user);
    // One update item of a vehicle (for tests that build blocks of their own).
    std::string UpdateItem(unsigned index);

    // Every vehicle drives seconds further along its streets.
    void Step(unsigned seconds);
    // Step, then one update block to every subscribed connection; answers how many got it.
    int PushUpdates(unsigned seconds);
    int PushEvent(unsigned index, unsigned char kind, INT32 value1 = 1, const char* text1 = 0,
                  const char* text2 = 0);
    // Number of connections subscribed to the positions.
    int Subscribers();

    unsigned Count() const { return (unsigned)m_vehicles.size(); }
    FleetVehicle Vehicle(unsigned index);
    const FleetSettings& Settings() const { return m_settings; }

private:
    struct Sub {
        bool positions = false;
        bool events = false;
        unsigned points = 20;
        int maxHours = 0;
        int am = 0;
    };
    struct Rights {
        unsigned bits;
        unsigned char group;
        unsigned userFlags;
    };

    unsigned Rand();
    void Drive(FleetVehicle& v, double seconds);
    void DriveRoad(FleetVehicle& v, double seconds);
    void PlaceOnRoad(FleetVehicle& v);
    void BuildJunctions();
    // Roads through a point (road, point index), by the points' rounded position.
    std::map<std::pair<long long, long long>, std::vector<std::pair<int, int>>> m_junctions;
    void Remember(FleetVehicle& v);
    void FullItem(std::string& out, const FleetVehicle& v);
    void UpdateItemOf(std::string& out, const FleetVehicle& v);
    Rights RightsOf(const char* user);
    bool Allowed(SimRequest& r, unsigned right, const char* what);
    int FindByKey(const char* key);
    int FindById(UINT32 id);
    int SendToSubscribers(const std::string& bytes, bool eventsOnly);

    void OnGetAllCur(SimRequest& r);
    void OnSetCountPoints(SimRequest& r);
    void OnSetMaxHours(SimRequest& r);
    void OnSetParam(SimRequest& r);
    void OnGetParam(SimRequest& r);
    void OnTechStat(SimRequest& r);
    void OnDeviceBlock(SimRequest& r);

    CRITICAL_SECTION m_lock;
    FleetSettings m_settings;
    SimServer* m_sim;
    std::vector<FleetVehicle> m_vehicles;
    std::map<long, Sub> m_subs;
    std::map<std::string, Rights> m_rights;
    unsigned m_rand;
    UINT32 m_clock;   // seconds since 2000, UTC
};
