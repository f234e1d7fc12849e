// The base routes of the route client (kind 11):
//   "get_base_marsh;"       -> block '$': "id 'name' deviation stay \n" per route
//   "get_base_marsh <id>;"  -> block '%': [i32 id][f32 latitude, f32 longitude pairs]
//   block 35 {name NUL, i32 deviation, i32 stay, f32 pairs} -> stored under the next id
//   "del_base_marsh <id>;"  -> the route goes
// Neither the upload nor the delete is answered. A delete can be set to be ignored (the server
// keeps the route), so that the client's reloading after a delete is seen.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "Fleet.h"
#include "SimServer.h"

struct SimRoute {
    int id = 0;
    std::string name;
    int deviation = 0;
    int stayTime = 0;
    std::vector<float> points;   // latitude, longitude pairs
};

class SimRoutes {
public:
    SimRoutes();
    ~SimRoutes();
    void Attach(SimServer& sim);

    // Adds a route with the next free id (answered).
    int Add(const SimRoute& r);
    // A dozen routes along the demo town's streets (or about the grid's corner without any).
    void AddDemo(const std::vector<FleetRoad>& roads, unsigned count = 12, double lat0 = 55.70, double lon0 = 37.50);
    std::vector<SimRoute> Routes();
    // How many "get_base_marsh <id>;" requests came for the id, and lists requested in all.
    int PointRequests(int id);
    int ListRequests();
    void SetIgnoreDeletes(bool on) { m_ignoreDeletes = on; }

    // The list text of the routes.
    static std::string ListText(const std::vector<SimRoute>& routes);

private:
    void OnGet(SimRequest& r);
    void OnAdd(SimRequest& r);
    void OnDelete(SimRequest& r);

    CRITICAL_SECTION m_lock;
    std::vector<SimRoute> m_routes;
    std::vector<int> m_pointRequests;
    int m_listRequests;
    int m_nextId;
    bool m_ignoreDeletes;
};
