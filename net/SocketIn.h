// TCP connection set of every network plug-in. A SocketIn holds connections (SocketInClient):
// one outgoing connection in client mode, or the connections accepted on a listening socket in
// server mode. Each connection has a reader thread, on which received bytes are cut into
// protocol units (text commands ending in ";" or NUL, and binary "data <n> " blocks) and
// handed to the set's virtual handlers, and a sender thread that drains its send queue.
//
// Handlers run on the connection's reader thread (InCommandString, InBinData, OnProgress,
// OnClose) or sender thread (OnError, OnQueueFull) and must take their own locks; they never
// touch a window other than by posting to it. A text command is handed over in the receive
// buffer itself (its terminator turned into its NUL). A "data <n> " block is handed to
// InBinData once, as its n bytes (the type byte first) without the header, which the framing
// has read: a copy followed by 120 zero bytes. Neither may be kept after the handler returns. A derived set calls CloseAll in its own
// destructor, so that no reader calls into it while it is being destroyed.
//
// A broken stream (a block length that is negative, not decimal or larger than
// SOCKETIN_MAX_UNIT, or a text command longer than that) closes the connection: the stream
// never resumes in the middle of a unit. A failed send closes it as well, so the loss is
// reported through OnClose after OnError.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include "KMultiStruct.h"
#include "KThread.h"

class SocketIn;
class SocketInClient;

// Posted to the error window of a set (SocketIn::SetErrorWindow) instead of showing a message
// box on a connection thread: wParam one of SOCKETIN_ERR_*, lParam the code. The window's own
// thread shows it with SocketIn::ShowErrorBox.
#define WM_SOCKETIN_ERROR (WM_APP + 0x161)
enum {
    SOCKETIN_ERR_SOCKET = 1,    // "code erro %d(%Xh)" / "Error Socket"
    SOCKETIN_ERR_OPENPORT = 2,  // "code %d" / "Error Open Port"
};

// Why a connection's reader ended; readable after OnClose.
enum {
    SOCKETIN_END_NONE = 0,
    SOCKETIN_END_PEER = 1,        // the peer closed or the socket failed
    SOCKETIN_END_LOCAL = 2,       // closed on this side
    SOCKETIN_END_PROTOCOL = 3,    // a malformed, negative or oversize unit
    SOCKETIN_END_SENDFAILED = 4,  // a queued block could not be sent
    SOCKETIN_END_NOMEMORY = 5,    // received bytes could not be kept
};

// FromThreadInData answers this instead of a pending block size when the stream is broken;
// the reader then closes the connection.
#define SOCKETIN_PROTOCOL_ERROR (-1L)

// Largest unit a connection collects: a block (header included) or a text command.
#define SOCKETIN_MAX_UNIT 10000000UL

// Listen backlogs: the system's maximum, and the small one of the tile and reference data sets.
#define SOCKETIN_BACKLOG_MAX SOMAXCONN
#define SOCKETIN_BACKLOG_SMALL 5

#pragma pack(push, 4)
struct BuffSendItem {
    unsigned char* data;
    unsigned long length;
};

// Start record of a connection thread: kind 1 reader, 2 a derived client's own thread,
// 3 sender, 4 receive-state reset.
struct ThreadParam {
    long kind;
    void* block;   // freed with the record when set
    long spare;
};
#pragma pack(pop)
#ifndef _WIN64
static_assert(sizeof(BuffSendItem) == 8, "queue record is 8 bytes");
static_assert(sizeof(ThreadParam) == 12, "thread start record is 12 bytes");
#endif

// Send queue of one connection. Queued blocks are owned by the queue until GetCMD hands them
// out; the taker then frees them with FreeCMD.
class BuffSend : public KMultiStruct {
public:
    BuffSend();
    ~BuffSend();

    void Free() override;

