/*
 * Tries a login against a server and runs the dialog around that test. OnOk gathers the record and
 * the typed fields in m_Copy, then starts an Attempt whose thread calls RunLoginTest on a copy of
 * its own. The result comes back as a posted XM_LOGINTESTDONE, which DlgCallBack takes only from
 * the attempt still running. The caller's record then gets m_Copy, history included, whatever the
 * code; a stopped attempt does not write it. Dialog and thread share the Attempt through a
 * reference count, and its lock guards the window handle to notify.
 */
#include "serverdlg.h"

#include <winsock2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "TCPSession.h"
#include "shellhelp.h"
#include "ZorbHelpers.h"

namespace {

// A session that only logs in and tells how the server took it.
class LoginProbe : public TCPSession {
public:
    // -1 stands for "no outcome yet"; the LOGINTEST codes start at 0, so RunLoginTest can test for
    // >= 0.
    LoginProbe() : TCPSession(Preset()), m_outcome(-1) {}
    // Closing here, while the object is still a LoginProbe, lets a callback during the close reach
    // the overrides of this class.
    ~LoginProbe() override { Close(); }
    long Outcome() const { return m_outcome; }

protected:
    void OnLogin(SocketInClient*, int result) override
    {
        Settle(result == SESSION_LOGIN_ACCEPTED ? LOGINTEST_ACCEPTED : LOGINTEST_REFUSED);
    }
    void OnClose(SocketInClient* connection) override
    {
        Settle(LOGINTEST_CLOSED);
        TCPSession::OnClose(connection);
    }

private:
    static SessionSettings Preset()
    {
        // The main program's own login: the online kind's welcome and refusal, no keepalive.
        SessionSettings s = SessionPreset(SESSION_KIND_ONLINE);
        s.keepaliveSilence = 0;
        s.reconnectRule = SESSION_RECONNECT_NEVER;
        return s;
    }
    // The first outcome wins, as the swap happens only while m_outcome is still -1: a refusal (6)
    // followed by the close (7) stays 6. Being interlocked, this holds even between threads.
    void Settle(long code) { InterlockedCompareExchange(&m_outcome, code, -1); }
    volatile long m_outcome;
};

bool Cancelled(HANDLE cancel) { return cancel && WaitForSingleObject(cancel, 0) == WAIT_OBJECT_0; }

}  // namespace

const char* LoginTestText(int code)
{
    switch (code) {
    case LOGINTEST_ACCEPTED:
        return "";
    case LOGINTEST_NOTHREAD:
        return "Проверка соединения не запущена!\nПовторите попытку.";
    case LOGINTEST_NOHOST:
        return "Сервер не найден!\nПроверьте правильность ввода адреса сервера.";
    case LOGINTEST_NOSOCKET:
        return "Невозможно создать соединение!\nСетевые функции системы недоступны.";
    case LOGINTEST_NOCONNECT:
        return "Невозможно соединиться с сервером!\nПроверьте правильность ввода адреса и порта сервера.";
    case LOGINTEST_NOSEND:
        return "Не удалось отправить запрос входа!\nСоединение с сервером прервано.";
    case LOGINTEST_REFUSED:
        return "Неверное имя пользователя или пароль!\nПроверьте правильность ввода имени и пароля.";
    case LOGINTEST_CLOSED:
        return "Сервер закрыл соединение без ответа!\nПопробуйте соединиться позже.";
    case LOGINTEST_NOANSWER:
        return "Сервер не ответил на запрос входа!\nПопробуйте соединиться позже.";
    case LOGINTEST_UNSAFE:
        return TCPSession::UnsafeLoginText();
    case LOGINTEST_CANCELLED:
        return "Проверка соединения прервана.";
    }
    return "Ошибка соединения с сервером!";
}

