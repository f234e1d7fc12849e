// The online client's handling of the current-position blocks: the readers (CurData) give each
// item's device record and changes; here they are applied to the device table, and the window,
// the callbacks, the events plug-in and the host are told.
#include "TCPClient.h"

#include <stdio.h>
#include <string.h>

#include "CurData.h"
#include "ReserveMemory.h"
#include "peers.h"

namespace {
// An address pass that ends within this span of Now() sends no progress notice, only the closing
// 100.
const DWORD kProgressDelay = 2000;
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
    // These blocks are not parsed: the host gets the payload's address and length under the id
    // that matches the type.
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

// Rebuilds the whole table in one hold of the lock, so no other thread sees it empty or half
// filled on the way.
void TCPClient::FullList(MakeMasCmd& c)
{
    PostWindow(WM_ONLINE_FULLBEGIN, 0, 0);
    unsigned long length = c.GetLength();
    m_devices.Lock();
    // The block length gives a guess at the record count: 5000 bytes make room for 5000 / 50 + 1 =
    // 101 records.
    if (length >= 2500)
        m_devices.Prepare(length / 50 + 1, 5);
    else
        m_devices.Free();
    for (;;) {
        LastTo r;
        int got = ReadFullItem(c, &r);
        if (got == CURDATA_END)
            break;
        if (got == CURDATA_ITEM)
            m_devices.addStruct(&r);
    }
    m_devices.Sort();
    unsigned long count = m_devices.Count();
    m_devices.Unlock();

    // Everyone is told after the unlock, so a handler on another thread can read the table without
    // waiting for this one. The callback's 1 marks a full list; Update passes 0.
    PostWindow(WM_ONLINE_LOADED, 1, (LPARAM)count);
    Call(ONLINE_CB_POSITIONS, 1, 0);
    TellHoldall();
    SendHost(MakePluginMsg(PM_STARTHISTORY));
    RequestAddressPass();
}

// The last positions of a full list to the storage library, when it is there.
void TCPClient::TellHoldall()
{
    HMODULE holdall = LoadOwnLibrary("holdall.dll");
    if (!holdall)
        return;
    PFN_PSetLastTo setLastTo = (PFN_PSetLastTo)GetProcAddress(holdall, "PSetLastTo");
    if (setLastTo) {
        LastTo r;
        // CopyRecord answers false past the last index, which ends the loop; the library is called
        // without the table lock held.
        for (unsigned long i = 0; m_devices.CopyRecord(i, &r); ++i)
            setLastTo(r.cur.time, r.name, r.number, r.objName, r.cur.status1, r.cur.status2);
    }
    FreeLibrary(holdall);
}

// Runs on the address worker. Each record is copied out, looked up with the lock free and stored
// by name and number, because the table may change during the look-up.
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
            StoreAddress(r.name, r.number, address);
            if (Now() - begin < kProgressDelay)
                continue;
            snprintf(m_noticeText, sizeof(m_noticeText), "%s_%u\n%s", r.name, (unsigned)r.number, address);
            if (!told) {
                told = true;
                SendWindow(WM_ONLINE_ADDRESS, 0, (LPARAM)m_noticeText);
                continue;
            }
            // With n = 200, k = 49 gives 50 * 0.5 = 25 percent. A notice goes out only when the
            // whole percent has changed.
            int percent = (int)((double)(k + 1) * (100.0 / (double)n));
            if (percent == lastPercent)
                continue;
            lastPercent = percent;
            // The window stops the pass by answering 1; a send that times out gives 0 and the pass
            // goes on.
            if (SendWindow(WM_ONLINE_ADDRESS, (WPARAM)percent, (LPARAM)m_noticeText) == 1)
                break;
        }
    }
    // Posted however the loop ended, and also when the host has no look-up: 100 means the pass is
    // over, not that each record has an address.
    PostWindow(WM_ONLINE_ADDRESS, 100, 0);
}

// Finds the record anew, and drops the address when the device has gone meanwhile. All
// LASTTO_ADDRLEN bytes are copied, so address must be a buffer of that size.
void TCPClient::StoreAddress(const char* name, int number, const char* address)
{
    m_devices.Lock();
    LastTo* live = m_devices.FindDevice(name, number);
    if (live)
        memcpy(live->address, address, LASTTO_ADDRLEN);
    m_devices.Unlock();
}

void TCPClient::Update(MakeMasCmd& c)
{
    bool unknown = false;
    PFN_XPostPluginsMessage post = m_host.XPostPluginsMessage;
    for (;;) {
        CurUpdate u;
        int got = ReadUpdateItem(c, &u);
        if (got == CURDATA_END)
            break;
        if (got == CURDATA_ITEM && !ApplyUpdateItem(u, post != 0))
            unknown = true;
    }
    // One request serves however many unknown devices the block held. Their records were added as
    // they came, hence the sort.
    if (unknown) {
        SendCmd("get_all_cur on;");
        m_devices.Sort();
    }
    m_notices.EndBlock(post);
    Call(ONLINE_CB_POSITIONS, 0, 0);
}

