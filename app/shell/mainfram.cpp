#include "mainfram.h"

#include <stdio.h>
#include <string.h>

#include <commctrl.h>

#include "ReserveMemory.h"
#include "pluginwnd.h"

char g_CurrentUser[20] = "";

namespace {

// Class numbers of the frame's own windows; the frame itself uses its instance number (0 to 4).
const unsigned kDocClassNumber = 60;

KWnd* MakePluginHost(int) { return new (std::nothrow) WCPlugin(); }

int MenuPositionOfKind(int kind) { return kind < 0 ? 1 : kind; }

INT_PTR CALLBACK NoConnectProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_INITDIALOG) {
        SetWindowLongPtrA(dlg, DWLP_USER, lp);
        return TRUE;
    }
    if (msg == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
        MainSettings* settings = (MainSettings*)GetWindowLongPtrA(dlg, DWLP_USER);
        if (LOWORD(wp) == IDOK && settings && IsDlgButtonChecked(dlg, 1027) == BST_CHECKED) {
            settings->m_Set.server.msgnoconnect = 0;
            SendMessageA(GetParent(dlg), XM_SAVESETTINGS, 0, 0);
        }
        DestroyWindow(dlg);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

MainFram::MainFram()
    : m_QuitOnDestroy(true), m_ShowCmd(SW_SHOW), m_LayoutReady(0), m_Active(nullptr), m_NoConnect(nullptr)
{
    m_Caption[0] = 0;
    if (LoadStringA(GetModuleHandleA(nullptr), IDS_PROGNAME, m_Caption, sizeof m_Caption) <= 0)
        lstrcpyA(m_Caption, "Tolvaran");
    ProgramDir(m_ProgDir);
    m_LayoutPath[0] = 0;
    ::GetLayoutPath(m_LayoutPath, nullptr);
    memset(&m_Tz, 0, sizeof m_Tz);
    m_Windows.SetFactory(CHILD_PLUGIN, MakePluginHost, "WCPlugin");
}

MainFram::~MainFram()
{
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
    m_Windows.Free();
    m_Plugins.Free();
}

void MainFram::SetProgramDir(const char* dir)
{
    lstrcpynA(m_ProgDir, dir, MAX_PATH);
    int n = lstrlenA(m_ProgDir);
    if (n && m_ProgDir[n - 1] != '\\' && n + 1 < MAX_PATH)
        lstrcatA(m_ProgDir, "\\");
    m_Menu.SetProgramDir(m_ProgDir);
    m_ToolBar.SetProgramDir(m_ProgDir);
    char name[64];
    SettingsText(nullptr, IDS_LAYOUTNAME, name, sizeof name);
    if (lstrlenA(m_ProgDir) + lstrlenA(name) + 5 < MAX_PATH)
        wsprintfA(m_LayoutPath, "%s%s.ini", m_ProgDir, name);
    SettingsText(nullptr, IDS_PROGNAME, name, sizeof name);
    char ini[MAX_PATH];
    if (lstrlenA(m_ProgDir) + lstrlenA(name) + 5 < MAX_PATH) {
        wsprintfA(ini, "%s%s.ini", m_ProgDir, name);
        m_Settings.SetPath(ini);
    }
}

static BOOL CALLBACK HitMonitor(HMONITOR, HDC, LPRECT r, LPARAM p)
{
    POINT* pt = (POINT*)p;
    if (PtInRect(r, *pt)) {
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
        POINT centre = {(n.left + n.right) / 2, (n.top + n.bottom) / 2};
        EnumDisplayMonitors(nullptr, nullptr, HitMonitor, (LPARAM)&centre);
        if (centre.x == LONG_MIN)
            rect = n;
        m_ShowCmd = wp.showCmd ? (int)wp.showCmd : SW_SHOW;
    }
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

    LoadPluginsAndMenus();

    m_LayoutReady = 1;
    if (m_LayoutPath[0])
        LoadPositions(this, m_LayoutPath);

    m_ThreadIni.Set(this);
    m_ThreadIni.Run(nullptr, 0, "ThreadIni");
    SetTimer(m_hWnd, TIMER_STARTUP, 5000, nullptr);

    ShowWindow(m_hWnd, m_ShowCmd == SW_SHOWMINIMIZED ? SW_RESTORE : m_ShowCmd);

    PluginServerParam& srv = m_Settings.m_Set.server;
    lstrcpynA(g_CurrentUser, srv.user, sizeof g_CurrentUser);
    m_Plugins.SetGrinwich(&m_Tz);
    m_Plugins.SetChangeBase(srv.adr, srv.port, srv.pass, srv.user);
    ApplyLogin();
    return 1;
}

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
    while (at < count && strcmp(menu->GetItem(at)->text, caption) <= 0)
        ++at;
    menu->InsertMenuA(at, 0, 9000 + (unsigned long)id, caption, nullptr, icon);
}

