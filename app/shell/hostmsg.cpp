// The host's answers: plug-in messages that reach the main frame through XSendPluginsMessage
// (PluginProc) and the private messages of the main window sent by plug-ins and by the frame's
// own document windows. Each has one row in its table below (HostMessageTable,
// WindowMessageTable) that names its handler; the route events reach the route windows through
// the registry (RouteView).
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <vector>

#include "ReserveMemory.h"
#include "callbacks.h"
#include "eventdlg.h"
#include "geocode.h"
#include "hostlogic.h"
#include "mainfram.h"
#include "pluginwnd.h"
#include "redraw.h"
#include "routewindows.h"
#include "routewnds.h"
#include "shellhelp.h"

namespace {

// The search record of message 208.
const int SEARCH_QUERY = 256;
// Byte offsets into the record. The query takes the 256 bytes before them and the four fields are
// four bytes wide each, copied with memcpy so that the record needs no alignment.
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
    // One reference belongs to the waiting caller and one to the posted message. Whoever lets go
    // last frees the item, so neither side can lose it while still using it.
    volatile LONG refs;
    // Set when the work has run and also when it was cancelled, so a waiter has to read state to
    // tell the two apart.
    HANDLE done;
};
void ReleaseItem(MainWorkItem* item)
{
    // The decrement returns the new count, so exactly one of the two holders sees 0 and does the
    // freeing.
    if (InterlockedDecrement(&item->refs) == 0) {
        CloseHandle(item->done);
        delete item;
    }
}

}  // namespace

// ---- Running work on the main thread ----------------------------------------------------------

bool MainFram::RunOnMain(MainWork work, void* arg, LRESULT* result, DWORD timeoutMs)
{
    // True means that the work ran to its end. In the other cases *result keeps the value the
    // caller gave it.
    if (!work || !m_hWnd)
        return false;
    // The main thread calls the work directly: if it posted the item and waited, it would block
    // the very thread that has to take it. The time limit plays no part here.
    if (OnMainThread()) {
        if (m_Closing)
            return false;
        LRESULT r = work(this, arg);
        if (result)
            *result = r;
        return true;
    }
    // Refuses early, without an item. Closing can still begin after this test, which is why
    // WmRunOnMain tests m_Closing again and CancelPendingWork empties the queue.
    if (m_Closing)
        return false;
    MainWorkItem* item = new (std::nothrow) MainWorkItem();
    if (!item)
        return false;
    item->work = work;
    item->arg = arg;
    item->result = 0;
    item->state = 0;
    // Both references exist before the item is posted, because the main thread may run it and
    // release its own before PostMessageA has even returned.
    item->refs = 2;
    item->done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!item->done) {
        delete item;
        return false;
    }
    if (!PostMessageA(m_hWnd, XM_RUNONMAIN, 0, (LPARAM)item)) {
        // The message did not go out, so its reference has no holder. With the count at 1, the
        // release below closes the event and deletes the item.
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
    // Exchanging 0 for 0 changes nothing and serves as an atomic read. State 2 alone counts as
    // run; an item cancelled by either side gives false.
    bool ran = InterlockedCompareExchange(&item->state, 0, 0) == 2;
    if (ran && result)
        *result = item->result;
    ReleaseItem(item);
    return ran;
}

