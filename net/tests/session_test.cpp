// The server session against the simulator over loopback: logins of every client kind, the
// welcome in both casings, refusal, the keepalive on a fake clock, blocks cut at every byte,
// waited commands (several at once, answered out of order), the login wait, sends that fail,
// the reconnect of a lost link with what followed the login sent again, a close while the
// reader is busy, and the kept target with the connect thread: what Start keeps and cuts, the
// client's steps around the login in their order, one connect thread at a time, and a client
// going while its connect thread is inside one of its steps.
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

struct FakeClock {
    volatile DWORD now = 5000000;
    static DWORD Read(void* self) { return ((FakeClock*)self)->now; }
};

// A client that records what the session hands it.
class Probe : public TCPSession {
public:
    explicit Probe(const SessionSettings& s) : TCPSession(s) { InitializeCriticalSection(&m_cs); }
    ~Probe() override
    {
        Close();
        DeleteCriticalSection(&m_cs);
    }

    struct Reply {
        int code;
        std::string unit;
    };
    struct Block {
        unsigned char type;
        std::string payload;
    };
    std::vector<Reply> Replies()
    {
        EnterCriticalSection(&m_cs);
        std::vector<Reply> r = m_replies;
        LeaveCriticalSection(&m_cs);
        return r;
    }
    std::vector<Block> Blocks()
    {
        EnterCriticalSection(&m_cs);
        std::vector<Block> b = m_blocks;
        LeaveCriticalSection(&m_cs);
        return b;
    }
    size_t ReplyCount() { return Replies().size(); }
    size_t BlockCount() { return Blocks().size(); }

    volatile LONG accepted = 0, refused = 0, unsafe = 0, closes = 0, reconnects = 0;
    // While set, the next block's handler holds the reader until released is set.
    volatile LONG holdNextBlock = 0, holding = 0, released = 0, handlerDone = 0;
    // Reconnect: the simulator's port to connect to again.
    unsigned short port = 0;
    int waitFromHandler = 1;   // what SendWait answered when called inside a handler

protected:
    void OnReply(SocketInClient*, int code, const char*, char* unit, unsigned long length) override
    {
        EnterCriticalSection(&m_cs);
        m_replies.push_back(Reply{code, std::string(unit, length)});
        LeaveCriticalSection(&m_cs);
        if (length == 14 && !memcmp(unit, "wait in reader", 14)) {
            SessionWait w;
            SessionReply r;
            waitFromHandler = SendWait("probe;", w, 1000, &r);
        }
    }
    void OnBlock(SocketInClient* c, unsigned char type, const unsigned char* payload,
                 unsigned long length) override
    {
        if (InterlockedExchange(&holdNextBlock, 0)) {
            InterlockedExchange(&holding, 1);
            while (!released)
                Sleep(5);
            // The connection is still ours to read after the long handler.
            volatile long serial = c->GetSerial();
            (void)serial;
            InterlockedExchange(&handlerDone, 1);
        }
        EnterCriticalSection(&m_cs);
        m_blocks.push_back(Block{type, std::string((const char*)payload, length)});
        LeaveCriticalSection(&m_cs);
    }
    void OnLogin(SocketInClient*, int result) override
    {
        InterlockedIncrement(result == SESSION_LOGIN_ACCEPTED ? &accepted
                             : result == SESSION_LOGIN_REFUSED ? &refused
                                                               : &unsafe);
    }
    void OnClose(SocketInClient* c) override
    {
        TCPSession::OnClose(c);
        InterlockedIncrement(&closes);
    }
    int Reconnect() override
    {
        InterlockedIncrement(&reconnects);
        return port && Connect("127.0.0.1", port) == 0;
    }

private:
    CRITICAL_SECTION m_cs;
    std::vector<Reply> m_replies;
    std::vector<Block> m_blocks;
};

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