void MainFram::LoadPluginsAndMenus()
{
    char sys[64], plug[64], folder[MAX_PATH];
    if (LoadStringA(m_hInst, 5423, sys, sizeof sys) <= 0)
        lstrcpyA(sys, "SYS");
    if (LoadStringA(m_hInst, 193, plug, sizeof plug) <= 0)
        lstrcpyA(plug, "Plugins");
    if (lstrlenA(m_ProgDir) + lstrlenA(sys) + lstrlenA(plug) + 3 >= MAX_PATH)
        return;
    wsprintfA(folder, "%s%s\\%s\\", m_ProgDir, sys, plug);
    m_Plugins.Load(m_hWnd, folder);
    for (unsigned long i = 0; i < m_Plugins.GetCount(); ++i) {
        int id = m_Plugins.GetPluginId(i);
        char caption[256] = "";
        if (!m_Plugins.GetNameWin(id, caption) && !caption[0])
            continue;
        if (!caption[0])
            continue;
        InsertPluginCommand(m_Menu.GetItemMenu(MenuPositionOfKind(m_Plugins.GetPluginKind(id))), id);
    }
    m_Plugins.SetGrinwich(&m_Tz);
}

void MainFram::ApplyLogin()
{
    PluginServerParam& srv = m_Settings.m_Set.server;
    const char* kAdmin = "Администрирование";
    if (lstrcmpiA(srv.user, "root") != 0) {
        int pos = m_Menu.FindItem(kAdmin);
        if (pos >= 0) {
            m_Menu.DeleteItem(pos);
            for (unsigned long i = 0; i < m_Plugins.GetCount(); ++i) {
                int id = m_Plugins.GetPluginId(i);
                char caption[256] = "";
                m_Plugins.GetNameWin(id, caption);
                if (!caption[0])
                    continue;
                int kind = m_Plugins.GetPluginKind(id);
                if (!(kind > 50 || kind == pos || (kind < 0 && pos == 1)))
                    continue;
                HWND w = m_Plugins.GetPluginWnd(id);
                HWND host = w ? GetParent(w) : nullptr;
                if (host && host != m_hWnd) {
                    int index = m_Windows.FindHwnd(host);
                    if (index >= 0)
                        m_Windows.DeleteStruct((unsigned long)index);
                    else
                        DestroyWindow(host);
                    if (m_Active == host)
                        m_Active = nullptr;
                }
            }
        }
    } else {
        int pos = m_Menu.FindItem(kAdmin);
        if (pos < 0) {
            int help = m_Menu.FindItem("Помощь");
            pos = help >= 0 ? help : m_Menu.ItemCount();
            m_Menu.InsertItemMenu(pos, kAdmin);
        }
        // Also when the item was there from the start: the administration plug-ins (kinds above
        // 50) have no place of their own and would otherwise be missing for "root".
        KMenu* menu = m_Menu.GetItemMenu(pos);
        for (unsigned long i = 0; menu && i < m_Plugins.GetCount(); ++i) {
            int id = m_Plugins.GetPluginId(i);
            int kind = m_Plugins.GetPluginKind(id);
            int at = kind < 0 ? 1 : kind > 50 ? pos : kind;
            bool present = false;
            for (unsigned long k = 0; k < menu->GetCount(); ++k)
                present = present || menu->GetItem((int)k)->id == 9000u + (unsigned long)id;
            if (at == pos && !present)
                InsertPluginCommand(menu, id);
        }
    }
    if (m_Menu.m_hWnd) {
        SendMessageA(m_Menu.m_hWnd, TB_AUTOSIZE, 0, 0);
        InvalidateRect(m_Menu.m_hWnd, nullptr, TRUE);
    }
    m_Plugins.SetParamServerNet(srv.adr, srv.port, srv.pass, srv.user);
}

