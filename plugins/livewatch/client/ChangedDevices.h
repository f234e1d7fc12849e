// Devices that changed, each once with the last state noted for it: what the client tells the
// events plug-in (PM_ADDEVENT) once an update block is through. A device is known by its live
// record in the table and checked by name and number, so that a record freed and reused for
// another device is never taken for the first one. Not locked: each set has one user at a time.
#pragma once

#include <winsock2.h>

#include "records.h"

class ChangedDevices {
public:
    ChangedDevices();
    ~ChangedDevices();
    ChangedDevices(const ChangedDevices&) = delete;
    ChangedDevices& operator=(const ChangedDevices&) = delete;

    // Keeps a copy of the live record (its chain cleared), over the copy the device already has
    // in this block or else after the last one. Called under the table's lock; false when no
    // memory was left for a new device (its notice is lost, the others stay).
    bool Note(const LastTo* live) { return live && Keep(live, *live); }
    // Everything of other joins this set (a device in both keeps other's state); other is left
    // empty.
    void TakeFrom(ChangedDevices& other);
    unsigned long Count() const { return m_count; }
    // The copies in the order the devices first changed.
    const LastTo& At(unsigned long i) const { return m_records[i]; }
    void Clear();

private:
    bool Keep(const LastTo* key, const LastTo& state);
    void Swap(ChangedDevices& other);
    bool Grow();
    bool Rehash(unsigned long slots);
    unsigned long Home(const LastTo* key) const;

    LastTo* m_records;
    const LastTo** m_keys;      // the live record each copy was taken from
    unsigned long* m_slotOf;    // where each key stands in m_slots
    unsigned long m_count;
    unsigned long m_capacity;
    unsigned long* m_slots;     // open addressing: index + 1 into m_records, 0 empty
    unsigned long m_slotCount;  // a power of two, at least twice m_count
};
