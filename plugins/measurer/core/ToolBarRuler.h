// The ruler band "Линейка" in the main window's band container: one check button. While it is
// pressed the ruler is on: the map windows show the ruler cursor and every left click on a map
// adds a point to the measured line. Releasing it switches the ruler off; the maps get their own
// cursors back and are redrawn, which removes the line.
#pragma once

#include <windows.h>

#include <string>

#include "ktoolbar.h"

#define RULER_BUTTON 1

class ToolBarRuler : public KToolBar {
public:
    ToolBarRuler();
    ~ToolBarRuler() override;

    // Builds the band in the container of the main window (its child 3004) with the button's
    // image "imgs\rule.bmp" of the plug-in's folder and the tooltip, inserts it at the end and
    // moves it to place 1. Answers the result of the move; 0 when the band or its button could
    // not be made.
    int Build(HINSTANCE instance, HWND main, const std::string& pluginFolder, const char* tooltip);
    void Destroy();

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    int active;       // 0 off
    HCURSOR cursor;   // the ruler cursor while on

private:
    void SwitchOn();
    void SwitchOff();
    void KeepCursor(HCURSOR next);

    std::string m_folder;
};
