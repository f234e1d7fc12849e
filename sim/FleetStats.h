// The fleet statistics of the history server (client kind 4), made from the recorded week of
// SimHistory: a month of daily statistics for every vehicle of the fleet, the thirty days that
// end with the recorded week's last day (a day before the week repeats the week's day of the
// same weekday). Requests and replies (payload after the type byte; "name" = NUL-terminated
// name + 32-bit number):
//   block 62 {name...}                      -> one block 63 per listed device:
//                                              {0, name, u16 day start, u32 last update, i32 code}
//   block 64 {u32 start, u32 end, name...}  -> one block 65 per device and day of the period
//                                              (the UTC dates of start + 12 h to end + 12 h)
//   block 66 {name, i32 code, u16 minutes}  -> kept; a fresh block 63 of that device
// A day's record: mileage and maximum speed from the day's points, time in motion from the
// moving points, engine running time from the two drives (08:00-12:00, 13:00-18:00 UTC), fuel
// spent at 30 l per 100 km with a refuel every fifth day, the weekend's mileage as mileage on
// days off.
#pragma once

#include "History.h"

// Installs the three blocks on the history kind's table; the state lives with the handlers.
void AttachFleetStats(SimServer& sim, SimHistory* history, SimFleet* fleet);
