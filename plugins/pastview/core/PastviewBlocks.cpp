// The blocks the history connection receives: the device list, the table's updates, the
// history window's answers and the relays to the host and the other plug-ins.
#include <stddef.h>
#include <string.h>

#include "DevInfo.h"
#include "TCPastview.h"
#include "ZorbHelpers.h"

namespace {

// A message of the host with a pointer and a length.
PluginMsg Msg(UINT32 id, const void* data, unsigned long n)
{
    return MakePluginMsg(id, (UINT_PTR)data, (UINT32)n);
}

// name NUL, 32-bit number at the reader's cursor.
bool TakeDevice(MakeMasCmd& m, char* name, unsigned long size, UINT32* number)
{
    // The && stops at a failed name, and number then keeps the value the caller gave it.
    return m.GetStr(name, size) == 0 && m.GetInt(number) == 0;
}

// A block that begins with a device's name and number: read borrows the payload and takes
// them; m then stands after them.
struct DeviceBlock {
    MakeMasCmd m;
    char name[60];
    UINT32 number = 0;
    bool Read(const unsigned char* payload, unsigned long n)
    {
        m.AttachMas(payload, n);
        return TakeDevice(m, name, sizeof name, &number);
    }
};

}  // namespace

// LoadDeviceList takes a plain function, so the session comes back through self, the this pointer
// that DeviceList passed in.
void TCPastview::CheckOnline(OndrelDev* record, void* self)
{
    PluginMsg m = Msg(PM_CHECKONLINEDEV, record, ONDRELDEV_SIZE);
    ((TCPastview*)self)->SendHost(m);
}

void TCPastview::DeviceList(const unsigned char* payload, unsigned long n)
{
    // The table is filled before the window hears of it, because the second message carries the
    // table's address. Both messages are sent, not posted, so a slow window can hold this thread
    // for up to 5 seconds each time.
    LoadDeviceList(m_devices, payload, n, CheckOnline, this);
    ToWindow(WM_PASTVIEW_LOADING, 0, 0);
    ToWindow(WM_PASTVIEW_TABLE, (WPARAM)&m_devices, 0);
    if (m_baseRefresh)
        m_baseRefresh();
}

void TCPastview::Relay(UINT32 id, const unsigned char* payload, unsigned long n, bool post, BYTE flag)
{
    PluginMsg m = Msg(id, payload, n);
    m.flags = flag;
    if (post)
        PostHost(m);
    else
        SendHost(m);
}

void TCPastview::InData(unsigned char type, const unsigned char* payload, unsigned long n)
{
    // An empty block may have a null payload and still reaches its handler; a null payload with a
    // length is dropped.
    if (!payload && n)
        return;
    switch (type) {
    case 12: YearList(payload, n); break;
    case 14: MonthBlock(payload, n); break;
    // Both route types take the same queue; the type goes along because HandRoute treats the two
    // differently.
    case 16:
    case 61: QueueRoute(type, payload, n); break;
    case 19: DevInfoBlock(payload, n); break;
    case 27: DayBlocks(payload, n); break;
    // An empty block leaves the old value. The constructor stores -1, which no payload byte can
    // produce, so -1 still means that no answer has come.
    case 30:
        if (n >= 1)
            InterlockedExchange(&m_refuel, payload[0]);
        break;
    case 43: Card(payload, n); break;
    case 45: Relay(45, payload, n, false); break;
    case 51: Picture(payload, n); break;
    case 52: MemoryImage(payload, n); break;
    case 63: FleetDevice(payload, n); break;
    case 65: FleetRecord(payload, n); break;
    case 79: Relay(PM_VIRTDEVCMD, payload, n, false, 79); break;
    case 87: ScriptData(payload, n); break;
    case 94: Relay(PM_SHEETREPLY, payload, n, true); break;
    case 96: Relay(PM_CONSIGREPLY, payload, n, true); break;
    case 100: Relay(PM_MACHINERYREPLY, payload, n, true); break;
    case 101: Relay(PM_DICREPLY, payload, n, true); break;
    case 102: Relay(PM_PEOPLEREPLY, payload, n, true); break;
    case 106: Relay(PM_WORKACTREPLY, payload, n, true); break;
    case 104: Relay(PM_FLEETSTATREPLY, payload, n, false); break;
    case 105: Relay(PM_HISTORYBLOCK, payload, n, false); break;
    default: break;  // 81 answers a waited block (SendCmdWait); others are not ours
    }
}

