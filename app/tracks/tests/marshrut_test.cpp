/*
 * GoogleTest cases that drive a route object through appending, sorted insertion, range deletion,
 * distance summing and failed allocations, then read the result back through its getters and
 * public counters. The helpers build the input: Second makes a stamp n seconds into the route's
 * current year, and Point wraps a stamp in a zeroed record with a valid position. Points live in
 * blocks of 1000 reached through the array MMTo, so many cases pick sizes that fill a block
 * exactly or cross into the next. The allocation cases also share a global failure counter, which
 * has to be back at zero before another test runs.
 */
#include "marshrut.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "geodist.h"

namespace {

// Stamps one second apart from the start of the route's current year.
PackedTime Second(const Marshrut& r, int n)
{
    // One converter serves all routes the tests build, so its year window is set again on each
    // call from the route passed in.
    static TimeFun tf;
    tf.SetYearWindow(r.currentYear);
    return tf.AddSeconds(TimeFun::PackTime(2000 + r.currentYear, 1, 1, 0, 0, 0), n);
}

_MTochka Point(PackedTime t, float lat = 55.5f, float lon = 37.5f, WORD speed = 10)
{
    _MTochka p;
    // Zeroing first gives the fields not set below a known value, which the whole-record
    // comparison in the growth test depends on.
    memset(&p, 0, sizeof(p));
    p.time = t;
    p.lat = lat;
    p.lon = lon;
    p.speed = speed;
    p.fix = 1;
    return p;
}

// Reads the stamps in index order, so a single check on the vector covers the order of the whole
// route.
std::vector<PackedTime> Times(const Marshrut& r)
{
    std::vector<PackedTime> v;
    for (DWORD i = 0; i < r.GetKolToch(); ++i)
        v.push_back(r.GetMTochka(i)->time);
    return v;
}

}  // namespace

TEST(Marshrut, Construction)
{
    Marshrut r;
    EXPECT_EQ(r.GetKolToch(), 0u);
    EXPECT_EQ(r.GetMTochka(0), nullptr);
    EXPECT_EQ(r.checkCrc, 0);
    EXPECT_EQ(r.validFixOnly, 1);
    EXPECT_EQ(r.correctionOn, 1);
    EXPECT_EQ(r.speedPassOn, 1);
    EXPECT_EQ(r.sortOnInsert, 0);
    EXPECT_EQ(r.thinStep, 0);
    EXPECT_EQ(r.MMTo, nullptr);
    SYSTEMTIME now;
    GetSystemTime(&now);
    EXPECT_EQ(r.currentYear, now.wYear - 2000);
    // baseYear is currentYear rounded down to a multiple of 8: a currentYear of 29 gives 24, and
    // the difference 5 equals 29 % 8.
    EXPECT_EQ(r.baseYear % 8, 0);
    EXPECT_EQ(r.currentYear - r.baseYear, r.currentYear % 8);
}

// Either coordinate alone can void a position: exactly zero, -104, beyond 180 in size, or NaN. The
// limit itself is still accepted, and tiny non-zero values must not be taken for zero.
TEST(Marshrut, CoordinateCheck)
{
    struct Row {
        float lat, lon;
        bool kept;
    } rows[] = {
        {0.0004f, 37.5f, true},    // a real place just off the equator
        {55.5f, -0.0001f, true},   // and just west of the zero meridian
        {0.0004f, 0.0004f, true},
        {-104.0f, 37.5f, false},   // the devices' "no position"
        {55.5f, -104.0f, false},
        {0.0f, 37.5f, false},
        {55.5f, 0.0f, false},
        {55.5f, 180.0f, true},
        {55.5f, -180.0f, true},
        {55.5f, 180.5f, false},
        {-180.5f, 37.5f, false},
        {NAN, 37.5f, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.lat << ", " << row.lon);
        Marshrut r;
        _MTochka p = Point(Second(r, 1), row.lat, row.lon);
        // A bad position does not refuse the point. It is stored with its time, but with both
        // coordinates zeroed and fix set to 3.
        ASSERT_EQ(r.AddMTochka(&p), 1);
        const _MTochka* s = r.GetMTochka(0);
        if (row.kept) {
            EXPECT_EQ(s->lat, row.lat);
            EXPECT_EQ(s->lon, row.lon);
            EXPECT_EQ(s->fix, 1);
        } else {
            EXPECT_EQ(s->lat, 0.0f);
            EXPECT_EQ(s->lon, 0.0f);
            EXPECT_EQ(s->fix, 3);
            EXPECT_EQ(p.fix, 3);  // the caller's record is changed too
            EXPECT_EQ(p.lat, 0.0f);
        }
    }
}

