// The contract between the main program (the host) and every plug-in library, and between the
// plug-ins themselves: the message record, the message ids, the named entry points a plug-in may
// export, the host's exported callbacks, and the records that messages and entry points carry.
// Beside it: records.h (the data records that modules hand each other: track point, device
// state, stops) and peers.h (the function types of exports one plug-in calls in another).
//
// Rules every module keeps:
// - A PluginMsg travels by value. The sender zero-fills it, then sets the words it uses.
// - Word 1 of a sent message points into the sender's memory and is valid only while the call
//   runs; a receiver that keeps the data copies it. A posted message carries the host's own copy
//   of the word-2 bytes that word 1 points to, freed after delivery.
// - Word 15 is written by the host with the receiving instance's id just before each call;
//   whatever the sender put there is lost.
// - PluginProc answers 0 for "not handled, pass it on"; any other answer ends a broadcast and is
//   returned to the sender. For the fallback messages 0 or a negative answer means no.
// - Named entry points are looked up again at each use; a missing one is never an error.
// - Nothing throws across a module boundary; failures are return values. The host fences its
//   calls, but in the 32-bit build every module has its own static runtime, whose exceptions
//   cannot travel into another module at all: an exception that leaves an entry point there
//   ends the program. Every entry point catches what its own code may throw.
// - Ids are append-only: a number, once given, never changes its meaning.
//
// All functions of the contract use the C calling convention and C linkage, exported by their
// plain names. Words that can hold a pointer are pointer-sized so that the same sources also
// build for 64-bit Windows; the documented 32-bit layout is checked at compile time there.
#pragma once

#include <windows.h>

#include <stddef.h>

#define TOLVA_CALL __cdecl

#ifdef __cplusplus
#define TOLVA_EXTERN_C extern "C"
#else
#define TOLVA_EXTERN_C
#endif

// What a plug-in writes in front of each entry point it exports.
#define TOLVA_PLUGIN_EXPORT TOLVA_EXTERN_C __declspec(dllexport)

// ---------------------------------------------------------------------------------------------
// The message record: seventeen 32-bit words, then (as a separate argument) the trailing pointer.

#define PLUGINMSG_WORDS 17
#define PLUGINMSG_NAMELEN 40  // device name from word 3 to word 12, terminating zero included

typedef struct PluginMsg {
    UINT32 msg;        // word 0: message id (PM_*)
    UINT_PTR data;     // word 1: as a rule a pointer into the sender's memory, for some ids a value
    UINT32 len;        // word 2: bytes that word 1 points to, or a count; 0 when unused
    union {            // words 3 to 12: payload by message
        char name[PLUGINMSG_NAMELEN];  // device name where the message carries one
        UINT32 w[10];                  // w[0] is word 3, w[9] word 12
    };
    UINT32 number;     // word 13: device number (or device id) where the message names a device
    UINT32 flags;      // word 14: low byte = flag or small number (menu position, group, wait...)
    INT32 idPlug;      // word 15: receiving instance's id, written by the host
    UINT_PTR spare;    // word 16: spare; message 102 puts the address of an int here
} PluginMsg;

#ifndef _WIN64
#ifdef __cplusplus
static_assert(sizeof(PluginMsg) == PLUGINMSG_WORDS * 4, "PluginMsg is 17 words");
static_assert(offsetof(PluginMsg, data) == 4, "word 1");
static_assert(offsetof(PluginMsg, len) == 8, "word 2");
static_assert(offsetof(PluginMsg, name) == 12, "word 3");
static_assert(offsetof(PluginMsg, number) == 52, "word 13");
static_assert(offsetof(PluginMsg, flags) == 56, "word 14");
static_assert(offsetof(PluginMsg, idPlug) == 60, "word 15");
static_assert(offsetof(PluginMsg, spare) == 64, "word 16");
#endif
#endif

// A message whose table row puts a pointer in word 2 (PM_EXPORTCELLS): in the 32-bit build the
// pointer is word 2 itself. A 64-bit pointer does not fit that 32-bit word, so the 64-bit build
// carries it in word 16, which is pointer-sized, and leaves word 2 zero; the 32-bit layout is
// the same either way. Senders and receivers go through these two.
static __inline void PluginMsgSetWord2Pointer(PluginMsg* m, const void* p)
{
#ifdef _WIN64
    m->spare = (UINT_PTR)p;
#else
    m->len = (UINT32)(UINT_PTR)p;
#endif
}

static __inline const void* PluginMsgWord2Pointer(const PluginMsg* m)
{
#ifdef _WIN64
    return (const void*)m->spare;
#else
    return (const void*)(UINT_PTR)m->len;
#endif
}

// ---------------------------------------------------------------------------------------------
// Message ids. "w1" means word 1 and so on; "answer" is what PluginProc returns; words not named
// are zero. "host+all": the host acts on it first, then it goes to every plug-in in load order.

