/*
 * Keeps the table of live device records: an array of pointers in the KMultiStruct base, with a
 * hash index over name and number beside it. Records are allocated one by one and own their chain
 * of points, so sorting or moving changes only the array and a record's address holds until
 * DeleteStruct or Free. FindDevice asks the index and falls back to a search of the array when the
 * index is empty. Methods call each other with m_cs held, so the lock has to be re-entrant. It is
 * released on return, which is why the Copy methods give out copies made under it.
 */
#include "DeviceOndrel.h"

#include <string.h>

#include "ReserveMemory.h"

namespace {

bool SameName(const LastTo* r, const char* name)
{
    return strncmp(r->name, name, LASTTO_NAMELEN) == 0;
}

// The caller's copy of a record: the chain stays the table's.
bool CopyWithoutChain(const LastTo* r, LastTo* out)
{
    if (!r || !out)
        return false;
    memcpy(out, r, sizeof(LastTo));
    out->chain = 0;
    out->chainCount = 0;
    return true;
}

}  // namespace

DeviceOndrel::DeviceOndrel() : m_unsorted(1), m_index(0), m_indexSize(0), m_indexUsed(0)
{
    Init(sizeof(LastTo*), 500, 100);
}

DeviceOndrel::~DeviceOndrel()
{
    // The records go first, since they are reached only through the array that the base then
    // frees.
    Free();
    KMultiStruct::Free();
    // Free only empties the index, which is kept for the next list: it goes with the table.
    if (m_index)
        DEL_MAS(m_index);
}

void DeviceOndrel::FreeRecord(LastTo* record)
{
    if (!record)
        return;
    if (record->chain)
        DEL_MAS(record->chain);
    DEL_MAS(record);
}

// FNV-1a over the name, seeded with the number. It stops at the terminator or at LASTTO_NAMELEN,
// as SameName does, so equal keys hash alike. The final shift folds high bits into the low ones,
// which are all the index mask uses.
unsigned long DeviceOndrel::Hash(const char* name, int number)
{
    unsigned long h = 2166136261UL ^ (unsigned long)number;
    h *= 16777619UL;
    for (int i = 0; i < LASTTO_NAMELEN && name[i]; ++i) {
        h ^= (unsigned char)name[i];
        h *= 16777619UL;
    }
    return h ^ (h >> 15);
}

void DeviceOndrel::IndexClear()
{
    if (m_index)
        memset(m_index, 0, m_indexSize * sizeof(LastTo*));
    m_indexUsed = 0;
}

// Keeps the index at least twice as large as need, in powers of two from 1024: 512 records fit,
// while 513 need 1026 slots and get 2048. On failure the old index stays in place.
bool DeviceOndrel::IndexGrow(unsigned long need)
{
    if (m_index && need * 2 <= m_indexSize)
        return true;
    unsigned long size = 1024;
    while (size < need * 2)
        size *= 2;
    LastTo** fresh;
    NEW_MAS(fresh, LastTo*, size);
    if (!fresh)
        return false;
    memset(fresh, 0, size * sizeof(LastTo*));
    if (m_index)
        DEL_MAS(m_index);
    m_index = fresh;
    m_indexSize = size;
    m_indexUsed = 0;
    // Inserting in table order keeps the first of several equal keys as the one found. A record
    // just added is already in the array and is entered here too; addStruct's own insert then
    // finds it and does nothing.
    for (unsigned long i = 0; i < m_Count; ++i)
        IndexInsert(((LastTo**)m_Struct)[i]);
    return true;
}

void DeviceOndrel::IndexInsert(LastTo* record)
{
    if (!m_index)
        return;
    unsigned long mask = m_indexSize - 1;
    unsigned long i = Hash(record->name, record->number) & mask;
    while (m_index[i]) {
        // The first record of a key keeps the slot, as a search in table order would find it.
        if (m_index[i] == record ||
            (m_index[i]->number == record->number && SameName(m_index[i], record->name)))
            return;
        i = (i + 1) & mask;
    }
    m_index[i] = record;
    ++m_indexUsed;
}

// Used after a deletion: emptying a single slot would break the probe run of keys placed behind
// it, and a later record with the same key may now have to take its place.
void DeviceOndrel::IndexRebuild()
{
    IndexClear();
    if (!m_index)
        return;
    for (unsigned long i = 0; i < m_Count; ++i)
        IndexInsert(((LastTo**)m_Struct)[i]);
}

LastTo* DeviceOndrel::addStruct(const LastTo* record)
{
    if (!record)
        return 0;
    SectionLocker l(m_cs, "DeviceOndrel::addStruct");
    LastTo* r;
    NEW_MAS(r, LastTo, 1);
    if (!r)
        return 0;
    memcpy(r, record, sizeof(LastTo));
    // The caller's chain is not taken over: FreeRecord would otherwise free memory the table does
    // not own.
    r->chain = 0;
    r->chainCount = 0;
    r->name[LASTTO_NAMELEN - 1] = 0;
    if (!KMultiStruct::AddStruct(&r)) {
        DEL_MAS(r);
        return 0;
    }
    // The record was added without regard to its number, so the binary search is off until the
    // next Sort.
    m_unsorted = 1;
    // Without an index the searches below still work, only slower.
    if (IndexGrow(m_Count))
        IndexInsert(r);
    return r;
}

