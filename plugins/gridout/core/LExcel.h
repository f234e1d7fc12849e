// The spreadsheet program as the export's fills use it: start it invisibly on a workbook (a copy
// of the template "models\all.xls" beside the library, or a new one), write a list view as a
// framed table, add worksheets, fill a template from an export job, save and quit. One wrapper
// per run, used on the thread that made it; that thread has initialised COM.
#pragma once

#include <windows.h>

#include <string>

#include "DispDriver.h"

class ArrayInExcel;
struct ExportJob;

// Dispatch identifiers of the spreadsheet program's object model.
namespace xl {
enum : DISPID {
    Visible = 558, Workbooks = 572, Quit = 302, InchesToPoints = 1087,
    Open = 682, Add = 181, Item = 170, Close = 277, Save = 283, SaveAs = 284, Title = 199,
    Activate = 304, Worksheets = 494, Name = 110, Range = 197, Columns = 241, Shapes = 1377,
    AddPicture = 1723, ScaleHeight = 1684, ScaleWidth = 1688, DrawingObject = 1708, Border = 128,
    Formula = 261, FormulaLocal = 263, Row = 257, Column = 240, RowHeight = 272, ColumnWidth = 242,
    Left = 127, Top = 126, Width = 122, Height = 123, MergeArea = 1385, Merge = 564, Insert = 252,
    Delete = 117, FillUp = 251, Clear = 111, WrapText = 276, HorizontalAlignment = 136,
    VerticalAlignment = 137, Font = 146, Borders = 435, EntireColumn = 246, AutoFit = 237,
    Bold = 96, Shadow = 103, Size = 104, LineStyle = 119,
};
enum { ShiftDown = -4121, ShiftUp = -4162 };
}  // namespace xl

// The address of a cell: column letters (A..Z, then AA..ZZ, AAA...) for the zero-based column
// and the one-based row.
std::string CellAddress(int col, int row);
// The range from (col1, row1) to (col2, row2) of a worksheet.
DispDriver CellRange(const DispDriver& sheet, int col1, int row1, int col2, int row2);
// A list view's cell text as a table cell takes it: texts that the spreadsheet would read as a
// formula ("=", "+", "@", or "-" not followed by a number) are written as texts.
std::string ListCellText(const char* text);

// The per-user work folder "<application data>\Tolvaran\tmp", made when missing. 0, or the
// error of the folder query (the buffer is left as it was then).
int GetTmpFolder(char* out, size_t size);

// The message boxes of the export: shown with no owner, OK button.
void ExportBox(const char* text, const char* caption);

class LExcel {
public:
    explicit LExcel(HINSTANCE module);
    ~LExcel();
    LExcel(const LExcel&) = delete;
    LExcel& operator=(const LExcel&) = delete;

    HWND progress;  // set by the creator: the progress bar the template fill moves

    int Start(const char* outputFile, const char* sheetName, const char* bookTitle);
    void Exit();
    int PutListTable(DispDriver sheet, DispDriver& range, int* col, int* row, HWND list);
    DispDriver AddSheet(const char* name);
    std::string GetSheetName(const DispDriver& sheet);
    int Sablon(const char* file, ExportJob* job);
    int PutCellTags(DispDriver& cell, DispDriver& sheet, const char* address, const char* address2,
                    ArrayInExcel* job, int exact);

    // The workbook fills of the report and of the all-statistics runs. They answer whether
    // anything was written; what they write lands with the report fills.
    int FillReport(const char* sheetText, const int* items, unsigned count, const char* generatedAt,
                   const char* reportTitle);
    int FillAllStat(const char* sheetText, const int* items, unsigned count, const char* generatedAt,
                    const char* reportTitle);

    const DispDriver& Application() const { return m_app; }
    bool Started() const { return !m_app.Empty(); }

private:
    bool CreateApplication();
    HINSTANCE m_module;
    DispDriver m_app;
};
