/*
 * Runs a delimited TCP protocol over Winsock, either as a listening server or as a client with one
 * outgoing connection. A reader thread for each connection gathers received bytes in a growing
 * buffer and lets the owner's FromThreadInData cut them into text commands and length-prefixed
 * blocks for the handlers. Outgoing data is copied into a queue, which a sender thread drains;
 * that thread starts on demand and ends after a long idle time. The owner lists its connections as
 * records under m_cs, and ends and deletes them outside that lock, because their threads may be
 * waiting for it. Closing swaps the socket handle for INVALID_SOCKET, which the loops check to
 * know that they must stop.
 */
#include "SocketIn.h"

#include <ws2tcpip.h>

#include <stdio.h>
#include <string.h>

#include "ReserveMemory.h"

namespace {

// Requested for both socket buffers, and also the reader's receive step when the real buffer size
// cannot be read back.
const unsigned long kSocketBuffer = 1000000;
// A block's payload copy up to this size keeps its memory for the next blocks.
const unsigned long kKeptPayload = 8000000;
const unsigned long kSendPiece = 1000000;
// Queued blocks are sent together up to this many bytes.
const unsigned long kJoinBytes = 65536;
// A reporting threshold, not a limit: above it the owner's OnQueueFull is called, but blocks are
// still accepted.
const unsigned long kQueueFull = 100;
// Milliseconds without a sent block after which the sender thread tries to end.
const DWORD kSenderIdle = 100000;
// Milliseconds to wait for a thread to end.
const DWORD kThreadEnd = 10000;
const unsigned long kHeaderReach = 20;   // the length field of a block header starts before this
// Leading zeros never trip the limit on the value, so the number of characters in the field has
// its own bound.
const unsigned long kLengthDigits = 255;

// Shared by all connections and raised with an interlocked increment, so two connections attached
// at once get different numbers.
volatile LONG g_connectionSerial = 0;

inline bool IsTerminator(char c) { return c == ';' || c == 0; }

inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c + ('a' - 'A')) : c; }

// Trims blanks, tabs, CR and LF at both ends, in place.
void TrimHost(char* text)
{
    // The shift to the front includes the NUL and may overlap, hence memmove. Text made of blanks
    // alone becomes an empty string, and the second loop then stops at n == 0.
    char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        ++p;
    if (p != text)
        memmove(text, p, strlen(p) + 1);
    size_t n = strlen(text);
    while (n && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\r' || text[n - 1] == '\n'))
        text[--n] = 0;
}

void SetBuffers(SOCKET s)
{
    // A refused size is not an error: the connection works with the system's size, and the reader
    // asks for the real one.
    int size = (int)kSocketBuffer;
    if (setsockopt(s, SOL_SOCKET, SO_RCVBUF, (const char*)&size, sizeof(size)) != 0)
        Sleep(1);
    if (setsockopt(s, SOL_SOCKET, SO_SNDBUF, (const char*)&size, sizeof(size)) != 0)
        Sleep(1);
}

void SetNoDelay(SOCKET s)
{
    // Turns off the delay that gathers small segments, so a short command leaves at once. Joining
    // of short blocks is done by the sender instead.
    BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, (const char*)&on, sizeof(on));
}

enum UnitKind { UNIT_WAIT, UNIT_TEXT, UNIT_BLOCK, UNIT_BROKEN };

// Finds the first ";" or NUL in p[from, n); n when there is none. One pass that stops at the
// first of the two: searching the whole rest of the buffer for either would make a run of
// short units (a burst of NUL bytes) cost the square of its length.
unsigned long FindTerminator(const char* p, unsigned long from, unsigned long n)
{
    for (unsigned long i = from; i < n; ++i)
        if (IsTerminator(p[i]))
            return i;
    return n;
}

