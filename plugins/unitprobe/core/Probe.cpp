/*
 * Keeps the analysed tracks from arrival to deletion and joins each one to the statistics a server
 * may send for it. RouteAdded builds a track, hands it to the list and starts its statistics
 * thread. ServerStats puts server figures into a finished track or parks them in m_pending, from
 * where ApplyPending takes them when the thread's end reaches the message window. RemoveTrack
 * undoes all of this and sets busy tracks aside in m_retired. Where both locks are held, the
 * list's lock is taken before m_pendingLock, and messages to the host go out after both are
 * released. Start must run before the messages, since it sets the send function and the notify
 * window.
 */
#include "Probe.h"

#include <string.h>

#include <new>

#include "Helpers.h"
#include "ReserveMemory.h"
#include "ZorbHelpers.h"
#include "routemsgs.h"

namespace {

const char kNotifyClass[] = "UnitProbeNotify";

// The tooltip: its text on the tooltip colours, in the dialog font, with a margin.
LRESULT CALLBACK TipProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The tip's text is the window's own text, so whoever opens the tip sets it as the title; more
    // than 1023 characters are cut. DT_NOPREFIX shows an ampersand as it stands instead of
    // underlining the next letter.
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w, &ps);
        RECT r;
        GetClientRect(w, &r);
        FillRect(dc, &r, GetSysColorBrush(COLOR_INFOBK));
        char text[1024] = "";
        GetWindowTextA(w, text, sizeof text);
        HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
        InflateRect(&r, -3, -2);
        DrawTextA(dc, text, -1, &r, DT_NOPREFIX);
        SelectObject(dc, old);
        EndPaint(w, &ps);
        return 0;
    }
    return DefWindowProcA(w, message, wParam, lParam);
}

// The record word 1 points to, when word 2 (if given) says it is whole.
template <class Record>
const Record* RecordOf(const PluginMsg& msg)
{
    // A length of 0 means the sender gave none, and the record is taken on trust of its pointer.
    // With a 16-byte record, length 0 or 16 or more gives the record, and 8 gives null. Callers
    // must test for null.
    const Record* r = (const Record*)msg.data;
    return r && !(msg.len && msg.len < sizeof *r) ? r : 0;
}

// The message carries the address of pair, not the values, so the caller's array must live until
// the send has returned.
PluginMsg CenterMsg(float lat, float lon, float* pair)
{
    pair[0] = lat;
    pair[1] = lon;
    return MakePluginMsg(PM_CENTERMAPS, (UINT_PTR)pair, 2 * sizeof(float));
}

}  // namespace

LRESULT CALLBACK ProbeNotifyProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The object's address is put into the window after its creation, so a message that comes
    // earlier finds null and is dropped.
    if (message == WM_ROUTESTATREADY) {
        UnitProbe* probe = (UnitProbe*)GetWindowLongPtrA(w, GWLP_USERDATA);
        if (probe)
            probe->ApplyPending();
        return 0;
    }
    return DefWindowProcA(w, message, wParam, lParam);
}

// The options set here hold until Start reads the ini file. The host record points at m_zone
// itself, so a later SetZone reaches its users without another call.
UnitProbe::UnitProbe()
    : m_self(0),
      m_main(0),
      m_notify(0),
      m_send(0),
      m_flags(0),
      m_drawFlag(0),
      m_pen(0),
      m_blinkPen(0),
      m_stopBrush(0),
      m_overlayBrush(0),
      m_blinkBrush(0),
      m_level(-1),
      m_step(-32),
      m_highlights(0),
      m_tip(0)
{
    memset(&m_zone, 0, sizeof m_zone);
    memset(&m_view, 0, sizeof m_view);
    m_options.position = 3;
    m_options.onlySelect = 1;
    m_options.autoOpen = 0;
    m_points.Init(sizeof(POINT), 100, 100);
    m_tipAt.x = m_tipAt.y = 0;
    InitializeCriticalSection(&m_pendingLock);
    m_host.send = 0;
    m_host.zone = &m_zone;
}

