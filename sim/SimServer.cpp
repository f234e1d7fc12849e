/*
 * Turns each received unit into a request, looks up what is to happen to it and plays the answer.
 * Text units and blocks share one path, keyed by lower-case word or "data:<type>", so faults,
 * scripts and handlers use the same keys. Login takes two units in order: the first stores name
 * and password in the session, the second checks them and fixes the client kind, which then picks
 * the command table and the welcome. Tables and sessions are guarded by m_lock, while the
 * connection list has its own lock; replies and stalls run after m_lock is released.
 */
#include "SimServer.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ZorbHelpers.h"

int SimRequest::Reply(const std::string& bytes) const
{
    if (capture) {
        *capture += bytes;
        return 1;
    }
    return connection ? connection->SendCmd(bytes.data(), (unsigned long)bytes.size()) : 0;
}

int SimRequest::Reply(const char* text) const { return text ? Reply(std::string(text)) : 0; }

int SimRequest::ReplyBlock(unsigned char type, const void* data, unsigned long n) const
{
    return Reply(SimServer::Block(type, data, n));
}

// Goes by the serial and not by the pointer held here: the server looks the connection up again
// and does nothing if it is gone or no longer open.
void SimRequest::Close() const
{
    if (server)
        server->CloseConnection(serial);
}

SimServer::SimServer()
    : m_listenPort(17240), m_protocol(29), m_sendVersion(true), m_closeOnRefuse(false), m_recording(true)
{
    InitializeCriticalSection(&m_lock);
    strcpy(m_address, "127.0.0.1");
    m_version[0] = 1;
    m_version[1] = 0;
    m_version[2] = 29;
    m_version[3] = 0;
    AddBuiltIns();
}

SimServer::~SimServer()
{
    // The readers call back into this object: they end before its members go.
    CloseAll();
    DeleteCriticalSection(&m_lock);
}

// Lowers ASCII letters alone, whatever the locale. Words are both stored and searched through
// this; without it on either side "get_PntsBase" would miss its own entry.
std::string SimServer::Key(const std::string& word)
{
    std::string k = word;
    for (char& c : k)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return k;
}

void SimServer::AddBuiltIns()
{
    // The kinds whose clients expect more than the plain welcome.
    SimKind online;
    online.name = "online";
    online.welcome = "welcome!;";
    online.sendInfo = true;
    online.sendVersion = true;
    m_kinds[SESSION_KIND_ONLINE] = online;
    SimKind update;
    update.name = "update";
    update.welcome = "welcome!;";
    update.sendInfo = true;
    m_kinds[SESSION_KIND_UPDATE] = update;
    const struct {
        unsigned char kind;
        const char* name;
    } plain[] = {{SESSION_KIND_HISTORY, "history"},   {SESSION_KIND_BASEPOINTS, "base points"},
                 {SESSION_KIND_TASKS, "tasks"},       {SESSION_KIND_ROUTES, "routes"},
                 {SESSION_KIND_EVENTLOG, "event log"}, {SESSION_KIND_TILES, "tiles"},
                 {SESSION_KIND_FETCH, "fetch"}};
    for (auto& k : plain) {
        SimKind spec;
        spec.name = k.name;
        m_kinds[k.kind] = spec;
    }

    // Both login steps need needLogin false; otherwise Dispatch would refuse them and no session
    // could log in.
    AddCommand("set_user_pass", [this](SimRequest& r) { OnUserPass(r); }, false);
    AddBlock(1, [this](SimRequest& r) { OnLogin(r); }, false);
    // Keepalive: a client's "Q" is answered with "q"; a "q" answers the server's own "Q".
    AddCommand("Q", [](SimRequest& r) { r.Reply("q;"); }, false);
}

