/*
 * Holds the book's zones and builds the request blocks sent for them. The table gives each
 * appended zone a row key, which stays the same through Replace and lets the window find the
 * matching row; changes from the server are matched by id and name instead. The time-zone
 * functions work on a plain vector of choices, so they run on the registry's zones as well as on a
 * fixed list. A request block is one byte for the operation followed by its fields in a fixed
 * order, without padding.
 */
#include "Zones.h"

#include <string.h>

#include <algorithm>

#include "BookReply.h"
#include "timezones.h"

namespace areabook {

namespace {

// Copies the value as it lies in memory, low byte first on Windows.
void Add32(std::string& s, UINT32 v) { s.append((const char*)&v, 4); }
void AddText(std::string& s, const char* text)
{
    s += text ? text : "";
    s.push_back(0);
}
// The structure's size, 172 bytes, goes before it.
void AddZone(std::string& s, const TIME_ZONE_INFORMATION& z)
{
    Add32(s, sizeof z);
    s.append((const char*)&z, sizeof z);
}

}  // namespace

std::vector<ZoneChoice> SystemZones(TimeZones* source)
{
    std::vector<ZoneChoice> out;
    TimeZones own;
    TimeZones* list = source;
    if (!list) {
        own.Load();
        list = &own;
    }
    // The first index without a record ends the list, so the source must number its zones from 0
    // without gaps.
    for (unsigned long i = 0;; ++i) {
        TimeZoneRecord* r = list->Zone(i);
        if (!r)
            break;
        ZoneChoice c;
        c.display = r->display;
        c.standard = r->standard;
        c.info = r->info;
        out.push_back(c);
    }
    return out;
}

std::string ZoneColumnText(const std::vector<ZoneChoice>& zones, const TIME_ZONE_INFORMATION& z)
{
    std::string text;
    // There is no break, so a later match overwrites an earlier one.
    for (const ZoneChoice& c : zones)
        if (c.info.Bias == z.Bias && c.info.DaylightBias == z.DaylightBias)
            text = c.display;
    return text;
}

std::vector<size_t> OrderByBias(const std::vector<ZoneChoice>& zones)
{
    std::vector<size_t> out(zones.size());
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = i;
    // Bias is UTC minus local time in minutes, so the larger value lies further west: 300
    // (UTC-05:00) comes before -180 (UTC+03:00).
    std::stable_sort(out.begin(), out.end(),
                     [&](size_t a, size_t b) { return zones[a].info.Bias > zones[b].info.Bias; });
    return out;
}

int FindZoneChoice(const std::vector<ZoneChoice>& zones, const TIME_ZONE_INFORMATION& z)
{
    char standard[64];
    WideCharToMultiByte(1251, 0, z.StandardName, -1, standard, sizeof standard, 0, 0);
    // Keeps the comparison below inside the buffer whatever the conversion wrote.
    standard[sizeof standard - 1] = 0;
    for (size_t i = 0; i < zones.size(); ++i)
        if (zones[i].info.Bias == z.Bias && zones[i].info.DaylightBias == z.DaylightBias &&
            lstrcmpiA(zones[i].standard.c_str(), standard) == 0)
            return (int)i;
    return -1;
}

// Keys handed out earlier become meaningless, because numbering starts at 1 again.
void ZoneTable::Clear()
{
    m_rows.Replace({});
    InterlockedExchange(&m_nextKey, 0);
}

INT32 ZoneTable::Append(ZoneRecord z)
{
    // The first key is 1, which leaves 0 free to mean none. The interlocked step keeps keys
    // distinct when two threads append.
    z.rowKey = (INT32)InterlockedIncrement(&m_nextKey);
    m_rows.Append(z);
    return z.rowKey;
}

INT32 ZoneTable::Replace(INT32 oldId, const char* oldName, ZoneRecord z)
{
    INT32 key = 0;
    m_rows.Change([&](const ZoneRecord& r) { return r.id == oldId && strcmp(r.name, oldName) == 0; },
                  [&](ZoneRecord& r) {
                      // The old key is put into the new record before it overwrites the row;
                      // without a match key stays 0.
                      key = z.rowKey = r.rowKey;
                      r = z;
                  });
    return key;
}

INT32 ZoneTable::Remove(INT32 id, const char* name)
{
    // Starts zeroed, so the answer is 0 when no row matched.
    ZoneRecord gone = {};
    m_rows.Remove([&](const ZoneRecord& r) { return r.id == id && strcmp(r.name, name) == 0; }, &gone);
    return gone.rowKey;
}

bool ZoneTable::FindByKey(INT32 key, ZoneRecord* out) const
{
    return m_rows.Find([&](const ZoneRecord& r) { return r.rowKey == key; }, out);
}

std::vector<ZoneRecord> ZoneTable::Snapshot() const { return m_rows.Snapshot(); }

size_t ZoneTable::Count() const { return m_rows.Count(); }

int ZoneTable::AnswerZones(const PluginMsg& msg) const
{
    if ((msg.flags & 0xFF) != 1)
        return (int)Count();
    // The rows and their count come from one snapshot, so they agree even if the table changes
    // meanwhile.
    std::vector<ZoneRecord> rows = Snapshot();
    dictframe::AddRowsTo((void*)msg.data, rows.data(), sizeof(ZoneRecord), rows.size(), msg.len);
    return 0;
}

std::string ListRequest()
{
    std::string s(1, (char)1);
    Add32(s, 1);
    return s;
}

// The number after the operation byte is a fixed 1; z.id is not sent.
std::string AddRequest(const ZoneRecord& z)
{
    std::string s(1, (char)2);
    Add32(s, 1);
    AddText(s, z.name);
    AddZone(s, z.zone);
    return s;
}

// The old id and name say which zone is meant, and the new id, name and time zone follow.
std::string EditRequest(INT32 oldId, const char* oldName, const ZoneRecord& z)
{
    std::string s(1, (char)3);
    Add32(s, (UINT32)oldId);
    AddText(s, oldName);
    Add32(s, (UINT32)z.id);
    AddText(s, z.name);
    AddZone(s, z.zone);
    return s;
}

std::string DeleteRequest(INT32 id, const char* name)
{
    std::string s(1, (char)4);
    Add32(s, (UINT32)id);
    AddText(s, name);
    return s;
}

}  // namespace areabook
