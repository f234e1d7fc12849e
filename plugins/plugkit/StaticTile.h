// Title lines of grouped controls: KStaticText paints a short etched rule, its window text and a
// longer etched rule to the right edge (a rule across the whole control when it has no text);
// SplitTileWnd is a tile of a title line on top and one child window filling the rest.
#pragma once

#include <windows.h>

#include "kwndctrl.h"

class KStaticText : public KWndCtrl {
public:
    LRESULT OnPaint() override;
    // The painting itself, into any device context of the control's client size.
    void PaintTo(HDC dc, const RECT& update);
};

class SplitTileWnd : public KStaticText {
public:
    SplitTileWnd() : child(0), captionHeight(15) {}
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnSize(int type, SIZE size) override;

    HWND child;          // the window shown in the tile, or none
    int captionHeight;   // pixels kept for the title line
};
