// One fetch connection against the simulator: what ends a request's wait and what does not, and
// what the server's notices become.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "TCPpddata.h"
#include "datch.h"
#include "fetchsim.h"

using fetchtest::FetchSimTest;
using tolvatest::WaitFor;

namespace {

// The tests drive one TCPpddata directly, without the pool. SetUp starts the simulator, opens the
// connection and waits for its login, so a test body can send at once. A test scripts the
// simulator's answer to "ask", sends it with SendCmdWait, which gives 1 for a reply and 0 for
// none, and then reads the text with Reply.
class ConnectionTest : public FetchSimTest {
protected:
    void SetUp() override
    {
        // The simulator must be running first: it listens on port 0, so the real port is known
        // only after its start.
        FetchSimTest::SetUp();
        conn.Start("127.0.0.1", sim.Port(), "oper", "s3cret");
        ASSERT_TRUE(conn.WaitStarted(5000));
        ASSERT_TRUE(conn.WaitLoggedIn(5000));
    }
    void TearDown() override
    {
        // The client side closes before the base class stops the simulator.
        conn.Close();
        FetchSimTest::TearDown();
    }
    TCPpddata conn;
};

}  // namespace

TEST_F(ConnectionTest, NoticesWhileWaitingDoNotEndTheWaitAPlainTextDoes)
{
    // In the second row "send_msg" is passed over and the wait goes on until "result 2", whose
    // closing semicolon is not part of the reply. The block's 4 counts the byte 0x63 and "xyz";
    // that first byte is left out of the reply too.
    struct Row {
        const char* what;
        const char* answer;     // what the server sends for "ask"
        const char* reply;      // the request's reply
    } rows[] = {
        {"a plain text", "result 1;", "result 1"},
        {"a server message first", "send_msg Проверка;result 2;", "result 2"},
        {"a refuelling list first", "set_filling 1 2 a\tb\tc;result 3;", "result 3"},
        {"a sheet list and a big first", "set_filling_l 1 2 x;big;result 4;", "result 4"},
        {"a block", "data 4 \x63xyz", "xyz"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        sim.ScriptOnce("ask", row.answer);
        ASSERT_EQ(conn.SendCmdWait("ask;", 0), 1);
        EXPECT_EQ(conn.Reply(), row.reply);
    }
}

TEST_F(ConnectionTest, OnlyNoticesMeanNoReply)
{
    // Short waits, because this request is meant to run into its time-out.
    conn.SetWaits(300, 300, 300);
    sim.ScriptOnce("ask", "send_msg hello;set_filling 1 2 x;");
    EXPECT_EQ(conn.SendCmdWait("ask;", 0), 0);
    // The link is fine afterwards.
    EXPECT_EQ(conn.SendCmdWait("echo fine;", 0), 1);
    EXPECT_EQ(conn.Reply(), "echo fine");
}

TEST_F(ConnectionTest, ASensorEventSettingsBlockOfThreeGroups)
{
    ASSERT_EQ(conn.SendCmdWait("get_gworckmsg;", 0), 1);
    std::string block = fetch.SensorEventBlock();
    EXPECT_EQ(conn.Reply(), block);
    // Six header bytes and at least one of content. The length at offset 2 leaves the header out,
    // hence the 6 added to it below.
    ASSERT_GE(block.size(), 7u);
    EXPECT_EQ((unsigned char)block[0], 0xFF);
    EXPECT_EQ(block[1], 0);
    UINT32 length;
    memcpy(&length, block.data() + 2, 4);
    EXPECT_EQ(length + 6, block.size());
    struct Row {
        BYTE group;
        int count;
        const char* first;
    } rows[] = {{0, 2, "Потеря связи"}, {1, 3, "Постановка на охрану"}, {2, 2, "Регистрация в сети"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.group);
        EventSensor e[EVENTSENSOR_MAS_MAX];
        // The same block is unpacked once for each group; the result is the number of that group's
        // records, written from e[0] on.
        ASSERT_EQ(UnpackEventSensorMas(e, (const BYTE*)block.data(), row.group, (DWORD)block.size()), row.count);
        EXPECT_STREQ(e[0].name, row.first);
    }
}

TEST_F(ConnectionTest, DeviceNamesThatWouldSplitTheCommandAreNotSent)
{
    // Sent as it stands, "a;get_base" would end the command early and start a second one; a space
    // or a tab would shift the fields after the name.
    const char* names[] = {"a b", "a;get_base", "", "tab\there"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        OndrelDev rec;
        memset(&rec, 0, sizeof rec);
        strcpy(rec.name, name);
        rec.number = 1;
        EXPECT_EQ(conn.GetDevInfo(&rec), 0);
        EXPECT_EQ(conn.GetEprom(&rec), 0);
    }
    // Covers the refused requests and the "get_base" hidden in the second name.
    EXPECT_EQ(ReceivedStarting("get_"), 0);
}

TEST_F(ConnectionTest, AnAnswerNoRequestWaitedForIsCountedAsStray)
{
    // The server's notices are the connection's own, not strays.
    sim.ScriptOnce("ask", "send_msg hello;result 1;");
    ASSERT_EQ(conn.SendCmdWait("ask;", 0), 1);
    EXPECT_EQ(conn.StrayReplies(), 0u);
    // A doubled answer: the first answers the request, the second is counted.
    sim.ScriptOnce("ask", "result 2;result 2;");
    ASSERT_EQ(conn.SendCmdWait("ask;", 0), 1);
    EXPECT_EQ(conn.Reply(), "result 2");
    // The second copy may arrive after SendCmdWait has returned, so the count is waited for.
    EXPECT_TRUE(WaitFor([&] { return conn.StrayReplies() == 1; }));
    // The next request still gets its own answer.
    ASSERT_EQ(conn.SendCmdWait("echo next;", 0), 1);
    EXPECT_EQ(conn.Reply(), "echo next");
    EXPECT_EQ(conn.StrayReplies(), 1u);
}
