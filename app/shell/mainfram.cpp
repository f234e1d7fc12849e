/*
 * Runs the main window from creation to shutdown: it loads settings and plug-ins, restores the
 * layout, hosts the document windows and turns timers and commands into work on maps, routes and
 * plug-ins. Create loads the plug-ins first, then the layout that refers to them, and starts a
 * background thread; a timer polls that thread and, once it has ended, starts autosave and replay.
 * Documents are made by kind through factories, added to the tabbed client and moved to a dock by
 * message. The layout code calls back through the LayoutHost methods. Shown work on the map
 * collection's contents, such as loading and clean-up, takes m_MapLock.
 */
#include "mainfram.h"
#include "aboutdlg.h"
#include "serverdlg.h"

#include <stdio.h>
#include <string.h>

#include <new>

#include <commctrl.h>

#include "ReserveMemory.h"
#include "mapwnds.h"
#include "pluginwnd.h"
#include "crash.h"
#include "redraw.h"
#include "routewindows.h"
#include "routewnds.h"

// Filled with lstrcpynA, so a longer user name is cut to 19 characters.
char g_CurrentUser[20] = "";

namespace {

// Position of a drop-down of the menu bar for a plug-in's kind.
int MenuPositionOfKind(int kind) { return kind < 0 ? 1 : kind; }

// A kind other than CHILD_MAP gives a CWMapCur. The kind is stored in the window at once, and
// running out of memory answers null, which callers have to test.
KWnd* MakeMapWindow(int kind)
{
    MapChildWnd* w = nullptr;
    if (kind == CHILD_MAP)
        w = new (std::nothrow) ChildWndMap();
    else
        w = new (std::nothrow) CWMapCur();
    if (w)
        w->SetWndKind(kind);
    return w;
}
KWnd* MakeRouteList(int) { return new (std::nothrow) ChildWndAnalizMar(); }
KWnd* MakeRouteInfo(int) { return new (std::nothrow) CWInfoMarsrut(); }
KWnd* MakeRouteGraphs(int) { return new (std::nothrow) WCGrafDatMar(); }
KWnd* MakePluginHost(int) { return new (std::nothrow) WCPlugin(); }

const char kAdminMenu[] = "Администрирование";
const char kHelpMenu[] = "Помощь";

}  // namespace

// ---- No-connection window ----------------------------------------------------------------------

void DlgMsgNoConnect::OnOk()
{
    // The check box is read before the base class handles OK, while the dialog's controls still
    // exist. With the flag at 0, OnNoConnection returns at its first test from then on; the parent
    // is asked to save the settings so that the choice lasts.
    if (m_Settings && m_hWnd && IsDlgButtonChecked(m_hWnd, IDC_NOCONNECT_DONTSHOW) == BST_CHECKED) {
        m_Settings->m_Set.server.msgnoconnect = 0;
        SendMessageA(GetParent(m_hWnd), XM_SAVESETTINGS, 0, 0);
    }
    KDialog::OnOk();
}

// ---- Construction ------------------------------------------------------------------------------

MainFram::MainFram()
    : m_QuitOnDestroy(m_bQuitOnDestroy), m_Maps(16), m_Routes(sizeof(AdvMarshrut*)), m_ShowCmd(SW_SHOW),
      m_LayoutReady(0), m_CurMap(nullptr), m_ServerMsg(nullptr), m_MainThread(0), m_Closing(false)
{
    m_Caption[0] = 0;
    if (LoadStringA(GetModuleHandleA(nullptr), IDS_PROGNAME, m_Caption, sizeof m_Caption) <= 0)
        lstrcpyA(m_Caption, "Tolvaran");
    m_ProgDir[0] = 0;
    m_LayoutPath[0] = 0;
    memset(&m_Tz, 0, sizeof m_Tz);
    char dir[MAX_PATH];
    ProgramDir(dir);
    SetProgramDir(dir);
    // The factories are registered before a window exists, because both the restored layout and
    // HostPluginWindow create documents by kind. HostPluginWindow casts the result to WCPlugin, so
    // CHILD_PLUGIN must keep a factory that makes one.
    m_Windows.SetFactory(CHILD_MAP, MakeMapWindow, "ChildWndMap");
    m_Windows.SetFactory(CHILD_MAPCUR, MakeMapWindow, "CWMapCur");
    m_Windows.SetFactory(CHILD_ANALIZMAR, MakeRouteList, "ChildWndAnalizMar");
    m_Windows.SetFactory(CHILD_INFOMAR, MakeRouteInfo, "CWInfoMarsrut");
    m_Windows.SetFactory(CHILD_GRAFDAT, MakeRouteGraphs, "WCGrafDatMar");
    m_Windows.SetFactory(CHILD_PLUGIN, MakePluginHost, "WCPlugin");
}

MainFram::~MainFram()
{
    // The frame's window goes first, while the members its shutdown handling uses, such as the
    // document list and the plug-ins, are still there.
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
    // Document windows first: they refer to maps and routes.
    m_Windows.Free();
    m_Plugins.Free();
    m_Routes.Free();
    SectionLocker lock(m_MapLock);
    m_CurMap = nullptr;
    m_Maps.Free();
}

void MainFram::SetProgramDir(const char* dir)
{
    lstrcpynA(m_ProgDir, dir, MAX_PATH);
    int n = lstrlenA(m_ProgDir);
    // The folder is kept with its closing backslash, so paths are built by plain joining: "C:\T"
    // becomes "C:\T\". A path already filling the buffer is left without one.
    if (n && m_ProgDir[n - 1] != '\\' && n + 1 < MAX_PATH)
        lstrcatA(m_ProgDir, "\\");
    m_Menu.SetProgramDir(m_ProgDir);
    m_ToolBar.SetProgramDir(m_ProgDir);
    m_Search.SetProgramDir(m_ProgDir);
    char name[64];
    SettingsText(nullptr, IDS_LAYOUTNAME, name, sizeof name);
    // The 5 stands for ".ini" and the terminator. When the path does not fit, m_LayoutPath is not
    // written; an empty one switches loading and saving of the layout off.
    if (lstrlenA(m_ProgDir) + lstrlenA(name) + 5 < MAX_PATH)
        wsprintfA(m_LayoutPath, "%s%s.ini", m_ProgDir, name);
    SettingsText(nullptr, IDS_PROGNAME, name, sizeof name);
    char ini[MAX_PATH];
    if (lstrlenA(m_ProgDir) + lstrlenA(name) + 5 < MAX_PATH) {
        wsprintfA(ini, "%s%s.ini", m_ProgDir, name);
        m_Settings.SetPath(ini);
    }
    if (lstrlenA(m_ProgDir) + 16 < MAX_PATH) {
        wsprintfA(ini, "%srebarmain.ini", m_ProgDir);
        m_ReBar.SetIniFile(ini);
    }
}

