// The server connection dialog and its login test, against the simulator: the test's outcomes
// each with their own text, the dialog staying usable while the test runs and stopping it on
// "Отмена", the history, and the main frame taking over only a login the server welcomed.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <cstdio>

#include "SimServer.h"
#include "mainfram.h"
#include "serverdlg.h"
#include "dlgdriver.h"
#include "support.h"

using tolvatest::BoxAnswerer;
using tolvatest::ProgramFolder;
using tolvatest::Driver;
using tolvatest::ItemText;
using tolvatest::WaitFor;
using tolvatest::WaitOn;

namespace {

// Fills in the current connection only. The history arrays stay zeroed, which the tests read as an
// empty history. Longer strings are cut to their field.
PluginServerParam Server(const char* adr, int port, const char* user, const char* pass)
{
    PluginServerParam p;
    memset(&p, 0, sizeof p);
    lstrcpynA(p.adr, adr, sizeof p.adr);
    p.port = port;
    lstrcpynA(p.user, user, sizeof p.user);
    lstrcpynA(p.pass, pass, sizeof p.pass);
    return p;
}

// A port on which nobody listens.
int ClosedPort()
{
    // Winsock must be started before a socket can be made, and this may run before anything else
    // has done it.
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the zeroed address is 0, so the system picks a free one, and getsockname then
    // tells which. Closing the socket leaves a port number that was free a moment ago, with no
    // listener behind it.
    bind(s, (sockaddr*)&a, sizeof a);
    int n = sizeof a;
    getsockname(s, (sockaddr*)&a, &n);
    closesocket(s);
    return ntohs(a.sin_port);
}

// A running simulator with one known user for the length of a test. Listening on port 0 lets the
// system choose, so tests must ask sim.Port(). The start is checked with EXPECT because ASSERT
// cannot be used in a constructor.
struct SimSetup {
    SimServer sim;
    SimSetup()
    {
        sim.SetListenPort(0);
        sim.AddUser("oper", "s3cret");
        EXPECT_EQ(0, sim.Start());
    }
    ~SimSetup() { sim.Stop(); }
};

// Given to the dialog as its caption and used by the drivers to find the window, so both must use
// this one string.
const char kTitle[] = "Параметры соединения с сервером";

}  // namespace

// Runs the login test without a dialog, one row per outcome. Leading blanks and words after the
// address are ignored, a port out of range counts as no connection, and a user name containing a
// semicolon is turned down with a code of its own.
TEST(LoginTest, OutcomesAgainstTheSimulator)
{
    SimSetup s;
    int port = s.sim.Port();
    struct Row {
        const char* what;
        PluginServerParam server;
        // Sets up the simulator's misbehaviour for the row; null where it should answer normally,
        // hence the check before the call.
        std::function<void(SimServer&)> fault;
        int code;
    } rows[] = {
        {"accepted", Server("127.0.0.1", port, "oper", "s3cret"), nullptr, LOGINTEST_ACCEPTED},
        {"blank and more after the address", Server("  127.0.0.1 main server", port, "oper", "s3cret"), nullptr,
         LOGINTEST_ACCEPTED},
        {"refused", Server("127.0.0.1", port, "oper", "wrong"), nullptr, LOGINTEST_REFUSED},
        {"closed without an answer", Server("127.0.0.1", port, "oper", "s3cret"),
         [](SimServer& sim) { sim.SetFault("set_user_pass", SimFault(SIM_FAULT_CUT)); }, LOGINTEST_CLOSED},
        {"no answer", Server("127.0.0.1", port, "oper", "s3cret"),
         [](SimServer& sim) { sim.SetFault("data:1", SimFault(SIM_FAULT_DROP)); }, LOGINTEST_NOANSWER},
        {"nobody listening", Server("127.0.0.1", ClosedPort(), "oper", "s3cret"), nullptr, LOGINTEST_NOCONNECT},
        {"port out of range", Server("127.0.0.1", -1, "oper", "s3cret"), nullptr, LOGINTEST_NOCONNECT},
        {"unresolved host", Server("no-such-host.invalid", port, "oper", "s3cret"), nullptr, LOGINTEST_NOHOST},
        {"empty address", Server("  ", port, "oper", "s3cret"), nullptr, LOGINTEST_NOHOST},
        {"user name with a command in it", Server("127.0.0.1", port, "oper;get_all_cur", "s3cret"), nullptr,
         LOGINTEST_UNSAFE},
    };
    for (Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Removes what an earlier row has set, so that each row meets just its own fault.
        s.sim.ClearFaults();
        if (r.fault)
            r.fault(s.sim);
        EXPECT_EQ(r.code, RunLoginTest(r.server, nullptr, 2000));
    }
    // Every failure has a text of its own.
    std::set<std::string> texts;
    for (int code = LOGINTEST_NOTHREAD; code <= LOGINTEST_CANCELLED; ++code)
        texts.insert(LoginTestText(code));
    // A set drops duplicates, so its size equals the last code's number only if the codes start at
    // 1 and no two of them share a text.
    EXPECT_EQ(size_t(LOGINTEST_CANCELLED), texts.size());
    EXPECT_STREQ("", LoginTestText(LOGINTEST_ACCEPTED));
}

