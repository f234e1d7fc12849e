// The simulator's tile server as a tile client meets it: the request forms, the tile and status
// blocks, scrambling and the reordering switch.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "SimServer.h"
#include "TCPSession.h"
#include "Tiles.h"
#include "shifr.h"
#include "support.h"

using tolvatest::WaitFor;

namespace {

// A tile client that keeps what it receives, so tests can look at it later. A block is stored as
// its type byte followed by the payload, so every offset used in the tests is one more than in the
// payload. Blocks and texts are in separate lists, and their order relative to each other is not
// kept.
class Recorder : public TCPSession {
public:
    Recorder() : TCPSession(SessionPreset(SESSION_KIND_TILES)) { InitializeCriticalSection(&m_cs); }
    ~Recorder() override
    {
        // The connection is closed here and not left to the base class, because the handlers below
        // use m_cs and the lists, which are gone by the time the base destructor runs.
        Close();
        DeleteCriticalSection(&m_cs);
    }
    // Gives out a copy made under the lock, so a test can index it while further blocks come in.
    std::vector<std::string> Blocks()
    {
        EnterCriticalSection(&m_cs);
        std::vector<std::string> b = m_blocks;
        LeaveCriticalSection(&m_cs);
        return b;
    }
    std::vector<std::string> Texts()
    {
        EnterCriticalSection(&m_cs);
        std::vector<std::string> b = m_texts;
        LeaveCriticalSection(&m_cs);
        return b;
    }

protected:
    void OnBlock(SocketInClient*, unsigned char type, const unsigned char* payload, unsigned long length) override
    {
        EnterCriticalSection(&m_cs);
        m_blocks.push_back(std::string(1, (char)type) + std::string((const char*)payload, length));
        LeaveCriticalSection(&m_cs);
    }
    void OnReply(SocketInClient*, int, const char*, char* unit, unsigned long) override
    {
        EnterCriticalSection(&m_cs);
        // Takes the unit as zero-terminated text, so anything after a zero byte would not be kept.
        m_texts.push_back(unit);
        LeaveCriticalSection(&m_cs);
    }

private:
    CRITICAL_SECTION m_cs;
    std::vector<std::string> m_blocks;
    std::vector<std::string> m_texts;
};

// A tile server with one logged-in client. The tile handler is attached before the server starts,
// so the first request already finds it.
struct Link {
    SimServer sim;
    SimTiles tiles;
    Recorder client;
    Link()
    {
        sim.SetListenPort(0);
        sim.AddUser("map", "m");
        tiles.Attach(sim);
        EXPECT_EQ(0, sim.Start());
        EXPECT_EQ(0, client.Connect("127.0.0.1", (unsigned short)sim.Port()));
        client.Login("map", "m");
        EXPECT_TRUE(WaitFor([&] { return client.IsLoggedIn(); }));
    }
    ~Link()
    {
        // The client goes first and then the server, both before the members are destroyed. tiles
        // would otherwise be destroyed while sim, declared before it and so destroyed after it,
        // was still running.
        client.Close();
        sim.Stop();
    }
};

// Reads four bytes, lowest first: 0C 00 00 00 gives 12. The caller must see to it that at + 4 lies
// within b.
long IntAt(const std::string& b, size_t at)
{
    unsigned long v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | (unsigned char)b[at + i];
    return (long)v;
}

}  // namespace

TEST(SimTiles, RequestFormsAndAddressLimits)
{
    // Rows at a limit come in pairs: at scale 0 the last column is 131071 and 131072 is refused,
    // tm ends at 6 and tv at 2. A word other than "rd" at the end, or a missing part, refuses the
    // whole request.
    struct Row {
        const char* rest;
        bool ok;
        bool forced;
    } rows[] = {
        {"ms 5 nx 10 ny 20 tm 1 tv 0", true, false},
        {"ms 5 nx 10 ny 20 tm 1 tv 0 rd", true, true},
        {"ms 17 nx 0 ny 0 tm 6 tv 2", true, false},
        {"ms 17 nx 1 ny 0 tm 6 tv 2", false, false},          // scale 17 is one tile
        {"ms 0 nx 131071 ny 131071 tm 0 tv 0", true, false},
        {"ms 0 nx 131072 ny 0 tm 0 tv 0", false, false},
        {"ms 18 nx 0 ny 0 tm 0 tv 0", false, false},
        {"ms 5 nx -1 ny 0 tm 0 tv 0", false, false},
        {"ms 5 nx 1 ny 1 tm 7 tv 0", false, false},
        {"ms 5 nx 1 ny 1 tm 0 tv 3", false, false},
        {"ms 5 nx 1 ny 1 tm 0 tv 0 xx", false, false},
        {"ms 5 nx 1", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rest);
        SimTileRequest r;
        EXPECT_EQ(SimTiles::ParseRequest(row.rest, &r), row.ok);
        if (row.ok)
            EXPECT_EQ(r.forced, row.forced);
    }
}

