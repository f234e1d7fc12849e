/*
 * Decodes the book replies field by field through a MakeMasCmd reader, whose calls answer 0 on
 * success. ReadZoneList runs ReadZone over each sub-block, and AddRowsTo hands decoded rows to a
 * caller's record array.
 */
#include "BookReply.h"

#include <string.h>

#include "KMultiStruct.h"
#include "LockedRows.h"

namespace dictframe {

bool ReadChangeHead(MakeMasCmd& m, ChangeResult* out)
{
    if (m.GetByte(&out->error) != 0 || m.GetByte(&out->op) != 0)
        return false;
    if (out->error) {
        char text[256] = "";
        m.GetInt(&out->code);
        m.GetStr(text, sizeof text);
        out->text = text;
    }
    return true;
}

void ReadZone(MakeMasCmd& m, ZoneRecord* out, unsigned long nameRoom)
{
    // Cleared first, so a block that ends early leaves the remaining fields zero.
    memset(out, 0, sizeof *out);
    if (nameRoom > sizeof out->name)
        nameRoom = sizeof out->name;
    m.GetInt(&out->id);
    m.GetStr(out->name, nameRoom);
    unsigned long n = 0;
    if (m.GetInt(&n) != 0)
        return;
    // With n = 200 and the 172-byte field, 172 bytes are kept and 28 skipped, which leaves the
    // reader at the field after the zone.
    unsigned long kept = n < sizeof out->zone ? n : sizeof out->zone;
    if (m.GetMas(&out->zone, kept) != 0)
        return;
    m.Skip(n - kept);
}

std::vector<ZoneRecord> ReadZoneList(const BYTE* payload, unsigned length)
{
    return ReadList16<ZoneRecord>(payload, length, [](MakeMasCmd& m, ZoneRecord* z) { ReadZone(m, z, 256); });
}

void AddRowsTo(void* recordArray, const void* rows, size_t rowSize, size_t count, size_t n)
{
    if (!recordArray)
        return;
    KMultiStruct* array = (KMultiStruct*)recordArray;
    for (size_t i = 0; i < n && i < count; ++i)
        array->AddStruct((BYTE*)rows + i * rowSize);
}

}  // namespace dictframe
