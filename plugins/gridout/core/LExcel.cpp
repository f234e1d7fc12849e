/*
 * Drives Excel through DispDriver to write list views as tables and to fill templates whose cells
 * hold tags. Start or OpenFirstSheet creates a hidden application and opens the one workbook,
 * which is addressed as item 1 from then on; the writing methods work on its sheets, and Exit,
 * also run by the destructor, saves, closes and quits. Sablon walks over the cells and hands each
 * to PutCellTags, which uses up the job's pairs of tag and value as it places them. Columns count
 * from 0 and sheet rows from 1.
 */
#include "LExcel.h"

#include <commctrl.h>
#include <shlobj.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ZorbHelpers.h"
#include "exportexel.h"

// The letters are made from the right in a count of 26 without a zero, hence the c - 1. Column 0
// gives A and 25 gives Z; for 26, c is 27 and gives A, then 1 and gives A again, so row 5 makes
// AA5.
std::string CellAddress(int col, int row)
{
    char letters[16];
    char* p = letters + sizeof letters;
    for (int c = col + 1; c > 0 && p > letters; c = (c - 1) / 26)
        *--p = (char)('A' + (c - 1) % 26);
    return std::string(p, letters + sizeof letters - p) + std::to_string(row);
}

DispDriver CellRange(const DispDriver& sheet, int col1, int row1, int col2, int row2)
{
    DispArg a(CellAddress(col1, row1).c_str());
    if (col1 == col2 && row1 == row2)
        return sheet.Object(xl::Range, a, a);  // one cell: its address made once
    return sheet.Object(xl::Range, a, DispArg(CellAddress(col2, row2).c_str()));
}

// The address is set before the call, so the caller has it even when the cell cannot be had and
// the driver comes back empty.
DispDriver CellAt(const DispDriver& sheet, int col, int row, std::string* address)
{
    *address = CellAddress(col, row);
    DispArg a(address->c_str());
    try {
        return sheet.Object(xl::Range, a, a);
    } catch (const DispError&) {
        return DispDriver();
    }
}

std::string LowerText(const std::string& s)
{
    // In a code page of one byte per character each byte has its own small letter: the table
    // of them is made once by the system's own lowering, which is then not asked per text.
    static const struct Table {
        bool single;
        char lower[256];
        Table()
        {
            CPINFO info;
            single = GetCPInfo(CP_ACP, &info) && info.MaxCharSize == 1;
            for (int b = 0; b < 256; ++b)
                lower[b] = (char)b;
            if (single)
                for (int b = 1; b < 256; ++b)
                    CharLowerBuffA(&lower[b], 1);
        }
    } table;
    std::string out = s;
    if (out.empty())
        return out;
    // The second byte of a two-byte character can look like a letter by itself, so here the text
    // is lowered as a whole.
    if (!table.single) {
        CharLowerBuffA(&out[0], (DWORD)out.size());
        return out;
    }
    // Without the cast a letter above 127 would be a negative index where char is signed.
    for (char& ch : out)
        ch = table.lower[(unsigned char)ch];
    return out;
}

// Excel takes a leading apostrophe as the sign of a text, which keeps a list cell from being read
// as a formula. After a minus only a complete number goes unmarked: -5 stays a number, while -5 km
// and a lone minus get the apostrophe.
std::string ListCellText(const char* text)
{
    char first = text[0];
    bool formulaLike = first == '=' || first == '+' || first == '@';
    if (first == '-') {
        char* end = 0;
        strtod(text, &end);
        formulaLike = end == text || *end != 0;
    }
    return formulaLike ? std::string("'") + text : std::string(text);
}

