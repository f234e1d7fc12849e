/*
 * Keeps the devices of the latest list as one flat array of records and parses the payloads that
 * fill it. LoadDeviceList picks a parser by the first byte; the parser sizes the table with
 * Rebuild, then passes each record it reads through AddChecked into AddStruct. Blocks and arrays
 * that are replaced are set aside first and freed by a later Rebuild or by Free. Year tables are
 * made after the records: FillYearTable creates the years, and PlaceMonth can only fill a year
 * that is already there. Locked methods call each other, so the lock has to be re-entrant.
 */
#include "OndDevices.h"

#include <string.h>

#include "MakeMasCmd.h"
#include "ReserveMemory.h"
#include "ZorbHelpers.h"

// The length fields stay as they are, so a copy can show a non-zero leneprom beside a null eprom;
// the bytes themselves come through CopyMemoryImage.
void ClearOwnedPointers(OndrelDev* r)
{
    r->myear = 0;
    r->dmemtune = 0;
    r->eprom = 0;
    r->dmemtune_key = 0;
    r->dmemtune_namekey = 0;
}

OndDevices::OndDevices() : m_idCounter(0)
{
    KMultiStruct::Init(sizeof(OndrelDev), 10, 10);
}

// The base's destructor can no longer reach this class's Free, so the blocks owned by the records
// have to be released here.
OndDevices::~OndDevices()
{
    Free();
}

void OndDevices::FreeOwned(OndrelDev* r)
{
    // In the record's order: the year table, the memory image, then the three tuning blocks.
    BYTE* year = (BYTE*)r->myear;
    // DEL_MAS works on the local pointer here, which is why the record's own field is cleared
    // separately below.
    DEL_MAS(year);
    DEL_MAS(r->eprom);
    DEL_MAS(r->dmemtune);
    DEL_MAS(r->dmemtune_key);
    DEL_MAS(r->dmemtune_namekey);
    r->myear = 0;
    r->leneprom = r->lendmemtune = r->lendmemtune_key = r->lendmemtune_namekey = 0;
}

// Takes over ownership of the block. The caller must clear or replace the field that held it, or
// FreeOwned would free the same block again.
void OndDevices::Retire(void* block)
{
    if (block)
        m_retired.push_back(block);
}

// Call with the lock held, as Free and Rebuild do: the table's own members point at old arrays
// while this runs.
void OndDevices::FreeRetired()
{
    for (void* b : m_retired) {
        BYTE* p = (BYTE*)b;
        DEL_MAS(p);
    }
    m_retired.clear();
    // A kept array goes back into the base for the base to free it as its own.
    unsigned char* current = m_Struct;
    // Saved because the loop lends these members to each old array in turn; the live list is put
    // back afterwards.
    unsigned long count = m_Count, capacity = m_Capacity;
    for (const Generation& g : m_retiredArrays) {
        for (unsigned long i = 0; i < g.count; ++i)
            FreeOwned((OndrelDev*)(g.records + i * sizeof(OndrelDev)));
        m_Struct = g.records;
        m_Count = g.count;
        m_Capacity = g.count;
        KMultiStruct::Free();
    }
    m_retiredArrays.clear();
    m_Struct = current;
    m_Count = count;
    m_Capacity = capacity;
}

void OndDevices::Free()
{
    Lock();
    FreeRetired();
    // The owned blocks go before the array, since their pointers are stored in the records that
    // the base is about to free.
    for (unsigned long i = 0; i < m_Count; ++i)
        FreeOwned((OndrelDev*)(m_Struct + i * m_SizeStruct));
    m_idCounter = 0;
    KMultiStruct::Free();
    Unlock();
}

void OndDevices::Rebuild(unsigned long capacity, unsigned long growBy)
{
    Lock();
    // The list before the last one goes now; the last one is kept for whoever still reads it.
    FreeRetired();
    if (m_Struct)
        m_retiredArrays.push_back(Generation{m_Struct, m_Count});
    // Detaching the array makes Init start on a new one and leaves the old records where readers
    // still point.
    m_Struct = 0;
    m_Count = 0;
    m_Capacity = 0;
    m_idCounter = 0;
    // The room's byte count must not wrap; a list longer than the room grows.
    const unsigned long most = 0x7FFFFFFFul / sizeof(OndrelDev);
    KMultiStruct::Init(sizeof(OndrelDev), capacity < most ? capacity : most, growBy);
    Unlock();
}

// Writes the id and size into the caller's record before storing it, even when it came through the
// const Add. The counter advances for records that bring their own id too, so if the first two
// have ids, a third with id 0 gets 3.
void* OndDevices::AddStruct(void* record)
{
    if (!record)
        return 0;
    Lock();
    OndrelDev* in = (OndrelDev*)record;
    ++m_idCounter;
    if (in->id == 0)
        in->id = m_idCounter;
    in->size = ONDRELDEV_SIZE;
    // A rebuild makes room for the whole list, so the array does not move while the list is
    // loaded and the pointers handed out stay where they were.
    void* stored = KMultiStruct::AddStruct(record);
    Unlock();
    return stored;
}

