// KWndCtrl: the base of every wrapper around a standard control (edit, list box, list view,
// header, combo box, toolbar, tab control, rebar, buttons ...). The event conventions of kwnd.h
// hold here too; what differs: messages a wrapper does not consume go on to the control's own
// window procedure from before the wrapping, and OnPaint returning non-zero keeps the control
// from painting itself.
#pragma once

#include "kwnd.h"

class KWndCtrl;

// One pair of the control table; a null window marks a wrapper about to take its control.
struct KCtrlPair {
    HWND hWnd;
    KWndCtrl* pWnd;
};

class ZORB_API KWndCtrl {
public:
    KWndCtrl();
    virtual ~KWndCtrl();

    // Wraps an existing control; 0 when this wrapper already holds one or the handle is null.
    // A control held by another wrapper is taken from it first.
    virtual int Attach(HWND control);
    // Gives the control back to its own procedure; its handle, or null when none was held.
    virtual HWND Detach();
    virtual void LockPaint();
    virtual void UnLockPaint();
    // Repaints the control at once without erasing, between the steps of a thumb drag.
    virtual void PostScrollMove();
    virtual LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual void OnLButtonDown(int keys, POINT point);
    virtual void OnLButtonUp(int keys, POINT point);
    virtual void OnRButtonDown(int keys, POINT point);
    virtual void OnRButtonUp(int keys, POINT point);
    // Called once the wrapper is in place.
    virtual void OnCreate();
    virtual void DrawBorder();
    virtual void OnDestroy();
    virtual LRESULT OnNcPaint(HRGN region);
    virtual void OnSize(int type, SIZE size);
    // Non-zero: painted here, the control must not paint; 0: the control paints itself.
    virtual LRESULT OnPaint();
    virtual void RedrawScroll();
    virtual int OnNcLButDown(unsigned long hitTest, POINT point);

    // Creates a control of a system class and wraps it; 1, or 0 when the system refuses.
    int Create(HINSTANCE instance, HWND parent, unsigned long style, RECT rect,
               const char* className);
    int GetScrollBarInfo(HWND hwnd, long object, void* info);
    static LRESULT CALLBACK WndProcT(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    // The control table as it stands (null and 0 when no control is wrapped).
    static const KCtrlPair* TableData();
    static int TableCount();

    HWND m_hWnd;          // the wrapped control; null when not attached
    HINSTANCE m_hInst;    // given to Create, or read from the control on Attach
    WNDPROC m_pCtrlProc;  // the control's procedure before the wrapping
    int m_nGrab;          // thumb start to cursor when a drag began
    unsigned int m_nDrag; // 0 none, 1 horizontal thumb, 2 vertical thumb
    bool m_bRedrawOff;    // custom look: follows WM_SETREDRAW
    bool m_bPaintLock;    // LockPaint / UnLockPaint
    bool m_bNoErase;      // only while PostScrollMove repaints

protected:
    // The control's own procedure with the same arguments (0 when there is none).
    LRESULT CallCtrl(UINT message, WPARAM wParam, LPARAM lParam);

private:
    int Wrap();
    LRESULT DragStep(WPARAM wParam, LPARAM lParam);
    // WndProc's handlers by message group.
    bool CustomLookMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* answer);
    LRESULT OnDestroyMessage(UINT message, WPARAM wParam, LPARAM lParam);
    bool MouseMessage(UINT message, WPARAM wParam, LPARAM lParam);
};