class Session : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim.SetListenPort(0);
        sim.AddUser("oper", "s3cret");
        ASSERT_EQ(sim.Start(), 0);
    }
    void TearDown() override { sim.Stop(); }

    // Every text the simulator received, in order (blocks as they were sent).
    std::vector<std::string> Received()
    {
        std::vector<std::string> out;
        for (const SimUnit& u : sim.Received())
            out.push_back(u.bytes);
        return out;
    }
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
    // Any session: logged in once the login wait says so.
    bool LogInAndWait(TCPSession& s)
    {
        return s.Connect("127.0.0.1", sim.Port()) == 0 && s.Login("oper", "s3cret") == SESSION_AUTH_SENT &&
               s.WaitLoggedIn(10000);
    }
    bool LogIn(Probe& p, const char* user = "oper", const char* password = "s3cret")
    {
        return p.Connect("127.0.0.1", sim.Port()) == 0 && p.Login(user, password) == SESSION_AUTH_SENT &&
               WaitFor([&] { return p.accepted + p.refused > 0; }) && p.accepted == 1;
    }

    SimServer sim;
};

TEST_F(Session, EveryClientKindLogsInWithItsOwnBlockAndWelcome)
{
    const unsigned long version[4] = {0x00020001, 0x00040003, 0x00060005, 0x00080007};
    const struct {
        unsigned char kind;
        unsigned long blockPayload;   // the login block's n
        const char* welcome;          // as the simulator sends it to that kind
    } kinds[] = {
        {SESSION_KIND_ONLINE, 18, "welcome!"},   {SESSION_KIND_UPDATE, 18, "welcome!"},
        {SESSION_KIND_HISTORY, 18, "Welcome!"},  {SESSION_KIND_BASEPOINTS, 18, "Welcome!"},
        {SESSION_KIND_TASKS, 18, "Welcome!"},    {SESSION_KIND_ROUTES, 18, "Welcome!"},
        {SESSION_KIND_EVENTLOG, 18, "Welcome!"}, {SESSION_KIND_TILES, 50, "Welcome!"},
        {SESSION_KIND_FETCH, 18, "Welcome!"},
    };
    for (auto& k : kinds) {
        SCOPED_TRACE((int)k.kind);
        sim.ClearReceived();
        Probe p(SessionPreset(k.kind));
        p.SetLoginVersion(version);
        ASSERT_TRUE(LogIn(p));
        EXPECT_TRUE(p.IsLoggedIn());
        ASSERT_TRUE(WaitFor([&] { return sim.ReceivedCount() >= 2; }));
        std::vector<std::string> got = Received();
        EXPECT_EQ(got[0], "set_user_pass oper s3cret");
        std::string block = got[1];
        std::string head = "data " + std::to_string(k.blockPayload) + " ";
        ASSERT_EQ(block.size(), head.size() + k.blockPayload);
        EXPECT_EQ(block.substr(0, head.size()), head);
        EXPECT_EQ((unsigned char)block[head.size()], 1);
        EXPECT_EQ((unsigned char)block[head.size() + 1], k.kind);
        UINT32 v[4];
        memcpy(v, block.data() + head.size() + 2, 16);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(v[i], version[i]);
        EXPECT_EQ(block.substr(head.size() + 18), std::string(k.blockPayload - 18, '\0'));
        SimSession s;
        ASSERT_TRUE(sim.GetSession(LastSerial(), &s));
        EXPECT_EQ(s.clientKind, k.kind);
        // The welcome reached the client as the session's word, whatever its casing.
        ASSERT_TRUE(WaitFor([&] { return p.ReplyCount() >= 1; }));
        EXPECT_EQ(p.Replies()[0].unit, k.welcome);
        EXPECT_EQ(p.Replies()[0].code, SESSION_CODE_WELCOME);
        // Only the online kind is sent the server's information block.
        unsigned char info = 0;
        if (k.kind == SESSION_KIND_ONLINE || k.kind == SESSION_KIND_UPDATE) {
            ASSERT_TRUE(WaitFor([&] { return p.GetServerInfo(&info, 0); }));
            EXPECT_EQ(info, 29);
        }
        EXPECT_EQ(p.BlockCount(), 0u) << "the information block is the session's own";
    }
}