    // 1 when a copy of the block was queued; 0 when no memory or the stop flag is set.
    int AddCMD(const void* data, unsigned long length);
    // The first block and its length, taken out of the queue; null when empty.
    unsigned char* GetCMD(unsigned long* length);
    // The taken block first with the blocks queued behind it that fit within limit bytes in
    // all, taken out as one block (the first alone when none fits or there is no memory).
    unsigned char* JoinFollowing(unsigned char* first, unsigned long* length, unsigned long limit);
    static void FreeCMD(unsigned char* block);
    unsigned long GetCount();
    int IsStop();
    // Sets the stop flag to value only when the queue is empty (answer 0); else answers the count.
    unsigned long SetStopIfEmpty(unsigned char value);
    // Releases every queued block.
    void DropAll();
    // Waits up to ms for a block to be queued (or for Wake); true when one may be there.
    bool WaitReady(DWORD ms);
    void Wake();

private:
    void DropAllLocked();
    // Room for one more record: the taken records at the front go first, then the buffer
    // doubles, so a long burst of small sends queues in linear time.
    void MakeRoomLocked();
    SectionCritical m_cs;
    unsigned char m_stop;
    unsigned long m_head;  // records before it were taken; the queue is [m_head, m_Count)
    // Set when a block is queued (or by Wake), taken by WaitReady; its condition sleeps on m_cs
    // (under Wine a condition variable, unlike an event, costs no call to its server).
    bool m_ready;
    CONDITION_VARIABLE m_readyCond;
};

class SocketInClient : public KSThread {
public:
    SocketInClient();
    ~SocketInClient();
    SocketInClient(const SocketInClient&) = delete;
    SocketInClient& operator=(const SocketInClient&) = delete;

    unsigned long Thread(long kind) override;

    // 1 when the reader was started.
    int SetClient(SOCKET socket, const sockaddr_in& peer, SocketIn* owner);
    // 1 when a copy of the block is queued and a sender runs; 0 when the socket is closed or
    // the block cannot be queued.
    int SendCmd(const void* data, unsigned long length);
    int SendCmd(const char* text);
    void CloseSocket(int endThreads);
    void EndThreads();
    // Waits, without a limit, until none of the connection's threads runs: a connection is
    // never freed while one of them can still touch it.
    void JoinThreads();
    void InitParam();
    int IsActive();
    // 1 on this connection's own reader thread (inside one of its handlers).
    int IsReaderThread() { return m_reader.GetId() == GetCurrentThreadId() && m_readerState != -2; }

    SOCKET GetSocket() const { return m_socket; }
    int IsOpen() const { return m_socket != INVALID_SOCKET; }
    // 1 when nothing is queued and no block is on its way out.
    int IsSendIdle() { return !m_sending && m_send.GetCount() == 0; }
    long GetSerial() const { return m_serial; }
    long GetReaderState() const { return m_readerState; }
    // Bytes taken from the socket since SetClient.
    unsigned long GetReceivedBytes() const { return m_receivedBytes; }
    const sockaddr_in& GetPeer() const { return m_peer; }
    SocketIn* GetOwner() const { return m_owner; }
    BuffSend* GetQueue() { return &m_send; }
    int GetEndReason() const { return m_endReason; }
    long IsLogged() const { return m_logged; }
    void SetLogged(long v) { m_logged = v; }
    // Marks the stream as broken: the reader closes the connection after the current call.
    void SetProtocolError() { m_protocolError = 1; }
    int HasProtocolError() const { return m_protocolError; }

    // Connection time (SYSTEMTIME) and tick count; the rest is the derived client's.
    unsigned char m_area[80];
    long m_logged;
    char m_text[256];
    // Server information from the server's information block (type 1).
    unsigned char m_infoByte;
    unsigned long m_info[4];
    // Framing state between two receives, kept by SocketIn::FromThreadInData: the header length
    // of the block being collected, and how much of a waiting text holds no terminator.
    unsigned long m_pendingHeader;
    unsigned long m_textScanned;
    // The reader's copy of a whole block's payload for InBinData, room for at least size bytes
    // (null without memory); its memory serves the next blocks too, unless it grew past a few
    // megabytes (ReleasePayload gives that back).
    char* PayloadBuffer(unsigned long size);
    void ReleasePayload(bool always);

protected:
    void ReaderThread();
    void SenderThread();
    void ResetReceiveState();
    int GrowCommandBuffer(unsigned long need);
    void FailConnection(int reason);

    long m_serial;
    volatile long m_readerState;  // -1 constructed, 0 starting, 1 in receive, 2 after it, -2 ended
    volatile SOCKET m_socket;
    volatile unsigned char m_senderRunning;
    KThread m_reader;
    KThread m_spare;
    KThread m_sender;
    volatile long m_inCallback;
    sockaddr_in m_peer;
    SocketIn* m_owner;
    unsigned char m_recvState;
    BuffSend m_send;
    SectionCritical m_lock;
    unsigned long m_cmdCapacity;
    unsigned long m_cmdLength;
    long m_pending;

    char* m_cmdBuf;
    volatile int m_endReason;
    volatile int m_protocolError;
    volatile long m_sending;
    volatile unsigned long m_receivedBytes;
    char* m_payload;                  // PayloadBuffer's memory
    unsigned long m_payloadCapacity;
};

