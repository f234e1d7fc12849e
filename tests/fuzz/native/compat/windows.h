// The few platform types and calls the portable readers use, for their native fuzz build on the
// build machine (clang, libFuzzer and the sanitizers). Files and windows do not exist there: the
// file calls fail, a message goes nowhere, a profile value is its default.
#pragma once

#if defined(__LP64__) && !defined(_WIN64)
#define _WIN64 1  // the record layouts of the 64-bit build
#endif

#include <stddef.h>
#include <strings.h>
#include <time.h>
#include <stdint.h>
#include <string.h>

// The widths are fixed because unsigned long has 64 bits on an LP64 machine. A DWORD of that size
// would shift record fields and no longer wrap at 32 bits.
typedef uint32_t DWORD;
typedef uint32_t UINT32;
typedef int32_t INT32;
typedef uint16_t WORD;
typedef uint16_t UINT16;
typedef int16_t INT16;
typedef uint8_t BYTE;
typedef int BOOL;
typedef unsigned int UINT;
typedef int32_t LONG;  // 32 bits, as on the platform
typedef void* HANDLE;
typedef void* HWND;
typedef void* HMODULE;
typedef void* HINSTANCE;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef uintptr_t UINT_PTR;
typedef uintptr_t DWORD_PTR;
typedef uint32_t COLORREF;
typedef char CHAR;
typedef const char* LPCSTR;
typedef char* LPSTR;
// Both views share the same eight bytes. On a little-endian machine a QuadPart of 0x100000002
// reads as u.LowPart 2 and u.HighPart 1. The halves are reached only through u.
typedef union {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    long long QuadPart;
} LARGE_INTEGER;

typedef struct {
    LONG x, y;
} POINT;
typedef struct {
    LONG left, top, right, bottom;
} RECT;
typedef struct {
    WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
} SYSTEMTIME;

#define WINAPI
#define TRUE 1
#define FALSE 0
// This is a pointer with all bits set, not null, so a null test does not catch a failed open.
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define OPEN_EXISTING 3
#define CREATE_ALWAYS 2
#define FILE_ATTRIBUTE_NORMAL 0x80
#define FILE_SHARE_READ 1
#define MB_OK 0
#define MB_ICONERROR 0x10
#define MB_ICONSTOP 0x10
#define MB_ICONWARNING 0x30
#define MB_ICONEXCLAMATION 0x30
#define MB_ICONINFORMATION 0x40
#define CP_ACP 0
#define CP_UTF8 65001

