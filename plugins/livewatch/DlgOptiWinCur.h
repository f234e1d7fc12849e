// The window page "Список текущих объектов" (under "Информационные окна") of the host's settings
// dialog: the module window's position and double-click action as rows of the plug-ins' option
// page.
#pragma once

#include "OptionPage.h"
#include "lwoptions.h"

class DlgOptiWinCur : public plugkit::OptionPage {
public:
    DlgOptiWinCur();

    // Fills the rows from the record (null: the page forgets its record).
    void Fill(WindowOptions* w);
    typedef void (*ApplyFn)(const WindowOptions& after);
    void SetApply(ApplyFn fn) { m_apply = fn; }
    void OnOk() override;

private:
    WindowOptions* m_window;
    ApplyFn m_apply;
};
