// Ids of the route search bar (template 161), read by searchbar.rc and searchbar.cpp. Plain
// defines: the resource compiler reads this file too.
#pragma once

#define IDD_SEARCHMAR 161

// Controls: 1003 to 1111.
#define IDC_SEARCHMAR_PROGRESS 1003  // the progress bar made at start-up
#define IDC_SEARCHMAR_DEVICES 1009   // the object list
#define IDC_SEARCHMAR_START 1110     // start picker
#define IDC_SEARCHMAR_END 1111       // end picker
