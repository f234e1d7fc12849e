// The data records that travel between modules beside the message record of plugin.h: the track
// point, the online client's device state with the event extension that goes with it to the events
// plug-in, and the stop and whole-route input records that the spreadsheet export copies. Every
// module that reads or writes one of them compiles this layout and no other; the 32-bit layout is
// the binding one and is checked here at compile time. Records that hold a real pointer grow in
// the 64-bit build past that pointer; code then uses the size macros, never the numbers.
#pragma once

#include <windows.h>

#include <stddef.h>

#ifdef __cplusplus
#define TOLVA_LAYOUT_CHECK(cond, what) static_assert(cond, what)
#else
#define TOLVA_LAYOUT_CHECK(cond, what) _Static_assert(cond, what)
#endif

// ---------------------------------------------------------------------------------------------
// The packed UTC time stamp of every track point, stop, sample and event. Bits 0-5 second, 6-11
// minute, 12-16 hour, 17-21 day, 22-25 month, 26-28 the year's lowest three bits; bits 29-31
// belong to the track file, not to the time. 0 means "no time". (packedtime.h of the track engine
// packs and unpacks it.)
typedef unsigned int PackedTime;

// ---------------------------------------------------------------------------------------------
// One recorded track point (52 bytes, no pointers: the same in every build). Routes hand their
// points by pointer to every module, and the online client keeps them in its device records.
typedef struct _MTochka {
    PackedTime time;      // 0: UTC; never 0 in a stored point
    WORD speed;           // 4: km/h
    float lat;            // 8: degrees, south negative; 0 = no position
    float lon;            // 12: degrees, west negative; 0 = no position
    BYTE fix;             // 16: 1 valid fix, 3 none, 2 header record of a track file, 0 none of these
    BYTE code;            // 17: last point-code record of a track file
    DWORD ext1, ext2;     // 20: extension words of a track file
    DWORD spare1, spare2; // 28
    DWORD status1;        // 36: digital inputs and the low parts of analog values
    DWORD status2;        // 40: analog values
    DWORD aux;            // 44: 24-bit auxiliary value of a track file
    DWORD counter;        // 48: 24-bit counter value of a track file
} _MTochka;

TOLVA_LAYOUT_CHECK(sizeof(_MTochka) == 52, "one track point, laid out alike in every module");
TOLVA_LAYOUT_CHECK(offsetof(_MTochka, speed) == 4, "point speed");
TOLVA_LAYOUT_CHECK(offsetof(_MTochka, lat) == 8, "point latitude");
TOLVA_LAYOUT_CHECK(offsetof(_MTochka, fix) == 16, "point fix");
TOLVA_LAYOUT_CHECK(offsetof(_MTochka, ext1) == 20, "point extension words");
TOLVA_LAYOUT_CHECK(offsetof(_MTochka, status1) == 36, "point status words");
TOLVA_LAYOUT_CHECK(offsetof(_MTochka, counter) == 48, "point counter");

// ---------------------------------------------------------------------------------------------
// The current state of one device as the online client keeps it (732 bytes in the 32-bit build).
// It goes as a whole to the events plug-in with each event (PSetCurEvent) and to whoever asks
// for the online state (PM_GETONLINESTATE). The chain pointer is a real pointer, so the 64-bit
// build's record is four bytes longer from offset 140 on; code always uses LASTTO_SIZE.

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
typedef struct LastTo {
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
} LastTo;

// The extension record handed with each event to the events plug-in (124 bytes, no pointers):
// the look the server gives the event's row. Without the server's extension all of it is zero
// but the two copies of the event's colour.
typedef struct CurEventExt {
    BYTE zero0[64];
    INT32 color;                              // 64: copy of the event's colour
    BYTE zero68[20];
    BYTE fontFlags;                           // 88: bit 0 bold, 1 italic, 2 underline; bits 3-4 size (1 standard, 2 large)
    BYTE pad89[3];
    INT32 textColor;                          // 92: COLORREF of the row's text
    INT32 backColor;                          // 96: COLORREF of the row's background; the event's colour unless sent
    char soundFile[24];                       // 100: the alarm sound's file name in the sound folder, at most 23 characters
} CurEventExt;
#pragma pack(pop)

#define LASTTO_SIZE ((int)sizeof(LastTo))

