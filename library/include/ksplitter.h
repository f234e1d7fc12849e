// KSplitter: a container of up to 19 panel windows shown side by side, in rows, or as tabs.
// The user drags the bars, swaps two neighbours with a short right click on the bar between
// them, and picks the view from a menu opened by holding the right button for a second. The
// layout (view, bar positions, panel order, selected tab) is kept in an ini section. Panels stay
// owned by their creators; the splitter only places them.
#pragma once

#include "kwnd.h"
#include "ktabctrl.h"

class KMenu;

#ifndef KWM_CHILDACTIVATE
#define KWM_CHILDACTIVATE 10026  // wParam = window to make the active one
#endif
#ifndef KWM_GETPANELINDEX
#define KWM_GETPANELINDEX 10031  // wParam = panel window, lParam = int* receiving its index
#endif
#ifndef KWM_SETPANELINDEX
#define KWM_SETPANELINDEX 10032  // wParam = panel window, lParam = the index it moves to
#endif

// Splitter styles.
#define KS_ROWS 1  // panels stacked top to bottom; clear: side by side
#define KS_TABS 2  // one panel at a time with a tab strip at the bottom

#define KSPLIT_MAXPANELS 19
#define KSPLIT_PROCENT 20
#define KSPLIT_TABID 100

// One panel: its window and its id (low byte: the panel count when it was added).
struct SplWnd {
    HWND hWnd;
    unsigned long id;
};

class ZORB_API KSplitter : public KWnd {
public:
    KSplitter();
    ~KSplitter() override;

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnCommand(unsigned short notifyCode, unsigned short id, HWND control) override;
    void OnDestroy() override;
    void OnLButtonDown(int keys, POINT point) override;
    void OnLButtonUp(int keys, POINT point) override;
    void OnMouseMove(int keys, POINT point) override;
    LRESULT OnNotify(int id, NMHDR* header) override;
    void OnPaint() override;
    void OnRButtonDown(int keys, POINT point) override;
    void OnRButtonUp(int keys, POINT point) override;
    void OnSize(int type, SIZE size) override;
    void OnTimer(UINT_PTR id, void* procedure) override;
    // New slot: lays out again from the window rectangle and redraws.
    virtual void RefreshSize();

    using KWnd::Create;
    int Create(HINSTANCE instance, HWND parent, unsigned long style, unsigned long splitterStyle,
               RECT rect, unsigned int number);
    unsigned long SetKSStyle(unsigned long style);
    unsigned long GetKSStyle() const { return m_Style; }
    // The new panel count; 0 when full, already held or out of memory.
    int AddWnd(HWND panel, int noBorder);
    // The new panel count, or -1 when the window is not a panel.
    int DelWnd(HWND panel);
    void SetCurSel(int index);
    void SetActiveWnd(HWND panel);
    void SavePosition(char* iniFile, char* section);
    void LoadPosition(char* iniFile, char* section);
    SplWnd* GetPanel(unsigned long index);
    float* GetProcent(unsigned long* count);
    void SetProcent(float* values, unsigned long n);
    // Bar position of panel i (x side by side, y in rows).
    int GetBarPos(unsigned long index) const;
    HWND GetActiveWnd() const { return m_hActive; }
    TabCtrl* GetTabCtrl() { return m_Tab.m_hWnd ? &m_Tab : nullptr; }

    HCURSOR m_hCursor;
    bool m_bDrag;
    HDC m_hSnapDC;
    HBITMAP m_hSnapBmp;
    SplWnd* m_pPanels;
    unsigned long m_nCount;
    POINT m_Bars[KSPLIT_PROCENT];
    unsigned long m_Style;
    float m_Procent[KSPLIT_PROCENT];
    unsigned long m_nDragBar;
    int m_nGap;
    TabCtrl m_Tab;
    HWND m_hActive;
    KMenu* m_hMenuSplit;

protected:
    void AddInTab(HWND panel);
    void TabTextOf(HWND panel, char* text, char* image);
    // The tab of a panel whose caption changed takes the new title (docks with tabs).
    void RetitleTab(HWND panel);
    int FindPanel(HWND panel) const;
    int BarNear(int coordinate, int within) const;
    void EndDrag(POINT point);
    void FreeSnapshot();
    // WndProc's handlers.
    void MovePanel(HWND panel, long index);
    bool ActivateTabOf(HWND w);
};
