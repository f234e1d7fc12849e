/*
 * Wraps the GDI calls that make and release handles, and keeps a table of the open handles with
 * the place that made them. The Dbg wrappers go through Created or Released, which hold the lock
 * of g_DebugLog around the system call, adjust the live count and, while logging is on, add or
 * remove a record. Without a g_DebugLog object the system calls run untracked. Nested methods take
 * the lock again, so the same thread must be able to enter it repeatedly.
 */
#include "DebugLog.h"

#include "KThread.h"
#include "RecordTable.h"
#include "ReserveMemory.h"
#include "ZorbHelpers.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

DebugLog* g_DebugLog = 0;

#ifndef _WIN64
static_assert(sizeof(DebugLog::Record) == 88, "handle record: handle, value, 80 characters");
#endif

DebugLog::DebugLog()
    : m_Log(false), m_CountLive(0), m_Serial(0), m_Rec(0), m_Max(1024), m_Count(0),
      m_LastReport(GetTickCount()), m_Period(300000)
{
    InitializeCriticalSection(&m_cs);
    strcpy(m_LogName, "dbg.log");
    m_Rec = (Record*)malloc(sizeof(Record) * m_Max);
    // With m_Max at 0 the first AddDbgInfo finds the table full, and MakeRoom accepts a null table
    // and makes one of ten records.
    if (!m_Rec)
        m_Max = 0;
}

DebugLog::~DebugLog()
{
    EndLog();
    DeleteCriticalSection(&m_cs);
}

// A null or empty name keeps the file name in use. m_Log is set before the first write, because
// WriteLog and WriteReport return at once while it is false.
void DebugLog::StartLog(bool on, const char* name, unsigned long period)
{
    lock();
    m_Period = period;
    m_Log = on;
    if (name && *name) {
        strncpy(m_LogName, name, sizeof(m_LogName) - 1);
        m_LogName[sizeof(m_LogName) - 1] = 0;
    }
    if (on) {
        WriteLog("---srart debug---");
        WriteReport(true, false);
    }
    unlock();
}

// The report comes before the free because it reads m_Rec. The destructor calls this too; a second
// run finds a null table, which free accepts.
void DebugLog::EndLog()
{
    lock();
    if (m_Log) {
        WriteLog("---last values---");
        WriteReport(true, true);
        WriteLog("---end debug---");
    }
    free(m_Rec);
    m_Rec = 0;
    m_Max = 0;
    m_Count = 0;
    unlock();
}

void DebugLog::WriteLog(const char* text)
{
    if (!m_Log)
        return;
    lock();
    AppendLogLine(m_LogName, nullptr, text, false);
    unlock();
}

void DebugLog::WriteLastLog(const char* text)
{
    if (!m_Log)
        return;
    lock();
    AppendLogLine("lastgdi.log", nullptr, text, false);
    unlock();
}

// Writes the listing when forced or when m_Period milliseconds have passed. The live count also
// runs while logging is off, so it can differ from the number of records listed.
void DebugLog::WriteReport(bool force, bool withLast)
{
    if (!m_Log)
        return;
    lock();
    DWORD now = GetTickCount();
    // The unsigned difference survives a wrap of GetTickCount: from 0xFFFFFF00 to 0x00000100 it
    // gives 0x200, or 512 ms.
    if (force || now - m_LastReport >= m_Period) {
        struct tm t;
        SafeLocalTime(&t, _time64(0));
        char line[200];
        sprintf(line, "---Report memory %02d-%02d-%02d %02d:%02d:%02d---\ncount : %d\nmax dbg count:   %d",
                t.tm_mday, t.tm_mon + 1, t.tm_year + 1900 - 2000, t.tm_hour, t.tm_min, t.tm_sec,
                (int)m_CountLive, (int)m_Max);
        WriteLog(line);
        if (withLast && m_Count) {
            _snprintf(line, sizeof(line), "---%s %02d-%02d-%02d %02d:%02d:%02d---\ncount : %d\n",
                      m_LogName, t.tm_mday, t.tm_mon + 1, t.tm_year + 1900 - 2000, t.tm_hour,
                      t.tm_min, t.tm_sec, (int)m_Count);
            line[sizeof(line) - 1] = 0;
            WriteLastLog(line);
        }
        for (unsigned long i = 0; i < m_Count; ++i)
            WriteLog(m_Rec[i].text);
        m_LastReport = GetTickCount();
    }
    unlock();
}

