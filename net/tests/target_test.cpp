// The kept target and the connect thread of the session against the simulator: what Start
// keeps and cuts, the steps of the connect thread in their order (what a client empties, the
// login, the client's first commands), no connection without a server or a port, one connect
// thread at a time, and a client going while its connect thread is inside one of its steps.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "SimServer.h"
#include "TCPSession.h"
#include "support.h"

using tolvatest::WaitFor;

namespace {

// A client that connects on its own: it records the steps of the connect thread and sends one
// command after the login.
class Starter : public TCPSession {
public:
    Starter() : TCPSession(SessionPreset(SESSION_KIND_HISTORY)) { InitializeCriticalSection(&m_cs); }
    ~Starter() override
    {
        if (going)
            InterlockedExchange(going, 1);
        StopConnect();
        Close();
        DeleteCriticalSection(&m_cs);
    }

    std::vector<std::string> Steps()
    {
        EnterCriticalSection(&m_cs);
        std::vector<std::string> s = m_steps;
        LeaveCriticalSection(&m_cs);
        return s;
    }

    // While set, OnConnectStart waits until release is set.
    volatile LONG hold = 0, held = 0, release = 0;
    volatile LONG sessionUpResult = 1;
    // Set when the destructor begins (it outlives the client).
    volatile LONG* going = 0;

protected:
    void OnConnectStart() override
    {
        Step("start");
        if (hold) {
            InterlockedExchange(&held, 1);
            while (!release)
                Sleep(2);
        }
    }
    int OnSessionUp() override
    {
        Step("up");
        SendCmd("get_base 0 0 0;");
        return sessionUpResult;
    }
    void OnLoginStart() override { Step("login"); }

private:
    void Step(const char* s)
    {
        EnterCriticalSection(&m_cs);
        m_steps.push_back(s);
        LeaveCriticalSection(&m_cs);
    }
    CRITICAL_SECTION m_cs;
    std::vector<std::string> m_steps;
};

// A client going, and the thread that lets its connect thread go on once the destructor began.
struct Gate {
    volatile LONG going = 0;
    Starter* client = 0;
};

DWORD WINAPI ReleaseWhenGoing(void* p)
{
    Gate* g = (Gate*)p;
    if (WaitFor([&] { return g->going != 0; }))
        InterlockedExchange(&g->client->release, 1);
    return 0;
}

class Target : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim.SetListenPort(0);
        sim.AddUser("oper", "s3cret");
        ASSERT_EQ(sim.Start(), 0);
    }
    void TearDown() override { sim.Stop(); }

    std::vector<std::string> Received()
    {
        std::vector<std::string> out;
        for (const SimUnit& u : sim.Received())
            out.push_back(u.bytes);
        return out;
    }
    unsigned short Port() { return (unsigned short)sim.Port(); }

    SimServer sim;
};

TEST_F(Target, StartRunsTheClientsStepsAroundTheLoginOnTheConnectThread)
{
    Starter s;
    s.Start("127.0.0.1", Port(), "oper", "s3cret");
    ASSERT_TRUE(s.WaitStarted(10000));
    EXPECT_EQ(s.Steps(), (std::vector<std::string>{"start", "login", "up"}));
    ASSERT_TRUE(s.WaitLoggedIn(10000));
    ASSERT_TRUE(WaitFor([&] { return sim.ReceivedCount() >= 3; }));
    std::vector<std::string> got = Received();
    EXPECT_EQ(got[0], "set_user_pass oper s3cret");
    EXPECT_EQ(got[2], "get_base 0 0 0") << "the first commands follow the login";

    // Close wipes what the reconnect keeps, not the kept target: a Start with nothing new
    // (null texts, port 0) logs in again with it.
    s.Close();
    sim.ClearReceived();
    s.Start(0, 0, 0, 0);
    ASSERT_TRUE(s.WaitStarted(10000));
    ASSERT_TRUE(s.WaitLoggedIn(10000));
    ASSERT_TRUE(WaitFor([&] { return sim.ReceivedCount() >= 1; }));
    EXPECT_EQ(Received()[0], "set_user_pass oper s3cret");
    char server[64] = "";
    char user[64] = "";
    unsigned short port = 0;
    s.GetTarget(server, sizeof server, &port, user, sizeof user);
    EXPECT_STREQ(server, "127.0.0.1");
    EXPECT_EQ(port, Port());
    EXPECT_STREQ(user, "oper");

    // ConnectNow on the caller's thread: the client's first commands' result is its result.
    s.sessionUpResult = 0;
    EXPECT_EQ(s.ConnectNow(), 0);
    s.sessionUpResult = 1;
    EXPECT_EQ(s.ConnectNow(), 1);
}

TEST_F(Target, NoConnectionWithoutAServerOrAPortAndNoFirstCommandsWithoutALogin)
{
    const struct {
        const char* what;
        const char* server;
        unsigned short port;
        const char* user;
        const char* password;
        bool connects;
        int login;
    } rows[] = {
        {"no server", "", 1, "oper", "s3cret", false, SESSION_AUTH_NOLINK},
        {"no port", "127.0.0.1", 0, "oper", "s3cret", false, SESSION_AUTH_NOLINK},
        {"an unsafe user name", "127.0.0.1", 1, "op er", "s3cret", true, SESSION_AUTH_UNSAFE},
        {"a good login", "127.0.0.1", 1, "oper", "s3cret", true, SESSION_AUTH_SENT},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        Starter s;
        s.SetTarget(r.server, r.port ? Port() : 0, r.user, r.password, false);
        int login = 12345;
        EXPECT_EQ(s.ConnectTarget(&login), r.connects);
        EXPECT_EQ(login, r.login);
        EXPECT_EQ(s.IsLinkAlive(), r.connects);
        int now = s.ConnectNow();
        EXPECT_EQ(now, r.login == SESSION_AUTH_SENT ? 1 : 0);
        std::vector<std::string> steps = s.Steps();
        bool up = false;
        for (const std::string& step : steps)
            up = up || step == "up";
        EXPECT_EQ(up, r.login == SESSION_AUTH_SENT) << "the first commands only follow a login that went out";
    }
}

