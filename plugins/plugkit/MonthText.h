// The Russian month names of the history trees both ways, and the time of day of a packed time.
#pragma once

#include <stddef.h>

#include "packedtime.h"

// 1 to 12 for an exact (case-sensitive) month name: the full names "январь" .. "декабрь" when
// full is not 0, else "янв" .. "дек". 0 for any other text; callers refuse a 0.
int GetMonthNum(const char* text, int full);
// The name of month 1 to 12 (full or the abbreviation); "" for any other number.
const char* MonthName(int month, int full);

// "hh:mm:ss" of a packed UTC time in the local time of the helper's zone; an empty text for 0.
void FormatTimeHMS(const TimeFun& time, char* out, size_t size, PackedTime t);
