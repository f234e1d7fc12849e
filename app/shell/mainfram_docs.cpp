// The frame's document commands: opening maps and route files, saving routes, printing the
// active window and opening the settings dialog.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <commdlg.h>
#include <shlwapi.h>
#include <algorithm>
#include <new>
#include <vector>

#include "ReserveMemory.h"
#include "callbacks.h"
#include "printer.h"
#include "mainfram.h"
#include "mapwnds.h"
#include "packedtime.h"
#include "devicepage.h"
#include "listpages.h"
#include "pages.h"
#include "propdlg.h"
#include "routewindows.h"
#include "routewnds.h"
#include "shellhelp.h"

namespace {

// Which file dialog: the two map dialogs share their section, the route dialog has its own.
enum { OPEN_MAP_ANALYSIS = 1, OPEN_MAP_TRACKING = 3, OPEN_ROUTE = 100 };

const char kMapFilter[] = "MapOndrelCE (*.kmp)\0*.kmp\0AllFiles (*.*)\0*.*\0";
const char kRouteFilter[] =
    "OndrelNet (*.ond)\0*.ond\0Data (*.dat)\0*.dat\0Bramble (*.bdm)\0*.bdm\0GPRMC (*.dmp)\0*.dmp\0AllFiles (*.*)\0*.*\0";
const char kSaveFilter[] = "OndrelNet (*.ond)\0*.ond\0";

// Whether the file name (not its folders) holds the extension, in any letter case.
bool HasExt(const char* path, const char* ext)
{
    const char* slash = strrchr(path, '\\');
    const char* name = slash ? slash + 1 : path;
    return StrStrIA(name, ext) != nullptr;
}

}  // namespace

const char* RouteLoadErrorText(int result)
{
    switch (result) {
    case MARSHRUT_LOAD_NOFILE:
        return "Файл не найден.";
    case MARSHRUT_LOAD_NOOPEN:
        return "Файл не открывается: он занят другой программой или нет прав на чтение.";
    case MARSHRUT_LOAD_EMPTY:
        return "Файл пуст.";
    case MARSHRUT_LOAD_SHORT:
        return "Файл слишком короткий: в нём нет маршрута.";
    case MARSHRUT_LOAD_READFAIL:
        return "Ошибка чтения файла.";
    case MARSHRUT_LOAD_NOMEM:
        return "Недостаточно памяти для загрузки маршрута.";
    case MARSHRUT_LOAD_MOSTLYBAD:
        return "Большая часть записей файла повреждена (неверная контрольная сумма или значения).";
    case MARSHRUT_LOAD_BADEXT:
        return "Неизвестный тип файла.";
    case MARSHRUT_LOAD_NOREADER:
        return "Файлы этого типа не поддерживаются.";
    case MARSHRUT_LOAD_NONUMBER:
        return "В файле нет серийного номера устройства.";
    case MARSHRUT_LOAD_NOTRACK:
        return "В файле нет ни одной точки маршрута.";
    default:
        // The system's own code of a recorded track file that stayed locked.
        return "Файл не открывается.";
    }
}

// ---- Maps -------------------------------------------------------------------------------------

void MainFram::TellMapNotLoaded(const char* file, const char* why)
{
    char text[MAX_PATH + 256];
    _snprintf(text, sizeof text - 1, "Карта не загружена:\n%s\n\n%s.", file ? file : "", why ? why : "файл не читается");
    text[sizeof text - 1] = 0;
    MessageBoxA(m_hWnd, text, "Ошибка", MB_ICONERROR | MB_OK);
}

void MainFram::SetMapDetail(MegaMap* map, bool restore)
{
    if (map)
        map->SetLevelDivisor((float)DetailFactor(m_Settings.m_Set.Detal, restore));
}