// The lock covers only the search. The pointer is used after it is released, which works because
// Rebuild sets the old array aside instead of freeing it at once.
OndrelDev* OndDevices::Find(const char* name, unsigned long number)
{
    if (!name)
        return 0;
    Lock();
    OndrelDev* found = 0;
    for (unsigned long i = 0; i < m_Count && !found; ++i) {
        OndrelDev* r = (OndrelDev*)(m_Struct + i * m_SizeStruct);
        if (r->number == number && strncmp(r->name, name, sizeof r->name) == 0)
            found = r;
    }
    Unlock();
    return found;
}

OndrelDev* OndDevices::FindId(int id)
{
    Lock();
    OndrelDev* found = 0;
    for (unsigned long i = 0; i < m_Count && !found; ++i) {
        OndrelDev* r = (OndrelDev*)(m_Struct + i * m_SizeStruct);
        if (r->id == id)
            found = r;
    }
    Unlock();
    return found;
}

OndrelDev* OndDevices::GetDev(unsigned long index)
{
    Lock();
    OndrelDev* r = index < m_Count ? (OndrelDev*)(m_Struct + index * m_SizeStruct) : 0;
    Unlock();
    return r;
}

unsigned long OndDevices::Count()
{
    Lock();
    unsigned long n = m_Count;
    Unlock();
    return n;
}

bool OndDevices::Copy(const OndrelDev* r, OndrelDev* out, unsigned long size)
{
    if (!r || !out)
        return false;
    // The smaller of the two sizes wins, so a caller with a shorter record gets just its leading
    // part. Room that ends before the name is refused.
    unsigned long n = size < (unsigned long)ONDRELDEV_SIZE ? size : (unsigned long)ONDRELDEV_SIZE;
    if (n < offsetof(OndrelDev, name))
        return false;
    // The pointers are cleared in a temporary, so the table's record keeps its blocks and the
    // caller's buffer never holds their addresses.
    OndrelDev tmp;
    memcpy(&tmp, r, sizeof tmp);
    ClearOwnedPointers(&tmp);
    tmp.size = (INT32)n;
    memcpy(out, &tmp, n);
    return true;
}

bool OndDevices::CopyDevice(const char* name, unsigned long number, OndrelDev* out, unsigned long size)
{
    // Holding the lock across both calls keeps the record from changing under the table's lock
    // between the look-up and the copy. An unknown device reaches Copy as null and gives false.
    Lock();
    bool ok = Copy(Find(name, number), out, size);
    Unlock();
    return ok;
}

bool OndDevices::CopyIndex(unsigned long index, OndrelDev* out, unsigned long size)
{
    Lock();
    bool ok = Copy(GetDev(index), out, size);
    Unlock();
    return ok;
}

int OndDevices::CopyMemoryImage(const char* name, unsigned long number, BYTE* out, unsigned long size,
                                unsigned long* copied)
{
    if (copied)
        *copied = 0;
    Lock();
    OndrelDev* r = Find(name, number);
    int result = ONDDEV_COPY_NONE;
    if (r && r->eprom && out) {
        // With an image of 1000 bytes and room for 600, 600 are copied and the answer is
        // ONDDEV_COPY_CUT.
        unsigned long n = r->leneprom < size ? r->leneprom : size;
        memcpy(out, r->eprom, n);
        if (copied)
            *copied = n;
        result = n < r->leneprom ? ONDDEV_COPY_CUT : ONDDEV_COPY_WHOLE;
    }
    Unlock();
    return result;
}

bool OndDevices::SetBlock(BYTE** field, UINT16* length, const void* bytes, unsigned long n)
{
    Lock();
    // The old block is only set aside, not freed, so bytes may even point into it.
    Retire(*field);
    *field = 0;
    *length = 0;
    bool ok = true;
    // The length field has 16 bits: 70000 bytes are stored as the first 65535, and the answer is
    // still true. The limit also keeps n + 1 from wrapping.
    if (n > 0xFFFF)
        n = 0xFFFF;
    if (n && bytes) {
        BYTE* block = 0;
        NEW_MAS(block, BYTE, n + 1);
        if (block) {
            memcpy(block, bytes, n);
            block[n] = 0;
            *field = block;
            *length = (UINT16)n;
        } else {
            ok = false;
        }
    }
    Unlock();
    return ok;
}