void MainFram::ForgetClosedCurMap()
{
    // The pointer is compared with the collection but not followed, because the map behind it may
    // already be deleted. Call this after DeleteClosedMaps, under the same lock, as
    // HostPluginWindow does.
    MegaMap* cur = m_CurMap;
    if (!cur)
        return;
    for (unsigned long i = 0; i < m_Maps.GetCount(); ++i) {
        if (m_Maps.GetMap(i) == cur)
            return;
    }
    m_CurMap = nullptr;
}

bool MainFram::OnMainThread() const
{
    // Before Create has recorded the thread, the answer is true for whichever thread asks.
    return !m_MainThread || GetCurrentThreadId() == m_MainThread;
}

static BOOL CALLBACK HitMonitor(HMONITOR, HDC, LPRECT r, LPARAM p)
{
    POINT* pt = (POINT*)p;
    if (PtInRect(r, *pt)) {
        // LONG_MIN in x tells the caller that a monitor holds the point; returning FALSE ends the
        // enumeration.
        pt->x = LONG_MIN;  // found
        return FALSE;
    }
    return TRUE;
}

int MainFram::Create(HINSTANCE instance, HWND parent, unsigned long style, RECT rect, unsigned int number,
                     unsigned long)
{
    WINDOWPLACEMENT wp;
    memset(&wp, 0, sizeof wp);
    if (m_LayoutPath[0] && ReadFramePlacement(m_LayoutPath, &wp)) {
        RECT& n = wp.rcNormalPosition;
        // The saved place is used if its centre lies on a present monitor. A frame saved at 2000
        // to 2800 across has its centre at 2400; with a single 1920-wide monitor left, it opens at
        // the caller's rectangle instead of out of sight. The show state is taken over in both
        // cases.
        POINT centre = {(n.left + n.right) / 2, (n.top + n.bottom) / 2};
        EnumDisplayMonitors(nullptr, nullptr, HitMonitor, (LPARAM)&centre);
        if (centre.x == LONG_MIN)
            rect = n;
        m_ShowCmd = wp.showCmd ? (int)wp.showCmd : SW_SHOW;
    }
    m_MainThread = GetCurrentThreadId();
    lstrcpynA(m_szText, m_Caption, sizeof m_szText);
    // The menu bar is the only menu: the window gets no platform menu.
    int made = KWnd::Create(instance, parent, style | WS_CLIPCHILDREN, rect, number, 0);
    if (made && m_hWnd) {
        HICON icon = LoadIconA(instance, MAKEINTRESOURCEA(0x303));
        if (icon)
            SendMessageA(m_hWnd, WM_SETICON, ICON_SMALL, (LPARAM)icon);
        INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES};
        InitCommonControlsEx(&icc);
    }
    m_Settings.LoadSettings();
    m_Tz = m_Settings.m_Set.timezone;
    if (!made || !m_hWnd)
        return 0;

    // The plug-ins come before the layout, because AttachPlugin looks up a restored document's
    // content among the loaded plug-in windows.
    LoadPluginsAndMenus();

    // OnDestroy and the autosave write the layout only when this is set, so a frame that fails
    // earlier does not replace the saved layout with an empty one.
    m_LayoutReady = 1;
    if (m_LayoutPath[0])
        LoadPositions(this, m_LayoutPath);

    m_ThreadIni.Set(this);
    m_ThreadIni.Run(nullptr, 0, "ThreadIni");
    // Fires every 5 seconds until OnTimer finds the thread finished; OnStartupDone then stops it.
    SetTimer(m_hWnd, TIMER_STARTUP, 5000, nullptr);

    // A frame that was closed minimized comes up restored; other show states are used as saved.
    ShowWindow(m_hWnd, m_ShowCmd == SW_SHOWMINIMIZED ? SW_RESTORE : m_ShowCmd);

    PluginServerParam& srv = m_Settings.m_Set.server;
    lstrcpynA(g_CurrentUser, srv.user, sizeof g_CurrentUser);
    // The plug-ins get the address of m_Tz, not a copy made here, so the member has to stay in
    // place while they use it.
    m_Plugins.SetGrinwich(&m_Tz);
    m_Plugins.SetChangeBase(srv.adr, srv.port, srv.pass, srv.user);
    // Comes after the plug-ins and settings are loaded, since it sorts the plug-ins into the menu
    // according to the user name.
    ApplyLogin();
    return 1;
}

int MainFram::OnCreate(CREATESTRUCTA* cs)
{
    MainMultiWnd::OnCreate(cs);
    HWND hwnd = m_hWnd;
    m_Menu.Create(m_hInst, hwnd, KTOOLBAR_STYLE | TBSTYLE_LIST | CCS_NORESIZE | CCS_NODIVIDER);
    m_Menu.backColor = GetSysColor(COLOR_BTNFACE);
    if (m_Menu.m_hWnd)
        m_Menu.CreateMainMenu();

    char icon[MAX_PATH];
    // The 24 covers "sys\imgs\world.ico" and its terminator. Without the file the window keeps
    // whatever icon it had.
    if (lstrlenA(m_ProgDir) + 24 < MAX_PATH) {
        wsprintfA(icon, "%ssys\\imgs\\%s", m_ProgDir, "world.ico");
        HICON big = (HICON)LoadImageA(nullptr, icon, IMAGE_ICON, 32, 32, LR_LOADFROMFILE);
        if (big) {
            SendMessageA(hwnd, WM_SETICON, ICON_BIG, (LPARAM)big);
            SendMessageA(hwnd, WM_SETICON, ICON_SMALL, (LPARAM)big);
        }
    }
    HWND bar = m_ReBar.m_hWnd;
    if (bar && m_ToolBar.CreateBar(m_hInst, bar)) {
        SetWindowLongPtrA(m_ToolBar.m_hWnd, GWLP_ID, 2008);
        SIZE size = {164, 22};
        m_ReBar.AddDlgBar(m_ToolBar.m_hWnd, size, 0);
    }
    if (bar && m_Search.CreateDlg(m_hInst, bar, IDD_SEARCHMAR) && m_Search.m_hWnd) {
        RECT r;
        GetWindowRect(m_Search.m_hWnd, &r);
        // The band is made 5 pixels wider than the dialog.
        SIZE size = {r.right - r.left + 5, r.bottom - r.top};
        m_ReBar.AddDlgBar(m_Search.m_hWnd, size, 0);
    }
    SetFocus(hwnd);
    return 1;
}

