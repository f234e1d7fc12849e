/*
 * Turns calls from plug-ins into work on the main frame. Depending on the call, the work goes to
 * the frame's plug-in object, to map lookups made under the map lock, or through SendToMain to the
 * main window, whose handler runs on the main thread. The functions check the frame and the
 * pointers they use themselves before starting. Most results are passed straight back, while
 * XAddMarshrut also builds a temporary route object and answers with the loader's code.
 */
#include "callbacks.h"

#include <string.h>

#include "KThread.h"
#include "ReserveMemory.h"
#include "advmarshrut.h"
#include "geocode.h"
#include "geodist.h"
#include "mainfram.h"
#include "redraw.h"
#include "startup.h"

namespace {

// Sends a message to the main window and waits for its answer: directly on the main thread,
// from any other thread with a bound on the wait, so that a main thread that waits for the
// caller cannot hold it for ever.
LRESULT SendToMain(MainFram* frame, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!frame || !frame->m_hWnd)
        return 0;
    // SendMessage on the window's own thread calls the window procedure directly, so no time limit
    // is needed there.
    if (frame->OnMainThread())
        return SendMessageA(frame->m_hWnd, message, wParam, lParam);
    DWORD_PTR result = 0;
    // The bound is 60000 ms, one minute. A timeout gives 0, which a caller cannot tell from a
    // handler that answered 0.
    if (!SendMessageTimeoutA(frame->m_hWnd, message, wParam, lParam, SMTO_NORMAL, 60000, &result))
        return 0;
    return (LRESULT)result;
}

}  // namespace

// ---- The exports ------------------------------------------------------------------------------
// Each one catches what its own code may throw: nothing may unwind into a plug-in.

int TOLVA_CALL XSendPluginsMessage(PluginMsg msg, void* trailing)
{
    // The global is copied once, so the test and the call below use the same pointer.
    MainFram* f = g_MFrame;
    if (!f)
        return 0;
    try {
        return f->PluginProc(msg, trailing);
    } catch (...) {
        return 0;
    }
}

int TOLVA_CALL XPostPluginsMessage(PluginMsg msg, void* trailing)
{
    MainFram* f = g_MFrame;
    if (!f)
        return 0;
    try {
        return f->GetPlugins().PostPluginMessage(msg, trailing);
    } catch (...) {
        return 0;
    }
}

int TOLVA_CALL XWriteCardObject(void* record, int length)
{
    MainFram* f = g_MFrame;
    return f ? f->GetPlugins().WriteCardObject(record, length) : 0;
}

int TOLVA_CALL XSetCardObject(const char* name, int number, void* body, unsigned length)
{
    MainFram* f = g_MFrame;
    return f ? f->GetPlugins().SetCardObject(name, number, body, length) : 0;
}

int TOLVA_CALL XGetCardObject(const char* name, int number)
{
    MainFram* f = g_MFrame;
    return f ? f->GetPlugins().GetCardObject(name, number) : 0;
}

