// The tracked-allocation steps: pool first, heap when the pool has no room, counts and log lines.
#include "ReserveMemory.h"

#include "logtest.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

using zorbtest::Has;
using zorbtest::LogFolder;
using zorbtest::UsePool;

namespace {

struct Probe {
    static int alive;
    int value;
    explicit Probe(int v) : value(v) { ++alive; }
    ~Probe() { --alive; }
};
int Probe::alive = 0;

TEST(TrackedAlloc, BufferComesFromThePoolWhileLoggingIsOff)
{
    ReserveMemory pool(100000);
    UsePool use(&pool);
    ASSERT_FALSE(pool.IsLog());
    int* buf = 0;
    NEW_MAS(buf, int, 100);
    ASSERT_TRUE(buf);
    EXPECT_TRUE(pool.IsInPool(buf));
    EXPECT_EQ(pool.m_CountNew, 1);
    EXPECT_EQ(pool.m_Serial, 1);
    DEL_MAS(buf);
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(pool.m_CountNew, 0);
    EXPECT_EQ(pool.m_Serial, 1);
    EXPECT_EQ(pool.GetBlockCount(), 1u);  // the block went back and merged
}

TEST(TrackedAlloc, FullPoolFallsBackToTheHeap)
{
    ReserveMemory pool(1024);
    UsePool use(&pool);
    char* big = 0;
    NEW_MAS(big, char, 5000);
    ASSERT_TRUE(big);
    EXPECT_FALSE(pool.IsInPool(big));
    memset(big, 1, 5000);
    EXPECT_EQ(pool.m_CountNew, 1);
    DEL_MAS(big);  // not the pool's: back to the heap
    EXPECT_EQ(pool.m_CountNew, 0);
}

TEST(TrackedAlloc, WithoutAPoolOnlyTheHeapIsUsed)
{
    UsePool use(nullptr);
    char* p = 0;
    NEW_MAS(p, char, 10);
    ASSERT_TRUE(p);
    DEL_MAS(p);
    Probe* o = 0;
    NEW_OBJ(o, Probe, 3);
    ASSERT_TRUE(o);
    EXPECT_EQ(Probe::alive, 1);
    DEL_OBJ(o);
    EXPECT_EQ(Probe::alive, 0);
    DEL_MAS(p);  // null: nothing happens
}

// The zeroed form: a pool block handed out again still holds its last user's bytes; a heap
// buffer (the pool full, or no pool) comes zeroed too. Counted like any other buffer.
TEST(TrackedAlloc, ZeroedBufferFromPoolOrHeap)
{
    auto allZero = [](const unsigned char* p, size_t n) {
        for (size_t i = 0; i < n; ++i)
            if (p[i])
                return false;
        return true;
    };
    ReserveMemory pool(4096);
    UsePool use(&pool);
    unsigned char* dirty = 0;
    NEW_MAS(dirty, unsigned char, 1000);
    ASSERT_TRUE(pool.IsInPool(dirty));
    memset(dirty, 0xAB, 1000);
    unsigned char* const at = dirty;
    DEL_MAS(dirty);
    unsigned char* z = 0;
    NEW_MAS_ZERO(z, unsigned char, 1000);
    ASSERT_EQ(z, at) << "the same pool block again";
    EXPECT_TRUE(allZero(z, 1000));
    unsigned char* big = 0;
    NEW_MAS_ZERO(big, unsigned char, 100000);
    ASSERT_TRUE(big);
    EXPECT_FALSE(pool.IsInPool(big));
    EXPECT_TRUE(allZero(big, 100000));
    EXPECT_EQ(pool.m_CountNew, 2);
    DEL_MAS(z);
    DEL_MAS(big);
    EXPECT_EQ(pool.m_CountNew, 0);

    UsePool none(nullptr);
    NEW_MAS_ZERO(big, unsigned char, 1u << 20);
    ASSERT_TRUE(big);
    EXPECT_TRUE(allZero(big, 1u << 20));
    DEL_MAS(big);
}

TEST(TrackedAlloc, LogLinesOfBufferForm)
{
    LogFolder logs;
    ReserveMemory pool(100000);
    UsePool use(&pool);
    pool.StartLog(true, "mem.log", 600000);
    void* p = TrackNewMas(40, "..\\src\\KMultiStruct.cpp", 57, "void KMultiStruct::Init(unsigned long)",
                          "m_Struct", "unsigned char");
    ASSERT_TRUE(p);
    EXPECT_TRUE(pool.IsInPool(p));
    ASSERT_EQ(pool.GetDbgCount(), 1u);
    EXPECT_STREQ(pool.GetDbgRecord(0)->text, "1\tm_Struct unsigned char KMultiStruct.cpp KMultiStruct::Init 57  nmas");
    EXPECT_EQ(pool.GetDbgRecord(0)->size, 40u);
    TrackDelMas(p, "..\\src\\KMultiStruct.cpp", 80, "KMultiStruct::Free", "m_Struct");
    EXPECT_EQ(pool.GetDbgCount(), 0u);
    // A release of something never recorded names itself in the log.
    void* stray = pool.NewMas((char*)"x", 10);
    TrackDelMas(stray, "a/b/stray.cpp", 9, "Stray::Go", "s");
    auto lines = logs.ReadLines("mem.log");
    ASSERT_TRUE(Has(lines, "---warning delete address---"));
    EXPECT_TRUE(Has(lines, "del s\t-1 stray.cpp Stray::Go 9"));
}

TEST(TrackedAlloc, ObjectFormCountsAndWarns)
{
    LogFolder logs;
    ReserveMemory pool(100000);
    UsePool use(&pool);
    pool.StartLog(true, "mem.log", 600000);

    Probe* o = 0;
    NEW_OBJ(o, Probe, 7);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->value, 7);
    EXPECT_FALSE(pool.IsInPool(o));  // objects live on the heap
    EXPECT_EQ(pool.m_CountNew, 1);
    ASSERT_EQ(pool.GetDbgCount(), 1u);
    // Source file and line lead the tag (the long test function name is cut at 79 characters).
    EXPECT_EQ(strncmp(pool.GetDbgRecord(0)->text, "memlog_test.cpp ", 16), 0) << pool.GetDbgRecord(0)->text;
    DEL_OBJ(o);
    EXPECT_EQ(o, nullptr);
    EXPECT_EQ(Probe::alive, 0);
    EXPECT_EQ(pool.GetDbgCount(), 0u);