int MainFram::RunServerDialog(PluginServerParam*, int)
{
    // The server connection dialog is not part of this build: nothing is changed.
    return -1;
}

void MainFram::OnServerSettings()
{
    PluginServerParam copy = m_Settings.m_Set.server;
    int rounds = 0;
    for (;;) {
        int code = RunServerDialog(&copy, rounds);
        if (code < 0)
            break;
        ++rounds;
        if (code == 4) {
            MessageBoxA(m_hWnd,
                        "Невозможно соединиться с сервером!\nПроверьте правильность ввода адреса и порта сервера.",
                        "Ошибка!", MB_ICONERROR);
            continue;
        }
        if (code == 6) {
            // A refused login reaches neither the plug-ins nor the settings file: the working
            // copy stays in the dialog for another try and the running login is untouched.
            PluginMsg m;
            memset(&m, 0, sizeof m);
            m.msg = PM_LOGINDONE;
            m_Plugins.BroadcastPluginMessage(m, nullptr);
            MessageBoxA(m_hWnd,
                        "Неверное имя пользователя или пароль!\nПроверьте правильность ввода имени и пароля.",
                        "Ошибка!", MB_ICONERROR);
            continue;
        }
        m_Settings.m_Set.server = copy;
        lstrcpynA(g_CurrentUser, copy.user, sizeof g_CurrentUser);
        ApplyLogin();
        m_Settings.SaveSettings();
        rounds = 0;
        break;
    }
    if (m_LayoutReady)
        SaveLayoutNow();
}

void MainFram::SaveLayoutNow()
{
    if (m_LayoutPath[0] && m_hWnd)
        SaveLayout(this, m_LayoutPath);
}

RECT MainFram::ClientArea()
{
    RECT rc = {0, 0, 0, 0};
    GetClientRect(m_hWnd, &rc);
    int top = MAINMENU_HEIGHT;
    if (m_ToolBar.m_hWnd) {
        RECT tr;
        GetWindowRect(m_ToolBar.m_hWnd, &tr);
        top += tr.bottom - tr.top;
    }
    rc.top = top < rc.bottom ? top : rc.bottom;
    return rc;
}

void MainFram::LayoutDocuments()
{
    RECT rc = ClientArea();
    for (unsigned long i = 0; i < m_Windows.GetCount(); ++i) {
        KWnd* w = m_Windows.GetWnd(i);
        if (w && w->m_hWnd)
            MoveWindow(w->m_hWnd, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, TRUE);
    }
}

void MainFram::ShowDocument(HWND doc)
{
    for (unsigned long i = 0; i < m_Windows.GetCount(); ++i) {
        KWnd* w = m_Windows.GetWnd(i);
        if (w && w->m_hWnd && w->m_hWnd != doc)
            ShowWindow(w->m_hWnd, SW_HIDE);
    }
    m_Active = doc;
    LayoutDocuments();
    if (doc)
        ShowWindow(doc, SW_SHOW);
}

int MainFram::AddChildWnd(KWnd* wnd, int kind)
{
    if (!wnd || !m_hWnd)
        return 0;
    if (!wnd->m_hWnd) {
        RECT rc = ClientArea();
        if (!wnd->Create(m_hInst, m_hWnd, WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, rc, kDocClassNumber, 0))
            return 0;
    }
    if (kind == CHILD_MAP || kind == CHILD_MAPCUR) {
        HICON icon = LoadIconA(m_hInst, MAKEINTRESOURCEA(0x303));
        if (icon)
            SendMessageA(wnd->m_hWnd, WM_SETICON, ICON_SMALL, (LPARAM)icon);
    }
    return 1;
}