// The order of the steps decides the code. Name, socket, port and login text are checked before
// Connect, so a record that fails there never reaches the server. gethostbyname cannot be
// interrupted, so cancel is looked at once it has returned.
int RunLoginTest(const PluginServerParam& server, HANDLE cancel, DWORD answerMs)
{
    LoginProbe probe;  // also starts the platform's sockets for this thread's calls
    char host[sizeof server.adr];
    CopyText(host, sizeof host, server.adr);
    TrimSpaces(host);
    // Cut after the trimming, so that a leading blank does not empty the name: " host1 spare"
    // becomes "host1".
    char* blank = strpbrk(host, " \t");
    if (blank)
        *blank = 0;
    if (!host[0])
        return LOGINTEST_NOHOST;
    hostent* he = gethostbyname(host);
    if (!he || he->h_addrtype != AF_INET || he->h_length != 4 || !he->h_addr_list || !he->h_addr_list[0])
        return LOGINTEST_NOHOST;
    // The last of the host's addresses, as the connection has always been tested.
    int last = 0;
    while (he->h_addr_list[last + 1])
        ++last;
    in_addr addr;
    memcpy(&addr, he->h_addr_list[last], sizeof addr);
    char dotted[32];
    CopyText(dotted, sizeof dotted, inet_ntoa(addr));
    if (Cancelled(cancel))
        return LOGINTEST_CANCELLED;

    // Never connected: it only tells "this machine gives no socket" from "the server cannot be
    // reached", which Connect's result is not asked for.
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return LOGINTEST_NOSOCKET;
    closesocket(s);
    // Checked before the cast below, where 65537 would become port 1.
    if (server.port < 1 || server.port > 65535)
        return LOGINTEST_NOCONNECT;
    if (!TCPSession::IsSafeLoginText(server.user) || !TCPSession::IsSafeLoginText(server.pass))
        return LOGINTEST_UNSAFE;
    if (probe.Connect(dotted, (unsigned short)server.port) != 0)
        return Cancelled(cancel) ? LOGINTEST_CANCELLED : LOGINTEST_NOCONNECT;
    if (Cancelled(cancel))
        return LOGINTEST_CANCELLED;
    char user[sizeof server.user], pass[sizeof server.pass];
    CopyText(user, sizeof user, server.user);
    CopyText(pass, sizeof pass, server.pass);
    int sent = probe.Login(user, pass);
    // Wiped ahead of both returns below, so this clear copy is left behind on neither of them.
    SecureZeroMemory(pass, sizeof pass);
    if (sent == SESSION_AUTH_UNSAFE)
        return LOGINTEST_UNSAFE;
    if (sent != SESSION_AUTH_SENT)
        return LOGINTEST_NOSEND;
    // The login wait in short steps, so that a cancel ends it too.
    DWORD begin = GetTickCount();
    int code = LOGINTEST_NOANSWER;
    for (;;) {
        // The unsigned difference stays right when the tick counter wraps to 0.
        DWORD spent = GetTickCount() - begin;
        // Steps of at most 50 ms, cut to what is left: with 9980 of 10000 ms spent the step is 20.
        // Once the time is up the step is 0, which gives one last look before the loop ends.
        DWORD step = spent >= answerMs ? 0 : (answerMs - spent < 50 ? answerMs - spent : 50);
        bool in = probe.WaitLoggedIn(step);
        // The answer is looked at before the cancel, so a login accepted just as the user cancels
        // still counts as accepted.
        if (in || probe.Outcome() >= 0) {
            code = in ? LOGINTEST_ACCEPTED : (int)probe.Outcome();
            break;
        }
        if (Cancelled(cancel)) {
            code = LOGINTEST_CANCELLED;
            break;
        }
        if (!step)
            break;
        if (!probe.IsLinkAlive())
            Sleep(1);   // the close is being told: its outcome comes in a moment
    }
    probe.Close();
    return code;
}