TOLVA_LAYOUT_CHECK(sizeof(CurEventExt) == 124, "event extension record");
TOLVA_LAYOUT_CHECK(offsetof(CurEventExt, color) == 64, "extension colour");
TOLVA_LAYOUT_CHECK(offsetof(CurEventExt, fontFlags) == 88, "extension font flags");
TOLVA_LAYOUT_CHECK(offsetof(CurEventExt, textColor) == 92, "extension colours");
TOLVA_LAYOUT_CHECK(offsetof(CurEventExt, soundFile) == 100, "extension sound file");
TOLVA_LAYOUT_CHECK(offsetof(LastTo, cur) == 32, "current point");
TOLVA_LAYOUT_CHECK(offsetof(LastTo, valid) == 84, "last valid point");
TOLVA_LAYOUT_CHECK(offsetof(LastTo, chain) == 136, "chain");
#ifndef _WIN64
TOLVA_LAYOUT_CHECK(sizeof(LastTo) == 732, "current state record");
TOLVA_LAYOUT_CHECK(offsetof(LastTo, chainCount) == 140, "chain count");
TOLVA_LAYOUT_CHECK(offsetof(LastTo, objName) == 142, "object name");
TOLVA_LAYOUT_CHECK(offsetof(LastTo, changed) == 192, "changed flag");
TOLVA_LAYOUT_CHECK(offsetof(LastTo, recFlags) == 196, "record flags");
TOLVA_LAYOUT_CHECK(offsetof(LastTo, flagRect) == 200, "flag rectangle");
TOLVA_LAYOUT_CHECK(offsetof(LastTo, display) == 216, "display flags");
TOLVA_LAYOUT_CHECK(offsetof(LastTo, sensorNames) == 217, "sensor names");
TOLVA_LAYOUT_CHECK(offsetof(LastTo, sensorMask) == 520, "sensor mask");
TOLVA_LAYOUT_CHECK(offsetof(LastTo, address) == 524, "address");
TOLVA_LAYOUT_CHECK(offsetof(LastTo, state) == 624, "state byte");
TOLVA_LAYOUT_CHECK(offsetof(LastTo, alarm) == 625, "alarm flags");
TOLVA_LAYOUT_CHECK(offsetof(LastTo, eventFlag) == 626, "event flag");
TOLVA_LAYOUT_CHECK(offsetof(LastTo, maskOut) == 628, "sensors left out");
TOLVA_LAYOUT_CHECK(offsetof(LastTo, build) == 632, "build");
TOLVA_LAYOUT_CHECK(offsetof(LastTo, service) == 636, "service flags");
TOLVA_LAYOUT_CHECK(offsetof(LastTo, cell) == 640, "cell");
TOLVA_LAYOUT_CHECK(offsetof(LastTo, lock) == 644, "lock byte");
TOLVA_LAYOUT_CHECK(offsetof(LastTo, deviceId) == 648, "device id");
TOLVA_LAYOUT_CHECK(offsetof(LastTo, value652) == 652, "value 652");
TOLVA_LAYOUT_CHECK(offsetof(LastTo, uniqName) == 656, "unique name");
TOLVA_LAYOUT_CHECK(offsetof(LastTo, analogCoef) == 677, "analog coefficients");
TOLVA_LAYOUT_CHECK(offsetof(LastTo, approx) == 681, "approximation");
TOLVA_LAYOUT_CHECK(offsetof(LastTo, values713) == 713, "values 713");
TOLVA_LAYOUT_CHECK(offsetof(LastTo, value728) == 728, "value 728");
#endif

// ---------------------------------------------------------------------------------------------
// The stop and whole-route input records of a route's statistics. The stop array and the input
// block are copied whole into the spreadsheet export job, so their layouts are fixed (no
// pointers: the same in every build).

// A duration in the layout of a SYSTEMTIME (the day of week is not used).
typedef SYSTEMTIME StatDuration;

// One stop (1,268 bytes).
typedef struct Stoianka {
    WORD a, b;               // 0: reserved values (0 as found; halved into a merged stop)
    PackedTime start;        // 4: time of the stop's first point
    PackedTime end;          // 8: time of its last point
    DWORD startIndex;        // 12
    DWORD endIndex;          // 16
    char place[200];         // 20: address of the place (start and end records: their caption)
    float kmFromStart;       // 220: km from the route start to the stop's first point
    float kmToEnd;           // 224: km from there to the route end
    DWORD ignitionSeconds;   // 228: seconds with the ignition on during the stop
    float lat;               // 232
    float lon;               // 236
    BYTE origin;             // 240: 255 found by the stop finder, 0 the record of a route
                             //      without coordinates
    BYTE reserved241[3];
    StatDuration inputOn[8]; // 244: on-time of the digital series 2 to 9 during the stop
    BYTE reserved372[192];
    DWORD inputCount[8];     // 564: number of on-periods of the digital series 2 to 9
    BYTE reserved596[152];
    float fills;             // 748: filled at the stop (spreadsheet export)
    float drains;            // 752: drained at the stop (spreadsheet export)
    char fuelText[256];      // 756: fill and drain amounts at the stop, ";"-separated
    char basePoint[256];     // 1012: name of the base point whose zone holds the stop
} Stoianka;

#define STOIANKA_INPUTS_FROM 244  // bytes 244 to 747 are the stop's input figures
#define STOIANKA_INPUTS_END 748

TOLVA_LAYOUT_CHECK(sizeof(Stoianka) == 1268, "one stop, as the spreadsheet export reads it");
TOLVA_LAYOUT_CHECK(offsetof(Stoianka, place) == 20, "stop place");
TOLVA_LAYOUT_CHECK(offsetof(Stoianka, kmFromStart) == 220, "stop distance");
TOLVA_LAYOUT_CHECK(offsetof(Stoianka, lat) == 232, "stop position");
TOLVA_LAYOUT_CHECK(offsetof(Stoianka, origin) == 240, "stop origin");
TOLVA_LAYOUT_CHECK(offsetof(Stoianka, inputOn) == STOIANKA_INPUTS_FROM, "stop input times");
TOLVA_LAYOUT_CHECK(offsetof(Stoianka, inputCount) == 564, "stop input counts");
TOLVA_LAYOUT_CHECK(offsetof(Stoianka, fills) == STOIANKA_INPUTS_END, "stop fuel figures");
TOLVA_LAYOUT_CHECK(offsetof(Stoianka, fuelText) == 756, "stop fuel text");
TOLVA_LAYOUT_CHECK(offsetof(Stoianka, basePoint) == 1012, "stop base point");

