// The renderer's own copy of the module core: pool, tracked allocations, record array,
// handle log and the two general helpers its code calls. The renderer links against no other
// module, so it carries these itself; every module has its own pool and logs.
#pragma once

#include <windows.h>

#include <cstddef>
#include <ctime>
#include <new>

// Lets the renderer account for the memory and GDI handles it uses, labelled with the source
// position that asked for them. The GK_ macros capture file, line, function and the pointer's own
// spelling and pass them to the tracked functions; for single objects the templates hold the
// pool's lock around both the allocation and its count. The GDI wrappers take the same kind of
// position through GK_SRC. What one macro or wrapper creates has to go back through its partner,
// since each side makes its own tracking call.
#define GK_API __declspec(dllexport)

// ---------------------------------------------------------------------------------------------
// Pool

struct ResBlock {
    unsigned char* start;
    unsigned long size;
    unsigned char used;
};

struct ResDbgRecord {
    void* ptr;
    unsigned long size;
    // Room for 79 characters and the terminator.
    char text[80];
};

class GK_API ReserveMemory {
public:
    explicit ReserveMemory(unsigned long size = 200000);
    ~ReserveMemory();
    // The pool holds a CRITICAL_SECTION, which must not be copied, and two pools with the same
    // base would both claim the same memory.
    ReserveMemory(const ReserveMemory&) = delete;
    ReserveMemory& operator=(const ReserveMemory&) = delete;

    void* NewMas(char* tag, unsigned len);
    bool DelMas(unsigned char* p);
    void* _malloc(unsigned long n);
    void _free(void* p);
    void lock();
    void unlock();
    // Stores the flag without taking the lock itself, so change it while no other thread is using
    // the pool.
    void EnableCriticalSection(bool on) { m_Locking = on; }
    void StartLog(bool on, char* name, unsigned long period);
    void WriteMemLog(const char* text);
    void WriteLogReport(bool force);
    void WriteWarningOutOfMemory();
    void AddDbgInfo(void* p, unsigned long size, char* text);
    void DelDbgInfo(void* p, unsigned long size, char* text);
    static char* GetShortName(char* path);

    bool IsLogging() const { return m_Logging; }
    // Half-open test: with m_Base at 0x1000 and m_Size 0x100, 0x10FF belongs to the pool and
    // 0x1100 does not. Until a base and size are set the range is empty and the answer is false.
    bool Contains(const void* p) const
    {
        return p >= m_Base && (const unsigned char*)p < m_Base + m_Size;
    }
    unsigned long BlockCount() const { return m_BlockCount; }

    int m_LiveCount = 0;
    int m_Serial = 0;

protected:
    void OptimaMem();

private:
    bool m_Logging = false;
    ResDbgRecord* m_Dbg = nullptr;
    unsigned long m_DbgCap = 0;
    unsigned long m_DbgCount = 0;
    DWORD m_LastReport = 0;
    unsigned char* m_Base = nullptr;
    unsigned long m_Size = 0;
    ResBlock* m_Blocks = nullptr;
    unsigned long m_BlockCount = 0;
    unsigned long m_BlockCap = 0;
    CRITICAL_SECTION m_Lock;
    bool m_Locking = true;
    char m_LogName[43] = "mem.log";
    unsigned long m_Period = 300000;
};

// The module's pool (null until the module makes it) and its log folder.
extern ReserveMemory* g_ModulePool;
void SetLogDir(const char* folder);
const char* GetLogDir();

// Tracked allocations: counted in the module pool, labelled with their source position.
void* TrackedAllocBuf(size_t bytes, const char* file, int line, const char* func, const char* var,
                      const char* type);
void TrackedFreeBuf(void* p, const char* file, int line, const char* func, const char* var);
// TrackedNewObj calls this straight after new, also with a null p when the allocation failed.
void TrackedCountNew(void* p, const char* file, int line, const char* func, const char* var,
                     const char* type);
void TrackedCountDel(void* p, const char* file, int line, const char* func, const char* var);

