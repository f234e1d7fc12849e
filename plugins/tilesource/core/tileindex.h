// The tile cache's index file "cachet<p><v>.xtm": "xtm", a 32-bit record count, then 16-byte
// records (int32 scale, column, row, image size), little-endian, in the order their images were
// appended to the image file "cachei<p><v>.xim" (no offsets stored: an image begins where the
// sizes of the records before it end). Portable: no platform calls.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#define TILEINDEX_MAGIC "xtm"
#define TILEINDEX_HEAD 7u
#define TILEINDEX_RECORD 16u

struct TileIndexRecord {
    int32_t scale;
    int32_t column;
    int32_t row;
    uint32_t size;
    uint32_t offset;   // in the image file: the sum of the sizes before it
};

enum {
    TILEINDEX_OK = 0,
    TILEINDEX_EMPTY = 1,      // no bytes at all: a new cache
    TILEINDEX_BADMAGIC = 2,
    TILEINDEX_BADCOUNT = 3,   // the count does not match the index file's length
    TILEINDEX_BADSIZES = 4,   // the sizes pass the end of the image file
};

// Reads an index file's bytes against the image file's length: every count and size is checked
// against the lengths, so a damaged file reads as a failure, never as a large allocation.
int TileIndexParse(const unsigned char* index, size_t length, uint64_t imageLength,
                   std::vector<TileIndexRecord>* out);
// The bytes of an index file holding the records.
std::vector<unsigned char> TileIndexWrite(const std::vector<TileIndexRecord>& records);
void TileIndexPutRecord(unsigned char* at, int32_t scale, int32_t column, int32_t row, uint32_t size);
