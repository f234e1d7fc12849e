// The update plug-in's settings page "Обновление": one row, the update mode, offered as "При
// запуске программы" (0) or "Выкл." (2). OK stores the mode, writes it to the settings file
// (changed or not) and restarts the data road when it changed.
#pragma once

#include "OptionPage.h"

class DlgOptiSlej : public plugkit::OptionPage {
public:
    // What OK does with a mode that differs from the one before.
    typedef void (*ChangedFn)(int mode);
    DlgOptiSlej(const char* caption, const char* pageHelp, volatile int* mode, const char* ini, ChangedFn changed);
    // Shows the current mode.
    void Fill();
    void OnOk() override;

private:
    volatile int* m_mode;
    const char* m_ini;
    ChangedFn m_changed;
};

// The mode's text on the page: 0 and 1 "При запуске программы", 2 "Выкл.", else empty.
const char* UpdateModeText(int mode);
