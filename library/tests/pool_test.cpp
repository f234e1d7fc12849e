// The module pool: best fit, splitting and merging of blocks, and what its memory log says.
#include "ReserveMemory.h"

#include "logtest.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

using zorbtest::Has;
using zorbtest::LogFolder;

namespace {

// Drives ReserveMemory through its public calls and checks the block table or the log after each
// step. Block indexes follow address order, so the tests can work out which entry a request or a
// release touches. A request carves a used block off a free one, a release joins it to its free
// neighbours, and the expected counts follow from those two rules. Log checks need a LogFolder and
// a StartLog call before the event whose line they look for. BlockLine rebuilds a block's log line
// from the table, so the comparison holds wherever the pool's memory lies.
std::string BlockLine(const ReserveMemory& pool, unsigned long i)
{
    const ReserveMemory::Block* b = pool.GetBlock(i);
    char line[100];
    sprintf(line, "block %d adr %08X size %d status %d", (int)i, (unsigned)(UINT_PTR)b->adr,
            (int)b->size, (int)b->used);
    return line;
}

// Gives the requests one common label; a test that looks for the label in the log calls NewMas
// itself.
unsigned char* New(ReserveMemory& pool, unsigned long n) { return (unsigned char*)pool.NewMas((char*)"t", n); }

TEST(Pool, FreshPoolIsOneFreeBlockWithoutDebugRecords)
{
    ReserveMemory pool(100000);
    ASSERT_EQ(pool.GetBlockCount(), 1u);
    // The table has one entry per full 256 bytes of pool: 100000 / 256 gives 390, the fraction
    // dropped.
    EXPECT_EQ(pool.GetBlockMax(), 100000u / 256);
    EXPECT_EQ(pool.GetBlock(0)->size, 100000u);
    EXPECT_EQ(pool.GetBlock(0)->used, 0);
    EXPECT_FALSE(pool.IsLog());
    // The debug records wait for logging to be switched on.
    EXPECT_EQ(pool.GetDbgMax(), 0u);
    LogFolder logs;
    pool.StartLog(true, "p.log", 600000);
    EXPECT_EQ(pool.GetDbgMax(), pool.GetBlockMax());
}

TEST(Pool, SmallRequestTakesAtLeast256Bytes)
{
    ReserveMemory pool(10000);
    unsigned char* p = New(pool, 1);
    ASSERT_TRUE(p);
    EXPECT_EQ(p, pool.GetBase());
    EXPECT_EQ(pool.GetBlock(0)->size, 256u);
    // The rest, 10000 - 256 = 9744 bytes, starts straight behind the rounded-up block, not behind
    // the one byte asked for.
    EXPECT_EQ(pool.GetBlock(1)->adr, pool.GetBase() + 256);
    EXPECT_EQ(pool.GetBlock(1)->size, 10000u - 256);
}

TEST(Pool, BestFitAndTheQuarterRuleForSplitting)
{
    ReserveMemory pool(20000);
    // Free holes of 1251, 1000 and 1250 bytes between used blocks, then the rest of the pool.
    unsigned char* h1 = New(pool, 1251);
    // The 300-byte blocks stay in use to keep the holes apart. Without them the freed blocks would
    // merge with each other, and h3 with the free rest of the pool.
    New(pool, 300);
    unsigned char* h2 = New(pool, 1000);
    New(pool, 300);
    unsigned char* h3 = New(pool, 1250);
    New(pool, 300);
    ASSERT_TRUE(pool.DelMas(h1) && pool.DelMas(h2) && pool.DelMas(h3));
    unsigned long before = pool.GetBlockCount();

    // The smallest hole that fits wins, wherever it lies.
    EXPECT_EQ(New(pool, 1000), h2);
    EXPECT_EQ(pool.GetBlockCount(), before);
    // 1250 for 1000: the remainder 250 is exactly a quarter, so the whole block goes.
    EXPECT_EQ(New(pool, 1000), h3);
    EXPECT_EQ(pool.GetBlockCount(), before);
    // Entry 4 is h3, after h1, 300, h2 and 300. Its size stays 1250, so the caller holds more than
    // the 1000 bytes it asked for.
    EXPECT_EQ(pool.GetBlock(4)->size, 1250u);
    // 1251 for 1000: the remainder 251 is more than a quarter and becomes a free block.
    EXPECT_EQ(New(pool, 1000), h1);
    // The split adds an entry right behind entry 0, so the later blocks move up by one index.
    EXPECT_EQ(pool.GetBlockCount(), before + 1);
    EXPECT_EQ(pool.GetBlock(0)->size, 1000u);
    EXPECT_EQ(pool.GetBlock(1)->adr, h1 + 1000);
    EXPECT_EQ(pool.GetBlock(1)->size, 251u);
    EXPECT_EQ(pool.GetBlock(1)->used, 0);
}

TEST(Pool, EqualHolesGoLowestAddressFirst)
{
    ReserveMemory pool(20000);
    unsigned char* a = New(pool, 512);
    New(pool, 256);
    unsigned char* b = New(pool, 512);
    New(pool, 256);
    // b is released before a, so a pool that reused holes in the order of their release would
    // answer b first and fail here.
    pool.DelMas(b);
    pool.DelMas(a);
    EXPECT_EQ(New(pool, 512), a);
    EXPECT_EQ(New(pool, 512), b);
}

TEST(Pool, FreeingNeighboursMergesThem)
{
    ReserveMemory pool(10000);
    unsigned char* a = New(pool, 1000);
    unsigned char* b = New(pool, 2000);
    unsigned char* c = New(pool, 500);
    // Three used blocks and the free rest of 6500 bytes.
    ASSERT_EQ(pool.GetBlockCount(), 4u);
    EXPECT_TRUE(pool.DelMas(a));
    EXPECT_TRUE(pool.DelMas(b));
    ASSERT_EQ(pool.GetBlockCount(), 3u);
    EXPECT_EQ(pool.GetBlock(0)->adr, a);
    EXPECT_EQ(pool.GetBlock(0)->size, 3000u);
    EXPECT_EQ(pool.GetBlock(0)->used, 0);
    // c now has a free block on both sides, and one release must join all three: 3000 + 500 + 6500
    // = 10000.
    EXPECT_TRUE(pool.DelMas(c));
    ASSERT_EQ(pool.GetBlockCount(), 1u);
    EXPECT_EQ(pool.GetBlock(0)->size, 10000u);
}

TEST(Pool, ForeignAndInnerPointers)
{
    LogFolder logs;
    ReserveMemory pool(10000);
    pool.StartLog(true, "p.log", 600000);
    unsigned char* a = New(pool, 1000);
    void* heap = malloc(16);
    // Not the pool's: the caller releases it to the heap.
    EXPECT_FALSE(pool.DelMas((unsigned char*)heap));
    free(heap);
    // Still the used block and the free rest: the refused pointer left the table as it was.
    EXPECT_EQ(pool.GetBlockCount(), 2u);
    // Inside the pool but no block start: nothing is released, the call counts as handled.
    EXPECT_TRUE(pool.DelMas(a + 10));
    EXPECT_EQ(pool.GetBlock(0)->used, 1);
    EXPECT_TRUE(Has(logs.ReadLines("p.log"), "---fatal error---"));
}

TEST(Pool, ExhaustedPoolAnswersNullAndDumpsItsFreeBlocks)
{
    LogFolder logs;
    ReserveMemory pool(2048);
    New(pool, 1000);  // splits: 1000 used, 1048 free
    EXPECT_EQ(New(pool, 5000), nullptr);  // logging off: silent
    EXPECT_TRUE(logs.Read("p.log").empty());

    // Switching the log on writes a full report at once, with the used block in it.
    pool.StartLog(true, "p.log", 600000);
    EXPECT_EQ(pool.NewMas((char*)"big one", 5000), nullptr);
    auto lines = logs.ReadLines("p.log");
    EXPECT_TRUE(Has(lines, "---warning no mem 5000 byte big one"));
    char expect[100];
    sprintf(expect, "block count 2 max block %d", 2048 / 256);
    EXPECT_TRUE(Has(lines, expect));
    EXPECT_TRUE(Has(lines, BlockLine(pool, 1)));  // the free block
    EXPECT_TRUE(Has(lines, "all mem 2048 use 1000"));
    // Used blocks are only summed, never listed in the dump (the forced report lists them all).
    int used = 0;
    for (auto& l : lines)
        used += l == BlockLine(pool, 0);
    // The one hit is from the report at StartLog; a second would mean that the dump lists used
    // blocks too.
    EXPECT_EQ(used, 1);
}

TEST(Pool, FullTableHandsOutTheWholeBlock)
{
    LogFolder logs;
    // 700 / 256 gives 2 entries, and the first request uses both: 256 used, 444 free.
    ReserveMemory pool(700);  // room for two entries
    pool.StartLog(true, "p.log", 600000);
    ASSERT_TRUE(New(pool, 256));
    ASSERT_EQ(pool.GetBlockCount(), 2u);
    // The remainder would be 444 - 256 = 188 bytes, above the quarter of 64, so only the missing
    // table entry prevents the split.
    unsigned char* b = New(pool, 256);  // 444 bytes free: would split, but the table is full
    ASSERT_TRUE(b);
    EXPECT_EQ(pool.GetBlock(1)->size, 444u);
    EXPECT_TRUE(Has(logs.ReadLines("p.log"), "---warning max block---"));
}

TEST(Pool, ReportLinesAndLifecycleMarks)
{
    // Declared outside the inner block because the pool writes its closing lines when it is
    // destroyed, and they are read after that.
    LogFolder logs;
    {
        ReserveMemory pool(10000);
        // Taken before logging starts, so the two count lines below read 0 while the block figures
        // show 300 bytes in use.
        New(pool, 300);
        pool.StartLog(true, "mem.log", 600000);
        auto lines = logs.ReadLines("mem.log");
        ASSERT_GE(lines.size(), 8u);
        EXPECT_EQ(lines[0], "---srart debug---");
        int d, mo, y, h, mi, s;
        EXPECT_EQ(sscanf(lines[1].c_str(), "---Report memory %2d-%2d-%2d %2d:%2d:%2d---", &d, &mo, &y, &h, &mi, &s), 6);
        // sscanf's %2d accepts a single digit too; the length check proves that each number is
        // padded to two.
        EXPECT_EQ(lines[1].size(), strlen("---Report memory 01-02-26 03:04:05---"));
        EXPECT_EQ(lines[2], "count new: 0");
        EXPECT_EQ(lines[3], "count:   0");
        EXPECT_EQ(lines[4], "---resmem fast---");
        EXPECT_EQ(lines[5], "count block 2 max block 39");
        EXPECT_EQ(lines[6], BlockLine(pool, 0));
        EXPECT_EQ(lines[7], BlockLine(pool, 1));
        char all[120];
        // 10000 / 256 gives the 39 entries, and both tables are reported with their full size, not
        // with the part in use.
        sprintf(all, "all memory 10000 free 9700 used 300 adr %d dbg %d", (int)(39 * sizeof(ReserveMemory::Block)),
                (int)(39 * sizeof(ReserveMemory::DbgRecord)));
        EXPECT_EQ(lines[8], all);
    }
    auto lines = logs.ReadLines("mem.log");
    EXPECT_TRUE(Has(lines, "---last valu---"));
    EXPECT_EQ(lines.back(), "---end debug---");
}

TEST(Pool, NoLogFolderMeansNoLog)
{
    LogFolder logs;
    SetLogDir("");
    ReserveMemory pool(10000);
    pool.StartLog(true, "mem.log", 600000);
    pool.WriteMemLog("text");
    EXPECT_TRUE(logs.Read("mem.log").empty());
}

TEST(Pool, DebugRecordsGrowByTenAndUnknownDeletesAreLogged)
{
    LogFolder logs;
    ReserveMemory pool(512);  // two records before growing
    pool.StartLog(true, "mem.log", 600000);
    // Only the addresses matter, as keys of the records; the values are never read.
    int a, b, c;
    pool.AddDbgInfo(&a, 0, "a");
    pool.AddDbgInfo(&b, 0, "b");
    EXPECT_EQ(pool.GetDbgMax(), 2u);
    // The third record finds the table of two full, which grows it to 2 + 10 = 12 and logs a line.
    pool.AddDbgInfo(&c, 0, std::string(100, 'x').c_str());
    EXPECT_EQ(pool.GetDbgMax(), 12u);
    EXPECT_EQ(pool.GetDbgCount(), 3u);
    // Text of 100 characters is cut to 79, not refused.
    EXPECT_EQ(strlen(pool.GetDbgRecord(2)->text), 79u);
    auto lines = logs.ReadLines("mem.log");
    EXPECT_TRUE(Has(lines, "ReserveMemory::AddDbgInfo"));

    pool.DelDbgInfo(&a, 0, "del a");
    EXPECT_EQ(pool.GetDbgCount(), 2u);
    // The records behind the deleted one close up in order; had the last one filled the gap, c
    // would be here.
    EXPECT_EQ(pool.GetDbgRecord(0)->p, (void*)&b);
    // The address has no record any more: the call logs a warning with the caller's text.
    pool.DelDbgInfo(&a, 0, "del a again");
    lines = logs.ReadLines("mem.log");
    ASSERT_TRUE(Has(lines, "---warning delete address---"));
    EXPECT_TRUE(Has(lines, "del a again"));
}

// The name begins after the last slash of either kind, so a path mixing both still works. A path
// without one comes back whole, and null gives null.
TEST(Pool, ShortNames)
{
    struct Row {
        const char* path;
        const char* name;
    } rows[] = {
        {"..\\..\\Class\\KClass\\KMultiStruct.cpp", "KMultiStruct.cpp"},
        {"src/lib/pool.cpp", "pool.cpp"},
        {"C:\\a/b\\c.cpp", "c.cpp"},
        {"plain.cpp", "plain.cpp"},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.path);
        EXPECT_STREQ(ReserveMemory::GetShortName(r.path), r.name);
    }
    EXPECT_EQ(ReserveMemory::GetShortName(nullptr), nullptr);
}

}  // namespace
