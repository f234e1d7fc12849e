// Ids of the settings dialog "Параметры" (template 167), read by propdlg.rc and propdlg.cpp.
// Plain defines: the resource compiler reads this file too.
#pragma once

#define IDD_PROPERTIES 167  // OK (IDOK) and "Отмена" (IDCANCEL) at the bottom right

// Windows made in code inside the tree splitter: 10 and 11.
#define IDC_PROP_TREEPANEL 10  // the panel holding the tree; also the tree's own id
#define IDC_PROP_TREE 10
#define IDC_PROP_PAGEPANEL 11  // the panel holding the shown page
