/*
 * Runs the history connection: it sends text commands and numbered binary blocks, and passes what
 * comes back to the host and the window. A received block goes from OnBlock through ReadBlock to
 * its handler, while route blocks are copied into a queue that a second thread empties, so slow
 * route receivers do not stop the reader. The queue, its byte count and the busy flag belong to
 * m_routeLock; the device table has a lock of its own. A download break is noticed by comparing
 * break counts in OnProgress, and InBinData then drops the block. The route thread has to end
 * before its events and lock are destroyed.
 */
#include "TCPastview.h"

#include <stdio.h>
#include <string.h>

#include "DevInfo.h"
#include "PvHelpers.h"
#include "ReserveMemory.h"
#include "ServerText.h"
#include "ZorbHelpers.h"

const char* const PASTVIEW_OLDSERVER_TEXT =
    "На сервере устаревшее программное обеспечение!\nОбратитесь к системному администратору.";
const char* const PASTVIEW_OLDSERVER_CAPTION = "Отказано в записе данных";

namespace {

void BoxNotice(const char* text, const char* caption, void*)
{
    // The box holds the calling thread until the user closes it, so WriteDevInfo does not return
    // before that.
    MessageBoxA(0, text, caption, MB_OK | MB_ICONERROR);
}
}  // namespace

TCPastview::TCPastview()
    : TCPSession(SessionPreset(SESSION_KIND_HISTORY)),
      m_window(0),
      m_baseRefresh(0),
      m_notice(BoxNotice),
      m_noticeArg(0),
      m_startHour(0),
      m_oldServer(0),
      m_refuel(-1),
      m_routeThread(0),
      m_routeStop(0),
      m_routeBytes(0),
      m_routesRefused(0),
      m_routeBusy(false),
      m_idleWaiters(0),
      m_batchThread(0),
      m_wakeDue(false),
      m_breaks(0),
      m_partial(false),
      m_partialBreaks(0),
      m_dropWhole(false),
      m_dropped(0)
{
    memset(&m_host, 0, sizeof m_host);
    memset(&m_day, 0, sizeof m_day);
    SetTargetSizes(80, 20, 20);
    // Each word is tied to the code that OnReply switches on; a new reply needs a line in both
    // places.
    AddReply("set_filling", PASTVIEW_REPLY_FILLING);
    AddReply("set_filling_l", PASTVIEW_REPLY_FILLING_L);
    AddReply("send_msg", PASTVIEW_REPLY_SENDMSG);
    // The reader and the route thread hold the lock for a few instructions: a waiter spins
    // rather than sleeps.
    InitializeCriticalSectionAndSpinCount(&m_routeLock, 4000);
    // The wake event resets itself after one wait. The idle event stays set so that several
    // waiters can pass, and WaitRoutesDone resets it by hand.
    m_routeWake = CreateEventA(0, FALSE, FALSE, 0);
    m_routeIdle = CreateEventA(0, TRUE, FALSE, 0);
    // Started last, because the thread uses the lock and the wake event at once.
    m_routeThread = CreateThread(0, 0, RouteThread, this, 0, 0);
}

TCPastview::~TCPastview()
{
    Close();
    StopThreads();
    CloseHandle(m_routeWake);
    CloseHandle(m_routeIdle);
    DeleteCriticalSection(&m_routeLock);
}

// The flag is set before the event so that the woken thread sees it. The wait has no limit and
// lasts until a running HandRoute returns, so a call from the route thread itself would hang. A
// second call is harmless to the handle, which is cleared after closing.
void TCPastview::StopThreads()
{
    StopConnect();
    InterlockedExchange(&m_routeStop, 1);
    SetEvent(m_routeWake);
    if (m_routeThread) {
        WaitForSingleObject(m_routeThread, INFINITE);
        CloseHandle(m_routeThread);
        m_routeThread = 0;
    }
}

// Ends the connection only; the route thread goes on handing out what is already queued until
// StopThreads.
int TCPastview::Close()
{
    return TCPSession::Close();
}

// --- connecting

