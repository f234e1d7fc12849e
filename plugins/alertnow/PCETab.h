// The alarm window's tab strip (control 1020) over the system tab control, painted here: the
// face a little lighter than the style's, each tab framed (the selected one raised, the others
// flat), its text centred on one line and its image, when it has one, before the text. The
// strip's scroll arrows (the control's child 1) sit at its top right.
#pragma once

#include <windows.h>

#include "klook.h"
#include "kwndctrl.h"

class PCETab : public KWndCtrl {
public:
    LRESULT OnPaint() override;
    // The whole strip as it is painted, into dc (of the control's client size).
    void PaintTo(HDC dc);

private:
    void PlaceArrows();
    KButScrol m_spin;
};
