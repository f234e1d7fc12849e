// Connections over loopback: units arrive whole and in order however TCP cuts them, the send
// queue keeps order under pressure, and every end of a connection is reported.
#include <gtest/gtest.h>

#include <ws2tcpip.h>

#include "net_test_util.h"
#include "support.h"

using nettest::RecordingSet;
using tolvatest::WaitFor;

namespace {

// Puts a connection set on one end of a loopback connection and a plain blocking socket on the
// other, so that the test decides which bytes arrive, when, and who closes. RawListener and Accept
// serve the tests where the set connects out, RawConnect those where it listens. The set's
// callbacks arrive while the test goes on, so results are polled with WaitFor and compared
// afterwards. The helpers that wait on a raw socket have deadlines, which turns a lost byte or a
// missing close into a failed check instead of a hang.
class Wsa {
public:
    // Winsock counts startups, and each needs its cleanup. The tests declare this object first, so
    // it is destroyed last, after the sets and listeners that still need Winsock.
    Wsa() { WSAStartup(MAKEWORD(2, 2), &m_data); }
    ~Wsa() { WSACleanup(); }

private:
    WSADATA m_data;
};

// A plain listening socket on a free loopback port.
class RawListener {
public:
    explicit RawListener(int rcvBuf = 0)
    {
        m_s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        // Set before listen, because accepted sockets take over the listener's buffer size; 0
        // keeps the system default.
        if (rcvBuf)
            setsockopt(m_s, SOL_SOCKET, SO_RCVBUF, (const char*)&rcvBuf, sizeof(rcvBuf));
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is still 0 here, so the system picks a free one; getsockname below writes the
        // choice back into the same structure.
        bind(m_s, (sockaddr*)&a, sizeof(a));
        listen(m_s, 5);
        int len = sizeof(a);
        getsockname(m_s, (sockaddr*)&a, &len);
        m_port = ntohs(a.sin_port);
    }
    ~RawListener() { closesocket(m_s); }
    unsigned short Port() const { return m_port; }
    // Gives up after 10 seconds with INVALID_SOCKET, so a connection that never comes fails the
    // test. The caller closes the socket it gets.
    SOCKET Accept()
    {
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(m_s, &fds);
        timeval tv = {10, 0};
        if (select(0, &fds, 0, 0, &tv) != 1)
            return INVALID_SOCKET;
        SOCKET c = accept(m_s, 0, 0);
        // Without this, small sends could be held back and joined, and the pieces a test cuts
        // would not leave as they were cut.
        BOOL on = TRUE;
        setsockopt(c, IPPROTO_TCP, TCP_NODELAY, (const char*)&on, sizeof(on));
        return c;
    }

private:
    SOCKET m_s;
    unsigned short m_port = 0;
};

// Returns INVALID_SOCKET when nobody accepts the connection, having closed its own socket; the
// server test relies on that to show that the port is closed. On success the caller owns the
// socket.
SOCKET RawConnect(unsigned short port)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (connect(s, (sockaddr*)&a, sizeof(a)) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

bool SendAll(SOCKET s, const std::string& bytes)
{
    size_t done = 0;
    // A send may take only part of the bytes, so the rest is offered again from where it stopped.
    // An empty string succeeds without a send.
    while (done < bytes.size()) {
        int n = send(s, bytes.data() + done, (int)(bytes.size() - done), 0);
        if (n <= 0)
            return false;
        done += (size_t)n;
    }
    return true;
}

// Reads exactly n bytes (or what came before the peer closed), with a deadline.
std::string RecvBytes(SOCKET s, size_t n, DWORD timeoutMs = 10000)
{
    std::string out;
    std::vector<char> buf(1 << 16);
    DWORD start = GetTickCount();
    // The unsigned difference stays right when the tick counter wraps to 0. Waiting in steps of
    // 100 ms below lets the deadline be checked even while nothing arrives.
    while (out.size() < n && GetTickCount() - start < timeoutMs) {
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(s, &fds);
        timeval tv = {0, 100000};
        if (select(0, &fds, 0, 0, &tv) != 1)
            continue;
        // Asking for no more than is still missing leaves later bytes in the socket for the next
        // call.
        int got = recv(s, buf.data(), (int)std::min(buf.size(), n - out.size()), 0);
        if (got <= 0)
            break;
        out.append(buf.data(), (size_t)got);
    }
    return out;
}

// 1 when the peer closed its side within the deadline.
bool PeerClosed(SOCKET s, DWORD timeoutMs = 10000)
{
    char c;
    DWORD start = GetTickCount();
    while (GetTickCount() - start < timeoutMs) {
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(s, &fds);
        timeval tv = {0, 100000};
        if (select(0, &fds, 0, 0, &tv) != 1)
            continue;
        // Bytes that still arrive are read and dropped one at a time. Both 0, an orderly close,
        // and an error such as a reset count as closed.
        if (recv(s, &c, 1, 0) <= 0)
            return true;
    }
    return false;
}

}  // namespace

TEST(Loopback, ClientFramesRandomStreamsSentInPieces)
{
    Wsa wsa;
    for (unsigned seed = 7; seed < 12; ++seed) {
        SCOPED_TRACE(seed);
        nettest::Stream s = nettest::RandomStream(seed, 400, 3000);
        // One block large enough to be collected over many receives and buffer growths.
        std::string big(3 * 1000 * 1000 + 17, '\0');
        // As 7 is odd, the pattern runs through all 256 byte values, so the payload holds NULs and
        // terminators: i = 8 gives 59, the semicolon. Framing that looked inside the block would
        // cut it there.
        for (size_t i = 0; i < big.size(); ++i)
            big[i] = (char)(i * 7 + 3);
        std::string head = "data " + std::to_string(big.size()) + " ";
        s.bytes += head + big + "after_big;";
        s.units.push_back(head + big);
        s.units.push_back("after_big");

        RawListener l;
        RecordingSet client;
        ASSERT_EQ(client.CreateClient("127.0.0.1", l.Port()), 0);
        EXPECT_EQ(client.IsClientMode(), 1);
        SOCKET peer = l.Accept();
        ASSERT_NE(peer, INVALID_SOCKET);
        nettest::Rng r(seed);
        for (size_t at = 0; at < s.bytes.size();) {
            // The inner draw chooses between tiny pieces and pieces that may span many units.
            // Adding 1 keeps the size above 0, so the loop moves on; substr shortens the last
            // piece.
            size_t n = 1 + r.Below(r.Below(4) ? 40 : 70000);
            ASSERT_TRUE(SendAll(peer, s.bytes.substr(at, n)));
            at += n;
        }
        // Waits for at least the wanted count, so that surplus units are caught by the exact
        // comparison below.
        ASSERT_TRUE(WaitFor([&] { return client.UnitCount() >= s.units.size(); }, 20000));
        std::vector<std::string> got = client.Units();
        ASSERT_EQ(got.size(), s.units.size());
        // Compared one by one and reported by index, since a failed EXPECT_EQ would print units of
        // up to 3 MB.
        for (size_t i = 0; i < got.size(); ++i)
            if (got[i] != s.units[i]) {
                ADD_FAILURE() << "unit " << i << " differs";
                break;
            }
        EXPECT_FALSE(client.badTail);
        closesocket(peer);
        ASSERT_TRUE(WaitFor([&] { return client.closes == 1; }));
        EXPECT_EQ(client.closeReasons[0], SOCKETIN_END_PEER);
    }
}

// The same stream cut at every place over a real connection: the first part is known to have
// been received on its own before the second is sent.
TEST(Loopback, EveryBoundaryOverTheConnection)
{
    Wsa wsa;
    nettest::Stream s = nettest::RandomStream(3, 14, 12);
    RawListener l;
    RecordingSet client;
    ASSERT_EQ(client.CreateClient("127.0.0.1", l.Port()), 0);
    SOCKET peer = l.Accept();
    ASSERT_NE(peer, INVALID_SOCKET);
    SocketInClient* conn = client.GetClient(0);
    // Grows by the whole stream on each round, because one connection carries all the cuts; a byte
    // left over from one cut would spoil the units of the next.
    std::vector<std::string> want;
    unsigned long total = 0;
    for (size_t cut = 0; cut <= s.bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        // At cut 0 there is no first part and at the full length no second one, so every round
        // still sends the stream exactly once.
        if (cut) {
            ASSERT_TRUE(SendAll(peer, s.bytes.substr(0, cut)));
            total += (unsigned long)cut;
            ASSERT_TRUE(WaitFor([&] { return conn->GetReceivedBytes() == total; }));
        }
        if (cut < s.bytes.size()) {
            ASSERT_TRUE(SendAll(peer, s.bytes.substr(cut)));
            total += (unsigned long)(s.bytes.size() - cut);
        }
        want.insert(want.end(), s.units.begin(), s.units.end());
        // Both conditions are needed: the byte count alone does not show that the units cut from
        // those bytes have been handed over.
        ASSERT_TRUE(WaitFor([&] { return conn->GetReceivedBytes() == total && client.UnitCount() == want.size(); }));
    }
    EXPECT_EQ(client.Units(), want);
    EXPECT_FALSE(client.badTail);
    closesocket(peer);
}

TEST(Loopback, CreateClientArguments)
{
    Wsa wsa;
    RawListener l;
    RecordingSet c;
    // Port 0, an empty address and a null one are refused with -1, and none of them leaves a
    // connection in the list.
    EXPECT_EQ(c.CreateClient("127.0.0.1", 0), -1);
    EXPECT_EQ(c.CreateClient("", l.Port()), -1);
    EXPECT_EQ(c.CreateClient(0, l.Port()), -1);
    EXPECT_EQ(c.GetClientCount(), 0u);
    // White space before the address is skipped and the address ends at the next blank, so the
    // second word and the line end are ignored.
    ASSERT_EQ(c.CreateClient(" \t 127.0.0.1 second-word\r\n", l.Port()), 0);
    SOCKET peer = l.Accept();
    ASSERT_NE(peer, INVALID_SOCKET);
    ASSERT_EQ(c.GetClientCount(), 1u);
    EXPECT_EQ(c.GetClient(0)->SendCmd("Q;"), 1);
    EXPECT_EQ(RecvBytes(peer, 2), "Q;");

    // A second connect ends the first connection.
    ASSERT_EQ(c.CreateClient("127.0.0.1", l.Port()), 0);
    SOCKET peer2 = l.Accept();
    EXPECT_TRUE(PeerClosed(peer));
    EXPECT_EQ(c.GetClientCount(), 1u);
    EXPECT_TRUE(WaitFor([&] { return c.closes == 1; }));
    closesocket(peer);
    closesocket(peer2);
}

TEST(Loopback, SendQueueKeepsOrderAndReportsWhenFull)
{
    Wsa wsa;
    // A small receive buffer fills soon while the peer does not read, which is what makes the
    // sender stall and its queue grow.
    RawListener l(16 * 1024);
    RecordingSet c;
    ASSERT_EQ(c.CreateClient("127.0.0.1", l.Port()), 0);
    SOCKET peer = l.Accept();
    ASSERT_NE(peer, INVALID_SOCKET);
    SocketInClient* conn = c.GetClient(0);

    const int blocks = 250;
    const size_t size = 40000;
    std::string expect;
    for (int i = 0; i < blocks; ++i) {
        std::string b(size, (char)('A' + i % 26));
        // The filling letter repeats every 26 blocks, so blocks 0 and 26 would look alike; the
        // index in the first bytes tells them apart.
        memcpy(&b[0], &i, sizeof(i));
        // A result of 1 means queued, not sent: all 250 blocks, 10,000,000 bytes, are accepted
        // before the peer reads anything.
        ASSERT_EQ(conn->SendCmd(b.data(), (unsigned long)b.size()), 1) << i;
        expect += b;
    }
    // The peer reads nothing yet, so the queue stays long while the sender is stuck.
    // The peer reads nothing yet, so the sender is stuck in a send with most blocks queued;
    // once it moves on, every block it takes while more than 100 wait is announced.
    std::string got = RecvBytes(peer, expect.size(), 30000);
    ASSERT_EQ(got.size(), expect.size());
    EXPECT_TRUE(got == expect) << "blocks reordered or damaged";
    EXPECT_GT(c.queueFull, 0);
    // Even if all 250 blocks are queued before the first is taken, the count is down to 100 after
    // 150 takes, so there can be no more than 150 announcements.
    EXPECT_LE(c.queueFull, blocks - 100);
    EXPECT_EQ(c.queueNotFull, 0) << "announced with 100 or fewer queued";
    EXPECT_EQ(c.errors, 0);
    EXPECT_TRUE(WaitFor([&] { return conn->GetQueue()->GetCount() == 0; }));
    closesocket(peer);
}

TEST(Loopback, FailedSendClosesTheConnection)
{
    Wsa wsa;
    // A bound datagram socket: receiving waits for ever, sending has no destination and fails.
    SOCKET u = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(u, (sockaddr*)&a, sizeof(a)), 0);
    RecordingSet set;
    SocketInClient* conn = new SocketInClient;
    // The connection is set up directly and not through CreateClient, so the test owns it and has
    // to delete it.
    ASSERT_EQ(conn->SetClient(u, a, &set), 1);
    EXPECT_EQ(conn->SendCmd("first;"), 1);
    ASSERT_TRUE(WaitFor([&] { return set.errors == 1; }));
    EXPECT_NE(set.lastError, 0);
    ASSERT_TRUE(WaitFor([&] { return set.closes == 1; })) << "the lost connection must be reported";
    EXPECT_EQ(set.closeReasons[0], SOCKETIN_END_SENDFAILED);
    EXPECT_FALSE(conn->IsOpen());
    EXPECT_EQ(conn->SendCmd("second;"), 0) << "nothing may be answered as sent any more";
    EXPECT_EQ(conn->GetQueue()->GetCount(), 0u);
    // The connection must have finished its work before the delete below, as it would otherwise go
    // on using a freed object.
    EXPECT_TRUE(WaitFor([&] { return !conn->IsActive(); }));
    delete conn;
}

