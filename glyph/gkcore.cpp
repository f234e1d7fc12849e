/*
 * Allocates memory from one preallocated pool with a fall-back to the C heap, keeps arrays of
 * fixed-size records, and wraps GDI handle calls so that leaks can be logged. Allocations go
 * through TrackedAllocBuf and TrackedFreeBuf, which lock the pool in g_ModulePool, update its
 * counters and, while logging is on, its list of live blocks. GDI calls follow the same pattern
 * with g_HandleLog: take its lock, make the call, then add or remove a record. Both globals may be
 * null, and then the wrappers only allocate, free or call GDI. Log lines end up in AppendLine,
 * which writes nothing until SetLogDir has named a folder.
 */
#include "gkcore.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// While this is null, TrackedAllocBuf and TrackedFreeBuf use malloc and free directly. Setting it
// later is possible, because a pointer that DelMas does not recognise still goes to free().
ReserveMemory* g_ModulePool = nullptr;
DebugLog* g_HandleLog = nullptr;

// An empty string means no log is written.
static char s_LogDir[256];
// Tick of the last full dump by NewMas; being static, it limits the dumps of every pool together.
static DWORD s_LastShortageDump;
static volatile LONG s_FailOk = -1;   // allocations still allowed before the injected failures
// Failures still to be injected once s_FailOk has run down to zero.
static volatile LONG s_FailCount = 0;

void SetLogDir(const char* folder)
{
    lstrcpynA(s_LogDir, folder ? folder : "", sizeof s_LogDir);
}

const char* GetLogDir()
{
    return s_LogDir;
}

// Opens and closes the file for each line, so what was logged before a crash has already left the
// program's buffers.
static void AppendLine(const char* name, const char* text)
{
    if (!s_LogDir[0] || !text)
        return;
    char path[MAX_PATH + 64];
    _snprintf(path, sizeof path - 1, "%s/%s", s_LogDir, name);
    // _snprintf leaves the buffer without a terminator when the text fills it, so the last byte is
    // set by hand. The other formatted lines here do the same.
    path[sizeof path - 1] = 0;
    FILE* f = fopen(path, "a");
    if (!f)
        return;
    size_t n = strlen(text);
    fputs(text, f);
    // An empty text still gives a blank line; testing n first also keeps text[n - 1] from reading
    // before the string.
    if (n == 0 || text[n - 1] != '\n')
        fputc('\n', f);
    fclose(f);
}

// ---------------------------------------------------------------------------------------------
// ReserveMemory

ReserveMemory::ReserveMemory(unsigned long size)
{
    InitializeCriticalSection(&m_Lock);
    m_Size = size;
    m_Base = (unsigned char*)malloc(size ? size : 1);
    // One table entry for every 256 bytes of pool, because NewMas hands out no less than that: a
    // pool of 65536 bytes gets 256 entries. A smaller pool still needs one entry for its single
    // free block.
    m_BlockCap = size / 256;
    if (m_BlockCap == 0)
        m_BlockCap = 1;
    m_Blocks = (ResBlock*)calloc(m_BlockCap, sizeof(ResBlock));
    m_DbgCap = m_BlockCap;
    m_Dbg = (ResDbgRecord*)calloc(m_DbgCap, sizeof(ResDbgRecord));
    // The pool starts as one free block covering everything. If either allocation failed the table
    // stays empty, so NewMas finds nothing and TrackedAllocBuf falls back to malloc.
    if (m_Base && m_Blocks) {
        m_Blocks[0].start = m_Base;
        m_Blocks[0].size = size;
        m_Blocks[0].used = 0;
        m_BlockCount = 1;
    } else {
        m_Size = 0;
        m_BlockCount = 0;
    }
    m_LastReport = GetTickCount();
}

ReserveMemory::~ReserveMemory()
{
    // The closing report reads both tables, so it has to come before they are freed.
    if (m_Logging) {
        WriteMemLog("---last valu---");
        WriteLogReport(true);
        WriteMemLog("---end debug---");
    }
    DeleteCriticalSection(&m_Lock);
    free(m_Dbg);
    free(m_Blocks);
    free(m_Base);
}

