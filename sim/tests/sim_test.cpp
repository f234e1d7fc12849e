// The data server simulator as the clients see it: login from its user list, keepalive,
// framing both ways, scripted replies and commands added by tests.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "SimServer.h"
#include "simclient.h"
#include "support.h"

using tolvatest::WaitFor;

namespace {

// A client connection that records every unit the simulator sends.
class Client : public SimRawClient {
public:
    // The count is raised atomically and closes is volatile, so a test can poll it with WaitFor
    // while the connection is being closed on another thread.
    void OnClose(SocketInClient*) override { InterlockedIncrement(&closes); }
    size_t Count() { return Units().size(); }
    // Returns as soon as at least n units are there, so it doesn't prove that no more will come.
    // Tests that need an exact count send "Q;" last and compare the whole list once its "q" has
    // arrived.
    bool WaitCount(size_t n) { return WaitFor([&] { return Count() >= n; }); }
    // What the online client sends to log in.
    int Login(const char* user, const char* password, unsigned char kind = 2)
    {
        // Four 32-bit words, each made of two 16-bit halves: 0x0007001E is 7 and 30.
        // SessionKeepsTheClientKindAndVersion expects the last word back from the session, so
        // change both places together.
        const unsigned long version[4] = {0x00010002, 0x00030004, 0x00050006, 0x0007001E};
        std::string cmd = std::string("set_user_pass ") + user + " " + password + ";";
        // The user and password go first as a text command, then the login block. The block isn't
        // sent if the command could not be.
        return Send(cmd) && Send(SimServer::LoginBlock(kind, version));
    }
    volatile LONG closes = 0;
};

// Builds the block expected after "welcome!": type 1 with 17 bytes, the protocol number followed
// by the four version words. The copy of 16 bytes relies on unsigned long having 4 bytes, as it
// has on Windows.
std::string InfoBlock(unsigned char protocol, const unsigned long v[4])
{
    unsigned char info[17];
    info[0] = protocol;
    memcpy(info + 1, v, 16);
    return SimServer::Block(1, info, sizeof(info));
}

// Each test gets a fixture object of its own, hence a fresh server with the one user "oper".
// Commands, scripts and switches set in one test don't reach the next.
class SimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Port 0 lets the system choose a free port, so runs don't collide on a fixed one. The
        // real number is known only after Start, which is why Connect asks sim.Port() each time.
        sim.SetListenPort(0);
        sim.AddUser("oper", "s3cret");
        ASSERT_EQ(sim.Start(), 0);
        ASSERT_NE(sim.Port(), 0);
    }
    // A failed ASSERT here leaves this helper only, not the test that called it. The test is
    // marked as failed but goes on with an unconnected client.
    void Connect(Client& c) { ASSERT_EQ(c.CreateClient("127.0.0.1", sim.Port()), 0); }
    SimServer sim;
};

}  // namespace

TEST_F(SimTest, ListensOnLoopbackByDefault)
{
    EXPECT_STREQ(sim.Address(), "127.0.0.1");
    // A second server that is never started, so its port is still the default and not the one the
    // fixture had the system choose.
    SimServer other;
    EXPECT_EQ(other.Port(), 17240);
}

TEST_F(SimTest, LoginAcceptedAndRefused)
{
    // The version a server without settings reports. Its third number, 29, is also the protocol
    // number in the info block, and all four appear again in the text "version 1,0 29 0".
    const unsigned long version[4] = {1, 0, 29, 0};
    const struct {
        const char* name;
        const char* user;
        const char* password;
        bool userPass;
        std::vector<std::string> replies;
    } cases[] = {
        {"known user", "oper", "s3cret", true,
         {"welcome!", InfoBlock(29, version), "version 1,0 29 0"}},
        {"wrong password", "oper", "secret", true, {"Error"}},
        {"password in other case", "oper", "S3CRET", true, {"Error"}},
        {"unknown user", "guest", "s3cret", true, {"Error"}},
        {"login block without user and password", "", "", false, {"Error"}},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.name);
        Client c;
        Connect(c);
        if (k.userPass) {
            ASSERT_TRUE(c.Login(k.user, k.password));
        } else {
            // This case sends the login block with no set_user_pass before it, so the server has
            // no name or password to look up and must answer "Error".
            const unsigned long v[4] = {0, 0, 0, 0};
            ASSERT_TRUE(c.Send(SimServer::LoginBlock(SESSION_KIND_ONLINE, v)));
        }
        ASSERT_TRUE(c.WaitCount(k.replies.size()));
        // Anything after the login answer: a command that needs the login.
        ASSERT_TRUE(c.Send("get_all_cur on;"));
        // "Q" is answered with or without a login, so its "q" marks the end of the list. The units
        // before it are then everything the server said, and a logged-in get_all_cur shows up as
        // no unit at all.
        ASSERT_TRUE(c.Send("Q;"));
        std::vector<std::string> want = k.replies;
        // A refused connection stays open here and answers the command with "No authentication". A
        // refused case therefore ends as "Error", "No authentication", "q", and the accepted one
        // as its three login units and "q".
        if (k.replies[0] != "welcome!")
            want.push_back("No authentication");
        want.push_back("q");
        ASSERT_TRUE(c.WaitCount(want.size()));
        EXPECT_EQ(c.Units(), want);
        // The client of this round connected last, so its serial is expected at the end of the
        // list. back() must not be called on an empty list, hence the 0.
        long serial = sim.Serials().empty() ? 0 : sim.Serials().back();
        EXPECT_EQ(sim.IsLoggedIn(serial), k.replies[0] == "welcome!");
    }
}