// Windows go first, while the list and options they may use still exist; the notify window goes
// before the tracks, so no late end of statistics is handled on a freed list.
UnitProbe::~UnitProbe()
{
    CloseTip();
    if (m_wnd.m_hWnd && IsWindow(m_wnd.m_hWnd))
        DestroyWindow(m_wnd.m_hWnd);
    if (m_page.m_hWnd && IsWindow(m_page.m_hWnd))
        DestroyWindow(m_page.m_hWnd);
    if (m_notify)
        DestroyWindow(m_notify);
    m_list.Free();
    // A track whose thread still runs after five seconds is not deleted, because the thread would
    // go on using its memory.
    for (AdvMarshrut* t : m_retired)
        if (probe::WaitTrackIdle(t, 5000) || !t->IsThreadRunning())
            delete t;
    m_retired.clear();
    for (HGDIOBJ o : {(HGDIOBJ)m_pen, (HGDIOBJ)m_blinkPen, (HGDIOBJ)m_stopBrush, (HGDIOBJ)m_overlayBrush,
                      (HGDIOBJ)m_blinkBrush})
        if (o)
            DeleteObject(o);
    // m_drawFlag points into this library, so nothing may draw flags after this.
    if (m_flags)
        FreeLibrary(m_flags);
    DeleteCriticalSection(&m_pendingLock);
}

void UnitProbe::Start(HINSTANCE self, const std::string& folder, PFN_XSendPluginsMessage send)
{
    m_self = self;
    m_folder = folder;
    m_send = send;
    m_host.send = send;
    m_host.ini = folder + "\\unitprobe.ini";
    m_options = ReadAnalizOptions(m_host.ini);
    m_page.SetIni(m_host.ini);
    m_wnd.SetHost(&m_host, folder);
    // A COLORREF holds red in its lowest byte: 13158655 is 0xC8C8FF, so red is 0xFF (255) and
    // green and blue are 0xC8 (200).
    m_pen = CreatePen(PS_SOLID, 0, 13158655);           // RGB(255, 200, 200)
    m_stopBrush = CreateSolidBrush(13132900);            // RGB(100, 100, 200)
    m_overlayBrush = CreateSolidBrush(2503423);          // RGB(255, 50, 38)
    MakeBlinkTools();
    // The flag library of the program folder, else the one beside the plug-in.
    m_flags = LoadProgramLibrary(self, "pennant.dll");
    std::string pennant = folder + "\\pennant.dll";
    // The altered search path makes Windows look for the library's own dependencies in its folder
    // instead of the program's.
    if (!m_flags && GetFileAttributesA(pennant.c_str()) != INVALID_FILE_ATTRIBUTES)
        m_flags = LoadLibraryExA(pennant.c_str(), 0, LOAD_WITH_ALTERED_SEARCH_PATH);
    // Without the library or its function m_drawFlag stays null, which FlagsBound reports.
    if (m_flags)
        m_drawFlag = (PFN_DrawFlag)GetProcAddress(m_flags, "DrawFlag");
    WNDCLASSA wc = {};
    wc.lpfnWndProc = ProbeNotifyProc;
    wc.hInstance = self;
    wc.lpszClassName = kNotifyClass;
    RegisterClassA(&wc);
    WNDCLASSA tip = {};
    tip.lpfnWndProc = TipProc;
    tip.hInstance = self;
    tip.hCursor = LoadCursor(0, IDC_ARROW);
    tip.lpszClassName = PROBE_TIP_CLASS;
    RegisterClassA(&tip);
    // A message-only window is never shown. Its messages are handled on the thread that calls
    // Start, which moves the work after a statistics thread's end onto that thread.
    m_notify = CreateWindowExA(0, kNotifyClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, 0, self, 0);
    if (m_notify)
        SetWindowLongPtrA(m_notify, GWLP_USERDATA, (LONG_PTR)this);
}

void UnitProbe::SetZone(const TIME_ZONE_INFORMATION& zone)
{
    m_zone = zone;
}

HWND UnitProbe::GetWin()
{
    // The window is made at the first request. Tracks that came before it got no row in
    // RouteAdded, so the list is walked once here to add them.
    if (!m_wnd.m_hWnd) {
        m_wnd.panel = m_options.position;
        if (!m_wnd.CreateWin(m_self, m_main))
            return 0;
        probe::ListLock hold(m_list);
        for (int i = 0; i < m_list.Count(); ++i)
            m_wnd.AddRow(m_list.Entry(i)->track, false);
    }
    return m_wnd.m_hWnd;
}

