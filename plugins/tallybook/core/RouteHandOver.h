// The hand-over of a loaded route to the report being made. The main program (or the analysis
// plug-in, on its own thread) hands the route over as soon as it is loaded; its statistics may
// still be under way. The route is posted to a hidden window of the plug-in's UI thread, which
// looks every 100 ms whether the statistics are done and then hands the route to the report; the
// caller's thread is never held. A route whose statistics are not done by the deadline is
// reported and dropped.
#pragma once

#include <windows.h>

#include <vector>

#include "advmarshrut.h"

class RouteHandOver {
public:
    typedef void (*Deliver)(AdvMarshrut* route);

    RouteHandOver();
    ~RouteHandOver();
    RouteHandOver(const RouteHandOver&) = delete;
    RouteHandOver& operator=(const RouteHandOver&) = delete;

    // The window on the calling thread (the one the reports' windows live on).
    bool Make(HINSTANCE instance, Deliver ready, Deliver failed);
    void Destroy();
    // Any thread: the route waits for its statistics, then goes to ready (on the window's
    // thread); false when there is no window.
    bool Hand(AdvMarshrut* route);
    // Routes waiting.
    size_t Waiting() const { return m_waiting.size(); }

    DWORD deadlineMs;  // how long a route may wait for its statistics
    DWORD periodMs;    // how often it is looked at

    // Any thread: quiet is called on the window's thread once quietMs have passed without another
    // poke (the parts of a route read from the server have stopped coming); false when there is
    // no window.
    bool Poke();

    typedef void (*Quiet)();
    Quiet quiet;
    DWORD quietMs;

private:
    struct Entry {
        AdvMarshrut* route;
        DWORD since;
    };
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void Take(AdvMarshrut* route);
    void Look();

    HWND m_hwnd;
    Deliver m_ready, m_failed;
    std::vector<Entry> m_waiting;
};

// The statistics of the route are made and nothing works on it any more.
bool RouteStatReady(AdvMarshrut* route);