// Best-fit search: takes the smallest free block that is large enough. It takes no lock of its
// own; the caller must hold lock(), as TrackedAllocBuf does. Returns null when two passes find
// nothing, with neighbouring free blocks merged between them.
void* ReserveMemory::NewMas(char* tag, unsigned len)
{
    unsigned long want = len < 256 ? 256 : len;
    for (int pass = 0; pass < 2; ++pass) {
        long best = -1;
        for (unsigned long i = 0; i < m_BlockCount; ++i) {
            const ResBlock& b = m_Blocks[i];
            if (!b.used && b.size >= want && (best < 0 || b.size < m_Blocks[best].size))
                best = (long)i;
        }
        if (best >= 0) {
            ResBlock& b = m_Blocks[best];
            unsigned long rest = b.size - want;
            // Splits only when the remainder exceeds a quarter of the request. For 400 bytes from
            // a block of 1000, the 600 left over become a new free block; from a block of 480, the
            // 80 left over stay with the allocation, which avoids filling the table with slivers.
            if (rest > want / 4) {
                if (m_BlockCount < m_BlockCap) {
                    // Entries stay in address order, which OptimaMem relies on to find neighbours,
                    // so the remainder is inserted directly after its block. The reference b stays
                    // valid because the entry at best does not move.
                    memmove(&m_Blocks[best + 2], &m_Blocks[best + 1],
                            (m_BlockCount - best - 1) * sizeof(ResBlock));
                    m_Blocks[best + 1].start = b.start + want;
                    m_Blocks[best + 1].size = rest;
                    m_Blocks[best + 1].used = 0;
                    b.size = want;
                    ++m_BlockCount;
                } else if (m_Logging) {
                    // With no table entry left for the remainder, the whole block is handed out,
                    // so the request still succeeds.
                    WriteMemLog("---warning max block---");
                }
            }
            b.used = 1;
            return b.start;
        }
        if (pass == 0)
            OptimaMem();
    }
    if (m_Logging) {
        char line[200];
        _snprintf(line, sizeof line - 1, "---warning no mem %d byte %s", (int)want, tag ? tag : "");
        line[sizeof line - 1] = 0;
        WriteMemLog(line);
        // The detailed dump appears at most about once a second, so a run of failed requests does
        // not flood the log. Unsigned subtraction keeps the interval right when the tick counter
        // wraps.
        if (GetTickCount() - s_LastShortageDump > 1000) {
            _snprintf(line, sizeof line - 1, "block count %d max block %d", (int)m_BlockCount, (int)m_BlockCap);
            WriteMemLog(line);
            unsigned long all = 0, used = 0;
            for (unsigned long i = 0; i < m_BlockCount; ++i) {
                all += m_Blocks[i].size;
                if (m_Blocks[i].used) {
                    used += m_Blocks[i].size;
                    continue;
                }
                _snprintf(line, sizeof line - 1, "block %d adr %08X size %d status %d", (int)i,
                          (unsigned)(UINT_PTR)m_Blocks[i].start, (int)m_Blocks[i].size, m_Blocks[i].used);
                WriteMemLog(line);
            }
            _snprintf(line, sizeof line - 1, "all mem %d use %d", (int)all, (int)used);
            WriteMemLog(line);
            s_LastShortageDump = GetTickCount();
        }
    }
    return nullptr;
}

// Returns true when the pool has dealt with the address and false when it belongs elsewhere;
// TrackedFreeBuf passes it to free() only on false. The caller must hold the lock.
bool ReserveMemory::DelMas(unsigned char* p)
{
    for (unsigned long i = 0; i < m_BlockCount; ++i) {
        if (m_Blocks[i].start == p) {
            m_Blocks[i].used = 0;
            OptimaMem();
            return true;
        }
    }
    // The address lies in the pool but starts no block. It still counts as handled, since free()
    // on a pointer inside the pool would corrupt the heap.
    if (Contains(p)) {
        if (m_Logging)
            WriteMemLog("---fatal error---");
        return true;
    }
    return false;
}

// Joins runs of adjacent free blocks in one pass, compacting the table in place: free 256, free
// 300, used 512 becomes free 556, used 512. Only table entries move, so pointers already handed
// out stay valid.
void ReserveMemory::OptimaMem()
{
    unsigned long out = 0;
    for (unsigned long i = 0; i < m_BlockCount; ++i) {
        // The comparison is with the last entry kept, not the last one read, so a run of three or
        // more free blocks collapses into one.
        if (out > 0 && !m_Blocks[i].used && !m_Blocks[out - 1].used) {
            m_Blocks[out - 1].size += m_Blocks[i].size;
            continue;
        }
        m_Blocks[out++] = m_Blocks[i];
    }
    m_BlockCount = out;
}

// Plain heap memory under the pool's lock; it is not taken from the pool and must be released with
// _free.
void* ReserveMemory::_malloc(unsigned long n)
{
    lock();
    void* p = malloc(n ? n : 1);
    unlock();
    return p;
}

void ReserveMemory::_free(void* p)
{
    lock();
    free(p);
    unlock();
}

