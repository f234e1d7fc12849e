/*
 * Carries requests to the base point server over one session and brings the store in line with its
 * answers. AddObject and Delete send a request and wait, one at a time under m_opLock, while
 * OnReply, OnBlock and OnClose note what arrives in shared fields and set m_changed to wake the
 * waiter. An added or deleted base point reaches the store only once the server has confirmed it.
 * A full list replaces the store whenever it arrives and then runs the list callback.
 */
#include "TCAnchorsites.h"

#include <stdio.h>
#include <string.h>

#include "BPWire.h"

TCAnchorsites::TCAnchorsites()
    : TCPSession(SessionPreset(SESSION_KIND_BASEPOINTS)),
      m_changed(CreateEventA(0, FALSE, FALSE, 0)),
      m_awaitedId(-1),
      m_replyState(-1),
      m_opSerial(0),
      m_opLost(0),
      m_lists(0),
      m_addTimeout(BP_ADD_TIMEOUT),
      m_deleteTimeout(BP_DELETE_TIMEOUT)
{
    // OnReply turns these codes into m_replyState: 1 for ok, 0 for err, and -1 while no word has
    // come.
    AddReply("ok", CODE_OK);
    AddReply("err", CODE_ERR);
    SetTarget(0, BP_DEFAULT_PORT, 0, 0);
    UseOwnLoginVersion();
}

TCAnchorsites::~TCAnchorsites()
{
    // The link must end before the event handle is closed, since OnClose still sets the event.
    StopConnect();
    Close();
    CloseHandle(m_changed);
}

void TCAnchorsites::Start(const char* address, unsigned short port, const char* user, const char* password)
{
    StopConnect(10000);
    Close();
    TCPSession::Start(address, port, user, password);
}

int TCAnchorsites::Connect()
{
    int login;
    return ConnectTarget(&login) ? 1 : 0;
}

int TCAnchorsites::Reload()
{
    // Emptied before connecting, so a failed connect leaves no base points. The result tells only
    // of the request; the list comes later through OnBlock.
    m_store.Clear();
    if (!Connect())
        return 0;
    return SendText("get_PntsBase;");
}

int TCAnchorsites::Send(const void* bytes, unsigned long length)
{
    if (!IsLinkAlive() && !Connect())
        return 0;
    return SendMas(bytes, length);
}

long TCAnchorsites::LinkSerial()
{
    LockClients();
    SocketInClient* c = GetClient(0);
    long serial = c ? c->GetSerial() : 0;
    UnlockClients();
    return serial;
}

bool TCAnchorsites::WaitFor(DWORD timeout, bool (*done)(TCAnchorsites*))
{
    DWORD start = GetTickCount();
    for (;;) {
        // Tested before the link, so an answer that came just ahead of a close still counts. The
        // event may be left over from earlier, so waking alone proves nothing.
        if (done(this))
            return true;
        if (m_opLost || !IsLinkAlive())
            return false;
        // Unsigned subtraction stays right when the tick count wraps.
        DWORD spent = GetTickCount() - start;
        if (spent >= timeout)
            return false;
        DWORD left = timeout - spent;
        // Short waits let a dead link show even without an event. A timeout of 250 ms is waited
        // out in steps of about 100, 100 and 50.
        WaitForSingleObject(m_changed, left < 100 ? left : 100);
    }
}

