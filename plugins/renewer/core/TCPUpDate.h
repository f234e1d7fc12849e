// The data road: the update client logs in to the data server as an update client (kind 3),
// asks for the current release's file list (block 8), compares each file with the installed
// one, fetches the newer ones (block 9 each) and, once the whole set has arrived and checked,
// makes it "Sys\UpDate" and starts the update program with the main window's handle.
//
// A release carries "update.sha256" (the digest of every file, fetched like the others); a
// file is kept only when its name stays in the program folder, its size is the list's and its
// bytes have the manifest's digest. Files of a pass arrive in a fresh staging folder
// ("Sys\UpDate.part"); only a complete, checked set replaces "Sys\UpDate", and a pass that
// ends before leaves nothing behind.
//
// Threads: Start and Stop on the UI thread; the check job and the hand-over job each on a
// thread of their own; the list and the files on the connection's reader thread.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "KThread.h"
#include "TCPSession.h"
#include "UpdateRules.h"

#define UPDATE_STAGING "Sys\\UpDate.part"
#define UPDATE_FOLDER "Sys\\UpDate"

// What became of the last release list.
enum {
    UPDATE_SET_NONE = 0,
    UPDATE_SET_CURRENT,     // every file is as new as the server's: nothing fetched
    UPDATE_SET_WAITING,     // files asked for
    UPDATE_SET_READY,       // the set is "Sys\\UpDate"; the update program is being started
    UPDATE_SET_HANDED,      // the set is "Sys\UpDate" and the update program was started
    UPDATE_SET_REFUSED,     // a file failed its size, name or digest, or no manifest: nothing kept
};

// A file asked for: whether it arrived, its name as the server sent it, the list's size.
struct NeedFile {
    unsigned char received;
    char name[283];
    unsigned long size;
};

class NeedFiles {
public:
    void Add(const char* name, unsigned long size);
    void Clear();
    bool Empty();
    size_t Count();
    // The first waiting record of exactly the name (case counts); false when there is none.
    bool Find(const char* name, NeedFile* out);
    void MarkReceived(const char* name);
    bool AllReceived();
    std::vector<NeedFile> Copy();

private:
    SectionCritical m_lock;
    std::vector<NeedFile> m_files;
};

class TCPUpDate : public TCPSession {
public:
    TCPUpDate();
    ~TCPUpDate() override;

    // Keeps the mode; mode 2 stops and does nothing else. Else keeps the main window and each
    // given text (host up to 79 characters, user and password up to 19; a longer one is not
    // taken) and a non-zero port, and starts the check job again.
    void Start(const char* host, unsigned short port, const char* user, const char* password, HWND main, int mode);
    // Ends the check and hand-over jobs (up to 10,000 ms each) and closes the connection.
    void Stop();
    // The folder the files are compared with and installed into: the running program's
    // unless set (a trailing backslash optional).
    void SetProgramFolder(const char* folder);

    int Mode() const { return m_mode; }
    // The check job still runs (in mode 0 it ends after its one pass).
    bool IsChecking() { return m_check.m_hThread && m_check.IsRun() == STILL_ACTIVE; }
    bool IsRequestSent() const { return m_requestSent != 0; }
    long Passes() const { return m_passes; }
    int SetState() const { return m_setState; }
    long HandOvers() const { return m_handOvers; }
    NeedFiles& Needed() { return m_need; }

protected:
    void OnBlock(SocketInClient* connection, unsigned char type, const unsigned char* payload,
                 unsigned long length) override;
    void OnClose(SocketInClient* connection) override;

private:
    struct Job : KSThread {
        TCPUpDate* owner;
        int number;  // 2 the check job, 3 the hand-over job
        unsigned long Thread(long) override;
    };
    void CheckJob();
    void HandOverJob();
    bool CheckPass();
    void OnList(SocketInClient* connection, const unsigned char* payload, unsigned long length);
    void OnSetFileUpDate(SocketInClient* connection, const unsigned char* payload, unsigned long length);
    void FinishSet(SocketInClient* connection);
    void Refuse(SocketInClient* connection, const char* why);
    std::string Folder(const char* sub) const;
    bool Stopping();

    char m_hostName[80];
    unsigned short m_hostPort;
    char m_pass[20];
    char m_userName[20];
    KThread m_check;
    KThread m_handOver;
    Job m_checkJob;
    Job m_handOverJob;
    NeedFiles m_need;
    HWND m_main;
    volatile long m_requestSent;
    volatile int m_mode;
    char m_folder[MAX_PATH];
    SectionCritical m_textLock;   // host, port, user, password
    HANDLE m_stopEvent;
    volatile long m_passes;
    volatile int m_setState;
    volatile long m_handOvers;
};

