// The plug-in side of the main program's exported callbacks: one binder that looks them up by
// name in the main program's module, and one call-through per callback that forwards to the bound
// address or gives a fixed answer when the callback is missing. Each plug-in binds only the
// callbacks it calls (a mask of HOSTCALL_* bits).
//
// The pointers are written by the binder only. A plug-in binds in PSetHwndMain, before it creates
// windows or threads; a library without PSetHwndMain binds at its own load.
#pragma once

#include <windows.h>

#include "plugin.h"

enum {
    HOSTCALL_SEND = 1u << 0,           // XSendPluginsMessage
    HOSTCALL_POST = 1u << 1,           // XPostPluginsMessage
    HOSTCALL_READPOINTS = 1u << 2,     // XStartReadPointsTimes
    HOSTCALL_SETREPEARFUEL = 1u << 3,  // GSetRepearFuel
    HOSTCALL_GETREPEARFUEL = 1u << 4,  // GGetRepearFuel
    HOSTCALL_FINDADRESS = 1u << 5,     // XFindAdress
    HOSTCALL_REDRAW = 1u << 6,         // XRedrawAllWndMap
    HOSTCALL_CENTER = 1u << 7,         // XCenterMaps
    HOSTCALL_SCREENINGEO = 1u << 8,    // XScreenInGeo
    HOSTCALL_GEOINSCREEN = 1u << 9,    // XGeoInScreen
    HOSTCALL_DISTANCE = 1u << 10,      // XDistance
    HOSTCALL_SETCARD = 1u << 11,       // XSetCardObject
    HOSTCALL_GETCARD = 1u << 12,       // XGetCardObject
    HOSTCALL_WRITECARD = 1u << 13,     // XWriteCardObject
    HOSTCALL_INITBASE = 1u << 14,      // XInitBase
    HOSTCALL_ADDMARSHRUT = 1u << 15,   // XAddMarshrut
    HOSTCALL_ALL = 0xFFFF,
};

// The callbacks each deliverable calls.
#define HOSTCALLS_LIVEWATCH (HOSTCALL_SEND | HOSTCALL_FINDADRESS | HOSTCALL_REDRAW | HOSTCALL_CENTER)
#define HOSTCALLS_PENNANT (HOSTCALL_SEND | HOSTCALL_REDRAW)

// Binds the callbacks of the mask from module (null: the window's instance handle; both null:
// the process's main program module). Every pointer outside the mask becomes null. Answers how
// many were found.
int BindHostCalls(HMODULE module, HWND main, unsigned mask);
// The binding of a library without PSetHwndMain: loads the main program file (by its full path
// in the folder of the process's executable), binds from it and drops the extra reference.
int BindHostCallsFromProgram(const char* programFile, unsigned mask);
// Unbinds everything (tests; a module that unloads keeps nothing either way).
void UnbindHostCalls();
// The bound callbacks as a record, for code that keeps its own copy (the online client).
PluginHostCallbacks BoundHostCalls();

int SendPluginsMessage(PluginMsg msg, void* trailing = 0);
int PostPluginsMessage(PluginMsg msg, void* trailing = 0);
// A request to the data server through the fetch pool, waited for (PM_SENDCMDSERVER): buffer
// holds the command (text, or a block of blockType) in capacity + 1 bytes and takes the reply;
// *replyLength, when given, takes the reply's length (the pool leaves it as it was when it has
// none to tell). Answers what the pool answered: 0 when nobody took the request.
int AskServer(void* buffer, UINT32 capacity, BYTE blockType = 0, int* replyLength = 0);
bool StartReadPointsTimes(int device, SYSTEMTIME start, SYSTEMTIME end);
void SetRepearFuel(void* record);
int GetRepearFuel(void* record);
int FindAdress(char* text, float lat, float lon);
void RedrawAllWndMap();
void CenterMaps(float lat, float lon);
bool ScreenInGeo(float* lat, float* lon, int x, int y);
bool GeoInScreen(POINT* out, float lat, float lon);
float Distance(float lat1, float lon1, float lat2, float lon2);
bool SetCardObject(const char* name, int number, void* body, unsigned length);
int GetCardObject(const char* name, int number);
int WriteCardObject(void* record, int length);
int InitBase();
int AddMarshrut(const char* image, int length);
