// Growable array of fixed-size records in one contiguous buffer: records are copied in by value
// and handed out by address. Lives in Zorb.dll (a module built with ZORB_STANDALONE compiles its
// own); its buffers come from the pool of the module it lives in.
#pragma once

#include "zorb_api.h"

class ZORB_API KMultiStruct {
public:
    KMultiStruct();
    ~KMultiStruct();  // not virtual: runs Free

    // Virtual operations in slot order.
    virtual void Free();
    // Copies one record to the end; the address of the copy, or null when the array could not grow.
    virtual void* AddStruct(void* record);
    virtual void* GetStruct(unsigned long index);
    virtual void DeleteStruct(void* record);
    virtual void DeleteStruct(unsigned long index);
    virtual void DeleteAllStruct();
    virtual void Init(unsigned long recordSize, unsigned long capacity, unsigned long growBy);

    void ReSize(unsigned long recordSize, unsigned long capacity, unsigned long growBy);
    unsigned long GetCount() { return m_Count; }
    unsigned long GetCapacity() { return m_Capacity; }

    unsigned char* m_Struct;      // record buffer; null until Init
    unsigned long m_Count;        // records in use
    unsigned long m_Capacity;     // records the buffer holds
    unsigned long m_Grow;         // records added when the buffer is full
    unsigned long m_SizeStruct;   // bytes per record

    // An int-sized overload taker so that DeleteStruct(0) means index 0, not a null record.
    void DeleteStruct(int index) { DeleteStruct((unsigned long)index); }
};