// A missing file leaves every setting as it was. A found one sets all values read here, with
// defaults for absent keys, and replaces the user list instead of adding to it.
bool SimServer::LoadSettings(const char* iniPath)
{
    if (!iniPath || GetFileAttributesA(iniPath) == INVALID_FILE_ATTRIBUTES)
        return false;
    char buf[256];
    GetPrivateProfileStringA("Server", "Address", "127.0.0.1", buf, sizeof(buf), iniPath);
    SetAddress(buf);
    m_listenPort = (unsigned short)GetPrivateProfileIntA("Server", "Port", 17240, iniPath);
    m_protocol = (unsigned char)GetPrivateProfileIntA("Server", "Protocol", 29, iniPath);
    GetPrivateProfileStringA("Server", "Version", "1,0,29,0", buf, sizeof(buf), iniPath);
    unsigned long v[4] = {0, 0, 0, 0};
    const char* p = buf;
    // Missing or unreadable parts become 0: "2,5" gives {2, 5, 0, 0}. strtoul does not move p past
    // a character it cannot read, so the count of four is what ends the loop then.
    for (int i = 0; i < 4 && *p; ++i) {
        v[i] = strtoul(p, (char**)&p, 10);
        while (*p == ',' || *p == ' ')
            ++p;
    }
    memcpy(m_version, v, sizeof(v));
    m_sendVersion = GetPrivateProfileIntA("Server", "SendVersion", 1, iniPath) != 0;
    m_closeOnRefuse = GetPrivateProfileIntA("Server", "CloseOnRefuse", 0, iniPath) != 0;

    std::vector<char> section(32768);
    DWORD n = GetPrivateProfileSectionA("Users", section.data(), (DWORD)section.size(), iniPath);
    EnterCriticalSection(&m_lock);
    m_users.clear();
    // The section comes as NUL-terminated lines, one after another, closed by an empty one: "a=b"
    // takes 4 bytes, so the next line starts at i + 4.
    for (DWORD i = 0; i < n && section[i];) {
        const char* line = section.data() + i;
        size_t len = strlen(line);
        // The first '=' splits the line, so "u=x=y" is the user "u" with the password "x=y".
        const char* eq = strchr(line, '=');
        if (eq && eq != line) {
            std::string name(line, (size_t)(eq - line));
            if (name.size() < sizeof(SimSession::user) && strlen(eq + 1) < sizeof(SimSession::password))
                m_users[name] = eq + 1;
        }
        i += (DWORD)len + 1;
    }
    LeaveCriticalSection(&m_lock);
    return true;
}

void SimServer::SetAddress(const char* dotted)
{
    CopyText(m_address, sizeof(m_address), dotted && *dotted ? dotted : "127.0.0.1");
}

void SimServer::AddUser(const char* name, const char* password)
{
    if (!name || !*name || !password)
        return;
    EnterCriticalSection(&m_lock);
    m_users[name] = password;
    LeaveCriticalSection(&m_lock);
}

void SimServer::ClearUsers()
{
    EnterCriticalSection(&m_lock);
    m_users.clear();
    LeaveCriticalSection(&m_lock);
}

void SimServer::SetProtocol(unsigned char protocol, const unsigned long version[4])
{
    m_protocol = protocol;
    if (version)
        memcpy(m_version, version, sizeof(m_version));
}

// Address and port are handed to the base class just before listening, so a change of either takes
// effect at the next Start.
int SimServer::Start()
{
    SetBindAddress(m_address);
    SetPort(m_listenPort);
    return StartServer();
}

void SimServer::Stop() { CloseAll(); }

void SimServer::AddCommand(const char* word, SimHandler handler, bool needLogin)
{
    AddCommand(0, word, handler, needLogin);
}

void SimServer::AddBlock(unsigned char type, SimHandler handler, bool needLogin)
{
    AddBlock(0, type, handler, needLogin);
}

// A second call with the same kind and word replaces the handler, built-in ones included.
void SimServer::AddCommand(unsigned char kind, const char* word, SimHandler handler, bool needLogin)
{
    if (!word || !*word)
        return;
    EnterCriticalSection(&m_lock);
    m_commands[TableKey(kind, Key(word))] = Command{handler, needLogin};
    LeaveCriticalSection(&m_lock);
}

