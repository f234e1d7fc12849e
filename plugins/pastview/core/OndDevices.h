// The history plug-in's table of device records (OndrelDev, contract/plugin.h), rebuilt whole by
// every device list the server sends on the history connection.
//
// Every look-up holds the table's lock. A record pointer that the table hands out stays valid
// until the next device list: a rebuild keeps the previous generation of records, and the owned
// blocks replaced meanwhile, readable until the rebuild after it, so that a reader that took a
// pointer just before a rebuild never reads freed memory. Copies for other modules (CopyDevice,
// CopyIndex) carry none of the table's owned pointers.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <vector>

#include "KMultiStruct.h"
#include "KThread.h"
#include "plugin.h"

class MakeMasCmd;

enum { ONDDEV_COPY_NONE = 0, ONDDEV_COPY_WHOLE = 1, ONDDEV_COPY_CUT = 2 };

class OndDevices : public KMultiStruct {
public:
    OndDevices();
    ~OndDevices();
    OndDevices(const OndDevices&) = delete;
    OndDevices& operator=(const OndDevices&) = delete;

    // Releases every record with its owned blocks (and what was kept for readers), resets the
    // id counter and the count.
    void Free() override;
    // Under the lock: the id counter advances; a record without an id gets the counter's value;
    // size stamped. The stored copy, or null (null argument, no memory).
    void* AddStruct(void* record) override;
    OndrelDev* Add(const OndrelDev& record) { return (OndrelDev*)AddStruct((void*)&record); }

    // Exact, case-sensitive name and the number; null when none.
    OndrelDev* Find(const char* name, unsigned long number);
    OndrelDev* FindId(int id);
    OndrelDev* GetDev(unsigned long index);
    unsigned long Count();

    // Empties the table for a new device list with room for capacity records. The records of
    // the list before stay readable until the next Rebuild or Free.
    void Rebuild(unsigned long capacity, unsigned long growBy);

    // A copy of the record (at most size bytes, at most the record) with its size word set to
    // the bytes copied and the owned pointers cleared. False when the device is unknown.
    bool CopyDevice(const char* name, unsigned long number, OndrelDev* out, unsigned long size);
    bool CopyIndex(unsigned long index, OndrelDev* out, unsigned long size);

    // Copies the device's memory image into out, at most size bytes; *copied (when given) gets
    // the bytes copied. ONDDEV_COPY_WHOLE, ONDDEV_COPY_CUT when the image is longer than out,
    // ONDDEV_COPY_NONE for an unknown device or one without an image.
    int CopyMemoryImage(const char* name, unsigned long number, BYTE* out, unsigned long size,
                        unsigned long* copied);

    // Replaces an owned block of a record with a copy of n bytes (one spare zero byte behind);
    // the old block is kept until the next rebuild. n = 0 leaves the field null. False when no
    // memory (the field is then null).
    bool SetBlock(BYTE** field, UINT16* length, const void* bytes, unsigned long n);
    // The record's year table, made zeroed when it has none; null when no memory.
    MSQYear* YearTable(OndrelDev* record);
    // Drops the record's year table (kept until the next rebuild).
    void DropYearTable(OndrelDev* record);
    // Fills the record's year table from the 32-bit year words left in m (the year in the low
    // byte, bit 16 + n set for a month n + 1 with data); the words after MAX_MSQYEAR are not
    // read. Under Lock.
    void FillYearTable(OndrelDev* record, MakeMasCmd& m);
    // A month's day block (name NUL, 32-bit number, 16-bit year * 16 + month, 372 bytes) into
    // the year table entry of that year; the record when it was placed, null for a short block,
    // an unknown device, a month out of 1 to 12, year 0 or a year the table does not hold.
    OndrelDev* PlaceMonth(const unsigned char* payload, unsigned long n);

    void Lock() { m_lock.lock("OndDevices"); }
    void Unlock() { m_lock.unLock(); }

    // Blocks and record arrays kept for readers until the next rebuild.
    size_t Retired() { return m_retired.size() + m_retiredArrays.size(); }

private:
    static void FreeOwned(OndrelDev* record);
    void Retire(void* block);
    void FreeRetired();
    static bool Copy(const OndrelDev* record, OndrelDev* out, unsigned long size);

    INT32 m_idCounter;
    SectionCritical m_lock;
    std::vector<void*> m_retired;   // owned blocks replaced or dropped since the last rebuild
    struct Generation {
        unsigned char* records;
        unsigned long count;
    };
    std::vector<Generation> m_retiredArrays;  // the list before the current one
};

// Clears the owned pointers of a copy (a copy never frees or keeps the table's blocks).
void ClearOwnedPointers(OndrelDev* record);

// Asked of every record built from a device list before it is added (message 209 to the online
// plug-in, which completes it in place).
typedef void (*DeviceCheck)(OndrelDev* record, void* arg);

// Loads a device list (block type 10) into the table in its three layouts (first byte 0: the
// current one, counted sub-blocks; else records with a length byte; a length byte of 0: plain
// records). Answers the number of records added; a malformed item ends the loading and the
// records already added stay.
unsigned long LoadDeviceList(OndDevices& table, const unsigned char* payload, unsigned long n,
                             DeviceCheck check, void* arg);
