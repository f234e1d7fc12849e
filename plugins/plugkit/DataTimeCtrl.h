// The date picker of the plug-ins' windows and dialogs (the task dialogs, the fleet statistics'
// period): the window library's picker with an enabled flag (1 at first) that a command
// notification of code 1 flips, and without a menu on the right button.
#pragma once

#include <windows.h>

#include "kdatetime.h"

class DataTimeCtrl : public KTimeDateCtrl {
public:
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnRButtonDown(int keys, POINT point) override;
    // Code 1 turns the flag from 0 to 1 and from 1 to 0; other codes leave it.
    void OnCheck(int code);
    int enabled = 1;
};