bool MainFram::ChooseOpenFile(int which, char* path, int size)
{
    FileDialogState& st = which == OPEN_ROUTE ? m_Settings.m_DlgOpenMar : m_Settings.m_DlgOpenMap;
    char title[128] = "";
    if (which != OPEN_ROUTE) {
        UINT id = which == OPEN_MAP_TRACKING ? 328 : 329;
        if (LoadStringA(m_hInst, id, title, sizeof title) <= 0)
            lstrcpyA(title, which == OPEN_MAP_TRACKING ? "Открыть карту для слежения" : "Открыть карту для анализирования");
    }
    char file[512] = "";
    OPENFILENAMEA ofn;
    memset(&ofn, 0, sizeof ofn);
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = which == OPEN_ROUTE ? kRouteFilter : kMapFilter;
    ofn.nFilterIndex = st.TypeMarshLoad > 0 ? (DWORD)st.TypeMarshLoad : 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrInitialDir = st.InitDir[0] ? st.InitDir : nullptr;
    ofn.lpstrTitle = title[0] ? title : nullptr;
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!GetOpenFileNameA(&ofn))
        return false;
    lstrcpynA(path, file, size);
    char dir[MAX_PATH];
    lstrcpynA(dir, file, sizeof dir);
    char* slash = strrchr(dir, '\\');
    if (slash)
        *slash = 0;
    lstrcpynA(st.InitDir, dir, sizeof st.InitDir);
    st.TypeMarshLoad = (INT32)ofn.nFilterIndex;
    m_Settings.SaveFileDialog(which == OPEN_ROUTE ? IDS_SEC_DLGOPENMAR : IDS_SEC_DLGOPENMAP);
    return true;
}

bool MainFram::OpenMap(int kind, const char* path)
{
    char file[512];
    if (path && path[0])
        lstrcpynA(file, path, sizeof file);
    else if (!ChooseOpenFile(kind == CHILD_MAPCUR ? OPEN_MAP_TRACKING : OPEN_MAP_ANALYSIS, file, sizeof file))
        return false;
    MegaMap* map;
    const char* why = nullptr;
    {
        SectionLocker lock(m_MapLock);
        m_Maps.DeleteClosedMaps();
        ForgetClosedCurMap();
        map = m_Maps.Load(file, &why);
    }
    if (!map) {
        TellMapNotLoaded(file, why);
        return false;
    }
    SetMapDetail(map, false);
    MapChildWnd* w = static_cast<MapChildWnd*>(m_Windows.Create(kind));
    if (!w)
        return false;
    w->SetWndKind(kind);
    if (!AddChildWnd(w, kind)) {
        m_Windows.DeleteClosed();
        return false;
    }
    w->SetMegaMap(map, m_Tz);
    ShowWindow(w->m_hWnd, SW_SHOW);
    if (kind == CHILD_MAP) {
        for (int r = 0; r < (int)m_Routes.GetCount(); ++r) {
            AdvMarshrut* route = m_Routes.GetMarshrut(r);
            if (route)
                w->AddMarshrut(route);
        }
        map->ReDraw();
    }
    return true;
}

// ---- Route files ------------------------------------------------------------------------------

int MainFram::AskRouteSort()
{
    return MessageBoxA(m_hWnd, "Загрузить маршрут с сортировкой по времени?", "Внимание!", MB_ICONQUESTION | MB_YESNO);
}

int MainFram::AskRouteWithoutNumber(DWORD points)
{
    char text[256];
    _snprintf(text, sizeof text - 1,
              "Из файла прочитано %lu точек,но отсутствует серийный номер устройства.\nПродолжить загрузку?",
              (unsigned long)points);
    text[sizeof text - 1] = 0;
    return MessageBoxA(m_hWnd, text, "Ошибка", MB_ICONQUESTION | MB_YESNO);
}

void MainFram::OnLoadMarsh()
{
    char file[512];
    if (ChooseOpenFile(OPEN_ROUTE, file, sizeof file))
        LoadRouteFile(file);
}

bool MainFram::LoadRouteFile(const char* path, bool ask, AdvMarshrut** loaded)
{
    if (loaded)
        *loaded = nullptr;
    AdvMarshrut* route = nullptr;
    NEW_OBJ(route, AdvMarshrut);
    if (!route)
        return false;
    route->m_Grinwitch = m_Tz;
    if (ask && AskRouteSort() == IDYES)
        route->sortOnInsert = 1;
    route->stopTime = m_Settings.m_Opt.TimSt;
    route->correctionOn = m_Settings.m_Opt.CorV;
    route->sendMessage = XSendPluginsMessage;
    int result = route->LoadFile(path, nullptr);
    bool take = result == 0;
    if (result == MARSHRUT_LOAD_NONUMBER && AskRouteWithoutNumber(route->GetKolToch()) == IDYES) {
        lstrcpynA(route->deviceName, "Error Name", sizeof route->deviceName);
        route->deviceNumber = -1;
        take = true;
    }
    if (!take) {
        DEL_OBJ(route);
        char text[MAX_PATH + 256];
        _snprintf(text, sizeof text - 1, "%s\n%s\nКод ошибки %lu", RouteLoadErrorText(result), path,
                  (unsigned long)result);
        text[sizeof text - 1] = 0;
        MessageBoxA(m_hWnd, text, "Ошибка", MB_ICONERROR);
        return false;
    }
    AddMarshrut(route);
    // The frame keeps the route it loaded, so that its maps and route windows show it, and makes
    // its statistics.
    if (!m_Routes.Add(route)) {
        DEL_OBJ(route);
        return true;
    }
    // The statistics thread posts its end to this window, which hands the stops to the views.
    route->notifyWnd = m_hWnd;
    if (loaded)
        *loaded = route;
    route->StartStat();
    m_Windows.TellRouteViews([&](RouteView* v) { v->OnRouteAdded(route, m_Tz); });
    return true;
}

