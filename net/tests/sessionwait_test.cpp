// The session's reconnect, login wait and wait table against the simulator over loopback: a
// lost link connected again with what followed the login sent again, a login that is never
// answered, and waited commands whose answers come out of order.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "SimServer.h"
#include "TCPSession.h"
#include "support.h"

using tolvatest::WaitFor;

namespace {

// A client that sends one command after its login and again after every reconnect.
class Resender : public TCPSession {
public:
    explicit Resender(const SessionSettings& s) : TCPSession(s) {}
    ~Resender() override { Close(); }
    using TCPSession::Reconnect;

    const char* afterLogin = "get_all_cur on;";
    volatile LONG reconnected = 0, ended = 0, endedConnected = -1;

protected:
    void OnReconnected() override
    {
        SendCmd(afterLogin);
        InterlockedIncrement(&reconnected);
    }
    void OnReconnectEnded(bool connected) override
    {
        InterlockedExchange(&endedConnected, connected ? 1 : 0);
        InterlockedIncrement(&ended);
    }
};

// A call on a thread of its own, joined when the object goes.
class Background {
public:
    explicit Background(std::function<void()> f) : m_f(std::move(f))
    {
        m_thread = CreateThread(0, 0, Run, this, 0, 0);
    }
    ~Background() { Join(); }
    bool Started() const { return m_thread != 0; }
    void Join()
    {
        if (m_thread) {
            WaitForSingleObject(m_thread, 30000);
            CloseHandle(m_thread);
            m_thread = 0;
        }
    }
    bool Done() const { return m_done != 0; }

private:
    static DWORD WINAPI Run(void* self)
    {
        Background* b = (Background*)self;
        b->m_f();
        InterlockedExchange(&b->m_done, 1);
        return 0;
    }
    std::function<void()> m_f;
    HANDLE m_thread = 0;
    volatile LONG m_done = 0;
};

class SessionLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim.SetListenPort(0);
        sim.AddUser("oper", "s3cret");
        ASSERT_EQ(sim.Start(), 0);
    }
    void TearDown() override { sim.Stop(); }

    size_t CountReceived(const std::string& unit)
    {
        size_t n = 0;
        for (const SimUnit& u : sim.Received())
            n += u.bytes == unit;
        return n;
    }
    long LastSerial()
    {
        std::vector<long> s = sim.Serials();
        return s.empty() ? 0 : s.back();
    }
    bool LogIn(TCPSession& s)
    {
        return s.Connect("127.0.0.1", sim.Port()) == 0 && s.Login("oper", "s3cret") == SESSION_AUTH_SENT &&
               s.WaitLoggedIn(10000);
    }

    SimServer sim;
};

SessionSettings Quick(unsigned char kind)
{
    SessionSettings s = SessionPreset(kind);
    s.reconnectPause = 50;
    return s;
}

TEST_F(SessionLink, ALostOnlineLinkIsConnectedAgainAndWhatFollowedTheLoginIsSentAgain)
{
    Resender c(Quick(SESSION_KIND_ONLINE));
    ASSERT_TRUE(LogIn(c));
    ASSERT_EQ(c.SendCmd("get_all_cur on;"), 1);
    ASSERT_TRUE(WaitFor([&] { return CountReceived("get_all_cur on") == 1; }));
    long first = LastSerial();

    // The server drops the link: the session connects, logs in with the kept login, and the
    // client sends its command again.
    ASSERT_EQ(sim.CloseConnection(first), 1);
    ASSERT_TRUE(WaitFor([&] { return c.ended == 1; }));
    EXPECT_EQ(c.endedConnected, 1);
    EXPECT_EQ(c.reconnected, 1);
    EXPECT_TRUE(c.WaitLoggedIn(10000));
    EXPECT_NE(LastSerial(), first);
    EXPECT_EQ(CountReceived("set_user_pass oper s3cret"), 2u);
    EXPECT_TRUE(WaitFor([&] { return CountReceived("get_all_cur on") == 2; }));
    SimSession s;
    ASSERT_TRUE(sim.GetSession(LastSerial(), &s));
    EXPECT_EQ(s.clientKind, SESSION_KIND_ONLINE);

    // The server goes away: the session keeps trying until it is back on its port.
    unsigned short port = sim.Port();
    sim.Stop();
    ASSERT_TRUE(WaitFor([&] { return !c.IsLinkAlive(); }));
    sim.ClearReceived();
    sim.SetListenPort(port);
    ASSERT_EQ(sim.Start(), 0);
    ASSERT_TRUE(WaitFor([&] { return c.ended == 2; }, 20000));
    EXPECT_EQ(c.endedConnected, 1);
    EXPECT_TRUE(c.WaitLoggedIn(10000));
    EXPECT_TRUE(WaitFor([&] { return CountReceived("get_all_cur on") == 1; })) << "sent again to the new server";

    // Switched off, a lost link stays lost.
    c.SetAutoReconnect(false);
    ASSERT_EQ(sim.CloseConnection(LastSerial()), 1);
    ASSERT_TRUE(WaitFor([&] { return !c.IsLinkAlive(); }));
    EXPECT_FALSE(WaitFor([&] { return c.IsLinkAlive() || c.reconnected > 2; }, 500));

    // Close wipes the kept login: nothing is logged in with it any more.
    c.SetAutoReconnect(true);
    c.Close();
    sim.ClearReceived();
    EXPECT_EQ(c.Reconnect(), 0);
    EXPECT_EQ(CountReceived("set_user_pass oper s3cret"), 0u);
}

