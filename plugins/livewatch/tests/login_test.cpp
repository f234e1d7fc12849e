// Login, refusal, unsafe login texts, keepalive and the reply words of the online client,
// against the simulator on a free loopback port.
#include "lw_test_util.h"

using namespace lwtest;

namespace {

// Inside this fixture the plain name Login means the class itself and hides the inherited method,
// so the tests have to write this->Online::Login(). A test calling Login() would only build a
// temporary fixture.
class Login : public Online {};

TEST_F(Login, SendsTheUserPasswordCommandAndTheLoginBlockExactly)
{
    ASSERT_TRUE(this->Online::Login());
    std::vector<std::string> got = ReceivedTexts();
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0], "set_user_pass oper s3cret");
    const unsigned long version[4] = {0x00010000, 0x00000000, 0x00010000, 0x001D0001};
    // The count in a block header covers the type byte and the payload, not the header. Here 18 is
    // 1 + 17, and the header "data 18 " takes 8 bytes itself, so the whole unit is 8 + 18 = 26
    // bytes.
    std::string block = SimServer::LoginBlock(SESSION_KIND_ONLINE, version);
    ASSERT_EQ(block.size(), 26u);
    EXPECT_EQ(block.substr(0, 8), "data 18 ");
    EXPECT_EQ(got[1], block);
    EXPECT_EQ(g_calls.loginOk, 1);
    EXPECT_EQ(g_calls.loginRefused, 0);
    EXPECT_TRUE(m_sim.IsLoggedIn(ServerSerial()));
    // The server information block of the welcome: protocol 29 or higher.
    ASSERT_TRUE(Eventually([&] {
        // The client record is read only between LockClients and UnlockClients. The result goes
        // into a local first, so the lock is released before each return and a failed poll never
        // keeps it.
        m_client.LockClients();
        SocketInClient* c = m_client.GetClient(0);
        bool got = c && c->m_infoByte != 0;
        m_client.UnlockClients();
        return got;
    }));
    m_client.LockClients();
    EXPECT_GE(m_client.GetClient(0)->m_infoByte, 29);
    m_client.UnlockClients();
    EXPECT_EQ(m_window.Count(WM_ONLINE_REFUSED), 0u);
}

TEST_F(Login, AWrongPasswordIsRefusedWithTheNoticeAndTheCallback)
{
    EXPECT_FALSE(this->Online::Login("oper", "wrong"));
    EXPECT_TRUE(Eventually([&] { return m_window.Count(WM_ONLINE_REFUSED) == 1; }));
    EXPECT_EQ(g_calls.loginRefused, 1);
    // wParam tells who refused: 0 here, where the server turned the login down, and 1 in the
    // unsafe text test, where the client refused without sending anything.
    EXPECT_EQ(m_window.Notices(WM_ONLINE_REFUSED)[0].w, 0u);
}

TEST_F(Login, ErrorAfterWelcomeAndASecondWelcomeChangeNothing)
{
    ASSERT_TRUE(this->Online::Login());
    // The counters run on from the login, so the wait is for two more than now, one for "welcome!"
    // and one for "Error".
    LONG raw = g_calls.raw;
    ASSERT_TRUE(SendRaw("welcome!;Error;"));
    ASSERT_TRUE(Eventually([&] { return g_calls.raw >= raw + 2; }));
    // Notices are recorded as this thread's messages are dispatched. Without this a refusal still
    // waiting in the queue would be missed and the zero count below would prove nothing.
    tolvatest::PumpMessages();
    EXPECT_EQ(g_calls.loginOk, 1);
    EXPECT_EQ(g_calls.loginRefused, 0);
    EXPECT_EQ(m_window.Count(WM_ONLINE_REFUSED), 0u);
}