int UnitProbe::AddOptionsPage(void* tree)
{
    if (!tree)
        return 0;
    // The page is made once and filled again from the current options at each call.
    if (!m_page.m_hWnd)
        m_page.Make(m_self, m_wnd.m_hWnd ? m_wnd.m_hWnd : m_main);
    m_page.SetApply(0);
    m_page.Fill(&m_options);
    if (m_page.m_hWnd)
        ((Interface*)tree)->AddPage("Информационные окна", "Анализируемые объекты", m_page.m_hWnd, 0);
    return 0;
}

void UnitProbe::RedrawMaps()
{
    Send(MakePluginMsg(PM_REDRAWMAPS, (UINT_PTR)-1));
}

void UnitProbe::CenterMaps(float lat, float lon)
{
    float pair[2];
    Send(CenterMsg(lat, lon, pair));
}

bool UnitProbe::TrackListed(AdvMarshrut* track)
{
    probe::ListLock hold(m_list);
    return m_list.EntryOf(track) != 0;
}

void UnitProbe::ListCommand(WPARAM command)
{
    // Posted, not sent, so the caller, which may be the thread of message 400, does not wait for
    // the window.
    if (m_wnd.list.m_hWnd)
        PostMessageA(m_wnd.list.m_hWnd, WM_COMMAND, command, 0);
}

// ---- 403 --------------------------------------------------------------------------------------

int UnitProbe::RouteAdded(const PluginMsg& msg)
{
    const PluginRouteAdded* rec = RecordOf<PluginRouteAdded>(msg);
    if (!rec || !rec->image || rec->length <= 0)
        return 0;
    AdvMarshrut* t = new (std::nothrow) AdvMarshrut();
    if (!t)
        return 0;
    int r = t->LoadONDFromMas((const DWORD*)rec->image, (DWORD)rec->length, 0);
    // A track that loads without a number is still accepted, but one without points is refused.
    // Until the list takes it, the track belongs to this method, which must delete it.
    if ((r != MARSHRUT_LOAD_OK && r != MARSHRUT_LOAD_NONUMBER) || !t->GetKolToch()) {
        delete t;
        return 0;
    }
    if (!m_list.Load(t))
        return 0;
    t->m_Grinwitch = m_zone;
    t->approx = rec->approx;
    t->stopTime = rec->minStop;
    t->correctionOn = rec->correct;
    t->SetOndrelDev((const OndrelDev*)rec->device);
    // A nonzero flag marks a track that accepts server statistics: ServerStats ignores tracks
    // whose flag is 0.
    t->flag = rec->approx;
    t->SpeedPass();
    // Both must be set before StartStat, so that the statistics thread finds the send function and
    // the window to notify.
    t->sendMessage = m_send;
    t->notifyWnd = m_notify;
    t->StartStat();
    bool open = m_options.autoOpen != 0;
    if (m_wnd.m_hWnd)
        m_wnd.AddRow(t, open);
    RedrawMaps();
    // An exact track is reported at once. An approximate one is reported by Reported, after its
    // server statistics have gone in.
    if (!rec->approx)
        Send(MakePluginMsg(PM_REPORTMARSHRUT, (UINT_PTR)t));
    if (open && m_wnd.m_hWnd)
        ListCommand(PROBE_CMD_STAT);
    return 0;
}

// ---- 400 --------------------------------------------------------------------------------------

