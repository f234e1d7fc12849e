// KToolBar: the library's toolbar over the standard "ToolbarWindow32" control, with 16 x 16
// images from bitmap files, a tooltip text per button, child windows placed in the bar, an
// owner-drawn look painted off screen and an optional auto-repeat of a held button.
// Clicks reach the parent from the control itself (WM_COMMAND, id in the low word, lParam the
// toolbar); auto-repeated commands are sent by KToolBar the same way with the whole id in wParam.
//
// KBufLoadBitmap: a cache of bitmaps loaded from files, keyed by the exact file name; it owns
// and deletes every bitmap it holds.
#pragma once

#include "kwndctrl.h"
#include "KMultiStruct.h"

// One button added through KToolBar, in the order of adding.
struct KToolBarItem {
    int id;                // command id, also the tooltip key
    char tooltip[40];      // at most 39 characters
    DWORD_PTR data;        // the caller's value; the child window for AddWnd
};
#ifndef _WIN64
static_assert(sizeof(KToolBarItem) == 48, "toolbar item record is 48 bytes");
#endif

class ZORB_API KToolBarData : public KMultiStruct {
public:
    explicit KToolBarData(unsigned long recordSize = sizeof(KToolBarItem));
};

// Auto-repeat timers of a toolbar: this base plus the index of the held button. The range keeps
// clear of the small ids the common control arms for itself.
#define KTOOLBAR_REPEAT_TIMER 0x7B00

class ZORB_API KToolBar : public KWndCtrl {
public:
    KToolBar();
    ~KToolBar() override;

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnLButtonDown(int keys, POINT point) override;
    void OnLButtonUp(int keys, POINT point) override;
    void OnDestroy() override;
    LRESULT OnNcPaint(HRGN region) override;
    LRESULT OnPaint() override;
    // New slots.
    virtual int AddItem(int bitmapId, char* label, unsigned long unused);
    virtual void OnFillBkgr(HDC dc, RECT rect);
    virtual void OnDrawChecked(HDC dc, RECT rect, TBBUTTON button);
    virtual void OnDrawSelect(HDC dc, RECT rect);

    using KWndCtrl::Create;
    int Create(HINSTANCE instance, HWND parent, unsigned long style);
    int AddItem(char* imageFile, char* label, unsigned long id, char* tooltip, DWORD_PTR data);
    int InsertItem(int position, char* imageFile, char* label, unsigned long id, char* tooltip,
                   DWORD_PTR data);
    int AddButton(int id, BYTE style, BYTE state, int image, int string, char* tooltip,
                  DWORD_PTR data);
    int InsertButton(int position, int id, BYTE style, BYTE state, int image, int string,
                     char* tooltip, DWORD_PTR data);
    int AddWnd(int id, HWND child);
    HWND GetHWHD() { return m_hWnd; }

    int ownerDraw;
    bool autoRepeat;
    COLORREF backColor;
    KToolBarData items;
    HIMAGELIST imageList;
    int itemCount;
    int pressedIndex;

protected:
    HDC DrawInMem(HBITMAP& bitmap);
    LRESULT OnNotify(int id, NMHDR* header);
    void ShowToolTip(unsigned long id, long info);

private:
    int LoadButtonImage(const char* file, COLORREF transparent);
    void RepeatStep(UINT_PTR timer);
    void DrawLifted(HDC dc, int image, int x, int y, int cx, int cy);
};

// The toolbar's owners pass this style.
#define KTOOLBAR_STYLE 0x56001944

class ZORB_API KBufLoadBitmap : public KMultiStruct {
public:
    struct Entry {
        HANDLE handle;
        char name[260];
    };

    KBufLoadBitmap();
    ~KBufLoadBitmap();
    // The cached bitmap of that exact name, or a newly loaded and cached one; null (not cached)
    // when the file does not load. Names of 260 characters or more are refused.
    HANDLE LoadImageA(HINSTANCE instance, const char* name, unsigned type, int cx, int cy,
                      unsigned flags);
};
#ifndef _WIN64
static_assert(sizeof(KBufLoadBitmap::Entry) == 264, "bitmap cache record is 264 bytes");
#endif