void MainFram::OpenPluginWindow(int id)
{
    HWND pw = m_Plugins.GetWin(id);
    // The frame can host a plug-in's window, never itself or a window that contains it.
    if (!pw || !IsWindow(pw) || pw == m_hWnd || IsChild(pw, m_hWnd) || GetAncestor(m_hWnd, GA_ROOT) == pw)
        return;
    m_Windows.DeleteClosed();
    // A plug-in window already hosted is brought forward instead of hosted twice.
    HWND former = GetParent(pw);
    int known = former ? m_Windows.FindHwnd(former) : -1;
    if (known >= 0) {
        ShowDocument(former);
        return;
    }
    WCPlugin* host = (WCPlugin*)m_Windows.Create(CHILD_PLUGIN);
    if (!host)
        return;
    host->Attach(pw);
    if (!AddChildWnd(host, CHILD_PLUGIN)) {
        int index = m_Windows.FindHwnd(nullptr);
        (void)index;
        m_Windows.DeleteClosed();
        return;
    }
    BYTE code = (BYTE)SendMessageA(pw, KWM_GETPLACEMENT, 0, 0);
    if (code != 2 && former && former != host->m_hWnd)
        SendMessageA(former, KWM_CHILDCLOSED, (WPARAM)pw, 0);
    ShowDocument(host->m_hWnd);
    ShowWindow(pw, SW_SHOW);
}

void MainFram::Broadcast(UINT32 id, UINT_PTR word1)
{
    PluginMsg m;
    memset(&m, 0, sizeof m);
    m.msg = id;
    m.data = word1;
    m_Plugins.BroadcastPluginMessage(m, nullptr);
}

LRESULT MainFram::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (m_Plugins.HandleMainMessage(m_hWnd, message, wParam, lParam, &result))
        return result;
    switch (message) {
    case WM_CLOSE:
        if (MessageBoxA(m_hWnd, "Завершить работу приложения?", "Внимание", MB_ICONWARNING | MB_YESNO) != IDYES)
            return 0;
        DestroyWindow(m_hWnd);
        return 0;
    case XM_UPDATEQUIT:
        DestroyWindow(m_hWnd);
        return 0;
    case XM_SAVESETTINGS:
        m_Settings.SaveSettings();
        return 0;
    case WM_ERASEBKGND: {
        RECT rc = ClientArea();
        FillRect((HDC)wParam, &rc, GetSysColorBrush(COLOR_APPWORKSPACE));
        return 1;
    }
    }
    return KWnd::WndProc(message, wParam, lParam);
}

int MainFram::OnCreate(CREATESTRUCTA* cs)
{
    int r = KWnd::OnCreate(cs);
    if (r < 0)
        return r;
    HWND hwnd = m_hWnd;
    m_Menu.Create(m_hInst, hwnd, KTOOLBAR_STYLE | TBSTYLE_LIST | CCS_NORESIZE | CCS_NODIVIDER);
    m_Menu.backColor = GetSysColor(COLOR_BTNFACE);
    if (m_Menu.m_hWnd)
        m_Menu.CreateMainMenu();

    char icon[MAX_PATH];
    if (lstrlenA(m_ProgDir) + 24 < MAX_PATH) {
        wsprintfA(icon, "%ssys\\imgs\\%s", m_ProgDir, "world.ico");
        HICON big = (HICON)LoadImageA(nullptr, icon, IMAGE_ICON, 32, 32, LR_LOADFROMFILE);
        if (big) {
            SendMessageA(hwnd, WM_SETICON, ICON_BIG, (LPARAM)big);
            SendMessageA(hwnd, WM_SETICON, ICON_SMALL, (LPARAM)big);
        }
    }
    // The rebar is not part of this build: the toolbar stands on its own below the menu bar.
    if (m_ToolBar.CreateBar(m_hInst, hwnd)) {
        SetWindowLongPtrA(m_ToolBar.m_hWnd, GWLP_ID, 2008);
        RECT rc;
        GetClientRect(hwnd, &rc);
        MoveWindow(m_ToolBar.m_hWnd, 0, MAINMENU_HEIGHT, rc.right, 26, TRUE);
    }
    SetFocus(hwnd);
    return r;
}