void MainFram::CancelPendingWork()
{
    // Set before the queue is emptied, so that new work is refused while the waiting items are
    // taken out.
    m_Closing = true;
    MSG m;
    // The filter takes out the work items and leaves other messages queued. A removed message
    // hands its reference to this loop, which has to set the event to wake the caller and then
    // release the item, as WmRunOnMain would have done.
    while (m_hWnd && PeekMessageA(&m, m_hWnd, XM_RUNONMAIN, XM_RUNONMAIN, PM_REMOVE)) {
        MainWorkItem* item = (MainWorkItem*)m.lParam;
        if (!item)
            continue;
        // Changes a pending item only; one that its caller has already cancelled stays at 3.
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
    // The plug-ins get the message when HostAction returns false, even though a handler may have
    // acted on it. When it returns true the host's answer is final and no plug-in sees the
    // message.
    if (HostAction(msg, &answer))
        return answer;
    return m_Plugins.BroadcastPluginMessage(msg, trailing);
}

// ---- The table of plug-in messages -------------------------------------------------------------
// One row per message id the host acts on itself: when it applies (tested on the calling
// thread), where the handler runs, how long the caller waits for the main thread, and the
// handler. A handler answers true when the message is answered and not passed on (the answer in
// *answer); false lets the broadcast to the plug-ins follow. Whatever touches windows or the
// frame's collections runs on the main thread; a handler on the calling thread reads the map
// collection only under the map lock.

enum HostThread {
    HOST_ON_CALLER,  // on the thread that sent the message
    HOST_ON_MAIN,    // on the main thread through the bounded work item; the caller waits
};

struct HostMessageRow {
    UINT32 id;
    HostThread where;
    bool (*applies)(const PluginMsg& msg);  // null: always
    bool (MainFram::*handler)(PluginMsg& msg, int* answer);
    DWORD waitMs;  // HOST_ON_MAIN: the bound of the caller's wait
};

namespace {

const DWORD kMainWaitMs = 30000;

// A message that fails its row's test is treated as if it had no row: the host does nothing and
// the plug-ins get it.
bool HasData(const PluginMsg& m) { return m.data != 0; }
bool HasDataAndCount(const PluginMsg& m) { return m.data != 0 && m.len != 0; }
// Only the low byte of flags counts: 0x101 passes and 2 does not.
bool AsksToSetCursor(const PluginMsg& m) { return (m.flags & 0xFF) == 1; }
// Tested on the calling thread, so that a block shorter than its 12-byte head does not cost a trip
// to the main thread.
bool HasStatHead(const PluginMsg& m)
{
    RouteStatHead head;
    return m.data && ReadRouteStatHead((const BYTE*)m.data, m.len, &head);
}

// Demands strictly rising ids, so a second row with the same id fails as well. Being constexpr, it
// lets the static_assert in both tables stop the build when a row is put in the wrong place.
template <class Row>
constexpr bool SortedById(const Row* rows, size_t n)
{
    for (size_t i = 1; i < n; ++i)
        if (rows[i - 1].id >= rows[i].id)
            return false;
    return true;
}

}  // namespace

// A friend of the frame: the rows name its private handlers.
struct HostMessageTable {
    // New rows go in at their id's place. Handlers marked HOST_ON_CALLER may run on several
    // threads at once; their waitMs of 0 is not read.
    static constexpr HostMessageRow kRows[] = {
        {PM_SETPARENTTITLE, HOST_ON_MAIN, HasData, &MainFram::MsgSetParentTitle, kMainWaitMs},
        {PM_EDITSENSOREVENT, HOST_ON_MAIN, HasData, &MainFram::MsgEditSensorEvent, kMainWaitMs},
        {PM_SEARCHINMAPS, HOST_ON_CALLER, HasData, &MainFram::MsgSearchInMaps, 0},
        {PM_INSERTMENU, HOST_ON_MAIN, HasData, &MainFram::MsgInsertMenu, kMainWaitMs},
        {PM_SETMAPCURSOR, HOST_ON_MAIN, AsksToSetCursor, &MainFram::MsgSetMapCursor, kMainWaitMs},
        {PM_SETPROGRESS, HOST_ON_CALLER, HasData, &MainFram::MsgSetProgress, 0},
        {PM_GETPRINTFONT, HOST_ON_CALLER, nullptr, &MainFram::MsgGetPrintFont, 0},
        // The main thread may wait for the route's statistics thread first (kStatWaitMs).
        {PM_SETADVMARSHRUT, HOST_ON_MAIN, HasStatHead, &MainFram::MsgRouteStatistics, kStatWaitMs + 20000},
        {PM_GETREPEARFUEL, HOST_ON_CALLER, nullptr, &MainFram::MsgGetRepearFuel, 0},
        {PM_REFRESHROUTEWNDS, HOST_ON_MAIN, HasData, &MainFram::MsgRefreshRouteWnds, kMainWaitMs},
        {PM_REPEARFUELCHANGED, HOST_ON_MAIN, HasDataAndCount, &MainFram::MsgRepearFuelChanged, kMainWaitMs},
        // Centring carries its own work to the main thread and then tells the plug-ins.
        {PM_CENTERDEVICE, HOST_ON_CALLER, HasData, &MainFram::MsgCenterDevice, 0},
        {PM_OPENDEVPROP, HOST_ON_CALLER, nullptr, &MainFram::MsgOpenDevProp, 0},
        {PM_SETCURDEVSEARCH, HOST_ON_MAIN, nullptr, &MainFram::MsgSetCurDevice, kMainWaitMs},
        {PM_SETCURDEVICE, HOST_ON_MAIN, nullptr, &MainFram::MsgSetCurDevice, kMainWaitMs},
        {PM_SETCURUSER, HOST_ON_CALLER, HasData, &MainFram::MsgSetCurUser, 0},
        {PM_SERVERMESSAGE, HOST_ON_CALLER, HasData, &MainFram::MsgServerMessage, 0},
        {PM_REDRAWMAPS, HOST_ON_CALLER, nullptr, &MainFram::MsgRedrawMaps, 0},
        {PM_CENTERMAPS, HOST_ON_CALLER, HasData, &MainFram::MsgCenterMaps, 0},
        {PM_FINDADRESS, HOST_ON_CALLER, HasData, &MainFram::MsgFindAdress, 0},
        {PM_PREDRAWMAP, HOST_ON_CALLER, HasData, &MainFram::MsgPreDrawMap, 0},
        {PM_REGISTERWND, HOST_ON_MAIN, HasData, &MainFram::MsgRegisterWnd, kMainWaitMs},
    };
    static_assert(SortedById(kRows, sizeof kRows / sizeof kRows[0]), "rows are looked up by binary search");

    static const HostMessageRow* Find(UINT32 id)
    {
        const HostMessageRow* end = kRows + sizeof kRows / sizeof kRows[0];
        // lower_bound stops at the first row whose id is not below the wanted one. That row may
        // have a larger id, or be the end, so both are tested before it is returned.
        const HostMessageRow* row =
            std::lower_bound(kRows, end, id, [](const HostMessageRow& r, UINT32 want) { return r.id < want; });
        return row != end && row->id == id ? row : nullptr;
    }

    // A HOST_ON_MAIN row's call: the message and the answer stay on the caller's stack, which
    // the work item guards.
    struct Call {
        const HostMessageRow* row;
        PluginMsg* msg;
        int answer;
        // Kept apart from the result of RunOnMain, which tells whether the handler ran and not
        // whether it answered the message.
        bool answered;
    };
    static LRESULT RunOnMainThread(MainFram* frame, void* arg)
    {
        // Unpacks the call for RunOnMain. The handler's results go back through Call, so the
        // returned 0 has no meaning.
        Call* call = (Call*)arg;
        call->answered = (frame->*(call->row->handler))(*call->msg, &call->answer);
        return 0;
    }
};

bool MainFram::HostAction(PluginMsg& msg, int* answer)
{
    *answer = 0;
    const HostMessageRow* row = HostMessageTable::Find(msg.msg);
    // No row, or a row that does not apply: the answer stays 0 and the broadcast follows.
    if (!row || (row->applies && !row->applies(msg)))
        return false;
    if (row->where == HOST_ON_CALLER)
        return (this->*(row->handler))(msg, answer);
    HostMessageTable::Call call = {row, &msg, 0, false};
    // When the work did not run, because the frame is closing or the wait ended first, the message
    // counts as unanswered and goes on to the plug-ins.
    if (!RunOnMain(HostMessageTable::RunOnMainThread, &call, nullptr, row->waitMs))
        return false;
    *answer = call.answer;
    return call.answered;
}

// ---- The handlers, in the table's order --------------------------------------------------------

bool MainFram::MsgSetParentTitle(PluginMsg& msg, int*)
{
    // Copies the window's own title, cut at 255 characters, up to its parent. A handle that no
    // longer names a window is ignored, and so is a window without a parent.
    HWND w = (HWND)msg.data;
    if (!IsWindow(w))
        return false;
    char text[256];
    GetWindowTextA(w, text, sizeof text);
    HWND parent = GetParent(w);
    if (parent)
        SetWindowTextA(parent, text);
    return false;
}

bool MainFram::MsgEditSensorEvent(PluginMsg& msg, int*)
{
    // The outcome of the editing travels back through msg.spare and not through the answer, so the
    // message can still be passed on to the plug-ins.
    OnEditSensorEvent(msg);
    return false;
}

bool MainFram::MsgSearchInMaps(PluginMsg& msg, int*)
{
    BYTE* rec = (BYTE*)msg.data;
    char query[SEARCH_QUERY];
    // The copy is bounded: a query that fills its 256 bytes without a terminator is cut at 255
    // characters and does not run into the coordinates behind it.
    lstrcpynA(query, (const char*)rec, sizeof query);
    int mode;
    float lat, lon;
    memcpy(&mode, rec + SEARCH_MODE, 4);
    memcpy(&lat, rec + SEARCH_LAT, 4);
    memcpy(&lon, rec + SEARCH_LON, 4);
    char* found;
    {
        // Needed because this handler runs on the sender's thread. The lock covers just the
        // search; lat and lon are locals that the search may change and that go back into the
        // record afterwards.
        SectionLocker lock(m_MapLock);
        found = m_Maps.FindAdrInMap(query, mode, &lat, &lon);
    }
    // The found texts stay in the collection's buffer until the next search; the record keeps
    // their address in its 32-bit field.
    UINT32 result = (UINT32)(UINT_PTR)found;
    memcpy(rec + SEARCH_RESULT, &result, 4);
    memcpy(rec + SEARCH_LAT, &lat, 4);
    memcpy(rec + SEARCH_LON, &lon, 4);
    return false;
}

bool MainFram::MsgInsertMenu(PluginMsg& msg, int*)
{
    m_Menu.InsertPluginMenu(msg.flags & 0xFF, (KMenu*)msg.data);
    return false;
}

bool MainFram::MsgSetMapCursor(PluginMsg& msg, int*)
{
    m_Maps.SetCursor((HCURSOR)msg.data);
    return false;
}

bool MainFram::MsgSetProgress(PluginMsg& msg, int*)
{
    ProgressReport r = ReadProgressReport((const BYTE*)msg.data);
    HWND bar = m_Search.m_hWnd;
    // An unknown kind is answered here only while the search bar exists. Without the bar
    // OnProgress posts nothing, and the report goes on to the plug-ins.
    if (r.step == PROGRESS_UNKNOWN && bar && IsWindow(bar))
        return true;  // answered 0, not passed on
    OnProgress((const BYTE*)msg.data);
    return false;
}

bool MainFram::MsgGetPrintFont(PluginMsg& msg, int* answer)
{
    // Writes the scale as a 4-byte float to the address in data and answers 1. With null data the
    // answer is 0, but the question still ends here and does not reach the plug-ins.
    if (msg.data) {
        float k = m_Settings.m_Opt.kfontpr;
        memcpy((void*)msg.data, &k, sizeof k);
        *answer = 1;
    }
    return true;
}

bool MainFram::MsgGetRepearFuel(PluginMsg& msg, int* answer)
{
    // As with the print font, null data is answered 0 and not passed on.
    if (msg.data)
        *answer = m_Plugins.GetRepearFuel((BYTE*)msg.data);
    return true;
}

bool MainFram::MsgRefreshRouteWnds(PluginMsg& msg, int*)
{
    AdvMarshrut* route = (AdvMarshrut*)msg.data;
    m_Windows.TellRouteViews([route](RouteView* v) { v->OnRouteStatRenewed(route); });
    return false;
}

bool MainFram::MsgRepearFuelChanged(PluginMsg& msg, int*)
{
    // data is an array of route pointers and len is the number of its elements, not a size in
    // bytes.
    ShowStatistics((AdvMarshrut**)msg.data, (int)msg.len);
    return false;
}

bool MainFram::MsgCenterDevice(PluginMsg& msg, int*)
{
    // data holds latitude and longitude as two floats. Zero is accepted here, unlike in
    // MsgCenterMaps. CenterMaps broadcasts PM_CENTERMAPS itself, and the false below then lets the
    // original message follow it.
    float ll[2];
    memcpy(ll, (const void*)msg.data, sizeof ll);
    CenterMaps(ll[0], ll[1]);
    return false;
}

bool MainFram::MsgOpenDevProp(PluginMsg& msg, int*)
{
    OnDeviceProperties(msg);
    return false;
}

bool MainFram::MsgSetCurDevice(PluginMsg& msg, int*)
{
    // data carries the number itself and not an address. That is why the rows have no HasData
    // test: 0 is passed on like other values.
    m_Search.SelectDevice((int)msg.data);
    return false;
}

bool MainFram::MsgSetCurUser(PluginMsg& msg, int*)
{
    SetCurUserRecord((const void*)msg.data, kUserRecordSize);
    return false;
}

bool MainFram::MsgServerMessage(PluginMsg& msg, int*)
{
    // The sender's text may be gone when the main thread gets to the posted message, so it travels
    // in a block of its own, cut at 1023 characters. A successful post hands the block to
    // OnServerMessage, which frees it; after a failed one it is freed here. If there is no memory
    // the host shows nothing, but the plug-ins still get the message.
    char* block = (char*)TrackNewMas(1024, __FILE__, __LINE__, "MainFram::PluginProc", "text", "char");
    if (block) {
        lstrcpynA(block, (const char*)msg.data, 1024);
        if (!PostMessageA(m_hWnd, XM_SERVERMESSAGE, (WPARAM)block, 0))
            TrackDelMas(block, __FILE__, __LINE__, "MainFram::PluginProc", "text");
    }
    return false;
}

bool MainFram::MsgRedrawMaps(PluginMsg&, int*)
{
    // Posted and not called, so that the redraw happens on the main thread and the sender does not
    // wait for it.
    PostMessageA(m_hWnd, XM_REDRAWALLMAPS, 0, 0);
    return false;
}

bool MainFram::MsgCenterMaps(PluginMsg& msg, int*)
{
    float ll[2];
    memcpy(ll, (const void*)msg.data, sizeof ll);
    // Both coordinates have to be non-zero: a place at latitude 0 and longitude 30 moves no map,
    // though the message still goes to the plug-ins.
    if (ll[0] != 0 && ll[1] != 0)
        CenterMaps(ll[0], ll[1]);
    return false;
}

bool MainFram::MsgFindAdress(PluginMsg& msg, int*)
{
    BYTE* rec = (BYTE*)msg.data;
    float lat, lon;
    memcpy(&lat, rec + FINDADR_LAT, 4);
    memcpy(&lon, rec + FINDADR_LON, 4);
    // The text takes the address behind what it holds, within its 256 bytes.
    char text[FINDADR_TEXT + 255];
    // At most 255 characters come in and FindAddressNear may add 255 more; with the terminator
    // that makes 511, the size of the buffer. The copy back is cut at 255 characters to fit the
    // record.
    lstrcpynA(text, (const char*)rec, FINDADR_TEXT);
    SectionLocker lock(m_MapLock);
    // m_CurMap only decides whether a search is made at all. The map that is searched is found
    // from the coordinates inside FindAddressNear.
    if (m_CurMap && FindAddressNear(m_Maps, text, lat, lon))
        lstrcpynA((char*)rec, text, FINDADR_TEXT);
    return false;
}

bool MainFram::MsgPreDrawMap(PluginMsg& msg, int*)
{
    // Eight 32-bit words: the first four are integers, the last four hold the bits of floats and
    // are copied without conversion. The device context in word 1 is widened through INT_PTR,
    // which extends its sign as Windows expects of a 32-bit handle value.
    INT32 w[8];
    memcpy(w, (const void*)msg.data, sizeof w);
    float f[4];
    memcpy(f, w + 4, sizeof f);
    m_Plugins.PreDrawMap(w[0], (HDC)(INT_PTR)w[1], w[2], w[3], f[0], f[1], f[2], f[3]);
    return false;
}

bool MainFram::MsgRegisterWnd(PluginMsg& msg, int*)
{
    OnRegisterWindow((HWND)msg.data);
    return false;
}

// ---- Sensor events (102) -----------------------------------------------------------------------

void MainFram::ShowEventsDoNotFit()
{
    // Shown for two separate limits: a section too large for its buffer, and a rebuilt block too
    // large for the device record.
    MessageBoxA(m_hWnd,
                "События датчиков не помещаются в запись устройства.\nУменьшите число событий или длину их "
                "названий.",
                "Ошибка", MB_ICONERROR);
}

// Runs the editor on one event index of the block. The answer 1 means that section holds the
// packed events; other dialog results are returned as they are, and 0 also stands for events that
// did not fit. The block itself is rebuilt by the caller.
int MainFram::RunSensorEventDialog(BYTE* block, int index, const char* device, BYTE* section, DWORD room)
{
    DlgEventSensor dlg;
    dlg.SetProgramDir(m_ProgDir);
    dlg.SetIniPath(m_Settings.GetPath());
    dlg.LoadEvents(block, index, device, 0, SENSOREVENT_BLOCK_ROOM);
    int result = dlg.DoModal(m_hInst, m_hWnd, IDD_EVENTSENSOR);
    if (result != 1)
        return result;
    // The size is asked for before packing, so section is not half written when the events are too
    // long. A null section is handled the same way.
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
    // The buffer takes up to 3282 bytes, more than fits the block once its 7 header bytes and the
    // other sections are counted. Packing can therefore succeed and the rebuild below still
    // refuse.
    std::vector<BYTE> section(SENSOREVENT_BLOCK_ROOM + 2, 0);
    int result = RunSensorEventDialog(block, index, device, section.data(), (DWORD)section.size());
    if (result == 1 &&
        !RebuildSensorEventBlock(block, SENSOREVENT_BLOCK_ROOM, index, section.data(), (DWORD)section.size())) {
        ShowEventsDoNotFit();
        result = 0;  // nothing was changed
    }
    // The address of the sender's result, a 32-bit integer; zero means that none is wanted. It is
    // written for cancelled and failed edits too.
    if (msg.spare) {
        int r = result;
        memcpy((void*)msg.spare, &r, sizeof r);
    }
}

// ---- Progress (301) ---------------------------------------------------------------------------

void MainFram::OnProgress(const BYTE* record)
{
    // Example: total 400, done 100 and kind 16 post message 5024 with 25 and 16.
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

bool MainFram::MsgRouteStatistics(PluginMsg& msg, int*)
{
    const BYTE* block = (const BYTE*)msg.data;
    RouteStatHead head;
    if (!ReadRouteStatHead(block, msg.len, &head))
        return false;
    char name[PLUGINMSG_NAMELEN];
    lstrcpynA(name, msg.name, sizeof name);
    // The block carries no route pointer: it names its route by device, number of points and the
    // times of the first and last point. Without a match the plug-ins just get the message.
    AdvMarshrut* route = m_Routes.FindSame(name, (int)msg.number, head.points, head.first, head.last);
    if (!route)
        return false;
    // Set before StartStat below, so that both callbacks are in place when the statistics start.
    route->sendMessage = XSendPluginsMessage;
    route->findAddress = XSendPluginsMessage;
    // With approx at 0 the delivered series are not used; the route's own statistics are started
    // instead.
    if (!route->approx) {
        route->StartStat();
        return false;
    }
    // The series are read only when the block holds all of them (its length is word 2).
    if (!RouteStatSeriesFit(block, msg.len))
        return false;
    // The statistics thread writes the record while it runs: the series go in once it ended, and
    // the wait for it has a bound.
    DWORD start = GetTickCount();
    // The unsigned difference stays right when the tick count wraps round to 0. The main thread is
    // held here for up to 10 seconds, which is why this message's row gives its sender 30 seconds
    // and not less.
    while (route->IsThreadRunning() && GetTickCount() - start < kStatWaitMs)
        Sleep(10);
    Stat* stat = route->m_Stat;
    // The loop may also have ended by its time limit, so the thread is tested once more. If it
    // still runs, the record is left alone.
    if (!stat || route->IsThreadRunning())
        return false;
    DWORD n = head.points;
    // The smaller count decides how much is copied: a block of 500 points and a record of 480 copy
    // 480.
    if (stat->m_WndDr.count < n)
        n = stat->m_WndDr.count;
    // Sized by the block's own count and not by n, because ReadRouteStatSeries writes the full
    // series.
    std::vector<float> values(head.points);
    std::vector<BYTE> types(head.points);
    for (int s = 0; s < STAT_SERIES && s < ROUTESTAT_SERIES; ++s) {
        // The result needs no test: the block is not null and s stays below ROUTESTAT_SERIES, the
        // two things that could make it false.
        ReadRouteStatSeries(block, s, values.data(), types.data());
        // valustart and typestart receive the same data as valu and type. An array that the record
        // does not have is skipped.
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
    // Runs after the copying, when the delivered values of the series are in place.
    for (int s = 0; s < STAT_SERIES; ++s)
        stat->MakeDatchSum(s);
    // ShowStatistics passes over a route marked STAT_APPROX_SERVER until this bit is set.
    stat->approx |= STAT_APPROX_DELIVERED;
    m_Plugins.SetAdvMarshrut(route);
    return false;
}

// ---- Device properties (705) ------------------------------------------------------------------

void MainFram::OnDeviceProperties(const PluginMsg& msg)
{
    // The length is tested as well as the address, since the first byte is read straight away.
    if (!msg.data || !msg.len)
        return;
    const BYTE* req = (const BYTE*)msg.data;
    // The first byte selects the form of the request: 1 asks for the properties of the device
    // named in the message, 2 brings the code itself. Other values are ignored.
    if (req[0] == 1) {
        char name[PLUGINMSG_NAMELEN];
        lstrcpynA(name, msg.name, sizeof name);
        OndrelDev* rec = m_Plugins.GetOndrelDevice(name, (int)msg.number);
        if (!rec)
            return;
        // The message is posted, so it takes a copy of the record that does not depend on what
        // happens to the original meanwhile. If the post fails, the copy is freed here.
        OndrelDev* copy = (OndrelDev*)TrackNewMas(ONDRELDEV_SIZE, __FILE__, __LINE__, "MainFram::PluginProc",
                                                  "dev", "OndrelDev");
        if (!copy)
            return;
        memcpy(copy, rec, ONDRELDEV_SIZE);
        // The optional second byte changes the code: 3 gives 33 and 7 gives 34. A one-byte
        // request, or another value, keeps 3.
        int code = 3;
        if (msg.len > 1 && req[1] == 3)
            code = 33;
        else if (msg.len > 1 && req[1] == 7)
            code = 34;
        if (!PostMessageA(m_hWnd, WM_OPENPROPERTIES, (WPARAM)code, (LPARAM)copy))
            TrackDelMas(copy, __FILE__, __LINE__, "MainFram::PluginProc", "dev");
    } else if (req[0] == 2 && msg.len >= 5) {
        // One selecting byte and a 32-bit code make the 5 bytes tested above. The code starts at
        // offset 1, so it is copied and not read through a pointer. No record goes with it.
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
    // The window's instance handle tells which module created it, and that module leads to the
    // plug-in's record. A window that is just a handle from elsewhere finds no record.
    HMODULE module = (HMODULE)GetWindowLongPtrA(window, GWLP_HINSTANCE);
    char file[MAX_PATH];
    // Used as a test that the handle is a loaded module; the name stored further down comes from
    // the plug-in's record.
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
        // The dialog is modeless, made by CreateDialogParamA, so it is destroyed directly;
        // EndDialog is meant for modal ones.
        DestroyWindow(dlg);
        return TRUE;
    }
    return FALSE;
}
}  // namespace

void MainFram::OnServerMessage(char* block)
{
    // One message window at a time: a new message replaces the old one. The handle may be stale,
    // because ServerMessageProc destroys the window without clearing m_ServerMsg, hence the
    // IsWindow test.
    if (m_ServerMsg && IsWindow(m_ServerMsg))
        DestroyWindow(m_ServerMsg);
    m_ServerMsg = CreateDialogParamA(m_hInst, MAKEINTRESOURCEA(IDD_ABOUT), m_hWnd, ServerMessageProc, 0);
    if (m_ServerMsg) {
        SetDlgItemTextA(m_ServerMsg, IDC_ABOUT_TEXT, block ? block : "");
        SetWindowTextA(m_ServerMsg, "Сообщение сервера");
    }
    // The block is owned here, whether or not the dialog could be made. It can go now because the
    // control keeps its own copy of the text.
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
    // The route takes the host's time zone, correction and stop settings and its device before its
    // image is made for the plug-ins.
    route->m_Grinwitch = m_Tz;
    route->correctionOn = m_Settings.m_Opt.CorV;
    route->stopTime = m_Settings.m_Opt.TimSt;
    route->SetOndrelDev(dev);
    int length = 0;
    // Without an image nothing is broadcast, but the route keeps the settings given to it above.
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
    // The record is on this stack and the image is freed right after the broadcast, so a plug-in
    // that needs either one later has to copy it during the call.
    m_Plugins.BroadcastPluginMessage(MakePluginMsg(PM_ROUTEADDED, (UINT_PTR)&rec, sizeof rec), nullptr);
    Marshrut::FreeMarshrutMas(image);
}

// Returns null in two cases that *failed tells apart: there are no devices (false), or there was
// no memory (true). An array that is returned belongs to the caller, who gives it back through
// FreeDeviceRecords. *count may be 0 even then.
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
    // The size field is filled in before the records are handed over to be read, as WmReadDopInfo
    // does for a single one.
    for (int i = 0; i < n; ++i)
        records[i].size = ONDRELDEV_SIZE;
    // The number read may differ from the number asked for first, so it is held between 0 and n:
    // with room for 5 records, an answer of 7 counts as 5 and -1 as 0.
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
    // Lack of memory leaves the lists as they were. Having no devices is not a failure: both lists
    // then get null and a count of 0.
    if (failed)
        return 0;
    m_Search.SetDevices(records, m);
    for (int r = 0; r < (int)m_Routes.GetCount(); ++r) {
        AdvMarshrut* route = m_Routes.GetMarshrut(r);
        // Routes that already have a device keep it; the others are looked up again by name and
        // number, now that the base is there.
        if (!route || route->GetOndrelDev())
            continue;
        OndrelDev* rec = m_Plugins.GetOndrelDevice(route->deviceName, route->deviceNumber);
        if (rec)
            route->SetOndrelDev(rec);
    }
    // The array is freed after SetDevices and SetBase have both returned, so neither call works on
    // released memory.
    m_Plugins.SetBase((char*)records, m);
    FreeDeviceRecords(records);
    return 1;
}

namespace {
struct CentreWork {
    float lat, lon;
};
}  // namespace

// Centres the maps that hold the point, on the main thread, then tells the plug-ins from the
// calling thread, even if the main thread did not take the work. The answer is that of the
// broadcast and not the number of maps moved.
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
            // A map that does not hold the point keeps its view. If no map holds it, nothing is
            // redrawn.
            if (map && map->GeoInMap(&x, &y, w->lat, w->lon)) {
                map->SetCenter(x, y);
                ++n;
            }
        }
        // Already on the main thread, so SendMessageA calls the window procedure directly and the
        // redraw request is handled before the work ends.
        if (n)
            SendMessageA(f->m_hWnd, XM_REDRAWALLMAPS, 0, 0);
        return n;
    }, &work, &centred);
    float ll[2] = {latitude, longitude};
    // Goes straight to the plug-ins and not through PluginProc, where MsgCenterMaps would call
    // this method again without end.
    return m_Plugins.BroadcastPluginMessage(MakePluginMsg(PM_CENTERMAPS, (UINT_PTR)ll, sizeof ll), nullptr);
}

