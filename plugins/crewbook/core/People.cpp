/*
 * Holds the employees' table and translates between records and the server's byte blocks. The
 * readers take the fields in the order each reply uses, and the request builders write a command
 * byte followed by packed fields. The table finds records by rowKey for the window, and by id and
 * personnel number for the server's replies. Row key 0 means that no record was found.
 */
#include "People.h"

#include <string.h>

#include "BookReply.h"

namespace crewbook {

namespace {

// Raw bytes in the machine's order, low byte first on Windows, with no padding between fields.
void Add32(std::string& s, UINT32 v) { s.append((const char*)&v, 4); }
void Add16(std::string& s, WORD v) { s.append((const char*)&v, 2); }
// The ending zero marks where the text stops, so even a null or empty text adds one byte.
void AddText(std::string& s, const char* text)
{
    s += text ? text : "";
    s.push_back(0);
}

// The same field order as ReadEditedPerson reads; the row key is not sent.
void AddPerson(std::string& s, const PersonRecord& p)
{
    Add32(s, (UINT32)p.id);
    AddText(s, p.name);
    Add32(s, p.personnel);
    Add32(s, (UINT32)p.zoneId);
    AddText(s, p.zoneName);
    Add16(s, (WORD)p.position);
}

INT32 Read16(MakeMasCmd& m)
{
    // The field is 16 bits wide but the record's position is 32, so it is read into a short and
    // widened.
    short v = 0;
    m.GetShort(&v);
    return v;
}

}  // namespace

const char* PositionName(INT32 position)
{
    static const char* const kNames[] = {"Начальник участка", "Механик участка", "Водитель", "Кладовщик"};
    // Position 1 gives the first name and 4 the last; 0 or 5 gives "". A fifth name needs this
    // bound and the loop in DlgEditPeople::OnInit changed too.
    return position >= 1 && position <= 4 ? kNames[position - 1] : "";
}

void ReadListPerson(MakeMasCmd& m, PersonRecord* out)
{
    memset(out, 0, sizeof *out);
    m.GetInt(&out->id);
    m.GetInt(&out->personnel);
    m.GetStr(out->name, sizeof out->name);
    out->position = Read16(m);
    m.GetStr(out->zoneName, sizeof out->zoneName);
    m.GetInt(&out->zoneId);
    m.GetInt(&out->rowKey);
}

void ReadAddedPerson(MakeMasCmd& m, PersonRecord* out)
{
    ReadEditedPerson(m, out);
    // Must follow the call above, which clears the whole record, row key included.
    m.GetInt(&out->rowKey);
}

void ReadEditedPerson(MakeMasCmd& m, PersonRecord* out)
{
    memset(out, 0, sizeof *out);
    m.GetInt(&out->id);
    m.GetStr(out->name, sizeof out->name);
    m.GetInt(&out->personnel);
    m.GetInt(&out->zoneId);
    m.GetStr(out->zoneName, sizeof out->zoneName);
    out->position = Read16(m);
}

std::vector<PersonRecord> ReadPeopleList(const BYTE* payload, unsigned length)
{
    return dictframe::ReadList16<PersonRecord>(payload, length, ReadListPerson);
}

void PeopleTable::Replace(std::vector<PersonRecord> rows) { m_rows.Replace(std::move(rows)); }

void PeopleTable::Append(const PersonRecord& p) { m_rows.Append(p); }

INT32 PeopleTable::Replace(INT32 oldId, UINT32 oldPersonnel, PersonRecord p)
{
    INT32 key = 0;
    m_rows.Change([&](const PersonRecord& r) { return r.id == oldId && r.personnel == oldPersonnel; },
                  [&](PersonRecord& r) {
                      // The key is stamped into the new record before it overwrites the old one,
                      // so the row on screen still finds it.
                      key = p.rowKey = r.rowKey;
                      r = p;
                  });
    return key;
}

INT32 PeopleTable::Remove(INT32 id, UINT32 personnel)
{
    // Zeroed first, so that the key returned is 0 when nothing matches.
    PersonRecord gone = {};
    m_rows.Remove([&](const PersonRecord& r) { return r.id == id && r.personnel == personnel; }, &gone);
    return gone.rowKey;
}

bool PeopleTable::FindByKey(INT32 key, PersonRecord* out) const
{
    return m_rows.Find([&](const PersonRecord& r) { return r.rowKey == key; }, out);
}

std::vector<PersonRecord> PeopleTable::Snapshot() const { return m_rows.Snapshot(); }

size_t PeopleTable::Count() const { return m_rows.Count(); }

int PeopleTable::AnswerPeople(const PluginMsg& msg) const
{
    // Records and count come from one snapshot, so they agree even if the table changes meanwhile.
    std::vector<PersonRecord> rows = Snapshot();
    if ((msg.flags & 0xFF) == 1 && msg.len)
        dictframe::AddRowsTo((void*)msg.data, rows.data(), sizeof(PersonRecord), rows.size(), msg.len);
    return (int)rows.size();
}

std::string ListRequest()
{
    std::string s(1, (char)1);
    Add32(s, 1);
    return s;
}

std::string AddRequest(const PersonRecord& p)
{
    std::string s(1, (char)2);
    PersonRecord q = p;
    // An add goes out with id 1 whatever id the record carries; the copy leaves the caller's
    // record alone.
    q.id = 1;
    AddPerson(s, q);
    return s;
}

// For a number changed from 54 to 55 on id 8 the block is 3, 8, 54, then the new record with 8 and
// 55.
std::string EditRequest(INT32 oldId, UINT32 oldPersonnel, const PersonRecord& p)
{
    std::string s(1, (char)3);
    Add32(s, (UINT32)oldId);
    Add32(s, oldPersonnel);
    AddPerson(s, p);
    return s;
}

std::string DeleteRequest(INT32 id, UINT32 personnel)
{
    std::string s(1, (char)4);
    Add32(s, (UINT32)id);
    Add32(s, personnel);
    return s;
}

}  // namespace crewbook
