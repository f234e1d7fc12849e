// The main window of a plug-in that the host docks (base points, routes, tasks): a popup window
// made once with its number and caption, the tool bar at its top, the plug-in's folder for the
// images, and the two questions the host asks every docked window: 10036, the dock place (1),
// and 10041, the path of the image beside its tab ("<folder>\imgs\<tab image>").
#pragma once

#include <windows.h>

#include <string>

#include "PlugTable.h"
#include "ToolBarMain.h"
#include "kwnd.h"

namespace plugkit {

#define PLUGWND_DOCKPLACE 10036   // answer: the dock place, 1
#define PLUGWND_TABIMAGE 10041    // wParam: 260-character buffer for the tab image's path

class PlugMainWnd : public KWnd {
public:
    // number: the window's number given to Create; title: its caption; tabImage: the file in the
    // plug-in's "imgs" folder shown beside its tab.
    PlugMainWnd(unsigned number, const char* title, const char* tabImage)
        : m_number(number), m_title(title), m_tabImage(tabImage)
    {
    }

    // The window, made at the first call (a 200 x 200 popup that clips its children); the same
    // window after that; 0 when it could not be made.
    HWND CreateWin(HINSTANCE instance, HWND parent);
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    ToolBarMain bar;

protected:
    // The bar over the top of a client area of this size and content over the rest.
    void PlaceUnderBar(HWND content, SIZE size);

    std::string m_folder;   // the plug-in library's folder

private:
    unsigned m_number;
    const char* m_title;
    const char* m_tabImage;
};

// PGetWin of a plug-in whose window is a PlugMainWnd: the module's start, then inside the fence
// the window made (once) over the host's main window; 0 without the window object.
HWND GetWin(Module& module, const char* plugin, PlugMainWnd* wnd, HWND main) noexcept;

}  // namespace plugkit