// Does nothing while m_Locking is off. The flag must not change between lock() and its unlock(),
// or the critical section would be left held or be released without having been entered.
void ReserveMemory::lock()
{
    if (m_Locking)
        EnterCriticalSection(&m_Lock);
}

void ReserveMemory::unlock()
{
    if (m_Locking)
        LeaveCriticalSection(&m_Lock);
}

// A null or empty name keeps the current log file name. m_Logging is set before the first line is
// written, because WriteMemLog drops text while it is off.
void ReserveMemory::StartLog(bool on, char* name, unsigned long period)
{
    m_Period = period;
    m_Logging = on;
    if (name && *name)
        lstrcpynA(m_LogName, name, sizeof m_LogName);
    if (on) {
        WriteMemLog("---srart debug---");
        WriteLogReport(true);
    }
}

void ReserveMemory::WriteMemLog(const char* text)
{
    if (m_Logging)
        AppendLine(m_LogName, text);
}

// Without force, a report is written only once m_Period milliseconds have passed since the last
// one. AddDbgInfo and DelDbgInfo call it after each change, so periodic reports need no timer but
// stop when allocations stop.
void ReserveMemory::WriteLogReport(bool force)
{
    if (!m_Logging)
        return;
    if (!force && GetTickCount() - m_LastReport < m_Period)
        return;
    SYSTEMTIME t;
    SafeLocalTime(&t);
    char line[256];
    // The year is printed as an offset from 2000, so 2015 appears as 15.
    _snprintf(line, sizeof line - 1, "---Report memory %02d-%02d-%02d %02d:%02d:%02d---\ncount new: %d\ncount:   %d\n",
              t.wDay, t.wMonth, t.wYear - 2000, t.wHour, t.wMinute, t.wSecond, m_LiveCount, (int)m_DbgCount);
    line[sizeof line - 1] = 0;
    WriteMemLog(line);
    for (unsigned long i = 0; i < m_DbgCount; ++i)
        WriteMemLog(m_Dbg[i].text);
    WriteMemLog("---resmem fast---");
    _snprintf(line, sizeof line - 1, "count block %d max block %d", (int)m_BlockCount, (int)m_BlockCap);
    WriteMemLog(line);
    unsigned long all = 0, freeSum = 0, used = 0;
    for (unsigned long i = 0; i < m_BlockCount; ++i) {
        _snprintf(line, sizeof line - 1, "block %d adr %08X size %d status %d", (int)i,
                  (unsigned)(UINT_PTR)m_Blocks[i].start, (int)m_Blocks[i].size, m_Blocks[i].used);
        WriteMemLog(line);
        all += m_Blocks[i].size;
        (m_Blocks[i].used ? used : freeSum) += m_Blocks[i].size;
    }
    _snprintf(line, sizeof line - 1, "all memory %d free %d used %d adr %d dbg %d", (int)all, (int)freeSum,
              (int)used, (int)(m_BlockCap * sizeof(ResBlock)), (int)(m_DbgCap * sizeof(ResDbgRecord)));
    WriteMemLog(line);
    m_LastReport = GetTickCount();
}

void ReserveMemory::WriteWarningOutOfMemory()
{
    WriteMemLog("+++out off memory++");
}

// Remembers a live allocation so that reports can list it. When the list is full it grows by 10
// records; if that fails, this allocation goes unrecorded and the existing records are kept.
void ReserveMemory::AddDbgInfo(void* p, unsigned long size, char* text)
{
    if (!m_Logging)
        return;
    if (m_DbgCount >= m_DbgCap) {
        WriteMemLog("ReserveMemory::AddDbgInfo");
        ResDbgRecord* grown = (ResDbgRecord*)calloc(m_DbgCap + 10, sizeof(ResDbgRecord));
        if (!grown)
            return;
        memcpy(grown, m_Dbg, m_DbgCount * sizeof(ResDbgRecord));
        free(m_Dbg);
        m_Dbg = grown;
        m_DbgCap += 10;
    }
    ResDbgRecord& r = m_Dbg[m_DbgCount++];
    r.ptr = p;
    r.size = size;
    lstrcpynA(r.text, text ? text : "", sizeof r.text);
    WriteLogReport(false);
}

