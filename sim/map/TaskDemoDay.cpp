/*
 * Saves one vehicle's points of a single day, up to 23:59:59 of the same date, as a track file by
 * way of an engine route.
 */
#include "TaskDemoDay.h"

#include <string.h>

#include "HistoryRoutes.h"
#include "Tasks.h"
#include "advmarshrut.h"

bool WriteHistoryDay(SimHistory& history, const FleetVehicle& vehicle, int day, const std::string& path)
{
    SYSTEMTIME start = SimDayAfter(history.WeekStart(), day);
    SYSTEMTIME end = start;
    end.wHour = 23;
    end.wMinute = 59;
    end.wSecond = 59;
    std::vector<SimTrackPoint> points =
        history.Points(vehicle.name.c_str(), vehicle.number, SimHistory::Pack(start), SimHistory::Pack(end));
    if (points.empty())
        return false;
    AdvMarshrut route;
    SimTrackRoute(vehicle.name, vehicle.number, points, &route);
    // The first point's time is read without a check, since a day without points has returned
    // above.
    route.firstTime = route.GetMTochka(0)->time;
    return route.SaveOND(path.c_str());
}