void MainFram::OnSetFocus(HWND) {}

void MainFram::OnSize(int type, SIZE size)
{
    if (m_Menu.m_hWnd)
        MoveWindow(m_Menu.m_hWnd, 0, 0, size.cx, MAINMENU_HEIGHT, TRUE);
    // From top to bottom: the menu bar, the rebar at its own height but at least 22, and the
    // splitter with the documents in what is left. With a rebar 30 high, the splitter starts at 30
    // plus MAINMENU_HEIGHT. Type -3 measures the rebar without moving it.
    int h = 0;
    if (m_ReBar.m_hWnd && size.cx && size.cy) {
        RECT r;
        GetClientRect(m_ReBar.m_hWnd, &r);
        h = r.bottom < 22 ? 22 : r.bottom;
        if (type != -3)
            MoveWindow(m_ReBar.m_hWnd, 0, MAINMENU_HEIGHT, size.cx, h, TRUE);
    }
    if (size.cx && size.cy) {
        if (m_HorSpl.m_hWnd)
            MoveWindow(m_HorSpl.m_hWnd, 0, h + MAINMENU_HEIGHT, size.cx, size.cy - h - MAINMENU_HEIGHT, TRUE);
    } else if (type != SIZE_MINIMIZED) {
        SetFocus(GetDesktopWindow());
    }
    KWnd::OnSize(type, size);
}

void MainFram::OnDestroy()
{
    CancelPendingWork();
    // The layout is saved while the document windows still stand, as Windows sends WM_DESTROY to a
    // parent before its children are destroyed. Anything that closes documents or docks must stay
    // after this step.
    if (m_LayoutReady)
        SaveLayoutNow();
    // The thread is ended before the base class takes the frame apart; the 10000 is the time limit
    // passed to End.
    m_ThreadIni.End(10000);
    if (m_NoConnect.m_hWnd && IsWindow(m_NoConnect.m_hWnd))
        DestroyWindow(m_NoConnect.m_hWnd);
    if (m_ServerMsg && IsWindow(m_ServerMsg))
        DestroyWindow(m_ServerMsg);
    m_ServerMsg = nullptr;
    StopRedrawRequests(10000);
    MainMultiWnd::OnDestroy();
}

// ---- Plug-ins and their menu entries ----------------------------------------------------------

void MainFram::InsertPluginCommand(KMenu* menu, int id)
{
    if (!menu)
        return;
    char caption[256] = "", icon[260] = "";
    m_Plugins.GetNameWin(id, caption);
    if (!caption[0])
        return;
    m_Plugins.GetIconFile(id, icon);
    int at = 0;
    int count = (int)menu->GetCount();
    // Entries are kept in the byte order of strcmp, and an equal caption goes after those already
    // there. With "A" and "C" present, "B" is inserted at 1. This relies on the menu being in that
    // order already.
    while (at < count && strcmp(menu->GetItem(at)->text, caption) <= 0)
        ++at;
    // OnCommand takes 9001 to 9049 back to plug-in ids by subtracting 9000, so ids outside 1 to 49
    // get an entry that opens nothing.
    menu->InsertMenuA(at, 0, 9000 + (unsigned long)id, caption, nullptr, icon);
}

void MainFram::LoadPluginsAndMenus()
{
    char sys[64], plug[64], folder[MAX_PATH];
    if (LoadStringA(m_hInst, 5423, sys, sizeof sys) <= 0)
        lstrcpyA(sys, "SYS");
    if (LoadStringA(m_hInst, 193, plug, sizeof plug) <= 0)
        lstrcpyA(plug, "Plugins");
    // The 3 is for the two backslashes and the terminator. If the folder path does not fit, no
    // plug-ins are loaded and the frame goes on without them.
    if (lstrlenA(m_ProgDir) + lstrlenA(sys) + lstrlenA(plug) + 3 >= MAX_PATH)
        return;
    wsprintfA(folder, "%s%s\\%s\\", m_ProgDir, sys, plug);
    m_Plugins.Load(m_hWnd, folder);
    for (unsigned long i = 0; i < m_Plugins.GetCount(); ++i) {
        int id = m_Plugins.GetPluginId(i);
        char caption[256] = "";
        m_Plugins.GetNameWin(id, caption);
        if (!caption[0])
            continue;
        // InsertPluginCommand accepts a null menu and does nothing then, so a kind without a
        // drop-down is passed over here. Kinds above 50 get their entry in ApplyLogin.
        InsertPluginCommand(m_Menu.GetItemMenu(MenuPositionOfKind(m_Plugins.GetPluginKind(id))), id);
    }
    m_Plugins.SetGrinwich(&m_Tz);
}

