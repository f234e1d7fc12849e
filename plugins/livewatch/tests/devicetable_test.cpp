// The device table: ownership of records and chains, the searches in and out of order, and
// the copies other threads read.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DeviceOndrel.h"
#include "ReserveMemory.h"

namespace {

// Checks the device table through its own calls, against lists and values the tests keep beside
// it. Rec builds a zeroed record with the name cut to fit, addStruct copies it in, and the pointer
// it returns is then used for chains and deletes. The table reports unsorted after an add or a
// move and sorted after Sort, so the order of these calls decides which state a search meets.
LastTo Rec(const char* name, int number)
{
    LastTo r;
    memset(&r, 0, sizeof(r));
    strncpy(r.name, name, sizeof(r.name) - 1);
    r.number = number;
    return r;
}

TEST(DeviceTable, RecordsAreCopiesWithTheirOwnEmptyChain)
{
    DeviceOndrel t;
    LastTo r = Rec("A", 5);
    r.chain = (_MTochka*)&r;  // whatever the caller had there is not taken over
    r.chainCount = 9;
    LastTo* a = t.addStruct(&r);
    ASSERT_TRUE(a);
    EXPECT_NE(a, &r);
    EXPECT_EQ(a->chain, nullptr);
    EXPECT_EQ(a->chainCount, 0);
    EXPECT_TRUE(t.IsUnsorted());
    EXPECT_EQ(t.FindDevice("A", 5), a);
    EXPECT_EQ(t.FindDevice("A", 6), nullptr);
    EXPECT_EQ(t.FindDevice("B", 5), nullptr);
}

TEST(DeviceTable, SearchesFindTheSameRecordsSortedUnsortedAndMoved)
{
    DeviceOndrel t;
    std::vector<std::pair<std::string, int>> keys;
    unsigned s = 7;
    for (int i = 0; i < 3000; ++i) {
        s = s * 1103515245u + 12345u;
        int number = (int)(s % 1000);            // many shared numbers
        // In the first round s becomes 3429651764, so the number is -14 - 1 = -15, which is
        // 4294967281 when taken unsigned.
        if (i % 97 == 0)
            number = -(int)(s % 50) - 1;          // above 2^31 unsigned
        std::string name = "dev" + std::to_string(i % 37);
        bool dup = false;
        for (auto& k : keys)
            if (k.first == name && k.second == number)
                dup = true;
        // With a pair stored twice the two searches could each return a different record, and the
        // pointer comparison in check would fail.
        if (dup)
            continue;
        keys.push_back({name, number});
        LastTo r = Rec(name.c_str(), number);
        ASSERT_TRUE(t.addStruct(&r));
    }
    // The captures are references, so each call sees keys as they are by then, also after the
    // erase below. Generated numbers stay between -50 and 999, so 100000 is a sure miss.
    auto check = [&](const char* stage) {
        SCOPED_TRACE(stage);
        for (auto& k : keys) {
            LastTo* a = t.FindDevice(k.first.c_str(), k.second);
            LastTo* b = t.FindDeviceScan(k.first.c_str(), k.second);
            ASSERT_TRUE(a);
            EXPECT_EQ(a, b);
            EXPECT_EQ(a->number, k.second);
            EXPECT_STREQ(a->name, k.first.c_str());
        }
        EXPECT_EQ(t.FindDevice("dev1", 100000), nullptr);
        EXPECT_EQ(t.FindDeviceScan("dev1", 100000), nullptr);
    };
    check("unsorted");
    t.Sort();
    EXPECT_FALSE(t.IsUnsorted());
    // The order is by the number taken unsigned, so negative numbers stand after the positive
    // ones.
    for (unsigned long i = 1; i < t.Count(); ++i)
        ASSERT_LE((UINT32)t.GetRecord(i - 1)->number, (UINT32)t.GetRecord(i)->number);
    check("sorted");
    for (int i = 0; i < 50; ++i)
        t.MoveToEnd(t.GetRecord((unsigned long)(i * 31) % t.Count()));
    EXPECT_TRUE(t.IsUnsorted());
    check("moved");
    LastTo* gone = t.FindDevice(keys[10].first.c_str(), keys[10].second);
    EXPECT_EQ(t.DeleteStruct(gone), 1);
    // The pointer is stale by now: a second delete must find no such record and answer 0.
    EXPECT_EQ(t.DeleteStruct(gone), 0);
    EXPECT_EQ(t.FindDevice(keys[10].first.c_str(), keys[10].second), nullptr);
    keys.erase(keys.begin() + 10);
    check("after a delete");
}

TEST(DeviceTable, SortKeepsTheOrderOfEqualNumbers)
{
    DeviceOndrel t;
    const char* names[] = {"c", "a", "b", "d"};
    int numbers[] = {2, 1, 2, 1};
    for (int i = 0; i < 4; ++i) {
        LastTo r = Rec(names[i], numbers[i]);
        t.addStruct(&r);
    }
    // The records go in as c2 a1 b2 d1 and come out as a1 d1 c2 b2: within a number, the one added
    // first stays first.
    t.Sort();
    std::string order;
    for (unsigned long i = 0; i < t.Count(); ++i)
        order += t.GetRecord(i)->name;
    EXPECT_EQ(order, "adcb");
}

TEST(DeviceTable, ChainsAreReusedGrownBoundedAndCopied)
{
    DeviceOndrel t;
    LastTo r = Rec("A", 1);
    LastTo* a = t.addStruct(&r);
    std::vector<_MTochka> pts(600);
    for (size_t i = 0; i < pts.size(); ++i) {
        memset(&pts[i], 0, sizeof(_MTochka));
        pts[i].time = (PackedTime)(i + 1);
    }
    ASSERT_EQ(t.SetMToInLastTo(a, pts.data(), 10), 1);
    _MTochka* first = a->chain;
    EXPECT_EQ(a->chainCount, 10);
    ASSERT_EQ(t.SetMToInLastTo(a, pts.data() + 5, 4), 1);
    EXPECT_EQ(a->chain, first) << "a smaller chain reuses the array";
    EXPECT_EQ(a->chainCount, 4);
    EXPECT_EQ(a->chain[0].time, 6u);
    // Times run from 1 to 600, so the last time kept shows that an overlong chain loses its end
    // and not its beginning.
    ASSERT_EQ(t.SetMToInLastTo(a, pts.data(), 600), 1);
    EXPECT_EQ(a->chainCount, LASTTO_MAXCHAIN);
    EXPECT_EQ(a->chain[LASTTO_MAXCHAIN - 1].time, (PackedTime)LASTTO_MAXCHAIN);
    ASSERT_EQ(t.SetMToInLastTo(a, 0, 0), 1);
    EXPECT_EQ(a->chainCount, 0);

    ASSERT_EQ(t.SetMToInLastTo(a, pts.data(), 3), 1);
    _MTochka out[2];
    // Three points are stored but out has room for two, so the result is the number copied; -1
    // answers for a device that is not in the table.
    EXPECT_EQ(t.CopyChain("A", 1, out, 2), 2);
    EXPECT_EQ(out[1].time, 2u);
    EXPECT_EQ(t.CopyChain("B", 1, out, 2), -1);
    LastTo c;
    ASSERT_TRUE(t.CopyDevice("A", 1, &c));
    EXPECT_EQ(c.chain, nullptr) << "a copy never points into the table";
    EXPECT_EQ(c.chainCount, 0);
    EXPECT_FALSE(t.CopyDevice("A", 2, &c));
}

TEST(DeviceTable, FreeAndPrepareEmptyTheTable)
{
    DeviceOndrel t;
    for (int i = 0; i < 20; ++i) {
        LastTo r = Rec("x", i);
        LastTo* p = t.addStruct(&r);
        t.SetMToInLastTo(p, 0, 0);
    }
    t.Sort();
    t.Free();
    EXPECT_EQ(t.Count(), 0u);
    EXPECT_TRUE(t.IsUnsorted());
    EXPECT_EQ(t.FindDevice("x", 3), nullptr);
    t.Prepare(20001, 5);
    for (int i = 0; i < 5000; ++i) {
        LastTo r = Rec("y", i);
        ASSERT_TRUE(t.addStruct(&r));
    }
    EXPECT_EQ(t.Count(), 5000u);
    EXPECT_TRUE(t.FindDevice("y", 4999));
    EXPECT_GT(t.MemoryBytes(), 5000ull * sizeof(LastTo));
}

// Every record, chain and the index go with the table (the index once stayed behind: a fuzzed
// session of one update found it).
TEST(DeviceTable, GivesBackAllItsMemoryWhenDestroyed)
{
    ReserveMemory pool(200000);
    // The pool is local, so the global pointer must be put back before the test ends; no ASSERT
    // stands in between whose early return could skip that.
    ReserveMemory* old = g_ResMem;
    g_ResMem = &pool;
    {
        DeviceOndrel t;
        LastTo r = Rec("x", 1);
        t.addStruct(&r);
    }
    long afterOne = pool.m_CountNew;
    {
        DeviceOndrel t;
        t.Prepare(3000, 5);
        _MTochka chain[3];
        memset(chain, 0, sizeof chain);
        for (int i = 0; i < 3000; ++i) {
            LastTo r = Rec("y", i);
            t.SetMToInLastTo(t.addStruct(&r), chain, 3);
        }
        // The records with chains are released by Free and the one added afterwards by the
        // destructor, so both paths count toward the final zero.
        t.Free();
        LastTo r = Rec("z", 1);
        t.addStruct(&r);
    }
    long afterMany = pool.m_CountNew;
    g_ResMem = old;
    EXPECT_EQ(afterOne, 0);
    EXPECT_EQ(afterMany, 0);
}

}  // namespace