void TCPastview::YearList(const unsigned char* payload, unsigned long n)
{
    // With fewer than 4 bytes left after the device, the block is dropped and the years already in
    // the record stay.
    DeviceBlock b;
    if (!b.Read(payload, n) || b.m.Remaining() < 4)
        return;
    OndrelDev* rec = m_devices.Find(b.name, b.number);
    if (!rec)
        return;
    // The old table goes (kept for its readers until the next list) and a new one is filled.
    m_devices.PlaceYears(rec, b.m);
    ToWindow(WM_PASTVIEW_YEARS, (WPARAM)rec, 0);
}

// PlaceMonth takes the device from the payload itself, so no DeviceBlock is read here; if it
// returns no record, the window gets no message.
void TCPastview::MonthBlock(const unsigned char* payload, unsigned long n)
{
    if (OndrelDev* rec = m_devices.PlaceMonth(payload, n))
        ToWindow(WM_PASTVIEW_YEARS, (WPARAM)rec, 0);
}

void TCPastview::DevInfoBlock(const unsigned char* payload, unsigned long n)
{
    DeviceBlock b;
    if (!b.Read(payload, n))
        return;
    // GetDevInfo also runs this method, on the thread that waited for the answer, so the lookup
    // and the filling of the record stay under one lock.
    m_devices.Lock();
    OndrelDev* rec = m_devices.Find(b.name, b.number);
    bool older = false;
    if (rec)
        ReadDevInfo(b.m, rec, &older);
    m_devices.Unlock();
    if (!rec)
        return;
    // The mark is set here and not taken back by a later, newer block; once it stands,
    // WriteDevInfo refuses to send.
    if (older)
        InterlockedExchange(&m_oldServer, 1);
    PluginMsg msg = Msg(PM_SETDEVTABLE, 0, 0);
    msg.data = older ? 1 : 0;
    SendHost(msg);
}

void TCPastview::DayBlocks(const unsigned char* payload, unsigned long n)
{
    MakeMasCmd m;
    m.AttachMas(payload, n);
    char name[60];
    UINT32 number = 0;
    UINT16 year = 0;
    BYTE month = 0, day = 0;
    if (!TakeDevice(m, name, sizeof name, &number) || m.GetShort(&year) || m.GetByte(&month) || m.GetByte(&day))
        return;
    // The day is built in a member, not on the stack, because the window gets its address and
    // ToWindow may give up after 5 seconds while the window is still reading. The next day block
    // overwrites it.
    PastviewDay& d = m_day;
    memset(&d, 0, sizeof d);
    unsigned count = 0;
    UINT32 t = 0;
    // The times run to the end of the block without a count of their own: a failed read ends the
    // loop, and so does the 500th time.
    while (count < 500 && m.GetInt(&t) == 0)
        d.times[count++] = t;
    d.count = (BYTE)count;
    d.year = year;
    d.month = month;
    d.day = day;
    // A device missing from the table does not stop the message; its record is then passed as 0.
    ToWindow(WM_PASTVIEW_DAY, (WPARAM)m_devices.Find(name, number), (LPARAM)&d);
}

void TCPastview::Card(const unsigned char* payload, unsigned long n)
{
    DeviceBlock b;
    if (!b.Read(payload, n) || !m_host.XSetCardObject)
        return;
    // Both pointers are borrowed, one from this stack frame and one from the payload, so the host
    // may use them only during the call.
    m_host.XSetCardObject(b.name, (int)b.number, (void*)b.m.Current(), (unsigned)b.m.Remaining());
}

