#include "plugin_guard.h"

#include "ReserveMemory.h"

#include <stdio.h>

// GCC has no structured exception handling, so faults are caught by a vectored handler. The
// handler does not jump out of the exception dispatch: it rewrites the faulting thread's
// context so that, once the system has finished dispatching, the thread continues in
// FenceLanding on a small stack area reserved inside the fence's own frame, and FenceLanding
// jumps back to the fence with __builtin_longjmp. That works the same on i686 and x64 and needs
// neither the faulting stack nor unwind information of the plug-in.

namespace plugguard {
namespace {

struct Fence {
    void* jump[5];   // __builtin_setjmp buffer
    Fence* outer;
    volatile DWORD code;
#ifndef _WIN64
    void* sehChain;  // the thread's SEH chain when the fence was entered
#endif
    alignas(16) unsigned char landing[4096];  // stack for FenceLanding
};

DWORD g_tls = TLS_OUT_OF_INDEXES;

#ifndef _WIN64
NT_TIB* CurrentTib()
{
    NT_TIB* tib;
    __asm__ __volatile__("movl %%fs:0x18, %0" : "=r"(tib));
    return tib;
}
#endif
PVOID g_handler = 0;

bool IsFault(DWORD code)
{
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_UNDERFLOW:
        return true;
    default:
        return false;  // C++ exceptions, stack growth, breakpoints, stack overflow ...
    }
}

__attribute__((noreturn, noinline)) void FenceLanding()
{
    Fence* f = static_cast<Fence*>(TlsGetValue(g_tls));
    __builtin_longjmp(f->jump, 1);
}

// Redirects a fault inside a fence to FenceLanding; false when no fence is active on the thread.
bool Redirect(EXCEPTION_POINTERS* ep)
{
    DWORD lastError = GetLastError();
    Fence* f = static_cast<Fence*>(TlsGetValue(g_tls));
    SetLastError(lastError);
    if (!f)
        return false;
    f->code = ep->ExceptionRecord->ExceptionCode;
    UINT_PTR top = (UINT_PTR)(f->landing + sizeof f->landing);
    top &= ~(UINT_PTR)15;
    top -= sizeof(void*);  // as if FenceLanding had been called from the fault
    CONTEXT* c = ep->ContextRecord;
#ifdef _WIN64
    *(DWORD64*)top = c->Rip;
    c->Rsp = top;
    c->Rip = (DWORD64)(UINT_PTR)&FenceLanding;
#else
    *(DWORD*)top = c->Eip;
    c->Esp = top;
    c->Eip = (DWORD)(UINT_PTR)&FenceLanding;
#endif
    return true;
}

// System libraries guard some of their own work with structured handlers (probing a pointer,
// a text function given a bad address): a fault there is theirs to handle first. If none of
// them handles it, the unhandled-exception filter below still catches it inside a fence.
bool InSystemLibrary(const void* address)
{
    HMODULE module = 0;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            (LPCSTR)address, &module) ||
        !module)
        return false;
    char path[MAX_PATH], windows[MAX_PATH];
    UINT n = GetSystemWindowsDirectoryA(windows, sizeof windows);
    DWORD m = GetModuleFileNameA(module, path, sizeof path);
    return n && m && n < sizeof windows && CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, path, n, windows, n) == CSTR_EQUAL;
}

LONG CALLBACK FaultHandler(EXCEPTION_POINTERS* ep)
{
    DWORD code = ep->ExceptionRecord->ExceptionCode;
    if (!IsFault(code) || g_tls == TLS_OUT_OF_INDEXES || !TlsGetValue(g_tls))
        return EXCEPTION_CONTINUE_SEARCH;
    if (InSystemLibrary(ep->ExceptionRecord->ExceptionAddress))
        return EXCEPTION_CONTINUE_SEARCH;
    return Redirect(ep) ? EXCEPTION_CONTINUE_EXECUTION : EXCEPTION_CONTINUE_SEARCH;
}

LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = 0;

LONG WINAPI LastFilter(EXCEPTION_POINTERS* ep)
{
    LONG r = HandleUnhandled(ep);
    if (r == EXCEPTION_CONTINUE_EXECUTION)
        return r;
    return g_previousFilter ? g_previousFilter(ep) : EXCEPTION_CONTINUE_SEARCH;
}

struct Installer {
    Installer()
    {
        g_tls = TlsAlloc();
        g_handler = AddVectoredExceptionHandler(1, FaultHandler);
        g_previousFilter = SetUnhandledExceptionFilter(LastFilter);
    }
    ~Installer()
    {
        if (g_handler)
            RemoveVectoredExceptionHandler(g_handler);
        g_handler = 0;
    }
} g_installer;

}  // namespace

LONG HandleUnhandled(EXCEPTION_POINTERS* ep)
{
    if (!ep || g_tls == TLS_OUT_OF_INDEXES || !IsFault(ep->ExceptionRecord->ExceptionCode))
        return EXCEPTION_CONTINUE_SEARCH;
    return Redirect(ep) ? EXCEPTION_CONTINUE_EXECUTION : EXCEPTION_CONTINUE_SEARCH;
}

__attribute__((noinline)) Outcome RunFenced(void (*fn)(void*), void* ctx, DWORD* faultCode)
{
    if (faultCode)
        *faultCode = 0;
    if (g_tls == TLS_OUT_OF_INDEXES || !g_handler) {
        fn(ctx);
        return Completed;
    }
    // The fence lives in this frame, so the landing stack lies inside the thread's own stack,
    // above every frame of the plug-in code it fences.
    Fence fence;
    Fence* f = &fence;
    f->outer = static_cast<Fence*>(TlsGetValue(g_tls));
    f->code = 0;
#ifndef _WIN64
    f->sehChain = CurrentTib()->ExceptionList;
#endif
    Fence* volatile self = f;
    TlsSetValue(g_tls, f);
    if (__builtin_setjmp(f->jump)) {
        Fence* g = self;
#ifndef _WIN64
        // Frames of the abandoned plug-in code may have registered handlers on the x86 chain.
        CurrentTib()->ExceptionList = (struct _EXCEPTION_REGISTRATION_RECORD*)g->sehChain;
#endif
        TlsSetValue(g_tls, g->outer);
        if (faultCode)
            *faultCode = g->code;
        return Crashed;
    }
    fn(ctx);
    Fence* g = self;
    TlsSetValue(g_tls, g->outer);
    return Completed;
}

void LogFailure(const char* pluginFile, const char* entry, long detail, Outcome how, DWORD code,
                const char* what)
{
    char call[80];
    if (detail >= 0)
        _snprintf(call, sizeof call, "%s (message %ld)", entry ? entry : "?", detail);
    else
        _snprintf(call, sizeof call, "%s", entry ? entry : "?");
    call[sizeof call - 1] = 0;
    char line[600];
    if (how == Crashed)
        _snprintf(line, sizeof line, "plug-in %s: %s crashed (exception %08lXh); counted as not handled",
                  pluginFile ? pluginFile : "?", call, (unsigned long)code);
    else
        _snprintf(line, sizeof line, "plug-in %s: %s threw a C++ exception%s%s; counted as not handled",
                  pluginFile ? pluginFile : "?", call, what && *what ? ": " : "", what ? what : "");
    line[sizeof line - 1] = 0;
    WriteDatedLog(line, 0);
}

}  // namespace plugguard