TEST(Loopback, CloseCallbacks)
{
    Wsa wsa;
    const struct {
        const char* name;
        int how;  // 0 peer closes, 1 local CloseAll, 2 broken block length
        int reason;
    } cases[] = {
        {"peer closes", 0, SOCKETIN_END_PEER},
        {"closed here", 1, SOCKETIN_END_LOCAL},
        {"negative block length", 2, SOCKETIN_END_PROTOCOL},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.name);
        RawListener l;
        RecordingSet c;
        ASSERT_EQ(c.CreateClient("127.0.0.1", l.Port()), 0);
        SOCKET peer = l.Accept();
        ASSERT_NE(peer, INVALID_SOCKET);
        SocketInClient* conn = c.GetClient(0);
        ASSERT_TRUE(SendAll(peer, "before;"));
        ASSERT_TRUE(WaitFor([&] { return c.UnitCount() == 1; }));
        if (k.how == 0)
            closesocket(peer);
        else if (k.how == 1)
            c.CloseAll();
        else
            ASSERT_TRUE(SendAll(peer, "data -5 abcde;after;"));
        ASSERT_TRUE(WaitFor([&] { return c.closes == 1; }));
        EXPECT_EQ(c.closeReasons[0], k.reason);
        // CloseAll empties the set's list, and conn belongs to the set, so the pointer is not used
        // again in that case.
        if (k.how != 1) {
            EXPECT_FALSE(conn->IsOpen());
            EXPECT_EQ(conn->SendCmd("late;"), 0);
        }
        if (k.how == 2) {
            EXPECT_TRUE(PeerClosed(peer)) << "the peer sees the connection end";
        }
        // In the protocol case the well-formed "after;" behind the broken length must not be
        // delivered either.
        EXPECT_EQ(c.Units(), std::vector<std::string>{"before"});
        if (k.how != 0)
            closesocket(peer);
    }
}

