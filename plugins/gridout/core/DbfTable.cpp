/*
 * Writes statistics records as a dBASE III file of fixed-length records. A table of fields gives
 * each column its name, type, width and the function that makes its text; the same table drives
 * the field descriptors and the record bodies, which keeps the two in step. WriteTripTable picks
 * the table, writes a provisional header, the descriptors and the records, and then goes back to
 * write the header again with the record length it has summed up on the way.
 */
#include "DbfTable.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "packedtime.h"

namespace {

// The value function gives the bare text, and WriteTripTable fits it to the length. A name may
// have at most 10 characters, since the type stands at byte 11 of the descriptor, and a length
// must fit into one byte.
struct TripField {
    const char* name;
    char type;  // 'C' text, 'N' number, 'D' date
    int length;
    std::string (*value)(const ExportInExel&);
};

// A field filled to its last byte has no terminator; strnlen stops at the field's size then.
std::string Text(const char* field, size_t size)
{
    return std::string(field, strnlen(field, size));
}
// The member must be a character array: of a pointer, sizeof would give the pointer's size.
#define TEXT(r, member) Text((r).member, sizeof((r).member))

std::string Int(long long v)
{
    return std::to_string(v);
}

// A dBASE date is eight digits without separators: 10 March 2024 becomes 20240310.
std::string DateOf(const char* text, size_t size)
{
    SYSTEMTIME t = TimeFun::ParseDate(Text(text, size).c_str(), 1);
    char out[16];
    snprintf(out, sizeof out, "%04d%02d%02d", t.wYear, t.wMonth, t.wDay);
    return out;
}

std::string ClockOf(const char* text, size_t size)
{
    SYSTEMTIME t = TimeFun::ParseDate(Text(text, size).c_str(), 1);
    char out[16];
    snprintf(out, sizeof out, "%02d:%02d:%02d", t.wHour, t.wMinute, t.wSecond);
    return out;
}

// The format must take exactly one double; a result of more than 63 characters is cut.
std::string Fixed(const char* format, double v)
{
    char out[64];
    snprintf(out, sizeof out, format, v);
    return out;
}

// The hours are not wrapped at a day: 3725 seconds give 01:02:05 and 90000 give 25:00:00.
std::string EngineHours(const ExportInExel& r)
{
    char out[32];
    unsigned s = r.engineSeconds;
    snprintf(out, sizeof out, "%02u:%02u:%02u", s / 3600, s / 60 % 60, s % 60);
    return out;
}

// The order here is the column order in the file. The date type holds no time of day, so the clock
// times of start and finish have text columns of their own at the end. The widths add up to 460,
// which makes a record of 461 bytes with its deletion flag.
const TripField kTrips[] = {
    {"G_NAME", 'C', 20, [](const ExportInExel& r) { return TEXT(r, name); }},
    {"G_SERIAL", 'N', 10, [](const ExportInExel& r) { return Int(r.serial); }},
    {"G_USER", 'C', 20, [](const ExportInExel& r) { return TEXT(r, userName); }},
    {"G_STTIME", 'D', 8, [](const ExportInExel& r) { return DateOf(r.startTime, sizeof r.startTime); }},
    {"G_ENTIME", 'D', 8, [](const ExportInExel& r) { return DateOf(r.finishTime, sizeof r.finishTime); }},
    {"G_SOIL", 'N', 10, [](const ExportInExel& r) { return Int(r.fuelStart); }},
    {"G_POIL", 'N', 10, [](const ExportInExel& r) { return Int(r.inFuel); }},
    {"G_OOIL", 'N', 10, [](const ExportInExel& r) { return Int(r.outFuel); }},
    {"G_ROIL", 'N', 10, [](const ExportInExel& r) { return Int(r.consumption); }},
    {"G_EOIL", 'N', 10, [](const ExportInExel& r) { return Int(r.fuelFinish); }},
    {"G_ROIL100", 'N', 10, [](const ExportInExel& r) { return Int(r.cons100); }},
    {"G_LEN", 'N', 10, [](const ExportInExel& r) { return Fixed("%0.1f", r.race); }},
    {"G_INFUEL", 'C', 40, [](const ExportInExel& r) { return TEXT(r, refuelText); }},
    {"G_STOPZ", 'C', 8, [](const ExportInExel& r) { return TEXT(r, stationOn); }},
    {"G_PLFUEL", 'C', 254, [](const ExportInExel& r) { return TEXT(r, fuelPlaces); }},
    {"G_ID", 'N', 6, [](const ExportInExel& r) { return Int(r.recordId); }},
    {"G_STIME", 'C', 8, [](const ExportInExel& r) { return ClockOf(r.startTime, sizeof r.startTime); }},
    {"G_ETIME", 'C', 8, [](const ExportInExel& r) { return ClockOf(r.finishTime, sizeof r.finishTime); }},
};

// The widths add up to 102, so a record takes 103 bytes.
const TripField kMachineHours[] = {
    {"G_USER", 'C', 20, [](const ExportInExel& r) { return TEXT(r, userName); }},
    {"G_STTIME", 'D', 8, [](const ExportInExel& r) { return DateOf(r.startTime, sizeof r.startTime); }},
    {"G_SOIL", 'N', 10, [](const ExportInExel& r) { return Int(r.fuelStart); }},
    {"G_POIL", 'N', 10, [](const ExportInExel& r) { return Int(r.inFuel); }},
    {"G_ROIL", 'N', 10, [](const ExportInExel& r) { return Int(r.consumption); }},
    {"G_OOIL", 'N', 10, [](const ExportInExel& r) { return Int(r.outFuel); }},
    {"G_EOIL", 'N', 10, [](const ExportInExel& r) { return Int(r.fuelFinish); }},
    {"G_MHSTT", 'C', 8, EngineHours},
    {"G_INHOUR", 'N', 10, [](const ExportInExel& r) { return Fixed("%.0f", r.fuelInHour); }},
    {"G_ID", 'N', 6, [](const ExportInExel& r) { return Int(r.recordId); }},
};

void Put(HANDLE f, const void* bytes, DWORD n)
{
    DWORD written = 0;
    WriteFile(f, bytes, n, &written, 0);
}

// Writes at the current file position, so the file must stand at its beginning. The year is kept
// as years since 1900 in one byte, 2024 as 124. The header length counts this block, 32 bytes for
// each field and the closing 0x0D: 18 fields give 32 + 576 + 1 = 609.
void PutHeader(HANDLE f, UINT32 records, int fields, int recordLength)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    BYTE h[32] = {3, (BYTE)(now.wYear - 1900), (BYTE)now.wMonth, (BYTE)now.wDay};
    memcpy(h + 4, &records, 4);
    WORD headerLength = (WORD)(32 + 32 * fields + 1), length = (WORD)recordLength;
    memcpy(h + 8, &headerLength, 2);
    memcpy(h + 10, &length, 2);
    Put(f, h, sizeof h);
}

}  // namespace