void SimServer::AddBlock(unsigned char kind, unsigned char type, SimHandler handler, bool needLogin)
{
    EnterCriticalSection(&m_lock);
    m_commands[TableKey(kind, "data:" + std::to_string(type))] = Command{handler, needLogin};
    LeaveCriticalSection(&m_lock);
}

void SimServer::SetKind(unsigned char kind, const SimKind& spec)
{
    EnterCriticalSection(&m_lock);
    m_kinds[kind] = spec;
    LeaveCriticalSection(&m_lock);
}

SimKind SimServer::Kind(unsigned char kind)
{
    EnterCriticalSection(&m_lock);
    auto it = m_kinds.find(kind);
    SimKind spec = it != m_kinds.end() ? it->second : SimKind();
    LeaveCriticalSection(&m_lock);
    return spec;
}

// An empty list shuts the user out of every kind, since OnLogin then finds an entry with nothing
// to match. The entry is kept apart from the user list and survives ClearUsers.
void SimServer::AllowKinds(const char* user, const std::vector<unsigned char>& kinds)
{
    if (!user)
        return;
    EnterCriticalSection(&m_lock);
    m_userKinds[user] = kinds;
    LeaveCriticalSection(&m_lock);
}

void SimServer::SetFault(const char* key, const SimFault& fault, unsigned char kind)
{
    EnterCriticalSection(&m_lock);
    m_faults[TableKey(kind, Key(key ? key : ""))] = fault;
    LeaveCriticalSection(&m_lock);
}

void SimServer::ClearFaults()
{
    EnterCriticalSection(&m_lock);
    m_faults.clear();
    LeaveCriticalSection(&m_lock);
}

// Needs m_lock held. A kind's own fault hides the shared one. The count falls with each hit and
// the entry goes at zero: times 2 hits two requests, while -1 is not counted down and lasts until
// it is replaced or cleared.
bool SimServer::TakeFault(const std::string& key, unsigned char kind, SimFault* out)
{
    auto it = m_faults.find(TableKey(kind, key));
    if (it == m_faults.end() || !kind)
        it = m_faults.find(TableKey(0, key));
    if (it == m_faults.end() || it->second.kind == SIM_FAULT_NONE || it->second.times == 0)
        return false;
    *out = it->second;
    if (it->second.times > 0 && --it->second.times == 0)
        m_faults.erase(it);
    return true;
}

// Replies for one word add up: after two calls each request with that word gets both, in the order
// added. The key holds no kind, so all sessions share them.
void SimServer::Script(const char* word, const std::string& reply)
{
    EnterCriticalSection(&m_lock);
    m_repeat[Key(word ? word : "")].push_back(reply);
    LeaveCriticalSection(&m_lock);
}

void SimServer::ScriptOnce(const char* word, const std::string& reply)
{
    EnterCriticalSection(&m_lock);
    m_once[Key(word ? word : "")].push_back(reply);
    LeaveCriticalSection(&m_lock);
}

void SimServer::ClearScripts()
{
    EnterCriticalSection(&m_lock);
    m_once.clear();
    m_repeat.clear();
    LeaveCriticalSection(&m_lock);
}

// Needs m_lock held. The oldest reply is taken out, so it goes to whichever session asks first. An
// emptied vector stays in the map and counts as no script.
bool SimServer::TakeScript(const std::string& key, std::string* reply)
{
    auto it = m_once.find(key);
    if (it == m_once.end() || it->second.empty())
        return false;
    *reply = it->second.front();
    it->second.erase(it->second.begin());
    return true;
}

bool SimServer::TakeRepeating(const std::string& key, std::vector<std::string>* replies)
{
    auto it = m_repeat.find(key);
    if (it == m_repeat.end() || it->second.empty())
        return false;
    *replies = it->second;
    return true;
}

void SimServer::InCommandString(SocketInClient* connection, char* unit, unsigned long length)
{
    SimRequest r;
    r.server = this;
    r.connection = connection;
    r.serial = connection ? connection->GetSerial() : 0;
    r.unit = unit;
    r.length = length;
    char word[256];
    r.rest = StringCmd::GetWord(unit, word);
    r.word = word;
    Dispatch(r);
}

