// The data server simulator: a stand-in for the makers' data server that listens on loopback,
// speaks the same framing (text commands ending in ";", "data <n> " blocks), logs clients in
// from its own user list, answers the keepalive and plays replies scripted by tests.
//
// Adding a command the clients of a plug-in send:
//
//     sim.AddCommand("get_all_cur", [](SimRequest& r) {
//         r.Reply("welcome!;");                           // text reply, terminator included
//         r.ReplyBlock(7, payload, payloadLength);        // "data <n> " + type byte + payload
//     });
//     sim.AddBlock(12, handler);                          // a "data" block by its type byte
//
// Commands run on the connection's reader thread, one connection at a time per connection;
// they are refused with "No authentication;" before the login unless added with needLogin
// false. A test may instead script what the server answers to a word: Script (every time)
// or ScriptOnce (the next time only, in the order given); scripted replies come before a
// command's handler.
//
// Sessions by client kind: the login block names the client kind, and each kind has its own
// welcome and its own command table beside the shared one (kind 0), so that every client's
// issue adds only its commands and blocks:
//
//     sim.AddCommand(SESSION_KIND_BASEPOINTS, "get_PntsBase", handler);   // only that kind
//     sim.SetKind(SESSION_KIND_ROUTES, kindSpec);                         // welcome, refusal
//     sim.AllowKinds("viewer", {SESSION_KIND_ONLINE});                    // a user's right
//
// Faults on command, by word or "data:<type>" (and kind): drop the request, stall it, cut the
// connection half way through its answer, or refuse it:
//
//     sim.SetFault("get_PntsBase", SimFault(SIM_FAULT_CUT));
//     sim.SetFault("data:1", SimFault(SIM_FAULT_REFUSE));                 // refuse the login
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "SocketIn.h"
#include "StringCmd.h"
#include "TCPSession.h"

class SimServer;

// What a client kind's sessions get from the server.
struct SimKind {
    std::string name;
    std::string welcome = "Welcome!;";   // after an accepted login
    std::string refusal = "err;";        // the answer of a refused request (SIM_FAULT_REFUSE)
    bool sendInfo = false;               // the server information block (type 1) after the welcome
    bool sendVersion = false;            // "version a,b c d;" after the welcome
};

enum SimFaultKind {
    SIM_FAULT_NONE = 0,
    SIM_FAULT_DROP,     // the request is swallowed: no answer at all
    SIM_FAULT_STALL,    // the answer comes ms later (the connection reads nothing meanwhile)
    SIM_FAULT_CUT,      // half of the answer goes out, then the connection is closed
    SIM_FAULT_REFUSE,   // answered with the kind's refusal (a login: refused as a wrong password)
};

struct SimFault {
    SimFaultKind kind;
    DWORD ms;              // STALL: the delay
    long times;            // how many requests it hits; -1 every one
    SimFault(SimFaultKind k = SIM_FAULT_NONE, DWORD delay = 0, long count = -1) : kind(k), ms(delay), times(count) {}
};

struct SimSession {
    long serial = 0;
    char user[64] = "";
    char password[64] = "";
    bool gotUserPass = false;
    bool loggedIn = false;
    unsigned char clientKind = 0;
    unsigned long clientVersion[4] = {0, 0, 0, 0};
    unsigned long refusals = 0;
    bool forceRefusal = false;        // the next login is refused whatever it holds (a fault)
};

struct SimRequest {
    SimServer* server = 0;
    SocketInClient* connection = 0;
    SimSession* session = 0;
    long serial = 0;
    const char* unit = 0;             // the whole unit as received (a block with its header)
    unsigned long length = 0;
    std::string word;                 // first word of a text command; "data" for a block
    std::string* capture = 0;         // replies are collected here instead of sent (a cut)
    const char* rest = "";            // a text command after its first word and blanks
    bool isBlock = false;
    unsigned char blockType = 0;      // first payload byte of a block
    const unsigned char* payload = 0; // a block's payload after its type byte
    unsigned long payloadLength = 0;

    int Reply(const std::string& bytes) const;
    int Reply(const char* text) const;
    int ReplyBlock(unsigned char type, const void* payload, unsigned long n) const;
    // Closes this connection after the replies queued so far.
    void Close() const;
};

typedef std::function<void(SimRequest&)> SimHandler;

struct SimUnit {
    long serial;
    std::string bytes;
};