TEST(Marshrut, PointsWithoutTimeAreRefused)
{
    Marshrut r;
    // A stamp of 0 means no time, and such a record is refused although its position is valid.
    _MTochka p = Point(0);
    EXPECT_EQ(r.AddMTochka(&p), 0);
    EXPECT_EQ(r.AddMTochka(nullptr), 0);
    EXPECT_EQ(r.AddMTochkaSort(&p, 0), 0);
    EXPECT_EQ(r.AddMTochkaSort(nullptr, 1), 0);
    EXPECT_EQ(r.InsertMTochka(nullptr), 0);
    EXPECT_EQ(r.GetKolToch(), 0u);
}

TEST(Marshrut, GrowthInPiecesOfAThousand)
{
    Marshrut r;
    std::vector<_MTochka> ref;
    for (int i = 0; i < 250000; ++i) {
        _MTochka p = Point(Second(r, i), 50.0f + i * 1e-5f, 30.0f, (WORD)(i % 90));
        // A distinct value per record, so that a point read from the wrong place cannot compare
        // equal.
        p.status1 = (DWORD)i;
        ASSERT_EQ(r.AddMTochka(&p), 1);
        // Copied after the append, so the reference includes anything AddMTochka wrote back into
        // the caller's record.
        ref.push_back(p);
        // The 1000th point fills the first block without taking a second one; only the next point
        // does. Index 1000 is then block 1, slot 0.
        if (i == 999) {
            EXPECT_EQ(r.pieceCount, 1u);
            EXPECT_EQ(r.lastIndex, 1000);
        }
        if (i == 1000) {
            EXPECT_EQ(r.pieceCount, 2u);
            EXPECT_EQ(r.lastIndex, 1001);
            EXPECT_EQ(r.GetMTochka(1000), &r.MMTo[1].To[0]);
        }
    }
    ASSERT_EQ(r.GetKolToch(), 250000u);
    EXPECT_EQ(r.pieceCount, 250u);
    EXPECT_GE(r.capacity, 250u);
    EXPECT_EQ(r.GetMTochka(250000), nullptr);
    // The fixed seed makes the sampled indices the same on each run, so a failure can be repeated.
    std::mt19937 rng(5);
    for (int k = 0; k < 10000; ++k) {
        DWORD i = rng() % 250000;
        ASSERT_EQ(memcmp(r.GetMTochka(i), &ref[i], sizeof(_MTochka)), 0) << i;
    }
    double speeds = 0;
    for (const _MTochka& p : ref)
        speeds += p.speed;
    // The speeds are whole numbers adding up to 11124300, below 2^24, so a float can hold the
    // total exactly.
    EXPECT_FLOAT_EQ(r.speedSum, (float)speeds);

    // Blocks never move: an early pointer stays valid across the growth of the piece array.
    Marshrut s;
    _MTochka p = Point(Second(s, 0));
    s.AddMTochka(&p);
    const _MTochka* first = s.GetMTochka(0);
    for (int i = 1; i < 150000; ++i) {
        p = Point(Second(s, i));
        s.AddMTochka(&p);
    }
    EXPECT_EQ(s.GetMTochka(0), first);
    EXPECT_EQ(first->time, Second(s, 0));

    r.FreeMem();
    EXPECT_EQ(r.GetKolToch(), 0u);
    EXPECT_EQ(r.capacity, 0u);
    EXPECT_EQ(r.lastIndex, 0);
    EXPECT_FLOAT_EQ(r.speedSum, (float)speeds);  // FreeMem leaves the sum alone
}

TEST(Marshrut, Thinning)
{
    Marshrut r;
    // With a step of 3 the first two points of each group return 0 and the third is stored. Of
    // seven points, 3 and 6 remain, and 7 is left waiting for its group to fill.
    r.thinStep = 3;
    std::vector<int> stored;
    for (int i = 1; i <= 7; ++i) {
        _MTochka p = Point(Second(r, i));
        if (r.AddMTochka(&p))
            stored.push_back(i);
    }
    EXPECT_EQ(stored, (std::vector<int>{3, 6}));
    EXPECT_EQ(r.GetKolToch(), 2u);
    EXPECT_EQ(r.GetMTochka(1)->time, Second(r, 6));
}

