// Docking of document windows at the left, right and bottom edges of the multi-window frame.
//
// MainSpl, the side docking splitter, shows the tabbed client side by side with a left dock
// (created on demand, always first) and a right dock (always last). MainHorSpl, the lower
// docking splitter, shows the side docking splitter in rows above a bottom dock (tabs). A dock
// (SecondSpl) is a splitter whose every panel is a SpilChild: a 16-pixel caption strip with the
// current document's image, title and a close button, the current document below it and, with
// two or more documents, a tab strip at the bottom. A dock's window exists only while it holds
// panels. Requests travel: left/right to MainSpl, bottom on from MainSpl to MainHorSpl, a drop
// over the bars of an existing dock to that dock.
#pragma once

#include <windows.h>

#include "KMultiStruct.h"
#include "ksplitter.h"
#include "ktabctrl.h"
#include "wndchild.h"

// Side codes of the docks (answered to KWM_GETMAINTYPE).
#define KDOCK_NONE 0
#define KDOCK_RIGHT 1
#define KDOCK_LEFT 2
#define KDOCK_BOTTOM 3
#define KDOCK_CENTRE 4

// Height of a docked panel's caption strip.
#define KDOCK_CAPTION 16

// One document of a panel: the window, its placement and style from before it was docked.
struct SpilChildRec {
    HWND hWnd;
    WINDOWPLACEMENT place;
    DWORD style;
};
#ifndef _WIN64
static_assert(sizeof(SpilChildRec) == 52, "panel document record is 52 bytes");
#endif

class ZORB_API SpilChild : public KWnd, public KMultiStruct {
public:
    SpilChild();
    ~SpilChild() override;

    int Create(HINSTANCE instance, HWND parent, unsigned long style, RECT rect,
               unsigned int number, unsigned long menu) override;
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    int OnCreate(CREATESTRUCTA* cs) override;
    void OnDestroy() override;
    void OnLButtonDown(int keys, POINT point) override;
    LRESULT OnNotify(int id, NMHDR* header) override;
    void OnPaint() override;
    void OnRButtonDown(int keys, POINT point) override;
    void OnSize(int type, SIZE size) override;

    SpilChildRec* FindWnd(HWND document);
    int AddWnd(HWND document);
    void SetActiveWnd(HWND document);
    void OnDestroyChild(HWND document);
    void OnSetTextChild(HWND document, char* text);
    // The caption strip painted onto dc.
    void DrawCaption(HDC dc);

    HWND m_hCurrent;  // the document shown
    HWND m_hClose;    // owner-drawn close button
    TabCtrl m_Tab;    // id 100, shown with two or more documents

private:
    void DrawCloseButton(DRAWITEMSTRUCT* item);
    void CloseCurrent();
};

// The docked panels of a dock; each record a SpilChild* the list owns.
class ZORB_API SecSlpStructChild : public KMultiStruct {
public:
    SecSlpStructChild();
    ~SecSlpStructChild();
    void Free() override;
    void* GetStruct(unsigned long index) override;
    // The panel whose current document is the window (null finds panels that lost theirs).
    SpilChild* Find(HWND document);
    long FindIndex(HWND document);
    SpilChild* GetPanel(unsigned long index);
};

class ZORB_API SecondSpl : public KSplitter {
public:
    SecondSpl();
    ~SecondSpl() override;

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnDestroy() override;
    // Docks a document in a new panel at the end; 1 on success.
    int AddWnd(HWND document, int noBorder);
    LRESULT OnInsertChild(HWND document, int code);
    LRESULT OnVerifyInsertChild(HWND window, RECT* rect);
    void OnDestroyChild(HWND document);
    LRESULT OnGetMainPos(HWND window);
    void OnChildSetPos(HWND window, int position);

    int m_nSide;                  // KDOCK_*: answered to KWM_GETMAINTYPE
    SecSlpStructChild m_Panels;
};

class ZORB_API MainHorSpl : public SecondSpl {
public:
    MainHorSpl();
    ~MainHorSpl() override;

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // A panel on the lower splitter itself (the frame adds the side docking splitter this way).
    int AddWnd(HWND panel, int noBorder);
    void SavePosition(char* iniFile, char* section);
    void LoadPosition(char* iniFile, char* section);
    LRESULT OnInsertChild(HWND document, int code);
    void OnDestroyChild(HWND window);

    SecondSpl m_DownSpl;  // the bottom dock
};

class ZORB_API MainSpl : public KSplitter {
public:
    MainSpl();
    ~MainSpl() override;

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnMouseMove(int keys, POINT point) override;
    void RefreshSize() override;
    void SavePositionSecond(char* iniFile, char* section);
    void LoadPositionSecond(char* iniFile, char* section);
    void SavePositionThree(char* iniFile, char* section);
    void LoadPositionThree(char* iniFile, char* section);
    LRESULT OnInsertChild(HWND document, int code);
    void OnDestroyChild(HWND window);

    SecondSpl m_RightSpl;  // control id 1, side code 1, always the last panel
    SecondSpl m_LeftSpl;   // control id 2, side code 2, always the first panel

private:
    LRESULT PlaceInSide(SecondSpl& dock, HWND document, int id, int side, bool first);
};
