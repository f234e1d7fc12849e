// Stand-in of the events plug-in for the online client's tests: the exports the client binds
// by name, each call recorded for the test to read back.
#include <winsock2.h>
#include <windows.h>

#include <string.h>

#include <type_traits>

#include "peers.h"
#include "plugin.h"
#include "alertnow_double.h"

namespace {

// Keeps a log of the calls made to PSetCurEvent and PluginProc in two fixed arrays, which a test
// reads back by index. One critical section guards both appending and copying out, so a reader
// gets a complete entry even while another thread adds one. A full log drops further calls but
// still answers them as before, and DoubleReset starts it anew.
CRITICAL_SECTION g_lock;
DoubleEvent g_events[64];
long g_eventCount = 0;
DoubleMessage g_messages[256];
long g_messageCount = 0;
int g_answer = 1;

// The constructor of g_init runs while the DLL loads, so the lock is ready before a caller can
// reach an export.
struct Init {
    Init() { InitializeCriticalSection(&g_lock); }
} g_init;

// Null becomes an empty string. strncpy leaves no terminator when the text fills the buffer, hence
// the last byte set by hand: a 64-byte name keeps 63 characters.
void Copy(char* out, size_t size, const char* text)
{
    out[0] = 0;
    if (text) {
        strncpy(out, text, size - 1);
        out[size - 1] = 0;
    }
}

}  // namespace

extern "C" __declspec(dllexport) int __cdecl PSetCurEvent(UINT32 time, const char* name, int number,
                                                          const char* text1, int value1, BYTE show,
                                                          const char* text2, LastTo* record, int value2,
                                                          BYTE kind, CurEventExt* ext)
{
    EnterCriticalSection(&g_lock);
    int answer = g_answer;
    if (g_eventCount < 64) {
        DoubleEvent& e = g_events[g_eventCount++];
        // DoubleReset only sets the counts back, so a reused slot holds its old event until it is
        // cleared here.
        memset(&e, 0, sizeof(e));
        e.time = time;
        Copy(e.name, sizeof(e.name), name);
        e.number = number;
        Copy(e.text1, sizeof(e.text1), text1);
        e.value1 = value1;
        e.show = show;
        Copy(e.text2, sizeof(e.text2), text2);
        // Tells a null record from one that is all zeros.
        e.hadRecord = record != 0;
        // This is a flat copy: the chain pointer in it still points at the caller's memory.
        if (record)
            memcpy(&e.record, record, sizeof(LastTo));
        e.value2 = value2;
        e.kind = kind;
        if (ext)
            memcpy(&e.ext, ext, sizeof(CurEventExt));
    }
    LeaveCriticalSection(&g_lock);
    return answer;
}

// The stand-in must be called exactly as the online client calls the events plug-in.
static_assert(std::is_same<decltype(&PSetCurEvent), PFN_PSetCurEvent>::value, "the events plug-in's export");

extern "C" __declspec(dllexport) int __cdecl PluginProc(PluginMsg msg, void*)
{
    if (msg.msg != PM_ADDEVENT && msg.msg != PM_ADDEVENTBLOCK)
        return 0;
    EnterCriticalSection(&g_lock);
    if (g_messageCount < 256) {
        DoubleMessage& m = g_messages[g_messageCount++];
        memset(&m, 0, sizeof(m));
        m.id = msg.msg;
        m.length = msg.len;
        // The length is logged as sent while bytes holds at most 1024: a message of 1500 keeps
        // length 1500 and its first 1024 bytes.
        size_t n = msg.len < sizeof(m.bytes) ? msg.len : sizeof(m.bytes);
        if (msg.data && n)
            memcpy(m.bytes, (const void*)msg.data, n);
    }
    LeaveCriticalSection(&g_lock);
    return 1;
}

extern "C" __declspec(dllexport) void __cdecl DoubleReset(void)
{
    EnterCriticalSection(&g_lock);
    g_eventCount = 0;
    g_messageCount = 0;
    g_answer = 1;
    LeaveCriticalSection(&g_lock);
}

extern "C" __declspec(dllexport) void __cdecl DoubleSetAnswer(int answer) { g_answer = answer; }

extern "C" __declspec(dllexport) long __cdecl DoubleEventCount(void) { return g_eventCount; }

extern "C" __declspec(dllexport) int __cdecl DoubleGetEvent(long i, DoubleEvent* out)
{
    EnterCriticalSection(&g_lock);
    // An index outside the log or a null out gives 0, and nothing is copied.
    int ok = i >= 0 && i < g_eventCount && out;
    if (ok)
        *out = g_events[i];
    LeaveCriticalSection(&g_lock);
    return ok;
}

extern "C" __declspec(dllexport) long __cdecl DoubleMessageCount(void) { return g_messageCount; }

extern "C" __declspec(dllexport) int __cdecl DoubleGetMessage(long i, DoubleMessage* out)
{
    EnterCriticalSection(&g_lock);
    int ok = i >= 0 && i < g_messageCount && out;
    if (ok)
        *out = g_messages[i];
    LeaveCriticalSection(&g_lock);
    return ok;
}