int UnitProbe::ServerStats(const PluginMsg& msg)
{
    DWORD n;
    PackedTime first, last;
    // The head alone gives the point count and the first and last times, which together with name
    // and number identify the track. Blocks for an unlisted track are thus dropped before the full
    // read.
    if (!probe::ReadStatHead((const BYTE*)msg.data, msg.len, &n, &first, &last))
        return 0;
    char name[PLUGINMSG_NAMELEN + 1];
    CopyText(name, sizeof name, msg.name);
    {
        probe::ListLock hold(m_list);
        AdvMarshrut* t = m_list.FindRoute(name, (int)msg.number, n, first, last);
        if (!t || !t->flag)
            return 0;
    }
    // The block is read without the list's lock, so a long one does not hold up the other users of
    // the list.
    std::unique_ptr<probe::ServerStats> stats(new (std::nothrow) probe::ServerStats());
    std::string why;
    if (!stats || !probe::ReadServerStats((const BYTE*)msg.data, msg.len, stats.get(), &why)) {
        AppendLogLine("unitprobe_mem.log", "", ("statistics of " + std::string(name) + " refused: " + why).c_str(),
                      false);
        return 0;
    }
    AdvMarshrut* t = 0;
    bool applied = false;
    {
        probe::ListLock hold(m_list);
        // Looked up again, because the track may have been removed while the lock was free; the
        // earlier pointer must not be used.
        t = m_list.FindRoute(name, (int)msg.number, n, first, last);
        if (!t || !t->flag)
            return 0;
        if (t->busy == 0) {
            // The track's statistics are made (or were never made: nothing to put them into).
            applied = Apply(t, *stats);
        } else {
            // The list's lock is held from the test of busy to the storing. ApplyPending needs the
            // same lock, so it cannot run in between and miss this entry. A second block for the
            // same track replaces the first.
            EnterCriticalSection(&m_pendingLock);
            PluginMsg keep = msg;
            // The data pointer belongs to the sender and is not kept; Reported puts the track's
            // address in its place.
            keep.data = 0;
            m_pending[t] = std::move(stats);
            m_pendingMsgs[t] = keep;
            LeaveCriticalSection(&m_pendingLock);
        }
    }
    if (applied)
        Reported(t, msg);
    return 0;
}

// Called with the list's lock held, so the track cannot leave the list meanwhile. False means the
// statistics did not fit the track, and then no summary is stored and nothing is reported.
bool UnitProbe::Apply(AdvMarshrut* track, const probe::ServerStats& stats)
{
    probe::ProbeSummary summary;
    memset(&summary, 0, sizeof summary);
    if (!probe::ApplyServerStats(track, stats, &summary))
        return false;
    if (stats.hasSummary) {
        EnterCriticalSection(&m_pendingLock);
        m_summaries[track] = summary;
        LeaveCriticalSection(&m_pendingLock);
    }
    return true;
}

void UnitProbe::Reported(AdvMarshrut* track, const PluginMsg& received)
{
    PluginMsg m = received;
    m.msg = PM_REPORTMARSHRUT;
    m.data = (UINT_PTR)track;
    Send(m);
    if (m_options.autoOpen && m_wnd.m_hWnd)
        ListCommand(PROBE_CMD_STAT);
}

// Goes through the waiting statistics: those of a track still busy stay, those of a track no
// longer listed are dropped, and the rest are applied. With tracks A (busy), B (idle) and C
// (removed), A remains in the map, B is applied and reported, and C is erased.
void UnitProbe::ApplyPending()
{
    std::vector<std::pair<AdvMarshrut*, PluginMsg>> done;
    {
        probe::ListLock hold(m_list);
        EnterCriticalSection(&m_pendingLock);
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            AdvMarshrut* t = it->first;
            if (m_list.EntryOf(t) && t->busy != 0) {
                ++it;
                continue;
            }
            // Apply takes this lock itself to store the summary. The list's lock stays held, so
            // ServerStats cannot replace the entry being applied.
            LeaveCriticalSection(&m_pendingLock);
            bool ok = m_list.EntryOf(t) && Apply(t, *it->second);
            EnterCriticalSection(&m_pendingLock);
            if (ok)
                done.push_back(std::make_pair(t, m_pendingMsgs[t]));
            m_pendingMsgs.erase(t);
            it = m_pending.erase(it);
        }
        LeaveCriticalSection(&m_pendingLock);
    }
    // Reported after both locks are free, as the host may answer the message by calling back into
    // the plug-in.
    for (auto& d : done)
        Reported(d.first, d.second);
}

size_t UnitProbe::PendingStats()
{
    EnterCriticalSection(&m_pendingLock);
    size_t n = m_pending.size();
    LeaveCriticalSection(&m_pendingLock);
    return n;
}

