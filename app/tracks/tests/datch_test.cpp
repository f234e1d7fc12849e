#include "datch.h"

#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

typedef std::vector<BYTE> Bytes;

void Put16(Bytes& b, size_t at, DWORD v)
{
    b[at] = (BYTE)v;
    b[at + 1] = (BYTE)(v >> 8);
}

// A block as the server sends it: two bytes, the length of what follows the 6-byte head, one
// byte, items.
Bytes Block(const std::vector<Bytes>& items)
{
    Bytes b(7, 0);
    b[0] = 0xAB;
    b[6] = 0xCD;
    for (const Bytes& it : items) {
        size_t at = b.size();
        b.resize(at + 2);
        Put16(b, at, (DWORD)it.size());
        b.insert(b.end(), it.begin(), it.end());
    }
    DWORD B = (DWORD)b.size() - 6;
    memcpy(&b[2], &B, 4);
    return b;
}

EventSensor Sample(const char* name, const char* text, int i)
{
    EventSensor e;
    memset(&e, 0, sizeof(e));
    strcpy(e.name, name);
    strcpy(e.text, text);
    e.word1 = 0x11223344u + i;
    e.kind = (BYTE)(3 + i);
    e.half1 = (WORD)(0xBEEF + i);
    e.word2 = 0xA1A2A3A4u;
    e.byte1 = 1;
    e.byte2 = 2;
    e.scaled = 123 + i;
    e.byte3 = 3;
    e.byte4 = 4;
    e.word3 = 0x0C0C0C0Cu;
    e.word4 = 0xD0D0D0D0u;
    e.byte5 = 5;
    e.word5 = 0x55555555u;
    e.word6 = 0x66666666u + i;
    return e;
}

Bytes Pack(const std::vector<EventSensor>& records)
{
    Bytes item;
    for (const EventSensor& e : records) {
        BYTE buf[EVENTSENSOR_PACKED_MAX + 8];
        memset(buf, 0xEE, sizeof(buf));
        int n = PackEventSensor(buf, e);
        EXPECT_LE(n, EVENTSENSOR_PACKED_MAX);
        EXPECT_EQ(buf[n], 0xEE);
        item.insert(item.end(), buf, buf + n);
    }
    return item;
}

}  // namespace

TEST(Datch, ValueKinds)
{
    struct Row {
        DWORD a, b;
        BYTE kind;
        int value;
    } rows[] = {
        {0x00800000, 0, 5, 1},          // bit 23
        {0x00800000, 0, 4, 0},
        {0, 0x000003FF, 10, 1023},
        {0, 0x000FFC00, 11, 1023},
        {0, 0x000FFC00, 10, 0},
        {0xFFFFFFFF, 0xFFFFFFFF, 13, 0},
        {0x00000012, 0, 0, 0x12},
        {0x00050012, 0, 0, 0x17},        // bits 16-19 folded into the low byte
        {0x0003AB00, 0, 1, (0xAB << 2) | 3},
        {0x000C0000, 0x0AB00000, 12, (0xAB << 2) | 3},
        {0x00100000, 0, 2, 1},           // the first digital input
        {0x08000000, 0, 9, 1},           // the last
        {0x08000000, 0, 200, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.a << " " << r.b << " kind " << std::dec << (int)r.kind);
        EXPECT_EQ(GetDatchValue(r.a, r.b, r.kind), r.value);
    }
    EXPECT_EQ(GetBit(0x80000000u, 31), 1);
    EXPECT_EQ(GetBit(0x80000000u, 30), 0);
    EXPECT_EQ(GetBit(0xFFFFFFFFu, 32), 0);
    EXPECT_EQ(GetBit(0xFFFFFFFFu, -1), 0);
}

