// The host's answers: plug-in messages that reach the main frame through XSendPluginsMessage
// (PluginProc) and the private messages of the main window sent by plug-ins and by the frame's
// own document windows.
#include <stdio.h>
#include <string.h>

#include <new>
#include <vector>

#include "ReserveMemory.h"
#include "callbacks.h"
#include "eventdlg.h"
#include "geocode.h"
#include "hostlogic.h"
#include "mainfram.h"
#include "mapwnds.h"
#include "pluginwnd.h"
#include "routewnds.h"
#include "shellhelp.h"

namespace {

// The search record of message 208.
const int SEARCH_QUERY = 256;
const int SEARCH_LAT = 256;
const int SEARCH_LON = 260;
const int SEARCH_RESULT = 264;
const int SEARCH_MODE = 268;

// The address record of message 904: the text, then the place.
const int FINDADR_TEXT = 256;
const int FINDADR_LAT = 256;
const int FINDADR_LON = 260;

// How long the host waits for a route's statistics thread before it reads the series that a
// data plug-in delivered for it (message 400).
const DWORD kStatWaitMs = 10000;

// A work item carried to the main thread. The caller's stack holds the arguments, so the item
// itself is on the heap and only one side may run it: the main thread takes it (pending ->
// running -> done) or the caller, when its wait ends first, cancels it (pending -> cancelled).
struct MainWorkItem {
    MainFram::MainWork work;
    void* arg;
    LRESULT result;
    volatile LONG state;  // 0 pending, 1 running, 2 done, 3 cancelled
    volatile LONG refs;
    HANDLE done;
};
void ReleaseItem(MainWorkItem* item)
{
    if (InterlockedDecrement(&item->refs) == 0) {
        CloseHandle(item->done);
        delete item;
    }
}

}  // namespace

// ---- Running work on the main thread ----------------------------------------------------------

bool MainFram::RunOnMain(MainWork work, void* arg, LRESULT* result, DWORD timeoutMs)
{
    if (!work || !m_hWnd)
        return false;
    if (OnMainThread()) {
        if (m_Closing)
            return false;
        LRESULT r = work(this, arg);
        if (result)
            *result = r;
        return true;
    }
    if (m_Closing)
        return false;
    MainWorkItem* item = new (std::nothrow) MainWorkItem();
    if (!item)
        return false;
    item->work = work;
    item->arg = arg;
    item->result = 0;
    item->state = 0;
    item->refs = 2;
    item->done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!item->done) {
        delete item;
        return false;
    }
    if (!PostMessageA(m_hWnd, XM_RUNONMAIN, 0, (LPARAM)item)) {
        item->refs = 1;
        ReleaseItem(item);
        return false;
    }
    DWORD waited = WaitForSingleObject(item->done, timeoutMs);
    if (waited != WAIT_OBJECT_0) {
        // Not taken in time: cancel it unless the main thread has begun, in which case the
        // arguments on this stack are in use and the caller waits for the end of the work.
        if (InterlockedCompareExchange(&item->state, 3, 0) != 0)
            WaitForSingleObject(item->done, INFINITE);
    }
    bool ran = InterlockedCompareExchange(&item->state, 0, 0) == 2;
    if (ran && result)
        *result = item->result;
    ReleaseItem(item);
    return ran;
}

void MainFram::CancelPendingWork()
{
    m_Closing = true;
    MSG m;
    while (m_hWnd && PeekMessageA(&m, m_hWnd, XM_RUNONMAIN, XM_RUNONMAIN, PM_REMOVE)) {
        MainWorkItem* item = (MainWorkItem*)m.lParam;
        if (!item)
            continue;
        InterlockedCompareExchange(&item->state, 3, 0);
        SetEvent(item->done);
        ReleaseItem(item);
    }
}

// ---- Plug-in messages --------------------------------------------------------------------------

int MainFram::PluginProc(PluginMsg msg, void* trailing)
{
    if (!m_hWnd)
        return 0;
    int answer = 0;
    if (HostAction(msg, &answer))
        return answer;
    return m_Plugins.BroadcastPluginMessage(msg, trailing);
}

namespace {

// The work items of HostAction take the message itself as their argument.
LRESULT SetParentTitle(MainFram*, void* arg)
{
    HWND w = (HWND)((PluginMsg*)arg)->data;
    if (!IsWindow(w))
        return 0;
    char text[256];
    GetWindowTextA(w, text, sizeof text);
    HWND parent = GetParent(w);
    if (parent)
        SetWindowTextA(parent, text);
    return 0;
}

}  // namespace

