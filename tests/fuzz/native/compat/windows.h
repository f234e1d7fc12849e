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

typedef uint32_t DWORD;
typedef uint32_t UINT32;
typedef int32_t INT32;
typedef uint16_t WORD;
typedef uint8_t BYTE;
typedef int BOOL;
typedef unsigned int UINT;
typedef long LONG;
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
inline BOOL ReadFile(HANDLE, void*, DWORD, DWORD* got, void*) { if (got) *got = 0; return FALSE; }
inline BOOL WriteFile(HANDLE, const void*, DWORD, DWORD* put, void*) { if (put) *put = 0; return FALSE; }
inline BOOL GetFileSizeEx(HANDLE, LARGE_INTEGER*) { return FALSE; }
inline BOOL CloseHandle(HANDLE) { return TRUE; }
inline BOOL DeleteFileA(LPCSTR) { return FALSE; }
inline LRESULT SendMessageA(HWND, UINT, WPARAM, LPARAM) { return 0; }
inline int MessageBoxA(HWND, LPCSTR, LPCSTR, UINT) { return 0; }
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
inline DWORD GetTickCount() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (DWORD)(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}
