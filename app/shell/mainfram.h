// MainFram: the main program's one top-level window, the library's multi-window frame filled
// with the program's menu bar, main toolbar, route search bar, document windows (map, route,
// graph and plug-in windows) and docks. It owns the settings, the loaded maps and routes, the
// plug-in table, the registry of its document windows and the dialogs it opens, and it answers
// what plug-ins and its own document windows ask of the host (hostmsg.cpp).
//
// Threads: the frame lives on the main thread. Plug-ins call the host from their own threads
// too (XSendPluginsMessage, the exported callbacks): what such a request does to windows or to
// the frame's collections is carried to the main thread (RunOnMain); the map collection is read
// by those threads under the map lock, which the main thread holds while it loads or deletes
// maps.
#pragma once

#include <windows.h>

#include <vector>


#include "KThread.h"
#include "aboutdlgres.h"
#include "advmarshrut.h"
#include "childreg.h"
#include "kdialog.h"
#include "kframe.h"
#include "layout.h"
#include "mainmenu.h"
#include "multimegamap.h"
#include "noconnectdlgres.h"
#include "wndmap.h"
#include "plugins.h"
#include "routemsgs.h"
#include "searchbar.h"
#include "settings.h"

class MapChildWnd;
struct RouteSelection;

// Main window messages the frame answers (wParam / lParam; the answer).
#define XM_REDRAWALLMAPS 1814     // 0 / 0: every map redraws
#define XM_STARTREADPOINTS 5529   // device / eight 32-bit words (two SYSTEMTIMEs): the answer
#define XM_INITBASE 5530          // 0 / 0: the device table is read again from the plug-ins
#define XM_ADDMARSHRUT 8528       // AdvMarshrut* / 0: a route loaded by a plug-in
#define XM_INITBASE2 8531         // as 5530 (XInitBase)
#define XM_READDOPINFO 9024       // OndrelDev* / 0: extra data read from the server
#define XM_WRITEDOPINFO 9026      // OndrelDev* / 0: extra data written to the server; 1
#define XM_SERVERMESSAGE 9124     // text block (1,024 bytes, freed by the frame) / 0
#define XM_SAVESETTINGS 9224      // 0 / 0: save the settings
#define XM_UPDATEQUIT 9225        // an installer was started: close without asking
#define XM_SETREPEARFUEL 1632     // refuel record / 0
#define XM_GETREPEARFUEL 1633     // refuel record / 0: the correction byte
#define XM_GETINFOPOINT 11025     // info record / 0: 1
#define XM_RETIRED1 5524          // 0 / 0: no module sends it; answered 0 and not passed on
#define XM_RETIRED2 5526          // as 5524
#define XM_RETIRED3 5527          // as 5524
// Private: work a plug-in's thread asked for, done on the main thread (hostmsg.cpp).
#define XM_RUNONMAIN (WM_APP + 0x310)
// Frame protocol messages the frame sends its document windows.
#define KWM_GETPLACEMENT 10036    // to a plug-in's window: its placement code (byte)
#define KWM_PRINTSELF 10038       // to the active document: non-zero = it printed itself

// Timers of the main window.
enum MainTimer {
    TIMER_STARTUP = 1,      // waits for the start-up thread
    TIMER_AUTOSAVE = 2,     // layout autosave
    TIMER_REPLAY = 3,       // replay tick
    TIMER_NOCONNECT = 233,  // armed by the online tracking plug-in
};

// The no-connection window (modeless dialog IDD_NOCONNECT).
class DlgMsgNoConnect : public KDialog {
public:
    DlgMsgNoConnect() : m_Settings(nullptr) {}
    void OnOk() override;
    MainSettings* m_Settings;  // null until first shown
    HICON m_Icon = nullptr;
};

// What the route file command tells the user for a reader's result (a clear sentence per code).
const char* RouteLoadErrorText(int result);

class MainFram : public MainMultiWnd, public LayoutHost {
    // The host's tables of plug-in messages and of the main window's private messages
    // (hostmsg.cpp) name the handlers below.
    friend struct HostMessageTable;
    friend struct WindowMessageTable;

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

    // Adds a document window to the tabbed client; map windows get the program's icon.
    HWND AddChildWnd(WndChild* wnd, int kind);
    void ApplyLogin();
    void SaveLayoutNow();
    // Hosts the window of the plug-in with that id in a new document window (commands 9001 to
    // 9049 and message 990), placed where the plug-in's window asks to be.
    void OpenPluginWindow(int id);
    // The hosting steps themselves, for a window the plug-in gave (990 registers it so).
    void HostPluginWindow(HWND window);