bool MainFram::HostAction(PluginMsg& msg, int* answer)
{
    *answer = 0;
    void* work = &msg;
    switch (msg.msg) {
    case PM_SETPARENTTITLE:
        if (msg.data)
            RunOnMain(SetParentTitle, work, nullptr);
        return false;
    case PM_EDITSENSOREVENT:
        if (msg.data)
            RunOnMain([](MainFram* f, void* a) -> LRESULT {
                f->OnEditSensorEvent(*(PluginMsg*)a);
                return 0;
            }, work, nullptr);
        return false;
    case PM_SEARCHINMAPS:
        if (msg.data) {
            BYTE* rec = (BYTE*)msg.data;
            char query[SEARCH_QUERY];
            lstrcpynA(query, (const char*)rec, sizeof query);
            int mode;
            float lat, lon;
            memcpy(&mode, rec + SEARCH_MODE, 4);
            memcpy(&lat, rec + SEARCH_LAT, 4);
            memcpy(&lon, rec + SEARCH_LON, 4);
            char* found;
            {
                SectionLocker lock(m_MapLock);
                found = m_Maps.FindAdrInMap(query, mode, &lat, &lon);
            }
            // The found texts stay in the collection's buffer until the next search; the record
            // keeps their address in its 32-bit field.
            UINT32 result = (UINT32)(UINT_PTR)found;
            memcpy(rec + SEARCH_RESULT, &result, 4);
            memcpy(rec + SEARCH_LAT, &lat, 4);
            memcpy(rec + SEARCH_LON, &lon, 4);
        }
        return false;
    case PM_INSERTMENU:
        if (msg.data)
            RunOnMain([](MainFram* f, void* a) -> LRESULT {
                PluginMsg* m = ((PluginMsg*)a);
                f->MenuBar().InsertPluginMenu(m->flags & 0xFF, (KMenu*)m->data);
                return 0;
            }, work, nullptr);
        return false;
    case PM_SETMAPCURSOR:
        if ((msg.flags & 0xFF) == 1)
            RunOnMain([](MainFram* f, void* a) -> LRESULT {
                f->GetMaps().SetCursor((HCURSOR)((PluginMsg*)a)->data);
                return 0;
            }, work, nullptr);
        return false;
    case PM_SETPROGRESS:
        if (msg.data) {
            ProgressReport r = ReadProgressReport((const BYTE*)msg.data);
            HWND bar = m_Search.m_hWnd;
            if (r.step == PROGRESS_UNKNOWN && bar && IsWindow(bar))
                return true;  // answered 0, not passed on
            OnProgress((const BYTE*)msg.data);
        }
        return false;
    case PM_GETPRINTFONT:
        if (msg.data) {
            float k = m_Settings.m_Opt.kfontpr;
            memcpy((void*)msg.data, &k, sizeof k);
            *answer = 1;
        }
        return true;
    case PM_SETADVMARSHRUT:
        if (msg.data)
            OnRouteStatistics(msg);
        return false;
    case PM_GETREPEARFUEL:
        if (msg.data)
            *answer = m_Plugins.GetRepearFuel((BYTE*)msg.data);
        return true;
    case PM_REFRESHROUTEWNDS:
        if (msg.data)
            RunOnMain([](MainFram* f, void* a) -> LRESULT {
                AdvMarshrut* route = (AdvMarshrut*)((PluginMsg*)a)->data;
                StructWnd& reg = f->GetWindows();
                for (unsigned long i = 0; i < reg.GetCount(); ++i) {
                    KWnd* w = reg.GetWnd(i);
                    if (!w || !w->m_hWnd)
                        continue;
                    if (reg.GetKind(i) == CHILD_GRAFDAT)
                        static_cast<WCGrafDatMar*>(w)->ClearMarshrut(route);
                    else if (reg.GetKind(i) == CHILD_INFOMAR)
                        static_cast<CWInfoMarsrut*>(w)->OnStatReady(route);
                }
                return 0;
            }, work, nullptr);
        return false;
    case PM_REPEARFUELCHANGED:
        if (msg.data && msg.len)
            RunOnMain([](MainFram* f, void* a) -> LRESULT {
                PluginMsg* m = ((PluginMsg*)a);
                f->ShowStatistics((AdvMarshrut**)m->data, (int)m->len);
                return 0;
            }, work, nullptr);
        return false;
    case PM_CENTERDEVICE:
        if (msg.data) {
            float ll[2];
            memcpy(ll, (const void*)msg.data, sizeof ll);
            CenterMaps(ll[0], ll[1]);
        }
        return false;
    case PM_OPENDEVPROP:
        OnDeviceProperties(msg);
        return false;
    case PM_SETCURDEVSEARCH:
    case PM_SETCURDEVICE:
        RunOnMain([](MainFram* f, void* a) -> LRESULT {
            f->SearchBar().SelectDevice((int)((PluginMsg*)a)->data);
            return 0;
        }, work, nullptr);
        return false;
    case PM_SETCURUSER:
        if (msg.data)
            SetCurUserRecord((const void*)msg.data, kUserRecordSize);
        return false;
    case PM_SERVERMESSAGE:
        if (msg.data) {
            char* block = (char*)TrackNewMas(1024, __FILE__, __LINE__, "MainFram::PluginProc", "text", "char");
            if (block) {
                lstrcpynA(block, (const char*)msg.data, 1024);
                if (!PostMessageA(m_hWnd, XM_SERVERMESSAGE, (WPARAM)block, 0))
                    TrackDelMas(block, __FILE__, __LINE__, "MainFram::PluginProc", "text");
            }
        }
        return false;
    case PM_REDRAWMAPS:
        PostMessageA(m_hWnd, XM_REDRAWALLMAPS, 0, 0);
        return false;
    case PM_CENTERMAPS:
        if (msg.data) {
            float ll[2];
            memcpy(ll, (const void*)msg.data, sizeof ll);
            if (ll[0] != 0 && ll[1] != 0)
                CenterMaps(ll[0], ll[1]);
        }
        return false;
    case PM_FINDADRESS:
        if (msg.data) {
            BYTE* rec = (BYTE*)msg.data;
            float lat, lon;
            memcpy(&lat, rec + FINDADR_LAT, 4);
            memcpy(&lon, rec + FINDADR_LON, 4);
            // The text takes the address behind what it holds, within its 256 bytes.
            char text[FINDADR_TEXT + 255];
            lstrcpynA(text, (const char*)rec, FINDADR_TEXT);
            SectionLocker lock(m_MapLock);
            if (m_CurMap && FindAddressNear(m_Maps, text, lat, lon))
                lstrcpynA((char*)rec, text, FINDADR_TEXT);
        }
        return false;
    case PM_PREDRAWMAP:
        if (msg.data) {
            INT32 w[8];
            memcpy(w, (const void*)msg.data, sizeof w);
            float f[4];
            memcpy(f, w + 4, sizeof f);
            m_Plugins.PreDrawMap(w[0], (HDC)(INT_PTR)w[1], w[2], w[3], f[0], f[1], f[2], f[3]);
        }
        return false;
    case PM_REGISTERWND:
        if (msg.data)
            RunOnMain([](MainFram* f, void* a) -> LRESULT {
                f->OnRegisterWindow((HWND)((PluginMsg*)a)->data);
                return 0;
            }, work, nullptr);
        return false;
    }
    return false;
}

