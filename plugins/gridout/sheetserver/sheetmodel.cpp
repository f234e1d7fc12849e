/*
 * Keeps the cells, merges, row heights and column widths of sheets in memory and converts between
 * typed text, addresses and stored values. Text put into a cell goes through Write, which sorts it
 * into empty, text, formula or number, and Formula turns the stored value back into text. Formulas
 * are checked for form by FormulaAccepted but not calculated here. Write does not call
 * FormulaFromLocal, so Russian function names must be translated before the text reaches it. Cells
 * sit in a map ordered by row and then column, which the range operations walk from a row's first
 * key. Rows and columns count from zero; only address text counts from one.
 */
#include "sheetmodel.h"

#include <windows.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#include <algorithm>
#include <tuple>

namespace sheet {

// Ordering and equality tie the same fields in the same order. A field added to one list must go
// into the other too, or two formats could be unequal while neither sorts before the other.
bool Format::operator<(const Format& o) const
{
    return std::tie(bold, shadow, size, border, openTop, openBottom, halign, valign, wrap, quoted) <
           std::tie(o.bold, o.shadow, o.size, o.border, o.openTop, o.openBottom, o.halign, o.valign, o.wrap, o.quoted);
}

bool Format::operator==(const Format& o) const
{
    return std::tie(bold, shadow, size, border, openTop, openBottom, halign, valign, wrap, quoted) ==
           std::tie(o.bold, o.shadow, o.size, o.border, o.openTop, o.openBottom, o.halign, o.valign, o.wrap, o.quoted);
}

std::string Utf8(const std::wstring& text)
{
    if (text.empty())
        return std::string();
    // The first call measures and the second fills. Passing the length explicitly keeps a
    // terminator out of the count, and a failed measurement gives an empty string.
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), 0, 0, 0, 0);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), &out[0], n, 0, 0);
    return out;
}

std::wstring FromUtf8(const std::string& text)
{
    if (text.empty())
        return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), 0, 0);
    std::wstring out(n > 0 ? n : 0, L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), &out[0], n);
    return out;
}

std::wstring ColumnName(int col)
{
    std::wstring s;
    // Letters form a base 26 count without a zero digit, hence the minus one at both steps. Column
    // 26 starts as c = 27: 26 % 26 gives A, then c becomes 1 and gives another A, so the name is
    // AA. Column 25 is Z.
    for (int c = col + 1; c > 0; c = (c - 1) / 26)
        s.insert(s.begin(), (wchar_t)(L'A' + (c - 1) % 26));
    return s;
}

// Reads addresses such as $B$12, which gives row 11 and column 1. The outputs are written only on
// success, so a caller's values survive a refused text.
bool ParseAddress(const std::wstring& text, int* row, int* col)
{
    size_t i = 0, n = text.size();
    if (i < n && text[i] == L'$')
        ++i;
    int c = 0, letters = 0;
    // Stopping at four letters, and below at eight digits, keeps both sums far from overflow.
    // Anything left over then fails the digit or end-of-text test.
    while (i < n && letters < 4 && ((text[i] >= L'A' && text[i] <= L'Z') || (text[i] >= L'a' && text[i] <= L'z'))) {
        wchar_t ch = text[i] >= L'a' ? (wchar_t)(text[i] - L'a' + L'A') : text[i];
        c = c * 26 + (ch - L'A' + 1);
        ++i, ++letters;
    }
    if (!letters || c > 16384)
        return false;
    if (i < n && text[i] == L'$')
        ++i;
    long r = 0;
    int digits = 0;
    while (i < n && text[i] >= L'0' && text[i] <= L'9' && digits < 8) {
        r = r * 10 + (text[i] - L'0');
        ++i, ++digits;
    }
    if (!digits || i != n || r < 1 || r > 1048576)
        return false;
    *row = (int)r - 1;
    *col = c - 1;
    return true;
}

bool ParseArea(const std::wstring& text, Area* area)
{
    // Only the first colon splits the text; a second one stays in the right half and makes
    // ParseAddress fail. Corners may come in either order: C5:A2 ends up as rows 1 to 4 and
    // columns 0 to 2.
    size_t colon = text.find(L':');
    Area a;
    if (colon == std::wstring::npos) {
        if (!ParseAddress(text, &a.row1, &a.col1))
            return false;
        a.row2 = a.row1, a.col2 = a.col1;
    } else if (!ParseAddress(text.substr(0, colon), &a.row1, &a.col1) ||
               !ParseAddress(text.substr(colon + 1), &a.row2, &a.col2)) {
        return false;
    }
    if (a.row2 < a.row1)
        std::swap(a.row1, a.row2);
    if (a.col2 < a.col1)
        std::swap(a.col1, a.col2);
    *area = a;
    return true;
}

