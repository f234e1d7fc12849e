// The base points of the base point client (kind 5):
//   "get_PntsBase;"       -> block 20: every base point in its wire form, one after another
//   block 21 (one base point; id 0 for a new one) -> block 22 (the 32-bit id it is stored
//                            under), then "ok;"; the base point replaces the one of that id
//   "del_pnb <id>;"       -> "ok;", or "err;" for an id it does not hold
// After each change every online connection (kind 2) gets "reread_basepoints;".
// A base point's wire form: [u16 L][i32 id][u8 n][n x (float lat, float lon)][i32 kind]
// [u32 carried][name NUL][u16 sensors][u8 h][u8 m][u8 s][u16 tasks][u16 entry size][entries];
// a task entry (44 bytes): [device name, 20 bytes][i32 number][u32 planned arrival][u16 stay
// minutes][14 bytes zero].
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "Fleet.h"
#include "SimServer.h"

struct SimBasePoint {
    int id = 0;
    int kind = 0;
    std::string name;
    std::vector<FleetLatLon> points;   // 2: a circle (centre, a point on it); 3 and more: a polygon
    struct Task {
        std::string deviceName;
        INT32 deviceNumber;
        UINT32 planned;
        UINT16 stayMinutes;
        unsigned vehicle;   // the vehicle's index in the fleet
    };
    std::vector<Task> tasks;
};

class SimBasePoints {
public:
    SimBasePoints();
    ~SimBasePoints();
    void Attach(SimServer& sim);

    // Adds a base point with the next free id (its id is answered).
    int Add(const SimBasePoint& p);
    // Base points of the demo town along its streets (or about the grid's corner without any):
    // depots, clients, fuel stations, loading and unloading places, as polygons and circles.
    void AddDemo(const std::vector<FleetRoad>& roads, unsigned count, double lat0 = 55.70, double lon0 = 37.50);
    // The demo's tasks: the first count base points each expect one vehicle of the fleet (point i
    // the vehicle i modulo the fleet's size) at planned (packed UTC), with a stay of 30 minutes.
    void AddDemoTasks(SimFleet& fleet, unsigned count, UINT32 planned);
    // The task of a demo base point, turn after turn through those that carry one: the vehicle's
    // index in the fleet, the base point's name and the planned arrival. False when none has.
    bool DemoTask(unsigned turn, unsigned* vehicle, std::string* point, UINT32* planned);
    void Clear();
    size_t Count();
    // The wire form of one record as it is stored (ids included), and the stored ids in order.
    std::vector<std::string> Records();
    std::vector<int> Ids();
    // The wire form of a base point.
    static std::string Wire(const SimBasePoint& p);

private:
    void OnList(SimRequest& r);
    void OnAdd(SimRequest& r);
    void OnDelete(SimRequest& r);
    void Announce();

    SimServer* m_sim;
    CRITICAL_SECTION m_lock;
    std::vector<std::pair<int, std::string>> m_records;
    std::vector<SimBasePoint> m_demo;   // the demo's base points as made, with their tasks
    int m_nextId;
};
