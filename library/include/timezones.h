// TimeZones: the time zones the system knows, read from the registry, one 480-byte record each
// in registry order. The settings dialog orders them by offset and copies the chosen zone's
// TIME_ZONE_INFORMATION into the main settings.
#pragma once

#include <windows.h>

#include "KMultiStruct.h"

#define TIMEZONE_RECORD_SIZE 480

struct TimeZoneRecord {
    char display[100];    // "Display", in the system code page
    char daylight[100];   // "Dlt"
    int index;            // "index", 0 when the zone has none
    char standard[100];   // "Std"
    TIME_ZONE_INFORMATION info;  // built from "TZI" and the two names
    unsigned char listed; // set by the settings dialog while it orders its list
};
static_assert(sizeof(TimeZoneRecord) <= TIMEZONE_RECORD_SIZE, "a zone record fits in 480 bytes");
static_assert(sizeof(TIME_ZONE_INFORMATION) == 172, "the platform's zone information is 172 bytes");
#ifndef _WIN64
static_assert(sizeof(TimeZoneRecord) == TIMEZONE_RECORD_SIZE, "the zone record is 480 bytes");
#endif

// The registry's "TZI" value.
#pragma pack(push, 1)
struct RegTziFormat {
    LONG Bias;
    LONG StandardBias;
    LONG DaylightBias;
    SYSTEMTIME StandardDate;
    SYSTEMTIME DaylightDate;
};
#pragma pack(pop)
static_assert(sizeof(RegTziFormat) == 44, "the registry's TZI value is 44 bytes");

class ZORB_API TimeZones : public KMultiStruct {
public:
    explicit TimeZones(unsigned long recordSize = TIMEZONE_RECORD_SIZE);

    // 1 when the system's zones key was read; 0 leaves the list as it was.
    int Load();
    // Empties the list and reads every subkey of zones as one zone.
    void ReadList(HKEY zones);
    // Reads the value name of root\subkey (HKEY_LOCAL_MACHINE for a null root) into out; *size
    // is the room on entry and the value's length on return. 1 when read.
    int ReadProfile(HKEY root, const char* subkey, const char* name, char* out, unsigned long* size);

    TimeZoneRecord* Zone(unsigned long i) { return (TimeZoneRecord*)GetStruct(i); }

    // The offset in effect at the given UTC time (now when null), in minutes, UTC = local + bias:
    // the daylight bias is added while the zone's summer time runs.
    static long CurrentBias(const TIME_ZONE_INFORMATION& zone, const SYSTEMTIME* utc = nullptr);
    // "GMT+05:30", "GMT-03:30", "GMT" for a bias in minutes (UTC = local + bias).
    static void FormatGmt(long bias, char* out, int size);

private:
    // A text value of the zone's key, UTF-16 in the registry, converted to the system code page.
    static bool ReadText(HKEY key, const char* name, char* out, int size, wchar_t* wide, int wideSize);
};