TEST_F(Session, RefusalAndAWelcomeNobodyAskedFor)
{
    // The online kind has a refusal word; the others only stay logged out.
    Probe online(SessionPreset(SESSION_KIND_ONLINE));
    ASSERT_EQ(online.Connect("127.0.0.1", sim.Port()), 0);
    ASSERT_EQ(online.Login("oper", "wrong"), SESSION_AUTH_SENT);
    ASSERT_TRUE(WaitFor([&] { return online.refused == 1; }));
    EXPECT_FALSE(online.IsLoggedIn());

    Probe history(SessionPreset(SESSION_KIND_HISTORY));
    ASSERT_EQ(history.Connect("127.0.0.1", sim.Port()), 0);
    // A welcome before any login of ours logs nobody in.
    ASSERT_TRUE(WaitFor([&] { return sim.Serials().size() == 2; }));
    ASSERT_EQ(sim.SendTo(LastSerial(), "Welcome!;Error;"), 1);
    ASSERT_TRUE(WaitFor([&] { return history.ReplyCount() == 2; }));
    EXPECT_FALSE(history.IsLoggedIn());
    EXPECT_EQ(history.accepted, 0);
    EXPECT_EQ(history.refused, 0);
    ASSERT_EQ(history.Login("oper", "nope"), SESSION_AUTH_SENT);
    ASSERT_TRUE(WaitFor([&] { return history.ReplyCount() == 3; }));
    EXPECT_EQ(history.Replies()[2].unit, "Error");
    EXPECT_EQ(history.refused, 0) << "no refusal word for this kind";
    EXPECT_FALSE(history.IsLoggedIn());
    // The same connection logs in once the password is right; a second welcome changes nothing.
    ASSERT_EQ(history.Login("oper", "s3cret"), SESSION_AUTH_SENT);
    ASSERT_TRUE(WaitFor([&] { return history.accepted == 1; }));
    ASSERT_EQ(sim.SendTo(LastSerial(), "welcome!;"), 1);
    ASSERT_TRUE(WaitFor([&] { return history.ReplyCount() == 5; }));
    EXPECT_EQ(history.accepted, 1);
    EXPECT_TRUE(history.IsLoggedIn());

    // A user the server keeps to other kinds is refused like a wrong password.
    sim.AllowKinds("oper", {SESSION_KIND_ONLINE});
    Probe tiles(SessionPreset(SESSION_KIND_TILES));
    ASSERT_EQ(tiles.Connect("127.0.0.1", sim.Port()), 0);
    ASSERT_EQ(tiles.Login("oper", "s3cret"), SESSION_AUTH_SENT);
    ASSERT_TRUE(WaitFor([&] { return tiles.ReplyCount() == 1; }));
    EXPECT_EQ(tiles.Replies()[0].unit, "Error");
    EXPECT_FALSE(tiles.IsLoggedIn());
}

TEST_F(Session, UnsafeOrMissingLoginTextsSendNothing)
{
    Probe p(SessionPreset(SESSION_KIND_BASEPOINTS));
    ASSERT_EQ(p.Connect("127.0.0.1", sim.Port()), 0);
    const struct {
        const char* user;
        const char* password;
        int result;
    } cases[] = {
        {"op er", "s3cret", SESSION_AUTH_UNSAFE}, {"oper", "s3;Q", SESSION_AUTH_UNSAFE},
        {"oper\t", "x", SESSION_AUTH_UNSAFE},     {"oper", "x\r\n", SESSION_AUTH_UNSAFE},
        {"oper\x7F", "x", SESSION_AUTH_UNSAFE},   {0, "x", SESSION_AUTH_NONE},
        {"oper", 0, SESSION_AUTH_NONE},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.user ? c.user : "(null)");
        EXPECT_EQ(p.Login(c.user, c.password), c.result);
    }
    EXPECT_EQ(p.unsafe, 5);
    std::string longName(SESSION_LOGIN_TEXT_MAX + 1, 'a');
    EXPECT_FALSE(TCPSession::IsSafeLoginText(longName.c_str()));
    EXPECT_TRUE(TCPSession::IsSafeLoginText(longName.substr(1).c_str()));
    EXPECT_TRUE(TCPSession::IsSafeLoginText("оператор_1"));
    ASSERT_EQ(p.SendCmd("probe;"), 1);
    ASSERT_TRUE(WaitFor([&] { return sim.ReceivedCount() >= 1; }));
    EXPECT_EQ(Received()[0], "probe") << "nothing of the refused logins went out";
}

