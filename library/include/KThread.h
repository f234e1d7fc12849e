// Worker threads and locks. Compiled into every module (each has its own copy).
#pragma once

#include <windows.h>

#include <new>
#include <time.h>

// Recursive lock around one critical section; the tag names the caller and is kept for
// reading the code only.
class SectionCritical {
public:
    SectionCritical();
    ~SectionCritical();
    SectionCritical(const SectionCritical&) = delete;
    SectionCritical& operator=(const SectionCritical&) = delete;

    void lock(const char* tag = 0);
    void unLock();
    void Lock(const char* tag = 0) { lock(tag); }
    void UnLock() { unLock(); }
    // The section itself, for a condition variable that sleeps on it (SleepConditionVariableCS).
    CRITICAL_SECTION* Native() { return &m_cs; }

private:
    CRITICAL_SECTION m_cs;
};

// Enters a SectionCritical for the length of a scope.
class SectionLocker {
public:
    explicit SectionLocker(SectionCritical& s, const char* tag = 0) : m_s(s) { m_s.lock(tag); }
    ~SectionLocker() { m_s.unLock(); }
    SectionLocker(const SectionLocker&) = delete;
    SectionLocker& operator=(const SectionLocker&) = delete;

private:
    SectionCritical& m_s;
};

// Interface of a thread body: the work a KThread runs.
class KSThread {
public:
    virtual unsigned long Thread(long parameter);
    virtual ~KSThread() {}
};

// Runs a body on a worker thread, once per Run or, with repeat set, in passes: the worker then
// waits between passes for the next Run instead of ending.
class KThread {
public:
    KThread();
    virtual ~KThread();
    KThread(const KThread&) = delete;
    KThread& operator=(const KThread&) = delete;

    // Virtual operations in slot order.
    virtual int Kill();
    virtual void PreThreadRead();
    virtual void PostThreadRead();
    virtual unsigned long ThreadRead();

    // 1 when a thread was started or a waiting worker re-armed; 0 when a worker still runs
    // its pass or the thread could not be created.
    int Run(KSThread* body, long parameter, const char* name = 0);
    // 1 when stopped (or nothing ran); 0 from the worker itself or when it did not end in time.
    int End(unsigned long timeout = 10000);
    // Asks the worker to end and waits for it without a limit: for an owner that is about to
    // free what the worker uses. 1 when no worker is left; 0 from the worker itself.
    int Join();
    // The worker's exit code (STILL_ACTIVE while it runs); 0 when there is no thread.
    int IsRun();
    int IsEnding();
    unsigned long GetId() { return m_ThreadId; }
    int GetWaiting();
    void SetWaiting(int w);
    bool GetExit();
    void SetExit(bool e);

    static unsigned long WINAPI _thread(void* object);
    // Sleep step of a worker waiting for its next pass after `waited` ms, given the last step.
    static unsigned long NextWaitStep(unsigned long waited, unsigned long step);

    // Set by the owner before Run: keep the worker for further passes.
    bool repeat;
    long m_Parameter;
    KSThread* m_Body;
    HANDLE m_hThread;         // null when no thread exists
    unsigned long m_ThreadId;

    struct Shared;

private:
    // Pass state, ending flag and their lock live apart from the object, so that a worker
    // that End gave up on never touches freed memory when its pass finally returns.
    Shared* m_Shared;
};

// Thread-safe local time: the C library's conversion inside the module's local-time lock.
int SafeLocalTime(struct tm* out, __time64_t t);