// The result points into the map. Adding other tracks does not move it, but it ends when
// RemoveTrack erases this track's summary.
const probe::ProbeSummary* UnitProbe::SummaryOf(AdvMarshrut* track)
{
    EnterCriticalSection(&m_pendingLock);
    auto it = m_summaries.find(track);
    const probe::ProbeSummary* s = it == m_summaries.end() ? 0 : &it->second;
    LeaveCriticalSection(&m_pendingLock);
    return s;
}

// ---- 421, 422, 424, 903 -----------------------------------------------------------------------

int UnitProbe::RemoveTrack(const PluginMsg& msg)
{
    AdvMarshrut* t = (AdvMarshrut*)msg.data;
    DeleteIdleRetired();
    bool listed;
    {
        probe::ListLock hold(m_list);
        listed = m_list.Remove(t);
    }
    if (listed) {
        // The maps are keyed by address, and a later track may be given the same one; entries left
        // here would then be taken for its own.
        EnterCriticalSection(&m_pendingLock);
        m_pending.erase(t);
        m_pendingMsgs.erase(t);
        m_summaries.erase(t);
        LeaveCriticalSection(&m_pendingLock);
        {
            probe::ListLock hold(m_list);
            m_shapes.erase(t);
        }
        m_wnd.RemoveRow(t);
        // A track still in use after a short wait is deleted once its work has ended.
        if (probe::WaitTrackIdle(t, PROBE_REMOVE_WAIT_MS))
            delete t;
        else
            m_retired.push_back(t);
    }
    RedrawMaps();
    return 0;
}

void UnitProbe::DeleteIdleRetired()
{
    for (size_t i = 0; i < m_retired.size();) {
        // After an erase the next track has moved into place i, so i advances only past a track
        // that is kept.
        if (m_retired[i]->busy == 0) {
            delete m_retired[i];
            m_retired.erase(m_retired.begin() + (long)i);
        } else {
            ++i;
        }
    }
}

int UnitProbe::TrackUpdated(const PluginMsg& msg)
{
    probe::ListLock hold(m_list);
    probe::ProbeEntry* e = m_list.EntryOf((AdvMarshrut*)msg.data);
    if (e) {
        // A repeated message restarts the highlight's time from now.
        e->flags |= probe::ENTRY_HIGHLIGHT;
        e->tick = GetTickCount();
    }
    return 0;
}

// where() may also change the entry, as it runs under the lock. The position is copied out and the
// lock released before the host is told to centre.
void UnitProbe::CenterOnTrack(UINT_PTR track, const std::function<bool(probe::ProbeEntry&, float*, float*)>& where)
{
    float lat = 0, lon = 0;
    bool center;
    {
        probe::ListLock hold(m_list);
        probe::ProbeEntry* e = m_list.EntryOf((AdvMarshrut*)track);
        center = e && where(*e, &lat, &lon);
    }
    if (center)
        CenterMaps(lat, lon);
}

int UnitProbe::TrackSelected(const PluginMsg& msg)
{
    const PluginRouteSelect* rec = RecordOf<PluginRouteSelect>(msg);
    if (rec)
        CenterOnTrack(rec->route, [rec](probe::ProbeEntry& e, float* lat, float* lon) {
            // The same moment sent twice centres the maps once, so the user can move the map away
            // in between. The mark is stored before the point is looked up, so it changes even
            // when no point is found. A changed mark also makes the kept TrackShape unfit.
            if (e.mark == rec->moment1)
                return false;
            e.mark = rec->moment1;
            const _MTochka* p = e.track->GetMTochka(rec->moment2);
            if (p) {
                *lat = p->lat;
                *lon = p->lon;
            }
            return p != 0;
        });
    return 0;
}

int UnitProbe::StopActive(const PluginMsg& msg)
{
    const PluginRouteActive* rec = RecordOf<PluginRouteActive>(msg);
    if (rec)
        CenterOnTrack(rec->route, [rec](probe::ProbeEntry& e, float* lat, float* lon) {
            // While the track is busy its statistics may still be changing, so no stop is looked
            // for.
            Stat* st = e.track->busy == 0 ? e.track->m_Stat : 0;
            for (DWORD i = 0; st && i < st->count; ++i)
                if ((UINT_PTR)st->GetStoianka(i) == rec->value) {
                    *lat = st->Stoi[i].lat;
                    *lon = st->Stoi[i].lon;
                    return true;
                }
            return false;
        });
    return 0;
}
