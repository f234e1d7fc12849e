#include "TCPSession.h"

#include <stdio.h>
#include <string.h>

#include "ReserveMemory.h"
#include "ZorbHelpers.h"

namespace {

const DWORD kThreadWait = 10000;

inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

// The whole unit equals word, regardless of ASCII case.
bool IsWholeWord(const char* unit, unsigned long length, const char* word)
{
    size_t n = strlen(word);
    if (length != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (LowerAscii(unit[i]) != LowerAscii(word[i]))
            return false;
    return true;
}

bool SameWord(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        if (LowerAscii(*a) != LowerAscii(*b))
            return false;
        if (!*a)
            return true;
    }
}

}  // namespace

SessionSettings SessionPreset(unsigned char clientKind)
{
    SessionSettings s;
    s.clientKind = clientKind;
    s.loginExtra = 0;
    s.welcomeWord = "welcome!";
    s.refusalWord = 0;
    s.keepaliveSilence = 0;
    s.keepalivePoll = 100;
    s.keepaliveText = "Q;";
    s.reconnectOnSend = false;
    switch (clientKind) {
    case SESSION_KIND_ONLINE:
        // The online link is kept alive and its refusal is shown; the plug-in reconnects.
        s.refusalWord = "Error";
        s.keepaliveSilence = 60000;
        break;
    case SESSION_KIND_HISTORY:
        s.keepaliveSilence = 60000;
        s.reconnectOnSend = true;
        break;
    case SESSION_KIND_FETCH:
        s.keepaliveSilence = 60000;
        s.keepalivePoll = 1;
        s.reconnectOnSend = true;
        break;
    case SESSION_KIND_TILES:
        s.loginExtra = 32;
        s.reconnectOnSend = true;
        break;
    case SESSION_KIND_EVENTLOG:
    case SESSION_KIND_BASEPOINTS:
    case SESSION_KIND_ROUTES:
    case SESSION_KIND_TASKS:
        s.reconnectOnSend = true;
        break;
    case SESSION_KIND_UPDATE:
    default:
        break;
    }
    return s;
}

TCPSession::TCPSession(const SessionSettings& settings)
    : SocketIn(sizeof(void*)),
      m_settings(settings),
      m_lastData(0),
      m_keepSent(0),
      m_loginSerial(0),
      m_clock(0),
      m_clockArg(0),
      m_answered(CreateEventA(0, TRUE, FALSE, 0)),
      m_wait(0),
      m_reply(0),
      m_waitSerial(0),
      m_waitState(0)
{
    memset(m_version, 0, sizeof(m_version));
    if (m_settings.welcomeWord && *m_settings.welcomeWord)
        m_words.AddCmd(m_settings.welcomeWord, SESSION_CODE_WELCOME);
    if (m_settings.refusalWord && *m_settings.refusalWord)
        m_words.AddCmd(m_settings.refusalWord, SESSION_CODE_REFUSED);
    m_lastData = Now();
}

TCPSession::~TCPSession()
{
    // The readers and the watch call back into this object: they end before its members go.
    CloseAll();
    StopWatch();
    if (m_answered)
        CloseHandle(m_answered);
}

void TCPSession::AddReply(const char* word, int code)
{
    if (!word || !*word || code < 0 || code > SESSION_CODE_CLIENT_MAX)
        return;
    m_words.AddCmd(word, code);
}

void TCPSession::SetLoginVersion(const unsigned long version[4])
{
    for (int i = 0; i < 4; ++i)
        m_version[i] = version ? version[i] : 0;
}

void TCPSession::SetClock(SessionClock clock, void* arg)
{
    m_clock = clock;
    m_clockArg = arg;
    m_lastData = Now();
}

int TCPSession::GetVersionF(const char* path, void* fixedInfo52)
{
    return ReadFixedVersion(path, (VS_FIXEDFILEINFO*)fixedInfo52) ? 1 : 0;
}

bool TCPSession::ReadLoginVersion(const char* path, unsigned long version[4])
{
    static_assert(sizeof(VS_FIXEDFILEINFO) == 52, "fixed version record is 52 bytes");
    VS_FIXEDFILEINFO f;
    memset(version, 0, 4 * sizeof(unsigned long));
    if (!GetVersionF(path, &f))
        return false;
    version[0] = f.dwProductVersionMS;
    version[1] = f.dwProductVersionLS;
    version[2] = f.dwFileVersionMS;
    version[3] = f.dwFileVersionLS;
    return true;
}