TEST_F(Session, KeepaliveOnAFakeClockAndTheWatchClosingASilentLink)
{
    FakeClock clock;
    Probe p(SessionPreset(SESSION_KIND_HISTORY));
    p.SetClock(FakeClock::Read, &clock);
    ASSERT_TRUE(LogIn(p));
    sim.ClearReceived();
    clock.now += 60000;
    ASSERT_EQ(p.SendCmd("probe;"), 1);
    ASSERT_TRUE(WaitFor([&] { return CountReceived("probe") == 1; }));
    EXPECT_EQ(CountReceived("Q"), 0u) << "60 s are not more than 60 s";
    clock.now += 1;
    ASSERT_TRUE(WaitFor([&] { return CountReceived("Q") == 1; }));
    // The simulator's "q" clears the keepalive; the link stays.
    ASSERT_TRUE(WaitFor([&] { return p.IsKeepaliveSent() == 0; }));
    EXPECT_EQ(p.closes, 0);

    // A server that stopped answering: one keepalive, then the second silence closes the link.
    sim.AddCommand("Q", [](SimRequest&) {}, false);
    clock.now += 60001;
    ASSERT_TRUE(WaitFor([&] { return CountReceived("Q") == 2 && p.IsKeepaliveSent() == 1; }));
    EXPECT_EQ(p.closes, 0);
    clock.now += 60001;
    ASSERT_TRUE(WaitFor([&] { return p.closes == 1; }));
    EXPECT_FALSE(p.IsLinkAlive());
    EXPECT_EQ(CountReceived("Q"), 2u);

    // A kind without a keepalive never sends one.
    sim.ClearReceived();
    Probe tiles(SessionPreset(SESSION_KIND_TILES));
    tiles.SetClock(FakeClock::Read, &clock);
    ASSERT_TRUE(LogIn(tiles));
    clock.now += 10 * 60000;
    ASSERT_EQ(tiles.SendCmd("marker;"), 1);
    ASSERT_TRUE(WaitFor([&] { return CountReceived("marker") == 1; }));
    EXPECT_EQ(CountReceived("Q"), 0u);
}