TEST(Marshrut, SortedInsertion)
{
    Marshrut r;
    for (int i = 10; i < 20; ++i) {
        // Even seconds 20 to 38 leave gaps, so odd stamps can be inserted between points while
        // even ones in this range collide.
        _MTochka p = Point(Second(r, i * 2));
        r.AddMTochka(&p);
    }
    _MTochka early = Point(Second(r, 1), 0.0003f, 37.0f, 99);
    ASSERT_EQ(r.AddMTochkaSort(&early, 0), 1);
    EXPECT_EQ(r.GetKolToch(), 11u);
    EXPECT_EQ(r.GetMTochka(0)->time, Second(r, 1));
    EXPECT_EQ(r.GetMTochka(0)->lat, 0.0003f);  // a real place: kept
    EXPECT_EQ(r.GetMTochka(1)->time, Second(r, 20));
    EXPECT_EQ(r.GetMTochka(10)->time, Second(r, 38));

    _MTochka mid = Point(Second(r, 25), -104.0f, 37.0f);
    ASSERT_EQ(r.AddMTochkaSort(&mid, 0), 1);
    // The order is now 1, 20, 22, 24, 25, which puts the new point at index 4.
    EXPECT_EQ(r.GetMTochka(4)->time, Second(r, 25));
    EXPECT_EQ(r.GetMTochka(4)->lat, 0.0f);  // checked like any other point
    EXPECT_EQ(r.GetMTochka(4)->fix, 3);
    // Unlike AddMTochka, the sorted insertion leaves the caller's record as it was and corrects
    // only what it stores.
    EXPECT_EQ(mid.lat, -104.0f);              // the caller's record is its own

    // a moment already stored
    _MTochka dup = Point(Second(r, 26));
    // The second argument chooses the result for a moment that is already stored: 0 reports a
    // refusal, 1 reports success. Neither adds a point, so the count stays at 10 + 2 = 12.
    EXPECT_EQ(r.AddMTochkaSort(&dup, 0), 0);
    _MTochka dupLast = Point(Second(r, 38));
    EXPECT_EQ(r.AddMTochkaSort(&dupLast, 0), 0);
    EXPECT_EQ(r.AddMTochkaSort(&dupLast, 1), 1);  // reported as stored, not stored again
    EXPECT_EQ(r.GetKolToch(), 12u);
    _MTochka later = Point(Second(r, 50));
    EXPECT_EQ(r.AddMTochkaSort(&later, 1), 1);
    EXPECT_EQ(r.GetMTochka(12)->time, Second(r, 50));
    std::vector<PackedTime> t = Times(r);
    EXPECT_TRUE(std::is_sorted(t.begin(), t.end()));

    Marshrut e;
    _MTochka one = Point(Second(e, 3));
    EXPECT_EQ(e.AddMTochkaSort(&one, 0), 1);
    EXPECT_EQ(e.GetKolToch(), 1u);

    // InsertMTochka picks its path by sortOnInsert: the same two points end up in arrival order
    // here and in time order below.
    Marshrut off;
    off.AddMTochka(&later);
    off.InsertMTochka(&early);  // without sortOnInsert: appended
    EXPECT_EQ(off.GetMTochka(1)->time, early.time);
    Marshrut on;
    on.sortOnInsert = 1;
    on.AddMTochka(&later);
    on.InsertMTochka(&early);
    EXPECT_EQ(on.GetMTochka(0)->time, early.time);
    EXPECT_EQ(on.GetMTochka(1)->time, later.time);
}