int TCPastview::OnSessionUp()
{
    // The zone offset goes first, and if it cannot be sent the device list is not requested.
    return SendSetParam() && GetBase();
}

void TCPastview::OnReconnected()
{
    // A send that reconnected: the offset again, not the device list.
    SendSetParam();
}

int TCPastview::SendSetParam()
{
    char cmd[64];
    snprintf(cmd, sizeof cmd, "set_param gr %d;", ZoneOffset());
    return SendCmd(cmd);
}

int TCPastview::GetBase()
{
    char cmd[64];
    snprintf(cmd, sizeof cmd, "get_base %d 0 %d;", ZoneOffset(), (int)m_startHour);
    return SendCmd(cmd);
}

// --- host and window

int TCPastview::SendHost(PluginMsg msg)
{
    // Until the host's function table is filled in, its pointers are null and the message is
    // dropped with 0, so callers need no check of their own.
    return m_host.XSendPluginsMessage ? m_host.XSendPluginsMessage(msg, 0) : 0;
}

int TCPastview::PostHost(PluginMsg msg)
{
    return m_host.XPostPluginsMessage ? m_host.XPostPluginsMessage(msg, 0) : 0;
}

LRESULT TCPastview::ToWindow(UINT message, WPARAM w, LPARAM l)
{
    // The handle is read once, so the test and the send use the same window even if the member
    // changes between them. A result of 0 may also mean no window or a timeout.
    HWND win = m_window;
    if (!win || !IsWindow(win))
        return 0;
    DWORD_PTR result = 0;
    SendMessageTimeoutA(win, message, w, l, SMTO_NORMAL, 5000, &result);
    return (LRESULT)result;
}

// --- block senders

bool TCPastview::DeviceHead(MakeMasCmd& out, const char* name, unsigned long number)
{
    // Accepts names of 1 to 59 characters; strnlen looks at no more than 60 bytes, so an
    // unterminated name is refused without reading on.
    if (!name || !name[0] || strnlen(name, 60) >= 60)
        return false;
    out.Init();
    return out.AddStr(name) == 0 && out.AddInt(number) == 0;
}

int TCPastview::SendDeviceBlock(unsigned char type, const char* name, unsigned long number, const void* bytes,
                                unsigned long n)
{
    MakeMasCmd m;
    // With n at 0 bytes is not touched and may be null.
    if (!DeviceHead(m, name, number) || (n && m.AddMas(bytes, n)))
        return 0;
    return SendBlock(type, m.GetData(), m.GetLength());
}

int TCPastview::RequestYears(const char* name, unsigned long number)
{
    return SendDeviceBlock(11, name, number, 0, 0);
}

int TCPastview::RequestMonth(const char* name, unsigned long number, int year, int month)
{
    if (month < 1 || month > 12)
        return 0;
    // The month takes the low 4 bits and the year the 12 above: year 24 and month 5 give 24 * 16 +
    // 5 = 389. Years above 4095 would lose their top bits.
    UINT16 code = (UINT16)((year << 4) | (month & 15));
    return SendDeviceBlock(13, name, number, &code, 2);
}

int TCPastview::RequestDay(const char* name, unsigned long number, int year, int month, int day)
{
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return 0;
    BYTE b[4];
    UINT16 y = (UINT16)year;
    memcpy(b, &y, 2);
    b[2] = (BYTE)month;
    b[3] = (BYTE)day;
    return SendDeviceBlock(26, name, number, b, 4);
}

// Returns the time in UTC, with the year counted from 2000 both locally and in UTC, as the two can
// differ around New Year: 1 January 2024 01:00 at UTC+3 is still 31 December 2023, which gives 24
// and 23. If the conversion fails, the local time is taken as UTC.
PackedTime TCPastview::LocalToPacked(const SYSTEMTIME& local, int* localYear, int* utcYear)
{
    TIME_ZONE_INFORMATION zone = GetTimeZone();
    SYSTEMTIME utc;
    if (!TimeFun::TzLocalTimeToSystemTime(&zone, local, &utc))
        utc = local;
    *localYear = local.wYear - 2000;
    *utcYear = utc.wYear - 2000;
    return TimeFun::PackSystemTime(utc);
}

