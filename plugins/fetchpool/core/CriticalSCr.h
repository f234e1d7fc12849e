// A recursive lock with the interface of a POSIX mutex, built on two critical sections: the lock
// itself and an inner guard for the owner's thread id and the recursion count. Long waits and
// misuse are written to a log file per day and thread in the module's log folder.
//
// It cannot be copied (a copy would share the critical sections and free them twice). A Lock that
// gives up answers false, and the caller must then not run the code it guards: CriticalSCrHold
// runs its body only when the lock was taken.
#pragma once

#include <windows.h>

#define CRITICALSCR_API __declspec(dllexport)

class CRITICALSCR_API CriticalSCr {
public:
    // Time in ms and the pause between tries: GetTickCount and Sleep unless a test sets its own.
    typedef DWORD (*Clock)(void* arg);
    typedef void (*Pause)(DWORD ms, void* arg);

    CriticalSCr();
    ~CriticalSCr();
    CriticalSCr(const CriticalSCr&) = delete;
    CriticalSCr& operator=(const CriticalSCr&) = delete;

    // Owner and count 0; creates the guard and the lock (after UnInit).
    void Init();
    // True when the calling thread holds the lock; false when it gave up after 20 minutes.
    [[nodiscard]] bool Lock(const char* tag);
    // Releases one level when the calling thread is the owner; otherwise logs the misuse and
    // changes nothing. True.
    bool UnLock(const char* tag);
    // The inner guard alone (0).
    int lock();
    int unlock();
    // Deletes the lock and the guard; logs when the lock is still owned.
    void UnInit();
    // "[hh:mm:ss <thread> <object>] <text>" in "<dd>-<mm>-<yy>x<thread>.log" of the log folder.
    void CSWriteLog(const char* text);

    DWORD Owner();
    long Count();
    void SetClock(Clock clock, Pause pause, void* arg);

    // The waits of Lock, in ms.
    static constexpr DWORD kWaitLogged = 120000;
    static constexpr DWORD kGiveUp = 1200000;
    static constexpr DWORD kPauseAfterLog = 5000;

private:
    DWORD Now() { return m_clock ? m_clock(m_clockArg) : GetTickCount(); }
    void PauseFor(DWORD ms)
    {
        if (m_pause)
            m_pause(ms, m_clockArg);
        else
            Sleep(ms);
    }

    CRITICAL_SECTION m_lock;
    CRITICAL_SECTION m_guard;
    bool m_made;
    DWORD m_owner;
    long m_count;
    Clock m_clock;
    Pause m_pause;
    void* m_clockArg;
};

// Holds a CriticalSCr for a scope; Held() is false when Lock gave up, and nothing is released then.
class CriticalSCrHold {
public:
    CriticalSCrHold(CriticalSCr& c, const char* tag) : m_c(c), m_tag(tag), m_held(c.Lock(tag)) {}
    ~CriticalSCrHold()
    {
        if (m_held)
            m_c.UnLock(m_tag);
    }
    CriticalSCrHold(const CriticalSCrHold&) = delete;
    CriticalSCrHold& operator=(const CriticalSCrHold&) = delete;
    bool Held() const { return m_held; }

private:
    CriticalSCr& m_c;
    const char* m_tag;
    bool m_held;
};
