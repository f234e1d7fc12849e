// Ids of the sensor event editor (template 180) and of its value dialogs (templates 102 and 268),
// read by eventdlg.rc and eventdlg.cpp. Plain defines: the resource compiler reads this file too.
// Control ids are local to their dialog, so these take the numbers the editor has always had.
#pragma once

// Templates.
#define IDD_EVENTSENSOR 180
#define IDD_VALUEONE 102
#define IDD_VALUETWO 268

// Controls of template 180: 3 and 1000 to 2003.
#define IDC_EV_COLOR 3          // owner-drawn: the event's colour
#define IDC_EV_STORE 1000       // "<<<": store the edited event
#define IDC_EV_SOUNDNAME 1001   // the sound file's name
#define IDC_EV_VALUE1 1002
#define IDC_EV_DELETE 1003      // "удалить"
#define IDC_EV_VALUE2 1004
#define IDC_EV_NAME 1018        // name of the edited event
#define IDC_EV_LIST 1019        // names of the sensor's events
#define IDC_EV_ACTIONS 1020     // list view of the actions, one check box per row
#define IDC_EV_SENSORNAME 1021
#define IDC_EV_EDIT 1022        // ">>>": edit the selected event
#define IDC_EV_FONTCOLOR 1028   // owner-drawn
#define IDC_EV_BACKCOLOR 1029   // owner-drawn
#define IDC_EV_KIND 1030        // drop-down list of the sensor kinds
#define IDC_EV_SOUNDPICK 1031   // "..."
#define IDC_EV_SOUNDGROUP 1032
#define IDC_EV_STANDARD 1039    // radio: standard size
#define IDC_EV_LARGE 1040       // radio: large size
#define IDC_EV_BOLD 2001
#define IDC_EV_ITALIC 2002
#define IDC_EV_UNDERLINE 2003

// Controls of templates 102 and 268: 1001 and 1002.
#define IDC_VP_VALUE1 1001
#define IDC_VP_VALUE2 1002
