// Ids of the start-up password dialog (template 183), read by passworddlg.rc and startup.cpp.
// Plain defines: the resource compiler reads this file too.
#pragma once

#define IDD_PASSWORD 183

// Controls: 1000 and 1001.
#define IDC_PASSWORD_LABEL 1000  // "Введите пароль", replaced with the caption when one is given
#define IDC_PASSWORD_TEXT 1001   // the hidden entry, at most 255 characters