// A handler that closes everything from the connection's own reader thread.
class ClosingSet : public RecordingSet {
public:
    void InCommandString(SocketInClient* c, char* unit, unsigned long length) override
    {
        // Recorded before closing, so that "bye" itself is among the units. CloseAll then runs on
        // the reader's own thread, where waiting for that thread to end would never finish.
        RecordingSet::InCommandString(c, unit, length);
        if (!strcmp(unit, "bye"))
            CloseAll();
    }
};

TEST(Loopback, HandlerMayCloseItsOwnConnection)
{
    Wsa wsa;
    RawListener l;
    {
        ClosingSet c;
        ASSERT_EQ(c.CreateClient("127.0.0.1", l.Port()), 0);
        SOCKET peer = l.Accept();
        ASSERT_NE(peer, INVALID_SOCKET);
        // All three commands go out in one send, so "two;" may already be buffered when the
        // handler closes the connection.
        ASSERT_TRUE(SendAll(peer, "one;bye;two;"));
        ASSERT_TRUE(WaitFor([&] { return c.closes == 1; }));
        EXPECT_TRUE(PeerClosed(peer));
        EXPECT_EQ(c.GetClientCount(), 0u);
        // The set can connect again; the old connection goes once its reader has returned.
        ASSERT_EQ(c.CreateClient("127.0.0.1", l.Port()), 0);
        SOCKET peer2 = l.Accept();
        ASSERT_TRUE(SendAll(peer2, "three;"));
        // Whether "two" was still delivered is left open: there may be three or four units, so
        // only the first, the second and the last are checked.
        ASSERT_TRUE(WaitFor([&] { return c.UnitCount() >= 3 && c.Units().back() == "three"; }));
        EXPECT_EQ(c.Units()[0], "one");
        EXPECT_EQ(c.Units()[1], "bye");
        EXPECT_EQ(c.Units().back(), "three");
        closesocket(peer);
        closesocket(peer2);
    }
}