// If a full table cannot grow, the handle stays valid but goes unrecorded, and its later release
// is logged as an unknown address.
void DebugLog::AddDbgInfo(void* handle, unsigned long value, const char* text)
{
    if (!m_Log)
        return;
    lock();
    if (m_Count >= m_Max) {
        WriteLog("DebugLog::AddDbgInfo");
        if (!recordtable::MakeRoom(m_Rec, m_Count, m_Max)) {
            unlock();
            return;
        }
    }
    Record& r = m_Rec[m_Count++];
    r.handle = handle;
    r.value = value;
    CopyText(r.text, sizeof r.text, text);
    WriteReport(false, false);
    unlock();
}

// Finds the record by handle value alone. No match can mean that the handle was made while logging
// was off; the warning is then followed by the text that names the place of release.
void DebugLog::DelDbgInfo(void* handle, unsigned long, const char* text)
{
    if (!m_Log)
        return;
    lock();
    if (recordtable::RemoveFirst(m_Rec, m_Count, &Record::handle, handle)) {
        WriteReport(false, false);
        unlock();
        return;
    }
    WriteLog("---warning delete address---");
    WriteLog(text ? text : "");
    unlock();
}

// ---------------------------------------------------------------------------------------------
// Tracked calls

namespace {

void PosText(char* text, size_t size, long serial, const char* file, const char* func, int line)
{
    char fn[128];
    MakeFuncName(fn, sizeof(fn), func);
    _snprintf(text, size, "%d\t%s %s %d", (int)serial, ReserveMemory::GetShortName(file), fn, line);
    text[size - 1] = 0;
}

// One creation: the system call runs inside the handle log's lock, as every wrapper's does.
template <class H, class F>
H Created(F call, const char* file, const char* func, int line)
{
    DebugLog* log = g_DebugLog;
    if (log)
        log->lock();
    // Under the lock the new handle is recorded before another thread can release it through a
    // wrapper. A failed call leaves the count and the serial alone.
    H h = call();
    if (h && log) {
        ++log->m_CountLive;
        ++log->m_Serial;
        if (log->m_Log) {
            char text[300];
            PosText(text, sizeof(text), log->m_Serial, file, func, line);
            log->AddDbgInfo((void*)h, 0, text);
        }
    }
    if (log)
        log->unlock();
    return h;
}

// Forgets the handle first and makes the system call second, under one lock: the system may hand
// the same value out again at once, and the new record must not meet the old one. A null handle
// returns 0 without a call.
template <class R, class F>
R Released(void* handle, F call, const char* file, const char* func, int line)
{
    if (!handle)
        return 0;
    DebugLog* log = g_DebugLog;
    if (log) {
        log->lock();
        --log->m_CountLive;
        if (log->m_Log) {
            char text[300];
            // The serial is that of the latest creation, not of the handle being released, so it
            // places the release in the sequence of creations.
            PosText(text, sizeof(text), log->m_Serial, file, func, line);
            log->DelDbgInfo(handle, 0, text);
        }
    }
    R r = call();
    if (log) {
        if (!r && log->m_Log) {
            char fn[128];
            MakeFuncName(fn, sizeof(fn), func);
            char text[300];
            _snprintf(text, sizeof(text), "error %s %s %d", ReserveMemory::GetShortName(file), fn, line);
            text[sizeof(text) - 1] = 0;
            log->WriteLog(text);
        }
        log->unlock();
    }
    return r;
}

}  // namespace

// Pairs with DbgReleaseDC, while a DC from DbgCreateCompatibleDC goes to DbgDeleteDC; the table
// does not tell the two kinds apart.
HDC DbgGetDC(HWND hwnd, const char* file, const char* func, int line)
{
    return Created<HDC>([&] { return GetDC(hwnd); }, file, func, line);
}