TEST_F(Session, BlocksCutAtEveryByteArriveOnceAndWhole)
{
    Probe p(SessionPreset(SESSION_KIND_ROUTES));
    ASSERT_TRUE(LogIn(p));
    ASSERT_TRUE(WaitFor([&] { return p.ReplyCount() == 1; }));
    long serial = LastSerial();
    // Blocks with ";" and NUL in their payloads, a text between them, an empty payload.
    std::string payload1("a;b\0c", 5), payload2(300, ';'), payload3;
    for (int i = 0; i < 40; ++i)
        payload3 += (char)(i * 37);
    std::string stream = SimServer::Block(0x24, payload1.data(), (unsigned long)payload1.size()) + "ok;" +
                         SimServer::Block(0x25, payload2.data(), (unsigned long)payload2.size()) +
                         SimServer::Block(20, 0, 0) +
                         SimServer::Block(61, payload3.data(), (unsigned long)payload3.size());
    std::vector<Probe::Block> want = {{0x24, payload1}, {0x25, payload2}, {20, ""}, {61, payload3}};

    unsigned long base = 0;
    p.LockClients();
    base = p.GetClient(0)->GetReceivedBytes();
    p.UnlockClients();
    for (size_t cut = 1; cut < stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        size_t blocksBefore = p.BlockCount(), repliesBefore = p.ReplyCount();
        // The first part is taken by the client before the rest is sent.
        ASSERT_EQ(sim.SendTo(serial, stream.substr(0, cut)), 1);
        base += (unsigned long)cut;
        ASSERT_TRUE(WaitFor([&] {
            p.LockClients();
            bool got = p.GetClient(0)->GetReceivedBytes() >= base;
            p.UnlockClients();
            return got;
        }));
        ASSERT_EQ(sim.SendTo(serial, stream.substr(cut)), 1);
        base += (unsigned long)(stream.size() - cut);
        ASSERT_TRUE(WaitFor([&] { return p.BlockCount() == blocksBefore + 4; }));
        std::vector<Probe::Block> got = p.Blocks();
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(got[blocksBefore + i].type, want[i].type);
            EXPECT_EQ(got[blocksBefore + i].payload, want[i].payload);
        }
        ASSERT_TRUE(WaitFor([&] { return p.ReplyCount() == repliesBefore + 1; }));
        if (HasFailure())
            break;
    }
    // The head of a block was read by the framing alone: no text the client saw was a block.
    for (const Probe::Reply& r : p.Replies())
        EXPECT_NE(r.unit.substr(0, 4), "data");
}

TEST_F(Session, AWaitedCommandTakesOnlyItsOwnAnswer)
{
    Probe p(SessionPreset(SESSION_KIND_BASEPOINTS));
    p.AddReply("ok", 2);
    p.AddReply("err", 3);
    ASSERT_TRUE(LogIn(p));
    ASSERT_TRUE(WaitFor([&] { return p.ReplyCount() == 1; }));
    // Unsolicited texts come first; only the word asked for answers.
    sim.AddCommand("del_pnb", [](SimRequest& r) {
        r.Reply("send_msg Сервер перезапускается;reread_basepoints;ok;");
    });
    static const char* const okErr[] = {"ok", "err", 0};
    SessionWait byWord;
    byWord.words = okErr;
    SessionReply reply;
    EXPECT_EQ(p.SendWait("del_pnb 7;", byWord, 5000, &reply), SESSION_WAIT_ANSWERED);
    EXPECT_FALSE(reply.isBlock);
    EXPECT_EQ(reply.code, 2);
    EXPECT_STREQ((const char*)reply.bytes.GetData(), "ok");
    // The unsolicited texts went their own way; the answer did not.
    ASSERT_TRUE(WaitFor([&] { return p.ReplyCount() == 3; }));
    EXPECT_EQ(p.Replies()[1].unit, "send_msg Сервер перезапускается");
    EXPECT_EQ(p.Replies()[2].unit, "reread_basepoints");

    // An echo of the command's word answers; a text with another word does not.
    sim.AddCommand("get_num_blk", [](SimRequest& r) { r.Reply("get_numbers 1;get_num_blk A 12;"); });
    SessionWait byEcho;
    byEcho.echo = "get_num_blk";
    EXPECT_EQ(p.SendWait("get_num_blk A 'B';", byEcho, 5000, &reply), SESSION_WAIT_ANSWERED);
    EXPECT_STREQ((const char*)reply.bytes.GetData(), "get_num_blk A 12");

    // A block answers a wait for its type, and is not handed to the client as well.
    sim.AddBlock(21, [](SimRequest& r) {
        INT32 id = 42;
        r.ReplyBlock(22, &id, 4);
        r.Reply("ok;");
    });
    const unsigned char types[] = {22};
    SessionWait byBlock;
    byBlock.blockTypes = types;
    byBlock.blockTypeCount = 1;
    MakeMasCmd request;
    ASSERT_EQ(request.Init(), 0);
    request.AddMas("data 5 \x15", 8);
    request.AddInt(0);
    EXPECT_EQ(p.SendWait(request.GetData(), request.GetLength(), byBlock, 5000, &reply), SESSION_WAIT_ANSWERED);
    EXPECT_TRUE(reply.isBlock);
    EXPECT_EQ(reply.code, 22);
    INT32 id = 0;
    EXPECT_EQ(reply.bytes.GetInt(&id), 0);
    EXPECT_EQ(id, 42);
    EXPECT_EQ(p.BlockCount(), 0u);
    // Welcome, the two unsolicited texts, the one that was no echo, and the "ok" after block 22.
    ASSERT_TRUE(WaitFor([&] { return p.ReplyCount() == 5; }));

    // Nothing that matches: the wait runs out, and the texts that came are the client's.
    sim.Script("get_PntsBase", "send_msg later;");
    EXPECT_EQ(p.SendWait("get_PntsBase;", byWord, 300, &reply), SESSION_WAIT_TIMEOUT);
    ASSERT_TRUE(WaitFor([&] { return p.ReplyCount() == 6; }));
    EXPECT_EQ(p.Replies().back().unit, "send_msg later");

    // Waiting inside a handler would wait for itself: refused at once.
    ASSERT_EQ(sim.SendTo(LastSerial(), "wait in reader;"), 1);
    ASSERT_TRUE(WaitFor([&] { return p.waitFromHandler != 1; }));
    EXPECT_EQ(p.waitFromHandler, SESSION_WAIT_REFUSED);
}