void MainFram::OnSetFocus(HWND) {}

void MainFram::OnSize(int type, SIZE size)
{
    if (m_Menu.m_hWnd)
        MoveWindow(m_Menu.m_hWnd, 0, 0, size.cx, MAINMENU_HEIGHT, TRUE);
    if (size.cx && size.cy) {
        if (m_ToolBar.m_hWnd) {
            RECT tr;
            GetWindowRect(m_ToolBar.m_hWnd, &tr);
            int h = tr.bottom - tr.top;
            if (h < 22)
                h = 22;
            if (type != -3)
                MoveWindow(m_ToolBar.m_hWnd, 0, MAINMENU_HEIGHT, size.cx, h, TRUE);
        }
        LayoutDocuments();
    } else if (type != SIZE_MINIMIZED) {
        SetFocus(GetDesktopWindow());
    }
    KWnd::OnSize(type, size);
}

void MainFram::OnNoConnection()
{
    if (!m_Settings.m_Set.server.msgnoconnect || (m_NoConnect && IsWindow(m_NoConnect)))
        return;
    m_NoConnect = CreateDialogParamA(m_hInst, MAKEINTRESOURCEA(200), m_hWnd, NoConnectProc, (LPARAM)&m_Settings);
    char title[400], lost[64];
    if (LoadStringA(m_hInst, 385, lost, sizeof lost) <= 0)
        lstrcpyA(lost, "сервер не отвечает");
    _snprintf(title, sizeof title - 1, "%s [%s] - %s", m_Settings.m_Set.server.adr, m_Settings.m_Set.server.user, lost);
    title[sizeof title - 1] = 0;
    SetWindowTextA(m_hWnd, title);
    if (!m_NoConnect)
        return;
    SetDlgItemTextA(m_NoConnect, 2000, "Потеря связи с сервером!");
    MessageBeep(MB_ICONERROR);
    ShowWindow(m_NoConnect, SW_SHOW);
}

void MainFram::OnTimer(UINT_PTR id, void*)
{
    switch (id) {
    case TIMER_STARTUP:
        if (m_ThreadIni.IsRun() == STILL_ACTIVE)
            return;
        KillTimer(m_hWnd, TIMER_STARTUP);
        m_ThreadIni.End(10000);
        SetTimer(m_hWnd, TIMER_AUTOSAVE, 600000, nullptr);
        SetTimer(m_hWnd, TIMER_REPLAY, 40, nullptr);
        return;
    case TIMER_AUTOSAVE:
        if (m_LayoutReady)
            SaveLayoutNow();
        return;
    case TIMER_REPLAY:
        KillTimer(m_hWnd, TIMER_REPLAY);
        Broadcast(PM_PLAYTICK, 0);
        SetTimer(m_hWnd, TIMER_REPLAY, 40, nullptr);
        return;
    case TIMER_NOCONNECT:
        KillTimer(m_hWnd, TIMER_NOCONNECT);
        OnNoConnection();
        return;
    }
}

void MainFram::OnCommand(unsigned short, unsigned short id, HWND)
{
    if (id >= 9001 && id <= 9049) {
        OpenPluginWindow(id - 9000);
        return;
    }
    if (id >= 10001 && id <= 10049) {
        Broadcast(PM_MENUCOMMAND, id);
        return;
    }
    switch (id) {
    case CMD_ABOUT: {
        char text[300];
        _snprintf(text, sizeof text - 1, "%s", m_Caption);
        text[sizeof text - 1] = 0;
        MessageBoxA(m_hWnd, text, "О программе", MB_ICONINFORMATION);
        return;
    }
    case CMD_TILE_HOR:
    case CMD_TILE_VER:
    case CMD_CASCADE:
        LayoutDocuments();
        return;
    case CMD_TOOLBAR_153:
        if (m_ToolBar.IsButtonChecked())
            MessageBeep(0);
        return;
    case CMD_SERVER:
        OnServerSettings();
        return;
    case CMD_RECONNECT: {
        PluginServerParam& srv = m_Settings.m_Set.server;
        m_Plugins.SetGrinwich(&m_Tz);
        m_Plugins.SetChangeBase(srv.adr, srv.port, srv.pass, srv.user);
        ApplyLogin();
        return;
    }
    case CMD_SAVEALL:
        if (m_LayoutReady)
            SaveLayoutNow();
        Broadcast(PM_SAVEALL, 0);
        return;
    case CMD_PRINT:
        if (m_Active)
            SendMessageA(m_Active, KWM_PRINTSELF, 2, 0);
        return;
    case CMD_EXIT:
        if (MessageBoxA(m_hWnd, "Завершить работу приложения?", "Внимание", MB_ICONWARNING | MB_YESNO) == IDYES)
            DestroyWindow(m_hWnd);
        return;
    }
}