int DbgReleaseDC(HWND hwnd, HDC hdc, const char* file, const char* func, int line)
{
    return Released<int>(hdc, [&] { return ReleaseDC(hwnd, hdc); }, file, func, line);
}

HDC DbgCreateCompatibleDC(HDC hdc, const char* file, const char* func, int line)
{
    return Created<HDC>([&] { return CreateCompatibleDC(hdc); }, file, func, line);
}

BOOL DbgDeleteDC(HDC hdc, const char* file, const char* func, int line)
{
    return Released<BOOL>(hdc, [&] { return DeleteDC(hdc); }, file, func, line);
}

HBITMAP DbgCreateBitmap(int width, int height, UINT planes, UINT bitCount, const void* bits,
                        const char* file, const char* func, int line)
{
    return Created<HBITMAP>([&] { return CreateBitmap(width, height, planes, bitCount, bits); },
                            file, func, line);
}

HBITMAP DbgCreateCompatibleBitmap(HDC hdc, int width, int height, const char* file,
                                  const char* func, int line)
{
    return Created<HBITMAP>([&] { return CreateCompatibleBitmap(hdc, width, height); }, file,
                            func, line);
}

HBITMAP DbgLoadBitmap(HINSTANCE inst, const char* name, const char* file, const char* func, int line)
{
    return Created<HBITMAP>([&] { return LoadBitmapA(inst, name); }, file, func, line);
}

HFONT DbgCreateFontIndirect(const LOGFONTA* lf, const char* file, const char* func, int line)
{
    if (!lf)
        return 0;
    return Created<HFONT>([&] { return CreateFontIndirectA(lf); }, file, func, line);
}

HBRUSH DbgCreateSolidBrush(COLORREF colour, const char* file, const char* func, int line)
{
    return Created<HBRUSH>([&] { return CreateSolidBrush(colour); }, file, func, line);
}

HPEN DbgCreatePen(int style, int width, COLORREF colour, const char* file, const char* func, int line)
{
    return Created<HPEN>([&] { return CreatePen(style, width, colour); }, file, func, line);
}

// Serves bitmaps, fonts, brushes and pens alike, since a record is found by its handle value and
// holds no type.
BOOL DbgDeleteObject(HGDIOBJ obj, const char* file, const char* func, int line)
{
    return Released<BOOL>(obj, [&] { return DeleteObject(obj); }, file, func, line);
}

HANDLE DbgLoadImage(HINSTANCE inst, const char* name, UINT type, int cx, int cy, UINT flags,
                    const char* file, const char* func, int line)
{
    // The flags must equal LR_LOADFROMFILE exactly: combined with LR_CREATEDIBSECTION, for
    // example, they give 0 without a system call.
    if (type != IMAGE_BITMAP || flags != LR_LOADFROMFILE || !name)
        return 0;
    return Created<HANDLE>([&] { return LoadImageA(inst, name, IMAGE_BITMAP, cx, cy, LR_LOADFROMFILE); },
                           file, func, line);
}

HFONT DbgCreateFont(int height, int width, int escapement, int orientation, int weight,
                    DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                    DWORD outPrecision, DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily,
                    const char* face, const char* file, const char* func, int line)
{
    return Created<HFONT>(
        [&] {
            return CreateFontA(height, width, escapement, orientation, weight, italic, underline,
                               strikeOut, charSet, outPrecision, clipPrecision, quality,
                               pitchAndFamily, face);
        },
        file, func, line);
}

// With a null section the system allocates the pixels behind bits and frees them with the bitmap,
// so that pointer ends with DbgDeleteObject.
HBITMAP DbgCreateDIBSection(HDC hdc, const BITMAPINFO* bmi, UINT usage, void** bits,
                            HANDLE section, DWORD offset, const char* file, const char* func,
                            int line)
{
    return Created<HBITMAP>([&] { return CreateDIBSection(hdc, bmi, usage, bits, section, offset); },
                            file, func, line);
}

// The brush is a handle of its own; bmp stays the caller's to release.
HBRUSH DbgCreatePatternBrush(HBITMAP bmp, const char* file, const char* func, int line)
{
    return Created<HBRUSH>([&] { return CreatePatternBrush(bmp); }, file, func, line);
}
