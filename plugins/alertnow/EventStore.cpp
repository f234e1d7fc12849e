/*
 * Keeps the newest events in a ring of records with a hash index beside it that finds repeats.
 * Adding an event hashes its compared fields, looks for an equal record through the index, takes
 * the ring place before the head and then enters the new id in the index. Ring, parallel hashes
 * and index must change together, so a record leaving the old end is unindexed as well. The index
 * refers to records by id rather than by ring place, and its entries stay right when the ring is
 * moved. The private helpers rely on their caller holding the lock.
 */
#include "EventStore.h"

#include <string.h>

#include "ZorbHelpers.h"

namespace {

// Whether a record's text field of size bytes holds text as the field would store it: the whole
// text, or its first size - 1 bytes when it is longer.
bool SameCut(const char* field, const char* text, size_t size)
{
    // With size 4, the field "abc" matches the text "abcdef", because storing that text would have
    // cut it to the same three characters.
    for (size_t i = 0; i + 1 < size; ++i) {
        if (field[i] != text[i])
            return false;
        if (!text[i])
            return true;
    }
    return true;  // the field's last byte is its terminator
}

}  // namespace

CurSensorEvent::CurSensorEvent() : m_head(0), m_count(0), m_serial(0), m_indexMask(0)
{
    // The reader thread stores while the interface thread draws: a short wait spins rather than
    // sleeping at once.
    InitializeCriticalSectionAndSpinCount(&m_lock, 1000);
}

CurSensorEvent::~CurSensorEvent() { DeleteCriticalSection(&m_lock); }

UINT32 CurSensorEvent::Hash(PackedTime time, int devNumber, int value, const char* sensor, const char* event)
{
    // FNV-1a over the compared fields; equal events always share a hash, the records decide.
    UINT32 h = 2166136261u;
    INT32 numbers[3] = {(INT32)time, devNumber, value};
    const unsigned char* b = (const unsigned char*)numbers;
    for (size_t i = 0; i < sizeof numbers; ++i)
        h = (h ^ b[i]) * 16777619u;
    b = (const unsigned char*)sensor;
    // The hash stops where the field would cut the text, so an over-long text hashes like its
    // stored form and the repeat is still found.
    for (size_t i = 0; i + 1 < EVREC_SENSORLEN && b[i]; ++i)
        h = (h ^ b[i]) * 16777619u;
    h = (h ^ 0xFF) * 16777619u;  // the end of the sensor: "ab" + "c" is not "a" + "bc"
    b = (const unsigned char*)event;
    for (size_t i = 0; i + 1 < EVREC_EVENTLEN && b[i]; ++i)
        h = (h ^ b[i]) * 16777619u;
    return h;
}

const CurEventRecord* CurSensorEvent::Find(UINT32 id) const
{
    if (!m_count || id == 0)
        return 0;
    UINT32 newest = m_ring[m_head].id;
    // The distance to the newest id is the record's index. With newest 50 and 10 records, id 41
    // gives index 9, while id 40 gives 10 and is already gone.
    if (id > newest || newest - id >= m_count)
        return 0;
    const CurEventRecord* r = &m_ring[Slot(newest - id)];
    return r->id == id ? r : 0;
}

const CurEventRecord* CurSensorEvent::Duplicate(UINT32 hash, PackedTime time, int devNumber, int value,
                                                const char* sensor, const char* event) const
{
    if (m_index.empty())
        return 0;
    // The probe ends at the first empty place. There is one, as the table has at least twice as
    // many places as the ring.
    for (size_t i = hash & m_indexMask; m_index[i].id; i = (i + 1) & m_indexMask) {
        if (m_index[i].hash != hash)
            continue;
        const CurEventRecord* r = Find(m_index[i].id);
        if (r && r->time == time && r->devNumber == devNumber && r->value == value &&
            SameCut(r->sensor, sensor, sizeof r->sensor) && SameCut(r->event, event, sizeof r->event))
            return r;
    }
    return 0;
}