TEST_F(Login, AUserNameOrPasswordThatWouldBreakTheCommandIsNeverSent)
{
    // Only the connection is made, without a login, so the server's list of received units is
    // still empty when the probe is sent.
    ASSERT_EQ(m_client.CreateClient("127.0.0.1", m_sim.Port()), 0);
    // A space separates the command's arguments and a semicolon ends it. With the user
    // "oper;get_all_cur on" the text "set_user_pass oper;get_all_cur on x;" would reach the server
    // as two commands.
    struct Case {
        const char* user;
        const char* password;
    } cases[] = {
        {"op er", "s3cret"},     {"oper", "s3 cret"},       {"oper;get_all_cur on", "x"},
        {"oper", "s3cret;Q"},    {"oper\x01", "s3cret"},    {"oper", "s3\tcret"},
        {"oper", "s3cret\r\n"},  {"oper\x7F", "s3cret"},
    };
    const unsigned long version[4] = {0, 0, 0, 0};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " / " + c.password);
        // Each case has one bad half, so the two checks together must fail; the good half alone
        // may pass.
        EXPECT_FALSE(TCPClient::IsSafeLoginText(c.user) && TCPClient::IsSafeLoginText(c.password));
        EXPECT_EQ(m_client.Authorization(c.user, c.password, SESSION_KIND_ONLINE, version, m_window.Handle()),
                  ONLINE_AUTH_UNSAFE);
        ++n;
    }
    // One notice and one callback are expected for each case, so both totals must equal n, which
    // is 8 for this table.
    EXPECT_TRUE(Eventually([&] { return m_window.Count(WM_ONLINE_REFUSED) == (size_t)n; }));
    for (const NoticeWindow::Notice& r : m_window.Notices(WM_ONLINE_REFUSED))
        EXPECT_EQ(r.w, 1u);
    EXPECT_EQ(g_calls.loginRefused, n);
    // A harmless command afterwards is the first thing the server ever got.
    m_client.SendCmd("probe;");
    ASSERT_TRUE(Eventually([&] { return m_sim.ReceivedCount() >= 1; }));
    EXPECT_EQ(ReceivedTexts()[0], "probe");
    EXPECT_NE(std::string(TCPClient::UnsafeLoginText()).find("\";\""), std::string::npos);
    // Bytes above 0x7F must pass. Where char is signed they are negative, so a plain "less than
    // space" test would take these letters for control characters.
    EXPECT_TRUE(TCPClient::IsSafeLoginText("оператор_1"));
}

TEST_F(Login, NullUserOrPasswordOnlyStoresTheWindow)
{
    ASSERT_EQ(m_client.CreateClient("127.0.0.1", m_sim.Port()), 0);
    // Null is not an unsafe text: the result is ONLINE_AUTH_NONE, not ONLINE_AUTH_UNSAFE. The
    // probe sent afterwards shows that neither call put a command on the wire, since it must be at
    // index 0.
    EXPECT_EQ(m_client.Authorization(0, "x", SESSION_KIND_ONLINE, 0, m_window.Handle()), ONLINE_AUTH_NONE);
    EXPECT_EQ(m_client.Authorization("x", 0, SESSION_KIND_ONLINE, 0, m_window.Handle()), ONLINE_AUTH_NONE);
    m_client.SendCmd("probe;");
    ASSERT_TRUE(Eventually([&] { return m_sim.ReceivedCount() >= 1; }));
    EXPECT_EQ(ReceivedTexts()[0], "probe");
}

TEST_F(Login, KeepaliveAfterAMinuteOfSilenceAndItsAnswer)
{
    ASSERT_TRUE(this->Online::Login());
    m_sim.ClearReceived();
    m_clock.now += 59000;
    m_client.SendCmd("probe;");
    ASSERT_TRUE(Eventually([&] { return CountReceived("probe") == 1; }));
    // The probe has already arrived, so the zero is checked after the client has worked at 59000
    // ms, still inside the minute.
    EXPECT_EQ(CountReceived("Q"), 0u);
    // This makes 59000 + 2001 = 61001 ms since the login but only 2001 ms since the probe. The
    // expected Q therefore also shows that a command sent by the client does not restart the
    // minute.
    m_clock.now += 1001 + 1000;
    ASSERT_TRUE(Eventually([&] { return CountReceived("Q") == 1; }));
    // The simulator answers "q", which clears the flag; the connection stays.
    EXPECT_TRUE(Eventually([&] { return m_client.IsKeepaliveSent() == 0; }));
    EXPECT_EQ(g_calls.lost, 0);
}