// The list ends at the first empty address, and addresses are compared with case. A new D on top
// of A, B, C moves every slot down, and whatever was in slot 9 falls out. Using C again rewrites
// only slots 0 to 2, giving C, A, B.
void PushServerHistory(PluginServerParam* server)
{
    if (!server)
        return;
    const int n = 10;
    int found = -1, used = 0;
    while (used < n && server->adrs[used][0])
        ++used;
    for (int i = 0; i < used && found < 0; ++i)
        if (strncmp(server->adrs[i], server->adr, sizeof server->adrs[i]) == 0)
            found = i;
    // Entries above the found one (or all but the oldest) move down by one.
    int from = found >= 0 ? found : n - 1;
    // Runs from the bottom up, so each slot is copied before it is overwritten. The four arrays
    // move together because one index stands for one server.
    for (int i = from; i > 0; --i) {
        memcpy(server->adrs[i], server->adrs[i - 1], sizeof server->adrs[i]);
        server->ports[i] = server->ports[i - 1];
        memcpy(server->users[i], server->users[i - 1], sizeof server->users[i]);
        memcpy(server->passs[i], server->passs[i - 1], sizeof server->passs[i]);
    }
    CopyText(server->adrs[0], sizeof server->adrs[0], server->adr);
    // 40000 is stored as -25536; OnCommand gets 40000 back through unsigned short.
    server->ports[0] = (INT16)(unsigned short)server->port;
    CopyText(server->users[0], sizeof server->users[0], server->user);
    CopyText(server->passs[0], sizeof server->passs[0], server->pass);
}

// One login test on its own thread. The dialog can stop waiting for it at any time: the thread
// then ends on its own and tells nobody; it holds the only reference to what it works on.
struct Attempt {
    PluginServerParam server;
    HANDLE cancel;
    DWORD answerMs;
    long number;
    CRITICAL_SECTION lock;
    HWND notify;       // null once the dialog stopped waiting
    volatile LONG refs;

    // Dialog and thread hold one reference each, and the last to let go cleans up. The caller must
    // not touch the object afterwards.
    void Release()
    {
        if (InterlockedDecrement(&refs) == 0) {
            SecureZeroMemory(&server, sizeof server);
            CloseHandle(cancel);
            DeleteCriticalSection(&lock);
            delete this;
        }
    }
    static DWORD WINAPI Run(void* arg)
    {
        Attempt* a = (Attempt*)arg;
        int code = RunLoginTest(a->server, a->cancel, a->answerMs);
        // The lock is held across the post, so nothing more is posted once StopTest has cleared
        // notify. PostMessage does not wait for the dialog, so StopTest is held up only briefly.
        EnterCriticalSection(&a->lock);
        if (a->notify)
            PostMessageA(a->notify, XM_LOGINTESTDONE, (WPARAM)code, (LPARAM)a->number);
        LeaveCriticalSection(&a->lock);
        a->Release();
        return 0;
    }
};

DlgOptiBase::DlgOptiBase()
    : m_nResult(LOGINTEST_NOTHREAD), m_nAnswerMs(LOGINTEST_ANSWER_MS), m_pServer(nullptr), m_pTest(nullptr),
      m_nAttempt(0)
{
    memset(&m_Copy, 0, sizeof m_Copy);
    m_szTitle[0] = 0;
}

DlgOptiBase::~DlgOptiBase()
{
    StopTest(nullptr);
    SecureZeroMemory(&m_Copy, sizeof m_Copy);
}

// Only the pointer is kept, so the record must live as long as the dialog uses it.
void DlgOptiBase::Set(PluginServerParam* server, const char* title)
{
    m_pServer = server;
    if (title)
        CopyText(m_szTitle, sizeof m_szTitle, title);
}

void DlgOptiBase::Fill()
{
    char port[16];
    _snprintf(port, sizeof port - 1, "%d", (int)m_pServer->port);
    port[sizeof port - 1] = 0;
    SetDlgItemTextA(m_hWnd, IDC_SRV_PORT, port);
    SetDlgItemTextA(m_hWnd, IDC_SRV_ADRCOPY, m_pServer->adr);
    SetDlgItemTextA(m_hWnd, IDC_SRV_USER, m_pServer->user);
    SetDlgItemTextA(m_hWnd, IDC_SRV_PASS, m_pServer->pass);
}

