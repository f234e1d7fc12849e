// Ids of the working time (204), fuel norm (205) and recompute date (195) dialogs, read by
// workdlgs.rc and workdlgs.cpp. Plain defines: the resource compiler reads this file too.
#pragma once

#define IDD_WORKDAYTIME 204
#define IDD_NORMOUTFUEL 205
#define IDD_MAKEALLSTAT 195

#define IDC_WORK_USE 2001     // "Использовать рабочее время"; 2002 to 2008 Monday to Sunday
#define IDC_WORK_START 1110   // "Начало"
#define IDC_WORK_END 1111     // "Конец"
#define IDC_NORM_SUMMER 1001  // 1001 to 1004: moving, load, idle, extra consumer in summer
#define IDC_NORM_WINTER 1006  // 1006 to 1009: the same in winter
#define IDC_STAT_DATE 1110    // "Дата начала пересчёта"
