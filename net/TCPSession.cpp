/*
 * Runs a client's logged-in link on top of SocketIn: it connects, sends the login, watches for
 * silence, sorts what arrives and can connect again. Replies go from the reader thread to a
 * matching SendWait row, otherwise to the OnReply or OnBlock hook. m_loginSerial names the
 * connection the login went out on; clearing it before a close marks the link as given up, so that
 * OnClose starts no reconnect. The first connect, the keepalive watch and the reconnect have a
 * thread each, and their stop methods do not join when called on the thread they would wait for.
 */
#include "TCPSession.h"

#include <stdio.h>
#include <string.h>

#include "ReserveMemory.h"
#include "ZorbHelpers.h"

namespace {

// Milliseconds that Start allows an earlier connect thread, and OnClose the watch, to end.
const DWORD kThreadWait = 10000;

inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

// The whole unit equals word, regardless of ASCII case.
bool IsWholeWord(const char* unit, unsigned long length, const char* word)
{
    // The lengths are compared first, so "q1" or "q " does not pass for "q".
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

// Starts from settings without keepalive and without reconnect, then changes what the kind needs.
// A keepaliveSilence of 0 means that StartWatch runs no thread; an unknown kind keeps the
// defaults, as SESSION_KIND_UPDATE does.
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
    s.reconnectRule = SESSION_RECONNECT_NEVER;
    s.reconnectPause = 3000;
    switch (clientKind) {
    case SESSION_KIND_ONLINE:
        // The online link is kept alive, its refusal is shown, and a lost link is connected
        // again every 3 s until it is back.
        s.refusalWord = "Error";
        s.keepaliveSilence = 60000;
        s.reconnectRule = SESSION_RECONNECT_AFTERSILENCE;
        break;
    case SESSION_KIND_HISTORY:
        s.keepaliveSilence = 60000;
        s.reconnectRule = SESSION_RECONNECT_ONSEND;
        break;
    case SESSION_KIND_FETCH:
        s.keepaliveSilence = 60000;
        s.keepalivePoll = 1;
        s.reconnectRule = SESSION_RECONNECT_ONSEND;
        break;
    case SESSION_KIND_TILES:
        // Zero bytes that Login appends behind the four version words.
        s.loginExtra = 32;
        s.reconnectRule = SESSION_RECONNECT_ONSEND;
        break;
    case SESSION_KIND_EVENTLOG:
    case SESSION_KIND_BASEPOINTS:
    case SESSION_KIND_ROUTES:
    case SESSION_KIND_TASKS:
        s.reconnectRule = SESSION_RECONNECT_ONSEND;
        break;
    case SESSION_KIND_UPDATE:
    default:
        break;
    }
    return s;
}

// m_loginDone is a manual-reset event that starts signalled: until Login resets it there is no
// answer to wait for, so WaitLoggedIn returns at once.
TCPSession::TCPSession(const SessionSettings& settings)
    : SocketIn(sizeof(void*)),
      m_settings(settings),
      m_versionSet(false),
      m_port(0),
      m_loginDone(CreateEventA(0, TRUE, TRUE, 0)),
      m_autoReconnect(1),
      m_reconnectStop(0),
      m_reconnectRunning(false),
      m_reconnectAgain(false),
      m_inReconnect(0),
      m_lastData(0),
      m_keepSent(0),
      m_loginSerial(0),
      m_clock(0),
      m_clockArg(0),
      m_waitOrder(0)
{
    memset(m_version, 0, sizeof(m_version));
    memset(&m_kept, 0, sizeof(m_kept));
    memset(&m_zone, 0, sizeof(m_zone));
    m_kept.serverSize = sizeof(m_kept.server);
    m_kept.userSize = sizeof(m_kept.user);
    m_kept.passwordSize = sizeof(m_kept.password);
    m_host[0] = 0;
    m_user[0] = 0;
    m_password[0] = 0;
    for (Waiter& w : m_waiters) {
        memset(&w, 0, sizeof(w));
        InitializeConditionVariable(&w.answered);
    }
    // Null or empty words are left out of the table, so a kind without a refusal word gets no
    // SESSION_CODE_REFUSED from these settings.
    if (m_settings.welcomeWord && *m_settings.welcomeWord)
        m_words.AddCmd(m_settings.welcomeWord, SESSION_CODE_WELCOME);
    if (m_settings.refusalWord && *m_settings.refusalWord)
        m_words.AddCmd(m_settings.refusalWord, SESSION_CODE_REFUSED);
    m_lastData = Now();
}

TCPSession::~TCPSession()
{
    // The readers, the watch and the reconnect call back into this object: they end before its
    // members go.
    StopConnect();
    StopReconnect();
    // Cleared before CloseAll, so that OnClose takes the closing link as given up. The second
    // StopReconnect below ends a reconnect that a link lost just before this line may have
    // started.
    m_loginSerial = 0;
    CloseAll();
    StopWatch();
    StopReconnect();
    WipeLogin();
    SecureZeroMemory(m_kept.password, sizeof(m_kept.password));
    if (m_loginDone)
        CloseHandle(m_loginDone);
}

void TCPSession::AddReply(const char* word, int code)
{
    if (!word || !*word || code < 0 || code > SESSION_CODE_CLIENT_MAX)
        return;
    m_words.AddCmd(word, code);
}

// A null version sets four zeros and still counts as set, so EnsureLoginVersion will not read the
// program's file afterwards.
void TCPSession::SetLoginVersion(const unsigned long version[4])
{
    for (int i = 0; i < 4; ++i)
        m_version[i] = version ? version[i] : 0;
    m_versionSet = true;
}

void TCPSession::EnsureLoginVersion()
{
    if (m_versionSet)
        return;
    // Set before reading, so a failed read is not repeated at the next login; the version words
    // are then zeros.
    m_versionSet = true;
    char exe[MAX_PATH];
    DWORD n = GetModuleFileNameA(0, exe, sizeof(exe));
    // A path that does not fit is cut and reported with n equal to the buffer size, so it is not
    // used.
    if (n && n < sizeof(exe))
        ReadLoginVersion(exe, m_version);
}

void TCPSession::SetClock(SessionClock clock, void* arg)
{
    m_clock = clock;
    m_clockArg = arg;
    // Restarts the silence on the new clock; a time taken from the old one could not be compared
    // with it.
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

bool TCPSession::ReadOwnLoginVersion(unsigned long version[4])
{
    HMODULE self = 0;
    char path[MAX_PATH] = "";
    memset(version, 0, 4 * sizeof(unsigned long));
    // The address of this very function finds the module that holds the code, which may be a DLL
    // instead of the program. The reference count stays unchanged, so no FreeLibrary is due.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            (LPCSTR)&TCPSession::ReadOwnLoginVersion, &self))
        return false;
    DWORD n = GetModuleFileNameA(self, path, sizeof path);
    return n && n < sizeof path && ReadLoginVersion(path, version);
}

bool TCPSession::UseOwnLoginVersion()
{
    unsigned long version[4] = {0, 0, 0, 0};
    ReadOwnLoginVersion(version);
    // The result of the read needs no test: a failure leaves four zeros, and these are refused
    // here so that they do not replace a version set earlier or block the later read of the
    // program's own.
    if (!version[0] && !version[1] && !version[2] && !version[3])
        return false;
    SetLoginVersion(version);
    return true;
}

void TCPSession::SetTimeZone(const TIME_ZONE_INFORMATION& zone)
{
    SectionLocker l(m_zoneLock, "TCPSession::SetTimeZone");
    m_zone = zone;
}

TIME_ZONE_INFORMATION TCPSession::GetTimeZone()
{
    SectionLocker l(m_zoneLock, "TCPSession::GetTimeZone");
    return m_zone;
}

bool TCPSession::IsSafeLoginText(const char* text)
{
    if (!text)
        return false;
    size_t n = 0;
    // Walks unsigned bytes, so that letters from 0x80 up are not taken for control characters, as
    // negative values would be. A blank or ";" would end a word or the command in "set_user_pass
    // %s %s;". Empty text passes.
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

// Answers CreateClient's result, where only 0 means a usable link. m_targetLock covers just the
// copying and is free again during the connect, which can take long.
int TCPSession::Connect(const char* host, unsigned short port)
{
    // The link closed here is given up, not lost: no reconnect follows it.
    m_loginSerial = 0;
    CloseAll();
    {
        SectionLocker l(m_targetLock, "TCPSession::Connect");
        // The pointer test skips copying m_host onto itself.
        if (host && host != m_host)
            lstrcpynA(m_host, host, sizeof(m_host));
        m_port = port;
    }
    return CreateClient(host, port);
}

// --- the kept target and the connect thread

namespace {

// Copies text into a field of size bytes; true when it was cut.
bool KeepField(char* field, size_t size, const char* text)
{
    // The field holds size - 1 characters and the NUL: with size 32, a text of 31 fits and one of
    // 32 is reported as cut.
    CopyText(field, size, text);
    return strlen(text) >= size;
}

}  // namespace

// With keepOmitted, a null text or port 0 leaves the kept value alone; without it, the value is
// cleared. The answer combines a SESSION_TARGET_*_CUT flag for each text that was shortened, since
// in "cut |= a ? b : 0" the choice is made before the flag is added.
int TCPSession::SetTarget(const char* server, unsigned short port, const char* user, const char* password,
                          bool keepOmitted)
{
    int cut = 0;
    SectionLocker l(m_keptLock, "TCPSession::SetTarget");
    if (server || !keepOmitted)
        cut |= KeepField(m_kept.server, m_kept.serverSize, server ? server : "") ? SESSION_TARGET_SERVER_CUT : 0;
    if (port || !keepOmitted)
        m_kept.port = port;
    if (user || !keepOmitted)
        cut |= KeepField(m_kept.user, m_kept.userSize, user ? user : "") ? SESSION_TARGET_USER_CUT : 0;
    if (password || !keepOmitted) {
        // Wiped first, so that the tail of a longer old password does not stay behind a shorter
        // new one.
        SecureZeroMemory(m_kept.password, sizeof(m_kept.password));
        cut |= KeepField(m_kept.password, m_kept.passwordSize, password ? password : "")
                   ? SESSION_TARGET_PASSWORD_CUT
                   : 0;
    }
    return cut;
}

void TCPSession::GetTarget(char* server, size_t serverSize, unsigned short* port, char* user, size_t userSize)
{
    SectionLocker l(m_keptLock, "TCPSession::GetTarget");
    if (server)
        CopyText(server, serverSize, m_kept.server);
    if (port)
        *port = m_kept.port;
    if (user)
        CopyText(user, userSize, m_kept.user);
}

// A size of 0, or one above the field's real size, keeps the current limit. The limits apply from
// the next SetTarget on; texts already kept are not cut again.
void TCPSession::SetTargetSizes(size_t server, size_t user, size_t password)
{
    SectionLocker l(m_keptLock, "TCPSession::SetTargetSizes");
    if (server && server <= sizeof(m_kept.server))
        m_kept.serverSize = server;
    if (user && user <= sizeof(m_kept.user))
        m_kept.userSize = user;
    if (password && password <= sizeof(m_kept.password))
        m_kept.passwordSize = password;
}

// The answer tells which texts were cut, not whether the thread started or the link came up;
// WaitStarted and IsLoggedIn serve for that.
int TCPSession::Start(const char* server, unsigned short port, const char* user, const char* password)
{
    int cut = SetTarget(server, port, user, password);
    m_connect.End(kThreadWait);
    RunConnect();
    return cut;
}

int TCPSession::RunConnect()
{
    return m_connect.Run(this, SESSION_THREAD_CONNECT, "session connect");
}

// Waits for the connect thread to finish, whatever its result; true at once when there is no
// thread handle.
bool TCPSession::WaitStarted(DWORD timeout)
{
    HANDLE h = m_connect.m_hThread;
    return !h || WaitForSingleObject(h, timeout) == WAIT_OBJECT_0;
}

void TCPSession::StopConnect(DWORD timeout)
{
    // A hook running on the connect thread may get here, and a join would then wait for itself.
    if (GetCurrentThreadId() == m_connect.GetId())
        return;
    if (timeout == INFINITE)
        m_connect.Join();
    else
        m_connect.End(timeout);
}

// Works on a copy, so m_keptLock is not held during the connect. The answer tells whether the link
// was made, *login how the login went: true together with SESSION_AUTH_UNSAFE is possible.
bool TCPSession::ConnectTarget(int* login)
{
    KeptTarget t;
    {
        SectionLocker l(m_keptLock, "TCPSession::ConnectTarget");
        t = m_kept;
    }
    *login = SESSION_AUTH_NOLINK;
    bool connected = t.server[0] && t.port && Connect(t.server, t.port) == 0;
    if (connected)
        *login = Login(t.user, t.password);
    SecureZeroMemory(t.password, sizeof(t.password));
    return connected;
}

// OnSessionUp runs once the login is queued, which is before the server has accepted it; a hook
// that needs the welcome must wait with WaitLoggedIn.
int TCPSession::ConnectNow()
{
    int login;
    if (!ConnectTarget(&login) || login != SESSION_AUTH_SENT)
        return 0;
    return OnSessionUp();
}

void TCPSession::OnConnectStart() {}

int TCPSession::OnSessionUp() { return 1; }

void TCPSession::KeepLogin(const char* user, const char* password)
{
    SectionLocker l(m_targetLock, "TCPSession::KeepLogin");
    if (user != m_user)
        lstrcpynA(m_user, user, sizeof(m_user));
    if (password != m_password)
        lstrcpynA(m_password, password, sizeof(m_password));
}

// Once the user name is gone HasLogin answers false, and Reconnect gives up before it connects.
void TCPSession::WipeLogin()
{
    SectionLocker l(m_targetLock, "TCPSession::WipeLogin");
    SecureZeroMemory(m_password, sizeof(m_password));
    SecureZeroMemory(m_user, sizeof(m_user));
}

int TCPSession::Login(const char* user, const char* password)
{
    if (!user || !password)
        return SESSION_AUTH_NONE;
    // Tested before KeepLogin, so a refused pair does not replace the login that Reconnect uses.
    // OnLogin gets a null connection in this case.
    if (!IsSafeLoginText(user) || !IsSafeLoginText(password)) {
        // Sent as it is, such a text would split into other words or other commands.
        WriteDatedLog("login not sent: the user name or password holds a blank, \";\" or a control "
                      "character", 1);
        OnLogin(0, SESSION_LOGIN_UNSAFE);
        return SESSION_AUTH_UNSAFE;
    }
    KeepLogin(user, password);
    EnsureLoginVersion();
    OnLoginStart();

    // The login block: [1][kind][four 32-bit version words][the kind's zero bytes].
    MakeMasCmd login, block;
    // The builder's calls answer 0 on success, so the chain stops at the first failure. Without
    // extra bytes the payload is 1 + 4 * 4 = 17 bytes and the header says "data 18 "; with 32
    // extra bytes it is 49, and the header says "data 50 ".
    int failed = login.Init() || login.AddByte(m_settings.clientKind);
    for (int i = 0; i < 4 && !failed; ++i)
        failed = login.AddInt(m_version[i]);
    static const unsigned char zeros[64] = {0};
    failed = failed || login.AddMas(zeros, m_settings.loginExtra <= 64 ? m_settings.loginExtra : 64) ||
             FrameBlock(1, login.GetData(), login.GetLength(), &block);
    if (failed)
        return SESSION_AUTH_NOLINK;
    // Large enough for two texts of full length: "set_user_pass " is 14 characters, and with the
    // blank, the ";" and the NUL that makes 17 of the 20 spare bytes.
    char text[16 + 2 * SESSION_LOGIN_TEXT_MAX + 4];
    snprintf(text, sizeof(text), "set_user_pass %s %s;", user, password);

    int sent = 0;
    // The event is reset and m_loginSerial set before anything is sent, because the welcome can
    // reach the reader thread while this method is still running.
    ResetEvent(m_loginDone);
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
    if (!sent) {
        // Frees anyone in WaitLoggedIn, as no answer will follow.
        SetEvent(m_loginDone);
        return SESSION_AUTH_NOLINK;
    }
    StartWatch();
    return SESSION_AUTH_SENT;
}

bool TCPSession::WaitLoggedIn(DWORD timeout)
{
    if (IsLoggedIn())
        return true;
    if (!IsLinkAlive())
        return false;
    // The event also ends the wait after a refusal or a lost link, so the login state is asked
    // again instead of being taken from the wait.
    WaitForSingleObject(m_loginDone, timeout);
    return IsLoggedIn();
}

// The connection lock is held across the send, so that the connection cannot be deleted meanwhile.
// An answer of 1 means queued, not received by the server.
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

// For kinds with SESSION_RECONNECT_ONSEND, a failed send makes one reconnect and one more try.
// Login queues its commands before Reconnect returns, so the data follows the login on the new
// link. While m_inReconnect is set, a failing send, such as one made in OnReconnected, answers 0
// instead of reconnecting again.
int TCPSession::SendMas(const void* data, unsigned long length)
{
    int r = QueueOnLink(data, length);
    if (!r && m_settings.reconnectRule == SESSION_RECONNECT_ONSEND && !m_inReconnect) {
        m_inReconnect = 1;
        int again = Reconnect();
        m_inReconnect = 0;
        if (again)
            r = QueueOnLink(data, length);
    }
    return r;
}

// Sends the text without its NUL; the caller supplies the ending ";".
int TCPSession::SendCmd(const char* text)
{
    if (!text)
        return 0;
    return SendMas(text, (unsigned long)strlen(text));
}

// The announced length counts the type byte: 3 payload bytes give "data 4 ", the type and the 3
// bytes, 11 bytes in all. Answers 0 on success, unlike the send methods, which answer 1.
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

// Frames in the caller's own buffer and changes it. The buffer needs room for up to 17 bytes
// beyond the payload: "data ", at most 10 digits, a blank and the type.
int TCPSession::SendData(unsigned char type, unsigned char* buffer, unsigned long payloadLength)
{
    if (!buffer)
        return 0;
    char header[24];
    int h = snprintf(header, sizeof(header), "data %lu ", payloadLength + 1);
    // The payload must move before the header is written over its start, and the ranges overlap,
    // hence memmove. With 99 payload bytes the header "data 100 " is 9 long, the payload moves to
    // offset 10 and 109 bytes are sent.
    memmove(buffer + h + 1, buffer, payloadLength);
    memcpy(buffer, header, (size_t)h);
    buffer[h] = type;
    return SendMas(buffer, (unsigned long)h + 1 + payloadLength);
}

// The row keeps pointers to the caller's wait and reply, so both must live until EndWait clears
// it. State 0 is waiting, 1 answered, 2 lost. Serial 0 means not yet tied to a connection, and
// OnClose passes over such a row.
int TCPSession::AddWaiter(const SessionWait& wait, SessionReply* reply)
{
    SectionLocker l(m_slotLock, "TCPSession::AddWaiter");
    for (int i = 0; i < SESSION_WAIT_MAX; ++i) {
        Waiter& w = m_waiters[i];
        if (w.wait)
            continue;
        w.wait = &wait;
        w.reply = reply;
        w.serial = 0;
        w.state = 0;
        w.order = ++m_waitOrder;
        return i;
    }
    return -1;
}

// Sends a request and sleeps until the reader thread fills the reply, the link closes or the time
// is up. The row is entered before the send, so that even an immediate answer finds it.
int TCPSession::SendWait(const void* data, unsigned long length, const SessionWait& wait,
                         DWORD timeout, SessionReply* reply)
{
    if (!reply || (!data && length))
        return SESSION_WAIT_REFUSED;
    LockClients();
    SocketInClient* c = GetClient(0);
    // The reader thread delivers the answers; waiting on it would block the very delivery waited
    // for.
    bool onReader = c && c->IsReaderThread();
    UnlockClients();
    if (onReader) {
        WriteDatedLog("a reply was waited for on the connection's own reader thread: refused", 1);
        return SESSION_WAIT_REFUSED;
    }
    reply->isBlock = false;
    reply->code = -1;
    reply->bytes.SetMas(0, 0);
    int row;
    bool sent = false;
    {
        // The row is taken and the request sent in one turn: rows are in the order of sending.
        SectionLocker turn(m_sendTurn, "TCPSession::SendWait");
        row = AddWaiter(wait, reply);
        if (row < 0) {
            WriteDatedLog("too many commands waited for at once: refused", 1);
            return SESSION_WAIT_REFUSED;
        }
        sent = SendMas(data, length) != 0;
        if (sent) {
            // From here a close of the connection the request went out on ends the wait (a
            // reconnect inside SendMas closed the old one before).
            LockClients();
            // The serial is read after the send because SendMas may have moved to a new
            // connection. With no connection left the wait counts as lost, unless the answer has
            // already come.
            SocketInClient* now = GetClient(0);
            long serial = now ? now->GetSerial() : 0;
            UnlockClients();
            SectionLocker l(m_slotLock, "TCPSession::SendWait");
            Waiter& w = m_waiters[row];
            w.serial = serial;
            if (!now && w.state == 0)
                w.state = 2;
        }
    }
    if (sent) {
        SectionLocker l(m_slotLock, "TCPSession::SendWait");
        Waiter& w = m_waiters[row];
        DWORD start = GetTickCount();
        // The state is tested again after every wake-up, since a condition variable can wake
        // without cause. The sleep releases m_slotLock, which lets the reader fill the row. The
        // unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
        // ms.
        while (w.state == 0) {
            DWORD waited = GetTickCount() - start;
            if (timeout != INFINITE && waited >= timeout)
                break;
            DWORD left = timeout == INFINITE ? INFINITE : timeout - waited;
            SleepConditionVariableCS(&w.answered, m_slotLock.Native(), left);
        }
    }
    return EndWait(row, sent);
}

int TCPSession::EndWait(int row, bool sent)
{
    // From here on the reader fills nothing of the caller's.
    SectionLocker l(m_slotLock, "TCPSession::EndWait");
    Waiter& w = m_waiters[row];
    // The state is read once more under the lock, so an answer that came just after the time ran
    // out still counts as answered.
    int result = !sent            ? SESSION_WAIT_NOTSENT
               : w.state == 1    ? SESSION_WAIT_ANSWERED
               : w.state == 2    ? SESSION_WAIT_LOST
                                 : SESSION_WAIT_TIMEOUT;
    w.wait = 0;
    w.reply = 0;
    w.state = 0;
    w.serial = 0;
    return result;
}

namespace {

struct TextAnswer {
    int code;
    const char* word;
};

// Tries the listed words (a list ended by null), then the echo word. anyText takes only a word
// that the keyword table does not know (code below 0), so a known reply must be listed to reach
// the waiter.
bool TextMatches(const SessionWait& w, const void* arg)
{
    const TextAnswer& a = *(const TextAnswer*)arg;
    bool match = false;
    if (w.words)
        for (const char* const* p = w.words; *p && !match; ++p)
            match = SameWord(a.word, *p);
    if (!match && w.echo && *w.echo)
        match = SameWord(a.word, w.echo);
    if (!match && w.anyText)
        match = a.code < 0;
    return match;
}

bool BlockMatches(const SessionWait& w, const void* arg)
{
    unsigned char type = *(const unsigned char*)arg;
    if (!w.blockTypes)
        return false;
    for (unsigned i = 0; i < w.blockTypeCount; ++i)
        if (w.blockTypes[i] == type)
            return true;
    return false;
}

}  // namespace

// The caller holds m_slotLock. Freed rows are used again, so the position tells nothing about age:
// row 0 taken anew with order 4 comes after row 1 with order 2. The oldest request that fits gets
// the answer.
TCPSession::Waiter* TCPSession::OldestMatch(bool (*match)(const SessionWait&, const void*), const void* arg)
{
    Waiter* best = 0;
    for (Waiter& w : m_waiters)
        if (w.wait && w.state == 0 && (!best || w.order < best->order) && match(*w.wait, arg))
            best = &w;
    return best;
}

// Called on the reader thread. The unit lies in the receive buffer and is gone after the handler,
// so the reply gets a copy, made under m_slotLock so that EndWait cannot release the caller's
// reply meanwhile.
bool TCPSession::TakeAsReply(int code, const char* word, const char* unit, unsigned long length)
{
    SectionLocker l(m_slotLock, "TCPSession::TakeAsReply");
    TextAnswer a = {code, word};
    Waiter* w = OldestMatch(TextMatches, &a);
    if (!w)
        return false;
    w->reply->isBlock = false;
    w->reply->code = code;
    // The text with its NUL, so that a reader may take it as a string.
    if (w->reply->bytes.Init() || w->reply->bytes.AddMas(unit, length) || w->reply->bytes.AddByte(0)) {
        // Without memory the wait still ends as answered, with the code set and the bytes empty.
        w->reply->bytes.SetMas(0, 0);
        WriteDatedLog("no memory for the answer of a waited command", 1);
    }
    w->state = 1;
    WakeConditionVariable(&w->answered);
    return true;
}

// As TakeAsReply, but the reply's code is the block type and its bytes are the payload without the
// type byte or an added NUL.
bool TCPSession::TakeBlockAsReply(unsigned char type, const unsigned char* payload, unsigned long length)
{
    SectionLocker l(m_slotLock, "TCPSession::TakeBlockAsReply");
    Waiter* w = OldestMatch(BlockMatches, &type);
    if (!w)
        return false;
    w->reply->isBlock = true;
    w->reply->code = type;
    if (w->reply->bytes.SetMas(payload, length)) {
        w->reply->bytes.SetMas(0, 0);
        WriteDatedLog("no memory for the answer of a waited command", 1);
    }
    w->state = 1;
    WakeConditionVariable(&w->answered);
    return true;
}

bool TCPSession::HasLogin()
{
    SectionLocker l(m_targetLock, "TCPSession::HasLogin");
    return m_host[0] && m_user[0];
}

// Gives the link up for good: the reconnect thread is stopped before CloseAll, so that it does not
// open a link behind it, and wiping the login leaves later sends nothing to reconnect with.
int TCPSession::Close()
{
    m_loginSerial = 0;
    StopReconnect();
    CloseAll();
    StopWatch();
    WipeLogin();
    return 1;
}

void TCPSession::SetAutoReconnect(bool on)
{
    // Cleared before StopReconnect, so that a loss reported in the meantime starts no new thread.
    // Turning it off can wait for a connect in progress.
    InterlockedExchange(&m_autoReconnect, on ? 1 : 0);
    if (!on)
        StopReconnect();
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

// False while the information byte is 0, though the values are copied out whenever there is a
// connection. Without one, the caller's variables stay as they were.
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
    // The old thread must be gone before m_watch is used again; the keepalive state is then reset
    // for the new link before its thread starts.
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

// Entry point of this class's three threads, told apart by kind; other kinds go to the base class.
unsigned long TCPSession::Thread(long kind)
{
    if (kind == SESSION_THREAD_WATCH) {
        WatchLoop();
        return 0;
    }
    if (kind == SESSION_THREAD_RECONNECT) {
        ReconnectLoop();
        return 0;
    }
    if (kind == SESSION_THREAD_CONNECT) {
        OnConnectStart();
        ConnectNow();
        return 0;
    }
    return SocketIn::Thread(kind);
}

// Silence is handled in two steps. With a silence of 60000 ms, the keepalive text goes out after
// the first minute and the link is closed after a second one. A "q" reply clears m_keepSent; other
// received data restarts the silence but leaves the flag set.
void TCPSession::WatchLoop()
{
    // Sleeping at least 1 ms keeps a poll of 0 from spinning.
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
        // Queued directly, not through SendMas, so that a keepalive does not cause a reconnect.
        QueueOnLink(m_settings.keepaliveText, (unsigned long)strlen(m_settings.keepaliveText));
        m_lastData = now;
    }
}

// ---------------------------------------------------------------------------------------------
// What arrives

long TCPSession::FromThreadInData(SocketInClient* connection, char* buffer, unsigned long* length,
                                  long pending)
{
    // Counts any received bytes as a sign of life, even part of a unit.
    m_lastData = Now();
    return SocketIn::FromThreadInData(connection, buffer, length, pending);
}

// The keepalive reply and "No authentication" end here, unseen by waiters and hooks. A welcome or
// refusal skips the waiters but still reaches OnReply; other text is offered to them first, and
// OnReply gets what they do not take.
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
            // The flag is set before the event, so that WaitLoggedIn finds the login done when it
            // wakes.
            connection->SetLogged(1);
            SetEvent(m_loginDone);
            OnLogin(connection, SESSION_LOGIN_ACCEPTED);
        }
    } else if (code == SESSION_CODE_REFUSED) {
        if (ours && !connection->IsLogged()) {
            SetEvent(m_loginDone);
            OnLogin(connection, SESSION_LOGIN_REFUSED);
        }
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
    // Type 1 is handled here and reaches neither waiters nor OnBlock. It needs 1 + 4 * 4 = 17
    // payload bytes; a shorter one is ignored. The values are copied out because they start at an
    // odd offset.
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

// Runs on the connection's reader thread: it ends the watch, wakes the requests sent on this
// connection, then frees WaitLoggedIn and perhaps starts the reconnect if the login went out on
// it.
void TCPSession::OnClose(SocketInClient* connection)
{
    {
        SectionLocker l(m_watchLock, "TCPSession::OnClose");
        m_watch.End(kThreadWait);
    }
    long serial = connection ? connection->GetSerial() : 0;
    {
        SectionLocker l(m_slotLock, "TCPSession::OnClose");
        for (Waiter& w : m_waiters) {
            // Comparing serials leaves alone the requests that already went out on a newer
            // connection.
            if (w.wait && w.state == 0 && w.serial && w.serial == serial) {
                w.state = 2;
                WakeConditionVariable(&w.answered);
            }
        }
    }
    bool ours = serial && serial == m_loginSerial;
    if (ours)
        SetEvent(m_loginDone);
    // A lost link (not one given up by Close or Connect) of a kind that reconnects after it.
    if (ours && m_settings.reconnectRule == SESSION_RECONNECT_AFTERSILENCE && m_autoReconnect)
        StartReconnect();
}

void TCPSession::OnReply(SocketInClient*, int, const char*, char*, unsigned long) {}

void TCPSession::OnBlock(SocketInClient*, unsigned char, const unsigned char*, unsigned long) {}

void TCPSession::OnLogin(SocketInClient*, int) {}

void TCPSession::OnLoginStart() {}

void TCPSession::OnReconnected() {}

void TCPSession::OnReconnectEnded(bool) {}

// Answers 1 once the login is queued, without waiting for the welcome. It works on copies because
// Connect and Login write the same members and take m_targetLock themselves. OnReconnected runs on
// the calling thread, which may be that of a SendMas caller.
int TCPSession::Reconnect()
{
    char host[sizeof(m_host)], user[sizeof(m_user)], password[sizeof(m_password)];
    unsigned short port;
    {
        SectionLocker l(m_targetLock, "TCPSession::Reconnect");
        memcpy(host, m_host, sizeof(host));
        memcpy(user, m_user, sizeof(user));
        memcpy(password, m_password, sizeof(password));
        port = m_port;
    }
    int ok = host[0] && user[0] && Connect(host, port) == 0 && Login(user, password) == SESSION_AUTH_SENT;
    SecureZeroMemory(password, sizeof(password));
    if (ok)
        OnReconnected();
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Reconnect after a lost link

void TCPSession::StartReconnect()
{
    SectionLocker l(m_reconnectLock, "TCPSession::StartReconnect");
    if (m_reconnectStop)
        return;
    // The running loop may have just connected and lost that link again; the flag makes it go
    // round once more instead of starting a second thread.
    if (m_reconnectRunning) {
        m_reconnectAgain = true;
        return;
    }
    m_reconnect.Join();
    m_reconnectRunning = true;
    m_reconnectAgain = false;
    if (!m_reconnect.Run(this, SESSION_THREAD_RECONNECT, "session reconnect"))
        m_reconnectRunning = false;
}

// The flag breaks off the pause in ReconnectLoop and is lowered at the end so that later losses
// can reconnect. The join is made without m_reconnectLock, because the loop takes that lock before
// it ends and both would wait forever.
void TCPSession::StopReconnect()
{
    InterlockedExchange(&m_reconnectStop, 1);
    if (GetCurrentThreadId() != m_reconnect.GetId())
        m_reconnect.Join();
    SectionLocker l(m_reconnectLock, "TCPSession::StopReconnect");
    m_reconnectRunning = false;
    InterlockedExchange(&m_reconnectStop, 0);
}

void TCPSession::ReconnectLoop()
{
    bool connected = false;
    for (;;) {
        // A pause of quiet before each try, broken off at once by Close.
        DWORD begin = GetTickCount();
        // Sleeps in steps of 20 ms, so that a stop is noticed soon instead of after the whole
        // pause.
        while (!m_reconnect.IsEnding() && !m_reconnectStop && m_autoReconnect &&
               GetTickCount() - begin < m_settings.reconnectPause)
            Sleep(20);
        bool stop = m_reconnect.IsEnding() || m_reconnectStop || !m_autoReconnect || !HasLogin();
        connected = !stop && Reconnect() != 0;
        // A failed try goes back to the pause; the number of tries has no limit.
        if (!stop && !connected)
            continue;
        // m_reconnectAgain is read and m_reconnectRunning cleared in one hold of the lock that
        // StartReconnect takes. A loss is therefore either noted for this loop or starts a new
        // thread, and cannot fall between the two.
        SectionLocker l(m_reconnectLock, "TCPSession::ReconnectLoop");
        if (connected && m_reconnectAgain && !m_reconnectStop) {
            m_reconnectAgain = false;   // the new link was lost already: once more
            continue;
        }
        m_reconnectRunning = false;
        break;
    }
    // Called after the lock is released; false means that the loop was stopped or had no login to
    // use.
    OnReconnectEnded(connected);
}
