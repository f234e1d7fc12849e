// Whole seconds of a UTC time and back, a time moved by seconds, and the packed stamp of the
// track points and events, for the simulator's recorded weeks.
#pragma once

#include <windows.h>

namespace simclock {

inline ULONGLONG ToSeconds(const SYSTEMTIME& t)
{
    FILETIME f;
    SystemTimeToFileTime(&t, &f);
    ULARGE_INTEGER u;
    u.LowPart = f.dwLowDateTime;
    u.HighPart = f.dwHighDateTime;
    return u.QuadPart / 10000000ull;
}

inline SYSTEMTIME FromSeconds(ULONGLONG s)
{
    ULARGE_INTEGER u;
    u.QuadPart = s * 10000000ull;
    FILETIME f;
    f.dwLowDateTime = u.LowPart;
    f.dwHighDateTime = u.HighPart;
    SYSTEMTIME t;
    FileTimeToSystemTime(&f, &t);
    return t;
}

// t moved by that many seconds (either way), its milliseconds kept.
inline SYSTEMTIME Shifted(SYSTEMTIME t, LONGLONG seconds)
{
    FILETIME f;
    SystemTimeToFileTime(&t, &f);
    ULARGE_INTEGER u;
    u.LowPart = f.dwLowDateTime;
    u.HighPart = f.dwHighDateTime;
    u.QuadPart += (ULONGLONG)(seconds * 10000000ll);
    f.dwLowDateTime = u.LowPart;
    f.dwHighDateTime = u.HighPart;
    FileTimeToSystemTime(&f, &t);
    return t;
}

// The packed stamp: bits 0-5 second, 6-11 minute, 12-16 hour, 17-21 day, 22-25 month, 26-28
// the year's lowest three bits.
inline UINT32 Packed(const SYSTEMTIME& t)
{
    return ((UINT32)(t.wYear & 7) << 26) | ((UINT32)(t.wMonth & 15) << 22) | ((UINT32)(t.wDay & 31) << 17) |
           ((UINT32)(t.wHour & 31) << 12) | ((UINT32)(t.wMinute & 63) << 6) | (UINT32)(t.wSecond & 63);
}

}  // namespace simclock
