// The task templates of the task client (kind 6):
//   "set_param gr <s>;"     kept (the client's offset from UTC in seconds), not answered
//   "get_TasksBase;"        -> block 24: every template's entry, one after another
//   block 23 (one entry)    -> "ok;" (stored), or "err;" for a malformed entry or a name it holds
//   "del_tsk <name>;"       -> "ok;", or "err;" for a name it does not hold
//   "set_device_task <device> <start> <end> <name>;"  recorded, not answered; it comes on task
//                            connections and on history connections (the window's assignment
//                            goes through the history plug-in)
// An entry: [u16 n][name NUL][A NUL][B NUL][i32 idA][i32 idB][SYSTEMTIME start][SYSTEMTIME end]
// [i32 route ids up to and including -1].
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "BasePoints.h"
#include "History.h"
#include "SimServer.h"

// A small grid of streets for the task demo in tests: four north and four east, 6 km across,
// from 55.70 N 37.50 E.
std::vector<FleetRoad> SimTaskStreets();

// The date that many days after t (times kept).
SYSTEMTIME SimDayAfter(SYSTEMTIME t, int days);

struct SimTask {
    std::string name, pointA, pointB;
    int idA = -1, idB = -1;
    SYSTEMTIME start = {}, end = {};
    std::vector<int> routes;   // without the closing -1
};

class SimTasks {
public:
    SimTasks();
    ~SimTasks();
    SimTasks(const SimTasks&) = delete;
    SimTasks& operator=(const SimTasks&) = delete;
    void Attach(SimServer& sim);

    void Add(const SimTask& t);
    // The demo: a loading place "Склад" and an unloading place "Магазин" on the town's streets
    // (base points, kinds 2 and 4), and every vehicle of the history's week standing at the
    // first from 08:00 for seven minutes, driving to the second, standing there seven minutes and
    // driving back into its own drive by 08:30; a template "Рейс_<day>.<month>" between them for
    // each day of the week (the whole day local time) and one the other way round.
    void AddDemo(SimHistory& history, SimBasePoints& points, const std::vector<FleetRoad>& roads);
    static std::string Entry(const SimTask& t);
    // Where AddDemo put the loading and the unloading place (empty before).
    std::vector<FleetLatLon> DemoPlaces() const { return m_places; }
    // The stored names in order, and the stored entries as they came.
    std::vector<std::string> Names();
    std::vector<std::string> Entries();
    // What "set_device_task" carried (the text after the word, without ";") and on which kind.
    struct Assignment {
        unsigned char kind;
        std::string text;
    };
    std::vector<Assignment> Assignments();
    long ListRequests() const { return m_listRequests; }
    // What each "set_param" carried (the text after the word, without ";").
    std::vector<std::string> Params();

private:
    void OnList(SimRequest& r);
    void OnAdd(SimRequest& r);
    void OnDelete(SimRequest& r);
    void OnAssign(SimRequest& r, unsigned char kind);
    void OnParam(SimRequest& r);

    CRITICAL_SECTION m_lock;
    std::vector<std::pair<std::string, std::string>> m_tasks;   // name, entry
    std::vector<Assignment> m_assignments;
    std::vector<std::string> m_params;
    volatile LONG m_listRequests;
    std::vector<FleetLatLon> m_places;
};