    // An array type text in the object form is a caller's mistake worth a line.
    int dummy = 0;
    TrackNewObj(&dummy, "x.cpp", 5, "F::G", "arr", "int[count]");
    auto lines = logs.ReadLines("mem.log");
    EXPECT_TRUE(Has(lines, "---warning 1---"));
    EXPECT_TRUE(Has(lines, "x.cpp 5 F::G arr int[count] new"));

    // A pool block released as an object is taken back by the pool and never destroyed.
    void* block = pool.NewMas((char*)"blk", 64);
    EXPECT_FALSE(TrackDelObj(block, "y.cpp", 6, "F::H", "blk"));
    EXPECT_TRUE(Has(logs.ReadLines("mem.log"), "---warning 3---"));
}

TEST(TrackedAlloc, FunctionNamesAreCutToClassAndMethod)
{
    struct Row {
        const char* pretty;
        const char* name;
    } rows[] = {
        {"void* KMultiStruct::AddStruct(void*)", "KMultiStruct::AddStruct"},
        {"virtual void {anonymous}::A_B_Test::TestBody()", "{anonymous}::A_B_Test::TestBody"},
        {"int Run()", "Run"},
        {"KMultiStruct::Init", "KMultiStruct::Init"},
        {"std::vector<int, std::allocator<int> > Make::List(int)", "Make::List"},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.pretty);
        char out[128];
        MakeFuncName(out, sizeof(out), r.pretty);
        EXPECT_STREQ(out, r.name);
    }
}

TEST(TrackedAlloc, IsArrayText)
{
    EXPECT_TRUE(IsArrayText("int[count]"));
    EXPECT_FALSE(IsArrayText("Probe"));
    EXPECT_FALSE(IsArrayText(nullptr));
}

}  // namespace
