/*
 * Hands out memory from one reserved region, falls back to the heap when no block fits, and can
 * log what is still held. TrackNewMas and TrackNewMasZero try the pool first, and TrackDelMas asks
 * DelMas whether an address is the pool's before it frees to the heap. The Track functions hold
 * the pool lock across the counters, the block table and the debug records, because the pool
 * methods they call do not lock for themselves. ModuleLogsInit creates the pool and the handle
 * log, and ModuleLogsFree remembers the pool's range for late releases. The log lines of both end
 * in AppendLogLine.
 */
#include "ReserveMemory.h"
#include "TrackWatch.h"

#include "DebugLog.h"
#include "RecordTable.h"
#include "ZorbHelpers.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

ReserveMemory* g_ResMem = 0;
unsigned char g_DatedLogLevel = 100;
char g_DatedLogSuffix[32] = "";

namespace {

char g_LogDir[256] = "";
// The range of a pool already destroyed at unload: releases that arrive later (objects of other
// modules going down after this one) must not reach the heap with a pool address.
const unsigned char* g_DeadBase = 0;
unsigned long g_DeadSize = 0;

// The range is half open: base 0x1000 with size 0x200 covers 0x1000 to 0x11FF. Before a pool has
// been destroyed the base is null and nothing matches.
bool InDeadPool(const void* p)
{
    return g_DeadBase && (const unsigned char*)p >= g_DeadBase &&
           (const unsigned char*)p < g_DeadBase + g_DeadSize;
}
DWORD g_LastShortageDump = 0;
bool g_ShortageDumped = false;
// Injected shortage: buffers still allowed before the failures (-1 off), failures left.
volatile LONG g_FailOk = -1;
volatile LONG g_FailCount = 0;

// Tells whether this request must fail. With 2 allowed and 2 failures, g_FailOk goes 2, 1, 0 over
// two good calls; the third takes it to -1 and fails, and it is put back to 0 so that the fourth
// fails as well. That one brings g_FailCount to 0, and g_FailOk becomes -1, which means off.
bool InjectedFailure()
{
    if (g_FailOk < 0)
        return false;
    if (InterlockedDecrement(&g_FailOk) >= 0)
        return false;
    InterlockedExchange(&g_FailOk, 0);
    if (InterlockedDecrement(&g_FailCount) <= 0)
        InterlockedExchange(&g_FailOk, -1);
    return true;
}

SectionCritical& DatedLogLock()
{
    static SectionCritical s;
    return s;
}

void LocalNow(struct tm* t) { SafeLocalTime(t, _time64(0)); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Pool

#ifndef _WIN64
static_assert(sizeof(ReserveMemory::Block) == 12, "block entry: start, size, used flag");
static_assert(sizeof(ReserveMemory::DbgRecord) == 88, "debug record: pointer, size, 80 characters");
#endif

// The table starts as one free block over the whole region, with room for one entry per 256 bytes:
// 65536 bytes give 256 entries, and 100 bytes give 0, raised to 1. A size of 0 leaves no block, so
// NewMas then finds nothing.
ReserveMemory::ReserveMemory(unsigned long size)
    : m_Log(false), m_CountNew(0), m_Serial(0), m_Dbg(0), m_DbgMax(0), m_DbgCount(0),
      m_LastReport(GetTickCount()), m_Base(0), m_Size(0), m_Blocks(0), m_BlockCount(0),
      m_BlockMax(size / 256), m_UseLock(true), m_Period(300000)
{
    strcpy(m_LogName, "mem.log");
    InitializeCriticalSection(&m_cs);
    if (m_BlockMax == 0)
        m_BlockMax = 1;
    m_Base = (unsigned char*)malloc(size ? size : 1);
    m_Blocks = (Block*)malloc(sizeof(Block) * m_BlockMax);
    if (m_Base && m_Blocks) {
        m_Size = size;
        m_Blocks[0].adr = m_Base;
        m_Blocks[0].size = size;
        m_Blocks[0].used = 0;
        m_BlockCount = size ? 1 : 0;
    } else {
        // A pool that could not be reserved hands out nothing; callers use the ordinary heap.
        free(m_Base);
        free(m_Blocks);
        m_Base = 0;
        m_Blocks = 0;
        m_BlockMax = 0;
    }
    // The debug records are made when logging is switched on: most pools never log.
}

ReserveMemory::~ReserveMemory()
{
    if (m_Log) {
        WriteMemLog("---last valu---");
        WriteLogReport(true);
        WriteMemLog("---end debug---");
    }
    DeleteCriticalSection(&m_cs);
    free(m_Dbg);
    free(m_Blocks);
    free(m_Base);
}

// Best fit: takes the smallest free block that is large enough, the first one among equals, and
// looks once more after OptimaMem. Requests below 256 bytes count as 256. Null sends the caller to
// the heap. The caller must hold the lock, as the table changes here.
void* ReserveMemory::NewMas(const char* tag, unsigned long len)
{
    if (!m_Blocks)
        return 0;
    unsigned long want = len < 256 ? 256 : len;
    long found = -1;
    for (int pass = 0; pass < 2 && found < 0; ++pass) {
        if (pass == 1)
            OptimaMem();
        for (unsigned long i = 0; i < m_BlockCount; ++i) {
            const Block& b = m_Blocks[i];
            if (!b.used && b.size >= want && (found < 0 || b.size < m_Blocks[found].size))
                found = (long)i;
        }
    }
    if (found < 0) {
        if (!m_Log)
            return 0;
        char line[400];
        _snprintf(line, sizeof(line), "---warning no mem %d byte %s", (int)want, tag ? tag : "");
        line[sizeof(line) - 1] = 0;
        WriteMemLog(line);
        DWORD now = GetTickCount();
        // The warning above is written for each shortage, but the block listing at most about once
        // a second. The flag lets the first one through whatever the tick count is.
        if (!g_ShortageDumped || now - g_LastShortageDump > 1000) {
            sprintf(line, "block count %d max block %d", (int)m_BlockCount, (int)m_BlockMax);
            WriteMemLog(line);
            unsigned long all = 0, used = 0;
            for (unsigned long i = 0; i < m_BlockCount; ++i) {
                const Block& b = m_Blocks[i];
                all += b.size;
                if (b.used) {
                    used += b.size;
                    continue;
                }
                sprintf(line, "block %d adr %08X size %d status %d", (int)i,
                        (unsigned)(UINT_PTR)b.adr, (int)b.size, (int)b.used);
                WriteMemLog(line);
            }
            sprintf(line, "all mem %d use %d", (int)all, (int)used);
            WriteMemLog(line);
            g_LastShortageDump = now;
            g_ShortageDumped = true;
        }
        return 0;
    }
    Block& b = m_Blocks[found];
    unsigned long rest = b.size - want;
    // A small remainder stays with the block. For 1000 bytes out of 1200 the rest of 200 is not
    // above 250, so all 1200 are handed out; out of 1300 the rest of 300 becomes a new free block.
    if (rest > want / 4) {
        if (m_BlockCount < m_BlockMax) {
            // Opens a slot right after the block, which keeps the table in address order as
            // OptimaMem needs. With 3 entries and found at 0, entries 1 and 2 move to 2 and 3.
            memmove(&m_Blocks[found + 2], &m_Blocks[found + 1],
                    (m_BlockCount - found - 1) * sizeof(Block));
            ++m_BlockCount;
            Block& r = m_Blocks[found + 1];
            r.adr = b.adr + want;
            r.size = rest;
            r.used = 0;
            b.size = want;
        } else if (m_Log) {
            WriteMemLog("---warning max block---");
        }
    }
    b.used = 1;
    return b.adr;
}

// True means that the address belongs to the pool and must not reach the heap; false leaves it to
// the caller to free. An address inside the pool that starts no block also gives true, and no
// block is changed.
bool ReserveMemory::DelMas(unsigned char* p)
{
    if (!p || !m_Blocks)
        return false;
    for (unsigned long i = 0; i < m_BlockCount; ++i) {
        if (m_Blocks[i].adr == p) {
            m_Blocks[i].used = 0;
            OptimaMem();
            return true;
        }
    }
    if (IsInPool(p)) {
        if (m_Log)
            WriteMemLog("---fatal error---");
        return true;
    }
    return false;
}

// Merges neighbouring free blocks in place, with out as the next slot to write. Used 256, free
// 512, free 256, used 300 becomes used 256, free 768, used 300. Adding sizes is enough because
// entries stand in address order without gaps.
void ReserveMemory::OptimaMem()
{
    unsigned long out = 0;
    for (unsigned long i = 0; i < m_BlockCount; ++i) {
        if (out > 0 && !m_Blocks[i].used && !m_Blocks[out - 1].used) {
            m_Blocks[out - 1].size += m_Blocks[i].size;
            continue;
        }
        if (out != i)
            m_Blocks[out] = m_Blocks[i];
        ++out;
    }
    m_BlockCount = out;
}

// Plain heap memory under the pool's lock: it takes no pool block and is not counted. A size of 0
// asks for one byte.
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

void ReserveMemory::lock()
{
    if (m_UseLock)
        EnterCriticalSection(&m_cs);
}

void ReserveMemory::unlock()
{
    if (m_UseLock)
        LeaveCriticalSection(&m_cs);
}

// Change this while nobody holds the lock; a switch between lock and unlock would leave the
// critical section entered, or left without having been entered.
void ReserveMemory::EnableCriticalSection(bool on) { m_UseLock = on; }

// The record table is made the first time logging goes on and is kept when it goes off. Memory
// taken while logging is off has no record, so its release under logging brings a warning.
void ReserveMemory::StartLog(bool on, const char* name, unsigned long period)
{
    m_Period = period;
    if (on && !m_Dbg) {
        m_Dbg = (DbgRecord*)malloc(sizeof(DbgRecord) * (m_BlockMax ? m_BlockMax : 1));
        m_DbgMax = m_Dbg ? (m_BlockMax ? m_BlockMax : 1) : 0;
        m_DbgCount = 0;
        if (!m_Dbg)
            on = false;  // no room for the records: stay silent rather than log half of it
    }
    m_Log = on;
    if (name && *name) {
        strncpy(m_LogName, name, sizeof(m_LogName) - 1);
        m_LogName[sizeof(m_LogName) - 1] = 0;
    }
    if (on) {
        WriteMemLog("---srart debug---");
        WriteLogReport(true);
    }
}

void ReserveMemory::WriteMemLog(const char* text)
{
    if (!m_Log)
        return;
    AppendLogLine(m_LogName, nullptr, text, false);
}

// Lists the records still open and then the block table. The new count covers pool and heap memory
// and runs with logging off too, so it can differ from the record count. In the last line adr and
// dbg are the byte sizes of the two tables.
void ReserveMemory::WriteLogReport(bool force)
{
    if (!m_Log)
        return;
    DWORD now = GetTickCount();
    if (!force && now - m_LastReport < m_Period)
        return;
    struct tm t;
    LocalNow(&t);
    char line[200];
    sprintf(line, "---Report memory %02d-%02d-%02d %02d:%02d:%02d---\ncount new: %d\ncount:   %d\n",
            t.tm_mday, t.tm_mon + 1, t.tm_year + 1900 - 2000, t.tm_hour, t.tm_min, t.tm_sec,
            (int)m_CountNew, (int)m_DbgCount);
    WriteMemLog(line);
    for (unsigned long i = 0; i < m_DbgCount; ++i)
        WriteMemLog(m_Dbg[i].text);
    WriteMemLog("---resmem fast---");
    sprintf(line, "count block %d max block %d", (int)m_BlockCount, (int)m_BlockMax);
    WriteMemLog(line);
    unsigned long all = 0, freeSum = 0, used = 0;
    for (unsigned long i = 0; i < m_BlockCount; ++i) {
        const Block& b = m_Blocks[i];
        sprintf(line, "block %d adr %08X size %d status %d", (int)i, (unsigned)(UINT_PTR)b.adr,
                (int)b.size, (int)b.used);
        WriteMemLog(line);
        all += b.size;
        (b.used ? used : freeSum) += b.size;
    }
    sprintf(line, "all memory %d free %d used %d adr %d dbg %d", (int)all, (int)freeSum, (int)used,
            (int)(m_BlockMax * sizeof(Block)), (int)(m_DbgMax * sizeof(DbgRecord)));
    WriteMemLog(line);
    m_LastReport = GetTickCount();
}

void ReserveMemory::WriteWarningOutOfMemory() { WriteMemLog("+++out off memory++"); }

// If the table is full and cannot grow, the record is dropped but the memory stays valid; its
// later release is logged as an unknown address.
void ReserveMemory::AddDbgInfo(void* p, unsigned long size, const char* text)
{
    if (!m_Log)
        return;
    if (m_DbgCount >= m_DbgMax) {
        WriteMemLog("ReserveMemory::AddDbgInfo");
        if (!recordtable::MakeRoom(m_Dbg, m_DbgCount, m_DbgMax))
            return;
    }
    DbgRecord& r = m_Dbg[m_DbgCount++];
    r.p = p;
    r.size = size;
    CopyText(r.text, sizeof r.text, text);
    WriteLogReport(false);
}

void ReserveMemory::DelDbgInfo(void* p, unsigned long, const char* text)
{
    if (!m_Log)
        return;
    if (recordtable::RemoveFirst(m_Dbg, m_DbgCount, &DbgRecord::p, p)) {
        WriteLogReport(false);
        return;
    }
    WriteMemLog("---warning delete address---");
    WriteMemLog(text ? text : "");
}

// The later of the two separators wins, so a path that mixes both kinds works. The result points
// into path and lives no longer than it does.
const char* ReserveMemory::GetShortName(const char* path)
{
    if (!path)
        return 0;
    const char* a = strrchr(path, '\\');
    const char* b = strrchr(path, '/');
    const char* s = a > b ? a : b;
    return s ? s + 1 : path;
}

// ---------------------------------------------------------------------------------------------
// Module-wide state

void SetLogDir(const char* folder)
{
    if (!folder) {
        g_LogDir[0] = 0;
        return;
    }
    strncpy(g_LogDir, folder, 255);
    g_LogDir[255] = 0;
}

const char* GetLogDir() { return g_LogDir; }

// Does nothing until SetLogDir has given a folder. The file is opened and closed for each line, so
// finished lines do not wait in a buffer. A newline is added when the text lacks one, and an empty
// text writes just the newline.
void AppendLogLine(const char* name, const char* prefix, const char* text, bool binary)
{
    if (!g_LogDir[0] || !name || !text)
        return;
    char path[MAX_PATH + 64];
    _snprintf(path, sizeof(path), "%s/%s", g_LogDir, name);
    path[sizeof(path) - 1] = 0;
    FILE* f = fopen(path, binary ? "ab" : "at");
    if (!f)
        return;
    if (prefix)
        fputs(prefix, f);
    fputs(text, f);
    size_t n = strlen(text);
    if (n == 0 || text[n - 1] != '\n')
        fputs("\n", f);
    fclose(f);
}

bool IsArrayText(const char* text) { return text && strchr(text, '['); }

// Writes texts whose level is not above g_DatedLogLevel: at 100, level 100 passes and 101 is
// dropped. The file name is built from the day at each call, so a new day starts a new file. The
// lock spans stamp and write, which keeps the lines in stamp order.
void WriteDatedLog(const char* text, unsigned char level)
{
    if (level > g_DatedLogLevel || !text)
        return;
    SectionLocker guard(DatedLogLock(), "WriteDatedLog");
    if (!g_LogDir[0])
        return;
    struct tm t;
    LocalNow(&t);
    char name[64];
    _snprintf(name, sizeof(name), "%02d-%02d-%02d%s.log", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900 - 2000,
              g_DatedLogSuffix);
    name[sizeof(name) - 1] = 0;
    char stamp[32];
    // The last three digits come from the tick counter, not from the clock, so within one second
    // they may run backwards from one line to the next.
    _snprintf(stamp, sizeof(stamp), "[%02d:%02d:%02d %03d] ", t.tm_hour, t.tm_min, t.tm_sec,
              (int)(GetTickCount() % 1000));
    stamp[sizeof(stamp) - 1] = 0;
    AppendLogLine(name, stamp, text, true);
}

void ModuleLogsInit(unsigned long poolSize, const char* memLog, unsigned long memPeriod,
                    const char* gdiLog, unsigned long gdiPeriod)
{
    // A second call keeps the existing objects but sets names and periods again and switches both
    // logs off.
    if (!g_ResMem)
        g_ResMem = new (std::nothrow) ReserveMemory(poolSize);
    if (!g_DebugLog)
        g_DebugLog = new (std::nothrow) DebugLog();
    if (g_ResMem)
        g_ResMem->StartLog(false, memLog, memPeriod);
    if (g_DebugLog)
        g_DebugLog->StartLog(false, gdiLog, gdiPeriod);
}

void ModuleLogsFree()
{
    if (g_ResMem) {
        // Taken before the delete, while the pool can still be asked. Afterwards g_ResMem is null
        // and TrackDelMas checks this range instead.
        g_DeadBase = g_ResMem->GetBase();
        g_DeadSize = g_ResMem->GetSize();
    }
    delete g_ResMem;
    g_ResMem = 0;
    delete g_DebugLog;
    g_DebugLog = 0;
}

void MakeFuncName(char* out, unsigned size, const char* pretty)
{
    if (!out || !size)
        return;
    out[0] = 0;
    if (!pretty)
        return;
    // The name ends at the parameter list; the return type ends at the last space before it
    // that is not inside template brackets.
    const char* end = strchr(pretty, '(');
    if (!end)
        end = pretty + strlen(pretty);
    const char* begin = pretty;
    int depth = 0;
    // Walks back from the parameter list. In "int Foo<A, B>::bar(int)" the space inside the
    // brackets is passed at depth 1, and the one after int ends the walk, leaving "Foo<A,
    // B>::bar".
    for (const char* c = end; c > pretty; --c) {
        char ch = c[-1];
        if (ch == '>')
            ++depth;
        else if (ch == '<')
            --depth;
        else if ((ch == ' ' || ch == '*' || ch == '&') && depth == 0) {
            begin = c;
            break;
        }
    }
    size_t n = end - begin;
    if (n >= size)
        n = size - 1;
    memcpy(out, begin, n);
    out[n] = 0;
}

// ---------------------------------------------------------------------------------------------
// Tracked allocation

void TrackFailAfter(int okCount, int failCount)
{
    // The failure count goes in first, because setting g_FailOk is what arms the injection.
    InterlockedExchange(&g_FailCount, failCount);
    InterlockedExchange(&g_FailOk, failCount > 0 ? okCount : -1);
}

static volatile TrackWatch g_TrackWatch = 0;

void TrackSetWatch(TrackWatch watch)
{
    g_TrackWatch = watch;
}

namespace {
// An injected failure or a refusal by the watch returns null before any counter or log is touched.
// Otherwise the lock is held from the pool attempt through the heap fallback to the record, so
// that the serial and the record belong together.
void* NewMas(unsigned long bytes, bool zero, const char* file, int line, const char* func,
             const char* var, const char* type)
{
    if (InjectedFailure())
        return 0;
    TrackWatch watch = g_TrackWatch;
    if (watch && !watch(bytes))
        return 0;
    ReserveMemory* pool = g_ResMem;
    void* p = 0;
    char fn[128];
    if (pool) {
        pool->lock();
        char tag[400] = "";
        if (pool->m_Log) {
            MakeFuncName(fn, sizeof(fn), func);
            _snprintf(tag, sizeof(tag), "%s %d %s %s %s", ReserveMemory::GetShortName(file), line,
                      fn, var, type);
            tag[sizeof(tag) - 1] = 0;
        }
        p = pool->NewMas(tag, bytes);
        // A pool block has been used before.
        if (p && zero)
            memset(p, 0, bytes);
    }
    // Also reached when the pool had no fitting block. Asking for at least one byte keeps a null
    // result as a sign of failure.
    if (!p)
        p = zero ? calloc(bytes ? bytes : 1, 1) : malloc(bytes ? bytes : 1);
    if (pool) {
        if (p) {
            ++pool->m_CountNew;
            ++pool->m_Serial;
            if (pool->m_Log) {
                char text[400];
                _snprintf(text, sizeof(text), "%d\t%s %s %s %s %d  nmas", (int)pool->m_Serial, var,
                          type, ReserveMemory::GetShortName(file), fn, line);
                text[sizeof(text) - 1] = 0;
                pool->AddDbgInfo(p, bytes, text);
            }
        } else if (pool->m_Log) {
            pool->WriteWarningOutOfMemory();
        }
        pool->unlock();
    }
    return p;
}
}  // namespace

void* TrackNewMas(unsigned long bytes, const char* file, int line, const char* func,
                  const char* var, const char* type)
{
    return NewMas(bytes, false, file, line, func, var, type);
}

void* TrackNewMasZero(unsigned long bytes, const char* file, int line, const char* func,
                      const char* var, const char* type)
{
    return NewMas(bytes, true, file, line, func, var, type);
}

namespace {
// The number in the text is the count of allocations still open, which the callers have already
// lowered, not the serial of the one released.
void DelText(char* text, size_t size, ReserveMemory* pool, const char* file, int line,
             const char* func, const char* var)
{
    char fn[128];
    MakeFuncName(fn, sizeof(fn), func);
    _snprintf(text, size, "del %s\t%d %s %s %d", var, (int)pool->m_CountNew,
              ReserveMemory::GetShortName(file), fn, line);
    text[size - 1] = 0;
}
}  // namespace

// The record goes before the memory, under one lock, so an address that is handed out again cannot
// meet its old record. Without a pool, an address in the destroyed pool's range is ignored.
void TrackDelMas(void* p, const char* file, int line, const char* func, const char* var)
{
    if (!p)
        return;
    ReserveMemory* pool = g_ResMem;
    if (!pool) {
        if (!InDeadPool(p))
            free(p);
        return;
    }
    pool->lock();
    --pool->m_CountNew;
    if (pool->m_Log) {
        char text[400];
        DelText(text, sizeof(text), pool, file, line, func, var);
        pool->DelDbgInfo(p, 0, text);
    }
    if (!pool->DelMas((unsigned char*)p))
        free(p);
    pool->unlock();
}

// Counts and records an object the caller has already allocated, with size 0; a null p is logged
// as a shortage. An array type adds a warning.
void TrackNewObj(void* p, const char* file, int line, const char* func, const char* var,
                 const char* type)
{
    ReserveMemory* pool = g_ResMem;
    if (!pool)
        return;
    pool->lock();
    if (p) {
        ++pool->m_CountNew;
        ++pool->m_Serial;
        if (pool->m_Log) {
            char fn[128];
            MakeFuncName(fn, sizeof(fn), func);
            char tag[400];
            _snprintf(tag, sizeof(tag), "%s %d %s %s %s new", ReserveMemory::GetShortName(file),
                      line, fn, var, type);
            tag[sizeof(tag) - 1] = 0;
            if (IsArrayText(type)) {
                pool->WriteMemLog("---warning 1---");
                pool->WriteMemLog(tag);
            }
            pool->AddDbgInfo(p, 0, tag);
        }
    } else if (pool->m_Log) {
        pool->WriteWarningOutOfMemory();
    }
    pool->unlock();
}

// Returns whether the caller should go on to destroy the object. A null pointer gives false;
// without a pool the answer is true. A pool block is given back here, so its answer is false.
bool TrackDelObj(void* p, const char* file, int line, const char* func, const char* var)
{
    if (!p)
        return false;
    ReserveMemory* pool = g_ResMem;
    if (!pool)
        return true;
    pool->lock();
    --pool->m_CountNew;
    char text[400] = "";
    if (pool->m_Log) {
        DelText(text, sizeof(text), pool, file, line, func, var);
        pool->DelDbgInfo(p, 0, text);
    }
    bool destroy = true;
    if (pool->DelMas((unsigned char*)p)) {
        // A pool block given to the object release: never run a destructor over it.
        destroy = false;
        if (pool->m_Log) {
            pool->WriteMemLog("---warning 3---");
            pool->WriteMemLog(text);
        }
    }
    pool->unlock();
    return destroy;
}
