// The report window "Отчёт" on one device's route for a period: the general figures, the stops,
// the digital sensors and the sensor graph one above the other in a splitter, and its two
// spreadsheet exports through gridout: the lists and the graph into a new workbook (ExStart,
// ExExport, ExRun on the library's worker, polled every 100 ms), or the report record into the
// template in use (message 354). The several-devices report uses the same window hidden, only
// for its template fill.
#pragma once

#include <windows.h>

#include "advmarshrut.h"
#include "graphwnd.h"
#include "kdialog.h"
#include "klistview.h"
#include "ksplitter.h"
#include "listviewdlg.h"
#include "peers.h"
#include "records.h"
#include "stat.h"

// What the window is given before it opens.
struct ReportParam {
    Stat* stat2;          // the statistics of a second route: always null
    Stat* stat;           // the route's statistics
    SYSTEMTIME start;
    SYSTEMTIME end;
    AdvMarshrut* route;
};

const int REPORT_STOP_COLUMNS = 23;
const int REPORT_SENSOR_COLUMNS = 7;
const int REPORT_GENERAL_ROWS = 10;
const UINT_PTR REPORT_EXPORT_TIMER = 5;

class DlgOtchet : public KDialog {
public:
    DlgOtchet();
    ~DlgOtchet() override;

    void SetParam(const ReportParam& p) { m_Param = p; }
    ExportInExel& Record() { return m_ExportInExel; }
    HWND Graph() const { return m_Graph.m_hWnd; }
    HMODULE Gridout() const { return m_gridout; }

    // Button 1: the new workbook. False when it was not started (gridout missing or busy).
    bool SaveExcel();
    // Button 3: the template fill; its answer, -1 when it was not sent.
    int BuildFromTemplate();
    // The output paths of both exports (report folder, start date, device key).
    void ExcelPath(char* out, size_t size) const;
    void TemplateOutputPath(char* out, size_t size) const;

    // The widths of a list at their display positions, as the int array "width" in its section.
    static void SaveInIniWidthList(HWND list, const char* ini, const char* section);

protected:
    void OnInit() override;
    void OnDestroy() override;
    void OnOk() override;
    void OnCancel() override;
    void OnDrawItem(unsigned short id, unsigned short high, DRAWITEMSTRUCT* item) override;
    LRESULT OnNotify(int id, NMHDR* header) override;
    void OnSize(int type, SIZE size) override;
    void OnCommand(unsigned short id, unsigned short code, HWND control) override;
    LRESULT DlgCallBack(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void MakeRecord();
    void MakeGeneral();
    void MakeColumns();
    void MakeListStoianok();
    void AddGeneralRow(int row, const char* name, const char* value);
    // Widens a column of the general list to fit the text.
    void AutoSizeTxt(int column, const char* text);
    void RestoreLayout(const char* ini);
    void LayOut();
    void ExportTick();
    void DeviceKeyText(char* out, size_t size) const;

    ReportParam m_Param;
    ExportInExel m_ExportInExel;
    HWND m_General;
    ListViewDlg m_Stops, m_Sensors;
    KStList m_stopCols[REPORT_STOP_COLUMNS];
    KStList m_sensorCols[REPORT_SENSOR_COLUMNS];
    WndGrafDatch m_Graph;
    KSplitter m_Splitter;
    HMODULE m_gridout;
    int m_buttonHeight;
};
