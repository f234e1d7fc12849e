// The alarm window's panes: the splitters that divide it and the tiles that title its lists.
// The lists, the button "Выполнить" and the card sit inside them, so what those controls tell
// their parent (drawing, notifications, commands) is passed on to the alarm window.
#pragma once

#include <windows.h>

#include "StaticTile.h"
#include "ksplitter.h"

// A splitter of the alarm window: a command, notice or drawing request from one of its panels
// goes to `dialog`; its own menu commands, tab and tips stay its own.
class SplDlgMsg : public KSplitter {
public:
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    HWND dialog = 0;
};

// A tile whose child's messages go to `dialog`.
class AlarmTile : public SplitTileWnd {
public:
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Makes the tile as a child of `parent` with `title` and the dialog's font, and moves `content`
    // (may be none) into it; false when the system refuses.
    bool Make(HWND owner, HWND parent, const char* title, HWND content);

    HWND dialog = 0;
};

// The splitter's shares under "coun<n>"/"proc<n>" of section "DlgAlarm": a 32-bit panel count,
// then that many floats. Saved only when the splitter holds panels; at most 20 are taken back.
void SaveShares(KSplitter& splitter, int n, const char* ini);
void LoadShares(KSplitter& splitter, int n, const char* ini);