// Fits the menu to the user in force and can be called repeatedly: for "root", compared without
// regard to case, it adds the administration menu and missing entries; for another user it removes
// the menu and closes the windows hosted from it.
void MainFram::ApplyLogin()
{
    PluginServerParam& srv = m_Settings.m_Set.server;
    if (lstrcmpiA(srv.user, "root") != 0) {
        int pos = m_Menu.FindItem(kAdminMenu);
        if (pos >= 0) {
            m_Menu.DeleteItem(pos);
            for (unsigned long i = 0; i < m_Plugins.GetCount(); ++i) {
                int id = m_Plugins.GetPluginId(i);
                char caption[256] = "";
                m_Plugins.GetNameWin(id, caption);
                if (!caption[0])
                    continue;
                int kind = m_Plugins.GetPluginKind(id);
                // The same plug-ins whose entries stood in the removed menu: kinds above 50, the
                // menu's own position, and negative kinds when that position is 1.
                if (!(kind > 50 || kind == pos || (kind < 0 && pos == 1)))
                    continue;
                HWND w = m_Plugins.GetPluginWnd(id);
                HWND host = w ? GetParent(w) : nullptr;
                // A window whose parent is the frame itself is not hosted in a document;
                // destroying that parent would end the program's main window.
                if (host && host != m_hWnd)
                    DestroyWindow(host);
            }
            m_Windows.DeleteClosed();
        }
    } else {
        int pos = m_Menu.FindItem(kAdminMenu);
        if (pos < 0) {
            int help = m_Menu.FindItem(kHelpMenu);
            // The menu is placed just before the help menu, or at the end when there is none.
            pos = help >= 0 ? help : m_Menu.ItemCount();
            m_Menu.InsertItemMenu(pos, kAdminMenu);
        }
        // Also when the item was there from the start: the administration plug-ins (kinds above
        // 50) have no place of their own and would otherwise be missing for "root".
        KMenu* menu = m_Menu.GetItemMenu(pos);
        for (unsigned long i = 0; menu && i < m_Plugins.GetCount(); ++i) {
            int id = m_Plugins.GetPluginId(i);
            int kind = m_Plugins.GetPluginKind(id);
            int at = kind < 0 ? 1 : kind > 50 ? pos : kind;
            // The entry is looked for by command id, because a repeated login, or
            // LoadPluginsAndMenus before it, may already have inserted it.
            bool present = false;
            for (unsigned long k = 0; k < menu->GetCount(); ++k)
                present = present || menu->GetItem((int)k)->id == 9000u + (unsigned long)id;
            if (at == pos && !present)
                InsertPluginCommand(menu, id);
        }
    }
    m_Search.SetDevices(nullptr, 0);
    if (m_Menu.m_hWnd) {
        SendMessageA(m_Menu.m_hWnd, TB_AUTOSIZE, 0, 0);
        InvalidateRect(m_Menu.m_hWnd, nullptr, TRUE);
    }
    m_Plugins.SetParamServerNet(srv.adr, srv.port, srv.pass, srv.user);
}

int MainFram::RunServerDialog(PluginServerParam* copy, int)
{
    DlgOptiBase dlg;
    char title[256];
    if (LoadStringA(m_hInst, 300, title, sizeof title) <= 0)
        lstrcpynA(title, "Параметры соединения с сервером", sizeof title);
    dlg.Set(copy, title);
    // Cancel answers -1 and OK the result of the login test. The caller takes a negative number as
    // "left", so the test codes must not be negative.
    return dlg.DoModal(m_hInst, m_hWnd, IDD_SERVERNET) == IDOK ? dlg.m_nResult : -1;
}

void MainFram::OnServerSettings()
{
    PluginServerParam copy = m_Settings.m_Set.server;
    int rounds = 0;
    for (;;) {
        // The same copy is passed in every round, so what the user typed survives a failed
        // attempt.
        int code = RunServerDialog(&copy, rounds);
        if (code < 0) {
            // Left with Cancel after at least one round: the login in force is handed out again.
            if (rounds > 0) {
                ApplyLogin();
                m_Settings.SaveSettings();
            }
            break;
        }
        ++rounds;
        if (code != LOGINTEST_ACCEPTED) {
            // Only a login the server welcomed is taken over: every failure keeps the working
            // copy in the dialog for another try and leaves the running login untouched.
            if (code == LOGINTEST_REFUSED)
                Broadcast(PM_LOGINDONE, 0);
            MessageBoxA(m_hWnd, LoginTestText(code), "Ошибка!", MB_ICONERROR);
            continue;
        }
        m_Settings.m_Set.server = copy;
        lstrcpynA(g_CurrentUser, copy.user, sizeof g_CurrentUser);
        ApplyLogin();
        m_Settings.SaveSettings();
        break;
    }
    // Saved after both outcomes, because ApplyLogin may have closed hosted plug-in windows.
    if (m_LayoutReady)
        SaveLayoutNow();
}

void MainFram::SaveLayoutNow()
{
    if (m_LayoutPath[0] && m_hWnd)
        SaveLayout(this, m_LayoutPath);
}

// ---- Document windows --------------------------------------------------------------------------

HWND MainFram::AddChildWnd(WndChild* wnd, int kind)
{
    if (!wnd || !m_hWnd)
        return nullptr;
    // AddWnd makes the window and answers its handle. A null answer counts as failure only when
    // the object has no live window either.
    HWND h = AddWnd(wnd);
    if (!h && wnd->m_hWnd && IsWindow(wnd->m_hWnd))
        h = wnd->m_hWnd;  // already in the tabbed client
    if (h && (kind == CHILD_MAP || kind == CHILD_MAPCUR)) {
        HICON icon = LoadIconA(m_hInst, MAKEINTRESOURCEA(0x303));
        if (icon)
            SendMessageA(h, WM_SETICON, ICON_SMALL, (LPARAM)icon);
    }
    return h;
}

// Placement codes: 2 stays in the tabbed client, 4 the bottom dock, 1 and 3 the side docks.
void MainFram::PlaceDocument(WndChild* wnd, int code)
{
    if (!wnd || !wnd->m_hWnd || code == KPOS_CENTRE)
        return;
    HWND h = wnd->m_hWnd;
    HWND former = GetParent(h);
    HWND to = code == KPOS_BOTTOM ? m_HorSpl.m_hWnd : m_MainSpl.m_hWnd;
    if (!to)
        return;
    // SendMessage returns after the splitter has handled the request, so comparing parents
    // afterwards shows whether the document really moved. The former container is told only then;
    // otherwise it would drop a document it still holds.
    SendMessageA(to, KWM_CHILDCMD, (WPARAM)h, code);
    if (former && former != GetParent(h))
        SendMessageA(former, KWM_CHILDCLOSED, (WPARAM)h, 0);
}

