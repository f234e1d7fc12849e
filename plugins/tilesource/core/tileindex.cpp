/*
 * Converts between the index file's bytes and a list of records. Parsing proves the record count
 * against the file length before it reserves memory, then rebuilds each image's offset as a
 * running sum of sizes. Writing leaves the offsets out, so the order of the records is what
 * locates the images.
 */
#include "tileindex.h"

#include <string.h>

namespace {

// Assembled byte by byte because records start at offset 7, so their fields are unaligned, and to
// be independent of the machine's byte order.
uint32_t Get32(const unsigned char* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

void Put32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (unsigned char)(v >> (8 * i));
}

}  // namespace

int TileIndexParse(const unsigned char* index, size_t length, uint64_t imageLength,
                   std::vector<TileIndexRecord>* out)
{
    out->clear();
    if (length == 0)
        return TILEINDEX_EMPTY;
    if (length < 3 || memcmp(index, TILEINDEX_MAGIC, 3) != 0)
        return TILEINDEX_BADMAGIC;
    if (length < TILEINDEX_HEAD)
        return TILEINDEX_BADCOUNT;
    // Held in 64 bits so that count * 16 cannot wrap; two records need exactly 7 + 32 = 39 bytes.
    uint64_t count = Get32(index + 3);
    if ((uint64_t)(length - TILEINDEX_HEAD) != count * TILEINDEX_RECORD)
        return TILEINDEX_BADCOUNT;
    out->reserve((size_t)count);
    uint64_t sum = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const unsigned char* p = index + TILEINDEX_HEAD + i * TILEINDEX_RECORD;
        TileIndexRecord r;
        r.scale = (int32_t)Get32(p);
        r.column = (int32_t)Get32(p + 4);
        r.row = (int32_t)Get32(p + 8);
        r.size = Get32(p + 12);
        // Taken before this record's size is added: sizes 10, 20, 30 give offsets 0, 10, 30.
        r.offset = (uint32_t)sum;
        sum += r.size;
        // The second limit keeps the next offset within its 32-bit field.
        if (sum > imageLength || sum > 0xFFFFFFFFull) {
            out->clear();
            return TILEINDEX_BADSIZES;
        }
        out->push_back(r);
    }
    return TILEINDEX_OK;
}

void TileIndexPutRecord(unsigned char* at, int32_t scale, int32_t column, int32_t row, uint32_t size)
{
    Put32(at, (uint32_t)scale);
    Put32(at + 4, (uint32_t)column);
    Put32(at + 8, (uint32_t)row);
    Put32(at + 12, size);
}

std::vector<unsigned char> TileIndexWrite(const std::vector<TileIndexRecord>& records)
{
    std::vector<unsigned char> b(TILEINDEX_HEAD + records.size() * TILEINDEX_RECORD);
    memcpy(b.data(), TILEINDEX_MAGIC, 3);
    Put32(b.data() + 3, (uint32_t)records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        const TileIndexRecord& r = records[i];
        TileIndexPutRecord(b.data() + TILEINDEX_HEAD + i * TILEINDEX_RECORD, r.scale, r.column, r.row, r.size);
    }
    return b;
}
