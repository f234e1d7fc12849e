// The reload on the server's announcement of changed base points: the first announcement after
// the start only sets the clock (the start loaded the list already); a later one reloads when at
// least a second has passed since the last reload.
#pragma once

#include <windows.h>

class ReloadThrottle {
public:
    typedef DWORD (*Clock)();
    explicit ReloadThrottle(Clock clock = 0) : m_clock(clock), m_started(false), m_last(0) {}
    void SetClock(Clock clock) { m_clock = clock; }
    // Whether this announcement reloads.
    bool Take()
    {
        DWORD now = m_clock ? m_clock() : GetTickCount();
        if (!m_started) {
            m_started = true;
            m_last = now;
            return false;
        }
        if (now - m_last < 1000)
            return false;
        m_last = now;
        return true;
    }

private:
    Clock m_clock;
    bool m_started;
    DWORD m_last;
};
