// The memory images of the simulator's devices asked for on a history connection, as the
// history plug-in asks for the other plug-ins: the same block 52 a fetch connection gets, "err;"
// for an unknown device or a request without a key, and the faults of the word on that kind.
#include <gtest/gtest.h>

#include <string>

#include "Devices.h"
#include "Fetch.h"
#include "MakeMasCmd.h"
#include "SimServer.h"
#include "TCPSession.h"
#include "support.h"

namespace {

struct MemoryLink {
    SimServer sim;
    SimDevices devices;
    SimFetch fetch{&devices};
    MemoryLink()
    {
        sim.SetListenPort(0);
        sim.AddUser("oper", "o");
        devices.AddDevice("truck", 42, std::string(8, '\x11'));
        devices.SetMemory("truck", 42, "ABCD", "xy");
        devices.Attach(sim);
        fetch.Attach(sim);
        EXPECT_EQ(0, sim.Start());
    }
    ~MemoryLink() { sim.Stop(); }
};

// The answer of one request on a session of the kind: "block 52:" and the payload, the text of
// a reply, or "(none)".
std::string Ask(TCPSession& s, const char* text)
{
    static const char* const words[] = {"err", 0};
    static const unsigned char blocks[] = {52};
    SessionWait w;
    w.words = words;
    w.blockTypes = blocks;
    w.blockTypeCount = 1;
    SessionReply reply;
    if (s.SendWait(text, w, 3000, &reply) != SESSION_WAIT_ANSWERED)
        return "(none)";
    std::string body((const char*)reply.bytes.GetData(), reply.bytes.GetLength());
    return reply.isBlock ? "block 52:" + body : std::string(body.c_str());
}

bool LogIn(TCPSession& s, unsigned port)
{
    return s.Connect("127.0.0.1", (unsigned short)port) == 0 && s.Login("oper", "o") == SESSION_AUTH_SENT &&
           s.WaitLoggedIn(10000);
}

std::string Part(const std::string& bytes)
{
    unsigned short n = (unsigned short)bytes.size();
    return std::string((const char*)&n, 2) + bytes;
}

TEST(SimFetch, AHistoryConnectionGetsTheMemoryImageAsAFetchConnectionDoes)
{
    MemoryLink link;
    TCPSession history(SessionPreset(SESSION_KIND_HISTORY));
    TCPSession fetch(SessionPreset(SESSION_KIND_FETCH));
    ASSERT_TRUE(LogIn(history, link.sim.Port()));
    ASSERT_TRUE(LogIn(fetch, link.sim.Port()));
    const std::string image =
        "block 52:" + std::string("dump truck_42", 14) + Part("ABCD") + Part("xy") + Part("") + Part("");
    const struct {
        const char* request;
        std::string answer;
    } rows[] = {
        {"get_edprom dump truck_42;", image},
        {"get_edprom dump ghost_7;", "err"},
        {"get_edprom dump;", "err"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.request);
        std::string got = Ask(history, r.request);
        EXPECT_EQ(got, r.answer);
        EXPECT_EQ(got, Ask(fetch, r.request)) << "the same answer on both kinds";
    }
    // A fault of the word on the history kind leaves the fetch kind alone.
    link.sim.SetFault("get_edprom", SimFault(SIM_FAULT_DROP, 0, 1), SESSION_KIND_HISTORY);
    EXPECT_EQ(Ask(fetch, "get_edprom dump truck_42;"), image);
    EXPECT_EQ(Ask(history, "get_edprom dump truck_42;"), "(none)");
    EXPECT_EQ(Ask(history, "get_edprom dump truck_42;"), image) << "the fault was for one request";
}

}  // namespace