// Looks at the unit at the front of p[0, n). A terminator is recognised before anything else,
// also inside a block header. A block header is "data" in any case, more characters up to a
// blank, blanks, the decimal length field starting within the first 20 characters, and a
// blank. TEXT: *size characters before the terminator at p[*size]. BLOCK: *size bytes, header
// included, *header of them the header. WAIT: more bytes are needed. BROKEN: a header whose
// length is not a decimal number or too large. scanned: bytes at the front already known to
// hold no terminator (the text the last call waited on).
UnitKind ScanUnit(const char* p, unsigned long n, unsigned long scanned, unsigned long* size,
                  unsigned long* headerSize)
{
    // Example: "data 5 hello" has its blank at 4, the field at 5 and the blank after it at 6, so
    // the header is 7 bytes and the unit 12. Fewer than four bytes, such as "dat", go to the text
    // search and wait there; the next call tests the word again from its start.
    if (n >= 4 && LowerAscii(p[0]) == 'd' && LowerAscii(p[1]) == 'a' && LowerAscii(p[2]) == 't' &&
        LowerAscii(p[3]) == 'a') {
        unsigned long i = 4;
        for (;; ++i) {
            // Tested before the end of the buffer, so a word such as "database" followed by no
            // blank within 20 characters is settled as text instead of waiting for more.
            if (i >= kHeaderReach)
                goto text;
            if (i == n)
                return UNIT_WAIT;
            if (IsTerminator(p[i])) {
                *size = i;
                return UNIT_TEXT;
            }
            if (p[i] == ' ')
                break;
        }
        while (i < n && p[i] == ' ')
            ++i;
        // The run of blanks may carry i past the reach, so the start of the field is checked again
        // here.
        if (i >= kHeaderReach)
            goto text;
        if (i == n)
            return UNIT_WAIT;
        // Blanks were skipped, so the field has at least one character.
        unsigned long field = i;
        for (; i < n && p[i] != ' '; ++i) {
            // "data 12;" is therefore a text of 7 characters, not a block.
            if (IsTerminator(p[i])) {
                *size = i;
                return UNIT_TEXT;
            }
        }
        // Without the blank behind it the number may be unfinished: "data 12" could still become
        // "data 123".
        if (i == n)
            return UNIT_WAIT;
        unsigned long header = i + 1;
        unsigned long digits = i - field;
        if (digits > kLengthDigits)
            return UNIT_BROKEN;
        unsigned long value = 0;
        for (unsigned long k = field; k < i; ++k) {
            if (p[k] < '0' || p[k] > '9')
                return UNIT_BROKEN;
            // The limit is tested after each digit, so the value stops growing as soon as it is
            // too large, however long the field is.
            value = value * 10 + (unsigned long)(p[k] - '0');
            if (value > SOCKETIN_MAX_UNIT)
                return UNIT_BROKEN;
        }
        // Written as a subtraction so that header + value is never formed when it would pass the
        // limit.
        if (value > SOCKETIN_MAX_UNIT - header)
            return UNIT_BROKEN;
        *size = header + value;
        *headerSize = header;
        return UNIT_BLOCK;
    }
text:
    {
        // Every path that waits has seen all n bytes without a terminator, the header checks
        // included. The caller can therefore pass that n as scanned next time, and only the new
        // bytes are searched.
        unsigned long t = FindTerminator(p, scanned < n ? scanned : 0, n);
        if (t == n)
            return UNIT_WAIT;
        *size = t;
        return UNIT_TEXT;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// BuffSend

BuffSend::BuffSend() : m_stop(0), m_head(0), m_ready(false)
{
    // Always waited on with m_cs, which also guards m_ready, m_stop, m_head and the records.
    InitializeConditionVariable(&m_readyCond);
    Init(sizeof(BuffSendItem), 16, 16);
}

BuffSend::~BuffSend()
{
    {
        // The inner scope gives the lock back before m_cs itself is destroyed.
        SectionLocker l(m_cs, "BuffSend::~BuffSend");
        DropAllLocked();
        KMultiStruct::Free();
    }
}

bool BuffSend::WaitReady(DWORD ms)
{
    // The flag keeps a wake that came before the wait, and several wakes count as one. The wait is
    // not repeated, so false can also mean an early return; the caller has to look at the queue
    // again either way.
    SectionLocker l(m_cs, "BuffSend::WaitReady");
    if (!m_ready)
        SleepConditionVariableCS(&m_readyCond, m_cs.Native(), ms);
    bool ready = m_ready;
    m_ready = false;
    return ready;
}

void BuffSend::Wake()
{
    {
        // Sets the flag even when nothing is queued: closing a connection uses this to make the
        // sender look at its socket.
        SectionLocker l(m_cs, "BuffSend::Wake");
        m_ready = true;
    }
    WakeConditionVariable(&m_readyCond);
}

void BuffSend::DropAllLocked()
{
    // The caller holds m_cs. Records before m_head have already handed their memory to the sender,
    // so freeing them here would free it twice.
    for (unsigned long i = m_head; i < m_Count; ++i) {
        BuffSendItem* it = (BuffSendItem*)KMultiStruct::GetStruct(i);
        if (it && it->data)
            FreeCMD(it->data);
    }
    KMultiStruct::DeleteAllStruct();
    m_head = 0;
}

void BuffSend::MakeRoomLocked()
{
    // Called with m_cs held, before a record is added. With 16 of 16 records in use and m_head at
    // 10, the 6 waiting ones move to the front and 10 places are free again without a larger
    // array.
    if (m_Count < m_Capacity || !m_Struct)
        return;
    if (m_head) {
        memmove(m_Struct, m_Struct + m_head * m_SizeStruct, (m_Count - m_head) * m_SizeStruct);
        m_Count -= m_head;
        m_head = 0;
    }
    // Grow by what is there (at least 16 records), not by a fixed step.
    m_Grow = m_Capacity > 16 ? m_Capacity : 16;
}

void BuffSend::Free()
{
    SectionLocker l(m_cs, "BuffSend::Free");
    DropAllLocked();
    KMultiStruct::Free();
    // The record layout is set up again, so the queue can be used by a later sender.
    Init(sizeof(BuffSendItem), 16, 16);
}

void BuffSend::DropAll()
{
    SectionLocker l(m_cs, "BuffSend::DropAll");
    DropAllLocked();
}

// Queues a private copy, so the caller may reuse its data at once. Returns 0 when the queue is
// stopped, memory runs out or data is null with a length.
int BuffSend::AddCMD(const void* data, unsigned long length)
{
    if (!data && length)
        return 0;
    {
        // An early look that saves a useless copy. The lock is then released, so that copying a
        // large block does not hold up the sender; m_stop is tested again below because it may
        // have changed meanwhile.
        SectionLocker l(m_cs, "BuffSend::AddCMD");
        if (m_stop)
            return 0;
    }
    unsigned char* copy;
    // An empty block still gets one byte, because a null pointer from GetCMD means that the queue
    // is empty.
    NEW_MAS(copy, unsigned char, length ? length : 1);
    if (!copy)
        return 0;
    if (length)
        memcpy(copy, data, length);
    BuffSendItem it = {copy, length};
    SectionLocker l(m_cs, "BuffSend::AddCMD");
    if (!m_stop)
        MakeRoomLocked();
    bool wasEmpty = m_head == m_Count;
    if (m_stop || !KMultiStruct::AddStruct(&it)) {
        FreeCMD(copy);
        return 0;
    }
    // The sender looks at the count before it waits: only a queue that was empty must wake it
    // (under Wine each signal is a call to the server).
    if (wasEmpty) {
        m_ready = true;
        WakeConditionVariable(&m_readyCond);
    }
    return 1;
}

// Takes the oldest block; the caller now owns it and must release it with FreeCMD. Null with
// length 0 means nothing was queued.
unsigned char* BuffSend::GetCMD(unsigned long* length)
{
    SectionLocker l(m_cs, "BuffSend::GetCMD");
    if (m_head >= m_Count) {
        if (length)
            *length = 0;
        return 0;
    }
    BuffSendItem it = *(BuffSendItem*)KMultiStruct::GetStruct(m_head);
    // Taking a block only moves m_head, so no records are shifted. When the last one goes, the
    // array starts again from the front.
    if (++m_head == m_Count) {
        KMultiStruct::DeleteAllStruct();
        m_head = 0;
    }
    if (length)
        *length = it.length;
    return it.data;
}

// Takes ownership of first and returns the block to send in its place. *length must not exceed
// limit, or limit - total would wrap. If nothing fits or memory runs out, first comes back
// unchanged and the queue stays as it was.
unsigned char* BuffSend::JoinFollowing(unsigned char* first, unsigned long* length, unsigned long limit)
{
    SectionLocker l(m_cs, "BuffSend::JoinFollowing");
    unsigned long total = *length, end = m_head;
    // Whole blocks are taken in order up to the first that does not fit. With 60000 bytes in hand
    // and a limit of 65536, a block of 4000 joins, then one of 3000 stops the loop since only 1536
    // are left.
    for (; end < m_Count; ++end) {
        const BuffSendItem* it = (const BuffSendItem*)KMultiStruct::GetStruct(end);
        if (!it || it->length > limit - total)
            break;
        total += it->length;
    }
    if (end == m_head)
        return first;
    unsigned char* joined;
    NEW_MAS(joined, unsigned char, total);
    if (!joined)
        return first;
    memcpy(joined, first, *length);
    unsigned long at = *length;
    // m_head moves along with the freeing, so a freed block is never still counted as waiting.
    for (; m_head < end; ++m_head) {
        const BuffSendItem* it = (const BuffSendItem*)KMultiStruct::GetStruct(m_head);
        memcpy(joined + at, it->data, it->length);
        at += it->length;
        FreeCMD(it->data);
    }
    if (m_head == m_Count) {
        KMultiStruct::DeleteAllStruct();
        m_head = 0;
    }
    FreeCMD(first);
    *length = total;
    return joined;
}

void BuffSend::FreeCMD(unsigned char* block)
{
    if (block)
        DEL_MAS(block);
}

unsigned long BuffSend::GetCount()
{
    SectionLocker l(m_cs, "BuffSend::GetCount");
    // Records before m_head are already taken and do not count.
    return m_Count - m_head;
}

int BuffSend::IsStop()
{
    SectionLocker l(m_cs, "BuffSend::IsStop");
    return m_stop;
}

unsigned long BuffSend::SetStopIfEmpty(unsigned char value)
{
    // Test and change happen under one lock, so no block can slip in between. A result of 0 means
    // value was stored; otherwise it is the number of waiting blocks and m_stop is unchanged.
    SectionLocker l(m_cs, "BuffSend::SetStopIfEmpty");
    if (m_Count > m_head)
        return m_Count - m_head;
    m_stop = value;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// SocketInClient

SocketInClient::SocketInClient()
    : m_serial(0),
      m_readerState(-1),
      m_socket(INVALID_SOCKET),
      m_senderRunning(0),
      m_inCallback(0),
      m_owner(0),
      m_recvState(0),
      m_cmdCapacity(200),
      m_cmdLength(0),
      m_pending(0),
      m_cmdBuf(0),
      m_endReason(SOCKETIN_END_NONE),
      m_protocolError(0),
      m_sending(0),
      m_receivedBytes(0),
      m_payload(0),
      m_payloadCapacity(0)
{
    memset(&m_peer, 0, sizeof(m_peer));
    InitParam();
}

SocketInClient::~SocketInClient()
{
    // The threads use this object's members, so they have to be gone before the queue and the
    // buffers are freed. CloseSocket makes them stop, and JoinThreads then waits for whichever is
    // still busy.
    CloseSocket(1);
    JoinThreads();
    m_send.DropAll();
    if (m_cmdBuf)
        DEL_MAS(m_cmdBuf);
    ReleasePayload(true);
}

// The old contents are not kept, and the old memory is freed first so that two large buffers never
// exist together. The pointer holds until the next call that grows or releases it.
char* SocketInClient::PayloadBuffer(unsigned long size)
{
    if (m_payload && m_payloadCapacity >= size)
        return m_payload;
    ReleasePayload(true);
    NEW_MAS(m_payload, char, size);
    m_payloadCapacity = m_payload ? size : 0;
    return m_payload;
}

// With always false, a buffer of up to kKeptPayload bytes stays for the next block and a larger
// one is freed.
void SocketInClient::ReleasePayload(bool always)
{
    if (m_payload && (always || m_payloadCapacity > kKeptPayload)) {
        DEL_MAS(m_payload);
        m_payload = 0;
        m_payloadCapacity = 0;
    }
}

void SocketInClient::InitParam()
{
    m_cmdCapacity = 200;
    m_cmdLength = 0;
    m_pending = 0;
    m_logged = 0;
    m_recvState = 0;
    memset(m_area, 0, sizeof(m_area));
    memset(m_text, 0, sizeof(m_text));
    m_infoByte = 0;
    memset(m_info, 0, sizeof(m_info));
    m_pendingHeader = 0;
    m_textScanned = 0;
    m_serial = 0;
}

// Attaches a connected socket and starts the reader. Everything the reader uses, such as m_owner
// and m_socket, is set before Run, because the thread may start at once. The sender is left for
// the first SendCmd.
int SocketInClient::SetClient(SOCKET socket, const sockaddr_in& peer, SocketIn* owner)
{
    m_senderRunning = 0;
    InitParam();
    m_send.DropAll();
    m_endReason = SOCKETIN_END_NONE;
    m_protocolError = 0;
    m_receivedBytes = 0;
    m_peer = peer;
    DWORD tick = GetTickCount();
    // m_area begins with the local time of attaching as a SYSTEMTIME, followed by the tick count
    // of the same moment.
    memcpy(m_area + sizeof(SYSTEMTIME), &tick, sizeof(tick));
    m_owner = owner;
    m_socket = socket;
    SetBuffers(socket);
    SetNoDelay(socket);
    SYSTEMTIME st;
    GetLocalTime(&st);
    memcpy(m_area, &st, sizeof(st));
    // m_reader is reused, so a thread from an earlier connection has to end before a new one can
    // run in it.
    if (!m_reader.End(kThreadEnd))
        return 0;
    // The state is 0 until the first receive, 1 while recv may block, 2 while the received bytes
    // are handled, and -2 once the reader has ended or could not start.
    m_readerState = 0;
    // Comes after InitParam, which clears the serial.
    m_serial = InterlockedIncrement(&g_connectionSerial);
    if (!m_reader.Run(this, 1, "SocketInClient reader")) {
        m_readerState = -2;
        return 0;
    }
    return 1;
}

unsigned long SocketInClient::Thread(long kind)
{
    // The number is the one passed to Run: SetClient starts 1 and SendCmd starts 3.
    switch (kind) {
    case 1:
        ReaderThread();
        break;
    case 3:
        SenderThread();
        break;
    case 4:
        ResetReceiveState();
        break;
    }
    return 0;
}

void SocketInClient::ResetReceiveState()
{
    // Forgets the buffered bytes by resetting the counters; the memory itself stays.
    SectionLocker l(m_lock, "SocketInClient::ResetReceiveState");
    m_recvState = 0;
    m_cmdLength = 0;
    m_pending = 0;
    m_pendingHeader = 0;
    m_textScanned = 0;
}

int SocketInClient::GrowCommandBuffer(unsigned long need)
{
    // Leaves room for more than one receive, or for the whole pending block if that is larger.
    // With an empty buffer and need 65536 this gives 131092; with 5000000 bytes pending it becomes
    // 5065556, so the block is gathered without growing step by step.
    unsigned long cap = m_cmdLength + 2 * need + 20;
    if (m_pending > 0 && (unsigned long)m_pending + need + 20 > cap)
        cap = (unsigned long)m_pending + need + 20;
    char* grown;
    NEW_MAS(grown, char, cap + 10);
    // The old buffer is untouched when memory runs out.
    if (!grown)
        return 0;
    memset(grown + m_cmdLength, 0, cap + 10 - m_cmdLength);
    if (m_cmdLength)
        memcpy(grown, m_cmdBuf, m_cmdLength);
    if (m_cmdBuf)
        DEL_MAS(m_cmdBuf);
    m_cmdBuf = grown;
    m_cmdCapacity = cap;
    return 1;
}

void SocketInClient::FailConnection(int reason)
{
    // The first reason wins. It has to be stored before the close, since the close wakes the
    // reader, which would otherwise record its own reason.
    if (m_endReason == SOCKETIN_END_NONE)
        m_endReason = reason;
    CloseSocket(0);
}

void SocketInClient::ReaderThread()
{
    SOCKET s = m_socket;
    int rcv = 0;
    int optLen = sizeof(rcv);
    unsigned long chunk = kSocketBuffer;
    // The real buffer size becomes the least room offered to each recv.
    if (s != INVALID_SOCKET && getsockopt(s, SOL_SOCKET, SO_RCVBUF, (char*)&rcv, &optLen) == 0 && rcv > 0)
        chunk = (unsigned long)rcv;

    if (m_cmdBuf)
        DEL_MAS(m_cmdBuf);
    m_cmdCapacity = 200;
    m_cmdLength = 0;
    m_pending = 0;
    NEW_MAS(m_cmdBuf, char, m_cmdCapacity + 10);
    if (m_cmdBuf)
        memset(m_cmdBuf, 0, m_cmdCapacity + 10);

    while (m_cmdBuf && m_socket != INVALID_SOCKET && !m_reader.IsEnding()) {
        // Received bytes go straight behind the buffered ones: a large block is collected with
        // few copies and no second pass over the data.
        if (m_cmdCapacity - m_cmdLength < chunk) {
            if (!GrowCommandBuffer(chunk)) {
                // Dropping what was buffered would resume the stream in the middle of a unit.
                FailConnection(SOCKETIN_END_NOMEMORY);
                break;
            }
        } else if (!m_cmdLength && !m_pending && m_cmdCapacity > 8 * chunk) {
            // One big block is through: give its memory back.
            DEL_MAS(m_cmdBuf);
            m_cmdCapacity = 200;
            NEW_MAS(m_cmdBuf, char, m_cmdCapacity + 10);
            if (!m_cmdBuf)
                break;
            // Back to the top, where the growth branch makes room for a receive. With a chunk of
            // 65536 it allocates 131092 bytes, well below the 8 * 65536 = 524288 that leads here,
            // so the two branches do not chase each other.
            continue;
        }
        // Another thread may close the socket at any moment, so one copy is tested and then used.
        s = m_socket;
        if (s == INVALID_SOCKET)
            break;
        m_readerState = 1;
        unsigned long room = m_cmdCapacity - m_cmdLength;
        int got = recv(s, m_cmdBuf + m_cmdLength, room > 0x7FFFFFF0UL ? 0x7FFFFFF0 : (int)room, 0);
        m_readerState = 2;
        // Zero is an orderly close by the peer and a negative value an error. If m_socket is
        // already invalid, this side closed it and the reason is local.
        if (got <= 0) {
            if (m_endReason == SOCKETIN_END_NONE)
                m_endReason = (m_socket == INVALID_SOCKET) ? SOCKETIN_END_LOCAL : SOCKETIN_END_PEER;
            break;
        }
        // m_lock covers the counters only. It is released during the handlers, so a slow one does
        // not stop other threads from queueing data and starting the sender.
        m_lock.lock("SocketInClient::ReaderThread");
        m_receivedBytes += (unsigned long)got;
        m_cmdLength += (unsigned long)got;
        m_recvState = 1;
        m_inCallback = 1;
        long pending = m_pending;
        unsigned long length = m_cmdLength;
        m_lock.unLock();
        // The call moves unused bytes to the front and lowers length to their number. Its result
        // is the full size of a block still arriving, 0, or a negative value for a broken stream.
        long r = m_owner ? m_owner->FromThreadInData(this, m_cmdBuf, &length, pending) : 0;
        m_lock.lock("SocketInClient::ReaderThread");
        m_inCallback = 0;
        m_cmdLength = length;
        // An error can arrive as the result or through the flag on the connection, so both are
        // checked.
        if (r < 0 || m_protocolError) {
            m_pending = 0;
            m_cmdLength = 0;
            m_lock.unLock();
            FailConnection(SOCKETIN_END_PROTOCOL);
            break;
        }
        // Tells both the next parse and the next growth of the buffer how large the unfinished
        // block is.
        m_pending = r;
        if (!m_pending && !m_cmdLength)
            m_recvState = 0;
        m_lock.unLock();
    }
    if (m_endReason == SOCKETIN_END_NONE)
        m_endReason = m_reader.IsEnding() ? SOCKETIN_END_LOCAL : SOCKETIN_END_PEER;

    // The order matters: closing lets the sender leave its loop, then the sender is waited for,
    // and only after that does the owner hear of the close. The buffers go last because they are
    // used by nobody after OnClose.
    CloseSocket(0);
    m_spare.End(kThreadEnd);
    m_sender.End(kThreadEnd);
    if (m_owner)
        m_owner->OnClose(this);
    if (m_cmdBuf)
        DEL_MAS(m_cmdBuf);
    ReleasePayload(true);
    m_cmdLength = 0;
    m_pending = 0;
    m_recvState = 0;
    m_readerState = -2;
}

void SocketInClient::SenderThread()
{
    // Clears a stop left by an earlier sender; otherwise AddCMD would refuse every block.
    if (m_send.GetCount() == 0)
        m_send.SetStopIfEmpty(0);
    for (;;) {
        DWORD last = GetTickCount();
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x100
        // gives 512 ms.
        while (GetTickCount() - last < kSenderIdle && !m_sender.IsEnding() && m_socket != INVALID_SOCKET) {
            unsigned long queued = m_send.GetCount();
            if (!queued) {
                // Woken by the next block, or in short steps to see an end request.
                m_send.WaitReady(50);
                continue;
            }
            if (queued > kQueueFull && m_owner)
                m_owner->OnQueueFull(this, &m_send);
            unsigned long length = 0;
            // Raised before the block leaves the queue, so there is no moment at which neither the
            // count nor this flag shows it.
            m_sending = 1;
            unsigned char* block = m_send.GetCMD(&length);
            // The queue may have been emptied by DropAll since it was counted.
            if (!block) {
                m_sending = 0;
                continue;
            }
            // Short blocks queued behind it go out in the same send: one call instead of many.
            if (length < kJoinBytes && queued > 1)
                block = m_send.JoinFollowing(block, &length, kJoinBytes);
            unsigned long done = 0;
            int error = 0;
            // send may take fewer bytes than offered, so done moves by what was really accepted. A
            // block of 2500000 bytes needs at least three calls.
            while (done < length) {
                // Read again for each piece, so a close by another thread ends a long block early.
                SOCKET s = m_socket;
                if (s == INVALID_SOCKET) {
                    error = WSAENOTSOCK;
                    break;
                }
                unsigned long piece = length - done;
                if (piece > kSendPiece)
                    piece = kSendPiece;
                int sent = send(s, (const char*)block + done, (int)piece, 0);
                if (sent == SOCKET_ERROR || sent <= 0) {
                    error = WSAGetLastError();
                    // A failed send must leave error nonzero, as that is the only sign tested
                    // after the loop.
                    if (!error)
                        error = WSAECONNRESET;
                    break;
                }
                done += (unsigned long)sent;
            }
            BuffSend::FreeCMD(block);
            m_sending = 0;
            if (error) {
                // The blocks behind this one were answered as sent: the peer must learn that
                // the connection is gone rather than miss them silently.
                bool wasOpen = m_socket != INVALID_SOCKET;
                if (m_owner && wasOpen)
                    m_owner->OnError(this, error);
                m_send.DropAll();
                FailConnection(SOCKETIN_END_SENDFAILED);
                break;
            }
            last = GetTickCount();
        }
        // Ends only if the queue is empty at the moment it is stopped. A block that came in just
        // before makes the result nonzero, and the loop goes on with a fresh idle time.
        if (m_send.SetStopIfEmpty(1) == 0 || m_sender.IsEnding() || m_socket == INVALID_SOCKET)
            break;
    }
    m_senderRunning = 0;
    m_send.Free();
}

int SocketInClient::SendCmd(const char* text)
{
    return text ? SendCmd(text, (unsigned long)strlen(text)) : 0;
}

int SocketInClient::SendCmd(const void* data, unsigned long length)
{
    // A result of 1 means that the block was queued, not that it was sent. After a failed send
    // nothing more is accepted on this connection.
    if (m_socket == INVALID_SOCKET || m_endReason == SOCKETIN_END_SENDFAILED)
        return 0;
    if (!m_senderRunning)
        m_send.SetStopIfEmpty(0);
    if (!m_send.AddCMD(data, length)) {
        // The queue refuses blocks while an idle sender is ending. Wait for that thread to clear
        // m_senderRunning, then open the queue again and retry once.
        for (int waited = 0; waited < 4999 && m_send.IsStop() && m_senderRunning; ++waited)
            Sleep(1);
        if (!m_senderRunning)
            m_send.SetStopIfEmpty(0);
        if (!m_send.AddCMD(data, length))
            return 0;
    }
    if (m_senderRunning)
        return 1;
    m_lock.lock("SocketInClient::SendCmd");
    int ok = 1;
    // Tested again under m_lock, so that two threads sending at the same time do not both start a
    // sender.
    if (!m_senderRunning) {
        if (!m_sender.End(kThreadEnd)) {
            ok = 0;
        } else {
            // Set before Run because the new thread clears it when it ends; setting it afterwards
            // could overwrite that.
            m_senderRunning = 1;
            if (!m_sender.Run(this, 3, "SocketInClient sender")) {
                m_senderRunning = 0;
                ok = 0;
            }
        }
    }
    m_lock.unLock();
    return ok;
}

void SocketInClient::CloseSocket(int endThreads)
{
    // The exchange gives the handle to exactly one caller, so closing from several threads at once
    // closes the socket once.
    SOCKET s = (SOCKET)InterlockedExchangePointer((PVOID volatile*)&m_socket, (PVOID)INVALID_SOCKET);
    if (s != INVALID_SOCKET) {
        if (m_inCallback)
            Sleep(0);
        // Ends transfers in both directions, which brings a reader blocked in recv back.
        shutdown(s, SD_BOTH);
        if (closesocket(s) != 0 && WSAGetLastError() != WSAENOTSOCK)
            Sleep(0);
    }
    // The sender may be waiting on an empty queue; it has to wake to see that the socket is gone.
    m_send.Wake();
    if (endThreads)
        EndThreads();
}

void SocketInClient::EndThreads()
{
    m_send.Wake();
    // The reader only notices the end request between receives: wake it.
    if (m_socket != INVALID_SOCKET && GetCurrentThreadId() != m_reader.GetId())
        CloseSocket(0);
    m_reader.End(kThreadEnd);
    m_spare.End(kThreadEnd);
    m_sender.End(kThreadEnd);
    InitParam();
}

void SocketInClient::JoinThreads()
{
    // A thread that waited for itself would never return, so the calling thread is skipped.
    DWORD self = GetCurrentThreadId();
    KThread* threads[3] = {&m_reader, &m_spare, &m_sender};
    for (KThread* t : threads) {
        if (!t->m_hThread || t->GetId() == self)
            continue;
        // The timeout only decides whether a log line is written; Join follows in both cases.
        if (WaitForSingleObject(t->m_hThread, kThreadEnd) == WAIT_TIMEOUT)
            WriteDatedLog("SocketInClient: a connection thread is still busy; waiting for it to end", 1);
        t->Join();
    }
}

int SocketInClient::IsActive()
{
    // A connection with a closed socket still counts as active while one of its threads runs. The
    // accept loop relies on this to pick only connections that have finished.
    if (m_socket != INVALID_SOCKET)
        return 1;
    return (m_reader.IsRun() == STILL_ACTIVE || m_spare.IsRun() == STILL_ACTIVE ||
            m_sender.IsRun() == STILL_ACTIVE)
               ? 1
               : 0;
}

// ---------------------------------------------------------------------------------------------
// SocketIn

SocketIn::SocketIn(unsigned long recordSize)
    : m_clientMode(0),
      m_socket(INVALID_SOCKET),
      m_progress(0.0f),
      m_port(17240),
      m_backlog(SOCKETIN_BACKLOG_MAX),
      m_bindAddress(htonl(INADDR_ANY)),
      m_errWnd(0),
      m_errMsg(WM_SOCKETIN_ERROR),
      m_wsaStarted(false)
{
    memset(m_retired, 0, sizeof(m_retired));
    // A record begins with the SocketInClient pointer, so it must have room for at least that.
    if (recordSize < sizeof(void*))
        recordSize = sizeof(void*);
    Init(recordSize, 10, 1);
    WSADATA wsa;
    m_wsaStarted = WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
}

SocketIn::~SocketIn()
{
    // Closing the listening socket lets the accept loop leave, so no connection is added while the
    // list is freed. WSACleanup comes last because the connections still close sockets.
    CloseOwnSocket();
    m_thread.End(kThreadEnd);
    SocketIn::Free();
    KMultiStruct::Free();
    if (m_wsaStarted)
        WSACleanup();
}

void SocketIn::SetBindAddress(const char* address)
{
    unsigned long a = address && *address ? inet_addr(address) : htonl(INADDR_ANY);
    m_bindAddress = (a == INADDR_NONE) ? htonl(INADDR_LOOPBACK) : a;
}

void SocketIn::SetErrorWindow(HWND window, UINT message)
{
    m_errWnd = window;
    m_errMsg = message;
}

// Takes the two values that PostError posts as wParam and lParam, so the window's thread can show
// the box.
void SocketIn::ShowErrorBox(HWND owner, WPARAM kind, LPARAM code)
{
    char text[64];
    if (kind == SOCKETIN_ERR_SOCKET) {
        snprintf(text, sizeof(text), "code erro %d(%Xh)", (int)code, (unsigned)code);
        MessageBoxA(owner, text, "Error Socket", MB_OK);
    } else if (kind == SOCKETIN_ERR_OPENPORT) {
        snprintf(text, sizeof(text), "code %d", (int)code);
        MessageBoxA(owner, text, "Error Open Port", MB_OK);
    }
}

void SocketIn::PostError(int kind, int code)
{
    char text[96];
    if (kind == SOCKETIN_ERR_SOCKET)
        snprintf(text, sizeof(text), "Error Socket: code erro %d(%Xh)", code, (unsigned)code);
    else
        snprintf(text, sizeof(text), "Error Open Port: code %d", code);
    WriteDatedLog(text, 1);
    // Posted rather than sent, so the calling thread does not wait for the window.
    if (m_errWnd)
        PostMessageA(m_errWnd, m_errMsg, (WPARAM)kind, (LPARAM)code);
}

unsigned long SocketIn::Thread(long kind)
{
    // StartServer uses 5 and has already returned any bind error itself. RunServerThread uses 1,
    // where binding happens on this thread and a failure can only be reported through PostError.
    if (kind == 5) {
        // StartServer bound the socket already; CloseAll may have closed it since.
        AcceptLoop();
        return 0;
    }
    if (kind != 1)
        return 0;
    int r = Listen();
    if (r != 0)
        PostError(SOCKETIN_ERR_OPENPORT, r);
    return (unsigned long)r;
}

// These handlers do nothing by themselves. For a running connection, OnError and OnQueueFull are
// called on the sender thread, and OnClose, InBinData, InCommandString and OnProgress on the
// reader thread. OnAccept is called on the accepting thread with m_cs held.
void SocketIn::OnError(SocketInClient*, int) {}

void SocketIn::OnClose(SocketInClient*) {}

void SocketIn::OnQueueFull(SocketInClient*, BuffSend*) {}

void SocketIn::OnAccept(sockaddr_in) {}

void SocketIn::InBinData(SocketInClient*, char*, unsigned long) {}

void SocketIn::InCommandString(SocketInClient*, char*, unsigned long) {}

void SocketIn::OnProgress(unsigned long, unsigned long, char*) {}

long SocketIn::FromThreadInData(SocketInClient* connection, char* buffer, unsigned long* length,
                                long pending)
{
    if (!buffer || !length)
        return 0;
    // Example: "ab;data 5 hel" gives the command "ab", moves the 10 remaining bytes to the front
    // and returns 12, the size of the whole block, with its header length 7 kept. When "lo" has
    // been appended, the next call hands "hello" to InBinData.
    unsigned long len = *length;
    unsigned long off = 0;
    if (pending < 0)
        pending = 0;
    // What the last call learnt about the unit at the front: the length of a block's header,
    // or how much of a text holds no terminator yet.
    unsigned long header = connection ? connection->m_pendingHeader : 0;
    unsigned long scanned = connection ? connection->m_textScanned : 0;
    for (;;) {
        char* p = buffer + off;
        unsigned long avail = len - off;
        if (!pending) {
            m_progress = 0.0f;
            if (!avail)
                break;
            unsigned long size = 0;
            header = 0;
            // scanned describes the unit that was at the front when the call began, so it does not
            // apply once off has moved.
            UnitKind kind = ScanUnit(p, avail, off ? 0 : scanned, &size, &header);
            if (kind == UNIT_WAIT) {
                scanned = avail;
                break;
            }
            scanned = 0;
            if (kind == UNIT_BROKEN) {
                if (connection)
                    connection->SetProtocolError();
                *length = 0;
                return SOCKETIN_PROTOCOL_ERROR;
            }
            if (kind == UNIT_TEXT) {
                // The command is handed over in place: its terminator becomes its NUL.
                if (size) {
                    p[size] = 0;
                    InCommandString(connection, p, size);
                }
                off += size + 1;
                continue;
            }
            pending = (long)size;
        }
        unsigned long size = (unsigned long)pending;
        if (avail < size) {
            // Percent of the whole unit, header included: 250 of 1000 bytes gives 25.
            m_progress = (float)((double)avail * 100.0 / (double)size);
            OnProgress(size, avail, p);
            break;
        }
        if (!header) {
            // Only a caller without a connection loses the header's length between calls.
            unsigned long whole = 0;
            ScanUnit(p, avail, 0, &whole, &header);
        }
        m_progress = 100.0f;
        OnProgress(size, size, p);
        // The payload alone, as a copy with 120 zero bytes behind it: the header was read here
        // and nobody reads it again. A connection's reader copies into memory it keeps.
        unsigned long n = size - header;
        char* copy = 0;
        if (connection)
            copy = connection->PayloadBuffer(n + 120);
        else
            NEW_MAS(copy, char, n + 120);
        if (copy) {
            memcpy(copy, p + header, n);
            memset(copy + n, 0, 120);
            // The handler must copy what it wants to keep, because the memory is released or
            // reused as soon as it returns.
            InBinData(connection, copy, n);
            if (connection)
                connection->ReleasePayload(false);
            else
                DEL_MAS(copy);
        }
        m_progress = 0.0f;
        off += size;
        pending = 0;
        header = 0;
    }
    // The rest is moved once per call, not once per unit, so many short commands in one receive
    // cost a single move.
    if (off) {
        len -= off;
        if (len)
            memmove(buffer, buffer + off, len);
        *length = len;
    }
    // The unit left at the front is either a block with a known header or an unfinished text, so
    // at most one of the two values is kept and the other is cleared.
    if (connection) {
        connection->m_pendingHeader = pending ? header : 0;
        connection->m_textScanned = pending ? 0 : scanned;
    }
    // A text that grows past any unit without a terminator is not this protocol.
    if (!pending && len > SOCKETIN_MAX_UNIT) {
        if (connection)
            connection->SetProtocolError();
        *length = 0;
        return SOCKETIN_PROTOCOL_ERROR;
    }
    return pending;
}

SocketInClient* SocketIn::NewConnection()
{
    SocketInClient* c;
    NEW_OBJ(c, SocketInClient);
    return c;
}

void SocketIn::DeleteConnection(SocketInClient* connection)
{
    if (!connection)
        return;
    // Deleting here would destroy the object under its own running thread. The connection is
    // parked in m_retired instead, and DeleteRetired takes it from there later.
    if (connection->IsReaderThread()) {
        // A handler closed everything: its reader still has to return through this object.
        connection->CloseSocket(0);
        SectionLocker l(m_cs, "SocketIn::DeleteConnection");
        for (int i = 0; i < RETIRED_MAX; ++i)
            if (!m_retired[i]) {
                m_retired[i] = connection;
                return;
            }
        WriteDatedLog("SocketIn: connection closed from its own reader left undeleted", 1);
        return;
    }
    connection->CloseSocket(1);
    DEL_OBJ(connection);
}

void SocketIn::DeleteRetired()
{
    // Pointers are moved out under the lock and deleted after it, since deleting waits for threads
    // whose handlers may need m_cs. A connection whose reader is the calling thread stays for a
    // later round.
    SocketInClient* take[RETIRED_MAX];
    int n = 0;
    {
        SectionLocker l(m_cs, "SocketIn::DeleteRetired");
        for (int i = 0; i < RETIRED_MAX; ++i)
            if (m_retired[i] && !m_retired[i]->IsReaderThread()) {
                take[n++] = m_retired[i];
                m_retired[i] = 0;
            }
    }
    for (int i = 0; i < n; ++i) {
        take[i]->CloseSocket(1);
        DEL_OBJ(take[i]);
    }
}

SocketInClient* SocketIn::GetClient(unsigned long index)
{
    // The lock covers the lookup only; it does not keep the connection alive for the caller
    // afterwards.
    SectionLocker l(m_cs, "SocketIn::GetClient");
    SocketInClient** rec = (SocketInClient**)KMultiStruct::GetStruct(index);
    return rec ? *rec : 0;
}

unsigned long SocketIn::GetClientCount()
{
    SectionLocker l(m_cs, "SocketIn::GetClientCount");
    return m_Count;
}

void SocketIn::Free()
{
    // Connections are ended outside the lock: their readers' OnClose may want it.
    SocketInClient* local[16];
    SocketInClient** list = local;
    unsigned long n;
    {
        SectionLocker l(m_cs, "SocketIn::Free");
        n = m_Count;
        // Up to 16 connections need no allocation. If memory for a longer list cannot be had, the
        // first 16 are taken and the others stay listed.
        if (n > 16) {
            NEW_MAS(list, SocketInClient*, n);
            if (!list) {
                list = local;
                n = 16;
            }
        }
        for (unsigned long i = 0; i < n; ++i) {
            SocketInClient** rec = (SocketInClient**)KMultiStruct::GetStruct(i);
            list[i] = rec ? *rec : 0;
        }
        // Saved so that the array can be set up again with the same record size.
        unsigned long size = m_SizeStruct;
        if (n == m_Count) {
            KMultiStruct::Free();
            Init(size, 10, 1);
        } else {
            // Removes the taken records from the front; index 0 each time, because the remaining
            // ones move down.
            for (unsigned long i = 0; i < n; ++i)
                KMultiStruct::DeleteStruct(0UL);
        }
    }
    for (unsigned long i = 0; i < n; ++i)
        DeleteConnection(list[i]);
    if (list != local)
        DEL_MAS(list);
    DeleteRetired();
}

void SocketIn::DeleteStruct(unsigned long index)
{
    // The record leaves the list under the lock, so no other thread can find the connection while
    // it is being ended outside it.
    SocketInClient* c = 0;
    {
        SectionLocker l(m_cs, "SocketIn::DeleteStruct");
        SocketInClient** rec = (SocketInClient**)KMultiStruct::GetStruct(index);
        if (!rec)
            return;
        c = *rec;
        KMultiStruct::DeleteStruct(index);
    }
    DeleteConnection(c);
}

void SocketIn::CloseOwnSocket()
{
    SOCKET s = (SOCKET)InterlockedExchangePointer((PVOID volatile*)&m_socket, (PVOID)INVALID_SOCKET);
    if (s == INVALID_SOCKET)
        return;
    // Up to four attempts for the errors listed; any other error ends the loop at once.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (closesocket(s) == 0)
            break;
        int e = WSAGetLastError();
        if (e != WSAEINTR && e != WSAEWOULDBLOCK && e != WSAEINPROGRESS && e != WSAENOTSOCK &&
            e != WSAENETDOWN && e != WSANOTINITIALISED)
            break;
    }
}

// Returns 0 when connected, -1 when the arguments, the socket, the host or the connect failed, and
// 1 when no connection object or record could be made.
int SocketIn::CreateClient(const char* host, unsigned short port)
{
    if (!port || !host || !*host)
        return -1;
    if (m_socket != INVALID_SOCKET)
        CloseAll();
    WSASetLastError(0);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        PostError(SOCKETIN_ERR_SOCKET, WSAGetLastError());
        return -1;
    }
    m_socket = s;

    char name[240];
    strncpy(name, host, 239);
    name[239] = 0;
    TrimHost(name);
    // Cuts the name at the first blank inside it, so "host 17240" looks up "host".
    char* blank = strchr(name, ' ');
    if (blank)
        *blank = 0;
    // Only the first IPv4 address is tried. It is copied out because the result lies in storage
    // owned by Winsock.
    hostent* he = gethostbyname(name);
    if (!he || he->h_addrtype != AF_INET || !he->h_addr_list || !he->h_addr_list[0])
        return -1;
    in_addr first;
    memcpy(&first, he->h_addr_list[0], sizeof(first));
    char dotted[32];
    strncpy(dotted, inet_ntoa(first), sizeof(dotted) - 1);
    dotted[sizeof(dotted) - 1] = 0;

    sockaddr_in peer;
    memset(&peer, 0, sizeof(peer));
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = inet_addr(dotted);
    peer.sin_port = htons(port);
    SetNoDelay(s);
    if (connect(s, (const sockaddr*)&peer, sizeof(peer)) != 0) {
        CloseOwnSocket();
        return -1;
    }
    m_port = port;

    SocketInClient* c = NewConnection();
    if (!c)
        return 1;
    // A client has one connection, so earlier ones are ended before the new record is added. The
    // new one is not in the list yet and is not touched.
    SocketIn::Free();
    {
        SectionLocker l(m_cs, "SocketIn::CreateClient");
        if (!KMultiStruct::AddStruct(&c)) {
            DEL_OBJ(c);
            return 1;
        }
        m_socket = INVALID_SOCKET;  // the connection owns it from here
        c->SetClient(s, peer, this);
        m_clientMode = 1;
    }
    return 0;
}

int SocketIn::BindListen()
{
    // The result names the step that failed: 2 for the socket, 3 for bind, 4 for listen.
    // StartServer adds 5 for the thread.
    if (m_socket != INVALID_SOCKET)
        CloseOwnSocket();
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return 2;
    // A port already taken is refused rather than shared with another listener.
    BOOL exclusive = TRUE;
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, (const char*)&exclusive, sizeof(exclusive));
    sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = m_bindAddress;
    a.sin_port = htons(m_port);
    if (bind(s, (const sockaddr*)&a, sizeof(a)) != 0) {
        closesocket(s);
        return 3;
    }
    if (listen(s, m_backlog) != 0) {
        closesocket(s);
        return 4;
    }
    int len = sizeof(a);
    // With m_port 0 the system chooses a port, and the number actually used is stored here.
    if (getsockname(s, (sockaddr*)&a, &len) == 0)
        m_port = ntohs(a.sin_port);
    // Stored only once the socket is listening, so other methods never see a half-prepared one.
    m_socket = s;
    return 0;
}