// ---- Sensor events (102) -----------------------------------------------------------------------

void MainFram::ShowEventsDoNotFit()
{
    MessageBoxA(m_hWnd,
                "События датчиков не помещаются в запись устройства.\nУменьшите число событий или длину их "
                "названий.",
                "Ошибка", MB_ICONERROR);
}

int MainFram::RunSensorEventDialog(BYTE* block, int index, const char* device, BYTE* section, DWORD room)
{
    DlgEventSensor dlg;
    dlg.SetProgramDir(m_ProgDir);
    dlg.SetIniPath(m_Settings.GetPath());
    dlg.LoadEvents(block, index, device, 0, SENSOREVENT_BLOCK_ROOM);
    int result = dlg.DoModal(m_hInst, m_hWnd, IDD_EVENTSENSOR);
    if (result != 1)
        return result;
    if (!section || dlg.PackedSize() > room) {
        // Nothing is written: the block keeps what it had, and the user knows why.
        ShowEventsDoNotFit();
        return 0;
    }
    dlg.PackEvents(section, room);
    return 1;
}

void MainFram::OnEditSensorEvent(PluginMsg& msg)
{
    BYTE* block = (BYTE*)msg.data;
    int index = msg.flags & 0xFF;
    char device[PLUGINMSG_NAMELEN];
    lstrcpynA(device, msg.name, sizeof device);
    std::vector<BYTE> section(SENSOREVENT_BLOCK_ROOM + 2, 0);
    int result = RunSensorEventDialog(block, index, device, section.data(), (DWORD)section.size());
    if (result == 1 &&
        !RebuildSensorEventBlock(block, SENSOREVENT_BLOCK_ROOM, index, section.data(), (DWORD)section.size())) {
        ShowEventsDoNotFit();
        result = 0;  // nothing was changed
    }
    if (msg.spare) {
        int r = result;
        memcpy((void*)msg.spare, &r, sizeof r);
    }
}

// ---- Progress (301) ---------------------------------------------------------------------------

void MainFram::OnProgress(const BYTE* record)
{
    ProgressReport r = ReadProgressReport(record);
    HWND bar = m_Search.m_hWnd;
    if (r.step == PROGRESS_NONE || !bar || !IsWindow(bar))
        return;
    // The report belongs to the plug-in and may be gone before the bar reads it: its kind
    // travels by value.
    if (r.step == PROGRESS_FINISHED)
        PostMessageA(bar, WM_COMMAND, MAKEWPARAM(800, 2), 0);
    else
        PostMessageA(bar, 5024, (WPARAM)r.percent, (LPARAM)r.kind);
}

// ---- Route statistics from a data plug-in (400) ------------------------------------------------

namespace {
struct StatWork {
    const PluginMsg* msg;
    RouteStatHead head;
};
}  // namespace

