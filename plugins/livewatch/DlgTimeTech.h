// The service duration dialog of the online list ("Длительность технического обслуживания",
// template 115): the duration in seconds, typed or taken from the history of the last twenty,
// which lives in "timetech.cmb" beside the plug-in's settings.
#pragma once

#include <windows.h>

#include "DlgTimeTechRes.h"
#include "kdialog.h"

class DlgTimeTech : public KDialog {
public:
    DlgTimeTech();

    // The history file; without one the dialog keeps no history.
    void SetHistoryFile(const char* path);
    // The duration OK read (14400 until then).
    unsigned long Seconds() const { return m_seconds; }
    using KDialog::DoModal;

protected:
    void OnInit() override;
    void OnOk() override;

private:
    void SaveHistory(HWND box);

    unsigned long m_seconds;
    char m_file[MAX_PATH];
};