int SocketIn::Listen()
{
    int r = BindListen();
    if (r != 0)
        return r;
    // Does not return until the accept loop has ended.
    OpenAccept(m_socket);
    return 0;
}

// Binds on the calling thread, so 0 means that the port is already open when this returns.
int SocketIn::StartServer()
{
    CloseAll();
    int r = BindListen();
    if (r != 0)
        return r;
    m_clientMode = 0;
    SetBuffers(m_socket);
    if (!m_thread.Run(this, 5, "SocketIn accept")) {
        CloseOwnSocket();
        return 5;
    }
    return 0;
}

int SocketIn::RunServerThread()
{
    CloseAll();
    // 1 means only that the thread was started; whether the port could be opened is known later.
    // StartServer, in contrast, returns 0 for success.
    return m_thread.Run(this, 1, "SocketIn accept") ? 1 : 0;
}

int SocketIn::OpenAccept(SOCKET listening)
{
    m_clientMode = 0;
    m_socket = listening;
    SetBuffers(listening);
    AcceptLoop();
    return 1;
}

void SocketIn::AcceptLoop()
{
    for (;;) {
        // Read once per round, so the test, select and accept all work on the same handle even if
        // CloseAll clears m_socket meanwhile.
        SOCKET ls = m_socket;
        if (m_thread.IsEnding() || ls == INVALID_SOCKET)
            break;
        // Waiting in short steps: closing the socket does not always wake a blocked accept.
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(ls, &ready);
        // 50000 microseconds, so an end request is noticed within about 50 ms.
        timeval step = {0, 50000};
        int r = select(0, &ready, 0, 0, &step);
        if (r == 0)
            continue;
        // An error here includes the socket being closed during the wait; the loop then ends.
        if (r < 0)
            break;
        sockaddr_in peer;
        int len = sizeof(peer);
        memset(&peer, 0, sizeof(peer));
        SOCKET s = accept(ls, (sockaddr*)&peer, &len);
        if (s == INVALID_SOCKET)
            break;
        // Finished connections go before the new one is attached.
        SocketInClient* done[16];
        unsigned long nDone = 0;
        m_cs.lock("SocketIn::OpenAccept");
        // Runs backwards because removing a record moves the later ones down. At most 16 are taken
        // per accepted connection, and the rest wait for the next one.
        for (unsigned long i = m_Count; i-- > 0 && nDone < 16;) {
            SocketInClient** rec = (SocketInClient**)KMultiStruct::GetStruct(i);
            if (rec && *rec && !(*rec)->IsActive()) {
                done[nDone++] = *rec;
                KMultiStruct::DeleteStruct(i);
            }
        }
        SocketInClient* c = NewConnection();
        if (!c || !KMultiStruct::AddStruct(&c)) {
            if (c)
                DEL_OBJ(c);
            // No connection took the socket over, so it is closed here.
            closesocket(s);
        } else {
            // The handler runs before the new connection's reader starts, so OnAccept comes before
            // any data from that peer. m_cs stays held until SetClient is done, so CloseAll cannot
            // meet a listed connection without its socket.
            OnAccept(peer);
            c->SetClient(s, peer, this);
        }
        m_cs.unLock();
        // Deleted only after the lock is released, because deleting may wait for threads.
        for (unsigned long i = 0; i < nDone; ++i)
            DeleteConnection(done[i]);
    }
    CloseOwnSocket();
}

int SocketIn::CloseAll()
{
    // First stop new connections, then close every socket so that all readers begin to end
    // together, and only then wait for each in Free.
    CloseOwnSocket();
    {
        SectionLocker l(m_cs, "SocketIn::CloseAll");
        for (unsigned long i = 0; i < m_Count; ++i) {
            SocketInClient** rec = (SocketInClient**)KMultiStruct::GetStruct(i);
            if (rec && *rec)
                (*rec)->CloseSocket(0);
        }
    }
    // A handler on the accept thread may call this, and that thread cannot wait for itself.
    if (GetCurrentThreadId() != m_thread.GetId())
        m_thread.End(kThreadEnd);
    SocketIn::Free();
    m_clientMode = 0;
    return 1;
}
