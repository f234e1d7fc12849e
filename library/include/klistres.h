// Resource ids of the report lists (library resources); plain defines, read by the resource
// compiler too. The column dialog's own ids are in kcolumndlgres.h.
#pragma once

#include "kcolumndlgres.h"

// Resources of the list in the library (zorb_list.rc): 15107 to 15114, after the column dialog.
#define KLV_IDB_SORTUP 15107     // upward triangle and its mask
#define KLV_IDB_SORTUPM 15108
#define KLV_IDB_SORTDOWN 15109   // downward triangle and its mask
#define KLV_IDB_SORTDOWNM 15110
#define KLV_IDS_COLUMNS 15111    // "Колонки"
#define KLV_IDS_FONT 15112       // "Шрифт"
#define KLV_IDS_COPY 15113       // "Копировать"
#define KLV_IDS_ALL 15114        // "Всё"