// Applies one item; false means the device was not in the table. With post set the change is noted
// for EndBlock, otherwise the host gets a copy of the record at once.
bool TCPClient::ApplyUpdateItem(const CurUpdate& u, bool post)
{
    LastTo copy;
    m_devices.Lock();
    LastTo* r = m_devices.FindDevice(u.record.name, u.record.number);
    if (r) {
        ApplyUpdate(r, u);
        if (post)
            m_notices.Note(r);
        else
            memcpy(&copy, r, sizeof(copy));
    } else {
        // A device the last full list did not name: keep it and the rest of the block, and
        // ask for a full list once the block is through.
        LastTo added;
        UpdateAsNewRecord(u, &added);
        m_devices.addStruct(&added);
    }
    m_devices.Unlock();
    InterlockedIncrement(&m_updatesRead);
    // The address is looked up once the record is in the table.
    if (u.coords)
        QueueAddress(u.record.name, u.record.number, u.record.valid.lat, u.record.valid.lon);
    // r is only tested for null here, since the lock is gone and the record may be too. The chain
    // is cleared in the copy because the table owns those points and can free them.
    if (r && !post) {
        copy.chain = 0;
        copy.chainCount = 0;
        SendHost(MakePluginMsg(PM_ADDEVENT, (UINT_PTR)&copy, (UINT32)sizeof(copy)));
    }
    return r != 0;
}

void TCPClient::Chains(MakeMasCmd& c)
{
    _MTochka* points;
    // One buffer serves every item: SetMToInLastTo copies the points, so the next item may
    // overwrite them.
    NEW_MAS(points, _MTochka, LASTTO_MAXCHAIN);
    if (!points)
        return;
    CurChain chain;
    while (ReadChainItem(c, &chain, points)) {
        m_devices.Lock();
        LastTo* r = m_devices.FindDevice(chain.name, chain.number);
        if (r)
            m_devices.SetMToInLastTo(r, points, chain.kept);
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
    EventTargets to;
    to.setEvent = alert ? (PFN_PSetCurEvent)GetProcAddress(alert, "PSetCurEvent") : 0;
    // Both libraries export the same name, but this one's function takes neither the kind nor the
    // extension record.
    to.setOndrel = ondrel ? (PFN_PSetCurEventOndrel)GetProcAddress(ondrel, "PSetCurEvent") : 0;
    CurEvent* e;
    NEW_MAS(e, CurEvent, 1);
    // Items are applied even when neither library is there, since ApplyEvent changes the table's
    // record.
    while (e && ReadEventItem(c, extension, e))
        ApplyEventItem(*e, to);
    if (e)
        DEL_MAS(e);
    if (alert)
        FreeLibrary(alert);
    if (ondrel)
        FreeLibrary(ondrel);
}

void TCPClient::ApplyEventItem(CurEvent& e, const EventTargets& to)
{
    LastTo copy;
    m_devices.Lock();
    LastTo* r = m_devices.FindDevice(e.name, e.number);
    if (r) {
        ApplyEvent(r, e);
        memcpy(&copy, r, sizeof(copy));
        copy.chain = 0;
        copy.chainCount = 0;
    }
    m_devices.Unlock();
    if (to.setEvent) {
        if (!m_eventWindow)
            e.show = 0;
        int taken = to.setEvent(e.time, e.name, e.number, e.text1, e.value1, e.show, e.text2, r ? &copy : 0,
                                e.value2, e.kind, &e.ext);
        if (taken && r) {
            // The plug-in ran without the lock, so the record is looked up again. An eventFlag
            // already set keeps its value, and the copy takes it over for the window and the
            // second library.
            m_devices.Lock();
            LastTo* live = m_devices.FindDevice(e.name, e.number);
            if (live && !live->eventFlag)
                live->eventFlag = 1;
            if (live)
                copy.eventFlag = live->eventFlag;
            m_devices.Unlock();
        }
        // The message carries addresses of members, not of locals: a window that handles it after
        // the send has timed out still reads memory of this client.
        memcpy(m_noticeName, e.name, sizeof(m_noticeName));
        if (r)
            memcpy(&m_noticeRecord, &copy, sizeof(copy));
        SendWindow(WM_ONLINE_EVENT, (WPARAM)m_noticeName, r ? (LPARAM)&m_noticeRecord : 0);
    }
    if (to.setOndrel)
        to.setOndrel(e.time, e.name, e.number, e.text1, e.value1, e.show, e.text2, r ? &copy : 0, e.value2);
}
