// The current-position blocks of the online connection, read item by item: every field is
// read against the end of its item and of the block; texts are cut to their fields.
#include "CurData.h"

#include <string.h>

namespace {

// One field of the block's machine type, read against the end of the block and of the open
// item; true when it was there.
template <class T>
bool Get(MakeMasCmd& m, T* out)
{
    return m.GetMas(out, sizeof(T)) == MakeMasCmd::MAS_OK;
}

bool Text(MakeMasCmd& m, char* out, unsigned long size)
{
    return m.GetStr(out, size) == MakeMasCmd::MAS_OK;
}

bool Bytes(MakeMasCmd& m, void* out, unsigned long n)
{
    return m.GetMas(out, n) == MakeMasCmd::MAS_OK;
}

// An item whose fields did not fit: when its own length is too short for them, it alone is
// dropped and the list goes on behind it (true); when the block ends inside it, what is left
// of the block is not a device (false).
bool DropItem(MakeMasCmd& c)
{
    bool whole = c.IsBlockWhole();
    c.GetEndBlock();
    return whole;
}

// The coordinate part shared by full lists and updates.
bool ReadPoint(MakeMasCmd& c, LastTo& r, bool fullList)
{
    BYTE fix = 0;
    if (!Get(c, &fix))
        return false;
    r.cur.fix = fix;
    if (fix == 1) {
        float lat = 0, lon = 0;
        WORD speed = 0;
        if (!Get(c, &lat) || !Get(c, &lon) || !Get(c, &speed))
            return false;
        r.cur.lat = lat;
        r.cur.lon = lon;
        r.cur.speed = speed;
        r.valid = r.cur;
    } else {
        UINT32 t = 0;
        float lat = 0, lon = 0;
        WORD speed = 0;
        if (!Get(c, &t) || !Get(c, &lat) || !Get(c, &lon) || !Get(c, &speed))
            return false;
        memset(&r.valid, 0, sizeof(r.valid));
        r.valid.time = t;
        r.valid.lat = lat;
        r.valid.lon = lon;
        r.valid.speed = speed;
        if (!fullList)
            r.valid.fix = 1;
    }
    return true;
}

void SetAlarm(LastTo& r, UINT32 alarmWord)
{
    if (alarmWord & 3)
        r.alarm |= LASTTO_ALARM;
    else
        r.alarm &= (BYTE)~LASTTO_ALARM;
}

// The optional tail of a full list's item, each field only when the item covers it whole.
void ReadFullTail(MakeMasCmd& c, LastTo& r)
{
    if (!(Get(c, &r.maskOut) && Get(c, &r.build) && Get(c, &r.service) && Get(c, &r.cell) &&
          Get(c, &r.lock) && Get(c, &r.deviceId) && Get(c, &r.value652) &&
          Text(c, r.uniqName, sizeof(r.uniqName))))
        return;
    for (int i = 0; i < LASTTO_SENSORS; ++i)
        if (!Text(c, r.sensorNames[i], LASTTO_SENSORLEN))
            return;
    UINT32 alarmWord = 0;
    if (Bytes(c, r.analogCoef, 4) && Bytes(c, r.approx, 32) && Bytes(c, r.values713, 12) &&
        Get(c, &r.value728) && Get(c, &alarmWord))
        SetAlarm(r, alarmWord);
}

// An event's extension: its n bytes, read apart so that its fields never run into the next
// item. False when the block ends inside it.
bool ReadEventExtension(MakeMasCmd& c, CurEventExt* ext)
{
    WORD n = 0;
    if (!Get(c, &n) || c.Remaining() < n)
        return false;
    MakeMasCmd e;
    e.AttachMas(c.Current(), n);
    BYTE b = 0;
    INT32 v1 = 0, v2 = 0;
    if (Get(e, &b) && Get(e, &v1) && Text(e, ext->soundFile, sizeof(ext->soundFile)) && Get(e, &v2)) {
        ext->fontFlags = b;
        ext->textColor = v1;
        ext->backColor = v2;
    }
    c.Skip(n);
    return true;
}

}  // namespace


int ReadFullItem(MakeMasCmd& c, LastTo* out)
{
    // Each item is a sub-block whose 16-bit length counts itself.
    if (c.Remaining() < 2 || c.GetBeginBlock16() != MakeMasCmd::MAS_OK)
        return CURDATA_END;
    LastTo& r = *out;
    memset(&r, 0, sizeof(r));
    BYTE flags = 0;
    UINT32 t = 0;
    bool ok = Text(c, r.name, sizeof(r.name)) && Get(c, &r.number) &&
              Text(c, r.objName, sizeof(r.objName)) && Get(c, &flags) && Get(c, &t);
    if (ok) {
        r.recFlags = flags;
        r.cur.time = t;
        if (flags & LASTTO_NOCOORD) {
            float lat = 0, lon = 0;
            ok = Get(c, &lat) && Get(c, &lon);
            r.valid.lat = lat;
            r.valid.lon = lon;
        } else {
            ok = ReadPoint(c, r, true);
        }
    }
    ok = ok && Get(c, &r.cur.status1) && Get(c, &r.cur.status2) && Get(c, &r.sensorMask) && Get(c, &r.state);
    if (!ok)
        return DropItem(c) ? CURDATA_DROPPED : CURDATA_END;
    ReadFullTail(c, r);
    r.changed = 1;
    c.GetEndBlock();
    return CURDATA_ITEM;
}