    // --- Host message handling (hostmsg.cpp) ---------------------------------------------------
    // What XSendPluginsMessage does: the host's own action, then the broadcast.
    int PluginProc(PluginMsg msg, void* trailing);
    // Hands a route to the plug-ins (PM_ROUTEADDED) with the device record and the settings.
    void AddMarshrut(AdvMarshrut* route);
    // The device table again from the plug-ins, to the search bar, the routes and the plug-ins.
    int OnInitBasePlugin();
    // XCenterMaps: every map that holds the point is centred; the plug-ins are told.
    int CenterMaps(float latitude, float longitude);
    // The settings dialog (code: 0 general, 3/33/34 device page with `device`, > 100 a page).
    void OnOpenDlgProperties(int code, OndrelDev* device);

    // --- Documents (mainfram_docs.cpp) ---------------------------------------------------------
    // Opens a map file in a new analysis (1) or tracking (3) map window; false when it does not
    // load. With an empty path the open-file dialog asks.
    bool OpenMap(int kind, const char* path);
    // The message that a map set did not load, naming the file and the reason.
    void TellMapNotLoaded(const char* file, const char* why);
    void OnLoadMarsh();
    // Loads a route file as the route command does (the questions through message boxes).
    // ask: the sort question is put (a file opened by the user); a file named on the command
    // line is loaded in its own order without it.
    // loaded: the route the frame now keeps (null when it keeps none).
    bool LoadRouteFile(const char* path, bool ask = true, AdvMarshrut** loaded = nullptr);
    // Track files named on the command line (opened with the program) are loaded at start.
    void LoadCommandLineRoutes();
    // After "/stat" on the command line: the statistics and graphs of the routes named there are
    // opened once their statistics are made, as the route list's statistics command opens them.
    void ShowStatWhenReady(AdvMarshrut* route);
    void SaveRoutes(AdvMarshrut** routes, int count);
    void OnPrintActiveWin();

    // Runs the server connection dialog on a copy of the server block: its login test's code
    // (LOGINTEST_*, 0 = welcomed), or -1 when it was cancelled.
    virtual int RunServerDialog(PluginServerParam* copy, int round);
    void OnServerSettings();
    // What the device page of the settings dialog reads and stores devices through (null: the
    // history plug-in).
    class DeviceStore* m_DeviceStore = nullptr;
    // The settings dialog itself over the working copy: the frame's pages and the plug-ins'
    // pages, started where the code says (devices: the device records gathered for the device
    // page; device: the record the code names), run modally; IDOK or IDCANCEL.
    virtual int RunPropertiesDialog(MainSettingsRecord* working, int code, OndrelDev* devices, int count,
                                    OndrelDev* device);
    // The sensor-event dialog over one section of a block: its result (1 = OK) with the newly
    // packed section (a 16-bit length and the records) in `section`.
    virtual int RunSensorEventDialog(BYTE* block, int index, const char* device, BYTE* section, DWORD room);
    // The route files' questions; IDYES or IDNO.
    virtual int AskRouteSort();
    virtual int AskRouteWithoutNumber(DWORD points);
    // The folder and file choosers of the route save command; false when cancelled.
    virtual bool ChooseRouteFile(char* path, int size, const char* initialDir);
    virtual bool ChooseRouteFolder(char* folder, int size, const char* initialDir);
    virtual bool ChooseOpenFile(int which, char* path, int size);

    ToolBarMenu& MenuBar() { return m_Menu; }
    ToolBarMain& Toolbar() { return m_ToolBar; }
    Plugins& GetPlugins() { return m_Plugins; }
    MainSettings& Settings() { return m_Settings; }
    MultiMegaMap& GetMaps() { return m_Maps; }
    MultiMarshruts& GetRoutes() { return m_Routes; }
    StructWnd& GetWindows() { return m_Windows; }
    ToolDlgSearchMar& SearchBar() { return m_Search; }
    HWND GetMenuBarWnd() const { return m_Menu.m_hWnd; }
    bool IsLayoutReady() const { return m_LayoutReady != 0; }
    const char* GetLayoutPath() const { return m_LayoutPath; }
    // The map that last drew or was clicked; null at start and once it is gone.
    MegaMap* GetCurMap() const { return m_CurMap; }
    // Held by readers of the map collection on other threads and by the main thread while it
    // loads or deletes maps.
    SectionCritical& MapLock() { return m_MapLock; }

