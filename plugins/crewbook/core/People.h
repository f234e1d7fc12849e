// The people book: the table of employees, the query other plug-ins ask of it (851), the reply
// readers (the list and the add result carry their fields in different orders) and the request
// blocks.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "LockedRows.h"
#include "MakeMasCmd.h"
#include "plugin.h"
#include "records.h"

namespace crewbook {

enum { kBlockType = 102 };

// The position's name, 1 to 4; "" otherwise.
const char* PositionName(INT32 position);

// A list record: id, personnel number, name, position (16 bits), zone name, zone id, row key.
void ReadListPerson(MakeMasCmd& m, PersonRecord* out);
// An add result: id, name, personnel number, zone id, zone name, position, row key.
void ReadAddedPerson(MakeMasCmd& m, PersonRecord* out);
// An edit result's record and requests: id, name, personnel number, zone id, zone name, position.
void ReadEditedPerson(MakeMasCmd& m, PersonRecord* out);
// A list reply (the payload after its first byte 1).
std::vector<PersonRecord> ReadPeopleList(const BYTE* payload, unsigned length);

class PeopleTable {
public:
    void Replace(std::vector<PersonRecord> rows);
    void Append(const PersonRecord& p);
    // The record of that id and personnel number replaced, its row key kept; the key, or 0.
    INT32 Replace(INT32 oldId, UINT32 oldPersonnel, PersonRecord p);
    INT32 Remove(INT32 id, UINT32 personnel);
    bool FindByKey(INT32 key, PersonRecord* out) const;
    std::vector<PersonRecord> Snapshot() const;
    size_t Count() const;
    // 851: with w14 low byte 1, w1 (a record array) and n, the first n records (n at most the
    // count) added to the array; the count in both cases.
    int AnswerPeople(const PluginMsg& msg) const;

private:
    dictframe::LockedRows<PersonRecord> m_rows;
};

std::string ListRequest();
std::string AddRequest(const PersonRecord& p);
std::string EditRequest(INT32 oldId, UINT32 oldPersonnel, const PersonRecord& p);
std::string DeleteRequest(INT32 id, UINT32 personnel);

}  // namespace crewbook
