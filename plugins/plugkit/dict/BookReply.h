// The replies of the zones and people books (and of the books that list zones): the first byte
// says what follows, 0 the result of a change, 1 the list. A change result begins with an error
// byte and the operation; a refused change carries the server's code and text.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "MakeMasCmd.h"
#include "records.h"

namespace dictframe {

struct ChangeResult {
    BYTE error = 0;     // not 0: refused
    BYTE op = 0;        // 2 add, 3 edit, 4 delete
    INT32 code = 0;     // a refused change's code
    std::string text;   // and the server's text (at most 255 characters)
};

// The head of a change result (after the first byte 0): false when the block ends before the
// operation.
bool ReadChangeHead(MakeMasCmd& m, ChangeResult* out);

// One zone of a list or a change result: id, name (at most nameRoom - 1 characters), the length
// of the time zone and its bytes, cut to the record's 172 (the rest skipped).
void ReadZone(MakeMasCmd& m, ZoneRecord* out, unsigned long nameRoom);

// A list reply (the payload after its first byte 1): the count, then the records, each in a
// sub-block with a 16-bit length read by readOne(m, &record); the reader moves to each
// sub-block's end whatever it read.
template <class R, class F>
std::vector<R> ReadList16(const BYTE* payload, unsigned length, F readOne)
{
    std::vector<R> out;
    MakeMasCmd m;
    unsigned long count = 0;
    if (!payload || m.AttachMas(payload, length) != 0 || m.GetInt(&count) != 0)
        return out;
    for (unsigned long i = 0; i < count; ++i) {
        if (m.GetBeginBlock16() != 0)
            break;
        R r;
        readOne(m, &r);
        m.GetEndBlock();
        out.push_back(r);
    }
    return out;
}

// The zones' list reply (the format every book that lists zones reads).
std::vector<ZoneRecord> ReadZoneList(const BYTE* payload, unsigned length);

}  // namespace dictframe