int TCPastview::ReadPointsTimes(const char* name, unsigned long number, const SYSTEMTIME& start,
                                const SYSTEMTIME& end)
{
    int localYear, utcYear, endLocal, endUtc;
    PackedTime a = LocalToPacked(start, &localYear, &utcYear);
    PackedTime b = LocalToPacked(end, &endLocal, &endUtc);
    MakeMasCmd m;
    if (!DeviceHead(m, name, number))
        return 0;
    // The order is fixed: local year, start, UTC year, end, then a byte 1. Both year bytes come
    // from the start time.
    m.AddByte((BYTE)localYear);
    m.AddInt(a);
    m.AddByte((BYTE)utcYear);
    m.AddInt(b);
    m.AddByte(1);
    return SendBlock(18, m.GetData(), m.GetLength());
}

int TCPastview::ReadDay(const char* name, unsigned long number, const SYSTEMTIME& date)
{
    // The day is bounded in local time, 00:00:00 to 23:59:59; ReadPointsTimes converts both ends
    // to UTC, so the range may touch two UTC dates.
    SYSTEMTIME a = date, b = date;
    a.wHour = a.wMinute = a.wSecond = a.wMilliseconds = 0;
    b.wHour = 23;
    b.wMinute = b.wSecond = 59;
    b.wMilliseconds = 0;
    return ReadPointsTimes(name, number, a, b);
}

int TCPastview::GetLastBlock(const char* name, unsigned long number)
{
    // The name becomes part of a text command that ends with a semicolon, so a blank or semicolon
    // in it would break the command. The binary blocks do not need this test.
    if (!IsSafeDeviceName(name))
        return 0;
    char cmd[128];
    snprintf(cmd, sizeof cmd, "get_last_block %s_%lu;", name, number);
    return SendCmd(cmd);
}

int TCPastview::BreakDownload()
{
    // Counted before the command goes out: the reader compares the count when a block began
    // with the count when it is whole.
    InterlockedIncrement(&m_breaks);
    return SendCmd("break_download;");
}

int TCPastview::SendCmdWait(unsigned char type, const void* payload, unsigned long n, unsigned char answerType,
                              DWORD timeout, SessionReply* reply)
{
    MakeMasCmd bytes;
    // A block that cannot be framed is reported as not sent, and no wait begins.
    if (FrameBlock(type, payload, n, &bytes))
        return SESSION_WAIT_NOTSENT;
    unsigned char types[1] = {answerType};
    SessionWait w;
    w.blockTypes = types;
    w.blockTypeCount = 1;
    return SendWait(bytes.GetData(), bytes.GetLength(), w, timeout, reply);
}

// Asks for the device, waits for block 19, lets DevInfoBlock store it in the table and then copies
// the table's record to the caller. A device that is not in the table is refused before anything
// is sent, since the answer would have no record to fill.
int TCPastview::GetDevInfo(OndrelDev* caller, DWORD timeout)
{
    if (!caller || !IsSafeDeviceName(caller->name))
        return 0;
    // CopyDevice writes into caller while it still needs the key, so the name and number are taken
    // out first.
    char name[60];
    CopyText(name, sizeof name, caller->name);
    unsigned long number = caller->number;
    if (!m_devices.Find(name, number))
        return 0;
    char cmd[128];
    snprintf(cmd, sizeof cmd, "get_dev_info %s_%lu;", name, number);
    static const unsigned char types[1] = {19};
    SessionWait w;
    w.blockTypes = types;
    w.blockTypeCount = 1;
    SessionReply reply;
    if (SendWait(cmd, w, timeout, &reply) != SESSION_WAIT_ANSWERED)
        return 0;
    DevInfoBlock(reply.bytes.GetData(), reply.bytes.GetLength());
    // A positive size tells how much room the caller's structure has; otherwise the full record is
    // copied.
    unsigned long size = caller->size > 0 ? (unsigned long)caller->size : (unsigned long)ONDRELDEV_SIZE;
    return m_devices.CopyDevice(name, number, caller, size) ? 1 : 0;
}