void TCPastview::Picture(const unsigned char* payload, unsigned long n)
{
    DeviceBlock b;
    if (!b.Read(payload, n))
        return;
    // The device travels in the message's own name and number, so the data starts at the first
    // byte after them.
    PluginMsg msg = Msg(PM_CARDOBJREPLY, b.m.Current(), b.m.Remaining());
    CopyText(msg.name, sizeof msg.name, b.name);
    msg.number = b.number;
    SendHost(msg);
}

// The block opens with the text "word name_number" and a NUL. The first blank and the last
// underscore are the borders, so a name may hold underscores: in "w A_B_12" they stand at 1 and 5,
// which gives the word "w", the name "A_B" and the number 12.
void TCPastview::MemoryImage(const unsigned char* payload, unsigned long n)
{
    const unsigned char* nul = (const unsigned char*)memchr(payload, 0, n);
    if (!nul)
        return;
    std::string text((const char*)payload, (size_t)(nul - payload));
    size_t blank = text.find(' ');
    size_t under = text.rfind('_');
    // An underscore before the blank would make the length of the name wrap around to a huge
    // value.
    if (blank == std::string::npos || under == std::string::npos || under < blank)
        return;
    std::string word = text.substr(0, blank);
    std::string name = text.substr(blank + 1, under - blank - 1);
    unsigned long number = strtoul(text.c_str() + under + 1, 0, 10);
    // Four parts of a 16-bit length and their bytes: image, key, name-key, the last block.
    const unsigned char* p = nul + 1;
    const unsigned char* end = payload + n;
    const unsigned char* part[4] = {0, 0, 0, 0};
    UINT16 len[4] = {0, 0, 0, 0};
    int parts = 0;
    while (parts < 4 && end - p >= 2) {
        UINT16 l;
        memcpy(&l, p, 2);
        // The loop condition guarantees the 2 length bytes, so the subtraction cannot go below
        // zero. With 5 bytes left and a length of 4, only 3 remain and the whole block is dropped
        // before the record is touched.
        if ((unsigned long)(end - p - 2) < l)
            return;
        part[parts] = p + 2;
        len[parts] = l;
        p += 2 + l;
        ++parts;
    }
    // The fourth part is optional; without it the record keeps the dmemtune it had.
    if (parts < 3)
        return;
    m_devices.Lock();
    OndrelDev* rec = m_devices.Find(name.c_str(), number);
    if (rec) {
        m_devices.SetBlock(&rec->eprom, &rec->leneprom, part[0], len[0]);
        m_devices.SetBlock(&rec->dmemtune_key, &rec->lendmemtune_key, part[1], len[1]);
        m_devices.SetBlock(&rec->dmemtune_namekey, &rec->lendmemtune_namekey, part[2], len[2]);
        if (parts == 4)
            m_devices.SetBlock(&rec->dmemtune, &rec->lendmemtune, part[3], len[3]);
    }
    m_devices.Unlock();
    if (!rec)
        return;
    // The image's own length goes with it: a receiver never reads past what came.
    PluginMsg msg = Msg(PM_EPROMDATA, part[0], len[0]);
    CopyText(msg.name, sizeof msg.name, name.c_str());
    msg.number = number;
    // This is the address of a local string, so the message has to be sent; a posted one could be
    // read after word is gone.
    msg.spare = (UINT_PTR)word.c_str();
    SendHost(msg);
}