// Messages the host sends or answers itself.
enum {
    PM_SETPARAMSERVERNET = 40,  // host to one: w1 = PluginServerParam (1,352 bytes), w2 = 0; fallback of PSetParamServerNet, on the hand-over thread
    PM_SETSENDPROC = 50,        // host to one: w1 = address of XSendPluginsMessage; after an accepted PM_SETHWNDMAIN
    PM_GETNAMEWIN = 51,         // host to one: w1 = zeroed 256-byte buffer, w2 = 256; answer >= 1 = caption written
    PM_SETHWNDMAIN = 52,        // host to one: w1 = main window (0 once right after loading); answer < 1 = unload me
    PM_SETGRINWICH = 53,        // host to one: w1 = copy of the TIME_ZONE_INFORMATION; fallback of PSetGrinwich
    PM_GETPLUGINKIND = 54,      // host to one: w1 = 24-byte block {0, -1, ...}, w2 = 24; the plug-in stores its menu kind in the second int
    PM_GETICONFILE = 56,        // host to one: w1 = end of a 260-byte buffer holding the plug-in's folder, w2 = room left; append "\\imgs\\x.bmp"
    PM_SETPARENTTITLE = 101,    // host+all: w1 = a window; the host copies its text (256 bytes) to its parent
    PM_EDITSENSOREVENT = 102,   // host+all: w1 = packed sensor-event block (3,280 bytes), w14 low byte = section, name, w16 = int* dialog result
    PM_SEARCHINMAPS = 208,      // host+all: w1 = record {query[256], float@256, float@260 found point, int@264 result, int@268 parameter}
    PM_SETADDINOPT = 250,       // host to all: w1 = settings page tree; after every PSetAddInOpt
    PM_GETWIN = 251,            // host to one: no payload; answer = the plug-in's window, 0 or -1 = none
    PM_SETBASE = 252,           // host to one: w1 = device records (OndrelDev each), w2 = count; fallback of PSetBase
    PM_INSERTMENU = 254,        // host+all: w1 = menu description, w14 low byte = menu position
    PM_SETMAPCURSOR = 255,      // host+all: w1 = cursor, 0 = restore; acted on only when w14 low byte is 1
    PM_SETPROGRESS = 301,       // host+all: w1 = {int total, int done, UINT16 kind@8 (16, 61)}; other kinds answered 0 by the host (total >= 100)
    PM_LOGINDONE = 303,         // host to all: no payload; the login entered in the server settings was refused
    PM_GETPRINTFONT = 350,      // host only: w1 = float* that receives the print font factor; answer 1; never passed on
    PM_SETADVMARSHRUT = 400,    // host+all: w1 = route statistics block, name, w13 = device number
    PM_ROUTEADDED = 403,        // host to all: w1 = PluginRouteAdded (24 bytes), w2 = 24
    PM_GETREPEARFUEL = 420,     // host only: w1 = fuel-reading correction record; answer = PGetRepearFuel's byte; never passed on
    PM_REFRESHROUTEWNDS = 421,  // host+all: w1 = a route; graph and statistics windows showing it refresh
    PM_REPEARFUELCHANGED = 423, // host+all: w1 = array of routes, w2 = count; statistics windows update
    PM_ROUTESELECT = 424,       // host to all: w1 = 24 bytes {route, 0, moment, 0, moment, 0}, w2 = 24, name, w13 = number
    PM_CENTERDEVICE = 570,      // host+all: w1 = two floats (latitude, longitude); every map centres there
    PM_OPENDEVPROP = 705,       // host+all: w1 = request block, w2 = its length (>= 1); opens the device page of the settings
    PM_SETCURDEVSEARCH = 709,   // host+all: w1 = device id; selected in the route search bar
    PM_SETCURDEVICE = 711,      // host+all: w1 = device id; the current device changed
    PM_SETCURUSER = 800,        // host+all: w1 = 255-byte user record (rights bitmap first); the host keeps a copy
    PM_SERVERMESSAGE = 890,     // host+all: w1 = text for the server message window
    PM_REDRAWMAPS = 900,        // host+all: no payload (w1 = -1 from the coalescing redraw); every map redraws
    PM_CENTERMAPS = 901,        // host+all: w1 = two floats (latitude, longitude); maps centre when both are non-zero
    PM_PLAYTICK = 902,          // host to all: no payload; each 40 ms replay tick, before the maps replay
    PM_SETROUTEACTIVE = 903,    // host to all: w1 = 24 bytes {value, 0, route, 0, 0, 0}, w2 = 24
    PM_FINDADRESS = 904,        // host+all: w1 = {text[256] receives the address, float lat@256, float lon@260}
    PM_PREDRAWMAP = 930,        // host+all: w1 = eight 32-bit values in PPreDrawMap's order; the host calls every PPreDrawMap
    PM_SETCLICKMAP = 950,       // host to all and plug-in to all: w1 = PluginMouseRecord (60 bytes), w2 = 60; answer != 0 = consumed
    PM_SAVEALL = 985,           // host to all: no payload; after the window layout was saved
    PM_REGISTERWND = 990,       // host+all: w1 = a top-level window of the plug-in; the host records and hosts it
    PM_MENUCOMMAND = 1000,      // host to all: w1 = command id 10001..10049 of a menu item a plug-in inserted
};