int TCPastview::WriteDevInfo(const OndrelDev& caller)
{
    if (m_oldServer) {
        if (m_notice)
            m_notice(PASTVIEW_OLDSERVER_TEXT, PASTVIEW_OLDSERVER_CAPTION, m_noticeArg);
        return PASTVIEW_WRITE_NOTSENT;
    }
    char name[60];
    CopyText(name, sizeof name, caller.name);
    MakeMasCmd block;
    m_devices.Lock();
    OndrelDev* rec = m_devices.Find(name, caller.number);
    // Merging and building share one lock, so the block describes the record as merged. The table
    // keeps the merged values even if the send fails later, and a call that changes nothing also
    // returns as not sent.
    bool changed = rec && MergeDevInfo(rec, caller);
    bool built = changed && BuildDevInfoWrite(*rec, &block) == 0;
    m_devices.Unlock();
    if (!built)
        return PASTVIEW_WRITE_NOTSENT;
    return SendBlock(19, block.GetData(), block.GetLength()) == 1 ? PASTVIEW_WRITE_SENT : PASTVIEW_WRITE_NOTSENT;
}

// --- replies

void TCPastview::OnReply(SocketInClient*, int code, const char* rest, char* unit, unsigned long length)
{
    switch (code) {
    case PASTVIEW_REPLY_FILLING:
    case PASTVIEW_REPLY_FILLING_L:
        Filling(code, unit, length);
        break;
    case PASTVIEW_REPLY_SENDMSG: {
        PluginMsg m;
        memset(&m, 0, sizeof m);
        m.msg = PM_SERVERMESSAGE;
        m.data = (UINT_PTR)rest;
        m.len = (UINT32)strlen(rest);
        SendHost(m);
        break;
    }
    default:
        break;
    }
}

void TCPastview::OnBlock(SocketInClient*, unsigned char type, const unsigned char* payload, unsigned long length)
{
    // Blocks that turn up after the link is gone are ignored.
    if (IsLinkAlive())
        ReadBlock(type, payload, length);
}

void TCPastview::InBinData(SocketInClient* connection, char* block, unsigned long length)
{
    // OnProgress sets the mark when a block is complete, so it has to run before this call for the
    // same block. The mark serves for one block and is cleared at once.
    if (m_dropWhole) {
        m_dropWhole = false;
        ++m_dropped;
        return;
    }
    TCPSession::InBinData(connection, block, length);
}

void TCPastview::OnClose(SocketInClient* connection)
{
    // A block cut off by the close never becomes whole; the window says so.
    bool cut = m_partial;
    m_partial = false;
    m_dropWhole = false;
    TCPSession::OnClose(connection);
    if (cut)
        ToWindow(WM_PASTVIEW_CUT, 0, 0);
}

void TCPastview::ReadBlock(unsigned char type, const unsigned char* payload, unsigned long n)
{
    if (type == 10)
        DeviceList(payload, n);
    else
        InData(type, payload, n);
}

void TCPastview::OnProgress(unsigned long blockSize, unsigned long received, char* buffer)
{
    if (received < blockSize) {
        // The break count is stored when a block is first seen incomplete. If it was 2 then and is
        // 3 when the block is whole, the block is dropped; one that arrives whole in the first
        // call has no stored count and is kept.
        if (!m_partial) {
            m_partial = true;
            m_partialBreaks = m_breaks;
        }
    } else {
        // Whole now: a block that began before a break is not handed on.
        m_dropWhole = m_partial && m_partialBreaks != m_breaks;
        m_partial = false;
    }
    if (received < 100 || !buffer)
        return;
    // The unit begins "data <n> " and its type byte.
    const char* p = buffer;
    // In "data 5000 " the digits start at 5, i stops on the blank at 9 and the type byte is at 10.
    // The type may itself be a blank or a digit, so exactly one separator is skipped.
    unsigned long i = 4;
    while (i < received && p[i] == ' ')
        ++i;
    while (i < received && p[i] >= '0' && p[i] <= '9')
        ++i;
    if (i + 1 >= received || _strnicmp(p, "data", 4) != 0)
        return;
    PluginProgress rec;
    rec.total = (INT32)blockSize;
    rec.done = (INT32)received;
    rec.kind = (BYTE)p[i + 1];
    rec.unused = 0;
    PluginMsg m;
    memset(&m, 0, sizeof m);
    m.msg = PM_SETPROGRESS;
    // The record is on the stack, so this message must be sent and not posted.
    m.data = (UINT_PTR)&rec;
    m.len = sizeof rec;
    SendHost(m);
}

