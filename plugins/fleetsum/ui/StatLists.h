// The two report lists of the fleet statistics window: the device list (one row per device
// entry, the row's data its entry id) and the result list (one row per result record, or per
// device in sum mode, the row's data the record's index in the result table). Both hold their
// rows themselves (owner data: a month of a large fleet is tens of thousands of rows) and give
// each cell's text from the tables when it is drawn, copied or sorted; both sort by the shared
// column compare.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <stddef.h>

#include <vector>

#include "FleetStat.h"
#include "klistview.h"

namespace fleetsum {

enum { DEVICE_COLUMNS = 6, RESULT_COLUMNS = 37 };
enum { IDC_DEVICE_LIST = 1005, IDC_RESULT_LIST = 1004 };
enum { CMD_PROPERTIES = 166, CMD_CALC_STATUS = 209 };

// A column of a list: header, export tag, export width and sort kind.
struct StatColumn {
    const char* header;
    const char* tag;
    int width;
    int kind;
};
extern const StatColumn kDeviceColumns[DEVICE_COLUMNS];
extern const StatColumn kResultColumns[RESULT_COLUMNS];

// "hh:mm:ss" of a number of seconds.
void DurationText(char* out, size_t size, unsigned long seconds);
// The text of a device list cell.
void DeviceCellText(int column, const InfoAllStat& e, const TimeFun& tf, char* out, size_t size);
// The text of a result list cell; days: the days to show (a sum counts them wider than a byte).
void ResultCellText(int column, const AllStatResult& r, unsigned days, const TimeFun& tf, char* out, size_t size);
// The text of a total cell under a result column; false when the totals leave the cell alone.
// sumDown: the "Сумма" button is down (the cells of one device are then not written).
bool TotalCellText(int column, const AllStatResult& t, unsigned days, bool sumDown, char* out, size_t size);

// The descriptors of a column table for KListView.
void FillDescriptors(KStList* out, const StatColumn* columns, int n);

// The base of both lists: the rows as data values, the sort through the shared compare.
class StatListBase : public KListView {
public:
    // A report list of owner data, white, full-row select; 1 when made.
    int Make(HINSTANCE instance, HWND parent, int id, const char* ini, const char* section, const StatColumn* columns,
             int n);
    LPARAM OwnerRowParam(int row) override;
    void OwnerReorder(const int* order, int count) override;
    int CompareFunc(long row1, long row2) override;

    // Rows: each one's data value.
    int AddRow(LPARAM data);
    int FindRow(LPARAM data);
    void ClearRows();
    int RowCount() const { return (int)m_rows.size(); }
    LPARAM RowData(int row) const { return row >= 0 && row < (int)m_rows.size() ? m_rows[row] : 0; }
    // Tells the control the count and redraws the row (or all rows with -1).
    void Refresh(int row = -1);
    void Reserve(size_t n) { m_rows.reserve(n); }

    KStList columns[RESULT_COLUMNS];

protected:
    std::vector<LPARAM> m_rows;
    TimeFun* m_time = 0;

    friend class AllStatMainWin;
};

class ASListView : public StatListBase {
public:
    int Create(HINSTANCE instance, HWND parent, const char* ini);
    int OwnerCellText(int row, unsigned long number, char* buffer, unsigned long size) override;
    void OnCommand(unsigned short code, unsigned short id, HWND control) override;
    void Bind(DeviceTable* table, TimeFun* tf)
    {
        m_table = table;
        m_time = tf;
    }

private:
    DeviceTable* m_table = 0;
};

class RSListView : public StatListBase {
public:
    int Create(HINSTANCE instance, HWND parent, const char* ini);
    int OwnerCellText(int row, unsigned long number, char* buffer, unsigned long size) override;
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void Bind(ResultTable* table, TimeFun* tf, const BYTE* sumFlag)
    {
        m_table = table;
        m_time = tf;
        m_sum = sumFlag;
    }

private:
    ResultTable* m_table = 0;
    const BYTE* m_sum = 0;
};

}  // namespace fleetsum
