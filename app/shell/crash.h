// The crash handler: a minidump next to the program file, the dialog that offers to send it to
// the support server and to restart the program, and the client side of the report exchange.
#pragma once

#include <windows.h>

#include "crashdlgres.h"

#define SUPPORT_PORT 17243
// The support server the program is built with; the settings file may name another
// (section "Support", keys "host" and "port").
#ifndef TOLVA_SUPPORT_HOST
#define TOLVA_SUPPORT_HOST "127.0.0.1"
#endif

// The crash dialog's choice: the id of its checked radio button (IDC_CRASH_RESTART by default).
extern volatile LONG g_CrashChoice;

// Reads the support server from <folder><string 103>.ini and the program's build number, so
// that the handler has everything at hand when it runs.
void CrashLoadSettings(const char* programDir);
void CrashSetSupportServer(const char* host, int port);
const char* CrashSupportHost();
int CrashSupportPort();

// The fourth part of the file version of a module file (0 without version information). The
// version block is read into a buffer of the size the system reports for it.
int ReadBuildNumber(const char* file);
int CrashBuildNumber();

LONG WINAPI CrashFilter(EXCEPTION_POINTERS* ep);
INT_PTR CALLBACK CrashReportDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);

// A connected TCP socket (IPv4) or -1.
INT_PTR ConnectTcp(const char* host, int port);
int FormatText40(char* buffer, int count, const char* format, ...);

// Sends the report of the dump file: 1 when the exchange ran, 0 when the server could not be
// reached (the no-connection message is shown with `owner`, unless owner is INVALID_HANDLE_VALUE).
int SendCrashReport(HWND owner, const char* dumpPath);
// <folder of the program file>\tolvaran.dmp
void CrashDumpPath(char* out);