void DlgOptiBase::OnInit()
{
    KDialog::OnInit();
    // Stands until an attempt ends, so m_nResult says something about the server only after OK.
    m_nResult = LOGINTEST_ACCEPTED;
    if (!m_pServer)
        return;
    m_pServer->adr[sizeof m_pServer->adr - 1] = 0;
    m_pServer->user[sizeof m_pServer->user - 1] = 0;
    m_pServer->pass[sizeof m_pServer->pass - 1] = 0;
    SendDlgItemMessageA(m_hWnd, IDC_SRV_PORT, EM_LIMITTEXT, 5, 0);
    SendDlgItemMessageA(m_hWnd, IDC_SRV_USER, EM_LIMITTEXT, sizeof m_pServer->user - 1, 0);
    SendDlgItemMessageA(m_hWnd, IDC_SRV_PASS, EM_LIMITTEXT, sizeof m_pServer->pass - 1, 0);
    SendDlgItemMessageA(m_hWnd, IDC_SRV_ADR, CB_LIMITTEXT, sizeof m_pServer->adr - 1, 0);
    Fill();
    if (m_szTitle[0])
        SetWindowTextA(m_hWnd, m_szTitle);
    HWND combo = GetDlgItem(m_hWnd, IDC_SRV_ADR);
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    for (int i = 0; i < 10; ++i) {
        char entry[sizeof m_pServer->adrs[i]];
        CopyText(entry, sizeof entry, m_pServer->adrs[i]);
        if (!entry[0])
            break;
        // The item data keeps the history index, since the position in the list differs from it if
        // the list box sorts.
        LRESULT at = SendMessageA(combo, CB_ADDSTRING, 0, (LPARAM)entry);
        if (at >= 0)
            SendMessageA(combo, CB_SETITEMDATA, (WPARAM)at, i);
    }
    SetWindowTextA(combo, m_pServer->adr);
    ShowWindow(m_hWnd, SW_SHOW);
}

void DlgOptiBase::OnCommand(unsigned short id, unsigned short code, HWND control)
{
    // A pick goes into the caller's record at once, without waiting for OK, and is ignored while a
    // test runs. With no entry selected CB_GETCURSEL gives -1 and the record stays as it is.
    if (id == IDC_SRV_ADR && (code == CBN_SELCHANGE || code == CBN_EDITCHANGE) && m_pServer && !m_pTest) {
        LRESULT sel = SendDlgItemMessageA(m_hWnd, IDC_SRV_ADR, CB_GETCURSEL, 0, 0);
        LRESULT index = sel >= 0 ? SendDlgItemMessageA(m_hWnd, IDC_SRV_ADR, CB_GETITEMDATA, (WPARAM)sel, 0) : -1;
        if (sel >= 0 && index >= 0 && index < 10) {
            CopyText(m_pServer->adr, sizeof m_pServer->adr, m_pServer->adrs[index]);
            CopyText(m_pServer->user, sizeof m_pServer->user, m_pServer->users[index]);
            CopyText(m_pServer->pass, sizeof m_pServer->pass, m_pServer->passs[index]);
            // The history keeps ports in 16 bits: read back without a sign.
            m_pServer->port = (unsigned short)m_pServer->ports[index];
            Fill();
        }
    }
    KDialog::OnCommand(id, code, control);
}

void DlgOptiBase::EnableInput(bool on)
{
    // IDCANCEL is left out because it is the way to stop a running test.
    static const int ids[] = {IDC_SRV_ADR, IDC_SRV_PORT, IDC_SRV_USER, IDC_SRV_PASS, IDOK};
    for (int id : ids)
        EnableWindow(GetDlgItem(m_hWnd, id), on);
}