// Messages that only plug-ins exchange; the host passes them on unchanged. Each is answered as
// the Part of the plug-in that handles it says.
enum {
    PM_SHOWEVENTREPORT = 45,    // to tallybook: w1 = text "name_number text"; opens the events report
    PM_SETFILTER = 57,          // to equipreg, cautions: w1 = 16-byte filter block or null
    PM_SHOWCARDOBJ = 100,       // livewatch to dossier: name, w13 = number; shows the object card
    PM_GETONDRELDEV = 200,      // to livewatch, pastview: w1 = OndrelDev buffer, name, w13 = number, w14 = 0 refresh / 1 table copy
    PM_GETONDRELDEVID = 201,    // to pastview: w1 = OndrelDev buffer, w13 = device id, w14 = 0 refresh
    PM_GETONLINESTATE = 202,    // alertnow to livewatch: w1 = 732-byte buffer: online state of a device
    PM_SETWRITEDOPINFO = 203,   // alertnow to pastview: w1 = OndrelDev: write extra device info; answer 1 (0 no record)
    PM_GETALLONDRELDEV = 204,   // to pastview: w1 = buffer, w2 = capacity; all device records (the count when too small)
    PM_FINDBASEPOINT = 205,     // to anchorsites: w1 = BasePointRecord buffer, name: the first base point of that name
    PM_GETBASEPOINTS = 206,     // to anchorsites: w1 = BasePointTask key, name: that base point's matching task over the key
    PM_ADDBASEPOINT = 207,      // alertnow to anchorsites: w1 = base point to add
    PM_CHECKONLINEDEV = 209,    // to livewatch: w1 = OndrelDev record, w2 = 7576; completed in place; answer 2 = unknown
    PM_REQALLCUR = 210,         // to livewatch: ask the server for all current positions
    PM_SETEVENTSOURCE = 211,    // livewatch to alertnow: event source settings
    PM_DRAWDEVICON = 212,       // alertnow to livewatch: w1 = HDC: draw the device's state icon
    PM_ADDEVENT = 213,          // livewatch to alertnow: one current event
    PM_STARTHISTORY = 253,      // livewatch to pastview: start the history connection
    PM_SETGROUPUSER = 300,      // livewatch to all: w14 low byte = current user group (the host stores it first)
    PM_REREADBASEPOINTS = 302,  // livewatch to anchorsites: the server announced changed base points
    PM_GETREPORTDIR = 351,      // to tallybook: w1 = buffer: the reports folder or template path
    PM_GETREPORTFLAG = 352,     // to tallybook: answer = a report option flag
    PM_EXPORTVIEW = 353,        // to gridout: w1 = export job (ExportJob): fill its template; answer 0
    PM_EXSHABLON = 354,         // to gridout: w1 = {0, template path[260], ExportInExel*}: ExShablon
    PM_FLEETSTATDATA = 401,     // pastview to fleetsum: statistics data block
    PM_FLEETSTATPOINTS = 402,   // pastview to fleetsum: array of point records
    PM_REPORTMARSHRUT = 404,    // unitprobe to tallybook: route for a report
    PM_SERVEREVENT = 405,       // livewatch to scriptrun: server notification relayed to the scripts
    PM_ROUTEUPDATED = 422,      // unitprobe to all: a route of the analysis list changed
    PM_FINDBASEPOINTAT = 425,   // to anchorsites: w1 = BasePointRecord with the position at bytes 4..11: the first base point there
    PM_SENDCMDHIST = 500,       // to pastview: w1 = command text for the history connection
    PM_SENDCMDONLINE = 501,     // alertnow to livewatch: w1 = command text, w2 = length
    PM_SENDBLOCKONLINE = 502,   // scriptrun to livewatch: binary block for the online connection
    PM_SENDCMDWAIT = 503,       // to pastview: w1 = data, w2 = length, name, w13 = number, w14 low byte = block type; answer 1
    PM_SENDMASCMD = 504,        // to pastview: w1 = request block, w2 = length: sent to the server for the caller
    PM_SENDCMDSERVER = 505,     // to fetchpool: w1 = buffer with the command (capacity + 1 bytes), w2 = reply capacity, w14 low byte = block type or 0 (text), w16 = optional int* reply length; answer 1 with the reply copied back
    PM_FETCHDEVDATA = 506,      // pastview to fetchpool: w1 = OndrelDev, w2 = 7576: fill the record from the server
    PM_ONLINEREQUEST = 508,     // to livewatch: request handled by the online plug-in
    PM_FLEETSTATREPLY = 509,    // livewatch, pastview to fleetsum: server reply block
    PM_ADDEVENTBLOCK = 510,     // livewatch to alertnow: w1 = block of events, w2 = length
    PM_EXPORTTABLE = 550,       // to gridout: w1 = KListView*, w2 = database path; 0 (not written here)
    PM_EXPORTLIST = 551,        // to gridout: w1 = KListView*, w2 = dBASE path; 0 (not written here)
    PM_EXPORTCELLS = 555,       // to gridout: w1 = ExportCellsBlock*, w2 = dBASE path (PluginMsgSetWord2Pointer), w14 low byte 1 machine
                                //   hours, else trips; answers the records written, 0 when none or no file
    PM_SELECTONLINEDEV = 571,   // to livewatch: select a device in the online list
    PM_CARDOBJREPLY = 600,      // pastview to dossier: server reply for the object cards
    PM_GETEPROM = 601,          // to pastview, fetchpool: w1 = buffer, w2 = 7576, name, w13 = device id, w14 low byte 1 = wait
    PM_EPROMDATA = 602,         // pastview to scriptrun: device memory image arrived
    PM_GETDEVRECORD = 650,      // fleetsum to pastview: device record query
    PM_FLAGSCHANGED = 700,      // pennant to livewatch: flag settings changed
    PM_SHOWONLINEDEV = 702,     // alertnow to livewatch: show a device in the online list
    PM_SETCURDEVHIST = 706,     // to pastview: current device for that plug-in
    PM_SETCURDEVEVENTS = 707,   // to alertlog: current device for that plug-in
    PM_SETCURDEVONLINE = 708,   // to livewatch: current device for that plug-in
    PM_ADDONLINEDEV = 712,      // mockunit to livewatch: virtual devices into the online list
    PM_GETHISTORYUSER = 713,    // scriptrun to pastview: script built-in
    PM_SETHISTORYUSER = 714,    // scriptrun to pastview: script built-in
    PM_DELHISTORYUSER = 715,    // scriptrun to pastview: script built-in
    PM_SCRIPTDATA = 721,        // pastview to scriptrun: server data relayed to the scripts
    PM_VIRTDEVCMD = 750,        // to mockunit: command for the virtual devices
    PM_HISTORYQUERY = 755,      // scriptrun to pastview: history query
    PM_NOTANKERDATA = 765,      // to fuelcarts: no tanker data in the period
    PM_NOSHEETS = 766,          // to fuelcarts: no refuelling sheets in the period
    PM_GETTANKERPARAM = 820,    // fuelcarts to equipreg: tanker parameters
    PM_MACHINERYREPLY = 825,    // pastview to equipreg: machinery register reply
    PM_MACHINERYCHANGED = 826,  // equipreg to all: machinery register changed
    PM_GETMACHINERY = 827,      // to equipreg: machinery register query
    PM_GETMACHINERYPARAM = 828, // to equipreg: machinery register query
    PM_GETMACHINERYLIST = 829,  // to equipreg: machinery register query
    PM_GETMOUNTINGS = 830,      // to equipreg: machinery register query
    PM_SHEETREPLY = 840,        // to the sheet dictionary: server reply
    PM_CONSIGREPLY = 841,       // to the consignment dictionary: server reply
    PM_DICREPLY = 845,          // to the dictionaries: server reply; first byte 0 = result of a change, 1 = list data
    PM_GETZONES = 846,          // to areabook: dictionary query
    PM_PEOPLEREPLY = 850,       // to crewbook: server reply
    PM_GETPEOPLE = 851,         // to crewbook: dictionary query
    PM_WORKACTREPLY = 852,      // to jobdeeds: server reply
    PM_SETDEVTABLE = 2000,      // pastview, fetchpool to pastview: w1 = device table
    PM_WARNINGSREPLY = 10000,   // livewatch to cautions: server reply block for the warnings
    PM_HISTORYBLOCK = 11000,    // pastview to all: history data block; no receiver
    // The names the reference books know two of the messages above by.
    PM_SERVERVERSION = PM_SETFILTER,          // livewatch to all: w1 = the server's four version numbers, w2 = 16
    PM_GETMACHINERYTYPE = PM_GETMOUNTINGS,    // to equipreg: w13 = type code, w1 = text buffer, w2 = its size
};

