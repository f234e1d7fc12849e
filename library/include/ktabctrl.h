// TabCtrl: the library's tab strip over the system tab control, painted entirely here (flat
// tabs, a 20 x 20 image before the text, own scroll arrows). Every tab carries a parameter, the
// window it stands for; owners find, select, retitle and delete tabs by that parameter, and each
// of those acts on the first tab that carries it. The control's notices (TCN_SELCHANGE,
// NM_RCLICK, TTN_NEEDTEXT) reach the owner as WM_NOTIFY from the system.
#pragma once

#include "klook.h"

#ifndef KWM_GETSHORTTEXT
#define KWM_GETSHORTTEXT 10035  // wParam = char* buffer, lParam = its size (256): short title
#endif
#ifndef KWM_GETTABIMAGE
#define KWM_GETTABIMAGE 10041   // wParam = char* buffer (first character 0), lParam = 260
#endif

// Side of a tab image.
#define KTAB_IMAGE 20

class ZORB_API TabCtrl : public KWndCtrl {
public:
    TabCtrl();
    ~TabCtrl() override;

    int Attach(HWND control) override;
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnRButtonDown(int keys, POINT point) override;
    void OnRButtonUp(int keys, POINT point) override;
    void OnSize(int type, SIZE size) override;
    LRESULT OnPaint() override;

    using KWndCtrl::Create;
    int Create(HINSTANCE instance, HWND parent, RECT rect, unsigned long style);
    // The new tab's index, or -1.
    int AddItem(char* text, HWND parameter, char* imagePath);
    void SetItemText(LONG_PTR parameter, char* text);
    int FindItemParam(LONG_PTR parameter);
    void SelectItemParam(LONG_PTR parameter);
    void DeleteItemParam(LONG_PTR parameter);
    LONG_PTR GetParamItem(int index);

    // Paints the whole strip into a new memory DC and bitmap; the caller deletes both.
    HDC DrawInMem(HBITMAP& bitmap);
    // The image index for a bitmap file made 20 x 20 on the mask colour; replaces the image at
    // replace when that is 0 or more, else adds one. -1 when the file does not load.
    int LoadTabImage(const char* path, int replace);

    HFONT m_hFont;
    KButScrol m_Scroll;
    HIMAGELIST m_hImages;

private:
    void MakeToolTip();
    HWND m_hTip;
};