TEST_F(SimTest, SessionKeepsTheClientKindAndVersion)
{
    Client c;
    Connect(c);
    ASSERT_TRUE(c.Login("oper", "s3cret", 4));
    // The history client's kind is welcomed with the capital word and nothing else.
    ASSERT_TRUE(c.WaitCount(1));
    EXPECT_EQ(c.Units()[0], "Welcome!");
    std::vector<long> serials = sim.Serials();
    ASSERT_EQ(serials.size(), 1u);
    SimSession s;
    ASSERT_TRUE(sim.GetSession(serials[0], &s));
    EXPECT_TRUE(s.loggedIn);
    EXPECT_EQ(s.clientKind, 4);
    EXPECT_STREQ(s.user, "oper");
    // The last word of the version sent by Login, which shows that the whole block was taken over
    // and not just its start.
    EXPECT_EQ(s.clientVersion[3], 0x0007001Eu);
    // A second login block on a logged-in connection changes nothing and is not answered.
    ASSERT_TRUE(c.Login("oper", "wrong"));
    ASSERT_TRUE(c.Send("Q;"));
    // Two units are the "Welcome!" and the "q". Had the second login been answered, the second
    // unit would be that answer and the check of back() would fail.
    ASSERT_TRUE(c.WaitCount(2));
    EXPECT_EQ(c.Units().back(), "q");
    EXPECT_EQ(c.Count(), 2u);
    EXPECT_TRUE(sim.IsLoggedIn(serials[0]));
}

TEST_F(SimTest, KeepaliveIsAnswered)
{
    Client c;
    Connect(c);
    // "q" acknowledges a keepalive of the server and gets no answer; "Q" gets "q" before and
    // after the login.
    ASSERT_TRUE(c.Send("q;Q;"));
    ASSERT_TRUE(c.WaitCount(1));
    ASSERT_TRUE(c.Login("oper", "s3cret"));
    ASSERT_TRUE(c.Send("Q;"));
    // Five units: the first "q", the three of the login ("welcome!", info block, version text) and
    // the last "q".
    ASSERT_TRUE(c.WaitCount(5));
    std::vector<std::string> u = c.Units();
    EXPECT_EQ(u[0], "q");
    EXPECT_EQ(u[1], "welcome!");
    EXPECT_EQ(u[4], "q");
    EXPECT_EQ(u.size(), 5u);
}

TEST_F(SimTest, RefusedLoginCanCloseTheConnection)
{
    sim.SetCloseOnRefuse(true);
    Client c;
    Connect(c);
    ASSERT_TRUE(c.Login("oper", "nope"));
    // The close is awaited first and the units are read afterwards, so the check also shows that
    // "Error" was delivered before the connection went down.
    ASSERT_TRUE(WaitFor([&] { return c.closes == 1; }));
    EXPECT_EQ(c.Units(), std::vector<std::string>{"Error"});
}

