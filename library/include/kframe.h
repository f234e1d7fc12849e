// The multi-window frame: the main window of an application built on the library. It holds the
// custom rebar (id 3004) along the top, and below it the lower docking splitter (id 3) with the
// side docking splitter as its first panel, whose centre panel is the tabbed document client
// MultiWnd. In the tabbed client documents float as captioned child windows of the client area
// (WndClientChild), are listed as tabs, and can be cascaded, tiled or maximized; while one is
// maximized the caption buttons (ButCloseRestore) stand in for its caption. Closing the frame
// ends the message loop.
#pragma once

#include <windows.h>

#include "KMultiStruct.h"
#include "kdock.h"
#include "krebar.h"
#include "ktabctrl.h"
#include "wndchild.h"

// Control ids of the frame's windows.
#define KFRAME_HORSPL_ID 3
#define KFRAME_TABS_ID 100
// Height of the tabbed client's tab strip, width of the caption buttons.
#define KFRAME_TABS_H 26
#define KFRAME_BUTTONS_W 40

// One record of the tabbed client's document list.
struct MultiStructRec {
    WndChild* wnd;
    WINDOWPLACEMENT place;
};
#ifndef _WIN64
static_assert(sizeof(MultiStructRec) == 48, "document list record is 48 bytes");
#endif

class ZORB_API MultiStructWnd : public KMultiStruct {
public:
    MultiStructWnd();
    ~MultiStructWnd();
    void Free() override;
    void* GetStruct(unsigned long index) override;
    void DeleteStruct(unsigned long index) override;
    using KMultiStruct::DeleteStruct;
    unsigned long Find(HWND window);
    unsigned long Find(WndChild* window);
    void DeleteWndNULL();
    MultiStructRec* GetRec(unsigned long index) { return (MultiStructRec*)GetStruct(index); }
};

class ZORB_API WndClientChild : public KWnd {
public:
    WndClientChild();
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnPaint() override;
    void OnSetFocus(HWND previous) override;
    void OnSize(int type, SIZE size) override;

    void ActivateChild(HWND window);
    void RestoreActiveChild(int hide);
    void ActiveDestroy();
    HWND GetActiveWindow();
    int IsMaximize();
    void CascadeChild() {}
    void OnMaximizeChild(HWND window, SIZE* size);
    LRESULT OnVerifyInsertChild(HWND window, RECT* rect);

    HWND m_hActive;
    int m_bMaximized;

private:
    void Check();
    bool HasChild();
    void PassUp(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result = nullptr);
};

class ZORB_API ButCloseRestore : public KWnd {
public:
    ButCloseRestore();
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    int OnCreate(CREATESTRUCTA* cs) override;
    void OnPaint() override;
    void OnSize(int type, SIZE size) override;

    HWND m_hClose;
    HWND m_hRestore;

private:
    void PaintBackground(HDC dc, RECT area, POINT origin);
    void DrawButton(DRAWITEMSTRUCT* item);
};

class ZORB_API MultiWnd : public KWnd {
public:
    MultiWnd();
    ~MultiWnd() override;
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    int OnCreate(CREATESTRUCTA* cs) override;
    LRESULT OnNotify(int id, NMHDR* header) override;
    void OnPaint() override;
    void OnSetFocus(HWND previous) override;
    void OnSize(int type, SIZE size) override;

    HWND AddChild(WndChild* window);
    void TileWin(int how);
    void CascadeWin();
    HWND GetActiveWindow();
    void SetActiveWindow(HWND window);

    LRESULT OnInsertChild(HWND window, LONG_PTR code);
    void OnDestroyChild(HWND window);
    void OnActivateChild(HWND window);
    void OnMaximizeChild();
    void OnRestoreActivChild();
    void OnSetTextChild(HWND window, char* text);
    void Relayout();

    WndClientChild m_Client;
    MultiStructWnd m_List;
    TabCtrl m_Tab;
    ButCloseRestore m_Buttons;

private:
    int TabUnderCursor();
    char* TabTip();
};

class ZORB_API MainMultiWnd : public KWnd {
public:
    MainMultiWnd();
    ~MainMultiWnd() override;
    int OnCreate(CREATESTRUCTA* cs) override;
    void OnDestroy() override;
    LRESULT OnNotify(int id, NMHDR* header) override;
    int OnSetText(char* text) override;
    void OnSize(int type, SIZE size) override;
    // New slot: adds a document window to the tabbed client; its window, or null.
    virtual HWND AddWnd(WndChild* window);

    MainHorSpl m_HorSpl;    // lower docking splitter, id 3
    MainSpl m_MainSpl;      // side docking splitter, its first panel
    MultiWnd m_MultiWnd;    // tabbed client, centre panel of the side splitter
    ReBarMain m_ReBarMain;  // system rebar wrapper: positions saved, window not created here
    KReBar m_ReBar;         // custom rebar, id 3004

    // Whether closing the frame ends the thread's message loop (on by default).
    bool m_bQuitOnDestroy;
};