void MainFram::OpenPluginWindow(int id)
{
    HostPluginWindow(m_Plugins.GetWin(id));
}

void MainFram::HostPluginWindow(HWND pw)
{
    // The frame can host a plug-in's window, never itself or a window that contains it.
    if (!pw || !IsWindow(pw) || pw == m_hWnd || IsChild(pw, m_hWnd) || GetAncestor(m_hWnd, GA_ROOT) == pw)
        return;
    {
        // The inner braces release the lock before windows are created and messages are sent,
        // which can run other code of the program.
        SectionLocker lock(m_MapLock);
        m_Maps.DeleteClosedMaps();
        ForgetClosedCurMap();
    }
    // Closed documents are removed before the search, so that FindHwnd does not answer a record
    // whose window is gone.
    m_Windows.DeleteClosed();
    // A plug-in window already hosted is brought forward instead of hosted twice.
    HWND former = GetParent(pw);
    int known = former ? m_Windows.FindHwnd(former) : -1;
    if (known >= 0) {
        SendMessageA(former, WM_SETFOCUS, 0, 0);
        m_MultiWnd.SetActiveWindow(former);
        return;
    }
    WCPlugin* host = (WCPlugin*)m_Windows.Create(CHILD_PLUGIN);
    if (!host)
        return;
    // Taken before the host's window exists, so that its creation adopts the window and tells
    // it (10037); taken again once it exists, so that the host takes the window's size.
    host->Attach(pw);
    if (!AddChildWnd(host, CHILD_PLUGIN)) {
        // The object was entered in the document list by Create; without a window it counts as
        // closed and is cleared out here.
        m_Windows.DeleteClosed();
        return;
    }
    host->Attach(pw);
    // Only the low byte of the plug-in's answer is the placement code. PlaceDocument leaves the
    // window in the tabbed client for KPOS_CENTRE.
    PlaceDocument(host, (BYTE)SendMessageA(pw, KWM_GETPLACEMENT, 0, 0));
    if (m_HorSpl.m_hWnd)
        ShowWindow(m_HorSpl.m_hWnd, SW_SHOW);
    ShowWindow(host->m_hWnd, SW_SHOW);
    ShowWindow(pw, SW_SHOW);
}

void MainFram::Broadcast(UINT32 id, UINT_PTR word1)
{
    m_Plugins.BroadcastPluginMessage(MakePluginMsg(id, word1), nullptr);
}

// ---- Window procedure --------------------------------------------------------------------------

LRESULT MainFram::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    // The plug-ins see a message first, then the frame's private messages, then the base class.
    // Separate flags tell whether a message was handled, because 0 is a valid result.
    if (m_Plugins.HandleMainMessage(m_hWnd, message, wParam, lParam, &result))
        return result;
    bool handled = false;
    result = OnPrivateMessage(message, wParam, lParam, &handled);
    if (handled)
        return result;
    return MainMultiWnd::WndProc(message, wParam, lParam);
}

// ---- Timers ------------------------------------------------------------------------------------

void MainFram::OnStartupDone()
{
    // The startup timer is stopped first so that this runs once. The thread has been ended before
    // the routes are walked, and the replay and autosave timers start only when routes and maps
    // are in place.
    KillTimer(m_hWnd, TIMER_STARTUP);
    m_ThreadIni.End(10000);
    // Hands over the routes present at this moment; those from the command line are loaded
    // afterwards and are not part of this pass.
    HandRoutesToWindows();
    LoadCommandLineRoutes();
    m_Maps.ReDrawAll();
    SetTimer(m_hWnd, TIMER_AUTOSAVE, 600000, nullptr);
    SetTimer(m_hWnd, TIMER_REPLAY, 40, nullptr);
}

void MainFram::HandRoutesToWindows()
{
    for (int r = 0; r < (int)m_Routes.GetCount(); ++r) {
        AdvMarshrut* route = m_Routes.GetMarshrut(r);
        if (route)
            m_Windows.TellRouteViews([&](RouteView* v) { v->OnRouteAdded(route, m_Tz); });
    }
}

void MainFram::OnReplayTick()
{
    // The timer is stopped during the work and set again at the end, so the 40 ms count from the
    // end of a tick, and a message loop run by a plug-in cannot start a second tick inside the
    // first.
    KillTimer(m_hWnd, TIMER_REPLAY);
    Broadcast(PM_PLAYTICK, 0);
    for (unsigned long i = 0; i < m_Maps.GetCount(); ++i) {
        MegaMap* map = m_Maps.GetMap(i);
        if (!map)
            continue;
        int played = map->Play(0);
        // The kind of the window showing the map: an analysis map window first.
        int kind = MapWindowKind(m_Windows, map);
        // In map units, not packed points: beside a map narrower than the window the view's
        // corners lie off the map, where a packed point would wrap round.
        float c[4];
        map->GetViewCornersInGeo(c);
        _MemHDCMap* own = map->GetMapHdcMem(0);
        int drew = m_Plugins.PreDrawMapPlay(kind, own ? own->hdc : nullptr, map->VisWidth, map->VisHeight, c[0],
                                            c[1], c[2], c[3]);
        // With both results 0 the map is not repainted, which spares the work for maps where
        // nothing plays. Otherwise the picture in slot 9 is copied over slot 0 before the map is
        // put on the screen.
        if (played + drew != 0) {
            _MemHDCMap* clean = map->GetMapHdcMem(9);
            if (own && own->hdc && clean && clean->hdc)
                BitBlt(own->hdc, 0, 0, map->VisWidth, map->VisHeight, clean->hdc, 0, 0, SRCCOPY);
            map->DrawMemHDCInMainHDC();
        }
    }
    SetTimer(m_hWnd, TIMER_REPLAY, 40, nullptr);
}

