// A day's events as the server sends them, read for the day view: the text layout (lines ended
// by byte 2, byte 1 shown as ','), and the record layout (records ended by byte 2, fields split
// by byte 1, leading blanks skipped, a backslash taking the next character literally, each field
// cut to 255 characters) with its times turned from UTC into the given zone's local time.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#define EVENTDAY_FIELD_MAX 255

struct EventDayRow {
    SYSTEMTIME time;        // trigger time, UTC
    char timeText[64];      // local, time first
    char sensor[64];
    char event[128];
    UINT32 value;
    UINT32 number1;
    UINT32 flags;
    UINT32 number2;
    char op[64];
    SYSTEMTIME second;      // UTC; zero when absent
    char secondText[64];
    int key;                // the row's number, from 1
};

// The lines of the text layout (up to the first NUL).
std::vector<std::string> EventDayLines(const char* data, unsigned long n);
// The raw texts between record separators of the record layout (for the plain list).
std::vector<std::string> EventDayRecordTexts(const char* data, unsigned long n);
// The records of the record layout; zone null: the times stay UTC.
std::vector<EventDayRow> EventDayRows(const char* data, unsigned long n, const TIME_ZONE_INFORMATION* zone);
