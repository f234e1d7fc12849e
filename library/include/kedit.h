// KEditText: an edit control that draws a flat frame of its own with the custom look.
// KListBox: a plain list box wrapper, the base of the combo box's drop list.
#pragma once

#include "kwndctrl.h"

class ZORB_API KEditText : public KWndCtrl {
public:
    KEditText();
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnCreate() override;

    int lookOn;  // 1: the frame is the wrapper's (set from the style, or by the dialog)

private:
    void PaintFrame();
};

class ZORB_API KListBox : public KWndCtrl {
public:
    KListBox();
    ~KListBox() override;
};