bool TCPSession::IsSafeLoginText(const char* text)
{
    if (!text)
        return false;
    size_t n = 0;
    for (const unsigned char* p = (const unsigned char*)text; *p; ++p, ++n) {
        if (*p == ' ' || *p == ';' || *p < 0x20 || *p == 0x7F)
            return false;
    }
    return n <= SESSION_LOGIN_TEXT_MAX;
}

const char* TCPSession::UnsafeLoginText()
{
    return "Имя пользователя или пароль содержит пробел, \";\" или управляющий символ. "
           "Такие данные нельзя передать серверу: измените их в настройках сервера.";
}

int TCPSession::Connect(const char* host, unsigned short port)
{
    CloseAll();
    m_loginSerial = 0;
    return CreateClient(host, port);
}

int TCPSession::Login(const char* user, const char* password)
{
    if (!user || !password)
        return SESSION_AUTH_NONE;
    if (!IsSafeLoginText(user) || !IsSafeLoginText(password)) {
        // Sent as it is, such a text would split into other words or other commands.
        WriteDatedLog("login not sent: the user name or password holds a blank, \";\" or a control "
                      "character", 1);
        OnLogin(0, SESSION_LOGIN_UNSAFE);
        return SESSION_AUTH_UNSAFE;
    }
    OnLoginStart();

    // The login block: [1][kind][four 32-bit version words][the kind's zero bytes].
    MakeMasCmd login, block;
    int failed = login.Init() || login.AddByte(m_settings.clientKind);
    for (int i = 0; i < 4 && !failed; ++i)
        failed = login.AddInt(m_version[i]);
    static const unsigned char zeros[64] = {0};
    failed = failed || login.AddMas(zeros, m_settings.loginExtra <= 64 ? m_settings.loginExtra : 64) ||
             FrameBlock(1, login.GetData(), login.GetLength(), &block);
    if (failed)
        return SESSION_AUTH_NOLINK;
    char text[16 + 2 * SESSION_LOGIN_TEXT_MAX + 4];
    snprintf(text, sizeof(text), "set_user_pass %s %s;", user, password);

    int sent = 0;
    LockClients();
    SocketInClient* c = GetClient(0);
    if (c) {
        // A welcome counts only on the connection our login went out on.
        m_loginSerial = c->GetSerial();
        c->SetLogged(0);
        sent = c->SendCmd(text) && c->SendCmd(block.GetData(), block.GetLength());
    }
    UnlockClients();
    SecureZeroMemory(text, sizeof(text));
    if (!sent)
        return SESSION_AUTH_NOLINK;
    StartWatch();
    return SESSION_AUTH_SENT;
}

int TCPSession::QueueOnLink(const void* data, unsigned long length)
{
    if (!data && length)
        return 0;
    LockClients();
    SocketInClient* c = GetClient(0);
    int r = c ? c->SendCmd(data, length) : 0;
    UnlockClients();
    return r;
}

int TCPSession::SendMas(const void* data, unsigned long length)
{
    int r = QueueOnLink(data, length);
    if (!r && m_settings.reconnectOnSend && Reconnect())
        r = QueueOnLink(data, length);
    return r;
}

int TCPSession::SendCmd(const char* text)
{
    if (!text)
        return 0;
    return SendMas(text, (unsigned long)strlen(text));
}

int TCPSession::FrameBlock(unsigned char type, const void* payload, unsigned long length, MakeMasCmd* out)
{
    if (!payload && length)
        return MakeMasCmd::MAS_BADARG;
    char head[24];
    snprintf(head, sizeof(head), "data %lu ", length + 1);
    int r = out->Init();
    if (!r)
        r = out->AddMas(head, (unsigned long)strlen(head));
    if (!r)
        r = out->AddByte(type);
    if (!r)
        r = out->AddMas(payload, length);
    return r;
}

int TCPSession::SendBlock(unsigned char type, const void* payload, unsigned long length)
{
    MakeMasCmd b;
    if (FrameBlock(type, payload, length, &b))
        return 0;
    return SendMas(b.GetData(), b.GetLength());
}