class SocketIn : public KSThread, public KMultiStruct {
public:
    explicit SocketIn(unsigned long recordSize = sizeof(void*));
    virtual ~SocketIn();
    SocketIn(const SocketIn&) = delete;
    SocketIn& operator=(const SocketIn&) = delete;

    // Virtual operations in slot order.
    // Kind 1: Listen, a failure posted to the error window; kind 5: accept on the socket that
    // StartServer bound.
    unsigned long Thread(long kind) override;
    virtual void OnError(SocketInClient* connection, int error);
    // Framing of the received bytes; answers the new pending block size, or
    // SOCKETIN_PROTOCOL_ERROR when the stream is broken.
    virtual long FromThreadInData(SocketInClient* connection, char* buffer, unsigned long* length,
                                  long pending);
    virtual void OnClose(SocketInClient* connection);
    virtual void OnQueueFull(SocketInClient* connection, BuffSend* queue);
    virtual void OnAccept(sockaddr_in peer);
    // A whole block: its n bytes (type byte first), n = length.
    virtual void InBinData(SocketInClient* connection, char* block, unsigned long length);
    virtual void InCommandString(SocketInClient* connection, char* unit, unsigned long length);
    virtual void OnProgress(unsigned long blockSize, unsigned long received, char* buffer);

    void Free() override;
    void DeleteStruct(unsigned long index) override;
    using KMultiStruct::DeleteStruct;

    // 0 connected, -1 failed, 1 connected but the connection object could not be made.
    int CreateClient(const char* host, unsigned short port);
    // 0 after listening ended, 2 no socket, 3 bind failed, 4 listen failed.
    int Listen();
    // Accept loop on the calling thread until the set's thread is asked to end or accepting fails.
    int OpenAccept(SOCKET listening);
    int CloseAll();
    // The platform's sockets were started (every SocketIn starts them for its own life; no other
    // module starts them).
    bool IsNetStarted() const { return m_wsaStarted; }

    // Server mode on the set's own thread: binds and listens on the calling thread (so the
    // result and the port are known at once, port 0 choosing a free one), then accepts on
    // the set's thread. 0, 2, 3 or 4 as Listen; 5 when the thread cannot start.
    int StartServer();
    // Server mode as the set's own thread does it: Listen on that thread; a failure is posted
    // to the error window. 1 when the thread was started.
    int RunServerThread();
    // Address the listening socket binds to (dotted text); any local address when not set.
    void SetBindAddress(const char* address);
    void SetPort(unsigned short port) { m_port = port; }
    // Backlog of the listening socket: SOCKETIN_BACKLOG_MAX (the system's maximum, the online
    // link's) unless set; the tile, base point and route sets listen with SOCKETIN_BACKLOG_SMALL.
    // A value below 1 keeps the current one.
    void SetListenBacklog(int backlog)
    {
        if (backlog > 0)
            m_backlog = backlog;
    }
    int GetListenBacklog() const { return m_backlog; }
    unsigned short GetPort() const { return m_port; }
    void SetErrorWindow(HWND window, UINT message = WM_SOCKETIN_ERROR);
    // Shows a posted WM_SOCKETIN_ERROR on the calling (user-interface) thread.
    static void ShowErrorBox(HWND owner, WPARAM kind, LPARAM code);

    unsigned char IsClientMode() const { return m_clientMode; }
    float GetProgress() const { return m_progress; }
    // The connection table: hold the lock while using a connection taken from it.
    void LockClients() { m_cs.lock("SocketIn::LockClients"); }
    void UnlockClients() { m_cs.unLock(); }
    SocketInClient* GetClient(unsigned long index);
    unsigned long GetClientCount();

protected:
    int BindListen();
    void AcceptLoop();
    void PostError(int kind, int code);
    void CloseOwnSocket();
    SocketInClient* NewConnection();
    void DeleteConnection(SocketInClient* connection);

    unsigned char m_clientMode;
    KThread m_thread;
    volatile SOCKET m_socket;
    SectionCritical m_cs;
    volatile float m_progress;
    unsigned short m_port;
    int m_backlog;

    unsigned long m_bindAddress;  // network order; INADDR_ANY when not set
    HWND m_errWnd;
    UINT m_errMsg;
    bool m_wsaStarted;
    // Connections let go by a handler on their own reader thread: deleted later, from
    // another thread, once their reader has returned.
    enum { RETIRED_MAX = 8 };
    SocketInClient* m_retired[RETIRED_MAX];
    void DeleteRetired();
};
