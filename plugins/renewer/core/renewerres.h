// Resource ids of the update plug-in: its string table, the options page and the two dialogs
// of the HTTP road.
#pragma once

#define IDS_RENEWER_NAME 101
#define IDS_RENEWER_PAGE 103
#define IDS_RENEWER_ATSTART 104
#define IDS_RENEWER_HOURLY 105
#define IDS_RENEWER_SECTION 106
#define IDS_RENEWER_KEY 107
#define IDS_RENEWER_OFF 108
#define IDS_RENEWER_MODE 109
#define IDS_RENEWER_PAGEHELP 350
#define IDS_RENEWER_MODEHELP 351

#define IDD_RENEWER_OPTIONS 103
#define IDD_NEWVERSION 104
#define IDD_DOWNLOAD 105

#define IDC_NV_VERSION 1001
#define IDC_NV_FILE 1002
#define IDC_NV_NEVER 1003
#define IDC_NV_PERCENT 1004
#define IDC_NV_START 1006
#define IDC_NV_LOADED 1007

// Private message of the download dialog: wParam's low byte the percent received.
#define WM_NV_PROGRESS 5024
// Sent to the main window once the installer was started: it closes without asking.
#define XM_UPDATEQUIT 0x2409
