/*
 * Moves routes from the caller's thread to the thread of a message-only window and delivers them
 * there. Hand and Poke only post messages, so m_waiting is changed by Take and Look on the
 * window's thread. Make must come first, since both return false without a window. One timer
 * drives Look while routes wait; a second, restarted by pokes, ends in a single call of quiet.
 */
#include "RouteHandOver.h"

namespace {

const char kClass[] = "TallybookRouteHandOver";
const UINT kHandMessage = WM_APP + 1;
const UINT_PTR kTimer = 1;
const UINT kPokeMessage = WM_APP + 2;
const UINT_PTR kQuietTimer = 2;

}  // namespace

bool RouteStatReady(AdvMarshrut* route)
{
    return route && route->m_Stat && !route->busy;
}

RouteHandOver::RouteHandOver()
    : deadlineMs(120000), periodMs(100), quiet(0), quietMs(1500), m_hwnd(0), m_ready(0), m_failed(0)
{
}

RouteHandOver::~RouteHandOver() { Destroy(); }

bool RouteHandOver::Make(HINSTANCE instance, Deliver ready, Deliver failed)
{
    // Set before the window check, so a repeated Make swaps the callbacks and keeps the existing
    // window.
    m_ready = ready;
    m_failed = failed;
    if (m_hwnd)
        return true;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance;
    wc.lpszClassName = kClass;
    RegisterClassA(&wc);
    m_hwnd = CreateWindowExA(0, kClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, 0, instance, this);
    return m_hwnd != 0;
}

void RouteHandOver::Destroy()
{
    if (m_hwnd)
        DestroyWindow(m_hwnd);
    m_hwnd = 0;
    m_waiting.clear();
}

bool RouteHandOver::Hand(AdvMarshrut* route)
{
    return m_hwnd && route && PostMessageA(m_hwnd, kHandMessage, 0, (LPARAM)route);
}

bool RouteHandOver::Poke() { return m_hwnd && PostMessageA(m_hwnd, kPokeMessage, 0, 0); }

void RouteHandOver::Take(AdvMarshrut* route)
{
    // A route handed over twice is listed once and keeps its first start time, so repeats do not
    // extend its deadline.
    for (const Entry& e : m_waiting)
        if (e.route == route)
            return;
    m_waiting.push_back(Entry{route, GetTickCount()});
    SetTimer(m_hwnd, kTimer, periodMs, 0);
    // Looking at once spares a route with finished statistics the first timer period.
    Look();
}

void RouteHandOver::Look()
{
    // What is handed on may open a modal window (and take more routes in its loop): the list is
    // settled before anything is delivered.
    std::vector<AdvMarshrut*> ready, failed;
    DWORD now = GetTickCount();
    for (size_t i = 0; i < m_waiting.size();) {
        Entry e = m_waiting[i];
        // Readiness is tested before age, so a route that finishes right at the deadline is still
        // delivered as ready. The unsigned tick difference stays correct when GetTickCount wraps.
        if (RouteStatReady(e.route))
            ready.push_back(e.route);
        else if (now - e.since >= deadlineMs)
            failed.push_back(e.route);
        else {
            ++i;
            continue;
        }
        m_waiting.erase(m_waiting.begin() + (long)i);
    }
    if (m_waiting.empty())
        KillTimer(m_hwnd, kTimer);
    for (AdvMarshrut* r : failed)
        if (m_failed)
            m_failed(r);
    for (AdvMarshrut* r : ready)
        if (m_ready)
            m_ready(r);
}

LRESULT CALLBACK RouteHandOver::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        CREATESTRUCTA* cs = (CREATESTRUCTA*)lParam;
        // Stored at WM_NCCREATE; messages arriving earlier find self null and go to
        // DefWindowProcA.
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, (LONG_PTR)cs->lpCreateParams);
    }
    RouteHandOver* self = (RouteHandOver*)GetWindowLongPtrA(hwnd, GWLP_USERDATA);
    if (self && message == kHandMessage) {
        self->Take((AdvMarshrut*)lParam);
        return 0;
    }
    if (self && message == kPokeMessage) {
        // Setting a timer under the same id restarts it: with quietMs 1500, pokes at 0 and 1000 ms
        // lead to one call near 2500 ms.
        SetTimer(hwnd, kQuietTimer, self->quietMs, 0);
        return 0;
    }
    if (self && message == WM_TIMER && wParam == kQuietTimer) {
        // Stopped before the call, because a window timer repeats and would fire again if quiet
        // ran a message loop.
        KillTimer(hwnd, kQuietTimer);
        if (self->quiet)
            self->quiet();
        return 0;
    }
    if (self && message == WM_TIMER && wParam == kTimer) {
        self->Look();
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}
