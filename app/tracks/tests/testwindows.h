// Small helpers the track tests share: a zone without offset and the stand-in windows that
// record what the code under test sends or posts.
#pragma once

#include <windows.h>
#include <string.h>

// Coordinated time: no bias, no daylight rules.
inline TIME_ZONE_INFORMATION Utc()
{
    TIME_ZONE_INFORMATION z;
    memset(&z, 0, sizeof(z));
    return z;
}

// A window of its own class with proc as its procedure; null when it cannot be made. Top-level
// stand-ins stay hidden: a shown one takes seconds to go away on a display without a window
// manager.
inline HWND MakeRecorderWindow(const char* className, WNDPROC proc, DWORD style, int width,
                               int height, HWND parent = 0)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleA(0);
    wc.lpszClassName = className;
    RegisterClassA(&wc);
    return CreateWindowA(className, "", style, 0, 0, width, height, parent, 0, wc.hInstance, 0);
}
