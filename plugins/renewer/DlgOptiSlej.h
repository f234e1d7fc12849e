// The update plug-in's settings page "Обновление": one row, the update mode, offered as "При
// запуске программы" (0) or "Выкл." (2). OK stores the mode, writes it to the settings file
// (changed or not) and restarts the data road when it changed.
#pragma once

#include "OptionPage.h"

class DlgOptiSlej : public plugkit::OptionPage {
public:
    // What OK does with a mode that differs from the one before.
    typedef void (*ChangedFn)(int mode);
    // The page's texts, as the string loader gives them (each stays the caller's while the page
    // lives); a null one keeps the built-in text.
    struct Texts {
        const char* caption;   // "Обновление"
        const char* pageHelp;  // "Автоматическое обновление программного обеспечения Tolvaran."
        const char* modeName;  // "Режим "
        const char* modeHelp;  // "Выбор режима проверки обновления."
        const char* atStart;   // "При запуске программы"
        const char* off;       // "Выкл."
    };
    DlgOptiSlej(const Texts& texts, volatile int* mode, const char* ini, ChangedFn changed);
    // Shows the current mode.
    void Fill();
    void OnOk() override;

private:
    plugkit::OptionPage::Choice m_choices[2];
    plugkit::OptionPage::Row m_row;
    volatile int* m_mode;
    const char* m_ini;
    ChangedFn m_changed;
};

// The mode's text on the page: 0 and 1 "При запуске программы", 2 "Выкл.", else empty.
const char* UpdateModeText(int mode);