TEST_F(Session, AWaitEndsWhenTheServerCutsTheLink)
{
    Probe p(SessionPreset(SESSION_KIND_TASKS));
    ASSERT_TRUE(LogIn(p));
    sim.AddCommand("del_tsk", [](SimRequest& r) { r.Reply("ok;"); });
    sim.SetFault("del_tsk", SimFault(SIM_FAULT_CUT));
    static const char* const okErr[] = {"ok", "err", 0};
    SessionWait w;
    w.words = okErr;
    SessionReply reply;
    EXPECT_EQ(p.SendWait("del_tsk Маршрут;", w, 10000, &reply), SESSION_WAIT_LOST);
    ASSERT_TRUE(WaitFor([&] { return p.closes == 1; }));
    // Nothing queued on a closed link, and the caller is told so.
    EXPECT_EQ(p.SendCmd("get_TasksBase;"), 0);
    EXPECT_EQ(p.SendWait("del_tsk x;", w, 1000, &reply), SESSION_WAIT_NOTSENT);
}

TEST_F(Session, FaultsOnCommand)
{
    Probe p(SessionPreset(SESSION_KIND_BASEPOINTS));
    ASSERT_TRUE(LogIn(p));
    static const char* const okErr[] = {"ok", "err", 0};
    SessionWait w;
    w.words = okErr;
    SessionReply reply;
    sim.AddCommand(SESSION_KIND_BASEPOINTS, "del_pnb", [](SimRequest& r) { r.Reply("ok;"); });
    // Dropped once: no answer; the next request is answered again.
    sim.SetFault("del_pnb", SimFault(SIM_FAULT_DROP, 0, 1));
    EXPECT_EQ(p.SendWait("del_pnb 1;", w, 300, &reply), SESSION_WAIT_TIMEOUT);
    EXPECT_EQ(p.SendWait("del_pnb 1;", w, 5000, &reply), SESSION_WAIT_ANSWERED);
    // Refused: the kind's refusal.
    sim.SetFault("del_pnb", SimFault(SIM_FAULT_REFUSE), SESSION_KIND_BASEPOINTS);
    EXPECT_EQ(p.SendWait("del_pnb 1;", w, 5000, &reply), SESSION_WAIT_ANSWERED);
    EXPECT_EQ(reply.code, -1);
    EXPECT_STREQ((const char*)reply.bytes.GetData(), "err");
    // Stalled: the answer still comes, later.
    sim.ClearFaults();
    sim.SetFault("del_pnb", SimFault(SIM_FAULT_STALL, 200));
    EXPECT_EQ(p.SendWait("del_pnb 1;", w, 100, &reply), SESSION_WAIT_TIMEOUT);
    EXPECT_EQ(p.SendWait("del_pnb 1;", w, 5000, &reply), SESSION_WAIT_ANSWERED);
    // A command of another kind's table is not this kind's.
    sim.ClearFaults();
    Probe tasks(SessionPreset(SESSION_KIND_TASKS));
    ASSERT_TRUE(LogIn(tasks));
    EXPECT_EQ(tasks.SendWait("del_pnb 1;", w, 300, &reply), SESSION_WAIT_TIMEOUT);
    // A refused login block refuses a right password.
    sim.SetFault("data:1", SimFault(SIM_FAULT_REFUSE));
    Probe online(SessionPreset(SESSION_KIND_ONLINE));
    ASSERT_EQ(online.Connect("127.0.0.1", sim.Port()), 0);
    ASSERT_EQ(online.Login("oper", "s3cret"), SESSION_AUTH_SENT);
    ASSERT_TRUE(WaitFor([&] { return online.refused == 1; }));
}