TEST(SimTiles, TileAndStatusBlocksReachTheClient)
{
    Link l;
    l.tiles.SetStatusText("Сервер занят");
    // The image starts after the type byte, the length byte and the header, here at 2 + 20 = 22.
    // The scale, column and row stay at 2, 6 and 10.
    l.tiles.SetHeaderLength(20);
    ASSERT_EQ(1, l.client.SendCmd("gmi ms 12 nx 7 ny 9 tm 2 tv 1 rd;"));
    ASSERT_TRUE(WaitFor([&] { return l.client.Blocks().size() == 2; }));
    std::vector<std::string> b = l.client.Blocks();
    EXPECT_EQ(b[0], std::string("\x5d\x01") + "Сервер занят" + std::string(1, '\0'));
    ASSERT_GT(b[1].size(), 22u);
    EXPECT_EQ((unsigned char)b[1][0], 17);
    EXPECT_EQ((unsigned char)b[1][1], 20);
    EXPECT_EQ(IntAt(b[1], 2), 12);
    EXPECT_EQ(IntAt(b[1], 6), 7);
    EXPECT_EQ(IntAt(b[1], 10), 9);
    EXPECT_EQ(b[1].substr(22, 4), "\x89PNG");
    ASSERT_EQ(l.tiles.Requests().size(), 1u);
    EXPECT_TRUE(l.tiles.Requests()[0].forced);
    EXPECT_EQ(l.tiles.Requests()[0].provider, 2u);

    // A bad request is refused, never answered with a tile.
    ASSERT_EQ(1, l.client.SendCmd("gmi ms 12 nx 99999 ny 9 tm 2 tv 1;"));
    // The list must be tested for being empty before back() is called on it.
    ASSERT_TRUE(WaitFor([&] { return !l.client.Texts().empty() && l.client.Texts().back() == "err"; }));
    EXPECT_EQ(l.client.Blocks().size(), 2u);
}

TEST(SimTiles, ScrambledTilesUnscrambleWithTheProgramKey)
{
    Link l;
    l.tiles.SetScramble(kShifrMainKeyDefault, 10);
    ASSERT_EQ(1, l.client.SendCmd("gmi ms 3 nx 1 ny 2 tm 0 tv 0;"));
    ASSERT_TRUE(WaitFor([&] { return l.client.Blocks().size() == 1; }));
    // Without SetHeaderLength the header has 12 bytes, the three numbers alone, so the image
    // starts at 1 + 1 + 12 = 14.
    std::string image = l.client.Blocks()[0].substr(14);
    EXPECT_NE(image.substr(0, 4), "\x89PNG");
    Shifr s;
    s.Init(kShifrMainKeyDefault, 10);
    // Works in place, and false turns the scrambling back. Key and second argument must be those
    // given to SetScramble.
    s.Scramble((unsigned char*)&image[0], (int)image.size(), false);
    SimTileRequest r;
    ASSERT_TRUE(SimTiles::ParseRequest("ms 3 nx 1 ny 2 tm 0 tv 0", &r));
    // The expected picture is made anew from the same request text, since TileImage depends on the
    // request.
    EXPECT_EQ(image, l.tiles.TileImage(r));
}

TEST(SimTiles, ReorderingSendsHeldTilesLastFirst)
{
    Link l;
    l.tiles.SetReorder(3);
    for (int c = 0; c < 4; ++c) {
        char text[64];
        snprintf(text, sizeof text, "gmi ms 10 nx %d ny 0 tm 1 tv 0;", c);
        ASSERT_EQ(1, l.client.SendCmd(text));
    }
    // Requests 0, 1 and 2 fill the group of three and come back as 2, 1, 0, while the fourth is
    // held. Waiting for four requests as well makes sure that it has arrived before Flush is
    // called.
    ASSERT_TRUE(WaitFor([&] { return l.client.Blocks().size() == 3 && l.tiles.Requests().size() == 4; }));
    std::vector<std::string> b = l.client.Blocks();
    EXPECT_EQ(IntAt(b[0], 6), 2);
    EXPECT_EQ(IntAt(b[1], 6), 1);
    EXPECT_EQ(IntAt(b[2], 6), 0);
    l.tiles.Flush();
    ASSERT_TRUE(WaitFor([&] { return l.client.Blocks().size() == 4; }));
    EXPECT_EQ(IntAt(l.client.Blocks()[3], 6), 3);
}
