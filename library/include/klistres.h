// Resource ids of the report lists and their column dialog (library resources and the
// dialog's controls); plain defines, read by the resource compiler too.
#pragma once

// Resources of the list in the library (zorb_list.rc).
#define KLV_IDD_COLUMNS 15106    // the column properties dialog
#define KLV_IDB_SORTUP 15107     // upward triangle and its mask
#define KLV_IDB_SORTUPM 15108
#define KLV_IDB_SORTDOWN 15109   // downward triangle and its mask
#define KLV_IDB_SORTDOWNM 15110
#define KLV_IDS_COLUMNS 15111    // "Колонки"
#define KLV_IDS_FONT 15112       // "Шрифт"
#define KLV_IDS_COPY 15113       // "Копировать"
#define KLV_IDS_ALL 15114        // "Всё"

// Controls of the dialog.
#define KCD_ADD 1001        // ">>>"
#define KCD_REMOVE 1002     // "<<<"
#define KCD_UPDOWN 1003     // moves the selected used column
#define KCD_AVAILABLE 1004  // every descriptor, sorted by text
#define KCD_USED 1005       // the shown columns, in display order