void MainFram::LoadCommandLineRoutes()
{
    static const char* const kTrackExt[] = {".ond", ".bin", ".dmp", ".dat", ".bdm"};
    bool stat = false;
    for (int i = 1; i < __argc; ++i)
        stat |= __argv[i] && lstrcmpiA(__argv[i], "/stat") == 0;
    for (int i = 1; i < __argc; ++i) {
        const char* arg = __argv[i];
        const char* dot = arg ? strrchr(arg, '.') : nullptr;
        if (!dot)
            continue;
        for (const char* ext : kTrackExt)
            if (lstrcmpiA(dot, ext) == 0) {
                AdvMarshrut* route = nullptr;
                // The statistics thread posts its end, so the route is listed before it can.
                if (LoadRouteFile(arg, false, &route) && route && stat)
                    m_StatOnReady.push_back(route);
                break;
            }
    }
}

void MainFram::ShowStatWhenReady(AdvMarshrut* route)
{
    auto at = std::find(m_StatOnReady.begin(), m_StatOnReady.end(), route);
    if (!route || at == m_StatOnReady.end())
        return;
    m_StatOnReady.erase(at);
    if (!m_Routes.FindMarshrut(route))
        return;
    // What the route list sends for its statistics command: the windows, then the route chosen.
    AdvMarshrut* routes[1] = {route};
    ShowStatistics(routes, 1);
    OnRouteSelected(route);
    // The analysis map that shows the route comes to the front, beside its graph.
    int map = FindRouteHolder(m_Windows, CHILD_MAP, route);
    if (map >= 0) {
        HWND w = m_Windows.GetWnd(map)->m_hWnd;
        SendMessageToParents(w, KWM_CHILDACTIVATE, (WPARAM)w, 0);
    }
}

// ---- Saving routes (4078) ---------------------------------------------------------------------

bool MainFram::ChooseRouteFile(char* path, int size, const char* initialDir)
{
    OPENFILENAMEA ofn;
    memset(&ofn, 0, sizeof ofn);
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = kSaveFilter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = path;
    ofn.nMaxFile = (DWORD)size;
    ofn.lpstrInitialDir = initialDir && initialDir[0] ? initialDir : nullptr;
    ofn.lpstrDefExt = "ond";
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    return GetSaveFileNameA(&ofn) != 0;
}

bool MainFram::ChooseRouteFolder(char* folder, int size, const char* initialDir)
{
    char out[MAX_PATH] = "";
    if (!ChooseFolder(m_hWnd, initialDir, out))
        return false;
    lstrcpynA(folder, out, size);
    return true;
}

namespace {
void RouteDay(AdvMarshrut* route, int* day, int* month, int* year)
{
    PackedTime t = route->firstTime;
    if (!t && route->GetKolToch())
        t = route->GetMTochka(0)->time;
    TimeFun tf;
    int h, mi, s;
    tf.UnpackTime(t, year, month, day, &h, &mi, &s);
    if (*year < 2000)
        *year = 2000;
}
}  // namespace

