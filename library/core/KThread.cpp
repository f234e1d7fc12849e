#include "KThread.h"

#include <string.h>

SectionCritical::SectionCritical() { InitializeCriticalSection(&m_cs); }
SectionCritical::~SectionCritical() { DeleteCriticalSection(&m_cs); }
void SectionCritical::lock(const char*) { EnterCriticalSection(&m_cs); }
void SectionCritical::unLock() { LeaveCriticalSection(&m_cs); }

unsigned long KSThread::Thread(long) { return 0; }

// What the worker thread and its owner share. It is freed by whichever of the two lets go last,
// so a worker that outlives its KThread (End gave up on it) still finds its state.
struct KThread::Shared {
    CRITICAL_SECTION cs;
    long refs;
    long waiting;
    unsigned long ending;
    bool detached;   // the KThread object is gone: the worker must not touch it again

    Shared() : refs(1), waiting(0), ending(1), detached(false) { InitializeCriticalSection(&cs); }
    ~Shared() { DeleteCriticalSection(&cs); }
    void Release()
    {
        if (InterlockedDecrement(&refs) == 0)
            delete this;
    }
};

namespace {

struct StartArg {
    KThread* self;
    KThread::Shared* shared;
};

}  // namespace

// Recomputed before each sleep until it reaches 1000 ms; at exactly 30, 60 or 300 s the step
// keeps its previous value.
unsigned long KThread::NextWaitStep(unsigned long waited, unsigned long step)
{
    if (step >= 1000)
        return step;
    if (waited > 300000)
        return 1000;
    if (waited > 60000)
        return step > 100 ? step : 100;
    if (waited > 30000)
        return step > 10 ? step : 10;
    return step;
}

// The worker: every look at the pass state goes through the shared block; the object itself is
// used only while it still exists (checked under the shared lock).
unsigned long WINAPI KThread::_thread(void* object)
{
    StartArg* arg = (StartArg*)object;
    KThread* self = arg->self;
    Shared* sh = arg->shared;
    delete arg;

    // Run cleared the ending flag before the thread was made: an End or Join that came before
    // this thread was first scheduled must still be seen, or the owner would wait for a worker
    // that never ends.
    unsigned long result = 0;
    bool gone = false;
    for (;;) {
        EnterCriticalSection(&sh->cs);
        gone = sh->detached;
        if (!gone)
            sh->waiting = 1;
        LeaveCriticalSection(&sh->cs);
        if (gone)
            break;
        self->PreThreadRead();
        result = self->ThreadRead();

        EnterCriticalSection(&sh->cs);
        gone = sh->detached;
        bool again = !gone && self->repeat && sh->waiting != -1;
        if (again)
            sh->waiting = 0;
        LeaveCriticalSection(&sh->cs);
        if (!again)
            break;

        DWORD start = GetTickCount();
        DWORD step = 1;
        long w = 0;
        for (;;) {
            EnterCriticalSection(&sh->cs);
            w = sh->waiting;
            gone = sh->detached;
            LeaveCriticalSection(&sh->cs);
            if (w != 0 || gone)
                break;
            step = NextWaitStep(GetTickCount() - start, step);
            Sleep(step);
        }
        if (gone || w != 2)
            break;
    }

    EnterCriticalSection(&sh->cs);
    gone = sh->detached;
    sh->waiting = 0;
    LeaveCriticalSection(&sh->cs);
    if (!gone)
        self->PostThreadRead();
    EnterCriticalSection(&sh->cs);
    sh->ending = 1;
    LeaveCriticalSection(&sh->cs);
    sh->Release();
    return result;
}

KThread::KThread()
    : repeat(false), m_Parameter(0), m_Body(0), m_hThread(0), m_ThreadId(0), m_Shared(new Shared)
{
}

KThread::~KThread()
{
    End(10000);
    EnterCriticalSection(&m_Shared->cs);
    m_Shared->detached = true;
    LeaveCriticalSection(&m_Shared->cs);
    if (m_hThread) {
        // The worker did not end in time: it keeps the shared block alive and lets it go itself.
        CloseHandle(m_hThread);
        m_hThread = 0;
    }
    m_Shared->Release();
}

int KThread::Kill()
{
    // The thread keeps running, but nothing here can wait for it any more.
    if (m_hThread)
        CloseHandle(m_hThread);
    m_hThread = 0;
    m_Shared->ending = 1;
    return 0;
}