// Removes the first record with this address and closes the gap, keeping the rest in order of
// allocation. The size argument is ignored.
void ReserveMemory::DelDbgInfo(void* p, unsigned long, char* text)
{
    if (!m_Logging)
        return;
    for (unsigned long i = 0; i < m_DbgCount; ++i) {
        if (m_Dbg[i].ptr == p) {
            memmove(&m_Dbg[i], &m_Dbg[i + 1], (m_DbgCount - i - 1) * sizeof(ResDbgRecord));
            --m_DbgCount;
            WriteLogReport(false);
            return;
        }
    }
    // Also reached for memory allocated while logging was off, since AddDbgInfo recorded nothing
    // for it.
    WriteMemLog("---warning delete address---");
    WriteMemLog(text);
}

// Returns a pointer into path itself, past the last slash of either kind: "src\core/a.cpp" gives
// "a.cpp", and a path ending in a slash gives an empty string.
char* ReserveMemory::GetShortName(char* path)
{
    if (!path)
        return nullptr;
    char* last = path;
    for (char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/')
            last = p + 1;
    return last;
}

// ---------------------------------------------------------------------------------------------
// Tracked allocations

void TrackedFailAfter(int okCount, int failCount)
{
    // The failure count is stored first, because a non-negative s_FailOk is what switches
    // injection on; another thread must not find it on with an old count.
    InterlockedExchange(&s_FailCount, failCount);
    InterlockedExchange(&s_FailOk, failCount > 0 ? okCount : -1);
}

// Counts down s_FailOk, then fails s_FailCount calls in a row and switches itself off. After
// TrackedFailAfter(2, 1), two calls pass (s_FailOk goes to 1, then 0), the third takes it to -1
// and fails, and later calls pass again.
static bool InjectedFailure()
{
    if (s_FailOk < 0)
        return false;
    if (InterlockedDecrement(&s_FailOk) >= 0)
        return false;
    // Back to zero rather than -1, so the next call fails too while failures remain.
    InterlockedExchange(&s_FailOk, 0);
    if (InterlockedDecrement(&s_FailCount) <= 0)
        InterlockedExchange(&s_FailOk, -1);
    return true;
}

// Tries the pool first and the heap second, so a full pool does not make the request fail. The
// lock is held from the search to the log record, keeping block table, counters and list in step.
// Release the result with TrackedFreeBuf, which can tell the two origins apart.
void* TrackedAllocBuf(size_t bytes, const char* file, int line, const char* func, const char* var,
                      const char* type)
{
    // Tested before the pool is touched, so an injected failure changes no counter and writes no
    // log line.
    if (InjectedFailure())
        return nullptr;
    ReserveMemory* pool = g_ModulePool;
    void* p = nullptr;
    if (pool) {
        pool->lock();
        char tag[200];
        tag[0] = 0;
        if (pool->IsLogging()) {
            _snprintf(tag, sizeof tag - 1, "%s %d %s %s %s", ReserveMemory::GetShortName((char*)file), line, func,
                      var, type);
            tag[sizeof tag - 1] = 0;
        }
        // NewMas takes a 32-bit size; a larger request would be cut down by the cast and return
        // too small a block, so it goes straight to malloc.
        if (bytes <= 0xFFFFFFF0u)
            p = pool->NewMas(tag, (unsigned)bytes);
    }
    if (!p)
        p = malloc(bytes ? bytes : 1);
    if (pool) {
        if (p) {
            ++pool->m_LiveCount;
            ++pool->m_Serial;
            if (pool->IsLogging()) {
                char text[200];
                _snprintf(text, sizeof text - 1, "%d\t%s %s %s %s %d  nmas", pool->m_Serial, var, type,
                          ReserveMemory::GetShortName((char*)file), func, line);
                text[sizeof text - 1] = 0;
                pool->AddDbgInfo(p, (unsigned long)bytes, text);
            }
        } else if (pool->IsLogging()) {
            pool->WriteWarningOutOfMemory();
        }
        pool->unlock();
    }
    return p;
}

void TrackedFreeBuf(void* p, const char* file, int line, const char* func, const char* var)
{
    if (!p)
        return;
    ReserveMemory* pool = g_ModulePool;
    if (!pool) {
        free(p);
        return;
    }
    pool->lock();
    --pool->m_LiveCount;
    if (pool->IsLogging()) {
        char text[200];
        _snprintf(text, sizeof text - 1, "del %s\t%d %s %s %d", var, pool->m_LiveCount,
                  ReserveMemory::GetShortName((char*)file), func, line);
        text[sizeof text - 1] = 0;
        pool->DelDbgInfo(p, 0, text);
    }
    if (!pool->DelMas((unsigned char*)p))
        free(p);
    pool->unlock();
}

// Counts and records an object that was allocated elsewhere; nothing is allocated here, and the
// size is recorded as 0. TrackedCountDel is its counterpart and does not free the object.
void TrackedCountNew(void* p, const char* file, int line, const char* func, const char* var, const char* type)
{
    ReserveMemory* pool = g_ModulePool;
    if (!pool)
        return;
    if (!p) {
        if (pool->IsLogging())
            pool->WriteWarningOutOfMemory();
        return;
    }
    ++pool->m_LiveCount;
    ++pool->m_Serial;
    if (pool->IsLogging()) {
        char tag[200];
        _snprintf(tag, sizeof tag - 1, "%s %d %s %s %s new", ReserveMemory::GetShortName((char*)file), line, func,
                  var, type);
        tag[sizeof tag - 1] = 0;
        pool->AddDbgInfo(p, 0, tag);
    }
}

void TrackedCountDel(void* p, const char* file, int line, const char* func, const char* var)
{
    ReserveMemory* pool = g_ModulePool;
    if (!pool || !p)
        return;
    --pool->m_LiveCount;
    if (pool->IsLogging()) {
        char text[200];
        _snprintf(text, sizeof text - 1, "del %s\t%d %s %s %d", var, pool->m_LiveCount,
                  ReserveMemory::GetShortName((char*)file), func, line);
        text[sizeof text - 1] = 0;
        pool->DelDbgInfo(p, 0, text);
    }
}

// ---------------------------------------------------------------------------------------------
// KMultiStruct

KMultiStruct::KMultiStruct() = default;

KMultiStruct::~KMultiStruct()
{
    GK_DELMAS(m_Struct);
}

KMultiStruct::KMultiStruct(const KMultiStruct& other)
{
    *this = other;
}

// Allocates the other array's full capacity but copies only the records in use. If the allocation
// fails, the result is an empty array that keeps the record size and growth step.
KMultiStruct& KMultiStruct::operator=(const KMultiStruct& other)
{
    if (this == &other)
        return *this;
    GK_DELMAS(m_Struct);
    m_Count = m_Capacity = 0;
    m_Grow = other.m_Grow;
    m_Size = other.m_Size;
    if (other.m_Struct && other.m_Capacity && m_Size) {
        GK_NEWMAS(m_Struct, unsigned char, other.m_Capacity * m_Size);
        if (m_Struct) {
            memcpy(m_Struct, other.m_Struct, other.m_Count * m_Size);
            m_Capacity = other.m_Capacity;
            m_Count = other.m_Count;
        }
    }
    return *this;
}

void KMultiStruct::Free()
{
    GK_DELMAS(m_Struct);
    m_Count = 0;
    m_Capacity = 0;
}

// Does not release an array already held, so a filled object must go through ReSize, which calls
// Free first.
void KMultiStruct::Init(unsigned long recordSize, unsigned long capacity, unsigned long growBy)
{
    m_Size = recordSize;
    m_Capacity = capacity;
    m_Grow = growBy;
    m_Count = 0;
    if (capacity && recordSize) {
        GK_NEWMAS(m_Struct, unsigned char, capacity * recordSize);
        if (!m_Struct)
            m_Capacity = 0;
    } else {
        m_Struct = nullptr;
        m_Capacity = 0;
    }
}

void KMultiStruct::ReSize(unsigned long recordSize, unsigned long capacity, unsigned long growBy)
{
    Free();
    Init(recordSize, capacity, growBy);
}

// Appends a copy of m_Size bytes and returns its place in the array. That pointer holds only until
// the next growth, which moves the array, or until a deletion shifts the records. A growth step of
// 0 makes the capacity fixed, and a full array then returns null.
void* KMultiStruct::AddStruct(void* record)
{
    if (!record || m_Size == 0)
        return nullptr;
    if (m_Count == m_Capacity) {
        if (m_Grow == 0)
            return nullptr;
        unsigned char* temp;
        // With capacity 4, step 2 and 12-byte records this asks for 72 bytes, and the fifth record
        // lands at offset 48. Capacity and pointer change only after success, so a failed growth
        // leaves the array usable.
        GK_NEWMAS(temp, unsigned char, (m_Capacity + m_Grow) * m_Size);
        if (!temp)
            return nullptr;
        m_Capacity += m_Grow;
        if (m_Struct)
            memcpy(temp, m_Struct, m_Count * m_Size);
        unsigned char* tt = m_Struct;
        GK_DELMAS(tt);
        m_Struct = temp;
    }
    unsigned char* at = m_Struct + m_Count * m_Size;
    memcpy(at, record, m_Size);
    ++m_Count;
    return at;
}

void* KMultiStruct::GetStruct(unsigned long index)
{
    return index < m_Count ? m_Struct + index * m_Size : nullptr;
}

// Later records move down one place, so their indexes and any pointers to them change. An index
// past the end is ignored.
void KMultiStruct::DeleteStruct(unsigned long index)
{
    if (index >= m_Count)
        return;
    memmove(m_Struct + index * m_Size, m_Struct + (index + 1) * m_Size, (m_Count - index - 1) * m_Size);
    --m_Count;
}

// Matches by address, not by content: record must be a pointer to the start of an element in this
// array, and a pointer to an equal copy removes nothing.
void KMultiStruct::DeleteStruct(void* record)
{
    for (unsigned long i = 0; i < m_Count; ++i) {
        if (GetStruct(i) == record) {
            DeleteStruct(i);
            return;
        }
    }
}

// Keeps the storage and capacity for reuse; Free gives them up.
void KMultiStruct::DeleteAllStruct()
{
    m_Count = 0;
}

// ---------------------------------------------------------------------------------------------
// DebugLog

DebugLog::DebugLog()
{
    InitializeCriticalSection(&m_Lock);
    m_Records = (DbgHandleRecord*)calloc(m_Capacity, sizeof(DbgHandleRecord));
    m_LastReport = GetTickCount();
}

DebugLog::~DebugLog()
{
    EndLog();
    DeleteCriticalSection(&m_Lock);
}

void DebugLog::StartLog(bool on, const char* name, unsigned long period)
{
    m_Period = period;
    m_Logging = on;
    if (name && *name)
        lstrcpynA(m_Name, name, sizeof m_Name);
    if (on) {
        WriteLog("---srart debug---");
        WriteReport(true, false);
    }
}

// Logging is not switched off here, but with m_Records null AddDbgInfo and DelDbgInfo return at
// once, and a second call has no records to free.
void DebugLog::EndLog()
{
    if (m_Logging) {
        WriteLog("---last values---");
        WriteReport(true, true);
        WriteLog("---end debug---");
    }
    free(m_Records);
    m_Records = nullptr;
    m_Count = 0;
}

void DebugLog::Append(const char* file, const char* text)
{
    if (!m_Logging)
        return;
    // A thread inside one of the Dbg wrappers already holds this lock through HandleLogLock and
    // enters it again here, which a critical section allows.
    Lock();
    AppendLine(file, text);
    Unlock();
}

void DebugLog::WriteLog(const char* text)
{
    Append(m_Name, text);
}

void DebugLog::WriteLastLog(const char* text)
{
    Append("lastgdi.log", text);
}

void DebugLog::WriteReport(bool force, bool withLast)
{
    if (!m_Logging)
        return;
    if (!force && GetTickCount() - m_LastReport < m_Period)
        return;
    SYSTEMTIME t;
    SafeLocalTime(&t);
    char line[256];
    _snprintf(line, sizeof line - 1, "---Report memory %02d-%02d-%02d %02d:%02d:%02d---\ncount : %d\nmax dbg count:   %d",
              t.wDay, t.wMonth, t.wYear - 2000, t.wHour, t.wMinute, t.wSecond, m_LiveCount, (int)m_Capacity);
    line[sizeof line - 1] = 0;
    WriteLog(line);
    if (withLast && m_Count) {
        _snprintf(line, sizeof line - 1, "---%s %02d-%02d-%02d %02d:%02d:%02d---\ncount : %d\n", m_Name, t.wDay,
                  t.wMonth, t.wYear - 2000, t.wHour, t.wMinute, t.wSecond, (int)m_Count);
        WriteLastLog(line);
    }
    for (unsigned long i = 0; i < m_Count; ++i)
        WriteLog(m_Records[i].text);
    m_LastReport = GetTickCount();
}

void DebugLog::AddDbgInfo(void* handle, unsigned long value, const char* text)
{
    if (!m_Logging || !m_Records)
        return;
    if (m_Count >= m_Capacity) {
        WriteLog("DebugLog::AddDbgInfo");
        DbgHandleRecord* grown = (DbgHandleRecord*)calloc(m_Capacity + 10, sizeof(DbgHandleRecord));
        if (!grown)
            return;
        memcpy(grown, m_Records, m_Count * sizeof(DbgHandleRecord));
        free(m_Records);
        m_Records = grown;
        m_Capacity += 10;
    }
    DbgHandleRecord& r = m_Records[m_Count++];
    r.handle = handle;
    r.value = value;
    lstrcpynA(r.text, text ? text : "", sizeof r.text);
    WriteReport(false, false);
}

// Matches on the handle value alone, so a record must be gone before the system can give the same
// value to a new object.
void DebugLog::DelDbgInfo(void* handle, unsigned long, const char* text)
{
    if (!m_Logging || !m_Records)
        return;
    for (unsigned long i = 0; i < m_Count; ++i) {
        if (m_Records[i].handle == handle) {
            memmove(&m_Records[i], &m_Records[i + 1], (m_Count - i - 1) * sizeof(DbgHandleRecord));
            --m_Count;
            WriteReport(false, false);
            return;
        }
    }
    WriteLog("---warning delete address---");
    WriteLog(text);
}

// A template so that each wrapper gets back its own handle type. A null handle is returned as it
// is, without being counted, so a failed creation leaves no trace in the log.
template <class H>
static H TrackCreate(H h, const char* file, const char* func, int line)
{
    DebugLog* log = g_HandleLog;
    if (!h || !log)
        return h;
    ++log->m_LiveCount;
    ++log->m_Serial;
    if (log->IsLogging()) {
        char text[200];
        _snprintf(text, sizeof text - 1, "%d\t%s %s %d", log->m_Serial, ReserveMemory::GetShortName((char*)file),
                  func, line);
        text[sizeof text - 1] = 0;
        log->AddDbgInfo((void*)h, 0, text);
    }
    return h;
}

static void TrackRelease(void* h, const char* file, const char* func, int line)
{
    DebugLog* log = g_HandleLog;
    if (!log)
        return;
    --log->m_LiveCount;
    if (log->IsLogging()) {
        char text[200];
        _snprintf(text, sizeof text - 1, "%d\t%s %s %d", log->m_Serial, ReserveMemory::GetShortName((char*)file),
                  func, line);
        text[sizeof text - 1] = 0;
        log->DelDbgInfo(h, 0, text);
    }
}

static void TrackError(const char* file, const char* func, int line)
{
    if (!g_HandleLog)
        return;
    char text[200];
    _snprintf(text, sizeof text - 1, "error %s %s %d", ReserveMemory::GetShortName((char*)file), func, line);
    text[sizeof text - 1] = 0;
    g_HandleLog->WriteLog(text);
}

// Holds the log's lock for the whole wrapper, so the GDI call and its record form one step to
// other threads using the wrappers. g_HandleLog must not change while one exists, since the
// destructor reads it again.
struct HandleLogLock {
    HandleLogLock()
    {
        if (g_HandleLog)
            g_HandleLog->Lock();
    }
    ~HandleLogLock()
    {
        if (g_HandleLog)
            g_HandleLog->Unlock();
    }
};

HDC DbgGetDC(HWND wnd, const char* file, const char* func, int line)
{
    HandleLogLock l;
    return TrackCreate(GetDC(wnd), file, func, line);
}

HDC DbgGetWindowDC(HWND wnd, const char* file, const char* func, int line)
{
    HandleLogLock l;
    return TrackCreate(GetWindowDC(wnd), file, func, line);
}

int DbgReleaseDC(HWND wnd, HDC dc, const char* file, const char* func, int line)
{
    if (!dc)
        return 0;
    HandleLogLock l;
    // The record goes before the handle is released, because Windows may reuse the value straight
    // afterwards. If the release then fails, the record is already gone and an error line is
    // logged instead. DbgDeleteDC and DbgDeleteObject keep the same order.
    TrackRelease(dc, file, func, line);
    int r = ReleaseDC(wnd, dc);
    if (!r)
        TrackError(file, func, line);
    return r;
}

HDC DbgCreateCompatibleDC(HDC dc, const char* file, const char* func, int line)
{
    HandleLogLock l;
    return TrackCreate(CreateCompatibleDC(dc), file, func, line);
}

BOOL DbgDeleteDC(HDC dc, const char* file, const char* func, int line)
{
    if (!dc)
        return 0;
    HandleLogLock l;
    TrackRelease(dc, file, func, line);
    BOOL r = DeleteDC(dc);
    if (!r)
        TrackError(file, func, line);
    return r;
}

HBITMAP DbgCreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset,
                            const char* file, const char* func, int line)
{
    HandleLogLock l;
    return TrackCreate(CreateDIBSection(dc, info, usage, bits, section, offset), file, func, line);
}