void MainFram::OnRouteStatistics(PluginMsg& msg)
{
    const BYTE* block = (const BYTE*)msg.data;
    StatWork work = {&msg, {}};
    if (!ReadRouteStatHead(block, msg.len, &work.head))
        return;
    RunOnMain([](MainFram* f, void* a) -> LRESULT {
        const PluginMsg* m = ((StatWork*)a)->msg;
        const RouteStatHead& head = ((StatWork*)a)->head;
        const BYTE* block = (const BYTE*)m->data;
        char name[PLUGINMSG_NAMELEN];
        lstrcpynA(name, m->name, sizeof name);
        AdvMarshrut* route = f->GetRoutes().FindSame(name, (int)m->number, head.points, head.first, head.last);
        if (!route)
            return 0;
        route->sendMessage = XSendPluginsMessage;
        route->findAddress = XSendPluginsMessage;
        if (!route->approx) {
            route->StartStat();
            return 0;
        }
        // The series are read only when the block holds all of them (its length is word 2).
        if (!RouteStatSeriesFit(block, m->len))
            return 0;
        // The statistics thread writes the record while it runs: the series go in once it ended,
        // and the wait for it has a bound.
        DWORD start = GetTickCount();
        while (route->IsThreadRunning() && GetTickCount() - start < kStatWaitMs)
            Sleep(10);
        Stat* stat = route->m_Stat;
        if (!stat || route->IsThreadRunning())
            return 0;
        DWORD n = head.points;
        if (stat->m_WndDr.count < n)
            n = stat->m_WndDr.count;
        std::vector<float> values(head.points);
        std::vector<BYTE> types(head.points);
        for (int s = 0; s < STAT_SERIES && s < ROUTESTAT_SERIES; ++s) {
            ReadRouteStatSeries(block, s, values.data(), types.data());
            GrafSeries& g = stat->m_WndDr.Valu[s];
            if (g.valu)
                memcpy(g.valu, values.data(), n * sizeof(float));
            if (g.valustart)
                memcpy(g.valustart, values.data(), n * sizeof(float));
            if (g.type)
                memcpy(g.type, types.data(), n);
            if (g.typestart)
                memcpy(g.typestart, types.data(), n);
        }
        for (int s = 0; s < STAT_SERIES; ++s)
            stat->MakeDatchSum(s);
        stat->approx |= STAT_APPROX_DELIVERED;
        f->GetPlugins().SetAdvMarshrut(route);
        return 0;
    }, &work, nullptr, kStatWaitMs + 20000);
}

// ---- Device properties (705) ------------------------------------------------------------------

void MainFram::OnDeviceProperties(const PluginMsg& msg)
{
    if (!msg.data || !msg.len)
        return;
    const BYTE* req = (const BYTE*)msg.data;
    if (req[0] == 1) {
        char name[PLUGINMSG_NAMELEN];
        lstrcpynA(name, msg.name, sizeof name);
        OndrelDev* rec = m_Plugins.GetOndrelDevice(name, (int)msg.number);
        if (!rec)
            return;
        OndrelDev* copy = (OndrelDev*)TrackNewMas(ONDRELDEV_SIZE, __FILE__, __LINE__, "MainFram::PluginProc",
                                                  "dev", "OndrelDev");
        if (!copy)
            return;
        memcpy(copy, rec, ONDRELDEV_SIZE);
        int code = 3;
        if (msg.len > 1 && req[1] == 3)
            code = 33;
        else if (msg.len > 1 && req[1] == 7)
            code = 34;
        if (!PostMessageA(m_hWnd, WM_OPENPROPERTIES, (WPARAM)code, (LPARAM)copy))
            TrackDelMas(copy, __FILE__, __LINE__, "MainFram::PluginProc", "dev");
    } else if (req[0] == 2 && msg.len >= 5) {
        INT32 v;
        memcpy(&v, req + 1, 4);
        PostMessageA(m_hWnd, WM_OPENPROPERTIES, (WPARAM)(INT_PTR)v, 0);
    }
}

// ---- Plug-in windows (990) --------------------------------------------------------------------

void MainFram::OnRegisterWindow(HWND window)
{
    if (!window || !IsWindow(window))
        return;
    HMODULE module = (HMODULE)GetWindowLongPtrA(window, GWLP_HINSTANCE);
    char file[MAX_PATH];
    if (!module || !GetModuleFileNameA(module, file, sizeof file))
        return;
    PluginRecord* rec = m_Plugins.FindModule(module);
    if (!rec)
        return;  // a window of no loaded plug-in is not hosted
    m_Plugins.SetPluginWndByFile(rec->file, window);
    // Hosted as the plug-in's menu command would host it, but without asking the plug-in for its
    // window again: it has just named it.
    HostPluginWindow(window);
}

// ---- Server message window (9124) -------------------------------------------------------------

namespace {
INT_PTR CALLBACK ServerMessageProc(HWND dlg, UINT msg, WPARAM wp, LPARAM)
{
    if (msg == WM_INITDIALOG)
        return TRUE;
    if (msg == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
        DestroyWindow(dlg);
        return TRUE;
    }
    return FALSE;
}
}  // namespace

void MainFram::OnServerMessage(char* block)
{
    if (m_ServerMsg && IsWindow(m_ServerMsg))
        DestroyWindow(m_ServerMsg);
    m_ServerMsg = CreateDialogParamA(m_hInst, MAKEINTRESOURCEA(IDD_ABOUT), m_hWnd, ServerMessageProc, 0);
    if (m_ServerMsg) {
        SetDlgItemTextA(m_ServerMsg, IDC_ABOUT_TEXT, block ? block : "");
        SetWindowTextA(m_ServerMsg, "Сообщение сервера");
    }
    if (block)
        TrackDelMas(block, __FILE__, __LINE__, "MainFram::OnServerMessage", "text");
    if (m_ServerMsg)
        ShowWindow(m_ServerMsg, SW_SHOW);
}

// ---- Routes and their windows -----------------------------------------------------------------