int WriteTripTable(const char* path, const ExportInExel* records, UINT32 count, int variant)
{
    const TripField* fields = variant == 1 ? kMachineHours : kTrips;
    int n = variant == 1 ? (int)(sizeof kMachineHours / sizeof *kMachineHours) : (int)(sizeof kTrips / sizeof *kTrips);
    // A null record pointer is allowed when the count is 0.
    if (!path || (count && !records))
        return 0;
    HANDLE f = CreateFileA(path, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
    if (f == INVALID_HANDLE_VALUE)
        return 0;
    // The record length is not known yet; this first header holds the place of the final one.
    PutHeader(f, count, n, 0);
    // The 1 is the deletion flag in front of each record.
    int recordLength = 1;
    for (int i = 0; i < n; ++i) {
        BYTE d[32] = {};
        // The descriptor is zeroed, so a shorter name is filled up with zeros as the format wants.
        memcpy(d, fields[i].name, strlen(fields[i].name));
        d[11] = (BYTE)fields[i].type;
        d[16] = (BYTE)fields[i].length;
        Put(f, d, sizeof d);
        recordLength += fields[i].length;
    }
    Put(f, "\x0D", 1);
    std::string record;
    for (UINT32 k = 0; k < count; ++k) {
        // A blank as the flag marks the record as not deleted.
        record.assign(1, ' ');
        for (int i = 0; i < n; ++i) {
            std::string v = fields[i].value(records[k]);
            v.resize(fields[i].length, ' ');  // cut to the field and filled up with blanks
            record += v;
        }
        // A record has exactly recordLength bytes: readers find record k at the header length plus
        // k times that.
        Put(f, record.data(), (DWORD)record.size());
    }
    Put(f, "\x1A", 1);
    // The final header has the same 32 bytes as the provisional one, so the descriptors behind it
    // stay untouched.
    SetFilePointer(f, 0, 0, FILE_BEGIN);
    PutHeader(f, count, n, recordLength);
    CloseHandle(f);
    return (int)count;
}
