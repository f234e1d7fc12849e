// The session every server client stands on: one outgoing connection to a data server (or the
// tile server), the login with its login block, the logged-in word, the keepalive watch, the
// reply keyword table, the server's information block, waited commands, the reconnect, and the
// received "data" blocks handed to the client once as (type, payload, length).
//
// A client derives from TCPSession, gives its settings (SessionPreset of its client kind, then
// whatever its own server dialogue differs in), adds its reply words with AddReply and keeps
// only its own replies, blocks and windows:
//
//     class TCPEvents : public TCPSession {
//     public:
//         TCPEvents() : TCPSession(SessionPreset(SESSION_KIND_EVENTLOG)) { AddReply("ok", 2); }
//     protected:
//         void OnReply(SocketInClient* c, int code, const char* rest, char* unit,
//                      unsigned long length) override;                  // every text
//         void OnBlock(SocketInClient* c, unsigned char type, const unsigned char* payload,
//                      unsigned long length) override;                  // every block but type 1
//         void OnReconnected() override;       // re-send what followed the login
//     };
//
// The session keeps its target (Connect) and its login (Login) for the reconnect; the password
// is wiped on Close. The login version is the main program's file version, read once, unless a
// client sets its own. Reconnect (connect, log in, OnReconnected) runs by the kind's rule:
// once when a send is refused (SESSION_RECONNECT_ONSEND), on the session's own thread after a
// lost link every reconnectPause ms until it is back (SESSION_RECONNECT_AFTERSILENCE, switched
// off with SetAutoReconnect), or never.
//
// A client that connects on its own keeps its target in the session (SetTarget) and calls
// Start: the session's connect thread runs OnConnectStart (what the client empties first),
// ConnectNow (connect, log in with the kept target) and, once the login went out, OnSessionUp
// (the client's first commands). A client ends that thread (StopConnect) before its own
// members go.
//
// Threads: OnReply, OnBlock, OnLogin and OnClose run on the connection's reader thread; the
// keepalive runs on the session's own watch thread, the reconnect after a lost link on its
// reconnect thread; Connect, Login, the sends and the waits come from any other thread. A
// handler never waits for a reply (SendWait refuses on the reader thread: the reply could only
// arrive through that very thread).
//
// Waited commands: several threads may wait at once; each answer goes to the oldest waiter
// whose SessionWait it matches (keyword, echo or block type), so that answers out of order
// reach their own waiters. A wait ends at once when its connection closes.
//
// Sends report what really happened: 1 when the bytes were queued on a connection, 0 when
// they were not (no connection, closed, or the queue refused them); a connection that "is
// still active" is no success. Where a kind reconnects on a send, the send is then tried once
// more and answers that try's result.
#pragma once

#include "MakeMasCmd.h"
#include "SocketIn.h"
#include "StringCmd.h"

// Client kinds of the login block.
enum {
    SESSION_KIND_ONLINE = 2,
    SESSION_KIND_UPDATE = 3,
    SESSION_KIND_HISTORY = 4,
    SESSION_KIND_BASEPOINTS = 5,
    SESSION_KIND_TASKS = 6,
    SESSION_KIND_ROUTES = 11,
    SESSION_KIND_EVENTLOG = 13,
    SESSION_KIND_TILES = 15,
    SESSION_KIND_FETCH = 18,
};

// Codes the session's own words dispatch on; a client's codes stay below them.
enum {
    SESSION_CODE_WELCOME = 0xFF01,   // the logged-in word
    SESSION_CODE_REFUSED = 0xFF02,   // the refusal word
    SESSION_CODE_CLIENT_MAX = 0xFEFF,
};

// Results of Login.
enum {
    SESSION_AUTH_SENT = 1,
    SESSION_AUTH_NONE = 0,       // no user name or password: nothing was sent
    SESSION_AUTH_NOLINK = -1,    // no connection, or the login could not be queued
    SESSION_AUTH_UNSAFE = -2,    // a blank, ";" or control character: nothing was sent
};

// What OnLogin reports.
enum {
    SESSION_LOGIN_ACCEPTED = 0,
    SESSION_LOGIN_REFUSED = 1,   // the server's refusal word after our login
    SESSION_LOGIN_UNSAFE = 2,    // refused here, before anything was sent
};

// Results of SendWait.
enum {
    SESSION_WAIT_ANSWERED = 1,
    SESSION_WAIT_NOTSENT = 0,    // nothing went out (no connection, queue refused)
    SESSION_WAIT_TIMEOUT = -1,
    SESSION_WAIT_LOST = -2,      // the connection closed before the answer
    SESSION_WAIT_REFUSED = -3,   // called on the reader thread, or a bad argument
};

