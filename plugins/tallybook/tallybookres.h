// Resource ids of the reports plug-in: its dialogs, their controls and its texts.
#pragma once

// The parameters dialog "Формирование отчёта".
#define IDD_REPORT_PARAMS 2001
// The report window "Отчёт".
#define IDD_REPORT 2002

#define IDC_DEVICE 1000
#define IDC_START 1001
#define IDC_END 1002
#define IDC_EVENTS 8004
#define IDC_BASEPOINTS 8007

#define IDC_GENERAL 2003
#define IDC_STOPS 2004
#define IDC_SENSORS 2005
#define IDC_EXCEL 1
#define IDC_TEMPLATE 3

// Menu commands.
#define CMD_ONEDEVICE 10010
#define CMD_STOPS 10011
#define MENU_REPORT 8004

// Texts (the string table, "helpstr.txt" beside the library first).
#define IDS_PLUGIN 8000
#define IDS_REPORT 8004
#define IDS_FUELEND 8008
#define IDS_LITRES 8009
#define IDS_NAME 8010
#define IDS_FUELUSED 8013
#define IDS_FUELSTART 8014
#define IDS_VALUE 8020
#define IDS_LAYOUT 8021
#define IDS_SECTION 8022
#define IDS_STOPSTART 8023
#define IDS_STOPEND 8024
#define IDS_STOPTOTAL 8025
#define IDS_STOPPLACE 8026
#define IDS_STOPKM 8027
#define IDS_STOPFUEL 8028
#define IDS_DIRSAVE 8031
#define IDS_SENSORCOUNT 8051
#define IDS_SENSOR 8052
#define IDS_SENSORCOL1 8053
#define IDS_SENSORCOL6 8058
#define IDS_TEMPLATEROW 8059
#define IDS_ADDTEMPLATE 8060
#define IDS_MODELS 8062
#define IDS_OPENEXCEL 8063
#define IDS_ON 8064
#define IDS_OFF 8065
#define IDS_BASEPOINT 8066
#define IDS_HELP_PAGE 500
#define IDS_HELP_FOLDER 501
#define IDS_FOLDERROW 8019
