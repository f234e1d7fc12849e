/*
 * Checks the collection of loaded maps and its address search. Load adds a record with a view of
 * its own, while views of one file share one layer set that must survive until its last user is
 * gone. Deleting a view empties its record without moving the others, so indices stay valid until
 * Free clears them all. FindAdrInMap asks the live maps in turn and collects the texts in a buffer
 * owned by the collection, which Texts copies into strings for comparison.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kmpwriter.h"
#include "mapalloc.h"
#include "maptest.h"
#include "multimegamap.h"
#include "support.h"

using maptest::HostWnd;
using maptest::TownPath;

namespace {

SPOINT S(unsigned x, unsigned y) { return MakeSPoint(x, y); }

// The texts of a result list (each ended by its zero byte, the list by an empty text).
std::vector<std::string> Texts(const char* list) {
    std::vector<std::string> out;
    // A null list gives an empty vector, the same as a list without texts. For "ab", "c" and the
    // closing empty text, p moves by 3, then by 2, and stops on the zero.
    for (const char* p = list; p && *p; p += strlen(p) + 1) out.push_back(p);
    return out;
}

// A map set of one district covering the given corners (degrees).
std::string WriteArea(const tolvatest::ProgramFolder& dir, const char* name, double lat1,
                      double lon1, double lat2, double lon2) {
    KmpWriter w;
    w.width = 2000;
    w.height = 2000;
    w.lat1 = lat1;
    w.lon1 = lon1;
    w.lat2 = lat2;
    w.lon2 = lon2;
    w.title = name;
    int l = w.AddLayer(100, 13, 0, 255, 1, 16);
    // The single object covers the whole 2000 x 2000 grid, so the map's area is exactly the
    // corners given.
    int o = w.AddObject(l, {S(0, 0), S(2000, 0), S(2000, 2000), S(0, 2000)});
    w.AddName(l, o, 1, "Окрестности");
    std::string path = dir / (std::string(name) + ".kmp");
    // A failed save gives an empty path, which the caller can test before loading.
    return w.Save(path.c_str()) ? path : std::string();
}

// Degrees whose conversion to radians by the collection gives exactly the corner, so that the
// point lies on the map's edge; NaN when no float near it does.
float OnEdge(float radians) {
    // The rounded product may miss the wanted float by a step or more, so floats on both sides are
    // tried, up to seven steps away. Near 56 degrees floats are about 3.8e-6 apart, while the
    // radian floats lie about 3.4e-6 degrees apart, so some corners have no degree float that
    // converts to them.
    float up = RoundToFloat(radians * 57.295780181884766f), down = up;
    for (int i = 0; i < 8; ++i) {
        // RoundToFloat cuts the product to float before comparing; any extra precision kept in the
        // expression would make equal values look different.
        if (RoundToFloat(up * 0.01745329238474369f) == radians) return up;
        if (RoundToFloat(down * 0.01745329238474369f) == radians) return down;
        up = nextafterf(up, 1000);
        down = nextafterf(down, -1000);
    }
    return NAN;
}

TEST(LoadedMaps, LoadSharesTheLayerSetOfAFileAlreadyLoaded) {
    MultiMegaMap maps(16);
    EXPECT_EQ(0u, maps.GetCount());
    MegaMap* a = maps.Load(TownPath().c_str());
    ASSERT_NE(nullptr, a) << TownPath();
    MegaMap* b = maps.Load(TownPath().c_str());
    ASSERT_NE(nullptr, b);
    EXPECT_NE(a, b);
    EXPECT_EQ(2u, maps.GetCount());
    EXPECT_EQ(a->GetMapLayers(0), b->GetMapLayers(0)) << "the file is read once";
    EXPECT_EQ(maps.GetRec(0)->id + 1, maps.GetRec(1)->id);
    EXPECT_EQ(0u, maps.GetRec(1)->spare);

    // Deleting one view keeps the set for the other.
    EXPECT_EQ(1, maps.DeleteNULLMegaMap(0));
    EXPECT_EQ(nullptr, maps.GetMap(0));
    EXPECT_EQ(0, maps.DeleteNULLMegaMap(0)) << "already deleted";
    EXPECT_EQ(-1, maps.DeleteNULLMegaMap(2));
    ASSERT_NE(nullptr, b->GetMapLayers(0));
    EXPECT_STREQ("Заречный", b->GetMapLayers(0)->Info.title);
    float xy[2];
    EXPECT_TRUE(b->GeoInMap(xy, 56.0135f, 37.024f));
    EXPECT_EQ(b, maps.FindMapInPoint(56.0135f, 37.024f));
    EXPECT_EQ(0, b->SharedLayer) << "its last user owns it alone again";

    // A third view of the file shares again; unloading one of them leaves the other's intact.
    MegaMap* c = maps.Load(TownPath().c_str());
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(b->GetMapLayers(0), c->GetMapLayers(0));
    // Unloading c gives up only its share. The set stays because b still uses it, and c keeps its
    // record, now without a map.
    EXPECT_EQ(-1, c->LoadMap(nullptr, nullptr));
    EXPECT_EQ(nullptr, c->GetMapLayers(0));
    ASSERT_NE(nullptr, b->GetMapLayers(0));
    EXPECT_TRUE(b->GeoInMap(xy, 56.0135f, 37.024f));
    EXPECT_EQ(1, maps.DeleteNULLMegaMap(1));
    EXPECT_EQ(1, maps.DeleteNULLMegaMap(2));
    // GetCount counts records and not live views: all three are empty, yet it stays 3. GetFirstMap
    // finds nothing among them.
    EXPECT_EQ(3u, maps.GetCount()) << "records stay";
    EXPECT_EQ(nullptr, maps.GetFirstMap());
}

TEST(LoadedMaps, FreeDeletesEveryMapAndSharedSetsOnce) {
    tolvatest::ProgramFolder dir;
    std::string other = WriteArea(dir, "other", 55.9, 36.9, 56.2, 37.3);
    MultiMegaMap maps(16);
    // The town is loaded first and third with another file between, so the sharing records are not
    // neighbours when Free has to release their common set once.
    ASSERT_NE(nullptr, maps.Load(TownPath().c_str()));
    ASSERT_NE(nullptr, maps.Load(other.c_str()));
    ASSERT_NE(nullptr, maps.Load(TownPath().c_str()));
    // Fills the result buffer, so that Free also runs with a search result in existence.
    ASSERT_NE(nullptr, maps.FindAdrInMap("лен", 0, nullptr, nullptr));
    maps.Free();
    EXPECT_EQ(0u, maps.GetCount());
    EXPECT_EQ(nullptr, maps.GetFirstMap());
    EXPECT_EQ(nullptr, maps.FindMapInPoint(56.0135f, 37.024f));
    // The collection stays usable.
    MegaMap* again = maps.Load(TownPath().c_str());
    ASSERT_NE(nullptr, again);
    // Unlike deleting single views, Free removes the records too, so numbering starts again at 0.
    EXPECT_EQ(again, maps.GetMap(0));
}

TEST(LoadedMaps, LoadFailuresLeaveNoRecord) {
    MultiMegaMap maps(16);
    tolvatest::ProgramFolder dir;
    ASSERT_TRUE(dir.Write("bad.kmp", std::string(40, 'x')));
    EXPECT_EQ(nullptr, maps.Load((dir / "bad.kmp").c_str()));
    EXPECT_EQ(nullptr, maps.Load((dir / "missing.kmp").c_str()));
    EXPECT_EQ(nullptr, maps.Load(nullptr));
    EXPECT_EQ(0u, maps.GetCount());
    EXPECT_EQ(nullptr, maps.GetMap(0));
}

TEST(LoadedMaps, IterationSkipsDeletedMaps) {
    MultiMegaMap maps(16);
    MegaMap* m[3];
    for (MegaMap*& p : m) {
        p = maps.Load(TownPath().c_str());
        ASSERT_NE(nullptr, p);
    }
    EXPECT_EQ(1, maps.DeleteNULLMegaMap(1));
    EXPECT_EQ(m[0], maps.GetFirstMap());
    // Record 1 is empty and is stepped over. Once the end is reached, further calls keep returning
    // null until GetFirstMap starts again.
    EXPECT_EQ(m[2], maps.GetNextMap());
    EXPECT_EQ(nullptr, maps.GetNextMap());
    EXPECT_EQ(nullptr, maps.GetNextMap());
    EXPECT_EQ(m[2], maps.GetMap(2));
    EXPECT_EQ(nullptr, maps.GetMap(3));
    // A redraw of all maps in the middle of an iteration leaves the iteration where it was.
    EXPECT_EQ(m[0], maps.GetFirstMap());
    // The position belongs to the collection, so ReDrawAll has to walk the records without moving
    // it; otherwise the next call would not give the third map.
    maps.ReDrawAll();
    EXPECT_EQ(m[2], maps.GetNextMap());
}

TEST(LoadedMaps, SmallestMapContainingThePointWins) {
    tolvatest::ProgramFolder dir;
    MultiMegaMap maps(16);
    std::string big = WriteArea(dir, "big", 55.9, 36.9, 56.2, 37.3);
    // Same corners as "big": with equal areas the map loaded first wins, which the cases and the
    // deletions below rely on.
    std::string twin = WriteArea(dir, "twin", 55.9, 36.9, 56.2, 37.3);
    ASSERT_FALSE(big.empty());
    MegaMap* wide = maps.Load(big.c_str());
    MegaMap* town = maps.Load(TownPath().c_str());
    MegaMap* same = maps.Load(twin.c_str());
    ASSERT_TRUE(wide && town && same);
    // This refers into the town's layer set, so it may be used only until the town is deleted
    // below; the cases are worked out before that.
    const MapInfo& t = town->MapLayer->Info;
    const struct {
        float lat, lon;
        MegaMap* expected;
    } cases[] = {
        {56.0135f, 37.024f, town},                // in both: the smaller
        {OnEdge(t.lat1), OnEdge(t.lon1), town},   // on the town's corner
        {OnEdge(t.lat2), 37.01f, town},           // on its northern edge
        {56.01f, OnEdge(t.lon2), town},           // on its eastern edge
        {56.1f, 37.2f, wide},                     // only in the large ones: the first
        {55.5f, 37.0f, nullptr},                  // in none
    };
    int edges = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lat << " " << c.lon);
        if (std::isnan(c.lat) || std::isnan(c.lon)) continue;  // no float lies on that edge
        EXPECT_EQ(c.expected, maps.FindMapInPoint(c.lat, c.lon));
        ++edges;
    }
    // The three cases that are not on an edge always count, so reaching 4 takes at least one edge
    // point that a float could express.
    EXPECT_GE(edges, 4) << "at least one point exactly on an edge";
    EXPECT_EQ(1, maps.DeleteNULLMegaMap(1));
    EXPECT_EQ(wide, maps.FindMapInPoint(56.0135f, 37.024f));
    EXPECT_EQ(1, maps.DeleteNULLMegaMap(0));
    EXPECT_EQ(same, maps.FindMapInPoint(56.0135f, 37.024f));
}

TEST(LoadedMaps, DeleteClosedMapsDropsViewsWithoutLiveWindows) {
    MultiMegaMap maps(16);
    MegaMap* never = maps.Load(TownPath().c_str());
    MegaMap* shown = maps.Load(TownPath().c_str());
    MegaMap* closed = maps.Load(TownPath().c_str());
    ASSERT_TRUE(never && shown && closed);
    HostWnd a(100, 100);
    // On the heap, so that its window can be destroyed while the map bound to it is still in the
    // collection.
    auto* b = new HostWnd(100, 100);
    ASSERT_TRUE(shown->SetWindow(a.hwnd, nullptr));
    ASSERT_TRUE(closed->SetWindow(b->hwnd, nullptr));
    delete b;
    maps.DeleteClosedMaps();
    EXPECT_EQ(nullptr, maps.GetMap(0)) << "loaded but never given a window";
    EXPECT_EQ(shown, maps.GetMap(1));
    EXPECT_EQ(nullptr, maps.GetMap(2)) << "its window is gone";
    // All three views shared one layer set; deleting two of them must leave it whole for the one
    // still shown.
    ASSERT_NE(nullptr, shown->GetMapLayers(0));
    EXPECT_TRUE(shown->ReDraw());
}

TEST(LoadedMaps, CursorOfEveryMapWindowIsSwappedAndPutBack) {
    MultiMegaMap maps(16);
    MegaMap* m = maps.Load(TownPath().c_str());
    ASSERT_NE(nullptr, m);
    maps.Load(TownPath().c_str());  // never shown: skipped
    HostWnd w(100, 100);
    ASSERT_TRUE(m->SetWindow(w.hwnd, nullptr));
    // The cursor is read from and written to the window class, so a change applies to all windows
    // of that class and has to be undone.
    HCURSOR own = (HCURSOR)GetClassLongPtrA(w.hwnd, GCLP_HCURSOR);
    HCURSOR cross = LoadCursor(nullptr, IDC_CROSS), hand = LoadCursor(nullptr, IDC_HAND);
    maps.SetCursor(cross);
    EXPECT_EQ(cross, (HCURSOR)GetClassLongPtrA(w.hwnd, GCLP_HCURSOR));
    EXPECT_EQ(own, maps.GetRec(0)->cursor);
    // A second replacement must not overwrite the saved cursor: the record still holds the
    // window's own one, not the cross.
    maps.SetCursor(hand);
    EXPECT_EQ(hand, (HCURSOR)GetClassLongPtrA(w.hwnd, GCLP_HCURSOR));
    // Null means put back: the saved cursor returns to the class and the record's copy is cleared.
    // The map without a window never had one saved.
    maps.SetCursor(nullptr);
    EXPECT_EQ(own, (HCURSOR)GetClassLongPtrA(w.hwnd, GCLP_HCURSOR))
        << "the window's own cursor comes back, not the first replacement";
    EXPECT_EQ(nullptr, maps.GetRec(0)->cursor);
    EXPECT_EQ(nullptr, maps.GetRec(1)->cursor);
}

TEST(AddressSearch, ModesOnTheDemoTown) {
    MultiMegaMap maps(16);
    MegaMap* town = maps.Load(TownPath().c_str());
    ASSERT_NE(nullptr, town);
    // Marks floats the search did not touch. It is no possible latitude and differs from the 0
    // written when the result is ambiguous.
    const float none = 99.0f;
    // Mode 0 lists dictionary words that begin with a query word, mode 1 lists the addresses that
    // match, and mode 2 accepts only a full address and separates its parts by line breaks. "улица
    // Ленина" thus gives one word, three addresses or one exact name.
    const struct {
        const char* query;
        int mode;
        std::vector<std::string> texts;
        bool moved;  // the floats received a position
        float x, y;  // that position in grid units (0, 0: ambiguous)
    } cases[] = {
        {"лен", 0, {"Ленина"}, false, 0, 0},
        {"ул", 0, {"улица"}, false, 0, 0},
        // The found list belongs to the best text even when a moved word was tried last.
        {"улица Ленина", 0, {"улица"}, false, 0, 0},
        // A word of two characters or less never moves to the front ("п Заречный" would
        // find two words).
        {"Заречный п", 0, {"Заречный"}, false, 0, 0},
        {"п Заречный", 0, {"Победы", "проспект"}, false, 0, 0},
        {"улица Ленина", 1,
         {"Заречный улица Ленина 1", "Заречный улица Ленина 3", "улица Ленина"}, true, 0, 0},
        {"Садовая улица 12", 1, {"Заречный Садовая улица 12"}, true, 8600, 3450},
        {"Садовая УЛИЦА", 1, {"Заречный Садовая улица 12", "Садовая улица"}, true, 0, 0},
        {"мост", 1, {}, false, 0, 0},  // its name has no address parts
        {"Заречный улица Ленина 1", 2, {"Заречный\nулица Ленина\n1"}, true, 2500, 4400},
        {"улица Ленина", 2, {"улица Ленина"}, true, 5000, 4000},
        {"Заречный улица Ленина", 2, {}, false, 0, 0},
        {"Нигде", 0, {}, false, 0, 0},
        {"Нигде", 1, {}, false, 0, 0},
        {"", 1, {}, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.query << " mode " << c.mode);
        float lat = none, lon = none;
        char* r = maps.FindAdrInMap(c.query, c.mode, &lat, &lon);
        EXPECT_EQ(c.texts, Texts(r));
        if (c.texts.empty()) {
            EXPECT_EQ(nullptr, r) << "nothing found: null";
        }
        // The answer is the collection's own buffer, not a copy for the caller. The texts have to
        // be copied before another search, as Texts does.
        EXPECT_EQ(r, maps.m_words);
        if (!c.moved) {
            EXPECT_EQ(none, lat);
            EXPECT_EQ(none, lon);
        } else if (c.x == 0 && c.y == 0) {
            EXPECT_EQ(0.0f, lat) << "two or more results: no position";
            EXPECT_EQ(0.0f, lon);
        } else {
            float xy[2];
            // Turns the position back into grid units to compare it with the object; two units
            // cover the rounding of float degrees.
            ASSERT_TRUE(town->GeoInMap(xy, lat, lon));
            EXPECT_NEAR(c.x, xy[0], 2.0);
            EXPECT_NEAR(c.y, xy[1], 2.0);
        }
    }
    float lat, lon;
    EXPECT_EQ(nullptr, maps.FindAdrInMap(nullptr, 0, &lat, &lon));
    // The position outputs are optional: null pointers are accepted both when only words are found
    // and when an address gives a position.
    EXPECT_NE(nullptr, maps.FindAdrInMap("лен", 0, nullptr, nullptr));
    EXPECT_NE(nullptr, maps.FindAdrInMap("Садовая улица 12", 1, nullptr, nullptr));
}

TEST(AddressSearch, EveryMapAddsItsResults) {
    MultiMegaMap maps(16);
    MegaMap* a = maps.Load(TownPath().c_str());
    // Both views share one layer set, yet each is searched separately, so every text appears
    // twice.
    MegaMap* b = maps.Load(TownPath().c_str());
    ASSERT_TRUE(a && b);
    float lat = 0, lon = 0;
    // Exact mode: one text per map, each with the object's position.
    EXPECT_EQ((std::vector<std::string>{"Заречный\nулица Ленина\n1", "Заречный\nулица Ленина\n1"}),
              Texts(maps.FindAdrInMap("Заречный улица Ленина 1", 2, &lat, &lon)));
    float xy[2];
    ASSERT_TRUE(a->GeoInMap(xy, lat, lon));
    // Two texts in the list, but still a position: in exact mode each map found a single object.
    // The two partial matches of one map in mode 1 give 0 instead.
    EXPECT_NEAR(2500, xy[0], 2.0);
    EXPECT_EQ((std::vector<std::string>{"Ленина", "Ленина"}),
              Texts(maps.FindAdrInMap("Лен", 0, &lat, &lon)));
    EXPECT_EQ(1, maps.DeleteNULLMegaMap(0));
    // The deleted map's record is passed over, which leaves one copy of the word.
    EXPECT_EQ((std::vector<std::string>{"Ленина"}), Texts(maps.FindAdrInMap("Лен", 0, &lat, &lon)));
}

TEST(AddressSearch, MovedWordThatFindsMoreWins) {
    tolvatest::ProgramFolder dir;
    KmpWriter w = maptest::SquareSet();
    int l = w.AddLayer(300, 12, 0, 255, 1, 16);
    int o1 = w.AddObject(l, {S(100, 100), S(900, 100)});
    w.AddName(l, o1, 4097, "Зеленая улица");
    int o2 = w.AddObject(l, {S(100, 500), S(900, 500)});
    w.AddName(l, o2, 4097, "Зеленый улица");
    std::string path = dir / "green.kmp";
    ASSERT_TRUE(w.Save(path.c_str()));
    MultiMegaMap maps(16);
    ASSERT_NE(nullptr, maps.Load(path.c_str()));
    float lat, lon;
    // "улица" first finds one word; "Зелен" moved to the front finds two.
    EXPECT_EQ((std::vector<std::string>{"Зеленая", "Зеленый"}),
              Texts(maps.FindAdrInMap("улица Зелен", 0, &lat, &lon)));
    // "Зе" would find the same two words, but with only two characters it is never moved to the
    // front, so the single hit for "улица" stands.
    EXPECT_EQ((std::vector<std::string>{"улица"}), Texts(maps.FindAdrInMap("улица Зе", 0, &lat, &lon)));
}

TEST(AddressSearch, ResultBufferGrowsAndOutOfMemoryGivesNull) {
    tolvatest::ProgramFolder dir;
    KmpWriter w = maptest::SquareSet();
    int l = w.AddLayer(200, 13, 0, 255, 1, 16);
    const int n = 60;  // 60 names of 40 characters: more than the first 1024 bytes
    // Lays the squares out in 6 rows of 10. They are 50 wide at steps of 90, so they neither touch
    // nor leave the 1000 x 1000 map: the last column ends at 10 + 9 * 90 + 50 = 870.
    for (int i = 0; i < n; ++i) {
        unsigned x = 10 + (unsigned)(i % 10) * 90, y = 10 + (unsigned)(i / 10) * 90;
        int o = w.AddObject(l, {S(x, y), S(x + 50, y), S(x + 50, y + 50), S(x, y + 50)});
        char name[64];
        snprintf(name, sizeof(name), "Длиннаяулицазаречногорайона %03d", i);
        w.AddName(l, o, 4097, name);
    }
    std::string path = dir / "long.kmp";
    ASSERT_TRUE(w.Save(path.c_str()));
    MultiMegaMap maps(16);
    ASSERT_NE(nullptr, maps.Load(path.c_str()));
    // Starts from a value other than 0, so that the 0 checked below proves the search wrote it.
    float lat = 5, lon = 5;
    std::vector<std::string> texts = Texts(maps.FindAdrInMap("Длиннаяулицазаречногорайона", 1, &lat, &lon));
    ASSERT_EQ((size_t)n, texts.size());
    EXPECT_EQ("Длиннаяулицазаречногорайона 059", texts.back());
    // Each text is 31 characters and a zero byte, so the 60 of them need at least 1920 bytes and
    // the buffer must grow past its first size.
    EXPECT_GT(maps.m_wordsSize, 1024u);
    EXPECT_EQ(0.0f, lat);

    // Whichever allocation of the search fails, the answer is the whole list or null, never a
    // part of it; the result buffer's own allocations make it null.
    int nulls = 0;
    for (int k = 1; k <= 8; ++k) {
        SCOPED_TRACE(k);
        // Makes the k-th allocation from here on fail. It is set just before the search and
        // cleared right after, so neither loading nor the checks are affected. A k beyond the
        // number of allocations made lets the search succeed.
        g_MapFailAllocation = k;
        char* r = maps.FindAdrInMap("Длиннаяулицазаречногорайона", 1, &lat, &lon);
        g_MapFailAllocation = 0;
        if (!r) {
            ++nulls;
            // After a failure the collection's pointer is null as well, so no part of the list can
            // be reached through it.
            EXPECT_EQ(nullptr, maps.m_words);
        } else {
            EXPECT_EQ((size_t)n, Texts(r).size());
        }
    }
    EXPECT_GE(nulls, 2) << "the first buffer and its growth";
}

}  // namespace
