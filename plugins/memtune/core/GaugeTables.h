// The four fuel calibration tables of a device's extended block: how they are packed there, the
// one-table file (".gtb": a 16-bit count, then the count 16-bit entries), the straight line that
// fills a range of entries, and the numbers the plot of a table is drawn by.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#define GAUGE_TABLES 4

struct GaugeTableSet {
    std::vector<WORD> tables[GAUGE_TABLES];
    int multipliers[GAUGE_TABLES];  // the analog inputs' multipliers, 1 for 0 or a negative byte
    std::string deviceName;
    int deviceNumber;
};

// The entries of table i (0 to 3): 256, 1024, 1024, 256.
int GaugeLength(int table);
// The offset of table i's low bytes and of its high-bits bytes (-1: none) in the extended block.
int GaugeLowAt(int table);
int GaugeHighAt(int table);
// A multiplier byte as the lists and plots use it.
int GaugeMultiplier(BYTE byte);

// The set of an image and its extended block (at least 7,168 bytes).
void UnpackGauges(const BYTE* image, const BYTE* ext, GaugeTableSet* set);
// The tables back into the extended block: bits 0-7 into the low bytes, bits 8-9 of the long
// tables into their high-bits bytes; higher bits are not stored.
void PackGauges(const GaugeTableSet& set, BYTE* ext);

enum GaugeFileResult { GAUGE_FILE_OK, GAUGE_FILE_NO_ACCESS, GAUGE_FILE_OTHER_SIZE };
// The highest value a table of that length stores (255 for 256 entries, 1023 for 1024) and the
// table's values above it set to it; the count of values so clamped.
int GaugeMaxValue(size_t length);
int ClampGauge(std::vector<WORD>* table);

// Reads a table file into table (whose size is the table's length); the table is zeroed before
// the entries are read, and entries the file lacks stay 0. A file of another count leaves it as
// it was. Only an existing file is opened, for reading; it is left unchanged. The values are
// read as they are (ClampGauge bounds them).
GaugeFileResult LoadGaugeFile(const char* path, std::vector<WORD>* table);
// Writes the count and the entries into a new or emptied file.
GaugeFileResult SaveGaugeFile(const char* path, const std::vector<WORD>& table);
// The name a table's file is proposed under: "<table 1-4>_<device name>_<number, 6 digits>".
std::string GaugeFileName(int table, const GaugeTableSet& set);

// The line from (litres l1 at sensor s1) to (l2 at s2), both points inside the table; false (and
// nothing changed) when one is outside.
bool FillGaugeLine(std::vector<WORD>* table, int l1, int s1, int l2, int s2);

// The plot's grid step in entries for a plot side and table length.
int GaugeGridStep(int side, int length);
