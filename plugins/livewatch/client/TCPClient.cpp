/*
 * Runs the online client on top of TCPSession: it logs in, sends the start commands, turns the
 * server's replies and blocks into host messages, window messages and numbered callbacks, and
 * looks up device addresses on a worker thread. Blocks arrive in OnBlock and go through InCurData
 * into the device table; replies arrive in OnReply under the codes registered in the constructor.
 * The address queue, the pass request and the start of the worker are guarded by m_addrLock, apart
 * from the table's own lock. The table is emptied when a login starts and when the connection
 * closes.
 */
#include "TCPClient.h"

#include <stdio.h>
#include <string.h>

#include "ReserveMemory.h"

namespace {

// The client's own reply words; the welcome and the refusal are the session's.
enum {
    CODE_RETPARAM = 8,
    CODE_SENDMSG = 9,
    CODE_REREADBP = 10,
    CODE_LOCKDEV = 11,
    CODE_UNLOCKDEV = 12,
    CODE_REGDEV = 13,
    CODE_VERSION = 14,
};

void ModuleFolder(char* out, size_t size)
{
    HMODULE self = 0;
    out[0] = 0;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            (LPCSTR)&ModuleFolder, &self))
        return;
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(self, path, sizeof(path));
    // A path that does not fit is cut and the buffer size returned, so n == sizeof(path) counts as
    // failure.
    if (!n || n >= sizeof(path))
        return;
    char* slash = strrchr(path, '\\');
    if (!slash)
        return;
    slash[1] = 0;
    if (strlen(path) < size)
        strcpy(out, path);
}

}  // namespace

TCPClient::TCPClient()
    : TCPSession(SessionPreset(SESSION_KIND_ONLINE)),
      m_events(0),
      m_eventWindow(1),
      m_window(0),
      m_sendTimeout(2000),
      m_ownVersion(0),
      m_ownVersionRead(false),
      m_addrWake(0),
      m_addrThread(0),
      m_addrStop(0),
      m_addrPass(false),
      m_addrJobs(0),
      m_addrCount(0),
      m_addrCap(0)
{
    InitializeCriticalSection(&m_addrLock);
    memset(m_callbacks, 0, sizeof(m_callbacks));
    m_startCommands[0] = 0;
    memset(&m_host, 0, sizeof(m_host));
    memset(m_noticeName, 0, sizeof(m_noticeName));
    memset(&m_noticeRecord, 0, sizeof(m_noticeRecord));
    memset(m_noticeText, 0, sizeof(m_noticeText));
    // The default folder; SetLibraryFolder can replace it.
    ModuleFolder(m_libFolder, sizeof(m_libFolder));
    AddReply("ret_param", CODE_RETPARAM);
    AddReply("send_msg", CODE_SENDMSG);
    AddReply("reread_basepoints", CODE_REREADBP);
    AddReply("lock_dev", CODE_LOCKDEV);
    AddReply("unlock_dev", CODE_UNLOCKDEV);
    AddReply("reg_dev", CODE_REGDEV);
    AddReply("version", CODE_VERSION);
}

TCPClient::~TCPClient()
{
    // The readers call back into this object: they end before its members go.
    m_window = 0;
    Close();
    StopAddressWorker();
    // Freed only after the worker was stopped, because the worker copies its jobs out of this
    // array.
    if (m_addrJobs)
        DEL_MAS(m_addrJobs);
    DeleteCriticalSection(&m_addrLock);
}

// The folder must end in a backslash, since LoadOwnLibrary adds the file name directly. A null or
// overlong folder leaves the field empty, and then no library is loaded.
void TCPClient::SetLibraryFolder(const char* folder)
{
    m_libFolder[0] = 0;
    if (folder && strlen(folder) < sizeof(m_libFolder))
        strcpy(m_libFolder, folder);
}

