/*
 * Holds copies of device records in a growing array, with an open-addressed hash table that finds
 * a copy by the address of its live record. Keep looks the device up and overwrites its copy or
 * appends a new one, calling Grow and Rehash first when room runs out. TakeFrom joins two sets by
 * exchanging buffers or, when this one already holds devices, by merging. Clear empties a set but
 * leaves its buffers for the next filling.
 */
#include "ChangedDevices.h"

#include <string.h>

#include <utility>

#include "ReserveMemory.h"

ChangedDevices::ChangedDevices()
    : m_records(0), m_keys(0), m_slotOf(0), m_count(0), m_capacity(0), m_slots(0), m_slotCount(0)
{
}

ChangedDevices::~ChangedDevices()
{
    DEL_MAS(m_records);
    DEL_MAS(m_keys);
    DEL_MAS(m_slotOf);
    DEL_MAS(m_slots);
}

unsigned long ChangedDevices::Home(const LastTo* key) const
{
    // Records are pool blocks: the low bits say nothing, the multiplier spreads the rest.
    return (unsigned long)((((UINT_PTR)key >> 4) * 2654435761u) & (m_slotCount - 1));
}

// slots must be a power of two, since Home masks with it. The new table is allocated before the
// old one goes, so a failure leaves the set as it was.
bool ChangedDevices::Rehash(unsigned long slots)
{
    unsigned long* fresh;
    NEW_MAS(fresh, unsigned long, slots);
    if (!fresh)
        return false;
    memset(fresh, 0, slots * sizeof *fresh);
    DEL_MAS(m_slots);
    m_slots = fresh;
    m_slotCount = slots;
    for (unsigned long i = 0; i < m_count; ++i) {
        unsigned long s = Home(m_keys[i]);
        while (m_slots[s])
            s = (s + 1) & (m_slotCount - 1);
        m_slots[s] = i + 1;
        m_slotOf[i] = s;
    }
    return true;
}

bool ChangedDevices::Grow()
{
    unsigned long cap = m_capacity ? m_capacity * 2 : 1024;
    LastTo* records;
    const LastTo** keys;
    unsigned long* slotOf;
    NEW_MAS(records, LastTo, cap);
    NEW_MAS(keys, const LastTo*, cap);
    NEW_MAS(slotOf, unsigned long, cap);
    if (!records || !keys || !slotOf) {
        DEL_MAS(records);
        DEL_MAS(keys);
        DEL_MAS(slotOf);
        return false;
    }
    if (m_count) {
        memcpy(records, m_records, m_count * sizeof(LastTo));
        memcpy(keys, m_keys, m_count * sizeof(const LastTo*));
        // The slots stay right, because growing moves the copies but not their indexes. References
        // obtained from At do not outlive it.
        memcpy(slotOf, m_slotOf, m_count * sizeof(unsigned long));
    }
    DEL_MAS(m_records);
    DEL_MAS(m_keys);
    DEL_MAS(m_slotOf);
    m_records = records;
    m_keys = keys;
    m_slotOf = slotOf;
    m_capacity = cap;
    return true;
}

bool ChangedDevices::Keep(const LastTo* key, const LastTo& state)
{
    LastTo* copy = 0;
    if (m_slotCount) {
        // One address can have several copies, so a matching key with another name or number does
        // not end the search; an empty slot does.
        for (unsigned long s = Home(key); m_slots[s] && !copy; s = (s + 1) & (m_slotCount - 1)) {
            unsigned long i = m_slots[s] - 1;
            if (m_keys[i] == key && m_records[i].number == state.number &&
                strncmp(m_records[i].name, state.name, LASTTO_NAMELEN) == 0)
                copy = &m_records[i];
        }
    }
    if (!copy) {
        // A record whose memory now holds another device leaves the old copy as it was: the
        // new device gets a copy of its own.
        if (m_count == m_capacity && !Grow())
            return false;
        // At least half the slots stay empty, so probing ends: 4096 slots take 2048 devices, and
        // the 2049th (4098 > 4096) doubles them. Home comes after this, as its mask changes.
        if ((m_count + 1) * 2 > m_slotCount && !Rehash(m_slotCount ? m_slotCount * 2 : 4096))
            return false;
        unsigned long i = m_count++;
        m_keys[i] = key;
        unsigned long s = Home(key);
        while (m_slots[s])
            s = (s + 1) & (m_slotCount - 1);
        m_slots[s] = i + 1;
        m_slotOf[i] = s;
        copy = &m_records[i];
    }
    memcpy(copy, &state, sizeof *copy);
    copy->chain = 0;
    copy->chainCount = 0;
    return true;
}

void ChangedDevices::Swap(ChangedDevices& o)
{
    std::swap(m_records, o.m_records);
    std::swap(m_keys, o.m_keys);
    std::swap(m_slotOf, o.m_slotOf);
    std::swap(m_count, o.m_count);
    std::swap(m_capacity, o.m_capacity);
    std::swap(m_slots, o.m_slots);
    std::swap(m_slotCount, o.m_slotCount);
}

void ChangedDevices::TakeFrom(ChangedDevices& other)
{
    if (!m_count) {
        // The usual case: nothing is waiting, and the other set's buffers change hands.
        Swap(other);
    } else {
        // Devices already waiting keep their place in the order; only their state is replaced.
        for (unsigned long i = 0; i < other.m_count; ++i)
            Keep(other.m_keys[i], other.m_records[i]);
    }
    other.Clear();
}

void ChangedDevices::Clear()
{
    // Only used slots are zeroed, found through m_slotOf: 3 devices in 4096 slots cost 3 writes.
    for (unsigned long i = 0; i < m_count; ++i)
        m_slots[m_slotOf[i]] = 0;
    m_count = 0;
}
