// What the export benchmarks share: the automation stand-in loaded from the build beside the
// benchmark with its call log turned off (the log is the tests' record, not the server's work),
// and the workbook files of a run in the temporary folder.
#pragma once

#include <windows.h>

#include <stdio.h>
#include <string.h>

namespace benchfiles {

inline void QuietStandIn()
{
    typedef void(__cdecl * Logging)(int);
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(0, path, MAX_PATH);
    char* slash = n && n < MAX_PATH - 32 ? strrchr(path, '\\') : 0;
    if (slash)
        strcpy(slash, "\\..\\standin\\sheetserver.dll");
    HMODULE server = slash ? LoadLibraryA(path) : 0;
    if (Logging logging = server ? (Logging)GetProcAddress(server, "SheetLogging") : 0)
        logging(0);
}

// "<temp>\<stem>_a.xls" (through the server) and "<temp>\<stem>_b.xls" (straight).
inline void Files(const char* stem, char (&viaServer)[MAX_PATH], char (&direct)[MAX_PATH])
{
    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    snprintf(viaServer, sizeof viaServer, "%s%s_a.xls", tmp, stem);
    snprintf(direct, sizeof direct, "%s%s_b.xls", tmp, stem);
}

}  // namespace benchfiles
