// The pool and record array as the renderer compiles them for itself, and its own helpers.
#include "KMultiStruct.h"
#include "ReserveMemory.h"
#include "gkhelpers.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(RendererPool, BestFitBlocksSplitOnlyWhenTheRestIsWorthIt)
{
    ReserveMemory pool(100000);
    void* a = pool.NewMas((char*)"a", 1);
    void* b = pool.NewMas((char*)"b", 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ((unsigned char*)b - (unsigned char*)a, 256);  // a 1-byte request takes 256 bytes
    EXPECT_TRUE(pool.DelMas((unsigned char*)a));
    EXPECT_TRUE(pool.DelMas((unsigned char*)b));
    EXPECT_EQ(pool.GetBlockCount(), 1u);  // neighbours merge back into one free block
    int local;
    // A pointer that did not come from the pool has to be refused.
    EXPECT_FALSE(pool.DelMas((unsigned char*)&local));

    // 1250 bytes free between two used blocks: a 1000-byte request takes all of it.
    ReserveMemory p2(100000);
    void* x = p2.NewMas((char*)"x", 1250);
    void* y = p2.NewMas((char*)"y", 1000);
    ASSERT_NE(y, nullptr);
    // Taken while x is still in use. Splitting its space for z would leave 250 bytes as a block of
    // their own and raise this count.
    unsigned long before = p2.GetBlockCount();
    p2.DelMas((unsigned char*)x);
    void* z = p2.NewMas((char*)"z", 1000);
    EXPECT_EQ(z, x);
    EXPECT_EQ(p2.GetBlockCount(), before);
    // A request larger than the whole pool gives null.
    EXPECT_EQ(p2.NewMas((char*)"big", 200000), nullptr);
}

TEST(RendererRecords, ArrayGrowsByItsStepAndKeepsRecords)
{
    KMultiStruct m;
    m.Init(12, 20, 20);
    char rec[12];
    // The 21st record no longer fits the first 20 places and forces one growth step, to 40. Every
    // byte of a record holds its index, so a damaged copy shows.
    for (int i = 0; i < 21; ++i) {
        memset(rec, i, sizeof rec);
        ASSERT_NE(m.AddStruct(rec), nullptr);
    }
    EXPECT_EQ(m.GetCount(), 21u);
    EXPECT_EQ(m.GetCapacity(), 40u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(((char*)m.GetStruct(i))[11], i);
    // With 21 records the last valid index is 20.
    EXPECT_EQ(m.GetStruct(21), nullptr);
    // The suffix selects the overload taking an index; a plain 0 would convert equally well to a
    // null pointer.
    m.DeleteStruct(0ul);
    // The later records move down, so the former record 1 is now first.
    EXPECT_EQ(((char*)m.GetStruct(0))[0], 1);
    m.DeleteStruct((void*)((char*)m.GetStruct(0) + 1));  // not a record start
    EXPECT_EQ(m.GetCount(), 20u);
    m.DeleteAllStruct();
    EXPECT_EQ(m.GetCount(), 0u);
    // Clearing the records keeps the space already obtained.
    EXPECT_EQ(m.GetCapacity(), 40u);
}

TEST(RendererHelpers, TextsAndBytes)
{
    // In Windows-1251 most Cyrillic capitals lie 0x20 below their small letters, but Ё is 0xA8 and
    // ё 0xB8, only 0x10 apart, so it needs its own case.
    EXPECT_EQ((unsigned char)LowerCaseRus((char)0xC0), 0xE0);
    EXPECT_EQ((unsigned char)LowerCaseRus((char)0xA8), 0xB8);
    EXPECT_EQ(LowerCaseRus('A'), 'A');
    char t[] = "ПРИВЕТ Ёж";
    LowerCaseRusText(t);
    EXPECT_STREQ(t, "привет ёж");

    // The first case is 90061 seconds, one of each unit. Units that are zero are left out, but the
    // space after an hour stays, and 0 seconds gives an empty text.
    struct Case {
        unsigned long seconds;
        const char* text;
    } cases[] = {{86400 + 3600 + 60 + 1, "1d 1h 1m 1s"}, {3600, "1h "}, {0, ""}, {59, "59s"}};
    for (const Case& c : cases) {
        char out[64];
        FormatDuration(out, c.seconds);
        EXPECT_STREQ(out, c.text) << c.seconds;
    }
    // 0xFFFFFFFF stands for not found, and also answers a pattern longer than the data or a null
    // buffer.
    EXPECT_EQ(FindBytes("abc", 3, "abcd", 4), 0xFFFFFFFFu);
    EXPECT_EQ(FindBytes("xxabc", 5, "abc", 3), 2u);
    EXPECT_EQ(FindBytes(nullptr, 5, "abc", 3), 0xFFFFFFFFu);
    char name[32];
    MakeNameNumber(name, sizeof name, "track", 42);
    EXPECT_STREQ(name, "track_000042");
    char small[6];
    // Six bytes hold five characters and the terminator; -1 reports that the text was cut.
    EXPECT_EQ(FormatBounded(small, sizeof small, "%s", "longer text"), -1);
    EXPECT_STREQ(small, "longe");
    char shortText[] = "short";
    EXPECT_EQ(WrapText(shortText, 10), 5);
    EXPECT_STREQ(shortText, "short");
    char longText[] = "один два три четыре пять шесть семь восемь";
    WrapText(longText, 8);
    EXPECT_NE(strchr(longText, '\n'), nullptr);
}

TEST(RendererHelpers, FoldersAreMadeClearedAndMoved)
{
    tolvatest::ProgramFolder f;
    std::string deep = f / "a\\b\\c";
    EXPECT_EQ(CreateFullDir((char*)deep.c_str()), 1);
    EXPECT_NE(GetFileAttributesA(deep.c_str()), INVALID_FILE_ATTRIBUTES);
    f.Write("a\\b\\c\\one.txt", "1");
    f.Write("a\\two.txt", "2");
    std::string target = f / "moved";
    // The target does not exist beforehand, and the emptied source folder must be gone afterwards.
    MoveDirContents((f / "a").c_str(), target.c_str());
    EXPECT_EQ(f.Read("moved\\b\\c\\one.txt"), "1");
    EXPECT_EQ(f.Read("moved\\two.txt"), "2");
    EXPECT_EQ(GetFileAttributesA((f / "a").c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteDirTree(target.c_str(), 1);
    EXPECT_EQ(GetFileAttributesA(target.c_str()), INVALID_FILE_ATTRIBUTES);
    char empty[] = "";
    EXPECT_EQ(CreateFullDir(empty), 0);
}
