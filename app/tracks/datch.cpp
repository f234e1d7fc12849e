/*
 * Splits the two status words of a track point into numbered kinds of value, gives those kinds
 * names and colours, and carries sensor-event settings to and from a compact byte form. One
 * routine packs a single record; the block writer strings such records into items with a length in
 * front, and the two readers walk a block item by item up to the one asked for. Record fields are
 * moved byte by byte, low byte first, so struct padding and alignment play no part. No state is
 * kept between calls.
 */
#include "datch.h"

#include <string.h>

namespace {

const char kDatchNames[][24] = {"Неопределён", "Цифровой",       "Аналоговый", "Топливо",
                                "Термометр",   "Информационный", ""};

// Indexed by the same input number that GetDatchKind takes: input 9 is named here and drawn as
// kind 10.
const char* const kInputNames[12] = {"Зажигание", "Двери", "Капот", "Багажник",
                                     "Шок-сенсор", "ЦД 1", "ЦД 2",  "ЦД 3",
                                     "АД 1",      "Топливо", "АД 2", "АД 3"};

// Indexed by kind. A COLORREF holds blue, green and red from the high byte down, so 0x0000FF is
// red and 0xFF0000 is blue.
const COLORREF kDatchColors[DATCH_KINDS] = {0x000096, 0xFA3232, 0x960000, 0x009696, 0x969600,
                                            0x960096, 0x0000FF, 0x960000, 0x009696, 0x969600,
                                            0xFF0000, 0xA000A0, 0x00FF00};

inline void Put16(BYTE* p, DWORD v)
{
    p[0] = (BYTE)v;
    p[1] = (BYTE)(v >> 8);
}

inline void Put32(BYTE* p, DWORD v)
{
    p[0] = (BYTE)v;
    p[1] = (BYTE)(v >> 8);
    p[2] = (BYTE)(v >> 16);
    p[3] = (BYTE)(v >> 24);
}

inline DWORD Get16(const BYTE* p)
{
    return (DWORD)p[0] | ((DWORD)p[1] << 8);
}

inline DWORD Get32(const BYTE* p)
{
    return (DWORD)p[0] | ((DWORD)p[1] << 8) | ((DWORD)p[2] << 16) | ((DWORD)p[3] << 24);
}

// A little-endian field at off of a part of len bytes: absent (0) when it starts beyond the
// part, and only its bytes inside the part when it runs over the end.
DWORD Field(const BYTE* part, DWORD len, DWORD off, DWORD size)
{
    DWORD v = 0;
    for (DWORD i = 0; i < size && off + i < len; ++i)
        v |= (DWORD)part[off + i] << (8 * i);
    return v;
}

// Tests n before reading s[n], so a field filled to its last byte without a terminator is not
// overrun.
size_t BoundedLength(const char* s, size_t max)
{
    size_t n = 0;
    while (n < max && s[n])
        ++n;
    return n;
}

// The bytes of the block that may be read, within the buffer: its length counts what follows
// the 6-byte head (the zero byte at 6 and the items), as every writer of these blocks sets it.
bool BlockExtent(const BYTE* block, DWORD blockSize, DWORD* B, unsigned long long* extent)
{
    if (!block || blockSize < 6)
        return false;
    *B = Get32(block + 2);
    // Summed in 64 bits: a length close to 0xFFFFFFFF would wrap in a DWORD and look like a tiny
    // block.
    unsigned long long e = (unsigned long long)*B + 6;
    if (e > blockSize)
        e = blockSize;
    *extent = e;
    return true;
}

}  // namespace

const char* GetDatchName(BYTE n)
{
    // An entry that starts with a zero byte ends the table, and a number at or beyond it gets name
    // 0. Walking up from 1 meets that entry before anything behind it is read.
    for (BYTE i = 1; i <= n; ++i)
        if (kDatchNames[i][0] == 0)
            return kDatchNames[0];
    return kDatchNames[n];
}

bool GetInputName(char* out, BYTE n)
{
    if (n > 11) {
        out[0] = 0;
        return false;
    }
    strcpy(out, kInputNames[n]);
    return true;
}

int GetBit(DWORD word, int n)
{
    // Shifting a 32-bit word by a negative count or by 32 and more is undefined in C++, so such
    // bit numbers answer 0.
    if (n < 0 || n > 31)
        return 0;
    return (int)((word >> n) & 1);
}

COLORREF GetDatchColor(BYTE n)
{
    return n < DATCH_KINDS ? kDatchColors[n] : 0;
}

