// The date and time texts of the plug-ins: the server's fixed date text "YYYY-MM-DD HH:MM:SS"
// both ways, the operator's form with a month name, the Russian month names of the history trees
// and the time of day of a packed time.
#pragma once

#include <windows.h>

#include <stddef.h>

#include "packedtime.h"

#define DATETEXT_SIZE 20     // the server form and its zero
#define DATETEXT_MON_SIZE 24 // the operator's form and its zero

// The server form of t; "NULL" when wYear is 65535. out takes DATETEXT_SIZE characters.
void SystemTimeToText(const SYSTEMTIME* t, char* out);
// The six numbers at their fixed places of the server form; wDayOfWeek and wMilliseconds are
// left as the caller set them. A text shorter than the form reads 0 for what is missing.
void TextToSystemTime(const char* text, SYSTEMTIME* out);
// The strict reading of the server form: exactly its 19 characters at p (n of them), a real
// month, day, hour, minute and second and a year from 1601; *out is cleared and set only then.
bool ReadServerDateText(const char* p, size_t n, SYSTEMTIME* out);
// "HH:MM:SS  DD-мес-YY" (timeFirst) or "DD-мес-YY HH:MM:SS"; the year past 1999 as two digits,
// earlier years whole; a month out of 1..12 shows as "00". out takes DATETEXT_MON_SIZE.
void SystemTimeToTextMon(char* out, SYSTEMTIME t, bool timeFirst);

// 1 to 12 for an exact (case-sensitive) month name: the full names "январь" .. "декабрь" when
// full is not 0, else "янв" .. "дек". 0 for any other text; callers refuse a 0.
int GetMonthNum(const char* text, int full);
// The name of month 1 to 12 (full or the abbreviation); "" for any other number.
const char* MonthName(int month, int full);

// "hh:mm:ss" of a packed UTC time in the local time of the helper's zone; an empty text for 0.
void FormatTimeHMS(const TimeFun& time, char* out, size_t size, PackedTime t);
