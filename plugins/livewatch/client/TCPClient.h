// The online plug-in's client of the data server, on the shared server session (login,
// keepalive, reply table, blocks): dispatches the server's replies and its current-position
// blocks into the device table, and tells the plug-in's window, its callbacks, the events
// plug-in and the host what happened.
//
// A lost link is connected again by the session (the online kind's rule: every 3 s until it is
// back, while SetAutoReconnect is on); the client then sends its start-up commands again and
// tells ONLINE_CB_RECONNECT.
//
// Threads: replies, blocks and OnClose run on the connection's reader thread; the keepalive on
// the session's watch thread, the reconnect on its reconnect thread; Authorization, SendCmd and
// Close come from the host's thread. The
// reader never blocks on the window's thread: notices without data are posted, and the few
// that carry data or want an answer are sent with a timeout and point into buffers the client
// owns for its whole life.
//
// PM_ADDEVENT: an update block tells the plug-ins of each device it changed once, with the
// device's state at the end of the block, posted through the host (XPostPluginsMessage copies
// the record) by a worker of its own once the block was applied (DeviceNotices), so that the
// plug-ins answer it on the host's thread and never hold up the reader. A host without
// XPostPluginsMessage gets the notices sent as each item is applied.
#pragma once

#include "MakeMasCmd.h"
#include "TCPSession.h"
#include "ZorbHelpers.h"  // StrToUInt
#include "plugin.h"

#include "DeviceNotices.h"
#include "DeviceOndrel.h"
#include "ServerText.h"  // SplitNameNumber
#include "peers.h"

struct CurUpdate;
struct CurEvent;

// Messages to the client's window.
enum {
    WM_ONLINE_LOADED = 10125,      // wParam 1, lParam device count: a full list was taken
    WM_ONLINE_REFUSED = 10126,     // the login was refused (wParam 1: refused here, unsafe login)
    WM_ONLINE_FULLBEGIN = 10127,   // a full list begins
    WM_ONLINE_LOST = 10128,        // the connection was lost
    WM_ONLINE_EVENT = 10129,       // wParam device name, lParam copy of its record (or 0)
    WM_ONLINE_ADDRESS = 10130,     // address pass: wParam percent, lParam "name_number\naddress"
};

// Callback numbers.
enum {
    ONLINE_CB_POSITIONS = 1,  // (1, 0) after a full list, (0, 0) after an update
    ONLINE_CB_LOGIN = 2,      // (0, 0) accepted, (1, 0) refused
    ONLINE_CB_RAW = 3,        // (NUL-terminated copy of the reply, 0)
    ONLINE_CB_LOST = 4,       // (connection, 0)
    ONLINE_CB_CHAINS = 5,     // (0, 0)
    ONLINE_CB_RECONNECT = 6,  // (1, 0) connected again and the start-up sent, (0, 0) stopped trying
};

// Results of Authorization: the session's login results.
enum {
    ONLINE_AUTH_SENT = SESSION_AUTH_SENT,
    ONLINE_AUTH_NONE = SESSION_AUTH_NONE,      // no user name or password: only the window was stored
    ONLINE_AUTH_NOLINK = SESSION_AUTH_NOLINK,  // no connection to send over
    ONLINE_AUTH_UNSAFE = SESSION_AUTH_UNSAFE,  // a blank, ";" or control character: nothing was sent
};

typedef void (*OnlineCallBack)(LPARAM a, LPARAM b);
typedef SessionClock OnlineClock;


class TCPClient : public TCPSession {
public:
    TCPClient();
    ~TCPClient() override;

    void OnClose(SocketInClient* connection) override;

    // The login with the client kind and the version the plug-in gives (null: the session's,
    // the main program's).
    int Authorization(const char* user, const char* password, unsigned char clientKind,
                      const unsigned long version[4], HWND window);
    // The plug-in's start-up commands in one text; kept and sent again after a reconnect.
    int SendStartCommands(int points, int maxHours, bool events, int am);
    void SetCallBack(OnlineCallBack function, int number);
    int Close();

    void InCurData(unsigned char type, const unsigned char* payload, unsigned long length);
    // The reading of one block of the current data, whatever the link's state (InCurData
    // calls it while the link is alive).
    void ReadCurData(unsigned char type, const unsigned char* payload, unsigned long length);

