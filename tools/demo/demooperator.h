// What the demo's operators share: they run beside the main program (outside its process), wait
// with a deadline for what the program shows and find its windows by what they are.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace demo {

// Polls cond every stepMs for at most ms; answers whether it came true.
template <class F>
bool Within(DWORD ms, F cond, DWORD stepMs = 100)
{
    DWORD t0 = GetTickCount();
    while (!cond()) {
        if (GetTickCount() - t0 > ms)
            return false;
        Sleep(stepMs);
    }
    return true;
}

inline std::string ClassOf(HWND w)
{
    char cls[64] = "";
    GetClassNameA(w, cls, sizeof cls);
    return cls;
}

inline std::string TitleOf(HWND w)
{
    char title[256] = "";
    GetWindowTextA(w, title, sizeof title);
    return title;
}

// The first window below parent, at any depth, for which match answers true; null without one
// (or without a parent).
inline HWND FindChildWhere(HWND parent, const std::function<bool(HWND)>& match)
{
    struct Search {
        const std::function<bool(HWND)>* match;
        HWND found;
        static BOOL CALLBACK Each(HWND w, LPARAM p)
        {
            Search* s = (Search*)p;
            if ((*s->match)(w)) {
                s->found = w;
                return FALSE;
            }
            return TRUE;
        }
    } s = {&match, nullptr};
    if (parent)
        EnumChildWindows(parent, Search::Each, (LPARAM)&s);
    return s.found;
}

// The first top-level window, or window below one at any depth, for which match answers true.
inline HWND FindWindowWhere(const std::function<bool(HWND)>& match)
{
    struct Search {
        const std::function<bool(HWND)>* match;
        HWND found;
        static BOOL CALLBACK Top(HWND w, LPARAM p)
        {
            Search* s = (Search*)p;
            s->found = (*s->match)(w) ? w : FindChildWhere(w, *s->match);
            return s->found == nullptr;
        }
    } s = {&match, nullptr};
    EnumWindows(Search::Top, (LPARAM)&s);
    return s.found;
}

}  // namespace demo
