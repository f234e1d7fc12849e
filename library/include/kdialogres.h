// Ids of the dialog base, read by kdialog.rc and kdialog.h. Plain defines: the resource compiler
// reads this file too.
#pragma once

#define KDLG_FONTMENU 109  // the font item of the popup menu and the library string of its text
