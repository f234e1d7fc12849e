// The export run of the report and statistics callers: its arguments, stored by ExStart and
// ExExport, and the run itself on the library's worker (ExRun) or on the caller's thread
// (ExRunAllStat).
#pragma once

#include <windows.h>

#include "KThread.h"

class LExcel;

class MainThread : public KSThread {
public:
    MainThread();
    ~MainThread() override;

    void SetStart(const char* outputFile, const char* sheetName, const char* bookTitle, const char* reportTitle);
    // false when the list could not be allocated (then none is kept)
    bool SetExport(const char* sheetText, const int* items, unsigned count, const char* generatedAt);
    // The run: COM, a wrapper, start, the fill, the wrapper's end (which quits the spreadsheet
    // program), COM's end. A failure inside is logged and shown once and still ends both.
    // Answers whether the fill wrote anything.
    int RunFill(bool allStat);
    unsigned long Thread(long parameter) override;

    HINSTANCE module;
    char outputFile[260];
    char sheetName[256];
    char bookTitle[256];
    char sheetText[256];
    unsigned itemCount;
    int* m_wList;
    char generatedAt[256];
    char reportTitle[256];
    LExcel* m_LExcel;
    KThread thread;
};
