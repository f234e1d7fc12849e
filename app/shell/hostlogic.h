// The parts of the host's answers to plug-in messages that are plain data work: rebuilding a
// device's sensor-event block, reading a progress report, reading the statistics series a data
// plug-in delivers for a route, and the text rules of the address searches. Kept apart from the
// frame so that each rule can be checked on its own.
#pragma once

#include <windows.h>

// Room of a packed sensor-event block inside the device record.
const DWORD SENSOREVENT_BLOCK_ROOM = 3280;

// Rebuilds a packed sensor-event block in place: sections 0, 1, 2 ... are taken in order, the
// edited index getting `section` (a 16-bit length followed by that many bytes) instead of its old
// one; the walk ends at the first index above the edited one that has no section. The block is
// then 0x00FF, the 32-bit length of everything from byte 6 on, a zero byte and the sections.
// The work is done in a scratch area: false, and the block untouched, when the result would not
// fit `room` bytes or `section` is malformed.
bool RebuildSensorEventBlock(BYTE* block, DWORD room, int index, const BYTE* section, DWORD sectionSize);

// What a progress report (the 301 record: total, done, 16-bit kind at byte 8) asks of the route
// search bar.
enum ProgressStep {
    PROGRESS_NONE = 0,      // total below 100: nothing to show
    PROGRESS_PERCENT = 1,   // show `percent` for `kind`
    PROGRESS_FINISHED = 2,  // the correction is complete
    PROGRESS_UNKNOWN = 3,   // a kind the host does not know: answered 0 and not passed on
                            // (when the search bar is there to show it)
};
struct ProgressReport {
    ProgressStep step;
    int percent;
    int kind;
};
ProgressReport ReadProgressReport(const BYTE* record);

// The route statistics block of message 400 as far as the host reads it.
const int ROUTESTAT_SERIES = 13;
struct RouteStatHead {
    DWORD points;
    DWORD first;  // packed time of the first point
    DWORD last;   // packed time of the last point
};
// The head of the block; false when the block is shorter than the head.
bool ReadRouteStatHead(const BYTE* block, DWORD size, RouteStatHead* head);
// Whether the series that follow the head fit the block's `size` bytes: 13 times a 32-bit present
// flag, n 32-bit values when it is set, then always n type bytes.
bool RouteStatSeriesFit(const BYTE* block, DWORD size);
// One series of a block that RouteStatSeriesFit accepted: the n 32-bit values as they stand
// (zeros when the series carries none) and the n type bytes. False past the last series.
bool ReadRouteStatSeries(const BYTE* block, int series, void* values, BYTE* types);

// The district text of an address: with a leading digit, the digits before the first blank and
// that blank go; otherwise, walking back from the end, digits go and the text is cut at the last
// blank (the first character is never examined).
void TrimDistrictText(char* text);

// Case-insensitive (code page 1251) search of `part` in `text`.
const char* FindNoCase(const char* text, const char* part);

// The words of a geocoding query: split at blanks, at most 10 words of at most 49 characters;
// runs of blanks are skipped, a blank at the very start gives an empty first word.
int SplitQueryWords(const char* query, char words[10][50]);

// Whether `text` holds the house: a blank and the number, and, with a suffix, a blank and the
// suffix; the number read at that place must be the house number itself.
bool TextHasHouse(const char* text, unsigned short house, const char* suffix);
