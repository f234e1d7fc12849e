// The session every server client stands on: one outgoing connection to a data server (or the
// tile server), the login with its login block, the logged-in word, the keepalive watch, the
// reply keyword table, the server's information block, waited commands, and the received
// "data" blocks handed to the client once as (type, payload, length).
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
//     };
//
// Threads: OnReply, OnBlock, OnLogin and OnClose run on the connection's reader thread; the
// keepalive runs on the session's own watch thread; Connect, Login, the sends and the waits
// come from any other thread. A handler never waits for a reply (SendWait refuses on the
// reader thread: the reply could only arrive through that very thread).
//
// Sends report what really happened: 1 when the bytes were queued on a connection, 0 when
// they were not (no connection, closed, or the queue refused them); a connection that "is
// still active" is no success. Where a client reconnects, it says so with reconnectOnSend
// and Reconnect; the send is then tried once more and answers that try's result.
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

// Thread kind of the keepalive watch (SocketIn's own threads are kinds 1 and 5).
#define SESSION_THREAD_WATCH 4
// Longest login text a server takes for a user name or password.
#define SESSION_LOGIN_TEXT_MAX 255

typedef DWORD (*SessionClock)(void* arg);

struct SessionSettings {
    unsigned char clientKind;
    unsigned long loginExtra;       // zero bytes behind the version in the login block (tiles: 32)
    const char* welcomeWord;        // sets the logged-in flag after our login; null: none
    const char* refusalWord;        // refuses our login before the welcome; null: none
    DWORD keepaliveSilence;         // ms of silence before the keepalive; 0: no keepalive
    DWORD keepalivePoll;            // ms between two looks of the watch
    const char* keepaliveText;      // sent after the silence ("Q;")
    bool reconnectOnSend;           // a send that is refused reconnects once and tries again
};

// The settings of a client kind as its server dialogue has them: the welcome word, the
// keepalive and the reconnect rule of each kind; unknown kinds get no keepalive.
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

    // Closes what is open and connects: 0 connected, else CreateClient's failure.
    int Connect(const char* host, unsigned short port);
    // "set_user_pass <user> <password>;" and the login block [1][kind][four 32-bit version
    // values][loginExtra zero bytes], both on the current connection, then (re)starts the
    // keepalive watch. Nothing is sent for an unsafe text (OnLogin with SESSION_LOGIN_UNSAFE).
    int Login(const char* user, const char* password);
    // 1 when a user name or password may be sent in "set_user_pass": no blank, ";" or control
    // character, and at most 255 characters.
    static bool IsSafeLoginText(const char* text);
    // What a client tells the user when IsSafeLoginText refuses.
    static const char* UnsafeLoginText();

    int SendCmd(const char* text);
    int SendMas(const void* data, unsigned long length);
    // "data <n> " + type + payload in one send, n counting the type byte.
    int SendBlock(unsigned char type, const void* payload, unsigned long length);
    // The bytes SendBlock sends, in *out; a MakeMasCmd result (0 done).
    static int FrameBlock(unsigned char type, const void* payload, unsigned long length, MakeMasCmd* out);
    // Sends the bytes and waits up to timeout ms for the reply that wait describes; the reply
    // goes into *reply. Waits of several threads take turns. One of SESSION_WAIT_*.
    int SendWait(const void* data, unsigned long length, const SessionWait& wait, DWORD timeout,
                 SessionReply* reply);
    int SendWait(const char* text, const SessionWait& wait, DWORD timeout, SessionReply* reply)
    {
        return SendWait(text, text ? (unsigned long)strlen(text) : 0, wait, timeout, reply);
    }
    // Closes the connection and ends the keepalive watch.
    int Close();

    // A reply word of the client and the code OnReply gets for it.
    void AddReply(const char* word, int code);
    void SetClientKind(unsigned char kind) { m_settings.clientKind = kind; }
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
    // A refused send of a client with reconnectOnSend: reconnect and log in again; 1 when a
    // new connection is there.
    virtual int Reconnect();

    DWORD Now() { return m_clock ? m_clock(m_clockArg) : GetTickCount(); }
    // Queues on the current connection; no reconnect.
    int QueueOnLink(const void* data, unsigned long length);

    SessionSettings m_settings;
    StringCmd m_words;

private:
    void WatchLoop();
    void StartWatch();
    void StopWatch();
    bool TakeAsReply(int code, const char* word, const char* unit, unsigned long length);
    bool TakeBlockAsReply(unsigned char type, const unsigned char* payload, unsigned long length);

    unsigned long m_version[4];
    KThread m_watch;
    SectionCritical m_watchLock;
    volatile DWORD m_lastData;
    volatile long m_keepSent;
    volatile long m_loginSerial;     // serial of the connection our login went out on
    SessionClock m_clock;
    void* m_clockArg;

    // The one waited command at a time: m_waitTurn is held by the waiter for its whole send
    // and wait, m_slotLock guards the slot the reader fills.
    SectionCritical m_waitTurn;
    SectionCritical m_slotLock;
    HANDLE m_answered;
    const SessionWait* m_wait;       // null when nobody waits
    SessionReply* m_reply;
    long m_waitSerial;
    int m_waitState;                 // 0 waiting, 1 answered, 2 lost
};