TEST_F(SessionLink, ASendOnALostLinkReconnectsWithTheKeptLoginWhereTheKindDoes)
{
    const struct {
        unsigned char kind;
        bool reconnects;
    } kinds[] = {
        {SESSION_KIND_HISTORY, true}, {SESSION_KIND_TASKS, true}, {SESSION_KIND_UPDATE, false},
    };
    for (auto& k : kinds) {
        SCOPED_TRACE((int)k.kind);
        Resender c(SessionPreset(k.kind));
        c.afterLogin = "set_param am 1;";
        ASSERT_TRUE(LogIn(c));
        ASSERT_EQ(sim.CloseConnection(LastSerial()), 1);
        ASSERT_TRUE(WaitFor([&] { return !c.IsLinkAlive(); }));
        sim.ClearReceived();
        EXPECT_EQ(c.SendCmd("get_base 0 0 4;"), k.reconnects ? 1 : 0);
        EXPECT_EQ(c.reconnected, k.reconnects ? 1 : 0);
        if (!k.reconnects)
            continue;
        // The login, what follows it, then the send, in that order on the new link.
        ASSERT_TRUE(WaitFor([&] { return sim.ReceivedCount() == 4; }));
        std::vector<SimUnit> got = sim.Received();
        EXPECT_EQ(got[0].bytes, "set_user_pass oper s3cret");
        EXPECT_EQ(got[1].bytes.substr(0, 8), "data 18 ");
        EXPECT_EQ(got[2].bytes, "set_param am 1");
        EXPECT_EQ(got[3].bytes, "get_base 0 0 4");
        EXPECT_TRUE(c.WaitLoggedIn(10000));
    }
}

TEST_F(SessionLink, ALoginWaitEndsOnTheAnswerTheTimeoutOrAClose)
{
    // Accepted and refused logins end the wait at once.
    {
        Resender c(SessionPreset(SESSION_KIND_ONLINE));
        ASSERT_EQ(c.Connect("127.0.0.1", sim.Port()), 0);
        EXPECT_FALSE(c.WaitLoggedIn(0)) << "no login yet";
        ASSERT_EQ(c.Login("oper", "wrong"), SESSION_AUTH_SENT);
        EXPECT_FALSE(c.WaitLoggedIn(20000));
        ASSERT_EQ(c.Login("oper", "s3cret"), SESSION_AUTH_SENT);
        EXPECT_TRUE(c.WaitLoggedIn(20000));
    }
    // A server that never answers the login: the wait times out.
    sim.SetFault("data:1", SimFault(SIM_FAULT_DROP));
    Resender c(SessionPreset(SESSION_KIND_HISTORY));
    ASSERT_EQ(c.Connect("127.0.0.1", sim.Port()), 0);
    ASSERT_EQ(c.Login("oper", "s3cret"), SESSION_AUTH_SENT);
    DWORD begin = GetTickCount();
    EXPECT_FALSE(c.WaitLoggedIn(300));
    EXPECT_GE(GetTickCount() - begin, 250u);
    EXPECT_TRUE(c.IsLinkAlive());

    // A long wait ends as soon as the link closes.
    volatile LONG answer = -1;
    Background waiter([&] { InterlockedExchange(&answer, c.WaitLoggedIn(60000) ? 1 : 0); });
    ASSERT_TRUE(waiter.Started());
    EXPECT_FALSE(WaitFor([&] { return waiter.Done(); }, 300)) << "no answer, no end";
    ASSERT_EQ(sim.CloseConnection(LastSerial()), 1);
    EXPECT_TRUE(WaitFor([&] { return waiter.Done(); }, 20000)) << "the wait outlived the link";
    EXPECT_EQ(answer, 0);
    EXPECT_FALSE(c.WaitLoggedIn(60000)) << "no link: no wait";
}