void DlgOptiBase::OnOk()
{
    if (!m_pServer || !m_hWnd || m_pTest)
        return;
    m_Copy = *m_pServer;
    char text[128];
    GetDlgItemTextA(m_hWnd, IDC_SRV_PORT, text, sizeof text);
    char* end = nullptr;
    // strtoul turns "-1" into the largest unsigned long, which the upper bound refuses; "80a"
    // leaves *end at the "a".
    unsigned long port = strtoul(text, &end, 10);
    if (!text[0] || (end && *end) || port < 1 || port > 65535) {
        // A port out of range would otherwise go on as its low 16 bits.
        MessageBoxA(m_hWnd, "Неверный номер порта!\nВведите число от 1 до 65535.", "Ошибка!", MB_ICONERROR);
        SetFocus(GetDlgItem(m_hWnd, IDC_SRV_PORT));
        return;
    }
    m_Copy.port = (INT32)port;
    GetDlgItemTextA(m_hWnd, IDC_SRV_ADR, m_Copy.adr, sizeof m_Copy.adr);
    GetDlgItemTextA(m_hWnd, IDC_SRV_USER, m_Copy.user, sizeof m_Copy.user);
    GetDlgItemTextA(m_hWnd, IDC_SRV_PASS, m_Copy.pass, sizeof m_Copy.pass);
    PushServerHistory(&m_Copy);

    Attempt* a = new Attempt;
    a->server = m_Copy;
    // Manual reset: once set it stays set, so each later look in RunLoginTest sees the cancel.
    a->cancel = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    a->answerMs = m_nAnswerMs;
    a->number = ++m_nAttempt;
    InitializeCriticalSection(&a->lock);
    a->notify = m_hWnd;
    a->refs = 2;
    HANDLE thread = a->cancel ? CreateThread(nullptr, 0, &Attempt::Run, a, 0, nullptr) : nullptr;
    if (!thread) {
        // No thread took its reference, so this Release frees the attempt.
        a->refs = 1;
        a->Release();
        m_nResult = LOGINTEST_NOTHREAD;
        *m_pServer = m_Copy;
        KDialog::OnOk();
        return;
    }
    CloseHandle(thread);
    m_pTest = a;
    EnableInput(false);
    SetDlgItemTextA(m_hWnd, IDC_SRV_STATE, "Проверка соединения с сервером...");
    SetFocus(GetDlgItem(m_hWnd, IDCANCEL));
}

// Clearing m_pTest makes DlgCallBack drop a result that is already queued, and clearing notify
// under the lock prevents a later one. The event must be set before Release, which may free the
// attempt. The thread is not waited for. With a null state no control is touched, which suits a
// window that is going away.
void DlgOptiBase::StopTest(const char* state)
{
    Attempt* a = m_pTest;
    if (!a)
        return;
    m_pTest = nullptr;
    EnterCriticalSection(&a->lock);
    a->notify = nullptr;
    LeaveCriticalSection(&a->lock);
    SetEvent(a->cancel);
    a->Release();
    if (m_hWnd && state) {
        EnableInput(true);
        SetDlgItemTextA(m_hWnd, IDC_SRV_STATE, state);
    }
}

void DlgOptiBase::OnCancel()
{
    if (m_pTest) {
        // The first "Отмена" stops the attempt; the dialog stays for another try.
        StopTest(LoginTestText(LOGINTEST_CANCELLED));
        return;
    }
    KDialog::OnCancel();
}

void DlgOptiBase::OnDestroy()
{
    StopTest(nullptr);
    KDialog::OnDestroy();
}

LRESULT DlgOptiBase::DlgCallBack(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == XM_LOGINTESTDONE) {
        // If attempt 1 was stopped after it had posted, its message may arrive while attempt 2
        // runs; the number 1 then gives it away.
        if (m_pTest && lParam == m_pTest->number) {
            Attempt* a = m_pTest;
            m_pTest = nullptr;
            a->Release();
            m_nResult = (int)wParam;
            *m_pServer = m_Copy;
            EnableInput(true);
            // The base class's OnOk ends the dialog; this class's own would start another test.
            KDialog::OnOk();
        }
        return TRUE;
    }
    return KDialog::DlgCallBack(hwnd, message, wParam, lParam);
}
