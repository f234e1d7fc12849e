#include "EventIntake.h"

#include <stdio.h>
#include <string.h>

#include "HostCalls.h"
#include "Sound.h"
#include "ZorbHelpers.h"

namespace {

const char kWakeClass[] = "TolvaEventWake";

// The ParamEvent byte that sounds a base point kind.
int ParamEventByte(int kind)
{
    switch (kind) {
    case EVKIND_BP_ARRIVED:
        return 0;
    case EVKIND_BP_IDLE:
        return 1;
    case EVKIND_BP_LATE:
        return 2;
    default:
        return 3;
    }
}

}  // namespace

CurEventIntake::CurEventIntake()
    : m_basePointOpen(0), m_wake(0), m_main(0), m_woken(0), m_rows(0), m_hasRows(0), m_alarm(0), m_basePoints(0),
      m_allAlarm(false), m_eventSource(0)
{
    InitializeCriticalSection(&m_queueLock);
    memset(m_paramEvent, 0, sizeof m_paramEvent);
    m_soundFolder[0] = 0;
}

CurEventIntake::~CurEventIntake()
{
    DetachUi();
    DeleteCriticalSection(&m_queueLock);
}

void CurEventIntake::SetSoundFolder(const char* folder) { CopyText(m_soundFolder, sizeof m_soundFolder, folder); }

void CurEventIntake::SetRows(EventRows* rows)
{
    m_rows = rows;
    InterlockedExchange(&m_hasRows, rows ? 1 : 0);
}

bool CurEventIntake::HasDeviceAlarm(int devNumber)
{
    CurSensorEvent::Guard g(m_store);
    auto it = m_held.find(devNumber);
    return it != m_held.end() && it->second > 0;
}

void CurEventIntake::ReleaseDevice(int devNumber)
{
    CurSensorEvent::Guard g(m_store);
    m_held.erase(devNumber);
}

int CurEventIntake::BasePointWindowCount()
{
    CurSensorEvent::Guard g(m_store);
    return m_basePointOpen;
}

void CurEventIntake::Trim(std::vector<UINT32>* gone)
{
    // From the oldest on, about half of what lies past the trim count goes; a record whose
    // device the alarm window holds stays (its row still leaves the list) and ends the trim of
    // this call.
    for (size_t j = EVSTORE_TRIM; j < m_store.Count(); ++j) {
        const CurEventRecord* oldest = m_store.At(m_store.Count() - 1);
        if (!oldest)
            break;
        if (gone->empty() || gone->back() != oldest->id)
            gone->push_back(oldest->id);
        auto held = m_held.find(oldest->devNumber);
        if (held != m_held.end() && held->second > 0)
            break;  // the remaining passes would meet the same record again
        m_store.DeleteLast();
    }
}

EventRoute CurEventIntake::Decide(const CurEventRecord& r, BYTE kind, char* soundPath)
{
    EventRoute route;
    route.row = true;
    if (IsBasePointKind(kind)) {
        // The windows the operator closed are swept at every base point event, the refused one
        // too: otherwise, once too many are open, closing them would never make room again.
        route.sweep = true;
        if (m_basePointOpen > EV_MAX_BASEPOINT_WINDOWS)
            return route;  // nothing opens: too many are open
        ++m_basePointOpen;
        route.basePoint = true;
        route.basePointSound = m_paramEvent[ParamEventByte(kind)] != 0;
        route.answer = 1;
        return route;
    }
    auto held = m_held.find(r.devNumber);
    bool holds = held != m_held.end() && held->second > 0;
    BYTE f = r.flags;
    if (kind == EVKIND_LINK) {
        if (!m_eventSource && !(r.state & 2))
            f = 0;
        if (holds)
            f |= EVFLAG_HELD;
        route.redraw = true;
    }
    if ((f & (EVFLAG_ALARM | EVFLAG_HELD)) || m_allAlarm) {
        route.alarm = true;
        route.answer = 1;
        // A device that gets its first entry in the alarm window starts the sound.
        route.sound = (f & EVFLAG_SOUND) && !holds;
        ++m_held[r.devNumber];
        if (route.sound)
            ResolveSound(m_soundFolder, r.ext.soundFile, soundPath, MAX_PATH);
    }
    return route;
}

int CurEventIntake::SetCurEvent(const CurEventArgs& a, BYTE kind, const CurEventExt* ext)
{
    CurEventExt copy;
    if (ext)
        memcpy(&copy, ext, sizeof copy);
    else
        memset(&copy, 0, sizeof copy);
    std::vector<UINT32> gone;
    Pending pending;
    Pending* p = &pending;
    p->soundPath[0] = 0;
    p->kind = kind;
    {
        CurSensorEvent::Guard g(m_store);
        Trim(&gone);
        const CurEventRecord* stored = m_store.AddEvent(a, copy);
        if (stored) {
            memcpy(&p->record, stored, sizeof p->record);
            p->route = Decide(p->record, kind, p->soundPath);
        } else {
            p = 0;
        }
    }
    int answer = p ? p->route.answer : 0;
    Push(gone, p);
    return answer;
}

