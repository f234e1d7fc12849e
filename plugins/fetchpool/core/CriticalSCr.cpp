/*
 * Gives one thread at a time recursive ownership of m_lock, recorded in m_owner and m_count, with
 * a wait that can give up. The lower-case lock and unlock take only m_guard, which protects those
 * two fields while they are read or changed. Lock enters m_lock once per ownership, however deep
 * the recursion, and UnLock leaves it when the count is back at 0. Both do nothing until Init has
 * run, which the constructor sees to.
 */
#include "CriticalSCr.h"

#include <stdio.h>
#include <string.h>

#include "KThread.h"
#include "ReserveMemory.h"

CriticalSCr::CriticalSCr() : m_made(false), m_owner(0), m_count(0), m_clock(0), m_pause(0), m_clockArg(0) { Init(); }

CriticalSCr::~CriticalSCr() { UnInit(); }

void CriticalSCr::Init()
{
    if (m_made)
        return;
    m_owner = 0;
    m_count = 0;
    InitializeCriticalSection(&m_guard);
    InitializeCriticalSection(&m_lock);
    m_made = true;
}

void CriticalSCr::UnInit()
{
    if (!m_made)
        return;
    if (m_owner)
        CSWriteLog("mutex byse");
    DeleteCriticalSection(&m_lock);
    DeleteCriticalSection(&m_guard);
    m_made = false;
    m_owner = 0;
    m_count = 0;
}

void CriticalSCr::SetClock(Clock clock, Pause pause, void* arg)
{
    m_clock = clock;
    m_pause = pause;
    m_clockArg = arg;
}

int CriticalSCr::lock()
{
    EnterCriticalSection(&m_guard);
    return 0;
}

int CriticalSCr::unlock()
{
    LeaveCriticalSection(&m_guard);
    return 0;
}

DWORD CriticalSCr::Owner()
{
    lock();
    DWORD o = m_owner;
    unlock();
    return o;
}

long CriticalSCr::Count()
{
    lock();
    long c = m_count;
    unlock();
    return c;
}

bool CriticalSCr::Lock(const char* tag)
{
    if (!m_made)
        return false;
    DWORD me = GetCurrentThreadId();
    DWORD start = Now();
    lock();
    // A thread writes only its own id into m_owner, so a match means that it already holds m_lock.
    // The nested call just raises the count, say from 1 to 2, and needs two UnLock calls to let
    // go.
    if (m_owner == me) {
        ++m_count;
        unlock();
        return true;
    }
    unlock();
    bool logged = false;
    // Trying in a loop, instead of blocking in EnterCriticalSection, is what lets the wait be
    // logged and given up. The unsigned subtraction stays right when the tick count wraps to 0.
    while (!TryEnterCriticalSection(&m_lock)) {
        DWORD waited = Now() - start;
        if (waited > kGiveUp) {
            CSWriteLog("+++err pthread_mutex_trylock mega waiting");
            return false;
        }
        if (!logged && waited > kWaitLogged) {
            logged = true;
            char line[160];
            snprintf(line, sizeof line, "pthread_mutex_trylock wait %.100s %08lX", tag ? tag : "",
                     (unsigned long)Owner());
            CSWriteLog(line);
            PauseFor(kPauseAfterLog);
            continue;
        }
        PauseFor(0);
    }
    lock();
    m_owner = me;
    if (m_count != 0)
        CSWriteLog("+++err pthread_mutex_trylock ok");
    ++m_count;
    unlock();
    return true;
}

bool CriticalSCr::UnLock(const char*)
{
    if (!m_made)
        return true;
    DWORD me = GetCurrentThreadId();
    lock();
    if (m_owner != me) {
        char line[96];
        snprintf(line, sizeof line, "pthread_mutex_unlock wait error %08lX %08lX", (unsigned long)me,
                 (unsigned long)m_owner);
        unlock();
        CSWriteLog(line);
        return true;
    }
    // The owner is cleared before m_lock is left, all under m_guard, so the next thread to get in
    // finds a count of 0.
    if (--m_count <= 0) {
        m_count = 0;
        m_owner = 0;
        LeaveCriticalSection(&m_lock);
    }
    unlock();
    return true;
}

void CriticalSCr::CSWriteLog(const char* text)
{
    struct tm t;
    memset(&t, 0, sizeof t);
    SafeLocalTime(&t, _time64(0));
    DWORD me = GetCurrentThreadId();
    char name[64], prefix[64];
    snprintf(name, sizeof name, "%02d-%02d-%02dx%08lX.log", t.tm_mday, t.tm_mon + 1, t.tm_year % 100,
             (unsigned long)me);
    snprintf(prefix, sizeof prefix, "[%02d:%02d:%02d %08lX %08lX] ", t.tm_hour, t.tm_min, t.tm_sec,
             (unsigned long)me, (unsigned long)(UINT_PTR)this);
    AppendLogLine(name, prefix, text ? text : "", false);
}
