// The route list and points readers, the store's snapshots and the points an upload takes.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "MainWnd.h"
#include "RouteStore.h"

namespace {

// The pointer is into the string itself, so the string must outlive the call that reads it and
// stay unchanged meanwhile.
const unsigned char* Bytes(const std::string& s)
{
    return (const unsigned char*)s.data();
}

// Words are parted by spaces or commas, and quotes keep both inside a name, as in 'C, D'. Words
// after the fourth are ignored, and a line with no words gives no route.
TEST(RouteList, LinesGiveOneRouteEachWithTheirFourWords)
{
    struct Want {
        int id;
        const char* name;
        int deviation, stay;
    };
    struct Row {
        const char* what;
        std::string text;
        std::vector<Want> routes;
        // Zero when nothing was shortened, otherwise the ROUTECUT_ value the reader reports.
        int cut;
    } rows[] = {
        {"two lines, a quoted name", "7 'Route A' 100 2 \n9 B 50 0 \n", {{7, "Route A", 100, 2}, {9, "B", 50, 0}}, 0},
        {"extra words are skipped", "7 'A' 1 2 x y 'z w' \n8 B 3 4 \n", {{7, "A", 1, 2}, {8, "B", 3, 4}}, 0},
        {"commas before the breaks", "3,'C, D',10,20,\n4,E,30,40,\n", {{3, "C, D", 10, 20}, {4, "E", 30, 40}}, 0},
        {"CR LF breaks", "5 F 1 1 \r\n6 G 2 2 \r\n", {{5, "F", 1, 1}, {6, "G", 2, 2}}, 0},
        {"no break after the last", "5 F 1 1", {{5, "F", 1, 1}}, 0},
        {"empty", "", {}, 0},
        {"only a break", " \n", {}, 0},
        {"a name past 51 characters is cut",
         "1 '" + std::string(60, 'n') + "' 5 6 \n", {{1, "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", 5, 6}}, ROUTECUT_NAME},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Starts at a value no row expects, so the reader has to write it even when nothing was
        // cut.
        int cut = -1;
        BaseRouteList got = ReadRouteList(Bytes(r.text), (unsigned long)r.text.size(), &cut);
        EXPECT_EQ(cut, r.cut);
        ASSERT_EQ(got.size(), r.routes.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i]->id, r.routes[i].id);
            EXPECT_STREQ(got[i]->name, r.routes[i].name);
            EXPECT_EQ(got[i]->deviation, r.routes[i].deviation);
            EXPECT_EQ(got[i]->stayTime, r.routes[i].stay);
            // The list text carries no points; they are read separately and put in with SetPoints.
            EXPECT_EQ(got[i]->Count(), 0u);
        }
    }
}

// Gives the raw bytes of the floats in memory order. The length is passed explicitly because a
// zero float is made of zero bytes, which would otherwise end the string.
std::string Pairs(const std::vector<float>& v)
{
    return std::string((const char*)v.data(), v.size() * sizeof(float));
}