// The whole-route input figures (504 bytes).
typedef struct RouteInputs {
    StatDuration onTime[8];  // 0: on-time of the digital series 2 to 9
    BYTE reserved128[272];
    float km[8];             // 400: km driven while series 2 to 9 was on
    BYTE reserved432[72];
} RouteInputs;

TOLVA_LAYOUT_CHECK(sizeof(RouteInputs) == 504, "whole-route input block");
TOLVA_LAYOUT_CHECK(offsetof(RouteInputs, km) == 400, "input distances");

// ---------------------------------------------------------------------------------------------
// One marked fuel run of a route's series as the host hands it to the plug-ins that keep the
// operator's corrections (PSetRepearFuel, PGetRepearFuel; the offsets are plugin.h's
// REPEARFUEL_*). Times are UTC as stored with the points. The route pointer is a real pointer,
// so the 64-bit record is four bytes longer; code uses CORRECTIONRECORD_SIZE.
#define CORRECTIONRECORD_NAMELEN 28  // device name, NUL included

#pragma pack(push, 1)
typedef struct CorrectionRecord {
    char name[CORRECTIONRECORD_NAMELEN];  // 0
    UINT32 number;                        // 28
    SYSTEMTIME first;                     // 32: first sample of the run
    SYSTEMTIME last;                      // 48: last sample of the run
    BYTE mark;                            // 64: the run's mark (the answer of a read)
    BYTE series;                          // 65: series index, 9 to 12
    BYTE zero66[2];
    void* route;                          // 68: the route (meaningful inside the process only)
} CorrectionRecord;
#pragma pack(pop)

#define CORRECTIONRECORD_SIZE ((int)sizeof(CorrectionRecord))

TOLVA_LAYOUT_CHECK(offsetof(CorrectionRecord, number) == 28, "correction device number");
TOLVA_LAYOUT_CHECK(offsetof(CorrectionRecord, first) == 32, "correction first sample");
TOLVA_LAYOUT_CHECK(offsetof(CorrectionRecord, last) == 48, "correction last sample");
TOLVA_LAYOUT_CHECK(offsetof(CorrectionRecord, mark) == 64, "correction mark");
TOLVA_LAYOUT_CHECK(offsetof(CorrectionRecord, series) == 65, "correction series");
TOLVA_LAYOUT_CHECK(offsetof(CorrectionRecord, route) == 68, "correction route");
#ifndef _WIN64
TOLVA_LAYOUT_CHECK(sizeof(CorrectionRecord) == 72, "one fuel correction record");
#endif

// ---------------------------------------------------------------------------------------------
// The statistics of one object for one period as the spreadsheet export reads it (gridout's
// ExShablon, PM_EXSHABLON and the record arrays of PM_EXPORTCELLS): 14,244 bytes in the 32-bit
// build. The texts are Windows-1251 and always terminated. The stop array and the windows are
// pointers, so only the 32-bit layout is the one the exporter knows.
#define EXPORTINEXEL_DEVICE_SIZE 7576  // the device record's bytes, as the record carries them

#pragma pack(push, 4)
typedef struct ExportInExel {
    char name[40];              // 0: the device name (q_name)
    char nameSerial[40];        // 40: "<name>_<number, six digits>" (q_nameserial)
    char userName[256];         // 80: the device's user name (q_username)
    UINT32 serial;              // 336: device number (q_serial)
    char finishTime[40];        // 340: local time of the end (q_finishtime)
    char startTime[40];         // 380: local time of the start (q_starttime)
    float race;                 // 420: km (q_race)
    char stationOn[40];         // 424: ignition on at stops, hh:mm:ss (q_stationon)
    char stationOff[40];        // 464: ignition off at stops (q_stationoff)
    char standTime[40];         // 504: stood at speed 0
    INT32 fuelStart;            // 544 (q_fuelstart)
    INT32 fuelFinish;           // 548 (q_fuelfinish)
    float fuelInHour;           // 552: per hour of ignition on (q_fuelinhour)
    INT32 consumption;          // 556 (q_consumption)
    INT32 inFuel;               // 560: filled (q_infuel)
    INT32 outFuel;              // 564: drained, 0 or negative (q_outfuel)
    TIME_ZONE_INFORMATION zone; // 568: the caller's working zone
    char speed[12];             // 740: "%0.1f" average speed (q_speed)
    INT32 cons100;              // 752: per 100 km (q_cons100)
    INT32 recordId;             // 756
    char refuelText[256];       // 760
    UINT32 engineSeconds;       // 1016
    char fuelPlaces[268];       // 1020
    Stoianka* St;               // 1288: the job's own copy of the stops, or null
    UINT32 stopCount;           // 1292
    UINT32 stopCursor;          // 1296: the exporter's
    BYTE device[EXPORTINEXEL_DEVICE_SIZE];  // 1300: the device record, zeros without one
    RouteInputs inputs;         // 8876: whole-route inputs (q_ds_)
    HWND graph;                 // 9380: a hidden sensor graph window, or null
    char outFile[260];          // 9384: the workbook to write
    char timeGo[40];            // 9644: time in motion (q_timego)
    char startPlace[256];       // 9684 (q_startplace)
    char finishPlace[256];      // 9940 (q_finishplace)
    BYTE openInExcel;           // 10196: 1: the exporter opens the result
    BYTE reserved10197[3];
    RouteInputs stopInputs[8];  // 10200: digital series 2 to 9 at stops (below)
    UINT32 options;             // 14232: bit 0 more objects follow
    UINT32 rowCursor;           // 14236: the exporter's (0)
    HWND progress;              // 14240: the caller's progress bar, or null
} ExportInExel;
#pragma pack(pop)

