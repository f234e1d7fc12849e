// The online client's table of current device states: one LastTo per device, owned with its
// chain of last points. Every operation holds the table's lock. Code on another thread never
// keeps a record pointer past its own hold of the lock: it takes copies (CopyDevice, CopyChain)
// or walks the records inside Lock/Unlock, and names a device by (name, number).
#pragma once

#include <winsock2.h>

#include "KMultiStruct.h"
#include "KThread.h"
#include "records.h"

class DeviceOndrel : public KMultiStruct {
public:
    DeviceOndrel();
    ~DeviceOndrel();
    DeviceOndrel(const DeviceOndrel&) = delete;
    DeviceOndrel& operator=(const DeviceOndrel&) = delete;

    void Lock() { m_cs.lock("DeviceOndrel"); }
    void Unlock() { m_cs.unLock(); }

    // A copy of the 732 bytes in a new record (its chain starts empty); null when no memory.
    LastTo* addStruct(const LastTo* record);
    // Replaces the record's chain with a copy of count points (at most LASTTO_MAXCHAIN are
    // kept). 1, or 0 when no memory (the old chain stays).
    int SetMToInLastTo(LastTo* record, const _MTochka* points, unsigned long count);
    // The record of (name, number), or null. Valid only while the caller holds the lock.
    LastTo* FindDevice(const char* name, int number);
    // The same search without the index: binary search by number while the table is sorted,
    // else (or when that finds nothing) a linear search.
    LastTo* FindDeviceScan(const char* name, int number);
    void Sort();
    void MoveToEnd(LastTo* record);
    // 1 when the record was in the table (it and its chain are freed), else 0.
    int DeleteStruct(LastTo* record);
    void Free() override;
    // Empties the table and makes room for capacity records, growing by growBy.
    void Prepare(unsigned long capacity, unsigned long growBy);

    LastTo* GetRecord(unsigned long index);
    unsigned long Count();
    int IsUnsorted() { return m_unsorted; }

    // Copies that stay valid whatever the reader thread does next. The copy's chain pointer and
    // count are cleared: the chain is read with CopyChain. False / 0 when the device is unknown.
    bool CopyDevice(const char* name, int number, LastTo* out);
    bool CopyRecord(unsigned long index, LastTo* out);
    // Up to max points of the device's chain; answers how many were copied (-1 unknown device).
    int CopyChain(const char* name, int number, _MTochka* out, int max);

    // Bytes the table holds for its records, chains and index (for the memory figures).
    unsigned long long MemoryBytes();

private:
    static unsigned long Hash(const char* name, int number);
    void IndexClear();
    bool IndexGrow(unsigned long need);
    void IndexInsert(LastTo* record);
    void IndexRebuild();
    static void FreeRecord(LastTo* record);

    SectionCritical m_cs;
    int m_unsorted;
    LastTo** m_index;            // open addressing by (name, number); null when none
    unsigned long m_indexSize;   // slots, a power of two
    unsigned long m_indexUsed;
};