void MainFram::OnNoConnection()
{
    // Nothing happens when the user has switched the message off or the window is already up, so
    // repeated losses do not stack windows.
    if (!m_Settings.m_Set.server.msgnoconnect || (m_NoConnect.m_hWnd && IsWindow(m_NoConnect.m_hWnd)))
        return;
    m_NoConnect.m_Settings = &m_Settings;
    m_NoConnect.CreateDlg(m_hInst, m_hWnd, IDD_NOCONNECT);
    char title[400], lost[64];
    if (LoadStringA(m_hInst, 385, lost, sizeof lost) <= 0)
        lstrcpyA(lost, "сервер не отвечает");
    _snprintf(title, sizeof title - 1, "%s [%s] - %s", m_Settings.m_Set.server.adr, m_Settings.m_Set.server.user,
              lost);
    // _snprintf writes no terminator when the text fills the space it was given.
    title[sizeof title - 1] = 0;
    SetWindowTextA(m_hWnd, title);
    HWND dlg = m_NoConnect.m_hWnd;
    if (!dlg)
        return;
    SetDlgItemTextA(dlg, IDC_NOCONNECT_TEXT, "Потеря связи с сервером!");
    char icon[MAX_PATH];
    if (lstrlenA(m_ProgDir) + 40 < MAX_PATH) {
        wsprintfA(icon, "%ssys\\Plugins\\imgs\\msgnonet.ico", m_ProgDir);
        HICON ic = (HICON)LoadImageA(nullptr, icon, IMAGE_ICON, 32, 32, LR_LOADFROMFILE);
        HWND pic = GetDlgItem(dlg, IDC_NOCONNECT_ICON);
        if (ic && pic) {
            // The static control does not own an icon set by STM_SETICON. The dialog object keeps
            // the handle, so the icon of an earlier showing is destroyed before it is replaced;
            // without a control to show it, the new one is freed at once.
            if (m_NoConnect.m_Icon)
                DestroyIcon(m_NoConnect.m_Icon);
            m_NoConnect.m_Icon = ic;
            SendMessageA(pic, STM_SETICON, (WPARAM)ic, 0);
            MoveWindow(pic, 10, 10, 32, 32, TRUE);
        } else if (ic) {
            DestroyIcon(ic);
        }
    }
    MessageBeep(MB_ICONERROR);
    ShowWindow(dlg, SW_SHOW);
}

void MainFram::OnTimer(UINT_PTR id, void*)
{
    switch (id) {
    case TIMER_STARTUP:
        // While the thread runs, the timer stays set and asks again at its next tick.
        if (m_ThreadIni.IsRun() == STILL_ACTIVE)
            return;
        OnStartupDone();
        return;
    case TIMER_AUTOSAVE:
        if (m_LayoutReady)
            SaveLayoutNow();
        return;
    case TIMER_REPLAY:
        OnReplayTick();
        return;
    case TIMER_NOCONNECT:
        // Stopped at once, so that each start of this timer gives one message.
        KillTimer(m_hWnd, TIMER_NOCONNECT);
        OnNoConnection();
        return;
    }
}

// ---- Commands ----------------------------------------------------------------------------------

void MainFram::SetDockStyle(int dock, unsigned long style)
{
    KSplitter* s = dock == 0 ? (KSplitter*)&m_MainSpl.m_LeftSpl
                 : dock == 1 ? (KSplitter*)&m_MainSpl.m_RightSpl
                             : (KSplitter*)&m_HorSpl.m_DownSpl;
    // The style is stored even when the splitter has no window yet; the new layout is worked out
    // only for an existing one.
    s->SetKSStyle(style);
    if (s->m_hWnd)
        s->RefreshSize();
}

void MainFram::DefaultDocks()
{
    SetDockStyle(0, KS_ROWS);
    SetDockStyle(1, KS_ROWS);
    SetDockStyle(2, KS_TABS);
    m_HorSpl.SetKSStyle(KS_ROWS);
    if (m_HorSpl.m_hWnd)
        m_HorSpl.RefreshSize();
    m_MainSpl.SetKSStyle(0);
    if (m_MainSpl.m_hWnd)
        m_MainSpl.RefreshSize();
}

void MainFram::ShowAbout()
{
    DlgAbout about;
    about.SetProgramDir(m_ProgDir);
    about.DoModal(m_hInst, m_hWnd, IDD_ABOUT);
}

void MainFram::OnCommand(unsigned short, unsigned short id, HWND)
{
    // Commands are tried by range first: plug-in windows, plug-in menu commands, which are passed
    // on with their full id, and dock styles. The remainder goes through the table, where an id
    // that is not listed does nothing.
    if (id >= 9001 && id <= 9049) {
        OpenPluginWindow(id - 9000);
        return;
    }
    if (id >= 10001 && id <= 10049) {
        Broadcast(PM_MENUCOMMAND, id);
        return;
    }
    if (id >= CMD_LEFT_TABS && id < CMD_DOCK_DEFAULT) {
        // Three per dock (left, right, bottom): tabs, rows, plain.
        static const unsigned long styles[3] = {KS_TABS, KS_ROWS, 0};
        // An offset of 4 from CMD_LEFT_TABS gives dock 1, the right one, and style 1, rows. The
        // command ids must therefore stay consecutive in this order.
        SetDockStyle((id - CMD_LEFT_TABS) / 3, styles[(id - CMD_LEFT_TABS) % 3]);
        return;
    }
    struct Row {
        unsigned short id;
        void (MainFram::*run)();
    };
    // Menu, tool bar and accelerator ids of one action are separate rows with the same method. A
    // new command needs a row here and an id outside the ranges tested above.
    static const Row rows[] = {
        {CMD_ABOUT, &MainFram::ShowAbout},
        {CMD_OPENMAP_ANALYSIS, &MainFram::OpenAnalysisMap},
        {CMD_OPENMAP_ANALYSIS_BAR, &MainFram::OpenAnalysisMap},
        {CMD_ACC_A, &MainFram::OpenAnalysisMap},
        {CMD_LOADROUTE, &MainFram::OnLoadMarsh},
        {CMD_TILE_HOR, &MainFram::TileHorizontal},
        {CMD_TILE_VER, &MainFram::TileVertical},
        {CMD_CASCADE, &MainFram::CascadeDocuments},
        {CMD_OPENMAP_TRACKING_BAR, &MainFram::OpenTrackingMap},
        {CMD_OPENMAP_TRACKING, &MainFram::OpenTrackingMap},
        {CMD_ACC_S, &MainFram::OpenTrackingMap},
        {CMD_SETTINGS, &MainFram::OpenSettings},
        {CMD_TOOLBAR_153, &MainFram::BeepWhenChecked},
        {CMD_SERVER, &MainFram::OnServerSettings},
        {CMD_RECONNECT, &MainFram::ReconnectServer},
        {CMD_DOCK_DEFAULT, &MainFram::DefaultDocks},
        {CMD_PRINT, &MainFram::OnPrintActiveWin},
        {CMD_SAVEALL, &MainFram::SaveAll},
        {CMD_EXIT, &MainFram::AskExit},
    };
    for (const Row& row : rows) {
        if (row.id == id) {
            (this->*row.run)();
            return;
        }
    }
}

