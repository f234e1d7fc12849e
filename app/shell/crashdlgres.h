// Ids of the crash dialog (template 201), read by crashdlg.rc and crash.cpp. Plain defines: the
// resource compiler reads this file too.
#pragma once

#define IDD_CRASH 201

// Controls: 1001 to 1040.
#define IDC_CRASH_PROBLEM 1001  // what happened
#define IDC_CRASH_REQUEST 1002  // the request to send the report, with the support server's name
#define IDC_CRASH_AFTER 1004    // "После закрытия этого окна:"
#define IDC_CRASH_RESTART 1039  // radio: restart the program; also the choice kept in g_CrashChoice
#define IDC_CRASH_CLOSE 1040    // radio: close it