void MainFram::AddMarshrut(AdvMarshrut* route)
{
    if (!route)
        return;
    OndrelDev* dev = m_Plugins.GetOndrelDevice(route->deviceName, route->deviceNumber);
    route->m_Grinwitch = m_Tz;
    route->correctionOn = m_Settings.m_Opt.CorV;
    route->stopTime = m_Settings.m_Opt.TimSt;
    route->SetOndrelDev(dev);
    int length = 0;
    BYTE* image = route->SaveMarshrutMas(&length);
    if (!image)
        return;
    PluginRouteAdded rec;
    memset(&rec, 0, sizeof rec);
    rec.image = (UINT_PTR)image;
    rec.length = length;
    rec.approx = route->approx;
    rec.minStop = m_Settings.m_Opt.TimSt;
    rec.correct = m_Settings.m_Opt.CorV ? 1 : 0;
    rec.device = (UINT_PTR)dev;
    m_Plugins.BroadcastPluginMessage(MakePluginMsg(PM_ROUTEADDED, (UINT_PTR)&rec, sizeof rec), nullptr);
    Marshrut::FreeMarshrutMas(image);
}

OndrelDev* MainFram::ReadDeviceRecords(int* count, bool* failed)
{
    *count = 0;
    if (failed)
        *failed = false;
    int n = m_Plugins.GetCountOndrelDev();
    if (n <= 0)
        return nullptr;
    OndrelDev* records = (OndrelDev*)TrackNewMas((unsigned long)n * ONDRELDEV_SIZE, __FILE__, __LINE__,
                                                 "MainFram::ReadDeviceRecords", "dev", "OndrelDev");
    if (!records) {
        if (failed)
            *failed = true;
        return nullptr;
    }
    memset(records, 0, (size_t)n * ONDRELDEV_SIZE);
    for (int i = 0; i < n; ++i)
        records[i].size = ONDRELDEV_SIZE;
    int m = m_Plugins.GetAllOndrelDev((char*)records, n);
    *count = m < 0 ? 0 : m > n ? n : m;
    return records;
}

void MainFram::FreeDeviceRecords(OndrelDev* records)
{
    if (records)
        TrackDelMas(records, __FILE__, __LINE__, "MainFram::FreeDeviceRecords", "dev");
}

int MainFram::OnInitBasePlugin()
{
    int m = 0;
    bool failed = false;
    OndrelDev* records = ReadDeviceRecords(&m, &failed);
    if (failed)
        return 0;
    m_Search.SetDevices(records, m);
    for (int r = 0; r < (int)m_Routes.GetCount(); ++r) {
        AdvMarshrut* route = m_Routes.GetMarshrut(r);
        if (!route || route->GetOndrelDev())
            continue;
        OndrelDev* rec = m_Plugins.GetOndrelDevice(route->deviceName, route->deviceNumber);
        if (rec)
            route->SetOndrelDev(rec);
    }
    m_Plugins.SetBase((char*)records, m);
    FreeDeviceRecords(records);
    return 1;
}

namespace {
struct CentreWork {
    float lat, lon;
};
}  // namespace

int MainFram::CenterMaps(float latitude, float longitude)
{
    CentreWork work = {latitude, longitude};
    LRESULT centred = 0;
    RunOnMain([](MainFram* f, void* a) -> LRESULT {
        CentreWork* w = (CentreWork*)a;
        int n = 0;
        MultiMegaMap& maps = f->GetMaps();
        for (unsigned long i = 0; i < maps.GetCount(); ++i) {
            MegaMap* map = maps.GetMap(i);
            float x, y;
            if (map && map->GeoInMap(&x, &y, w->lat, w->lon)) {
                map->SetCenter(x, y);
                ++n;
            }
        }
        if (n)
            SendMessageA(f->m_hWnd, XM_REDRAWALLMAPS, 0, 0);
        return n;
    }, &work, &centred);
    float ll[2] = {latitude, longitude};
    return m_Plugins.BroadcastPluginMessage(MakePluginMsg(PM_CENTERMAPS, (UINT_PTR)ll, sizeof ll), nullptr);
}

void MainFram::RefreshStatWindow(AdvMarshrut* route)
{
    if (!route || !m_Routes.FindMarshrut(route) || !route->m_Stat)
        return;
    StatWndSettings settings = {m_Settings.m_Opt.statFirstView, m_Settings.m_Opt.statCountWin,
                                m_Settings.m_Opt.kfontpr};
    for (unsigned long i = 0; i < m_Windows.GetCount(); ++i) {
        if (m_Windows.GetKind(i) != CHILD_INFOMAR)
            continue;
        CWInfoMarsrut* w = static_cast<CWInfoMarsrut*>(m_Windows.GetWnd(i));
        if (w && w->m_hWnd && w->GetStat() == route->m_Stat) {
            static StatWndSettings kept;
            kept = settings;
            w->SetMarshrut(route, &kept, m_Tz);
        }
    }
}