BYTE GetDatchKind(BYTE input)
{
    // Inputs 1 to 7 become the one-bit kinds 3 to 9. Input 0 shares kind 2 with every number above
    // 11, through the default below.
    if (input >= 1 && input <= 7)
        return (BYTE)(input + 2);
    switch (input) {
    case 8: return 1;
    case 9: return 10;
    case 10: return 11;
    case 11: return 12;
    default: return 2;
    }
}

int GetDatchValue(DWORD a, DWORD b, BYTE kind)
{
    switch (kind) {
    case 0: return (int)((a | ((a >> 16) & 0xF)) & 0xFF);
    // Ten bits kept in two places: bits 8-15 are the upper eight and bits 16-17 the lower two.
    // With a = 0x00020300 that is 3 * 4 + 2 = 14.
    case 1: return (int)((((a >> 8) & 0xFF) << 2) | ((a >> 16) & 3));
    case 10: return (int)(b & 0x3FF);
    case 11: return (int)((b >> 10) & 0x3FF);
    // The only kind that needs both words: the upper eight bits come from b, the lower two from
    // bits 18-19 of a.
    case 12: return (int)((((b >> 20) & 0xFF) << 2) | ((a >> 18) & 3));
    default:
        if (kind >= 2 && kind <= 9)
            return (int)((a >> (kind + 18)) & 1);
        return 0;
    }
}

int PackEventSensor(BYTE* out, EventSensor r)
{
    size_t l1 = BoundedLength(r.name, sizeof(r.name) - 1);
    memcpy(out, r.name, l1);
    out[l1] = 0;
    BYTE* p = out + l1 + 1;
    size_t l2 = BoundedLength(r.text, sizeof(r.text) - 1);
    Put32(p, r.word1);
    p[4] = (BYTE)(r.kind | 0x80);
    // Counts the bytes after this one: 31 of fixed fields, the text and its zero. The longest text
    // gives 55, so the byte cannot overflow.
    p[5] = (BYTE)(32 + l2);
    Put32(p + 6, r.word2);
    p[10] = r.byte1;
    p[11] = r.byte2;
    Put32(p + 12, (DWORD)r.scaled);
    Put16(p + 16, r.half1);
    p[18] = r.byte3;
    p[19] = r.byte4;
    Put32(p + 20, r.word3);
    Put32(p + 24, r.word4);
    p[28] = r.byte5;
    Put32(p + 29, r.word5);
    Put32(p + 33, r.word6);
    memcpy(p + 37, r.text, l2);
    p[37 + l2] = 0;
    return (int)(l1 + 1 + 38 + l2);
}

WORD GetMasItem(BYTE* out, WORD outSize, const BYTE* block, BYTE k, DWORD blockSize)
{
    if (out && outSize)
        memset(out, 0, outSize);
    DWORD B;
    unsigned long long extent;
    if (!out || !BlockExtent(block, blockSize, &B, &extent) || B <= 5)
        return 0;
    unsigned long long off = 7;
    for (DWORD i = 0; off - 2 < B; ++i) {
        if (off + 2 > extent)
            return 0;
        DWORD n = Get16(block + off);
        if (off + 2 + n > extent)
            return 0;
        if (i == k) {
            // The length stored in out is that of the bytes copied, while the return value tells
            // the full length. An item of 100 bytes with outSize 54 stores 50 and returns 102,
            // which is how a caller notices the cut.
            DWORD room = outSize >= 4 ? outSize - 4u : 0u;
            DWORD copy = n < room ? n : room;
            if (outSize >= 2)
                Put16(out, copy);
            memcpy(out + 2, block + off + 2, copy);
            return (WORD)(n + 2);
        }
        off += 2 + n;
    }
    return 0;
}