void MainFram::OnDestroy()
{
    if (m_LayoutReady)
        SaveLayoutNow();
    m_ThreadIni.End(10000);
    if (m_NoConnect && IsWindow(m_NoConnect))
        DestroyWindow(m_NoConnect);
    m_NoConnect = nullptr;
    KWnd::OnDestroy();
    if (m_QuitOnDestroy)
        PostQuitMessage(0);
}

// ---- LayoutHost ------------------------------------------------------------------------------

int MainFram::GetMainWndType(KWnd*, int what) { return what == 1 ? 0 : 0; }
int MainFram::GetDockPanelIndex(KWnd*) { return 0; }
bool MainFram::GetMapFile(KWnd*, char*, int) { return false; }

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

void MainFram::SaveSplitters(const char*) {}
void MainFram::AttachMap(KWnd*, int, const char*) {}

void MainFram::AttachPlugin(KWnd* wnd, const char* pluginFile)
{
    WCPlugin* host = dynamic_cast<WCPlugin*>(wnd);
    HWND pw = m_Plugins.GetWinByFile(pluginFile);
    if (host && pw)
        host->Attach(pw);
}

bool MainFram::AddWindow(KWnd* wnd, int kind)
{
    if (!AddChildWnd(wnd, kind))
        return false;
    WCPlugin* host = dynamic_cast<WCPlugin*>(wnd);
    if (host && host->GetHosted())
        ShowWindow(host->GetHosted(), SW_SHOW);
    ShowDocument(wnd->m_hWnd);
    return true;
}

void MainFram::RequestDock(KWnd*, LayoutSplitter, int) {}
void MainFram::ChildSetPos(KWnd*, int) {}
void MainFram::SetDockPanelIndex(KWnd*, int) {}
void MainFram::LoadSplitters(const char*) {}

void MainFram::ActivateDocument(int index)
{
    KWnd* w = m_Windows.GetWnd((unsigned long)index);
    if (w && w->m_hWnd)
        ShowDocument(w->m_hWnd);
}

// ---- Route file names --------------------------------------------------------------------------

void SafeFileNamePart(const char* name, char* out, int size)
{
    if (size <= 0)
        return;
    int n = 0;
    for (const char* p = name ? name : ""; *p && n < size - 1; ++p) {
        unsigned char c = (unsigned char)*p;
        bool bad = c < 32 || strchr("\\/:*?\"<>|", c) != nullptr || (c == '.' && (p[1] == '.' || (p > name && p[-1] == '.')));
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
    for (int suffix = -1; suffix <= 1001; ++suffix) {
        int n = suffix < 0 ? _snprintf(path, sizeof path, "%s\\%s_%06d_%02d%02d%02d.ond", folder, safe, number, day,
                                       month, year - 2000)
                           : _snprintf(path, sizeof path, "%s\\%s_%06d_%02d%02d%02d_%d.ond", folder, safe, number,
                                       day, month, year - 2000, suffix);
        if (n < 0 || n >= (int)sizeof path || n >= size)
            return false;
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
    _snprintf(name, sizeof name - 1, "%06d_%02d%02d%02d.ond", number, day, month, year - 2000);
    name[sizeof name - 1] = 0;
    lstrcpynA(out, name, size);
}
