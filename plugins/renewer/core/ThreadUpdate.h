// The HTTP road: one check pass on a thread of its own asks the two update hosts for a newer
// build of the main program, offers it (dialog 104), downloads the installer with its progress
// shown (dialog 105), and once the operator agrees starts it and tells the main window to quit.
//
// An installer is kept only when the download answered status 200 with its whole length and
// its bytes carry the digest of the check answer; anything else is deleted and not offered.
// Both dialogs, the download and the waits run on the check thread; the connection's reader
// thread only collects the response.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include "HTTPSocket.h"
#include "KThread.h"
#include "UpdateRules.h"
#include "kdialog.h"

// What the last pass ended with.
enum {
    UPDATE_PASS_NONE = 0,       // no pass ran
    UPDATE_PASS_RUNNING,
    UPDATE_PASS_NOHOST,         // no host answered (or every host's attempts are spent)
    UPDATE_PASS_NOANSWER,       // an empty or malformed answer
    UPDATE_PASS_CURRENT,        // nothing newer on either host
    UPDATE_PASS_DECLINED,       // "Нет" on the offer
    UPDATE_PASS_REFUSED,        // the download was not whole or not the announced bytes
    UPDATE_PASS_NOTSAVED,       // the installer could not be written
    UPDATE_PASS_NOTSTARTED,     // saved, and "Нет" on the start question
    UPDATE_PASS_STARTED,        // the installer runs and the main window was told to quit
    UPDATE_PASS_STOPPED,        // ended by a stop request
};

class DlgNewVersion : public KDialog {
public:
    DlgNewVersion();
    void Set(const char* version, const char* file, bool showButtons);
    bool Never() const { return m_never != 0; }

protected:
    void OnInit() override;
    void OnCommand(unsigned short id, unsigned short code, HWND control) override;
    int OnEraseBkGnd(HDC dc) override;
    LRESULT PreDlgCallBack(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    char m_version[256];
    char m_file[260];
    unsigned char m_percent;
    unsigned char m_showButtons;
    unsigned char m_never;
};

class ThreadUpdate : public KSThread {
public:
    ThreadUpdate();
    ~ThreadUpdate() override;

    // The dialogs' module, the settings (hosts, port), the settings file and the mode the
    // never-check choice writes.
    void Configure(HINSTANCE resources, const UpdateSettings& settings, const char* ini, volatile int* mode);
    void SetMainWindow(HWND main) { m_main = main; }
    // Where the installer is saved: "<common application data>\tolvaran\update" unless set.
    void SetDownloadFolder(const char* folder);
    // Starts a pass unless one runs: the first host again, the stop request cleared. 1 started.
    int StartPass();
    bool IsRunning();
    // Ends the pass (waiting up to timeout ms) and closes the connection.
    void Stop(DWORD timeout = 10000);
    int LastResult() const { return m_result; }
    const char* SavedPath() const { return m_saved; }
    int Attempts(int host) const { return host >= 0 && host < 2 ? m_hosts[host].attempts : 0; }
    HTTPSocket& Http() { return m_http; }

    unsigned long Thread(long parameter) override;

private:
    struct Host {
        char name[260];
        int attempts;
    };
    int Pass();
    bool Stopping();
    // Waits for the response: complete, connection gone, or timeout ms without progress (any
    // progress restarts the window when progressTo is given, which then gets it).
    void WaitResponse(HWND progressTo);
    int Offer(const CheckAnswer& answer);
    int Download(const CheckAnswer& answer, DlgNewVersion* dlg);
    bool Save(const char* body, unsigned long length, const CheckAnswer& answer);
    bool AskStart(DlgNewVersion* dlg);
    int StartInstaller(const CheckAnswer& answer);

    KThread m_thread;
    HTTPSocket m_http;
    Host m_hosts[2];
    int m_hostIndex;
    char m_fileName[260];
    unsigned short m_port;
    HINSTANCE m_resources;
    HWND m_main;
    char m_ini[MAX_PATH];
    volatile int* m_mode;
    char m_folder[MAX_PATH];
    char m_saved[MAX_PATH];
    volatile long m_stop;
    volatile int m_result;
};