// ---------------------------------------------------------------------------------------------
// Records that cross module boundaries.

// The server parameter block (message 40 and the host's settings). Plain texts, zero-terminated.
typedef struct PluginServerParam {
    INT32 reserved;          // 0
    INT32 port;              // 4
    char adr[80];            // 8: server address
    char user[20];           // 88: user name
    char pass[20];           // 108: password, plain in memory
    char adrs[10][80];       // 128: address history
    INT16 ports[10];         // 928: port history
    char users[10][20];      // 948: user name history
    char passs[10][20];      // 1148: password history
    INT32 msgnoconnect;      // 1348: only the low byte is saved
} PluginServerParam;

// The time-zone record handed to the plug-ins is the platform's own.
typedef TIME_ZONE_INFORMATION PluginTimeZone;

// Word 1 of PM_SETCLICKMAP: the mouse event of a map window (15 words).
typedef struct PluginMouseRecord {
    UINT_PTR hwnd;        // 0: map window
    INT32 kind;           // 1: window kind (1 analysis map, 3 tracking map)
    INT32 mouseMsg;       // 2: WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_MOUSEHOVER
    INT32 mouseFlags;     // 3: wParam of the mouse message
    INT32 width;          // 4: drawing width
    INT32 height;         // 5: drawing height
    float view[4];        // 6..9: geographic coordinates of two opposite corners of the view
    INT32 x;              // 10: pointer x
    INT32 y;              // 11: pointer y
    float lat;            // 12: geographic coordinates of the pointer
    float lon;            // 13
    UINT_PTR hdc;         // 14: drawing's device context
} PluginMouseRecord;

// The mouse record of a PM_SETCLICKMAP message, the one reading of it: null when word 1 is empty
// or word 2 names fewer bytes than the record (0 in word 2: the sender gave no length).
static __inline const PluginMouseRecord* PluginMsgMouseRecord(const PluginMsg* m)
{
    if (!m || !m->data || (m->len && m->len < sizeof(PluginMouseRecord)))
        return 0;
    return (const PluginMouseRecord*)m->data;
}

// Word 1 of PM_SETPROGRESS: a "data" block under way (12 bytes).
typedef struct PluginProgress {
    INT32 total;          // 0: the block's size
    INT32 done;           // 4: bytes received so far
    UINT16 kind;          // 8: the block's type byte
    UINT16 unused;        // 10
} PluginProgress;

// Word 1 of PM_ROUTEADDED (six words in the 32-bit build).
typedef struct PluginRouteAdded {
    UINT_PTR image;       // 0: route serialised in the track file format
    INT32 length;         // 4
    BYTE approx;          // 8: approximate sensor values
    INT32 minStop;        // 12: minimum stop time in seconds
    BYTE correct;         // 16: correct coordinates
    UINT_PTR device;      // 20: OndrelDev* or null
} PluginRouteAdded;

