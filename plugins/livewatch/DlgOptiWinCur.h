// The window page "Список текущих объектов" (under "Информационные окна") of the host's settings
// dialog: the module window's position and double-click action.
#pragma once

#include "DlgOptiPage.h"

class DlgOptiWinCur : public DlgOptiPage {
public:
    DlgOptiWinCur();

    // Fills the rows from the record (null: the page forgets its record).
    void Fill(WindowOptions* w);
    typedef void (*ApplyFn)(const WindowOptions& after);
    void SetApply(ApplyFn fn) { m_apply = fn; }
    void OnOk() override;

protected:
    int ChoicesOf(int row, const Choice** list) const override;
    const char* HelpOf(int row) const override;

private:
    WindowOptions* m_window;
    ApplyFn m_apply;
};
