/*
 * Moves four calibration tables between a packed block of bytes and arrays of 16-bit entries, and
 * edits, loads and saves those arrays. Unpacking joins low bytes with separately stored high bits
 * and packing splits them again, both by the same offsets. Loading a file takes its values as they
 * are, so clamping is a separate step for the caller before packing, where surplus bits are
 * dropped.
 */
#include "GaugeTables.h"

#include <stdio.h>
#include <string.h>

#include "ImageLayout.h"

namespace {

const int kLengths[GAUGE_TABLES] = {256, 1024, 1024, 256};
// The tables lie back to back: a 1024-entry table takes 1024 low bytes and then 256 bytes of high
// bits, four entries to a byte. The last table ends at 0x1C00, which is the 7,168 bytes the block
// must have.
const int kLowAt[GAUGE_TABLES] = {0x1000, 0x1100, 0x1600, 0x1B00};
const int kHighAt[GAUGE_TABLES] = {-1, 0x1500, 0x1A00, -1};

// A load reads an existing file and leaves it as it is; a save makes the file anew.
HANDLE OpenGaugeFile(const char* path, bool save)
{
    if (save)
        return CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

int GaugeLength(int table) { return table >= 0 && table < GAUGE_TABLES ? kLengths[table] : 0; }
int GaugeLowAt(int table) { return table >= 0 && table < GAUGE_TABLES ? kLowAt[table] : -1; }
int GaugeHighAt(int table) { return table >= 0 && table < GAUGE_TABLES ? kHighAt[table] : -1; }
int GaugeMultiplier(BYTE byte) { return byte == 0 || (byte & 0x80) ? 1 : byte; }

void UnpackGauges(const BYTE* image, const BYTE* ext, GaugeTableSet* set)
{
    set->deviceName = MemDeviceName(image);
    set->deviceNumber = MemDeviceNumber(image);
    for (int t = 0; t < GAUGE_TABLES; ++t) {
        set->multipliers[t] = GaugeMultiplier(image[MEM_MULTIPLIERS_AT + t]);
        std::vector<WORD>& table = set->tables[t];
        table.assign((size_t)kLengths[t], 0);
        for (int k = 0; k < kLengths[t]; ++k) {
            table[k] = ext[kLowAt[t] + k];
            // The first entry of a group of four has the top two bits of the shared byte. Entry 5
            // of table 1 takes its low byte from 0x1105 and its high bits from bits 4-5 of 0x1501,
            // so 0xA7 and 2 give 0x2A7.
            if (kHighAt[t] >= 0)
                table[k] |= (WORD)(((ext[kHighAt[t] + k / 4] >> (6 - 2 * (k % 4))) & 3) << 8);
        }
    }
}

void PackGauges(const GaugeTableSet& set, BYTE* ext)
{
    for (int t = 0; t < GAUGE_TABLES; ++t) {
        const std::vector<WORD>& table = set.tables[t];
        for (int k = 0; k < kLengths[t] && k < (int)table.size(); ++k) {
            ext[kLowAt[t] + k] = (BYTE)table[k];
            if (kHighAt[t] < 0)
                continue;
            BYTE& high = ext[kHighAt[t] + k / 4];
            int shift = 6 - 2 * (k % 4);
            // The entry's own two bits are cleared first; the other six belong to its neighbours
            // and must survive.
            high = (BYTE)((high & ~(3 << shift)) | (((table[k] >> 8) & 3) << shift));
        }
    }
}

int GaugeMaxValue(size_t length) { return length > 256 ? 1023 : 255; }

int ClampGauge(std::vector<WORD>* table)
{
    int most = GaugeMaxValue(table->size()), clamped = 0;
    for (WORD& v : *table)
        if (v > most) {
            v = (WORD)most;
            ++clamped;
        }
    return clamped;
}

GaugeFileResult LoadGaugeFile(const char* path, std::vector<WORD>* table)
{
    HANDLE f = OpenGaugeFile(path, false);
    if (f == INVALID_HANDLE_VALUE)
        return GAUGE_FILE_NO_ACCESS;
    WORD count = 0;
    DWORD got = 0;
    // A file without a whole count counts as another size.
    if (!ReadFile(f, &count, 2, &got, nullptr) || got != 2 || count != table->size()) {
        CloseHandle(f);
        return GAUGE_FILE_OTHER_SIZE;
    }
    table->assign(table->size(), 0);
    ReadFile(f, table->data(), (DWORD)(count * sizeof(WORD)), &got, nullptr);
    CloseHandle(f);
    return GAUGE_FILE_OK;
}

GaugeFileResult SaveGaugeFile(const char* path, const std::vector<WORD>& table)
{
    HANDLE f = OpenGaugeFile(path, true);
    if (f == INVALID_HANDLE_VALUE)
        return GAUGE_FILE_NO_ACCESS;
    WORD count = (WORD)table.size();
    DWORD put = 0;
    WriteFile(f, &count, 2, &put, nullptr);
    WriteFile(f, table.data(), (DWORD)(count * sizeof(WORD)), &put, nullptr);
    CloseHandle(f);
    return GAUGE_FILE_OK;
}

std::string GaugeFileName(int table, const GaugeTableSet& set)
{
    char name[64];
    snprintf(name, sizeof name, "%d_%s_%06d", table + 1, set.deviceName.c_str(), set.deviceNumber);
    return name;
}

bool FillGaugeLine(std::vector<WORD>* table, int l1, int s1, int l2, int s2)
{
    int n = (int)table->size();
    if (s1 < 0 || s1 >= n || s2 < 0 || s2 >= n)
        return false;
    // A single sensor value has no slope and would divide by zero; the entry takes l1, and l2 is
    // ignored.
    if (s1 == s2) {
        (*table)[s1] = (WORD)l1;
        return true;
    }
    // The slope is signed and per entry, so the line can be walked from either end. From 10 at
    // entry 0 to 20 at entry 4 it is 2.5, and the cut to whole numbers stores 10, 12, 15, 17, 20.
    float slope = (float)(l2 - l1) / (float)(s2 - s1);
    int step = s2 > s1 ? 1 : -1;
    float value = (float)l1;
    for (int s = s1;; s += step) {
        (*table)[s] = (WORD)(int)value;
        if (s == s2)
            break;
        value += slope * (float)step;
    }
    return true;
}

int GaugeGridStep(int side, int length)
{
    float g = length > 0 ? (float)side / (float)length : 0.f;
    int step = 100;
    // Halves the step until it spans at most 25 units of side or is down to 1. A side of 512 and
    // 256 entries give 2 per entry: 100, 50 and 25 are too wide, 12 spans 24 and stays.
    while (step > 1 && g * (float)step > 25.f)
        step /= 2;
    return step;
}