DWORD TCPClient::GetOwnVersionLow()
{
    if (m_ownVersionRead)
        return m_ownVersion;
    DWORD v = 0;
    HMODULE self = 0;
    char path[MAX_PATH];
    VS_FIXEDFILEINFO fixed;
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           (LPCSTR)&ModuleFolder, &self) &&
        GetModuleFileNameA(self, path, sizeof(path)) && GetVersionF(path, &fixed))
        v = fixed.dwFileVersionLS;
    m_ownVersion = v;
    m_ownVersionRead = true;
    return v;
}

int TCPClient::Authorization(const char* user, const char* password, unsigned char clientKind,
                             const unsigned long version[4], HWND window)
{
    // Set before Login, because OnLogin posts a refusal to this window.
    m_window = window;
    SetClientKind(clientKind);
    if (version)
        SetLoginVersion(version);
    return Login(user, password);
}

void TCPClient::OnLoginStart() { m_devices.Free(); }

void TCPClient::OnLogin(SocketInClient*, int result)
{
    if (result == SESSION_LOGIN_ACCEPTED) {
        Call(ONLINE_CB_LOGIN, 0, 0);
        return;
    }
    // wParam 1: refused here, before anything was sent.
    PostWindow(WM_ONLINE_REFUSED, result == SESSION_LOGIN_UNSAFE ? 1 : 0, 0);
    Call(ONLINE_CB_LOGIN, 1, 0);
}

// Keeps the text as well as sending it, so that OnReconnected can repeat it. With events true the
// list request reads "get_all_cur on se;", otherwise "get_all_cur on;".
int TCPClient::SendStartCommands(int points, int maxHours, bool events, int am)
{
    snprintf(m_startCommands, sizeof(m_startCommands),
             "set_count_points %d;set_max_dhours %d;get_all_cur on%s;set_param am %d;get_param gu;get_param uf;",
             points, maxHours, events ? " se" : "", am);
    return SendCmd(m_startCommands);
}

void TCPClient::OnReconnected()
{
    // Empty until SendStartCommands has run, so a reconnect before that sends nothing.
    if (m_startCommands[0])
        SendCmd(m_startCommands);
}

void TCPClient::OnReconnectEnded(bool connected) { Call(ONLINE_CB_RECONNECT, connected ? 1 : 0, 0); }

// Numbers count from 1, so number 1 fills slot 0. A null function clears the slot, and a number
// out of range is ignored.
void TCPClient::SetCallBack(OnlineCallBack function, int number)
{
    if (number >= 1 && number <= (int)(sizeof(m_callbacks) / sizeof(m_callbacks[0])))
        m_callbacks[number - 1] = function;
}

int TCPClient::Close()
{
    // The session goes first: an update handled after the worker was stopped would start it again
    // through QueueAddress.
    TCPSession::Close();
    StopAddressWorker();
    m_notices.Stop();
    m_window = 0;
    return 1;
}

// The number is not checked here, so it must be one of the slots SetCallBack accepts. The pointer
// is read once, so the one tested is the one called.
void TCPClient::Call(int number, LPARAM a, LPARAM b)
{
    OnlineCallBack f = m_callbacks[number - 1];
    if (f)
        f(a, b);
}

int TCPClient::SendHost(const PluginMsg& msg)
{
    return m_host.Send(msg);
}

// Waits at most m_sendTimeout milliseconds. A return of 0 can mean no window, a timeout or a real
// answer of 0; answered tells the last from the others.
LRESULT TCPClient::SendWindow(UINT message, WPARAM w, LPARAM l, bool* answered)
{
    HWND wnd = m_window;
    DWORD_PTR result = 0;
    bool ok = wnd && SendMessageTimeoutA(wnd, message, w, l, SMTO_NORMAL | SMTO_ABORTIFHUNG,
                                         m_sendTimeout, &result);
    if (answered)
        *answered = ok;
    return ok ? (LRESULT)result : 0;
}