// Walks the windows of a kind in registry order: the first with a window that is at a count of
// at least countWin or shows nothing is reused; else a new one is made and placed.
WndChild* MainFram::ChooseRouteWindow(int kind, int countWin, int firstView, bool (*showsNothing)(KWnd*))
{
    int counted = 0;
    for (unsigned long i = 0; i < m_Windows.GetCount(); ++i) {
        if (m_Windows.GetKind(i) != kind)
            continue;
        KWnd* w = m_Windows.GetWnd(i);
        if (!w || !w->m_hWnd)
            continue;
        ++counted;
        if (counted >= countWin || showsNothing(w))
            return static_cast<WndChild*>(w);
    }
    WndChild* w = static_cast<WndChild*>(m_Windows.Create(kind));
    if (!w)
        return nullptr;
    if (!AddChildWnd(w, kind)) {
        m_Windows.DeleteClosed();
        return nullptr;
    }
    PlaceDocument(w, firstView);
    return w;
}

namespace {
bool StatShowsNothing(KWnd* w) { return static_cast<CWInfoMarsrut*>(w)->GetMarshrut() == nullptr; }
bool GrafShowsNothing(KWnd* w) { return static_cast<WCGrafDatMar*>(w)->GetMarshrut() == nullptr; }
}  // namespace

void MainFram::ShowStatistics(AdvMarshrut** routes, int count)
{
    if (!routes || count <= 0)
        return;
    static StatWndSettings statSettings;
    statSettings = {m_Settings.m_Opt.statFirstView, m_Settings.m_Opt.statCountWin, m_Settings.m_Opt.kfontpr};
    bool shownNew = false;
    for (int r = 0; r < count; ++r) {
        AdvMarshrut* route = routes[r];
        if (!route || !route->m_Stat)
            continue;
        BYTE flags = route->m_Stat->approx;
        if ((flags & STAT_APPROX_SERVER) && !(flags & STAT_APPROX_DELIVERED))
            continue;  // the server's series have not arrived yet
        CWInfoMarsrut* showing = nullptr;
        for (unsigned long i = 0; i < m_Windows.GetCount() && !showing; ++i) {
            if (m_Windows.GetKind(i) != CHILD_INFOMAR)
                continue;
            CWInfoMarsrut* w = static_cast<CWInfoMarsrut*>(m_Windows.GetWnd(i));
            if (w && w->m_hWnd && w->GetStat() == route->m_Stat)
                showing = w;
        }
        if (showing) {
            for (int s = 0; s < STAT_SERIES; ++s)
                route->m_Stat->MakeDatchSum(s);
            showing->SetMarshrut(route, &statSettings, m_Tz);
            continue;
        }
        CWInfoMarsrut* w = static_cast<CWInfoMarsrut*>(
            ChooseRouteWindow(CHILD_INFOMAR, m_Settings.m_Opt.statCountWin, m_Settings.m_Opt.statFirstView,
                              StatShowsNothing));
        if (!w)
            continue;
        w->SetMarshrut(route, &statSettings, m_Tz);
        ShowWindow(w->m_hWnd, SW_SHOW);
        if (m_HorSpl.m_hWnd)
            ShowWindow(m_HorSpl.m_hWnd, SW_SHOW);
        shownNew = true;
    }
    if (!shownNew)
        return;
    for (int r = 0; r < count; ++r) {
        AdvMarshrut* route = routes[r];
        if (!route || !route->m_Stat)
            continue;
        bool shown = false;
        for (unsigned long i = 0; i < m_Windows.GetCount() && !shown; ++i) {
            if (m_Windows.GetKind(i) != CHILD_GRAFDAT)
                continue;
            WCGrafDatMar* g = static_cast<WCGrafDatMar*>(m_Windows.GetWnd(i));
            shown = g && g->m_hWnd && g->GetMarshrut() == route;
        }
        if (shown)
            continue;
        WCGrafDatMar* g = static_cast<WCGrafDatMar*>(
            ChooseRouteWindow(CHILD_GRAFDAT, m_Settings.m_Opt.grafCountWin, m_Settings.m_Opt.grafFirstView,
                              GrafShowsNothing));
        if (!g)
            continue;
        MainOptions& o = m_Settings.m_Opt;
        g->SetMarshrut(route, MakeGrafSettings(o.grafFirstView, o.grafCountWin, o.vst, o.vek), o.npo);
        ShowWindow(g->m_hWnd, SW_SHOW);
    }
    m_Plugins.SetMakeStat((void**)routes, count);
}

void MainFram::OnRouteSelect(const RouteSelection* sel)
{
    if (!sel || !sel->m_pMar)
        return;
    Marshrut* route = sel->m_pMar;
    PluginRouteSelect rec;
    memset(&rec, 0, sizeof rec);
    rec.route = (UINT_PTR)route;
    rec.moment1 = sel->m_tCursor;
    rec.moment2 = sel->m_nCursor;
    PluginMsg m = MakePluginMsg(PM_ROUTESELECT, (UINT_PTR)&rec, sizeof rec);
    lstrcpynA(m.name, route->deviceName, sizeof m.name);
    m.number = (UINT32)route->deviceNumber;
    PluginProc(m, nullptr);
    for (unsigned long i = 0; i < m_Windows.GetCount(); ++i) {
        KWnd* w = m_Windows.GetWnd(i);
        if (!w || !w->m_hWnd)
            continue;
        int kind = m_Windows.GetKind(i);
        if (kind == CHILD_GRAFDAT && static_cast<WCGrafDatMar*>(w)->GetMarshrut() == route)
            static_cast<WCGrafDatMar*>(w)->SetCursorTime(sel->m_tCursor, sel->m_nCursor);
        else if (kind == CHILD_MAP)
            static_cast<MapChildWnd*>(w)->SetCurTime(route, sel->m_tCursor, sel->m_nCursor);
    }
}