// Word 1 of PM_ROUTESELECT (six words in the 32-bit build).
typedef struct PluginRouteSelect {
    UINT_PTR route;       // 0: the route (AdvMarshrut of the sender's module)
    UINT32 zero1;         // 4
    UINT32 moment1;       // 8: the graph cursor's moment (packed time)
    UINT32 zero2;         // 12
    UINT32 moment2;       // 16: the second moment word (the cursor's sample index)
    UINT32 zero3;         // 20
} PluginRouteSelect;

// Word 1 of PM_SETROUTEACTIVE (six words in the 32-bit build).
typedef struct PluginRouteActive {
    UINT_PTR value;       // 0: the value of the request (a stop record of the route, or 0)
    UINT32 zero1;         // 4
    UINT_PTR route;       // 8: the route
    UINT32 zero2[3];      // 12
} PluginRouteActive;

// The device record, 7,576 bytes in the 32-bit build, packed, as the history plug-in keeps it.
// Its five owned blocks are real pointers, so the 64-bit build's record is longer: code always
// uses ONDRELDEV_SIZE (never the number) for the size word and for word 2.
#define ONDRELDEV_SIZE ((int)sizeof(OndrelDev))
#define ONDRELDEV_FIXEDPOS 0x10  // flags: stationary object with a fixed position

#pragma pack(push, 1)
typedef struct OndrelDev {
    INT32 size;                 // 0: 7576; a requester stores it before asking for a record
    INT32 id;                   // 4: device id
    UINT32 number;              // 8: device number; above 999999 a virtual device
    char name[60];              // 12
    char username[50];          // 72: the operator's name for the device
    UINT32 set122;              // 122: carried (four analog coefficient bytes, sensors 9 to 12)
    BYTE unused126[2];          // 126
    void* myear;                // 128: owned year table (MAX_MSQYEAR entries of MSQYEAR_SIZE), or null
    char inputs[12][25];        // 132: input names; 1 to 8 digital, 9 to 12 analogue
    BYTE set432[12];            // 432: carried (sensor kind bytes)
    UINT32 set444;              // 444: carried (analog combination bytes)
    BYTE unused448[60];         // 448
    float fixX;                 // 508: fixed position (flag 0x10)
    float fixY;                 // 512
    BYTE unused516[36];         // 516
    INT32 fromList;             // 552: 1 for every record built from the device list
    BYTE unused556[8];          // 556
    INT32 basePoint;            // 564: base point of a stationary object, 0 = none
    BYTE flags;                 // 568: ONDRELDEV_FIXEDPOS
    BYTE unused569[3];          // 569
    UINT32 inputsOn;            // 572: bit i = input i+1 fitted
    UINT32 set576[3];           // 576: carried
    BYTE inputEvents[3280];     // 588: sensor event block for the 12 inputs
    char note[256];             // 3868
    UINT32 linkFlags;           // 4124: bit 0 = link control on
    UINT32 inputsMask2;         // 4128: carried
    BYTE* dmemtune;             // 4132: owned block of lendmemtune bytes (+1 spare), or null
    UINT16 lendmemtune;         // 4136
    BYTE unused4138[2];         // 4138
    BYTE* eprom;                // 4140: owned device memory image of leneprom bytes, or null
    UINT16 leneprom;            // 4144
    BYTE unused4146[2];         // 4146
    BYTE* dmemtune_key;         // 4148: owned key block, or null
    UINT16 lendmemtune_key;     // 4152
    BYTE unused4154[2];         // 4154
    BYTE* dmemtune_namekey;     // 4156: owned key-name block, or null
    UINT16 lendmemtune_namekey; // 4160
    BYTE serviceEvents[3280];   // 4162: sensor event block for the device's own events
    BYTE unused7442[2];         // 7442
    UINT32 serviceOn;           // 7444: carried
    UINT32 set7448[8];          // 7448: carried (fuel approximation parameters)
    BYTE vip;                   // 7480: bit 0 = VIP ownership
    BYTE unused7481[3];         // 7481
    INT32 machineryId;          // 7484: filled in by the online plug-in
    char machinery[24];         // 7488: machinery link text
    UINT32 value7512;           // 7512: carried
    UINT32 set7516;             // 7516: carried (fuel meter resolution)
    BYTE correctInput;          // 7520: coordinate correction by input 1..7, 0 = off
    BYTE unused7521;            // 7521
    UINT16 correctSpeed;        // 7522
    UINT16 linkPeriod;          // 7524: link control period in seconds
    char duress[24];            // 7526: duress disarm text
    UINT16 correctAccel;        // 7550: hundredths
    UINT16 speedPermitted;      // 7552
    BYTE workTime;              // 7554: bit 0 = working time on
    BYTE unused7555;            // 7555
    UINT32 set7556;             // 7556: carried (working hours)
    UINT16 set7560[8];          // 7560: carried (fuel norms)
} OndrelDev;
#pragma pack(pop)

#define MSQYEAR_SIZE 4468
#define MAX_MSQYEAR 10
#define MSQYEAR_MONTH 372   // one month's day block: byte 0 is 1 when the server has data for it

// One entry of a device's year table (myear of OndrelDev points to MAX_MSQYEAR of them).
typedef struct MSQYear {
    INT32 year;                      // year - 2000; 0 = unused entry
    BYTE months[12][MSQYEAR_MONTH];  // January first
} MSQYear;