void MainFram::RefreshStatWindow(AdvMarshrut* route)
{
    // The order matters: the pointer comes from a message and may belong to a route deleted since,
    // so m_Stat is read only after the route was found in the collection.
    if (!route || !m_Routes.FindMarshrut(route) || !route->m_Stat)
        return;
    // The windows keep the settings' address: they live as long as the program.
    static StatWndSettings kept;
    // Filled again on each call, so windows that hold the address see the present settings.
    kept = {m_Settings.m_Opt.statFirstView, m_Settings.m_Opt.statCountWin, m_Settings.m_Opt.kfontpr};
    m_Windows.TellRouteViews([&](RouteView* v) { v->OnRouteStatReady(route, &kept, m_Tz); });
}

// Returns the new window's index in m_Windows, or -1 when it could not be made. ShowStatistics
// passes it to ChooseRouteWindow as the way to get another window.
int MainFram::MakeRouteWindow(int kind, int firstView)
{
    WndChild* w = static_cast<WndChild*>(m_Windows.Create(kind));
    if (!w)
        return -1;
    if (!AddChildWnd(w, kind)) {
        // Create has already entered the window in the collection, so a failed AddChildWnd is
        // followed by a clean-up there.
        m_Windows.DeleteClosed();
        return -1;
    }
    PlaceDocument(w, firstView);
    // The index is looked up by handle after the window was placed, and not remembered from its
    // creation.
    return m_Windows.FindHwnd(w->m_hWnd);
}

