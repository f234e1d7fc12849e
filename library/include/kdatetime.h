// KTimeDateCtrl: a date and time picker with the custom look: a one-pixel frame that darkens
// while the mouse is over the drop button, and a drop button of its own (KTimeDateCtrlBut)
// over the picker's up-down child or over its drop arrow. The picker keeps its own text,
// editing, calendar and notifications; the wrapper sends nothing to the parent.
#pragma once

#include "kwndctrl.h"

#define KTD_HOVER 1
#define KTD_PRESSED 2

class KTimeDateCtrl;

class ZORB_API KTimeDateCtrlBut : public KWndCtrl {
public:
    KTimeDateCtrlBut();
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnLButtonDown(int keys, POINT point) override;
    void OnLButtonUp(int keys, POINT point) override;
    LRESULT OnPaint() override;

    void OnFillBkgr(HDC dc, RECT rect);
    void OnDrawSelect(HDC dc, RECT rect);
    void OnDrawChecked(HDC dc, RECT rect);
    void OnMouseMove(int keys, POINT point);
    // The button drawn for rect R into a memory bitmap compatible with dc; the caller deletes both.
    HDC DrawInMem(HDC dc, HBITMAP& bitmap, RECT R);

    int state;
    KTimeDateCtrl* m_pOwner;  // the picker wrapper this button belongs to

private:
    HWND Picker() const;
    void RedrawPicker();
    bool PickerUpDown() const;
};

class ZORB_API KTimeDateCtrl : public KWndCtrl {
public:
    KTimeDateCtrl();
    ~KTimeDateCtrl() override;
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnLButtonDown(int keys, POINT point) override;
    void OnCreate() override;
    void OnSize(int type, SIZE size) override;
    LRESULT OnPaint() override;

    virtual HDC DrawInMem(HBITMAP& bitmap);
    virtual void OnDrawSelect(HDC dc, RECT rect);
    virtual void OnDrawChecked(HDC dc, RECT rect);
    virtual void OnFillBkgr(HDC dc, RECT rect);
    virtual void OnMouseMove(int keys, POINT point);

    // Draws the frame on the window DC in the colour of the button's state.
    void DrawFrame();

    int state;
    KTimeDateCtrlBut button;
};