void KThread::PreThreadRead() {}
void KThread::PostThreadRead() {}

unsigned long KThread::ThreadRead()
{
    if (m_Body)
        m_Body->Thread(m_Parameter);
    return 0;
}

int KThread::Run(KSThread* body, long parameter, const char*)
{
    if (m_hThread) {
        if (repeat) {
            DWORD start = GetTickCount();
            while (GetWaiting() == 1 && GetTickCount() - start < 2000)
                Sleep(10);
            EnterCriticalSection(&m_Shared->cs);
            bool rearmed = m_Shared->waiting == 0 && m_Shared->ending == 0;
            if (rearmed)
                m_Shared->waiting = 2;
            LeaveCriticalSection(&m_Shared->cs);
            if (rearmed)
                return 1;
        }
        // Only a thread that still runs blocks a new one; whatever code it ended with.
        if (WaitForSingleObject(m_hThread, 0) == WAIT_TIMEOUT)
            return 0;
        End(10000);
    }
    m_Body = body;
    m_Parameter = parameter;
    SetExit(false);
    StartArg* arg = new (std::nothrow) StartArg;
    if (!arg) {
        SetExit(true);
        return 0;
    }
    arg->self = this;
    arg->shared = m_Shared;
    InterlockedIncrement(&m_Shared->refs);
    DWORD id = 0;
    HANDLE h = CreateThread(0, 0, (LPTHREAD_START_ROUTINE)_thread, arg, 0, &id);
    if (!h) {
        m_Shared->Release();
        delete arg;
        SetExit(true);
        return 0;
    }
    m_hThread = h;
    m_ThreadId = id;
    return 1;
}

int KThread::End(unsigned long timeout)
{
    if (m_hThread && GetCurrentThreadId() == m_ThreadId)
        return 0;
    m_Shared->ending = 1;
    if (m_hThread) {
        if (repeat && GetWaiting() == 1) {
            DWORD start = GetTickCount();
            while (GetWaiting() == 1 && GetTickCount() - start < timeout)
                Sleep(10);
        }
        SetWaiting(-1);
        DWORD start = GetTickCount();
        while (WaitForSingleObject(m_hThread, 10) == WAIT_TIMEOUT) {
            if (GetTickCount() - start >= 5000) {
                repeat = false;
                return 0;
            }
        }
        CloseHandle(m_hThread);
        m_hThread = 0;
    }
    repeat = false;
    return 1;
}

int KThread::Join()
{
    if (m_hThread && GetCurrentThreadId() == m_ThreadId)
        return 0;
    m_Shared->ending = 1;
    if (m_hThread) {
        SetWaiting(-1);
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
        m_hThread = 0;
    }
    repeat = false;
    return 1;
}

int KThread::IsRun()
{
    if (!m_hThread)
        return 0;
    DWORD code = 0;
    if (!GetExitCodeThread(m_hThread, &code))
        return 0;
    return (int)code;
}

int KThread::IsEnding() { return (int)m_Shared->ending; }

int KThread::GetWaiting()
{
    EnterCriticalSection(&m_Shared->cs);
    int w = m_Shared->waiting;
    LeaveCriticalSection(&m_Shared->cs);
    return w;
}

void KThread::SetWaiting(int w)
{
    EnterCriticalSection(&m_Shared->cs);
    m_Shared->waiting = w;
    LeaveCriticalSection(&m_Shared->cs);
}

bool KThread::GetExit()
{
    EnterCriticalSection(&m_Shared->cs);
    bool e = m_Shared->ending != 0;
    LeaveCriticalSection(&m_Shared->cs);
    return e;
}

void KThread::SetExit(bool e)
{
    EnterCriticalSection(&m_Shared->cs);
    m_Shared->ending = e ? 1 : 0;
    LeaveCriticalSection(&m_Shared->cs);
}

namespace {
SectionCritical& LocalTimeLock()
{
    static SectionCritical s;
    return s;
}
}  // namespace

int SafeLocalTime(struct tm* out, __time64_t t)
{
    SectionLocker guard(LocalTimeLock(), "SafeLocalTime");
    struct tm* r = _localtime64(&t);
    if (r && out)
        *out = *r;
    else if (out)
        memset(out, 0, sizeof(*out));
    return 0;
}
