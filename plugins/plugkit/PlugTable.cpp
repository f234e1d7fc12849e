/*
 * Finds the handler for a host message and starts a module once, when it is first needed. Dispatch
 * looks the row up by binary search and runs its handler inside Fenced, which turns a C++
 * exception into a LogFault line and the answer 0. Module's m_state goes from 0 through 1 to 2,
 * and the stop at a detach puts it back to 0.
 */
#include "PlugTable.h"

#include <stdio.h>

#include "ReserveMemory.h"

namespace plugkit {

const MsgRow* FindRow(const MsgRow* rows, size_t n, UINT32 id)
{
    size_t lo = 0, hi = n;
    // Rows before lo stay below id and rows from hi on stay at or above it, so lo ends at the
    // first row not below id, or at n.
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (rows[mid].id < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < n && rows[lo].id == id ? &rows[lo] : 0;
}

void LogFault(const char* plugin, const char* entry, long detail, const char* what)
{
    char line[320];
    char message[32] = "";
    if (detail >= 0)
        snprintf(message, sizeof message, " message %ld", detail);
    snprintf(line, sizeof line, "%s: %s%s failed%s%.160s", plugin ? plugin : "?", entry ? entry : "?", message,
             what ? ": " : "", what ? what : "");
    WriteDatedLog(line, 0);
}

int Dispatch(const char* plugin, const MsgRow* rows, size_t n, const PluginMsg& msg, void* trailing) noexcept
{
    const MsgRow* row = FindRow(rows, n, msg.msg);
    if (!row || !row->handler)
        return 0;
    return Fenced(plugin, "PluginProc", (long)msg.msg, 0, [&] { return row->handler(msg, trailing); });
}

BOOL Module::OnDllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        m_self = instance;
        DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH && !reserved && Started() && m_stop) {
        m_stop();
        m_state = 0;
    }
    return TRUE;
}

void Module::Start()
{
    if (m_state == 2)
        return;
    // Of several first callers just one changes 0 to 1 and runs the start; 2 is set last, so no
    // waiter goes on before m_start has returned.
    if (InterlockedCompareExchange(&m_state, 1, 0) == 0) {
        m_starter = GetCurrentThreadId();
        if (m_start)
            m_start();
        m_starter = 0;
        InterlockedExchange(&m_state, 2);
        return;
    }
    if (m_starter == GetCurrentThreadId())
        return;
    while (m_state != 2)
        Sleep(1);
}

}  // namespace plugkit