// The record must not be null. Zeroed entries matter: year 0 marks a free slot, which PlaceMonth
// passes over.
MSQYear* OndDevices::YearTable(OndrelDev* r)
{
    Lock();
    if (!r->myear) {
        BYTE* table = 0;
        NEW_MAS_ZERO(table, BYTE, (unsigned long)MAX_MSQYEAR * sizeof(MSQYear));
        r->myear = table;
    }
    MSQYear* t = (MSQYear*)r->myear;
    Unlock();
    return t;
}

// FillYearTable only adds marks, so dropping the table first is the way to start again from an
// empty one.
void OndDevices::DropYearTable(OndrelDev* r)
{
    Lock();
    Retire(r->myear);
    r->myear = 0;
    Unlock();
}

// --- the device list

namespace {

OndrelDev* NewRecord(OndrelDev* rec)
{
    memset(rec, 0, sizeof *rec);
    rec->fromList = 1;
    return rec;
}

// The check runs before the record is stored, so it sees id 0 when the list gave none; AddStruct
// numbers it afterwards.
void AddChecked(OndDevices& table, OndrelDev* rec, DeviceCheck check, void* arg, unsigned long* added)
{
    if (check)
        check(rec, arg);
    // The online plug-in completes the record in place; what it may not change stays ours.
    rec->fromList = 1;
    rec->name[sizeof rec->name - 1] = 0;
    rec->username[sizeof rec->username - 1] = 0;
    rec->machinery[sizeof rec->machinery - 1] = 0;
    // A pointer left here by the check would otherwise be freed later as one of the table's own
    // blocks.
    ClearOwnedPointers(rec);
    if (table.Add(*rec))
        ++*added;
}

// A NUL-terminated text at p within end, cut to size - 1 characters; the position after its NUL,
// or null when it has none before end.
const unsigned char* TakeText(const unsigned char* p, const unsigned char* end, char* out, size_t size)
{
    const unsigned char* nul = (const unsigned char*)memchr(p, 0, (size_t)(end - p));
    if (!nul)
        return 0;
    // Only the stored text is cut. A 30-character name in a 25-byte field keeps 24 characters, yet
    // the answer lies 31 bytes on, so the next field is read from the right place.
    size_t n = (size_t)(nul - p);
    if (n > size - 1)
        n = size - 1;
    memcpy(out, p, n);
    out[n] = 0;
    return nul + 1;
}

unsigned long LoadCurrent(OndDevices& table, const unsigned char* payload, unsigned long n,
                          DeviceCheck check, void* arg)
{
    MakeMasCmd m;
    m.AttachMas(payload, n);
    unsigned char first;
    unsigned long count = 0;
    if (m.GetByte(&first) || m.GetInt(&count)) {
        table.Rebuild(5, 10);
        return 0;
    }
    // The smallest item: its length, two empty texts, four values and the 12 raw bytes.
    unsigned long fit = n / 30;
    // The count comes from the payload, so the room is limited by what its bytes could hold: 300
    // bytes claiming a million items get room for 10 + 5.
    table.Rebuild((count < fit ? count : fit) + 5, 10);
    unsigned long added = 0;
    for (unsigned long i = 0; i < count; ++i) {
        OndrelDev rec;
        NewRecord(&rec);
        char name[25], user[50];
        UINT32 number = 0, value = 0;
        INT32 id = 0;
        // The reads follow the order of the fields in the item. The first one that fails ends the
        // loading, and the unfinished record is not added.
        if (m.GetBeginBlock() || m.GetStr(name, sizeof name) || m.GetInt(&number) ||
            m.GetStr(user, sizeof user) || m.GetInt(&id) || m.GetInt(&value) ||
            m.GetMas(rec.set432, sizeof rec.set432) || m.GetEndBlock())
            break;
        CopyText(rec.name, sizeof rec.name, name);
        CopyText(rec.username, sizeof rec.username, user);
        rec.number = number;
        rec.id = id;
        rec.value7512 = value;
        AddChecked(table, &rec, check, arg, &added);
    }
    return added;
}

// Plain records [name NUL][32-bit number][user name NUL] from the start of the payload.
unsigned long LoadPlain(OndDevices& table, const unsigned char* p, const unsigned char* end,
                        DeviceCheck check, void* arg, bool rebuild)
{
    if (rebuild) {
        unsigned long counted = 0;
        const unsigned char* q = p;
        char skip[60];
        // Walks the records just as the loading loop does, only to count the whole ones for the
        // room.
        while (q < end && (q = TakeText(q, end, skip, sizeof skip)) && end - q >= 4 &&
               (q = TakeText(q + 4, end, skip, sizeof skip)))
            ++counted;
        table.Rebuild(counted + 10, 10);
    }
    unsigned long added = 0;
    while (p < end) {
        OndrelDev rec;
        NewRecord(&rec);
        const unsigned char* q = TakeText(p, end, rec.name, sizeof rec.name);
        if (!q || end - q < 4)
            break;
        memcpy(&rec.number, q, 4);
        q = TakeText(q + 4, end, rec.username, sizeof rec.username);
        if (!q)
            break;
        AddChecked(table, &rec, check, arg, &added);
        // Moves on only after a whole record, so p is at the start of a record on every pass.
        p = q;
    }
    return added;
}

unsigned long LoadCounted(OndDevices& table, const unsigned char* payload, unsigned long n,
                          DeviceCheck check, void* arg)
{
    const unsigned char* end = payload + n;
    unsigned long counted = 0;
    // The length byte counts itself, so adding it leads straight to the next record; a zero ends
    // the count.
    for (const unsigned char* p = payload; p < end && *p; p += *p)
        ++counted;
    table.Rebuild(counted + 10, 10);
    unsigned long added = 0;
    const unsigned char* p = payload;
    while (p < end) {
        unsigned char L = *p;
        if (L == 0) {
            // A record without its length: the whole list is in plain records.
            table.Rebuild(5, 10);
            return LoadPlain(table, payload, end, check, arg, true);
        }
        // A last record whose length runs past the payload is read only up to the payload's end.
        const unsigned char* recEnd = (unsigned long)(end - p) < L ? end : p + L;
        OndrelDev rec;
        NewRecord(&rec);
        const unsigned char* q = TakeText(p + 1, recEnd, rec.name, sizeof rec.name);
        if (!q || recEnd - q < 4)
            break;
        memcpy(&rec.number, q, 4);
        q = TakeText(q + 4, recEnd, rec.username, sizeof rec.username);
        if (!q || recEnd - q < 4)
            break;
        memcpy(&rec.id, q, 4);
        q += 4;
        // AddStruct would replace 0 with the counter's value; -1 keeps a record that was sent
        // without an id from being numbered.
        if (rec.id == 0)
            rec.id = -1;
        // This value is optional. Length 1, name "abc" 4, number 4, user "me" 3 and id 4 make 16
        // bytes: with L = 20 the value is read, with L = 19 it stays 0. L is at least 11 here, so
        // L - 4 cannot wrap.
        if ((unsigned long)(q - p) <= (unsigned long)L - 4 && recEnd - q >= 4)
            memcpy(&rec.value7512, q, 4);
        AddChecked(table, &rec, check, arg, &added);
        p += L;
    }
    return added;
}

}  // namespace