// Works in two rounds: the first shows the routes in statistics windows, the second opens graph
// windows, and only if the first showed a route that no statistics window held before.
void MainFram::ShowStatistics(AdvMarshrut** routes, int count)
{
    if (!routes || count <= 0)
        return;
    // Static because the windows are given its address, which has to outlast this call.
    static StatWndSettings statSettings;
    statSettings = {m_Settings.m_Opt.statFirstView, m_Settings.m_Opt.statCountWin, m_Settings.m_Opt.kfontpr};
    RouteShowing stat = {&statSettings, m_Tz, 0, 0};
    bool shownNew = false;
    for (int r = 0; r < count; ++r) {
        AdvMarshrut* route = routes[r];
        if (!route || !route->m_Stat)
            continue;
        BYTE flags = route->m_Stat->approx;
        if ((flags & STAT_APPROX_SERVER) && !(flags & STAT_APPROX_DELIVERED))
            continue;  // the server's series have not arrived yet
        // A route that a window already holds is refreshed in that window, with its sums made
        // again. It does not count as newly shown.
        int held = FindRouteHolder(m_Windows, CHILD_INFOMAR, route);
        if (held >= 0) {
            for (int s = 0; s < STAT_SERIES; ++s)
                route->m_Stat->MakeDatchSum(s);
            m_Windows.GetRouteView(held)->ShowRoute(route, stat);
            continue;
        }
        // Receives the window limit from the settings and a function that makes one more window. A
        // negative index means that no window could be had, and the route is passed over.
        int i = ChooseRouteWindow(m_Windows, CHILD_INFOMAR, m_Settings.m_Opt.statCountWin, [&] {
            return MakeRouteWindow(CHILD_INFOMAR, m_Settings.m_Opt.statFirstView);
        });
        RouteView* view = i >= 0 ? m_Windows.GetRouteView(i) : nullptr;
        if (!view)
            continue;
        view->ShowRoute(route, stat);
        ShowWindow(m_Windows.GetWnd(i)->m_hWnd, SW_SHOW);
        if (m_HorSpl.m_hWnd)
            ShowWindow(m_HorSpl.m_hWnd, SW_SHOW);
        shownNew = true;
    }
    // When the routes were merely refreshed, neither graph windows nor the SetMakeStat call
    // follow.
    if (!shownNew)
        return;
    for (int r = 0; r < count; ++r) {
        AdvMarshrut* route = routes[r];
        if (!route || !route->m_Stat)
            continue;
        // A graph window that already holds the route is left as it is.
        if (FindRouteHolder(m_Windows, CHILD_GRAFDAT, route) >= 0)
            continue;
        int i = ChooseRouteWindow(m_Windows, CHILD_GRAFDAT, m_Settings.m_Opt.grafCountWin, [&] {
            return MakeRouteWindow(CHILD_GRAFDAT, m_Settings.m_Opt.grafFirstView);
        });
        RouteView* view = i >= 0 ? m_Windows.GetRouteView(i) : nullptr;
        if (!view)
            continue;
        MainOptions& o = m_Settings.m_Opt;
        RouteShowing graphs = {nullptr, m_Tz, MakeGrafSettings(o.grafFirstView, o.grafCountWin, o.vst, o.vek), o.npo};
        view->ShowRoute(route, graphs);
        ShowWindow(m_Windows.GetWnd(i)->m_hWnd, SW_SHOW);
    }
    // The plug-ins get the whole array as it came, including entries that were skipped above.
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
    // The plug-ins hear of the cursor before the route windows do. The record is on this stack, so
    // its address is good only during the call.
    PluginProc(m, nullptr);
    m_Windows.TellRouteViews([&](RouteView* v) { v->OnRouteCursorTime(route, sel->m_tCursor, sel->m_nCursor); });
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
        // Everything that holds the pointer is told while the route still exists: the plug-ins,
        // the list waiting for statistics, then the windows. Deleting comes last; done earlier,
        // the others would be handed a dead pointer. A second entry for the same route then fails
        // the lookup above.
        m_Plugins.SetDelMar(route);
        m_StatOnReady.erase(std::remove(m_StatOnReady.begin(), m_StatOnReady.end(), route), m_StatOnReady.end());
        m_Windows.TellRouteViews([route](RouteView* v) { v->OnRouteDeleted(route); });
        m_Routes.DeleteMarshrut(route);
    }
    // Once, after the loop, so that deleting many routes costs a single redraw.
    m_Maps.ReDrawAll();
}

