// The tile cache files: the pair's layout, adding, reading after a restart, the trim at the
// limit, damaged files, and clearing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TileCache.h"
#include "shifr.h"
#include "support.h"
#include "tileindex.h"

using tolvatest::ProgramFolder;

namespace {

std::string Bytes(size_t n, char fill) { return std::string(n, fill); }

// A cache working in its own folder on provider 1, view 0, which is why the file names below end
// in "10". dir is declared before cache, so it is built first and destroyed last.
struct Cache {
    ProgramFolder dir;
    TileCache cache;
    Cache()
    {
        cache.SetFolder(dir.Path().c_str());
        cache.SetKey(kShifrMainKeyDefault, TILECACHE_KEY_LENGTH);
        EXPECT_TRUE(cache.MakeFolder());
        cache.Select(1, 0);
    }
    int Add(const std::string& image, int scale, int column, int row)
    {
        cache.Trim();   // as the window does before every add
        return cache.Add((const unsigned char*)image.data(), (unsigned long)image.size(), scale, column, row);
    }
    std::string Index() const { return dir.Read("tmpimgs\\cachet10.xtm"); }
    std::string Images() const { return dir.Read("tmpimgs\\cachei10.xim"); }
    // Folds every result other than TILECACHE_FOUND into one text; a test that must tell an empty
    // pair from a missing tile calls Load itself.
    std::string Loaded(int scale, int column, int row)
    {
        std::string out;
        return cache.Load(scale, column, row, &out) == TILECACHE_FOUND ? out : "(missing)";
    }
};

// The expected file bytes of one image. The cipher is set up afresh with the fixture's key, so the
// result matches a tile that was scrambled on its own from the start of the key. The parameter is
// a copy and is changed in place.
std::string Scrambled(std::string s)
{
    Shifr k;
    k.Init(kShifrMainKeyDefault, TILECACHE_KEY_LENGTH);
    k.Scramble((unsigned char*)&s[0], (int)s.size(), true);
    return s;
}

}  // namespace

TEST(TileCache, EmptyPairThenFirstTileAndItsDuplicate)
{
    // Files of zero length must read as an empty pair, not as a damaged one.
    Cache c;
    ASSERT_TRUE(c.dir.Write("tmpimgs\\cachet10.xtm", ""));
    ASSERT_TRUE(c.dir.Write("tmpimgs\\cachei10.xim", ""));
    std::string out;
    EXPECT_EQ(c.cache.Load(5, 1, 2, &out), TILECACHE_EMPTY);

    std::string image = "tile image bytes";
    ASSERT_EQ(c.Add(image, 5, 1, 2), 1);
    // The expected index is the 7-byte head and one 16-byte record, 23 bytes in all. The last
    // member, the offset, is not written to the file.
    std::vector<TileIndexRecord> one = {{5, 1, 2, (uint32_t)image.size(), 0}};
    std::vector<unsigned char> want = TileIndexWrite(one);
    EXPECT_EQ(c.Index(), std::string(want.begin(), want.end()));
    EXPECT_EQ(c.Images(), Scrambled(image)) << "stored scrambled at offset 0";
    EXPECT_EQ(c.Loaded(5, 1, 2), image);

    // The same address again changes neither file.
    EXPECT_EQ(c.Add("another picture", 5, 1, 2), 1);
    // Add answered 1 for the duplicate too, so only the files show that nothing was stored.
    EXPECT_EQ(c.Index(), std::string(want.begin(), want.end()));
    EXPECT_EQ(c.Images(), Scrambled(image));
}

TEST(TileCache, TilesSurviveARestartAndPairsStaySeparate)
{
    Cache c;
    ASSERT_EQ(c.Add("first", 10, 100, 200), 1);
    ASSERT_EQ(c.Add("second tile", 10, 101, 200), 1);
    // The same address goes into another pair: if pairs shared a file, this would count as a
    // duplicate and the first picture would come back.
    c.cache.Select(2, 1);
    ASSERT_EQ(c.Add("other provider", 10, 100, 200), 1);

    // A second object stands in for the restart: it is given only the folder, the key and the
    // pair, and has to find the tiles through the files.
    TileCache again;
    again.SetFolder(c.dir.Path().c_str());
    again.SetKey(kShifrMainKeyDefault, TILECACHE_KEY_LENGTH);
    again.Select(1, 0);
    std::string out;
    // The later tile is read first: its offset, 5, has to be worked out from the size of "first".
    ASSERT_EQ(again.Load(10, 101, 200, &out), TILECACHE_FOUND);
    EXPECT_EQ(out, "second tile");
    ASSERT_EQ(again.Load(10, 100, 200, &out), TILECACHE_FOUND);
    EXPECT_EQ(out, "first");
    // The pair holds records but not this address, so the answer is TILECACHE_MISSING rather than
    // TILECACHE_EMPTY.
    EXPECT_EQ(again.Load(10, 102, 200, &out), TILECACHE_MISSING);
    again.Select(2, 1);
    ASSERT_EQ(again.Load(10, 100, 200, &out), TILECACHE_FOUND);
    EXPECT_EQ(out, "other provider");
}