void TCPClient::PostWindow(UINT message, WPARAM w, LPARAM l)
{
    HWND wnd = m_window;
    if (wnd)
        PostMessageA(wnd, message, w, l);
}

void TCPClient::OnClose(SocketInClient* connection)
{
    TCPSession::OnClose(connection);
    // Emptied before the window and the callback are told, so both find the table without the lost
    // session's devices.
    m_devices.Free();
    PostWindow(WM_ONLINE_LOST, 0, 0);
    Call(ONLINE_CB_LOST, (LPARAM)connection, 0);
}

// Sets or clears one bit of the device's lock byte. The host is told only when a bit was really
// cleared: with lock 0x06, unlock_dev leaves 0x04 and notifies, and a second unlock_dev does
// nothing.
void TCPClient::OnDeviceKey(int code, const char* rest)
{
    char key[StringCmd::GETWORD_OUT + 1];
    StringCmd::GetWord(rest, key);
    // A key longer than any device name and number can make is not one of ours.
    if (strlen(key) > 39)
        return;
    char name[40];
    int number = 0;
    if (!SplitNameNumber(name, sizeof(name), &number, key))
        return;
    bool notify = false;
    m_devices.Lock();
    LastTo* r = m_devices.FindDevice(name, number);
    if (r) {
        if (code == CODE_LOCKDEV) {
            r->lock |= LASTTO_LOCKED;
        } else {
            BYTE bit = code == CODE_UNLOCKDEV ? LASTTO_LOCKED : LASTTO_REGPENDING;
            if (r->lock & bit) {
                r->lock &= (BYTE)~bit;
                notify = true;
            }
        }
        number = r->number;
    }
    m_devices.Unlock();
    // Sent after the unlock, so the host's handler does not run inside the table lock.
    if (notify) {
        PluginMsg m = MakePluginMsg(PM_SERVEREVENT);
        memcpy(m.name, name, strlen(name) + 1);
        m.number = (UINT32)number;
        SendHost(m);
    }
}

void TCPClient::OnBlock(SocketInClient*, unsigned char type, const unsigned char* payload,
                        unsigned long length)
{
    InCurData(type, payload, length);
    // The raw callback sees every unit, a block as "data <n> " and its n bytes.
    MakeMasCmd framed;
    // The block is framed and copied only when someone listens.
    if (m_callbacks[ONLINE_CB_RAW - 1] && FrameBlock(type, payload, length, &framed) == 0) {
        unsigned long n = framed.GetLength();
        char* copy;
        // The extra byte holds a closing NUL. A block may contain zero bytes of its own, so the
        // listener must go by the count in the "data <n> " prefix.
        NEW_MAS(copy, char, n + 1);
        if (copy) {
            memcpy(copy, framed.GetData(), n);
            copy[n] = 0;
            Call(ONLINE_CB_RAW, (LPARAM)copy, 0);
            // The copy lives only for the callback; a listener that needs the text later must copy
            // it.
            DEL_MAS(copy);
        }
    }
}