bool TextIsNumber(const std::wstring& text, double* value)
{
    if (text.empty() || iswspace(text[0]) || iswspace(text[text.size() - 1]))
        return false;
    // This filter keeps out forms that wcstod would take, such as 0x10, inf and nan, so they
    // remain text.
    for (wchar_t ch : text)
        if (!((ch >= L'0' && ch <= L'9') || ch == L'.' || ch == L'-' || ch == L'+' || ch == L'e' || ch == L'E'))
            return false;
    wchar_t* end = 0;
    double v = wcstod(text.c_str(), &end);
    // The whole text must be used up, so 1-2 is refused where wcstod stops at the minus. 1e999
    // overflows to infinity and is refused as well.
    if (!end || *end || !isfinite(v))
        return false;
    *value = v;
    return true;
}

// Writes a whole number without going through printf and returns its length, or 0 when the caller
// must format the value itself. The buffer needs 17 characters: a sign, 15 digits and the
// terminator.
int WholeNumberText(double value, char* out)
{
    // Written as a negated range test so that NaN fails it too. Negative zero is left to the
    // caller's %.15g, which keeps its sign.
    if (!(value > -1e15 && value < 1e15) || value != floor(value) || (value == 0 && signbit(value)))
        return 0;
    long long n = (long long)value;
    unsigned long long u = n < 0 ? 0ull - (unsigned long long)n : (unsigned long long)n;
    char digits[20];
    int k = 0;
    // Digits come out lowest first and are reversed below: 120 is collected as 0, 2, 1. The do
    // loop makes zero yield one digit.
    do {
        digits[k++] = (char)('0' + u % 10);
        u /= 10;
    } while (u);
    int len = 0;
    if (n < 0)
        out[len++] = '-';
    while (k)
        out[len++] = digits[--k];
    out[len] = 0;
    return len;
}

namespace {

const wchar_t* const kFunctions[] = {
    L"ABS", L"AND", L"AVERAGE", L"CONCATENATE", L"COUNT", L"COUNTA", L"DATE", L"DAY", L"HOUR",
    L"IF", L"INT", L"LEN", L"MAX", L"MIN", L"MINUTE", L"MOD", L"MONTH", L"NOT", L"NOW", L"OR",
    L"ROUND", L"SECOND", L"SUM", L"TEXT", L"TIME", L"TODAY", L"YEAR"};

bool KnownFunction(const std::wstring& name)
{
    std::wstring up = name;
    for (wchar_t& ch : up)
        ch = towupper(ch);
    for (const wchar_t* f : kFunctions)
        if (up == f)
            return true;
    return false;
}

bool IsOperator(wchar_t ch)
{
    // wcschr also finds the terminating zero, so a zero character counts as an operator.
    // FormulaAccepted depends on this to refuse a formula of nothing but spaces after the equals
    // sign, where last is still 0.
    return wcschr(L"+-*/^&=<>,;", ch) != 0;
}

bool IsNameChar(wchar_t ch)
{
    if (ch < 0x80)  // the ASCII letters and digits without asking the library
        return (ch >= L'0' && ch <= L'9') || (ch >= L'A' && ch <= L'Z') || (ch >= L'a' && ch <= L'z') || ch == L'_' ||
               ch == L'.' || ch == L'$';
    // Everything from 0x400 up, where Cyrillic begins, counts as part of a name; iswalnum decides
    // for the characters between ASCII and there.
    return ch >= 0x400 || iswalnum(ch);
}

}  // namespace

