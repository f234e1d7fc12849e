// The server's statistics of a track (message 400): the block read whole and checked, and put
// into a track whose own statistics are made.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "MakeMasCmd.h"
#include "ProbeStats.h"
#include "probetest.h"

namespace {

// A made-up block: the head, the series (scale 0 for those in `empty`, else 1000 + s with the
// values 100 * s + i), the summary with the float `total` and the speeds 5 * i.
struct Block {
    // The order of these members matters: a later test fills a Block by position, from points to
    // speeds, and leaves total at its default. The times span 150 seconds, which is six points 30
    // seconds apart.
    DWORD points = 6;
    PackedTime first = probetest::At(0), last = probetest::At(150);
    std::vector<int> empty = {3};
    bool summary = true, speeds = true;
    float total = 250.5f;

    // Writes the block front to back in the order the reader expects. The head is three 4-byte
    // integers, 12 bytes. With six points a full series takes 4 + 24 + 6 = 34 bytes, and an empty
    // one only 4 + 6 = 10.
    std::string Bytes() const
    {
        MakeMasCmd m;
        m.Init();
        m.AddInt(points);
        m.AddInt(first);
        m.AddInt(last);
        for (int s = 0; s < probe::SERVER_SERIES; ++s) {
            bool none = std::find(empty.begin(), empty.end(), s) != empty.end();
            m.AddInt(none ? 0 : 1000 + s);
            for (DWORD i = 0; !none && i < points; ++i) {
                float v = (float)(100 * s + i);
                m.AddMas(&v, 4);
            }
            // The kind bytes follow even when the scale is 0 and the values are left out. Skipping
            // them would shift every later series.
            for (DWORD i = 0; i < points; ++i)
                m.AddByte(i % 3);
        }
        if (summary) {
            m.BeginBlock32();
            m.AddStr("Маршрут за день");
            m.AddStr("second text");
            // One running count fills three groups of 7, 2 and 8 integers, so the values go from
            // 10 in first[0] to 26 in third[7].
            for (int i = 0; i < 7 + 2 + 8; ++i)
                m.AddInt(10 + i);
            m.AddMas(&total, 4);
            for (int i = 0; i < 4; ++i)
                m.AddInt(40 + i);
            m.AddByte(7);
            for (int i = 0; i < 4; ++i)
                m.AddInt(50 + i);
            m.EndBlock32();
        }
        // The speeds are 2 bytes each behind a 32-bit length, so six points make a sub-block of 4
        // + 12 bytes at the very end.
        if (speeds) {
            m.BeginBlock32();
            for (DWORD i = 0; i < points; ++i)
                m.AddShort(5 * i);
            m.EndBlock32();
        }
        return std::string((const char*)m.GetData(), m.GetLength());
    }
};

bool Read(const std::string& b, probe::ServerStats* out, std::string* why = nullptr)
{
    return probe::ReadServerStats((const BYTE*)b.data(), (DWORD)b.size(), out, why);
}

TEST(ProbeStats, MadeUpBlockReadsWhole)
{
    Block b;
    b.total = 150000.0f;  // above 100,000: no figure
    probe::ServerStats st;
    ASSERT_TRUE(Read(b.Bytes(), &st));
    EXPECT_EQ(6u, st.points);
    EXPECT_EQ(probetest::At(150), st.last);
    // Series 3 was written with scale 0: it has no values but still one kind per point.
    EXPECT_EQ(0u, st.series[3].scale);
    EXPECT_TRUE(st.series[3].values.empty());
    EXPECT_EQ(6u, st.series[3].kinds.size());
    EXPECT_EQ(1012u, st.series[12].scale);
    float v;
    // The stored value holds the raw four bytes of a float, so they are copied out instead of
    // converted. Series 12, point 5 gives 100 * 12 + 5 = 1205.
    memcpy(&v, &st.series[12].values[5], 4);
    EXPECT_FLOAT_EQ(1205.0f, v);
    EXPECT_EQ(2, st.series[12].kinds[5]);
    ASSERT_TRUE(st.hasSummary);
    EXPECT_STREQ("Маршрут за день", st.summary.text1);
    EXPECT_EQ(0.0f, st.summary.total);
    EXPECT_EQ(10, st.summary.first[0]);
    EXPECT_EQ(26, st.summary.third[7]);
    EXPECT_EQ(7, st.summary.flag);
    EXPECT_EQ(53, st.summary.fifth[3]);
    ASSERT_TRUE(st.hasSpeeds);
    EXPECT_EQ(25, st.speeds[5]);

    // The limit itself is kept: 100000 stays, while 100000.5 and negative totals become 0. These
    // inputs are exact as floats, so plain equality works.
    struct Total {
        float in, kept;
    } totals[] = {{250.5f, 250.5f}, {100000.0f, 100000.0f}, {100000.5f, 0}, {-1.0f, 0}, {0, 0}};
    for (const Total& t : totals) {
        SCOPED_TRACE(t.in);
        b.total = t.in;
        ASSERT_TRUE(Read(b.Bytes(), &st));
        EXPECT_EQ(t.kept, st.summary.total);
    }
}

TEST(ProbeStats, EveryCountIsCheckedBeforeAnythingIsTaken)
{
    Block good;
    std::string bytes = good.Bytes();
    // Both sub-blocks are optional, so these shorter blocks are valid in themselves and also serve
    // as the base for the cut ones below.
    std::string series = Block{good.points, good.first, good.last, good.empty, false, false}.Bytes();
    std::string withSummary = Block{good.points, good.first, good.last, good.empty, true, false}.Bytes();
    // A block may end after the series or after the summary, but not inside a part. "A head alone"
    // has its full 12 bytes and still fails, because its count of six points promises series that
    // do not follow.
    struct Case {
        const char* what;
        std::string block;
        bool reads;
    } cases[] = {
        {"whole", bytes, true},
        {"the series alone", series, true},
        {"series and summary", withSummary, true},
        {"shorter than the head", bytes.substr(0, 11), false},
        {"a head alone", bytes.substr(0, 12), false},
        {"the last series cut", series.substr(0, series.size() - 1), false},
        {"the summary cut", withSummary.substr(0, withSummary.size() - 3), false},
        {"the speeds cut", bytes.substr(0, bytes.size() - 1), false},
        {"a stray byte after the series", series + "x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        probe::ServerStats st;
        std::string why;
        EXPECT_EQ(c.reads, Read(c.block, &st, &why)) << why;
    }
    // Counts that would reach past the block: refused before any room is taken.
    for (DWORD n : {7u, 1000u, 0x40000000u, 0xFFFFFFFFu, 0u}) {
        SCOPED_TRACE(n);
        std::string b = bytes;
        // Only the point count in the first four bytes changes. 0x40000000 is the telling case:
        // times 4 bytes it wraps to 0 in 32 bits, so a size check done in that width would let it
        // through. A count of 0 is refused too.
        memcpy(&b[0], &n, 4);
        probe::ServerStats st;
        EXPECT_FALSE(Read(b, &st));
    }
    // A speed sub-block with fewer speeds than points.
    Block fewer = good;
    std::string b = fewer.Bytes();
    DWORD speedLength;
    // This is where the speed sub-block's length stands, 4 + 2 * 6 = 16 bytes from the end. The
    // length goes from 12 to 10 and two bytes are dropped, so length and data still agree and only
    // the number of speeds is wrong.
    size_t at = b.size() - (4 + 2 * good.points);
    memcpy(&speedLength, &b[at], 4);
    speedLength -= 2;
    memcpy(&b[at], &speedLength, 4);
    b.resize(b.size() - 2);
    probe::ServerStats st;
    EXPECT_FALSE(Read(b, &st));
}

TEST(ProbeStats, ServerSeriesGoIntoTheTrack)
{
    std::vector<probetest::Point> pts;
    // Six points from 0 to 150 seconds match the count and times in the default Block's head.
    for (int i = 0; i < 6; ++i)
        pts.push_back({55.75f, 37.52f + 0.002f * i, 30 * i, 30, 1});
    AdvMarshrut* t = probetest::MakeTrack("bus", 7, pts);
    t->StartStat();
    // The statistics are made in the background. The test waits until busy is 0 before it puts the
    // server's values into m_Stat.
    ASSERT_TRUE(tolvatest::WaitFor([&] { return t->busy == 0; }, 20000));
    ASSERT_TRUE(t->m_Stat);
    Block b;
    b.empty = {0, 3};
    probe::ServerStats st;
    ASSERT_TRUE(Read(b.Bytes(), &st));
    probe::ProbeSummary summary = {};
    ASSERT_TRUE(probe::ApplyServerStats(t, st, &summary));
    Stat* s = t->m_Stat;
    EXPECT_FLOAT_EQ(probe::SERVER_SCALE, s->m_WndDr.maxValue);
    EXPECT_TRUE(s->approx & STAT_APPROX_DELIVERED);
    // The series sent without a scale must read as zeros in the track, wherever the track has an
    // array for them.
    for (int k : {0, 3}) {
        SCOPED_TRACE(k);
        for (DWORD i = 0; i < 6; ++i)
            if (s->m_WndDr.Valu[k].valustart)
                EXPECT_EQ(0.0f, s->m_WndDr.Valu[k].valustart[i]);
    }
    ASSERT_TRUE(s->m_WndDr.Valu[5].valustart);
    // Point 4 of series 5 shows all three sources: value 100 * 5 + 4 = 504, kind 4 % 3 = 1, and
    // speed 5 * 4 = 20 in place of the track's own 30.
    EXPECT_FLOAT_EQ(504.0f, s->m_WndDr.Valu[5].valustart[4]);
    EXPECT_EQ(1, s->m_WndDr.Valu[5].typestart[4]);
    EXPECT_EQ(20, t->GetMTochka(4)->speed);
    EXPECT_STREQ("bus", summary.device);
    EXPECT_EQ(7, summary.number);
    // A block of another point count does not go in.
    Block other;
    other.points = 5;
    // The five-point block reads without error, so the refusal below comes from comparing it with
    // the six-point track.
    ASSERT_TRUE(Read(other.Bytes(), &st));
    EXPECT_FALSE(probe::ApplyServerStats(t, st, &summary));
    delete t;
}

}  // namespace