namespace {

// One record from pos within the item; false when it runs past the item or its own length.
enum RecordResult { RECORD_OK, RECORD_END, RECORD_BAD };

// Moves *pos on only for RECORD_OK. The caller must pass *pos below n, since the search for the
// end of the name starts there.
RecordResult UnpackOne(EventSensor* r, const BYTE* item, DWORD n, DWORD* pos)
{
    memset(r, 0, sizeof(*r));
    DWORD p = *pos;
    const BYTE* zero = (const BYTE*)memchr(item + p, 0, n - p);
    if (!zero)
        return RECORD_BAD;
    DWORD len = (DWORD)(zero - (item + p));
    // An empty name marks the end of the records, so zero bytes after the last one are not read as
    // another record.
    if (len == 0)
        return RECORD_END;
    // A longer name is cut to 51 characters and stays terminated thanks to the memset; p still
    // skips its full length.
    memcpy(r->name, item + p, len < sizeof(r->name) - 1 ? len : sizeof(r->name) - 1);
    p += len + 1;
    if (p + 5 > n)
        return RECORD_BAD;
    r->word1 = Get32(item + p);
    r->kind = item[p + 4];
    p += 5;
    if (r->kind & 0x80) {
        if (p + 1 > n)
            return RECORD_BAD;
        DWORD c = item[p];
        r->extLength = (BYTE)c;
        ++p;
        if (p + c > n)
            return RECORD_BAD;
        const BYTE* v = item + p;
        // Offsets count from the byte after the length byte. A part shorter than the full layout
        // is accepted, and the fields it lacks become 0.
        r->word2 = Field(v, c, 0, 4);
        r->byte1 = (BYTE)Field(v, c, 4, 1);
        r->byte2 = (BYTE)Field(v, c, 5, 1);
        if (6 < c) {
            DWORD s = Field(v, c, 6, 4);
            // The top bit says the number is already in its final unit; without it the number is
            // multiplied by 100. So 0x80000007 gives 7, and 7 gives 700.
            r->scaled = (s & 0x80000000u) ? (int)(s & 0x7FFFFFFFu) : (int)(s * 100u);
        }
        r->half1 = (WORD)Field(v, c, 10, 2);
        r->byte3 = (BYTE)Field(v, c, 12, 1);
        r->byte4 = (BYTE)Field(v, c, 13, 1);
        r->word3 = Field(v, c, 14, 4);
        r->word4 = Field(v, c, 18, 4);
        r->byte5 = (BYTE)Field(v, c, 22, 1);
        r->word5 = Field(v, c, 23, 4);
        r->word6 = Field(v, c, 27, 4);
        for (DWORD i = 0; 31 + i < c && i < sizeof(r->text) - 1 && v[31 + i]; ++i)
            r->text[i] = (char)v[31 + i];
        // Steps by the stated length, not by what was decoded, so extra bytes at the end of the
        // part don't shift the next record.
        p += c;
    }
    *pos = p;
    return RECORD_OK;
}

}  // namespace

int UnpackEventSensorMas(EventSensor out[EVENTSENSOR_MAS_MAX], const BYTE* block, BYTE k,
                         DWORD blockSize)
{
    DWORD B;
    unsigned long long extent;
    if (!out || !BlockExtent(block, blockSize, &B, &extent))
        return 0;
    unsigned long long off = 7;
    for (DWORD i = 0;; ++i) {
        if (off - 5 >= B || off + 2 > extent)
            return 0;
        DWORD n = Get16(block + off);
        if (off + 2 + n > extent)
            return 0;
        if (i < k) {
            off += 2 + n;
            continue;
        }
        if (n == 0)
            return 0;
        const BYTE* item = block + off + 2;
        DWORD pos = 0;
        int count = 0;
        while (pos < n && count < EVENTSENSOR_MAS_MAX) {
            RecordResult r = UnpackOne(&out[count], item, n, &pos);
            if (r == RECORD_END)
                break;
            if (r == RECORD_BAD) {
                // count + 1 because the refused record may be half filled; entries after it have
                // not been touched.
                memset(out, 0, (count + 1) * sizeof(EventSensor));
                return 0;
            }
            ++count;
        }
        return count;
    }
}

DWORD WriteEventSensorBlock(BYTE* block, DWORD room, const EventSensor* events, const int* counts, int items)
{
    if (!block || room < 7)
        return 0;
    BYTE packed[EVENTSENSOR_PACKED_MAX];
    DWORD at = 7;
    // Runs on across items: with counts 2, 0, 1 the first item takes events 0 and 1, the second is
    // empty and the third takes event 2.
    int next = 0;
    for (int k = 0; k < items; ++k) {
        DWORD length = 0;
        for (int e = 0; e < counts[k]; ++e) {
            int n = PackEventSensor(packed, events[next++]);
            // Checked before copying. The second limit is that of the 16-bit item length.
            if (at + 2 + length + n > room || length + n > 0xFFFF)
                return 0;
            memcpy(block + at + 2 + length, packed, n);
            length += (DWORD)n;
        }
        if (at + 2 > room)
            return 0;
        block[at] = (BYTE)length;
        block[at + 1] = (BYTE)(length >> 8);
        at += 2 + length;
    }
    block[0] = 0xFF;
    block[1] = 0;
    // Everything after the 6-byte head. One record of 43 bytes ends at 7 + 2 + 43 = 52, so 46 is
    // stored, and a reader adding 6 gets 52 back.
    DWORD count = at - 6;
    memcpy(block + 2, &count, 4);
    block[6] = 0;
    return at;
}