// When a client kind reconnects.
enum {
    SESSION_RECONNECT_NEVER = 0,
    SESSION_RECONNECT_ONSEND = 1,        // a refused send reconnects once and tries again
    SESSION_RECONNECT_AFTERSILENCE = 2,  // a lost link is tried again after reconnectPause ms
};

// Thread kinds of the connect of Start, the keepalive watch and the reconnect (SocketIn's own
// threads are kinds 1 and 5).
#define SESSION_THREAD_CONNECT 2
#define SESSION_THREAD_WATCH 4
#define SESSION_THREAD_RECONNECT 6
// Most commands waited for at the same time.
#define SESSION_WAIT_MAX 16
// Longest login text a server takes for a user name or password.
#define SESSION_LOGIN_TEXT_MAX 255
// Field sizes of the kept target, NUL included: a user name or password one byte over what a
// server takes stays over it, so that the login still refuses it rather than sending it cut.
#define SESSION_TARGET_SERVER 256
#define SESSION_TARGET_LOGIN (SESSION_LOGIN_TEXT_MAX + 2)

// What SetTarget cut to its field.
enum {
    SESSION_TARGET_SERVER_CUT = 1,
    SESSION_TARGET_USER_CUT = 2,
    SESSION_TARGET_PASSWORD_CUT = 4,
};

typedef DWORD (*SessionClock)(void* arg);

struct SessionSettings {
    unsigned char clientKind;
    unsigned long loginExtra;       // zero bytes behind the version in the login block (tiles: 32)
    const char* welcomeWord;        // sets the logged-in flag after our login; null: none
    const char* refusalWord;        // refuses our login before the welcome; null: none
    DWORD keepaliveSilence;         // ms of silence before the keepalive; 0: no keepalive
    DWORD keepalivePoll;            // ms between two looks of the watch
    const char* keepaliveText;      // sent after the silence ("Q;")
    int reconnectRule;              // SESSION_RECONNECT_*
    DWORD reconnectPause;           // ms between a lost link and each new try (after a silence)
};

// The settings of a client kind as its server dialogue has them: the welcome word, the
// keepalive and the reconnect rule of each kind; unknown kinds get no keepalive and never
// reconnect.
SessionSettings SessionPreset(unsigned char clientKind);

// What answers a waited command. A text answers when its first word is one of words (any
// case), or equals echo; a block answers when its type is one of blockTypes. anyText lets
// every text that is not a session word and not in the client's own table answer.
struct SessionWait {
    const char* const* words = 0;    // null-terminated list, or null
    const char* echo = 0;
    const unsigned char* blockTypes = 0;
    unsigned blockTypeCount = 0;
    bool anyText = false;
};

// The answer of a waited command: a text (NUL-terminated in bytes, length without the NUL) or
// a block's payload after its type byte.
struct SessionReply {
    bool isBlock = false;
    int code = -1;                   // the text's keyword code, or the block's type
    MakeMasCmd bytes;
};

class TCPSession : public SocketIn {
public:
    explicit TCPSession(const SessionSettings& settings);
    ~TCPSession() override;

    unsigned long Thread(long kind) override;
    long FromThreadInData(SocketInClient* connection, char* buffer, unsigned long* length,
                          long pending) override;
    void InCommandString(SocketInClient* connection, char* unit, unsigned long length) override;
    void InBinData(SocketInClient* connection, char* block, unsigned long length) override;
    void OnClose(SocketInClient* connection) override;

    // Closes what is open and connects: 0 connected, else CreateClient's failure. The target
    // is kept for the reconnect.
    int Connect(const char* host, unsigned short port);
    // "set_user_pass <user> <password>;" and the login block [1][kind][four 32-bit version
    // values][loginExtra zero bytes], both on the current connection, then (re)starts the
    // keepalive watch. Nothing is sent for an unsafe text (OnLogin with SESSION_LOGIN_UNSAFE).
    // The user name and password are kept for the reconnect until Close.
    int Login(const char* user, const char* password);
    // Whether the login went through before timeout ms: true once the welcome came, false on a
    // refusal, a closed link or the timeout (ended at once by a close).
    bool WaitLoggedIn(DWORD timeout);
    // 1 when a user name or password may be sent in "set_user_pass": no blank, ";" or control
    // character, and at most 255 characters.
    static bool IsSafeLoginText(const char* text);
    // What a client tells the user when IsSafeLoginText refuses.
    static const char* UnsafeLoginText();