// Inside each of ExportInExel::stopInputs: the accumulated on-time at stops (a duration), the
// number of on-periods at stops and the number of stops with the input on.
#define EXPORTINEXEL_STOPON 480
#define EXPORTINEXEL_STOPPERIODS 496
#define EXPORTINEXEL_STOPSON 500

#ifndef _WIN64
TOLVA_LAYOUT_CHECK(offsetof(ExportInExel, serial) == 336, "export device number");
TOLVA_LAYOUT_CHECK(offsetof(ExportInExel, race) == 420, "export km");
TOLVA_LAYOUT_CHECK(offsetof(ExportInExel, fuelStart) == 544, "export fuel figures");
TOLVA_LAYOUT_CHECK(offsetof(ExportInExel, zone) == 568, "export time zone");
TOLVA_LAYOUT_CHECK(offsetof(ExportInExel, speed) == 740, "export speed text");
TOLVA_LAYOUT_CHECK(offsetof(ExportInExel, cons100) == 752, "export per 100 km");
TOLVA_LAYOUT_CHECK(offsetof(ExportInExel, St) == 1288, "export stop array");
TOLVA_LAYOUT_CHECK(offsetof(ExportInExel, device) == 1300, "export device record");
TOLVA_LAYOUT_CHECK(offsetof(ExportInExel, inputs) == 8876, "export route inputs");
TOLVA_LAYOUT_CHECK(offsetof(ExportInExel, outFile) == 9384, "export output file");
TOLVA_LAYOUT_CHECK(offsetof(ExportInExel, timeGo) == 9644, "export time in motion");
TOLVA_LAYOUT_CHECK(offsetof(ExportInExel, startPlace) == 9684, "export start place");
TOLVA_LAYOUT_CHECK(offsetof(ExportInExel, finishPlace) == 9940, "export finish place");
TOLVA_LAYOUT_CHECK(offsetof(ExportInExel, stopInputs) == 10200, "export inputs at stops");
TOLVA_LAYOUT_CHECK(offsetof(ExportInExel, options) == 14232, "export options");
TOLVA_LAYOUT_CHECK(offsetof(ExportInExel, rowCursor) == 14236, "export row cursor");
TOLVA_LAYOUT_CHECK(sizeof(ExportInExel) == 14244, "one statistics record of the export");
#endif

// Word 1 of PM_EXPORTCELLS: the sender's array of statistics records and their count, valid
// for the length of the call.
#pragma pack(push, 4)
typedef struct ExportCellsBlock {
    ExportInExel* records;  // 0
    UINT32 count;           // 4
} ExportCellsBlock;
#pragma pack(pop)

#ifndef _WIN64
TOLVA_LAYOUT_CHECK(sizeof(ExportCellsBlock) == 8, "the record array of PM_EXPORTCELLS");
#endif

// One event of the events plug-in's store (1156 bytes in the 32-bit build), as its export
// "PGetCurEvent" copies it out (contract/peers.h).
#define EVREC_NAMELEN 28
#define EVREC_SENSORLEN 64
#define EVREC_EVENTLEN 131
#define EVREC_USERLEN 50

#pragma pack(push, 1)
typedef struct CurEventRecord {
    PackedTime time;                 // 0: UTC
    char devName[EVREC_NAMELEN];     // 4
    INT32 devNumber;                 // 32
    char sensor[EVREC_SENSORLEN];    // 36: for base point events the point's name
    INT32 value;                     // 100: for base point events the planned arrival time
    BYTE flags;                      // 104: EVFLAG_*
    char event[EVREC_EVENTLEN];      // 105
    LastTo entry;                    // 236: the device's online entry, zero without one
    UINT32 id;                       // 968 (32-bit build)
    char user[EVREC_USERLEN];        // 972: owner text of the device
    BYTE kind;                       // 1022: zero in the store
    BYTE reserved1023;
    COLORREF color;                  // 1024: the row's default background
    BYTE state;                      // 1028: the device's state byte (bit 1: under guard)
    BYTE reserved1029[3];
    CurEventExt ext;                 // 1032
} CurEventRecord;
#pragma pack(pop)

// Bits of flags.
#define EVFLAG_ALARM 1      // the event is an alarm for the alarm window
#define EVFLAG_SOUND 2      // the alarm sounds
#define EVFLAG_HELD 4       // set by the intake: the alarm window already holds the device

