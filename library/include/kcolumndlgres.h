// Ids of the report lists' column dialog (template 15106), read by kcolumndlg.rc and
// kcolumndlg.cpp. Plain defines: the resource compiler reads this file too.
#pragma once

#define KLV_IDD_COLUMNS 15106  // among the list's resources, 15106 to 15114 (klistres.h)

// Controls: 1001 to 1005.
#define KCD_ADD 1001        // ">>>"
#define KCD_REMOVE 1002     // "<<<"
#define KCD_UPDOWN 1003     // moves the selected used column
#define KCD_AVAILABLE 1004  // every descriptor, sorted by text
#define KCD_USED 1005       // the shown columns, in display order
