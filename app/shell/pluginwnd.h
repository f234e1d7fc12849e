// The document window that hosts a plug-in's own window inside the main frame (kind 7), so that
// it is tabbed and docked like every other document window.
#pragma once

#include <windows.h>

#include "kwnd.h"

// Frame messages the host window takes part in.
#ifndef KWM_CHILDTEXT
#define KWM_CHILDTEXT 10034      // a caption changed, lParam = the text
#endif
#ifndef KWM_PLUGINHOSTED
#define KWM_PLUGINHOSTED 10037   // to the hosted window once the host exists, wParam = the host
#endif
#ifndef KWM_GETTABIMAGE
#define KWM_GETTABIMAGE 10041    // tab image query, answered by the hosted window
#endif

// The document window base. Until the frame's document window class exists the host is a plain
// class-library window; the operations below are those it overrides there.
typedef KWnd WCPluginBase;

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
