// The route windows, document windows of the main frame: the analysed routes list (kind 2), the
// route statistics window (kind 5) and the route graphs window (kind 6) with its three graph
// panes. They show the routes the main window hands them and tell the main window about the
// user's actions with the messages of routemsgs.h, sent up the parent chain. None of them owns a
// route; the main window clears a route from every window before it deletes it.
#pragma once

#include <windows.h>

#include "advmarshrut.h"
#include "graphwnd.h"
#include "kdialog.h"
#include "routemsgs.h"
#include "routeview.h"
#include "stat.h"
#include "wndchild.h"

// Window kinds in the frame's child registry.
const int ROUTEWND_KIND_LIST = 2;
const int ROUTEWND_KIND_STAT = 5;
const int ROUTEWND_KIND_GRAF = 6;

// The host's statistics-window settings (its section "WinStat").
struct StatWndSettings {
    BYTE firstView;  // "FirstView", default 4
    BYTE countWin;   // "CountWin", default 1
    float kfontpr;   // "kfontpr", print font factor, default 2
};

// The graph settings word handed to WCGrafDatMar::SetMarshrut: four bytes, low first.
inline DWORD MakeGrafSettings(BYTE firstView, BYTE count, BYTE vst, BYTE vek)
{
    return (DWORD)firstView | ((DWORD)count << 8) | ((DWORD)vst << 16) | ((DWORD)vek << 24);
}

// Control ids inside the route windows.
const int ROUTEWND_LIST_ID = 1008;
const int ROUTEWND_INFO_ID = 1009;

// ---------------------------------------------------------------------------------------------
// Analysed routes list.

// Commands of the list's context menu.
const int ANALIZMAR_CMD_DELETE = 50;
const int ANALIZMAR_CMD_STAT = 152;
const int ANALIZMAR_CMD_SAVE = 168;
const int ANALIZMAR_CMD_PARAMS = 144;

class DlgListAnalizMar : public KDialog {
public:
    DlgListAnalizMar();
    ~DlgListAnalizMar() override;

    // The modeless child dialog with its report list (control ROUTEWND_LIST_ID); 1 or 0.
    int Create(HINSTANCE instance, HWND parent);

    // One row for the route: inserted at the top, or, with update set, the route's row reused
    // when it has one. 1; 0 for a null route or when the row cannot be made.
    int SetMarshrut(AdvMarshrut* route, TIME_ZONE_INFORMATION zone, int update);
    // Focuses and selects the route's row.
    void SelectMarshrut(AdvMarshrut* route);
    // Deletes the route's row.
    void DeleteMarshrut(AdvMarshrut* route);

    // The routes of the selected rows in row order and their count; null (count 0) when none is
    // selected. The caller frees the array with delete[].
    AdvMarshrut** GetSelectMarshrut(int* count);
    // The context menu for that many selected rows (only "Параметры списка" with none); the
    // caller destroys it.
    HMENU MakeMenu(int selected);
    // Row i's route, or null; the number of rows.
    AdvMarshrut* GetRowMarshrut(int i);
    int GetRowCount();
    HWND GetList() const { return m_hList; }

    void OnDeleteItemsSelect();
    void OnViewStat();
    void OnSaveMarsh();

    TIME_ZONE_INFORMATION m_Zone;

protected:
    void OnInit() override;
    void OnSize(int type, SIZE size) override;
    LRESULT OnNotify(int id, NMHDR* header) override;
    void OnCommand(unsigned short id, unsigned short code, HWND control) override;
    // Enter and Esc in the list leave the embedded dialog as it is.
    void OnOk() override;
    void OnCancel() override;

private:
    int FindRow(AdvMarshrut* route);
    void SendRoutes(UINT message);

    HWND m_hList;
};

class ChildWndAnalizMar : public WndChild, public RouteView {
public:
    ChildWndAnalizMar();
    ~ChildWndAnalizMar() override;

    int OnCreate(CREATESTRUCTA* cs) override;
    void OnSize(int type, SIZE size) override;
    // A new row for the route (update 0); 0 for a null route.
    int SetMarshrut(AdvMarshrut* route, TIME_ZONE_INFORMATION zone);

    // RouteView: a new route gets its row, a selected one is selected, a deleted one loses it.
    void OnRouteAdded(AdvMarshrut* route, const TIME_ZONE_INFORMATION& zone) override;
    void OnRouteSelected(AdvMarshrut* route) override;
    void OnRouteDeleted(AdvMarshrut* route) override;

