/*
 * Rewrites the fixed-slot sensor event texts as a packed block of length-prefixed texts, and
 * checks the characters and length of a device name before it goes into a command.
 */
#include "PvHelpers.h"

#include <stdio.h>
#include <string.h>

#include <vector>

unsigned long GMakeFormat0StEventSensorMas(BYTE* dst, unsigned long dstSize, const BYTE* src, unsigned long srcLen)
{
    if (!dst || dstSize == 0)
        return 0;
    memset(dst, 0, dstSize);
    if (!src || srcLen == 0)
        return 0;
    if (srcLen >= 2 && src[0] == 0xFF && src[1] == 0x00) {
        unsigned long n = srcLen < dstSize ? srcLen : dstSize;
        memcpy(dst, src, n);
        return n;
    }
    if (dstSize < 7)
        return 0;
    // Bytes a slot claims past the end of a short source read as 0.
    std::vector<BYTE> padded(src, src + srcLen);
    if (padded.size() < dstSize)
        padded.resize(dstSize, 0);
    const unsigned long have = (unsigned long)padded.size();
    unsigned long slots = srcLen / 255;
    // 3060 bytes give 3060 / 255 = 12 slots of 255; 1280 bytes give 5 slots, which are 256 bytes
    // each.
    unsigned long slotSize = slots == 12 ? 255 : 256;
    dst[0] = 0xFF;
    dst[1] = 0x00;
    dst[6] = 0;
    unsigned long at = 7;
    for (unsigned long i = 0; i < slots; ++i) {
        unsigned long from = i * slotSize;
        if (from >= have)
            break;
        unsigned long n = padded[from];
        // A slot's text stays inside its slot and inside the source.
        if (n > slotSize - 1)
            n = slotSize - 1;
        if (from + 1 + n > have)
            n = have - from - 1;
        // A text that does not fit whole ends the conversion; the ones already written stay and
        // the length covers just them.
        if (at + 2 + n > dstSize)
            break;
        dst[at] = (BYTE)n;
        dst[at + 1] = (BYTE)(n >> 8);
        memcpy(dst + at + 2, &padded[from + 1], n);
        at += 2 + n;
    }
    // L counts from offset 6, the 0 byte included: one text of 3 bytes ends at 7 + 2 + 3 = 12, so
    // L is 6.
    UINT32 L = (UINT32)(at - 6);
    memcpy(dst + 2, &L, 4);
    return at;
}

bool IsSafeDeviceName(const char* name)
{
    if (!name || !name[0])
        return false;
    size_t n = 0;
    // Read as unsigned, so letters above 0x7F do not turn negative and fail the blank test. n is
    // the count of characters before *p, so the 60th is refused.
    for (const unsigned char* p = (const unsigned char*)name; *p; ++p, ++n)
        if (*p <= ' ' || *p == ';' || *p == 0x7F || n >= 59)
            return false;
    return true;
}