// Records of 10, 20, 30 and 40 bytes fill 100 bytes; at a limit of 100 the trim drops the first
// three (their sum 60 is the first to pass half the size) and keeps the rest readable.
TEST(TileCache, TrimAtTheLimitDropsTheOldestHalf)
{
    Cache c;
    c.cache.SetLimit(100);
    ASSERT_EQ(c.Add(Bytes(10, 'a'), 3, 0, 0), 1);
    ASSERT_EQ(c.Add(Bytes(20, 'b'), 3, 1, 0), 1);
    ASSERT_EQ(c.Add(Bytes(30, 'c'), 3, 2, 0), 1);
    ASSERT_EQ(c.Add(Bytes(40, 'd'), 3, 3, 0), 1);
    ASSERT_EQ(c.Add(Bytes(5, 'e'), 3, 4, 0), 1);   // remembers 100 bytes before it goes in
    // The remembered size is the one from before the last add: the images now take 105 bytes, but
    // 100 is what the next trim compares with the limit.
    EXPECT_EQ(c.cache.RememberedSize(), 100u);
    EXPECT_EQ(c.cache.Count(), 5u);
    ASSERT_EQ(c.Add(Bytes(7, 'f'), 3, 5, 0), 1);   // trims first
    EXPECT_EQ(c.cache.Count(), 3u);
    // The survivors of 40 and 5 bytes plus the new 7.
    EXPECT_EQ(c.Images().size(), 52u);
    EXPECT_EQ(c.Loaded(3, 0, 0), "(missing)");
    EXPECT_EQ(c.Loaded(3, 2, 0), "(missing)");
    // This image moved from offset 60 to 0 in the trim, and the next one from 100 to 40, so a
    // stale offset would return wrong bytes here.
    EXPECT_EQ(c.Loaded(3, 3, 0), Bytes(40, 'd'));
    EXPECT_EQ(c.Loaded(3, 4, 0), Bytes(5, 'e'));
    EXPECT_EQ(c.Loaded(3, 5, 0), Bytes(7, 'f'));

    TileCache again;   // and so the files say
    again.SetFolder(c.dir.Path().c_str());
    again.SetKey(kShifrMainKeyDefault, TILECACHE_KEY_LENGTH);
    again.Select(1, 0);
    EXPECT_EQ(again.Count(), 3u);
    EXPECT_EQ(again.IndexState(), TILEINDEX_OK);
}

// The trim writes both new files before it replaces either: when a new file cannot be made,
// the old pair stays whole.
TEST(TileCache, FailedTrimLeavesTheOldPairReadable)
{
    // Each round blocks one of the two new files, so the old pair has to survive whichever of them
    // fails.
    const char* blocked[] = {"tmpimgs\\cachet10.xtm.tmp", "tmpimgs\\cachei10.xim.tmp"};
    for (const char* path : blocked) {
        SCOPED_TRACE(path);
        Cache c;
        c.cache.SetLimit(50);
        ASSERT_TRUE(CreateDirectoryA((c.dir / path).c_str(), 0));   // no file can be made there
        ASSERT_EQ(c.Add(Bytes(30, 'a'), 4, 0, 0), 1);
        ASSERT_EQ(c.Add(Bytes(30, 'b'), 4, 1, 0), 1);
        ASSERT_EQ(c.Add(Bytes(30, 'c'), 4, 2, 0), 1);   // remembered 60: the next add trims
        std::string index = c.Index(), images = c.Images();
        // The result is not checked, because the test is about the old tiles and not about whether
        // this one was stored.
        c.Add(Bytes(30, 'd'), 4, 3, 0);
        EXPECT_EQ(c.Loaded(4, 0, 0), Bytes(30, 'a'));
        EXPECT_EQ(c.Loaded(4, 2, 0), Bytes(30, 'c'));
        // The comparison starts after the 7-byte head, since the count there may change if the new
        // tile was appended. The three old records, 48 bytes, must be the same.
        EXPECT_EQ(c.Index().substr(7, index.size() - 7), index.substr(7)) << "the old records stay";
        // Likewise only the first 90 bytes are compared; a new image may follow them.
        EXPECT_EQ(c.Images().substr(0, images.size()), images);
    }
}