// Late points across many blocks give the same route as sorting the points.
TEST(Marshrut, SortedInsertionAcrossBlocksMatchesSorting)
{
    Marshrut r;
    r.sortOnInsert = 1;
    // 12345 points take 13 blocks, the last holding 345, so both full blocks and a partly filled
    // one are covered.
    std::vector<int> order(12345);
    for (int i = 0; i < (int)order.size(); ++i)
        order[i] = i;
    std::mt19937 rng(11);
    for (int i = 0; i < (int)order.size(); ++i) {  // most points late by up to 3000 places
        // Swaps reach up to 2999 places ahead, further than a block, so late points must push
        // others over block boundaries.
        int j = i + (int)(rng() % 3000);
        if (j < (int)order.size() && rng() % 3 == 0)
            std::swap(order[i], order[j]);
    }
    for (int i : order) {
        _MTochka p = Point(Second(r, i), 50.0f, 30.0f, (WORD)(i % 100));
        // Holds the point's sorted position, which shows that the whole record moved along with
        // its stamp.
        p.status2 = (DWORD)i;
        ASSERT_EQ(r.InsertMTochka(&p), 1);
    }
    ASSERT_EQ(r.GetKolToch(), order.size());
    for (DWORD i = 0; i < r.GetKolToch(); ++i) {
        ASSERT_EQ(r.GetMTochka(i)->time, Second(r, (int)i)) << i;
        ASSERT_EQ(r.GetMTochka(i)->status2, i);
    }
    double speeds = 0;
    for (int i : order)
        speeds += i % 100;
    EXPECT_FLOAT_EQ(r.speedSum, (float)speeds);  // every point counted once
}

// The points behind an inserted one only move: with thinning on, the last point stays.
TEST(Marshrut, SortedInsertionNeverDropsTheLastPoint)
{
    Marshrut r;
    for (int i = 0; i < 1500; ++i) {
        _MTochka p = Point(Second(r, i * 10));
        r.AddMTochka(&p);
    }
    // Set only after the fill, so all 1500 points are stored and only the late ones are thinned.
    r.thinStep = 2;
    _MTochka late1 = Point(Second(r, 5));
    _MTochka late2 = Point(Second(r, 15));
    EXPECT_EQ(r.AddMTochkaSort(&late1, 0), 0);  // the first of two thinned away
    EXPECT_EQ(r.AddMTochkaSort(&late2, 0), 1);
    ASSERT_EQ(r.GetKolToch(), 1501u);
    // 1499 * 10 = 14990. The insertion near the front pushes points from the first block into the
    // second, and those moves must not be counted by the thinning.
    EXPECT_EQ(r.GetMTochka(1500)->time, Second(r, 14990));
    EXPECT_EQ(r.GetMTochka(2)->time, Second(r, 15));
    std::vector<PackedTime> t = Times(r);
    EXPECT_TRUE(std::is_sorted(t.begin(), t.end()));
}

TEST(Marshrut, SortedInsertionOrdersAcrossNewYear)
{
    Marshrut r;
    TimeFun tf;
    tf.SetYearWindow(r.currentYear);
    int y = 2000 + r.currentYear;
    PackedTime dec = TimeFun::PackTime(y - 1, 12, 31, 23, 59, 0);
    PackedTime jan = TimeFun::PackTime(y, 1, 1, 0, 1, 0);
    PackedTime jan0 = TimeFun::PackTime(y, 1, 1, 0, 0, 0);
    // The third stamp falls one minute after the December point and one minute before the January
    // one, so it belongs at index 1.
    _MTochka a = Point(dec), b = Point(jan), c = Point(jan0);
    r.AddMTochka(&a);
    r.AddMTochka(&b);
    ASSERT_EQ(r.AddMTochkaSort(&c, 0), 1);
    EXPECT_EQ(Times(r), (std::vector<PackedTime>{dec, jan0, jan}));
}

TEST(Marshrut, Deletion)
{
    Marshrut r;
    for (int i = 0; i < 2500; ++i) {
        _MTochka p = Point(Second(r, i));
        r.AddMTochka(&p);
    }
    // The range is half open: indices 10 to 1009 go, old index 1010 moves to 10, and 2500 - 1000 =
    // 1500 points need only two blocks.
    ASSERT_TRUE(r.DelMTochki(10, 1010));
    EXPECT_EQ(r.GetKolToch(), 1500u);
    EXPECT_EQ(r.pieceCount, 2u);
    EXPECT_EQ(r.GetMTochka(9)->time, Second(r, 9));
    EXPECT_EQ(r.GetMTochka(10)->time, Second(r, 1010));
    EXPECT_EQ(r.GetMTochka(1499)->time, Second(r, 2499));

    // past the end: up to the last point, never more
    ASSERT_TRUE(r.DelMTochki(1400, 99999));
    EXPECT_EQ(r.GetKolToch(), 1400u);
    // A start equal to the count names no point and fails, as does a reversed range. An empty
    // range inside the route succeeds and removes nothing.
    EXPECT_FALSE(r.DelMTochki(1400, 1500));
    EXPECT_FALSE(r.DelMTochki(20, 10));
    EXPECT_TRUE(r.DelMTochki(5, 5));
    EXPECT_EQ(r.GetKolToch(), 1400u);

    // Remembered to show that emptying the route keeps its first block in place.
    _MTochka* firstBlock = r.MMTo[0].To;
    ASSERT_TRUE(r.DelMTochki(0, r.GetKolToch()));
    EXPECT_EQ(r.GetKolToch(), 0u);
    EXPECT_EQ(r.pieceCount, 1u);
    _MTochka p = Point(Second(r, 7));
    ASSERT_EQ(r.AddMTochka(&p), 1);
    EXPECT_EQ(r.GetMTochka(0), firstBlock);  // the existing first block is used again
    for (int i = 8; i < 3000; ++i) {         // and so are the later ones
        p = Point(Second(r, i));
        ASSERT_EQ(r.AddMTochka(&p), 1);
    }
    // Seconds 7 to 2999 make 2993 points.
    EXPECT_EQ(r.GetKolToch(), 2993u);
    EXPECT_EQ(r.GetMTochka(2992)->time, Second(r, 2999));
}