#ifndef _WIN64
TOLVA_LAYOUT_CHECK(sizeof(CurEventRecord) == 1156, "stored event");
TOLVA_LAYOUT_CHECK(offsetof(CurEventRecord, entry) == 236, "entry copy");
TOLVA_LAYOUT_CHECK(offsetof(CurEventRecord, id) == 968, "event id");
TOLVA_LAYOUT_CHECK(offsetof(CurEventRecord, color) == 1024, "event colour");
TOLVA_LAYOUT_CHECK(offsetof(CurEventRecord, ext) == 1032, "event extension");
#endif

// The export job of PM_EXPORTVIEW: 512-byte (tag, value) rows held by the sender's ArrayInExcel
// (a KMultiStruct), followed in the same record by the template and the output path.
#define ARRAYINEXCEL_TEXT 256
typedef struct ArrayInExcelRow {
    char tag[ARRAYINEXCEL_TEXT];    // lower case, as the exporter compares it
    char value[ARRAYINEXCEL_TEXT];
} ArrayInExcelRow;
TOLVA_LAYOUT_CHECK(sizeof(ArrayInExcelRow) == 512, "one row of an export job");

// The overlay record of PM_PREDRAWMAP (word 1): a map window drew its picture into the memory
// device context; the host calls every plug-in's PPreDrawMap with these values.
typedef struct MapOverlayRecord {
    INT32 kind;        // window kind: 1 analysis map, 3 tracking map
    UINT32 dc;         // memory device context (32-bit handle value)
    INT32 width;       // view width and height in pixels
    INT32 height;
    float latBottom;   // latitude of the bottom edge, longitude of the left edge,
    float lonLeft;     // latitude of the top edge, longitude of the right edge
    float latTop;
    float lonRight;
} MapOverlayRecord;
TOLVA_LAYOUT_CHECK(sizeof(MapOverlayRecord) == 32, "the overlay record is eight 32-bit values");

// ---------------------------------------------------------------------------------------------
// Base points of the base point plug-in (anchorsites.dll): a named place given as a circle
// (count 2: point 0 the centre, point 1 on the circle) or a polygon (count 3 to 50), with the
// vehicles expected there. Carried whole by messages 205, 207 and 425; the same layout in
// memory and in those messages.
#define BASEPOINT_MAXPOINTS 50
#define BASEPOINT_MAXTASKS 100
#define BASEPOINT_NAMELEN 27
#define BASEPOINT_NAMEEDIT 24        // the editor takes at most this many characters
#define BASEPOINT_TASKNAMELEN 20

// Kinds (bits of kind; the texts are the display names).
#define BASEPOINT_KIND_NONE 0        // "Неопределён"
#define BASEPOINT_KIND_FUEL 1        // "АЗС"
#define BASEPOINT_KIND_LOADING 2     // "Место погрузки"
#define BASEPOINT_KIND_UNLOADING 4   // "Место разгрузки"
#define BASEPOINT_KIND_BASE 8        // "База"
// 16: the stationary object, BASEPOINT_STATIONARY of peers.h

#pragma pack(push, 1)
// One vehicle expected at a base point.
typedef struct BasePointTask {
    char deviceName[BASEPOINT_TASKNAMELEN];  // 0
    INT32 deviceNumber;                      // 20
    PackedTime plannedArrival;               // 24: UTC
    UINT16 stayMinutes;                      // 28
    BYTE reserved30[14];                     // 30
} BasePointTask;

typedef struct BasePointRecord {
    INT32 id;                                // 0: given by the server; the store's key
    float points[BASEPOINT_MAXPOINTS][2];    // 4: (latitude, longitude) in degrees
    BYTE count;                              // 404: points used; 2 circle, 3..50 polygon
    char name[BASEPOINT_NAMELEN];            // 405
    UINT32 carried;                          // 432: to and from the server unchanged
    INT32 kind;                              // 436: BASEPOINT_KIND_*
    BYTE reserved440[26];                    // 440
    UINT16 sensors;                          // 466: bit i = sensor i+1 allowed
    BYTE stayHour;                           // 468: the allowed stay
    BYTE stayMinute;                         // 469
    BYTE staySecond;                         // 470
    BYTE reserved471;
    UINT16 taskCount;                        // 472: 0..100
    BYTE reserved474[2];
    BasePointTask tasks[BASEPOINT_MAXTASKS]; // 476
    BYTE selected;                           // 4876: the one last chosen in the window; local only
    BYTE reserved4877[3];
} BasePointRecord;
#pragma pack(pop)

TOLVA_LAYOUT_CHECK(sizeof(BasePointTask) == 44, "base point task");
TOLVA_LAYOUT_CHECK(offsetof(BasePointTask, plannedArrival) == 24, "task arrival");
TOLVA_LAYOUT_CHECK(sizeof(BasePointRecord) == 4880, "base point record");
TOLVA_LAYOUT_CHECK(offsetof(BasePointRecord, count) == 404, "base point count");
TOLVA_LAYOUT_CHECK(offsetof(BasePointRecord, name) == 405, "base point name");
TOLVA_LAYOUT_CHECK(offsetof(BasePointRecord, kind) == 436, "base point kind");
TOLVA_LAYOUT_CHECK(offsetof(BasePointRecord, sensors) == 466, "base point sensors");
TOLVA_LAYOUT_CHECK(offsetof(BasePointRecord, taskCount) == 472, "base point task count");
TOLVA_LAYOUT_CHECK(offsetof(BasePointRecord, tasks) == 476, "base point tasks");
TOLVA_LAYOUT_CHECK(offsetof(BasePointRecord, selected) == 4876, "base point selection");

