// The analysed track list: appending, and finding a track by its device, point count and end
// times, the newest first.
#include <gtest/gtest.h>

#include "ProbeList.h"
#include "probetest.h"

using probetest::MakeTrack;
using probetest::Point;

namespace {

// Builds an eastward line whose points lie 30 seconds apart from firstSecond on, so the last time
// follows from the count: Line(10, 0) ends at 9 * 30 = 270 seconds.
std::vector<Point> Line(int points, int firstSecond)
{
    std::vector<Point> v;
    for (int i = 0; i < points; ++i)
        v.push_back({55.75f, 37.52f + 0.001f * i, firstSecond + 30 * i, 30, 1});
    return v;
}

TEST(ProbeList, FindRouteByTheWholeKey)
{
    probe::MultiMarshruts list;
    // Three tracks share name, point count and times; the first two also share the number, so only
    // their order in the list tells them apart.
    AdvMarshrut* a = list.Load(MakeTrack("bus", 7, Line(10, 0)));
    AdvMarshrut* twin = list.Load(MakeTrack("bus", 7, Line(10, 0)));
    AdvMarshrut* other = list.Load(MakeTrack("bus", 8, Line(10, 0)));
    ASSERT_TRUE(a && twin && other);
    ASSERT_EQ(3, list.Count());
    EXPECT_EQ(0u, list.Entry(0)->flags);
    EXPECT_EQ(0u, list.Entry(0)->mark);
    const PackedTime first = probetest::At(0), last = probetest::At(270);
    struct Case {
        const char* what;
        const char* name;
        int number;
        DWORD count;
        PackedTime first, last;
        AdvMarshrut* found;
    } cases[] = {
        {"two alike: the one added last", "bus", 7, 10, first, last, twin},
        {"another number", "bus", 8, 10, first, last, other},
        {"the first time matches, the last does not", "bus", 7, 10, first, probetest::At(300), nullptr},
        {"the last time matches, the first does not", "bus", 7, 10, probetest::At(30), last, nullptr},
        {"another count", "bus", 7, 9, first, last, nullptr},
        {"the name compared exactly", "Bus", 7, 10, first, last, nullptr},
        {"a longer name", "bus2", 7, 10, first, last, nullptr},
    };
    // Each failing case changes a single part of the key, so a lookup that skipped that part would
    // return a track here instead of null.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.found, list.FindRoute(c.name, c.number, c.count, c.first, c.last));
    }
    EXPECT_EQ(nullptr, list.FindRoute(nullptr, 7, 10, first, last));
    // Remove takes the track out of the list but leaves it to the caller, hence the delete below.
    // With the newer twin gone, the same key falls back to the older track.
    EXPECT_TRUE(list.Remove(twin));
    delete twin;
    EXPECT_EQ(a, list.FindRoute("bus", 7, 10, first, last));
    EXPECT_FALSE(list.Remove(twin));
    EXPECT_EQ(nullptr, list.Load(nullptr));
}

TEST(ProbeList, EntriesKeepTheirMarksAndTheFreeDeletesEveryTrack)
{
    probe::MultiMarshruts list;
    for (int i = 0; i < 25; ++i)
        ASSERT_TRUE(list.Load(MakeTrack("car", i, Line(3, 0))));
    // EntryOf hands out the stored entry itself, not a copy: a mark written through this pointer
    // has to show up when the entry is read again by its index.
    probe::ProbeEntry* e = list.EntryOf(list.Entry(17)->track);
    ASSERT_TRUE(e);
    e->mark = probetest::At(60);
    EXPECT_EQ(probetest::At(60), list.Entry(17)->mark);
    EXPECT_EQ(nullptr, list.EntryOf(nullptr));
    // The test deletes none of its 25 tracks because the list owns what was loaded. Free leaves an
    // empty list that can be filled again, counting from 1.
    list.Free();
    EXPECT_EQ(0, list.Count());
    EXPECT_TRUE(list.Load(MakeTrack("car", 1, Line(3, 0))));
    EXPECT_EQ(1, list.Count());
}

}  // namespace