// The block starts with its type byte and the length counts it: 18 means the type and 17 bytes of
// payload. The request points into the rebuilt unit, which therefore has to live until Dispatch
// returns.
void SimServer::InBinData(SocketInClient* connection, char* block, unsigned long length)
{
    if (!length)
        return;
    SimRequest r;
    r.server = this;
    r.connection = connection;
    r.serial = connection ? connection->GetSerial() : 0;
    // What was received, as the client wrote it: the framing has taken the header apart.
    std::string whole = Block((unsigned char)block[0], block + 1, length - 1);
    r.unit = whole.data();
    r.length = (unsigned long)whole.size();
    r.isBlock = true;
    r.word = "data";
    r.blockType = (unsigned char)block[0];
    r.payload = (const unsigned char*)block + 1;
    r.payloadLength = length - 1;
    Dispatch(r);
}

// Decides under m_lock, copying command, fault, scripts and kind to locals, then acts without it,
// so that a stall does not hold up other connections. The order is fault, one-time script,
// repeating scripts, handler. A script stands in for the handler, so one on "data:1" answers
// without logging the session in. After login, a word with neither gets no answer.
void SimServer::Dispatch(SimRequest& r)
{
    std::string key = r.isBlock ? "data:" + std::to_string(r.blockType) : Key(r.word);
    Command cmd;
    bool found = false;
    std::string once;
    std::vector<std::string> repeating;
    bool haveOnce = false, haveRepeat = false;
    SimFault fault;
    bool faulty = false;
    SimKind kind;

    EnterCriticalSection(&m_lock);
    // The session is created at its first unit. Entries of a std::map do not move when others are
    // added, so the pointer kept in the request holds after the lock is released, until OnClose
    // erases the entry.
    SimSession& s = m_sessions[r.serial];
    s.serial = r.serial;
    r.session = &s;
    // Recorded before any check, so refused, dropped and "q" units are in the list as well.
    if (m_recording)
        m_received.push_back(SimUnit{r.serial, std::string(r.unit, r.length)});
    // The session's own kind first, then what every kind shares.
    auto it = s.loggedIn ? m_commands.find(TableKey(s.clientKind, key)) : m_commands.end();
    if (it == m_commands.end())
        it = m_commands.find(TableKey(0, key));
    if (it != m_commands.end()) {
        cmd = it->second;
        found = true;
    }
    // needLogin matters before the login alone. The lookup above then sees just the shared table,
    // so a command added for a single kind is refused until the login even with needLogin false.
    bool allowed = s.loggedIn || (found && !cmd.needLogin);
    if (allowed) {
        // clientKind is 0 until the login, so a fault meant for the login block has to be set for
        // kind 0. A one-time script is taken here too, and is used up even if the fault then drops
        // the request.
        faulty = TakeFault(key, s.clientKind, &fault);
        haveOnce = TakeScript(key, &once);
        if (!haveOnce)
            haveRepeat = TakeRepeating(key, &repeating);
        auto k = m_kinds.find(s.clientKind);
        if (k != m_kinds.end())
            kind = k->second;
    }
    LeaveCriticalSection(&m_lock);

    // "q" only acknowledges; nothing to answer.
    if (!r.isBlock && Key(r.word) == "q" && r.word == "q")
        return;
    if (!allowed) {
        r.Reply("No authentication;");
        return;
    }
    std::string captured;
    if (faulty) {
        switch (fault.kind) {
        case SIM_FAULT_DROP:
            return;
        case SIM_FAULT_STALL:
            Sleep(fault.ms);
            break;
        case SIM_FAULT_REFUSE:
            // The login is not answered here: the flag makes OnLogin fail it, so that the refusal
            // count and the close setting apply as for a wrong password.
            if (r.isBlock && r.blockType == 1) {
                r.session->forceRefusal = true;
                break;
            }
            r.Reply(kind.refusal);
            return;
        case SIM_FAULT_CUT:
            r.capture = &captured;
            break;
        default:
            break;
        }
    }
    if (haveOnce) {
        r.Reply(once);
    } else if (haveRepeat) {
        for (const std::string& rep : repeating)
            r.Reply(rep);
    } else if (found && cmd.handler) {
        cmd.handler(r);
    }
    // Capture has to be off before this reply, or the half would go back into the captured text
    // instead of out. Ten collected bytes send five; a single one sends none.
    if (r.capture) {
        r.capture = 0;
        r.Reply(captured.substr(0, captured.size() / 2));
        r.Close();
    }
}

