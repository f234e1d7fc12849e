/*
 * Turns the server's list reply into machinery records, answers the queries other plug-ins put to
 * the register, and builds the byte blocks that go back to the server. A reply is read into a
 * vector, which then replaces the register's rows in one step; queries copy raw records out of
 * those rows into memory the asker supplies. Requests are plain byte strings whose first byte
 * names the operation, with little-endian numbers and NUL-ended texts behind it. The record's text
 * fields may fill their arrays without a NUL, so they pass through FieldText before they are
 * compared or sent.
 */
#include "Machinery.h"

#include <string.h>

#include "MakeMasCmd.h"
#include "ZorbHelpers.h"

namespace equipreg {

namespace {

// The NUL is added here even when the field is full or empty, since the next value in the block
// starts right behind it. An empty field therefore takes one zero byte.
void AddText(std::string& s, const char* field, size_t size)
{
    s += FieldText(field, size);
    s.push_back(0);
}

void Add32(std::string& s, UINT32 v) { s.append((const char*)&v, 4); }

// The fields that the add and the short edit share.
void AddShortRecord(std::string& s, const MachineryRecord& r)
{
    // The order is part of the request format: AddRequest and ShortEditRequest both rely on it, so
    // a change here alters both blocks.
    AddText(s, r.name, sizeof r.name);
    AddText(s, r.text, sizeof r.text);
    AddText(s, r.device, sizeof r.device);
    Add32(s, r.number);
    Add32(s, 1);
    Add32(s, r.inventory);
    AddText(s, r.plate, sizeof r.plate);
}

}  // namespace

std::string FieldText(const char* field, size_t size)
{
    // The search stops at the field's size, so a field without a NUL gives all its bytes and never
    // runs into the next member.
    const char* end = (const char*)memchr(field, 0, size);
    return std::string(field, end ? (size_t)(end - field) : size);
}

std::vector<MachineryRecord> ReadMachineryList(const BYTE* payload, unsigned length)
{
    std::vector<MachineryRecord> out;
    MakeMasCmd m;
    // A null payload, a failed attach and an unreadable count all give an empty list, the same
    // result as a count of zero.
    if (!payload || m.AttachMas(payload, length) != 0)
        return out;
    unsigned long count = 0;
    if (m.GetInt(&count) != 0)
        return out;
    // Goes up only for records without a device: two of them in a reply get 1 and 2. The next
    // reply numbers from 1 again, so such a key holds only until the list is replaced.
    INT32 nextKey = 1;
    for (unsigned long i = 0; i < count; ++i) {
        // A sub-block that can't be opened ends the reading, and the records read before it are
        // kept.
        if (m.GetBeginBlock() != 0)
            break;
        MachineryRecord r;
        // The results of most reads below go unchecked, so the record starts from zeros, with 60
        // as the speed.
        memset(&r, 0, sizeof r);
        r.speedMax = 60;
        short s16;
        m.GetInt(&r.id);
        m.GetStr(r.name, sizeof r.name);
        m.GetStr(r.text, sizeof r.text);
        m.GetStr(r.device, sizeof r.device);
        m.GetInt(&r.number);
        m.GetInt(&r.mounting);
        m.GetInt(&r.inventory);
        m.GetStr(r.plate, 41);
        m.GetInt(&r.deviceId);
        m.GetShort(&r.refuelMinutes);
        m.GetShort(&r.refuelLitres);
        m.GetShort(&r.refuelGap);
        m.GetInt(&r.orderFlags);
        m.GetShort(&r.loadLitres);
        m.GetShort(&r.loadMinutes);
        m.GetShort(&r.loadGap);
        m.GetFloat(&r.minFuelling);
        // Read into a separate variable, so that a failed read leaves the 60 in place.
        if (m.GetShort(&s16) == 0)
            r.speedMax = (WORD)s16;
        m.GetEndBlock();
        // Machinery without a device: keys of its own, never a device's id.
        if (r.deviceId == 0)
            r.deviceId = nextKey++;
        out.push_back(r);
    }
    return out;
}

const char* MachineryTypeName(UINT32 type)
{
    return type == 1 ? "Бензовоз" : "---";
}

void Register::Replace(std::vector<MachineryRecord> records) { m_records.Replace(std::move(records)); }

std::vector<MachineryRecord> Register::Snapshot() const { return m_records.Snapshot(); }

size_t Register::Count() const { return m_records.Count(); }

// Also finds machinery without a device, because ReadMachineryList stores its substitute key in
// the same field. The window's rows depend on this.
bool Register::FindByDeviceId(INT32 deviceId, MachineryRecord* out) const
{
    return m_records.Find([&](const MachineryRecord& r) { return r.deviceId == deviceId; }, out);
}

bool Register::FindByName(const char* name, MachineryRecord* out) const
{
    return m_records.Find([&](const MachineryRecord& r) { return FieldText(r.name, sizeof r.name) == name; }, out);
}

bool Register::RemoveByName(const char* name)
{
    // FieldText gives lstrcmpiA the ending NUL that the field itself may lack.
    return m_records.Remove(
        [&](const MachineryRecord& r) { return lstrcmpiA(FieldText(r.name, sizeof r.name).c_str(), name) == 0; });
}

int Register::AnswerGet(const PluginMsg& msg) const
{
    if (!msg.data)
        return 0;
    MachineryRecord r;
    bool found;
    // Only the low byte chooses the search, so 0x0201 means by name just as 1 does.
    if ((msg.flags & 0xFF) == 1) {
        // One byte longer than the message's field, so a name that fills it still gets its NUL.
        char name[sizeof msg.name + 1];
        memcpy(name, msg.name, sizeof msg.name);
        name[sizeof msg.name] = 0;
        found = FindByName(name, &r);
    } else {
        found = FindByDeviceId((INT32)msg.number, &r);
    }
    // The asker's buffer must hold a whole record; it stays untouched when nothing is found.
    if (found)
        memcpy((void*)msg.data, &r, sizeof r);
    return found ? 1 : 0;
}

int Register::AnswerCount(const PluginMsg& msg) const
{
    int n = (int)Count();
    if (msg.data)
        *(int*)msg.data = n;
    return n;
}

int Register::AnswerList(const PluginMsg& msg) const
{
    // The count check and the copy run in one call on the rows. If the asker sized its buffer for
    // 5 records and the list now has 6, it gets 0 and nothing is written.
    return m_records.With([&](const std::vector<MachineryRecord>& rows) {
        int n = (int)rows.size();
        bool fits = msg.data && n && msg.len == (UINT32)n;
        if (fits)
            memcpy((void*)msg.data, rows.data(), (size_t)n * sizeof(MachineryRecord));
        return fits ? n : 0;
    });
}

int Register::AnswerType(const PluginMsg& msg)
{
    // strncpy fills the rest of the msg.len bytes with zeros, so the buffer must really have that
    // size. The answer is in the buffer; the result is 0 in any case.
    if (msg.data && msg.len)
        strncpy((char*)msg.data, MachineryTypeName(msg.number), msg.len);
    return 0;
}

std::string ListRequest()
{
    return std::string(1, (char)1);
}

std::string DeleteRequest(const MachineryRecord& r)
{
    std::string s(1, (char)7);
    AddText(s, r.name, sizeof r.name);
    Add32(s, (UINT32)r.id);
    return s;
}

std::string AddRequest(const MachineryRecord& r)
{
    std::string s(1, (char)2);
    Add32(s, 1);
    AddShortRecord(s, r);
    return s;
}

std::string ShortEditRequest(const char* oldName, const MachineryRecord& r)
{
    // The old name tells which machine is meant, as the new one follows in the shared fields. A
    // null name still leaves its NUL, which keeps the later fields in place.
    std::string s(1, (char)4);
    s += oldName ? oldName : "";
    s.push_back(0);
    Add32(s, 1);
    AddShortRecord(s, r);
    return s;
}

std::string FullEditRequest(INT32 oldId, const char* oldName, const MachineryRecord& r)
{
    MakeMasCmd m;
    m.Init();
    m.AddByte(4);
    m.AddInt((UINT32)oldId);
    m.AddStr(oldName ? oldName : "");
    // From here to the speed the fields have the order in which ReadMachineryList reads them, so
    // the two must change together.
    m.AddInt((UINT32)r.id);
    m.AddStr(FieldText(r.name, sizeof r.name).c_str());
    m.AddStr(FieldText(r.text, sizeof r.text).c_str());
    m.AddStr(FieldText(r.device, sizeof r.device).c_str());
    m.AddInt(r.number);
    m.AddInt(r.mounting);
    m.AddInt(r.inventory);
    m.AddStr(FieldText(r.plate, sizeof r.plate).c_str());
    m.AddInt((UINT32)r.deviceId);
    m.AddShort((WORD)r.refuelMinutes);
    m.AddShort((WORD)r.refuelLitres);
    m.AddShort((WORD)r.refuelGap);
    m.AddInt((UINT32)r.orderFlags);
    m.AddShort((WORD)r.loadLitres);
    m.AddShort((WORD)r.loadMinutes);
    m.AddShort((WORD)r.loadGap);
    m.AddFloat(r.minFuelling);
    m.AddShort(r.speedMax);
    // Built with the length, because the block holds zero bytes that would end a plain C string.
    return std::string((const char*)m.GetData(), m.GetLength());
}

std::string ActRequest(bool removal, const MachineryRecord& m, const char* deviceName, UINT32 deviceNumber,
                       const SYSTEMTIME& utc, UINT32 actNumber, const char* place, const char* sim)
{
    std::string s(1, (char)(removal ? 6 : 3));
    Add32(s, (UINT32)m.id);
    AddText(s, m.name, sizeof m.name);
    s += deviceName ? deviceName : "";
    s.push_back(0);
    Add32(s, deviceNumber);
    // The year goes as one byte counted from 2000, so 2024 is sent as 24. Seconds are not sent.
    s.push_back((char)(utc.wYear - 2000));
    s.push_back((char)utc.wMonth);
    s.push_back((char)utc.wDay);
    s.push_back((char)utc.wHour);
    s.push_back((char)utc.wMinute);
    Add32(s, actNumber);
    s += place ? place : "";
    s.push_back(0);
    s += sim ? sim : "";
    s.push_back(0);
    return s;
}

}  // namespace equipreg
