// The set of changed devices behind PM_ADDEVENT: one copy per device with its last state, in
// the order the devices first changed, never two devices merged because one's record took the
// other's memory, and the sets of two blocks joined while the earlier one waits to be posted.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "ChangedDevices.h"

namespace {

LastTo Rec(const char* name, int number, BYTE state)
{
    LastTo r;
    memset(&r, 0, sizeof(r));
    strncpy(r.name, name, sizeof(r.name) - 1);
    r.number = number;
    r.state = state;
    return r;
}

// "name/state" of every copy, in order.
std::vector<std::string> Told(const ChangedDevices& s)
{
    std::vector<std::string> out;
    for (unsigned long i = 0; i < s.Count(); ++i)
        out.push_back(std::string(s.At(i).name) + "/" + std::to_string(s.At(i).state));
    return out;
}

TEST(ChangedDevices, EachDeviceOnceWithItsLastStateInTheOrderItFirstChanged)
{
    LastTo a = Rec("A", 1, 1), b = Rec("B", 2, 1);
    ChangedDevices s;
    s.Note(&a);
    s.Note(&b);
    a.state = 7;
    a.chain = (_MTochka*)&a;  // the table's chain stays the table's
    a.chainCount = 3;
    s.Note(&a);
    EXPECT_EQ(Told(s), (std::vector<std::string>{"A/7", "B/1"}));
    EXPECT_EQ(s.At(0).chain, nullptr);
    EXPECT_EQ(s.At(0).chainCount, 0);
    // A record whose memory another device took over in the meantime is that other device.
    LastTo reused = Rec("C", 3, 5);
    memcpy(&a, &reused, sizeof a);
    s.Note(&a);
    EXPECT_EQ(Told(s), (std::vector<std::string>{"A/7", "B/1", "C/5"}));
    s.Clear();
    EXPECT_EQ(s.Count(), 0u);
    s.Note(&b);
    EXPECT_EQ(Told(s), (std::vector<std::string>{"B/1"}));
}

TEST(ChangedDevices, ABlockJoinsTheDevicesStillWaiting)
{
    LastTo a = Rec("A", 1, 1), b = Rec("B", 2, 1), c = Rec("C", 3, 1);
    ChangedDevices due, block;
    block.Note(&a);
    block.Note(&b);
    due.TakeFrom(block);
    EXPECT_EQ(block.Count(), 0u);
    a.state = 4;
    block.Note(&c);
    block.Note(&a);
    due.TakeFrom(block);
    EXPECT_EQ(Told(due), (std::vector<std::string>{"A/4", "B/1", "C/1"}));
    EXPECT_EQ(block.Count(), 0u);
    // Both sets go on working after their buffers changed hands.
    block.Note(&b);
    EXPECT_EQ(Told(block), (std::vector<std::string>{"B/1"}));
}

TEST(ChangedDevices, TenThousandDevicesTwiceEach)
{
    std::vector<LastTo> table;
    for (int i = 0; i < 10000; ++i)
        table.push_back(Rec(("dev" + std::to_string(i)).c_str(), i, 0));
    ChangedDevices s;
    for (int pass = 1; pass <= 2; ++pass)
        for (LastTo& r : table) {
            r.state = (BYTE)pass;
            ASSERT_TRUE(s.Note(&r));
        }
    ASSERT_EQ(s.Count(), table.size());
    for (unsigned long i = 0; i < s.Count(); ++i) {
        ASSERT_EQ(s.At(i).number, (INT32)i);
        ASSERT_EQ(s.At(i).state, 2);
    }
}

}  // namespace
