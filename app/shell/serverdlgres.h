// Ids of the server connection dialog (template 267), read by serverdlg.rc and serverdlg.cpp.
// Plain defines: the resource compiler reads this file too.
#pragma once

#define IDD_SERVERNET 267

// Controls: 1001 to 1105.
#define IDC_SRV_PORT 1001     // "Порт ": digits only, at most 5
#define IDC_SRV_PASS 1003     // "Пароль": hidden, at most 19
#define IDC_SRV_ADR 1009      // "Адрес сервера": the address with the history in its list
#define IDC_SRV_ADRCOPY 1101  // hidden copy of the current address
#define IDC_SRV_STATE 1102    // what the login test is doing or how it ended
#define IDC_SRV_USER 1105     // "Имя пользователя": at most 19
