/*
 * Rewrites a slotted sensor block into a packed one, turns month numbers into Russian names and
 * back, prints a packed time as local clock text and tests device names. The functions keep no
 * state and need no order of calls; the month functions share two constant tables. Bad input ends
 * in 0, an empty text or false.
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
    // A source that begins with FF 00 already has the packed form and is copied as it is, cut to
    // the room in dst.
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
    // 3060 bytes make 12 slots of 255, while 2560 bytes make 10 slots of 256.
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
        // An entry that does not fit ends the loop, so dst holds whole entries and no cut one.
        if (at + 2 + n > dstSize)
            break;
        dst[at] = (BYTE)n;
        dst[at + 1] = (BYTE)(n >> 8);
        memcpy(dst + at + 2, &padded[from + 1], n);
        at += 2 + n;
    }
    // L counts from byte 6 to the end. One slot with 3 characters brings at to 7 + 2 + 3 = 12, so
    // L is 6; without slots it is 1.
    UINT32 L = (UINT32)(at - 6);
    memcpy(dst + 2, &L, 4);
    return at;
}

namespace {
const char* const kMonthFull[12] = {"январь", "февраль", "март",     "апрель",  "май",    "июнь",
                                    "июль",   "август",  "сентябрь", "октябрь", "ноябрь", "декабрь"};
const char* const kMonthShort[12] = {"янв", "фев", "мар", "апр", "май", "июн",
                                     "июл", "авг", "сен", "окт", "ноя", "дек"};
}  // namespace

const char* MonthName(int month, int full)
{
    if (month < 1 || month > 12)
        return "";
    return full ? kMonthFull[month - 1] : kMonthShort[month - 1];
}

int GetMonthNum(const char* text, int full)
{
    if (!text)
        return 0;
    const char* const* names = full ? kMonthFull : kMonthShort;
    // strcmp compares bytes, so the letter case and the encoding of text must match the tables.
    for (int i = 0; i < 12; ++i)
        if (strcmp(text, names[i]) == 0)
            return i + 1;
    return 0;
}

void FormatTimeHMS(const TimeFun& time, char* out, size_t size, PackedTime t)
{
    if (!out || size == 0)
        return;
    out[0] = 0;
    if (t == 0)
        return;
    // The conversion changes its argument, so it works on a copy.
    PackedTime local = t;
    time.UtcToLocal(local);
    int y, mo, d, h, mi, s;
    time.UnpackTime(local, &y, &mo, &d, &h, &mi, &s);
    snprintf(out, size, "%02d:%02d:%02d", h, mi, s);
}

bool IsSafeDeviceName(const char* name)
{
    if (!name || !name[0])
        return false;
    size_t n = 0;
    // The bytes are read unsigned so that letters above 0x7F pass the test against the blank. The
    // 60th character is refused, which leaves room for the NUL in a 60-byte buffer.
    for (const unsigned char* p = (const unsigned char*)name; *p; ++p, ++n)
        if (*p <= ' ' || *p == ';' || *p == 0x7F || n >= 59)
            return false;
    return true;
}