// Counts and sizes are checked against the files' lengths: a damaged pair is missing tiles,
// never a large allocation or a wrong image; the next add starts the pair anew.
TEST(TileCache, DamagedIndexReadsAsMissingAndIsRebuilt)
{
    std::vector<TileIndexRecord> one = {{6, 7, 8, 16, 0}};
    std::vector<unsigned char> good = TileIndexWrite(one);
    std::string base(good.begin(), good.end());
    std::string hugeCount = base;
    // Bytes 3 to 6 are the record count, which becomes 0xFFFFFFFF while the file still holds one
    // record.
    hugeCount[3] = hugeCount[4] = hugeCount[5] = hugeCount[6] = '\xFF';
    std::string hugeSize = base;
    // The size field starts 12 bytes into the record. Its three low bytes are set, giving 16777215
    // against an image file of 16 bytes.
    hugeSize[7 + 12] = hugeSize[7 + 13] = hugeSize[7 + 14] = '\xFF';
    std::string noMagic = base;
    noMagic[0] = 'X';
    // One damaged pair and the state it must give. Cut to 5 bytes, the index keeps its magic but
    // not its whole count; cut to 15, it has 8 bytes where the count promises 16.
    struct Row {
        const char* name;
        std::string index;
        std::string images;
        int state;
    } rows[] = {
        {"count past the file", hugeCount, Bytes(16, 'i'), TILEINDEX_BADCOUNT},
        {"size past the images", hugeSize, Bytes(16, 'i'), TILEINDEX_BADSIZES},
        {"images cut short", base, Bytes(10, 'i'), TILEINDEX_BADSIZES},
        {"wrong magic", noMagic, Bytes(16, 'i'), TILEINDEX_BADMAGIC},
        {"cut in the head", base.substr(0, 5), Bytes(16, 'i'), TILEINDEX_BADCOUNT},
        {"cut in a record", base.substr(0, 15), Bytes(16, 'i'), TILEINDEX_BADCOUNT},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Cache c;
        ASSERT_TRUE(c.dir.Write("tmpimgs\\cachet10.xtm", row.index));
        ASSERT_TRUE(c.dir.Write("tmpimgs\\cachei10.xim", row.images));
        EXPECT_EQ(c.cache.IndexState(), row.state);
        EXPECT_EQ(c.Loaded(6, 7, 8), "(missing)");
        ASSERT_EQ(c.Add("fresh tile", 6, 9, 9), 1) << "a bad pair is started anew";
        EXPECT_EQ(c.Loaded(6, 9, 9), "fresh tile");
        EXPECT_EQ(c.cache.Count(), 1u);
        // The fresh tile stands alone in the image file: the old bytes were dropped, not appended
        // to.
        EXPECT_EQ(c.Images(), Scrambled("fresh tile"));
    }
}

TEST(TileCache, ClearingTakesTheCurrentPairOrEveryProviderAndView)
{
    Cache c;
    for (unsigned p = 0; p < TILECACHE_PROVIDERS; ++p)
        for (unsigned v = 0; v < TILECACHE_VIEWS; ++v) {
            c.cache.Select(p, v);
            ASSERT_EQ(c.Add("x", 1, 1, 1), 1);
        }
    c.cache.Select(6, 2);
    // Clear must take only the selected pair, so the neighbour with the same view is checked to be
    // still there.
    c.cache.Clear();
    EXPECT_EQ(GetFileAttributesA(c.cache.IndexPath(6, 2).c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesA(c.cache.IndexPath(5, 2).c_str()), INVALID_FILE_ATTRIBUTES);
    c.cache.ClearAll();
    for (unsigned p = 0; p < TILECACHE_PROVIDERS; ++p)
        for (unsigned v = 0; v < TILECACHE_VIEWS; ++v) {
            SCOPED_TRACE(testing::Message() << p << v);
            EXPECT_EQ(GetFileAttributesA(c.cache.IndexPath(p, v).c_str()), INVALID_FILE_ATTRIBUTES);
            EXPECT_EQ(GetFileAttributesA(c.cache.ImagePath(p, v).c_str()), INVALID_FILE_ATTRIBUTES);
        }
    std::string out;
    // With its files gone, the pair still selected reads as empty, just as it does with files of
    // zero length.
    EXPECT_EQ(c.cache.Load(1, 1, 1, &out), TILECACHE_EMPTY);
}
