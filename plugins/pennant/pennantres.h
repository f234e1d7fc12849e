// Resource ids of the flag library.
#pragma once

#define IDS_PENNANT_KEY 101       // "optmar"
#define IDS_PENNANT_SECTION 102   // "option"
#define IDS_PENNANT_FILE 103      // "Tolvaran": the settings file's name without ".ini"
#define IDS_PENNANT_LINE0 104     // the seven lines of the "Формат" list, 104 to 110

#define IDD_PENNANT_OPTIONS 900
#define IDC_PN_START 1000
#define IDC_PN_END 1001
#define IDC_PN_ICON 1002
#define IDC_PN_NAMEONLY 1003
#define IDC_PN_MOVING 1005
#define IDC_PN_STOP 1006
#define IDC_PN_STOPOFF 1007
#define IDC_PN_FORMAT 1008
#define IDC_PN_GUARDON 1009
#define IDC_PN_APPLY 1010
#define IDC_PN_GUARDOFF 1011
#define IDC_PN_ALARM 1012
#define IDC_PN_CURRENT 1014
