// The intake under load: events of many devices fed through the intake from a connection thread
// while the interface thread drains them into the current events list and the list draws, beside
// a plain append of the same records to a vector under a lock, in the same run. Prints events
// per second of both, their ratio, and the working set at the start and the end.
#include <windows.h>
#include <psapi.h>

#include <stdio.h>

#include <memory>
#include <vector>

#include "EventIntake.h"
#include "EventList.h"
#include "bench.h"
#include "packedtime.h"

namespace {

struct Feed {
    unsigned events;
    unsigned devices;
    CurEventIntake* intake;
    volatile LONG done;
};

double WorkingSetMb()
{
    PROCESS_MEMORY_COUNTERS pmc = {};
    pmc.cb = sizeof pmc;
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc);
    return pmc.WorkingSetSize / 1048576.0;
}

CurEventArgs ArgsOf(unsigned i, unsigned devices)
{
    CurEventArgs a = {TimeFun::PackTime(2024, 5, 1 + (i / 86400) % 28, (i / 3600) % 24, (i / 60) % 60, i % 60),
                      "truck", (int)(i % devices), "Датчик", (int)i, 0, "сработал", 0, 0xFFFFFF};
    return a;
}

DWORD WINAPI FeedThread(LPVOID p)
{
    Feed* f = (Feed*)p;
    CurEventExt ext = {};
    for (unsigned i = 0; i < f->events; ++i) {
        CurEventArgs a = ArgsOf(i, f->devices);
        f->intake->SetCurEvent(a, 1, &ext);
    }
    InterlockedExchange(&f->done, 1);
    return 0;
}

// The baseline: the same records appended to a vector under a lock, the vector kept to the
// store's cap as the store keeps itself.
double Baseline(unsigned events, unsigned devices)
{
    CRITICAL_SECTION lock;
    InitializeCriticalSection(&lock);
    std::vector<CurEventRecord> v;
    v.reserve(EVSTORE_TRIM * 2);
    double start = bench::Now();
    for (unsigned i = 0; i < events; ++i) {
        CurEventArgs a = ArgsOf(i, devices);
        CurEventRecord r;
        memset(&r, 0, sizeof r);
        r.time = a.time;
        lstrcpynA(r.devName, a.devName, sizeof r.devName);
        r.devNumber = a.devNumber;
        lstrcpynA(r.sensor, a.sensor, sizeof r.sensor);
        r.value = a.value;
        lstrcpynA(r.event, a.event, sizeof r.event);
        r.id = i + 1;
        EnterCriticalSection(&lock);
        if (v.size() >= EVSTORE_TRIM * 2)
            v.erase(v.begin(), v.begin() + EVSTORE_TRIM);
        v.push_back(r);
        LeaveCriticalSection(&lock);
    }
    double s = bench::Now() - start;
    DeleteCriticalSection(&lock);
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    bool small = bench::Small(argc, argv);
    unsigned events = small ? 20000 : 1000000;
    unsigned devices = small ? 1000 : 10000;
    double memStart = WorkingSetMb();

    CurEventIntake intake;
    CurSensorEvent& store = intake.Store();
    std::unique_ptr<CurEventMainWnd> wnd(new CurEventMainWnd(store, "", ""));
    RECT r = {0, 0, 900, 600};
    wnd->Create(GetModuleHandleA(0), 0, WS_POPUP | WS_VISIBLE, r, 4501, 0);
    intake.SetRows(wnd.get());
    intake.AttachUi(wnd->m_hWnd);

    Feed feed = {events, devices, &intake, 0};
    double start = bench::Now();
    HANDLE t = CreateThread(0, 0, FeedThread, &feed, 0, 0);
    // The interface thread: drains the queue and lets the list draw.
    unsigned frames = 0;
    while (!feed.done) {
        MSG m;
        for (int k = 0; k < 16 && PeekMessageA(&m, 0, 0, 0, PM_REMOVE); ++k)
            DispatchMessageA(&m);
        InvalidateRect(wnd->List().m_hWnd, 0, FALSE);
        UpdateWindow(wnd->List().m_hWnd);
        ++frames;
        Sleep(1);
    }
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    double fedAt = bench::Now();
    // The intake's time runs until the list holds the last event, not only until the reader
    // thread has handed it over.
    intake.DrainAll();
    double fed = bench::Now() - start, tail = bench::Now() - fedAt;
    double memEnd = WorkingSetMb();
    double base = Baseline(events, devices);

    double rate = events / fed, baseRate = events / base;
    printf("intake: %u events of %u devices: %.0f events/s (%u list frames drawn meanwhile, %.1f ms of queued rows "
           "left at the end)\n",
           events, devices, rate, frames, tail * 1000);
    printf("baseline: plain append under a lock: %.0f events/s\n", baseRate);
    printf("ratio (intake time / baseline time): %.2f (goal: within 3)\n", bench::Ratio(fed, base));
    printf("store: %u records, list: %d rows\n", (unsigned)store.Count(), wnd->RowCount());
    printf("working set: %.1f MB at the start, %.1f MB at the end\n", memStart, memEnd);
    intake.SetRows(0);
    intake.DetachUi();
    DestroyWindow(wnd->m_hWnd);
    return 0;
}
