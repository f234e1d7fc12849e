/*
 * Looks up the main program's exported functions by name, keeps their addresses in one shared
 * record and forwards calls through it. Binding has to come first: until then, and after
 * UnbindHostCalls, each call-through gives its fixed fallback or does nothing.
 * BindHostCallsFromProgram only finds the module and leaves the lookup to BindHostCalls. The
 * fallbacks differ between functions, so check the one in question before reading a result as
 * success or failure.
 */
#include "HostCalls.h"

#include <string.h>

namespace {

// Written by the binder only; a torn read cannot happen on a pointer-sized aligned word.
PluginHostCallbacks g_calls;

template <class T>
void BindOne(HMODULE module, T& fn, const char* name, bool wanted, int* found)
{
    // A callback outside the mask is set to null without a lookup and is not counted, so the total
    // can be compared with the number of bits asked for.
    fn = wanted && module ? reinterpret_cast<T>(GetProcAddress(module, name)) : 0;
    if (fn)
        ++*found;
}

}  // namespace

int BindHostCalls(HMODULE module, HWND main, unsigned mask)
{
    // An explicit module wins over the window; the window's instance handle is used only when no
    // module was given.
    if (!module && main)
        module = (HMODULE)GetWindowLongPtrA(main, GWLP_HINSTANCE);
    if (!module)
        module = GetModuleHandleA(0);
    PluginHostCallbacks c;
    memset(&c, 0, sizeof c);
    int n = 0;
    BindOne(module, c.XSendPluginsMessage, "XSendPluginsMessage", mask & HOSTCALL_SEND, &n);
    BindOne(module, c.XPostPluginsMessage, "XPostPluginsMessage", mask & HOSTCALL_POST, &n);
    BindOne(module, c.XStartReadPointsTimes, "XStartReadPointsTimes", mask & HOSTCALL_READPOINTS, &n);
    BindOne(module, c.GSetRepearFuel, "GSetRepearFuel", mask & HOSTCALL_SETREPEARFUEL, &n);
    BindOne(module, c.GGetRepearFuel, "GGetRepearFuel", mask & HOSTCALL_GETREPEARFUEL, &n);
    BindOne(module, c.XFindAdress, "XFindAdress", mask & HOSTCALL_FINDADRESS, &n);
    BindOne(module, c.XRedrawAllWndMap, "XRedrawAllWndMap", mask & HOSTCALL_REDRAW, &n);
    BindOne(module, c.XCenterMaps, "XCenterMaps", mask & HOSTCALL_CENTER, &n);
    BindOne(module, c.XScreenInGeo, "XScreenInGeo", mask & HOSTCALL_SCREENINGEO, &n);
    BindOne(module, c.XGeoInScreen, "XGeoInScreen", mask & HOSTCALL_GEOINSCREEN, &n);
    BindOne(module, c.XDistance, "XDistance", mask & HOSTCALL_DISTANCE, &n);
    BindOne(module, c.XSetCardObject, "XSetCardObject", mask & HOSTCALL_SETCARD, &n);
    BindOne(module, c.XGetCardObject, "XGetCardObject", mask & HOSTCALL_GETCARD, &n);
    BindOne(module, c.XWriteCardObject, "XWriteCardObject", mask & HOSTCALL_WRITECARD, &n);
    BindOne(module, c.XInitBase, "XInitBase", mask & HOSTCALL_INITBASE, &n);
    BindOne(module, c.XAddMarshrut, "XAddMarshrut", mask & HOSTCALL_ADDMARSHRUT, &n);
    // The record is built apart and replaces the old one whole, so a second bind with a smaller
    // mask also drops the earlier pointers. A mask of HOSTCALL_SEND | HOSTCALL_REDRAW leaves at
    // most two set.
    g_calls = c;
    return n;
}

int BindHostCallsFromProgram(const char* programFile, unsigned mask)
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(0, path, sizeof path);
    char* slash = n && n < sizeof path ? strrchr(path, '\\') : 0;
    HMODULE program = 0;
    // Only a bare file name is accepted, and folder plus name must stay below MAX_PATH to leave
    // room for the zero: after a 7-character folder, the name may have 252 characters.
    if (slash && programFile && !strpbrk(programFile, "\\/:") &&
        (size_t)(slash + 1 - path) + strlen(programFile) < sizeof path) {
        strcpy(slash + 1, programFile);
        // Only the running program itself: a file of that name elsewhere is never loaded.
        program = GetModuleHandleA(path);
        // The handle from GetModuleHandleA carries no reference of its own; LoadLibraryA adds one
        // that holds the module during the lookup and is matched by FreeLibrary below.
        if (program)
            program = LoadLibraryA(path);
    }
    // With no program found, the mask of 0 matters: BindHostCalls would otherwise fall back to the
    // process's main module. This way it clears every pointer and answers 0.
    int found = BindHostCalls(program, 0, program ? mask : 0);
    if (program)
        FreeLibrary(program);
    return found;
}

