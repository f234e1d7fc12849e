// WndChild: the base of every document window (map windows, lists, graphs, reports and the
// main windows of plug-ins). A document window lives in one container at a time: the tabbed
// client of the multi-window frame (as a captioned, sizeable child window) or a docked panel. It
// never knows its container's class; it talks to its parent and its ancestors only through the
// frame protocol below. All protocol messages are sent, never posted.
//
// A document window changes container in two ways: by a docking drag of its caption (an outline
// window follows the mouse and snaps to the area the container under the cursor proposes; with
// Ctrl held the window is moved inside its container instead), and by the "Переместить" menu of
// its tab or docked panel. Every change of container ends with KWM_CHILDCLOSED to the old one.
#pragma once

#include <windows.h>

#include "kwnd.h"

// The frame protocol. wParam / lParam and the answer follow each name.
#ifndef KWM_GETMAINTYPE
#define KWM_GETMAINTYPE 4124     // asking window / 0: kind of dock holding it (1 right, 2 left,
#endif                           //   3 bottom, 4 centre); 0 = ask the next ancestor
#ifndef KWM_GETMAINPOS
#define KWM_GETMAINPOS 4125      // asking window / 0: 1-based index of its panel in a side dock
#endif
#ifndef KWM_CHILDSETPOS
#define KWM_CHILDSETPOS 4126     // asking window / wanted 1-based position: reorder in a side dock
#endif
#ifndef KWM_CHILDCLOSED
#define KWM_CHILDCLOSED 10024    // window that left / its WndChild or 0: forget it; answer 0
#endif
#ifndef KWM_CHILDMAXIMIZED
#define KWM_CHILDMAXIMIZED 10025 // maximized window or 0 / SIZE* or 0: tabbed client maximized
#endif
#ifndef KWM_CHILDACTIVATE
#define KWM_CHILDACTIVATE 10026  // window / 0: make it the active document; answer 0
#endif
#ifndef KWM_RESTORECHILD
#define KWM_RESTORECHILD 10027   // 0 / 0: leave maximized mode
#endif
#ifndef KWM_CLOSECHILD
#define KWM_CLOSECHILD 10028     // 0 / 0: destroy the active document window
#endif
#ifndef KWM_CHILDCMD
#define KWM_CHILDCMD 10029       // window / position code 1-4: place it; nonzero = placed
#endif
#ifndef KWM_CHILDRECT
#define KWM_CHILDRECT 10030      // window / RECT* (in: container's window rectangle, out: the
#endif                           //   area the window would take): position code, 0 = not here
#ifndef KWM_GETPANELINDEX
#define KWM_GETPANELINDEX 10031  // panel window / int*: the splitter writes the panel's index
#endif
#ifndef KWM_SETPANELINDEX
#define KWM_SETPANELINDEX 10032  // panel window / new index: the splitter moves the panel
#endif
#ifndef KWM_CHILDDRAGSTART
#define KWM_CHILDDRAGSTART 10033 // 0 / 0: a docking drag begins (to the dock root)
#endif
#ifndef KWM_CHILDTEXT
#define KWM_CHILDTEXT 10034      // window / new caption (char*): retitle its tab or panel
#endif
#ifndef KWM_GETSHORTTEXT
#define KWM_GETSHORTTEXT 10035   // char* buffer / its size (256): the short title; answer 0
#endif
#ifndef KWM_PLUGINHOSTED
#define KWM_PLUGINHOSTED 10037   // to a plug-in's hosted window once its host exists
#endif
#ifndef KWM_PRINTCHILD
#define KWM_PRINTCHILD 10038     // print font factor / 0: nonzero = the content printed itself
#endif
#ifndef KWM_CHILDCMD2
#define KWM_CHILDCMD2 10039      // taken by the tabbed client exactly as KWM_CHILDCMD
#endif
#ifndef KWM_SHOWMOVEMENU
#define KWM_SHOWMOVEMENU 10040   // requesting window / 0: open the move menu
#endif
#ifndef KWM_GETTABIMAGE
#define KWM_GETTABIMAGE 10041    // char* buffer (first character 0) / 260: 20 x 20 tab image path
#endif

// Position codes of KWM_CHILDRECT, KWM_CHILDCMD and the move menu.
#define KPOS_NONE 0
#define KPOS_LEFT 1
#define KPOS_CENTRE 2
#define KPOS_RIGHT 3
#define KPOS_BOTTOM 4

class ZORB_API WndChild : public KWnd {
public:
    WndChild();
    ~WndChild() override;

    // KWnd::Create with WS_CLIPCHILDREN added.
    int Create(HINSTANCE instance, HWND parent, unsigned long style, RECT rect,
               unsigned int number, unsigned long menu) override;
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnCommand(unsigned short notifyCode, unsigned short id, HWND control) override;
    void OnDestroy() override;
    void OnLButtonDown(int keys, POINT point) override;
    void OnSetFocus(HWND previous) override;
    int OnSetText(char* text) override;
    void OnSize(int type, SIZE size) override;
    // The short title for tabs (size characters with the terminator); the window text by default.
    virtual void OnGetShortText(char* buffer, int size);

    // Asks the ancestors, nearest first, to put this window's panel at the 1-based position.
    void ChildSetPos(int position);
    // Kind 1: the kind of dock holding the window (KWM_GETMAINTYPE); kind 2: its panel's index
    // (KWM_GETMAINPOS). The first nonzero answer of the ancestors; 0 otherwise.
    int GetMainWndType(int kind);

    HWND GetDockRoot() const { return m_hDockRoot; }
    void SetDockRoot(HWND root) { m_hDockRoot = root; }

    HWND m_hDockRoot;       // hosts the drag outline, gets KWM_CHILDDRAGSTART; null at first
    HWND m_hMenuRequester;  // the window that last asked for the move menu (kept only)

protected:
    LRESULT OnNcButtonDown(WPARAM hitTest, LPARAM point);
    void DockDrag();
    void ShowMoveMenu();
    void SendToParent(UINT message, WPARAM wParam, LPARAM lParam);
};

// The outline that follows the mouse during a docking drag: a captioned, sizeable child window
// of the dock root, on the stack of the drag. It never changes the system-wide setting that
// shows window contents while dragging, and it is transparent to the cursor so the containers
// beneath it are the ones asked where the document would go.
class ZORB_API MoveObrazChildWnd : public KWnd {
public:
    MoveObrazChildWnd();

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    int OnCreate(CREATESTRUCTA* cs) override;
    void OnDestroy() override;
    // rect: the proposed rectangle in the parent's coordinates.
    void OnMoving(RECT* rect) override;
    // The same step with the rectangle in screen coordinates.
    void MoveStep(RECT* screenRect);

    HWND m_hTarget;       // the last window that accepted the drop
    int m_nPosition;      // its answer
    RECT m_rcStart;       // the document window's screen rectangle when the drag began
    POINT m_ptStart;      // the cursor's screen position then
    bool m_bFirstMove;
    BOOL m_bFullDrag;     // "show window contents while dragging" as it was at creation
};
