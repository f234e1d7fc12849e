// The road of one current event from the online plug-in's call to the windows that show it.
//
// PSetCurEvent runs on the online connection's reader thread. There, under the store's lock, the
// intake trims the store, stores the event and decides everything the event leads to: a row in
// the current events list, an entry in the alarm window (with or without its sound), a base
// point window, a redraw of the maps. The answer follows from that decision at once. The window
// work itself is handed to the user-interface thread: a queue the reader fills, under the same
// lock, and a message that wakes the thread that owns the plug-in's windows once the queue stops
// being empty. No window is made or touched on the reader thread.
//
// An event for the alarm window or a base point window goes with a copy of its record. A plain
// row goes as its id alone: the interface thread reads the record from the store when it adds
// the row, and a row whose record the trim deleted before then is never added. So the queue
// stays small and the reader copies no record that the list alone would show.
#pragma once

#include <windows.h>

#include <memory>
#include <unordered_map>
#include <vector>

#include "EventStore.h"

// Kinds with handling of their own.
enum {
    EVKIND_BP_LATE = 216,
    EVKIND_BP_IDLE = 217,
    EVKIND_BP_LEFT = 219,
    EVKIND_BP_ARRIVED = 220,
    EVKIND_LINK = 252,          // the connection channel
};

#define EV_MAX_BASEPOINT_WINDOWS 50   // past this many open, a base point event opens none
#define EV_MAX_PENDING 30000          // window work waiting for the interface thread
#define EV_DRAIN_BATCH 4096           // queued events the interface thread takes at one wake

inline bool IsBasePointKind(int kind)
{
    return kind == EVKIND_BP_LATE || kind == EVKIND_BP_IDLE || kind == EVKIND_BP_LEFT || kind == EVKIND_BP_ARRIVED;
}

// The current events list, as the intake reaches it (on the interface thread only). The row
// calls of one batch are made with the store's lock held: they change the list's own rows and
// neither wait nor send to other threads; the list tells its control at EndRows.
class EventRows {
public:
    virtual ~EventRows() {}
    virtual void AddEventRow(const CurEventRecord& r) = 0;
    virtual void DeleteEventRow(UINT32 id) = 0;
    // Around a batch of the calls above: the list shows the batch's rows once, at its end.
    virtual void BeginRows() {}
    virtual void EndRows() {}
};

// The alarm window (dialog 102), as the intake reaches it (on the interface thread only).
class AlarmWindow {
public:
    virtual ~AlarmWindow() {}
    virtual bool Exists() = 0;
    // Made modeless with the host's main window as its parent.
    virtual void Create(HWND mainWindow) = 0;
    virtual void AddAlarmEvent(const CurEventRecord& r, BYTE kind) = 0;
    virtual void Show() = 0;
    // The alarm sound of an earlier alarm of the device was silenced by the operator: a new
    // alarm of the device sounds again.
    virtual bool SoundSilenced(int devNumber) { (void)devNumber; return false; }
    // The alarm sound started for the device.
    virtual void SoundStarted(int devNumber) { (void)devNumber; }
};

// The base point event windows (dialog 111), as the intake reaches them.
class BasePointWindows {
public:
    virtual ~BasePointWindows() {}
    // Makes, fills and shows one window for the event (its signal sounds when sound is set);
    // false when it cannot be made.
    virtual bool Open(const CurEventRecord& r, BYTE kind, bool sound) = 0;
    // Destroys the windows the operator closed; answers how many.
    virtual int SweepClosed() = 0;
};

// What one event leads to (decided on the reader thread).
struct EventRoute {
    bool row = false;         // offered to the current events list
    bool alarm = false;       // goes to the alarm window
    bool sound = false;       // the alarm's sound starts (soundPath)
    bool again = false;       // the device had alarms already: it sounds only when silenced
    bool basePoint = false;   // opens a base point window
    bool basePointSound = false;
    bool sweep = false;       // closed base point windows are swept (every base point event)
    bool redraw = false;      // the maps redraw (the link state changed)
    int answer = 0;
};

