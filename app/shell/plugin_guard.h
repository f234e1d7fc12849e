// The fence around every call the host makes into a plug-in: a C++ exception or a crash inside
// the plug-in ends that one call, is written to the program's log with the plug-in's name, and
// the call counts as "not handled". Nothing of the plug-in's failure unwinds through the host.
#pragma once

#include <windows.h>

#include <exception>

namespace plugguard {

// What ended a fenced call.
enum Outcome { Completed = 0, Crashed = 1, Threw = 2 };

// Runs fn(ctx) on this thread. A processor fault inside it (access violation, illegal
// instruction, division by zero ...) resumes here and gives Crashed with the fault's code.
// Fences nest: a fault lands in the innermost one of its thread. A stack overflow is not caught.
Outcome RunFenced(void (*fn)(void*), void* ctx, DWORD* faultCode);

// For the program's unhandled-exception filter: a fault that no handler took while a fence is
// active on the thread ends the fenced call (EXCEPTION_CONTINUE_EXECUTION); otherwise
// EXCEPTION_CONTINUE_SEARCH. The fence installs a filter that does this at start-up; a crash
// handler that replaces the filter calls this first.
LONG HandleUnhandled(EXCEPTION_POINTERS* ep);

// Writes one line about a failed plug-in call to the program's dated log.
// detail >= 0 is the message id of a PluginProc call.
void LogFailure(const char* pluginFile, const char* entry, long detail, Outcome how, DWORD code,
                const char* what);

// Calls f() inside the fence; false (after logging) when it crashed or threw.
template <class F>
bool Call(const char* pluginFile, const char* entry, long detail, F&& f)
{
    struct Ctx {
        F* f;
        int threw;
        char what[120];
    } ctx = {&f, 0, {0}};
    auto tramp = [](void* p) {
        Ctx* c = static_cast<Ctx*>(p);
        try {
            (*c->f)();
        } catch (const std::exception& e) {
            c->threw = 1;
            lstrcpynA(c->what, e.what(), sizeof c->what);
        } catch (...) {
            c->threw = 1;
        }
    };
    DWORD code = 0;
    Outcome how = RunFenced(tramp, &ctx, &code);
    if (how == Completed && ctx.threw)
        how = Threw;
    if (how != Completed) {
        LogFailure(pluginFile, entry, detail, how, code, ctx.what);
        return false;
    }
    return true;
}

}  // namespace plugguard
