// Whole seconds of a UTC time and back, for the simulator's recorded weeks.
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

}  // namespace simclock