int TCPSession::SendWait(const void* data, unsigned long length, const SessionWait& wait,
                         DWORD timeout, SessionReply* reply)
{
    if (!reply || (!data && length))
        return SESSION_WAIT_REFUSED;
    LockClients();
    SocketInClient* c = GetClient(0);
    bool onReader = c && c->IsReaderThread();
    UnlockClients();
    if (onReader) {
        WriteDatedLog("a reply was waited for on the connection's own reader thread: refused", 1);
        return SESSION_WAIT_REFUSED;
    }
    SectionLocker turn(m_waitTurn, "TCPSession::SendWait");
    reply->isBlock = false;
    reply->code = -1;
    reply->bytes.SetMas(0, 0);
    {
        SectionLocker l(m_slotLock, "TCPSession::SendWait");
        ResetEvent(m_answered);
        m_wait = &wait;
        m_reply = reply;
        m_waitState = 0;
        m_waitSerial = 0;
    }
    int result;
    if (!SendMas(data, length)) {
        result = SESSION_WAIT_NOTSENT;
    } else {
        // From here a close of the connection the request went out on ends the wait (a
        // reconnect inside SendMas closed the old one before).
        LockClients();
        SocketInClient* now = GetClient(0);
        long serial = now ? now->GetSerial() : 0;
        UnlockClients();
        {
            SectionLocker l(m_slotLock, "TCPSession::SendWait");
            m_waitSerial = serial;
            if (!now && m_waitState == 0) {
                m_waitState = 2;
                SetEvent(m_answered);
            }
        }
        WaitForSingleObject(m_answered, timeout);
        SectionLocker l(m_slotLock, "TCPSession::SendWait");
        result = m_waitState == 1 ? SESSION_WAIT_ANSWERED
               : m_waitState == 2 ? SESSION_WAIT_LOST
                                  : SESSION_WAIT_TIMEOUT;
    }
    // From here on the reader fills nothing of the caller's.
    SectionLocker l(m_slotLock, "TCPSession::SendWait");
    m_wait = 0;
    m_reply = 0;
    m_waitState = 0;
    return result;
}

bool TCPSession::TakeAsReply(int code, const char* word, const char* unit, unsigned long length)
{
    SectionLocker l(m_slotLock, "TCPSession::TakeAsReply");
    if (!m_wait || m_waitState != 0)
        return false;
    const SessionWait& w = *m_wait;
    bool match = false;
    if (w.words)
        for (const char* const* p = w.words; *p && !match; ++p)
            match = SameWord(word, *p);
    if (!match && w.echo && *w.echo)
        match = SameWord(word, w.echo);
    if (!match && w.anyText)
        match = code < 0;
    if (!match)
        return false;
    m_reply->isBlock = false;
    m_reply->code = code;
    // The text with its NUL, so that a reader may take it as a string.
    if (m_reply->bytes.Init() || m_reply->bytes.AddMas(unit, length) || m_reply->bytes.AddByte(0)) {
        m_reply->bytes.SetMas(0, 0);
        WriteDatedLog("no memory for the answer of a waited command", 1);
    }
    m_waitState = 1;
    SetEvent(m_answered);
    return true;
}

bool TCPSession::TakeBlockAsReply(unsigned char type, const unsigned char* payload, unsigned long length)
{
    SectionLocker l(m_slotLock, "TCPSession::TakeBlockAsReply");
    if (!m_wait || m_waitState != 0 || !m_wait->blockTypes)
        return false;
    bool match = false;
    for (unsigned i = 0; i < m_wait->blockTypeCount && !match; ++i)
        match = m_wait->blockTypes[i] == type;
    if (!match)
        return false;
    m_reply->isBlock = true;
    m_reply->code = type;
    if (m_reply->bytes.SetMas(payload, length)) {
        m_reply->bytes.SetMas(0, 0);
        WriteDatedLog("no memory for the answer of a waited command", 1);
    }
    m_waitState = 1;
    SetEvent(m_answered);
    return true;
}

int TCPSession::Close()
{
    CloseAll();
    StopWatch();
    m_loginSerial = 0;
    return 1;
}

bool TCPSession::IsLinkAlive()
{
    LockClients();
    SocketInClient* c = GetClient(0);
    bool alive = c && c->IsOpen() && c->IsActive();
    UnlockClients();
    return alive;
}

bool TCPSession::IsLoggedIn()
{
    LockClients();
    SocketInClient* c = GetClient(0);
    bool logged = c && c->IsOpen() && c->IsLogged();
    UnlockClients();
    return logged;
}

bool TCPSession::GetServerInfo(unsigned char* infoByte, unsigned long info[4])
{
    LockClients();
    SocketInClient* c = GetClient(0);
    bool got = c && c->m_infoByte != 0;
    if (c) {
        if (infoByte)
            *infoByte = c->m_infoByte;
        if (info)
            memcpy(info, c->m_info, sizeof(c->m_info));
    }
    UnlockClients();
    return got;
}

// ---------------------------------------------------------------------------------------------
// Keepalive