// --- fuelling replies

void TCPastview::Filling(int code, char* text, unsigned long length)
{
    const char* p = text;
    while (*p && *p != ' ')
        ++p;
    // Two numbers with a zero second one are a short answer: "set_filling 5 0" sends 5 itself as
    // the data and 1 in flags. With fewer than two numbers, second becomes 1 and the whole text is
    // sent.
    long first = 0, second = 0;
    if (sscanf(p, "%ld %ld", &first, &second) < 2)
        second = 1;
    PluginMsg m;
    memset(&m, 0, sizeof m);
    m.msg = code == PASTVIEW_REPLY_FILLING ? PM_NOTANKERDATA : PM_NOSHEETS;
    if (second == 0) {
        m.data = (UINT_PTR)first;
        m.flags = 1;
    } else {
        // The times are changed in place, so the message has to be built after this.
        FillingTimesToLocal(text, length, GetTimeZone());
        m.data = (UINT_PTR)text;
        m.len = (UINT32)length;
    }
    SendHost(m);
}

// --- route blocks

size_t TCPastview::RoutesWaiting()
{
    EnterCriticalSection(&m_routeLock);
    size_t n = m_routes.size();
    LeaveCriticalSection(&m_routeLock);
    return n;
}

bool TCPastview::WaitRoutesDone(DWORD timeout)
{
    DWORD start = GetTickCount();
    EnterCriticalSection(&m_routeLock);
    while (m_routeBusy) {
        // Unsigned subtraction gives the right span even when the tick counter wraps.
        DWORD spent = GetTickCount() - start;
        if (spent >= timeout)
            break;
        // The route thread sets the event when it goes idle and someone waits for that.
        ++m_idleWaiters;
        // The reset happens under the lock that RouteLoop holds when it sets the event, so going
        // idle between the test and the wait is not missed. After waking, the loop tests the busy
        // flag again, as a new block may have come.
        ResetEvent(m_routeIdle);
        LeaveCriticalSection(&m_routeLock);
        WaitForSingleObject(m_routeIdle, timeout == INFINITE ? INFINITE : timeout - spent);
        EnterCriticalSection(&m_routeLock);
        --m_idleWaiters;
    }
    bool idle = !m_routeBusy;
    LeaveCriticalSection(&m_routeLock);
    return idle;
}

namespace {
// Route buffers kept for the next blocks (their memory is already there): how many, and up to
// which size each.
const size_t kSpareRoutes = 4;
// 8 MiB each, so the spare buffers hold at most 32 MiB together.
const size_t kSpareRouteBytes = 8u << 20;
}  // namespace

long TCPastview::FromThreadInData(SocketInClient* connection, char* buffer, unsigned long* length, long pending)
{
    // The route blocks of one receive wake the route thread once, after all of them are queued.
    m_batchThread = GetCurrentThreadId();
    long r = TCPSession::FromThreadInData(connection, buffer, length, pending);
    m_batchThread = 0;
    // The base call may have run QueueRoute on this thread, which then left the wake to this
    // place.
    if (m_wakeDue) {
        m_wakeDue = false;
        SetEvent(m_routeWake);
    }
    return r;
}

