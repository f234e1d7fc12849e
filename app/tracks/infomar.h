// The route information window ("Статистика объекта"): a document window holding a modeless
// child dialog with three report lists of one analysed route (its stops, one summary row, one
// row per digital sensor) over a splitter. From it the operator centres the maps on the start,
// the end or a stop, prints the lists, exports the statistics to a spreadsheet through gridout
// and appends a stop to the stop report file.
#pragma once

#include <windows.h>

#include "advmarshrut.h"
#include "kdialog.h"
#include "ksplitter.h"
#include "listviewdlg.h"
#include "records.h"
#include "routechilddlg.h"
#include "routeview.h"
#include "stat.h"
#include "wndchild.h"

struct StatWndSettings;

// Control ids of the lists and the commands of the window.
const int INFOMAR_LIST_STOPS = 1008;
const int INFOMAR_LIST_SUMMARY = 1063;
const int INFOMAR_LIST_SENSORS = 1064;
const int INFOMAR_CMD_START = 32812;
const int INFOMAR_CMD_END = 32813;
const int INFOMAR_CMD_SAVESTOP = 32814;
const int INFOMAR_CMD_PRINT = 32815;
const int INFOMAR_CMD_EXCEL = 31815;
const int INFOMAR_CMD_STOPCLICK = 1017;
const int INFOMAR_CMD_PARAMS = 144;

const int INFOMAR_STOP_COLUMNS = 23;
const int INFOMAR_SUMMARY_COLUMNS = 28;
const int INFOMAR_SENSOR_COLUMNS = 7;

// The stop report: one line per saved stop in "FileReport_txt.txt" of the program's reports
// folder. Past STOPREPORT_LIMIT bytes the oldest lines go and the newest STOPREPORT_KEEP bytes
// (cut at a line start) stay, with the new line behind them.
const DWORD STOPREPORT_LIMIT = 500000;
const DWORD STOPREPORT_KEEP = 250000;
const char STOPREPORT_NAME[] = "FileReport_txt.txt";

// <program folder>\Reports\FileReport_txt.txt (the folder is made when missing); false when the
// path does not fit or the folder cannot be made.
bool StopReportPath(char* out);
// Results of AppendStopReport.
enum StopReportResult {
    STOPREPORT_WRITTEN = 0,
    STOPREPORT_FOLDER = 1,   // the folder cannot be made
    STOPREPORT_READ = 2,     // the file exists but cannot be read
    STOPREPORT_WRITE = 3,    // the new file cannot be written or put in place
};
// Reads the report file whole (empty when missing) into a new buffer (delete[]); false when it
// exists and cannot be read.
bool ReadStopReport(const char* path, char** text, DWORD* size);
// Writes old text + line (cutting old text to its newest STOPREPORT_KEEP bytes when the whole
// would pass STOPREPORT_LIMIT) to a temporary file in the same folder and renames it over the
// report; the old report stays whole when anything fails.
int WriteStopReport(const char* path, const char* old, DWORD oldSize, const char* line);

// The export result of DlgInfMarsh::ExportToExcel.
enum ExcelExportResult {
    EXCELEXPORT_DONE = 0,
    EXCELEXPORT_NOSTAT = 1,
    EXCELEXPORT_NOLIBRARY = 2,   // gridout.dll missing or not loadable
    EXCELEXPORT_NOFUNCTION = 3,  // it has no ExShablon
    EXCELEXPORT_FAILED = 4,      // ExShablon answered 0
    EXCELEXPORT_PATH = 5,        // the output or template path does not fit
};

// "%d д " (days, when any) and "%02d:%02d:%02d".
void SecondsToText(long long seconds, char* buffer, int size);

// The stops list of the route information: owner data over the statistics' stops (a long route
// has thousands), each cell made when the list shows or reads it.
class StopsList : public ListViewDlg {
public:
    // The stops shown: all of stat's, last first when reversed; dev names the sensors.
    void Show(Stat* stat, const OndrelDev* dev, BYTE reversed);
    Stoianka* StopAt(int row);
    // The text of a stop's cell of column descriptor `number` (0..22).
    static void StopCellText(Stat* stat, const Stoianka* s, unsigned long number,
                             const OndrelDev* dev, BYTE reversed, char* text, unsigned long size);
    int OwnerCellText(int row, unsigned long number, char* buffer, unsigned long size) override;
    LPARAM OwnerRowParam(int row) override;

private:
    Stat* m_pStat = nullptr;
    const OndrelDev* m_pDev = nullptr;
    BYTE m_bReversed = 0;
};