// Answers 0, or the HRESULT when the application data folder is not found; out is not touched
// then. CreateDirectoryA makes one level at a time, hence the two calls, and a folder that already
// exists just makes its call fail.
int GetTmpFolder(char* out, size_t size)
{
    char base[MAX_PATH];
    HRESULT hr = SHGetFolderPathA(0, CSIDL_APPDATA, 0, SHGFP_TYPE_CURRENT, base);
    if (FAILED(hr))
        return (int)hr;
    char path[MAX_PATH + 32];
    snprintf(path, sizeof path, "%s\\Tolvaran", base);
    CreateDirectoryA(path, 0);
    strncat(path, "\\tmp", sizeof path - strlen(path) - 1);
    CreateDirectoryA(path, 0);
    CopyText(out, size, path);
    return 0;
}

void ExportBox(const char* text, const char* caption)
{
    MessageBoxA(0, text, caption, MB_OK);
}

LExcel::LExcel(HINSTANCE module) : progress(0), m_module(module), m_stopBlockRan(false), m_changed(false) {}

LExcel::~LExcel()
{
    Exit();
}

// A server that cannot be created is reported in a message box and by false, while a refused
// Visible throws DispError.
bool LExcel::CreateApplication()
{
    m_app.Release();
    if (!m_app.Create("Excel.Application")) {
        ExportBox("Ошибка при старте Excel!", "Ошибка");
        return false;
    }
    m_app.Put(xl::Visible, DispArg(false));
    return true;
}

// Copies the template over the output file and opens that copy. When the open fails, as it does
// without a file, a new workbook is made, named and saved under the output path. Answers 1 with a
// workbook open, 0 when the application or the opened book's first sheet cannot be had.
int LExcel::Start(const char* outputFile, const char* sheetName, const char* bookTitle)
{
    if (!CreateApplication())
        return 0;
    DispDriver books = m_app.Object(xl::Workbooks);
    char templ[MAX_PATH];
    DWORD n = GetModuleFileNameA(m_module, templ, MAX_PATH);
    char* slash = n && n < MAX_PATH ? strrchr(templ, '\\') : 0;
    // The 16 is the room for the 15 characters of the appended path and its terminator.
    if (slash && (size_t)(slash - templ) + 16 < sizeof templ)
        strcpy(slash, "\\models\\all.xls");
    else
        templ[0] = 0;
    // Without the template an output file left from before would be opened and filled again:
    // it is removed, so that the run makes a new workbook.
    if (!templ[0] || GetFileAttributesA(templ) == INVALID_FILE_ATTRIBUTES)
        DeleteFileA(outputFile);
    else
        CopyFileA(templ, outputFile, FALSE);
    DispDriver book, sheets, sheet;
    try {
        books.Method(xl::Open, {DispArg(outputFile), kMissing, kMissing, kMissing, kMissing, kMissing, kMissing,
                                kMissing, kMissing, kMissing, kMissing, kMissing, kMissing});
        book = books.Object(xl::Item, {DispArg(1)});
        sheets = book.Object(xl::Worksheets);
        try {
            sheet = sheets.Object(xl::Item, {DispArg(1)});
        } catch (const DispError&) {
            // Returning from the inner handler keeps a workbook without a first sheet from
            // reaching the outer one, which would make a new workbook.
            return 0;
        }
    } catch (const DispError&) {
        // Only a new workbook gets the sheet name and the title; an opened template keeps its own.
        // A failure inside this handler goes on to the caller.
        book = books.Method(xl::Add, {DispArg(1)});
        book = books.Object(xl::Item, {DispArg(1)});
        sheets = book.Object(xl::Worksheets);
        sheet = sheets.Object(xl::Item, {DispArg(1)});
        sheet.Put(xl::Name, DispArg(sheetName));
        book.Put(xl::Title, DispArg(bookTitle));
        book.Call(xl::SaveAs, {DispArg(outputFile), kMissing, kMissing, kMissing, kMissing, kMissing, DispArg(0),
                               kMissing, kMissing, kMissing, kMissing});
    }
    try {
        sheet.Call(xl::Activate);
    } catch (const DispError&) {
    }
    return 1;
}