// Object cards. A card travels in one of two forms, neither with a length of its own (the length
// always goes beside it):
//   written (the card plug-in to the server, block 44): the device name (text), the 32-bit
//     device number, then the body;
//   read (the server's block 43 after its name and number): the body, optionally the tail.
// Body: the signed 32-bit object number; unless it is -1, the six texts of CARD_BODY_TEXTS
//   (contract number, telephone 1, telephone 2, object name, address, object type) and
//   CARD_PEOPLE persons of CARD_PERSON_TEXTS texts each (full name, position, telephone,
//   address, number). Tail: the 32-bit length L of the device part, L bytes of the device
//   record's image (CARD_DEVICE_PART bytes are used), the picture name (text).
// Texts are Windows-1251, NUL-terminated, at most CARD_TEXT_SIZE - 1 characters; no field is
// aligned beyond its predecessor.
#define CARD_TEXT_SIZE 256
#define CARD_BODY_TEXTS 6
#define CARD_PEOPLE 20
#define CARD_PERSON_TEXTS 5
#define CARD_DEVICE_PART 7576
#define CARD_NO_TEXTS (-1)     // object number of a body whose tail follows the number at once
#define CARD_KEY_SIZE 25       // "%s_%06lu" cut to 24 characters, and the NUL
#define CARD_PICTURE_NAME 260  // a picture name as the dialogs keep it, with its NUL

// The picture record (blocks 50 and 51 after the name and number, message 600 word 1): the
// picture name (text), then this fixed part, then `size` picture bytes (a JPEG file's contents).
// Its length is the name's length + 6 + size.
#pragma pack(push, 1)
typedef struct PictureRecordFixed {
    BYTE spare;    // always 0
    UINT32 size;   // picture bytes that follow; 0 = no picture
} PictureRecordFixed;
#pragma pack(pop)
TOLVA_LAYOUT_CHECK(sizeof(PictureRecordFixed) == 5, "spare byte and size of a picture record");

// ---------------------------------------------------------------------------------------------
// One base route of the route plug-in (64,064 bytes). Its points are the leading pairs up to the
// first pair whose latitude and longitude are both 0, all zero until they have been fetched.
// The route plug-in's PGetLMarsh hands out its first LMARSH_HEAD_BYTES (the id, the name and
// the beginning of the points).
#define LMARSH_NAMELEN 52
#define LMARSH_MAXPOINTS 8000
#define LMARSH_HEAD_BYTES 1740
#pragma pack(push, 1)
typedef struct LMarshRecord {
    INT32 id;                               // 0: given by the server
    char name[LMARSH_NAMELEN];              // 4: at most 51 characters, NUL-terminated
    float points[LMARSH_MAXPOINTS][2];      // 56: (latitude, longitude) in degrees
    INT32 deviation;                        // 64056: permitted deviation in metres
    INT32 stayTime;                         // 64060: as entered by the operator
} LMarshRecord;
#pragma pack(pop)

TOLVA_LAYOUT_CHECK(sizeof(LMarshRecord) == 64064, "base route record");
TOLVA_LAYOUT_CHECK(offsetof(LMarshRecord, points) == 56, "base route points");
TOLVA_LAYOUT_CHECK(offsetof(LMarshRecord, deviation) == 64056, "base route deviation");

// ---------------------------------------------------------------------------------------------
// The history plug-in's answer to a day request (2,008 bytes): the blocks in which a day's data
// reached the server. Its client hands it to the history window (WM_PASTVIEW_DAY), whose device
// tree shows the blocks.
#define PASTVIEWDAY_TIMES 500
#pragma pack(push, 1)
typedef struct PastviewDay {
    UINT32 times[PASTVIEWDAY_TIMES];  // 0: start and end of each block of the day, packed
    BYTE count;                       // 2000: values used (at most 500: the low byte of the count)
    BYTE unused;
    UINT16 year;                      // 2002
    BYTE month;                       // 2004
    BYTE day;                         // 2005
    BYTE unused2[2];
} PastviewDay;
#pragma pack(pop)

TOLVA_LAYOUT_CHECK(sizeof(PastviewDay) == 2008, "day summary");
TOLVA_LAYOUT_CHECK(offsetof(PastviewDay, count) == 2000, "day summary count");
TOLVA_LAYOUT_CHECK(offsetof(PastviewDay, year) == 2002, "day summary date");