TEST(Loopback, ServerModeAcceptsAndAnswers)
{
    Wsa wsa;
    RecordingSet server;
    server.SetBindAddress("127.0.0.1");
    server.SetPort(0);
    ASSERT_EQ(server.StartServer(), 0);
    // Port 0 asked for any free port; after the start GetPort gives the real one, which the raw
    // sockets connect to.
    ASSERT_NE(server.GetPort(), 0);
    EXPECT_EQ(server.IsClientMode(), 0);
    SOCKET a = RawConnect(server.GetPort());
    SOCKET b = RawConnect(server.GetPort());
    ASSERT_NE(a, INVALID_SOCKET);
    ASSERT_NE(b, INVALID_SOCKET);
    ASSERT_TRUE(SendAll(a, "hello;"));
    // The unit from the first socket may arrive before the second connection is accepted, so the
    // test waits for both.
    ASSERT_TRUE(WaitFor([&] { return server.UnitCount() == 1 && server.GetClientCount() == 2; }));
    EXPECT_EQ(server.accepts, 2);
    EXPECT_EQ(server.Units()[0], "hello");
    // The list is locked while it is walked by index, so that an accept or a removal cannot change
    // it between GetClientCount and GetClient.
    server.LockClients();
    for (unsigned long i = 0; i < server.GetClientCount(); ++i)
        server.GetClient(i)->SendCmd("welcome!;");
    server.UnlockClients();
    EXPECT_EQ(RecvBytes(a, 9), "welcome!;");
    EXPECT_EQ(RecvBytes(b, 9), "welcome!;");

    // A finished connection is dropped when the next one is accepted.
    closesocket(a);
    ASSERT_TRUE(WaitFor([&] { return server.closes == 1; }));
    // The close is reported before the connection has necessarily finished, and only a finished
    // one is dropped at the next accept. Either index is tried, since the order of the two accepts
    // is not assumed.
    ASSERT_TRUE(WaitFor([&] { return !server.GetClient(0)->IsActive() || !server.GetClient(1)->IsActive(); }));
    SOCKET c = RawConnect(server.GetPort());
    ASSERT_NE(c, INVALID_SOCKET);
    EXPECT_TRUE(WaitFor([&] { return server.accepts == 3; }));
    // Three accepts, but two in the list: b and c, with the ended a gone.
    EXPECT_TRUE(WaitFor([&] { return server.GetClientCount() == 2; }));

    server.CloseAll();
    EXPECT_TRUE(PeerClosed(b));
    EXPECT_TRUE(PeerClosed(c));
    EXPECT_EQ(RawConnect(server.GetPort()), INVALID_SOCKET) << "nothing listens after CloseAll";
    closesocket(b);
    closesocket(c);
}