TEST(Datch, NamesColoursAndInputs)
{
    EXPECT_STREQ(GetDatchName(0), "Неопределён");
    EXPECT_STREQ(GetDatchName(3), "Топливо");
    EXPECT_STREQ(GetDatchName(5), "Информационный");
    EXPECT_STREQ(GetDatchName(6), "Неопределён");
    EXPECT_STREQ(GetDatchName(200), "Неопределён");

    char out[24] = "junk";
    EXPECT_TRUE(GetInputName(out, 0));
    EXPECT_STREQ(out, "Зажигание");
    EXPECT_TRUE(GetInputName(out, 11));
    EXPECT_STREQ(out, "АД 3");
    EXPECT_FALSE(GetInputName(out, 12));
    EXPECT_STREQ(out, "");

    EXPECT_EQ(GetDatchColor(0), 0x000096u);
    EXPECT_EQ(GetDatchColor(12), 0x00FF00u);
    EXPECT_EQ(GetDatchColor(13), 0u);

    const BYTE kinds[] = {2, 3, 4, 5, 6, 7, 8, 9, 1, 10, 11, 12, 2, 2};
    for (int input = 0; input < 14; ++input)
        EXPECT_EQ(GetDatchKind((BYTE)input), kinds[input]) << input;
    EXPECT_EQ(GetDatchKind(255), 2);
}

TEST(EventSensor, CompactForm)
{
    EventSensor e = Sample("A", "", 0);
    BYTE buf[EVENTSENSOR_PACKED_MAX];
    ASSERT_EQ(PackEventSensor(buf, e), 40);
    EXPECT_EQ(buf[0], 'A');
    EXPECT_EQ(buf[1], 0);
    EXPECT_EQ(buf[2], 0x44);  // word1, least significant byte first
    EXPECT_EQ(buf[5], 0x11);
    EXPECT_EQ(buf[6], 3 | 0x80);
    EXPECT_EQ(buf[7], 32);    // the bytes after the length byte
    EXPECT_EQ(buf[8], 0xA4);
    EXPECT_EQ(buf[12], 1);
    EXPECT_EQ(buf[13], 2);
    EXPECT_EQ(buf[14], 123);
    EXPECT_EQ(buf[18], 0xEF);  // half1
    EXPECT_EQ(buf[19], 0xBE);
    EXPECT_EQ(buf[30], 5);
    EXPECT_EQ(buf[39], 0);

    EventSensor t = Sample("Датчик двери", "открыта", 0);
    EXPECT_EQ(PackEventSensor(buf, t), (int)(strlen(t.name) + 1 + 38 + strlen(t.text)));
    // unterminated fields are cut at their size
    EventSensor full = Sample("", "", 0);
    memset(full.name, 'n', sizeof(full.name));
    memset(full.text, 't', sizeof(full.text));
    EXPECT_EQ(PackEventSensor(buf, full), EVENTSENSOR_PACKED_MAX);
}

TEST(EventSensor, PackAndUnpackRoundTrip)
{
    std::vector<EventSensor> recs = {Sample("Зажигание", "вкл", 0), Sample("Двери", "", 1),
                                     Sample("Топливо бак 1", "слив 23 символа ровно.", 2)};
    recs[2].scaled = (int)0x80000007;  // bit 31: taken as it is
    Bytes other = {1, 2, 3};
    Bytes block = Block({other, Pack(recs), other});
    EventSensor out[EVENTSENSOR_MAS_MAX];
    ASSERT_EQ(UnpackEventSensorMas(out, block.data(), 1), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const EventSensor& a = recs[i];
        const EventSensor& b = out[i];
        EXPECT_STREQ(b.name, a.name);
        EXPECT_STREQ(b.text, a.text);
        EXPECT_EQ(b.word1, a.word1);
        EXPECT_EQ(b.kind, a.kind | 0x80);
        EXPECT_EQ(b.extLength, 32 + strlen(a.text));
        EXPECT_EQ(b.half1, a.half1);
        EXPECT_EQ(b.word2, a.word2);
        EXPECT_EQ(b.byte1, a.byte1);
        EXPECT_EQ(b.byte2, a.byte2);
        EXPECT_EQ(b.byte3, a.byte3);
        EXPECT_EQ(b.byte4, a.byte4);
        EXPECT_EQ(b.word3, a.word3);
        EXPECT_EQ(b.word4, a.word4);
        EXPECT_EQ(b.byte5, a.byte5);
        EXPECT_EQ(b.word5, a.word5);
        EXPECT_EQ(b.word6, a.word6);
    }
    EXPECT_EQ(out[0].scaled, 12300);  // a value of 0 or more comes back times 100
    EXPECT_EQ(out[1].scaled, 12400);
    EXPECT_EQ(out[2].scaled, 7);
    EXPECT_EQ(UnpackEventSensorMas(out, block.data(), 3), 0);  // no such item
}