int ReadUpdateItem(MakeMasCmd& c, CurUpdate* out)
{
    if (c.Remaining() < 2 || c.GetBeginBlock16() != MakeMasCmd::MAS_OK)
        return CURDATA_END;
    LastTo& u = out->record;
    memset(&u, 0, sizeof(u));
    BYTE flags = 0;
    UINT32 t = 0;
    bool ok = Text(c, u.name, sizeof(u.name)) && Get(c, &u.number) && Get(c, &flags) && Get(c, &t);
    bool coords = !(flags & LASTTO_NOCOORD);
    if (ok) {
        u.cur.time = t;
        if (coords)
            ok = ReadPoint(c, u, false);
    }
    ok = ok && Get(c, &u.cur.status1) && Get(c, &u.cur.status2) && Get(c, &u.state);
    if (!ok)
        return DropItem(c) ? CURDATA_DROPPED : CURDATA_END;
    UINT32 alarmWord = 0;
    if (Get(c, &u.maskOut) && Get(c, &u.build) && Get(c, &u.service) && Get(c, &u.cell) && Get(c, &u.value728))
        Get(c, &alarmWord);
    SetAlarm(u, alarmWord);
    c.GetEndBlock();
    out->flags = flags;
    out->coords = coords;
    return CURDATA_ITEM;
}

void ApplyUpdate(LastTo* r, const CurUpdate& item)
{
    const LastTo& u = item.record;
    r->cur = u.cur;
    if (item.coords)
        r->valid = u.valid;
    r->state = u.state;
    r->maskOut = u.maskOut;
    r->build = u.build;
    r->service = u.service;
    r->cell = u.cell;
    r->value728 = u.value728;
    r->alarm = (BYTE)((r->alarm & ~LASTTO_ALARM) | (u.alarm & LASTTO_ALARM));
    r->changed = 1;
}

void UpdateAsNewRecord(const CurUpdate& item, LastTo* r)
{
    *r = item.record;
    r->recFlags = item.flags;
    r->changed = 1;
}

bool ReadChainItem(MakeMasCmd& c, CurChain* chain, _MTochka* points)
{
    if (!c.Remaining())
        return false;
    WORD count = 0;
    chain->number = 0;
    chain->kept = 0;
    if (!Text(c, chain->name, sizeof(chain->name)) || !Get(c, &chain->number) || !Get(c, &count))
        return false;
    for (unsigned long i = 0; i < count; ++i) {
        _MTochka pt;
        memset(&pt, 0, sizeof(pt));
        bool ok = Get(c, &pt.time) && Get(c, &pt.fix);
        if (ok && pt.fix == 1)
            ok = Get(c, &pt.lat) && Get(c, &pt.lon) && Get(c, &pt.speed);
        ok = ok && Get(c, &pt.status1) && Get(c, &pt.status2);
        if (!ok)
            return false;
        // Points past the chain's length are read over and dropped.
        if (chain->kept < LASTTO_MAXCHAIN)
            points[chain->kept++] = pt;
    }
    return true;
}

bool ReadEventItem(MakeMasCmd& c, bool extension, CurEvent* e)
{
    if (!c.Remaining())
        return false;
    e->number = e->value1 = e->value2 = 0;
    e->time = 0;
    e->show = e->kind = 0;
    if (!Text(c, e->name, sizeof(e->name)) || !Get(c, &e->number) || !Get(c, &e->time) ||
        !Text(c, e->text1, sizeof(e->text1)) || !Get(c, &e->value1) || !Get(c, &e->show) ||
        !Text(c, e->text2, sizeof(e->text2)) || !Get(c, &e->kind) || !Get(c, &e->value2))
        return false;
    memset(&e->ext, 0, sizeof(e->ext));
    e->ext.color = e->value2;
    e->ext.backColor = e->value2;
    return !extension || ReadEventExtension(c, &e->ext);
}

void ApplyEvent(LastTo* r, const CurEvent& e)
{
    if (e.kind == 0xFE)
        r->state = (BYTE)(e.value1 & 0xFF);
    else if (e.kind == 0xFC)
        SetAlarm(*r, e.value1 ? 3 : 0);
}