void MainFram::OnRouteSelected(AdvMarshrut* route)
{
    // A null route is passed on to the windows too, unlike in OnRouteActivated.
    m_Windows.TellRouteViews([route](RouteView* v) { v->OnRouteSelected(route); });
}

void MainFram::OnRouteActivated(AdvMarshrut* route, LPARAM value)
{
    if (!route)
        return;
    PluginRouteActive rec;
    memset(&rec, 0, sizeof rec);
    rec.value = (UINT_PTR)value;
    rec.route = (UINT_PTR)route;
    // The plug-ins are told first, then the windows. value is the message's lParam and is passed
    // to both unchanged.
    m_Plugins.BroadcastPluginMessage(MakePluginMsg(PM_SETROUTEACTIVE, (UINT_PTR)&rec, sizeof rec), nullptr);
    m_Windows.TellRouteViews([&](RouteView* v) { v->OnRouteActivated(route, value); });
}

// ---- Map views --------------------------------------------------------------------------------

LRESULT MainFram::OnMapPreDraw(WndMap* view)
{
    MegaMap* map = view ? view->GetMegaMap() : nullptr;
    if (!map)
        return 1;
    // The map drawn last becomes the current one. MsgFindAdress gives no address while m_CurMap is
    // null.
    m_CurMap = map;
    float c[4];
    map->GetViewCornersInGeo(c);
    _MemHDCMap* own = map->GetMapHdcMem(0);
    // The device context is null when the map has no memory picture; the plug-ins are called all
    // the same.
    m_Plugins.PreDrawMap(view->GetWndKind(), own ? own->hdc : nullptr, map->VisWidth, map->VisHeight, c[0], c[1],
                         c[2], c[3]);
    return 1;
}