HBITMAP DbgCreateCompatibleBitmap(HDC dc, int w, int h, const char* file, const char* func, int line)
{
    HandleLogLock l;
    return TrackCreate(CreateCompatibleBitmap(dc, w, h), file, func, line);
}

HBITMAP DbgCreateBitmap(int w, int h, UINT planes, UINT bpp, const void* data, const char* file, const char* func,
                        int line)
{
    HandleLogLock l;
    return TrackCreate(CreateBitmap(w, h, planes, bpp, data), file, func, line);
}

HBITMAP DbgLoadBitmap(HINSTANCE inst, const char* name, const char* file, const char* func, int line)
{
    HandleLogLock l;
    return TrackCreate(LoadBitmapA(inst, name), file, func, line);
}

HFONT DbgCreateFontIndirect(const LOGFONTA* lf, const char* file, const char* func, int line)
{
    HandleLogLock l;
    return TrackCreate(CreateFontIndirectA(lf), file, func, line);
}

HFONT DbgCreateFont(int h, int w, int esc, int orient, int weight, DWORD italic, DWORD underline, DWORD strike,
                    DWORD charset, DWORD outPrec, DWORD clipPrec, DWORD quality, DWORD pitch, const char* face,
                    const char* file, const char* func, int line)
{
    HandleLogLock l;
    return TrackCreate(CreateFontA(h, w, esc, orient, weight, italic, underline, strike, charset, outPrec, clipPrec,
                                   quality, pitch, face),
                       file, func, line);
}

