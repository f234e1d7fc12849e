// Ids of the no-connection window (template 200), read by noconnectdlg.rc and mainfram.cpp
// (DlgMsgNoConnect). Plain defines: the resource compiler reads this file too.
#pragma once

#define IDD_NOCONNECT 200

// Controls: 2, 1027 and 2000.
#define IDC_NOCONNECT_ICON 2        // the lost-connection sign, set in code
#define IDC_NOCONNECT_DONTSHOW 1027 // checked at OK: the window is not shown again
#define IDC_NOCONNECT_TEXT 2000     // "Потеря связи с сервером!", set in code