class CurEventIntake {
public:
    CurEventIntake();
    ~CurEventIntake();
    CurEventIntake(const CurEventIntake&) = delete;
    CurEventIntake& operator=(const CurEventIntake&) = delete;

    // Any thread. 1 when the event reached a window the operator attends (the alarm window or
    // a base point window), 0 when nothing was shown of it there.
    int SetCurEvent(const CurEventArgs& a, BYTE kind, const CurEventExt* ext);

    // Interface thread: the thread that calls this owns the windows from now on; queued work is
    // delivered to it. mainWindow is the host's main window.
    void AttachUi(HWND mainWindow);
    void DetachUi();
    // Interface thread: does the window work queued so far (the wake message calls it).
    void Drain();
    // The same until the queue is empty.
    void DrainAll();

    // Interface thread: the windows (null: none).
    void SetRows(EventRows* rows);
    void SetAlarmWindow(AlarmWindow* alarm) { m_alarm = alarm; }
    void SetBasePointWindows(BasePointWindows* windows) { m_basePoints = windows; }

    // Switches read on the road of an event.
    void SetAllAlarm(bool on) { m_allAlarm = on; }
    void SetEventSource(INT32 value) { m_eventSource = value; }
    void SetParamEvent(const BYTE bytes[4]) { memcpy(m_paramEvent, bytes, 4); }
    void SetSoundFolder(const char* folder);

    // The alarm window lets go of a device (its operator handled the alarms).
    void ReleaseDevice(int devNumber);
    bool HasDeviceAlarm(int devNumber);
    int BasePointWindowCount();

    // Interface thread: the current events list from now on, given every stored event first
    // (queued rows are not added twice).
    void AttachRows(EventRows* rows);

    // Empties the store and the queue. The ids start again from 1 only while the alarm window
    // holds no device: the copies it keeps must not meet a new event of the same id.
    void Reset();

    CurSensorEvent& Store() { return m_store; }
    HWND MainWindow() const { return m_main; }

private:
    // What the alarm window or a base point window gets of an event.
    struct Shown {
        CurEventRecord record;
        char soundPath[MAX_PATH];
    };
    struct Pending {
        UINT32 id;
        BYTE kind;
        EventRoute route;     // route.row cleared once the trim has taken the row
        size_t goneEnd;       // the rows of m_gone to delete before this event (they came first)
        std::unique_ptr<Shown> shown;  // null for a plain row
    };
    // With the store's lock held.
    void Trim();
    void RowGone(UINT32 id);
    bool Holding(int devNumber) const;
    EventRoute Decide(const CurEventRecord& r, BYTE kind, char* soundPath);
    void Queue(const CurEventRecord& r, BYTE kind, const EventRoute& route, const char* soundPath);
    void LimitQueue();
    void Compact();
    void DeleteRowsUpTo(size_t end);
    bool QueueEmpty() const { return m_first == m_pending.size() && m_goneFirst == m_gone.size(); }
    void Deliver(const Pending& p);
    static LRESULT CALLBACK WakeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    CurSensorEvent m_store;
    // Guarded by the store's lock.
    std::unordered_map<int, int> m_held;   // device number -> alarms the alarm window holds
    int m_basePointOpen;                    // open and queued base point windows
    // The queue to the interface thread (events in the order of their ids) and the rows of
    // trimmed records to delete; each is taken from its first unread place on.
    std::vector<Pending> m_pending;
    size_t m_first;
    std::vector<UINT32> m_gone;
    size_t m_goneFirst;
    UINT32 m_goneUpTo;      // the newest id whose row was given up: none is given up twice
    UINT32 m_deliveredUpTo; // the newest id the interface thread has taken
    HWND m_wake;
    HWND m_main;
    volatile LONG m_woken;

    std::vector<Pending> m_taken;  // the interface thread's: window work of the batch it took

    EventRows* m_rows;
    volatile LONG m_hasRows;
    AlarmWindow* m_alarm;
    BasePointWindows* m_basePoints;
    volatile bool m_allAlarm;
    volatile INT32 m_eventSource;
    BYTE m_paramEvent[4];
    char m_soundFolder[MAX_PATH];
};

#define WM_EVENT_WAKE (WM_APP + 45)