#ifdef __cplusplus
static_assert(sizeof(PluginServerParam) == 1352, "server parameter block");
static_assert(offsetof(PluginServerParam, port) == 4, "port");
static_assert(offsetof(PluginServerParam, adr) == 8, "address");
static_assert(offsetof(PluginServerParam, user) == 88, "user");
static_assert(offsetof(PluginServerParam, pass) == 108, "password");
static_assert(offsetof(PluginServerParam, ports) == 928, "port history");
static_assert(offsetof(PluginServerParam, users) == 948, "user history");
static_assert(offsetof(PluginServerParam, passs) == 1148, "password history");
static_assert(offsetof(PluginServerParam, msgnoconnect) == 1348, "no-connection message");
static_assert(sizeof(PluginTimeZone) == 172, "time-zone record");
static_assert(sizeof(MSQYear) == MSQYEAR_SIZE, "year table entry");
static_assert(sizeof(PluginProgress) == 12, "progress record");
static_assert(offsetof(PluginProgress, kind) == 8, "progress kind");
static_assert(offsetof(MSQYear, months) == 4, "month blocks");
static_assert(offsetof(OndrelDev, name) == 12, "name");
static_assert(offsetof(OndrelDev, username) == 72, "user name");
static_assert(offsetof(OndrelDev, set122) == 122, "unaligned setting");
static_assert(offsetof(OndrelDev, myear) == 128, "year table");
#ifndef _WIN64
static_assert(sizeof(OndrelDev) == 7576, "device record");
static_assert(offsetof(OndrelDev, inputs) == 132, "input names");
static_assert(offsetof(OndrelDev, set432) == 432, "settings 432");
static_assert(offsetof(OndrelDev, set444) == 444, "setting 444");
static_assert(offsetof(OndrelDev, fixX) == 508, "fixed position");
static_assert(offsetof(OndrelDev, fromList) == 552, "from list");
static_assert(offsetof(OndrelDev, basePoint) == 564, "base point");
static_assert(offsetof(OndrelDev, flags) == 568, "flags");
static_assert(offsetof(OndrelDev, inputsOn) == 572, "inputs on");
static_assert(offsetof(OndrelDev, inputEvents) == 588, "input events");
static_assert(offsetof(OndrelDev, note) == 3868, "note");
static_assert(offsetof(OndrelDev, linkFlags) == 4124, "link flags");
static_assert(offsetof(OndrelDev, dmemtune) == 4132, "memtune block");
static_assert(offsetof(OndrelDev, eprom) == 4140, "memory image");
static_assert(offsetof(OndrelDev, dmemtune_key) == 4148, "key block");
static_assert(offsetof(OndrelDev, dmemtune_namekey) == 4156, "key-name block");
static_assert(offsetof(OndrelDev, serviceEvents) == 4162, "service events");
static_assert(offsetof(OndrelDev, serviceOn) == 7444, "service on");
static_assert(offsetof(OndrelDev, set7448) == 7448, "settings 7448");
static_assert(offsetof(OndrelDev, vip) == 7480, "vip");
static_assert(offsetof(OndrelDev, machineryId) == 7484, "machinery id");
static_assert(offsetof(OndrelDev, machinery) == 7488, "machinery text");
static_assert(offsetof(OndrelDev, value7512) == 7512, "value 7512");
static_assert(offsetof(OndrelDev, correctInput) == 7520, "correction input");
static_assert(offsetof(OndrelDev, linkPeriod) == 7524, "link period");
static_assert(offsetof(OndrelDev, duress) == 7526, "duress");
static_assert(offsetof(OndrelDev, correctAccel) == 7550, "acceleration");
static_assert(offsetof(OndrelDev, workTime) == 7554, "working time");
static_assert(offsetof(OndrelDev, set7556) == 7556, "working hours");
static_assert(offsetof(OndrelDev, set7560) == 7560, "fuel norms");
static_assert(sizeof(PluginMouseRecord) == 60, "mouse record");
static_assert(offsetof(PluginMouseRecord, lat) == 48, "pointer coordinates");
static_assert(offsetof(PluginMouseRecord, hdc) == 56, "drawing context");
static_assert(sizeof(PluginRouteAdded) == 24, "route-added record");
static_assert(sizeof(PluginRouteSelect) == 24, "route-select record");
static_assert(offsetof(PluginRouteSelect, moment2) == 16, "second moment");
static_assert(sizeof(PluginRouteActive) == 24, "route-active record");
static_assert(offsetof(PluginRouteActive, route) == 8, "active route");
static_assert(offsetof(PluginRouteAdded, minStop) == 12, "minimum stop");
static_assert(offsetof(PluginRouteAdded, device) == 20, "device record");
#endif
#endif

// ---------------------------------------------------------------------------------------------
// Entry points a plug-in may export (looked up by these names at each use).

#define PLUGIN_PROC_NAME "PluginProc"

// The one generic entry point. Must be reentrant: while handling a message a plug-in may send
// messages that come back to it.
typedef int (TOLVA_CALL *PFN_PluginProc)(PluginMsg msg, void* trailing);

typedef int (TOLVA_CALL *PFN_PGetCountLoad)(void);                 // once after loading; instances to register (missing: 1)
typedef void (TOLVA_CALL *PFN_PSetIdPlug)(int id);                  // once per instance, right after it is registered
typedef void (TOLVA_CALL *PFN_PSetHwndMain)(HWND main);             // once per instance after all were loaded; fallback PM_SETHWNDMAIN
typedef void (TOLVA_CALL *PFN_PSetPreExit)(void);                   // at exit, just before the library is freed
typedef void (TOLVA_CALL *PFN_PGetNameWin)(char* caption256);       // caption of the plug-in's window, empty = none; fallback PM_GETNAMEWIN
typedef HWND (TOLVA_CALL *PFN_PGetWin)(void);                       // creates the plug-in's window (child of the main window); fallback PM_GETWIN
typedef void (TOLVA_CALL *PFN_PSetParamServerNet)(const char* address, int port, const char* password,
                                                  const char* user); // on the hand-over thread; fallback PM_SETPARAMSERVERNET
