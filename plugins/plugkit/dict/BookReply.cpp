#include "BookReply.h"

#include <string.h>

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
    memset(out, 0, sizeof *out);
    if (nameRoom > sizeof out->name)
        nameRoom = sizeof out->name;
    m.GetInt(&out->id);
    m.GetStr(out->name, nameRoom);
    unsigned long n = 0;
    if (m.GetInt(&n) != 0)
        return;
    unsigned long kept = n < sizeof out->zone ? n : sizeof out->zone;
    if (m.GetMas(&out->zone, kept) != 0)
        return;
    m.Skip(n - kept);
}

std::vector<ZoneRecord> ReadZoneList(const BYTE* payload, unsigned length)
{
    std::vector<ZoneRecord> out;
    MakeMasCmd m;
    unsigned long count = 0;
    if (!payload || m.AttachMas(payload, length) != 0 || m.GetInt(&count) != 0)
        return out;
    for (unsigned long i = 0; i < count; ++i) {
        if (m.GetBeginBlock16() != 0)
            break;
        ZoneRecord z;
        ReadZone(m, &z, 256);
        m.GetEndBlock();
        out.push_back(z);
    }
    return out;
}

}  // namespace dictframe
