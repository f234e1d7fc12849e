// The history plug-in's connection to the data server, on the shared server session (login,
// keepalive, reply table, waits, blocks): it logs in as the history kind, asks for the device
// list and keeps the device table (OndDevices), sends the text commands and blocks of the
// history plug-in and of the plug-ins without a connection of their own, and decodes the
// server's blocks (PastviewBlocks.cpp): the device table's updates, the history window's
// answers, and the relays to the host and the other plug-ins.
//
// Threads: replies and blocks run on the connection's reader thread; the connect of Start on the
// client's connection thread; route blocks (16, 61) go in order through a bounded queue to the
// client's route thread, which hands them to the host, so that the reader never waits for the
// host; the keepalive is the session's. The senders come from any thread but the reader.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <deque>
#include <string>
#include <vector>

#include "KThread.h"
#include "OndDevices.h"
#include "TCPSession.h"
#include "packedtime.h"
#include "plugin.h"
#include "records.h"

// Window messages to the history window.
enum {
    WM_PASTVIEW_LOADING = 21025,     // a device list was loaded (no arguments)
    WM_PASTVIEW_YEARS = 21026,       // wParam the record: its year table changed
    WM_PASTVIEW_TABLE = 21027,       // wParam the table
    WM_PASTVIEW_ROUTE = 21028,       // a route was handed to the host
    WM_PASTVIEW_DAY = 21029,         // wParam the record (or 0), lParam the day summary
    WM_PASTVIEW_CUT = 21032,         // the link closed while a block was arriving
};

// Codes of the client's reply words.
enum {
    PASTVIEW_REPLY_FILLING = 9,      // "set_filling"
    PASTVIEW_REPLY_FILLING_L = 10,   // "set_filling_l"
    PASTVIEW_REPLY_SENDMSG = 11,     // "send_msg"
};

// Route blocks that may wait for the route thread at once; more are refused (and counted).
#define PASTVIEW_ROUTE_QUEUE 256
#define PASTVIEW_ROUTE_QUEUE_BYTES (64ul << 20)

// The answer to a day request (window message 21029) is PastviewDay (contract/records.h).

// Results of WriteDevInfo.
enum {
    PASTVIEW_WRITE_SENT = 1,
    PASTVIEW_WRITE_NOTSENT = 0,      // refused (old server), unknown device, nothing changed, or the send failed
};

typedef void (*PastviewBaseRefresh)();
// Shows the refusal of a device information write to an old server (a message box unless set).
typedef void (*PastviewNotice)(const char* text, const char* caption, void* arg);

// The texts of the refused write.
extern const char* const PASTVIEW_OLDSERVER_TEXT;
extern const char* const PASTVIEW_OLDSERVER_CAPTION;

class TCPastview : public TCPSession {
public:
    TCPastview();
    ~TCPastview() override;

    // Start, SetTarget (fields of 80, 20 and 20 bytes), WaitStarted and ConnectNow are the
    // session's: the connect thread connects, logs in, sends "set_param gr <s>;" and
    // "get_base <s> 0 <h>;" (OnSessionUp, 1 when both went out).
    int Close();
    // Ends the connect and route threads (the destructor does it too); a module calls it before
    // it is unloaded. Route blocks that come later are not handed on.
    void StopThreads();

    void SetHost(const PluginHostCallbacks& host) { m_host = host; }
    void SetWindow(HWND window) { m_window = window; }
    void SetBaseRefresh(PastviewBaseRefresh f) { m_baseRefresh = f; }
    // The fourth option value, sent with "get_base".
    void SetStartHour(int h) { m_startHour = h; }
    void SetNotice(PastviewNotice f, void* arg) { m_notice = f; m_noticeArg = arg; }

    // "get_base <s> 0 <h>;" with the local time's offset in seconds.
    int GetBase();
    int SendSetParam();
    // Block 11: the device's year list.
    int RequestYears(const char* name, unsigned long number);
    // Block 13: one month's day block.
    int RequestMonth(const char* name, unsigned long number, int year, int month);
    // Block 26: the blocks of one day.
    int RequestDay(const char* name, unsigned long number, int year, int month, int day);
    // Block 18 for a period given in local time.
    int ReadPointsTimes(const char* name, unsigned long number, const SYSTEMTIME& start, const SYSTEMTIME& end);
    int ReadDay(const char* name, unsigned long number, const SYSTEMTIME& date);
    int GetLastBlock(const char* name, unsigned long number);
    // "break_download;": the block being received when it is called is dropped once it is whole
    // (the reader thread sees the request; no other thread touches the socket); blocks that
    // begin after it are handled.
    int BreakDownload();
    // Blocks dropped so far because a download was broken off while they were arriving.
    unsigned long BlocksDropped() const { return m_dropped; }
    // The device's information from the server into the table and into caller's record (at
    // most its size word's bytes); 1 when it came.
    int GetDevInfo(OndrelDev* caller, DWORD timeout = 15000);
    // Sends the caller's changed settings (block 19): PASTVIEW_WRITE_*.
    int WriteDevInfo(const OndrelDev& caller);
    // A block and the block of type answerType that answers it (81: the payload's answer);
    // SESSION_WAIT_*.
    int SendCmdWait(unsigned char type, const void* payload, unsigned long n, unsigned char answerType,
                      DWORD timeout, SessionReply* reply);
    // A device block: the device's name NUL and 32-bit number in front of the bytes.
    int SendDeviceBlock(unsigned char type, const char* name, unsigned long number, const void* bytes,
                        unsigned long n);

