// The workbook model of the automation stand-in: books of sheets of cells with the formats the
// export writes (fonts, borders, alignment, wrap, sizes, merges, pictures), the spreadsheet's
// rules for what a written text becomes (number, formula, text), row insert, delete and fill,
// and the Office Open XML file of a book (sheetfile.cpp). Texts are UTF-16 as automation hands
// them over. No window or COM object here: the benchmark uses it directly.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sheet {

struct Format {
    bool bold = false;
    bool shadow = false;
    double size = 11;
    int border = 0;   // line style of the four edges, 0 none
    bool openTop = false, openBottom = false;  // an edge taken off by the inside horizontal lines
    int halign = 0;   // 0 general, 2 left, 3 centre, 4 right
    int valign = 0;   // 0 bottom, 1 top, 2 centre
    bool wrap = false;
    bool quoted = false;  // a text written with the leading "'"
    bool operator<(const Format& o) const;
    bool operator==(const Format& o) const;
};

enum CellKind { kEmpty, kNumber, kText, kFormula };

struct Cell {
    CellKind kind = kEmpty;
    double number = 0;
    std::wstring text;  // the text, or the formula with its "="
    Format format;
};

struct Area {  // zero-based, inclusive
    int row1 = 0, col1 = 0, row2 = 0, col2 = 0;
    bool Holds(int r, int c) const { return r >= row1 && r <= row2 && c >= col1 && c <= col2; }
};

struct Picture {
    std::string png;  // the file's bytes
    double left = 0, top = 0, width = 0, height = 0;  // points
    double naturalWidth = 0, naturalHeight = 0;        // the image's own size in points
    int border = 0;
};

class Sheet {
public:
    explicit Sheet(const std::wstring& n) : name(n) {}
    std::wstring name;
    std::map<long long, Cell> cells;  // key: row << 20 | column
    std::map<int, double> rowHeights;  // points
    std::map<int, double> colWidths;   // characters
    std::vector<Area> merges;
    std::vector<Picture> pictures;

    static long long Key(int row, int col) { return ((long long)row << 20) | col; }
    static int RowOf(long long key) { return (int)(key >> 20); }
    static int ColOf(long long key) { return (int)(key & 0xFFFFF); }
    const Cell* Find(int row, int col) const;
    Cell& At(int row, int col) { return cells[Key(row, col)]; }

    // Writes a text as the spreadsheet takes it from its Formula property: a formula ("=..."
    // checked first), a number, a text ("'" in front makes a text of anything). False for a
    // formula the spreadsheet refuses; the cell stays as it was then.
    bool PutFormula(int row, int col, const std::wstring& text);
    bool PutFormula(int row, int col, std::wstring&& text);  // the text is taken over
    void PutNumber(int row, int col, double value);
    // The cell as its Formula property reads: the formula, the number as text or the text.
    std::wstring Formula(int row, int col) const;
    // The length of that text for a cell.
    static size_t FormulaLength(const Cell& c);

    // Shift down / up within the area's columns; the cells below move.
    void InsertRows(const Area& a);
    void DeleteRows(const Area& a);
    // Each column of the area takes its bottom cell into the cells above it; a one-row area
    // takes the row below it.
    void FillUp(const Area& a);
    void Clear(const Area& a);
    void AutoFit(int col1, int col2);

    double RowHeight(int row) const;
    double ColWidth(int col) const;  // characters
    double ColWidthPoints(int col) const;
    double Left(int col) const;
    double Top(int row) const;
    Area MergeAreaOf(int row, int col) const;

private:
    template <class Text>
    bool Write(int row, int col, Text&& text);
};

class Book {
public:
    std::wstring path;   // the file it was opened from or saved as; empty for a new book
    std::wstring title;
    std::vector<std::shared_ptr<Sheet>> sheets;
    int active = 0;

    // Index of the sheet of that name, compared without letter case; -1 when none.
    int SheetIndex(const std::wstring& name) const;
    // "Лист1", "Лист2" ...: the first such name no sheet carries.
    std::wstring NewSheetName() const;
};

// "=..." as the spreadsheet takes it: balanced brackets outside quotes, closed quotes, known
// functions only, something after "=" and no operator at its end.
bool FormulaAccepted(const std::wstring& formula);
// A formula in the user's language (Russian function names, ";" between arguments) in the
// spreadsheet's own form.
std::wstring FormulaFromLocal(const std::wstring& local);
// Whether the whole text is a number as a cell takes it.
bool TextIsNumber(const std::wstring& text, double* value);
// A whole number below 10^15 as "%.15g" writes it, without the cost of a formatted print:
// its length, or 0 for any other value (the caller prints it). The buffer takes 17 characters.
int WholeNumberText(double value, char* out);

// Column letters of a zero-based column: A..Z, AA..ZZ, AAA...
std::wstring ColumnName(int col);
// "B12" or "$B$12" into zero-based row and column; false for anything else.
bool ParseAddress(const std::wstring& text, int* row, int* col);
// "A1:C5" or "A1" into an area.
bool ParseArea(const std::wstring& text, Area* area);

// The book as an Office Open XML workbook; false with a reason when the file cannot be written.
bool SaveBook(const Book& book, const std::wstring& path, std::string* error);
// A workbook file into a book: values, formulas, merges, row heights, column widths, title.
bool OpenBook(Book* book, const std::wstring& path, std::string* error);

std::string Utf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);

}  // namespace sheet