void CurEventIntake::Push(std::vector<UINT32>& gone, const Pending* p)
{
    if (gone.empty() && !p)
        return;
    HWND wake = 0;
    EnterCriticalSection(&m_queueLock);
    m_gone.insert(m_gone.end(), gone.begin(), gone.end());
    if (p) {
        try {
            m_pending.push_back(*p);
            m_pending.back().goneEnd = m_gone.size();
        } catch (...) {
        }
        // A thread that has stopped draining must not make the queue grow without bound: the
        // oldest plain rows give way first.
        while (m_pending.size() > EV_MAX_PENDING)
            m_pending.pop_front();
    }
    if (m_wake && InterlockedExchange(&m_woken, 1) == 0)
        wake = m_wake;
    LeaveCriticalSection(&m_queueLock);
    if (wake)
        PostMessageA(wake, WM_EVENT_WAKE, 0, 0);
}

LRESULT CALLBACK CurEventIntake::WakeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_EVENT_WAKE) {
        CurEventIntake* self = (CurEventIntake*)GetWindowLongPtrA(hwnd, GWLP_USERDATA);
        if (self)
            self->Drain();
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

void CurEventIntake::AttachUi(HWND mainWindow)
{
    m_main = mainWindow;
    if (m_wake)
        return;
    HINSTANCE self = 0;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       (LPCSTR)&CurEventIntake::WakeProc, (HMODULE*)&self);
    WNDCLASSA wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = &CurEventIntake::WakeProc;
    wc.hInstance = self;
    wc.lpszClassName = kWakeClass;
    RegisterClassA(&wc);
    HWND wake = CreateWindowA(kWakeClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, 0, self, 0);
    if (!wake)
        return;
    SetWindowLongPtrA(wake, GWLP_USERDATA, (LONG_PTR)this);
    EnterCriticalSection(&m_queueLock);
    m_wake = wake;
    bool waiting = !m_pending.empty() || !m_gone.empty();
    if (waiting)
        InterlockedExchange(&m_woken, 1);
    LeaveCriticalSection(&m_queueLock);
    if (waiting)
        PostMessageA(wake, WM_EVENT_WAKE, 0, 0);
}

void CurEventIntake::DetachUi()
{
    EnterCriticalSection(&m_queueLock);
    HWND wake = m_wake;
    m_wake = 0;
    LeaveCriticalSection(&m_queueLock);
    if (wake)
        DestroyWindow(wake);
}

void CurEventIntake::Drain()
{
    // One batch per wake, so that the thread paints between batches while events keep coming.
    std::deque<Pending> work;
    std::vector<UINT32> gone;
    EnterCriticalSection(&m_queueLock);
    work.swap(m_pending);
    gone.swap(m_gone);
    InterlockedExchange(&m_woken, 0);
    LeaveCriticalSection(&m_queueLock);
    if (work.empty() && gone.empty())
        return;
    if (m_rows)
        m_rows->BeginRows();
    // In the order of arrival: the rows a call trimmed go before its own event comes.
    size_t g = 0;
    auto deleteUpTo = [&](size_t end) {
        for (; g < end && g < gone.size(); ++g)
            if (m_rows)
                m_rows->DeleteEventRow(gone[g]);
    };
    for (const Pending& p : work) {
        deleteUpTo(p.goneEnd);
        Deliver(p);
    }
    deleteUpTo(gone.size());
    if (m_rows)
        m_rows->EndRows();
}

void CurEventIntake::DrainAll()
{
    for (;;) {
        EnterCriticalSection(&m_queueLock);
        bool empty = m_pending.empty() && m_gone.empty();
        LeaveCriticalSection(&m_queueLock);
        if (empty)
            return;
        Drain();
    }
}

void CurEventIntake::Deliver(const Pending& p)
{
    const EventRoute& route = p.route;
    if (route.row && m_rows)
        m_rows->AddEventRow(p.record);
    if (route.sweep) {
        bool opened = route.basePoint && m_basePoints && m_basePoints->Open(p.record, p.kind, route.basePointSound);
        int swept = m_basePoints ? m_basePoints->SweepClosed() : 0;
        CurSensorEvent::Guard g(m_store);
        m_basePointOpen -= swept + (route.basePoint && !opened ? 1 : 0);
        if (m_basePointOpen < 0)
            m_basePointOpen = 0;
    }
    if (route.alarm && m_alarm) {
        if (!m_alarm->Exists())
            m_alarm->Create(m_main);
        m_alarm->AddAlarmEvent(p.record, p.kind);
        m_alarm->Show();
    }
    if (route.sound && p.soundPath[0])
        Sounds()->PlayLoop(p.soundPath);
    if (route.redraw) {
        PluginMsg msg = MakePluginMsg(PM_REDRAWMAPS, (UINT_PTR)-1, 0);
        SendPluginsMessage(msg);
    }
}

void CurEventIntake::Reset()
{
    {
        CurSensorEvent::Guard g(m_store);
        m_store.Free();
    }
    EnterCriticalSection(&m_queueLock);
    m_pending.clear();
    m_gone.clear();
    LeaveCriticalSection(&m_queueLock);
}
