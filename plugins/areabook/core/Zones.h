// The zones book: the table of zones with their row keys, the query other plug-ins ask of it
// (846), the request blocks, and the time zone a zone shows.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "LockedRows.h"
#include "plugin.h"
#include "records.h"

class TimeZones;

namespace areabook {

enum { kBlockType = 101 };

// One time zone of the system's list as the book uses it.
struct ZoneChoice {
    std::string display;
    std::string standard;
    TIME_ZONE_INFORMATION info;
};

// The system's time zones in list order (null: read from the registry).
std::vector<ZoneChoice> SystemZones(TimeZones* source = nullptr);

// The display text of the last entry whose Bias and DaylightBias equal the zone's; "" none.
std::string ZoneColumnText(const std::vector<ZoneChoice>& zones, const TIME_ZONE_INFORMATION& z);

// The indexes of the entries ordered by bias from the largest to the smallest (west to east),
// equal biases in list order.
std::vector<size_t> OrderByBias(const std::vector<ZoneChoice>& zones);
// The index in zones of the first entry with the zone's bias and daylight bias whose standard
// name equals the zone's (case aside); -1 none.
int FindZoneChoice(const std::vector<ZoneChoice>& zones, const TIME_ZONE_INFORMATION& z);

class ZoneTable {
public:
    // Empties the table and the row-key counter.
    void Clear();
    // Appends with the next row key; answers it.
    INT32 Append(ZoneRecord z);
    // Replaces the record of that id and name (byte for byte), keeping its row key; 0 none.
    INT32 Replace(INT32 oldId, const char* oldName, ZoneRecord z);
    // Removes the record of that id and name; its row key, 0 none.
    INT32 Remove(INT32 id, const char* name);
    bool FindByKey(INT32 key, ZoneRecord* out) const;
    std::vector<ZoneRecord> Snapshot() const;
    size_t Count() const;
    // 846: w14 low byte 1 with w1 (a record array) and n: the first n records (n at most the
    // count) added to the array, answer 0; else the count.
    int AnswerZones(const PluginMsg& msg) const;

private:
    dictframe::LockedRows<ZoneRecord> m_rows;
    volatile LONG m_nextKey = 0;
};

std::string ListRequest();
std::string AddRequest(const ZoneRecord& z);
std::string EditRequest(INT32 oldId, const char* oldName, const ZoneRecord& z);
std::string DeleteRequest(INT32 id, const char* name);

}  // namespace areabook