void TCPClient::OnReply(SocketInClient*, int code, const char* rest, char* unit, unsigned long length)
{
    switch (code) {
    case CODE_RETPARAM: {
        char name[StringCmd::GETWORD_OUT + 1];
        rest = StringCmd::GetWord(rest, name);
        // Only gu is passed to the host; other parameters reach just the raw callback.
        if (strcmp(name, "gu") == 0) {
            char value[StringCmd::GETWORD_OUT + 1];
            StringCmd::GetWord(rest, value);
            PluginMsg m = MakePluginMsg(PM_SETGROUPUSER);
            // Keeps the low eight bits, so 300 would arrive as 44.
            m.flags = StrToUInt(value) & 0xFF;
            SendHost(m);
        }
        break;
    }
    case CODE_SENDMSG: {
        PluginMsg m = MakePluginMsg(PM_SERVERMESSAGE, (UINT_PTR)rest);
        SendHost(m);
        break;
    }
    case CODE_REREADBP:
        SendHost(MakePluginMsg(PM_REREADBASEPOINTS));
        break;
    case CODE_LOCKDEV:
    case CODE_UNLOCKDEV:
    case CODE_REGDEV:
        OnDeviceKey(code, rest);
        break;
    case CODE_VERSION: {
        UINT32 v[4];
        char item[StringCmd::GETWORD_OUT + 1];
        for (int i = 0; i < 4; ++i) {
            rest = StringCmd::GetWord(rest, item);
            v[i] = (UINT32)StrToUInt(item);
        }
        // 16 is the size of the four numbers in bytes. They lie on this call's stack, so the
        // address is good only until the case ends.
        SendHost(MakePluginMsg(PM_SETFILTER, (UINT_PTR)v, 16));
        break;
    }
    default:
        break;
    }
    if (m_callbacks[ONLINE_CB_RAW - 1]) {
        char* copy;
        NEW_MAS(copy, char, length + 1);
        if (copy) {
            memcpy(copy, unit, length);
            copy[length] = 0;
            Call(ONLINE_CB_RAW, (LPARAM)copy, 0);
            DEL_MAS(copy);
        }
    }
}

// Builds a full path, so the library comes from this folder and not from the system's search
// order. Answers 0 for a missing file; a handle that is returned must be given back with
// FreeLibrary.
HMODULE TCPClient::LoadOwnLibrary(const char* fileName)
{
    if (!m_libFolder[0])
        return 0;
    char path[MAX_PATH];
    // snprintf returns the length the full text needs, so a value of the buffer size or more means
    // the path was cut.
    if (snprintf(path, sizeof(path), "%s%s", m_libFolder, fileName) >= (int)sizeof(path))
        return 0;
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES)
        return 0;
    return LoadLibraryA(path);
}

void TCPClient::FindAddress(float lat, float lon, char* out)
{
    out[0] = 0;
    if (!m_host.XFindAdress)
        return;
    char buffer[512];
    memset(buffer, 0, sizeof(buffer));
    m_host.XFindAdress(buffer, lat, lon);
    buffer[sizeof(buffer) - 1] = 0;
    // Cuts the text to 98 characters. strncpy fills the rest with zeros, so all the bytes
    // StoreAddress copies are set.
    strncpy(out, buffer, LASTTO_ADDRLEN - 1);
    out[LASTTO_ADDRLEN - 1] = 0;
}

// ---- Address worker ------------------------------------------------------------------------------

namespace {
const unsigned long kMaxAddressJobs = 20000;
}

// Counts what still waits in the queue, a requested pass as one; jobs the worker has already taken
// are not included.
unsigned long TCPClient::PendingAddresses()
{
    EnterCriticalSection(&m_addrLock);
    unsigned long n = m_addrCount + (m_addrPass ? 1 : 0);
    LeaveCriticalSection(&m_addrLock);
    return n;
}

DWORD WINAPI TCPClient::AddressThread(void* self)
{
    ((TCPClient*)self)->AddressLoop();
    return 0;
}

// Takes the whole queue in one short hold of the lock and does the look-ups outside it, so
// QueueAddress on a reader thread does not wait for the host.
void TCPClient::AddressLoop()
{
    AddressJob* local = 0;
    unsigned long localCap = 0;
    while (!m_addrStop) {
        WaitForSingleObject(m_addrWake, 500);
        if (m_addrStop)
            break;
        EnterCriticalSection(&m_addrLock);
        bool pass = m_addrPass;
        m_addrPass = false;
        unsigned long n = m_addrCount;
        // The private array only grows. If the allocation fails, localCap is 0, which brings n to
        // 0 and skips the copy.
        if (n > localCap) {
            if (local)
                DEL_MAS(local);
            NEW_MAS(local, AddressJob, n);
            localCap = local ? n : 0;
        }
        if (n > localCap)
            n = localCap;
        if (n)
            memcpy(local, m_addrJobs, n * sizeof(AddressJob));
        m_addrCount = 0;
        LeaveCriticalSection(&m_addrLock);
        // The pass goes first: RequestAddressPass emptied the queue, so the jobs taken here were
        // queued after it and their newer results must be stored last.
        if (pass)
            AddressPass();
        for (unsigned long i = 0; i < n && !m_addrStop; ++i) {
            char address[LASTTO_ADDRLEN];
            FindAddress(local[i].lat, local[i].lon, address);
            StoreAddress(local[i].name, local[i].number, address);
        }
    }
    if (local)
        DEL_MAS(local);
}