TEST_F(SessionLink, WaitedCommandsAnsweredOutOfOrderEachGetTheirOwnAnswer)
{
    static const char* const kWordA[] = {"ans_a", 0};
    static const char* const kWordB[] = {"ans_b", 0};
    static const unsigned char kBlockA[] = {42};
    const std::string block = SimServer::Block(42, "A", 1);
    const struct {
        const char* what;
        bool aByBlock;
        std::string answers;   // what the server sends for the second request, A's answer last
    } rows[] = {
        {"both by keyword", false, "ans_b 2;ans_a 1;"},
        {"A by block type", true, "ans_b 2;" + block},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.what);
        sim.ClearFaults();
        sim.ClearScripts();
        sim.ClearReceived();
        Resender c(SessionPreset(SESSION_KIND_TASKS));
        ASSERT_TRUE(LogIn(c));
        // The first request gets no answer of its own; the second brings both.
        sim.SetFault("get_a", SimFault(SIM_FAULT_DROP));
        sim.ScriptOnce("get_b", row.answers);
        SessionWait waitA;
        if (row.aByBlock) {
            waitA.blockTypes = kBlockA;
            waitA.blockTypeCount = 1;
        } else {
            waitA.words = kWordA;
        }
        SessionReply replyA;
        volatile LONG resultA = 0;
        Background a([&] { InterlockedExchange(&resultA, c.SendWait("get_a;", waitA, 20000, &replyA)); });
        ASSERT_TRUE(a.Started());
        ASSERT_TRUE(WaitFor([&] { return CountReceived("get_a") == 1; }));

        SessionWait waitB;
        waitB.words = kWordB;
        SessionReply replyB;
        EXPECT_EQ(c.SendWait("get_b;", waitB, 20000, &replyB), SESSION_WAIT_ANSWERED);
        EXPECT_FALSE(replyB.isBlock);
        EXPECT_STREQ((const char*)replyB.bytes.GetData(), "ans_b 2");
        a.Join();
        EXPECT_EQ(resultA, SESSION_WAIT_ANSWERED);
        EXPECT_EQ(replyA.isBlock, row.aByBlock);
        if (row.aByBlock) {
            EXPECT_EQ(replyA.code, 42);
            EXPECT_EQ(std::string((const char*)replyA.bytes.GetData(), replyA.bytes.GetLength()), "A");
        } else {
            EXPECT_STREQ((const char*)replyA.bytes.GetData(), "ans_a 1");
        }
    }

    // Two waits on one link both end at once when it closes.
    sim.ClearFaults();
    sim.SetFault("get_a", SimFault(SIM_FAULT_DROP));
    sim.SetFault("get_b", SimFault(SIM_FAULT_DROP));
    Resender c(SessionPreset(SESSION_KIND_TASKS));
    ASSERT_TRUE(LogIn(c));
    sim.ClearReceived();
    SessionWait w;
    w.words = kWordA;
    SessionReply r1, r2;
    volatile LONG res1 = 0, res2 = 0;
    Background one([&] { InterlockedExchange(&res1, c.SendWait("get_a;", w, 60000, &r1)); });
    Background two([&] { InterlockedExchange(&res2, c.SendWait("get_b;", w, 60000, &r2)); });
    ASSERT_TRUE(WaitFor([&] { return CountReceived("get_a") == 1 && CountReceived("get_b") == 1; }));
    ASSERT_EQ(sim.CloseConnection(LastSerial()), 1);
    EXPECT_TRUE(WaitFor([&] { return one.Done() && two.Done(); }, 20000));
    EXPECT_EQ(res1, SESSION_WAIT_LOST);
    EXPECT_EQ(res2, SESSION_WAIT_LOST);
}

}  // namespace