// ---------------------------------------------------------------------------------------------
// One entry of the machinery register (428 bytes): what PM_GETMACHINERY (827) copies into its
// answer buffer and what PM_MACHINERYCHANGED (826) sends an array of. The history trees label
// the machinery-linked devices from it and take the device that did a day's work; the speed
// graph takes the permitted speed. Texts are as long as their fields and need not end in a NUL.
#define MACHINERY_ENTRY 428
#pragma pack(push, 1)
typedef struct MachineryRecord {
    INT32 id;            // 0: the server's record number; 1 in a record made by the add dialog
    char name[40];       // 4: the register's key, the unique name (a non-empty name: a record was found)
    char text[256];      // 44: the descriptive name
    char device[40];     // 300: the installed device's name, empty when none
    UINT32 number;       // 340: the installed device's number, 0 when none
    UINT32 mounting;     // 344: the machinery type (1 a fuel tanker), the value message 830 names
    UINT32 inventory;    // 348: the inventory number
    char plate[44];      // 352: the registration plate
    INT32 deviceId;      // 396: the installed device's id; the row key of the register's list
    INT16 refuelMinutes; // 400: allowed deviation of a fuelling's time from the sheet
    INT16 refuelLitres;  // 402: allowed deviation of a fuelling's volume from the sheet
    INT16 refuelGap;     // 404: minimum seconds between fuellings
    BYTE pad1[2];        // 406
    INT32 orderFlags;    // 408: bit 0 fuellings matched end first, bit 1 loadings
    INT16 loadLitres;    // 412: allowed deviation of a loading's volume
    INT16 loadMinutes;   // 414: allowed deviation of a loading's time from the upper sensor
    INT16 loadGap;       // 416: minimum seconds between loadings
    BYTE pad2[2];        // 418
    float minFuelling;   // 420: minimum fuelling by the sensor, litres
    WORD speedMax;       // 424: the maximum permitted speed, km/h
    BYTE tail[2];        // 426
} MachineryRecord;
#pragma pack(pop)

TOLVA_LAYOUT_CHECK(sizeof(MachineryRecord) == MACHINERY_ENTRY, "machinery register entry");
TOLVA_LAYOUT_CHECK(offsetof(MachineryRecord, name) == 4, "machinery name");
TOLVA_LAYOUT_CHECK(offsetof(MachineryRecord, text) == 44, "machinery second name");
TOLVA_LAYOUT_CHECK(offsetof(MachineryRecord, device) == 300, "machinery device name");
TOLVA_LAYOUT_CHECK(offsetof(MachineryRecord, number) == 340, "machinery device number");
TOLVA_LAYOUT_CHECK(offsetof(MachineryRecord, mounting) == 344, "machinery mounting value");
TOLVA_LAYOUT_CHECK(offsetof(MachineryRecord, inventory) == 348, "machinery inventory number");
TOLVA_LAYOUT_CHECK(offsetof(MachineryRecord, plate) == 352, "machinery registration text");
TOLVA_LAYOUT_CHECK(offsetof(MachineryRecord, deviceId) == 396, "machinery device id");
TOLVA_LAYOUT_CHECK(offsetof(MachineryRecord, refuelMinutes) == 400, "machinery refuel minutes");
TOLVA_LAYOUT_CHECK(offsetof(MachineryRecord, orderFlags) == 408, "machinery order flags");
TOLVA_LAYOUT_CHECK(offsetof(MachineryRecord, loadLitres) == 412, "machinery load litres");
TOLVA_LAYOUT_CHECK(offsetof(MachineryRecord, minFuelling) == 420, "machinery minimum fuelling");
TOLVA_LAYOUT_CHECK(offsetof(MachineryRecord, speedMax) == 424, "machinery permitted speed");

// ---------------------------------------------------------------------------------------------
// Fleet statistics. The device entry (316 bytes) that the history plug-in fills from server
// block 63 and hands to the fleet statistics plug-in in PM_FLEETSTATDATA (401), and the result
// record (604 bytes), one device's statistics of one period, from block 65 in
// PM_FLEETSTATPOINTS (402). Texts end in a NUL within their fields. Fields marked "< 0 none"
// hold a negative value when the server had none.
#pragma pack(push, 1)
typedef struct InfoAllStat {
    INT32 id;            // 0: key of the device's row in the device list
    char name[40];       // 4
    char user[256];      // 44: column "Пользователь"
    INT32 number;        // 300
    UINT16 dayStart;     // 304: minutes after midnight
    BYTE pad1[2];        // 306
    PackedTime updated;  // 308: last update on the server; 0 none
    INT32 code;          // 312
} InfoAllStat;

typedef struct AllStatResult {
    char name[40];            // 0
    INT32 number;             // 40
    PackedTime start;         // 44: UTC
    PackedTime end;           // 48: UTC
    INT32 fuelStart;          // 52: litres
    INT32 refuelled;          // 56
    INT32 drained;            // 60
    INT32 fuelEnd;            // 64
    INT32 consumed;           // 68
    INT32 per100km;           // 72
    float mileage;            // 76: km
    BYTE serverByte;          // 80: carried, never read
    BYTE pad1[3];             // 81
    INT32 code;               // 84: from the device entry
    char refuels[120];        // 88: column "Заправки (л)"
    char user[60];            // 208: from the device entry
    UINT32 stopIgnition;      // 268: s
    char refuelPlaces[256];   // 272
    UINT32 engineHours;       // 528: s
    BYTE days;                // 532
    BYTE pad2[3];             // 533
    UINT32 specHours;         // 536: special machinery engine hours, s
    UINT32 specStop;          // 540: special machinery stop time, s
    UINT16 perHour;           // 544: consumption per hour
    BYTE pad3[2];             // 546
    float actual;             // 548: actual consumption
    float maxSpeed;           // 552: km/h
    UINT16 speedLimit;        // 556: km/h
    BYTE pad4[2];             // 558
    float mileageWork;        // 560: km
    float mileageOff;         // 564: km
    INT32 workStart;          // 568: s after midnight UTC of the start date; < 0 none
    INT32 workEnd;            // 572: < 0 none
    INT32 motion;             // 576: s; < 0 none
    INT32 stopWork;           // 580: s; < 0 none
    BYTE stopShare;           // 584: percent
    BYTE pad5[3];             // 585
    INT32 engineRun;          // 588: s; < 0 none
    INT32 idle;               // 592: s; < 0 none
    INT32 calcConsumed;       // 596: tenths of a litre
    INT32 calcIdle;           // 600: tenths of a litre per hour
} AllStatResult;
#pragma pack(pop)