// The small backlog of the tile and reference data sets: the setting is kept (a value below 1
// changes nothing) and a set listening with it takes as many connections as it allows.
TEST(Loopback, SmallListenBacklogAcceptsItsConnections)
{
    Wsa wsa;
    RecordingSet server;
    EXPECT_EQ(server.GetListenBacklog(), SOCKETIN_BACKLOG_MAX);
    server.SetListenBacklog(SOCKETIN_BACKLOG_SMALL);
    server.SetListenBacklog(0);
    server.SetListenBacklog(-3);
    EXPECT_EQ(server.GetListenBacklog(), SOCKETIN_BACKLOG_SMALL);
    server.SetBindAddress("127.0.0.1");
    server.SetPort(0);
    ASSERT_EQ(server.StartServer(), 0);
    SOCKET peers[SOCKETIN_BACKLOG_SMALL];
    for (SOCKET& p : peers) {
        p = RawConnect(server.GetPort());
        ASSERT_NE(p, INVALID_SOCKET);
        ASSERT_TRUE(SendAll(p, "one;"));
    }
    EXPECT_TRUE(WaitFor([&] { return server.accepts == SOCKETIN_BACKLOG_SMALL; }));
    EXPECT_TRUE(WaitFor([&] { return server.UnitCount() == SOCKETIN_BACKLOG_SMALL; }));
    server.CloseAll();
    for (SOCKET p : peers)
        closesocket(p);
}

