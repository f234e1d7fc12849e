// One way to be a plug-in: the message table behind PluginProc, the fence around each of its
// rows and around the other entry points, and the module's start that waits for the host's first
// call instead of running under the loader's lock.
//
// A plug-in lists the messages it answers as rows {id, handler}, sorted by id (checked at compile
// time with RowsSorted), and its PluginProc is one call of Dispatch. A handler that throws ends
// that call: the fault is written to the dated log with the plug-in's name and the message, and
// the answer is 0, "not handled". Processor faults are the host's to fence: in the 32-bit build
// no exception of this module may leave it, so only the C++ ones are caught here.
#pragma once

#include <windows.h>

#include <stddef.h>

#include <exception>

#include "plugin.h"

namespace plugkit {

typedef int (*MsgHandler)(const PluginMsg& msg, void* trailing);

struct MsgRow {
    UINT32 id;
    MsgHandler handler;
};

constexpr bool RowsSorted(const MsgRow* rows, size_t n)
{
    for (size_t i = 1; i < n; ++i)
        if (rows[i - 1].id >= rows[i].id)
            return false;
    return true;
}
template <size_t N>
constexpr bool RowsSorted(const MsgRow (&rows)[N])
{
    return RowsSorted(rows, N);
}

// The row of id, or null (binary search: the rows are sorted).
const MsgRow* FindRow(const MsgRow* rows, size_t n, UINT32 id);

// One line in the dated log: "<plugin>: <entry> [message <detail>] failed[: what]".
// detail < 0: no message id.
void LogFault(const char* plugin, const char* entry, long detail, const char* what);

// f() inside the fence; fallback (after the log line) when it threw.
template <class T, class F>
T Fenced(const char* plugin, const char* entry, long detail, T fallback, F&& f) noexcept
{
    try {
        return f();
    } catch (const std::exception& e) {
        LogFault(plugin, entry, detail, e.what());
    } catch (...) {
        LogFault(plugin, entry, detail, 0);
    }
    return fallback;
}

// The same for entry points that answer nothing.
template <class F>
void FencedVoid(const char* plugin, const char* entry, F&& f) noexcept
{
    Fenced(plugin, entry, -1, 0, [&] {
        f();
        return 0;
    });
}

// PluginProc: the handler of the message's row inside the fence; 0 without a row.
int Dispatch(const char* plugin, const MsgRow* rows, size_t n, const PluginMsg& msg, void* trailing) noexcept;
template <size_t N>
int Dispatch(const char* plugin, const MsgRow (&rows)[N], const PluginMsg& msg, void* trailing) noexcept
{
    return Dispatch(plugin, rows, N, msg, trailing);
}

// The module's life without work under the loader's lock. DllMain hands its arguments to
// OnDllMain, which keeps the instance handle and nothing else at attach; the first entry point
// the host calls (whichever it is, on whichever thread) runs Start once, the others wait for it
// to end. At a detach by FreeLibrary a started module runs its stop; at process end nothing runs
// (the other threads are gone already, and joining them under the loader's lock could wait for
// ever).
class Module {
public:
    typedef void (*Step)();
    Module(Step start, Step stop) : m_start(start), m_stop(stop), m_self(0), m_state(0), m_starter(0) {}
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    BOOL OnDllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);
    // Runs the start when it has not run yet; every entry point that needs the module's state
    // calls it first. An entry point that the start itself reaches returns at once.
    void Start();
    bool Started() const { return m_state == 2; }
    HMODULE Self() const { return m_self; }
    // For code that keeps the instance itself (tests).
    void SetSelf(HMODULE self) { m_self = self; }

private:
    Step m_start;
    Step m_stop;
    HMODULE m_self;
    volatile LONG m_state;  // 0 not started, 1 starting, 2 started
    volatile DWORD m_starter;  // the thread that runs the start
};

}  // namespace plugkit

// A plug-in's DllMain that only keeps the instance (module: its plugkit::Module).
#define PLUGKIT_DLLMAIN(module)                                                        \
    TOLVA_EXTERN_C BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) \
    {                                                                                   \
        return (module).OnDllMain(instance, reason, reserved);                         \
    }

// A plug-in's PluginProc: the module's start, then the row of the message in the table (its
// rows checked sorted at compile time).
#define PLUGKIT_PLUGINPROC(module, name, rows)                                         \
    static_assert(plugkit::RowsSorted(rows), "the rows are looked up by binary search"); \
    TOLVA_PLUGIN_EXPORT int TOLVA_CALL PluginProc(PluginMsg msg, void* trailing)        \
    {                                                                                   \
        (module).Start();                                                               \
        return plugkit::Dispatch(name, rows, msg, trailing);                            \
    }