void MainFram::SaveRoutes(AdvMarshrut** routes, int count)
{
    if (!routes || count <= 0)
        return;
    if (count == 1) {
        AdvMarshrut* route = routes[0];
        if (!route)
            return;
        int d, m, y;
        RouteDay(route, &d, &m, &y);
        char path[MAX_PATH];
        MakeOneRouteFileName(route->deviceNumber, d, m, y, path, sizeof path);
        if (!ChooseRouteFile(path, sizeof path, m_Settings.m_DirSaveOneMarshrut))
            return;
        if (!HasExt(path, ".ond")) {
            if (lstrlenA(path) + 4 >= (int)sizeof path)
                return;
            lstrcatA(path, ".ond");
        }
        if (!route->SaveOND(path, nullptr))
            MessageBoxA(m_hWnd, "Не удалось записать файл маршрута.", "Ошибка", MB_ICONERROR);
        char dir[MAX_PATH];
        lstrcpynA(dir, path, sizeof dir);
        char* slash = strrchr(dir, '\\');
        if (slash)
            *slash = 0;
        lstrcpynA(m_Settings.m_DirSaveOneMarshrut, dir, sizeof m_Settings.m_DirSaveOneMarshrut);
        m_Settings.SaveRouteFolders();
        return;
    }
    char folder[MAX_PATH];
    if (!ChooseRouteFolder(folder, sizeof folder, m_Settings.m_DirSaveMarshrut))
        return;
    lstrcpynA(m_Settings.m_DirSaveMarshrut, folder, sizeof m_Settings.m_DirSaveMarshrut);
    m_Settings.SaveRouteFolders();
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        AdvMarshrut* route = routes[i];
        if (!route)
            continue;
        int d, m, y;
        RouteDay(route, &d, &m, &y);
        char path[MAX_PATH];
        // Every name up to the last suffix taken: the route is not written, nothing is replaced.
        if (!MakeRouteFileName(folder, route->deviceName, route->deviceNumber, d, m, y, path, sizeof path) ||
            !route->SaveOND(path, nullptr))
            ++failed;
    }
    if (failed) {
        char text[160];
        _snprintf(text, sizeof text - 1, "Не удалось записать маршрутов: %d.", failed);
        text[sizeof text - 1] = 0;
        MessageBoxA(m_hWnd, text, "Ошибка", MB_ICONERROR);
    }
}

// ---- Printing the active window (32806) --------------------------------------------------------

void MainFram::OnPrintActiveWin()
{
    HWND active = GetActiveDocument();
    if (!active || !IsWindow(active))
        return;
    if (SendMessageA(active, KWM_PRINTSELF, (WPARAM)(int)m_Settings.m_Opt.kfontpr, 0))
        return;  // it printed itself
    RECT rc;
    GetClientRect(active, &rc);
    if (rc.right <= 0 || rc.bottom <= 0)
        return;
    // A list prints column for column; any other window as its picture at the page's width,
    // cut over as many pages as it needs instead of squeezed onto one.
    Printer printer;
    printer.m_fScale = m_Settings.m_Opt.kfontpr > 0 ? m_Settings.m_Opt.kfontpr : 1.0f;
    if (!printer.PrintDlg(m_hWnd))
        return;
    if (!printer.m_Hdc.StartDoc())
        return;
    char title[256] = "";
    GetWindowTextA(active, title, sizeof title);
    int pos[2] = {0, 0};
    printer.PrintTitle(title, nullptr, pos, &printer.m_Hdc);
    pos[1] += 5;
    // The list: the window itself, or a document window whose only child is one.
    HWND list = nullptr;
    char cls[64] = "";
    GetClassNameA(active, cls, sizeof cls);
    if (!lstrcmpiA(cls, WC_LISTVIEWA)) {
        list = active;
    } else {
        HWND child = GetWindow(active, GW_CHILD);
        if (child && !GetWindow(child, GW_HWNDNEXT) && GetClassNameA(child, cls, sizeof cls) &&
            !lstrcmpiA(cls, WC_LISTVIEWA))
            list = child;
    }
    if (list)
        printer.PrintList(list, pos, &printer.m_Hdc);
    else
        printer.PrintWindowPicture(active, pos, &printer.m_Hdc);
    printer.m_Hdc.EndDoc();
}

// ---- Settings dialog (144, 3624) --------------------------------------------------------------