namespace {

// A window procedure has no access to the test's locals, so the last message and the number of
// messages are passed through globals.
WPARAM g_errKind = 0;
LPARAM g_errCode = 0;
int g_errCount = 0;

LRESULT CALLBACK ErrorWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_SOCKETIN_ERROR) {
        g_errKind = wp;
        g_errCode = lp;
        ++g_errCount;
        return 0;
    }
    // The default answer matters even for this bare window: creating it fails unless WM_NCCREATE
    // is answered with TRUE.
    return DefWindowProcA(hwnd, msg, wp, lp);
}

}  // namespace

TEST(Loopback, ListenFailureIsPostedNotShown)
{
    Wsa wsa;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = ErrorWndProc;
    wc.hInstance = GetModuleHandleA(0);
    wc.lpszClassName = "NetTestErrorSink";
    RegisterClassA(&wc);
    // A message-only window: it is never shown and gets no broadcasts, but posted messages reach
    // it on the thread that created it.
    HWND wnd = CreateWindowExA(0, wc.lpszClassName, "socket errors", 0, 0, 0, 10, 10, HWND_MESSAGE, 0,
                               wc.hInstance, 0);
    ASSERT_NE(wnd, (HWND)0);
    tolvatest::BoxAnswerer boxes("Error Open Port");

    // An address that is not this machine's: binding fails without touching any network.
    RecordingSet server;
    server.SetBindAddress("192.0.2.1");
    server.SetPort(0);
    server.SetErrorWindow(wnd);
    // The result 1 only says that the thread was started; the failed bind is learned later, from
    // the posted message.
    ASSERT_EQ(server.RunServerThread(), 1);
    ASSERT_TRUE(WaitFor([&] { return g_errCount == 1; }));
    EXPECT_EQ(g_errKind, (WPARAM)SOCKETIN_ERR_OPENPORT);
    EXPECT_EQ(g_errCode, 3) << "bind failed";
    EXPECT_EQ(boxes.Count(), 0) << "no box from the connection thread";

    // The window's own thread shows it.
    SocketIn::ShowErrorBox(wnd, g_errKind, g_errCode);
    ASSERT_TRUE(boxes.WaitCount(1));
    EXPECT_NE(boxes.Texts()[0].find("code 3"), std::string::npos);
    DestroyWindow(wnd);
}
