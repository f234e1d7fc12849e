// The main program's exported callbacks for plug-ins (bound by name in the main program's
// module, see contract/plugin.h); XRedrawAllWndMap hands its requests to the redraw thread
// (redraw.h). Every callback reaches the one main frame through g_MFrame and answers 0 (false,
// null) while there is none.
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