void TCPastview::FleetDevice(const unsigned char* payload, unsigned long n)
{
    MakeMasCmd m;
    m.AttachMas(payload, n);
    BYTE skip = 0;
    char name[60];
    UINT32 number = 0, a = 0, b = 0;
    UINT16 value = 0;
    // The readers return 0 for success and TakeDevice returns true for it, hence the single
    // negation in the chain.
    if (m.GetByte(&skip) || !TakeDevice(m, name, sizeof name, &number) || m.GetShort(&value) || m.GetInt(&a) ||
        m.GetInt(&b))
        return;
    InfoAllStat rec;
    memset(&rec, 0, sizeof rec);
    CopyText(rec.name, sizeof rec.name, name);
    // The user name is copied while the lock is held, as the record may change afterwards. For an
    // unknown device the field stays empty and the message still goes out.
    m_devices.Lock();
    OndrelDev* dev = m_devices.Find(name, number);
    if (dev)
        CopyText(rec.user, sizeof rec.user, dev->username);
    m_devices.Unlock();
    rec.number = (INT32)number;
    rec.dayStart = value;
    rec.updated = a;
    rec.code = (INT32)b;
    // The length is 0, so the receiver has to know the structure from the message number.
    SendHost(Msg(PM_FLEETSTATDATA, &rec, 0));
}

void TCPastview::FleetRecord(const unsigned char* payload, unsigned long n)
{
    MakeMasCmd m;
    m.AttachMas(payload, n);
    BYTE skip = 0;
    AllStatResult rec;
    memset(&rec, 0, sizeof rec);
    char name[sizeof rec.name];
    if (m.GetByte(&skip) || m.GetStr(name, sizeof name))
        return;
    CopyText(rec.name, sizeof rec.name, name);
    // Fixed values first (number to mileage, then the server's byte); the rest only while the
    // block has bytes left.
    bool ok = m.GetMas(&rec.number, offsetof(AllStatResult, serverByte) - offsetof(AllStatResult, number)) == 0 &&
              m.GetMas(&rec.serverByte, 1) == 0;
    // Both helpers do nothing once ok is false, so after the first failed read the later fields
    // keep the zeros from memset.
    auto text = [&](char* at, size_t size) { return ok && (ok = m.GetStr(at, (unsigned long)size) == 0); };
    auto raw = [&](void* at, size_t size) { return ok && (ok = m.GetMas(at, (unsigned long)size) == 0); };
    if (ok) {
        text(rec.refuels, sizeof rec.refuels);
        raw(&rec.stopIgnition, 4);
        text(rec.refuelPlaces, sizeof rec.refuelPlaces);
        raw(&rec.engineHours, 4);
        raw(&rec.days, 1);
        raw(&rec.specHours, 4);
        raw(&rec.specStop, 4);
        raw(&rec.perHour, 2);
        raw(&rec.actual, 4);
        raw(&rec.maxSpeed, 4);
        raw(&rec.speedLimit, 2);
        // The range test is negated on purpose: a NaN fails both comparisons and becomes 0 too,
        // just like 12000 or -1.
        for (float* f : {&rec.mileageWork, &rec.mileageOff})
            if (raw(f, 4) && !(*f >= 0.0f && *f <= 10000.0f))
                *f = 0.0f;
        // Neighbouring fields are read in one piece, so their order and packing in AllStatResult
        // must match the block; a field inserted between them shifts the rest.
        raw(&rec.workStart, offsetof(AllStatResult, stopShare) - offsetof(AllStatResult, workStart));
        raw(&rec.stopShare, 1);
        raw(&rec.engineRun, sizeof rec - offsetof(AllStatResult, engineRun));
    }
    // The record goes out even if the block ended early.
    SendHost(Msg(PM_FLEETSTATPOINTS, &rec, 0));
}

void TCPastview::ScriptData(const unsigned char* payload, unsigned long n)
{
    MakeMasCmd m;
    m.AttachMas(payload, n);
    BYTE k = 0;
    char name[60];
    UINT32 number = 0;
    // Numbers outside 1 to 4 are dropped; the accepted one reaches the host in flags.
    if (m.GetByte(&k) || k < 1 || k > 4 || !TakeDevice(m, name, sizeof name, &number))
        return;
    PluginMsg msg = Msg(PM_SCRIPTDATA, m.Current(), m.Remaining());
    CopyText(msg.name, sizeof msg.name, name);
    msg.number = number;
    msg.flags = k;
    SendHost(msg);
}