inline HANDLE CreateFileA(LPCSTR, DWORD, DWORD, void*, DWORD, DWORD, HANDLE) { return INVALID_HANDLE_VALUE; }
// The count is zeroed as well as the call failing, so a caller that looks only at the count sees
// no bytes. The buffer is left untouched.
inline BOOL ReadFile(HANDLE, void*, DWORD, DWORD* got, void*) { if (got) *got = 0; return FALSE; }
inline BOOL WriteFile(HANDLE, const void*, DWORD, DWORD* put, void*) { if (put) *put = 0; return FALSE; }
// The size is not written, so a caller must test the result before it reads the value.
inline BOOL GetFileSizeEx(HANDLE, LARGE_INTEGER*) { return FALSE; }
inline BOOL CloseHandle(HANDLE) { return TRUE; }
inline BOOL DeleteFileA(LPCSTR) { return FALSE; }
inline LRESULT SendMessageA(HWND, UINT, WPARAM, LPARAM) { return 0; }
inline int MessageBoxA(HWND, LPCSTR, LPCSTR, UINT) { return 0; }
// Copies the default, cut to leave room for the terminator, and answers the length without it:
// "abcdef" with size 4 gives "abc" and 3. A null default gives an empty string; a null or
// zero-sized buffer is not written and gives 0.
inline DWORD GetPrivateProfileStringA(LPCSTR, LPCSTR, LPCSTR def, LPSTR out, DWORD size, LPCSTR) {
    if (!out || !size) return 0;
    size_t n = def ? strlen(def) : 0;
    if (n >= size) n = size - 1;
    if (n) memcpy(out, def, n);
    out[n] = 0;
    return (DWORD)n;
}
inline BOOL MessageBeep(UINT) { return TRUE; }
inline int lstrcmpiA(LPCSTR a, LPCSTR b) { return strcasecmp(a, b); }
// Milliseconds of a clock that is not moved by setting the time: 2 s and 345678901 ns give 2345.
// The cast keeps the low 32 bits, so the count wraps after about 49.7 days; unsigned subtraction
// of two readings stays right across one wrap.
inline DWORD GetTickCount() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (DWORD)(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

// ---- what the device table and the headers of the compiled sources name besides: locks,
// events, module folders and libraries, window notices. No window, library or module file
// exists natively: a notice goes nowhere and no library loads.
#include <pthread.h>
#include <stdio.h>

typedef unsigned short USHORT;
typedef void* HDC;
typedef void* HBITMAP;
typedef void* HFONT;
typedef void* HBRUSH;
typedef void* HPEN;
typedef void* FARPROC;
typedef void* LPVOID;
typedef DWORD (*LPTHREAD_START_ROUTINE)(void*);
// The names are 16-bit units, since wchar_t is commonly 32 bits wide on Unix-like systems and
// would change the record's size.
typedef struct {
    LONG Bias;
    uint16_t StandardName[32];
    SYSTEMTIME StandardDate;
    LONG StandardBias;
    uint16_t DaylightName[32];
    SYSTEMTIME DaylightDate;
    LONG DaylightBias;
} TIME_ZONE_INFORMATION;

// The picture header the core helpers fill (no picture is drawn natively).
typedef struct {
    DWORD biSize;
    LONG biWidth, biHeight;
    WORD biPlanes, biBitCount;
    DWORD biCompression, biSizeImage;
    LONG biXPelsPerMeter, biYPelsPerMeter;
    DWORD biClrUsed, biClrImportant;
} BITMAPINFOHEADER;
typedef struct {
    BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
} RGBQUAD;
typedef struct {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
} BITMAPINFO;
#define BI_RGB 0

#define MAX_PATH 260
#define __cdecl
#define __declspec(x)
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 4
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 2
#define WAIT_OBJECT_0 0
#define INFINITE 0xFFFFFFFF
#define WAIT_TIMEOUT 258
#define ZeroMemory(p, n) memset((p), 0, (n))
#define GWLP_HINSTANCE (-6)
inline intptr_t GetWindowLongPtrA(HWND, int) { return 0; }

typedef struct {
    pthread_mutex_t m;
} CRITICAL_SECTION;
// The mutex is made recursive because a thread may enter a critical section it already holds; a
// default mutex could block that thread forever. Each entry needs its own leave. The attributes
// are only read during the init, so they can be destroyed right after it.
inline void InitializeCriticalSection(CRITICAL_SECTION* cs) {
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&cs->m, &a);
    pthread_mutexattr_destroy(&a);
}
inline void DeleteCriticalSection(CRITICAL_SECTION* cs) { pthread_mutex_destroy(&cs->m); }
inline void EnterCriticalSection(CRITICAL_SECTION* cs) { pthread_mutex_lock(&cs->m); }
inline void LeaveCriticalSection(CRITICAL_SECTION* cs) { pthread_mutex_unlock(&cs->m); }
// Answers the value after the change, so a count going from 0 to 1 returns 1. The step is atomic
// and a full memory barrier.
inline LONG InterlockedIncrement(volatile LONG* v) { return __sync_add_and_fetch(v, 1); }
inline LONG InterlockedDecrement(volatile LONG* v) { return __sync_sub_and_fetch(v, 1); }

inline HANDLE CreateEventA(void*, BOOL, BOOL, LPCSTR) { return 0; }
inline BOOL SetEvent(HANDLE) { return FALSE; }
// Answers at once as if signalled, whatever the handle or time limit, even for the null handle
// CreateEventA gives. WAIT_TIMEOUT never comes back, so a loop that runs until a timeout would not
// end here.
inline DWORD WaitForSingleObject(HANDLE, DWORD) { return WAIT_OBJECT_0; }

inline BOOL GetModuleHandleExA(DWORD, LPCSTR, HMODULE* out) { if (out) *out = 0; return FALSE; }
inline HMODULE GetModuleHandleA(LPCSTR) { return 0; }
inline DWORD GetModuleFileNameA(HMODULE, LPSTR out, DWORD size) { if (out && size) out[0] = 0; return 0; }
inline DWORD GetFileAttributesA(LPCSTR) { return INVALID_FILE_ATTRIBUTES; }
inline HMODULE LoadLibraryA(LPCSTR) { return 0; }
inline FARPROC GetProcAddress(HMODULE, LPCSTR) { return 0; }
inline BOOL FreeLibrary(HMODULE) { return TRUE; }
inline BOOL PostMessageA(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
// The size counts the terminator: "abcdef" with size 4 gives "abc". The result is terminated
// whenever size is above 0, a null source gives an empty string, and the rest of the buffer is not
// padded.
inline LPSTR lstrcpynA(LPSTR out, LPCSTR in, int size) {
    if (!out || size <= 0) return out;
    int i = 0;
    for (; i < size - 1 && in && in[i]; ++i) out[i] = in[i];
    out[i] = 0;
    return out;
}
