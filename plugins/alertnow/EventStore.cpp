#include "EventStore.h"

#include <string.h>

#include "ZorbHelpers.h"

CurSensorEvent::CurSensorEvent() : m_head(0), m_count(0), m_serial(0)
{
    InitializeCriticalSection(&m_lock);
}

CurSensorEvent::~CurSensorEvent() { DeleteCriticalSection(&m_lock); }

unsigned long long CurSensorEvent::Key(PackedTime time, int devNumber, int value, const char* sensor,
                                       const char* event)
{
    // FNV-1a over the compared fields; equal events always share a key, the records decide.
    unsigned long long h = 1469598103934665603ull;
    auto mix = [&h](const void* p, size_t n) {
        const unsigned char* b = (const unsigned char*)p;
        for (size_t i = 0; i < n; ++i) {
            h ^= b[i];
            h *= 1099511628211ull;
        }
    };
    mix(&time, sizeof time);
    mix(&devNumber, sizeof devNumber);
    mix(&value, sizeof value);
    mix(sensor, strlen(sensor) + 1);
    mix(event, strlen(event) + 1);
    return h;
}

void CurSensorEvent::Unindex(const CurEventRecord& r)
{
    auto range = m_keys.equal_range(Key(r.time, r.devNumber, r.value, r.sensor, r.event));
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == r.id) {
            m_keys.erase(it);
            return;
        }
}

const CurEventRecord* CurSensorEvent::At(size_t index)
{
    Guard g(*this);
    return index < m_count ? &m_ring[Slot(index)] : 0;
}

bool CurSensorEvent::Holds(UINT32 id)
{
    Guard g(*this);
    if (!m_count || id == 0)
        return false;
    UINT32 newest = m_ring[m_head].id;
    return id <= newest && newest - id < m_count;
}

const CurEventRecord* CurSensorEvent::FindById(UINT32 id)
{
    Guard g(*this);
    if (!Holds(id))
        return 0;
    const CurEventRecord* r = &m_ring[Slot(m_ring[m_head].id - id)];
    return r->id == id ? r : 0;
}

bool CurSensorEvent::CopyById(UINT32 id, CurEventRecord* out)
{
    Guard g(*this);
    const CurEventRecord* r = FindById(id);
    if (r)
        memcpy(out, r, sizeof *out);
    return r != 0;
}

const CurEventRecord* CurSensorEvent::FindDuplicate(PackedTime time, const char* devName, int devNumber,
                                                    const char* sensor, int value, const char* event)
{
    (void)devName;  // the device name takes no part
    Guard g(*this);
    // The texts as they would be stored, so that an over-long text meets its stored cut.
    char s[EVREC_SENSORLEN], e[EVREC_EVENTLEN];
    CopyText(s, sizeof s, sensor ? sensor : "");
    CopyText(e, sizeof e, event ? event : "");
    auto range = m_keys.equal_range(Key(time, devNumber, value, s, e));
    for (auto it = range.first; it != range.second; ++it) {
        const CurEventRecord* r = FindById(it->second);
        if (r && r->time == time && r->devNumber == devNumber && r->value == value && !strcmp(r->sensor, s) &&
            !strcmp(r->event, e))
            return r;
    }
    return 0;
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
        std::vector<CurEventRecord> ring(next);
        for (size_t i = 0; i < m_count; ++i)
            ring[i] = m_ring[Slot(i)];
        m_ring.swap(ring);
    } catch (...) {
        return false;
    }
    m_head = 0;
    return true;
}

bool CurSensorEvent::DeleteLast()
{
    Guard g(*this);
    if (!m_count)
        return false;
    Unindex(m_ring[Slot(m_count - 1)]);
    --m_count;
    return true;
}

const CurEventRecord* CurSensorEvent::InsertFirst(const CurEventRecord& record)
{
    Guard g(*this);
    if (m_count >= EVSTORE_CAP) {
        // Full: the oldest gives its place to the new one.
        DeleteLast();
    }
    if (!Grow())
        return 0;
    try {
        m_keys.emplace(Key(record.time, record.devNumber, record.value, record.sensor, record.event), record.id);
    } catch (...) {
        return 0;
    }
    m_head = (m_head + m_ring.size() - 1) % m_ring.size();
    m_ring[m_head] = record;
    ++m_count;
    return &m_ring[m_head];
}

const CurEventRecord* CurSensorEvent::AddEvent(const CurEventArgs& a, const CurEventExt& ext)
{
    Guard g(*this);
    const char* sensor = a.sensor ? a.sensor : "";
    const char* event = a.event ? a.event : "";
    if (FindDuplicate(a.time, a.devName, a.devNumber, sensor, a.value, event))
        return 0;
    CurEventRecord r;
    memset(&r, 0, sizeof r);
    r.time = a.time;
    CopyText(r.devName, sizeof r.devName, a.devName ? a.devName : "");
    r.devNumber = a.devNumber;
    CopyText(r.sensor, sizeof r.sensor, sensor);
    r.value = a.value;
    r.flags = a.flags;
    CopyText(r.event, sizeof r.event, event);
    r.color = a.color;
    r.id = m_serial + 1;
    r.ext = ext;
    if (a.entry) {
        memcpy(&r.entry, a.entry, sizeof r.entry);
        r.entry.chain = 0;  // the online table's, never followed here
        r.entry.chainCount = 0;
        char owner[LASTTO_OBJLEN + 1];
        memcpy(owner, a.entry->objName, LASTTO_OBJLEN);
        owner[LASTTO_OBJLEN] = 0;
        CopyText(r.user, sizeof r.user, owner);
        r.state = a.entry->state;
    }
    while (m_count > EVSTORE_CAP)
        DeleteLast();
    const CurEventRecord* stored = InsertFirst(r);
    if (stored)
        m_serial = r.id;
    return stored;
}

void CurSensorEvent::Free()
{
    Guard g(*this);
    m_count = 0;
    m_head = 0;
    m_serial = 0;
    m_keys.clear();
}
