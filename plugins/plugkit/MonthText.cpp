/*
 * Turns month numbers into names and back through two twelve-entry tables, and prints a packed
 * time as local time of day.
 */
#include "MonthText.h"

#include <stdio.h>
#include <string.h>

// The names are the track engine's (g_MonthFull, g_MonthShort): one spelling in every module.
const char* MonthName(int month, int full)
{
    if (month < 1 || month > 12)
        return "";
    // Months count from 1 and the tables from 0, so month 3 reads entry 2.
    return full ? g_MonthFull[month - 1] : g_MonthShort[month - 1];
}

int GetMonthNum(const char* text, int full)
{
    if (!text)
        return 0;
    const char* const* names = full ? g_MonthFull : g_MonthShort;
    for (int i = 0; i < 12; ++i)
        if (strcmp(text, names[i]) == 0)
            return i + 1;
    return 0;
}

void FormatTimeHMS(const TimeFun& time, char* out, size_t size, PackedTime t)
{
    if (!out || size == 0)
        return;
    // Emptied before the test, so time 0 leaves an empty text.
    out[0] = 0;
    if (t == 0)
        return;
    PackedTime local = t;
    time.UtcToLocal(local);
    int y, mo, d, h, mi, s;
    time.UnpackTime(local, &y, &mo, &d, &h, &mi, &s);
    snprintf(out, size, "%02d:%02d:%02d", h, mi, s);
}
