// The main program's exported callbacks for plug-ins (bound by name in the main program's
// module, see contract/plugin.h), and the coalescing of map redraw requests behind
// XRedrawAllWndMap. Every callback reaches the one main frame through g_MFrame and answers 0
// (false, null) while there is none.
#pragma once

#include <windows.h>

#include "plugin.h"

TOLVA_EXTERN_C __declspec(dllexport) int TOLVA_CALL XSendPluginsMessage(PluginMsg msg, void* trailing);
TOLVA_EXTERN_C __declspec(dllexport) int TOLVA_CALL XPostPluginsMessage(PluginMsg msg, void* trailing);
TOLVA_EXTERN_C __declspec(dllexport) int TOLVA_CALL XWriteCardObject(void* record, int length);
TOLVA_EXTERN_C __declspec(dllexport) int TOLVA_CALL XSetCardObject(const char* name, int number, void* body,
                                                                   unsigned length);
TOLVA_EXTERN_C __declspec(dllexport) int TOLVA_CALL XGetCardObject(const char* name, int number);
TOLVA_EXTERN_C __declspec(dllexport) int TOLVA_CALL XFindAdress(char* text, float lat, float lon);
TOLVA_EXTERN_C __declspec(dllexport) int TOLVA_CALL XInitBase(void);
TOLVA_EXTERN_C __declspec(dllexport) int TOLVA_CALL XCenterMaps(float lat, float lon);
TOLVA_EXTERN_C __declspec(dllexport) float TOLVA_CALL XDistance(float lat1, float lon1, float lat2, float lon2);
TOLVA_EXTERN_C __declspec(dllexport) void TOLVA_CALL XRedrawAllWndMap(void);
TOLVA_EXTERN_C __declspec(dllexport) BOOL TOLVA_CALL XFindGetKoor(char** texts, float* lats, float* lons, int max,
                                                                  const char* query, unsigned short house,
                                                                  const char* suffix);
TOLVA_EXTERN_C __declspec(dllexport) BOOL TOLVA_CALL XGeoInScreen(POINT* out, float lat, float lon);
TOLVA_EXTERN_C __declspec(dllexport) BOOL TOLVA_CALL XScreenInGeo(float* lat, float* lon, int x, int y);
TOLVA_EXTERN_C __declspec(dllexport) BOOL TOLVA_CALL XStartReadPointsTimes(int device, SYSTEMTIME start,
                                                                           SYSTEMTIME end);
TOLVA_EXTERN_C __declspec(dllexport) int TOLVA_CALL GSetRepearFuel(void* record);
TOLVA_EXTERN_C __declspec(dllexport) BYTE TOLVA_CALL GGetRepearFuel(void* record);
TOLVA_EXTERN_C __declspec(dllexport) int TOLVA_CALL XAddMarshrut(const char* image, int length);

// Redraw requests: one redraw thread at a time; it sleeps a second, sends PM_REDRAWMAPS (word 1 =
// -1) through XSendPluginsMessage and takes one request off, until none is left. At most five
// requests are kept. The count and the start of the thread are guarded together, so a request
// made while the thread decides to end starts a new one and is never lost.
void RequestMapRedraw();
// Stops the redraw thread (it ends at its next wake) and waits for it, at most timeoutMs; the
// frame does this before it goes. False when it did not end in time.
bool StopRedrawRequests(DWORD timeoutMs);
// For tests: requests pending, whether a redraw thread runs, how many threads were started,
// and the sleep between redraws (1,000 ms; 0 resets to that).
int PendingMapRedraws();
bool MapRedrawThreadRunning();
int MapRedrawThreadsStarted();
void SetMapRedrawDelay(DWORD ms);