TEST_F(Session, ARefusedSendReportsFailureOrReconnectsWhereTheKindDoes)
{
    // The online kind does not reconnect: a send on a lost link fails.
    Probe online(SessionPreset(SESSION_KIND_ONLINE));
    ASSERT_TRUE(LogIn(online));
    ASSERT_EQ(sim.CloseConnection(LastSerial()), 1);
    ASSERT_TRUE(WaitFor([&] { return online.closes == 1; }));
    EXPECT_EQ(online.SendCmd("get_all_cur on;"), 0);
    EXPECT_EQ(online.SendBlock(31, "x", 1), 0);
    EXPECT_EQ(online.reconnects, 0);

    // The history kind reconnects once and sends on the new link.
    Probe history(SessionPreset(SESSION_KIND_HISTORY));
    history.port = sim.Port();
    ASSERT_TRUE(LogIn(history));
    ASSERT_EQ(sim.CloseConnection(LastSerial()), 1);
    ASSERT_TRUE(WaitFor([&] { return history.closes == 1; }));
    sim.ClearReceived();
    EXPECT_EQ(history.SendBlock(11, "Борт\0\x05\0\0\0", 9), 1);
    EXPECT_EQ(history.reconnects, 1);
    ASSERT_TRUE(WaitFor([&] { return sim.ReceivedCount() == 1; }));
    EXPECT_EQ(Received()[0], SimServer::Block(11, "Борт\0\x05\0\0\0", 9));
    // With no server at all the second try fails too, and says so.
    history.port = 1;
    ASSERT_EQ(sim.CloseConnection(LastSerial()), 1);
    ASSERT_TRUE(WaitFor([&] { return history.closes == 2; }));
    EXPECT_EQ(history.SendCmd("get_base 0 0 4;"), 0);
    EXPECT_EQ(history.reconnects, 2);
}

TEST_F(Session, CloseWaitsForAReaderThatIsStillBusy)
{
    Probe p(SessionPreset(SESSION_KIND_EVENTLOG));
    ASSERT_TRUE(LogIn(p));
    p.holdNextBlock = 1;
    ASSERT_EQ(sim.SendTo(LastSerial(), SimServer::Block(39, "k", 1)), 1);
    ASSERT_TRUE(WaitFor([&] { return p.holding == 1; }));
    // Close from another thread while the reader's handler runs on, longer than every bounded
    // wait for the connection's threads (twice five seconds).
    struct Closer {
        Probe* probe;
        volatile LONG closed;
        static DWORD WINAPI Run(void* self)
        {
            Closer* c = (Closer*)self;
            c->probe->Close();
            InterlockedExchange(&c->closed, 1);
            return 0;
        }
    } arg{&p, 0};
    volatile LONG& closed = arg.closed;
    HANDLE closer = CreateThread(0, 0, Closer::Run, &arg, 0, 0);
    ASSERT_TRUE(closer);
    EXPECT_FALSE(WaitFor([&] { return closed == 1; }, 11000)) << "the connection went while its reader ran";
    InterlockedExchange(&p.released, 1);
    EXPECT_TRUE(WaitFor([&] { return closed == 1; }, 20000));
    EXPECT_EQ(p.handlerDone, 1);
    WaitForSingleObject(closer, 20000);
    CloseHandle(closer);
}