TOLVA_LAYOUT_CHECK(sizeof(InfoAllStat) == 316, "fleet statistics device entry");
TOLVA_LAYOUT_CHECK(offsetof(InfoAllStat, user) == 44, "fleet device user text");
TOLVA_LAYOUT_CHECK(offsetof(InfoAllStat, number) == 300, "fleet device number");
TOLVA_LAYOUT_CHECK(offsetof(InfoAllStat, updated) == 308, "fleet device last update");
TOLVA_LAYOUT_CHECK(offsetof(InfoAllStat, code) == 312, "fleet device code");
TOLVA_LAYOUT_CHECK(sizeof(AllStatResult) == 604, "fleet statistics result record");
TOLVA_LAYOUT_CHECK(offsetof(AllStatResult, mileage) == 76, "fleet result mileage");
TOLVA_LAYOUT_CHECK(offsetof(AllStatResult, refuels) == 88, "fleet result refuels text");
TOLVA_LAYOUT_CHECK(offsetof(AllStatResult, user) == 208, "fleet result user text");
TOLVA_LAYOUT_CHECK(offsetof(AllStatResult, refuelPlaces) == 272, "fleet result refuel places");
TOLVA_LAYOUT_CHECK(offsetof(AllStatResult, days) == 532, "fleet result days");
TOLVA_LAYOUT_CHECK(offsetof(AllStatResult, perHour) == 544, "fleet result consumption per hour");
TOLVA_LAYOUT_CHECK(offsetof(AllStatResult, speedLimit) == 556, "fleet result speed limit");
TOLVA_LAYOUT_CHECK(offsetof(AllStatResult, workStart) == 568, "fleet result work start");
TOLVA_LAYOUT_CHECK(offsetof(AllStatResult, stopShare) == 584, "fleet result stop share");
TOLVA_LAYOUT_CHECK(offsetof(AllStatResult, calcIdle) == 600, "fleet result idle consumption");

// ---------------------------------------------------------------------------------------------
// The zones and people reference books: the records that PM_GETZONES (846) and PM_GETPEOPLE
// (851) add to the caller's record array, one by one in table order. Texts end in a NUL within
// their fields.
#pragma pack(push, 1)
typedef struct ZoneRecord {
    INT32 id;                    // 0: the server's zone id
    char name[256];              // 4
    TIME_ZONE_INFORMATION zone;  // 260: the time zone of the zone's documents
    INT32 rowKey;                // 432: 1, 2, 3 ... as added since the last list; 0 not in a table
} ZoneRecord;

typedef struct PersonRecord {
    INT32 rowKey;                // 0: the server's key of the row
    char name[64];               // 4: full name
    INT32 id;                    // 68: the server's employee id; 1 in a new employee
    UINT32 personnel;            // 72: personnel number
    char zoneName[128];          // 76
    INT32 zoneId;                // 204
    INT32 position;              // 208: 1 to 4, 0 none
} PersonRecord;
#pragma pack(pop)

TOLVA_LAYOUT_CHECK(sizeof(ZoneRecord) == 436, "zone record");
TOLVA_LAYOUT_CHECK(offsetof(ZoneRecord, zone) == 260, "zone time zone");
TOLVA_LAYOUT_CHECK(offsetof(ZoneRecord, rowKey) == 432, "zone row key");
TOLVA_LAYOUT_CHECK(sizeof(PersonRecord) == 212, "person record");
TOLVA_LAYOUT_CHECK(offsetof(PersonRecord, id) == 68, "person id");
TOLVA_LAYOUT_CHECK(offsetof(PersonRecord, zoneName) == 76, "person zone name");
TOLVA_LAYOUT_CHECK(offsetof(PersonRecord, position) == 208, "person position");

// Word 1 of PM_EXSHABLON (268 bytes in the 32-bit build): a statistics record to fill into a
// template workbook; the record names the output file.
#pragma pack(push, 4)
typedef struct ExShablonRequest {
    UINT32 zero;             // 0: always 0
    char templ[260];         // 4: the template workbook's path
    ExportInExel* record;    // 264
} ExShablonRequest;
#pragma pack(pop)

#ifndef _WIN64
TOLVA_LAYOUT_CHECK(sizeof(ExShablonRequest) == 268, "the template fill request of message 354");
TOLVA_LAYOUT_CHECK(offsetof(ExShablonRequest, record) == 264, "the record of the template fill");
#endif
