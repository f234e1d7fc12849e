// The server's fixed date text "YYYY-MM-DD HH:MM:SS" both ways, and the operator's form with a
// month name, for the plug-ins. (The month names of the history trees: MonthText.h.)
#pragma once

#include <windows.h>

#include <stddef.h>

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
