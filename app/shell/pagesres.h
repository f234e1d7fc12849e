// Ids of the host's own settings pages "Система" (template 159) and "Свойства карт" (157), read
// by pages.rc and pages.cpp. Plain defines: the resource compiler reads this file too.
#pragma once

#define IDD_ALLPROP 159
#define IDD_MAPSPROP 157

#define IDC_ALL_ZONE 1009       // the time zone list, group "Часовой пояс"
#define IDC_ALL_DEFAULT 2001    // "по умолчанию"
#define IDC_ALL_PASSWORD 2002   // "Вход в Tolvaran по паролю"
#define IDC_ALL_NOCONNECT 1026  // "Сообщение о потере связи с сервером"
#define IDC_ALL_STYLE 1010      // "Стиль элементов окон"
#define IDC_MAPS_DETAIL 1020    // trackbar -10 to 60 in "Детализация "