int MainFram::RunPropertiesDialog(MainSettingsRecord* working, int code, OndrelDev* devices, int count,
                                  OndrelDev* device)
{
    // A request that arrives while the dialog is up (a plug-in's, dispatched by the dialog's own
    // loop) opens no second dialog over it: the pages would be taken from the open one.
    static bool s_open = false;
    if (s_open)
        return IDCANCEL;
    struct Open {
        Open() { s_open = true; }
        ~Open() { s_open = false; }
    } open;
    DlgProperties dlg;

    // The frame's own pages, in this order; the plug-ins' pages follow them. Each page dialog is
    // created hidden as a child of the main window before it is added (KDialog::CreateDlg):
    //   1 "Система" (160)                          DlgAllProp, template 159, edits *working
    //   2 "Свойства карт" (214)                    DlgMapsProp, template 157, edits *working
    //   3 "Информационные окна" (173)              group item without a page
    //   4 "Маршрут" (227)                          DlgMarProp, template 170, the live settings
    //   5 group 173, "Гистограмма датчиков" (223)  DlgPropGraf, template 170, the live settings
    //   6 group 173, "Статистика объекта" (6010)   DlgPropStat, template 170, the live settings
    //   7 "Устройства OndrelNet" (231)             DlgDeviceProp, template 170, data null
    //   8... group 231, one item per device of `devices`: its additional name, else "%s_%06lu"
    //        of name and number (at most 24 characters); the device page, data = the record
    DlgAllProp general;
    general.SetSettings(working);
    general.CreateDlg(m_hInst, m_hWnd, IDD_ALLPROP);
    dlg.AddPage(nullptr, "Система", general.m_hWnd, nullptr);
    DlgMapsProp maps;
    maps.SetSettings(working);
    maps.CreateDlg(m_hInst, m_hWnd, IDD_MAPSPROP);
    dlg.AddPage(nullptr, "Свойства карт", maps.m_hWnd, nullptr);
    char infoGroup[PROPPAGE_TEXTLEN];
    if (LoadStringA(m_hInst, 173, infoGroup, sizeof infoGroup) <= 0)
        lstrcpynA(infoGroup, "Информационные окна", sizeof infoGroup);
    dlg.AddPage(nullptr, infoGroup, nullptr, nullptr);
    DlgMarProp route;
    route.SetOptions(&m_Settings.m_Opt);
    route.CreateDlg(m_hInst, m_hWnd, IDD_LISTPAGE);
    dlg.AddPage(nullptr, "Маршрут", route.m_hWnd, nullptr);
    DlgPropGraf graf;
    graf.SetOptions(&m_Settings.m_Opt);
    graf.CreateDlg(m_hInst, m_hWnd, IDD_LISTPAGE);
    dlg.AddPage(infoGroup, "Гистограмма датчиков", graf.m_hWnd, nullptr);
    DlgPropStat stat;
    stat.SetOptions(&m_Settings.m_Opt);
    stat.CreateDlg(m_hInst, m_hWnd, IDD_LISTPAGE);
    dlg.AddPage(infoGroup, "Статистика объекта", stat.m_hWnd, nullptr);

    // The device page reads and stores through the history plug-in on the page's worker threads.
    struct Store : DeviceStore {
        Plugins* plugins;
        int Read(OndrelDev* d) override { return plugins->GetReadDopInfoOndrelDev(d); }
        int Write(OndrelDev* d) override { return plugins->SetWriteDopInfoOndrelDev(d); }
        static PluginMsg For(UINT32 id, const OndrelDev& d)
        {
            PluginMsg m;
            memset(&m, 0, sizeof m);
            m.msg = id;
            lstrcpynA(m.name, d.name, sizeof m.name);
            m.number = d.number;
            return m;
        }
        int SendServerCommand(char* text, int size) override
        {
            PluginMsg m;
            memset(&m, 0, sizeof m);
            m.msg = PM_SENDCMDSERVER;
            m.data = (UINT_PTR)text;
            m.len = (UINT32)size;
            m.flags = 'T';
            return plugins->BroadcastPluginMessage(m, nullptr);
        }
        int GetRecord(OndrelDev* d) override
        {
            PluginMsg m = For(PM_GETONDRELDEV, *d);
            m.data = (UINT_PTR)d;
            m.len = ONDRELDEV_SIZE;
            return plugins->BroadcastPluginMessage(m, nullptr) || d->eprom;
        }
        void RequestMemory(const OndrelDev& d) override
        {
            static char tag[] = "tolva";
            plugins->BroadcastPluginMessage(For(PM_GETEPROM, d), tag);
        }
        int SendMemoryCommands(const OndrelDev& d, const std::string& text) override
        {
            PluginMsg m = For(PM_SENDCMDWAIT, d);
            m.data = (UINT_PTR)text.data();
            m.len = (UINT32)text.size();
            m.flags = '5';
            return plugins->BroadcastPluginMessage(m, nullptr);
        }
    };
    static Store store;
    store.plugins = &m_Plugins;
    DlgDeviceProp devicePageDlg;
    devicePageDlg.SetDevices(devices, count, &working->timezone, m_DeviceStore ? m_DeviceStore : &store);
    devicePageDlg.SetUser(working->server.user, IsUserRight(1));
    devicePageDlg.CreateDlg(m_hInst, m_hWnd, IDD_LISTPAGE);
    const char devGroup[] = "Устройства OndrelNet";
    dlg.AddPage(nullptr, devGroup, devicePageDlg.m_hWnd, nullptr);
    for (int i = 0; devices && i < count; ++i) {
        char item[32];
        if (devices[i].username[0])
            lstrcpynA(item, devices[i].username, 25);
        else
            _snprintf(item, 24, "%s_%06lu", devices[i].name, (unsigned long)devices[i].number);
        item[24] = 0;
        dlg.AddPage(devGroup, item, devicePageDlg.m_hWnd, &devices[i]);
    }

    m_Plugins.SetAddInOpt(dlg.GetInterface());

    // Where the dialog starts. A code above 100 is a plug-in's page window itself (a handle as
    // the message carried it: sign-extended); the device codes look for the device's item on
    // the device page; every other code starts at the general page.
    HWND generalPage = general.m_hWnd, devicePage = devicePageDlg.m_hWnd;
    if ((unsigned)code > 100) {
        dlg.m_hInitPage = (HWND)(INT_PTR)code;
        dlg.m_pInitData = nullptr;
    } else if (code == 3 || code == 33 || code == 34) {
        // 33 and 34 also set the device page's first or second start flag.
        OndrelDev* found = nullptr;
        for (int i = 0; device && devices && i < count && !found; ++i)
            if (devices[i].number == device->number &&
                strncmp(devices[i].name, device->name, sizeof devices[i].name) == 0)
                found = &devices[i];
        dlg.m_hInitPage = devicePage;
        dlg.m_pInitData = found;
        if (found)
            devicePageDlg.SetStartFlags(code == 33, code == 34);
    } else {
        dlg.m_hInitPage = generalPage;
        dlg.m_pInitData = nullptr;
    }
    int result = dlg.DoModal(m_hInst, m_hWnd, IDD_PROPERTIES) == IDOK ? IDOK : IDCANCEL;
    if (devicePageDlg.m_hWnd && IsWindow(devicePageDlg.m_hWnd))
        DestroyWindow(devicePageDlg.m_hWnd);
    return result;
}