// Blocks kept by a deletion are used again, also while the piece array grows.
TEST(Marshrut, DeletedBlocksAreReused)
{
    Marshrut r;
    for (int i = 0; i < 150000; ++i) {
        _MTochka p = Point(Second(r, i));
        r.AddMTochka(&p);
    }
    ASSERT_TRUE(r.DelMTochki(0, 150000));
    for (int i = 0; i < 250000; ++i) {
        _MTochka p = Point(Second(r, i));
        ASSERT_EQ(r.AddMTochka(&p), 1);
    }
    EXPECT_EQ(r.GetKolToch(), 250000u);
    // The refill takes the 150 kept blocks and 100 new ones, so array entries past the used part
    // must hold no block.
    for (DWORD i = r.pieceCount; i < r.capacity; ++i)
        EXPECT_EQ(r.MMTo[i].To, nullptr) << i;
    EXPECT_EQ(r.GetMTochka(249999)->time, Second(r, 249999));
}

TEST(Marshrut, Mileage)
{
    Marshrut r, only;
    float lat = 55.0f, lon = 37.0f;
    for (int i = 0; i < 40; ++i) {
        bool noPosition = i % 2 == 1;
        // Odd points carry no position, and the place advances only on even ones. The second route
        // holds just the 20 real places, so equal distances show that the others are skipped
        // rather than measured to zero.
        _MTochka p = Point(Second(r, i), noPosition ? 0.0f : lat, noPosition ? 0.0f : lon);
        r.AddMTochka(&p);
        if (!noPosition) {
            only.AddMTochka(&p);
            lat += 0.01f;
            lon += 0.005f;
        }
    }
    float all = r.GetProbeg(0, 39);
    EXPECT_FLOAT_EQ(all, only.GetProbeg(0, 19));
    double want = 0;
    for (DWORD i = 1; i < only.GetKolToch(); ++i)
        want += GeoDistance(only.GetMTochka(i - 1)->lat, only.GetMTochka(i - 1)->lon,
                            only.GetMTochka(i)->lat, only.GetMTochka(i)->lon);
    EXPECT_NEAR(all, want, 1e-3);
    // The last index is included, giving 19 legs of about 1.16 km, or roughly 22 km.
    EXPECT_GT(all, 20.0f);
    EXPECT_FLOAT_EQ(r.GetProbeg(0, 1000), all);  // beyond the end adds nothing
    EXPECT_EQ(r.GetProbeg(1, 1), 0.0f);
    EXPECT_EQ(r.GetProbeg(100, 200), 0.0f);
}