int DeviceOndrel::SetMToInLastTo(LastTo* record, const _MTochka* points, unsigned long count)
{
    if (!record)
        return 0;
    if (count > LASTTO_MAXCHAIN)
        count = LASTTO_MAXCHAIN;
    SectionLocker l(m_cs, "DeviceOndrel::SetMToInLastTo");
    // chainCount doubles as the known room in the buffer. After 10 points, a chain of 4 reuses the
    // buffer and sets the count to 4; a following chain of 8 then allocates anew. If that fails,
    // the old chain is kept.
    if (!record->chain || record->chainCount < count) {
        _MTochka* fresh = 0;
        if (count) {
            NEW_MAS(fresh, _MTochka, count);
            if (!fresh)
                return 0;
        }
        if (record->chain)
            DEL_MAS(record->chain);
        record->chain = fresh;
    }
    if (count && points)
        memcpy(record->chain, points, count * sizeof(_MTochka));
    record->chainCount = (UINT16)count;
    return 1;
}

LastTo* DeviceOndrel::FindDevice(const char* name, int number)
{
    if (!name)
        return 0;
    SectionLocker l(m_cs, "DeviceOndrel::FindDevice");
    // With entries in the index its answer is final, and a miss returns without a scan.
    if (m_index && m_indexUsed) {
        unsigned long mask = m_indexSize - 1;
        unsigned long i = Hash(name, number) & mask;
        while (LastTo* r = m_index[i]) {
            if (r->number == number && SameName(r, name))
                return r;
            i = (i + 1) & mask;
        }
        return 0;
    }
    return FindDeviceScan(name, number);
}

LastTo* DeviceOndrel::FindDeviceScan(const char* name, int number)
{
    if (!name)
        return 0;
    SectionLocker l(m_cs, "DeviceOndrel::FindDeviceScan");
    LastTo** recs = (LastTo**)m_Struct;
    unsigned long n = m_Count;
    // Finds the first record with a number not below the wanted one: for 5 in 3, 5, 5, 9 it ends
    // at index 1. The comparison is unsigned, as in Sort, so negative numbers stand after the
    // positive ones.
    if (!m_unsorted && n) {
        unsigned long lo = 0, hi = n;
        while (lo < hi) {
            unsigned long mid = lo + (hi - lo) / 2;
            if ((UINT32)recs[mid]->number < (UINT32)number)
                lo = mid + 1;
            else
                hi = mid;
        }
        for (unsigned long i = lo; i < n && recs[i]->number == number; ++i)
            if (SameName(recs[i], name))
                return recs[i];
        for (unsigned long i = lo; i-- > 0 && recs[i]->number == number;)
            if (SameName(recs[i], name))
                return recs[i];
    }
    // Also reached when the sorted search found no matching name, so a miss costs a full pass.
    for (unsigned long i = 0; i < n; ++i)
        if (recs[i]->number == number && SameName(recs[i], name))
            return recs[i];
    return 0;
}

void DeviceOndrel::Sort()
{
    SectionLocker l(m_cs, "DeviceOndrel::Sort");
    LastTo** recs = (LastTo**)m_Struct;
    unsigned long n = m_Count;
    if (n >= 2) {
        // Neighbour exchange with a step back after each exchange; a list that arrives nearly
        // in order (as the server sends it) costs one pass. Sorted runs are merged in place
        // first when the list is large and out of order, so a shuffled fleet stays cheap.
        bool ordered = true;
        for (unsigned long i = 1; i < n && ordered; ++i)
            ordered = (UINT32)recs[i - 1]->number <= (UINT32)recs[i]->number;
        if (!ordered && n > 64) {
            // Bottom-up merge, stable like the exchange sort.
            LastTo** tmp;
            NEW_MAS(tmp, LastTo*, n);
            if (tmp) {
                // Merges runs of w into runs of 2w. Bounds are cut to n: with 5 records and w = 4,
                // the run 0-3 meets the single record 4.
                for (unsigned long w = 1; w < n; w *= 2) {
                    for (unsigned long lo = 0; lo < n; lo += 2 * w) {
                        unsigned long mid = lo + w < n ? lo + w : n;
                        unsigned long hi = lo + 2 * w < n ? lo + 2 * w : n;
                        unsigned long a = lo, b = mid, k = lo;
                        // The right run wins only when strictly smaller, so equal numbers keep
                        // their order.
                        while (a < mid && b < hi)
                            tmp[k++] = ((UINT32)recs[b]->number < (UINT32)recs[a]->number) ? recs[b++] : recs[a++];
                        while (a < mid)
                            tmp[k++] = recs[a++];
                        while (b < hi)
                            tmp[k++] = recs[b++];
                    }
                    memcpy(recs, tmp, n * sizeof(LastTo*));
                }
                DEL_MAS(tmp);
                ordered = true;
            }
        }
        // Left for lists of up to 64, or when tmp could not be allocated. For 3, 1, 2 the
        // exchanges give 1, 3, 2 and then 1, 2, 3.
        if (!ordered) {
            unsigned long i = 1;
            while (i < n) {
                // Must stay a strict comparison: exchanging equal numbers would repeat without
                // end.
                if ((UINT32)recs[i - 1]->number > (UINT32)recs[i]->number) {
                    LastTo* t = recs[i - 1];
                    recs[i - 1] = recs[i];
                    recs[i] = t;
                    if (i > 1)
                        --i;
                } else {
                    ++i;
                }
            }
        }
    }
    // The index needs no rebuild, as it holds record addresses and not positions.
    m_unsorted = 0;
}

