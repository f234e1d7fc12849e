// The document window that hosts a plug-in's own window inside the main frame (kind 7), so that
// it is tabbed and docked like every other document window.
#pragma once

#include <windows.h>

#include "wndchild.h"

typedef WndChild WCPluginBase;

class WCPlugin : public WCPluginBase {
public:
    WCPlugin();

    // Takes a plug-in's top-level window: it becomes this window's only child, its caption
    // becomes this window's caption, and this window's client area takes its outer size.
    void Attach(HWND hosted);
    HWND GetHosted() const { return m_hPlugin; }

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    int OnCreate(CREATESTRUCTA* cs) override;
    void OnSize(int type, SIZE size) override;

private:
    HWND m_hPlugin;  // the hosted window; null until attached
};