void TCPSession::StartWatch()
{
    SectionLocker l(m_watchLock, "TCPSession::StartWatch");
    if (GetCurrentThreadId() == m_watch.GetId())
        return;  // a login from the watch itself keeps it running
    m_watch.Join();
    m_keepSent = 0;
    m_lastData = Now();
    if (m_settings.keepaliveSilence)
        m_watch.Run(this, SESSION_THREAD_WATCH, "session keepalive");
}

void TCPSession::StopWatch()
{
    SectionLocker l(m_watchLock, "TCPSession::StopWatch");
    if (GetCurrentThreadId() != m_watch.GetId())
        m_watch.Join();
}

unsigned long TCPSession::Thread(long kind)
{
    if (kind == SESSION_THREAD_WATCH) {
        WatchLoop();
        return 0;
    }
    return SocketIn::Thread(kind);
}

void TCPSession::WatchLoop()
{
    DWORD poll = m_settings.keepalivePoll ? m_settings.keepalivePoll : 1;
    while (!m_watch.IsEnding()) {
        Sleep(poll);
        if (m_watch.IsEnding())
            break;
        DWORD now = Now();
        if (now - m_lastData <= m_settings.keepaliveSilence)
            continue;
        if (m_keepSent) {
            // A second silence: the reader reports the loss through OnClose.
            LockClients();
            SocketInClient* c = GetClient(0);
            if (c)
                c->CloseSocket(0);
            UnlockClients();
            break;
        }
        m_keepSent = 1;
        QueueOnLink(m_settings.keepaliveText, (unsigned long)strlen(m_settings.keepaliveText));
        m_lastData = now;
    }
}

// ---------------------------------------------------------------------------------------------
// What arrives

long TCPSession::FromThreadInData(SocketInClient* connection, char* buffer, unsigned long* length,
                                  long pending)
{
    m_lastData = Now();
    return SocketIn::FromThreadInData(connection, buffer, length, pending);
}

void TCPSession::InCommandString(SocketInClient* connection, char* unit, unsigned long length)
{
    if (!unit)
        return;
    if (IsWholeWord(unit, length, "q")) {
        m_keepSent = 0;
        return;
    }
    if (IsWholeWord(unit, length, "No authentication"))
        return;
    char word[StringCmd::GETWORD_OUT + 1];
    const char* rest = StringCmd::GetWord(unit, word);
    int code = m_words.FindCmd(word);
    bool ours = connection && m_loginSerial && connection->GetSerial() == m_loginSerial;
    if (code == SESSION_CODE_WELCOME) {
        // A welcome that no login of ours asked for logs nobody in.
        if (ours && !connection->IsLogged()) {
            connection->SetLogged(1);
            OnLogin(connection, SESSION_LOGIN_ACCEPTED);
        }
    } else if (code == SESSION_CODE_REFUSED) {
        if (ours && !connection->IsLogged())
            OnLogin(connection, SESSION_LOGIN_REFUSED);
    } else if (TakeAsReply(code, word, unit, length)) {
        return;
    }
    OnReply(connection, code, rest, unit, length);
}

void TCPSession::InBinData(SocketInClient* connection, char* block, unsigned long length)
{
    if (!block || !length)
        return;
    unsigned char type = (unsigned char)block[0];
    const unsigned char* payload = (const unsigned char*)block + 1;
    unsigned long n = length - 1;
    if (type == 1) {
        // The server's information: its byte and four 32-bit values.
        if (connection && n >= 17) {
            connection->m_infoByte = payload[0];
            UINT32 v[4];
            memcpy(v, payload + 1, sizeof(v));
            for (int i = 0; i < 4; ++i)
                connection->m_info[i] = v[i];
        }
        return;
    }
    if (TakeBlockAsReply(type, payload, n))
        return;
    OnBlock(connection, type, payload, n);
}

void TCPSession::OnClose(SocketInClient* connection)
{
    {
        SectionLocker l(m_watchLock, "TCPSession::OnClose");
        m_watch.End(kThreadWait);
    }
    SectionLocker l(m_slotLock, "TCPSession::OnClose");
    if (m_wait && m_waitState == 0 && m_waitSerial && connection && connection->GetSerial() == m_waitSerial) {
        m_waitState = 2;
        SetEvent(m_answered);
    }
}

void TCPSession::OnReply(SocketInClient*, int, const char*, char*, unsigned long) {}

void TCPSession::OnBlock(SocketInClient*, unsigned char, const unsigned char*, unsigned long) {}

void TCPSession::OnLogin(SocketInClient*, int) {}

void TCPSession::OnLoginStart() {}

int TCPSession::Reconnect() { return 0; }
