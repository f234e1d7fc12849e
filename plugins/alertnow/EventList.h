// The current events list: one row per stored event that no ban bars, newest on top, drawn in
// the colours and font the server sent with the event. The control holds no rows of its own
// (owner data): the window keeps the rows' event ids and the control asks it for the texts of
// the rows it paints, read from the store by id, so a row whose event has left the store draws
// plainly.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <deque>

#include "BanList.h"
#include "EventIntake.h"
#include "EventRow.h"
#include "klistview.h"
#include "kwnd.h"
#include "packedtime.h"

#define EVLIST_ID 1001
#define EVLIST_COLUMNS 7
#define EVLIST_TAB_IMAGE "curevent.bmp"  // in the plug-in's folder "imgs"
#ifndef KWM_GETTABIMAGE
#define KWM_GETTABIMAGE 10041  // wParam = 260-character buffer for the tab's picture
#endif

// Commands of the list's popup menu.
enum { EVCMD_FILTER = 120, EVCMD_BAN = 121, EVCMD_BANLIST = 122, EVCMD_ATTR = 137 };

class WndListCurEvent : public KListView {
public:
    WndListCurEvent();
    void OnCreate() override;
    void OnCommand(unsigned short code, unsigned short id, HWND control) override;
    long OnEraseBkGnd(HDC dc) override;
    // The row's look from its event's extension (r null: the event has left the store, the row
    // draws plainly), then the list's own drawing.
    void DrawRow(DRAWITEMSTRUCT* dis, const CurEventRecord* r);

    KStList m_columns[EVLIST_COLUMNS];
    KMenu m_filter;
};

class CurEventMainWnd : public KWnd, public EventRows {
public:
    // store: the plug-in's events; banFile: "events.fbn" of the program folder.
    CurEventMainWnd(CurSensorEvent& store, const char* banFile, const char* listIni);
    ~CurEventMainWnd() override;

    int OnCreate(CREATESTRUCTA* cs) override;
    void OnSize(int type, SIZE size) override;
    LRESULT OnNotify(int id, NMHDR* header) override;
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    void AddEventRow(const CurEventRecord& r) override;
    void DeleteEventRow(UINT32 id) override;
    void DeleteAllRows();
    void BeginRows() override { ++m_batch; }
    void EndRows() override;

    int RowCount() const { return (int)m_ids.size(); }
    UINT32 RowId(int row) const { return row >= 0 && row < (int)m_ids.size() ? m_ids[row] : 0; }
    // The cell text of a row by column title (the texts the control is given).
    bool CellText(int row, int column, char* out, size_t size);

    // The ban commands over the selected row (the dialogs are given the pre-filled ban).
    void BanSelected(HWND owner);
    // The module whose resources hold the dialogs (this code's own).
    static HINSTANCE DialogModule();
    StBanEvent& Bans() { return m_bans; }
    WndListCurEvent& List() { return m_list; }

private:
    void GetDispInfo(LVITEMA& item);
    int RowOfId(UINT32 id) const;
    void SyncCount();

    CurSensorEvent& m_store;
    WndListCurEvent m_list;
    StBanEvent m_bans;
    // Rows come on top and leave at the bottom: both ends are cheap.
    std::deque<UINT32> m_ids;        // the rows' event ids, top first
    std::deque<PackedTime> m_times;  // their times (the order of the rows)
    char m_banFile[MAX_PATH];
    char m_listIni[MAX_PATH];
    int m_batch = 0;       // open batches of row changes
    bool m_changed = false;  // rows changed since the control was last told
    TimeFun m_tf;  // made once: making one reads the clock and the zone
    // While a row draws: the copy of its record that its look and all its cells are read from
    // (one look into the store per row, however many columns).
    CurEventRecord m_drawn;
    UINT32 m_drawnId = 0;
};

// The zone the time cells are shown in (null: UTC).
void SetEventListZone(const TIME_ZONE_INFORMATION* zone);
// That zone (the host's).
const TIME_ZONE_INFORMATION* EventListZone();
// The text of the time cell: the event's time in the given zone, time first.
void EventTimeText(PackedTime utc, const TIME_ZONE_INFORMATION* zone, char* out, size_t size);

// Where the maps centre for an event: its device's position from the online entry that came with
// it (the current point when its fix is valid, else the last valid one). False when the event
// came without an entry or the entry has no position: the maps then stay where they are.
bool EventPosition(const CurEventRecord& r, float* lat, float* lon);
// Row activation: centres the maps on the event's device (when it has a position) and makes it
// the online plug-in's current device. 0 when the event is no longer stored.
int FocusEventDevice(CurSensorEvent& store, UINT32 id);
