#include "EventIntake.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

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
    : m_basePointOpen(0), m_first(0), m_goneFirst(0), m_goneUpTo(0), m_deliveredUpTo(0), m_wake(0), m_main(0),
      m_woken(0), m_rows(0), m_hasRows(0), m_alarm(0), m_basePoints(0), m_allAlarm(false), m_eventSource(0)
{
    memset(m_paramEvent, 0, sizeof m_paramEvent);
    m_soundFolder[0] = 0;
}

CurEventIntake::~CurEventIntake() { DetachUi(); }

void CurEventIntake::SetSoundFolder(const char* folder) { CopyText(m_soundFolder, sizeof m_soundFolder, folder); }

void CurEventIntake::SetRows(EventRows* rows)
{
    m_rows = rows;
    InterlockedExchange(&m_hasRows, rows ? 1 : 0);
}

bool CurEventIntake::HasDeviceAlarm(int devNumber)
{
    CurSensorEvent::Guard g(m_store);
    return Holding(devNumber);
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

void CurEventIntake::RowGone(UINT32 id)
{
    if (id <= m_goneUpTo)
        return;  // given up already (a held record stays the oldest one call after another)
    m_goneUpTo = id;
    // Still queued: the row is never added. The queued ids run on one by one unless a full
    // queue dropped some, so the place is tried first where the run puts it.
    auto first = m_pending.begin() + m_first;
    auto it = m_pending.end();
    if (first != m_pending.end() && id >= first->id) {
        size_t at = id - first->id;
        if (at < (size_t)(m_pending.end() - first) && first[at].id == id)
            it = first + at;
        else
            it = std::lower_bound(first, m_pending.end(), id, [](const Pending& p, UINT32 v) { return p.id < v; });
    }
    if (it != m_pending.end() && it->id == id) {
        it->route.row = false;
        return;
    }
    // Taken by the interface thread: the list may show it. (Newer and not queued: a full queue
    // dropped it, it was never shown.)
    if (id <= m_deliveredUpTo) {
        try {
            m_gone.push_back(id);
        } catch (...) {
        }
    }
}

bool CurEventIntake::Holding(int devNumber) const
{
    if (m_held.empty())
        return false;
    auto it = m_held.find(devNumber);
    return it != m_held.end() && it->second > 0;
}

void CurEventIntake::Trim()
{
    // From the oldest on, about half of what lies past the trim count goes; a record whose
    // device the alarm window holds stays (its row still leaves the list) and ends the trim of
    // this call.
    for (size_t j = EVSTORE_TRIM; j < m_store.Count(); ++j) {
        const CurEventRecord* oldest = m_store.Oldest();
        if (!oldest)
            break;
        RowGone(oldest->id);
        if (Holding(oldest->devNumber))
            break;  // the remaining passes would meet the same record again
        m_store.DropOldest();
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
    bool holds = Holding(r.devNumber);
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
        // A device that gets its first entry in the alarm window starts the sound; a later
        // alarm of it does only when the operator silenced the earlier one.
        route.sound = (f & EVFLAG_SOUND) != 0;
        route.again = holds;
        ++m_held[r.devNumber];
        if (route.sound)
            ResolveSound(m_soundFolder, r.ext.soundFile, soundPath, MAX_PATH);
    }
    return route;
}

int CurEventIntake::SetCurEvent(const CurEventArgs& a, BYTE kind, const CurEventExt* ext)
{
    static const CurEventExt none = {};
    int answer = 0;
    HWND wake = 0;
    {
        CurSensorEvent::Guard g(m_store);
        Trim();
        const CurEventRecord* stored = m_store.Add(a, ext ? *ext : none);
        if (stored) {
            char soundPath[MAX_PATH];
            soundPath[0] = 0;
            EventRoute route = Decide(*stored, kind, soundPath);
            answer = route.answer;
            Queue(*stored, kind, route, soundPath);
        }
        if (m_wake && !QueueEmpty() && InterlockedExchange(&m_woken, 1) == 0)
            wake = m_wake;
    }
    if (wake)
        PostMessageA(wake, WM_EVENT_WAKE, 0, 0);
    return answer;
}

void CurEventIntake::Queue(const CurEventRecord& r, BYTE kind, const EventRoute& route, const char* soundPath)
{
    try {
        Pending p;
        p.id = r.id;
        p.kind = kind;
        p.route = route;
        p.goneEnd = m_gone.size();
        if (route.alarm || route.basePoint || route.sound) {
            p.shown.reset(new Shown);
            memcpy(&p.shown->record, &r, sizeof r);
            CopyText(p.shown->soundPath, sizeof p.shown->soundPath, soundPath);
        }
        m_pending.push_back(std::move(p));
    } catch (...) {
    }
    LimitQueue();
}

void CurEventIntake::LimitQueue()
{
    size_t queued = m_pending.size() - m_first;
    if (queued <= EV_MAX_PENDING)
        return;
    // A thread that has stopped draining must not make the queue grow without bound. Rows the
    // trim has taken go first (they have nothing left to do), then the oldest plain rows, then
    // the oldest of the rest; a quarter of the room is made at once, so that this pass over the
    // queue comes seldom.
    auto idle = [](const Pending& p) { return !p.route.row && !p.shown && !p.route.sweep && !p.route.redraw; };
    auto plain = [](const Pending& p) { return !p.shown && !p.route.sweep && !p.route.redraw; };
    size_t excess = queued - EV_MAX_PENDING * 3 / 4, idleCount = 0, plainCount = 0;
    for (size_t i = m_first; i < m_pending.size(); ++i) {
        idleCount += idle(m_pending[i]);
        plainCount += plain(m_pending[i]);
    }
    size_t plainDrop = excess > idleCount ? std::min(excess - idleCount, plainCount - idleCount) : 0;
    size_t otherDrop = excess > idleCount + plainDrop ? excess - idleCount - plainDrop : 0;
    size_t kept = 0;
    for (size_t i = m_first; i < m_pending.size(); ++i) {
        Pending& p = m_pending[i];
        bool drop = idle(p);
        if (!drop && plain(p) && plainDrop) {
            --plainDrop;
            drop = true;
        } else if (!drop && !plain(p) && otherDrop) {
            --otherDrop;
            drop = true;
        }
        // A dropped event's rows to delete fall to the next one (the ends only grow).
        if (!drop)
            m_pending[kept++] = std::move(p);
    }
    m_pending.resize(kept);
    m_first = 0;
}

void CurEventIntake::Compact()
{
    // What the interface thread has read goes once it outweighs what is left; the vectors keep
    // their room, so that a steady stream allocates nothing.
    if (m_first == m_pending.size()) {
        m_pending.clear();
        m_first = 0;
    } else if (m_first > m_pending.size() - m_first) {
        m_pending.erase(m_pending.begin(), m_pending.begin() + m_first);
        m_first = 0;
    }
    if (m_goneFirst && m_goneFirst >= m_gone.size() - m_goneFirst) {
        m_gone.erase(m_gone.begin(), m_gone.begin() + m_goneFirst);
        for (size_t i = m_first; i < m_pending.size(); ++i)
            m_pending[i].goneEnd -= m_goneFirst;
        m_goneFirst = 0;
    }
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
    bool waiting;
    {
        CurSensorEvent::Guard g(m_store);
        m_wake = wake;
        waiting = !QueueEmpty();
        if (waiting)
            InterlockedExchange(&m_woken, 1);
    }
    if (waiting)
        PostMessageA(wake, WM_EVENT_WAKE, 0, 0);
}

void CurEventIntake::DetachUi()
{
    HWND wake;
    {
        CurSensorEvent::Guard g(m_store);
        wake = m_wake;
        m_wake = 0;
    }
    if (wake)
        DestroyWindow(wake);
}

void CurEventIntake::DeleteRowsUpTo(size_t end)
{
    for (; m_goneFirst < end && m_goneFirst < m_gone.size(); ++m_goneFirst)
        if (m_rows)
            m_rows->DeleteEventRow(m_gone[m_goneFirst]);
}

void CurEventIntake::Drain()
{
    // One batch per wake, so that the thread paints between batches while events keep coming.
    // The rows change under the store's lock, read from the store itself; the window work is
    // done after, on the copies that came with it.
    bool more;
    if (m_rows)
        m_rows->BeginRows();
    {
        CurSensorEvent::Guard g(m_store);
        size_t end = std::min(m_pending.size(), m_first + EV_DRAIN_BATCH);
        for (; m_first < end; ++m_first) {
            Pending& p = m_pending[m_first];
            // In the order of arrival: the rows a call trimmed go before its own event comes.
            DeleteRowsUpTo(p.goneEnd);
            if (p.route.row && m_rows) {
                const CurEventRecord* r = m_store.Find(p.id);
                if (r || p.shown)
                    m_rows->AddEventRow(r ? *r : p.shown->record);
            }
            m_deliveredUpTo = p.id;
            if (p.shown || p.route.sweep || p.route.redraw) {
                try {
                    m_taken.push_back(std::move(p));
                } catch (...) {
                }
            }
        }
        if (m_first == m_pending.size())
            DeleteRowsUpTo(m_gone.size());
        Compact();
        more = !QueueEmpty();
        if (!more)
            InterlockedExchange(&m_woken, 0);
    }
    if (m_rows)
        m_rows->EndRows();
    for (const Pending& p : m_taken)
        Deliver(p);
    m_taken.clear();
    if (more && m_wake)
        PostMessageA(m_wake, WM_EVENT_WAKE, 0, 0);
}

void CurEventIntake::DrainAll()
{
    for (;;) {
        {
            CurSensorEvent::Guard g(m_store);
            if (QueueEmpty())
                return;
        }
        Drain();
    }
}

void CurEventIntake::Deliver(const Pending& p)
{
    const EventRoute& route = p.route;
    const Shown* shown = p.shown.get();
    if (route.sweep) {
        bool opened =
            route.basePoint && shown && m_basePoints && m_basePoints->Open(shown->record, p.kind, route.basePointSound);
        int swept = m_basePoints ? m_basePoints->SweepClosed() : 0;
        CurSensorEvent::Guard g(m_store);
        m_basePointOpen -= swept + (route.basePoint && !opened ? 1 : 0);
        if (m_basePointOpen < 0)
            m_basePointOpen = 0;
    }
    if (route.alarm && m_alarm && shown) {
        if (!m_alarm->Exists())
            m_alarm->Create(m_main);
        m_alarm->AddAlarmEvent(shown->record, p.kind);
        m_alarm->Show();
    }
    bool sound = route.sound && shown && shown->soundPath[0] &&
                 (!route.again || (m_alarm && m_alarm->SoundSilenced(shown->record.devNumber)));
    if (sound) {
        Sounds()->PlayLoop(shown->soundPath);
        if (m_alarm)
            m_alarm->SoundStarted(shown->record.devNumber);
    }
    if (route.redraw) {
        PluginMsg msg = MakePluginMsg(PM_REDRAWMAPS, (UINT_PTR)-1, 0);
        SendPluginsMessage(msg);
    }
}

void CurEventIntake::Reset()
{
    CurSensorEvent::Guard g(m_store);
    bool restart = m_held.empty();
    if (restart)
        m_store.Free();
    else
        m_store.Empty();
    m_pending.clear();
    m_first = 0;
    m_gone.clear();
    m_goneFirst = 0;
    if (restart)
        m_goneUpTo = m_deliveredUpTo = 0;
}

void CurEventIntake::AttachRows(EventRows* rows)
{
    // What is queued reaches the windows first (without rows). The stored events the interface
    // thread has taken are offered now; those still queued come as rows with their batch.
    SetRows(0);
    DrainAll();
    CurSensorEvent::Guard g(m_store);
    if (rows) {
        rows->BeginRows();
        for (size_t i = 0; i < m_store.Count(); ++i) {
            const CurEventRecord* r = m_store.At(i);
            if (r && r->id <= m_deliveredUpTo)
                rows->AddEventRow(*r);
        }
        rows->EndRows();
    }
    SetRows(rows);
}
