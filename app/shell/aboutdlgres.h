// Ids of the About box (template 100), read by aboutdlg.rc, mainfram.cpp (DlgAbout) and
// hostmsg.cpp, which makes the server message window from the same template. Plain defines: the
// resource compiler reads this file too.
#pragma once

#define IDD_ABOUT 100

// Controls: 1092.
#define IDC_ABOUT_TEXT 1092  // the program's name and build; a server message's text
