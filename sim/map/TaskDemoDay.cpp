#include "TaskDemoDay.h"

#include <string.h>

#include "advmarshrut.h"

bool WriteHistoryDay(SimHistory& history, const FleetVehicle& vehicle, int day, const std::string& path)
{
    SYSTEMTIME start = history.WeekStart();
    FILETIME f;
    SystemTimeToFileTime(&start, &f);
    ULARGE_INTEGER u;
    u.LowPart = f.dwLowDateTime;
    u.HighPart = f.dwHighDateTime;
    u.QuadPart += (ULONGLONG)day * 86400ull * 10000000ull;
    f.dwLowDateTime = u.LowPart;
    f.dwHighDateTime = u.HighPart;
    FileTimeToSystemTime(&f, &start);
    SYSTEMTIME end = start;
    end.wHour = 23;
    end.wMinute = 59;
    end.wSecond = 59;
    std::vector<SimTrackPoint> points =
        history.Points(vehicle.name.c_str(), vehicle.number, SimHistory::Pack(start), SimHistory::Pack(end));
    if (points.empty())
        return false;
    AdvMarshrut route;
    lstrcpynA(route.deviceName, vehicle.name.c_str(), sizeof route.deviceName);
    route.deviceNumber = vehicle.number;
    for (const SimTrackPoint& q : points) {
        _MTochka p;
        memset(&p, 0, sizeof p);
        p.time = q.time;
        p.lat = q.lat;
        p.lon = q.lon;
        p.speed = q.speed;
        p.fix = 1;
        p.status1 = q.status1;
        p.status2 = q.status2;
        route.AddMTochka(&p);
    }
    route.firstTime = route.GetMTochka(0)->time;
    return route.SaveOND(path.c_str());
}
