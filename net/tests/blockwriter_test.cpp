// The writing half of the block class: the exact bytes of every add and of 16- and 32-bit
// length-prefixed blocks, growth, wrong block order, and round trips through the reader.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "MakeMasCmd.h"

namespace {

// Checks MakeMasCmd in both directions. The writing tests call Init, add fields and compare the
// stored bytes as hex text; the reading tests load bytes with SetMas or AttachMas and follow the
// cursor through sub-blocks. Bytes copies by length rather than up to a NUL, so zero bytes count,
// and Hex makes them printable. Return codes are part of what is checked: 0 is success, 1 means
// there is no request buffer to write to, 2 a call out of order or data that does not fit, and 3 a
// read past the open sub-block.
std::string Bytes(const MakeMasCmd& m) { return std::string((const char*)m.GetData(), m.GetLength()); }

std::string Hex(const std::string& b)
{
    std::string out;
    char two[4];
    // Taken as unsigned, because a negative char would be widened with its sign and FF would print
    // as FFFFFFFF.
    for (unsigned char c : b) {
        snprintf(two, sizeof(two), "%02X ", c);
        out += two;
    }
    if (!out.empty())
        out.pop_back();
    return out;
}

}  // namespace

TEST(BlockWriter, EveryAddWritesItsBytes)
{
    // Weekday 6 and 999 milliseconds are set so that they would show up if they were written. The
    // expected 12 bytes are year, month, day, hour, minute and second as 16-bit words, low byte
    // first: 2011 is 07DB and gives DB 07.
    SYSTEMTIME t = {};
    t.wYear = 2011;
    t.wMonth = 3;
    t.wDayOfWeek = 6;
    t.wDay = 5;
    t.wHour = 14;
    t.wMinute = 7;
    t.wSecond = 9;
    t.wMilliseconds = 999;
    // Lambdas without captures convert to plain function pointers, so each row carries its own
    // call. Floats are stored as their IEEE bits, low byte first: 1.5 is 3FC00000 and gives 00 00
    // C0 3F. Text numbers skip the leading blank and stop at the x; a signed integer text gives 0,
    // while the float text keeps its minus.
    const struct {
        const char* name;
        int (*add)(MakeMasCmd&, const SYSTEMTIME&);
        const char* hex;
    } cases[] = {
        {"byte keeps the low byte", [](MakeMasCmd& m, const SYSTEMTIME&) { return m.AddByte(0x1FF); }, "FF"},
        {"short keeps the low 16 bits", [](MakeMasCmd& m, const SYSTEMTIME&) { return m.AddShort(0x12345); },
         "45 23"},
        {"int", [](MakeMasCmd& m, const SYSTEMTIME&) { return m.AddInt(0xDEADBEEF); }, "EF BE AD DE"},
        {"float", [](MakeMasCmd& m, const SYSTEMTIME&) { return m.AddFloat(1.5f); }, "00 00 C0 3F"},
        {"float from text", [](MakeMasCmd& m, const SYSTEMTIME&) { return m.AddFloatStr(" -2.5e0x"); },
         "00 00 20 C0"},
        {"float from no text", [](MakeMasCmd& m, const SYSTEMTIME&) { return m.AddFloatStr(0); }, "00 00 00 00"},
        {"int from text", [](MakeMasCmd& m, const SYSTEMTIME&) { return m.AddIntStr(" 42x"); }, "2A 00 00 00"},
        {"int from a signed text", [](MakeMasCmd& m, const SYSTEMTIME&) { return m.AddIntStr("-7"); },
         "00 00 00 00"},
        {"int from no text", [](MakeMasCmd& m, const SYSTEMTIME&) { return m.AddIntStr(0); }, "00 00 00 00"},
        {"text and its NUL", [](MakeMasCmd& m, const SYSTEMTIME&) { return m.AddStr("abc"); }, "61 62 63 00"},
        {"no text is one NUL", [](MakeMasCmd& m, const SYSTEMTIME&) { return m.AddStr(0); }, "00"},
        {"time without weekday and milliseconds",
         [](MakeMasCmd& m, const SYSTEMTIME& st) { return m.AddTime(st); }, "DB 07 03 00 05 00 0E 00 07 00 09 00"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeMasCmd m;
        ASSERT_EQ(m.Init(), 0);
        EXPECT_EQ(m.GetCapacity(), 128u);
        EXPECT_EQ(c.add(m, t), 0);
        EXPECT_EQ(Hex(Bytes(m)), c.hex);
    }
}

TEST(BlockWriter, LengthPrefixedBlocksOfBothWidths)
{
    MakeMasCmd m;
    EXPECT_EQ(m.AddByte(1), 1) << "no buffer before Init";
    ASSERT_EQ(m.Init(), 0);
    EXPECT_EQ(m.EndBlock(), 2) << "no block open";
    EXPECT_EQ(m.EndBlock32(), 2);
    ASSERT_EQ(m.BeginBlock(), 0);
    EXPECT_EQ(m.BeginBlock(), 2) << "blocks do not nest";
    EXPECT_EQ(m.BeginBlock32(), 2);
    m.AddStr("abc");
    m.AddInt(7);
    EXPECT_EQ(m.EndBlock32(), 2) << "a 16-bit block is closed by its own end";
    ASSERT_EQ(m.EndBlock(), 0);
    // 0A is 10: 2 bytes for the length itself, 4 for the text with its NUL and 4 for the int. The
    // refused calls above left no bytes.
    EXPECT_EQ(Hex(Bytes(m)), "0A 00 61 62 63 00 07 00 00 00");

    ASSERT_EQ(m.Init(), 0);
    m.AddByte(1);
    ASSERT_EQ(m.BeginBlock32(), 0);
    m.AddShort(0x0102);
    ASSERT_EQ(m.EndBlock32(), 0);
    ASSERT_EQ(m.BeginBlock(), 0);
    ASSERT_EQ(m.EndBlock(), 0);
    // The 32-bit block holds 4 + 2 = 6 bytes, counted without the byte written before it; the
    // empty 16-bit block holds just its 2.
    EXPECT_EQ(Hex(Bytes(m)), "01 06 00 00 00 02 01 02 00") << "an empty block stores its own length";

    // A 16-bit length cannot tell more than 65,535 bytes: refused, the block stays open.
    ASSERT_EQ(m.Init(), 0);
    ASSERT_EQ(m.BeginBlock(), 0);
    std::string big(70000, 'x');
    ASSERT_EQ(m.AddMas(big.data(), (unsigned long)big.size()), 0);
    EXPECT_EQ(m.EndBlock(), 2);
    EXPECT_TRUE(m.IsWriteBlockOpen());
}

TEST(BlockWriter, GrowingKeepsEveryByte)
{
    MakeMasCmd m;
    ASSERT_EQ(m.Init(), 0);
    std::string want;
    for (unsigned i = 0; i < 1000; ++i) {
        ASSERT_EQ(m.AddByte(i), 0);
        want += (char)i;
    }
    EXPECT_EQ(Bytes(m), want);
    EXPECT_GE(m.GetCapacity(), 1000u);
    // Init starts over with a fresh zeroed request.
    ASSERT_EQ(m.Init(), 0);
    EXPECT_EQ(m.GetLength(), 0u);
    EXPECT_EQ(m.GetCapacity(), 128u);
    // The length is 0, yet 128 bytes may be looked at, since that is the capacity; the bytes of
    // the loop above must be gone from them.
    EXPECT_EQ(std::string((const char*)m.GetData(), 128), std::string(128, '\0'));
}

TEST(BlockWriter, RoundTripsThroughTheReader)
{
    // A request as a dictionary writes it: a 32-bit block of a period, then records in 16-bit
    // blocks, each with every kind of field.
    SYSTEMTIME from = {2026, 12, 4, 17, 8, 0, 0, 0}, to = {2026, 12, 4, 17, 20, 30, 15, 0};
    MakeMasCmd w;
    ASSERT_EQ(w.Init(), 0);
    w.AddByte(1);
    w.BeginBlock32();
    w.AddTime(from);
    w.AddTime(to);
    w.EndBlock32();
    for (int i = 0; i < 3; ++i) {
        w.BeginBlock();
        w.AddStr(i == 1 ? "" : "Бензовоз");
        w.AddInt((unsigned long)(-5 - i));
        w.AddShort(60 + i);
        w.AddFloat(0.25f * i);
        w.EndBlock();
    }

    MakeMasCmd r;
    ASSERT_EQ(r.SetMas(w.GetData(), w.GetLength()), 0);
    unsigned char kind = 0;
    ASSERT_EQ(r.GetByte(&kind), 0);
    EXPECT_EQ(kind, 1);
    ASSERT_EQ(r.GetBeginBlock(), 0);
    // Six words for each time: t[0] is the year of the first, t[9] the hour of the second (6 + 3)
    // and t[11] its seconds.
    unsigned short t[12];
    ASSERT_EQ(r.GetMas(t, sizeof(t)), 0);
    EXPECT_EQ(t[0], 2026);
    EXPECT_EQ(t[9], 20);
    EXPECT_EQ(t[11], 15);
    unsigned char extra;
    EXPECT_EQ(r.GetByte(&extra), 3) << "nothing more in the period's block";
    ASSERT_EQ(r.GetEndBlock(), 0);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(r.GetBeginBlock16(), 0);
        // The refusal must leave the cursor alone, or the fields read below would be shifted.
        EXPECT_EQ(r.GetBeginBlock16(), 2) << "sub-blocks do not nest";
        char name[9];
        int value = 0;
        unsigned short speed = 0;
        float f = -1;
        ASSERT_EQ(r.GetStr(name, sizeof(name)), 0);
        EXPECT_STREQ(name, i == 1 ? "" : "Бензовоз");
        ASSERT_EQ(r.GetInt(&value), 0);
        EXPECT_EQ(value, -5 - i);
        ASSERT_EQ(r.GetShort(&speed), 0);
        EXPECT_EQ(speed, 60 + i);
        ASSERT_EQ(r.GetFloat(&f), 0);
        EXPECT_FLOAT_EQ(f, 0.25f * i);
        // After the last record both ends coincide, and the end of the data wins: 2 rather than 3.
        EXPECT_EQ(r.GetByte(&extra), i < 2 ? 3 : 2) << "past the record, or past the whole block";
        ASSERT_EQ(r.GetEndBlock(), 0);
    }
    EXPECT_EQ(r.Remaining(), 0u);
}

