/*
 * Checks the spatial, highlight and text queries of MapLayers on map files that the tests write
 * themselves with KmpWriter and load again. One fixture saves a generated set once and compares
 * the searches with slow scans over the same data. The other builds a small set by hand, whose
 * answers can be worked out from the coordinates. Object and layer numbers follow the order in
 * which they were added, and the tests use those numbers directly, so reordering the builders
 * changes the expected results.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "kmpwriter.h"
#include "maplayers.h"
#include "matfunl.h"
#include "support.h"

namespace {

SPOINT S(unsigned x, unsigned y) { return MakeSPoint(x, y); }

// The state is shared by the map generator and the tests. The map is generated before the first
// test draws a number, but the queries of a test depend on which tests ran before it in the same
// process.
uint32_t g_seed = 99;
// Returns 0 to n - 1, so n must not be zero. Rand(20001) can thus give 20000, the last coordinate
// of the map. The low bits of such a generator repeat after short periods, which is why eight of
// them are dropped before the remainder is taken.
unsigned Rand(unsigned n) {
    g_seed = g_seed * 1103515245u + 12345u;
    return (g_seed >> 8) % n;
}

// A generated map set: lines (some straight, some single points), areas and points.
KmpWriter RandomMap() {
    KmpWriter w;
    w.width = 20000;
    w.height = 15000;
    w.lat1 = 56.0;
    w.lon1 = 37.0;
    w.lat2 = 56.1;
    w.lon2 = 37.2;
    // The last argument is the number of grid cells: 256 makes 16 columns by 16 rows, which the
    // cell test below relies on.
    int lines = w.AddLayer(300, 12, 0, 255, 1, 256);
    int areas = w.AddLayer(200, 13, 0, 255, 1, 100);
    int points = w.AddLayer(500, 17, 0, 255, 1, 16);
    for (int i = 0; i < 1500; ++i) {
        // The start leaves room for the longest offset, so no line leaves the map: x is at most
        // 18999 + 999 = 19998 and y at most 13999 + 999 = 14998.
        unsigned x = Rand(19000), y = Rand(14000);
        std::vector<SPOINT> p;
        // The order of the cases is fixed by the street test, which expects objects 0, 1 and 2 to
        // be horizontal, vertical and a single point.
        switch (i % 5) {
        case 0:
            p = {S(x, y), S(x + Rand(900), y)};  // horizontal
            break;
        case 1:
            p = {S(x, y), S(x, y + Rand(900))};  // vertical
            break;
        case 2:
            p = {S(x, y)};
            break;
        default:
            for (int k = 0, n = 2 + Rand(5); k < n; ++k) p.push_back(S(x + Rand(1000), y + Rand(1000)));
        }
        w.AddObject(lines, p);
    }
    for (int i = 0; i < 600; ++i) {
        unsigned x = Rand(18000), y = Rand(13000), a = 1 + Rand(1500), b = 1 + Rand(1500);
        if (i % 2)
            w.AddObject(areas, {S(x, y), S(x + a, y), S(x + a, y + b), S(x, y + b)});
        else
            w.AddObject(areas, {S(x, y), S(x + a, y + b / 2), S(x, y + b)});
    }
    for (int i = 0; i < 900; ++i) w.AddObject(points, {S(Rand(20001), Rand(15001))});
    return w;
}

// Every object that the rectangle search must report, by looking at all of them.
std::set<std::pair<int, int>> BruteForce(MapLayers& m, uint32_t a, uint32_t b, int kind) {
    std::set<std::pair<int, int>> r;
    MatFunF f;
    unsigned ax = PointX(a), ay = PointY(a), bx = PointX(b), by = PointY(b);
    // Expects a to hold the smaller x and y and b the larger ones; the four corners are then
    // listed going round the rectangle.
    uint32_t corners[4] = {a, PackPoint(bx, ay), b, PackPoint(ax, by)};
    for (uint32_t li = 0; li < m.KolLayer; ++li) {
        const _Lay& L = m.Layer[li];
        if (kind != -1 && L.Kind != kind) continue;
        for (uint32_t o = 0; o < L.KolMapObj; ++o) {
            const _MapObj& obj = L.MapObj[o];
            // The comparisons are strict, so boxes that merely touch stay in. This matters for
            // rectangles of zero width or height.
            if (obj.Re->x0 > bx || ax > obj.Re->x1 || obj.Re->y0 > by || ay > obj.Re->y1) continue;
            bool hit = f.AnyPointInRect(obj.Po, (int)obj.KolPo, a, b);
            // A rectangle lying wholly inside an area meets none of its outline, so the corners
            // are tested against the polygon too. Only types 13 and 14 are treated as areas; a
            // closed line is not filled.
            if (!hit && (L.Type == 13 || L.Type == 14))
                for (int q = 0; q < 4 && !hit; ++q) hit = f.PointInPolygon(corners[q], obj.Po, (int)obj.KolPo);
            if (hit) r.insert({(int)li, (int)o});
        }
    }
    return r;
}

class MapQueries : public ::testing::Test {
protected:
    // Generating and saving is done once for the suite, while SetUp loads the file into a new
    // MapLayers for each test, so highlights set by one test cannot reach another.
    static void SetUpTestSuite() {
        folder = new tolvatest::ProgramFolder;
        KmpWriter w = RandomMap();
        path = *folder / "random.kmp";
        ASSERT_TRUE(w.Save(path.c_str()));
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override { ASSERT_EQ(0, m.LoadMapKmp(path.c_str(), NULL)); }
    static tolvatest::ProgramFolder* folder;
    static std::string path;
    MapLayers m;
};
tolvatest::ProgramFolder* MapQueries::folder = nullptr;
std::string MapQueries::path;

TEST_F(MapQueries, RectangleSearchMatchesABruteForceScan) {
    // The set holds 1500 + 600 + 900 = 3000 objects, so a capacity of 4000 never cuts a result
    // short and the comparison is complete.
    std::vector<ObjRef> hits(4000);
    int nonEmpty = 0;
    for (int round = 0; round < 400; ++round) {
        unsigned x = Rand(20001), y = Rand(15001);
        // Every fourth round has zero width and every seventh zero height; rounds divisible by 28
        // therefore search a single point.
        unsigned wdt = round % 4 == 0 ? 0 : Rand(3000), hgt = round % 7 == 0 ? 0 : Rand(3000);
        uint32_t a = PackPoint(x, y), b = PackPoint(std::min(x + wdt, 20000u), std::min(y + hgt, 15000u));
        int kind = round % 3 == 0 ? 300 : -1;
        SCOPED_TRACE(round);
        // Holds the capacity on the way in and the number found on the way out, so it has to be
        // set again before each search.
        uint16_t count = (uint16_t)hits.size();
        uint16_t found = m.FindObjectsInRect(a, b, kind, hits.data(), &count);
        EXPECT_EQ(found, count);
        std::set<std::pair<int, int>> got;
        for (uint16_t i = 0; i < found; ++i) {
            EXPECT_EQ(0, hits[i].flag);
            EXPECT_TRUE(got.insert({hits[i].lay, hits[i].obj}).second) << "reported twice";
        }
        std::set<std::pair<int, int>> want = BruteForce(m, a, b, kind);
        ASSERT_EQ(want, got);
        if (!want.empty()) ++nonEmpty;
    }
    // Two empty sets are equal as well, so this makes sure that enough rounds really compared
    // something.
    EXPECT_GT(nonEmpty, 200);
}

TEST_F(MapQueries, StraightStreetsAndSinglePointsAreFound) {
    // Object 0 of the lines is horizontal, object 1 vertical, object 2 a single point.
    for (uint16_t o : {0, 1, 2}) {
        SCOPED_TRACE(o);
        const _MapObj* obj = m.GetObject(0, o);
        ASSERT_NE(nullptr, obj);
        ObjRef hits[50];
        uint16_t count = 50;
        uint32_t p = PackPoint(obj->Po[0]);
        // The rectangle is just the first point of the object. Other lines may pass through it, so
        // the test looks for the object among the hits and does not expect it alone.
        m.FindObjectsInRect(p, p, 300, hits, &count);
        bool seen = false;
        for (uint16_t i = 0; i < count; ++i) seen = seen || (hits[i].lay == 0 && hits[i].obj == o);
        EXPECT_TRUE(seen);
    }
}

TEST_F(MapQueries, CapacityAndEmptySets) {
    ObjRef hits[2];
    uint16_t count = 1;
    // The whole map matches, but the search stops when the caller's array is full and reports 1.
    EXPECT_EQ(1, m.FindObjectsInRect(PackPoint(0, 0), PackPoint(20000, 15000), -1, hits, &count));
    EXPECT_EQ(1, count);
    count = 2;
    EXPECT_EQ(0, m.FindObjectsInRect(PackPoint(0, 0), PackPoint(20000, 15000), 12345, hits, &count));
    MapLayers empty;
    count = 2;
    EXPECT_EQ(0, empty.FindObjectsInRect(PackPoint(0, 0), PackPoint(10, 10), -1, hits, &count));
    EXPECT_EQ(0, count);
    // With no layers the distance is -1, which cannot be mistaken for a real one, and all the
    // output pointers may be null.
    EXPECT_EQ(-1.0f, empty.NearestLine(PackPoint(1, 1), nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(MapQueries, CellsObjectsAndHighlights) {
    const _Lay* L = &m.Layer[0];
    EXPECT_EQ(L->KolGroop - 1u, m.CellOfPoint(L, PackPoint(20000, 15000)));
    EXPECT_EQ(0u, m.CellOfPoint(L, PackPoint(0, 0)));
    // A column is 20001 / 16 = 1250.06 units wide and a row 937.56 high, so (1251, 938) is the
    // first point of column 1 and row 1. Its cell is 1 * 16 + 1 = 17.
    EXPECT_EQ(17u, m.CellOfPoint(L, PackPoint(20001 / 16 + 1, 15001 / 16 + 1)));
    EXPECT_EQ(nullptr, m.GetObject((uint16_t)m.KolLayer, 0));
    EXPECT_EQ(nullptr, m.GetObject(0, (uint16_t)m.Layer[0].KolMapObj));
    EXPECT_NE(nullptr, m.GetObject(0, (uint16_t)(m.Layer[0].KolMapObj - 1)));

    EXPECT_FALSE(m.AddVidelen(9, 0));
    // Adding still returns true once the list is full, but only the first 99 objects are kept:
    // entry 98 still holds object 98 after 150 calls.
    for (int i = 0; i < 150; ++i) EXPECT_TRUE(m.AddVidelen(0, (uint16_t)i));
    EXPECT_EQ(99u, m.KolVidelen);
    EXPECT_EQ(98, m.VidelenObj[98].obj);
    m.ClearVidelen();
    EXPECT_EQ(0u, m.KolVidelen);
}

TEST_F(MapQueries, ObjectUnderAPointAndNearestLine) {
    // The nearest road line agrees with a look at every line listed in the point's cell.
    MatFunL ml;
    for (int round = 0; round < 100; ++round) {
        uint32_t p = PackPoint(Rand(20001), Rand(15001));
        uint32_t np = 0;
        uint16_t la = 99, ob = 0;
        int32_t i0 = -1, i1 = -1;
        float d = m.NearestLine(p, &np, &la, &ob, &i0, &i1);
        const _Lay& L = m.Layer[0];
        // The list of a cell starts with its length, followed by object numbers from index 1; a
        // cell without objects has a null list. Only the point's own cell is examined, so a closer
        // line that does not touch this cell is not expected.
        const uint16_t* list = L.Groop[m.CellOfPoint(&L, p)];
        // Stays at this value when the cell lists nothing, the case in which NearestLine must
        // answer -1.
        float best = 999999;
        if (list)
            for (uint16_t t = 1; t <= list[0]; ++t) {
                const _MapObj& o = L.MapObj[list[t]];
                best = std::min(best, ml.NearestOnPolyline((const uint32_t*)o.Po, (int)o.KolPo, p,
                                                           nullptr, nullptr, nullptr));
            }
        if (best == 999999) {
            EXPECT_EQ(-1.0f, d);
        } else {
            EXPECT_FLOAT_EQ(best, d);
            EXPECT_EQ(0, la);
            EXPECT_LE(i0, i1);
        }
    }
}

// A hand-made set for the exact cases of the point search and the info entries.
class HandMap : public ::testing::Test {
protected:
    void SetUp() override {
        KmpWriter w;
        w.width = 1000;
        w.height = 1000;
        // Layer 0 holds the areas, layer 1 the hidden line and layer 2 the roads. The squares
        // overlap from 200 to 500 on both axes, and the hidden layer differs from the roads only
        // in its fifth argument, 0 instead of 1.
        int fill = w.AddLayer(200, 13, 3, 9, 1, 4);
        w.AddStyleRange(fill, 9, 5, 0x112233, -1, 0, 0, -1);  // fills at levels 5..9 only
        w.AddObject(fill, {S(100, 100), S(100, 500), S(500, 500), S(500, 100)});
        w.AddObject(fill, {S(200, 200), S(200, 600), S(600, 600), S(600, 200)});
        int hidden = w.AddLayer(300, 12, 0, 255, 0, 4);
        w.AddObject(hidden, {S(0, 300), S(1000, 300)});
        int roads = w.AddLayer(300, 12, 0, 255, 1, 4);
        w.AddObject(roads, {S(0, 800), S(1000, 800)});
        w.AddObject(roads, {S(700, 700)});
        w.AddName(roads, 0, 1, "abc defg x");
        w.AddObject(roads, {S(0, 0), S(1000, 0)});  // along the southern edge of the map
        ASSERT_TRUE(w.Save((f / "hand.kmp").c_str()));
        ASSERT_EQ(0, m.LoadMapKmp((f / "hand.kmp").c_str(), NULL));
    }
    tolvatest::ProgramFolder f;
    MapLayers m;
};

TEST_F(HandMap, FindObjectAtByLevelModeAndStyle) {
    uint16_t la = 0, ob = 0;
    // Level 6: areas are filled; two overlap at (300, 300).
    ASSERT_NE(nullptr, m.FindObjectAt(PackPoint(300, 300), 6, &la, &ob, 0, 2));
    EXPECT_EQ(0, la);
    EXPECT_EQ(0, ob);
    // The argument before the tolerance picks which hit to return, counted from 0. Two areas cover
    // the point, so 0 and 1 succeed and 2 finds nothing.
    ASSERT_NE(nullptr, m.FindObjectAt(PackPoint(300, 300), 6, &la, &ob, 1, 2));
    EXPECT_EQ(1, ob);
    EXPECT_EQ(nullptr, m.FindObjectAt(PackPoint(300, 300), 6, &la, &ob, 2, 2));
    // Level 4: no fill there, so areas count as lines: only their outlines are hit.
    EXPECT_EQ(nullptr, m.FindObjectAt(PackPoint(300, 300), 4, &la, &ob, 0, 2));
    ASSERT_NE(nullptr, m.FindObjectAt(PackPoint(101, 300), 4, &la, &ob, 0, 2));
    EXPECT_EQ(0, ob);
    // Level 10 is outside the area layer's levels; level -1 searches every layer as lines.
    EXPECT_EQ(nullptr, m.FindObjectAt(PackPoint(101, 300), 10, &la, &ob, 0, 2));
    EXPECT_NE(nullptr, m.FindObjectAt(PackPoint(101, 300), -1, &la, &ob, 0, 2));
    // The hidden layer is never hit; the road above it is, and a one-point line as a point.
    EXPECT_EQ(nullptr, m.FindObjectAt(PackPoint(900, 300), -1, &la, &ob, 0, 2));
    ASSERT_NE(nullptr, m.FindObjectAt(PackPoint(900, 801), -1, &la, &ob, 0, 2));
    EXPECT_EQ(2, la);
    // The point is 8 units off on each axis, 11.3 in a straight line, yet it hits, while 11 units
    // along one axis misses below. A one-point line is thus matched per axis, and with a wider
    // reach than the tolerance of 2.
    ASSERT_NE(nullptr, m.FindObjectAt(PackPoint(708, 692), -1, &la, &ob, 0, 2));
    EXPECT_EQ(2, la);
    EXPECT_EQ(1, ob);
    EXPECT_EQ(nullptr, m.FindObjectAt(PackPoint(711, 700), -1, &la, &ob, 0, 2));

    uint32_t np = 0;
    uint16_t nl = 0, no = 9;
    int32_t s0 = -1, s1 = -1;
    // The nearest place lies inside the segment from point 0 to point 1, straight above at y =
    // 800. The single point at (700, 700) is about 206 units away.
    EXPECT_FLOAT_EQ(50.0f, m.NearestLine(PackPoint(900, 750), &np, &nl, &no, &s0, &s1));
    EXPECT_EQ(PackPoint(900, 800), np);
    EXPECT_EQ(2, nl);
    EXPECT_EQ(0, no);
    EXPECT_EQ(0, s0);
    EXPECT_EQ(1, s1);
}

TEST_F(HandMap, RectangleOfZeroHeightOnACellEdge) {
    // A search rectangle and a street that both lie on the row y = 0, a cell edge.
    ObjRef hits[8];
    uint16_t count = 8;
    ASSERT_EQ(1, m.FindObjectsInRect(PackPoint(0, 0), PackPoint(1000, 0), 300, hits, &count));
    EXPECT_EQ(2, hits[0].lay);
    EXPECT_EQ(2, hits[0].obj);
    count = 8;
    // The single point x = 1000 equals the map width and must still fall into the last column.
    ASSERT_EQ(1, m.FindObjectsInRect(PackPoint(1000, 0), PackPoint(1000, 0), 300, hits, &count));
    EXPECT_EQ(2, hits[0].obj);
}

TEST_F(HandMap, InfoEntriesAndWords) {
    // Entries of an object made by hand: [1, 5, 7, end] [4098, end] [0x8100, 3, 0, a, b, c]
    // [0, skipped] [4098, 9, end] end.
    uint16_t e[] = {1, 5, 7, 0xFFFF, 4098, 0xFFFF, 0x8100, 3, 0, 11, 12, 13, 0, 4098, 9, 0xFFFF, 0xFFFF};
    _MapObj obj = {};
    obj.RasInfo = e;
    // A result points just behind the entry's header, and n counts entries with the same code, so
    // 4098 with n = 1 gives index 14. A list longer than the capacity reports capacity - 1: two
    // words with capacity 1 give 0, with capacity 2 the full 2. A data entry reports its own
    // length whatever the capacity.
    struct Case {
        uint16_t code;
        int n;
        uint32_t capacity;
        int at;  // index into e, -1 for none
        uint32_t length;
    } cases[] = {
        {4098, 0, 10, 5, 0},  {1, 0, 10, 1, 2},    {1, 0, 2, 1, 2},    {1, 0, 1, 1, 0},
        {1, 0, 0, 1, 65535},  {0x8100, 0, 0, 9, 3}, {4098, 1, 10, 14, 1}, {4098, 2, 10, -1, 0},
        {4097, 0, 10, -1, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.code * 10 + c.n);
        uint32_t len = c.capacity;
        uint16_t* r = m.FindInfoEntry(&obj, c.code, &len, c.n);
        if (c.at < 0) {
            EXPECT_EQ(nullptr, r);
        } else {
            EXPECT_EQ(e + c.at, r);
            EXPECT_EQ(c.length, len);
        }
    }
    uint16_t none[] = {0xFFFF};
    obj.RasInfo = none;
    uint32_t len = 5;
    EXPECT_EQ(nullptr, m.FindInfoEntry(&obj, 1, &len, 0));
    EXPECT_EQ(nullptr, m.FindInfoEntry(nullptr, 1, &len, 0));

    // Copies never run past the caller's buffer, even for a data entry.
    uint16_t buf[8];
    len = 2;  // a list of three words into two units: capacity - 1 of them
    EXPECT_TRUE(m.GetObjectInfo(2, 0, 1, buf, &len, 0));
    EXPECT_EQ(1u, len);
    EXPECT_EQ(0, buf[0]);
    // The previous call overwrote the length with 1, so the capacity must be restored.
    len = 8;
    EXPECT_TRUE(m.GetObjectInfo(2, 0, 1, buf, &len, 0));
    EXPECT_EQ(3u, len);
    EXPECT_EQ(2, buf[2]);
    EXPECT_FALSE(m.GetObjectInfo(2, 1, 1, buf, &len, 0));

    // abc, defg, x into 7 bytes: defg does not fit, x after it still does.
    char text[7];
    // The filler makes a missing terminator visible. "abc defg" would need 9 bytes with its
    // terminator, "abc x" needs 6.
    memset(text, '#', sizeof(text));
    uint16_t words[] = {0, 1, 2};
    ASSERT_EQ(3u, m.Sl.KolSlov);
    EXPECT_TRUE(m.WordsToText(text, 7, words, 3));
    EXPECT_STREQ("abc x", text);
    char big[64];
    EXPECT_TRUE(m.GetObjectText(big, sizeof(big), 2, 0, 1, 0));
    EXPECT_STREQ("abc defg x", big);
    // The end mark stops the text although the count says three, so word 0 behind it is not
    // written.
    uint16_t stop[] = {1, 0xFFFF, 0};
    EXPECT_TRUE(m.WordsToText(big, sizeof(big), stop, 3));
    EXPECT_STREQ("defg", big);
    EXPECT_FALSE(m.WordsToText(big, 0, stop, 3));
    EXPECT_FALSE(m.WordsToText(big, 10, stop, 0));
}

TEST(MakePodGroop, ListsEveryCellAnObjectTouchesOnce) {
    SPOINT line[] = {S(0, 0), S(999, 0)};
    SPOINT area[] = {S(100, 100), S(100, 900), S(900, 900), S(900, 100)};
    // Left unset on purpose of the check below: MakePodGroop fills in each object's bounding box
    // from its points.
    _SRECT r[2];
    _MapObj objs[2] = {{&r[0], line, 0, 2, nullptr}, {&r[1], area, 0, 4, nullptr}};
    _Lay L = {};
    L.Type = 13;
    L.MapObj = objs;
    L.KolMapObj = 2;
    // Sixteen cells make a 4 by 4 grid with cells 250 units wide. The outline of the square runs
    // only through the outer cells, so the inner four are listed only if the interior counts.
    uint16_t** t = MapLayers::MakePodGroop(&L, 16, 999, 999, NULL);
    ASSERT_NE(nullptr, t);
    int withArea = 0;
    for (int c = 0; c < 16; ++c) {
        if (!t[c]) continue;
        std::vector<uint16_t> v(t[c] + 1, t[c] + 1 + t[c][0]);
        std::set<uint16_t> s(v.begin(), v.end());
        EXPECT_EQ(s.size(), v.size());
        withArea += s.count(1) ? 1 : 0;
    }
    EXPECT_EQ(16, withArea);  // the filled square spans all cells
    EXPECT_EQ(999, r[0].x1);
    EXPECT_EQ(900, r[1].y1);
    // The table holds one separate list per cell, so it must be freed with the same cell count it
    // was made with.
    MapLayers::FreePodGroop(t, 16);
}

}  // namespace