// First pushes a server that is already in the middle of the history, then a new one into a full
// history of ten.
TEST(LoginTest, HistoryMovesAKnownServerUpAndDropsTheOldest)
{
    PluginServerParam p = Server("b", 2, "ub", "pb");
    const char* names[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
        lstrcpynA(p.adrs[i], names[i], 80);
        p.ports[i] = (INT16)(100 + i);
        lstrcpynA(p.users[i], "u", 20);
    }
    // "b" moves from second to first place and takes the current port 2 and user "ub", not its old
    // 101 and "u". "a" slides down with its own port 100, "c" keeps its place, and no fourth entry
    // appears.
    PushServerHistory(&p);
    EXPECT_STREQ("b", p.adrs[0]);
    EXPECT_EQ(2, p.ports[0]);
    EXPECT_STREQ("ub", p.users[0]);
    EXPECT_STREQ("pb", p.passs[0]);
    EXPECT_STREQ("a", p.adrs[1]);
    EXPECT_EQ(100, p.ports[1]);
    EXPECT_STREQ("c", p.adrs[2]);
    EXPECT_EQ(0, p.adrs[3][0]);

    for (int i = 0; i < 10; ++i)
        wsprintfA(p.adrs[i], "host%d", i);
    lstrcpynA(p.adr, "new", sizeof p.adr);
    p.port = 50000;  // above the signed 16-bit range: kept as its unsigned value
    PushServerHistory(&p);
    EXPECT_STREQ("new", p.adrs[0]);
    // Stored in a signed 16-bit field, 50000 becomes 50000 - 65536 = -15536. The cast brings the
    // real port back.
    EXPECT_EQ(50000, (unsigned short)p.ports[0]);
    EXPECT_STREQ("host0", p.adrs[1]);
    EXPECT_STREQ("host8", p.adrs[9]);  // host9 dropped
}

TEST(ServerDialog, SlowAttemptIsCancelledAndTheDialogStaysUsable)
{
    SimSetup s;
    // The stall of 6000 outlasts the 3000 allowed below for the cancel, so the OK button coming
    // back is due to the cancel and not to a late answer.
    s.sim.SetFault("data:1", SimFault(SIM_FAULT_STALL, 6000));
    PluginServerParam p = Server("127.0.0.1", s.sim.Port(), "oper", "s3cret");
    DlgOptiBase dlg;
    dlg.Set(&p, kTitle);
    // Set on the driver's thread and read on the test's thread.
    std::atomic<bool> wasTesting{false}, repainted{false}, cancelStopped{false};
    std::string stateAfter;
    Driver drive(kTitle, [&](HWND w) {
        PostMessageA(w, WM_COMMAND, IDOK, 0);
        // The disabled OK button is the sign that the attempt is running. The user field has to be
        // locked as well, so the values cannot change under the test.
        WaitOn([&] { return !IsWindowEnabled(GetDlgItem(w, IDOK)); });
        wasTesting = !IsWindowEnabled(GetDlgItem(w, IDC_SRV_USER));
        // The dialog's thread is not blocked: it answers at once.
        DWORD_PTR r = 0;
        // WM_NULL does nothing, but it is answered only if the window's thread handles messages. A
        // thread stuck in the login test would let the second run out and give 0.
        repainted = SendMessageTimeoutA(w, WM_NULL, 0, 0, SMTO_BLOCK, 1000, &r) != 0;
        // While an attempt runs, the first cancel ends just the attempt: the dialog stays, OK is
        // enabled again and the state line tells of the cancel.
        PostMessageA(w, WM_COMMAND, IDCANCEL, 0);
        cancelStopped = WaitOn([&] { return IsWindowEnabled(GetDlgItem(w, IDOK)) != FALSE; }, 3000);
        stateAfter = ItemText(w, IDC_SRV_STATE);
        // A second "Отмена" leaves the dialog.
        PostMessageA(w, WM_COMMAND, IDCANCEL, 0);
    });
    DWORD start = GetTickCount();
    int r = dlg.DoModal(GetModuleHandleA(nullptr), nullptr, IDD_SERVERNET);
    EXPECT_LT(GetTickCount() - start, 15000u);
    EXPECT_EQ(IDCANCEL, r);
    EXPECT_TRUE(wasTesting);
    EXPECT_TRUE(repainted);
    EXPECT_TRUE(cancelStopped);
    EXPECT_EQ(LoginTestText(LOGINTEST_CANCELLED), stateAfter);
    EXPECT_STREQ("", p.adrs[0]);  // nothing of the cancelled attempt reached the record
}