// May be called more than once: m_app is empty at the end, and the next call returns at once.
void LExcel::Exit()
{
    if (m_app.Empty())
        return;
    try {
        if (m_app.Number(xl::Visible) != 0)
            m_app.Put(xl::Visible, DispArg(false));
        DispDriver books = m_app.Object(xl::Workbooks);
        DispDriver book = books.Object(xl::Item, {DispArg(1)});
        book.Call(xl::Save);
        // The book's reference is given back before the workbooks are closed.
        book.Release();
        books.Call(xl::Close);
    } catch (const DispError&) {
    }
    // A try of its own, so that the program is asked to quit even when saving or closing failed.
    try {
        m_app.Call(xl::Quit);
        m_app.Release();
    } catch (const DispError&) {
    }
    // the driver itself goes in any case; an interface whose Quit failed is let go unreleased
    m_app = DispDriver();
}

namespace {

// Texts longer than 254 bytes are cut. The buffer starts empty, so a row that is gone by now gives
// an empty text.
std::string ItemText(HWND list, int row, int col)
{
    char buf[255] = "";
    LVITEMA item = {};
    item.iSubItem = col;
    item.pszText = buf;
    item.cchTextMax = sizeof buf;
    SendMessageA(list, LVM_GETITEMTEXTA, row, (LPARAM)&item);
    buf[sizeof buf - 1] = 0;
    return buf;
}

// Leaves range on the written cell; PutListTable takes the caption's font from it.
void PutText(const DispDriver& sheet, DispDriver& range, int col, int row, const std::string& text)
{
    range = CellRange(sheet, col, row, col, row);
    range.Put(xl::Formula, DispArg(text.c_str()));
}

}  // namespace