void MainFram::OpenAnalysisMap() { OpenMap(CHILD_MAP, nullptr); }
void MainFram::OpenTrackingMap() { OpenMap(CHILD_MAPCUR, nullptr); }
void MainFram::TileHorizontal() { m_MultiWnd.TileWin(1); }
void MainFram::TileVertical() { m_MultiWnd.TileWin(0); }
void MainFram::CascadeDocuments() { m_MultiWnd.CascadeWin(); }
void MainFram::OpenSettings() { OnOpenDlgProperties(0, nullptr); }

void MainFram::BeepWhenChecked()
{
    if (m_ToolBar.IsButtonChecked())
        MessageBeep(0);
}

void MainFram::ReconnectServer()
{
    PluginServerParam& srv = m_Settings.m_Set.server;
    // The same steps that end Create, run again with the stored login; the settings are neither
    // changed nor saved.
    m_Plugins.SetGrinwich(&m_Tz);
    m_Plugins.SetChangeBase(srv.adr, srv.port, srv.pass, srv.user);
    ApplyLogin();
}

void MainFram::SaveAll()
{
    if (m_LayoutReady)
        SaveLayoutNow();
    Broadcast(PM_SAVEALL, 0);
}

void MainFram::AskExit()
{
    if (MessageBoxA(m_hWnd, "Завершить работу приложения?", "Внимание", MB_ICONWARNING | MB_YESNO) == IDYES)
        DestroyWindow(m_hWnd);
}

// ---- LayoutHost ------------------------------------------------------------------------------

HWND MainFram::GetActiveDocument()
{
    return m_MultiWnd.m_hWnd ? m_MultiWnd.GetActiveWindow() : nullptr;
}

int MainFram::GetMainWndType(KWnd* wnd, int what)
{
    WndChild* doc = dynamic_cast<WndChild*>(wnd);
    if (!doc || !doc->m_hWnd)
        return 0;
    int v = doc->GetMainWndType(what);
    // For what 1, values other than 1 to 3 become 0, which the dock methods below test as "not
    // docked". The position code, what 2, is passed on unchanged.
    if (what == 1 && (v < 1 || v > 3))
        return 0;  // the tabbed client
    return v;
}

int MainFram::GetDockPanelIndex(KWnd* wnd)
{
    if (GetMainWndType(wnd, 1) == 0)
        return 0;
    HWND panel = GetParent(wnd->m_hWnd);
    HWND container = panel ? GetParent(panel) : nullptr;
    // The document's parent is its panel and the panel's parent the container, which writes the
    // index through the pointer. The 0 stands when there is no container or it does not answer.
    int index = 0;
    if (container)
        SendMessageA(container, KWM_GETPANELINDEX, (WPARAM)panel, (LPARAM)&index);
    return index;
}

bool MainFram::GetMapFile(KWnd* wnd, char* out, int size)
{
    MapChildWnd* mw = dynamic_cast<MapChildWnd*>(wnd);
    MegaMap* map = mw ? mw->GetMegaMap() : nullptr;
    MapLayers* layers = map ? map->GetMapLayers(0) : nullptr;
    if (!layers)
        return false;
    MapInfo info;
    layers->GetMapInfo(&info);
    // Terminated here because the field is read as a string next and GetMapInfo may have filled it
    // to the end.
    info.path[sizeof info.path - 1] = 0;
    if (!info.path[0])
        return false;
    lstrcpynA(out, info.path, size);
    return true;
}

bool MainFram::GetPluginFile(KWnd* wnd, char* out, int size)
{
    WCPlugin* host = dynamic_cast<WCPlugin*>(wnd);
    if (!host || !host->GetHosted())
        return false;
    char file[260] = "";
    m_Plugins.GetPluginFileByWnd(file, host->GetHosted());
    if (!file[0])
        return false;
    lstrcpynA(out, file, size);
    return true;
}

void MainFram::SaveSplitters(const char* ini)
{
    char file[MAX_PATH];
    lstrcpynA(file, ini, sizeof file);
    // These section names must be the same in LoadSplitters. The arrays give the splitters
    // writable strings; the rebar takes no path here, as SetProgramDir has set its own file.
    char spm[] = "Spm", spr[] = "Spr", spl[] = "Spl", spd[] = "Spd";
    m_MainSpl.SavePosition(file, spm);
    m_MainSpl.SavePositionSecond(file, spr);
    m_MainSpl.SavePositionThree(file, spl);
    m_HorSpl.SavePosition(file, spd);
    if (m_ReBar.m_hWnd)
        m_ReBar.SavePos();
}

void MainFram::LoadSplitters(const char* ini)
{
    char file[MAX_PATH];
    lstrcpynA(file, ini, sizeof file);
    char spm[] = "Spm", spr[] = "Spr", spl[] = "Spl", spd[] = "Spd";
    m_MainSpl.LoadPosition(file, spm);
    m_MainSpl.LoadPositionSecond(file, spr);
    m_MainSpl.LoadPositionThree(file, spl);
    m_HorSpl.LoadPosition(file, spd);
}