HBRUSH DbgCreateSolidBrush(COLORREF c, const char* file, const char* func, int line)
{
    HandleLogLock l;
    return TrackCreate(CreateSolidBrush(c), file, func, line);
}

HBRUSH DbgCreatePatternBrush(HBITMAP bmp, const char* file, const char* func, int line)
{
    HandleLogLock l;
    return TrackCreate(CreatePatternBrush(bmp), file, func, line);
}

HPEN DbgCreatePen(int style, int width, COLORREF c, const char* file, const char* func, int line)
{
    HandleLogLock l;
    return TrackCreate(CreatePen(style, width, c), file, func, line);
}

BOOL DbgDeleteObject(HGDIOBJ obj, const char* file, const char* func, int line)
{
    if (!obj)
        return 0;
    HandleLogLock l;
    TrackRelease(obj, file, func, line);
    BOOL r = DeleteObject(obj);
    if (!r)
        TrackError(file, func, line);
    return r;
}

HANDLE DbgLoadImage(HINSTANCE inst, const char* name, UINT type, int cx, int cy, UINT flags, const char* file,
                    const char* func, int line)
{
    // Accepts only a bitmap loaded from a file with exactly this flag; combining it with another
    // load flag also returns null, without calling LoadImageA.
    if (type != IMAGE_BITMAP || flags != LR_LOADFROMFILE)
        return nullptr;
    HandleLogLock l;
    return TrackCreate(LoadImageA(inst, name, IMAGE_BITMAP, cx, cy, LR_LOADFROMFILE), file, func, line);
}

