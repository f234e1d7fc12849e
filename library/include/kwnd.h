// KWnd: the base of every window the system creates itself.
//
// Event conventions of the class library (they hold for KWnd, KWndCtrl and every class built
// on them):
//
// * Binding. An object is bound to its window exactly once. KWnd::Create enters a pending pair
//   {null, object} in the library's window table; the window's WM_NCCREATE carries the object as
//   creation parameter and turns that pair into {hwnd, object}. From then on one static window
//   procedure (WndProcT) finds the object by its HWND and calls the virtual WndProc. A second
//   bind of the same object or window is refused and written to the library's dated log.
//   KWndCtrl does the same with its own control table when it wraps (Create) or takes over
//   (Attach) a standard control.
// * Who answers. WndProc decodes the messages it knows into the On... handlers; whatever a class
//   does not handle it passes to the base WndProc, which ends in DefWindowProc (KWnd) or in the
//   control's own procedure from before the wrapping (KWndCtrl).
// * Return values. Handlers returning void leave the answer to the default processing. For the
//   handlers that return a value: OnCreate returning -1 makes window creation fail; OnNotify
//   returning non-zero is the answer, 0 lets the default processing answer; KWndCtrl::OnPaint
//   returning non-zero means "painted, the control must not paint", 0 lets the control paint;
//   OnNcLButDown returning non-zero means the click was taken by a custom scroll bar and the
//   system must not act on it. WndProc's result goes back to the system unchanged.
// * Lifetime and ownership. The object owns its window: the destructor destroys a window that
//   still exists and takes the object out of the table, so no message reaches a destroyed
//   object. The window ends its pair at WM_DESTROY; after that its messages go to the default
//   procedure. GDI objects made while painting belong to the painting code and are released
//   before it returns. Objects, windows and the tables belong to the thread that runs the
//   windows' message loop; nothing here is locked, and other threads post, never send.
// * Custom look (style bit 1 of zorb.ini, fixed at load): the bases draw their own scroll bars,
//   borders and thumb drags from the skin bitmaps of sys\imgs; each skin falls back to a plain
//   fill or leaves its area as it was when its file is missing.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "zorb_api.h"
#include "ZorbStyle.h"

// Private messages of the window and control bases.
#ifndef KWM_REGISTEROBJ
#define KWM_REGISTEROBJ 0xA04C    // direct call of WndProcT: wParam = object; enters a pending pair
#endif
#ifndef KWM_SCROLLCHANGED
#define KWM_SCROLLCHANGED 0x27A0  // scroll position, range or information of the window changed
#endif
#ifndef KWM_GETATTACHED
#define KWM_GETATTACHED 10042     // answers the wrapper's control procedure: non-zero = wrapped
#endif
#ifndef KWM_DETACH
#define KWM_DETACH 10043          // the wrapper gives the control back; answers 0
#endif

class KWnd;

// One pair of the window table; a null window marks a pair waiting for its WM_NCCREATE.
struct KWndPair {
    HWND hWnd;
    KWnd* pWnd;
};

class ZORB_API KWnd {
public:
    KWnd();
    virtual ~KWnd();

    // Returns 1 when the window was created, 0 otherwise (also when it already has one).
    virtual int Create(HINSTANCE instance, HWND parent, unsigned long style, RECT rect,
                       unsigned int number, unsigned long menu);
    virtual int CreateEx(HINSTANCE instance, HWND parent, unsigned long style,
                         unsigned long exStyle, RECT rect, unsigned long classStyle,
                         unsigned int number, unsigned long menu);
    virtual void LockPaint();
    virtual void UnLockPaint();
    virtual LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual int OnCreate(CREATESTRUCTA* cs);
    virtual void OnCommand(unsigned short notifyCode, unsigned short id, HWND control);
    virtual void OnDestroy();
    virtual void OnLButtonDown(int keys, POINT point);
    virtual void OnLButtonUp(int keys, POINT point);
    virtual void OnMouseHover(int keys, POINT point);
    virtual void OnMouseLeave();
    virtual void OnMouseMove(int keys, POINT point);
    virtual void OnMouseWheel(int keys, int delta, POINT point);
    virtual void OnMoving(RECT* rect);
    virtual void OnMove(POINT position);
    virtual LRESULT OnNotify(int id, NMHDR* header);
    virtual LRESULT OnNcPaint(HRGN region);
    virtual LRESULT RedrawScroll();
    virtual int OnNcLButDown(unsigned long hitTest, POINT point);
    virtual void OnPaint();
    virtual void OnRButtonDown(int keys, POINT point);
    virtual void OnRButtonUp(int keys, POINT point);
    virtual void OnSetFocus(HWND previous);
    virtual int OnSetText(char* text);
    virtual void OnShowWindow(int shown, unsigned long status);
    virtual void OnSize(int type, SIZE size);
    virtual void OnTimer(UINT_PTR id, void* procedure);

    static LRESULT CALLBACK WndProcT(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    // Composes the custom scroll bars of the window in a memory bitmap and copies them into dc
    // (window coordinates); 1 when a bar was drawn. RedrawScroll does this with the window's DC.
    int DrawScrollTo(HDC dc);

    // The window table as it stands (null and 0 when no window is registered).
    static const KWndPair* TableData();
    static int TableCount();

    HWND m_hWnd;              // null until created, null again after OnDestroy
    unsigned int m_nClass;    // the number in the class name
    HINSTANCE m_hInst;        // module that owns the class
    HWND m_hParent;           // parent given to Create
    char m_szClass[20];       // "KWnd%d"; empty until the first Create
    int m_bDestroyed;         // 1 once the destructor has run
    char m_szText[255];       // window name given at creation; "Zorb" after construction
    int m_nGrab;              // thumb start to cursor when a drag began
    int m_nDrag;              // 0 none, 1 horizontal thumb, 2 vertical thumb
    bool m_bRedrawOff;        // custom look: after WM_SETREDRAW FALSE
    bool m_bPaintLock;        // LockPaint / UnLockPaint

protected:
    // For derived window procedures: true (and a line in the dated log) when a message
    // arrives for an object whose destructor has run.
    bool IsFreedObject();

private:
    int DoCreate(HINSTANCE instance, HWND parent, unsigned long style, unsigned long exStyle,
                 RECT rect, unsigned long classStyle, unsigned int number, unsigned long menu);
    LRESULT ThumbDrag(WPARAM wParam, LPARAM lParam);
    // WndProc's handlers by message group.
    bool CustomLookMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* answer);
    LRESULT CustomNcPaint(WPARAM wParam, LPARAM lParam);
    void StateMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void MouseMessage(UINT message, WPARAM wParam, LPARAM lParam);
};