typedef void (TOLVA_CALL *PFN_PSetGrinwich)(TIME_ZONE_INFORMATION tz); // all; fallback PM_SETGRINWICH
typedef void (TOLVA_CALL *PFN_PSetChangeBase)(const char* address, int port, const char* password,
                                              const char* user);     // all, after start-up and on menu command 268
typedef void (TOLVA_CALL *PFN_PSetBase)(char* records, int count);  // all, device records read anew; fallback PM_SETBASE
typedef void (TOLVA_CALL *PFN_PSetAddInOpt)(void* pageTree);        // all, while the settings dialog is assembled
typedef int (TOLVA_CALL *PFN_PSetClickMap)(int kind, int mouseMsg, int mouseFlags, float lat,
                                           float lon);              // load order until non-zero (= consumed)
typedef void (TOLVA_CALL *PFN_PPreDrawMap)(int kind, HDC hdc, int width, int height, float x1,
                                           float y1, float x2, float y2); // all, over a drawn map
typedef int (TOLVA_CALL *PFN_PPreDrawMapPlay)(int kind, HDC hdc, int width, int height, float x1,
                                              float y1, float x2, float y2); // all, each replay tick; non-zero = drew
typedef void (TOLVA_CALL *PFN_PSetAdvMarshrut)(void* route);        // all, a route's statistics arrived
typedef void (TOLVA_CALL *PFN_PSetMakeStat)(void** routes, int count); // all, statistics windows opened
typedef void (TOLVA_CALL *PFN_PSetDelMar)(void* route);             // all, once per route being deleted
typedef void (TOLVA_CALL *PFN_PGetInfoPoint)(void* info);           // all, information about a map point
typedef int (TOLVA_CALL *PFN_PGetCountOndrelDev)(void);             // first; number of device records
typedef int (TOLVA_CALL *PFN_PGetAllOndrelDev)(char* records, int capacity); // first; records written
typedef OndrelDev* (TOLVA_CALL *PFN_PGetOndrelDevice)(const char* name, int number); // first; the plug-in's record or null
typedef int (TOLVA_CALL *PFN_PGetReadDopInfoOndrelDev)(OndrelDev* rec);  // first; 0 = nothing read
typedef int (TOLVA_CALL *PFN_PSetWriteDopInfoOndrelDev)(OndrelDev* rec); // first; 0 = unknown device
typedef int (TOLVA_CALL *PFN_PStartReadPointsTimes)(int device, SYSTEMTIME start, SYSTEMTIME end); // until non-zero
typedef int (TOLVA_CALL *PFN_PSetRepearFuel)(const char* name, int number, BYTE series, SYSTEMTIME first,
                                             SYSTEMTIME last, BYTE mark); // all; result unused
typedef BYTE (TOLVA_CALL *PFN_PGetRepearFuel)(const char* name, int number, BYTE series, SYSTEMTIME first,
                                              SYSTEMTIME last);     // first; 254, 255 = no correction
typedef int (TOLVA_CALL *PFN_PGetCardObject)(const char* name, int number);   // first
typedef int (TOLVA_CALL *PFN_PWriteCardObject)(void* record, int length);     // first
typedef int (TOLVA_CALL *PFN_PSetCardObject)(const char* name, int number, void* body,
                                             unsigned length);      // all

// The fuel-reading correction record handed to PSetRepearFuel/PGetRepearFuel through the host.
#define REPEARFUEL_NUMBER 28   // UINT32 device number
#define REPEARFUEL_FIRST 32    // SYSTEMTIME
#define REPEARFUEL_LAST 48     // SYSTEMTIME
#define REPEARFUEL_MARK 64     // BYTE, the answer of a read
#define REPEARFUEL_SERIES 65   // BYTE
#define REPEARFUEL_ROUTE 68    // pointer to the route the record concerns

// ---------------------------------------------------------------------------------------------
// The host's exported callbacks, bound by name in the main program's module.

typedef int (TOLVA_CALL *PFN_XSendPluginsMessage)(PluginMsg msg, void* trailing);  // host, then plug-ins until non-zero; that answer
typedef int (TOLVA_CALL *PFN_XPostPluginsMessage)(PluginMsg msg, void* trailing);  // queued for the plug-ins; 1, 0 without main window
typedef int (TOLVA_CALL *PFN_XWriteCardObject)(void* record, int length);           // 1 when a plug-in took it
typedef int (TOLVA_CALL *PFN_XSetCardObject)(const char* name, int number, void* body, unsigned length); // how many were called
typedef int (TOLVA_CALL *PFN_XGetCardObject)(const char* name, int number);         // 1 when a plug-in took it
typedef int (TOLVA_CALL *PFN_XFindAdress)(char* text, float lat, float lon);        // appends the address; 1 or 0
typedef int (TOLVA_CALL *PFN_XInitBase)(void);                                      // the host rebuilds its device table
typedef int (TOLVA_CALL *PFN_XCenterMaps)(float lat, float lon);                    // broadcast answer of PM_CENTERMAPS
typedef float (TOLVA_CALL *PFN_XDistance)(float lat1, float lon1, float lat2, float lon2); // kilometres
typedef void (TOLVA_CALL *PFN_XRedrawAllWndMap)(void);                              // at most one redraw a second
typedef BOOL (TOLVA_CALL *PFN_XFindGetKoor)(char** texts, float* lats, float* lons, int max,
                                            const char* query, unsigned short house,
                                            const char* suffix);                    // true when a result was stored