TEST_F(Target, SetTargetKeepsOrEmptiesAndCutsEachFieldToItsSize)
{
    Starter s;
    EXPECT_EQ(s.SetTarget("host-a", 100, "anna", "pw"), 0);
    // Null texts and port 0 keep what was there...
    EXPECT_EQ(s.SetTarget(0, 0, 0, 0), 0);
    char server[300], user[300];
    unsigned short port = 0;
    s.GetTarget(server, sizeof server, &port, user, sizeof user);
    EXPECT_STREQ(server, "host-a");
    EXPECT_EQ(port, 100);
    EXPECT_STREQ(user, "anna");
    // ...unless told to empty them.
    s.SetTarget(0, 0, 0, 0, false);
    s.GetTarget(server, sizeof server, &port, user, sizeof user);
    EXPECT_STREQ(server, "");
    EXPECT_EQ(port, 0);
    EXPECT_STREQ(user, "");

    // Smaller fields (a client's own sizes) cut, and SetTarget tells which.
    s.SetTargetSizes(8, 5, 5);
    EXPECT_EQ(s.SetTarget("1234567", 1, "abcd", "wxyz"), 0);
    EXPECT_EQ(s.SetTarget("12345678", 1, "abcde", "vwxyz"),
              SESSION_TARGET_SERVER_CUT | SESSION_TARGET_USER_CUT | SESSION_TARGET_PASSWORD_CUT);
    s.GetTarget(server, sizeof server, &port, user, sizeof user);
    EXPECT_STREQ(server, "1234567");
    EXPECT_STREQ(user, "abcd");
    // The caller's buffer bounds what GetTarget gives.
    char small[4];
    s.GetTarget(small, sizeof small, 0, 0, 0);
    EXPECT_STREQ(small, "123");
}

TEST_F(Target, ALoginLongerThanAServerTakesIsRefusedNotSentCut)
{
    // The session's own fields hold one byte more than a server takes: a longer text stays
    // longer and the login refuses it, where a cut one would log in as somebody else.
    Starter s;
    std::string longPassword(SESSION_LOGIN_TEXT_MAX + 20, 'p');
    EXPECT_EQ(s.SetTarget("127.0.0.1", Port(), "oper", longPassword.c_str()), SESSION_TARGET_PASSWORD_CUT);
    int login = 0;
    EXPECT_TRUE(s.ConnectTarget(&login));
    EXPECT_EQ(login, SESSION_AUTH_UNSAFE);
    // The longest a server takes goes out whole, and it is the only login the server saw.
    std::string exact(SESSION_LOGIN_TEXT_MAX, 'p');
    EXPECT_EQ(s.SetTarget(0, 0, "long", exact.c_str()), 0);
    EXPECT_TRUE(s.ConnectTarget(&login));
    EXPECT_EQ(login, SESSION_AUTH_SENT);
    ASSERT_TRUE(WaitFor([&] { return sim.ReceivedCount() >= 2; }));
    std::vector<std::string> logins;
    for (const std::string& u : Received())
        if (u.compare(0, 13, "set_user_pass") == 0)
            logins.push_back(u);
    EXPECT_EQ(logins, (std::vector<std::string>{"set_user_pass long " + exact}));
}

TEST_F(Target, OneConnectThreadAtATimeAndAClientGoingWhileItRuns)
{
    {
        Starter s;
        s.SetTarget("127.0.0.1", Port(), "oper", "s3cret");
        s.hold = 1;
        ASSERT_EQ(s.RunConnect(), 1);
        ASSERT_TRUE(WaitFor([&] { return s.held != 0; }));
        EXPECT_EQ(s.RunConnect(), 0) << "a second start while one runs is refused";
        EXPECT_FALSE(s.WaitStarted(50));
        s.release = 1;
        ASSERT_TRUE(s.WaitStarted(10000));
        EXPECT_EQ(s.Steps(), (std::vector<std::string>{"start", "login", "up"}));
        EXPECT_EQ(s.RunConnect(), 1) << "once it ended, a new one starts";
        ASSERT_TRUE(s.WaitStarted(10000));
    }
    // The client goes while its connect thread is still inside one of its steps: its
    // destructor waits for the thread before anything of it goes.
    Gate gate;
    gate.client = new Starter;
    gate.client->going = &gate.going;
    gate.client->hold = 1;
    gate.client->Start("127.0.0.1", Port(), "oper", "s3cret");
    ASSERT_TRUE(WaitFor([&] { return gate.client->held != 0; }));
    // Released only once the destructor has begun: the destructor has to wait for it.
    HANDLE releaser = CreateThread(0, 0, ReleaseWhenGoing, &gate, 0, 0);
    ASSERT_TRUE(releaser);
    delete gate.client;
    EXPECT_EQ(WaitForSingleObject(releaser, 20000), WAIT_OBJECT_0);
    CloseHandle(releaser);
}

}  // namespace