SessionSettings Quick(unsigned char kind)
{
    SessionSettings s = SessionPreset(kind);
    s.reconnectPause = 50;
    return s;
}

TEST_F(Session, ALostOnlineLinkIsConnectedAgainAndWhatFollowedTheLoginIsSentAgain)
{
    Resender c(Quick(SESSION_KIND_ONLINE));
    ASSERT_TRUE(LogInAndWait(c));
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

TEST_F(Session, ASendOnALostLinkReconnectsWithTheKeptLoginWhereTheKindDoes)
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
        ASSERT_TRUE(LogInAndWait(c));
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

TEST_F(Session, ALoginWaitEndsOnTheAnswerTheTimeoutOrAClose)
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

TEST_F(Session, WaitedCommandsAnsweredOutOfOrderEachGetTheirOwnAnswer)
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
        ASSERT_TRUE(LogInAndWait(c));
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
    ASSERT_TRUE(LogInAndWait(c));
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

// --- the kept target and the connect thread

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

TEST_F(Session, StartRunsTheClientsStepsAroundTheLoginOnTheConnectThread)
{
    Starter s;
    s.Start("127.0.0.1", (unsigned short)sim.Port(), "oper", "s3cret");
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
    EXPECT_EQ(port, (unsigned short)sim.Port());
    EXPECT_STREQ(user, "oper");

    // ConnectNow on the caller's thread: the client's first commands' result is its result.
    s.sessionUpResult = 0;
    EXPECT_EQ(s.ConnectNow(), 0);
    s.sessionUpResult = 1;
    EXPECT_EQ(s.ConnectNow(), 1);
}

TEST_F(Session, NoConnectionWithoutAServerOrAPortAndNoFirstCommandsWithoutALogin)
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
        s.SetTarget(r.server, r.port ? (unsigned short)sim.Port() : 0, r.user, r.password, false);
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

TEST_F(Session, SetTargetKeepsOrEmptiesAndCutsEachFieldToItsSize)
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

TEST_F(Session, ALoginLongerThanAServerTakesIsRefusedNotSentCut)
{
    // The session's own fields hold one byte more than a server takes: a longer text stays
    // longer and the login refuses it, where a cut one would log in as somebody else.
    Starter s;
    std::string longPassword(SESSION_LOGIN_TEXT_MAX + 20, 'p');
    EXPECT_EQ(s.SetTarget("127.0.0.1", (unsigned short)sim.Port(), "oper", longPassword.c_str()), SESSION_TARGET_PASSWORD_CUT);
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

TEST_F(Session, OneConnectThreadAtATimeAndAClientGoingWhileItRuns)
{
    {
        Starter s;
        s.SetTarget("127.0.0.1", (unsigned short)sim.Port(), "oper", "s3cret");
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
    gate.client->Start("127.0.0.1", (unsigned short)sim.Port(), "oper", "s3cret");
    ASSERT_TRUE(WaitFor([&] { return gate.client->held != 0; }));
    // Released only once the destructor has begun: the destructor has to wait for it.
    HANDLE releaser = CreateThread(0, 0, ReleaseWhenGoing, &gate, 0, 0);
    ASSERT_TRUE(releaser);
    delete gate.client;
    EXPECT_EQ(WaitForSingleObject(releaser, 20000), WAIT_OBJECT_0);
    CloseHandle(releaser);
}

}  // namespace
