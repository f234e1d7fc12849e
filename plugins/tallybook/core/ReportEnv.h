// What every part of the reports plug-in shares: its own module and folder, the main window, the
// working time zone the host gave, the report options and the texts.
#pragma once

#include <windows.h>

#include <stddef.h>

#include "ReportOptions.h"

class LoadStr;

struct ReportEnv {
    HINSTANCE self;                 // the module holding the dialogs and the texts
    char folder[MAX_PATH];          // the plug-in's folder, no trailing backslash
    char programFolder[MAX_PATH];   // the main program's folder
    HWND main;                      // the main window (from PSetHwndMain)
    TIME_ZONE_INFORMATION zone;     // the last PSetGrinwich
    bool zoneSet;
    ParamOptiReport options;        // the report options (Report.ini)
    LoadStr* strings;               // "helpstr.txt" beside the module, or null
};

ReportEnv& Env();
// Fills the module and both folders (the program's from the process's executable).
void InitEnv(HINSTANCE self);
// The common control classes of the dialogs (lists, date pickers, bars), before one is made.
void InitReportControls();

// Text id from "helpstr.txt", else the module's string table, else builtIn; into buffer.
const char* ReportStr(unsigned id, const char* builtIn, char* buffer, int size);
// "<plug-in folder>\<relative>"; false when it does not fit.
bool PluginPath(const char* relative, char* out, size_t size);
// The settings files: "tallybook.ini" (period and device), "<8000>.ini" (options) and
// "<8021>.ini" (the report window's layout), all in the plug-in's folder.
bool DialogIni(char* out, size_t size);
bool OptionsIni(char* out, size_t size);
bool LayoutIni(char* out, size_t size);