// Scans the formula once, tracking bracket depth and the last character that was not a space. It
// checks form and function names, not whether the references or arguments make sense.
bool FormulaAccepted(const std::wstring& formula)
{
    if (formula.size() < 2 || formula[0] != L'=')
        return false;
    int depth = 0;
    wchar_t last = 0;
    for (size_t i = 1; i < formula.size(); ++i) {
        wchar_t ch = formula[i];
        if (ch == L'"') {
            // A doubled quote inside a literal needs no special case: it reads as one literal
            // ending and another starting right after it.
            size_t close = formula.find(L'"', i + 1);
            if (close == std::wstring::npos)
                return false;
            i = close;
            last = ch;
            continue;
        }
        if (ch == L'(') {
            ++depth;
        } else if (ch == L')') {
            // An empty last argument is allowed, so =IF(A1,) passes while =SUM(1+) does not.
            if (--depth < 0 || IsOperator(last) && last != L',')
                return false;
        } else if (IsNameChar(ch)) {
            size_t j = i;
            while (j < formula.size() && IsNameChar(formula[j]))
                ++j;
            // A run of name characters covers references like $A$1 and numbers like 1.5 as well;
            // it has to be a known function only when a bracket follows directly.
            if (j < formula.size() && formula[j] == L'(' && !KnownFunction(formula.substr(i, j - i)))
                return false;
            i = j - 1;
            ch = formula[i];
        } else if (ch == L'!' || ch == L':' || ch == L'%' || ch == L' ') {
        } else if (!IsOperator(ch)) {
            return false;
        }
        if (ch != L' ')
            last = ch;
    }
    return depth == 0 && !(IsOperator(last) && last != L'=') && last != L'(';
}

