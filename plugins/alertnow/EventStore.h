// The store of current events: every event the online plug-in handed over, newest first, at most
// EVSTORE_CAP of them, each with a serial id given at arrival. Ids only grow and the store loses
// records at its old end only, so the ids held always form one run from the oldest to the newest
// and a record is found by its id in constant time.
//
// A hash of the compared fields of every stored record finds a duplicate in constant time too.
// The ring and its index grow by doubling and keep their size: once grown, storing and deleting
// allocate nothing.
//
// The store has its own lock. The intake changes it on the online connection's thread and the
// windows read it on the user-interface thread: every reader either holds the lock (Guard) for
// the length of its look or takes a copy (CopyById). No pointer into the store outlives the lock.
#pragma once

#include <windows.h>

#include <vector>

#include "records.h"

#define EVSTORE_CAP 30000
#define EVSTORE_TRIM 1500   // the intake starts deleting old records past this count

// The nine values of one event, as the online plug-in gives them.
struct CurEventArgs {
    PackedTime time;
    const char* devName;
    int devNumber;
    const char* sensor;
    int value;
    BYTE flags;
    const char* event;
    const LastTo* entry;     // null: no online entry
    COLORREF color;
};

class CurSensorEvent {
public:
    CurSensorEvent();
    ~CurSensorEvent();
    CurSensorEvent(const CurSensorEvent&) = delete;
    CurSensorEvent& operator=(const CurSensorEvent&) = delete;

    void Lock() { EnterCriticalSection(&m_lock); }
    void Unlock() { LeaveCriticalSection(&m_lock); }
    class Guard {
    public:
        explicit Guard(CurSensorEvent& s) : m_s(s) { m_s.Lock(); }
        ~Guard() { m_s.Unlock(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        CurSensorEvent& m_s;
    };

    // The calls below expect the lock held (they take it again: it is re-entrant).

    // Builds and stores one record; null for a duplicate or when the store cannot grow. The
    // record is the one at index 0, valid while the lock is held.
    const CurEventRecord* AddEvent(const CurEventArgs& a, const CurEventExt& ext);
    // A copy of record in front; the record at index 0, or null when the store cannot grow.
    const CurEventRecord* InsertFirst(const CurEventRecord& record);
    const CurEventRecord* FindDuplicate(PackedTime time, const char* devName, int devNumber,
                                        const char* sensor, int value, const char* event);
    const CurEventRecord* FindById(UINT32 id);
    // Record index (0 newest), or null past the end.
    const CurEventRecord* At(size_t index);
    size_t Count() const { return m_count; }
    // Deletes the oldest record; false when the store is empty.
    bool DeleteLast();
    // Removes every record; ids start again from 1.
    void Free();
    // Removes every record; the ids run on.
    void Empty();
    // True while the record of this id is stored.
    bool Holds(UINT32 id);

    // With the lock of its own: a copy of the record of this id; false when it is not stored.
    bool CopyById(UINT32 id, CurEventRecord* out);

private:
    // The intake holds the lock around the whole road of an event and calls the forms below,
    // which work on the store as it stands.
    friend class CurEventIntake;
    const CurEventRecord* Add(const CurEventArgs& a, const CurEventExt& ext);
    const CurEventRecord* Find(UINT32 id) const;
    const CurEventRecord* Oldest() const { return m_count ? &m_ring[Slot(m_count - 1)] : 0; }
    bool DropOldest();

    // One entry of the duplicate index: the id of a record and the hash of its compared fields.
    struct IndexEntry {
        UINT32 id;  // 0: an empty place
        UINT32 hash;
    };

    size_t Slot(size_t index) const
    {
        size_t slot = m_head + index;  // both below the capacity
        return slot < m_ring.size() ? slot : slot - m_ring.size();
    }
    bool Grow();
    // Over the texts as the record's fields hold them (an over-long text as its cut).
    static UINT32 Hash(PackedTime time, int devNumber, int value, const char* sensor, const char* event);
    const CurEventRecord* Duplicate(UINT32 hash, PackedTime time, int devNumber, int value, const char* sensor,
                                    const char* event) const;
    // The place for a new newest record (the oldest one gives way when the store is full), or
    // null when the store cannot grow; the caller fills it and then calls Index.
    CurEventRecord* MakeRoom();
    // The index sized to the ring (twice its capacity, a power of two), every record in it.
    bool BuildIndex(size_t capacity);
    void Index(UINT32 id, UINT32 hash);
    void Unindex(UINT32 id, UINT32 hash);

    CRITICAL_SECTION m_lock;
    std::vector<CurEventRecord> m_ring;  // capacity; the newest at m_head
    std::vector<UINT32> m_hashes;        // the index hash of each ring place's record
    size_t m_head;
    size_t m_count;
    UINT32 m_serial;
    // Duplicate lookup: an open-addressed table, sized when the ring grows and kept, so that
    // storing and deleting never allocate.
    std::vector<IndexEntry> m_index;
    size_t m_indexMask;
};