int TCAnchorsites::AddObject(BasePointRecord* record)
{
    if (!record || StBPoints::Check(*record) != BPCHECK_OK)
        return 0;
    std::string wire = WriteBasePoint(*record);
    MakeMasCmd block;
    if (FrameBlock(21, wire.data(), (unsigned long)wire.size(), &block))
        return 0;
    SectionLocker l(m_opLock, "TCAnchorsites::AddObject");
    // Reset before sending, because the answer can arrive before Send returns.
    InterlockedExchange(&m_awaitedId, -1);
    InterlockedExchange(&m_replyState, -1);
    InterlockedExchange(&m_opSerial, 0);  // a late close of an earlier link is not ours
    InterlockedExchange(&m_opLost, 0);
    if (!Send(block.GetData(), block.GetLength()))
        return 0;
    // Read after sending, because Send may have opened a new link.
    InterlockedExchange(&m_opSerial, LinkSerial());
    // The id comes first, then "ok": a word before the id ends the wait without one.
    bool answered = WaitFor(m_addTimeout, [](TCAnchorsites* c) { return c->m_replyState != -1; });
    LONG id = m_awaitedId;
    if (!answered || (m_replyState == 1 && id == -1)) {
        // Out of step (no answer yet, or the word before the id): what comes late must not
        // answer the next request, so the next one goes on a fresh link.
        Close();
        return 0;
    }
    // An err or an id of 0 stores nothing, but the link is kept.
    if (m_replyState != 1 || id == 0)
        return 0;
    record->id = id;
    return m_store.AddOrReplace(*record) ? 1 : 0;
}

int TCAnchorsites::Delete(int id)
{
    char text[40];
    snprintf(text, sizeof text, "del_pnb %d;", id);
    SectionLocker l(m_opLock, "TCAnchorsites::Delete");
    InterlockedExchange(&m_replyState, -1);
    InterlockedExchange(&m_opSerial, 0);  // a late close of an earlier link is not ours
    InterlockedExchange(&m_opLost, 0);
    if (!SendText(text))
        return 0;
    InterlockedExchange(&m_opSerial, LinkSerial());
    bool answered = WaitFor(m_deleteTimeout, [](TCAnchorsites* c) { return c->m_replyState != -1; });
    if (!answered) {
        Close();  // a late answer must not answer the next request
        return 0;
    }
    if (m_replyState != 1)
        return 0;
    // Without an ok the stored record stays, so the list keeps showing what the server may still
    // hold.
    m_store.Remove(id);
    return 1;
}

void TCAnchorsites::SetListCallback(std::function<void()> callback)
{
    SectionLocker l(m_callbackLock, "TCAnchorsites::SetListCallback");
    m_listCallback = callback;
}

void TCAnchorsites::OnReply(SocketInClient* connection, int code, const char* rest, char* unit, unsigned long length)
{
    if (code == CODE_OK || code == CODE_ERR) {
        InterlockedExchange(&m_replyState, code == CODE_OK ? 1 : 0);
        SetEvent(m_changed);
        return;
    }
    TCPSession::OnReply(connection, code, rest, unit, length);
}

void TCAnchorsites::OnBlock(SocketInClient* connection, unsigned char type, const unsigned char* payload,
                            unsigned long length)
{
    (void)connection;
    if (type == 20) {
        // Queries go on with the old list until the commit.
        m_store.BeginBatch();
        ReadBasePointList(payload, length, [this](const BasePointRecord& r) { m_store.AddToBatch(r); });
        m_store.CommitBatch();
        InterlockedIncrement(&m_lists);
        std::function<void()> callback;
        {
            // The callback is copied under the lock and called outside it, so a slow one does not
            // hold up SetListCallback.
            SectionLocker l(m_callbackLock, "TCAnchorsites::OnBlock");
            callback = m_listCallback;
        }
        if (callback)
            callback();
    } else if (type == 22 && length >= 4) {
        LONG id;
        memcpy(&id, payload, 4);
        // An id that comes after the word answers nothing any more.
        if (m_replyState == -1)
            InterlockedExchange(&m_awaitedId, id);
        SetEvent(m_changed);
    }
}

void TCAnchorsites::OnClose(SocketInClient* connection)
{
    // Only a close of the link that carried the request counts as losing it. The event is set for
    // other links too, and WaitFor simply looks again.
    if (connection && connection->GetSerial() == m_opSerial)
        InterlockedExchange(&m_opLost, 1);
    SetEvent(m_changed);
    TCPSession::OnClose(connection);
}