void MainFram::OnRoutesDeleted(AdvMarshrut** routes, int count)
{
    if (!routes || count <= 0)
        return;
    // The sender's array may list a route twice or one that is gone: each is looked up first.
    std::vector<AdvMarshrut*> list(routes, routes + count);
    for (AdvMarshrut* route : list) {
        if (!route || !m_Routes.FindMarshrut(route))
            continue;
        m_Plugins.SetDelMar(route);
        for (unsigned long i = 0; i < m_Windows.GetCount(); ++i) {
            KWnd* w = m_Windows.GetWnd(i);
            if (!w || !w->m_hWnd)
                continue;
            switch (m_Windows.GetKind(i)) {
            case CHILD_GRAFDAT:
                static_cast<WCGrafDatMar*>(w)->ClearMarshrut(route);
                break;
            case CHILD_INFOMAR:
                static_cast<CWInfoMarsrut*>(w)->OnStatReady(route);
                break;
            case CHILD_ANALIZMAR:
                static_cast<ChildWndAnalizMar*>(w)->m_Dlg.DeleteMarshrut(route);
                break;
            case CHILD_MAP:
                static_cast<MapChildWnd*>(w)->DeleteMarshrut(route);
                break;
            }
        }
        m_Routes.DeleteMarshrut(route);
    }
    m_Maps.ReDrawAll();
}

void MainFram::OnRouteSelected(AdvMarshrut* route)
{
    for (unsigned long i = 0; i < m_Windows.GetCount(); ++i) {
        KWnd* w = m_Windows.GetWnd(i);
        if (!w || !w->m_hWnd)
            continue;
        if (m_Windows.GetKind(i) == CHILD_MAP)
            static_cast<MapChildWnd*>(w)->SelectMarshrut(route);
        else if (m_Windows.GetKind(i) == CHILD_ANALIZMAR)
            static_cast<ChildWndAnalizMar*>(w)->m_Dlg.SelectMarshrut(route);
    }
}

void MainFram::OnRouteActivated(AdvMarshrut* route, LPARAM value)
{
    if (!route)
        return;
    PluginRouteActive rec;
    memset(&rec, 0, sizeof rec);
    rec.value = (UINT_PTR)value;
    rec.route = (UINT_PTR)route;
    m_Plugins.BroadcastPluginMessage(MakePluginMsg(PM_SETROUTEACTIVE, (UINT_PTR)&rec, sizeof rec), nullptr);
    for (unsigned long i = 0; i < m_Windows.GetCount(); ++i) {
        KWnd* w = m_Windows.GetWnd(i);
        if (!w || !w->m_hWnd)
            continue;
        if (m_Windows.GetKind(i) == CHILD_MAP)
            static_cast<MapChildWnd*>(w)->CenterMarshrut(route);
        else if (m_Windows.GetKind(i) == CHILD_INFOMAR)
            static_cast<CWInfoMarsrut*>(w)->UpdateMarshrut(route, value);
    }
}

// ---- Map views --------------------------------------------------------------------------------

namespace {
// The view's corners (left, top) and (right, bottom) in degrees: the first pair at the bottom of
// the view, as the plug-ins draw them.
void ViewCorners(MegaMap* map, float out[4])
{
    float left, top, right, bottom;
    map->GetViewRect(&left, &top, &right, &bottom);
    out[0] = out[1] = out[2] = out[3] = 0;
    map->MapInGeo(left, top, &out[0], &out[1]);
    map->MapInGeo(right, bottom, &out[2], &out[3]);
}
}  // namespace

LRESULT MainFram::OnMapPreDraw(WndMap* view)
{
    MegaMap* map = view ? view->GetMegaMap() : nullptr;
    if (!map)
        return 1;
    m_CurMap = map;
    float c[4];
    ViewCorners(map, c);
    _MemHDCMap* own = map->GetMapHdcMem(0);
    m_Plugins.PreDrawMap(view->GetWndKind(), own ? own->hdc : nullptr, map->VisWidth, map->VisHeight, c[0], c[1],
                         c[2], c[3]);
    return 1;
}

LRESULT MainFram::OnMapMouse(const MapMouseRec* req)
{
    if (!req || !req->view || !req->view->GetMegaMap())
        return 0;
    WndMap* view = req->view;
    MegaMap* map = view->GetMegaMap();
    float c[4];
    ViewCorners(map, c);
    m_CurMap = map;
    float lat = 0, lon = 0;
    map->ScreenInGeo(&lat, &lon, req->x, req->y);
    _MemHDCMap* own = map->GetMapHdcMem(0);
    PluginMouseRecord rec;
    memset(&rec, 0, sizeof rec);
    rec.hwnd = (UINT_PTR)view->m_hWnd;
    rec.kind = view->GetWndKind();
    rec.mouseMsg = req->message;
    rec.mouseFlags = req->keys;
    rec.width = map->VisWidth;
    rec.height = map->VisHeight;
    memcpy(rec.view, c, sizeof rec.view);
    rec.x = req->x;
    rec.y = req->y;
    rec.hdc = (UINT_PTR)(own ? own->hdc : nullptr);
    return m_Plugins.SetClickMap(rec.kind, req->message, req->keys, lat, lon, &rec);
}

