#include "People.h"

#include <string.h>

#include "KMultiStruct.h"

namespace crewbook {

namespace {

void Add32(std::string& s, UINT32 v) { s.append((const char*)&v, 4); }
void Add16(std::string& s, WORD v) { s.append((const char*)&v, 2); }
void AddText(std::string& s, const char* text)
{
    s += text ? text : "";
    s.push_back(0);
}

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
    short v = 0;
    m.GetShort(&v);
    return v;
}

}  // namespace

const char* PositionName(INT32 position)
{
    static const char* const kNames[] = {"Начальник участка", "Механик участка", "Водитель", "Кладовщик"};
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
    std::vector<PersonRecord> out;
    MakeMasCmd m;
    unsigned long count = 0;
    if (!payload || m.AttachMas(payload, length) != 0 || m.GetInt(&count) != 0)
        return out;
    for (unsigned long i = 0; i < count; ++i) {
        if (m.GetBeginBlock16() != 0)
            break;
        PersonRecord p;
        ReadListPerson(m, &p);
        m.GetEndBlock();
        out.push_back(p);
    }
    return out;
}

PeopleTable::PeopleTable() { InitializeCriticalSection(&m_lock); }
PeopleTable::~PeopleTable() { DeleteCriticalSection(&m_lock); }

void PeopleTable::Replace(std::vector<PersonRecord> rows)
{
    EnterCriticalSection(&m_lock);
    m_rows.swap(rows);
    LeaveCriticalSection(&m_lock);
}

void PeopleTable::Append(const PersonRecord& p)
{
    EnterCriticalSection(&m_lock);
    m_rows.push_back(p);
    LeaveCriticalSection(&m_lock);
}

INT32 PeopleTable::Replace(INT32 oldId, UINT32 oldPersonnel, PersonRecord p)
{
    INT32 key = 0;
    EnterCriticalSection(&m_lock);
    for (PersonRecord& r : m_rows)
        if (r.id == oldId && r.personnel == oldPersonnel) {
            key = p.rowKey = r.rowKey;
            r = p;
            break;
        }
    LeaveCriticalSection(&m_lock);
    return key;
}

INT32 PeopleTable::Remove(INT32 id, UINT32 personnel)
{
    INT32 key = 0;
    bool found = false;
    EnterCriticalSection(&m_lock);
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].id == id && m_rows[i].personnel == personnel) {
            key = m_rows[i].rowKey;
            m_rows.erase(m_rows.begin() + i);
            found = true;
            break;
        }
    LeaveCriticalSection(&m_lock);
    return found ? key : 0;
}

bool PeopleTable::FindByKey(INT32 key, PersonRecord* out) const
{
    bool found = false;
    EnterCriticalSection(&m_lock);
    for (const PersonRecord& r : m_rows)
        if (r.rowKey == key) {
            *out = r;
            found = true;
            break;
        }
    LeaveCriticalSection(&m_lock);
    return found;
}

std::vector<PersonRecord> PeopleTable::Snapshot() const
{
    EnterCriticalSection(&m_lock);
    std::vector<PersonRecord> copy = m_rows;
    LeaveCriticalSection(&m_lock);
    return copy;
}

size_t PeopleTable::Count() const
{
    EnterCriticalSection(&m_lock);
    size_t n = m_rows.size();
    LeaveCriticalSection(&m_lock);
    return n;
}

int PeopleTable::AnswerPeople(const PluginMsg& msg) const
{
    std::vector<PersonRecord> rows = Snapshot();
    if ((msg.flags & 0xFF) == 1 && msg.data && msg.len) {
        // n never beyond the table.
        size_t n = msg.len < rows.size() ? msg.len : rows.size();
        KMultiStruct* array = (KMultiStruct*)msg.data;
        for (size_t i = 0; i < n; ++i)
            array->AddStruct(&rows[i]);
    }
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
    q.id = 1;
    AddPerson(s, q);
    return s;
}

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