TEST(EventSensor, WrittenBlockIsTheReadersBlock)
{
    std::vector<EventSensor> recs = {Sample("Зажигание", "вкл", 0), Sample("Двери", "", 1),
                                     Sample("Топливо бак 1", "слив", 2)};
    const int counts[3] = {1, 0, 2};
    BYTE block[600];
    DWORD used = WriteEventSensorBlock(block, sizeof block, recs.data(), counts, 3);
    // The same bytes as the items put together by hand, behind the writers' head bytes.
    Bytes expected = Block({Pack({recs[0]}), Bytes(), Pack({recs[1], recs[2]})});
    expected[0] = 0xFF;
    expected[6] = 0;
    ASSERT_EQ(used, expected.size());
    EXPECT_EQ(Bytes(block, block + used), expected);
    EventSensor out[EVENTSENSOR_MAS_MAX];
    ASSERT_EQ(UnpackEventSensorMas(out, block, 2, used), 2);
    EXPECT_STREQ(out[1].name, "Топливо бак 1");
    // A block that does not fit its room is not written.
    EXPECT_EQ(WriteEventSensorBlock(block, (DWORD)expected.size() - 1, recs.data(), counts, 3), 0u);
}

TEST(EventSensor, UnpackingDetails)
{
    // kind without bit 7: name, word1 and kind only
    Bytes item = {'X', 0, 0x78, 0x56, 0x34, 0x12, 0x05, 'Y', 0, 1, 0, 0, 0, 0x06};
    Bytes block = Block({item});
    EventSensor out[EVENTSENSOR_MAS_MAX];
    ASSERT_EQ(UnpackEventSensorMas(out, block.data(), 0), 2);
    EXPECT_STREQ(out[0].name, "X");
    EXPECT_EQ(out[0].word1, 0x12345678u);
    EXPECT_EQ(out[0].kind, 5);
    EXPECT_EQ(out[0].word2, 0u);
    EXPECT_EQ(out[0].extLength, 0);
    EXPECT_STREQ(out[1].name, "Y");
    EXPECT_EQ(out[1].kind, 6);

    // a short variable part: only the fields that start inside it
    Bytes shortRec = {'S', 0, 1, 0, 0, 0, 0x83, 8, 0xA4, 0xA3, 0xA2, 0xA1, 9, 8, 0x02, 0x00};
    block = Block({shortRec});
    ASSERT_EQ(UnpackEventSensorMas(out, block.data(), 0), 1);
    EXPECT_EQ(out[0].word2, 0xA1A2A3A4u);
    EXPECT_EQ(out[0].byte1, 9);
    EXPECT_EQ(out[0].byte2, 8);
    EXPECT_EQ(out[0].scaled, 200);  // its two bytes that belong to the record
    EXPECT_EQ(out[0].half1, 0);
    EXPECT_EQ(out[0].word6, 0u);

    // an empty name ends the records
    std::vector<EventSensor> two = {Sample("a", "b", 0), Sample("c", "d", 1)};
    Bytes packed = Pack(two);
    packed.push_back(0);
    packed.insert(packed.end(), 40, 0x77);
    block = Block({packed});
    EXPECT_EQ(UnpackEventSensorMas(out, block.data(), 0), 2);

    // never more than ten
    std::vector<EventSensor> many;
    for (int i = 0; i < 12; ++i)
        many.push_back(Sample("r", "", i));
    block = Block({Pack(many)});
    EXPECT_EQ(UnpackEventSensorMas(out, block.data(), 0), 10);
    EXPECT_EQ(out[9].word1, many[9].word1);

    // an item of length 0
    block = Block({Bytes()});
    EXPECT_EQ(UnpackEventSensorMas(out, block.data(), 0), 0);
}

