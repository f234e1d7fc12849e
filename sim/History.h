// The history side of the data server simulator (client kind 4): the device list, the years,
// months and days with recorded data, period downloads and the last block as route blocks, the
// refuel records, blocks 81 and 87, and the unsolicited texts and relays a test pushes.
//
//     SimServer sim;
//     SimFleet fleet;                 // the vehicles of the online list
//     SimDevices devices;             // device information (block 19), shared with the list
//     SimHistory history(&fleet, &devices);
//     history.SetRouteWriter(writer); // route images in the host's track format
//     devices.Attach(sim);
//     history.Attach(sim);            // before sim.Start()
//
// The recorded week: each of the seven days before WeekStart() + 7 days, every vehicle drives
// 08:00 to 12:00 and 13:00 to 18:00 UTC, a point every 30 s, along the fleet's streets (the
// demo town's when the fleet drives on them). Requests and replies (payload after the type
// byte; "name" = NUL-terminated name + 32-bit number):
//   "get_base <sec> 0 <h>;"       -> block 10, layout 1 ([0][u32 n], n sub-blocks) from the
//                                    shared device table, unless a test scripted a payload
//   block 11 {name}                -> block 12 {name, u32 items: year - 2000 | month mask << 16}
//   block 13 {name, u16 Y<<4|M}    -> block 14 {name, u16, 31 x {u8 flag, 3, u32 first, u32 last}}
//   block 26 {name, u16 Y, u8 M, u8 D} -> block 27 {name, u16, u8, u8, u32 start/end pairs}
//   block 18 {name, u8, u32 start UTC, u8, u32 end UTC, u8 1} -> blocks 16 of the period's
//                                    points (PointsPerBlock each), nothing for none
//   "get_last_block n_N;"          -> block 16 of the last drive of the week
//   "break_download;"              -> taken (the blocks of a period go out at once)
//   block 29 {name, record}        -> kept; block 30 {name} -> block 30 {1 when a record was kept}
//   block 29 {name, u8 series, SYSTEMTIME first, last, u8 mark} -> the run's correction kept;
//   block 30 {name, u8 series, SYSTEMTIME first, last} -> block 30 {that run's mark, else 255}
//   block 81 {...}                 -> block 81 with the same bytes
//   block 87 {k, name, data}       -> block 87 with the same bytes
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Devices.h"
#include "Fleet.h"
#include "SimServer.h"

struct SimTrackPoint {
    UINT32 time;   // packed UTC time
    float lat, lon;
    WORD speed;
    UINT32 status1, status2;
};

// Makes the image of a route block (block 16) of a device's points.
typedef std::function<std::string(const std::string& name, INT32 number, const std::vector<SimTrackPoint>& points)>
    SimRouteWriter;

class SimHistory {
public:
    SimHistory(SimFleet* fleet, SimDevices* devices);
    ~SimHistory();
    SimHistory(const SimHistory&) = delete;
    SimHistory& operator=(const SimHistory&) = delete;

    // The list takes the fleet's vehicles (name, number, object as user name, id) into the
    // shared device table; a device of its own may be added beside them.
    void AddDevice(const char* name, INT32 number, const char* user, INT32 id);
    void SetRouteWriter(SimRouteWriter writer) { m_writer = writer; }
    // When set, each route block of a period download is followed by block 61 of this payload
    // (nothing when it is empty): the server's statistics of that route.
    void SetPeriodStats(SimRouteWriter stats) { m_stats = stats; }
    // Called on each vehicle's week as it is made (a demo lets its vehicles stop somewhere).
    void SetDriveHook(std::function<void(int vehicle, std::vector<SimTrackPoint>& points)> hook) { m_hook = hook; }
    // The first day of the recorded week (00:00 UTC); the seven days before today unless set.
    void SetWeekStart(WORD year, WORD month, WORD day);
    SYSTEMTIME WeekStart() const { return m_weekStart; }
    void SetPointsPerBlock(unsigned n) { m_perBlock = n ? n : 1; }
    // A device list payload the next "get_base" gets instead of layout 1 (layouts 2 and 3).
    void ScriptDeviceList(const std::string& payload);

    // The payloads, as the server lays them out.
    std::string DeviceListPayload();
    std::string YearsPayload(const char* name, INT32 number);
    std::string MonthPayload(const char* name, INT32 number, int year, int month);
    std::string DayPayload(const char* name, INT32 number, int year, int month, int day);
    // The recorded points of a device between two packed UTC times (inclusive).
    std::vector<SimTrackPoint> Points(const char* name, INT32 number, UINT32 from, UINT32 to);
    // A default device information block (what block 19 carries after the name and number).
    static std::string DefaultInfo(const char* user);

    // Texts and blocks to every logged-in history connection; how many got them.
    int PushText(const std::string& text);
    int PushBlock(unsigned char type, const std::string& payload);
    // Refuel records kept (block 29), by "<name>_<number>".
    std::map<std::string, std::string> Refuels();
    unsigned long Breaks() const { return m_breaks; }

    void Attach(SimServer& sim);

    static UINT32 Pack(const SYSTEMTIME& t);
    static SYSTEMTIME Unpack(UINT32 t, WORD yearHint);

    // A listed device's user name changed, or the device taken out of the list; false when the
    // list has no such device.
    bool SetDeviceUser(const char* name, INT32 number, const char* user);
    bool RemoveDevice(const char* name, INT32 number);

private:
    struct Device {
        std::string name;
        INT32 number;
        std::string user;
        INT32 id;
        int vehicle;   // index in the fleet, -1 for a device of its own
    };
    void TakeFleet();
    const std::vector<SimTrackPoint>& Drive(int vehicle);
    bool FindDevice(const std::string& name, INT32 number, Device* out);
    // The name and number a block begins with, of a listed device, and need bytes after them.
    bool TakeKnown(const SimRequest& r, unsigned long need, std::string* name, INT32* number, unsigned long* at);
    std::string Route(const Device& d, const std::vector<SimTrackPoint>& points);
    void OnGetBase(SimRequest& r);
    void OnYears(SimRequest& r);
    void OnMonth(SimRequest& r);
    void OnDay(SimRequest& r);
    void OnPeriod(SimRequest& r);
    void OnLastBlock(SimRequest& r);
    void OnRefuel(SimRequest& r);
    void OnRefuelQuery(SimRequest& r);

    CRITICAL_SECTION m_lock;
    SimFleet* m_fleet;
    std::function<void(int, std::vector<SimTrackPoint>&)> m_hook;
    SimDevices* m_devices;
    SimServer* m_sim;
    SimRouteWriter m_writer;
    SimRouteWriter m_stats;
    SYSTEMTIME m_weekStart;
    unsigned m_perBlock;
    std::vector<Device> m_list;
    std::map<int, std::vector<SimTrackPoint>> m_drives;
    std::vector<std::string> m_scripted;
    std::map<std::string, std::string> m_refuels;
    std::map<std::string, unsigned char> m_corrections;   // by device key and run
    volatile unsigned long m_breaks;
};
