// The flag library's settings: which flags and lines are drawn and the six state colours, one
// record of 22 32-bit values stored whole (a checked profile struct) in the library's settings
// file, section "option", key "optmar".
#pragma once

#include <windows.h>

struct FlagSettings {
    INT32 showStart;       // flags of route starts
    INT32 showEnd;         // flags of route ends
    INT32 fullFlag;        // 0: a flag without detail is only a small pennant
    INT32 icon;            // dialog copy of "Иконка"
    INT32 nameOnly;        // dialog copy of "Только название"
    COLORREF colourStopOff;
    COLORREF colourStop;
    COLORREF colourMoving;
    COLORREF colourGuardOn;
    COLORREF colourGuardOff;
    COLORREF colourAlarm;
    INT32 lineName;
    INT32 lineNumber;
    INT32 lineUser;
    INT32 lineTime;
    INT32 lineDate;
    INT32 lineSpeed;
    INT32 lineAddress;
    INT32 iconUsed;
    INT32 nameOnlyUsed;
    INT32 reserved20;      // kept as read
    INT32 reserved21;      // 0 at every save
};
static_assert(sizeof(FlagSettings) == 88, "the stored settings record");

#define FLAGSETTINGS_SECTION "option"
#define FLAGSETTINGS_KEY "optmar"

void DefaultFlagSettings(FlagSettings* s);
// The record from the file; the defaults when there is none or it is damaged (false then).
bool LoadFlagSettings(const char* ini, FlagSettings* s);
bool SaveFlagSettings(const char* ini, FlagSettings* s);
// The colour of a list row's state: 0 and 7 moving, 1 and 8 alarm, 2 and 9 guard armed, 3 and
// 10 stop, 4 and 11 guard disarmed, 5 and 12 stop with ignition off; else 0.
COLORREF FlagStateColour(const FlagSettings& s, int state);