class DlgInfMarsh : public RouteChildDlg {
public:
    DlgInfMarsh();
    ~DlgInfMarsh() override;

    // The modeless child dialog with its lists; 1 or 0.
    int Create(HINSTANCE instance, HWND parent);
    // Stores the four (not owned) and fills the lists; a null statistics clears them.
    void SetMarshrut(Stat* stat, AdvMarshrut* route, StatWndSettings* settings,
                     TIME_ZONE_INFORMATION zone);
    void FillStoianki(ListViewDlg* list, KStList* columns, Stat* stat, BYTE reversed);
    void ClearLists();

    // The commands, also for the tool bar and the keys.
    void CenterStart(bool end);
    void CenterStop();
    // The stop report; the result of WriteStopReport, -1 when nothing was asked or the user
    // said no.
    int SaveStop();
    int ExportToExcel();
    void ExportAndSay();
    void Print();

    ListViewDlg* List(int id);
    int SelectedRow() const { return m_nSelRow; }
    void SelectRow(int row);
    // OnNotify's handlers.
    void SetTipText(NMTTDISPINFOA* d);
    void OnStopsNotify(NMHDR* h);
    void ShowListMenu(int id);
    BYTE Reversed() const { return m_bReversed; }
    ExportInExel& Job() { return m_ExportInExel; }

    StatWndSettings* m_pSettings;
    TIME_ZONE_INFORMATION m_Zone;
    Stat* m_pStat;
    AdvMarshrut* m_pRoute;

protected:
    void OnInit() override;
    void OnDestroy() override;
    void OnSize(int type, SIZE size) override;
    LRESULT OnNotify(int id, NMHDR* header) override;
    void OnCommand(unsigned short id, unsigned short code, HWND control) override;
    void OnOk() override;
    void OnCancel() override;

private:
    void MakeColumns();
    void FillSummary();
    void FillSensors();

    int m_nSelRow;
    int m_nMenuList;
    SIZE m_Template;
    BYTE m_bReversed;
    KSplitter m_Splitter;
    StopsList m_Stops;
    ListViewDlg m_Summary, m_Sensors;
    KStList* m_stList1;
    KStList* m_stList2;
    KStList m_stList3[INFOMAR_SENSOR_COLUMNS];
    ExportInExel m_ExportInExel;
};

class CWInfoMarsrut : public WndChild, public RouteView {
public:
    CWInfoMarsrut();
    ~CWInfoMarsrut() override;

    int OnCreate(CREATESTRUCTA* cs) override;
    void OnSize(int type, SIZE size) override;
    void OnGetShortText(char* buffer, int size) override;

    // Shows the route's statistics: 0 (and what was shown stays) for a null route or one
    // without statistics, else 1.
    int SetMarshrut(AdvMarshrut* route, StatWndSettings* settings, TIME_ZONE_INFORMATION zone);
    // When the window shows that route: it forgets the route and empties its lists.
    void ClearMarshrut(AdvMarshrut* route);
    void OnStatReady(AdvMarshrut* route);
    // When the window shows that route's statistics: the stop's row becomes selected.
    void SelectStoianka(const Stoianka* stop, AdvMarshrut* route);
    void UpdateMarshrut(AdvMarshrut* route, LPARAM value);
    void Refill();

    void OnRouteDeleted(AdvMarshrut* route) override;
    void OnRouteActivated(AdvMarshrut* route, LPARAM value) override;
    void OnRouteStatRenewed(AdvMarshrut* route) override;
    void OnRouteStatReady(AdvMarshrut* route, StatWndSettings* settings, const TIME_ZONE_INFORMATION& zone) override;
    // RouteView: the window holds a route while it shows that route's statistics; it is given
    // one with SetMarshrut.
    bool HoldsRoute(const AdvMarshrut* route) override;
    bool ShowsNoRoute() override { return !m_pRoute; }
    int ShowRoute(AdvMarshrut* route, const RouteShowing& how) override
    {
        return SetMarshrut(route, how.stat, how.zone);
    }

    AdvMarshrut* GetMarshrut() const { return m_pRoute; }
    Stat* GetStat() const { return m_pRoute ? m_Dlg.m_pStat : 0; }
    HWND GetList() const;
    int FindStopRow(const Stoianka* stop);

    DlgInfMarsh m_Dlg;
    StatWndSettings* m_pSettings;
    TIME_ZONE_INFORMATION m_Zone;

private:
    void SetCaption();
    AdvMarshrut* m_pRoute;
};
