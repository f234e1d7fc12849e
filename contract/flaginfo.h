// The flag library's record and exports (pennant.dll, loaded by full path from the program
// folder and bound by name): the record a caller fills for each flag, and the function types of
// DrawFlag, DrawInfoFlag, GetColor and ShowParamDlg. The library keeps the record's layout; the
// 32-bit layout (552 bytes) is the binding one. The record holds real pointers, so the 64-bit
// build's record is longer: code uses sizeof and FLAGINFO_SIZE, never the numbers.
#pragma once

#include <windows.h>

#include <stddef.h>

#include "plugin.h"

#define FLAGINFO_INPUTS 12
#define FLAGINFO_INPUTLEN 25
#define FLAGINFO_SIZE ((INT32)sizeof(FlagInfo))

// Kinds of a flag.
#define FLAGINFO_ROUTE_START 1
#define FLAGINFO_ROUTE_END 2
// Mode bit: the vehicle is in guard mode.
#define FLAGINFO_GUARDMODE 0x10
// Guard bit: armed.
#define FLAGINFO_GUARD_ARMED 2
// Detail bit: one line per configured input and always the full flag.
#define FLAGINFO_DETAIL_INPUTS 1
// Input kinds.
#define FLAGINFO_KIND_PERCENT 4   // shown as 100 - value
#define FLAGINFO_KIND_PASSIVE 5   // never counts as an active input

typedef struct FlagInfo {
    INT32 size;                  // 0: FLAGINFO_SIZE; any other value draws nothing
    BYTE kind;                   // 4: FLAGINFO_ROUTE_START, FLAGINFO_ROUTE_END, else any point
    BYTE pad5[3];
    const char* name;            // 8: device name, may be null
    UINT32 number;               // 12: serial number
    const char* user;            // 16: the device's user text, may be null
    BYTE valid;                  // 20: 0 adds " (!)" to the first line
    BYTE mode;                   // 21: FLAGINFO_GUARDMODE
    BYTE pad22[2];
    TIME_ZONE_INFORMATION tz;    // 24: the zone the time is shown in
    UINT32 time;                 // 196: PackedTime of the point
    UINT16 speed;                // 200: km/h
    BYTE pad202[2];
    UINT32 state[2];             // 204: the point's two state words
    BYTE detail;                 // 212: FLAGINFO_DETAIL_INPUTS
    BYTE pad213[3];
    UINT32 inputMask;            // 216: bit i = input i configured
    char inputNames[FLAGINFO_INPUTS][FLAGINFO_INPUTLEN];  // 220
    INT32 inputCount;            // 520: 12; not read
    char* text;                  // 524: address (full flag) or the whole text (text box); re-wrapped in place
    UINT32 guard;                // 528: FLAGINFO_GUARD_ARMED
    INT32 alarm;                 // 532: non-zero = the alarm colour
    BYTE inputKinds[FLAGINFO_INPUTS];  // 536
    BYTE extra1;                 // 548: bit 3 = bit 0x80 of the flag's mode byte
    BYTE extra2;                 // 549: bit 2 = the flag's mode byte becomes 4
    BYTE pad550[2];
} FlagInfo;

#ifndef _WIN64
#ifdef __cplusplus
static_assert(sizeof(FlagInfo) == 552, "flag record");
static_assert(offsetof(FlagInfo, name) == 8, "name");
static_assert(offsetof(FlagInfo, number) == 12, "number");
static_assert(offsetof(FlagInfo, user) == 16, "user");
static_assert(offsetof(FlagInfo, valid) == 20, "valid");
static_assert(offsetof(FlagInfo, tz) == 24, "time zone");
static_assert(offsetof(FlagInfo, time) == 196, "time");
static_assert(offsetof(FlagInfo, speed) == 200, "speed");
static_assert(offsetof(FlagInfo, state) == 204, "state words");
static_assert(offsetof(FlagInfo, detail) == 212, "detail");
static_assert(offsetof(FlagInfo, inputMask) == 216, "input mask");
static_assert(offsetof(FlagInfo, inputNames) == 220, "input names");
static_assert(offsetof(FlagInfo, inputCount) == 520, "input count");
static_assert(offsetof(FlagInfo, text) == 524, "text");
static_assert(offsetof(FlagInfo, guard) == 528, "guard");
static_assert(offsetof(FlagInfo, alarm) == 532, "alarm");
static_assert(offsetof(FlagInfo, inputKinds) == 536, "input kinds");
static_assert(offsetof(FlagInfo, extra1) == 548, "extra 1");
static_assert(offsetof(FlagInfo, extra2) == 549, "extra 2");
#endif
#endif

// The exports, C calling convention, bound by name.
typedef RECT (TOLVA_CALL *PFN_DrawFlag)(HDC dc, int x, int y, FlagInfo* info);
typedef RECT (TOLVA_CALL *PFN_DrawInfoFlag)(HDC dc, int x, int y, FlagInfo* info);
typedef COLORREF (TOLVA_CALL *PFN_GetColor)(int state);
typedef void (TOLVA_CALL *PFN_ShowParamDlg)(HWND parent);

// The state colours GetColor answers (0 to 13; the second seven repeat the first).
#define FLAG_STATE_MOVING 0
#define FLAG_STATE_ALARM 1
#define FLAG_STATE_GUARDON 2
#define FLAG_STATE_STOP 3
#define FLAG_STATE_GUARDOFF 4
#define FLAG_STATE_STOPOFF 5