typedef BOOL (TOLVA_CALL *PFN_XGeoInScreen)(POINT* out, float lat, float lon);      // false outside the map
typedef BOOL (TOLVA_CALL *PFN_XScreenInGeo)(float* lat, float* lon, int x, int y);
typedef BOOL (TOLVA_CALL *PFN_XStartReadPointsTimes)(int device, SYSTEMTIME start, SYSTEMTIME end);
typedef int (TOLVA_CALL *PFN_GSetRepearFuel)(void* record);                         // message result
typedef BYTE (TOLVA_CALL *PFN_GGetRepearFuel)(void* record);                        // the correction byte
typedef int (TOLVA_CALL *PFN_XAddMarshrut)(const char* image, int length);          // load result or -1

#ifdef __cplusplus
// What a plug-in keeps of the host: the callbacks bound by name in the main program's module
// (the module that owns the main window), as a plug-in does in PSetHwndMain or on
// PM_SETSENDPROC. Unbound callbacks stay null and the wrappers then answer 0.
struct PluginHostCallbacks {
    PFN_XSendPluginsMessage XSendPluginsMessage;
    PFN_XPostPluginsMessage XPostPluginsMessage;
    PFN_XWriteCardObject XWriteCardObject;
    PFN_XSetCardObject XSetCardObject;
    PFN_XGetCardObject XGetCardObject;
    PFN_XFindAdress XFindAdress;
    PFN_XInitBase XInitBase;
    PFN_XCenterMaps XCenterMaps;
    PFN_XDistance XDistance;
    PFN_XRedrawAllWndMap XRedrawAllWndMap;
    PFN_XFindGetKoor XFindGetKoor;
    PFN_XGeoInScreen XGeoInScreen;
    PFN_XScreenInGeo XScreenInGeo;
    PFN_XStartReadPointsTimes XStartReadPointsTimes;
    PFN_GSetRepearFuel GSetRepearFuel;
    PFN_GGetRepearFuel GGetRepearFuel;
    PFN_XAddMarshrut XAddMarshrut;

    // Binds every callback; answers how many were found.
    int Bind(HWND main)
    {
        ZeroMemory(this, sizeof *this);
        HMODULE host = main ? (HMODULE)GetWindowLongPtrA(main, GWLP_HINSTANCE) : 0;
        if (!host)
            host = GetModuleHandleA(0);
        int n = 0;
#define TOLVA_BIND_(name) n += BindOne(host, name, #name)
        TOLVA_BIND_(XSendPluginsMessage);
        TOLVA_BIND_(XPostPluginsMessage);
        TOLVA_BIND_(XWriteCardObject);
        TOLVA_BIND_(XSetCardObject);
        TOLVA_BIND_(XGetCardObject);
        TOLVA_BIND_(XFindAdress);
        TOLVA_BIND_(XInitBase);
        TOLVA_BIND_(XCenterMaps);
        TOLVA_BIND_(XDistance);
        TOLVA_BIND_(XRedrawAllWndMap);
        TOLVA_BIND_(XFindGetKoor);
        TOLVA_BIND_(XGeoInScreen);
        TOLVA_BIND_(XScreenInGeo);
        TOLVA_BIND_(XStartReadPointsTimes);
        TOLVA_BIND_(GSetRepearFuel);
        TOLVA_BIND_(GGetRepearFuel);
        TOLVA_BIND_(XAddMarshrut);
#undef TOLVA_BIND_
        return n;
    }
    template <class T>
    static int BindOne(HMODULE host, T& fn, const char* name)
    {
        fn = reinterpret_cast<T>(GetProcAddress(host, name));
        return fn != 0;
    }
    int Send(const PluginMsg& msg, void* trailing = 0) const
    {
        return XSendPluginsMessage ? XSendPluginsMessage(msg, trailing) : 0;
    }
    int Post(const PluginMsg& msg, void* trailing = 0) const
    {
        return XPostPluginsMessage ? XPostPluginsMessage(msg, trailing) : 0;
    }
};

// The page registry of the settings dialog that PSetAddInOpt and PM_SETADDINOPT hand over. A
// plug-in adds its pages (modeless child dialogs it made, hidden) while the dialog is being
// assembled: group = the top-level item to place the page under (null or empty: top level),
// title = the item's text (null adds nothing), page = the page dialog (null: a group item
// without a page), data = handed to the page with message 3725 each time its item is selected.
// Texts are cut to 49 characters. AddPage is the first slot of the table; nothing may come
// before it (no virtual destructor either).
class Interface {
public:
    virtual void AddPage(const char* group, const char* title, HWND page, void* data)
    {
        (void)group;
        (void)title;
        (void)page;
        (void)data;
    }
};

// The zeroed record every sender starts from.
inline PluginMsg MakePluginMsg(UINT32 id, UINT_PTR data = 0, UINT32 len = 0) {
    PluginMsg m;
    ZeroMemory(&m, sizeof m);
    m.msg = id;
    m.data = data;
    m.len = len;
    return m;
}
#endif

// ---------------------------------------------------------------------------------------------
// Window messages the host sends a plug-in's docked window.
#ifndef KWM_GETDOCKPLACE
#define KWM_GETDOCKPLACE 10036  // answer: where the window docks (1 left, 2 centre, 3 right, 4 bottom)
#endif