bool CurSensorEvent::BuildIndex(size_t capacity)
{
    size_t size = 64;
    // A capacity of 16 or 32 gives 64 places, the full 30000 gives 65536. The power of two lets a
    // mask wrap the probe.
    while (size < 2 * capacity)
        size *= 2;
    if (size == m_index.size())
        return true;
    try {
        m_index.assign(size, IndexEntry{0, 0});
    } catch (...) {
        // An empty index marks the failure, and MakeRoom tries to build it again before the next
        // record is stored.
        m_index.clear();
        return false;
    }
    m_indexMask = size - 1;
    for (size_t i = 0; i < m_count; ++i)
        Index(m_ring[Slot(i)].id, m_hashes[Slot(i)]);
    return true;
}

void CurSensorEvent::Index(UINT32 id, UINT32 hash)
{
    size_t i = hash & m_indexMask;
    while (m_index[i].id)
        i = (i + 1) & m_indexMask;
    m_index[i] = IndexEntry{id, hash};
}

void CurSensorEvent::Unindex(UINT32 id, UINT32 hash)
{
    if (m_index.empty())
        return;
    size_t i = hash & m_indexMask;
    while (m_index[i].id && m_index[i].id != id)
        i = (i + 1) & m_indexMask;
    if (!m_index[i].id)
        return;
    // Deletion by backward shift: a later entry of the probe run moves into the hole unless its
    // own home lies after the hole (it would then no longer be found).
    size_t hole = i;
    for (size_t j = (i + 1) & m_indexMask; m_index[j].id; j = (j + 1) & m_indexMask) {
        size_t home = m_index[j].hash & m_indexMask;
        // With the hole at 5, an entry at 6 whose home is 6 stays and one whose home is 5 moves.
        // The second form covers a run that wraps past the table's end: with the hole at 63, an
        // entry at 0 stays if its home is 0 and moves if it is 63.
        bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
        if (stays)
            continue;
        m_index[hole] = m_index[j];
        hole = j;
    }
    m_index[hole] = IndexEntry{0, 0};
}

const CurEventRecord* CurSensorEvent::At(size_t index)
{
    Guard g(*this);
    return index < m_count ? &m_ring[Slot(index)] : 0;
}

bool CurSensorEvent::Holds(UINT32 id)
{
    Guard g(*this);
    return Find(id) != 0;
}

const CurEventRecord* CurSensorEvent::FindById(UINT32 id)
{
    Guard g(*this);
    return Find(id);
}

bool CurSensorEvent::CopyById(UINT32 id, CurEventRecord* out)
{
    Guard g(*this);
    const CurEventRecord* r = Find(id);
    if (r)
        memcpy(out, r, sizeof *out);
    return r != 0;
}

const CurEventRecord* CurSensorEvent::FindDuplicate(PackedTime time, const char* devName, int devNumber,
                                                    const char* sensor, int value, const char* event)
{
    (void)devName;  // the device name takes no part
    Guard g(*this);
    if (!sensor)
        sensor = "";
    if (!event)
        event = "";
    return Duplicate(Hash(time, devNumber, value, sensor, event), time, devNumber, value, sensor, event);
}

bool CurSensorEvent::Grow()
{
    size_t capacity = m_ring.size();
    if (m_count < capacity)
        return true;
    if (capacity >= EVSTORE_CAP)
        return false;
    size_t next = capacity ? capacity * 2 : 16;
    if (next > EVSTORE_CAP)
        next = EVSTORE_CAP;
    try {
        // Both new vectors are filled before the swap, so a failed allocation leaves the old ring
        // whole. Records are copied newest first, which is why the head becomes 0.
        std::vector<CurEventRecord> ring(next);
        std::vector<UINT32> hashes(next);
        for (size_t i = 0; i < m_count; ++i) {
            ring[i] = m_ring[Slot(i)];
            hashes[i] = m_hashes[Slot(i)];
        }
        m_ring.swap(ring);
        m_hashes.swap(hashes);
    } catch (...) {
        return false;
    }
    m_head = 0;
    return BuildIndex(next);
}

