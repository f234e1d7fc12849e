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

#include <stddef.h>

#include <string>

#include "ktoolbar.h"

namespace plugkit {

// One button of a plug-in's bar: its image file in the plug-in's "imgs" folder (null: no image),
// label, command id and tooltip; check: a mode switch (a check button).
struct ToolButton {
    unsigned id;
    const char* image;
    const char* label;
    const char* tooltip;
    bool check;
};

class ToolBarMain : public KToolBar {
public:
    // The bar's height at the top of a plug-in's window.
    static constexpr int kHeight = 24;

    // The bar of a plug-in's window: flat, labels beside the images, tooltips, no divider, laid
    // out by its window (Place). 1 when made.
    int Make(HINSTANCE instance, HWND parent);
    // Appends the buttons of the table, images read from "<folder>\imgs\<image>".
    void AddButtons(const std::string& folder, const ToolButton* rows, size_t n);
    template <size_t N>
    void AddButtons(const std::string& folder, const ToolButton (&rows)[N])
    {
        AddButtons(folder, rows, N);
    }
    // Takes every button off the bar.
    void RemoveButtons();
    // Moves the bar over the top kHeight pixels of a client area width wide; answers where the
    // rest of the window starts (0 without a bar).
    int Place(int width);

    // Switches the bar's own painting on as the window is made.
    void OnCreate() override;
    // Checks (state != 0) or releases the button and redraws the bar at once. Without a bar
    // window nothing is drawn and the answer is the check request's (0).
    LRESULT SetCheck(unsigned id, int state);
    // 1 when the button is checked; 0 otherwise, also for an id not on the bar.
    int IsChecked(unsigned id);
};

}  // namespace plugkit
