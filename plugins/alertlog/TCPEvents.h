// The event history plug-in's connection to the data server, on the shared server session: it
// logs in as the event history kind, keeps the devices that have an event history (the history
// plug-in's device table, filled from block 39), asks for a device's years, months and days and
// for a day's events, and turns the replies into the device's year table and into the day view.
//
// Requests name a device by its server id ("get_evnt" commands, format flag bit 0) or by its key
// "<name>_<number in six digits>" (the older commands). The server id is the one the online
// plug-in gave when it completed the record (message 209); a device it did not complete has none,
// and no "get_evnt" request goes out for it. A name with a blank, ";" or a control character
// never goes into a command.
//
// Threads: InData runs on the connection's reader thread. It changes the table and the year
// tables and tells the window with SendMessage (the tree is the window thread's); a day's events
// go to the window as a posted copy (EventDayData, freed by the window), so that the reader goes
// on reading while the operator looks at the day. Requests come from the window's thread and the
// host's.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <set>
#include <string>

#include "KThread.h"
#include "OndDevices.h"
#include "TCPSession.h"
#include "plugin.h"

// Window messages to the event history window.
enum {
    WM_EVENTLOG_EMPTY = 21025,       // delete every node
    WM_EVENTLOG_YEARS = 21026,       // wParam the record: its year table changed
    WM_EVENTLOG_TABLE = 2063,        // wParam the table: rebuild the device nodes
    WM_EVENTLOG_DAYDONE = 21528,     // a day arrived: the wait ends
    WM_EVENTLOG_DAY = 21545,         // posted; lParam an EventDayData the window frees
};

// Layouts of a day's events.
enum { EVENTDAY_TEXT = 0, EVENTDAY_RECORDS = 1 };

struct EventDayData {
    int layout;
    unsigned long length;
    char bytes[1];    // length bytes and a NUL
};
// A copy of the payload (NUL added) for the window; null when no memory. Freed with FreeDayData.
EventDayData* MakeDayData(int layout, const unsigned char* payload, unsigned long n);
void FreeDayData(EventDayData* data);

#define EVENTLOG_PORT 17240
#define EVENTLOG_KEY_MAX 24

class TCPEvents : public TCPSession {
public:
    TCPEvents();
    ~TCPEvents() override;

    // Start, WaitStarted, ConnectNow and GetTarget are the session's: the connect thread
    // empties the table (OnConnectStart), connects, logs in as kind 13 and sends
    // "get_baseevents <s>;" and "set_param gr <s>;" (s = the local offset from UTC in seconds;
    // OnSessionUp, 1 when both went out).
    // Ends the connect thread (before the module is unloaded).
    void StopThreads() { StopConnect(); }

    void SetHost(const PluginHostCallbacks& host) { m_host = host; }
    void SetWindow(HWND window) { m_window = window; }
    HWND Window() const { return m_window; }
    // Bit 0: the "get_evnt" commands; clear: the older ones.
    void SetFormat(unsigned long flag) { InterlockedExchange(&m_format, (LONG)flag); }
    unsigned long Format() const { return (unsigned long)m_format; }

    // The requests; 0 when nothing was sent (no device, no server id, an unsafe name, no link).
    int RequestYears(const OndrelDev* record);
    int RequestMonth(const OndrelDev* record, int year, int month);
    int RequestDay(const OndrelDev* record, int year, int month, int day);
    // From and to in local time, sent in UTC.
    int RequestPeriod(const OndrelDev* record, const SYSTEMTIME& from, const SYSTEMTIME& to);
    // The command a request sends, without sending it (false: none may be sent).
    bool YearsCommand(const OndrelDev* record, char* out, size_t size);
    bool MonthCommand(const OndrelDev* record, int year, int month, char* out, size_t size);
    bool DayCommand(const OndrelDev* record, int year, int month, int day, char* out, size_t size);

    // Whether the online plug-in gave the record its server id.
    bool HasServerId(const OndrelDev* record);
    // "%s_%06lu" cut to 24 characters.
    static void DeviceKey(const OndrelDev& record, char* out, size_t size);

    OndDevices* GetDevices() { return &m_devices; }
    // A received block (public for the readers' tests and the fuzz table).
    void InData(unsigned char type, const unsigned char* payload, unsigned long n);

protected:
    void OnBlock(SocketInClient* connection, unsigned char type, const unsigned char* payload,
                 unsigned long length) override;
    void OnReconnected() override;
    void OnConnectStart() override;
    int OnSessionUp() override;

private:
    int SendHost(PluginMsg msg);
    LRESULT ToWindow(UINT message, WPARAM w, LPARAM l);
    bool Named(const OndrelDev* record, bool byId, char* out, size_t size);
    void DeviceList(const unsigned char* payload, unsigned long n);
    void YearList(const unsigned char* payload, unsigned long n);
    void MonthDays(const unsigned char* payload, unsigned long n);
    void Day(int layout, const unsigned char* payload, unsigned long n);
    static std::string IdKey(const char* name, unsigned long number);

    OndDevices m_devices;
    PluginHostCallbacks m_host;
    volatile HWND m_window;
    volatile LONG m_format;
    SectionCritical m_idLock;
    std::set<std::string> m_withId;   // keys of the records the online plug-in completed
};
