// KButton: push buttons and check boxes with the custom look (skins, hover and press frames,
// own painting). In both looks it keeps the check state itself and answers BM_GETCHECK and
// BM_SETCHECK from it; with the custom look the control never sees the mouse, and a release
// inside the button sends the parent one WM_COMMAND BN_CLICKED.
#pragma once

#include "kwndctrl.h"

// Flags of KButton::state.
#define KBUT_HOVER 1
#define KBUT_PRESSED 2
#define KBUT_OUTSIDE 4

class ZORB_API KButton : public KWndCtrl {
public:
    KButton();
    int Attach(HWND control) override;
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnLButtonDown(int keys, POINT point) override;
    void OnLButtonUp(int keys, POINT point) override;
    void OnCreate() override;
    void OnSize(int type, SIZE size) override;
    LRESULT OnPaint() override;

    // The whole button painted into a memory bitmap; the caller deletes both.
    virtual HDC DrawInMem(HBITMAP& bitmap);
    virtual void OnMouseMove(int keys, POINT point);
    virtual void OnMouseLeave();
    virtual void ReDraw();

    int lookOn;       // 1 = custom look
    int state;        // KBUT_* flags
    int checkState;   // what BM_GETCHECK answers

    // Style classes of the low four style bits.
    static bool IsCheckStyle(LONG style) { return (style & 2) != 0; }
    static bool IsDialogBackStyle(LONG style)
    {
        return (style & 2) || (style & 4) || ((style & 9) == 9);
    }

private:
    void Paint(HDC target, const RECT& area);
    // WndProc's handlers.
    LRESULT SetCheckMessage(WPARAM wParam, LPARAM lParam);
    bool LookMouse(UINT message, WPARAM wParam, LPARAM lParam);
};
