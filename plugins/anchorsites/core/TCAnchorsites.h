// The base point plug-in's own link to the data server (client kind 5): it downloads the whole
// list into the store ("get_PntsBase;", answered by block 20), sends a new or changed base point
// (block 21) and takes the id the server gives it (block 22, then "ok"), and deletes one
// ("del_pnb <id>;", "ok" or "err"). Its login is the session's; a send that finds no link
// connects first, a refused one reconnects once (the session's rule for this kind).
//
// Threads: Start returns at once, its work (connect, log in, ask for the list) runs on a worker
// of its own; the answers are handled on the connection's reader thread, which refills the
// store and calls the list callback; AddObject and Delete run on the caller's thread and wait
// for their answer, one operation at a time.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <functional>
#include <string>

#include "StBPoints.h"
#include "TCPSession.h"

#define BP_ADD_TIMEOUT 10000
#define BP_DELETE_TIMEOUT 15000
#define BP_DEFAULT_PORT 17240

class TCAnchorsites : public TCPSession {
public:
    TCAnchorsites();
    ~TCAnchorsites() override;

    StBPoints& Store() { return m_store; }

    // Keeps the settings that are given (the session's SetTarget: null texts and port 0 keep the
    // old ones), closes the link and starts the session's connect thread, which runs Reload.
    // WaitStarted is the session's.
    void Start(const char* address, unsigned short port, const char* user, const char* password);
    // Connects to the kept address and logs in; 1, or 0 when no connection could be made.
    int Connect();
    // Empties the store, connects and asks for the whole list (the answer comes later).
    int Reload();
    int ConnectNow() override { return Reload(); }
    // Sends the record (id 0 for a new one) and waits for the server's id and "ok". On success
    // the id is written into the record, the record stored, and 1 answered; else 0 and the
    // store is unchanged. An answer out of step (the word before the id, or none in time)
    // closes the link, so that its late part cannot answer the next request.
    int AddObject(BasePointRecord* record);
    // Deletes the base point on the server; 1 after "ok" (and the store drops it), 0 after
    // "err", a timeout or a lost link (the store is unchanged).
    int Delete(int id);
    // Called on the reader thread after a complete list has been stored.
    void SetListCallback(std::function<void()> callback);
    // The longest waits of AddObject and Delete (tests shorten them).
    void SetTimeouts(DWORD add, DWORD del)
    {
        m_addTimeout = add;
        m_deleteTimeout = del;
    }
    // Lists stored so far (each complete block 20 counts one).
    long ListsReceived() const { return m_lists; }

    void OnClose(SocketInClient* connection) override;

protected:
    void OnReply(SocketInClient* connection, int code, const char* rest, char* unit,
                 unsigned long length) override;
    void OnBlock(SocketInClient* connection, unsigned char type, const unsigned char* payload,
                 unsigned long length) override;

private:
    enum { CODE_OK = 2, CODE_ERR = 3 };
    int Send(const void* bytes, unsigned long length);
    int SendText(const char* text) { return Send(text, (unsigned long)strlen(text)); }
    long LinkSerial();
    // Waits until done() holds, the link of the operation closes or timeout ms pass.
    bool WaitFor(DWORD timeout, bool (*done)(TCAnchorsites*));

    StBPoints m_store;
    std::function<void()> m_listCallback;
    SectionCritical m_callbackLock;
    SectionCritical m_opLock;        // one add or delete at a time
    HANDLE m_changed;                // set when the reply state, the id or the link changes
    volatile LONG m_awaitedId;       // -1 while waiting
    volatile LONG m_replyState;      // -1 while waiting, 1 "ok", 0 "err"
    volatile LONG m_opSerial;        // the connection the operation went out on
    volatile LONG m_opLost;
    volatile LONG m_lists;
    DWORD m_addTimeout, m_deleteTimeout;
};