void DeviceOndrel::MoveToEnd(LastTo* record)
{
    SectionLocker l(m_cs, "DeviceOndrel::MoveToEnd");
    LastTo** recs = (LastTo**)m_Struct;
    unsigned long n = m_Count;
    for (unsigned long i = 0; i < n; ++i) {
        if (recs[i] == record) {
            // The last record takes the vacated place, so the order by number may be lost.
            recs[i] = recs[n - 1];
            recs[n - 1] = record;
            m_unsorted = 1;
            return;
        }
    }
}

int DeviceOndrel::DeleteStruct(LastTo* record)
{
    SectionLocker l(m_cs, "DeviceOndrel::DeleteStruct");
    LastTo** recs = (LastTo**)m_Struct;
    for (unsigned long i = 0; i < m_Count; ++i) {
        if (recs[i] == record) {
            // The pointer leaves the array before the record is freed, and the rebuild comes last
            // because it reads the records still listed.
            KMultiStruct::DeleteStruct(i);
            FreeRecord(record);
            IndexRebuild();
            return 1;
        }
    }
    return 0;
}

void DeviceOndrel::Free()
{
    SectionLocker l(m_cs, "DeviceOndrel::Free");
    LastTo** recs = (LastTo**)m_Struct;
    for (unsigned long i = 0; i < m_Count; ++i)
        FreeRecord(recs[i]);
    DeleteAllStruct();
    // The slots still point at the freed records and must be emptied before the next search.
    IndexClear();
    m_unsorted = 1;
}

void DeviceOndrel::Prepare(unsigned long capacity, unsigned long growBy)
{
    SectionLocker l(m_cs, "DeviceOndrel::Prepare");
    Free();
    KMultiStruct::Free();
    Init(sizeof(LastTo*), capacity, growBy);
    // If no array came of the requested size, the constructor's sizes are tried.
    if (!m_Struct)
        Init(sizeof(LastTo*), 500, 100);
    // Sizes the index ahead, so filling up to capacity needs no rehash: 3000 records get 8192
    // slots.
    IndexGrow(capacity);
}

LastTo* DeviceOndrel::GetRecord(unsigned long index)
{
    SectionLocker l(m_cs, "DeviceOndrel::GetRecord");
    LastTo** p = (LastTo**)GetStruct(index);
    return p ? *p : 0;
}

unsigned long DeviceOndrel::Count()
{
    SectionLocker l(m_cs, "DeviceOndrel::Count");
    return m_Count;
}

bool DeviceOndrel::CopyDevice(const char* name, int number, LastTo* out)
{
    // Held over both search and copy, so the record cannot be deleted in between.
    SectionLocker l(m_cs, "DeviceOndrel::CopyDevice");
    return CopyWithoutChain(FindDevice(name, number), out);
}

bool DeviceOndrel::CopyRecord(unsigned long index, LastTo* out)
{
    SectionLocker l(m_cs, "DeviceOndrel::CopyRecord");
    return CopyWithoutChain(GetRecord(index), out);
}

// Returns -1 for an unknown device, otherwise the number of points, cut to max and never below 0.
// With 10 points and max 4 the first 4 are copied; a null out only gets the count.
int DeviceOndrel::CopyChain(const char* name, int number, _MTochka* out, int max)
{
    SectionLocker l(m_cs, "DeviceOndrel::CopyChain");
    LastTo* r = FindDevice(name, number);
    if (!r)
        return -1;
    int n = r->chainCount;
    if (n > max)
        n = max;
    if (n > 0 && out && r->chain)
        memcpy(out, r->chain, (size_t)n * sizeof(_MTochka));
    return n < 0 ? 0 : n;
}

unsigned long long DeviceOndrel::MemoryBytes()
{
    SectionLocker l(m_cs, "DeviceOndrel::MemoryBytes");
    // Array and index count with their full capacity, chains with their current points. The casts
    // keep the products from overflowing 32 bits.
    unsigned long long b = (unsigned long long)m_Capacity * m_SizeStruct +
                           (unsigned long long)m_indexSize * sizeof(LastTo*);
    LastTo** recs = (LastTo**)m_Struct;
    for (unsigned long i = 0; i < m_Count; ++i)
        b += sizeof(LastTo) + (unsigned long long)recs[i]->chainCount * sizeof(_MTochka);
    return b;
}