bool CurSensorEvent::DropOldest()
{
    if (!m_count)
        return false;
    size_t slot = Slot(m_count - 1);
    // Without this the entry would stay behind, and places held by departed records would in time
    // leave no empty one to end a probe.
    Unindex(m_ring[slot].id, m_hashes[slot]);
    --m_count;
    return true;
}

bool CurSensorEvent::DeleteLast()
{
    Guard g(*this);
    return DropOldest();
}

CurEventRecord* CurSensorEvent::MakeRoom()
{
    if (m_count >= EVSTORE_CAP)
        DropOldest();  // full: the oldest gives its place to the new one
    if (!Grow() || (m_index.empty() && !BuildIndex(m_ring.size())))
        return 0;
    // The head steps back one place and wraps: from 0 in a ring of 16 it goes to 15, and Slot(1)
    // then gives 0, the former newest.
    m_head = m_head ? m_head - 1 : m_ring.size() - 1;
    ++m_count;
    return &m_ring[m_head];
}

const CurEventRecord* CurSensorEvent::InsertFirst(const CurEventRecord& record)
{
    Guard g(*this);
    UINT32 hash = Hash(record.time, record.devNumber, record.value, record.sensor, record.event);
    CurEventRecord* r = MakeRoom();
    if (!r)
        return 0;
    *r = record;
    m_hashes[m_head] = hash;
    Index(r->id, hash);
    return r;
}

const CurEventRecord* CurSensorEvent::AddEvent(const CurEventArgs& a, const CurEventExt& ext)
{
    Guard g(*this);
    return Add(a, ext);
}

const CurEventRecord* CurSensorEvent::Add(const CurEventArgs& a, const CurEventExt& ext)
{
    const char* sensor = a.sensor ? a.sensor : "";
    const char* event = a.event ? a.event : "";
    UINT32 hash = Hash(a.time, a.devNumber, a.value, sensor, event);
    // Tested before MakeRoom, so a repeat does not push the oldest record out of a full store.
    if (Duplicate(hash, a.time, a.devNumber, a.value, sensor, event))
        return 0;
    CurEventRecord* r = MakeRoom();
    if (!r)
        return 0;
    // The place may still hold a departed record, and user, state and entry must read as zero when
    // no online entry came.
    memset(r, 0, sizeof *r);
    r->time = a.time;
    CopyText(r->devName, sizeof r->devName, a.devName ? a.devName : "");
    r->devNumber = a.devNumber;
    CopyText(r->sensor, sizeof r->sensor, sensor);
    r->value = a.value;
    r->flags = a.flags;
    CopyText(r->event, sizeof r->event, event);
    r->color = a.color;
    // Counted up once a place is certain, so a failed store leaves no gap in the ids that Find
    // counts on.
    r->id = ++m_serial;
    r->ext = ext;
    if (a.entry) {
        memcpy(&r->entry, a.entry, sizeof r->entry);
        r->entry.chain = 0;  // the online table's, never followed here
        r->entry.chainCount = 0;
        char owner[LASTTO_OBJLEN + 1];
        memcpy(owner, a.entry->objName, LASTTO_OBJLEN);
        owner[LASTTO_OBJLEN] = 0;
        CopyText(r->user, sizeof r->user, owner);
        r->state = a.entry->state;
    }
    m_hashes[m_head] = hash;
    Index(r->id, hash);
    return r;
}

void CurSensorEvent::Free()
{
    Guard g(*this);
    Empty();
    m_serial = 0;
}

void CurSensorEvent::Empty()
{
    Guard g(*this);
    m_count = 0;
    m_head = 0;
    for (IndexEntry& e : m_index)
        e = IndexEntry{0, 0};
}