class SimServer : public SocketIn {
public:
    SimServer();
    ~SimServer() override;

    // Settings file: section "Server" with "Address" (default 127.0.0.1), "Port" (17240),
    // "Protocol" (29), "Version" ("1,0,29,0"), "SendVersion" (1), "CloseOnRefuse" (0); section
    // "Users" with one "name=password" line per user. False when the file cannot be read.
    bool LoadSettings(const char* iniPath);
    void SetAddress(const char* dotted);
    void SetListenPort(unsigned short port) { m_listenPort = port; }
    void AddUser(const char* name, const char* password);
    void ClearUsers();
    void SetProtocol(unsigned char protocol, const unsigned long version[4]);
    void SetCloseOnRefuse(bool on) { m_closeOnRefuse = on; }
    void SetRecording(bool on) { m_recording = on; }

    // Listens on the configured address and port (port 0: a free one). 0 when listening,
    // else 2 no socket, 3 bind failed, 4 listen failed, 5 no accept thread.
    int Start();
    void Stop();
    unsigned short Port() const { return GetPort(); }
    const char* Address() const { return m_address; }

    // Commands and blocks of every kind (kind 0), and of one client kind only; a kind's own
    // entry comes before the shared one.
    void AddCommand(const char* word, SimHandler handler, bool needLogin = true);
    void AddBlock(unsigned char type, SimHandler handler, bool needLogin = true);
    void AddCommand(unsigned char kind, const char* word, SimHandler handler, bool needLogin = true);
    void AddBlock(unsigned char kind, unsigned char type, SimHandler handler, bool needLogin = true);
    void SetKind(unsigned char kind, const SimKind& spec);
    SimKind Kind(unsigned char kind);
    // The client kinds a user may log in as; every kind unless set.
    void AllowKinds(const char* user, const std::vector<unsigned char>& kinds);
    // A fault on a word or "data:<type>", for every kind (0) or one.
    void SetFault(const char* key, const SimFault& fault, unsigned char kind = 0);
    void ClearFaults();
    void Script(const char* word, const std::string& reply);
    void ScriptOnce(const char* word, const std::string& reply);
    void ClearScripts();

    int SendToAll(const std::string& bytes);
    int SendTo(long serial, const std::string& bytes);
    int CloseConnection(long serial);

    std::vector<SimUnit> Received();
    size_t ReceivedCount();
    void ClearReceived();
    std::vector<long> Serials();
    int LoggedInCount();
    bool IsLoggedIn(long serial);
    bool GetSession(long serial, SimSession* out);

    // "data <n> " + type + payload, n counting the type byte.
    static std::string Block(unsigned char type, const void* payload, unsigned long n);
    // The login block a client sends: type 1, client kind, four 32-bit version values.
    static std::string LoginBlock(unsigned char clientKind, const unsigned long version[4]);

protected:
    void InCommandString(SocketInClient* connection, char* unit, unsigned long length) override;
    void InBinData(SocketInClient* connection, char* block, unsigned long length) override;
    void OnClose(SocketInClient* connection) override;

private:
    struct Command {
        SimHandler handler;
        bool needLogin;
    };
    typedef std::pair<unsigned char, std::string> TableKey;
    void AddBuiltIns();
    void Dispatch(SimRequest& r);
    void OnUserPass(SimRequest& r);
    void OnLogin(SimRequest& r);
    bool TakeScript(const std::string& key, std::string* reply);
    bool TakeRepeating(const std::string& key, std::vector<std::string>* replies);
    bool TakeFault(const std::string& key, unsigned char kind, SimFault* out);
    static std::string Key(const std::string& word);

    CRITICAL_SECTION m_lock;
    char m_address[64];
    unsigned short m_listenPort;
    unsigned char m_protocol;
    unsigned long m_version[4];
    bool m_sendVersion;
    bool m_closeOnRefuse;
    bool m_recording;
    std::map<std::string, std::string> m_users;
    std::map<std::string, std::vector<unsigned char>> m_userKinds;
    std::map<TableKey, Command> m_commands;   // (kind, lower-case word or "data:<type>")
    std::map<unsigned char, SimKind> m_kinds;
    std::map<TableKey, SimFault> m_faults;
    std::map<std::string, std::vector<std::string>> m_once;
    std::map<std::string, std::vector<std::string>> m_repeat;
    std::map<long, SimSession> m_sessions;
    std::vector<SimUnit> m_received;
};