    int SendCmd(const char* text);
    int SendMas(const void* data, unsigned long length);
    // "data <n> " + type + payload in one send, n counting the type byte.
    int SendBlock(unsigned char type, const void* payload, unsigned long length);
    // The same, framed in the caller's buffer: the payload at its start is moved behind
    // "data <n> " and the type byte, for which the buffer has room for 17 more bytes.
    int SendData(unsigned char type, unsigned char* buffer, unsigned long payloadLength);
    // The bytes SendBlock sends, in *out; a MakeMasCmd result (0 done).
    static int FrameBlock(unsigned char type, const void* payload, unsigned long length, MakeMasCmd* out);
    // Sends the bytes and waits up to timeout ms for the reply that wait describes; the reply
    // goes into *reply. Several threads may wait at once (at most SESSION_WAIT_MAX); an answer
    // goes to the oldest of them it matches. One of SESSION_WAIT_*.
    int SendWait(const void* data, unsigned long length, const SessionWait& wait, DWORD timeout,
                 SessionReply* reply);
    int SendWait(const char* text, const SessionWait& wait, DWORD timeout, SessionReply* reply)
    {
        return SendWait(text, text ? (unsigned long)strlen(text) : 0, wait, timeout, reply);
    }
    // The kept target a client connects to on its own (Start, ConnectNow): the server, port,
    // user name and password, each copied into its field. With keepOmitted a null text or port
    // 0 keeps the value before; else they empty it. SESSION_TARGET_*_CUT of what did not fit.
    int SetTarget(const char* server, unsigned short port, const char* user, const char* password,
                  bool keepOmitted = true);
    void GetTarget(char* server, size_t serverSize, unsigned short* port, char* user, size_t userSize);
    // Fields of the kept target smaller than the session's own (sizes NUL included; 0 keeps one).
    void SetTargetSizes(size_t server, size_t user, size_t password);
    // Keeps the target (SetTarget) and connects on the session's connect thread: the previous
    // connect thread ends first; the connect thread runs OnConnectStart, then ConnectNow.
    // SetTarget's result.
    int Start(const char* server, unsigned short port, const char* user, const char* password);
    // Starts the connect thread unless one runs: 1 started, 0 one runs (or none could be made).
    int RunConnect();
    // Whether no connect thread runs, after waiting for it at most timeout ms.
    bool WaitStarted(DWORD timeout);
    // Ends the connect thread, waiting at most timeout ms (by default as long as it takes: a
    // client calls it so before its own members go, the thread calls the client's hooks).
    void StopConnect(DWORD timeout = INFINITE);
    // Connects to the kept target and logs in with the kept login (the copies wiped after):
    // true when a connection was made, *login the Login result (SESSION_AUTH_NOLINK without
    // a connection); no connection for an empty server or port 0.
    bool ConnectTarget(int* login);
    // What the connect thread runs after OnConnectStart: ConnectTarget, then OnSessionUp once
    // the login went out; its result, else 0.
    virtual int ConnectNow();

    // Closes the connection, ends the keepalive watch and the reconnect, and wipes the kept
    // password of the reconnect (the kept target stays for the next Start).
    int Close();
    // Whether a lost link is connected again (a kind with SESSION_RECONNECT_AFTERSILENCE; on
    // unless switched off). Switching it off ends a reconnect under way.
    void SetAutoReconnect(bool on);

    // A reply word of the client and the code OnReply gets for it.
    void AddReply(const char* word, int code);
    void SetClientKind(unsigned char kind) { m_settings.clientKind = kind; }
    // The login block's version; unless set, the main program's, read at the first login.
    void SetLoginVersion(const unsigned long version[4]);
    const unsigned long* GetLoginVersion() const { return m_version; }
    const SessionSettings& Settings() const { return m_settings; }
    // Time source of the keepalive watch (GetTickCount unless set).
    void SetClock(SessionClock clock, void* arg);

    bool IsLoggedIn();
    long IsKeepaliveSent() const { return m_keepSent; }
    // The current connection is open.
    bool IsLinkAlive();
    // The server's information block (type 1): its byte and four values; false before it came.
    bool GetServerInfo(unsigned char* infoByte, unsigned long info[4]);

    // Version words of a module's file for the login block: product version (more, then less
    // significant half), file version likewise. False (zeros) when the file has none.
    static bool ReadLoginVersion(const char* path, unsigned long version[4]);
    // The same of the module this session code is linked into (a plug-in's own file).
    static bool ReadOwnLoginVersion(unsigned long version[4]);
    // The login carries ReadOwnLoginVersion's version when the file has one; true when it has.
    bool UseOwnLoginVersion();

