// The current-position blocks of the online connection: full lists, updates, chains of last
// points, events and the blocks passed on to other plug-ins. Every field is read against the
// end of its item and of the block; texts are cut to their fields.
#include "TCPClient.h"

#include <stdio.h>
#include <string.h>

#include "ReserveMemory.h"
#include "peers.h"

namespace {

const DWORD kProgressDelay = 2000;
const unsigned long kMaxEventText = 256;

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

}  // namespace

void TCPClient::InCurData(unsigned char type, const unsigned char* payload, unsigned long length)
{
    if (!payload && length)
        return;
    if (!IsLinkAlive())
        return;
    ReadCurData(type, payload, length);
}

void TCPClient::ReadCurData(unsigned char type, const unsigned char* payload, unsigned long length)
{
    if (!payload && length)
        return;
    // The block is read where it lies: it stays the session's for the length of this call.
    MakeMasCmd block;
    if (block.AttachMas(payload, length) != MakeMasCmd::MAS_OK)
        return;
    switch (type) {
    case 3:
        FullList(block);
        break;
    case 4:
        Update(block);
        break;
    case 5:
        Chains(block);
        break;
    case 25:
        if (m_events)
            Events(block);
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

void TCPClient::FullList(MakeMasCmd& c)
{
    PostWindow(WM_ONLINE_FULLBEGIN, 0, 0);
    unsigned long length = c.GetLength();
    unsigned long count;
    m_devices.Lock();
    if (length >= 2500)
        m_devices.Prepare(length / 50 + 1, 5);
    else
        m_devices.Free();
    // Each item is a sub-block whose 16-bit length counts itself.
    while (c.Remaining() >= 2 && c.GetBeginBlock16() == MakeMasCmd::MAS_OK) {
        LastTo r;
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
        ok = ok && Get(c, &r.cur.status1) && Get(c, &r.cur.status2) && Get(c, &r.sensorMask) &&
             Get(c, &r.state);
        if (!ok) {
            if (DropItem(c))
                continue;
            break;
        }
        // Optional fields, each only when the item covers it whole.
        if (Get(c, &r.maskOut) && Get(c, &r.build) && Get(c, &r.service) && Get(c, &r.cell) &&
            Get(c, &r.lock) && Get(c, &r.deviceId) && Get(c, &r.value652) &&
            Text(c, r.uniqName, sizeof(r.uniqName))) {
            bool names = true;
            for (int i = 0; i < LASTTO_SENSORS && names; ++i)
                names = Text(c, r.sensorNames[i], LASTTO_SENSORLEN);
            UINT32 alarmWord = 0;
            if (names && Bytes(c, r.analogCoef, 4) && Bytes(c, r.approx, 32) && Bytes(c, r.values713, 12) &&
                Get(c, &r.value728) && Get(c, &alarmWord))
                SetAlarm(r, alarmWord);
        }
        r.changed = 1;
        m_devices.addStruct(&r);
        c.GetEndBlock();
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
    RequestAddressPass();
}

void TCPClient::AddressPass()
{
    if (m_host.XFindAdress) {
        DWORD begin = Now();
        bool told = false;
        int lastPercent = -1;
        unsigned long n = m_devices.Count();
        for (unsigned long k = 0; k < n; ++k) {
            if (!IsLinkAlive() || m_addrStop)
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

void TCPClient::Update(MakeMasCmd& c)
{
    bool unknown = false;
    PFN_XPostPluginsMessage post = m_host.XPostPluginsMessage;
    while (c.Remaining() >= 2 && c.GetBeginBlock16() == MakeMasCmd::MAS_OK) {
        LastTo u;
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
        if (!ok) {
            if (DropItem(c))
                continue;
            break;
        }
        UINT32 alarmWord = 0;
        if (Get(c, &u.maskOut) && Get(c, &u.build) && Get(c, &u.service) && Get(c, &u.cell) &&
            Get(c, &u.value728))
            Get(c, &alarmWord);
        SetAlarm(u, alarmWord);
        c.GetEndBlock();

        LastTo copy;
        m_devices.Lock();
        LastTo* r = m_devices.FindDevice(u.name, u.number);
        if (r) {
            r->cur = u.cur;
            if (coords)
                r->valid = u.valid;
            r->state = u.state;
            r->maskOut = u.maskOut;
            r->build = u.build;
            r->service = u.service;
            r->cell = u.cell;
            r->value728 = u.value728;
            r->alarm = (BYTE)((r->alarm & ~LASTTO_ALARM) | (u.alarm & LASTTO_ALARM));
            r->changed = 1;
            if (post)
                m_notices.Note(r);
            else
                memcpy(&copy, r, sizeof(copy));
        } else {
            // A device the last full list did not name: keep it and the rest of the block, and
            // ask for a full list once the block is through.
            u.recFlags = flags;
            u.changed = 1;
            m_devices.addStruct(&u);
            unknown = true;
        }
        m_devices.Unlock();
        InterlockedIncrement(&m_updatesRead);
        // The address is looked up once the record is in the table.
        if (coords)
            QueueAddress(u.name, u.number, u.valid.lat, u.valid.lon);
        if (r && !post) {
            copy.chain = 0;
            copy.chainCount = 0;
            SendHost(MakePluginMsg(PM_ADDEVENT, (UINT_PTR)&copy, (UINT32)sizeof(copy)));
        }
    }
    if (unknown) {
        SendCmd("get_all_cur on;");
        m_devices.Sort();
    }
    m_notices.EndBlock(post);
    Call(ONLINE_CB_POSITIONS, 0, 0);
}

void TCPClient::Chains(MakeMasCmd& c)
{
    _MTochka* points;
    NEW_MAS(points, _MTochka, LASTTO_MAXCHAIN);
    if (!points)
        return;
    while (c.Remaining()) {
        char name[LASTTO_NAMELEN];
        INT32 number = 0;
        WORD count = 0;
        if (!Text(c, name, sizeof(name)) || !Get(c, &number) || !Get(c, &count))
            break;
        unsigned long kept = 0;
        bool ok = true;
        for (unsigned long i = 0; i < count && ok; ++i) {
            _MTochka pt;
            memset(&pt, 0, sizeof(pt));
            ok = Get(c, &pt.time) && Get(c, &pt.fix);
            if (ok && pt.fix == 1)
                ok = Get(c, &pt.lat) && Get(c, &pt.lon) && Get(c, &pt.speed);
            ok = ok && Get(c, &pt.status1) && Get(c, &pt.status2);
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

void TCPClient::Events(MakeMasCmd& c)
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
    while (text1 && text2 && c.Remaining()) {
        char name[LASTTO_NAMELEN];
        INT32 number = 0, value1 = 0, value2 = 0;
        UINT32 time = 0;
        BYTE show = 0, kind = 0;
        if (!Text(c, name, sizeof(name)) || !Get(c, &number) || !Get(c, &time) ||
            !Text(c, text1, kMaxEventText) || !Get(c, &value1) || !Get(c, &show) ||
            !Text(c, text2, kMaxEventText) || !Get(c, &kind) || !Get(c, &value2))
            break;
        CurEventExt ext;
        memset(&ext, 0, sizeof(ext));
        ext.value2 = value2;
        ext.extValue2 = value2;
        if (extension) {
            WORD n = 0;
            if (!Get(c, &n) || c.Remaining() < n)
                break;
            // The extension's n bytes, read apart so that its fields never run into the next item.
            MakeMasCmd e;
            e.AttachMas(c.Current(), n);
            BYTE b = 0;
            INT32 v1 = 0, v2 = 0;
            if (Get(e, &b) && Get(e, &v1) && Text(e, ext.extText, sizeof(ext.extText)) && Get(e, &v2)) {
                ext.extByte = b;
                ext.extValue1 = v1;
                ext.extValue2 = v2;
            }
            c.Skip(n);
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
