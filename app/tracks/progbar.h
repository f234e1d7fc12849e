// ProgBar: a framed strip of equal square cells that fills from the left as the position grows,
// its first tenth solid blue and the rest a gradient from blue to red. It also takes the range
// and position messages of the standard progress bar control (WM_USER + 1, WM_USER + 2), so an
// owner may drive it either way. The bar is drawn into a memory image that is rebuilt only when
// the number of filled cells changes.
#pragma once

#include <windows.h>

#include "kwnd.h"

class ProgBar : public KWnd {
public:
    ProgBar();
    ~ProgBar() override;

    // A visible child window with that control id; 1, or 0 when the window cannot be created.
    int Create(HINSTANCE instance, HWND parent, RECT rect, int id);
    using KWnd::Create;
    // Stores the range, sets the position to 0 and clears the image to the empty frame.
    void SetRange(int minimum, int maximum);
    // Stores the position and draws the cells.
    void SetPos(int position);
    // Redraws the cells for the position; copies the image to the window only when the number
    // of filled cells changed.
    void Draw();
    // The empty frame into the image (no cells filled).
    void DrawRamka();

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnPaint() override;
    void OnSize(int type, SIZE size) override;

    HDC m_hdcMem;          // the bar is drawn only here; null until the first size message
    HBITMAP m_hbmMem;      // client-sized, selected into m_hdcMem
    int m_nMin, m_nMax;
    int m_nPos;
    int m_nGap;            // pixels between two cells
    float m_fCells;        // cells that fit across the client area, fractional
    int m_nCell;           // cell width: client height - 4
    int m_nFilled;         // filled cells the image holds
    int m_nHead;           // the first (cells / m_nHead) cells are solid
    COLORREF m_crFrame;    // set by the owner before creation or at any time after
    COLORREF m_crBack;

private:
    ProgBar(const ProgBar&);
    ProgBar& operator=(const ProgBar&);

    void FreeImage();
    HBITMAP m_hbmOld;
};
