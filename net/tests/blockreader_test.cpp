// The bounded reader over a received payload: results 0 to 3 on good, short and malformed data.
#include <gtest/gtest.h>

#include <string.h>

#include "MakeMasCmd.h"

// Exercises the status codes and cursor of MakeMasCmd as reads walk a binary payload. SetMas loads
// the bytes and puts the cursor back at the start; a read that returns 0 moves it on, while a
// refused one leaves it in place. Code 1 marks a missing pointer or a zero-size text buffer, 2 the
// end of the payload, and 3 the end of an open sub-block.
TEST(BlockReader, ReadsStopAtTheEndOfTheBlock)
{
    MakeMasCmd m;
    unsigned char b = 0;
    unsigned short s = 0;
    EXPECT_EQ(m.GetMas(&b, 1), 2) << "nothing set yet";
    // Zero bytes fit even in a reader with no payload, so this succeeds where one byte was
    // refused.
    EXPECT_EQ(m.GetMas(&b, 0), 0);

    const unsigned char data[3] = {0x34, 0x12, 0x56};
    ASSERT_EQ(m.SetMas(data, 3), 0);
    // The low byte comes first: 0x34, 0x12 reads as 0x1234 and leaves one byte, too few for a
    // second short.
    EXPECT_EQ(m.GetShort(&s), 0);
    EXPECT_EQ(s, 0x1234);
    s = 0;
    EXPECT_EQ(m.GetShort(&s), 2);
    EXPECT_EQ(s, 0) << "a refused read copies nothing";
    EXPECT_EQ(m.GetOffset(), 2u);
    EXPECT_EQ(m.GetByte(&b), 0);
    EXPECT_EQ(b, 0x56);
    EXPECT_EQ(m.GetByte(&b), 2);
    EXPECT_EQ(m.GetMas(0, 1), 1) << "no destination";
    EXPECT_EQ(m.SetMas(0, 5), 1);
}

TEST(BlockReader, BlockIsReusedOnlyWhileItIsLargeEnough)
{
    std::string big(100, 'x');
    MakeMasCmd m;
    ASSERT_EQ(m.SetMas(big.data(), 100), 0);
    const unsigned char* first = m.GetData();
    ASSERT_EQ(m.SetMas(big.data(), 10), 0);
    EXPECT_EQ(m.GetData(), first);
    // Capacity follows the latest payload, not the 100 bytes held earlier, so the 50-byte load
    // below counts as growth and the pointer is not compared again.
    EXPECT_EQ(m.GetCapacity(), 10u);
    EXPECT_EQ(m.GetLength(), 10u);
    ASSERT_EQ(m.SetMas(big.data(), 50), 0);
    EXPECT_EQ(m.GetCapacity(), 50u);
    EXPECT_EQ(memcmp(m.GetData(), big.data(), 50), 0);
    EXPECT_EQ(m.GetOffset(), 0u);
}

TEST(BlockReader, SubBlocks)
{
    // Two sub-blocks: [len 8][int 7] and [len 12][int 1][int 2].
    unsigned char data[20];
    // A length counts its own four-byte field, so 8 means one int follows and 12 means two. The
    // copy relies on unsigned long being four bytes, as on Windows.
    const unsigned long words[5] = {8, 7, 12, 1, 2};
    memcpy(data, words, sizeof(data));
    MakeMasCmd m;
    ASSERT_EQ(m.SetMas(data, sizeof(data)), 0);
    unsigned long v = 0;
    EXPECT_EQ(m.GetEndBlock(), 2) << "none open";
    ASSERT_EQ(m.GetBeginBlock(), 0);
    EXPECT_EQ(m.GetBeginBlock(), 2) << "sub-blocks do not nest";
    EXPECT_TRUE(m.IsBlockOpen());
    EXPECT_EQ(m.GetInt(&v), 0);
    EXPECT_EQ(v, 7u);
    // The payload still has 12 bytes here, so the sub-block's limit gives 3 rather than 2.
    EXPECT_EQ(m.GetInt(&v), 3) << "past the sub-block";
    EXPECT_EQ(m.GetOffset(), 8u);
    EXPECT_EQ(m.GetEndBlock(), 0);

    ASSERT_EQ(m.GetBeginBlock(), 0);
    unsigned char b = 0;
    EXPECT_EQ(m.GetByte(&b), 0);  // read in part only
    EXPECT_EQ(m.GetEndBlock(), 0);
    EXPECT_EQ(m.GetOffset(), 20u) << "the end of a sub-block skips what was not read";
    EXPECT_EQ(m.GetBeginBlock(), 2) << "past the end of the payload";
    EXPECT_FALSE(m.IsBlockOpen());
}

