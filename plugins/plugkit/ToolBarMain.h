// The tool bar at the top of the plug-in windows (base points, routes, tasks, fleet statistics):
// the library's tool bar, always painted by itself, with two helpers for check buttons, which
// the windows use as mode switches: the pressed state of a button is the visible state of its
// mode.
//
// A mode button's command handler asks IsChecked for its own id: the bar has already toggled
// the button, so checked means just pressed (confirm with SetCheck(id, 1) and enter the mode),
// unchecked means released (SetCheck(id, 0), leave it). A handler that refuses the mode
// releases the button with SetCheck(id, 0).
#pragma once

#include <windows.h>

#include "ktoolbar.h"

namespace plugkit {

class ToolBarMain : public KToolBar {
public:
    // Switches the bar's own painting on as the window is made.
    void OnCreate() override;
    // Checks (state != 0) or releases the button and redraws the bar at once. Without a bar
    // window nothing is drawn and the answer is the check request's (0).
    LRESULT SetCheck(unsigned id, int state);
    // 1 when the button is checked; 0 otherwise, also for an id not on the bar.
    int IsChecked(unsigned id);
};

}  // namespace plugkit
