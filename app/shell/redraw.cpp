/*
 * Turns redraw requests into paced PM_REDRAWMAPS broadcasts from one background thread.
 * RequestMapRedraw either raises the count of the running thread or starts a thread with a count
 * of one; RedrawMapsThread waits, broadcasts, takes one off and ends at zero. Count, flags, delay
 * and thread handle live in one RedrawState and change under its lock. StopRedrawRequests refuses
 * new requests while it waits, then opens the queue again.
 */
#include "redraw.h"

#include "callbacks.h"
#include "startup.h"

namespace {

struct RedrawState {
    CRITICAL_SECTION lock;
    HANDLE thread;
    HANDLE wake;       // set to end the thread at once
    bool running;      // the thread still takes requests
    bool stopping;
    int pending;
    int started;
    DWORD delay;
    RedrawState() : thread(nullptr), wake(nullptr), running(false), stopping(false), pending(0), started(0), delay(1000)
    {
        InitializeCriticalSection(&lock);
        wake = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
};

RedrawState& Redraw()
{
    static RedrawState* state = new RedrawState();  // lives for the whole process
    return *state;
}

DWORD WINAPI RedrawMapsThread(void*)
{
    RedrawState& st = Redraw();
    for (;;) {
        EnterCriticalSection(&st.lock);
        DWORD delay = st.delay;
        LeaveCriticalSection(&st.lock);
        WaitForSingleObject(st.wake, delay);
        EnterCriticalSection(&st.lock);
        bool stop = st.stopping;
        LeaveCriticalSection(&st.lock);
        // The broadcast runs with the lock released, so a request made while plug-ins redraw is
        // counted at once instead of blocking until they finish.
        if (!stop && g_MFrame) {
            PluginMsg m = MakePluginMsg(PM_REDRAWMAPS, (UINT_PTR)(INT_PTR)-1);
            XSendPluginsMessage(m, nullptr);
        }
        EnterCriticalSection(&st.lock);
        // The count may already be zero here because StopRedrawRequests clears it. Three quick
        // requests give a count of 3: one starts the thread, two are added, and three broadcasts
        // follow, one delay apart.
        if (st.pending > 0)
            --st.pending;
        // The decision to end is taken under the lock: a request that comes after it starts a
        // new thread instead of being counted for this one.
        bool end = stop || st.pending <= 0 || !g_MFrame;
        if (end) {
            st.pending = 0;
            st.running = false;
        }
        LeaveCriticalSection(&st.lock);
        if (end)
            return 0;
    }
}

}  // namespace

void RequestMapRedraw()
{
    RedrawState& st = Redraw();
    EnterCriticalSection(&st.lock);
    if (st.stopping) {
        LeaveCriticalSection(&st.lock);
        return;
    }
    if (st.running) {
        if (st.pending < 5)
            ++st.pending;
        LeaveCriticalSection(&st.lock);
        return;
    }
    if (st.thread) {
        // The previous thread has decided to end; it touches nothing of ours any more.
        CloseHandle(st.thread);
        st.thread = nullptr;
    }
    ++st.pending;
    st.running = true;
    st.thread = CreateThread(nullptr, 0, RedrawMapsThread, nullptr, 0, nullptr);
    // Without a thread the request is dropped; clearing running lets the next request try to start
    // one again.
    if (!st.thread) {
        st.running = false;
        st.pending = 0;
    } else {
        ++st.started;
    }
    LeaveCriticalSection(&st.lock);
}

bool StopRedrawRequests(DWORD timeoutMs)
{
    RedrawState& st = Redraw();
    EnterCriticalSection(&st.lock);
    st.stopping = true;
    HANDLE t = st.thread;
    // Taking the handle out under the lock makes this call its sole owner, so RequestMapRedraw
    // cannot close it during the wait.
    st.thread = nullptr;
    LeaveCriticalSection(&st.lock);
    SetEvent(st.wake);
    bool ended = true;
    if (t) {
        ended = WaitForSingleObject(t, timeoutMs) == WAIT_OBJECT_0;
        CloseHandle(t);
    }
    EnterCriticalSection(&st.lock);
    st.stopping = false;
    st.running = st.running && !ended;
    st.pending = 0;
    ResetEvent(st.wake);
    LeaveCriticalSection(&st.lock);
    return ended;
}

int PendingMapRedraws()
{
    RedrawState& st = Redraw();
    EnterCriticalSection(&st.lock);
    int n = st.pending;
    LeaveCriticalSection(&st.lock);
    return n;
}

bool MapRedrawThreadRunning()
{
    RedrawState& st = Redraw();
    EnterCriticalSection(&st.lock);
    bool r = st.running;
    LeaveCriticalSection(&st.lock);
    return r;
}

int MapRedrawThreadsStarted()
{
    RedrawState& st = Redraw();
    EnterCriticalSection(&st.lock);
    int n = st.started;
    LeaveCriticalSection(&st.lock);
    return n;
}

void SetMapRedrawDelay(DWORD ms)
{
    RedrawState& st = Redraw();
    EnterCriticalSection(&st.lock);
    st.delay = ms ? ms : 1000;
    LeaveCriticalSection(&st.lock);
}