TEST_F(Login, AKeepaliveLeftUnansweredClosesTheConnection)
{
    // The empty handler has to be in place before the login, so that no Q can get the normal
    // answer.
    m_sim.AddCommand("Q", [](SimRequest&) {}, false);  // a server that has stopped answering
    ASSERT_TRUE(this->Online::Login());
    m_clock.now += 60001;
    ASSERT_TRUE(Eventually([&] { return CountReceived("Q") == 1; }));
    // The flag is awaited before the clock moves again, so that the second minute runs against a
    // keepalive already marked as unanswered.
    EXPECT_TRUE(Eventually([&] { return m_client.IsKeepaliveSent() == 1; }));
    EXPECT_EQ(g_calls.lost, 0);
    m_clock.now += 60001;
    ASSERT_TRUE(Eventually([&] { return g_calls.lost == 1; }));
    EXPECT_TRUE(Eventually([&] { return m_window.Count(WM_ONLINE_LOST) == 1; }));
    // Still one Q: the second silent minute ends the connection instead of sending another
    // keepalive.
    EXPECT_EQ(CountReceived("Q"), 1u);
}

TEST_F(Login, TheSmallQAndNoAuthenticationStopTheDispatch)
{
    ASSERT_TRUE(this->Online::Login());
    ASSERT_TRUE(SendRaw("q;NO AUTHENTICATION;send_msg marker;"));
    // Units are handled in the order sent, so once the marker has reached the host the two before
    // it are done with and their absence from the raw texts is final.
    ASSERT_TRUE(Eventually([&] { return Host::Get().Count(PM_SERVERMESSAGE) == 1; }));
    std::vector<std::string> raw = RawTexts();
    ASSERT_FALSE(raw.empty());
    EXPECT_EQ(raw.back(), "send_msg marker");
    for (const std::string& t : raw) {
        EXPECT_NE(t, "q");
        EXPECT_NE(t, "NO AUTHENTICATION");
    }
    EXPECT_EQ(Host::Get().Messages(PM_SERVERMESSAGE)[0].bytes, "marker");
}

TEST_F(Login, TheRawCallbackSeesABlockAsItCameFramed)
{
    ASSERT_TRUE(this->Online::Login());
    ASSERT_TRUE(SendRaw(SimServer::Block(77, "abc", 3)));
    // The count 4 is the type byte plus the three bytes of "abc". The cast makes 77 a single
    // character, not the digits "77".
    const std::string framed = std::string("data 4 ") + (char)77 + "abc";
    EXPECT_TRUE(Eventually([&] {
        for (const std::string& t : RawTexts())
            if (t == framed)
                return true;
        return false;
    }));
}

TEST_F(Login, ReplyWordsReachTheHostAsMessages)
{
    ASSERT_TRUE(this->Online::Login());
    // The login's conversation ends with a version reply too, which could leave a second
    // PM_SETFILTER and break the count of one below.
    Host::Get().Reset();
    ASSERT_TRUE(SendRaw("ret_param gu 7;ret_param uf 1;reread_basepoints;version 1,2 3 4;"
                        "send_msg Сервер будет перезапущен;"));
    ASSERT_TRUE(Eventually([&] { return Host::Get().Count(PM_SERVERMESSAGE) == 1; }));
    std::vector<HostMsg> gu = Host::Get().Messages(PM_SETGROUPUSER);
    ASSERT_EQ(gu.size(), 1u);
    EXPECT_EQ(gu[0].msg.flags & 0xFF, 7u);
    EXPECT_EQ(Host::Get().Count(PM_REREADBASEPOINTS), 1u);
    std::vector<HostMsg> v = Host::Get().Messages(PM_SETFILTER);
    ASSERT_EQ(v.size(), 1u);
    // Commas and spaces both separate the numbers: "1,2 3 4" gives four 32-bit values, 16 bytes.
    ASSERT_EQ(v[0].msg.len, 16u);
    UINT32 values[4];
    memcpy(values, v[0].bytes.data(), 16);
    EXPECT_EQ(values[0], 1u);
    EXPECT_EQ(values[1], 2u);
    EXPECT_EQ(values[2], 3u);
    EXPECT_EQ(values[3], 4u);
    EXPECT_EQ(Host::Get().Messages(PM_SERVERMESSAGE)[0].bytes, "Сервер будет перезапущен");
}

