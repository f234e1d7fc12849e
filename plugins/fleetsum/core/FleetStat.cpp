/*
 * Matches arriving statistics records to devices, sums them and builds the request payloads. Both
 * tables keep their records in an array and find them through hash maps of array positions, so a
 * record keeps its position until the table is emptied. ResultTable::Add merges each new record
 * into its device's sum and into the overall total, and FinishSum turns a sum into a record only
 * when one is asked for. A replaced record cannot be taken back out of a sum, so its device's sum
 * is rebuilt at once and the total at the next Totals.
 */
#include "FleetStat.h"

#include <string.h>

#include "ZorbHelpers.h"

namespace fleetsum {

namespace {

bool SameDevice(INT32 numberA, const char* nameA, INT32 numberB, const char* nameB, size_t size)
{
    return numberA == numberB && strncmp(nameA, nameB, size) == 0;
}

}  // namespace

// The key of a device in both tables: its number and its name (both records hold 40 bytes).
std::string DeviceKey(INT32 number, const char* name)
{
    static_assert(sizeof(((InfoAllStat*)0)->name) == sizeof(((AllStatResult*)0)->name), "device names");
    // The number goes in as four raw bytes, NULs included, so the length is given. Its fixed width
    // keeps number and name from running into each other.
    std::string k((const char*)&number, 4);
    // strnlen stops at the field's size, so a name that fills its field without a NUL is still
    // read within bounds.
    k.append(name, strnlen(name, sizeof(((AllStatResult*)0)->name)));
    return k;
}

// Amounts, days and fuel levels stay 0: the record that starts a sum must also be merged into it.
// Callers therefore follow StartSum with MergeResult for the same record.
StatSum StartSum(const AllStatResult& from)
{
    StatSum s;
    memset(&s, 0, sizeof s);
    memcpy(s.rec.name, from.name, sizeof s.rec.name);
    s.rec.name[sizeof s.rec.name - 1] = 0;
    s.rec.number = from.number;
    memcpy(s.rec.user, from.user, sizeof s.rec.user);
    s.rec.user[sizeof s.rec.user - 1] = 0;
    s.rec.code = from.code;
    s.rec.start = from.start;
    s.rec.end = from.end;
    return s;
}

// A record of another device is refused before anything is added, so a false answer leaves the sum
// as it was.
bool MergeResult(StatSum& sum, const AllStatResult& rec, bool acrossDevices, const TimeFun& tf)
{
    AllStatResult& s = sum.rec;
    if (!acrossDevices && !SameDevice(s.number, s.name, rec.number, rec.name, sizeof s.name))
        return false;
    s.consumed += rec.consumed;
    s.per100km += rec.per100km;
    s.refuelled += rec.refuelled;
    s.drained += rec.drained;
    s.mileage += rec.mileage;
    s.engineHours += rec.engineHours;
    // Counted in the sum and not in the record, whose days field is a single byte.
    sum.days += rec.days;
    s.stopIgnition += rec.stopIgnition;
    s.specHours += rec.specHours;
    s.specStop += rec.specStop;
    s.actual += rec.actual;
    s.mileageWork += rec.mileageWork;
    s.mileageOff += rec.mileageOff;
    s.motion += rec.motion;
    s.stopWork += rec.stopWork;
    s.engineRun += rec.engineRun;
    s.idle += rec.idle;
    s.calcConsumed += rec.calcConsumed;
    s.calcIdle += rec.calcIdle;
    // Zero counts as no value and does not lower the mean: 4, 0 and 8 give a total of 12 over a
    // count of 2, so 6.
    if (rec.perHour != 0) {
        sum.perHourTotal += rec.perHour;
        ++sum.perHourCount;
    }
    // Equality has to count: StartSum has already set start and end from the first record, and
    // only this branch and the next take its fuel levels. Among records with the same time the one
    // merged last wins.
    if (tf.CompareTime(s.start, rec.start) >= 0) {
        s.start = rec.start;
        s.fuelStart = rec.fuelStart;
    }
    if (tf.CompareTime(rec.end, s.end) >= 0) {
        s.end = rec.end;
        s.fuelEnd = rec.fuelEnd;
    }
    return true;
}

// Works on a copy, so the running sum keeps its raw totals and can take further records.
AllStatResult FinishSum(const StatSum& sum)
{
    AllStatResult r = sum.rec;
    // Replaces the summed per100km, since adding rates has no meaning. 30 consumed over a mileage
    // of 400 is 7.5 and is cut to 7.
    r.per100km = r.mileage != 0.0f ? (INT32)((double)r.consumed * 100.0 / (double)r.mileage) : 0;
    r.perHour = sum.perHourCount ? (UINT16)(sum.perHourTotal / sum.perHourCount) : 0;
    r.days = sum.days > 255 ? 255 : (BYTE)sum.days;
    return r;
}

// --- device table

DeviceTable::DeviceTable()
{
    m_table.Init(sizeof(InfoAllStat), 5, 10);
}

void DeviceTable::Reset(unsigned long n)
{
    m_table.ReSize(sizeof(InfoAllStat), n ? n : 5, 5);
    m_index.clear();
}

// Goes through Arrive, so a name and number given twice make no second entry; the stored one then
// takes this record's zero day start, update and code.
InfoAllStat* DeviceTable::AddBase(const char* name, INT32 number, const char* user)
{
    InfoAllStat e;
    memset(&e, 0, sizeof e);
    CopyText(e.name, sizeof e.name, name ? name : "");
    CopyText(e.user, sizeof e.user, user ? user : "");
    e.number = number;
    bool added;
    return Arrive(e, &added);
}

InfoAllStat* DeviceTable::Find(INT32 number, const char* name)
{
    auto it = m_index.find(DeviceKey(number, name));
    return it == m_index.end() ? 0 : At(it->second);
}

InfoAllStat* DeviceTable::ById(INT32 id)
{
    // Ids are given in the order of appending, so an entry's id is its position plus one.
    if (id >= 1 && (unsigned long)id <= Count() && At((unsigned long)id - 1)->id == id)
        return At((unsigned long)id - 1);
    // Reached when the id is out of range or its position holds another id; an unknown id costs a
    // walk through the whole table.
    for (unsigned long i = 0; i < Count(); ++i)
        if (At(i)->id == id)
            return At(i);
    return 0;
}

// The caller's record is changed too: its texts are terminated and it receives the id. Null means
// the append failed, and *added is true then as well, so callers have to look at the pointer.
InfoAllStat* DeviceTable::Arrive(InfoAllStat& rec, bool* added)
{
    rec.name[sizeof rec.name - 1] = 0;
    rec.user[sizeof rec.user - 1] = 0;
    InfoAllStat* stored = Find(rec.number, rec.name);
    *added = stored == 0;
    if (stored) {
        stored->dayStart = rec.dayStart;
        stored->updated = rec.updated;
        stored->code = rec.code;
        memcpy(stored->user, rec.user, sizeof stored->user);
        rec.id = stored->id;
        return stored;
    }
    // Taken before the append, so the id is the new position plus one, which ById relies on.
    rec.id = (INT32)Count() + 1;
    stored = (InfoAllStat*)m_table.AddStruct(&rec);
    if (stored)
        m_index[DeviceKey(rec.number, rec.name)] = Count() - 1;
    return stored;
}

bool DeviceTable::FillResult(AllStatResult& rec)
{
    rec.name[sizeof rec.name - 1] = 0;
    InfoAllStat* dev = Find(rec.number, rec.name);
    if (!dev)
        return false;
    rec.code = dev->code;
    CopyText(rec.user, sizeof rec.user, dev->user);
    return true;
}

// --- result table

ResultTable::ResultTable() : m_totalStale(false)
{
    memset(&m_total, 0, sizeof m_total);
    m_table.Init(sizeof(AllStatResult), 10, 5);
}

// Two times of fixed width stand in front of the device key, so different periods or devices
// cannot produce the same key.
std::string ResultTable::PeriodKey(const AllStatResult& rec)
{
    std::string k((const char*)&rec.start, 4);
    k.append((const char*)&rec.end, 4);
    return k + DeviceKey(rec.number, rec.name);
}

// Needs at least one record in d. The first one starts the sum and is then merged with the others,
// in the order they were stored.
void ResultTable::Rebuild(Device& d)
{
    d.sum = StartSum(*At(d.records[0]));
    for (unsigned long i : d.records)
        MergeResult(d.sum, *At(i), false, m_time);
}

AddOutcome ResultTable::Add(const AllStatResult& in, bool sumMode)
{
    AllStatResult rec = in;
    rec.name[sizeof rec.name - 1] = 0;
    AddOutcome out = {0, false, false};
    std::string period = PeriodKey(rec);
    Device& dev = m_devices[DeviceKey(rec.number, rec.name)];
    // A device just created by the lookup has rowed 0, which would claim that record 0 already
    // shows it; -1 means no row.
    if (dev.records.empty())
        dev.rowed = -1;
    auto found = m_periods.find(period);
    if (found != m_periods.end()) {
        unsigned long index = found->second;
        *At(index) = rec;
        // The old values are already overwritten and cannot be subtracted, so the device's records
        // are summed again.
        Rebuild(dev);
        m_totalStale = true;
        out.replaced = true;
        out.row = index;
        if (m_hasRow[index])
            return out;
    } else {
        // A month of a large fleet is tens of thousands of records: a full table doubles.
        if (m_table.m_Count >= m_table.m_Capacity && m_table.m_Capacity > m_table.m_Grow)
            m_table.m_Grow = m_table.m_Capacity;
        if (!m_table.AddStruct(&rec))
            return out;
        out.row = Count() - 1;
        m_periods[period] = out.row;
        // Grows with the table, one flag for each record at the same index.
        m_hasRow.push_back(false);
        if (dev.records.empty())
            dev.sum = StartSum(rec);
        dev.records.push_back(out.row);
        MergeResult(dev.sum, rec, false, m_time);
        // Clear leaves the old m_total in place; the first record of an empty table starts it
        // afresh.
        if (out.row == 0)
            m_total = StartSum(rec);
        MergeResult(m_total, rec, true, m_time);
    }
    // The device already has its row, so only that one is rewritten. If records 0, 3 and 7 belong
    // to one device, all three answer row 0.
    if (sumMode && dev.rowed >= 0) {
        out.row = (unsigned long)dev.rowed;
        return out;
    }
    out.addRow = true;
    m_hasRow[out.row] = true;
    // rowed stays the lowest index with a row, even when a replaced record in front of it gets its
    // row later.
    if (dev.rowed < 0 || (long)out.row < dev.rowed)
        dev.rowed = (long)out.row;
    return out;
}

void ResultTable::Clear()
{
    m_table.DeleteAllStruct();
    m_hasRow.clear();
    m_periods.clear();
    m_devices.clear();
    m_totalStale = false;
}

void ResultTable::Relist(bool sumMode, std::vector<unsigned long>& rows)
{
    rows.clear();
    // The loop below finds a device's first record by rowed still being -1, so all devices are
    // reset beforehand.
    for (auto& d : m_devices)
        d.second.rowed = -1;
    for (unsigned long i = 0; i < Count(); ++i) {
        Device& d = m_devices[DeviceKey(At(i)->number, At(i)->name)];
        // For records of devices A, B, A, B sum mode gives the rows 0 and 1, otherwise 0 to 3.
        m_hasRow[i] = !sumMode || d.rowed < 0;
        if (!m_hasRow[i])
            continue;
        rows.push_back(i);
        if (d.rowed < 0)
            d.rowed = (long)i;
    }
}

bool ResultTable::DeviceSum(INT32 number, const char* name, AllStatResult* out, unsigned int* days)
{
    auto it = m_devices.find(DeviceKey(number, name));
    if (it == m_devices.end() || it->second.records.empty())
        return false;
    *out = FinishSum(it->second.sum);
    if (days)
        *days = it->second.sum.days;
    return true;
}

bool ResultTable::Totals(bool acrossDevices, AllStatResult* out, unsigned int* days)
{
    if (Count() == 0)
        return false;
    const StatSum* sum = &m_total;
    if (!acrossDevices) {
        // The first record's device began the sums of its device with that very record.
        const AllStatResult& first = *At(0);
        auto it = m_devices.find(DeviceKey(first.number, first.name));
        if (it == m_devices.end())
            return false;
        sum = &it->second.sum;
    } else if (m_totalStale) {
        // Records added while the total was stale are in the table as well, so this walk covers
        // them and nothing is counted twice.
        m_total = StartSum(*At(0));
        for (unsigned long i = 0; i < Count(); ++i)
            MergeResult(m_total, *At(i), true, m_time);
        m_totalStale = false;
    }
    *out = FinishSum(*sum);
    if (days)
        *days = sum->days;
    return true;
}

// --- requests

namespace {

bool AddDevice(MakeMasCmd& out, const InfoAllStat& dev)
{
    // The copy is sure to end with a NUL within its size, which AddStr needs to find the end of
    // the text.
    char name[sizeof dev.name];
    CopyText(name, sizeof name, dev.name);
    return out.AddStr(name) == 0 && out.AddInt((unsigned long)(UINT32)dev.number) == 0;
}

}  // namespace

// No devices is a valid request with an empty payload. After a false answer the payload may hold
// part of the devices and must not be sent.
bool DeviceRequest(MakeMasCmd& out, const InfoAllStat* devices, unsigned long n)
{
    if (out.Init() != 0 || (n && !devices))
        return false;
    for (unsigned long i = 0; i < n; ++i)
        if (!AddDevice(out, devices[i]))
            return false;
    return true;
}

PackedTime LocalMidnightUtc(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME& date)
{
    SYSTEMTIME local = date, utc;
    // Midnight is set in local time before the conversion, so the UTC date can differ: in a zone
    // three hours ahead, 10 May becomes 9 May 21:00.
    local.wHour = local.wMinute = local.wSecond = local.wMilliseconds = 0;
    if (!TimeFun::TzLocalTimeToSystemTime(zone, local, &utc))
        return 0;
    return TimeFun::PackSystemTime(utc);
}

// The two times come first and take 8 bytes. The devices are given as pointers, and a null among
// them fails the whole request.
bool PeriodRequest(MakeMasCmd& out, const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME& from,
                   const SYSTEMTIME& to, const InfoAllStat* const* devices, unsigned long n)
{
    if (out.Init() != 0 || (n && !devices))
        return false;
    if (out.AddInt(LocalMidnightUtc(zone, from)) != 0 || out.AddInt(LocalMidnightUtc(zone, to)) != 0)
        return false;
    for (unsigned long i = 0; i < n; ++i)
        if (!devices[i] || !AddDevice(out, *devices[i]))
            return false;
    return true;
}

bool CodeRequest(MakeMasCmd& out, INT32 code, UINT16 dayStart)
{
    // The order matters: Init empties the payload first, then four bytes of code and two of day
    // start follow, and the first failure stops the rest.
    return out.Init() == 0 && out.AddInt((unsigned long)(UINT32)code) == 0 && out.AddShort(dayStart) == 0;
}

}  // namespace fleetsum