unsigned long LoadDeviceList(OndDevices& table, const unsigned char* payload, unsigned long n,
                             DeviceCheck check, void* arg)
{
    // An empty payload is an empty list: the table is still rebuilt, so devices of the list before
    // do not linger.
    if (!payload || n == 0) {
        table.Rebuild(5, 10);
        return 0;
    }
    if (payload[0] == 0)
        return LoadCurrent(table, payload, n, check, arg);
    return LoadCounted(table, payload, n, check, arg);
}

void OndDevices::FillYearTable(OndrelDev* record, MakeMasCmd& m)
{
    MSQYear* years = YearTable(record);
    UINT32 word = 0;
    for (int k = 0; years && k < MAX_MSQYEAR && m.GetInt(&word) == 0; ++k) {
        // For example 0x0801001A has 26 in the low byte and bits 16 and 27 set: January and
        // December of 2026. The mark is the first byte of the month's block, which PlaceMonth
        // later overwrites whole.
        years[k].year = (INT32)(word & 0xFF);
        for (int mo = 0; mo < 12; ++mo)
            if (word & (1u << (16 + mo)))
                years[k].months[mo][0] = 1;
    }
}

OndrelDev* OndDevices::PlaceMonth(const unsigned char* payload, unsigned long n)
{
    MakeMasCmd m;
    m.AttachMas(payload, n);
    char name[60];
    UINT32 number = 0;
    UINT16 code = 0;
    BYTE days[MSQYEAR_MONTH];
    // Everything is read before anything is changed, so a short block leaves the table untouched.
    if (m.GetStr(name, sizeof name) || m.GetInt(&number) || m.GetShort(&code) || m.GetMas(days, sizeof days))
        return 0;
    // December 2026 arrives as 2026 * 16 + 12 = 32428, which splits into 2026 and 12 and goes to
    // months[11] of the entry whose year is 26.
    int year = code >> 4, month = code & 15;
    OndrelDev* rec = Find(name, number);
    if (!rec || year == 0 || month < 1 || month > 12)
        return 0;
    bool placed = false;
    Lock();
    MSQYear* years = (MSQYear*)rec->myear;
    // The test for 0 keeps the year 2000, which becomes 0 after the subtraction, from matching a
    // free slot.
    for (int k = 0; years && k < MAX_MSQYEAR && !placed; ++k)
        if (years[k].year != 0 && years[k].year == year - 2000) {
            memcpy(years[k].months[month - 1], days, sizeof days);
            placed = true;
        }
    Unlock();
    return placed ? rec : 0;
}