void MainFram::AttachMap(KWnd* wnd, int kind, const char* mapFile)
{
    MapChildWnd* mw = dynamic_cast<MapChildWnd*>(wnd);
    if (!mw)
        return;
    mw->SetWndKind(kind);
    MegaMap* map = nullptr;
    // The file name "0" stands for a window without a map, so it is not tried and not reported.
    if (mapFile && mapFile[0] && strcmp(mapFile, "0") != 0) {
        const char* why = nullptr;
        {
            // No clean-up of closed maps here: the maps restored before this one have no window
            // yet either, and would be taken for closed ones.
            SectionLocker lock(m_MapLock);
            map = m_Maps.Load(mapFile, &why);
        }
        if (!map)
            TellMapNotLoaded(mapFile, why);
    }
    if (!map)
        return;  // an empty map window
    SetMapDetail(map, true);
    mw->m_szText[0] = 0;
    mw->SetMegaMap(map, m_Tz);
}

void MainFram::AttachPlugin(KWnd* wnd, const char* pluginFile)
{
    WCPlugin* host = dynamic_cast<WCPlugin*>(wnd);
    HWND pw = pluginFile && pluginFile[0] ? m_Plugins.GetWinByFile(pluginFile) : nullptr;
    if (host && pw)
        host->Attach(pw);
}

// Comes after AttachMap or AttachPlugin, which work on a document without a window. Once the
// window is made, the map or plug-in window is given to it a second time, since the first call had
// no window to bind to.
bool MainFram::AddWindow(KWnd* wnd, int kind)
{
    WndChild* doc = dynamic_cast<WndChild*>(wnd);
    if (!doc || !AddChildWnd(doc, kind))
        return false;
    MapChildWnd* mw = dynamic_cast<MapChildWnd*>(wnd);
    if (mw && mw->GetMegaMap())
        mw->SetMegaMap(mw->GetMegaMap(), m_Tz);  // binds the map to the window that now exists
    WCPlugin* host = dynamic_cast<WCPlugin*>(wnd);
    if (host && host->GetHosted()) {
        host->Attach(host->GetHosted());
        ShowWindow(host->GetHosted(), SW_SHOW);
    }
    return true;
}

void MainFram::RequestDock(KWnd* wnd, LayoutSplitter splitter, int code)
{
    HWND to = splitter == LAYOUT_SIDE_SPLITTER ? m_MainSpl.m_hWnd : m_HorSpl.m_hWnd;
    // Sends the request and nothing else; unlike PlaceDocument, it does not tell the former
    // container that the document has left.
    if (to && wnd && wnd->m_hWnd)
        SendMessageA(to, KWM_CHILDCMD, (WPARAM)wnd->m_hWnd, code);
}

void MainFram::ChildSetPos(KWnd* wnd, int pos)
{
    WndChild* doc = dynamic_cast<WndChild*>(wnd);
    if (doc && doc->m_hWnd)
        doc->ChildSetPos(pos);
}

void MainFram::SetDockPanelIndex(KWnd* wnd, int index)
{
    // The counterpart of GetDockPanelIndex. It works on the document's present parent, so the
    // document has to be docked before its index is set.
    if (!wnd || !wnd->m_hWnd || GetMainWndType(wnd, 1) == 0)
        return;
    HWND panel = GetParent(wnd->m_hWnd);
    HWND container = panel ? GetParent(panel) : nullptr;
    if (container)
        SendMessageA(container, KWM_SETPANELINDEX, (WPARAM)panel, index);
}

void MainFram::ActivateDocument(int index)
{
    KWnd* w = m_Windows.GetWnd((unsigned long)index);
    // A docked document is not activated, as it has no tab in the client; the side splitter is
    // laid out again in either case.
    if (w && w->m_hWnd && m_MultiWnd.m_hWnd && GetMainWndType(w, 1) == 0)
        m_MultiWnd.SetActiveWindow(w->m_hWnd);
    if (m_MainSpl.m_hWnd)
        m_MainSpl.RefreshSize();
}

// ---- Route file names --------------------------------------------------------------------------

void SafeFileNamePart(const char* name, char* out, int size)
{
    if (size <= 0)
        return;
    int n = 0;
    for (const char* p = name ? name : ""; *p && n < size - 1; ++p) {
        // Taken as unsigned, so that Cyrillic letters, which are negative as plain char, are not
        // mistaken for control characters.
        unsigned char c = (unsigned char)*p;
        bool bad = c < 32 || strchr("\\/:*?\"<>|", c) != nullptr ||
                   (c == '.' && (p[1] == '.' || (p > name && p[-1] == '.')));
        out[n++] = bad ? '_' : (char)c;
    }
    out[n] = 0;
}

bool MakeRouteFileName(const char* folder, const char* device, int number, int day, int month, int year,
                       char* out, int size)
{
    out[0] = 0;
    char safe[64];
    SafeFileNamePart(device, safe, sizeof safe);
    char path[MAX_PATH];
    // Tries the plain name, then the suffixes 0 to 1001. Device "Bus/7", number 42, 5 March 2024
    // gives "Bus_7_000042_050324.ond", then "Bus_7_000042_050324_0.ond". When all 1003 names are
    // taken the answer is false and out stays empty.
    for (int suffix = -1; suffix <= 1001; ++suffix) {
        int n = suffix < 0 ? _snprintf(path, sizeof path, "%s\\%s_%06d_%02d%02d%02d.ond", folder, safe, number, day,
                                       month, year - 2000)
                           : _snprintf(path, sizeof path, "%s\\%s_%06d_%02d%02d%02d_%d.ond", folder, safe, number,
                                       day, month, year - 2000, suffix);
        // A negative count means the text was cut, and a count equal to the buffer size means it
        // has no terminator; neither may be used as a path.
        if (n < 0 || n >= (int)sizeof path || n >= size)
            return false;
        // Nothing is created here, so the name is free only until someone makes a file of it. A
        // missing folder looks the same as a free name.
        if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) {
            lstrcpynA(out, path, size);
            return true;
        }
    }
    return false;
}

void MakeOneRouteFileName(int number, int day, int month, int year, char* out, int size)
{
    char name[64];
    // The bare name without folder, device or a test for an existing file: number 42 on 5 March
    // 2024 gives "000042_050324.ond".
    _snprintf(name, sizeof name - 1, "%06d_%02d%02d%02d.ond", number, day, month, year - 2000);
    name[sizeof name - 1] = 0;
    lstrcpynA(out, name, size);
}