void MainFram::OnOpenDlgProperties(int code, OndrelDev* device)
{
    MainSettingsRecord working = m_Settings.m_Set;
    INT32 timSt = m_Settings.m_Opt.TimSt, corV = m_Settings.m_Opt.CorV;
    unsigned char approx = m_Settings.m_Opt.approx;
    int n = 0;
    OndrelDev* devices = ReadDeviceRecords(&n, nullptr);
    int result = RunPropertiesDialog(&working, code, devices, n, device);
    // The record that came with the code was copied for this dialog (message 705).
    if (device)
        TrackDelMas(device, __FILE__, __LINE__, "MainFram::OnOpenDlgProperties", "dev");
    FreeDeviceRecords(devices);
    if (result != IDOK) {
        m_Settings.m_Opt.TimSt = timSt;
        m_Settings.m_Opt.CorV = corV;
        m_Settings.m_Opt.approx = approx;
        return;
    }
    bool gmtChanged = working.GMT != m_Settings.m_Set.GMT;
    bool detalChanged = working.Detal != m_Settings.m_Set.Detal;
    m_Settings.m_Set = working;
    if (gmtChanged) {
        m_Tz = working.timezone;
        for (unsigned long i = 0; i < m_Windows.GetCount(); ++i) {
            int kind = m_Windows.GetKind(i);
            WndChild* w = m_Windows.GetChild(i);
            if (!w || !w->m_hWnd)
                continue;
            if (MapChildWnd* mw = m_Windows.GetMapWnd(i)) {
                mw->SetMegaMap(mw->GetMegaMap(), m_Tz);
                mw->ReDrawMap();
            } else if (kind == CHILD_ANALIZMAR) {
                AddChildWnd(w, kind);
            }
        }
        m_Plugins.SetGrinwich(&m_Tz);
    }
    if (detalChanged) {
        for (unsigned long i = 0; i < m_Windows.GetCount(); ++i) {
            int kind = m_Windows.GetKind(i);
            MapChildWnd* mw = m_Windows.GetMapWnd(i);
            MegaMap* map = mw ? mw->GetMegaMap() : nullptr;
            if (!map)
                continue;
            // An analysis map takes the menu rule and is redrawn; a tracking map the other rule.
            SetMapDetail(map, kind == CHILD_MAPCUR);
            if (kind == CHILD_MAP)
                map->ReDraw();
        }
    }
    m_Settings.SaveSettings();
}