    // LayoutHost.
    StructWnd* GetRegistry() override { return &m_Windows; }
    HWND GetFrameWindow() override { return m_hWnd; }
    HWND GetActiveDocument() override;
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
    bool& m_QuitOnDestroy;

    // Work carried to the main thread: the kind and its argument.
    typedef LRESULT (*MainWork)(MainFram* frame, void* arg);
    // Runs work on the main thread: at once when called there, else sent to the main window (the
    // caller waits, at most `timeoutMs`). False when it could not run.
    bool RunOnMain(MainWork work, void* arg, LRESULT* result, DWORD timeoutMs = 30000);
    bool OnMainThread() const;
    // The frame is going: work still waiting for the main thread is cancelled (its callers
    // return at once) and no new work is taken.
    void CancelPendingWork();

private:
    // mainfram.cpp
    void LoadPluginsAndMenus();
    void InsertPluginCommand(KMenu* menu, int id);
    void PlaceDocument(WndChild* wnd, int code);
    void OnNoConnection();
    void Broadcast(UINT32 id, UINT_PTR word1);
    void OnStartupDone();
    void OnReplayTick();
    void SetDockStyle(int dock, unsigned long style);
    void DefaultDocks();
    void ShowAbout();
    // OnCommand's rows.
    void OpenAnalysisMap();
    void OpenTrackingMap();
    void TileHorizontal();
    void TileVertical();
    void CascadeDocuments();
    void OpenSettings();
    void BeepWhenChecked();
    void ReconnectServer();
    void SaveAll();
    void AskExit();
    // hostmsg.cpp
    // The host's own action on a plug-in message, by its row in the table: true when answered
    // (*answer) and not passed on.
    bool HostAction(PluginMsg& msg, int* answer);
    // The handlers of the table's rows, by message id: true when answered and not passed on.
    bool MsgSetParentTitle(PluginMsg& msg, int* answer);     // 101
    bool MsgEditSensorEvent(PluginMsg& msg, int* answer);    // 102
    bool MsgSearchInMaps(PluginMsg& msg, int* answer);       // 208
    bool MsgInsertMenu(PluginMsg& msg, int* answer);         // 254
    bool MsgSetMapCursor(PluginMsg& msg, int* answer);       // 255
    bool MsgSetProgress(PluginMsg& msg, int* answer);        // 301
    bool MsgGetPrintFont(PluginMsg& msg, int* answer);       // 350
    bool MsgRouteStatistics(PluginMsg& msg, int* answer);    // 400
    bool MsgGetRepearFuel(PluginMsg& msg, int* answer);      // 420
    bool MsgRefreshRouteWnds(PluginMsg& msg, int* answer);   // 421
    bool MsgRepearFuelChanged(PluginMsg& msg, int* answer);  // 423
    bool MsgCenterDevice(PluginMsg& msg, int* answer);       // 570
    bool MsgOpenDevProp(PluginMsg& msg, int* answer);        // 705
    bool MsgSetCurDevice(PluginMsg& msg, int* answer);       // 709, 711
    bool MsgSetCurUser(PluginMsg& msg, int* answer);         // 800
    bool MsgServerMessage(PluginMsg& msg, int* answer);      // 890
    bool MsgRedrawMaps(PluginMsg& msg, int* answer);         // 900
    bool MsgCenterMaps(PluginMsg& msg, int* answer);         // 901
    bool MsgFindAdress(PluginMsg& msg, int* answer);         // 904
    bool MsgPreDrawMap(PluginMsg& msg, int* answer);         // 930
    bool MsgRegisterWnd(PluginMsg& msg, int* answer);        // 990
    // The main window's private messages, by their row in the table: *handled is false when
    // the frame's default handling is to follow.
    LRESULT OnPrivateMessage(UINT message, WPARAM wParam, LPARAM lParam, bool* handled);
    // The handlers of that table's rows.
    LRESULT WmClose(WPARAM wParam, LPARAM lParam);
    LRESULT WmRouteCursor(WPARAM wParam, LPARAM lParam);      // 1631
    LRESULT WmSetRepearFuel(WPARAM wParam, LPARAM lParam);    // 1632
    LRESULT WmGetRepearFuel(WPARAM wParam, LPARAM lParam);    // 1633
    LRESULT WmRedrawAllMaps(WPARAM wParam, LPARAM lParam);    // 1814
    LRESULT WmRouteStatReady(WPARAM wParam, LPARAM lParam);   // 3524
    LRESULT WmOpenProperties(WPARAM wParam, LPARAM lParam);   // 3624
    LRESULT WmDeleteRoutes(WPARAM wParam, LPARAM lParam);     // 4074
    LRESULT WmSelectMarshrut(WPARAM wParam, LPARAM lParam);   // 4075
    LRESULT WmCenterMarshrut(WPARAM wParam, LPARAM lParam);   // 4076
    LRESULT WmShowRouteStat(WPARAM wParam, LPARAM lParam);    // 4077
    LRESULT WmSaveRoutes(WPARAM wParam, LPARAM lParam);       // 4078
    LRESULT WmRetired(WPARAM wParam, LPARAM lParam);          // 5524, 5526, 5527
    LRESULT WmStartReadPoints(WPARAM wParam, LPARAM lParam);  // 5529
    LRESULT WmInitBase(WPARAM wParam, LPARAM lParam);         // 5530, 8531
    LRESULT WmMapPreDraw(WPARAM wParam, LPARAM lParam);       // 6524
    LRESULT WmMapClick(WPARAM wParam, LPARAM lParam);         // 6528
    LRESULT WmAddMarshrut(WPARAM wParam, LPARAM lParam);      // 8528
    LRESULT WmReadDopInfo(WPARAM wParam, LPARAM lParam);      // 9024
    LRESULT WmGetDevice(WPARAM wParam, LPARAM lParam);        // 9025
    LRESULT WmWriteDopInfo(WPARAM wParam, LPARAM lParam);     // 9026
    LRESULT WmServerMessage(WPARAM wParam, LPARAM lParam);    // 9124
    LRESULT WmSaveSettings(WPARAM wParam, LPARAM lParam);     // 9224
    LRESULT WmUpdateQuit(WPARAM wParam, LPARAM lParam);       // 9225
    LRESULT WmGetInfoPoint(WPARAM wParam, LPARAM lParam);     // 11025
    LRESULT WmCenterMapsAt(WPARAM wParam, LPARAM lParam);     // 11026
    LRESULT WmRunOnMain(WPARAM wParam, LPARAM lParam);        // XM_RUNONMAIN
    void OnEditSensorEvent(PluginMsg& msg);
    void ShowEventsDoNotFit();
    // The device records of the plug-ins (ONDRELDEV_SIZE bytes each, size words set): the block
    // and in *count how many were written; null when there are none or no memory (*failed).
    OndrelDev* ReadDeviceRecords(int* count, bool* failed);
    void FreeDeviceRecords(OndrelDev* records);
    void OnProgress(const BYTE* record);
    void OnDeviceProperties(const PluginMsg& msg);
    void OnRegisterWindow(HWND window);
    void OnServerMessage(char* block);
    void ShowStatistics(AdvMarshrut** routes, int count);
    void OnRouteSelect(const RouteSelection* sel);
    void OnRoutesDeleted(AdvMarshrut** routes, int count);
    void OnRouteSelected(AdvMarshrut* route);
    void OnRouteActivated(AdvMarshrut* route, LPARAM value);
    LRESULT OnMapPreDraw(WndMap* view);
    LRESULT OnMapMouse(const MapMouseRec* req);
    void RefreshStatWindow(AdvMarshrut* route);
    // A new window of a route kind, added and placed as firstView asks: its registry index, or
    // -1 when it could not be made.
    int MakeRouteWindow(int kind, int firstView);
    void HandRoutesToWindows();
    // The current map, when it is no longer in the collection, is forgotten (map lock held).
    void ForgetClosedCurMap();
    // mainfram_docs.cpp
    void SetMapDetail(MegaMap* map, bool restore);

    ToolBarMenu m_Menu;
    MultiMegaMap m_Maps;
    Plugins m_Plugins;
    MultiMarshruts m_Routes;
    std::vector<AdvMarshrut*> m_StatOnReady;  // command-line routes waiting for their statistics
    StructWnd m_Windows;
    ThreadIni m_ThreadIni;
    ToolBarMain m_ToolBar;
    ToolDlgSearchMar m_Search;
    DlgMsgNoConnect m_NoConnect;
    MainSettings m_Settings;

    char m_ProgDir[MAX_PATH];
    char m_LayoutPath[MAX_PATH];
    TIME_ZONE_INFORMATION m_Tz;
    int m_ShowCmd;
    BYTE m_LayoutReady;
    MegaMap* volatile m_CurMap;
    SectionCritical m_MapLock;
    HWND m_ServerMsg;
    DWORD m_MainThread;
    volatile bool m_Closing;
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
