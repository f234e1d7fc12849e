// The analysis plug-in "Анализируемые объекты" as one object: the track list, the window and its
// options, the drawing objects and the flag library, and the handling of the plug-in messages.
// The entry (unitprobe.cpp) keeps one of these and routes the exports and messages to it; the
// tests make their own.
//
// Threads: the host's window thread sends every message but 400, which comes on the history
// plug-in's thread: it reads the block, looks the track up under the list's lock and puts the
// statistics in when the track's own statistics are made; otherwise they wait for the track's
// statistics thread, whose end is posted to the plug-in's message window.
#pragma once

#include <windows.h>

#include <string.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "KMultiStruct.h"
#include "ProbeGeometry.h"
#include "ProbeList.h"
#include "ProbeOptions.h"
#include "ProbeStats.h"
#include "ProbeWnd.h"
#include "flaginfo.h"
#include "packedtime.h"
#include "plugin.h"

// How long message 421 waits for a track in use before it leaves the track to be deleted once
// its work ends.
#define PROBE_REMOVE_WAIT_MS 1000
// A highlight lasts this long.
#define PROBE_HIGHLIGHT_MS 10000
// The thinning: a new vertex only after more than this many pixels in x or y.
#define PROBE_THIN_PIXELS 10
#define PROBE_ARROW_SIZE 12
// The window class of the tooltips.
#define PROBE_TIP_CLASS "UnitProbeTip"

// The thinned line of a track as last drawn: kept while the view, the point count and the
// position mark stay (the blinking redraws the same view 25 times a second).
struct TrackShape {
    bool made = false;
    ProbeView view = {};
    DWORD count = 0;
    PackedTime mark = 0;
    std::vector<POINT> vertices;
    int arrowVertex = 0;
    POINT arrowAt = {0, 0};
    bool arrowShown = false;
    bool Fits(const ProbeView& v, DWORD n, PackedTime m) const
    {
        return made && count == n && mark == m && memcmp(&v, &view, sizeof v) == 0;
    }
};

class UnitProbe {
public:
    UnitProbe();
    ~UnitProbe();
    UnitProbe(const UnitProbe&) = delete;
    UnitProbe& operator=(const UnitProbe&) = delete;

    // folder: the plug-in's folder ("unitprobe.ini", "imgs", and "pennant.dll" beside it is
    // looked for in the program's plug-in folder, which is the same one).
    void Start(HINSTANCE self, const std::string& folder, PFN_XSendPluginsMessage send);
    void SetMain(HWND main) { m_main = main; }
    void SetZone(const TIME_ZONE_INFORMATION& zone);
    HWND GetWin();

    // Messages; each answers what PluginProc answers.
    int AddOptionsPage(void* tree);                 // 250
    int ServerStats(const PluginMsg& msg);          // 400
    int RouteAdded(const PluginMsg& msg);           // 403
    int RemoveTrack(const PluginMsg& msg);          // 421
    int TrackUpdated(const PluginMsg& msg);         // 422
    int TrackSelected(const PluginMsg& msg);        // 424
    int BlinkStep();                                // 902
    int StopActive(const PluginMsg& msg);           // 903
    int MapMouse(const PluginMsg& msg);             // 950

    // The exports of the drawing.
    void PreDrawMap(int kind, HDC dc, const ProbeView& view);
    int PreDrawMapPlay(int kind);

    // For the tests and the benchmark.
    probe::MultiMarshruts& Tracks() { return m_list; }
    MainWndAnalizObj& Window() { return m_wnd; }
    AnalizOptions& Options() { return m_options; }
    int BlinkLevel() const { return m_level; }
    int HighlightCount() const { return m_highlights; }
    HWND Tooltip() const { return m_tip; }
    std::string TooltipText() const { return m_tipText; }
    bool FlagsBound() const { return m_drawFlag != 0; }
    // The server summary kept for a track, or null.
    const probe::ProbeSummary* SummaryOf(AdvMarshrut* track);
    // Statistics waiting for their track's statistics thread.
    size_t PendingStats();
    // Puts waiting statistics into their tracks where the statistics are made (the message
    // window does it when a track's statistics thread ends).
    void ApplyPending();
    // Tracks taken out of the list while in use, deleted once idle.
    size_t Retired() const { return m_retired.size(); }
    void DeleteIdleRetired();

private:
    friend LRESULT CALLBACK ProbeNotifyProc(HWND, UINT, WPARAM, LPARAM);
    int Send(const PluginMsg& m) { return m_send ? m_send(m, 0) : 0; }
    void RedrawMaps();
    // Under the list's lock, where() for the entry of the track (when it is in the list) gives
    // a position; the maps centre there when it answers true.
    void CenterOnTrack(UINT_PTR track, const std::function<bool(probe::ProbeEntry&, float*, float*)>& where);
    void CenterMaps(float lat, float lon);
    bool TrackListed(AdvMarshrut* track);
    bool Apply(AdvMarshrut* track, const probe::ServerStats& stats);
    // Message 404 for a track whose server statistics went in (words 2 to 16 as received), and
    // the statistics opened when the options say so.
    void Reported(AdvMarshrut* track, const PluginMsg& received);
    void ListCommand(WPARAM command);
    void DrawTrack(HDC dc, probe::ProbeEntry& e);
    void Thin(AdvMarshrut* t, PackedTime mark, TrackShape* shape);
    void DrawFlags(HDC dc, AdvMarshrut* t);
    void DrawFlag(HDC dc, AdvMarshrut* t, BYTE kind, const _MTochka* data, const _MTochka* at);
    void MakeBlinkTools();
    bool StopTip(const POINT& at);
    bool PointTip(const POINT& at);
    void OpenTip(const std::string& text, const PluginMouseRecord& m);
    void CloseTip();

    probe::MultiMarshruts m_list;
    MainWndAnalizObj m_wnd;
    ProbeHost m_host;
    AnalizOptions m_options;
    DlgOptiAnalizObj m_page;
    TIME_ZONE_INFORMATION m_zone;
    ProbeProjection m_proj;
    ProbeView m_view;
    std::map<AdvMarshrut*, TrackShape> m_shapes;
    KMultiStruct m_points;  // the vertices of the track being drawn (POINT each)
    HINSTANCE m_self;
    HWND m_main;
    HWND m_notify;
    PFN_XSendPluginsMessage m_send;
    std::string m_folder;
    HMODULE m_flags;
    PFN_DrawFlag m_drawFlag;
    HPEN m_pen, m_blinkPen;
    HBRUSH m_stopBrush, m_overlayBrush, m_blinkBrush;
    int m_level, m_step, m_highlights;
    // Server statistics that arrived before the track's own were made, by track.
    CRITICAL_SECTION m_pendingLock;
    std::map<AdvMarshrut*, std::unique_ptr<probe::ServerStats>> m_pending;
    std::map<AdvMarshrut*, PluginMsg> m_pendingMsgs;
    std::map<AdvMarshrut*, probe::ProbeSummary> m_summaries;
    std::vector<AdvMarshrut*> m_retired;
    HWND m_tip;
    POINT m_tipAt;
    std::string m_tipText;
    TimeFun m_tf;
};