TEST(BlockReader, MalformedSubBlockLengths)
{
    const struct {
        const char* name;
        unsigned long length;
        int begin;
        unsigned long offsetAfterEnd;
    } cases[] = {
        {"shorter than its own field", 3, 2, 0},
        {"zero", 0, 2, 0},
        {"longer than the payload", 1000, 0, 12},
        {"exactly the payload", 12, 0, 12},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned long data[3] = {c.length, 5, 6};
        MakeMasCmd m;
        ASSERT_EQ(m.SetMas(data, sizeof(data)), 0);
        EXPECT_EQ(m.GetBeginBlock(), c.begin);
        if (c.begin == 0) {
            unsigned long v;
            EXPECT_EQ(m.GetInt(&v), 0);
            EXPECT_EQ(m.GetInt(&v), 0);
            // Sub-block and payload both end at 12, and the payload's code wins. A length of 1000
            // opens too, but its end is held to the payload.
            EXPECT_EQ(m.GetInt(&v), 2);
            EXPECT_EQ(m.GetEndBlock(), 0);
        }
        EXPECT_EQ(m.GetOffset(), c.offsetAfterEnd);
        EXPECT_FALSE(m.IsBlockOpen());
    }
}

TEST(BlockReader, Strings)
{
    std::string payload = std::string(30, 's') + '\0' + "next" + '\0' + "open";
    MakeMasCmd m;
    ASSERT_EQ(m.SetMas(payload.data(), (unsigned long)payload.size()), 0);
    char buf[25];
    memset(buf, 'Z', sizeof(buf));
    EXPECT_EQ(m.GetStr(buf, sizeof(buf)), 0);
    // Text is cut to 24 characters plus the NUL, yet the cursor passes all 30 and their
    // terminator, to 31.
    EXPECT_EQ(std::string(buf), std::string(24, 's'));
    EXPECT_EQ(m.GetOffset(), 31u);
    EXPECT_EQ(m.GetStr(buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "next");
    memset(buf, 'Z', sizeof(buf));
    EXPECT_EQ(m.GetStr(buf, sizeof(buf)), 2) << "no NUL before the end";
    EXPECT_EQ(buf[24], 0);
    EXPECT_EQ(std::string(buf, 4), "open");
    EXPECT_EQ(m.GetOffset(), 36u) << "a refused text leaves the cursor at its start";
    EXPECT_EQ(m.GetStr(0, 5), 1);
    EXPECT_EQ(m.GetStr(buf, 0), 1);

    // A text that runs past its sub-block.
    unsigned char sub[12] = {6, 0, 0, 0, 'a', 'b', 'c', 0, 'x', 'y', 0, 0};
    ASSERT_EQ(m.SetMas(sub, sizeof(sub)), 0);
    ASSERT_EQ(m.GetBeginBlock(), 0);
    // Length 6 leaves two bytes after the field, so the terminator at offset 7 lies outside and
    // only "ab" is copied.
    EXPECT_EQ(m.GetStr(buf, sizeof(buf)), 3);
    EXPECT_EQ(std::string(buf), "ab");
}
