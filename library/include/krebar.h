// Band containers for the top edge of the multi-window frame.
//
// KReBar is the one in use: a plain window that takes RB_INSERTBANDA, RB_GETBANDCOUNT and
// RB_MOVEBAND like a rebar (a move reorders the band list, the bands stay where they are shown),
// lays the bands' child windows (toolbars, dialog bars) out in rows 25 pixels apart, draws a
// frame and a drag handle for each band, lets the user drag bands between places and rows (bands
// in the way are pushed to the right), grows and shrinks with its rows and keeps the layout in its own
// file "rebarmain.ini" beside the module it was created with. WM_COMMAND from the bands goes on
// to the container's parent unchanged. When its height changes the parent gets WM_SIZE with
// wParam KREBAR_SIZE_NOTICE (-3) and its own client size, so it re-lays out what lies below
// without moving the container.
//
// ReBarMain is a thin wrapper of the system rebar with toolbar and dialog-bar bands.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "kwnd.h"
#include "kwndctrl.h"
#include "KMultiStruct.h"

// wParam of the WM_SIZE the container sends its parent when its height changed.
#define KREBAR_SIZE_NOTICE ((WPARAM)(INT_PTR)-3)
// Control id the frame gives its custom rebar.
#define KREBAR_ID 3004
// Library string naming the positions file (".ini" is appended).
#define KREBAR_STR_INI 120

// Geometry of a band around its child window C.
#define KREBAR_HANDLE 10     // drag handle left of C
#define KREBAR_RIGHT 4       // band edge right of C
#define KREBAR_VPAD 2        // band edge above and below C
#define KREBAR_ROW 25        // distance of the rows' child tops: 2, 27, 52, ...
#define KREBAR_FIRST_TOP 2   // child top of the first row
#define KREBAR_CHILD_H 22    // height a child gets when inserted
#define KREBAR_GROW 27       // growth of the container when a drag opens a row

// The prefix of REBARBANDINFOA up to cxHeader (REBARBANDINFOA_V6_SIZE bytes): what the
// container keeps of an inserted band. cbSize is reused as the layout's visit mark (0 or 1).
struct KReBarBandInfo {
    UINT cbSize;
    UINT fMask;
    UINT fStyle;
    COLORREF clrFore;
    COLORREF clrBack;
    LPSTR lpText;
    UINT cch;
    int iImage;
    HWND hwndChild;
    UINT cxMinChild;
    UINT cyMinChild;
    UINT cx;
    HBITMAP hbmBack;
    UINT wID;
    UINT cyChild;
    UINT cyMaxChild;
    UINT cyIntegral;
    UINT cxIdeal;
    LPARAM lParam;
    UINT cxHeader;
};

// One inserted band: the kept band information, then its name (the band text).
struct KReBarBand {
    KReBarBandInfo info;
    char name[40];
};
#ifndef _WIN64
static_assert(sizeof(KReBarBandInfo) == 80, "kept band information is 80 bytes");
static_assert(sizeof(KReBarBand) == 120, "band record is 120 bytes");
#endif

// The 20-byte value of each key in the positions file.
struct KReBarPos {
    RECT rect;            // "main": screen rectangle; a band: child rectangle in the container
    unsigned long flags;  // bit 0: visible
};
static_assert(sizeof(KReBarPos) == 20, "position value is 20 bytes");

class ZORB_API KReBar : public KWnd {
public:
    KReBar();
    ~KReBar() override;

    // Creates the container on parent: its rectangle from "main" of the positions file, else the
    // parent's client rectangle 27 pixels high. The owner places it afterwards.
    using KWnd::Create;
    int Create(HINSTANCE instance, HWND parent);
    // Inserts a band for child (a child window of the container): minimum size from size, the
    // band text from the child's window text, data as the band's parameter.
    void AddDlgBar(HWND child, SIZE size, LPARAM data);
    // Writes the container's and every band's place to the positions file.
    void SavePos();

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnLButtonDown(int keys, POINT point) override;
    void OnLButtonUp(int keys, POINT point) override;
    void OnMouseLeave() override;
    void OnMouseMove(int keys, POINT point) override;
    void OnPaint() override;

    // For the owner and for tests: the band records and the layout file in use.
    unsigned long GetBandCount() { return bands.GetCount(); }
    KReBarBand* GetBand(unsigned long index) { return (KReBarBand*)bands.GetStruct(index); }
    void GetNameFileIni(char* path);
    // Keeps the layout in this file instead of rebarmain.ini beside the module (empty or null:
    // back to that file).
    void SetIniFile(const char* path);
    bool IsDragging() const { return (dragging & 1) != 0; }

    KMultiStruct bands;
    HCURSOR dragCursor;
    int dragging;
    HWND dragBand;
    int grabOffset;

protected:
    void OnInsertBand(REBARBANDINFOA* info);
    // RB_MOVEBAND: the band record at index from moved to index to; 1, or 0 for an index past
    // the last band.
    LRESULT MoveBandRecord(unsigned long from, unsigned long to);
    KReBarBand* FindBand(HWND child);
    // Band rectangle of a record (child widened by the handle and the edges).
    RECT GetPosBand(KReBarBand* band);
    // Child rectangle in the container's coordinates.
    RECT GetPosChild(KReBarBand* band);
    // Drag handle of a band.
    RECT GetPosRamMove(KReBarBand* band);
    void DrawOnePlaneChild(HDC dc, KReBarBand* band);
    // The whole client area painted in a new memory DC and bitmap; the caller deletes both.
    HDC DrawInMem(HBITMAP* bitmap);
    void EraceRamMove();
    int VerOnlyInRiad(KReBarBand* band);
    int VerChilds(HWND child, int x, int y, int width, int height);
    void MoveChild(HWND child, int x, int y, int width, int height);
    void VerSizePreMoveChild();
    void ReSizeMainWnd();
    void EnableAnotheChildMainWnd(int release);
    void DrawBandFrame(KReBarBand* band);
    void EndDrag();
    void TrackLeave();

private:
    char m_szIniFile[MAX_PATH];
};

class ZORB_API ReBarMain : public KWndCtrl {
public:
    ReBarMain();
    ~ReBarMain() override;

    using KWndCtrl::Create;
    int Create(HINSTANCE instance, HWND parent);
    void AddToolBar(HWND toolbar);
    void AddDlgBar(HWND dialog, SIZE size);
    void SavePosition(char* iniFile);
    void LoadPosition(char* iniFile);
    LRESULT OnNotify(int id, NMHDR* header);
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void DrawSeparators(HWND toolbar, HDC dc);
};
