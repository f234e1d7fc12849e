// The server connection dialog "База" (template 267): server address with the history of the
// last ten servers, port, user name and password. OK tries the login on a worker thread; the
// dialog stays usable meanwhile ("Отмена" stops the attempt and leaves the dialog open) and
// ends with the attempt's code, which the main frame turns into its message or takes over.
#pragma once

#include <windows.h>

#include "kdialog.h"
#include "plugin.h"
#include "serverdlgres.h"

// Outcomes of the login test. Only LOGINTEST_ACCEPTED means the server took the login.
enum {
    LOGINTEST_ACCEPTED = 0,   // the server's welcome
    LOGINTEST_NOTHREAD = 1,   // the worker thread did not start
    LOGINTEST_NOHOST = 2,     // the host name did not resolve
    LOGINTEST_NOSOCKET = 3,   // no socket could be made
    LOGINTEST_NOCONNECT = 4,  // nobody accepted the connection
    LOGINTEST_NOSEND = 5,     // the login could not be sent
    LOGINTEST_REFUSED = 6,    // the server refused the user name or password
    LOGINTEST_CLOSED = 7,     // the server closed the connection without an answer
    LOGINTEST_NOANSWER = 8,   // no answer within the wait
    LOGINTEST_UNSAFE = 9,     // a blank, ";" or control character in the user name or password
    LOGINTEST_CANCELLED = 10, // the user stopped it
};

// How long the test waits for the server's answer after the login went out.
#define LOGINTEST_ANSWER_MS 10000

// The text the user is shown for a test's outcome (empty for LOGINTEST_ACCEPTED).
const char* LoginTestText(int code);

// The login test itself, on the calling thread: connect to the record's address (trimmed and cut
// at the first blank, the last of the host's addresses) and port, log in as the record's user and
// wait for the server's welcome or refusal. cancel (may be null) is an event that stops the wait.
int RunLoginTest(const PluginServerParam& server, HANDLE cancel, DWORD answerMs = LOGINTEST_ANSWER_MS);

// Puts address, port, user and password at the top of the history: an address already there
// moves up with its new values, the others keep their order, an eleventh drops the oldest.
void PushServerHistory(PluginServerParam* server);

// Posted to the dialog when its test ended: wParam = the code, lParam = the attempt's number.
#define XM_LOGINTESTDONE (WM_APP + 0x125)

class DlgOptiBase : public KDialog {
public:
    DlgOptiBase();
    ~DlgOptiBase() override;
    // The record to edit and the title (null keeps the template's caption).
    void Set(PluginServerParam* server, const char* title);
    using KDialog::DoModal;

    int m_nResult;          // the test's code after OK
    DWORD m_nAnswerMs;      // the test's wait for an answer
    bool IsTesting() const { return m_pTest != nullptr; }

protected:
    void OnInit() override;
    void OnOk() override;
    void OnCancel() override;
    void OnDestroy() override;
    void OnCommand(unsigned short id, unsigned short code, HWND control) override;
    LRESULT DlgCallBack(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Fill();
    void StopTest(const char* state);
    void EnableInput(bool on);

    PluginServerParam* m_pServer;
    PluginServerParam m_Copy;   // what the running test tries; goes to m_pServer after it
    char m_szTitle[256];
    struct Attempt* m_pTest;
    long m_nAttempt;
};