TEST_F(Login, ADataUnitShorterThanItsLengthIsIgnored)
{
    ASSERT_TRUE(this->Online::Login());
    Host::Get().Reset();
    LONG raw = g_calls.raw;
    // "data 5 " with three bytes, then (the framing waits for the rest) the rest of the block:
    // the dispatch itself is checked by handing the short unit straight in.
    char unit[] = "data 5 \x67\x01\x02";
    // The length passed is 10: seven bytes of "data 5 " and three of the five announced. The raw
    // callback still sees the unit, hence raw + 1, while the host gets no message at all.
    m_client.InCommandString(0, unit, 10);
    EXPECT_EQ(Host::Get().Count(0), 0u);
    EXPECT_EQ(g_calls.raw, raw + 1);
}

TEST_F(Login, SendDataBuildsTheHeaderInTheCallersBuffer)
{
    ASSERT_TRUE(this->Online::Login());
    m_sim.ClearReceived();
    unsigned char buffer[4 + 17] = {0xDE, 0xAD, 0xBE, 0xEF};
    EXPECT_EQ(m_client.SendData(7, buffer, 4), 1);
    ASSERT_TRUE(Eventually([&] { return m_sim.ReceivedCount() == 1; }));
    // Twelve bytes: "data 5 " is seven, then the type byte 7 and the four payload bytes. The count
    // 5 again includes the type.
    EXPECT_EQ(ReceivedTexts()[0], std::string("data 5 \x07\xDE\xAD\xBE\xEF", 12));
}

TEST_F(Login, StartCommandsAsOneText)
{
    ASSERT_TRUE(this->Online::Login());
    m_sim.ClearReceived();
    m_client.SendStartCommands(20, 24, true, 1);
    // "get_param uf" is the last command, so when it is there the list is complete and can be
    // compared whole, order included.
    ASSERT_TRUE(Eventually([&] { return CountReceived("get_param uf") == 1; }));
    std::vector<std::string> got = ReceivedTexts();
    std::vector<std::string> want = {"set_count_points 20", "set_max_dhours 24", "get_all_cur on se",
                                     "set_param am 1", "get_param gu", "get_param uf"};
    EXPECT_EQ(got, want);
}

TEST(NameNumber, DeviceKeysSplitAtTheLastUnderscore)
{
    struct Case {
        const char* key;
        int ok;
        const char* name;
        int number;
    } cases[] = {
        {"Борт_12", 1, "Борт", 12},   {"a_b_000345", 1, "a_b", 345}, {"nounderscore", 0, "", 0},
        {"_7", 1, "", 7},             {"x_", 1, "x", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        char name[40] = "";
        int number = -1;
        EXPECT_EQ(SplitNameNumber(name, sizeof(name), &number, c.key), c.ok);
        if (c.ok) {
            EXPECT_STREQ(name, c.name);
            EXPECT_EQ(number, c.number);
        }
    }
    // Four bytes hold three characters and the terminator, so "longname" is cut to "lon". The
    // number is read from the key itself and does not suffer from the cut.
    char small[4];
    int n = 0;
    EXPECT_EQ(SplitNameNumber(small, sizeof(small), &n, "longname_5"), 1);
    EXPECT_STREQ(small, "lon");
    EXPECT_EQ(n, 5);
    EXPECT_EQ(StrToUInt("4294967295"), 4294967295UL);
    // A value too large for 32 bits stops at the maximum instead of wrapping, and reading ends at
    // the first character that is not a digit.
    EXPECT_EQ(StrToUInt("99999999999"), 4294967295UL);
    EXPECT_EQ(StrToUInt("12abc"), 12UL);
}

}  // namespace
