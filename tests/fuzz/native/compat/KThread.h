// The lock of the shared tables for the native fuzz build: a recursive lock on the build
// machine's threads (the readers under the fuzzer run on one thread; the lock is kept so the
// tables' code is the code that runs).
#pragma once

#include "windows.h"

class SectionCritical {
public:
    SectionCritical() { InitializeCriticalSection(&m_cs); }
    ~SectionCritical() { DeleteCriticalSection(&m_cs); }
    SectionCritical(const SectionCritical&) = delete;
    SectionCritical& operator=(const SectionCritical&) = delete;
    void lock(const char* = 0) { EnterCriticalSection(&m_cs); }
    void unLock() { LeaveCriticalSection(&m_cs); }
    void Lock(const char* tag = 0) { lock(tag); }
    void UnLock() { unLock(); }

private:
    CRITICAL_SECTION m_cs;
};

class SectionLocker {
public:
    explicit SectionLocker(SectionCritical& s, const char* tag = 0) : m_s(s) { m_s.lock(tag); }
    ~SectionLocker() { m_s.unLock(); }
    SectionLocker(const SectionLocker&) = delete;
    SectionLocker& operator=(const SectionLocker&) = delete;

private:
    SectionCritical& m_s;
};