// ---------------------------------------------------------------------------------------------
// General helpers

static CRITICAL_SECTION* TimeLock()
{
    static CRITICAL_SECTION cs;
    static LONG state = 0;  // 0 none, 1 being made, 2 ready
    if (InterlockedCompareExchange(&state, 1, 0) == 0) {
        InitializeCriticalSection(&cs);
        InterlockedExchange(&state, 2);
    }
    while (state != 2)
        Sleep(0);
    return &cs;
}

void SafeLocalTime(SYSTEMTIME* out)
{
    if (!out)
        return;
    EnterCriticalSection(TimeLock());
    GetLocalTime(out);
    LeaveCriticalSection(TimeLock());
}

// A time that cannot be converted gives an all-zero result, recognisable by tm_mday being 0, which
// no real date has. The return value is 0 in that case as well.
int SafeLocalTime(struct tm* out, __time64_t t)
{
    // The C library's conversion hands out one static record per process: hold the lock until
    // the copy is made.
    EnterCriticalSection(TimeLock());
    struct tm* r = _localtime64(&t);
    if (r && out)
        *out = *r;
    else if (out)
        memset(out, 0, sizeof(*out));
    LeaveCriticalSection(TimeLock());
    return 0;
}

// Gives the module's folder without a trailing backslash: "C:\app\x.exe" becomes "C:\app". A null
// module means the program itself.
bool GetModuleDir(HMODULE module, char* out, int size)
{
    if (!out || size <= 0)
        return false;
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
    // A length of MAX_PATH means the name was cut short, so its folder could be wrong; it is
    // treated as a failure and out is emptied.
    if (n == 0 || n >= MAX_PATH) {
        out[0] = 0;
        return false;
    }
    char* cut = strrchr(path, '\\');
    if (cut)
        *cut = 0;
    // A folder longer than size - 1 characters is cut to fit, and the result is still true, so
    // callers need a large enough buffer.
    lstrcpynA(out, path, size);
    return true;
}
