// Ids of the sensors dialog (171) and the service messages dialog (186), read by sensordlgs.rc
// and sensordlgs.cpp. Plain defines: the resource compiler reads this file too.
#pragma once

#define IDD_PARAMDATCH 171
#define IDD_WORKMSG 186

#define IDC_PD_SAVE 1003        // "Сохранить"
#define IDC_PD_LOAD 1004        // "Загрузить"
#define IDC_PD_NAMESGROUP 1077  // "Названия  " (the sensor list lies over it); "Сообщения" in 186
#define IDC_PD_COEFGROUP 1500   // "Коэффициенты"
#define IDC_PD_APPROXGROUP 1025 // "Аппроксимация "
#define IDC_PD_LITRE 1029       // "1 литр"
#define IDC_PD_DECILITRE 1030   // "0,1 литра"
#define IDC_PD_COMBINE 2001     // 2001 to 2004 first row, 2005 to 2008 "Объединение 1", 2009 to 2012 "Объединение 2"
#define IDC_PD_NAMES 1008       // the hidden list of sensor names
#define IDC_PD_COEFS 1063       // the coefficients of the analog sensors
#define IDC_PD_APPROX 1064      // the fuel approximation parameters
#define IDC_PD_LIST 1064        // the sensor list (a child of the dialog, the lists above of the group boxes)
#define IDC_LIST_EDIT 1001      // the in-place edit of the sensor lists
#define IDM_PD_EVENTS 338       // popup: "Название,свойства"
#define IDM_PD_EXCLUDE 339      // popup: "Исключить"