// Makes the map under the mouse the current one and offers the event to the plug-ins with its
// screen and geographic position. Their answer is returned; 0 also stands for a request without a
// view or map.
LRESULT MainFram::OnMapMouse(const MapMouseRec* req)
{
    if (!req || !req->view || !req->view->GetMegaMap())
        return 0;
    WndMap* view = req->view;
    MegaMap* map = view->GetMegaMap();
    float c[4];
    map->GetViewCornersInGeo(c);
    // Set before the plug-ins are called, so one that asks for an address during the click finds a
    // current map.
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
// They come through the window procedure, so all of them run on the main thread. A row says
// whether its handler's result is the answer or the frame's default handling follows (the
// answer then being the default's).

enum WindowAnswer {
    WND_ANSWERS,       // the handler's result is the answer
    WND_THEN_DEFAULT,  // the frame's default handling follows
};

struct WindowMessageRow {
    UINT id;
    WindowAnswer after;
    LRESULT (MainFram::*handler)(WPARAM wParam, LPARAM lParam);
};

// A friend of the frame, as the plug-in messages' table.
struct WindowMessageTable {
    // Ids that share a handler, such as XM_INITBASE and XM_INITBASE2, are not told apart, because
    // a handler receives just wParam and lParam.
    static constexpr WindowMessageRow kRows[] = {
        {WM_CLOSE, WND_ANSWERS, &MainFram::WmClose},
        {WM_ROUTECURSOR, WND_THEN_DEFAULT, &MainFram::WmRouteCursor},
        {XM_SETREPEARFUEL, WND_THEN_DEFAULT, &MainFram::WmSetRepearFuel},
        {XM_GETREPEARFUEL, WND_ANSWERS, &MainFram::WmGetRepearFuel},
        {XM_REDRAWALLMAPS, WND_THEN_DEFAULT, &MainFram::WmRedrawAllMaps},
        {WM_ROUTESTATREADY, WND_THEN_DEFAULT, &MainFram::WmRouteStatReady},
        {WM_OPENPROPERTIES, WND_ANSWERS, &MainFram::WmOpenProperties},
        {WM_DELETEROUTES, WND_THEN_DEFAULT, &MainFram::WmDeleteRoutes},
        {WM_SELECTMARSHRUT, WND_THEN_DEFAULT, &MainFram::WmSelectMarshrut},
        {WM_CENTERMARSHRUT, WND_THEN_DEFAULT, &MainFram::WmCenterMarshrut},
        {WM_SHOWROUTESTAT, WND_THEN_DEFAULT, &MainFram::WmShowRouteStat},
        {WM_SAVEROUTES, WND_THEN_DEFAULT, &MainFram::WmSaveRoutes},
        {XM_RETIRED1, WND_ANSWERS, &MainFram::WmRetired},
        {XM_RETIRED2, WND_ANSWERS, &MainFram::WmRetired},
        {XM_RETIRED3, WND_ANSWERS, &MainFram::WmRetired},
        {XM_STARTREADPOINTS, WND_ANSWERS, &MainFram::WmStartReadPoints},
        {XM_INITBASE, WND_ANSWERS, &MainFram::WmInitBase},
        {WM_MAPPREDRAW, WND_ANSWERS, &MainFram::WmMapPreDraw},
        {WM_MAPCLICK, WND_ANSWERS, &MainFram::WmMapClick},
        {XM_ADDMARSHRUT, WND_THEN_DEFAULT, &MainFram::WmAddMarshrut},
        {XM_INITBASE2, WND_ANSWERS, &MainFram::WmInitBase},
        {XM_READDOPINFO, WND_ANSWERS, &MainFram::WmReadDopInfo},
        {WM_GETDEVICE, WND_ANSWERS, &MainFram::WmGetDevice},
        {XM_WRITEDOPINFO, WND_ANSWERS, &MainFram::WmWriteDopInfo},
        {XM_SERVERMESSAGE, WND_ANSWERS, &MainFram::WmServerMessage},
        {XM_SAVESETTINGS, WND_ANSWERS, &MainFram::WmSaveSettings},
        {XM_UPDATEQUIT, WND_ANSWERS, &MainFram::WmUpdateQuit},
        {XM_GETINFOPOINT, WND_ANSWERS, &MainFram::WmGetInfoPoint},
        {WM_CENTERMAPSAT, WND_THEN_DEFAULT, &MainFram::WmCenterMapsAt},
        {XM_RUNONMAIN, WND_ANSWERS, &MainFram::WmRunOnMain},
    };
    static_assert(SortedById(kRows, sizeof kRows / sizeof kRows[0]), "rows are looked up by binary search");

    static const WindowMessageRow* Find(UINT id)
    {
        const WindowMessageRow* end = kRows + sizeof kRows / sizeof kRows[0];
        // Same lookup as for the plug-in messages: the row found may have a larger id, so it is
        // compared before it is returned.
        const WindowMessageRow* row =
            std::lower_bound(kRows, end, id, [](const WindowMessageRow& r, UINT want) { return r.id < want; });
        return row != end && row->id == id ? row : nullptr;
    }
};

LRESULT MainFram::OnPrivateMessage(UINT message, WPARAM wParam, LPARAM lParam, bool* handled)
{
    const WindowMessageRow* row = WindowMessageTable::Find(message);
    *handled = false;
    if (!row)
        return 0;
    LRESULT result = (this->*(row->handler))(wParam, lParam);
    // The handler has done its work, but its result is dropped and *handled stays false, which
    // sends the caller on to the default handling.
    if (row->after == WND_THEN_DEFAULT)
        return 0;
    *handled = true;
    return result;
}

// ---- The handlers, in the table's order --------------------------------------------------------

LRESULT MainFram::WmClose(WPARAM, LPARAM)
{
    // The row answers the message itself: default handling of WM_CLOSE would destroy the window
    // whatever the user chose.
    if (MessageBoxA(m_hWnd, "Завершить работу приложения?", "Внимание", MB_ICONWARNING | MB_YESNO) == IDYES)
        DestroyWindow(m_hWnd);
    return 0;
}

LRESULT MainFram::WmRouteCursor(WPARAM wParam, LPARAM)
{
    OnRouteSelect((const RouteSelection*)wParam);
    return 0;
}

LRESULT MainFram::WmSetRepearFuel(WPARAM wParam, LPARAM)
{
    m_Plugins.SetRepearFuel((BYTE*)wParam);
    return 0;
}

LRESULT MainFram::WmGetRepearFuel(WPARAM wParam, LPARAM)
{
    // Null is answered 0 without asking the plug-ins.
    return wParam ? m_Plugins.GetRepearFuel((BYTE*)wParam) : 0;
}

LRESULT MainFram::WmRedrawAllMaps(WPARAM, LPARAM)
{
    m_Maps.ReDrawAll();
    return 0;
}

LRESULT MainFram::WmRouteStatReady(WPARAM wParam, LPARAM)
{
    // Windows that are open already are brought up to date before ShowStatWhenReady deals with the
    // route.
    RefreshStatWindow((AdvMarshrut*)wParam);
    ShowStatWhenReady((AdvMarshrut*)wParam);
    return 0;
}

LRESULT MainFram::WmOpenProperties(WPARAM wParam, LPARAM lParam)
{
    // From OnDeviceProperties, wParam is the code and lParam either the copied device record or
    // null.
    OnOpenDlgProperties((int)wParam, (OndrelDev*)lParam);
    return 0;
}

LRESULT MainFram::WmDeleteRoutes(WPARAM wParam, LPARAM lParam)
{
    // lParam is the number of route pointers in the array at wParam, as in WmShowRouteStat and
    // WmSaveRoutes.
    OnRoutesDeleted((AdvMarshrut**)wParam, (int)lParam);
    return 0;
}

LRESULT MainFram::WmSelectMarshrut(WPARAM wParam, LPARAM)
{
    OnRouteSelected((AdvMarshrut*)wParam);
    return 0;
}

LRESULT MainFram::WmCenterMarshrut(WPARAM wParam, LPARAM lParam)
{
    OnRouteActivated((AdvMarshrut*)wParam, lParam);
    return 0;
}

LRESULT MainFram::WmShowRouteStat(WPARAM wParam, LPARAM lParam)
{
    ShowStatistics((AdvMarshrut**)wParam, (int)lParam);
    return 0;
}

LRESULT MainFram::WmSaveRoutes(WPARAM wParam, LPARAM lParam)
{
    SaveRoutes((AdvMarshrut**)wParam, (int)lParam);
    return 0;
}

// Answers 0 for three ids and, through WND_ANSWERS, keeps them from the default handling.
LRESULT MainFram::WmRetired(WPARAM, LPARAM) { return 0; }

LRESULT MainFram::WmStartReadPoints(WPARAM wParam, LPARAM lParam)
{
    if (!wParam || !lParam)
        return 0;
    SYSTEMTIME span[2];
    // lParam points to two SYSTEMTIME records in a row, handed on in that order. They are copied
    // before the plug-ins are called.
    memcpy(span, (const void*)lParam, sizeof span);
    return m_Plugins.StartReadPointsTimes((int)wParam, span[0], span[1]);
}

LRESULT MainFram::WmInitBase(WPARAM, LPARAM) { return OnInitBasePlugin(); }

LRESULT MainFram::WmMapPreDraw(WPARAM wParam, LPARAM) { return OnMapPreDraw((WndMap*)wParam); }

LRESULT MainFram::WmMapClick(WPARAM wParam, LPARAM) { return OnMapMouse((const MapMouseRec*)wParam); }

LRESULT MainFram::WmAddMarshrut(WPARAM wParam, LPARAM)
{
    AdvMarshrut* route = (AdvMarshrut*)wParam;
    if (route) {
        // Set before AddMarshrut, which copies approx into the record broadcast to the plug-ins.
        route->approx = m_Settings.m_Opt.approx;
        AddMarshrut(route);
    }
    return 0;
}

LRESULT MainFram::WmReadDopInfo(WPARAM wParam, LPARAM)
{
    OndrelDev* rec = (OndrelDev*)wParam;
    if (!rec)
        return 0;
    // The size is set here, so the sender does not have to fill it in.
    rec->size = ONDRELDEV_SIZE;
    return m_Plugins.GetReadDopInfoOndrelDev(rec);
}

LRESULT MainFram::WmGetDevice(WPARAM wParam, LPARAM lParam)
{
    // A null name is looked up as an empty one. Longer names are cut to the same length as in
    // plug-in messages.
    char name[PLUGINMSG_NAMELEN] = "";
    if (wParam)
        lstrcpynA(name, (const char*)wParam, sizeof name);
    return (LRESULT)m_Plugins.GetOndrelDevice(name, (int)lParam);
}

LRESULT MainFram::WmWriteDopInfo(WPARAM wParam, LPARAM)
{
    OndrelDev* rec = (OndrelDev*)wParam;
    // A null record writes nothing but is still answered 1.
    if (rec) {
        rec->size = ONDRELDEV_SIZE;
        m_Plugins.SetWriteDopInfoOndrelDev(rec);
    }
    return 1;
}

LRESULT MainFram::WmServerMessage(WPARAM wParam, LPARAM)
{
    OnServerMessage((char*)wParam);
    return 0;
}

LRESULT MainFram::WmSaveSettings(WPARAM, LPARAM)
{
    m_Settings.SaveSettings();
    return 0;
}

LRESULT MainFram::WmUpdateQuit(WPARAM, LPARAM)
{
    // Ends the program without the question that WmClose asks.
    DestroyWindow(m_hWnd);
    return 0;
}

LRESULT MainFram::WmGetInfoPoint(WPARAM wParam, LPARAM)
{
    m_Plugins.GetInfoPoint((void*)wParam);
    return 1;
}

LRESULT MainFram::WmCenterMapsAt(WPARAM wParam, LPARAM lParam)
{
    // The parameters are addresses of floats, not the values. A missing one leaves its coordinate
    // at 0, and the test below then moves nothing.
    float lat = 0, lon = 0;
    if (wParam)
        memcpy(&lat, (const void*)wParam, sizeof lat);
    if (lParam)
        memcpy(&lon, (const void*)lParam, sizeof lon);
    if (lat != 0 && lon != 0) {
        CenterMaps(lat, lon);
        RequestMapRedraw();
    }
    return 0;
}

LRESULT MainFram::WmRunOnMain(WPARAM, LPARAM lParam)
{
    MainWorkItem* item = (MainWorkItem*)lParam;
    if (!item)
        return 0;
    // Moving the state from 0 to 1 in one step settles who has the item: if the caller cancelled
    // first, the exchange fails and the work, whose arguments may be gone, is not run.
    if (!m_Closing && InterlockedCompareExchange(&item->state, 1, 0) == 0) {
        item->result = item->work(this, item->arg);
        // Set after the result is stored, so a caller that reads 2 also finds the result complete.
        InterlockedExchange(&item->state, 2);
    } else {
        // Reached when closing or already cancelled. An item still pending becomes cancelled, so
        // its caller gets false.
        InterlockedCompareExchange(&item->state, 3, 0);
    }
    // Has to come before the release: if the caller has already let go, ReleaseItem closes this
    // event and deletes the item.
    SetEvent(item->done);
    ReleaseItem(item);
    return 0;
}
