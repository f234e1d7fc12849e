// The current state of one device as the online client keeps it, and the records that go with
// it to the events plug-in. LastTo is exchanged with other plug-ins as a whole: its 32-bit
// layout is binding. The chain pointer is a real pointer, so the 64-bit build's record is four
// bytes longer from offset 140 on; code always uses LASTTO_SIZE.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <stddef.h>

#include "marshrut.h"

#define LASTTO_NAMELEN 28       // device name field, NUL included
#define LASTTO_OBJLEN 50        // object name field
#define LASTTO_SENSORS 12
#define LASTTO_SENSORLEN 25
#define LASTTO_ADDRLEN 99       // address text, at most 98 characters
#define LASTTO_UNIQLEN 21       // unique machinery name, at most 20 characters
#define LASTTO_MAXCHAIN 500     // points kept of one chain of last points

// Record flags from the server.
#define LASTTO_NOCOORD 0x10     // the record carries no coordinate part
// Alarm flags.
#define LASTTO_ALARM 0x08
// Lock byte.
#define LASTTO_LOCKED 0x02
#define LASTTO_REGPENDING 0x04

#pragma pack(push, 1)
struct LastTo {
    INT32 number;                             // 0
    char name[LASTTO_NAMELEN];                // 4
    _MTochka cur;                             // 32: current point
    _MTochka valid;                           // 84: last point with valid coordinates
    _MTochka* chain;                          // 136: chain of last points, owned by the table
    UINT16 chainCount;                        // 140
    char objName[LASTTO_OBJLEN];              // 142
    INT32 changed;                            // 192
    BYTE recFlags;                            // 196
    BYTE pad197[3];
    INT32 flagRect[4];                        // 200
    BYTE display;                             // 216
    char sensorNames[LASTTO_SENSORS][LASTTO_SENSORLEN];  // 217
    BYTE pad517[3];
    UINT32 sensorMask;                        // 520
    char address[LASTTO_ADDRLEN];             // 524
    BYTE pad623;
    BYTE state;                               // 624
    BYTE alarm;                               // 625
    BYTE eventFlag;                           // 626
    BYTE pad627;
    UINT32 maskOut;                           // 628
    INT32 build;                              // 632
    BYTE service;                             // 636
    BYTE pad637[3];
    UINT32 cell;                              // 640
    BYTE lock;                                // 644
    BYTE pad645[3];
    UINT32 deviceId;                          // 648
    INT32 value652;                           // 652
    char uniqName[LASTTO_UNIQLEN];            // 656
    BYTE analogCoef[4];                       // 677
    BYTE approx[32];                          // 681
    INT32 values713[3];                       // 713
    BYTE pad725[3];
    INT32 value728;                           // 728
};

// The extension record handed with each event to the events plug-in.
struct CurEventExt {
    BYTE zero0[64];
    INT32 value2;                             // 64
    BYTE zero68[20];
    BYTE extByte;                             // 88
    BYTE pad89[3];
    INT32 extValue1;                          // 92
    INT32 extValue2;                          // 96: the event's second value unless the extension gives one
    char extText[24];                         // 100: at most 23 characters
};
#pragma pack(pop)

#define LASTTO_SIZE ((int)sizeof(LastTo))

static_assert(sizeof(CurEventExt) == 124, "event extension record");
static_assert(offsetof(CurEventExt, extByte) == 88, "extension byte");
static_assert(offsetof(CurEventExt, extText) == 100, "extension text");
static_assert(offsetof(LastTo, cur) == 32, "current point");
static_assert(offsetof(LastTo, valid) == 84, "last valid point");
static_assert(offsetof(LastTo, chain) == 136, "chain");
#ifndef _WIN64
static_assert(sizeof(LastTo) == 732, "current state record");
static_assert(offsetof(LastTo, chainCount) == 140, "chain count");
static_assert(offsetof(LastTo, objName) == 142, "object name");
static_assert(offsetof(LastTo, changed) == 192, "changed flag");
static_assert(offsetof(LastTo, recFlags) == 196, "record flags");
static_assert(offsetof(LastTo, flagRect) == 200, "flag rectangle");
static_assert(offsetof(LastTo, display) == 216, "display flags");
static_assert(offsetof(LastTo, sensorNames) == 217, "sensor names");
static_assert(offsetof(LastTo, sensorMask) == 520, "sensor mask");
static_assert(offsetof(LastTo, address) == 524, "address");
static_assert(offsetof(LastTo, state) == 624, "state byte");
static_assert(offsetof(LastTo, alarm) == 625, "alarm flags");
static_assert(offsetof(LastTo, eventFlag) == 626, "event flag");
static_assert(offsetof(LastTo, maskOut) == 628, "sensors left out");
static_assert(offsetof(LastTo, build) == 632, "build");
static_assert(offsetof(LastTo, service) == 636, "service flags");
static_assert(offsetof(LastTo, cell) == 640, "cell");
static_assert(offsetof(LastTo, lock) == 644, "lock byte");
static_assert(offsetof(LastTo, deviceId) == 648, "device id");
static_assert(offsetof(LastTo, value652) == 652, "value 652");
static_assert(offsetof(LastTo, uniqName) == 656, "unique name");
static_assert(offsetof(LastTo, analogCoef) == 677, "analog coefficients");
static_assert(offsetof(LastTo, approx) == 681, "approximation");
static_assert(offsetof(LastTo, values713) == 713, "values 713");
static_assert(offsetof(LastTo, value728) == 728, "value 728");
#endif

// Exports of the events plug-in and of the outside libraries the online client calls.
typedef int(__cdecl* PFN_PSetCurEvent)(UINT32 time, const char* name, int number, const char* text1,
                                       int value1, BYTE show, const char* text2, LastTo* record,
                                       int value2, BYTE kind, CurEventExt* ext);
typedef int(__cdecl* PFN_PSetCurEventOndrel)(UINT32 time, const char* name, int number,
                                             const char* text1, int value1, BYTE show,
                                             const char* text2, LastTo* record, int value2);
typedef void(__cdecl* PFN_PSetLastTo)(UINT32 time, const char* name, int number, const char* objName,
                                      UINT32 status1, UINT32 status2);
