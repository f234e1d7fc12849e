// The window page "Список текущих объектов" (under "Информационные окна") of the host's settings
// dialog: the module window's position and double-click action as rows of the plug-ins' option
// page.
#pragma once

#include "OptionPage.h"
#include "lwoptions.h"

class DlgOptiWinCur : public plugkit::RecordPage<WindowOptions> {
public:
    DlgOptiWinCur();

protected:
    void Values(const WindowOptions& w, int* values) const override;
    void Take(const int* values, WindowOptions& w) const override;
};
