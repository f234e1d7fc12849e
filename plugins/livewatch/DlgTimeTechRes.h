// Ids of the service duration dialog (template 115), read by DlgTimeTech.rc and DlgTimeTech.cpp.
// Plain defines: the resource compiler reads this file too.
#pragma once

#define IDD_TIMETECH 115

#define IDC_TIMETECH_TIME 1003   // the duration in seconds, with the history of the last ones
