// The small windows of the custom look: a skin panel, drop shadows and the scroll arrow pair of
// a tab strip. Skin bitmaps come from sys\imgs under the program folder, read on every use.
#pragma once

#include "kwnd.h"
#include "kwndctrl.h"

// A plain window showing the skin bitmap "tlbarbk.bmp" down its left edge.
class ZORB_API KScroll : public KWnd {
public:
    void OnPaint() override;
    // A memory DC holding the painted client area, and the bitmap selected into it; the caller
    // releases both.
    HDC DrawInMem(HBITMAP& bitmap);
};

// Shadows are this many pixels thick.
#define KSHADE_SIZE 4

// One drop-shadow strip: a layered window whose pixels carry their own alpha.
class ZORB_API KShade : public KWnd {
public:
    KShade();
    using KWnd::Create;
    // Creates the strip for a window whose screen rectangle is owner: side 1 along its bottom
    // edge, any other side along its right edge. 1 on success.
    int Create(HINSTANCE instance, HWND parent, RECT owner, int side, long style);
    int OnCreate(CREATESTRUCTA* cs) override;
    void OnSize(int type, SIZE size) override;

    // The strip's image for a window of cx by cy pixels: a top-down 32-bit bitmap of
    // (cx + 2) by (cy + 2) pixels with premultiplied alpha; bits receives its pixels.
    // The caller releases it; null when it cannot be made.
    static HBITMAP MakeImage(int side, int cx, int cy, void** bits);

    int m_nSide;  // 1 bottom strip, other values the right strip
};

// A window with a shadow along its right and bottom edges that follows it.
class ZORB_API KWndShad : public KWnd {
public:
    KWndShad();
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    int OnCreate(CREATESTRUCTA* cs) override;
    void OnDestroy() override;
    void OnMove(POINT position) override;
    void OnSize(int type, SIZE size) override;

    int m_nRightOffset;   // extra distance of the right shadow's top below the window's top
    int m_nBottomOffset;  // extra distance of the bottom shadow's left from the window's left
    KShade m_Right;       // side 0
    KShade m_Bottom;      // side 1

private:
    void PlaceShadows();
};

// The owner-drawn pair of scroll arrows a tab strip shows when its tabs do not fit.
class ZORB_API KButScrol : public KWndCtrl {
public:
    KButScrol();
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnLButtonDown(int keys, POINT point) override;
    LRESULT OnPaint() override;
    // Draws the pair into dc over the client rectangle rc.
    void DrawArrows(HDC dc, const RECT& rc);

    int m_nFlags;    // bit 0: the left arrow is active, bit 1: the right arrow
    int m_nPressed;  // -1 nothing pressed, 0 the left arrow, 1 the right arrow

private:
    void KeepTabHeight(int height);
};
