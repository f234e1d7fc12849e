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
struct ExportInExel;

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
// The cell of a worksheet at (col, row) as the range from it to itself; empty when it cannot be
// taken. The address is left in address.
DispDriver CellAt(const DispDriver& sheet, int col, int row, std::string* address);
// The text in small letters, as CharLowerBuff makes it in the user's code page.
std::string LowerText(const std::string& s);
// A list view's cell text as a table cell takes it: texts that the spreadsheet would read as a
// formula ("=", "+", "@", or "-" not followed by a number) are written as texts.
std::string ListCellText(const char* text);

// The per-user work folder "<application data>\Tolvaran\tmp", made when missing. 0, or the
// error of the folder query (the buffer is left as it was then).
int GetTmpFolder(char* out, size_t size);

// The message boxes of the export: shown with no owner, OK button.
void ExportBox(const char* text, const char* caption);

// A bitmap as a PNG file through GDI+ (the encoder of the file's extension); the bitmap stays
// the caller's. False when it could not be written; no partial file is left then.
bool SaveBitmapPng(HBITMAP bmp, const char* file);
// The picture file "<work folder>\temp.png" ("C:\" when the work folder is unknown) with the
// bitmap in it: true, or false with the path in out and no file left.
bool PictureFile(char* out, size_t size, HBITMAP bmp);
// A text into a cell as typed input; refused, after a space; refused again, "bad text".
void GuardedWrite(const DispDriver& range, const std::string& text);
// A text into a cell through Formula, else through FormulaLocal; a refusal of both leaves it.
void WriteFormulaOrLocal(const DispDriver& cell, const std::string& text);

// The route report's placeholders: the index of the first one in the text (equal to it with
// exact), -1 for none; the stop block's own name is passed over when asked.
int FindPlaceholder(const std::string& lowerText, bool exact, bool passStopBlock);
int PlaceholderCount();
const char* PlaceholderName(int index);  // null out of range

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

    // The route report: the scan of a workbook's first sheet (1, or 0 when the spreadsheet
    // program cannot be started or the file opened) and one cell of it (0 for an empty cell
    // and after a picture, else 1). The record's stop and row cursors are carried.
    int FillTemplate(const char* file, ExportInExel* record);
    int FillPlaceholder(DispDriver& cell, DispDriver& sheet, ExportInExel* record, int exact);
    // A picture file onto the sheet at (left, top) points at its own size; framed on request.
    void PlacePicture(const DispDriver& sheet, const char* file, double left, double top, bool border);

    // The workbook fills of the report and of the all-statistics runs: item 0 the main list
    // view, items 1 and 2 further lists, item 3 the histogram bitmap. They answer whether
    // anything was written (0 for no items).
    int FillReport(const char* sheetText, const int* items, unsigned count, const char* generatedAt,
                   const char* reportTitle);
    int FillAllStat(const char* sheetText, const int* items, unsigned count, const char* generatedAt,
                    const char* reportTitle);

    const DispDriver& Application() const { return m_app; }
    bool Started() const { return !m_app.Empty(); }

private:
    bool CreateApplication();
    // Starts the program and opens the file: its first worksheet, activated; empty on failure.
    DispDriver OpenFirstSheet(const char* file);
    // FillPlaceholder on a cell until it answers 0 or has nothing left to replace (11 calls at
    // most); whether it answered 1 at least once.
    bool FillCell(DispDriver& cell, DispDriver& sheet, ExportInExel* record);
    int StopBlock(DispDriver& cell, DispDriver& sheet, ExportInExel* record);
    int GraphPicture(DispDriver& cell, DispDriver& sheet, ExportInExel* record, std::string& text, size_t at);
    // The worksheet of a report fill: the one named exactly so; else, with add, a new one of that
    // name (the one named so in other letters when the spreadsheet counts that as the same),
    // without add the first.
    DispDriver TargetSheet(const char* name, bool add);
    void PutHistogram(const DispDriver& sheet, HBITMAP bmp, int row);
    void PutFurtherLists(const DispDriver& sheet, const int* items, unsigned count, int row);
    HINSTANCE m_module;
    DispDriver m_app;
    bool m_stopBlockRan;  // the current record's stop block has run: it runs once
    bool m_changed;       // the last FillPlaceholder changed the cell (or ran the stop block)
    long m_stopRows[2];   // the row the stop block ran from and the last stop row, from 0; -1 none
};