// Goes through the history, a refused port and then a successful login in one opening of the
// dialog.
TEST(ServerDialog, TypedValuesAreCheckedAndTheHistoryFillsTheFields)
{
    SimSetup s;
    PluginServerParam p = Server("127.0.0.1", s.sim.Port(), "oper", "s3cret");
    lstrcpynA(p.adrs[0], "127.0.0.1", 80);
    p.ports[0] = (INT16)s.sim.Port();
    lstrcpynA(p.users[0], "oper", 20);
    lstrcpynA(p.passs[0], "s3cret", 20);
    lstrcpynA(p.adrs[1], "10.0.0.9", 80);
    p.ports[1] = (INT16)50000;
    lstrcpynA(p.users[1], "other", 20);
    // Differs from the port in the first history entry, so the "1" seen in the field shows that
    // the dialog opens with the current setting and not with the history.
    p.port = 1;
    BoxAnswerer box("Ошибка!", IDOK);
    DlgOptiBase dlg;
    dlg.Set(&p, kTitle);
    std::string userAfterPick, portAfterPick;
    Driver drive(kTitle, [&](HWND w) {
        EXPECT_EQ("1", ItemText(w, IDC_SRV_PORT));
        // Picking the second history entry brings its port (unsigned) and user.
        SendDlgItemMessageA(w, IDC_SRV_ADR, CB_SETCURSEL, 1, 0);
        // CB_SETCURSEL does not notify the parent, so the message a real pick would cause is sent
        // by hand.
        SendMessageA(w, WM_COMMAND, MAKEWPARAM(IDC_SRV_ADR, CBN_SELCHANGE), (LPARAM)GetDlgItem(w, IDC_SRV_ADR));
        userAfterPick = ItemText(w, IDC_SRV_USER);
        portAfterPick = ItemText(w, IDC_SRV_PORT);
        // Back to the first; a port of 0 is refused with a message and nothing is tried.
        SendDlgItemMessageA(w, IDC_SRV_ADR, CB_SETCURSEL, 0, 0);
        SendMessageA(w, WM_COMMAND, MAKEWPARAM(IDC_SRV_ADR, CBN_SELCHANGE), (LPARAM)GetDlgItem(w, IDC_SRV_ADR));
        SetDlgItemTextA(w, IDC_SRV_PORT, "0");
        PostMessageA(w, WM_COMMAND, IDOK, 0);
        // Waits for the refusal before the port is corrected; otherwise the first OK might already
        // read the good value.
        WaitOn([&] { return box.Count() == 1; });
        char port[16];
        wsprintfA(port, "%d", s.sim.Port());
        SetDlgItemTextA(w, IDC_SRV_PORT, port);
        PostMessageA(w, WM_COMMAND, IDOK, 0);
    });
    int r = dlg.DoModal(GetModuleHandleA(nullptr), nullptr, IDD_SERVERNET);
    EXPECT_EQ(IDOK, r);
    EXPECT_EQ("other", userAfterPick);
    EXPECT_EQ("50000", portAfterPick);
    ASSERT_EQ(1, box.Count());
    EXPECT_NE(std::string::npos, box.Texts()[0].find("Неверный номер порта!"));
    EXPECT_EQ(LOGINTEST_ACCEPTED, dlg.m_nResult);
    EXPECT_EQ(s.sim.Port(), p.port);
    // The server just used was already first, so the history keeps its order and gains no second
    // copy.
    EXPECT_STREQ("127.0.0.1", p.adrs[0]);
    EXPECT_STREQ("10.0.0.9", p.adrs[1]);
}