// Every truncation of a valid block, told either by its own length or by the buffer's size,
// is refused or read only as far as it is whole: nothing is read beyond.
TEST(EventSensor, TruncatedBlocksAreRefused)
{
    std::vector<EventSensor> recs = {Sample("Зажигание", "вкл", 0), Sample("Двери", "откр", 1)};
    Bytes good = Block({Pack(recs)});
    EventSensor out[EVENTSENSOR_MAS_MAX];
    ASSERT_EQ(UnpackEventSensorMas(out, good.data(), 0, (DWORD)good.size()), 2);
    for (size_t size = 0; size < good.size(); ++size) {
        SCOPED_TRACE(size);
        // the buffer ends early (exactly sized copies, so a read past them is a read past
        // what the caller has)
        Bytes cut(good.begin(), good.begin() + size);
        memset(out, 0x5A, sizeof(out));
        EXPECT_EQ(UnpackEventSensorMas(out, cut.data(), 0, (DWORD)cut.size()), 0);
        EXPECT_EQ(out[0].name[0], 0x5A);  // refused before anything is written
        // the block's own length claims less than its item
        if (size >= 6) {
            Bytes lie = good;
            DWORD B = (DWORD)size - 6;
            memcpy(&lie[2], &B, 4);
            EXPECT_EQ(UnpackEventSensorMas(out, lie.data(), 0), 0);
            BYTE item[64];
            EXPECT_EQ(GetMasItem(item, sizeof(item), lie.data(), 0), 0);
        }
    }
    // an item whose records run past its length
    Bytes item = Pack(recs);
    Bytes shorter(item.begin(), item.end() - 5);
    Bytes block = Block({shorter});
    EXPECT_EQ(UnpackEventSensorMas(out, block.data(), 0), 0);
    EXPECT_EQ(out[0].name[0], 0);  // what was made is cleared again
    // a length byte pointing past the item
    Bytes rec = {'Z', 0, 1, 0, 0, 0, 0x81, 200, 1, 2, 3, 4};
    block = Block({rec});
    EXPECT_EQ(UnpackEventSensorMas(out, block.data(), 0), 0);
    // a name without its zero byte
    Bytes noZero = {'A', 'B', 'C'};
    block = Block({noZero});
    EXPECT_EQ(UnpackEventSensorMas(out, block.data(), 0), 0);
}

TEST(MasItem, CopiesOneItem)
{
    Bytes a = {1, 2, 3}, b = {4, 5, 6, 7, 8, 9}, c = {};
    Bytes block = Block({a, b, c});
    BYTE out[16];
    ASSERT_EQ(GetMasItem(out, sizeof(out), block.data(), 1), 8);
    EXPECT_EQ(out[0] | (out[1] << 8), 6);
    EXPECT_EQ(memcmp(out + 2, b.data(), 6), 0);
    ASSERT_EQ(GetMasItem(out, sizeof(out), block.data(), 0), 5);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[5], 0);  // the rest of out is clear
    // The search ends once the next item's offset, less 2, reaches the block's length: an empty
    // last item is not found (it reads as no item, which is what an empty one means).
    EXPECT_EQ(GetMasItem(out, sizeof(out), block.data(), 2), 0);
    memset(out, 0x33, sizeof(out));
    EXPECT_EQ(GetMasItem(out, sizeof(out), block.data(), 3), 0);
    for (BYTE v : out)
        EXPECT_EQ(v, 0);

    // at most outSize - 4 bytes are copied; the length tells how many
    BYTE small[8];
    memset(small, 0x44, sizeof(small));
    ASSERT_EQ(GetMasItem(small, sizeof(small), block.data(), 1), 8);
    EXPECT_EQ(small[0], 4);
    EXPECT_EQ(memcmp(small + 2, b.data(), 4), 0);
    EXPECT_EQ(small[6], 0);

    Bytes tiny = Block({});
    EXPECT_EQ(GetMasItem(out, sizeof(out), tiny.data(), 0), 0);  // B of 1: nothing
    EXPECT_EQ(GetMasItem(out, sizeof(out), block.data(), 0, 9), 0);  // the buffer is shorter
    EXPECT_EQ(GetMasItem(out, sizeof(out), block.data(), 0, 12), 5);
}
