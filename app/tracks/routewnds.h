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
#include "ksplitter.h"
#include "listviewdlg.h"
#include "routechilddlg.h"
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
const int ANALIZMAR_COLUMNS = 8;

class DlgListAnalizMar : public RouteChildDlg {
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
    void ShowMenu();
    // Row i's route, or null; the number of rows.
    AdvMarshrut* GetRowMarshrut(int i);
    int GetRowCount();
    HWND GetList() const { return m_hList; }

    void OnDeleteItemsSelect();
    void OnViewStat();
    void OnSaveMarsh();
    // Sorts the rows ascending by the column shown at sub-item subItem (its header names the
    // key; a header of none sorts by key 0).
    void SortBy(int subItem);
    // Negative, 0 or positive: routes by key 0 label, 1 time, 2 coordinate time, 4 device
    // name, 5 device number (unsigned), 7 file name; keys 3 and 6 hold all routes equal.
    static int CompareRoutes(AdvMarshrut* a, AdvMarshrut* b, int key);

    TIME_ZONE_INFORMATION m_Zone;
    ListViewDlg m_List;
    KStList m_Cols[ANALIZMAR_COLUMNS];

protected:
    void OnInit() override;
    void OnSize(int type, SIZE size) override;
    LRESULT OnNotify(int id, NMHDR* header) override;
    void OnCommand(unsigned short id, unsigned short code, HWND control) override;
    // Stores the column widths.
    void OnDestroy() override;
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

// The route statistics window (CWInfoMarsrut) is in infomar.h, included at the end.

// ---------------------------------------------------------------------------------------------
// Route graphs window and its panes.

// The route graphs window ("Гистограмма датчиков"): the three panes as tabs of a splitter whose
// layout is kept under "splsenwins" in the program's settings file; the temperature tab is there
// only while the route's device has a temperature input.
class WCGrafDatMar : public WndChild, public RouteView {
public:
    WCGrafDatMar();
    ~WCGrafDatMar() override;

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    int OnCreate(CREATESTRUCTA* cs) override;
    void OnDestroy() override;
    void OnSize(int type, SIZE size) override;
    void OnGetShortText(char* buffer, int size) override;

    // Shows the route in the panes: 0 for a null route or one without statistics, else 1.
    // settings: MakeGrafSettings(first view, count, vst, vek).
    int SetMarshrut(AdvMarshrut* route, DWORD settings, BYTE npo);
    // When the window shows that route: the panes show nothing.
    void ClearMarshrut(AdvMarshrut* route);
    // Moves the cursor of the three panes (SetCursorTime of each).
    void SetCursorTime(PackedTime time, DWORD index);

    void OnRouteDeleted(AdvMarshrut* route) override;
    void OnRouteStatRenewed(AdvMarshrut* route) override;
    void OnRouteCursorTime(Marshrut* route, PackedTime time, DWORD index) override;
    // RouteView: the window holds the route its panes show; it is given one with SetMarshrut.
    bool HoldsRoute(const AdvMarshrut* route) override { return route && route == m_pRoute; }
    bool ShowsNoRoute() override { return !m_pRoute; }
    int ShowRoute(AdvMarshrut* route, const RouteShowing& how) override
    {
        return SetMarshrut(route, how.graphs, how.npo);
    }

    AdvMarshrut* GetMarshrut() const { return m_pRoute; }
    // Whether the temperature pane is one of the splitter's tabs.
    bool HasTemper() const { return m_bTemper; }

    WndGrafDatch m_Sensor;
    KSplitter m_Splitter;
    WCGDMWndSpeed m_Speed;
    WCGDMWndTemper m_Temper;

private:
    void SavePosition();

    AdvMarshrut* m_pRoute;
    bool m_bTemper;
};

#include "infomar.h"