void UnbindHostCalls() { memset(&g_calls, 0, sizeof g_calls); }

PluginHostCallbacks BoundHostCalls() { return g_calls; }

int SendPluginsMessage(PluginMsg msg, void* trailing)
{
    // The pointer is read once into a local, so the test and the call use the same address even if
    // the record changes in between. The other call-throughs do the same.
    PFN_XSendPluginsMessage f = g_calls.XSendPluginsMessage;
    return f ? f(msg, trailing) : 0;
}

int PostPluginsMessage(PluginMsg msg, void* trailing)
{
    PFN_XPostPluginsMessage f = g_calls.XPostPluginsMessage;
    return f ? f(msg, trailing) : 0;
}

int AskServer(void* buffer, UINT32 capacity, BYTE blockType, int* replyLength)
{
    PluginMsg msg = MakePluginMsg(PM_SENDCMDSERVER, (UINT_PTR)buffer, capacity);
    msg.flags = blockType;
    // The address of the caller's variable travels as an integer, so it must stay valid until the
    // call returns. With nothing bound, it is not written.
    msg.spare = (UINT_PTR)replyLength;
    return SendPluginsMessage(msg);
}

bool StartReadPointsTimes(int device, SYSTEMTIME start, SYSTEMTIME end)
{
    PFN_XStartReadPointsTimes f = g_calls.XStartReadPointsTimes;
    return f ? f(device, start, end) != FALSE : false;
}

void SetRepearFuel(void* record)
{
    PFN_GSetRepearFuel f = g_calls.GSetRepearFuel;
    if (f)
        f(record);
}

int GetRepearFuel(void* record)
{
    PFN_GGetRepearFuel f = g_calls.GGetRepearFuel;
    // Unbound answers 1 here, so a 0 can only have come from the callback.
    return f ? f(record) : 1;
}

int FindAdress(char* text, float lat, float lon)
{
    PFN_XFindAdress f = g_calls.XFindAdress;
    // When unbound, nothing is written to text; a caller that shows it regardless has to fill it
    // beforehand.
    return f ? f(text, lat, lon) : 0;
}

void RedrawAllWndMap()
{
    PFN_XRedrawAllWndMap f = g_calls.XRedrawAllWndMap;
    if (f)
        f();
}

void CenterMaps(float lat, float lon)
{
    PFN_XCenterMaps f = g_calls.XCenterMaps;
    if (f)
        f(lat, lon);
}

bool ScreenInGeo(float* lat, float* lon, int x, int y)
{
    PFN_XScreenInGeo f = g_calls.XScreenInGeo;
    return f ? f(lat, lon, x, y) != FALSE : false;
}

bool GeoInScreen(POINT* out, float lat, float lon)
{
    PFN_XGeoInScreen f = g_calls.XGeoInScreen;
    return f ? f(out, lat, lon) != FALSE : false;
}

float Distance(float lat1, float lon1, float lat2, float lon2)
{
    PFN_XDistance f = g_calls.XDistance;
    // Unbound also reads as distance zero, so zero alone does not prove that two points coincide.
    return f ? f(lat1, lon1, lat2, lon2) : 0.0f;
}

bool SetCardObject(const char* name, int number, void* body, unsigned length)
{
    PFN_XSetCardObject f = g_calls.XSetCardObject;
    if (!f)
        return false;
    // True says only that the call was forwarded, not that the host accepted the data.
    f(name, number, body, length);
    return true;
}

int GetCardObject(const char* name, int number)
{
    PFN_XGetCardObject f = g_calls.XGetCardObject;
    return f ? f(name, number) : 0;
}

int WriteCardObject(void* record, int length)
{
    PFN_XWriteCardObject f = g_calls.XWriteCardObject;
    return f ? f(record, length) : 0;
}

int InitBase()
{
    PFN_XInitBase f = g_calls.XInitBase;
    return f ? f() : 0;
}

int AddMarshrut(const char* image, int length)
{
    PFN_XAddMarshrut f = g_calls.XAddMarshrut;
    // Unbound is -1, so a caller that tests for 0 alone would miss it.
    return f ? f(image, length) : -1;
}
