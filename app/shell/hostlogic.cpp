/*
 * Packs and reads byte records exchanged with plug-ins and applies the text rules of the address
 * searches. Record numbers are taken a byte at a time, low byte first, so the records need no
 * alignment. The series functions have an order: ReadRouteStatSeries follows the count and flags
 * in the block without knowing its size, so RouteStatSeriesFit has to accept the block first. The
 * house test builds on the text search, repeating FindNoCase until the number fits.
 */
#include "hostlogic.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "datch.h"
#include "slovary.h"

namespace {

DWORD Get32(const BYTE* p) { return (DWORD)p[0] | (DWORD)p[1] << 8 | (DWORD)p[2] << 16 | (DWORD)p[3] << 24; }
void Put32(BYTE* p, DWORD v)
{
    p[0] = (BYTE)v;
    p[1] = (BYTE)(v >> 8);
    p[2] = (BYTE)(v >> 16);
    p[3] = (BYTE)(v >> 24);
}
WORD Get16(const BYTE* p) { return (WORD)(p[0] | p[1] << 8); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool RebuildSensorEventBlock(BYTE* block, DWORD room, int index, const BYTE* section, DWORD sectionSize)
{
    if (!block || room < 7 || index < 0 || index > 255 || !section || sectionSize < 2)
        return false;
    DWORD newLen = Get16(section);
    if (newLen + 2 > sectionSize)
        return false;
    // Seven header bytes; the length in them is filled in once the sections are known.
    std::vector<BYTE> scratch(7);
    scratch[0] = 0xFF;
    scratch[1] = 0x00;
    // A section of the old block can be at most as long as the room; the copy buffer takes it
    // whole (GetMasItem keeps 4 bytes of its buffer for the length and a spare).
    std::vector<BYTE> item(room + 4);
    for (int i = 0; i <= 255; ++i) {
        if (i == index) {
            scratch.insert(scratch.end(), section, section + 2 + newLen);
        } else {
            WORD got = GetMasItem(item.data(), (WORD)(item.size() > 0xFFFF ? 0xFFFF : item.size()), block, (BYTE)i,
                                  room);
            if (!got && i > index)
                break;
            // A missing section below the edited one stays as an empty one, so that the
            // sections keep their indexes.
            WORD n = Get16(item.data());
            scratch.insert(scratch.end(), item.data(), item.data() + 2 + n);
        }
        if (scratch.size() > room)
            return false;
    }
    // Counted from byte 6: three empty sections make 7 + 6 = 13 bytes in all and a stored length
    // of 7.
    Put32(&scratch[2], (DWORD)scratch.size() - 6);
    scratch[6] = 0;
    memcpy(block, scratch.data(), scratch.size());
    // Clears what a longer old block left behind the new end.
    if (scratch.size() < room)
        memset(block + scratch.size(), 0, room - scratch.size());
    return true;
}

ProgressReport ReadProgressReport(const BYTE* record)
{
    ProgressReport r = {PROGRESS_NONE, 0, 0};
    if (!record)
        return r;
    DWORD total = Get32(record), done = Get32(record + 4);
    r.kind = Get16(record + 8);
    if (total < 100)
        return r;
    if (r.kind != 16 && r.kind != 61) {
        r.step = PROGRESS_UNKNOWN;
        return r;
    }
    // Equal counts finish kind 61 only; for kind 16 they give 99 percent.
    if (done == total && r.kind == 61) {
        r.step = PROGRESS_FINISHED;
        return r;
    }
    // In floating point, since 100 times done could pass 32 bits.
    float percent = 100.0f * (float)done / (float)total;
    r.percent = (int)percent;
    if (r.kind == 16 && r.percent >= 100)
        r.percent = 99;
    r.step = PROGRESS_PERCENT;
    return r;
}

bool ReadRouteStatHead(const BYTE* block, DWORD size, RouteStatHead* head)
{
    if (!block || size < 12 || !head)
        return false;
    head->points = Get32(block);
    head->first = Get32(block + 4);
    head->last = Get32(block + 8);
    return true;
}

bool RouteStatSeriesFit(const BYTE* block, DWORD size)
{
    RouteStatHead head;
    if (!ReadRouteStatHead(block, size, &head))
        return false;
    // 64-bit sums: in 32 bits a count of 0x40000000 would turn 4 * n into 0.
    unsigned long long n = head.points, at = 12;
    for (int s = 0; s < ROUTESTAT_SERIES; ++s) {
        // Two points and no values take 4 + 2 bytes a series, 12 + 13 * 6 = 90 in all.
        if (at + 4 > size)
            return false;
        bool present = Get32(block + at) != 0;
        at += 4 + (present ? 4 * n : 0) + n;
        if (at > size)
            return false;
    }
    return true;
}

bool ReadRouteStatSeries(const BYTE* block, int series, void* values, BYTE* types)
{
    if (!block || series < 0 || series >= ROUTESTAT_SERIES)
        return false;
    DWORD n = Get32(block);
    const BYTE* p = block + 12;
    // The loop needs no bound, as series was checked above: it walks past the earlier series and
    // returns at the wanted one. values must have room for 4 * n bytes and types for n.
    for (int s = 0;; ++s) {
        bool present = Get32(p) != 0;
        p += 4;
        if (s == series) {
            if (present) {
                memcpy(values, p, 4 * (size_t)n);
                p += 4 * n;
            } else {
                memset(values, 0, 4 * (size_t)n);
            }
            memcpy(types, p, n);
            return true;
        }
        p += (present ? 4 * n : 0) + n;
    }
}

void TrimDistrictText(char* text)
{
    if (!text || !*text)
        return;
    // Other characters of the first word stay and join the rest: "3a Sever" becomes "aSever".
    if (IsDigit(text[0])) {
        char* out = text;
        const char* p = text;
        for (; *p && *p != ' '; ++p) {
            if (!IsDigit(*p))
                *out++ = *p;
        }
        if (*p == ' ')
            ++p;
        memmove(out, p, strlen(p) + 1);
        return;
    }
    // "Sever 12" becomes "Sever", but so does "Sever Rayon": the last word goes even without
    // digits.
    for (int i = (int)strlen(text) - 1; i > 0; --i) {
        if (IsDigit(text[i])) {
            memmove(text + i, text + i + 1, strlen(text + i + 1) + 1);
        } else if (text[i] == ' ') {
            text[i] = 0;
            break;
        }
    }
}

const char* FindNoCase(const char* text, const char* part)
{
    if (!text || !part)
        return nullptr;
    size_t n = strlen(part);
    for (const char* p = text;; ++p) {
        size_t i = 0;
        while (i < n && p[i] && ToLower1251(p[i]) == ToLower1251(part[i]))
            ++i;
        // An empty part matches at the start of text.
        if (i == n)
            return p;
        if (!*p)
            return nullptr;
    }
}

// Gives at least one word: a null or empty query yields a single empty one.
int SplitQueryWords(const char* query, char words[10][50])
{
    int count = 0;
    const char* p = query ? query : "";
    while (count < 10) {
        const char* start = p;
        while (*p && *p != ' ')
            ++p;
        if (p == start && !*p && count > 0)
            break;
        int len = (int)(p - start);
        if (len > 49)
            len = 49;
        memcpy(words[count], start, len);
        words[count][len] = 0;
        ++count;
        while (*p == ' ')
            ++p;
        if (!*p)
            break;
    }
    return count;
}

bool TextHasHouse(const char* text, unsigned short house, const char* suffix)
{
    if (!text)
        return false;
    char pattern[80];
    if (suffix && *suffix)
        _snprintf(pattern, sizeof pattern - 1, " %u %s", (unsigned)house, suffix);
    else
        _snprintf(pattern, sizeof pattern - 1, " %u", (unsigned)house);
    // _snprintf leaves out the terminator when the text fills its room.
    pattern[sizeof pattern - 1] = 0;
    // House 5 also finds " 57"; strtoul reads 57 there, so the search goes on one character
    // further.
    for (const char* at = FindNoCase(text, pattern); at; at = FindNoCase(at + 1, pattern)) {
        unsigned long number = strtoul(at + 1, nullptr, 10);
        if (number == house)
            return true;
    }
    return false;
}
