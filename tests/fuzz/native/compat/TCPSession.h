// The server session for the native fuzz build of the online client: no sockets and no
// threads. The link counts as alive (so the client reads what it is handed as it would on a
// live connection), the reply words go into the same keyword table, and whatever the client
// sends is dropped.
#pragma once

#include "MakeMasCmd.h"
#include "StringCmd.h"

class SocketInClient;

enum {
    SESSION_KIND_ONLINE = 2,
};
enum {
    SESSION_AUTH_SENT = 1,
    SESSION_AUTH_NONE = 0,
    SESSION_AUTH_NOLINK = -1,
    SESSION_AUTH_UNSAFE = -2,
};
enum {
    SESSION_LOGIN_ACCEPTED = 0,
    SESSION_LOGIN_REFUSED = 1,
    SESSION_LOGIN_UNSAFE = 2,
};

typedef DWORD (*SessionClock)(void* arg);

struct SessionSettings {
    unsigned char clientKind;
};
inline SessionSettings SessionPreset(unsigned char kind) { return SessionSettings{kind}; }

class TCPSession {
public:
    explicit TCPSession(const SessionSettings& s) : m_settings(s) {}
    virtual ~TCPSession() {}

    virtual void OnClose(SocketInClient*) {}
    int Login(const char*, const char*) { OnLoginStart(); return SESSION_AUTH_NOLINK; }
    int SendCmd(const char* text) { return text ? 1 : 0; }
    int SendMas(const void* data, unsigned long) { return data ? 1 : 0; }
    int Close() { return 1; }
    void AddReply(const char* word, int code) { m_words.AddCmd(word, code); }
    void SetClientKind(unsigned char kind) { m_settings.clientKind = kind; }
    void SetLoginVersion(const unsigned long*) {}
    bool IsLinkAlive() { return true; }
    static int GetVersionF(const char*, void*) { return 0; }

protected:
    virtual void OnReply(SocketInClient*, int, const char*, char*, unsigned long) {}
    virtual void OnBlock(SocketInClient*, unsigned char, const unsigned char*, unsigned long) {}
    virtual void OnLogin(SocketInClient*, int) {}
    virtual void OnLoginStart() {}
    DWORD Now() { return GetTickCount(); }

    SessionSettings m_settings;
    StringCmd m_words;
};