// From row cursor r the caption goes to sheet row r + 1, the headers to r + 2 and the items from r
// + 3 on. With r = 0 and 2000 items the last one is in row 2002 and the cursor ends at 2003, so a
// next table has its caption in row 2004 after one blank row. An empty list writes nothing, leaves
// the cursor alone and still answers 1. The column cursor is only read.
int LExcel::PutListTable(DispDriver sheet, DispDriver& range, int* colCursor, int* rowCursor, HWND list)
{
    int n = (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
    if (n <= 0)
        return 1;
    int c = *colCursor, r = *rowCursor;
    char caption[255] = "";
    GetWindowTextA(list, caption, sizeof caption);
    PutText(sheet, range, c, r + 1, ListCellText(caption));
    DispDriver font = range.Object(xl::Font);
    font.Put(xl::Bold, DispArg(600));
    font.Put(xl::Size, DispArg(14));
    font.Release();
    *rowCursor = r + 1;
    int k = 0;
    // Columns are read until the list has no more, which leaves k as their count.
    for (;; ++k) {
        char header[255] = "";
        LVCOLUMNA column = {};
        column.mask = LVCF_TEXT;
        column.pszText = header;
        column.cchTextMax = sizeof header;
        if (!SendMessageA(list, LVM_GETCOLUMNA, k, (LPARAM)&column))
            break;
        header[sizeof header - 1] = 0;
        range = CellRange(sheet, c + k, r + 2, c + k, r + 2);
        range.Put(xl::WrapText, DispArg(true));
        range.Put(xl::Formula, DispArg(ListCellText(header).c_str()));
        for (int i = 0; i < n; ++i) {
            PutText(sheet, range, c + k, r + 3 + i, ListCellText(ItemText(list, i, k).c_str()));
            // The count is read again after each cell, so rows removed from the list meanwhile end
            // the loop early; the formatting below uses the new count.
            n = (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
        }
    }
    // A list without columns falls back to the first column, which keeps the ranges below valid.
    int last = c + (k > 0 ? k - 1 : 0);
    range = CellRange(sheet, c, r + 2, last, r + 2);
    font = range.Object(xl::Font);
    font.Put(xl::Bold, DispArg(1));
    font.Put(xl::Size, DispArg(10));
    font.Release();
    // From the header row to the last item: n + 1 rows.
    range = CellRange(sheet, c, r + 2, last, r + 2 + n);
    range.Object(xl::Borders).Put(xl::LineStyle, DispArg(1));
    font = range.Object(xl::Font);
    font.Put(xl::Shadow, DispArg(1));
    font.Put(xl::Size, DispArg(8));
    font.Release();
    range.Put(xl::VerticalAlignment, DispArg(2));
    range.Put(xl::HorizontalAlignment, DispArg(3));
    // Although 0 was ruled out at the top, n may have come down to it in the loop.
    if (n != 0) {
        range = CellRange(sheet, c + 1, r + 3, c + 1, r + 3 + n);
        range.Put(xl::VerticalAlignment, DispArg(3));
    }
    *rowCursor = r + n + 3;
    // Fitted last, because the widths depend on the texts and fonts set above.
    sheet.Object(xl::Columns).Call(xl::AutoFit);
    return 1;
}

// Before and After are left out, so Excel puts the new sheet in front of the active one. A name
// that Excel refuses, such as one already in use, throws DispError.
DispDriver LExcel::AddSheet(const char* name)
{
    DispDriver book = m_app.Object(xl::Workbooks).Object(xl::Item, {DispArg(1)});
    book.Call(xl::Activate);
    DispDriver sheet = book.Object(xl::Worksheets).Method(xl::Add, {kMissing, kMissing, DispArg(1), DispArg(1)});
    sheet.Put(xl::Name, DispArg(name));
    return sheet;
}

std::string LExcel::GetSheetName(const DispDriver& sheet)
{
    return sheet.Text(xl::Name);
}

namespace {

// The destructor brings the old cursor back on each way out of Sablon, an exception included.
class WaitCursor {
public:
    WaitCursor() : m_old(SetCursor(LoadCursor(0, IDC_WAIT))) {}
    ~WaitCursor() { SetCursor(m_old); }

private:
    HCURSOR m_old;
};

}  // namespace

// Unlike Start it makes no new workbook: a file that cannot be opened gives an empty driver, and
// the application runs on until Exit.
DispDriver LExcel::OpenFirstSheet(const char* file)
{
    if (!CreateApplication())
        return DispDriver();
    DispDriver sheet;
    try {
        DispDriver books = m_app.Object(xl::Workbooks);
        books.Method(xl::Open, {DispArg(file), kMissing, kMissing, kMissing, kMissing, kMissing, kMissing, kMissing,
                                kMissing, kMissing, kMissing, kMissing, kMissing});
        sheet = books.Object(xl::Item, {DispArg(1)}).Object(xl::Worksheets).Object(xl::Item, {DispArg(1)});
    } catch (const DispError&) {
        return DispDriver();
    }
    try {
        sheet.Call(xl::Activate);
    } catch (const DispError&) {
    }
    return sheet;
}

// Walks over the first 20 columns in a window of rows, pass after pass, while pairs are left.
// Answers 0 when there is no sheet and otherwise 1, even if some tags were not found.
int LExcel::Sablon(const char* file, ExportJob* job)
{
    WaitCursor wait;
    DispDriver sheet = OpenFirstSheet(file);
    if (sheet.Empty())
        return 0;
    // 800 is 40 rows of 20 cells, the first pass when no cell is filled; the bar stays at its end
    // for visits beyond that.
    if (progress)
        SendMessageA(progress, PBM_SETRANGE, 0, MAKELPARAM(0, 800));
    int first = 0, end = 40, visits = 0;
    while (job->rows.GetCount()) {
        unsigned long before = job->rows.GetCount();
        for (int row = first; row < end; ++row) {
            for (int col = 0; col < 20; ++col) {
                std::string address;
                DispDriver cell = CellAt(sheet, col, row + 1, &address);
                ++visits;
                // A filled cell, repeating or not, makes the window one row longer, so rows pushed
                // down by an insert are still reached.
                if (!cell.Empty() && PutCellTags(cell, sheet, address.c_str(), address.c_str(), &job->rows, 0) == 1)
                    ++end;
                if (progress)
                    SendMessageA(progress, PBM_SETPOS, visits, 0);
            }
        }
        ++first, ++end;
        // A pass that placed nothing ends the work; pairs whose tags the sheet does not hold would
        // keep the loop going for ever.
        if (job->rows.GetCount() == before)
            break;
    }
    return 1;
}

namespace {

// Works on columns A to Z of the cell's row; cells further right stay where they are. Any action
// other than xl::Delete is taken as an insert.
void DeleteRowOf(DispDriver& cell, DispDriver& sheet, DISPID action)
{
    long row = cell.Integer(xl::Row);
    std::string a = "A" + std::to_string(row), z = "Z" + std::to_string(row);
    DispDriver whole = sheet.Object(xl::Range, {DispArg(a.c_str()), DispArg(z.c_str())});
    if (action == xl::Delete) {
        whole.Call(xl::Delete, {DispArg((int)xl::ShiftUp)});
    } else {
        whole.Call(xl::Insert, {DispArg((int)xl::ShiftDown)});
        whole.Call(xl::FillUp);
    }
}

}  // namespace

// Places at most one pair, the first in the job's order that matches, and answers 1 only then.
// With exact set the whole cell must equal the tag, otherwise holding it is enough. Tags must be
// in small letters, as they are compared with the lowered text.
int LExcel::PutCellTags(DispDriver& cell, DispDriver& sheet, const char* address, const char* address2,
                        ArrayInExcel* job, int exact)
{
    std::string text = cell.Text(xl::Formula);
    if (text.empty())
        return 0;
    std::string lower = LowerText(text);
    unsigned long index = 0;
    const ArrayInExcelRow* pair = 0;
    for (unsigned long i = 0; const ArrayInExcelRow* r = job->Row(i); ++i) {
        // An empty tag would be found in any text.
        if (!r->tag[0])
            continue;
        if (exact ? lower == r->tag : lower.find(r->tag) != std::string::npos) {
            pair = r, index = i;
            break;
        }
    }
    // A leading # marks a repeating row: with a matching pair a row is inserted before the cell is
    // filled, and without one the row is deleted.
    bool repeating = lower[0] == '#';
    if (!pair) {
        if (repeating)
            DeleteRowOf(cell, sheet, xl::Delete);
        return 0;
    }
    if (repeating) {
        try {
            DeleteRowOf(cell, sheet, xl::Insert);
        } catch (const DispError&) {
            return 0;
        }
        text.erase(0, 1);
    }
    // Copied, because DeleteStruct below removes the row that pair points to.
    std::string tag = pair->tag, value = pair->value;
    size_t at = text.find(tag);
    // A tag written with capitals is found only in the lowered text, and the words around it then
    // become small as well: with the tag [name], Bus [Name] turns into bus and the value. Only the
    // first occurrence is replaced.
    if (at == std::string::npos) {
        text = LowerText(text);
        at = text.find(tag);
    }
    if (at != std::string::npos)
        text.replace(at, tag.size(), value);
    // Each pair is used once; Sablon sees its progress by the shrinking count.
    job->DeleteStruct(index);
    // Written by address and not through cell, since Excel moves a range along when a row is
    // inserted above it.
    GuardedWrite(sheet.Object(xl::Range, {DispArg(address), DispArg(address2)}), text);
    return 1;
}

// A text that Excel refuses, such as a broken formula, is tried again with a blank in front, which
// makes it plain text. If that is refused too, a fixed text takes its place, and a failure of this
// last put goes on to the caller.
void GuardedWrite(const DispDriver& range, const std::string& text)
{
    try {
        range.Put(xl::Formula, DispArg(text.c_str()));
    } catch (const DispError&) {
        try {
            range.Put(xl::Formula, DispArg((" " + text).c_str()));
        } catch (const DispError&) {
            range.Put(xl::Formula, DispArg("bad text"));
        }
    }
}

