// The report runs' workbook fills: the report (a title, the caption and a main list as merged
// column spans, further lists, the sensor histogram) and the all-statistics table (one column
// per list column, wrapped headers, fitted widths); the pictures both put on a sheet.
#include "LExcel.h"

#include <windows.h>
#include <commctrl.h>
#include <gdiplus.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "PlugTable.h"
#include "ZorbHelpers.h"

namespace {

// Finds the encoder by file extension: "temp.png" gives the pattern "*.PNG", which is compared
// with each part of a codec's semicolon-separated list, such as "*.JPG;*.JPEG". Both sides are put
// in capitals, so the case of the file name does not matter.
bool PngEncoder(CLSID* out, const char* file)
{
    const char* dot = strrchr(file, '.');
    if (!dot)
        return false;
    char want[16];
    snprintf(want, sizeof want, "*%s", dot);
    CharUpperA(want);
    UINT n = 0, bytes = 0;
    if (Gdiplus::GetImageEncodersSize(&n, &bytes) != Gdiplus::Ok || !bytes)
        return false;
    // GDI+ asks for more bytes than n structures take, because the strings they point to lie in
    // the same block. The buffer must therefore live until the last FilenameExtension has been
    // read.
    std::string buf(bytes, 0);
    Gdiplus::ImageCodecInfo* codecs = (Gdiplus::ImageCodecInfo*)&buf[0];
    if (Gdiplus::GetImageEncoders(n, bytes, codecs) != Gdiplus::Ok)
        return false;
    for (UINT i = 0; i < n; ++i) {
        char ext[128] = "";
        WideCharToMultiByte(CP_ACP, 0, codecs[i].FilenameExtension, -1, ext, sizeof ext, 0, 0);
        CharUpperA(ext);
        for (char* t = strtok(ext, ";"); t; t = strtok(0, ";"))
            if (!strcmp(t, want)) {
                *out = codecs[i].Clsid;
                return true;
            }
    }
    return false;
}

std::string ItemText(HWND list, int row, int col)
{
    char buf[256] = "";
    LVITEMA item = {};
    item.iSubItem = col;
    item.pszText = buf;
    item.cchTextMax = 255;
    // When the list belongs to another thread, this call waits until that thread handles the
    // message, so the thread must keep processing messages while a fill runs.
    SendMessageA(list, LVM_GETITEMTEXTA, row, (LPARAM)&item);
    buf[sizeof buf - 1] = 0;
    return buf;
}

// The caption of column k, false when the list has none.
bool ColumnText(HWND list, int k, std::string* out)
{
    char header[256] = "";
    LVCOLUMNA column = {};
    column.mask = LVCF_TEXT;
    column.pszText = header;
    column.cchTextMax = 255;
    // The message fails for an index past the last column, and this ends the column loops of both
    // fills without asking for a column count.
    if (!SendMessageA(list, LVM_GETCOLUMNA, k, (LPARAM)&column))
        return false;
    header[sizeof header - 1] = 0;
    *out = header;
    return true;
}

std::string WindowText(HWND w)
{
    char text[256] = "";
    GetWindowTextA(w, text, 255);
    return text;
}

int Rows(HWND list)
{
    return (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
}

void SetFont(const DispDriver& range, int bold, int size)
{
    DispDriver font = range.Object(xl::Font);
    font.Put(xl::Bold, DispArg(bold));
    font.Put(xl::Size, DispArg(size));
}

// The caption of the main list in A3.
void PutCaption(const DispDriver& sheet, HWND list)
{
    DispDriver a3 = CellRange(sheet, 0, 3, 0, 3);
    a3.Call(xl::Merge, {DispArg(false)});
    GuardedWrite(a3, ListCellText(WindowText(list).c_str()));
    SetFont(a3, 600, 14);
}

// The main table's frame: bold header row, the box, and on the data rows no inside horizontal
// lines and left alignment.
void FrameTable(const DispDriver& sheet, int last, int n)
{
    SetFont(CellRange(sheet, 0, 4, last, 4), 10, 10);
    CellRange(sheet, 0, 4, last, n + 4).Object(xl::Borders).Put(xl::LineStyle, DispArg(1));
    // Data rows run from 5 to n + 4, so three items take rows 5 to 7. With no items the range
    // would run from row 5 back to row 4 and restyle the header.
    if (n) {
        DispDriver data = CellRange(sheet, 0, 5, last, n + 4);
        data.Object(xl::Borders).Object(xl::Item, {DispArg(12)}).Put(xl::LineStyle, DispArg(-4142));
        data.Put(xl::HorizontalAlignment, DispArg(2));
    }
}

void LogNoItems(const char* fill)
{
    plugkit::LogFault("gridout", fill, -1, "no list was given, nothing is written");
}

}  // namespace

bool SaveBitmapPng(HBITMAP bmp, const char* file)
{
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    if (!bmp || Gdiplus::GdiplusStartup(&token, &input, 0) != Gdiplus::Ok)
        return false;
    // The inner block makes the Bitmap's destructor run before GdiplusShutdown, since no GDI+
    // object may outlive the shutdown. It also releases the image before a failed file is deleted.
    bool ok = false;
    {
        CLSID encoder;
        Gdiplus::Bitmap image(bmp, 0);
        wchar_t wide[MAX_PATH];
        if (image.GetLastStatus() == Gdiplus::Ok && PngEncoder(&encoder, file) &&
            MultiByteToWideChar(CP_ACP, 0, file, -1, wide, MAX_PATH))
            ok = image.Save(wide, &encoder, 0) == Gdiplus::Ok;
    }
    Gdiplus::GdiplusShutdown(token);
    if (!ok)
        DeleteFileA(file);
    return ok;
}

bool PictureFile(char* out, size_t size, HBITMAP bmp)
{
    // GetTmpFolder leaves the buffer alone on an error, so this preset then serves as the folder.
    // The file name is fixed, and the callers delete the picture once it is on the sheet.
    char folder[MAX_PATH] = "C:\\";
    GetTmpFolder(folder, sizeof folder);
    snprintf(out, size, "%s\\temp.png", folder);
    return SaveBitmapPng(bmp, out);
}

void LExcel::PlacePicture(const DispDriver& sheet, const char* file, double left, double top, bool border)
{
    // The picture is embedded, not linked (0, then 1), so the file can be deleted after this call.
    // It goes in with no width or height; the two scale calls then bring it to 1.0 of its original
    // size.
    DispDriver shape = sheet.Object(xl::Shapes).Method(
        xl::AddPicture, {DispArg(file), DispArg(0), DispArg(1), DispArg(left), DispArg(top), DispArg(0.0), DispArg(0.0)});
    shape.Call(xl::ScaleHeight, {DispArg(1.0), DispArg(1), kMissing});
    shape.Call(xl::ScaleWidth, {DispArg(1.0), DispArg(1), kMissing});
    if (border)
        shape.Object(xl::DrawingObject).Object(xl::Border).Put(xl::LineStyle, DispArg(1));
}

DispDriver LExcel::TargetSheet(const char* name, bool add)
{
    DispDriver book = m_app.Object(xl::Workbooks).Object(xl::Item, {DispArg(1)});
    book.Call(xl::Activate);
    DispDriver sheets = book.Object(xl::Worksheets), target, sameName;
    try {
        // Worksheets count from 1 and the loop asks for no total: the index past the last sheet
        // raises DispError, which is caught as the end of the search. An exact match ends it
        // sooner, while a match in other letters is only remembered.
        for (int i = 1; target.Empty(); ++i) {
            DispDriver s = sheets.Object(xl::Item, {DispArg(i)});
            std::string n = GetSheetName(s);
            if (n == name)
                target = s;
            else if (sameName.Empty() && !lstrcmpiA(n.c_str(), name))
                sameName = s;
        }
    } catch (const DispError&) {
    }
    // An empty target means that no sheet has exactly this name. Without add the remembered match
    // is ignored and the first sheet taken; with add it is preferred to a new sheet, as two sheet
    // names may not differ in case alone.
    if (target.Empty())
        target = !add ? sheets.Object(xl::Item, {DispArg(1)}) : !sameName.Empty() ? sameName : AddSheet(name);
    target.Call(xl::Activate);
    return target;
}

void LExcel::PutHistogram(const DispDriver& sheet, HBITMAP bmp, int row)
{
    DispDriver title = CellRange(sheet, 0, row + 1, 0, row + 1);
    SetFont(title, 600, 14);
    title.Put(xl::Formula, DispArg("Гистограмма датчиков"));
    // Pictures are placed in points, not by cell, so the top edge of the row below the title is
    // read from the sheet.
    double top = CellRange(sheet, 0, row + 2, 0, row + 2).Number(xl::Top);
    char file[MAX_PATH];
    if (!PictureFile(file, sizeof file, bmp)) {
        plugkit::LogFault("gridout", "the histogram", -1, file);
        return;
    }
    try {
        PlacePicture(sheet, file, 1.0, top, true);
    } catch (const DispError&) {
        // The temporary file is removed on this path too, and the error is passed on so that the
        // caller still learns of the failure.
        DeleteFileA(file);
        throw;
    }
    DeleteFileA(file);
}

// Row is handed to PutListTable by address, so the second list and the histogram start from
// wherever the call before left it. With two items only items[1] is written; the histogram needs
// at least four.
void LExcel::PutFurtherLists(const DispDriver& sheet, const int* items, unsigned count, int row)
{
    int col = 0;
    DispDriver range;
    for (unsigned i = 1; i < 3 && i < count; ++i)
        PutListTable(sheet, range, &col, &row, (HWND)(INT_PTR)items[i]);
    if (count >= 4)
        PutHistogram(sheet, (HBITMAP)(INT_PTR)items[3], row);
}

// Writes from the top down: title in A1 to F1, caption in A3, headers in row 4, items from row 5.
// It answers 1 even for a list without rows or columns; a failure leaves as an exception.
int LExcel::FillReport(const char* sheetText, const int* items, unsigned count, const char*,
                       const char* reportTitle)
{
    if (!count || !items) {
        LogNoItems("the report fill");
        return 0;
    }
    DispDriver sheet = TargetSheet(sheetText, true);
    DispDriver title = CellRange(sheet, 0, 1, 5, 1);
    title.Call(xl::Merge, {DispArg(false)});
    GuardedWrite(title, ListCellText(reportTitle));
    SetFont(title, 600, 12);
    title.Put(xl::VerticalAlignment, DispArg(2));
    title.Put(xl::HorizontalAlignment, DispArg(3));
    // Window handles have 32 significant bits, so an int can carry one; the cast through INT_PTR
    // extends its sign on 64-bit Windows.
    HWND list = (HWND)(INT_PTR)items[0];
    PutCaption(sheet, list);
    int e = 0, n = 0;
    std::string caption;
    for (int k = 0; ColumnText(list, k, &caption); ++k) {
        // e is the first free sheet column. The first list column takes A to B, the second C to F,
        // the third G to J, so after three of them e is 10 and the last column used is 9.
        int span = k == 0 ? 2 : 4;
        DispDriver head = CellRange(sheet, e, 4, e + span - 1, 4);
        head.Call(xl::Merge, {DispArg(false)});
        GuardedWrite(head, ListCellText(caption.c_str()));
        int r = 0;
        // The row count is asked for again on each pass, so a list that changes during the fill is
        // followed; n ends as the count met in the last column.
        for (; r < Rows(list); ++r) {
            DispDriver cell = CellRange(sheet, e, r + 5, e + span - 1, r + 5);
            cell.Call(xl::Merge, {DispArg(false)});
            cell.Put(xl::WrapText, DispArg(true));
            GuardedWrite(cell, ListCellText(ItemText(list, r, k).c_str()));
        }
        n = r;
        e += span;
    }
    // A list without columns leaves e at 0; the last column is then held at 0 so that the cell
    // addresses stay valid.
    int last = e > 0 ? e - 1 : 0;
    FrameTable(sheet, last, n);
    // The table ends in row n + 4, so n + 5 is the first row below it: row 8 for three items.
    PutFurtherLists(sheet, items, count, n + 5);
    return 1;
}

// Unlike the report, each list column takes one sheet column and nothing is merged beyond the
// caption's single cell. A missing sheet name falls back to the first sheet instead of adding one.
int LExcel::FillAllStat(const char* sheetText, const int* items, unsigned count, const char*,
                        const char* reportTitle)
{
    if (!count || !items) {
        LogNoItems("the all-statistics fill");
        return 0;
    }
    DispDriver sheet = TargetSheet(sheetText, false);
    DispDriver a1 = CellRange(sheet, 0, 1, 0, 1);
    SetFont(a1, 500, 15);
    HWND list = (HWND)(INT_PTR)items[0];
    PutCaption(sheet, list);
    int k = 0, n = 0;
    std::string caption;
    for (; ColumnText(list, k, &caption); ++k) {
        DispDriver head = CellRange(sheet, k, 4, k, 4);
        GuardedWrite(head, ListCellText(caption.c_str()));
        head.Put(xl::WrapText, DispArg(true));
        int r = 0;
        for (; r < Rows(list); ++r)
            GuardedWrite(CellRange(sheet, k, r + 5, k, r + 5), ListCellText(ItemText(list, r, k).c_str()));
        n = r;
    }
    int last = k > 0 ? k - 1 : 0;
    FrameTable(sheet, last, n);
    CellRange(sheet, 0, 4, last, n + 4).Object(xl::EntireColumn).Call(xl::AutoFit);
    // The title is written only after AutoFit, which measures whole columns: a long title in A1
    // would otherwise stretch column A to its full length.
    GuardedWrite(a1, ListCellText(reportTitle));
    // With several lists the workbook is saved and the program ended by the wrapper's end, as
    // with one: nothing written here is lost.
    PutFurtherLists(sheet, items, count, n + 5);
    return 1;
}
