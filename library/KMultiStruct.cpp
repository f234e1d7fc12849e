/*
 * Keeps fixed-size records packed in one byte buffer that the object owns, copying each in as raw
 * bytes. Init or ReSize must set the record size first; until then adding returns null. Growth
 * moves the records to a new buffer and deletion shifts later ones down, so record pointers handed
 * out earlier can go stale.
 */
#include "KMultiStruct.h"

#include "ReserveMemory.h"

#include <string.h>

#ifndef _WIN64
static_assert(sizeof(KMultiStruct) == 24, "table pointer, buffer, count, capacity, step, record size");
#endif

KMultiStruct::KMultiStruct()
    : m_Struct(0), m_Count(0), m_Capacity(0), m_Grow(10), m_SizeStruct(0)
{
}

KMultiStruct::~KMultiStruct() { Free(); }

// Does not release an earlier buffer; ReSize frees first. If allocation fails, capacity becomes 0
// but the growth step stays, so AddStruct can still try again.
void KMultiStruct::Init(unsigned long recordSize, unsigned long capacity, unsigned long growBy)
{
    m_SizeStruct = recordSize;
    m_Capacity = capacity;
    m_Grow = growBy;
    m_Count = 0;
    m_Struct = (unsigned char*)TrackNewMas(capacity * recordSize, __FILE__, __LINE__,
                                           "KMultiStruct::Init", "m_Struct", "unsigned char");
    if (!m_Struct)
        m_Capacity = 0;
}

void KMultiStruct::ReSize(unsigned long recordSize, unsigned long capacity, unsigned long growBy)
{
    Free();
    Init(recordSize, capacity, growBy);
}

void KMultiStruct::Free()
{
    TrackDelMas(m_Struct, __FILE__, __LINE__, "KMultiStruct::Free", "m_Struct");
    m_Struct = 0;
    m_Count = 0;
    m_Capacity = 0;
}

void* KMultiStruct::AddStruct(void* record)
{
    if (!record || m_SizeStruct == 0)
        return 0;
    if (m_Count >= m_Capacity || !m_Struct) {
        if (m_Grow == 0)
            return 0;
        // Growth is linear: with capacity 10 and step 10, the eleventh record brings 20 slots.
        unsigned long capacity = m_Capacity + m_Grow;
        unsigned char* temp = (unsigned char*)TrackNewMas(
            capacity * m_SizeStruct, __FILE__, __LINE__, "KMultiStruct::AddStruct", "temp",
            "unsigned char");
        if (!temp)
            return 0;
        if (m_Struct)
            memcpy(temp, m_Struct, m_Count * m_SizeStruct);
        // A record that lies in the old buffer (one of our own) is copied before that buffer goes.
        unsigned char* dst = temp + m_Count * m_SizeStruct;
        memcpy(dst, record, m_SizeStruct);
        unsigned char* tt = m_Struct;
        TrackDelMas(tt, __FILE__, __LINE__, "KMultiStruct::AddStruct", "tt");
        m_Struct = temp;
        m_Capacity = capacity;
        ++m_Count;
        return dst;
    }
    unsigned char* dst = m_Struct + m_Count * m_SizeStruct;
    memmove(dst, record, m_SizeStruct);
    ++m_Count;
    return dst;
}

void* KMultiStruct::GetStruct(unsigned long index)
{
    if (index >= m_Count || !m_Struct)
        return 0;
    return m_Struct + index * m_SizeStruct;
}

// Matches by address, not content, so a copy of a record is not found.
void KMultiStruct::DeleteStruct(void* record)
{
    for (unsigned long i = 0;; ++i) {
        void* p = GetStruct(i);
        if (!p)
            return;
        if (p == record) {
            DeleteStruct(i);
            return;
        }
    }
}

void KMultiStruct::DeleteStruct(unsigned long index)
{
    if (index >= m_Count)
        return;
    // With five 8-byte records, deleting index 1 moves 24 bytes from offset 16 to 8; deleting the
    // last moves none.
    memmove(m_Struct + index * m_SizeStruct, m_Struct + (index + 1) * m_SizeStruct,
            (m_Count - index - 1) * m_SizeStruct);
    --m_Count;
}

// Keeps the buffer and capacity for reuse, unlike Free.
void KMultiStruct::DeleteAllStruct() { m_Count = 0; }