    // What the plug-in hands in before connecting.
    void SetHost(const PluginHostCallbacks& host) { m_host = host; }
    void SetEventsFlag(long on) { m_events = on; }
    // Update items read into the table since the client was made (the link soak counts them
    // against what the server sent).
    long UpdatesRead() const { return m_updatesRead; }
    void SetEventWindowFlag(long on) { m_eventWindow = on; }
    void SetWindow(HWND window) { m_window = window; }
    // Folder of the events plug-in and the outside libraries (with a trailing backslash);
    // by default the folder of the module this client is compiled into.
    void SetLibraryFolder(const char* folder);
    // How long the reader waits for the window to take a sent notice (ms).
    void SetSendTimeout(UINT ms) { m_sendTimeout = ms; }
    // The low half of the module's own file version (third × 65536 + fourth), read once from
    // its version resource unless set here.
    DWORD GetOwnVersionLow();
    void SetOwnVersionLow(DWORD v) { m_ownVersion = v; m_ownVersionRead = true; }

    DeviceOndrel* GetDevices() { return &m_devices; }
    // Address look-ups waiting for the address worker (for tests and the benchmark).
    unsigned long PendingAddresses();

protected:
    void OnReply(SocketInClient* connection, int code, const char* rest, char* unit,
                 unsigned long length) override;
    void OnBlock(SocketInClient* connection, unsigned char type, const unsigned char* payload,
                 unsigned long length) override;
    void OnLogin(SocketInClient* connection, int result) override;
    void OnLoginStart() override;
    void OnReconnected() override;
    void OnReconnectEnded(bool connected) override;

private:
    void Call(int number, LPARAM a, LPARAM b);
    int SendHost(const PluginMsg& msg);
    LRESULT SendWindow(UINT message, WPARAM w, LPARAM l, bool* answered = 0);
    void PostWindow(UINT message, WPARAM w, LPARAM l);
    void OnDeviceKey(int code, const char* rest);
    HMODULE LoadOwnLibrary(const char* fileName);
    void FindAddress(float lat, float lon, char* out);

    // The blocks, read by the readers of CurData.h and applied here (OnlineBlocks.cpp).
    struct EventTargets {
        PFN_PSetCurEvent setEvent = 0;
        PFN_PSetCurEventOndrel setOndrel = 0;
    };
    void FullList(MakeMasCmd& block);
    void TellHoldall();
    void Update(MakeMasCmd& block);
    // False for a device the table does not have (it is added).
    bool ApplyUpdateItem(const CurUpdate& item, bool post);
    void Chains(MakeMasCmd& block);
    void Events(MakeMasCmd& block);
    void ApplyEventItem(CurEvent& item, const EventTargets& to);
    void AddressPass();
    void StoreAddress(const char* name, int number, const char* address);
    // The address worker: the pass over a full list and the look-ups of updated devices run on
    // it, so that a position is in the table before its address is looked up.
    static DWORD WINAPI AddressThread(void* self);
    void AddressLoop();
    void QueueAddress(const char* name, int number, float lat, float lon);
    void RequestAddressPass();
    // Under m_addrLock: starts the worker when it is not running.
    void StartAddressWorker();
    void StopAddressWorker();

    DeviceOndrel m_devices;
    DeviceNotices m_notices;
    volatile LONG m_updatesRead = 0;
    volatile long m_events;
    volatile long m_eventWindow;
    OnlineCallBack m_callbacks[6];
    char m_startCommands[256];       // what follows the login, for the reconnect
    volatile HWND m_window;
    PluginHostCallbacks m_host;
    UINT m_sendTimeout;
    DWORD m_ownVersion;
    bool m_ownVersionRead;
    char m_libFolder[MAX_PATH];

    struct AddressJob {
        char name[LASTTO_NAMELEN];
        int number;
        float lat, lon;
    };
    CRITICAL_SECTION m_addrLock;
    HANDLE m_addrWake;
    HANDLE m_addrThread;
    volatile LONG m_addrStop;
    bool m_addrPass;
    AddressJob* m_addrJobs;
    unsigned long m_addrCount;
    unsigned long m_addrCap;

    // Buffers the sent notices point into; written only by the address worker.
    char m_noticeName[LASTTO_NAMELEN];
    LastTo m_noticeRecord;
    char m_noticeText[512];
};
