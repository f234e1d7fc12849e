// The fleet statistics tables, the requests to the data server and the rules by which arriving
// records are matched and summed. The tables are touched by one thread at a time: the window's
// (arriving records are posted to it as copies).
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "KMultiStruct.h"
#include "MakeMasCmd.h"
#include "packedtime.h"
#include "records.h"

namespace fleetsum {

// Block types of the requests.
enum { BLOCK_DEVICES = 62, BLOCK_PERIOD = 64, BLOCK_CODE = 66 };

// A sum of result records with what the record layout cannot hold: the days counted wider
// than its byte, and the consumption per hour as a mean of the non-zero values.
struct StatSum {
    AllStatResult rec;
    unsigned int days;
    unsigned int perHourTotal;
    unsigned int perHourCount;
};

// The key of a device in the tables: its number and name.
std::string DeviceKey(INT32 number, const char* name);

// An empty sum that takes name, number, user, code, start and end of the record.
StatSum StartSum(const AllStatResult& from);
// Merges the record into the sum when the device (number and name) is the sum's or when
// acrossDevices is on; true when merged.
bool MergeResult(StatSum& sum, const AllStatResult& rec, bool acrossDevices, const TimeFun& tf);
// The sum as a record: consumption per 100 km = consumed * 100 / mileage (0 without mileage),
// consumption per hour the mean of the merged non-zero values, the days byte held at 255.
AllStatResult FinishSum(const StatSum& sum);

// The device table (one entry per device of the base).
class DeviceTable {
public:
    DeviceTable();
    // Empties the table and sizes it for n entries.
    void Reset(unsigned long n);
    // Appends an entry of the device base; entries are numbered 1, 2, 3 ... in that order.
    InfoAllStat* AddBase(const char* name, INT32 number, const char* user);
    // A device entry arrived (PM_FLEETSTATDATA): a known device takes its day start, last update,
    // code and user text, and the record takes its id; an unknown one is appended with the
    // next id. Answers the stored entry; *added tells which happened.
    InfoAllStat* Arrive(InfoAllStat& rec, bool* added);
    InfoAllStat* Find(INT32 number, const char* name);
    // The entry of an id; null when none.
    InfoAllStat* ById(INT32 id);
    // Copies the code and user text of the record's device into the record; false when the
    // table does not hold the device (the record keeps code 0 and no user text).
    bool FillResult(AllStatResult& rec);
    unsigned long Count() { return m_table.GetCount(); }
    InfoAllStat* At(unsigned long i) { return (InfoAllStat*)m_table.GetStruct(i); }

private:
    KMultiStruct m_table;
    std::unordered_map<std::string, unsigned long> m_index;
};

// What the window does with its result list after a record arrived.
struct AddOutcome {
    unsigned long row;  // the row parameter to write (an index of the result table)
    bool addRow;        // true: a new row with that parameter; false: the existing row
    bool replaced;      // the record replaced a stored one of the same device and period
};

// The result table, with a sum per device kept as records arrive.
class ResultTable {
public:
    ResultTable();
    // Stores the record: replaces one of the same number, name, start and end, otherwise
    // appends it. In sum mode a device shows one row (its first record that has one).
    AddOutcome Add(const AllStatResult& rec, bool sumMode);
    void Clear();
    // The rows anew, in table order: every record, or in sum mode each device's first record.
    void Relist(bool sumMode, std::vector<unsigned long>& rows);
    unsigned long Count() { return m_table.GetCount(); }
    size_t DeviceCount() const { return m_devices.size(); }
    AllStatResult* At(unsigned long i) { return (AllStatResult*)m_table.GetStruct(i); }
    // The device's sum as a row in sum mode shows it.
    // days, when given, takes the sum's days counted wider than the record's byte.
    bool DeviceSum(INT32 number, const char* name, AllStatResult* out, unsigned int* days = 0);
    // The totals over the whole table, from the first record, merged across devices when
    // acrossDevices is on (else the first record's device alone); false when the table is
    // empty. Both are kept as records arrive; only a replaced record makes the table walked.
    bool Totals(bool acrossDevices, AllStatResult* out, unsigned int* days);
    TimeFun& Time() { return m_time; }

private:
    struct Device {
        StatSum sum;
        std::vector<unsigned long> records;
        long rowed;  // first record of the device that has a row; -1 none
    };
    static std::string PeriodKey(const AllStatResult& rec);
    void Rebuild(Device& d);

    KMultiStruct m_table;
    StatSum m_total;      // every record merged in table order
    bool m_totalStale;    // a record was replaced: m_total is made again at the next Totals
    std::vector<bool> m_hasRow;
    std::unordered_map<std::string, unsigned long> m_periods;
    std::unordered_map<std::string, Device> m_devices;
    TimeFun m_time;
};

// Request payloads. Block 62: for each device its name, a NUL and its number.
bool DeviceRequest(MakeMasCmd& out, const InfoAllStat* devices, unsigned long n);
// Block 64: the period (each date at 00:00:00 local time of the zone, in UTC, packed), then the
// selected devices as in block 62. zone null: the system's zone.
bool PeriodRequest(MakeMasCmd& out, const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME& from,
                   const SYSTEMTIME& to, const InfoAllStat* const* devices, unsigned long n);
// Block 66 (sent with the device's name and number in front by the history plug-in): the code
// and the day start in minutes; 6 bytes.
bool CodeRequest(MakeMasCmd& out, INT32 code, UINT16 dayStart);
// A date at 00:00:00 local time of the zone, in UTC, packed; 0 when it cannot be converted.
PackedTime LocalMidnightUtc(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME& date);

}  // namespace fleetsum
