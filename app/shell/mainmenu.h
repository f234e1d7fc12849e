// The main window's menu bar (a toolbar of text buttons whose items open owner-drawn drop-down
// menus) and the main toolbar of picture buttons.
#pragma once

#include <windows.h>

#include "KMultiStruct.h"
#include "klook.h"
#include "kmenu.h"
#include "ktoolbar.h"

// Height of the menu bar at the top of the main window.
#define MAINMENU_HEIGHT 22

// Main window commands of the fixed menus, the toolbar and the accelerators.
enum MainCommand {
    CMD_ABOUT = 104,
    CMD_OPENMAP_ANALYSIS = 129,
    CMD_LOADROUTE = 130,
    CMD_TILE_HOR = 133,
    CMD_TILE_VER = 134,
    CMD_CASCADE = 135,
    CMD_OPENMAP_TRACKING_BAR = 140,
    CMD_OPENMAP_TRACKING = 142,
    CMD_SETTINGS = 144,
    CMD_TOOLBAR_153 = 153,
    CMD_SERVER = 162,
    CMD_RECONNECT = 268,
    CMD_LEFT_TABS = 750,
    CMD_DOCK_DEFAULT = 759,
    CMD_OPENMAP_ANALYSIS_BAR = 1401,
    CMD_ACC_D = 32777,
    CMD_ACC_F = 32774,
    CMD_ACC_P = 32779,
    CMD_ACC_S = 32775,
    CMD_ACC_TAB = 32781,
    CMD_ACC_W = 32784,
    CMD_ACC_A = 32787,
    CMD_ACC_ENTER = 32790,
    CMD_PRINT = 32806,
    CMD_SAVEALL = 32807,
    CMD_EXIT = 57665,
};

// The highlight over the open item of the bar.
class ToolBarMenuSel : public KWndShad {
public:
    ToolBarMenuSel();
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnPaint() override;
    char m_Text[256];

private:
    bool m_ShowPending;
};

// The one drop-down window: a copy of the open item's menu with an outline that stays open
// toward the item.
class ToolBarMenuSub : public KMenu {
public:
    ToolBarMenuSub();
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    POINT m_Points[6];
};

class ToolBarMenu : public KToolBar {
public:
    ToolBarMenu();
    ~ToolBarMenu() override;

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnLButtonDown(int keys, POINT point) override;
    void OnDestroy() override;
    void OnFillBkgr(HDC dc, RECT rect) override;

    // The program folder whose "sys\Plugins\imgs" and "sys\imgs" hold the pictures (with a
    // trailing backslash; default: the folder of the program file).
    void SetProgramDir(const char* dir);

    void CreateMainMenu();
    KMenu* CreateNewMenu();
    void InsertItemMenu(int position, const char* text);
    int DeleteItem(int index);
    int FindItem(const char* text);
    KMenu* GetItemMenu(int index);
    // Copies a menu description (one level of sub-menus) to the top of an item's drop-down.
    void InsertPluginMenu(int index, KMenu* menu);
    void OpenSubMenu(int index);
    int GetOpenIndex() const { return m_OpenIndex; }
    int ItemCount();
    // The text of the bar item (at most size - 1 characters); false when there is none.
    bool GetItemText(int index, char* out, int size);
    // Full path of a picture of the menus.
    void ImagePath(const char* file, char* out);

    // Appends an entry to a drop-down with its picture from the menu pictures' folder.
    void AddEntry(KMenu* menu, const char* text, unsigned long id, KMenu* sub, const char* image);

private:
    int ButtonAt(POINT clientPoint);
    void ClearStates();
    // WndProc's handlers.
    bool OnMenuKey(WPARAM key);
    void PassCommand(WPARAM wParam, LPARAM lParam);
    bool OnMenuMouseMove(POINT p);

    KMultiStruct m_Menus;  // every KMenu* the bar made; owned
    ToolBarMenuSel m_Sel;
    ToolBarMenuSub m_Sub;
    KMenu* m_OpenMenu;
    int m_OpenIndex;
    char m_ProgDir[MAX_PATH];
};

class ToolBarMain : public KToolBar {
public:
    ToolBarMain();
    ~ToolBarMain() override;
    void SetProgramDir(const char* dir);
    // 1 when made, 0 otherwise.
    int CreateBar(HINSTANCE instance, HWND parent);
    bool IsButtonChecked();

private:
    HBRUSH m_Brush;
    char m_ProgDir[MAX_PATH];
};

// The program file's folder with a trailing backslash.
void ProgramDir(char* out);