namespace {

// The real main frame with its real server dialog; no plug-ins.
struct BareFrame {
    // Declared before the frame, so it is destroyed after it and the folder is there as long as
    // the frame is.
    ProgramFolder folder;
    MainFram frame;
    bool Start(int port)
    {
        // The settings are written before the frame is created and pointed at this folder, so it
        // starts with them. No password is stored; the test types it in each round.
        std::string ini = folder / "Tolvaran.ini";
        WritePrivateProfileStringA("ServerNet", "Пользователь", "oper", ini.c_str());
        WritePrivateProfileStringA("ServerNet", "adr", "127.0.0.1", ini.c_str());
        char p[16];
        wsprintfA(p, "%d", port);
        WritePrivateProfileStringA("ServerNet", "port", p, ini.c_str());
        frame.SetProgramDir(folder.Path().c_str());
        frame.m_QuitOnDestroy = false;
        RECT r = {40, 40, 840, 640};
        return frame.Create(GetModuleHandleA(nullptr), nullptr, WS_OVERLAPPEDWINDOW, r, 9, 109) == 1;
    }
};

}  // namespace

// Opens the dialog through the frame's menu command and lets three rounds fail before the fourth
// succeeds. Only the successful round's values may reach the frame's settings and the ini file.
TEST(ServerDialog, MainFrameShowsEachFailureAndTakesOverOnlyAWelcome)
{
    SimSetup s;
    BareFrame f;
    ASSERT_TRUE(f.Start(s.sim.Port()));
    std::string ini = f.folder / "Tolvaran.ini";
    int closed = ClosedPort();
    // Round after round in one opening: each failure shows its text and opens the dialog again
    // with what was typed; the last round is accepted.
    struct Round {
        const char* user;
        const char* pass;
        int port;
        // Called just before the round's values are typed. The last round logs in to the same
        // simulator normally, so a fault must be used up by its own round.
        std::function<void()> fault;
        const char* text;
    };
    std::vector<Round> rounds = {
        {"oper", "wrong", s.sim.Port(), nullptr, "Неверное имя пользователя или пароль!"},
        {"oper", "s3cret", s.sim.Port(), [&] { s.sim.SetFault("set_user_pass", SimFault(SIM_FAULT_CUT, 0, 1)); },
         "Сервер закрыл соединение без ответа!"},
        {"oper", "s3cret", closed, nullptr, "Невозможно соединиться с сервером!"},
        {"oper", "s3cret", s.sim.Port(), nullptr, nullptr},
    };
    BoxAnswerer box("Ошибка!", IDOK);
    std::atomic<int> opened{0};
    // The rounds need a thread of their own, because the command sent below does not return until
    // the dialog sequence is over.
    std::thread driver([&] {
        for (size_t i = 0; i < rounds.size(); ++i) {
            HWND w = nullptr;
            // Takes the dialog only when it is visible and its OK button is enabled, so nothing is
            // typed into a window that is not ready.
            WaitOn([&] {
                w = tolvatest::FindOwnWindow(kTitle);
                return w && IsWindowVisible(w) && IsWindowEnabled(GetDlgItem(w, IDOK));
            });
            if (!w) {
                fprintf(stderr, "round %d: no dialog\n", (int)i);
                return;
            }
            ++opened;
            if (rounds[i].fault)
                rounds[i].fault();
            char port[16];
            wsprintfA(port, "%d", rounds[i].port);
            SetDlgItemTextA(w, IDC_SRV_PORT, port);
            SetDlgItemTextA(w, IDC_SRV_USER, rounds[i].user);
            SetDlgItemTextA(w, IDC_SRV_PASS, rounds[i].pass);
            PostMessageA(w, WM_COMMAND, IDOK, 0);
            // A failing round adds one box, so round 0 is over at a count of 1 and round 1 at 2;
            // the accepted round adds none and is seen by its window closing. The old window must
            // then be gone, or the next round would find it again.
            WaitOn([&] { return !IsWindow(w) || box.Count() > (int)i; });
            WaitOn([&] { return !IsWindow(w); });
        }
    });
    SendMessageA(f.frame.m_hWnd, WM_COMMAND, 162, 0);
    // Joined before the counter and the box texts are read, so all rounds are finished by then.
    driver.join();
    EXPECT_EQ(4, opened.load());
    std::vector<std::string> texts = box.Texts();
    ASSERT_EQ(3u, texts.size());
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NE(std::string::npos, texts[i].find(rounds[i].text)) << texts[i];
    // The third round typed the closed port, so finding the simulator's port here and in the ini
    // file shows that the last round's values were taken.
    EXPECT_EQ(s.sim.Port(), f.frame.Settings().m_Set.server.port);
    EXPECT_STREQ("s3cret", f.frame.Settings().m_Set.server.pass);
    char port[16];
    GetPrivateProfileStringA("ServerNet", "port", "", port, sizeof port, ini.c_str());
    EXPECT_EQ(s.sim.Port(), atoi(port));
    DestroyWindow(f.frame.m_hWnd);
}