    OndDevices* GetDevices() { return &m_devices; }
    bool IsOldServer() const { return m_oldServer != 0; }
    int RefuelAnswer() const { return m_refuel; }
    void ClearRefuelAnswer() { InterlockedExchange(&m_refuel, -1); }
    // The older device layout, as the server's device information or a relay told.
    void SetOldServer(bool old) { InterlockedExchange(&m_oldServer, old ? 1 : 0); }
    // Route blocks refused because the queue was full; blocks waiting now.
    unsigned long RoutesRefused() const { return m_routesRefused; }
    size_t RoutesWaiting();
    // Waits until the route thread has handed on every queued block.
    bool WaitRoutesDone(DWORD timeout);

    // What a received block does, the device list (type 10) included, whatever the link's state
    // (OnBlock calls it while the link is alive); public for the readers' tests and the fuzz table.
    void ReadBlock(unsigned char type, const unsigned char* payload, unsigned long n);
    // The reply handler of every block but the device list (PastviewBlocks.cpp).
    void InData(unsigned char type, const unsigned char* payload, unsigned long n);
    // The fuelling reply text (keyword and all) with its times made local (FillingTimesToLocal),
    // relayed as 765/766.
    void Filling(int code, char* text, unsigned long length);

protected:
    void OnReply(SocketInClient* connection, int code, const char* rest, char* unit,
                 unsigned long length) override;
    void OnBlock(SocketInClient* connection, unsigned char type, const unsigned char* payload,
                 unsigned long length) override;
    void OnProgress(unsigned long blockSize, unsigned long received, char* buffer) override;
    void InBinData(SocketInClient* connection, char* block, unsigned long length) override;
    void OnClose(SocketInClient* connection) override;
    void OnReconnected() override;
    int OnSessionUp() override;
    long FromThreadInData(SocketInClient* connection, char* buffer, unsigned long* length, long pending) override;

private:
    int SendHost(PluginMsg msg);
    int PostHost(PluginMsg msg);
    LRESULT ToWindow(UINT message, WPARAM w, LPARAM l);
    bool DeviceHead(MakeMasCmd& out, const char* name, unsigned long number);
    PackedTime LocalToPacked(const SYSTEMTIME& local, int* localYear, int* utcYear);

    // PastviewBlocks.cpp
    void DeviceList(const unsigned char* payload, unsigned long n);
    void YearList(const unsigned char* payload, unsigned long n);
    void MonthBlock(const unsigned char* payload, unsigned long n);
    void DevInfoBlock(const unsigned char* payload, unsigned long n);
    void DayBlocks(const unsigned char* payload, unsigned long n);
    void Card(const unsigned char* payload, unsigned long n);
    void Picture(const unsigned char* payload, unsigned long n);
    void MemoryImage(const unsigned char* payload, unsigned long n);
    void FleetDevice(const unsigned char* payload, unsigned long n);
    void FleetRecord(const unsigned char* payload, unsigned long n);
    void ScriptData(const unsigned char* payload, unsigned long n);
    void Relay(UINT32 id, const unsigned char* payload, unsigned long n, bool post, BYTE flag = 0);
    void QueueRoute(unsigned char type, const unsigned char* payload, unsigned long n);
    void HandRoute(unsigned char type, const std::string& bytes);
    static void CheckOnline(OndrelDev* record, void* self);

    struct RouteJob {
        unsigned char type;
        std::string bytes;
    };
    static DWORD WINAPI RouteThread(void* self);
    void RouteLoop();

    OndDevices m_devices;
    PluginHostCallbacks m_host;
    volatile HWND m_window;
    PastviewBaseRefresh m_baseRefresh;
    PastviewNotice m_notice;
    void* m_noticeArg;
    volatile long m_startHour;
    volatile long m_oldServer;
    volatile long m_refuel;
    PastviewDay m_day;              // what 21029 points to

    CRITICAL_SECTION m_routeLock;
    HANDLE m_routeWake;
    HANDLE m_routeIdle;             // set when the route thread goes idle while someone waits for it
    HANDLE m_routeThread;
    volatile long m_routeStop;
    std::deque<RouteJob> m_routes;
    std::vector<std::string> m_spareRoutes;   // emptied route buffers, kept for their memory
    unsigned long m_routeBytes;
    volatile unsigned long m_routesRefused;
    // Under m_routeLock: blocks are queued or being handed on (the route thread is at work or
    // woken), and how many wait for it to end.
    bool m_routeBusy;
    int m_idleWaiters;
    // The thread handling a receive (the reader's, while it does), and whether the route blocks
    // it queued still have to wake the route thread (the reader's own).
    volatile DWORD m_batchThread;
    bool m_wakeDue;

    // Broken downloads: m_breaks counts BreakDownload calls (any thread); the rest is the
    // reader thread's own: whether a block is part way in, the count when it began, and whether
    // the block now whole is to be dropped.
    volatile long m_breaks;
    bool m_partial;
    long m_partialBreaks;
    bool m_dropWhole;
    volatile unsigned long m_dropped;
};
