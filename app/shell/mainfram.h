// MainFram: the main program's one top-level window. It holds the menu bar, the main toolbar,
// the plug-in table, the settings, the registry of document windows and the timers, and it
// implements the window layout's host.
//
// Until the library's multi-window frame and docks are part of the build, the document windows
// are children of the frame's client area, one shown at a time filling it, and the placement
// codes are recorded but not acted on.
#pragma once

#include <windows.h>

#include "childreg.h"
#include "kwnd.h"
#include "layout.h"
#include "mainmenu.h"
#include "plugins.h"
#include "settings.h"

// Main window messages.
#define XM_SAVESETTINGS 9224  // save the settings (the no-connection window's check box)
#define XM_UPDATEQUIT 9225    // an installer was started: close without asking
#define XM_SAVEROUTES 4078    // wParam = array of routes, lParam = count
#define KWM_GETPLACEMENT 10036
#define KWM_PRINTSELF 10038

// Timers of the main window.
enum MainTimer {
    TIMER_STARTUP = 1,      // waits for the start-up thread
    TIMER_AUTOSAVE = 2,     // layout autosave
    TIMER_REPLAY = 3,       // replay tick
    TIMER_NOCONNECT = 233,  // armed by the online tracking plug-in
};

class MainFram : public KWnd, public LayoutHost {
public:
    MainFram();
    ~MainFram() override;

    // For tests and second copies: the folder laid out like the program (trailing backslash).
    // Must be called before Create. Default: the folder of the program file.
    void SetProgramDir(const char* dir);
    const char* GetProgramDir() const { return m_ProgDir; }

    int Create(HINSTANCE instance, HWND parent, unsigned long style, RECT rect, unsigned int number,
               unsigned long menu) override;
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    int OnCreate(CREATESTRUCTA* cs) override;
    void OnCommand(unsigned short notifyCode, unsigned short id, HWND control) override;
    void OnDestroy() override;
    void OnSetFocus(HWND previous) override;
    void OnSize(int type, SIZE size) override;
    void OnTimer(UINT_PTR id, void* procedure) override;

    int AddChildWnd(KWnd* wnd, int kind);
    void ApplyLogin();
    void SaveLayoutNow();

    // Runs the server connection dialog on a copy of the server block: its code (4 no
    // connection, 6 refused login, other = done), or -1 when it was cancelled.
    virtual int RunServerDialog(PluginServerParam* copy, int round);
    void OnServerSettings();

    ToolBarMenu& MenuBar() { return m_Menu; }
    ToolBarMain& Toolbar() { return m_ToolBar; }
    Plugins& GetPlugins() { return m_Plugins; }
    MainSettings& Settings() { return m_Settings; }
    HWND GetMenuBarWnd() const { return m_Menu.m_hWnd; }
    HWND GetActiveDoc() const { return m_Active; }
    bool IsLayoutReady() const { return m_LayoutReady != 0; }
    const char* GetLayoutPath() const { return m_LayoutPath; }

    // LayoutHost.
    StructWnd* GetRegistry() override { return &m_Windows; }
    HWND GetFrameWindow() override { return m_hWnd; }
    HWND GetActiveDocument() override { return m_Active; }
    int GetMainWndType(KWnd* wnd, int what) override;
    int GetDockPanelIndex(KWnd* wnd) override;
    bool GetMapFile(KWnd* wnd, char* out, int size) override;
    bool GetPluginFile(KWnd* wnd, char* out, int size) override;
    void SaveSplitters(const char* ini) override;
    void AttachMap(KWnd* wnd, int kind, const char* mapFile) override;
    void AttachPlugin(KWnd* wnd, const char* pluginFile) override;
    bool AddWindow(KWnd* wnd, int kind) override;
    void RequestDock(KWnd* wnd, LayoutSplitter splitter, int code) override;
    void ChildSetPos(KWnd* wnd, int pos) override;
    void SetDockPanelIndex(KWnd* wnd, int index) override;
    void LoadSplitters(const char* ini) override;
    void ActivateDocument(int index) override;

    char m_Caption[256];
    // Closing the frame ends the message loop of its thread (off for frames made by tests).
    bool m_QuitOnDestroy;

private:
    void LoadPluginsAndMenus();
    void InsertPluginCommand(KMenu* menu, int id);
    void OpenPluginWindow(int id);
    void ShowDocument(HWND doc);
    void LayoutDocuments();
    void OnNoConnection();
    void Broadcast(UINT32 id, UINT_PTR word1);
    RECT ClientArea();

    ToolBarMenu m_Menu;
    Plugins m_Plugins;
    StructWnd m_Windows;
    ThreadIni m_ThreadIni;
    ToolBarMain m_ToolBar;
    MainSettings m_Settings;

    char m_ProgDir[MAX_PATH];
    char m_LayoutPath[MAX_PATH];
    TIME_ZONE_INFORMATION m_Tz;
    int m_ShowCmd;
    BYTE m_LayoutReady;
    HWND m_Active;
    HWND m_NoConnect;
};

// The process-wide current user name (what the device page compares with "root").
extern char g_CurrentUser[20];

// A device name made safe as a part of a file name: the characters \ / : * ? " < > | and control
// characters become '_', and so does every dot of a "..". At most size - 1 characters.
void SafeFileNamePart(const char* name, char* out, int size);
// The file of one route among several saved into one folder: "<folder>\<device>_<number>_<ddmmyy>.ond",
// or with "_0" ... "_1001" before the extension when that exists. False (out empty) when every
// name is taken or the path does not fit: an existing file is never overwritten.
bool MakeRouteFileName(const char* folder, const char* device, int number, int day, int month, int year,
                       char* out, int size);
// The name the save dialog offers for one route: "<number>_<ddmmyy>.ond".
void MakeOneRouteFileName(int number, int day, int month, int year, char* out, int size);