// Sends no answer: a bad name or password shows when the login block is refused. The values
// replace those of an earlier call, so a client can try again while its connection stays open.
void SimServer::OnUserPass(SimRequest& r)
{
    char user[256], password[256];
    const char* rest = StringCmd::GetWord(r.rest, user);
    StringCmd::GetWord(rest, password);
    SimSession* s = r.session;
    EnterCriticalSection(&m_lock);
    CopyText(s->user, sizeof(s->user), user);
    CopyText(s->password, sizeof(s->password), password);
    // A name or password longer than any the list can hold never matches.
    s->gotUserPass = strlen(user) < sizeof(s->user) && strlen(password) < sizeof(s->password) && user[0];
    LeaveCriticalSection(&m_lock);
}

// Needs 17 payload bytes: the client kind and four 32-bit version values. A shorter block, a
// missing name, a wrong password or a kind the user may not use all end in the same "Error;". A
// login block in a session already logged in is ignored without an answer.
void SimServer::OnLogin(SimRequest& r)
{
    SimSession* s = r.session;
    bool accepted = false;
    SimKind kind;
    EnterCriticalSection(&m_lock);
    bool already = s->loggedIn;
    unsigned char clientKind = r.payloadLength >= 1 ? r.payload[0] : 0;
    if (!already && r.payloadLength >= 17 && s->gotUserPass && !s->forceRefusal) {
        auto it = m_users.find(s->user);
        accepted = it != m_users.end() && it->second == s->password;
        // A user may be limited to some client kinds: the others are refused like a wrong password.
        auto kinds = m_userKinds.find(s->user);
        if (accepted && kinds != m_userKinds.end()) {
            bool allowedKind = false;
            for (unsigned char k : kinds->second)
                allowedKind = allowedKind || k == clientKind;
            accepted = allowedKind;
        }
    }
    // Cleared at each attempt, so a forced refusal is spent on one login.
    s->forceRefusal = false;
    if (accepted) {
        s->loggedIn = true;
        s->clientKind = clientKind;
        memcpy(s->clientVersion, r.payload + 1, sizeof(s->clientVersion));
        auto k = m_kinds.find(clientKind);
        if (k != m_kinds.end())
            kind = k->second;
    } else if (!already) {
        ++s->refusals;
    }
    LeaveCriticalSection(&m_lock);
    if (already)
        return;
    if (!accepted) {
        r.Reply("Error;");
        if (m_closeOnRefuse)
            r.Close();
        return;
    }
    if (r.connection)
        r.connection->SetLogged(1);
    r.Reply(kind.welcome);
    if (kind.sendInfo) {
        // The version values start at offset 1, after the protocol byte, and are copied as bytes
        // because they are not aligned there. With its type byte the block goes out as "data 18 ".
        unsigned char info[17];
        info[0] = m_protocol;
        UINT32 v[4];
        for (int i = 0; i < 4; ++i)
            v[i] = (UINT32)m_version[i];
        memcpy(info + 1, v, sizeof(v));
        r.ReplyBlock(1, info, sizeof(info));
    }
    if (kind.sendVersion && m_sendVersion) {
        char text[96];
        snprintf(text, sizeof(text), "version %lu,%lu %lu %lu;", m_version[0], m_version[1], m_version[2],
                 m_version[3]);
        r.Reply(text);
    }
}

void SimServer::OnClose(SocketInClient* connection)
{
    if (!connection)
        return;
    EnterCriticalSection(&m_lock);
    m_sessions.erase(connection->GetSerial());
    LeaveCriticalSection(&m_lock);
}

