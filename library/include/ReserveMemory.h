// The module's memory pool, its memory log, the dated log and the tracked-allocation steps.
// Compiled into every module: each module has its own pool, log folder and dated log.
#pragma once

#include <windows.h>

#include <new>
#include <utility>

#include "KThread.h"

// Pool of one block reserved at construction, carved by best fit, with a debug record per
// live allocation and a text report of its state while logging is on.
class ReserveMemory {
public:
    struct Block {
        unsigned char* adr;
        unsigned long size;
        unsigned char used;  // 1 used, 0 free
    };
    struct DbgRecord {
        void* p;
        unsigned long size;
        char text[80];
    };

    explicit ReserveMemory(unsigned long size = 200000);
    ~ReserveMemory();
    ReserveMemory(const ReserveMemory&) = delete;
    ReserveMemory& operator=(const ReserveMemory&) = delete;

    // Neither takes the lock: the tracked-allocation steps hold it around them.
    void* NewMas(const char* tag, unsigned long len);
    bool DelMas(unsigned char* p);

    void* _malloc(unsigned long n);
    void _free(void* p);
    void lock();
    void unlock();
    void EnableCriticalSection(bool on);

    void StartLog(bool on, const char* name, unsigned long period);
    void WriteMemLog(const char* text);
    void WriteLogReport(bool force);
    void WriteWarningOutOfMemory();
    void AddDbgInfo(void* p, unsigned long size, const char* text);
    void DelDbgInfo(void* p, unsigned long size, const char* text);
    static const char* GetShortName(const char* path);

    bool IsLog() const { return m_Log; }
    // Read-only views for reports and tests.
    unsigned long GetBlockCount() const { return m_BlockCount; }
    unsigned long GetBlockMax() const { return m_BlockMax; }
    const Block* GetBlock(unsigned long i) const { return i < m_BlockCount ? &m_Blocks[i] : 0; }
    unsigned long GetDbgCount() const { return m_DbgCount; }
    unsigned long GetDbgMax() const { return m_DbgMax; }
    const DbgRecord* GetDbgRecord(unsigned long i) const { return i < m_DbgCount ? &m_Dbg[i] : 0; }
    unsigned char* GetBase() const { return m_Base; }
    unsigned long GetSize() const { return m_Size; }
    bool IsInPool(const void* p) const
    {
        return m_Base && (const unsigned char*)p >= m_Base && (const unsigned char*)p < m_Base + m_Size;
    }

    bool m_Log;
    long m_CountNew;   // live tracked allocations
    long m_Serial;     // tracked allocations so far

protected:
    void OptimaMem();

private:
    DbgRecord* m_Dbg;
    unsigned long m_DbgMax;
    unsigned long m_DbgCount;
    DWORD m_LastReport;
    unsigned char* m_Base;
    unsigned long m_Size;
    Block* m_Blocks;
    unsigned long m_BlockCount;
    unsigned long m_BlockMax;
    CRITICAL_SECTION m_cs;
    bool m_UseLock;
    char m_LogName[43];
    unsigned long m_Period;
};

// Module-wide state: the module's pool (null in a module that has none).
extern ReserveMemory* g_ResMem;
// Highest level the dated log writes (100) and the text added to the date in its file names.
extern unsigned char g_DatedLogLevel;
extern char g_DatedLogSuffix[32];

void SetLogDir(const char* folder);
const char* GetLogDir();
// The one append of the module's logs: `text` as a line of the file `name` in the log folder
// (nothing while no folder is set), after `prefix` when there is one, with a line break added
// unless the text ends with one. Text mode (CR LF) unless `binary`.
void AppendLogLine(const char* name, const char* prefix, const char* text, bool binary);
void WriteDatedLog(const char* text, unsigned char level);
bool IsArrayText(const char* text);

// Creates the module's pool and handle log when they do not exist yet and configures both logs
// switched off; ModuleLogsFree destroys them (the pool first) at unload.
void ModuleLogsInit(unsigned long poolSize, const char* memLog, unsigned long memPeriod,
                    const char* gdiLog, unsigned long gdiPeriod);
void ModuleLogsFree();

// Turns a compiler function signature ("void* KMultiStruct::AddStruct(void*)") into the
// "Class::Method" form the logs use.
void MakeFuncName(char* out, unsigned size, const char* pretty);

// Tracked-allocation steps. The buffer form is for buffers and arrays of plain values; the object
// form for single objects built by their constructor. Releases take null calmly.
void* TrackNewMas(unsigned long bytes, const char* file, int line, const char* func,
                  const char* var, const char* type);
// The same, cleared to zero. Memory that comes fresh from the system is zero already and is not
// written here, so a large buffer costs nothing until its pages are used.
void* TrackNewMasZero(unsigned long bytes, const char* file, int line, const char* func,
                      const char* var, const char* type);
void TrackDelMas(void* p, const char* file, int line, const char* func, const char* var);
// Object form around an object already made on the heap (p may be null: out of memory).
void TrackNewObj(void* p, const char* file, int line, const char* func, const char* var,
                 const char* type);
// Answers true when the caller must destroy and delete the object.
bool TrackDelObj(void* p, const char* file, int line, const char* func, const char* var);

// Test aid: after the next okCount tracked buffers, failCount of them fail as if memory were
// exhausted; failCount 0 turns it off. Objects are not affected.
void TrackFailAfter(int okCount, int failCount);

template <class T, class... A>
T* TrackNew(const char* file, int line, const char* func, const char* var, const char* type,
            A&&... args)
{
    T* p = new (std::nothrow) T(std::forward<A>(args)...);
    TrackNewObj(p, file, line, func, var, type);
    return p;
}

template <class T>
void TrackDelete(T*& p, const char* file, int line, const char* func, const char* var)
{
    if (!p)
        return;
    if (TrackDelObj((void*)p, file, line, func, var))
        delete p;
    p = 0;
}

// NEW_MAS(var, type, count): var = a tracked buffer of count elements of type, or null.
#define NEW_MAS(var, type, count)                                                              \
    ((var) = (type*)TrackNewMas((unsigned long)(sizeof(type) * (count)), __FILE__, __LINE__,   \
                                __PRETTY_FUNCTION__, #var, #type))
// NEW_MAS_ZERO(var, type, count): the same, every byte 0.
#define NEW_MAS_ZERO(var, type, count)                                                         \
    ((var) = (type*)TrackNewMasZero((unsigned long)(sizeof(type) * (count)), __FILE__,         \
                                    __LINE__, __PRETTY_FUNCTION__, #var, #type))
// DEL_MAS(var): releases a tracked buffer and sets var to null.
#define DEL_MAS(var)                                                                           \
    do {                                                                                       \
        TrackDelMas((void*)(var), __FILE__, __LINE__, __PRETTY_FUNCTION__, #var);              \
        (var) = 0;                                                                             \
    } while (0)
// NEW_OBJ(var, type, constructor arguments...): var = a tracked new object, or null.
#define NEW_OBJ(var, type, ...)                                                                \
    ((var) = TrackNew<type>(__FILE__, __LINE__, __PRETTY_FUNCTION__, #var, #type, ##__VA_ARGS__))
// DEL_OBJ(var): destroys and releases a tracked object and sets var to null.
#define DEL_OBJ(var) TrackDelete((var), __FILE__, __LINE__, __PRETTY_FUNCTION__, #var)
