// The module's GDI handle log and the tracked GDI calls. Compiled into every module.
#pragma once

#include <windows.h>

// Register of the GDI objects and device contexts the module's code made and has not released.
class DebugLog {
public:
    struct Record {
        void* handle;
        unsigned long value;
        char text[80];
    };

    DebugLog();
    ~DebugLog();
    DebugLog(const DebugLog&) = delete;
    DebugLog& operator=(const DebugLog&) = delete;

    void StartLog(bool on, const char* name, unsigned long period);
    void EndLog();
    void WriteLog(const char* text);
    void WriteLastLog(const char* text);
    void WriteReport(bool force, bool withLast);
    void AddDbgInfo(void* handle, unsigned long value, const char* text);
    void DelDbgInfo(void* handle, unsigned long value, const char* text);

    void lock() { EnterCriticalSection(&m_cs); }
    void unlock() { LeaveCriticalSection(&m_cs); }
    bool IsLog() const { return m_Log; }
    unsigned long GetRecCount() const { return m_Count; }
    unsigned long GetRecMax() const { return m_Max; }
    const Record* GetRecord(unsigned long i) const { return i < m_Count ? &m_Rec[i] : 0; }

    bool m_Log;
    long m_CountLive;  // tracked creations minus tracked releases
    long m_Serial;     // tracked creations so far

private:
    Record* m_Rec;
    unsigned long m_Max;
    unsigned long m_Count;
    DWORD m_LastReport;
    char m_LogName[40];
    unsigned long m_Period;
    CRITICAL_SECTION m_cs;
};

// The module's handle log (null in a module that has none).
extern DebugLog* g_DebugLog;

// Tracked GDI calls: the system call's arguments, then the caller's source file, function, line.
HDC DbgGetDC(HWND hwnd, const char* file, const char* func, int line);
int DbgReleaseDC(HWND hwnd, HDC hdc, const char* file, const char* func, int line);
HDC DbgCreateCompatibleDC(HDC hdc, const char* file, const char* func, int line);
BOOL DbgDeleteDC(HDC hdc, const char* file, const char* func, int line);
HBITMAP DbgCreateBitmap(int width, int height, UINT planes, UINT bitCount, const void* bits,
                        const char* file, const char* func, int line);
HBITMAP DbgCreateCompatibleBitmap(HDC hdc, int width, int height, const char* file,
                                  const char* func, int line);
HBITMAP DbgLoadBitmap(HINSTANCE inst, const char* name, const char* file, const char* func, int line);
HFONT DbgCreateFontIndirect(const LOGFONTA* lf, const char* file, const char* func, int line);
HBRUSH DbgCreateSolidBrush(COLORREF colour, const char* file, const char* func, int line);
HPEN DbgCreatePen(int style, int width, COLORREF colour, const char* file, const char* func, int line);
BOOL DbgDeleteObject(HGDIOBJ obj, const char* file, const char* func, int line);
// Loads only bitmap files: null unless type is IMAGE_BITMAP and flags is LR_LOADFROMFILE.
HANDLE DbgLoadImage(HINSTANCE inst, const char* name, UINT type, int cx, int cy, UINT flags,
                    const char* file, const char* func, int line);
// Further tracked creations some modules need.
HFONT DbgCreateFont(int height, int width, int escapement, int orientation, int weight,
                    DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                    DWORD outPrecision, DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily,
                    const char* face, const char* file, const char* func, int line);
HBITMAP DbgCreateDIBSection(HDC hdc, const BITMAPINFO* bmi, UINT usage, void** bits,
                            HANDLE section, DWORD offset, const char* file, const char* func,
                            int line);
HBRUSH DbgCreatePatternBrush(HBITMAP bmp, const char* file, const char* func, int line);

// The caller's position for the last three arguments (a compiler signature is cut to "Class::Method").
#define DBGPOS __FILE__, __PRETTY_FUNCTION__, __LINE__