int TOLVA_CALL XFindAdress(char* text, float lat, float lon)
{
    MainFram* f = g_MFrame;
    if (!f || !text)
        return 0;
    try {
        // Held over both the test for a current map and the search, and released by the destructor
        // on return or when something throws.
        SectionLocker lock(f->MapLock());
        if (!f->GetCurMap())
            return 0;
        return FindAddressNear(f->GetMaps(), text, lat, lon) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

int TOLVA_CALL XInitBase(void)
{
    MainFram* f = g_MFrame;
    return f ? (int)SendToMain(f, XM_INITBASE2, 0, 0) : 0;
}

int TOLVA_CALL XCenterMaps(float lat, float lon)
{
    MainFram* f = g_MFrame;
    if (!f)
        return 0;
    try {
        return f->CenterMaps(lat, lon);
    } catch (...) {
        return 0;
    }
}

float TOLVA_CALL XDistance(float lat1, float lon1, float lat2, float lon2)
{
    MainFram* f = g_MFrame;
    if (!f)
        return 0.0f;
    SectionLocker lock(f->MapLock());
    MegaMap* map = f->GetCurMap();
    // The distance is worked out from the four coordinates alone; the map only decides whether
    // there is an answer. A result of 0 can therefore mean equal points or no loaded map.
    if (!map || !map->GetMapLayers(0))
        return 0.0f;
    return GeoDistance(lat1, lon1, lat2, lon2);
}

void TOLVA_CALL XRedrawAllWndMap(void)
{
    if (!g_MFrame)
        return;
    RequestMapRedraw();
}

BOOL TOLVA_CALL XFindGetKoor(char** texts, float* lats, float* lons, int max, const char* query,
                             unsigned short house, const char* suffix)
{
    MainFram* f = g_MFrame;
    // The arrays and the query are required and max must be at least 1; house and suffix go on to
    // the search unchecked.
    if (!f || !texts || !lats || !lons || max <= 0 || !query)
        return FALSE;
    try {
        SectionLocker lock(f->MapLock());
        return FindObjectsByName(f->GetMaps(), texts, lats, lons, max, query, house, suffix) ? TRUE : FALSE;
    } catch (...) {
        return FALSE;
    }
}

BOOL TOLVA_CALL XGeoInScreen(POINT* out, float lat, float lon)
{
    MainFram* f = g_MFrame;
    if (!f || !out)
        return FALSE;
    SectionLocker lock(f->MapLock());
    MegaMap* map = f->GetCurMap();
    // The conversion depends on the current map's view, so the lock is held until it is done.
    return map && map->GeoInScreen(out, lat, lon) ? TRUE : FALSE;
}

BOOL TOLVA_CALL XScreenInGeo(float* lat, float* lon, int x, int y)
{
    MainFram* f = g_MFrame;
    if (!f || !lat || !lon)
        return FALSE;
    SectionLocker lock(f->MapLock());
    MegaMap* map = f->GetCurMap();
    // Converted into locals first, so the caller's two values stay untouched when the conversion
    // fails.
    float la = 0, lo = 0;
    if (!map || !map->ScreenInGeo(&la, &lo, x, y))
        return FALSE;
    *lat = la;
    *lon = lo;
    return TRUE;
}

BOOL TOLVA_CALL XStartReadPointsTimes(int device, SYSTEMTIME start, SYSTEMTIME end)
{
    MainFram* f = g_MFrame;
    if (!f)
        return FALSE;
    // A message has room for two values: the device goes in wParam, and both times share lParam as
    // one array, start in span[0] and end in span[1].
    SYSTEMTIME span[2] = {start, end};
    return SendToMain(f, XM_STARTREADPOINTS, (WPARAM)device, (LPARAM)span) != 0;
}

int TOLVA_CALL GSetRepearFuel(void* record)
{
    MainFram* f = g_MFrame;
    if (!f || !record)
        return 0;
    BYTE* rec = (BYTE*)record;
    // The record is stored before the message goes out, so the handler of WM_SHOWROUTESTAT already
    // finds the new value.
    f->GetPlugins().SetRepearFuel(rec);
    AdvMarshrut* route = nullptr;
    // The route pointer lies at a byte offset inside the raw record; memcpy reads it whatever its
    // alignment.
    memcpy(&route, rec + REPEARFUEL_ROUTE, sizeof route);
    // The message carries an array of routes, here with a single entry, and 1 in lParam.
    AdvMarshrut* routes[1] = {route};
    return (int)SendToMain(f, WM_SHOWROUTESTAT, (WPARAM)routes, 1);
}

BYTE TOLVA_CALL GGetRepearFuel(void* record)
{
    MainFram* f = g_MFrame;
    if (!f || !record)
        return 0;
    return f->GetPlugins().GetRepearFuel((BYTE*)record);
}

int TOLVA_CALL XAddMarshrut(const char* image, int length)
{
    MainFram* f = g_MFrame;
    if (!f)
        return 0;
    AdvMarshrut* route = nullptr;
    try {
        // A throw and a null result end the same way: route is null and the caller gets -1.
        NEW_OBJ(route, AdvMarshrut);
    } catch (...) {
        route = nullptr;
    }
    if (!route)
        return -1;
    // A null image or a length below 1 reaches the loader as length 0. Without this test a length
    // of -5 would turn into 4294967291.
    int result = route->LoadONDFromMas((const DWORD*)image, image && length > 0 ? (DWORD)length : 0, nullptr);
    // Only a route that loaded whole goes on: a damaged image, one without its device's number
    // or one cut short by a lack of memory is not handed to the plug-ins as if it were good.
    if (result == MARSHRUT_LOAD_OK && route->error != MARSHRUT_ERROR_NOMEM && route->GetKolToch() > 0)
        SendToMain(f, XM_ADDMARSHRUT, (WPARAM)route, 0);
    // The route belongs to this function and is deleted whether or not it was sent on, so the main
    // window may use it only while it handles the message. The loader's code is returned even for
    // a route that was held back.
    DEL_OBJ(route);
    return result;
}