// Out of memory: the append fails with error 12001, what is stored stays, the next one retries.
TEST(Marshrut, OutOfMemory)
{
    struct Guard {
        // Clears the counter even when an ASSERT leaves the test early; otherwise a pending
        // failure could hit a later test.
        ~Guard() { g_MarshrutFailAllocation = 0; }
    } guard;
    {
        SCOPED_TRACE("the piece array");
        Marshrut r;
        // The counter names which coming allocation fails: 1 is the next, 2 the one after. It
        // fires once, so the retry below succeeds without a reset.
        g_MarshrutFailAllocation = 1;
        _MTochka p = Point(Second(r, 0));
        EXPECT_EQ(r.AddMTochka(&p), 0);
        EXPECT_EQ(r.error, MARSHRUT_ERROR_NOMEM);
        EXPECT_EQ(r.capacity, 0u);
        EXPECT_EQ(r.GetKolToch(), 0u);
        EXPECT_EQ(r.AddMTochka(&p), 1);
        EXPECT_EQ(r.GetKolToch(), 1u);
    }
    {
        SCOPED_TRACE("a block of points");
        Marshrut r;
        g_MarshrutFailAllocation = 2;  // the array, then the first block
        _MTochka p = Point(Second(r, 0));
        EXPECT_EQ(r.AddMTochka(&p), 0);
        EXPECT_EQ(r.error, MARSHRUT_ERROR_NOMEM);
        EXPECT_EQ(r.GetKolToch(), 0u);
        EXPECT_EQ(r.pieceCount, 1u);  // in use without its block
        // The first of these appends supplies the block missing from the piece already counted,
        // and the thousand points then fill it.
        for (int i = 0; i < 1000; ++i) {
            p = Point(Second(r, i));
            ASSERT_EQ(r.AddMTochka(&p), 1);
        }
        // Cleared so that the check below can only see the new failure.
        r.error = 0;
        g_MarshrutFailAllocation = 2;  // the piece array grows first, then the block fails
        p = Point(Second(r, 1000));
        EXPECT_EQ(r.AddMTochka(&p), 0);
        EXPECT_EQ(r.error, MARSHRUT_ERROR_NOMEM);
        EXPECT_EQ(r.GetKolToch(), 1000u);
        EXPECT_EQ(r.pieceCount, 2u);
        EXPECT_EQ(r.GetMTochka(999)->time, Second(r, 999));
        EXPECT_EQ(r.GetMTochka(1000), nullptr);
        _MTochka early = Point(Second(r, 1));  // a deletion with the empty piece at the end
        EXPECT_TRUE(r.DelMTochki(0, 1));
        EXPECT_EQ(r.GetKolToch(), 999u);
        // With second 0 deleted the route starts at second 1, the same moment as this point, so it
        // is refused as a duplicate.
        ASSERT_EQ(r.AddMTochkaSort(&early, 0), 0);  // the moment is still stored
        ASSERT_EQ(r.AddMTochka(&p), 1);
        EXPECT_EQ(r.GetKolToch(), 1000u);
        // The deletion freed one place in the first block, so the retried point lands at index 999
        // and not in the second piece.
        EXPECT_EQ(r.GetMTochka(999)->time, Second(r, 1000));
    }
    {
        SCOPED_TRACE("growing the piece array");
        Marshrut r;
        _MTochka p;
        for (int i = 0; i < 1000; ++i) {
            p = Point(Second(r, i));
            ASSERT_EQ(r.AddMTochka(&p), 1);
        }
        g_MarshrutFailAllocation = 1;
        p = Point(Second(r, 1000));
        EXPECT_EQ(r.AddMTochka(&p), 0);
        EXPECT_EQ(r.error, MARSHRUT_ERROR_NOMEM);
        EXPECT_EQ(r.capacity, 2u);
        // The array grows before the piece is counted, so this failure leaves pieceCount at 1,
        // whereas the failed block above left it at 2.
        EXPECT_EQ(r.pieceCount, 1u);
        EXPECT_EQ(r.GetKolToch(), 1000u);
        // a sorted insertion that needs the new piece fails whole: nothing moves
        _MTochka mid = Point(Second(r, 5000));
        // June of the previous year sorts before all stored points, so inserting it has to shift
        // the full block and needs a second one.
        _MTochka early = Point(TimeFun::PackTime(2000 + r.currentYear - 1, 6, 1, 0, 0, 0));
        g_MarshrutFailAllocation = 1;
        EXPECT_EQ(r.AddMTochkaSort(&early, 0), 0);
        EXPECT_EQ(r.GetMTochka(0)->time, Second(r, 0));
        EXPECT_EQ(r.GetKolToch(), 1000u);
        ASSERT_EQ(r.AddMTochkaSort(&early, 0), 1);
        ASSERT_EQ(r.AddMTochka(&mid), 1);
        EXPECT_EQ(r.GetKolToch(), 1002u);
        EXPECT_EQ(r.GetMTochka(0)->time, early.time);
        // The old last point has moved over the boundary into the second block, from index 999 to
        // 1000.
        EXPECT_EQ(r.GetMTochka(1000)->time, Second(r, 999));
    }
}
