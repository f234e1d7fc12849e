// KMenu: the library's owner-drawn popup menu. It is a shadowed popup window with its own item
// records and its own modal loop; the chosen command reaches the owner as WM_COMMAND (id in the
// low word, lParam 0) after every menu window is gone. Closing without a choice sends nothing.
// The owner keeps every menu object (the top one and its sub-menus) alive while it is shown;
// the window exists only while the menu is open, the items stay.
#pragma once

#include "klook.h"
#include "KMultiStruct.h"

// One menu item, stored by value in the order of the menu.
struct KMenuItem {
    char text[256];         // at most 255 characters; empty makes a separator
    unsigned long flags;    // as given when the item was added
    unsigned long id;       // command sent to the owner
    class KMenu* subMenu;   // opened from this item; not owned
    char image[260];        // bitmap file shown in the left strip, or empty
    int checked;            // 1 shows a check mark
};
#ifndef _WIN64
static_assert(sizeof(KMenuItem) == 532, "menu item record is 532 bytes");
#endif

// Item data of an attached real menu made owner-drawn.
struct KMenuItemData {
    HFONT font;
    int length;
    char text[256];
};
#ifndef _WIN64
static_assert(sizeof(KMenuItemData) == 264, "attached item data is 264 bytes");
#endif

// Width of the image strip at the left of a menu.
#define KMENU_STRIP 24

class ZORB_API KMenu : public KWndShad, public KMultiStruct {
public:
    KMenu();
    ~KMenu() override;

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    int OnCreate(CREATESTRUCTA* cs) override;
    void OnCommand(unsigned short notifyCode, unsigned short id, HWND control) override;
    void OnDestroy() override;
    void OnLButtonDown(int keys, POINT point) override;
    void OnLButtonUp(int keys, POINT point) override;
    void OnMouseMove(int keys, POINT point) override;
    void OnMove(POINT position) override;
    void OnPaint() override;
    void OnRButtonDown(int keys, POINT point) override;
    void OnTimer(UINT_PTR id, void* openFirst) override;

    // Any non-zero flags make a separator; always 1.
    int AppendMenuA(unsigned long flags, unsigned long id, char* text, void* subMenu, char* image);
    int InsertMenuA(int position, unsigned long flags, unsigned long id, char* text, void* subMenu,
                    char* image);
    // Deletes the first item with the id on this level; always 1.
    int RemoveMenu(unsigned long id);
    // 1 when an item of this level had the id (sub-menus are updated too, without counting).
    unsigned long CheckMenuItem(unsigned id, unsigned flags);
    // Text of the item at position, cut to size - 1 characters and always terminated; 0 when
    // there is no such item.
    int GetMenuStringA(int position, char* buffer, int size);
    // Opens at the cursor, one pixel lower; returns when the menu is gone.
    int TrackPopupMenu(HINSTANCE instance, HWND owner);
    // Opens with the top-left corner at the screen point and returns when the menu is gone:
    // 1, or 0 when the window could not be made (or is already open).
    int Create(HINSTANCE instance, HWND owner, int x, int y);
    using KWndShad::Create;
    // Measures the items and gives the menu's screen rectangle for the point.
    RECT MakeScreenRect(POINT point, HWND owner);
    // The painted client area in a new memory DC and bitmap; the caller deletes both.
    HDC DrawInMem(HBITMAP& bitmap);

    // Makes the items of a real menu owner-drawn; the menu attached before (NULL for NULL).
    HMENU Attach(HMENU menu);
    void OnDrawItem(HWND hwnd, DRAWITEMSTRUCT* item);
    void OnMeasureItem(HWND hwnd, MEASUREITEMSTRUCT* item);

    KMenuItem* GetItem(int index) { return (KMenuItem*)GetStruct((unsigned long)index); }
    int GetCurSel() const { return curSel; }

    HMENU attachedMenu;
    int isSubMenu;
    int forwardMouse;
    int curSel;
    int menuWidth;
    int itemHeight;
    POINT lastCursor;

protected:
    void SetCurSel(int index, int noTimer);
    int GetPositionY(int index);
    HFONT CreateMenuItemFont(unsigned weight);

private:
    int ItemHeight(int index);
    void Measure(HDC dc);
    void Choose(unsigned long id);
    bool Chooseable(int index);
    void MoveByKey(int step);
    // WndProc's handlers: a press outside the menu, the keys.
    bool PressOutside(UINT message, WPARAM wParam);
    LRESULT OnMenuKey(WPARAM wParam, LPARAM lParam);
    void CloseSubMenus();
    void FillRecord(KMenuItem& rec, unsigned long flags, unsigned long id, char* text, void* sub,
                    char* image);
};

// A monochrome bitmap of the same size: pixels of 0xFFC8FF white, all others black.
ZORB_API HBITMAP GetBitmapMack(HDC dc, HBITMAP bitmap);
