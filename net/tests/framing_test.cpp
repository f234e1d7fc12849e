// Cutting received bytes into text commands and "data" blocks, driven the way the reader
// thread drives it: bytes appended behind the buffered ones, then one framing call.
#include <gtest/gtest.h>

#include <algorithm>

#include "net_test_util.h"

using nettest::Feeder;
using nettest::RecordingSet;

namespace {

std::string B(const char* s, size_t n) { return std::string(s, n); }

struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> units;
    unsigned long buffered;  // bytes left waiting after the call
};

}  // namespace

TEST(Framing, TextCommandsAndBlocksFromOneReceive)
{
    const Case cases[] = {
        {"one reply word", "welcome!;", {"welcome!"}, 0},
        {"two commands", "Q;q;", {"Q", "q"}, 0},
        {"empty commands yield nothing", ";;", {}, 0},
        {"NUL ends a command", B("abc\0def;", 8), {"abc", "def"}, 0},
        {"lower case block", "data 5 abcde", {"data 5 abcde"}, 0},
        {"upper case block", "DATA 5 abcde", {"data 5 abcde"}, 0},
        {"mixed case block", "DaTa 5 abcde", {"data 5 abcde"}, 0},
        {"header word with a tail", "data_pos 3 xyz", {"data 3 xyz"}, 0},
        {"several blanks before the length", "data   2 xy", {"data 2 xy"}, 0},
        {"zero length block is its header", "data 0 welcome!;", {"data 0 ", "welcome!"}, 0},
        {"terminators inside a payload", B("data 6 a;b\0c;q;", 15), {B("data 6 a;b\0c;", 13), "q"}, 0},
        {"command after a block", "data 2 ..ret_param gu 7;", {"data 2 ..", "ret_param gu 7"}, 0},
        {"terminator inside the header word", "data;", {"data"}, 0},
        {"terminator inside the length field", "data 12;x", {"data 12"}, 1},
        {"text without terminator waits", "welcome", {}, 7},
        {"incomplete header waits", "data 1", {}, 6},
        {"block prefix waits", "da", {}, 2},
        {"length field at the 20th character is a header",
         "data" + std::string(15, ' ') + "1 z", {"data 1 z"}, 0},
        {"length field at the 21st character is not a header",
         "data" + std::string(16, ' ') + "1 z;", {"data" + std::string(16, ' ') + "1 z"}, 0},
        {"long header word is not a header", "dataaaaaaaaaaaaaaaaaaa 1 z;", {"dataaaaaaaaaaaaaaaaaaa 1 z"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSet set;
        Feeder f(set);
        f.Feed(c.input);
        EXPECT_EQ(set.units, c.units);
        EXPECT_EQ(f.Buffered(), c.buffered);
        EXPECT_FALSE(f.Connection().HasProtocolError());
        EXPECT_FALSE(set.badTail) << "unit not followed by its NUL (and 120 zero bytes for a block)";
    }
}

TEST(Framing, BrokenLengthFieldIsAProtocolError)
{
    const Case cases[] = {
        {"negative", "Q;data -5 abcde", {"Q"}, 0},
        {"not numeric", "data x5 abcde", {}, 0},
        {"digits then letters", "data 5x abcde", {}, 0},
        {"sign", "data +5 abcde", {}, 0},
        {"oversize", "data 10000000 ", {}, 0},
        {"one byte over the limit", "data 9999988 ", {}, 0},
        {"overflowing", "data 99999999999999999999 ", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSet set;
        Feeder f(set);
        EXPECT_EQ(f.Feed(c.input), SOCKETIN_PROTOCOL_ERROR);
        EXPECT_TRUE(f.Connection().HasProtocolError());
        EXPECT_EQ(set.units, c.units);
        EXPECT_EQ(f.Buffered(), 0u);
    }
    // The largest block that fits the limit is still a block in waiting.
    RecordingSet set;
    Feeder f(set);
    EXPECT_EQ(f.Feed("data 9999987 "), 10000000);
    EXPECT_FALSE(f.Connection().HasProtocolError());
}

TEST(Framing, TextLongerThanAnyUnitIsAProtocolError)
{
    RecordingSet set;
    Feeder f(set);
    std::string chunk(1000000, 'x');
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(f.Feed(chunk), 0) << i;
    EXPECT_EQ(f.Feed("x"), SOCKETIN_PROTOCOL_ERROR);
    EXPECT_TRUE(set.units.empty());
}

TEST(Framing, BlockOverSeveralReceivesReportsProgressAndArrivesOnce)
{
    RecordingSet set;
    Feeder f(set);
    std::string block = "data 10 0123456789";
    EXPECT_EQ(f.Feed(block.substr(0, 9)), 18);
    EXPECT_FLOAT_EQ(set.GetProgress(), 50.0f);
    EXPECT_EQ(f.Feed(block.substr(9, 5)), 18);
    EXPECT_TRUE(set.units.empty());
    EXPECT_EQ(f.Feed(block.substr(14) + "next;tail"), 0);
    EXPECT_EQ(set.units, (std::vector<std::string>{block, "next"}));
    std::vector<std::pair<unsigned long, unsigned long>> want = {{18, 9}, {18, 14}, {18, 18}};
    EXPECT_EQ(set.progress, want);
    EXPECT_EQ(f.Buffered(), 4u);
    EXPECT_FLOAT_EQ(set.GetProgress(), 0.0f);
}

// Every stream cut at every possible place yields the same units in the same order.
TEST(Framing, RandomStreamsSplitAtEveryBoundary)
{
    for (unsigned seed = 1; seed <= 12; ++seed) {
        nettest::Stream s = nettest::RandomStream(seed, 30);
        for (size_t cut = 0; cut <= s.bytes.size(); ++cut) {
            RecordingSet set;
            Feeder f(set);
            f.Feed(s.bytes.substr(0, cut));
            f.Feed(s.bytes.substr(cut));
            if (set.units != s.units || f.Buffered() != 0) {
                ADD_FAILURE() << "seed " << seed << " cut " << cut << " of " << s.bytes.size();
                break;
            }
        }
    }
}

TEST(Framing, RandomStreamsByteByByteAndInRandomPieces)
{
    for (unsigned seed = 100; seed < 140; ++seed) {
        SCOPED_TRACE(seed);
        nettest::Stream s = nettest::RandomStream(seed, 60, 300);
        {
            RecordingSet set;
            Feeder f(set);
            for (char c : s.bytes)
                f.Feed(std::string(1, c));
            EXPECT_EQ(set.units, s.units);
        }
        {
            RecordingSet set;
            Feeder f(set);
            nettest::Rng r(seed);
            for (size_t at = 0; at < s.bytes.size();) {
                size_t n = 1 + r.Below(64);
                f.Feed(s.bytes.substr(at, n));
                at += n;
            }
            EXPECT_EQ(set.units, s.units);
            EXPECT_EQ(f.Buffered(), 0u);
        }
    }
}

// A burst of NUL bytes is a run of empty units: each is found in one step, so the whole burst
// costs its length once (cut quadratically, 2 MB would keep the reader busy for many minutes).
// A long text that arrives in pieces is likewise not searched again from its start.
TEST(Framing, BurstsOfEmptyUnitsAndLongTextsAreReadInOnePass)
{
    RecordingSet set;
    Feeder f(set);
    EXPECT_EQ(f.Feed(std::string(2000000, '\0') + "after;"), 0);
    EXPECT_EQ(set.units, std::vector<std::string>{"after"});
    EXPECT_EQ(f.Buffered(), 0u);

    RecordingSet pieces;
    Feeder g(pieces);
    std::string text(4000000, 'x');
    for (size_t at = 0; at < text.size(); at += 4096)
        ASSERT_EQ(g.Feed(text.substr(at, 4096)), 0);
    EXPECT_TRUE(pieces.units.empty());
    EXPECT_EQ(g.Connection().m_textScanned, text.size());
    EXPECT_EQ(g.Feed(";data 3 abc"), 0);
    EXPECT_EQ(pieces.units, (std::vector<std::string>{text, "data 3 abc"}));
    EXPECT_EQ(pieces.blocks, 1u);
    EXPECT_EQ(g.Connection().m_textScanned, 0u);
}

// A 64 KB block between commands, then a text still waiting for its terminator, cut in every
// way a socket may hand it over: one byte per receive, a few bytes, the header torn at each of
// its bytes, whole. Every cut yields the same units and leaves the same bytes waiting; a broken
// length field is refused at the same place.
TEST(Framing, SplitsOfOneStreamGiveTheSameUnits)
{
    std::string payload(65536, '\0');
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = "ab;\0cd"[i % 6];
    std::string head = "DaTa_pos  " + std::to_string(payload.size()) + " ";
    std::string good = "welcome!;" + head + payload + "after;;data 3 xyzpartial";
    std::vector<std::string> want = {"welcome!", "data " + std::to_string(payload.size()) + " " + payload,
                                     "after", "data 3 xyz"};
    std::string bad = "q;" + head.substr(0, 10) + "12x4 " + payload;

    struct Split {
        const char* name;
        std::vector<size_t> pieces;  // sizes cycled over the stream; 0 means the stream whole
    };
    std::vector<Split> splits = {{"whole", {0}},
                                 {"one byte per receive", {1}},
                                 {"two bytes", {2}},
                                 {"seven bytes", {7}},
                                 {"uneven", {1, 3, 700, 2, 4096}}};
    for (size_t at = 1; at <= head.size(); ++at)
        splits.push_back({"header torn", {9 + at, good.size()}});

    for (const Split& sp : splits) {
        SCOPED_TRACE(sp.name + std::string(" ") + std::to_string(sp.pieces[0]));
        for (int stream = 0; stream < 2; ++stream) {
            const std::string& bytes = stream ? bad : good;
            RecordingSet set;
            Feeder f(set);
            long last = 0;
            size_t k = 0;
            for (size_t at = 0; at < bytes.size() && last != SOCKETIN_PROTOCOL_ERROR;) {
                size_t n = sp.pieces[k++ % sp.pieces.size()];
                n = n ? std::min(n, bytes.size() - at) : bytes.size();
                last = f.Feed(bytes.substr(at, n));
                at += n;
            }
            if (stream) {
                EXPECT_EQ(last, SOCKETIN_PROTOCOL_ERROR);
                EXPECT_EQ(set.units, std::vector<std::string>{"q"});
                EXPECT_TRUE(f.Connection().HasProtocolError());
                continue;
            }
            EXPECT_EQ(last, 0);
            ASSERT_EQ(set.units.size(), want.size());
            for (size_t i = 0; i < want.size(); ++i)
                EXPECT_TRUE(set.units[i] == want[i]) << "unit " << i;
            EXPECT_EQ(f.Buffered(), 7u) << "the text without its terminator waits";
            EXPECT_EQ(set.blocks, 2u);
            EXPECT_FALSE(set.badTail);
            ASSERT_FALSE(set.progress.empty());
            EXPECT_EQ(set.progress.back(), std::make_pair(10ul, 10ul));
        }
    }
}

// The send queue hands its blocks out in the order they were queued, whatever the mix of adds
// and takes around its growth and the reuse of the room the taken ones leave.
TEST(SendQueue, BlocksComeOutInOrderAcrossGrowthAndReuse)
{
    BuffSend q;
    unsigned next = 0, expected = 0;
    auto add = [&](unsigned n) {
        for (unsigned i = 0; i < n; ++i, ++next) {
            unsigned char b[2] = {(unsigned char)next, (unsigned char)(next >> 8)};
            ASSERT_EQ(q.AddCMD(b, 1 + next % 2), 1);
        }
    };
    auto take = [&](unsigned n) {
        for (unsigned i = 0; i < n; ++i, ++expected) {
            unsigned long length = 0;
            unsigned char* block = q.GetCMD(&length);
            ASSERT_TRUE(block != nullptr) << expected;
            EXPECT_EQ(length, 1 + expected % 2);
            EXPECT_EQ(block[0], (unsigned char)expected);
            if (length == 2)
                EXPECT_EQ(block[1], (unsigned char)(expected >> 8));
            BuffSend::FreeCMD(block);
        }
    };
    const unsigned steps[][2] = {{5, 3}, {40, 30}, {1000, 999}, {3, 3}, {2000, 1500}, {700, 0}, {0, 1213}};
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << "add " << s[0] << ", take " << s[1]);
        add(s[0]);
        take(s[1]);
        EXPECT_EQ(q.GetCount(), next - expected);
    }
    unsigned long length = 7;
    EXPECT_EQ(q.GetCMD(&length), nullptr);
    EXPECT_EQ(length, 0u);
    // Only an empty queue can be stopped; a stopped one takes nothing, and dropping empties it.
    add(10);
    take(4);
    EXPECT_EQ(q.SetStopIfEmpty(1), 6u);
    q.DropAll();
    EXPECT_EQ(q.GetCount(), 0u);
    EXPECT_EQ(q.SetStopIfEmpty(1), 0u);
    unsigned char b = 0;
    EXPECT_EQ(q.AddCMD(&b, 1), 0);
}