void TCPastview::QueueRoute(unsigned char type, const unsigned char* payload, unsigned long n)
{
    bool wake = false;
    EnterCriticalSection(&m_routeLock);
    // The limits cover the number of waiting blocks and their bytes; the bytes still include a
    // block being handed out, since RouteLoop subtracts it afterwards.
    bool room = m_routes.size() < PASTVIEW_ROUTE_QUEUE && m_routeBytes + n <= PASTVIEW_ROUTE_QUEUE_BYTES;
    if (room) {
        try {
            // The payload is borrowed from the reader, so the job takes a copy, if possible in a
            // spare buffer that already has memory. Running out of memory counts as a refusal.
            RouteJob job;
            job.type = type;
            if (!m_spareRoutes.empty()) {
                job.bytes.swap(m_spareRoutes.back());
                m_spareRoutes.pop_back();
            }
            job.bytes.assign((const char*)payload, n);
            m_routes.push_back(std::move(job));
            m_routeBytes += n;
            // A route thread at work finds the block itself; a sleeping one is woken.
            wake = !m_routeBusy;
            // Set here and not by the route thread, so that WaitRoutesDone called right after this
            // already sees the work.
            m_routeBusy = true;
        } catch (...) {
            room = false;
        }
    }
    if (!room)
        ++m_routesRefused;
    LeaveCriticalSection(&m_routeLock);
    if (!room)
        AppendLogLine("pastview_mem.log", "", "route block refused: the route queue is full", false);
    else if (wake && m_batchThread == GetCurrentThreadId())
        m_wakeDue = true;
    else if (wake)
        SetEvent(m_routeWake);
}

DWORD WINAPI TCPastview::RouteThread(void* self)
{
    ((TCPastview*)self)->RouteLoop();
    return 0;
}

void TCPastview::RouteLoop()
{
    while (!m_routeStop) {
        WaitForSingleObject(m_routeWake, INFINITE);
        for (;;) {
            EnterCriticalSection(&m_routeLock);
            // The empty queue and the cleared busy flag are one step under the lock: QueueRoute
            // either adds its block before this test or sees the flag down and wakes the thread.
            if (m_routes.empty() || m_routeStop) {
                // Stopped, what is still queued is not handed on: nobody waits for it.
                m_routeBusy = false;
                if (m_idleWaiters)
                    SetEvent(m_routeIdle);
                LeaveCriticalSection(&m_routeLock);
                break;
            }
            RouteJob job = std::move(m_routes.front());
            m_routes.pop_front();
            LeaveCriticalSection(&m_routeLock);
            // Runs without the lock, so the reader can go on queueing while the host or the window
            // is slow.
            HandRoute(job.type, job.bytes);
            EnterCriticalSection(&m_routeLock);
            m_routeBytes -= (unsigned long)job.bytes.size();
            // The test is on capacity because clear normally keeps the memory; one huge route
            // would otherwise stay allocated.
            if (m_spareRoutes.size() < kSpareRoutes && job.bytes.capacity() <= kSpareRouteBytes) {
                job.bytes.clear();
                m_spareRoutes.push_back(std::string());
                m_spareRoutes.back().swap(job.bytes);
            }
            LeaveCriticalSection(&m_routeLock);
        }
    }
}

void TCPastview::HandRoute(unsigned char type, const std::string& bytes)
{
    if (type == 16) {
        if (m_host.XAddMarshrut)
            m_host.XAddMarshrut(bytes.data(), (int)bytes.size());
        // The window is told after the host has the route, and also when the host takes no routes.
        ToWindow(WM_PASTVIEW_ROUTE, 0, 0);
        return;
    }
    // 61: name, number, the route with its statistics.
    MakeMasCmd m;
    m.AttachMas(bytes.data(), (unsigned long)bytes.size());
    PluginMsg msg;
    memset(&msg, 0, sizeof msg);
    char name[60];
    UINT32 number = 0;
    if (m.GetStr(name, sizeof name) || m.GetInt(&number))
        return;
    CopyText(msg.name, 40, name);
    msg.msg = PM_SETADVMARSHRUT;
    // Points into the job's buffer, which RouteLoop empties or frees after this method returns, so
    // the host must finish with it during SendHost.
    msg.data = (UINT_PTR)m.Current();
    msg.len = (UINT32)m.Remaining();
    msg.number = number;
    SendHost(msg);
    ToWindow(WM_PASTVIEW_ROUTE, 0, 0);
}