void TCPClient::QueueAddress(const char* name, int number, float lat, float lon)
{
    if (!m_host.XFindAdress)
        return;
    EnterCriticalSection(&m_addrLock);
    if (m_addrCount >= m_addrCap && m_addrCap < kMaxAddressJobs) {
        // The capacity runs 256, 512 and so on to 16384; the next doubling, 32768, is held to
        // 20000.
        unsigned long cap = m_addrCap ? m_addrCap * 2 : 256;
        if (cap > kMaxAddressJobs)
            cap = kMaxAddressJobs;
        AddressJob* grown;
        NEW_MAS(grown, AddressJob, cap);
        // Without memory the old array and its jobs stay in use.
        if (grown) {
            if (m_addrCount)
                memcpy(grown, m_addrJobs, m_addrCount * sizeof(AddressJob));
            if (m_addrJobs)
                DEL_MAS(m_addrJobs);
            m_addrJobs = grown;
            m_addrCap = cap;
        }
    }
    // When the worker falls behind, the oldest look-ups give way: the next update asks again.
    if (m_addrCount < m_addrCap) {
        AddressJob& j = m_addrJobs[m_addrCount++];
        lstrcpynA(j.name, name, sizeof j.name);
        j.number = number;
        j.lat = lat;
        j.lon = lon;
    }
    StartAddressWorker();
    LeaveCriticalSection(&m_addrLock);
    if (m_addrWake)
        SetEvent(m_addrWake);
}

void TCPClient::RequestAddressPass()
{
    EnterCriticalSection(&m_addrLock);
    m_addrPass = true;
    // The pass covers every record in the table, so look-ups already queued are not needed.
    m_addrCount = 0;
    StartAddressWorker();
    LeaveCriticalSection(&m_addrLock);
    if (m_addrWake)
        SetEvent(m_addrWake);
}

// The caller must hold m_addrLock, or two threads could be created at once. If CreateThread fails,
// m_addrThread stays null and the next request tries again.
void TCPClient::StartAddressWorker()
{
    if (m_addrThread)
        return;
    // Cleared before the thread exists, since AddressLoop would otherwise end at once after an
    // earlier stop.
    m_addrStop = 0;
    if (!m_addrWake)
        m_addrWake = CreateEventA(0, FALSE, FALSE, 0);
    m_addrThread = CreateThread(0, 0, AddressThread, this, 0, 0);
}

void TCPClient::StopAddressWorker()
{
    EnterCriticalSection(&m_addrLock);
    // The handle is taken and cleared under the lock, so a second call finds null and neither
    // waits nor closes it twice. The wait comes after the unlock, because the worker needs this
    // lock to finish its round.
    HANDLE t = m_addrThread;
    m_addrThread = 0;
    m_addrStop = 1;
    m_addrPass = false;
    m_addrCount = 0;
    LeaveCriticalSection(&m_addrLock);
    if (t) {
        if (m_addrWake)
            SetEvent(m_addrWake);
        // The worker may be waiting for the window to take a progress notice (bounded by the
        // send timeout); it ends right after.
        WaitForSingleObject(t, 10000);
        CloseHandle(t);
    }
}
