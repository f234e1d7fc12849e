// A stand-in for the spreadsheet plug-in gridout.dll in tests: every call is appended as one
// line to "calls.txt" beside this library (fields separated by '|'), so that a test can check
// which calls came, in which order and with which cells. No spreadsheet program is involved.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "KMultiStruct.h"
#include "plugin.h"
#include "records.h"

namespace {

HMODULE g_self;

void Record(const char* line)
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(g_self, path, MAX_PATH);
    if (!n || n >= MAX_PATH)
        return;
    char* slash = strrchr(path, '\\');
    if (!slash)
        return;
    strcpy(slash + 1, "calls.txt");
    FILE* f = fopen(path, "ab");
    if (!f)
        return;
    fputs(line, f);
    fputs("\n", f);
    fclose(f);
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE inst, DWORD reason, void*)
{
    if (reason == DLL_PROCESS_ATTACH)
        g_self = inst;
    return TRUE;
}

// Answers what the record's file "template" says: 0 when the template path names no file.
__declspec(dllexport) int __cdecl ExShablon(const char* templatePath, ExportInExel* r)
{
    static char line[16384];
    int n = snprintf(line, sizeof(line),
                     "ExShablon|%s|%s|%s|%s|%s|%u|%.1f|%s|%s|%s|%s|%s|%d|%d|%d|%d|%d|%d|%s|%s|%s|%u|%d",
                     templatePath, r->outFile, r->name, r->nameSerial, r->userName, r->serial,
                     r->race, r->startTime, r->finishTime, r->stationOn, r->stationOff, r->timeGo,
                     r->fuelStart, r->fuelFinish, r->consumption, r->inFuel, r->outFuel, r->cons100,
                     r->speed, r->startPlace, r->finishPlace, r->stopCount, r->graph ? 1 : 0);
    for (UINT32 i = 0; r->St && i < r->stopCount && n > 0 && n < (int)sizeof(line) - 300; ++i)
        n += snprintf(line + n, sizeof(line) - n, "|stop:%s:%s", r->St[i].place, r->St[i].fuelText);
    Record(line);
    return GetFileAttributesA(templatePath) != INVALID_FILE_ATTRIBUTES ? 1 : 0;
}

// Message 353: every row of the job in order, then the paths; the rows are consumed as the
// real exporter consumes them.
__declspec(dllexport) int __cdecl PluginProc(PluginMsg msg, void*)
{
    char line[1200];
    if (msg.msg != PM_EXPORTVIEW || !msg.data) {
        snprintf(line, sizeof(line), "PluginProc|%u", msg.msg);
        Record(line);
        return 0;
    }
    KMultiStruct* rows = (KMultiStruct*)msg.data;
    const char* paths = (const char*)msg.data + sizeof(KMultiStruct);
    snprintf(line, sizeof(line), "PM_EXPORTVIEW|%s|%s", paths, paths + MAX_PATH);
    Record(line);
    while (const ArrayInExcelRow* row = (const ArrayInExcelRow*)rows->GetStruct(0)) {
        snprintf(line, sizeof(line), "cell|%s|%s", row->tag, row->value);
        Record(line);
        rows->DeleteStruct((unsigned long)0);
    }
    return 0;
}

}