TEST(BlockReader, SixteenBitSubBlocks)
{
    // [06 00][int 7]: a further byte is past the sub-block; the end puts the cursor 6 bytes on.
    const unsigned char data[] = {6, 0, 7, 0, 0, 0, 9, 1, 0, 5};
    MakeMasCmd m;
    ASSERT_EQ(m.AttachMas(data, sizeof(data)), 0);
    ASSERT_EQ(m.GetBeginBlock16(), 0);
    int v = 0;
    EXPECT_EQ(m.GetInt(&v), 0);
    EXPECT_EQ(v, 7);
    unsigned char b;
    EXPECT_EQ(m.GetByte(&b), 3);
    EXPECT_EQ(m.GetBeginBlock(), 2) << "one sub-block at a time, whatever its width";
    ASSERT_EQ(m.GetEndBlock(), 0);
    EXPECT_EQ(m.GetOffset(), 6u);
    // A length below its own field is refused; a length past the block reads to the end only.
    ASSERT_EQ(m.GetByte(&b), 0);
    // The next two bytes are 1, 0: a length of 1 cannot even cover its own 2 bytes. The cursor
    // stays at 7.
    EXPECT_EQ(m.GetBeginBlock16(), 2);
    EXPECT_EQ(m.GetOffset(), 7u);
    const unsigned char longer[] = {200, 0, 1, 2};
    ASSERT_EQ(m.AttachMas(longer, sizeof(longer)), 0);
    ASSERT_EQ(m.GetBeginBlock16(), 0);
    EXPECT_FALSE(m.IsBlockWhole());
    unsigned short s;
    EXPECT_EQ(m.GetShort(&s), 0);
    EXPECT_EQ(m.GetByte(&b), 2) << "the block ends before the sub-block";
    ASSERT_EQ(m.GetEndBlock(), 0);
    EXPECT_EQ(m.GetOffset(), 4u);
    // One byte left: no room for a 16-bit length.
    const unsigned char one[] = {1};
    ASSERT_EQ(m.AttachMas(one, 1), 0);
    EXPECT_EQ(m.GetBeginBlock16(), 2);
    EXPECT_FALSE(m.IsBlockOpen());
}

TEST(BlockReader, AttachedBytesAreReadInPlaceAndNeverWritten)
{
    const char data[] = "Борт\0\x0c\0\0\0";
    MakeMasCmd m;
    // Nine bytes are four letters, their NUL and a 4-byte number, which needs literals with one
    // byte per letter.
    ASSERT_EQ(m.AttachMas(data, 9), 0);
    EXPECT_EQ(m.GetData(), (const unsigned char*)data);
    char name[8];
    ASSERT_EQ(m.GetStr(name, sizeof(name)), 0);
    EXPECT_STREQ(name, "Борт");
    // Four bytes are left, so a skip of 5 is refused without moving; otherwise the skip of 4 would
    // fail.
    EXPECT_EQ(m.Skip(5), 2);
    EXPECT_EQ(m.Skip(4), 0);
    EXPECT_EQ(m.AddByte(1), 1) << "borrowed bytes are not a request";
    // A copy taken afterwards owns its bytes again.
    ASSERT_EQ(m.SetMas(data, 9), 0);
    EXPECT_NE(m.GetData(), (const unsigned char*)data);
}
