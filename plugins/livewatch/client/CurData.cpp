// The current-position blocks of the online connection: full lists, updates, chains of last
// points, events and the blocks passed on to other plug-ins. Every field is read against the
// end of its item and of the block; texts are cut to their fields.
#include "TCPClient.h"

#include <stdio.h>
#include <string.h>

#include "ReserveMemory.h"

namespace {

const DWORD kProgressDelay = 2000;
const unsigned long kMaxEventText = 256;

// A read cursor over a block. A read that does not fit before the limit fails and moves
// nothing.
struct Cursor {
    const unsigned char* p;
    const unsigned char* end;

    template <class T>
    bool Get(T* out, const unsigned char* limit)
    {
        if (limit > end)
            limit = end;
        if (p > limit || (size_t)(limit - p) < sizeof(T))
            return false;
        memcpy(out, p, sizeof(T));
        p += sizeof(T);
        return true;
    }
    template <class T>
    bool Get(T* out) { return Get(out, end); }
    bool Bytes(void* out, size_t n, const unsigned char* limit)
    {
        if (limit > end)
            limit = end;
        if (p > limit || (size_t)(limit - p) < n)
            return false;
        memcpy(out, p, n);
        p += n;
        return true;
    }
    // A NUL-terminated text: at most size - 1 characters are kept, the rest is skipped.
    bool Text(char* out, size_t size, const unsigned char* limit)
    {
        if (limit > end)
            limit = end;
        if (p >= limit)
            return false;
        const unsigned char* nul = (const unsigned char*)memchr(p, 0, (size_t)(limit - p));
        if (!nul)
            return false;
        size_t n = (size_t)(nul - p);
        if (n > size - 1)
            n = size - 1;
        memcpy(out, p, n);
        out[n] = 0;
        p = nul + 1;
        return true;
    }
    bool Text(char* out, size_t size) { return Text(out, size, end); }
};

// The coordinate part shared by full lists and updates.
bool ReadPoint(Cursor& c, LastTo& r, bool fullList)
{
    BYTE fix = 0;
    if (!c.Get(&fix))
        return false;
    r.cur.fix = fix;
    if (fix == 1) {
        float lat, lon;
        WORD speed;
        if (!c.Get(&lat) || !c.Get(&lon) || !c.Get(&speed))
            return false;
        r.cur.lat = lat;
        r.cur.lon = lon;
        r.cur.speed = speed;
        r.valid = r.cur;
    } else {
        UINT32 t;
        float lat, lon;
        WORD speed;
        if (!c.Get(&t) || !c.Get(&lat) || !c.Get(&lon) || !c.Get(&speed))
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

}  // namespace

void TCPClient::InCurData(unsigned char type, const unsigned char* payload, unsigned long length)
{
    if (!payload && length)
        return;
    if (!IsLinkAlive())
        return;
    switch (type) {
    case 3:
        FullList(payload, length);
        break;
    case 4:
        Update(payload, length);
        break;
    case 5:
        Chains(payload, length);
        break;
    case 25:
        if (m_events)
            Events(payload, length);
        break;
    case 54:
    case 103:
    case 104:
    case 143: {
        UINT32 id = type == 54 ? (UINT32)PM_SETCURUSER
                  : type == 103 ? (UINT32)PM_WARNINGSREPLY
                  : type == 104 ? (UINT32)PM_FLEETSTATREPLY
                                : (UINT32)PM_ADDEVENTBLOCK;
        SendHost(MakePluginMsg(id, (UINT_PTR)payload, (UINT32)length));
        break;
    }
    default:
        break;
    }
}

void TCPClient::FullList(const unsigned char* payload, unsigned long length)
{
    PostWindow(WM_ONLINE_FULLBEGIN, 0, 0);
    Cursor c{payload, payload + length};
    unsigned long count;
    m_devices.Lock();
    if (length >= 2500)
        m_devices.Prepare(length / 50 + 1, 5);
    else
        m_devices.Free();
    while ((size_t)(c.end - c.p) >= 2) {
        const unsigned char* start = c.p;
        WORD itemLength = 0;
        c.Get(&itemLength);
        const unsigned char* itemEnd = start + itemLength;
        if (itemEnd > c.end)
            itemEnd = c.end;
        LastTo r;
        memset(&r, 0, sizeof(r));
        BYTE flags = 0;
        UINT32 t = 0;
        bool ok = c.Text(r.name, sizeof(r.name)) && c.Get(&r.number) &&
                  c.Text(r.objName, sizeof(r.objName)) && c.Get(&flags) && c.Get(&t);
        if (ok) {
            r.recFlags = flags;
            r.cur.time = t;
            if (flags & LASTTO_NOCOORD) {
                float lat, lon;
                ok = c.Get(&lat) && c.Get(&lon);
                r.valid.lat = lat;
                r.valid.lon = lon;
            } else {
                ok = ReadPoint(c, r, true);
            }
        }
        ok = ok && c.Get(&r.cur.status1) && c.Get(&r.cur.status2) && c.Get(&r.sensorMask) &&
             c.Get(&r.state);
        if (!ok)
            break;  // the block ends inside the item: what is left of it is not a device
        // Optional fields, each only when the item covers it whole.
        if (c.Get(&r.maskOut, itemEnd) && c.Get(&r.build, itemEnd) && c.Get(&r.service, itemEnd) &&
            c.Get(&r.cell, itemEnd) && c.Get(&r.lock, itemEnd) && c.Get(&r.deviceId, itemEnd) &&
            c.Get(&r.value652, itemEnd) && c.Text(r.uniqName, sizeof(r.uniqName), itemEnd)) {
            bool names = true;
            for (int i = 0; i < LASTTO_SENSORS && names; ++i)
                names = c.Text(r.sensorNames[i], LASTTO_SENSORLEN, itemEnd);
            UINT32 alarmWord;
            if (names && c.Bytes(r.analogCoef, 4, itemEnd) && c.Bytes(r.approx, 32, itemEnd) &&
                c.Bytes(r.values713, 12, itemEnd) && c.Get(&r.value728, itemEnd) &&
                c.Get(&alarmWord, itemEnd))
                SetAlarm(r, alarmWord);
        }
        r.changed = 1;
        m_devices.addStruct(&r);
        if (c.p < itemEnd)
            c.p = itemEnd;
    }
    m_devices.Sort();
    count = m_devices.Count();
    m_devices.Unlock();

    PostWindow(WM_ONLINE_LOADED, 1, (LPARAM)count);
    Call(ONLINE_CB_POSITIONS, 1, 0);

    HMODULE holdall = LoadOwnLibrary("holdall.dll");
    if (holdall) {
        PFN_PSetLastTo setLastTo = (PFN_PSetLastTo)GetProcAddress(holdall, "PSetLastTo");
        if (setLastTo) {
            LastTo r;
            for (unsigned long i = 0; m_devices.CopyRecord(i, &r); ++i)
                setLastTo(r.cur.time, r.name, r.number, r.objName, r.cur.status1, r.cur.status2);
        }
        FreeLibrary(holdall);
    }
    SendHost(MakePluginMsg(PM_STARTHISTORY));
    AddressPass();
}

void TCPClient::AddressPass()
{
    if (m_host.XFindAdress) {
        DWORD begin = Now();
        bool told = false;
        int lastPercent = -1;
        unsigned long n = m_devices.Count();
        for (unsigned long k = 0; k < n; ++k) {
            if (!IsLinkAlive())
                break;
            LastTo r;
            if (!m_devices.CopyRecord(k, &r))
                break;
            char address[LASTTO_ADDRLEN];
            FindAddress(r.valid.lat, r.valid.lon, address);
            m_devices.Lock();
            LastTo* live = m_devices.FindDevice(r.name, r.number);
            if (live)
                memcpy(live->address, address, sizeof(address));
            m_devices.Unlock();
            if (Now() - begin < kProgressDelay)
                continue;
            snprintf(m_noticeText, sizeof(m_noticeText), "%s_%u\n%s", r.name, (unsigned)r.number, address);
            if (!told) {
                told = true;
                SendWindow(WM_ONLINE_ADDRESS, 0, (LPARAM)m_noticeText);
                continue;
            }
            int percent = (int)((double)(k + 1) * (100.0 / (double)n));
            if (percent == lastPercent)
                continue;
            lastPercent = percent;
            if (SendWindow(WM_ONLINE_ADDRESS, (WPARAM)percent, (LPARAM)m_noticeText) == 1)
                break;
        }
    }
    PostWindow(WM_ONLINE_ADDRESS, 100, 0);
}

void TCPClient::Update(const unsigned char* payload, unsigned long length)
{
    Cursor c{payload, payload + length};
    bool unknown = false;
    while ((size_t)(c.end - c.p) >= 2) {
        const unsigned char* start = c.p;
        WORD itemLength = 0;
        c.Get(&itemLength);
        const unsigned char* itemEnd = start + itemLength;
        if (itemEnd > c.end)
            itemEnd = c.end;
        LastTo u;
        memset(&u, 0, sizeof(u));
        BYTE flags = 0;
        UINT32 t = 0;
        bool ok = c.Text(u.name, sizeof(u.name)) && c.Get(&u.number) && c.Get(&flags) && c.Get(&t);
        bool coords = !(flags & LASTTO_NOCOORD);
        if (ok) {
            u.cur.time = t;
            if (coords)
                ok = ReadPoint(c, u, false);
        }
        ok = ok && c.Get(&u.cur.status1) && c.Get(&u.cur.status2) && c.Get(&u.state);
        if (!ok)
            break;
        UINT32 alarmWord = 0;
        if (c.Get(&u.maskOut, itemEnd) && c.Get(&u.build, itemEnd) && c.Get(&u.service, itemEnd) &&
            c.Get(&u.cell, itemEnd) && c.Get(&u.value728, itemEnd))
            c.Get(&alarmWord, itemEnd);
        SetAlarm(u, alarmWord);
        if (c.p < itemEnd)
            c.p = itemEnd;

        char address[LASTTO_ADDRLEN] = "";
        if (coords)
            FindAddress(u.valid.lat, u.valid.lon, address);
        LastTo copy;
        m_devices.Lock();
        LastTo* r = m_devices.FindDevice(u.name, u.number);
        if (r) {
            r->cur = u.cur;
            if (coords) {
                r->valid = u.valid;
                memcpy(r->address, address, sizeof(address));
            }
            r->state = u.state;
            r->maskOut = u.maskOut;
            r->build = u.build;
            r->service = u.service;
            r->cell = u.cell;
            r->value728 = u.value728;
            r->alarm = (BYTE)((r->alarm & ~LASTTO_ALARM) | (u.alarm & LASTTO_ALARM));
            r->changed = 1;
            memcpy(&copy, r, sizeof(copy));
        } else {
            // A device the last full list did not name: keep it and the rest of the block, and
            // ask for a full list once the block is through.
            u.recFlags = flags;
            u.changed = 1;
            memcpy(u.address, address, sizeof(address));
            m_devices.addStruct(&u);
            unknown = true;
        }
        m_devices.Unlock();
        if (r) {
            copy.chain = 0;
            copy.chainCount = 0;
            SendHost(MakePluginMsg(PM_ADDEVENT, (UINT_PTR)&copy, (UINT32)sizeof(copy)));
        }
    }
    if (unknown) {
        SendCmd("get_all_cur on;");
        m_devices.Sort();
    }
    Call(ONLINE_CB_POSITIONS, 0, 0);
}

void TCPClient::Chains(const unsigned char* payload, unsigned long length)
{
    Cursor c{payload, payload + length};
    _MTochka* points;
    NEW_MAS(points, _MTochka, LASTTO_MAXCHAIN);
    if (!points)
        return;
    while (c.p < c.end) {
        char name[LASTTO_NAMELEN];
        INT32 number;
        WORD count;
        if (!c.Text(name, sizeof(name)) || !c.Get(&number) || !c.Get(&count))
            break;
        unsigned long kept = 0;
        bool ok = true;
        for (unsigned long i = 0; i < count && ok; ++i) {
            _MTochka pt;
            memset(&pt, 0, sizeof(pt));
            ok = c.Get(&pt.time) && c.Get(&pt.fix);
            if (ok && pt.fix == 1)
                ok = c.Get(&pt.lat) && c.Get(&pt.lon) && c.Get(&pt.speed);
            ok = ok && c.Get(&pt.status1) && c.Get(&pt.status2);
            // Points past the chain's length are read over and dropped.
            if (ok && kept < LASTTO_MAXCHAIN)
                points[kept++] = pt;
        }
        if (!ok)
            break;
        m_devices.Lock();
        LastTo* r = m_devices.FindDevice(name, number);
        if (r)
            m_devices.SetMToInLastTo(r, points, kept);
        m_devices.Unlock();
    }
    DEL_MAS(points);
    Call(ONLINE_CB_CHAINS, 0, 0);
}

void TCPClient::Events(const unsigned char* payload, unsigned long length)
{
    bool extension = GetOwnVersionLow() > 28;
    HMODULE alert = LoadOwnLibrary("alertnow.dll");
    HMODULE ondrel = LoadOwnLibrary("ondrel.dll");
    PFN_PSetCurEvent setEvent = alert ? (PFN_PSetCurEvent)GetProcAddress(alert, "PSetCurEvent") : 0;
    PFN_PSetCurEventOndrel setOndrel =
        ondrel ? (PFN_PSetCurEventOndrel)GetProcAddress(ondrel, "PSetCurEvent") : 0;
    char* text1;
    char* text2;
    NEW_MAS(text1, char, kMaxEventText);
    NEW_MAS(text2, char, kMaxEventText);
    Cursor c{payload, payload + length};
    while (text1 && text2 && c.p < c.end) {
        char name[LASTTO_NAMELEN];
        INT32 number, value1, value2;
        UINT32 time;
        BYTE show, kind;
        if (!c.Text(name, sizeof(name)) || !c.Get(&number) || !c.Get(&time) ||
            !c.Text(text1, kMaxEventText) || !c.Get(&value1) || !c.Get(&show) ||
            !c.Text(text2, kMaxEventText) || !c.Get(&kind) || !c.Get(&value2))
            break;
        CurEventExt ext;
        memset(&ext, 0, sizeof(ext));
        ext.value2 = value2;
        ext.extValue2 = value2;
        if (extension) {
            WORD n;
            if (!c.Get(&n) || (size_t)(c.end - c.p) < n)
                break;
            Cursor e{c.p, c.p + n};
            BYTE b;
            INT32 v1, v2;
            if (e.Get(&b) && e.Get(&v1) && e.Text(ext.extText, sizeof(ext.extText)) && e.Get(&v2)) {
                ext.extByte = b;
                ext.extValue1 = v1;
                ext.extValue2 = v2;
            }
            c.p += n;
        }
        LastTo copy;
        m_devices.Lock();
        LastTo* r = m_devices.FindDevice(name, number);
        if (r) {
            if (kind == 0xFE)
                r->state = (BYTE)(value1 & 0xFF);
            else if (kind == 0xFC)
                SetAlarm(*r, value1 ? 3 : 0);
            memcpy(&copy, r, sizeof(copy));
            copy.chain = 0;
            copy.chainCount = 0;
        }
        m_devices.Unlock();
        if (setEvent) {
            if (!m_eventWindow)
                show = 0;
            int taken = setEvent(time, name, number, text1, value1, show, text2, r ? &copy : 0, value2, kind, &ext);
            if (taken && r) {
                m_devices.Lock();
                LastTo* live = m_devices.FindDevice(name, number);
                if (live && !live->eventFlag)
                    live->eventFlag = 1;
                if (live)
                    copy.eventFlag = live->eventFlag;
                m_devices.Unlock();
            }
            memcpy(m_noticeName, name, sizeof(m_noticeName));
            if (r)
                memcpy(&m_noticeRecord, &copy, sizeof(copy));
            SendWindow(WM_ONLINE_EVENT, (WPARAM)m_noticeName, r ? (LPARAM)&m_noticeRecord : 0);
        }
        if (setOndrel)
            setOndrel(time, name, number, text1, value1, show, text2, r ? &copy : 0, value2);
    }
    if (text1)
        DEL_MAS(text1);
    if (text2)
        DEL_MAS(text2);
    if (alert)
        FreeLibrary(alert);
    if (ondrel)
        FreeLibrary(ondrel);
}