// Turns =СУММ(A1;B1) into =SUM(A1,B1). Names match in capitals only, and text within quotes is
// copied untouched, up to the end if the quote is not closed.
std::wstring FormulaFromLocal(const std::wstring& local)
{
    static const struct {
        const wchar_t* local;
        const wchar_t* own;
    } kNames[] = {{L"ДАТА", L"DATE"}, {L"ВРЕМЯ", L"TIME"}, {L"СУММ", L"SUM"}, {L"ЕСЛИ", L"IF"},
                  {L"МАКС", L"MAX"}, {L"МИН", L"MIN"}, {L"СРЗНАЧ", L"AVERAGE"}, {L"ОКРУГЛ", L"ROUND"}};
    std::wstring out;
    for (size_t i = 0; i < local.size(); ++i) {
        wchar_t ch = local[i];
        if (ch == L'"') {
            size_t close = local.find(L'"', i + 1);
            size_t end = close == std::wstring::npos ? local.size() : close + 1;
            out += local.substr(i, end - i);
            i = end - 1;
            continue;
        }
        if (ch == L';') {
            out += L',';
            continue;
        }
        bool replaced = false;
        for (const auto& n : kNames) {
            if (ch != n.local[0])
                continue;
            size_t len = wcslen(n.local);
            // The bracket after and the non-name character before ensure a whole function name is
            // matched, so a longer name that ends in МИН is not cut apart.
            if (local.compare(i, len, n.local) == 0 && i + len < local.size() && local[i + len] == L'(' &&
                (i == 0 || !IsNameChar(local[i - 1]))) {
                out += n.own;
                i += len - 1;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out += ch;
    }
    return out;
}

// Returns null for a cell that is not stored. The pointer stays good while other cells come and
// go, because map nodes do not move, but not once this cell is erased.
const Cell* Sheet::Find(int row, int col) const
{
    auto it = cells.find(Key(row, col));
    return it == cells.end() ? 0 : &it->second;
}

// The written text goes into the cell copied, or moved when the caller gives it up.
template <class Text>
bool Sheet::Write(int row, int col, Text&& text)
{
    // Checked before the map is touched, since indexing it would create an empty cell for a
    // refused formula.
    if (!text.empty() && text[0] == L'=' && !FormulaAccepted(text))
        return false;  // the cell stays as it was
    Cell& cell = cells[Key(row, col)];
    // Cleared for every kind and set again only for a leading apostrophe. '012 is stored as the
    // text 012 with the flag set, so it is not taken for the number 12.
    cell.format.quoted = false;
    double v;
    if (text.empty()) {
        cell.kind = kEmpty;
        cell.text.clear();
    } else if (text[0] == L'\'') {
        cell.kind = kText;
        cell.text.assign(text, 1, std::wstring::npos);
        cell.format.quoted = true;
    } else if (text[0] == L'=') {
        cell.kind = kFormula;
        cell.text = std::forward<Text>(text);
    } else if (TextIsNumber(text, &v)) {
        cell.kind = kNumber;
        cell.number = v;
        cell.text.clear();
    } else {
        cell.kind = kText;
        cell.text = std::forward<Text>(text);
    }
    return true;
}

bool Sheet::PutFormula(int row, int col, const std::wstring& text)
{
    return Write(row, col, text);
}

bool Sheet::PutFormula(int row, int col, std::wstring&& text)
{
    return Write(row, col, std::move(text));
}

void Sheet::PutNumber(int row, int col, double value)
{
    Cell& c = At(row, col);
    c.kind = kNumber;
    c.number = value;
    c.text.clear();
    c.format.quoted = false;
}

std::wstring Sheet::Formula(int row, int col) const
{
    const Cell* c = Find(row, col);
    if (!c || c->kind == kEmpty)
        return std::wstring();
    if (c->kind == kNumber) {
        char whole[24];
        if (int n = WholeNumberText(c->number, whole))
            return std::wstring(whole, whole + n);
        wchar_t buf[64];
        swprintf(buf, 64, L"%.15g", c->number);
        return buf;
    }
    return c->text;
}

// Gives the length of what Formula returns without building the string for text cells. The two
// must format numbers alike, or AutoFit measures something other than the cell's text.
size_t Sheet::FormulaLength(const Cell& c)
{
    if (c.kind == kEmpty)
        return 0;
    if (c.kind != kNumber)
        return c.text.size();
    char whole[24];
    if (int n = WholeNumberText(c.number, whole))
        return (size_t)n;
    wchar_t buf[64];
    swprintf(buf, 64, L"%.15g", c.number);
    return wcslen(buf);
}

namespace {

// Moves the cells of columns col1..col2 from row `from` on by `by` rows (negative: up). The
// cells are taken out of the map and put back under their new keys, not copied.
void ShiftRows(std::map<long long, Cell>& cells, int col1, int col2, int from, int by)
{
    // All cells are taken out before any goes back, so a shifted cell cannot meet one that is
    // still waiting to move.
    std::vector<std::map<long long, Cell>::node_type> moved;
    for (auto it = cells.lower_bound(Sheet::Key(from, 0)); it != cells.end();) {
        int r = Sheet::RowOf(it->first), c = Sheet::ColOf(it->first);
        if (c >= col1 && c <= col2) {
            // The successor is fetched first because extract takes the node out of the map, and
            // the loop could not go on from it.
            auto next = std::next(it);
            moved.push_back(cells.extract(it));
            moved.back().key() = Sheet::Key(r + by, c);
            it = next;
        } else {
            ++it;
        }
    }
    for (auto& m : moved) {
        auto put = cells.insert(std::move(m));
        // On an occupied key the insert hands the node back, and its content then replaces the
        // cell there.
        if (!put.inserted)
            put.position->second = std::move(put.node.mapped());
    }
}

void ShiftHeights(std::map<int, double>& heights, int from, int by)
{
    std::map<int, double> out;
    for (auto& h : heights)
        if (h.first < from)
            out[h.first] = h.second;
        else if (h.first + by >= from || by > 0)
            out[h.first + by] = h.second;
    heights.swap(out);
}

}  // namespace

void Sheet::InsertRows(const Area& a)
{
    // Both ends count, so rows 4 to 6 give 3 and a cell from row 4 lands in row 7. Cells outside
    // the area's columns stay where they are.
    int count = a.row2 - a.row1 + 1;
    ShiftRows(cells, a.col1, a.col2, a.row1, count);
    ShiftHeights(rowHeights, a.row1, count);
    for (Area& m : merges)
        if (m.row1 >= a.row1)
            m.row1 += count, m.row2 += count;
}

void Sheet::DeleteRows(const Area& a)
{
    int count = a.row2 - a.row1 + 1;
    // The shift overwrites only where a cell comes up from below, so old cells left here would
    // show through wherever the row below has a gap.
    Clear(a);
    // Merges inside the deleted rows go before the others are renumbered, while the row numbers
    // still agree with the area. After an erase the next merge slides into slot i, so i does not
    // advance.
    for (size_t i = 0; i < merges.size();)
        if (merges[i].row1 >= a.row1 && merges[i].row2 <= a.row2)
            merges.erase(merges.begin() + i);
        else
            ++i;
    for (Area& m : merges)
        if (m.row1 > a.row2)
            m.row1 -= count, m.row2 -= count;
    for (int r = a.row1; r <= a.row2; ++r)
        rowHeights.erase(r);
    ShiftRows(cells, a.col1, a.col2, a.row2 + 1, -count);
    ShiftHeights(rowHeights, a.row2 + 1, -count);
}

void Sheet::FillUp(const Area& a)
{
    // With several rows the bottom one is copied up: rows 3 to 6 take row 6 into 3, 4 and 5. A
    // single row 3 takes its content from row 4 below.
    int source = a.row1 == a.row2 ? a.row2 + 1 : a.row2;
    int last = a.row1 == a.row2 ? a.row2 : a.row2 - 1;
    // the source row's cells first (it lies outside the filled rows), then the rows in key
    // order, each cell put beside the one before it
    std::vector<const Cell*> from;
    for (int c = a.col1; c <= a.col2; ++c)
        from.push_back(Find(source, c));
    for (int r = a.row1; r <= last; ++r) {
        // Throughout the row, hint is the first stored cell at or after column c. That lets a gap
        // in the source erase the old target cell, and inserts avoid a fresh search.
        auto hint = cells.lower_bound(Key(r, a.col1));
        for (int c = a.col1; c <= a.col2; ++c) {
            const Cell* cell = from[c - a.col1];
            if (!cell) {
                if (hint != cells.end() && hint->first == Key(r, c))
                    hint = cells.erase(hint);
                continue;
            }
            // The cell is copied as it is, format included, and references in a formula are not
            // adjusted to the new row.
            hint = std::next(cells.insert_or_assign(hint, Key(r, c), *cell));
        }
    }
    // If the source row has no height of its own, the filled rows keep theirs.
    auto h = rowHeights.find(source);
    for (int r = a.row1; r <= last && h != rowHeights.end(); ++r)
        rowHeights[r] = h->second;
}

void Sheet::Clear(const Area& a)
{
    // This bound lies past the cleared rows, so it is never erased and stays valid through the
    // loop. Erased cells lose their format along with their content.
    auto end = cells.lower_bound(Key(a.row2 + 1, 0));
    for (auto it = cells.lower_bound(Key(a.row1, 0)); it != end;)
        if (a.Holds(RowOf(it->first), ColOf(it->first)))
            it = cells.erase(it);
        else
            ++it;
}

void Sheet::AutoFit(int col1, int col2)
{
    if (col2 < col1)
        return;
    std::vector<long long> longest;  // per column from col1; -1 for a column without a cell
    for (auto& c : cells) {
        int col = ColOf(c.first);
        if (col < col1 || col > col2 || c.second.format.wrap)
            continue;
        // Grows only as far as the last column that has a cell, so a very wide range costs no
        // memory.
        if ((size_t)(col - col1) >= longest.size())
            longest.resize(col - col1 + 1, -1);
        long long& l = longest[col - col1];
        // Scales the length by font size against 11 and rounds it: 10 characters at size 22 count
        // as 20, for a width of 21.5. Formula cells are measured by their formula text.
        l = std::max(l, (long long)(size_t)(FormulaLength(c.second) * c.second.format.size / 11.0 + 0.5));
    }
    for (size_t k = 0; k < longest.size(); ++k)
        if (longest[k] >= 0)
            colWidths[col1 + (int)k] = std::max(8.43, std::min(255.0, (double)(size_t)longest[k] + 1.5));
}

double Sheet::RowHeight(int row) const
{
    auto it = rowHeights.find(row);
    return it == rowHeights.end() ? 15.0 : it->second;
}

double Sheet::ColWidth(int col) const
{
    auto it = colWidths.find(col);
    return it == colWidths.end() ? 8.43 : it->second;
}

double Sheet::ColWidthPoints(int col) const
{
    // a character of the standard font is 7 pixels, with 5 pixels of margin; 96 pixels an inch
    return floor(ColWidth(col) * 7 + 5 + 0.5) * 0.75;
}

// Adds up the columns before this one, so column 0 is at 0 and, with default widths, column 3 at
// 144 points.
double Sheet::Left(int col) const
{
    double x = 0;
    for (int c = 0; c < col; ++c)
        x += ColWidthPoints(c);
    return x;
}

double Sheet::Top(int row) const
{
    double y = 0;
    for (int r = 0; r < row; ++r)
        y += RowHeight(r);
    return y;
}

// A cell outside any merge yields an area of just itself, so callers need no special case.
Area Sheet::MergeAreaOf(int row, int col) const
{
    for (const Area& m : merges)
        if (m.Holds(row, col))
            return m;
    Area a;
    a.row1 = a.row2 = row;
    a.col1 = a.col2 = col;
    return a;
}

int Book::SheetIndex(const std::wstring& name) const
{
    // Names compare without regard to case under the user's locale, so two names differing only in
    // case count as the same sheet.
    for (size_t i = 0; i < sheets.size(); ++i)
        if (CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, sheets[i]->name.c_str(), -1, name.c_str(), -1) ==
            CSTR_EQUAL)
            return (int)i;
    return -1;
}

std::wstring Book::NewSheetName() const
{
    // Takes the lowest free number: with Лист1 and Лист3 present the result is Лист2.
    for (int i = 1;; ++i) {
        std::wstring n = L"Лист" + std::to_wstring(i);
        if (SheetIndex(n) < 0)
            return n;
    }
}

}  // namespace sheet