TEST_F(SimTest, SettingsFileGivesAddressPortUsersAndVersion)
{
    tolvatest::ProgramFolder folder;
    ASSERT_TRUE(folder.Write("tolvasim.ini",
                             "[Server]\r\nAddress=127.0.0.1\r\nPort=0\r\nProtocol=31\r\nVersion=2,5,31,7\r\n"
                             "SendVersion=0\r\n[Users]\r\ndisp=pa ss\r\nnight=n1\r\n"));
    // This server runs beside the fixture's own, which knows "oper". That "oper" is refused here
    // shows that each server keeps its own user list.
    SimServer s;
    EXPECT_FALSE(s.LoadSettings((folder / "missing.ini").c_str()));
    ASSERT_TRUE(s.LoadSettings((folder / "tolvasim.ini").c_str()));
    ASSERT_EQ(s.Start(), 0);
    const unsigned long v[4] = {2, 5, 31, 7};
    const struct {
        const char* user;
        const char* password;
        std::string reply;
    } cases[] = {
        {"night", "n1", "welcome!"},
        {"oper", "s3cret", "Error"},    // not in this server's list
        {"disp", "pa", "Error"},        // a password with a blank cannot be sent in the command
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.user);
        Client c;
        ASSERT_EQ(c.CreateClient("127.0.0.1", s.Port()), 0);
        // For "disp" the command reads "set_user_pass disp pa;", while the file holds "pa ss". The
        // refusal shows that the stored password is compared whole and not cut at the blank.
        ASSERT_TRUE(c.Login(k.user, k.password));
        ASSERT_TRUE(c.WaitCount(1));
        EXPECT_EQ(c.Units()[0], k.reply);
        if (k.reply == "welcome!") {
            ASSERT_TRUE(c.WaitCount(2));
            EXPECT_EQ(c.Units()[1], InfoBlock(31, v));
            // With SendVersion=0 the login gives two units, so the "q" must be the third. A
            // version text would take its place.
            ASSERT_TRUE(c.Send("Q;"));
            ASSERT_TRUE(c.WaitCount(3));
            EXPECT_EQ(c.Units()[2], "q") << "no version reply when switched off";
        }
    }
}

TEST_F(SimTest, CommandsScriptsAndBlocksBothWays)
{
    // Echo of a text command and of a block: what comes back must be byte for byte the same.
    sim.AddCommand("echo", [](SimRequest& r) { r.Reply(std::string(r.rest) + ";"); });
    sim.AddBlock(9, [](SimRequest& r) { r.ReplyBlock(9, r.payload, r.payloadLength); });
    // The two one-time replies are used up in the order they were added, then the standing script
    // answers. Four requests thus give "gu 7", "uf 1", "none" and "none".
    sim.ScriptOnce("get_param", "ret_param gu 7;");
    sim.ScriptOnce("get_param", "ret_param uf 1;");
    sim.Script("get_param", "ret_param none;");

    Client c;
    Connect(c);
    ASSERT_TRUE(c.Login("oper", "s3cret"));
    ASSERT_TRUE(c.WaitCount(3));

    // The payload is full of bytes that would end a text: i = 0, 5, 10 give ';', i = 7, 14 give a
    // zero byte, and the rest are letters. The block comes through whole only if both sides go by
    // its length and not by its content.
    std::string payload;
    for (int i = 0; i < 3000; ++i)
        payload += (char)(i % 5 == 0 ? ';' : i % 7 == 0 ? '\0' : 'a' + i % 26);
    std::string block = SimServer::Block(9, payload.data(), (unsigned long)payload.size());
    // Everything goes out in one send, with the block between text commands. The server has to
    // find the borders itself and answer in the same order, seven replies in all.
    std::string burst = "echo one two;" + block + "get_param;get_param;get_param;get_param;echo 'x y';";
    ASSERT_TRUE(c.Send(burst));
    std::vector<std::string> want = {"one two", block, "ret_param gu 7", "ret_param uf 1",
                                     "ret_param none", "ret_param none", ""};
    // An empty echo reply is an empty command and yields nothing; the quoted one yields its text.
    want.back() = "'x y'";
    ASSERT_TRUE(c.WaitCount(3 + want.size()));
    std::vector<std::string> got = c.Units();
    // Drops the three login units, so that only the answers to the burst are compared.
    got.erase(got.begin(), got.begin() + 3);
    EXPECT_EQ(got, want);

    // What the simulator received, in order and whole.
    std::vector<SimUnit> in = sim.Received();
    ASSERT_GE(in.size(), 2u);
    bool sawBlock = false;
    for (auto& u : in)
        sawBlock = sawBlock || u.bytes == block;
    EXPECT_TRUE(sawBlock);
}