// ---- Private messages of the main window ------------------------------------------------------

LRESULT MainFram::OnPrivateMessage(UINT message, WPARAM wParam, LPARAM lParam, bool* handled)
{
    *handled = true;
    switch (message) {
    case XM_RUNONMAIN: {
        MainWorkItem* item = (MainWorkItem*)lParam;
        if (!item)
            return 0;
        if (!m_Closing && InterlockedCompareExchange(&item->state, 1, 0) == 0) {
            item->result = item->work(this, item->arg);
            InterlockedExchange(&item->state, 2);
        } else {
            InterlockedCompareExchange(&item->state, 3, 0);
        }
        SetEvent(item->done);
        ReleaseItem(item);
        return 0;
    }
    case WM_CLOSE:
        if (MessageBoxA(m_hWnd, "Завершить работу приложения?", "Внимание", MB_ICONWARNING | MB_YESNO) == IDYES)
            DestroyWindow(m_hWnd);
        return 0;
    case WM_ROUTECURSOR:
        OnRouteSelect((const RouteSelection*)wParam);
        break;
    case XM_SETREPEARFUEL:
        m_Plugins.SetRepearFuel((BYTE*)wParam);
        break;
    case XM_GETREPEARFUEL:
        return wParam ? m_Plugins.GetRepearFuel((BYTE*)wParam) : 0;
    case XM_REDRAWALLMAPS:
        m_Maps.ReDrawAll();
        break;
    case WM_ROUTESTATREADY:
        RefreshStatWindow((AdvMarshrut*)wParam);
        break;
    case WM_OPENPROPERTIES:
        OnOpenDlgProperties((int)wParam, (OndrelDev*)lParam);
        return 0;
    case WM_DELETEROUTES:
        OnRoutesDeleted((AdvMarshrut**)wParam, (int)lParam);
        break;
    case WM_SELECTMARSHRUT:
        OnRouteSelected((AdvMarshrut*)wParam);
        break;
    case WM_CENTERMARSHRUT:
        OnRouteActivated((AdvMarshrut*)wParam, lParam);
        break;
    case WM_SHOWROUTESTAT:
        ShowStatistics((AdvMarshrut**)wParam, (int)lParam);
        break;
    case WM_SAVEROUTES:
        SaveRoutes((AdvMarshrut**)wParam, (int)lParam);
        break;
    case 5524:
    case 5526:
    case 5527:
        return 0;
    case XM_STARTREADPOINTS: {
        if (!wParam || !lParam)
            return 0;
        SYSTEMTIME span[2];
        memcpy(span, (const void*)lParam, sizeof span);
        return m_Plugins.StartReadPointsTimes((int)wParam, span[0], span[1]);
    }
    case XM_INITBASE:
    case XM_INITBASE2:
        return OnInitBasePlugin();
    case WM_MAPPREDRAW:
        return OnMapPreDraw((WndMap*)wParam);
    case WM_MAPCLICK:
        return OnMapMouse((const MapMouseRec*)wParam);
    case XM_ADDMARSHRUT: {
        AdvMarshrut* route = (AdvMarshrut*)wParam;
        if (route) {
            route->approx = m_Settings.m_Opt.approx;
            AddMarshrut(route);
        }
        break;
    }
    case XM_READDOPINFO: {
        OndrelDev* rec = (OndrelDev*)wParam;
        if (!rec)
            return 0;
        rec->size = ONDRELDEV_SIZE;
        return m_Plugins.GetReadDopInfoOndrelDev(rec);
    }
    case WM_GETDEVICE: {
        char name[PLUGINMSG_NAMELEN] = "";
        if (wParam)
            lstrcpynA(name, (const char*)wParam, sizeof name);
        return (LRESULT)m_Plugins.GetOndrelDevice(name, (int)lParam);
    }
    case XM_WRITEDOPINFO: {
        OndrelDev* rec = (OndrelDev*)wParam;
        if (rec) {
            rec->size = ONDRELDEV_SIZE;
            m_Plugins.SetWriteDopInfoOndrelDev(rec);
        }
        return 1;
    }
    case XM_SERVERMESSAGE:
        OnServerMessage((char*)wParam);
        return 0;
    case XM_SAVESETTINGS:
        m_Settings.SaveSettings();
        return 0;
    case XM_UPDATEQUIT:
        DestroyWindow(m_hWnd);
        return 0;
    case XM_GETINFOPOINT:
        m_Plugins.GetInfoPoint((void*)wParam);
        return 1;
    case WM_CENTERMAPSAT: {
        float lat = 0, lon = 0;
        if (wParam)
            memcpy(&lat, (const void*)wParam, sizeof lat);
        if (lParam)
            memcpy(&lon, (const void*)lParam, sizeof lon);
        if (lat != 0 && lon != 0) {
            CenterMaps(lat, lon);
            RequestMapRedraw();
        }
        break;
    }
    default:
        *handled = false;
        return 0;
    }
    // The table's messages then reach the frame's default handling.
    *handled = false;
    return 0;
}