    DlgListAnalizMar m_Dlg;
};

// ---------------------------------------------------------------------------------------------
// Route statistics window.

class CWInfoMarsrut : public WndChild, public RouteView {
public:
    CWInfoMarsrut();
    ~CWInfoMarsrut() override;

    int OnCreate(CREATESTRUCTA* cs) override;
    void OnSize(int type, SIZE size) override;
    LRESULT OnNotify(int id, NMHDR* header) override;
    void OnGetShortText(char* buffer, int size) override;

    // Shows the route's statistics: 0 (and what was shown stays) for a null route or one
    // without statistics, else 1.
    int SetMarshrut(AdvMarshrut* route, StatWndSettings* settings, TIME_ZONE_INFORMATION zone);
    // When the window shows that route: it forgets the route and empties its list.
    void ClearMarshrut(AdvMarshrut* route);
    // The route's statistics are being remade or the route goes: as ClearMarshrut.
    void OnStatReady(AdvMarshrut* route);
    // When the window shows that route's statistics: the row of the stop becomes selected.
    void SelectStoianka(const Stoianka* stop, AdvMarshrut* route);
    // The route was activated at value (a stop record of it): as SelectStoianka.
    void UpdateMarshrut(AdvMarshrut* route, LPARAM value);
    // Fills the list again from the shown statistics.
    void Refill();

    // RouteView: a deleted route and statistics being remade are let go (OnStatReady); an
    // activation selects the stop (UpdateMarshrut); made statistics are shown again when they
    // are the ones this window shows.
    void OnRouteDeleted(AdvMarshrut* route) override;
    void OnRouteActivated(AdvMarshrut* route, LPARAM value) override;
    void OnRouteStatRenewed(AdvMarshrut* route) override;
    void OnRouteStatReady(AdvMarshrut* route, StatWndSettings* settings, const TIME_ZONE_INFORMATION& zone) override;

    AdvMarshrut* GetMarshrut() const { return m_pRoute; }
    Stat* GetStat() const { return m_pStat; }
    HWND GetList() const { return m_hList; }
    // The list row of a stop record (start record, stops, end record), -1 when not shown.
    int FindStopRow(const Stoianka* stop);
    // The user activated row i: the start or end record centres the maps there (11026), a stop
    // activates the route at the stop (4076).
    void ActivateRow(int i);

    StatWndSettings* m_pSettings;  // the host's (not owned)
    TIME_ZONE_INFORMATION m_Zone;

private:
    void SetCaption();

    AdvMarshrut* m_pRoute;
    Stat* m_pStat;
    HWND m_hList;
};

// ---------------------------------------------------------------------------------------------
// Route graphs window and its panes.

class WCGrafDatMar : public WndChild, public RouteView {
public:
    WCGrafDatMar();
    ~WCGrafDatMar() override;

    int OnCreate(CREATESTRUCTA* cs) override;
    void OnSize(int type, SIZE size) override;
    void OnGetShortText(char* buffer, int size) override;

    // Shows the route in the three panes: 0 for a null route or one without statistics, else
    // 1. settings: MakeGrafSettings(first view, count, vst, vek).
    int SetMarshrut(AdvMarshrut* route, DWORD settings, BYTE npo);
    // When the window shows that route: the panes show nothing.
    void ClearMarshrut(AdvMarshrut* route);
    // Moves the cursor of the three panes (SetCursorTime of each).
    void SetCursorTime(PackedTime time, DWORD index);

    // RouteView: a deleted route and statistics being remade clear the panes; the cursor of the
    // route this window shows follows the graph cursor.
    void OnRouteDeleted(AdvMarshrut* route) override;
    void OnRouteStatRenewed(AdvMarshrut* route) override;
    void OnRouteCursorTime(Marshrut* route, PackedTime time, DWORD index) override;

    AdvMarshrut* GetMarshrut() const { return m_pRoute; }
    // Whether the route's device has a temperature input (the third pane is then in use).
    bool HasTemper() const { return m_bTemper; }

    WndGrafDatch m_Sensor;
    WCGDMWndSpeed m_Speed;
    WCGDMWndTemper m_Temper;

private:
    void Layout();

    AdvMarshrut* m_pRoute;
    bool m_bTemper;
};