    // The host's time zone, which the client's commands give their offsets and local times in
    // (zeroed until set).
    void SetTimeZone(const TIME_ZONE_INFORMATION& zone);
    TIME_ZONE_INFORMATION GetTimeZone();
    // Seconds east of UTC of the kept zone (Bias x -60), as "set_param gr" sends it.
    int ZoneOffset() { return -(int)GetTimeZone().Bias * 60; }
    // The fixed version record of a file (52 bytes); 0 when the file has none.
    static int GetVersionF(const char* path, void* fixedInfo52);

protected:
    // Every text but "q" and "No authentication", after the session took what is its own
    // (code SESSION_CODE_WELCOME or SESSION_CODE_REFUSED for its words, -1 for an unknown
    // word) and unless a waited command took it as its answer.
    virtual void OnReply(SocketInClient* connection, int code, const char* rest, char* unit,
                         unsigned long length);
    // Every block but the server's information block, unless a waited command took it.
    virtual void OnBlock(SocketInClient* connection, unsigned char type, const unsigned char* payload,
                         unsigned long length);
    // The login's outcome: SESSION_LOGIN_*; connection is null for SESSION_LOGIN_UNSAFE.
    virtual void OnLogin(SocketInClient* connection, int result);
    // Called by Login once the texts passed the check, before anything is sent.
    virtual void OnLoginStart();
    // Connects to the kept target, logs in with the kept login and calls OnReconnected; 1 when
    // a new connection is there and the login went out on it. A refused send of a kind that
    // reconnects on send, and the reconnect thread after a lost link, call it.
    virtual int Reconnect();
    // After a reconnect's login: a client sends again what it sent after its own login.
    virtual void OnReconnected();
    // The reconnect thread ended: connected again, or stopped (Close, SetAutoReconnect).
    virtual void OnReconnectEnded(bool connected);
    // On the connect thread before ConnectNow: what a client empties before it connects.
    virtual void OnConnectStart();
    // After ConnectNow's login went out: the client's first commands; 1 when they went out.
    virtual int OnSessionUp();

    DWORD Now() { return m_clock ? m_clock(m_clockArg) : GetTickCount(); }
    // Queues on the current connection; no reconnect.
    int QueueOnLink(const void* data, unsigned long length);

    SessionSettings m_settings;
    StringCmd m_words;

private:
    struct Waiter {
        const SessionWait* wait;     // null: a free row
        SessionReply* reply;
        // Woken when state leaves 0; slept on under m_slotLock (under Wine a condition variable,
        // unlike an event, costs no call to its server).
        CONDITION_VARIABLE answered;
        long serial;                 // the connection the request went out on (0 until sent)
        int state;                   // 0 waiting, 1 answered, 2 lost
        unsigned long order;         // older waiters take an answer first
    };
    void WatchLoop();
    void ReconnectLoop();
    void StartReconnect();
    void StopReconnect();
    void KeepLogin(const char* user, const char* password);
    void WipeLogin();
    bool HasLogin();
    void EnsureLoginVersion();
    int AddWaiter(const SessionWait& wait, SessionReply* reply);
    int EndWait(int row, bool sent);
    Waiter* OldestMatch(bool (*match)(const SessionWait&, const void*), const void* arg);
    void StartWatch();
    void StopWatch();
    bool TakeAsReply(int code, const char* word, const char* unit, unsigned long length);
    bool TakeBlockAsReply(unsigned char type, const unsigned char* payload, unsigned long length);

    unsigned long m_version[4];
    bool m_versionSet;
    char m_host[256];
    unsigned short m_port;
    char m_user[SESSION_LOGIN_TEXT_MAX + 1];
    char m_password[SESSION_LOGIN_TEXT_MAX + 1];
    SectionCritical m_targetLock;    // m_host, m_port, m_user, m_password
    // The kept target of Start and ConnectNow, under m_keptLock, and the connect thread.
    struct KeptTarget {
        char server[SESSION_TARGET_SERVER];
        unsigned short port;
        char user[SESSION_TARGET_LOGIN];
        char password[SESSION_TARGET_LOGIN];
        size_t serverSize, userSize, passwordSize;
    };
    KeptTarget m_kept;
    SectionCritical m_keptLock;
    KThread m_connect;
    TIME_ZONE_INFORMATION m_zone;    // under m_zoneLock
    SectionCritical m_zoneLock;
    HANDLE m_loginDone;              // set on the welcome, a refusal or a close after our login
    KThread m_reconnect;
    SectionCritical m_reconnectLock;
    volatile long m_autoReconnect;
    volatile long m_reconnectStop;
    bool m_reconnectRunning;         // under m_reconnectLock
    bool m_reconnectAgain;           // a link lost while the thread was finishing
    volatile long m_inReconnect;     // a send inside Reconnect does not reconnect again
    KThread m_watch;
    SectionCritical m_watchLock;
    volatile DWORD m_lastData;
    volatile long m_keepSent;
    volatile long m_loginSerial;     // serial of the connection our login went out on
    SessionClock m_clock;
    void* m_clockArg;

    // The wait table: m_sendTurn is held by a waiter while it takes its row and sends (so the
    // rows' order is the order the requests went out in), m_slotLock guards the rows.
    SectionCritical m_sendTurn;
    SectionCritical m_slotLock;
    Waiter m_waiters[SESSION_WAIT_MAX];
    unsigned long m_waitOrder;
};