TEST_F(SimTest, PushesReachEveryClient)
{
    Client a, b;
    Connect(a);
    Connect(b);
    ASSERT_TRUE(a.Login("oper", "s3cret"));
    ASSERT_TRUE(b.Login("oper", "s3cret"));
    ASSERT_TRUE(a.WaitCount(3));
    ASSERT_TRUE(b.WaitCount(3));
    EXPECT_EQ(sim.LoggedInCount(), 2);
    const unsigned char pos[4] = {1, 2, 3, 4};
    // One buffer holds a block and a text command, which each client must split into two units.
    // The return value is the number of clients reached.
    EXPECT_EQ(sim.SendToAll(SimServer::Block(7, pos, 4) + "reread_basepoints;"), 2);
    ASSERT_TRUE(a.WaitCount(5));
    ASSERT_TRUE(b.WaitCount(5));
    // Seven characters of "data 5 " and five bytes make the 12. The 5 in the text counts the type
    // byte 7 and the four payload bytes.
    EXPECT_EQ(a.Units()[3], std::string("data 5 \x07\x01\x02\x03\x04", 12));
    EXPECT_EQ(b.Units()[4], "reread_basepoints");

    std::vector<long> serials = sim.Serials();
    ASSERT_EQ(serials.size(), 2u);
    EXPECT_EQ(sim.CloseConnection(serials[0]), 1);
    // Which of the two clients has the first serial isn't assumed, so the sum is checked: exactly
    // one of them must see the close.
    EXPECT_TRUE(WaitFor([&] { return a.closes + b.closes == 1; }));
    EXPECT_TRUE(WaitFor([&] { return sim.LoggedInCount() == 1; }));
}

TEST(SimProgram, ConsoleSimulatorAnswersAndQuits)
{
    tolvatest::ProgramFolder folder;
    ASSERT_TRUE(folder.Write("sim.ini", "[Server]\r\nPort=0\r\n[Users]\r\nu=p\r\n"));
    // The simulator's program is expected in the same folder as the test program. The name after
    // the last backslash is replaced to get its path.
    char exe[MAX_PATH];
    GetModuleFileNameA(0, exe, sizeof(exe));
    char* slash = strrchr(exe, '\\');
    ASSERT_NE(slash, nullptr);
    strcpy(slash + 1, "tolvasim.exe");

    // TRUE makes all four pipe ends inheritable. The two ends this process keeps are then taken
    // out again, so the child holds no copies of them that would keep the pipes open.
    SECURITY_ATTRIBUTES sa = {sizeof(sa), 0, TRUE};
    HANDLE outRead, outWrite, inRead, inWrite;
    ASSERT_TRUE(CreatePipe(&outRead, &outWrite, &sa, 0));
    ASSERT_TRUE(CreatePipe(&inRead, &inWrite, &sa, 0));
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si = {sizeof(si)};
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = inRead;
    si.hStdOutput = outWrite;
    si.hStdError = outWrite;
    PROCESS_INFORMATION pi = {};
    std::string cmd = std::string("\"") + exe + "\" --config \"" + (folder / "sim.ini") + "\"";
    ASSERT_TRUE(CreateProcessA(exe, &cmd[0], 0, 0, TRUE, 0, 0, 0, &si, &pi));
    // The child has its own copies of these ends. With ours closed, ReadFile fails when the child
    // exits early, so the loop below ends and doesn't wait for ever.
    CloseHandle(outWrite);
    CloseHandle(inRead);

    std::string line;
    char ch;
    DWORD n;
    // Reads byte by byte and stops at the first line end. A larger read is not needed and nothing
    // after the line is taken from the pipe.
    while (line.find('\n') == std::string::npos && ReadFile(outRead, &ch, 1, &n, 0) && n == 1)
        line += ch;
    size_t colon = line.rfind(':');
    ASSERT_NE(colon, std::string::npos) << line;
    EXPECT_NE(line.find("listening on 127.0.0.1:"), std::string::npos) << line;
    unsigned short port = (unsigned short)atoi(line.c_str() + colon + 1);
    ASSERT_NE(port, 0);

    Client c;
    ASSERT_EQ(c.CreateClient("127.0.0.1", port), 0);
    ASSERT_TRUE(c.Login("u", "p"));
    ASSERT_TRUE(c.Send("Q;"));
    ASSERT_TRUE(c.WaitCount(4));
    EXPECT_EQ(c.Units()[0], "welcome!");
    EXPECT_EQ(c.Units()[3], "q");

    DWORD written;
    WriteFile(inWrite, "quit\n", 5, &written, 0);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
    // Starts at 1, so that a failed query of the exit code isn't taken for a clean exit.
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(WaitFor([&] { return c.closes == 1; }));
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    CloseHandle(outRead);
    CloseHandle(inWrite);
}