int SimServer::SendToAll(const std::string& bytes)
{
    int sent = 0;
    LockClients();
    for (unsigned long i = 0; i < GetClientCount(); ++i) {
        SocketInClient* c = GetClient(i);
        if (c && c->IsOpen() && c->SendCmd(bytes.data(), (unsigned long)bytes.size()))
            ++sent;
    }
    UnlockClients();
    return sent;
}

int SimServer::SendTo(long serial, const std::string& bytes)
{
    int ok = 0;
    LockClients();
    for (unsigned long i = 0; i < GetClientCount(); ++i) {
        SocketInClient* c = GetClient(i);
        if (c && c->GetSerial() == serial && c->IsOpen()) {
            ok = c->SendCmd(bytes.data(), (unsigned long)bytes.size());
            break;
        }
    }
    UnlockClients();
    return ok;
}

// Waits for at most 5000 sleeps, after which the stream is ended even if replies are still queued.
// Shutting down the sending side alone leaves the socket itself open, so the client can still
// send.
int SimServer::CloseConnection(long serial)
{
    int ok = 0;
    LockClients();
    for (unsigned long i = 0; i < GetClientCount(); ++i) {
        SocketInClient* c = GetClient(i);
        if (c && c->GetSerial() == serial && c->IsOpen()) {
            // Queued replies go out first; the peer then sees the end of the stream.
            for (int waited = 0; waited < 5000 && !c->IsSendIdle(); ++waited)
                Sleep(1);
            shutdown(c->GetSocket(), SD_SEND);
            ok = 1;
            break;
        }
    }
    UnlockClients();
    return ok;
}

std::vector<SimUnit> SimServer::Received()
{
    EnterCriticalSection(&m_lock);
    std::vector<SimUnit> r = m_received;
    LeaveCriticalSection(&m_lock);
    return r;
}

size_t SimServer::ReceivedCount()
{
    EnterCriticalSection(&m_lock);
    size_t n = m_received.size();
    LeaveCriticalSection(&m_lock);
    return n;
}

void SimServer::ClearReceived()
{
    EnterCriticalSection(&m_lock);
    m_received.clear();
    LeaveCriticalSection(&m_lock);
}

// Taken from the open connections and not from the sessions, so one that has sent nothing yet is
// listed here while GetSession does not find it.
std::vector<long> SimServer::Serials()
{
    std::vector<long> out;
    LockClients();
    for (unsigned long i = 0; i < GetClientCount(); ++i) {
        SocketInClient* c = GetClient(i);
        if (c && c->IsOpen())
            out.push_back(c->GetSerial());
    }
    UnlockClients();
    return out;
}

int SimServer::LoggedInCount()
{
    int n = 0;
    EnterCriticalSection(&m_lock);
    for (auto& kv : m_sessions)
        if (kv.second.loggedIn)
            ++n;
    LeaveCriticalSection(&m_lock);
    return n;
}

bool SimServer::IsLoggedIn(long serial)
{
    SimSession s;
    return GetSession(serial, &s) && s.loggedIn;
}

bool SimServer::GetSession(long serial, SimSession* out)
{
    EnterCriticalSection(&m_lock);
    auto it = m_sessions.find(serial);
    bool found = it != m_sessions.end();
    if (found && out)
        *out = it->second;
    LeaveCriticalSection(&m_lock);
    return found;
}

// The count includes the type byte: 5 bytes of payload start with "data 6 ", and an empty payload
// gives "data 1 " and the type alone.
std::string SimServer::Block(unsigned char type, const void* payload, unsigned long n)
{
    std::string b = "data " + std::to_string(n + 1) + " ";
    b += (char)type;
    if (n && payload)
        b.append((const char*)payload, n);
    return b;
}

// A null version sends four zeros. Copying 16 bytes relies on unsigned long being 32 bits wide, as
// it is on Windows.
std::string SimServer::LoginBlock(unsigned char clientKind, const unsigned long version[4])
{
    unsigned char payload[17];
    payload[0] = clientKind;
    unsigned long zero[4] = {0, 0, 0, 0};
    memcpy(payload + 1, version ? version : zero, 16);
    return Block(1, payload, sizeof(payload));
}