TEST(RoutePoints, TheLeadingPairsUpToTheFirstZeroPairAtMost8000)
{
    std::vector<float> many;
    for (int i = 0; i < 8100; ++i) {
        many.push_back(55.0f + i * 1e-5f);
        many.push_back(37.0f);
    }
    struct Row {
        const char* what;
        std::string bytes;
        // Counted in pairs, while the reader returns single floats, hence the doubling in the
        // check below.
        size_t count;
        // Only passing the 8000-pair limit is reported. Ending at a zero pair is not, nor is
        // dropping an incomplete one: three floats are 12 bytes, one 8-byte pair and 4 bytes left
        // over.
        int cut;
    } rows[] = {
        {"two pairs", Pairs({55.1f, 37.1f, 55.2f, 37.2f}), 2, 0},
        {"a zero pair ends them", Pairs({55.1f, 37.1f, 0, 0, 55.3f, 37.3f}), 1, 0},
        {"a zero latitude alone does not", Pairs({0, 37.1f, 55.2f, 37.2f}), 2, 0},
        {"a part of a pair is dropped", Pairs({55.1f, 37.1f, 55.2f}), 1, 0},
        {"past 8000 pairs they are cut", Pairs(many), 8000, ROUTECUT_POINTS},
        {"none", "", 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        int cut = -1;
        std::vector<float> got = ReadRoutePoints(Bytes(r.bytes), (unsigned long)r.bytes.size(), &cut);
        EXPECT_EQ(got.size(), r.count * 2);
        EXPECT_EQ(cut, r.cut);
    }
}

TEST(RouteStore, PointsGoToTheirRouteAndTheHeadCopyEndsAtTheLastRoute)
{
    BMashrut store;
    std::string text = "7 'Route A' 100 2 \n9 B 50 0 \n";
    store.Replace(ReadRouteList(Bytes(text), (unsigned long)text.size()));
    EXPECT_TRUE(store.SetPoints(9, {55.1f, 37.1f, 55.2f, 37.2f}));
    // No route has id 8, so the points are refused and no route is created for them.
    EXPECT_FALSE(store.SetPoints(8, {55.1f, 37.1f}));
    // The 16 extra bytes hold a known pattern, so a write past the head would show.
    std::vector<unsigned char> head(LMARSH_HEAD_BYTES + 16, 0xAB);
    ASSERT_TRUE(store.CopyHead(1, head.data()));
    LMarshRecord r;
    memcpy(&r, head.data(), LMARSH_HEAD_BYTES);
    EXPECT_EQ(r.id, 9);
    EXPECT_STREQ(r.name, "B");
    EXPECT_FLOAT_EQ(r.points[1][0], 55.2f);
    // The route has two points, and the zero pair after them marks their end in the record.
    EXPECT_EQ(r.points[2][0], 0.0f);
    EXPECT_EQ(r.points[2][1], 0.0f);
    EXPECT_EQ(head[LMARSH_HEAD_BYTES], 0xAB) << "nothing past the head is written";
    std::vector<unsigned char> untouched(LMARSH_HEAD_BYTES, 0xCD);
    // With two routes the valid indexes are 0 and 1. An index outside them, or a null target,
    // gives false, and the target buffer keeps its pattern.
    EXPECT_FALSE(store.CopyHead(2, untouched.data()));
    EXPECT_FALSE(store.CopyHead(-1, untouched.data()));
    EXPECT_FALSE(store.CopyHead(0, nullptr));
    EXPECT_EQ(untouched[0], 0xCD);
    ASSERT_TRUE(store.CopyRecord(0, &r));
    EXPECT_EQ(r.deviation, 100);
    EXPECT_EQ(r.stayTime, 2);
}

TEST(RouteStore, ASnapshotStaysAsItWasWhileTheStoreIsReplaced)
{
    BMashrut store;
    std::string text = "1 A 1 1 \n2 B 2 2 \n";
    store.Replace(ReadRouteList(Bytes(text), (unsigned long)text.size()));
    store.SetPoints(1, {55.1f, 37.1f, 55.2f, 37.2f});
    // The snapshot keeps its routes and their points after the store is cleared. SetPoints for id
    // 2 then finds no route in the store, and the snapshot's second route stays without points.
    BaseRouteList seen = store.Snapshot();
    store.Clear();
    store.SetPoints(2, {1.0f, 1.0f});
    EXPECT_EQ(store.Count(), 0u);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0]->Count(), 2u);
    EXPECT_EQ(seen[1]->Count(), 0u);
}

TEST(RouteUpload, TakesTheFirst8000SourcePointsLessThoseAtZero)
{
    std::vector<float> track;
    for (int i = 0; i < 9000; ++i) {
        // 80 of the first 8000 points are zero, which leaves 7920 pairs, or 15840 floats.
        bool zero = i % 100 == 5;
        track.push_back(zero ? 0.0f : 55.0f + i * 1e-5f);
        track.push_back(zero ? 0.0f : (i % 7 ? 37.0f : 0.0f));   // a zero longitude alone is kept
    }
    std::vector<float> up = UploadPoints(track.data(), 9000);
    EXPECT_EQ(up.size(), 2u * (8000 - 80));
    EXPECT_FLOAT_EQ(up[0], 55.0f);
    // Point 7999 is not a zero one, so it must be the last, at latitude 55.07999. Dropping the
    // zeros before cutting would run about 80 points further, some 0.0008 degrees, well outside
    // the tolerance of 0.0001.
    EXPECT_NEAR(up[up.size() - 2], 55.0f + 7999 * 1e-5f, 1e-4) << "the last is the 8000th source point";
    std::vector<float> zeros(2 * 30, 0.0f);
    EXPECT_TRUE(UploadPoints(zeros.data(), 30).empty());
}

}  // namespace