// Test aid: the next n tracked allocations fail as if memory were exhausted (0 turns it off).
void TrackedFailAfter(int okCount, int failCount);

// Yields raw memory: the macro runs no constructor, so type should be one that needs none. The
// count is cast to size_t before the multiplication. Test ptr afterwards and free it with
// GK_DELMAS.
#define GK_NEWMAS(ptr, type, count) \
    ((ptr) = (type*)TrackedAllocBuf(sizeof(type) * (size_t)(count), __FILE__, __LINE__, __FUNCTION__, #ptr, #type))
// Evaluates ptr twice, once to free and once to clear, so pass a plain variable or field:
// list[i++] would free one slot and clear another. The do/while makes it one statement, usable
// under an if without braces.
#define GK_DELMAS(ptr)                                                     \
    do {                                                                   \
        TrackedFreeBuf((void*)(ptr), __FILE__, __LINE__, __FUNCTION__, #ptr); \
        (ptr) = nullptr;                                                   \
    } while (0)

// Builds and records the object under one hold of the pool's lock, so a thread taking the same
// lock does not find one without the other. Exhausted memory comes back as null. While there is no
// pool, the object is still built, just without a lock.
template <class T, class... A>
T* TrackedNewObj(const char* file, int line, const char* func, const char* var, A&&... args)
{
    if (g_ModulePool)
        g_ModulePool->lock();
    // The cast does the work of std::forward: an lvalue argument stays an lvalue and a temporary
    // arrives as an rvalue.
    T* p = new (std::nothrow) T(static_cast<A&&>(args)...);
    TrackedCountNew(p, file, line, func, var, "object");
    if (g_ModulePool)
        g_ModulePool->unlock();
    return p;
}
// Takes the pointer by reference so that the caller's variable ends up null and a second call on
// it does nothing; other copies of the pointer stay as they were. T must be a complete type here
// for its destructor to run.
template <class T>
void TrackedDelObj(T*& p, const char* file, int line, const char* func, const char* var)
{
    if (!p)
        return;
    if (g_ModulePool)
        g_ModulePool->lock();
    // Recorded before the delete, because a released address can be handed out again and would
    // then name another object.
    TrackedCountDel(p, file, line, func, var);
    delete p;
    if (g_ModulePool)
        g_ModulePool->unlock();
    p = nullptr;
}
// The ## drops the comma when there are no constructor arguments, so the two-argument form also
// works.
#define GK_NEWOBJ(ptr, type, ...) ((ptr) = TrackedNewObj<type>(__FILE__, __LINE__, __FUNCTION__, #ptr, ##__VA_ARGS__))
#define GK_DELOBJ(ptr) TrackedDelObj((ptr), __FILE__, __LINE__, __FUNCTION__, #ptr)

// ---------------------------------------------------------------------------------------------
// Record array

class GK_API KMultiStruct {
public:
    KMultiStruct();
    ~KMultiStruct();
    KMultiStruct(const KMultiStruct& other);
    KMultiStruct& operator=(const KMultiStruct& other);

    virtual void Free();
    virtual void* AddStruct(void* record);
    virtual void* GetStruct(unsigned long index);
    // A literal 0 fits both overloads equally well and will not compile; write 0ul for the first
    // index.
    virtual void DeleteStruct(void* record);
    virtual void DeleteStruct(unsigned long index);
    virtual void DeleteAllStruct();
    virtual void Init(unsigned long recordSize, unsigned long capacity, unsigned long growBy);
    void ReSize(unsigned long recordSize, unsigned long capacity, unsigned long growBy);
    unsigned long GetCount() const { return m_Count; }
    unsigned long GetCapacity() const { return m_Capacity; }

    unsigned char* m_Struct = nullptr;

private:
    unsigned long m_Count = 0;
    unsigned long m_Capacity = 0;
    unsigned long m_Grow = 10;
    unsigned long m_Size = 0;
};

// ---------------------------------------------------------------------------------------------
// Handle log

struct DbgHandleRecord {
    void* handle;
    unsigned long value;
    char text[80];
};

class DebugLog {
public:
    DebugLog();
    ~DebugLog();
    void StartLog(bool on, const char* name, unsigned long period);
    void EndLog();
    void WriteLog(const char* text);
    void WriteLastLog(const char* text);
    void WriteReport(bool force, bool withLast);
    void AddDbgInfo(void* handle, unsigned long value, const char* text);
    void DelDbgInfo(void* handle, unsigned long value, const char* text);
    // The thread that holds the lock may enter again, but each Lock needs its own Unlock before
    // another thread gets in.
    void Lock() { EnterCriticalSection(&m_Lock); }
    void Unlock() { LeaveCriticalSection(&m_Lock); }
    bool IsLogging() const { return m_Logging; }

    int m_LiveCount = 0;
    int m_Serial = 0;

private:
    void Append(const char* file, const char* text);
    bool m_Logging = false;
    DbgHandleRecord* m_Records = nullptr;
    unsigned long m_Capacity = 1024;
    unsigned long m_Count = 0;
    DWORD m_LastReport = 0;
    char m_Name[40] = "dbg.log";
    unsigned long m_Period = 300000;
    CRITICAL_SECTION m_Lock;
};

extern DebugLog* g_HandleLog;

// GDI gives window DCs back with ReleaseDC and destroys memory DCs with DeleteDC, so this and
// DbgGetWindowDC pair with DbgReleaseDC, and DbgCreateCompatibleDC with DbgDeleteDC.
HDC DbgGetDC(HWND wnd, const char* file, const char* func, int line);
int DbgReleaseDC(HWND wnd, HDC dc, const char* file, const char* func, int line);
HDC DbgCreateCompatibleDC(HDC dc, const char* file, const char* func, int line);
BOOL DbgDeleteDC(HDC dc, const char* file, const char* func, int line);
// In GDI the pixels returned through bits belong to the bitmap when section is null, so do not
// free them or use them after the bitmap is deleted.
HBITMAP DbgCreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                            DWORD offset, const char* file, const char* func, int line);
HBITMAP DbgCreateCompatibleBitmap(HDC dc, int w, int h, const char* file, const char* func, int line);
HBITMAP DbgCreateBitmap(int w, int h, UINT planes, UINT bpp, const void* data, const char* file,
                        const char* func, int line);
HBITMAP DbgLoadBitmap(HINSTANCE inst, const char* name, const char* file, const char* func, int line);
HFONT DbgCreateFontIndirect(const LOGFONTA* lf, const char* file, const char* func, int line);
HFONT DbgCreateFont(int h, int w, int esc, int orient, int weight, DWORD italic, DWORD underline,
                    DWORD strike, DWORD charset, DWORD outPrec, DWORD clipPrec, DWORD quality,
                    DWORD pitch, const char* face, const char* file, const char* func, int line);
HBRUSH DbgCreateSolidBrush(COLORREF c, const char* file, const char* func, int line);
HBRUSH DbgCreatePatternBrush(HBITMAP bmp, const char* file, const char* func, int line);
HPEN DbgCreatePen(int style, int width, COLORREF c, const char* file, const char* func, int line);
BOOL DbgDeleteObject(HGDIOBJ obj, const char* file, const char* func, int line);
HANDLE DbgLoadImage(HINSTANCE inst, const char* name, UINT type, int cx, int cy, UINT flags,
                    const char* file, const char* func, int line);
HDC DbgGetWindowDC(HWND wnd, const char* file, const char* func, int line);

// The order is file, function, line, as the Dbg wrappers expect. The tracked allocation functions
// want file, line, function, so this does not fit them.
#define GK_SRC __FILE__, __FUNCTION__, __LINE__

// ---------------------------------------------------------------------------------------------
// General helpers the renderer's own code calls

// Local time that several threads may ask for at once.
void SafeLocalTime(SYSTEMTIME* out);
// The same for a 64-bit C time value, under the same lock; 0 (a zeroed record when the time
// can't be converted).
int SafeLocalTime(struct tm* out, __time64_t t);
// Folder of the given module's file, without the trailing backslash.
bool GetModuleDir(HMODULE module, char* out, int size);
