// The spreadsheet automation server that stands in for the spreadsheet program on machines that
// have none: an in-process server registered as "Excel.Application" (never over a registration
// of another server). Its objects answer Invoke by the dispatch identifiers the export uses, over
// the workbook model, and every call is logged (SheetLogText) so that tests can compare what a
// client did with what it should have done. SheetFailOn makes one member fail as the real
// program fails: DISP_E_EXCEPTION.
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <stdio.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "sheetmodel.h"

using namespace sheet;

#ifndef SELFREG_E_CLASS
#define SELFREG_E_CLASS ((HRESULT)0x80040201L)
#endif

namespace {

// {6F1D3A52-8B0C-4E2A-9C71-5A3E0B9D2F41}
const CLSID kClsid = {0x6f1d3a52, 0x8b0c, 0x4e2a, {0x9c, 0x71, 0x5a, 0x3e, 0x0b, 0x9d, 0x2f, 0x41}};
// The same identifier as kClsid, in the registry's text form. The two must change together: COM
// finds the library by this text, while DllGetClassObject compares the binary value.
const char kClsidText[] = "{6F1D3A52-8B0C-4E2A-9C71-5A3E0B9D2F41}";
const char kProgId[] = "Excel.Application";

// Set by DllMain; DllRegisterServer needs it to ask for this library's own path rather than that
// of the host program.
HMODULE g_self;
// Living automation objects and server locks, changed with interlocked calls only. DllCanUnloadNow
// lets the library go when both are 0.
LONG g_objects, g_locks;

// Guards the log text, the set of failing members and the held name. It isn't recursive, so code
// that already holds it must append to g_log directly instead of calling LogLine.
std::mutex g_logLock;
std::string g_log;
std::set<std::string> g_failing;
std::string g_hold;
volatile LONG g_logging = 1;
// Made by the first SheetHoldOn, so it is null until then and Invoke has to test it before
// waiting.
HANDLE g_holdEvent;

std::string Narrow(const std::wstring& w)
{
    // A zero length is an error for WideCharToMultiByte, so the empty text is answered before the
    // two calls: one to learn the size, one to convert.
    if (w.empty())
        return std::string();
    int n = WideCharToMultiByte(CP_ACP, 0, w.data(), (int)w.size(), 0, 0, 0, 0);
    std::string s(n, '\0');
    WideCharToMultiByte(CP_ACP, 0, w.data(), (int)w.size(), &s[0], n, 0, 0);
    return s;
}

// Writes one value in its log form. Texts stand in quotes, so the text "5" and the number 5 stay
// apart in a log.
std::string VariantText(const VARIANT* v)
{
    char buf[64];
    switch (V_VT(v)) {
    // An optional argument the client left out arrives as this error code, so it is logged as
    // missing and not as an error.
    case VT_ERROR: return V_ERROR(v) == DISP_E_PARAMNOTFOUND ? "missing" : "error";
    case VT_BSTR: return "\"" + Narrow(V_BSTR(v) ? std::wstring(V_BSTR(v), SysStringLen(V_BSTR(v))) : L"") + "\"";
    case VT_BOOL: return V_BOOL(v) ? "TRUE" : "FALSE";
    case VT_DISPATCH: return "object";
    case VT_EMPTY: return "empty";
    default: {
        VARIANT d;
        VariantInit(&d);
        if (FAILED(VariantChangeType(&d, const_cast<VARIANT*>(v), 0, VT_R8)))
            return "?";
        // "%g" keeps six significant digits: 2.5 is logged as 2.5, but 1234567 as 1.23457e+06. A
        // test comparing logs sees the rounded form.
        snprintf(buf, sizeof buf, "%g", V_R8(&d));
        return buf;
    }
    }
}

// The state shared by all objects that descend from one created application. Obj::Make passes the
// pointer on, so a change made through one object shows in the others.
struct App {
    bool visible = true;
    std::vector<std::shared_ptr<Book>> books;
};

// The order matters: the values index kKindNames below, and FindMember sizes its table as kBorder
// + 1, so kBorder has to stay the last one.
enum Kind { kApp, kBooks, kBook, kSheets, kSheet, kRange, kFont, kBorders, kShapes, kShape, kPicture, kBorder };
const char* const kKindNames[] = {"Application", "Workbooks", "Workbook", "Worksheets", "Worksheet", "Range",
                                  "Font", "Borders", "Shapes", "Shape", "Picture", "Border"};

class Obj;

// One Invoke: its arguments in the caller's order, the result and the log line's parts.
struct Call {
    Obj* self;
    DISPPARAMS* params;
    WORD flags;
    VARIANT* result;
    // Goes into the log line and, while logging is on, into the description of the exception the
    // client receives.
    std::string error;  // set by a handler that fails

    // In a property put the new value takes one entry of the argument array; it is no positional
    // argument and is left out of the count.
    UINT Count() const { return params->cArgs - (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF) ? 1 : 0); }
    // The i-th positional argument (0 first), or null when absent or missing.
    VARIANT* Arg(UINT i) const
    {
        UINT n = Count();
        if (i >= n)
            return 0;
        // Automation stores arguments last to first: with three of them, argument 0 is rgvarg[2]
        // and argument 2 is rgvarg[0].
        VARIANT* v = &params->rgvarg[params->cArgs - 1 - i];
        // Some clients pass a variant by reference; one level is followed so that the handlers see
        // the value itself.
        if (V_VT(v) == (VT_VARIANT | VT_BYREF))
            v = V_VARIANTREF(v);
        // An argument marked as left out becomes null, the same as one beyond the count, so
        // handlers have a single case to test.
        return V_VT(v) == VT_ERROR && V_ERROR(v) == DISP_E_PARAMNOTFOUND ? 0 : v;
    }
    VARIANT* Value() const
    {
        if (!(flags & DISPATCH_PROPERTYPUT) || !params->cArgs)
            return 0;
        // The value of a put is the first array entry, since it is the last argument and the array
        // runs backwards.
        VARIANT* v = &params->rgvarg[0];
        return V_VT(v) == (VT_VARIANT | VT_BYREF) ? V_VARIANTREF(v) : v;
    }
    // Gives the value as text; false leaves *out untouched. A BSTR is copied by its stored length,
    // so zero characters inside it survive, and a null BSTR counts as the empty text.
    bool Text(VARIANT* v, std::wstring* out) const
    {
        if (!v)
            return false;
        if (V_VT(v) == VT_BSTR) {
            out->assign(V_BSTR(v) ? V_BSTR(v) : L"", V_BSTR(v) ? SysStringLen(V_BSTR(v)) : 0);
            return true;
        }
        VARIANT s;
        VariantInit(&s);
        if (FAILED(VariantChangeType(&s, v, 0, VT_BSTR)))
            return false;
        out->assign(V_BSTR(&s), SysStringLen(V_BSTR(&s)));
        VariantClear(&s);
        return true;
    }
    // Gives the value as a number. On false, which includes a null argument, *out keeps what it
    // held; handlers with optional arguments rely on this by setting the default first. A true
    // boolean converts to -1, hence the tests against 0 rather than 1.
    bool Number(VARIANT* v, double* out) const
    {
        if (!v)
            return false;
        VARIANT d;
        VariantInit(&d);
        // The fixed US English locale makes a text such as "1.5" read with a decimal point
        // whatever the user's regional settings are.
        if (FAILED(VariantChangeTypeEx(&d, v, MAKELCID(0x409, SORT_DEFAULT), 0, VT_R8)))
            return false;
        *out = V_R8(&d);
        return true;
    }
    void Return(double v)
    {
        // The client may pass no place for a result; each of the Return methods has to allow for
        // that.
        if (result) {
            V_VT(result) = VT_R8;
            V_R8(result) = v;
        }
    }
    void ReturnInt(long v)
    {
        if (result) {
            V_VT(result) = VT_I4;
            V_I4(result) = v;
        }
    }
    void ReturnBool(bool v)
    {
        if (result) {
            V_VT(result) = VT_BOOL;
            V_BOOL(result) = v ? VARIANT_TRUE : VARIANT_FALSE;
        }
    }
    void ReturnText(const std::wstring& v)
    {
        if (result) {
            V_VT(result) = VT_BSTR;
            // The new string belongs to the client, who frees it with the result. The explicit
            // length keeps zero characters inside the text.
            V_BSTR(result) = SysAllocStringLen(v.data(), (UINT)v.size());
        }
    }
    void ReturnObject(IDispatch* d);
    // Returns false so that a handler can store the reason and leave in one statement: return
    // c.Fail("...").
    bool Fail(const char* why)
    {
        error = why;
        return false;
    }
};

// A member's code: true for success, false for a failure, with the reason set through Call::Fail.
typedef bool (*Handler)(Call& c);

struct Member {
    Kind kind;
    DISPID id;
    const char* name;
    Handler handler;
};

// One class serves all automation objects. The kind selects the members in kMembers, and the
// remaining fields say what the object points at. Shared pointers keep the book and sheet alive
// for a client that still holds an object after Quit or Close has emptied the list.
class Obj : public IDispatch {
public:
    Obj(Kind k, std::shared_ptr<App> a) : kind(k), app(std::move(a)) { InterlockedIncrement(&g_objects); }
    virtual ~Obj() { InterlockedDecrement(&g_objects); }

    Kind kind;
    std::shared_ptr<App> app;
    std::shared_ptr<Book> book;
    std::shared_ptr<Sheet> sheet;
    Area area;
    // An index and not a pointer, because the vector of pictures may move its elements when
    // another one is added.
    size_t picture = 0;
    int edge = 0;  // a border of a range's Borders: its index (12 the inside horizontal lines)

    // Makes a child object that points at the same things as this one; the caller then narrows or
    // widens it. The edge isn't copied and stays 0, which LineStyle uses to recognise a picture's
    // border. The new object carries one reference, which the caller must hand on, usually through
    // ReturnObject.
    Obj* Make(Kind k) const
    {
        Obj* o = new Obj(k, app);
        o->book = book;
        o->sheet = sheet;
        o->area = area;
        o->picture = picture;
        return o;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        if (riid == IID_IUnknown || riid == IID_IDispatch) {
            *out = static_cast<IDispatch*>(this);
            // The pointer handed out counts as a reference of its own, which the client has to
            // release.
            AddRef();
            return S_OK;
        }
        *out = 0;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&m_refs); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The count is kept in a local variable because m_refs no longer exists once the object
        // has deleted itself.
        LONG n = InterlockedDecrement(&m_refs);
        if (!n)
            delete this;
        return n;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override
    {
        *n = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override
    {
        // No name is resolved and no type information is offered, so a client must call Invoke
        // with identifiers it already knows.
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* excep, UINT*) override;

private:
    // An object is born with the reference of its creator, so the first Release without a further
    // AddRef destroys it.
    LONG m_refs = 1;
};

// Takes over the caller's reference. With a result it passes to the client; without one it is
// released here, since otherwise an object nobody asked for would never be destroyed.
void Call::ReturnObject(IDispatch* d)
{
    if (result) {
        V_VT(result) = VT_DISPATCH;
        V_DISPATCH(result) = d;
    } else {
        d->Release();
    }
}

// ---- members ------------------------------------------------------------------------------------

bool Put(const Call& c)
{
    // Handlers for properties branch on this; a call without the put flag is treated as a read.
    return (c.flags & DISPATCH_PROPERTYPUT) != 0;
}

bool AppVisible(Call& c)
{
    if (!Put(c)) {
        c.ReturnBool(c.self->app->visible);
        return true;
    }
    double v;
    if (!c.Number(c.Value(), &v))
        return c.Fail("Visible needs a boolean");
    c.self->app->visible = v != 0;
    return true;
}

bool AppWorkbooks(Call& c)
{
    // A new object on each read. They are interchangeable because the list of books lives in the
    // shared App.
    c.ReturnObject(c.self->Make(kBooks));
    return true;
}

bool AppQuit(Call& c)
{
    // Empties the list without saving or asking. A Book goes away when the last object pointing at
    // it is released.
    c.self->app->books.clear();
    return true;
}

bool AppInchesToPoints(Call& c)
{
    double v;
    if (!c.Number(c.Arg(0), &v))
        return c.Fail("a number of inches is needed");
    // 72 points to the inch: 0.5 gives 36.
    c.Return(v * 72.0);
    return true;
}

// Makes a workbook object whose sheet is the active one. The book must have at least one sheet and
// a valid active index, since the vector is indexed without a check.
Obj* BookObject(Obj* from, const std::shared_ptr<Book>& b)
{
    Obj* o = from->Make(kBook);
    o->book = b;
    o->sheet = b->sheets[b->active];
    return o;
}

bool BooksOpen(Call& c)
{
    std::wstring path;
    if (!c.Text(c.Arg(0), &path))
        return c.Fail("Open needs a file name");
    auto b = std::make_shared<Book>();
    std::string why;
    if (!OpenBook(b.get(), path, &why))
        return c.Fail(("cannot open the workbook: " + why).c_str());
    // The book joins the list only after it has been read, so a failed Open leaves the list as it
    // was.
    c.self->app->books.push_back(b);
    c.ReturnObject(BookObject(c.self, b));
    return true;
}

bool BooksAdd(Call& c)
{
    auto b = std::make_shared<Book>();
    // A new book gets its first sheet before BookObject runs, because that function indexes the
    // active sheet.
    b->sheets.push_back(std::make_shared<Sheet>(b->NewSheetName()));
    c.self->app->books.push_back(b);
    c.ReturnObject(BookObject(c.self, b));
    return true;
}

bool BooksItem(Call& c)
{
    double i;
    auto& books = c.self->app->books;
    // Clients count from 1, so index 1 is books[0]. The range is tested on the double, before the
    // conversion to an unsigned index could turn a negative number into a huge one.
    if (!c.Number(c.Arg(0), &i) || i < 1 || i > books.size())
        return c.Fail("no workbook of that index");
    c.ReturnObject(BookObject(c.self, books[(size_t)i - 1]));
    return true;
}

bool BooksClose(Call& c)
{
    c.self->app->books.clear();
    return true;
}

bool BooksCount(Call& c)
{
    c.ReturnInt((long)c.self->app->books.size());
    return true;
}

bool BookSave(Call& c)
{
    Book& b = *c.self->book;
    // An empty path marks a book that was neither opened from a file nor saved under a name yet.
    if (b.path.empty())
        return c.Fail("a new workbook has no file name");
    std::string why;
    if (!SaveBook(b, b.path, &why))
        return c.Fail(why.c_str());
    return true;
}

bool BookSaveAs(Call& c)
{
    std::wstring path;
    if (!c.Text(c.Arg(0), &path) || path.empty())
        return c.Fail("SaveAs needs a file name");
    std::string why;
    if (!SaveBook(*c.self->book, path, &why))
        return c.Fail(why.c_str());
    // The path changes only after the file is written: after a failed SaveAs, Save still goes to
    // the former file.
    c.self->book->path = path;
    return true;
}

bool BookTitle(Call& c)
{
    if (!Put(c)) {
        c.ReturnText(c.self->book->title);
        return true;
    }
    return c.Text(c.Value(), &c.self->book->title) || c.Fail("Title needs a text");
}

// Serves workbooks and worksheets. For a sheet it finds the position by comparing pointers and
// stores it as the active index, which BookObject and SheetsAdd use later. For a workbook it
// changes nothing.
bool Activate(Call& c)
{
    Obj* o = c.self;
    if (o->kind == kSheet) {
        for (size_t i = 0; i < o->book->sheets.size(); ++i)
            if (o->book->sheets[i] == o->sheet)
                o->book->active = (int)i;
    }
    return true;
}

bool BookWorksheets(Call& c)
{
    c.ReturnObject(c.self->Make(kSheets));
    return true;
}

Obj* SheetObject(Obj* from, const std::shared_ptr<Sheet>& s)
{
    Obj* o = from->Make(kSheet);
    o->sheet = s;
    return o;
}

bool SheetsItem(Call& c)
{
    Book& b = *c.self->book;
    VARIANT* a = c.Arg(0);
    std::wstring name;
    int index = -1;
    // The type decides the lookup: the text "2" is a sheet's name, the number 2 is the second
    // sheet. Both ways leave -1 when nothing fits.
    if (a && V_VT(a) == VT_BSTR) {
        c.Text(a, &name);
        index = b.SheetIndex(name);
    } else {
        double i;
        if (c.Number(a, &i) && i >= 1 && i <= b.sheets.size())
            index = (int)i - 1;
    }
    if (index < 0)
        return c.Fail("no worksheet of that index or name");
    c.ReturnObject(SheetObject(c.self, b.sheets[index]));
    return true;
}

bool SheetsAdd(Call& c)
{
    Book& b = *c.self->book;
    double count = 1;
    // The count is the third argument; when it is left out, the 1 set above stays.
    c.Number(c.Arg(2), &count);
    if (count < 1 || count > 255)
        return c.Fail("a count of 1 to 255 sheets");
    std::shared_ptr<Sheet> last;
    for (int k = 0; k < (int)count; ++k) {
        // Each sheet is inserted before the next one is named, because NewSheetName picks a name
        // that no sheet of the book carries.
        last = std::make_shared<Sheet>(b.NewSheetName());
        // before the active sheet, as the program does when neither Before nor After is given
        b.sheets.insert(b.sheets.begin() + b.active, last);
    }
    // The last sheet made ends up at the active index: with active 0 and a sheet A, adding two
    // gives N1, A and then N2, N1, A. The index itself isn't changed, so the returned sheet is now
    // the active one.
    c.ReturnObject(SheetObject(c.self, last));
    return true;
}

bool SheetsCount(Call& c)
{
    c.ReturnInt((long)c.self->book->sheets.size());
    return true;
}

bool SheetName(Call& c)
{
    Sheet& s = *c.self->sheet;
    if (!Put(c)) {
        c.ReturnText(s.name);
        return true;
    }
    std::wstring name;
    if (!c.Text(c.Value(), &name) || name.empty() || name.size() > 31 || name.find_first_of(L"\\/?*[]:") != std::wstring::npos)
        return c.Fail("not a worksheet name");
    int other = c.self->book->SheetIndex(name);
    // Finding the sheet itself is no conflict. As names are compared without letter case, this is
    // what allows a change of case alone.
    if (other >= 0 && c.self->book->sheets[other] != c.self->sheet)
        return c.Fail("another worksheet has that name");
    s.name = name;
    return true;
}

bool SheetRange(Call& c)
{
    std::wstring a, b;
    Area one, two;
    if (!c.Text(c.Arg(0), &a) || !ParseArea(a, &one))
        return c.Fail("not a cell address");
    if (c.Arg(1)) {
        if (!c.Text(c.Arg(1), &b) || !ParseArea(b, &two))
            return c.Fail("not a cell address");
        // Two addresses give the smallest rectangle around both, in whatever order they come: "B2"
        // and "A5" become A2:B5, that is rows 1 to 4 and columns 0 to 1.
        one.row1 = std::min(one.row1, two.row1), one.col1 = std::min(one.col1, two.col1);
        one.row2 = std::max(one.row2, two.row2), one.col2 = std::max(one.col2, two.col2);
    }
    Obj* o = c.self->Make(kRange);
    o->area = one;
    c.ReturnObject(o);
    return true;
}

bool SheetColumns(Call& c)
{
    Obj* o = c.self->Make(kRange);
    // The whole sheet by the size limits of the file format, 1048576 rows by 16384 columns, as
    // zero-based inclusive bounds.
    o->area.row1 = 0, o->area.row2 = 1048575, o->area.col1 = 0, o->area.col2 = 16383;
    c.ReturnObject(o);
    return true;
}

bool SheetShapes(Call& c)
{
    c.ReturnObject(c.self->Make(kShapes));
    return true;
}

// Every cell of the range, made where missing, row by row in the order the cells are kept:
// each is found beside the one before it.
template <class F>
void EachCell(Obj* o, F&& f)
{
    const Area& a = o->area;
    // The product is taken in 64 bits because a whole sheet has 2^34 cells, too many for an int. A
    // single whole column, with 1048576 cells, is already above the limit.
    if ((long long)(a.row2 - a.row1 + 1) * (a.col2 - a.col1 + 1) > 200000)
        return;  // whole columns: only the format of written cells matters here
    auto& cells = o->sheet->cells;
    for (int r = a.row1; r <= a.row2; ++r) {
        // One search per row is enough. The keys of a row are consecutive, so the iterator stands
        // either on the wanted cell or on the first one behind it.
        auto it = cells.lower_bound(Sheet::Key(r, a.col1));
        for (int col = a.col1; col <= a.col2; ++col, ++it) {
            long long key = Sheet::Key(r, col);
            // The iterator then marks the exact place for the new cell, which makes it a cheap
            // hint. emplace_hint answers the new cell, and the loop's increment moves on from
            // there. The callback must not erase cells, or the iterator would be lost.
            if (it == cells.end() || it->first != key)
                it = cells.emplace_hint(it, key, Cell());
            f(r, col, it->second);
        }
    }
}

// A read answers for the top left cell only; a write goes to each cell of the range.
bool RangeFormula(Call& c)
{
    Obj* o = c.self;
    if (!Put(c)) {
        const Cell* cell = o->sheet->Find(o->area.row1, o->area.col1);
        if (cell && (cell->kind == kText || cell->kind == kFormula))
            c.ReturnText(cell->text);  // the text as it is held, without a copy
        else
            c.ReturnText(o->sheet->Formula(o->area.row1, o->area.col1));
        return true;
    }
    VARIANT* v = c.Value();
    // Numbers go straight into the cells, without the detour through text, so no digits are lost
    // and no regional decimal sign gets in.
    if (v && (V_VT(v) == VT_R8 || V_VT(v) == VT_I4 || V_VT(v) == VT_R4 || V_VT(v) == VT_I2)) {
        double d = 0;
        c.Number(v, &d);
        for (int r = o->area.row1; r <= o->area.row2; ++r)
            for (int col = o->area.col1; col <= o->area.col2; ++col)
                o->sheet->PutNumber(r, col, d);
        return true;
    }
    std::wstring text;
    if (!c.Text(v, &text))
        return c.Fail("Formula needs a text or a number");
    const Area& a = o->area;
    // Moving the text spares a copy when it is long. It must not be used after this line, which
    // the return sees to.
    if (a.row1 == a.row2 && a.col1 == a.col2)  // one cell, the common case: it takes the text over
        return o->sheet->PutFormula(a.row1, a.col1, std::move(text)) || c.Fail("the formula contains an error");
    const std::wstring& formula = text;
    // Each cell is handed the same text. The first refusal ends the loop, and cells written before
    // it keep their new content.
    for (int r = a.row1; r <= a.row2; ++r)
        for (int col = a.col1; col <= a.col2; ++col)
            if (!o->sheet->PutFormula(r, col, formula))
                return c.Fail("the formula contains an error");
    return true;
}

bool RangeFormulaLocal(Call& c)
{
    std::wstring text;
    if (!Put(c)) {
        // A read gives the spreadsheet's own form; only writes are translated from the user's
        // language.
        c.ReturnText(c.self->sheet->Formula(c.self->area.row1, c.self->area.col1));
        return true;
    }
    if (!c.Text(c.Value(), &text))
        return c.Fail("FormulaLocal needs a text");
    // Only a text that starts with "=" is a formula to translate. Any other is moved, so from here
    // on the code uses own and no longer text.
    std::wstring own = !text.empty() && text[0] == L'=' ? FormulaFromLocal(text) : std::move(text);
    const Area& a = c.self->area;
    if (a.row1 == a.row2 && a.col1 == a.col2)
        return c.self->sheet->PutFormula(a.row1, a.col1, std::move(own)) || c.Fail("the formula contains an error");
    for (int r = c.self->area.row1; r <= c.self->area.row2; ++r)
        for (int col = c.self->area.col1; col <= c.self->area.col2; ++col)
            if (!c.self->sheet->PutFormula(r, col, own))
                return c.Fail("the formula contains an error");
    return true;
}

bool RangeRow(Call& c)
{
    // Areas count from 0, clients from 1.
    c.ReturnInt(c.self->area.row1 + 1);
    return true;
}

bool RangeColumn(Call& c)
{
    c.ReturnInt(c.self->area.col1 + 1);
    return true;
}

bool RangeRowHeight(Call& c)
{
    Obj* o = c.self;
    if (!Put(c)) {
        c.Return(o->sheet->RowHeight(o->area.row1));
        return true;
    }
    double h;
    if (!c.Number(c.Value(), &h) || h < 0 || h > 409)
        return c.Fail("a row height of 0 to 409 points");
    // At most 100000 rows are set in one call, since each one becomes an entry in the map and a
    // whole column would add over a million.
    for (int r = o->area.row1; r <= o->area.row2 && r - o->area.row1 < 100000; ++r)
        o->sheet->rowHeights[r] = h;
    return true;
}

bool RangeColumnWidth(Call& c)
{
    // In characters and for the first column only, unlike Width, which adds up the points of all
    // columns in the range.
    c.Return(c.self->sheet->ColWidth(c.self->area.col1));
    return true;
}

bool RangeLeft(Call& c)
{
    c.Return(c.self->sheet->Left(c.self->area.col1));
    return true;
}

bool RangeTop(Call& c)
{
    c.Return(c.self->sheet->Top(c.self->area.row1));
    return true;
}

bool RangeWidth(Call& c)
{
    double w = 0;
    for (int col = c.self->area.col1; col <= c.self->area.col2 && col < 16384; ++col)
        w += c.self->sheet->ColWidthPoints(col);
    c.Return(w);
    return true;
}

bool RangeHeight(Call& c)
{
    double h = 0;
    // The sum covers at most 100000 rows, the same bound as in RangeRowHeight, so asking a whole
    // column for its height stays quick.
    for (int r = c.self->area.row1; r <= c.self->area.row2 && r - c.self->area.row1 < 100000; ++r)
        h += c.self->sheet->RowHeight(r);
    c.Return(h);
    return true;
}

bool RangeMergeArea(Call& c)
{
    Obj* o = c.self->Make(kRange);
    // The merge is looked up by the top left cell of the range.
    o->area = c.self->sheet->MergeAreaOf(c.self->area.row1, c.self->area.col1);
    c.ReturnObject(o);
    return true;
}

// Merges the range into one area or, with a true first argument, each of its rows on its own:
// A1:C3 becomes one area, or A1:C1, A2:C2 and A3:C3. Only the list of merges changes here, not the
// cells.
bool RangeMerge(Call& c)
{
    double across = 0;
    c.Number(c.Arg(0), &across);
    Sheet& s = *c.self->sheet;
    const Area& a = c.self->area;
    for (int r = a.row1; r <= a.row2; ++r) {
        Area m = a;
        if (across != 0)
            m.row1 = m.row2 = r;
        // A single cell is no merge and adds no entry.
        if (m.row1 == m.row2 && m.col1 == m.col2)
            continue;
        // Older merges that share a cell with the new one are dropped first, so the entry added
        // below overlaps none in the list. After an erase the next entry has moved to the same
        // index, which is why i grows only when nothing was removed.
        for (size_t i = 0; i < s.merges.size();) {
            const Area& x = s.merges[i];
            bool overlap = !(x.row2 < m.row1 || x.row1 > m.row2 || x.col2 < m.col1 || x.col1 > m.col2);
            if (overlap)
                s.merges.erase(s.merges.begin() + i);
            else
                ++i;
        }
        s.merges.push_back(m);
        // Without the across argument the first pass has already merged the whole area.
        if (across == 0)
            break;
    }
    return true;
}

// Reads the optional shift direction; 0 means the client gave none, which Insert and Delete both
// accept.
bool Shift(Call& c, double* shift)
{
    *shift = 0;
    c.Number(c.Arg(0), shift);
    return true;
}

bool RangeInsert(Call& c)
{
    double shift;
    Shift(c, &shift);
    // A direction other than the one for rows is refused before the sheet is touched.
    if (shift != 0 && shift != -4121)
        return c.Fail("only rows are inserted here (shift down)");
    c.self->sheet->InsertRows(c.self->area);
    return true;
}

bool RangeDelete(Call& c)
{
    double shift;
    Shift(c, &shift);
    if (shift != 0 && shift != -4162)
        return c.Fail("only rows are deleted here (shift up)");
    c.self->sheet->DeleteRows(c.self->area);
    return true;
}

bool RangeFillUp(Call& c)
{
    c.self->sheet->FillUp(c.self->area);
    return true;
}

bool RangeClear(Call& c)
{
    c.self->sheet->Clear(c.self->area);
    return true;
}

bool RangeWrapText(Call& c)
{
    double v;
    // The property can only be written here; a read takes the same way out as a value that isn't a
    // boolean.
    if (!Put(c) || !c.Number(c.Value(), &v))
        return c.Fail("WrapText is put with a boolean");
    EachCell(c.self, [&](int, int, Cell& cell) { cell.format.wrap = v != 0; });
    return true;
}

// Translates the client's alignment constants into the numbers Format uses. The same constant can
// differ by direction: -4108, centre, is 3 horizontally and 2 vertically. Small numbers in the
// listed range pass unchanged and the rest become 0, the default.
int Alignment(double v, bool horizontal)
{
    long n = (long)v;
    if (horizontal) {
        if (n == -4131) return 2;
        if (n == -4108) return 3;
        if (n == -4152) return 4;
        return n >= 1 && n <= 8 ? (int)n : 0;
    }
    if (n == -4160) return 1;
    if (n == -4108) return 2;
    if (n == -4107) return 3;
    return n >= 1 && n <= 5 ? (int)n : 0;
}

bool RangeAlign(Call& c, bool horizontal)
{
    double v;
    if (!Put(c) || !c.Number(c.Value(), &v))
        return c.Fail("an alignment is put with a number");
    int a = Alignment(v, horizontal);
    // The conditional yields a reference to one of the two fields, so a single assignment serves
    // both directions.
    EachCell(c.self, [&](int, int, Cell& cell) { (horizontal ? cell.format.halign : cell.format.valign) = a; });
    return true;
}

bool RangeHAlign(Call& c)
{
    return RangeAlign(c, true);
}

bool RangeVAlign(Call& c)
{
    return RangeAlign(c, false);
}

bool RangeFont(Call& c)
{
    // The font object inherits the range's area, so what is put on it acts on the same cells.
    // Borders works the same way.
    c.ReturnObject(c.self->Make(kFont));
    return true;
}

bool RangeBorders(Call& c)
{
    c.ReturnObject(c.self->Make(kBorders));
    return true;
}

bool RangeEntireColumn(Call& c)
{
    Obj* o = c.self->Make(kRange);
    // Only the rows are widened; the columns are those Make copied from the range.
    o->area.row1 = 0, o->area.row2 = 1048575;
    c.ReturnObject(o);
    return true;
}

bool RangeAutoFit(Call& c)
{
    c.self->sheet->AutoFit(c.self->area.col1, c.self->area.col2);
    return true;
}

// The common part of the font properties: which is 0 for bold, 1 for shadow and 2 for the size.
// Only the size has limits; the other two take any nonzero number as true.
bool FontPut(Call& c, int which)
{
    double v;
    if (!Put(c) || !c.Number(c.Value(), &v))
        return c.Fail("font values are put as numbers");
    if (which == 2 && (v < 1 || v > 409))
        return c.Fail("a font size of 1 to 409");
    EachCell(c.self, [&](int, int, Cell& cell) {
        if (which == 0)
            cell.format.bold = v != 0;
        else if (which == 1)
            cell.format.shadow = v != 0;
        else
            cell.format.size = v;
    });
    return true;
}

bool FontBold(Call& c)
{
    return FontPut(c, 0);
}
bool FontShadow(Call& c)
{
    return FontPut(c, 1);
}
bool FontSize(Call& c)
{
    return FontPut(c, 2);
}

bool BordersItem(Call& c)
{
    double index;
    // Because 0 is refused here, an edge of 0 can only mean a picture's border.
    if (!c.Number(c.Arg(0), &index) || index < 5 || index > 12)
        return c.Fail("a border index of 5 to 12");
    Obj* o = c.self->Make(kBorder);
    o->edge = (int)index;
    c.ReturnObject(o);
    return true;
}

// The inside horizontal lines of a range: every cell but the top row loses or gets its top
// edge, every cell but the bottom row its bottom edge.
void InsideHorizontal(Obj* o, int style)
{
    const Area& a = o->area;
    EachCell(o, [&](int r, int, Cell& cell) {
        Format& f = cell.format;
        // A cell without a border has only one style for its four edges, so it gets the style with
        // top and bottom held open, and the lines below close the inner ones. For three bare rows
        // and style 1, the top row ends with only its top open, the middle row with neither, the
        // bottom row with only its bottom open. A cell that has a border keeps its own style.
        if (style && !f.border)
            f.border = style, f.openTop = f.openBottom = true;
        if (r > a.row1)
            f.openTop = style == 0;
        if (r < a.row2)
            f.openBottom = style == 0;
    });
}

// Shared by the Borders of a range, a single border of it and the border of a picture; the kind
// and the edge decide which one is meant.
bool LineStyle(Call& c)
{
    double v;
    if (!Put(c) || !c.Number(c.Value(), &v))
        return c.Fail("LineStyle is put with a number");
    // -4142 stands for no line and becomes 0, the model's value for none.
    int style = v == -4142 ? 0 : (int)v;
    if (c.self->kind == kBorder && c.self->edge == 12) {
        InsideHorizontal(c.self, style);
        return true;
    }
    if (c.self->kind == kBorder) {
        // Edge 0 is the border of a picture, see Make. The index is checked against the list
        // before it is used.
        if (!c.self->edge && c.self->picture < c.self->sheet->pictures.size())
            c.self->sheet->pictures[c.self->picture].border = style;
        return true;
    }
    EachCell(c.self, [&](int, int, Cell& cell) {
        cell.format.border = style;
        // Setting all borders closes the edges that an earlier put on the inside lines had opened.
        // A client that wants the inner lines off must therefore set them after this.
        cell.format.openTop = cell.format.openBottom = false;
    });
    return true;
}

bool ShapesAddPicture(Call& c)
{
    std::wstring file;
    // A negative width or height asks for the picture's natural size, so leaving these arguments
    // out gives that too.
    double left = 0, top = 0, width = -1, height = -1;
    if (!c.Text(c.Arg(0), &file))
        return c.Fail("AddPicture needs a file name");
    c.Number(c.Arg(3), &left), c.Number(c.Arg(4), &top), c.Number(c.Arg(5), &width), c.Number(c.Arg(6), &height);
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
    if (h == INVALID_HANDLE_VALUE)
        return c.Fail("the picture file cannot be read");
    Picture p;
    DWORD size = GetFileSize(h, 0), got = 0;
    // GetFileSize reports a failure as the largest DWORD, which this upper bound also rejects. The
    // bytes then stay empty and the PNG test below refuses the file.
    if (size > 0 && size < (32u << 20)) {
        p.png.resize(size);
        // A short read counts as a failure, so half a file is never stored as a picture.
        if (!ReadFile(h, &p.png[0], size, &got, 0) || got != size)
            p.png.clear();
    }
    CloseHandle(h);
    // 24 bytes reach to the end of the height in a PNG header, which makes the fixed offsets 16
    // and 20 below valid.
    if (p.png.size() < 24 || p.png.compare(1, 3, "PNG") != 0)
        return c.Fail("the picture is no PNG file");
    // PNG stores its numbers with the high byte first: 00 00 01 00 is 256. The casts to unsigned
    // char keep bytes above 127 from turning negative.
    auto be32 = [&](size_t at) {
        return (unsigned long)(unsigned char)p.png[at] << 24 | (unsigned char)p.png[at + 1] << 16 |
               (unsigned char)p.png[at + 2] << 8 | (unsigned char)p.png[at + 3];
    };
    p.left = left, p.top = top;
    // 0.75 points to the pixel, that is 96 pixels to the inch: 400 pixels become 300 points.
    p.naturalWidth = be32(16) * 0.75;
    p.naturalHeight = be32(20) * 0.75;
    p.width = width >= 0 ? width : p.naturalWidth;
    p.height = height >= 0 ? height : p.naturalHeight;
    c.self->sheet->pictures.push_back(p);
    Obj* o = c.self->Make(kShape);
    // The picture was just appended, so its index is the last one. Shape, Picture and Border
    // objects made from this one carry it on.
    o->picture = c.self->sheet->pictures.size() - 1;
    c.ReturnObject(o);
    return true;
}

// Scales one side and leaves the other alone. With a true second argument the factor applies to
// the natural size, otherwise to the present one: for a natural width of 300 and a present one of
// 150, a factor of 0.5 gives 150 or 75.
bool ShapeScale(Call& c, bool height)
{
    double f;
    if (!c.Number(c.Arg(0), &f) || f <= 0)
        return c.Fail("a scale factor above 0");
    double relative = 0;
    c.Number(c.Arg(1), &relative);
    Picture& p = c.self->sheet->pictures[c.self->picture];
    double& side = height ? p.height : p.width;
    side = (relative != 0 ? (height ? p.naturalHeight : p.naturalWidth) : side) * f;
    return true;
}

bool ShapeScaleHeight(Call& c)
{
    return ShapeScale(c, true);
}
bool ShapeScaleWidth(Call& c)
{
    return ShapeScale(c, false);
}

bool ShapeDrawingObject(Call& c)
{
    c.ReturnObject(c.self->Make(kPicture));
    return true;
}

bool PictureBorder(Call& c)
{
    // Make leaves the edge at 0, and LineStyle takes that as the sign for a picture's border.
    c.ReturnObject(c.self->Make(kBorder));
    return true;
}

// What a client can call: object kind, dispatch identifier, name and handler. An identifier
// without a row answers DISP_E_MEMBERNOTFOUND. The name, joined to the one in kKindNames, is what
// the log shows and what SheetFailOn and SheetHoldOn match, so renaming a row breaks tests that
// use it.
const Member kMembers[] = {
    {kApp, 302, "Quit", AppQuit},
    {kApp, 558, "Visible", AppVisible},
    {kApp, 572, "Workbooks", AppWorkbooks},
    {kApp, 1087, "InchesToPoints", AppInchesToPoints},
    {kBooks, 118, "Count", BooksCount},
    {kBooks, 170, "Item", BooksItem},
    {kBooks, 181, "Add", BooksAdd},
    {kBooks, 277, "Close", BooksClose},
    {kBooks, 682, "Open", BooksOpen},
    {kBook, 199, "Title", BookTitle},
    {kBook, 283, "Save", BookSave},
    {kBook, 284, "SaveAs", BookSaveAs},
    {kBook, 304, "Activate", Activate},
    {kBook, 494, "Worksheets", BookWorksheets},
    {kSheets, 118, "Count", SheetsCount},
    {kSheets, 170, "Item", SheetsItem},
    {kSheets, 181, "Add", SheetsAdd},
    {kSheet, 110, "Name", SheetName},
    {kSheet, 197, "Range", SheetRange},
    {kSheet, 241, "Columns", SheetColumns},
    {kSheet, 304, "Activate", Activate},
    {kSheet, 1377, "Shapes", SheetShapes},
    {kRange, 111, "Clear", RangeClear},
    {kRange, 117, "Delete", RangeDelete},
    {kRange, 122, "Width", RangeWidth},
    {kRange, 123, "Height", RangeHeight},
    {kRange, 126, "Top", RangeTop},
    {kRange, 127, "Left", RangeLeft},
    {kRange, 136, "HorizontalAlignment", RangeHAlign},
    {kRange, 137, "VerticalAlignment", RangeVAlign},
    {kRange, 146, "Font", RangeFont},
    {kRange, 237, "AutoFit", RangeAutoFit},
    {kRange, 240, "Column", RangeColumn},
    {kRange, 242, "ColumnWidth", RangeColumnWidth},
    {kRange, 246, "EntireColumn", RangeEntireColumn},
    {kRange, 251, "FillUp", RangeFillUp},
    {kRange, 252, "Insert", RangeInsert},
    {kRange, 257, "Row", RangeRow},
    {kRange, 261, "Formula", RangeFormula},
    {kRange, 263, "FormulaLocal", RangeFormulaLocal},
    {kRange, 272, "RowHeight", RangeRowHeight},
    {kRange, 276, "WrapText", RangeWrapText},
    {kRange, 435, "Borders", RangeBorders},
    {kRange, 564, "Merge", RangeMerge},
    {kRange, 1385, "MergeArea", RangeMergeArea},
    {kFont, 96, "Bold", FontBold},
    {kFont, 103, "Shadow", FontShadow},
    {kFont, 104, "Size", FontSize},
    {kBorders, 119, "LineStyle", LineStyle},
    {kBorders, 170, "Item", BordersItem},
    {kBorder, 119, "LineStyle", LineStyle},
    {kShapes, 1723, "AddPicture", ShapesAddPicture},
    {kShape, 1684, "ScaleHeight", ShapeScaleHeight},
    {kShape, 1688, "ScaleWidth", ShapeScaleWidth},
    {kShape, 1708, "DrawingObject", ShapeDrawingObject},
    {kPicture, 128, "Border", PictureBorder},
};

// The table's rows of each kind, gathered once: a call looks only through its object's.
const Member* FindMember(Kind k, DISPID id)
{
    // A local static is initialised once, even with several threads calling. The pointers stay
    // valid because kMembers is a constant array.
    static const auto rows = [] {
        std::vector<std::vector<const Member*>> byKind(kBorder + 1);
        for (const Member& m : kMembers)
            byKind[m.kind].push_back(&m);
        return byKind;
    }();
    for (const Member* m : rows[k])
        if (m->id == id)
            return m;
    return 0;
}

// Adds one line under the lock, which the caller must not hold. From 64 MB on, further lines are
// dropped so that a long run can't fill the memory.
void LogLine(const std::string& line)
{
    std::lock_guard<std::mutex> hold(g_logLock);
    if (g_log.size() < (64u << 20))
        g_log += line + "\n";
}

// The way in for each call on an object: finds the member, runs its handler and turns the outcome
// into a result code. With logging on, it also writes the log line and applies the failures and
// holds set for tests.
HRESULT Obj::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep, UINT*)
{
    static DISPPARAMS none = {0, 0, 0, 0};
    if (!params)
        params = &none;
    // Initialised and not cleared, because the client may pass a variant that was never set;
    // clearing would free whatever its bytes seem to point at.
    if (result)
        VariantInit(result);
    const Member* m = FindMember(kind, id);
    // Skips building texts and taking the lock; a failure then reaches the client without a
    // description. An unknown member goes the long way, which has the answer for it.
    if (!g_logging && m) {  // the quick road of a client that reads no log
        Call quick = {this, params, flags, result, std::string()};
        if (m->handler(quick))
            return S_OK;
        if (excep) {
            memset(excep, 0, sizeof *excep);
            excep->scode = DISP_E_EXCEPTION;
        }
        return DISP_E_EXCEPTION;
    }
    // The name as tests write it, such as "Range.RowHeight"; an unknown member shows its number,
    // such as "Range.#999".
    std::string name = std::string(kKindNames[kind]) + "." + (m ? m->name : "#" + std::to_string(id));
    // A client may set the method and the get flag together; such a call is logged as "get".
    const char* how = flags & DISPATCH_PROPERTYPUT ? "put" : flags & DISPATCH_PROPERTYGET ? "get" : "call";
    std::string line = name + " " + how + "(";
    UINT shown = params->cArgs - (flags & DISPATCH_PROPERTYPUT ? 1 : 0);
    // Backwards through the array, so that the log shows the arguments in the order the client
    // wrote them. A row height put reads "Range.RowHeight put() = 15".
    for (UINT i = 0; i < shown; ++i)
        line += (i ? ", " : "") + VariantText(&params->rgvarg[params->cArgs - 1 - i]);
    line += ")";
    if (flags & DISPATCH_PROPERTYPUT && params->cArgs)
        line += " = " + VariantText(&params->rgvarg[0]);
    Call c = {this, params, flags, result, std::string()};
    bool failing;
    {
        // The lock is held just for the lookup. It must be free again before LogLine takes it.
        std::lock_guard<std::mutex> hold(g_logLock);
        failing = g_failing.count(name) != 0;
    }
    std::string hold;
    {
        std::lock_guard<std::mutex> lock(g_logLock);
        hold = g_hold;
    }
    // Waits with the lock released; otherwise SheetRelease could never get in to end the wait.
    // After 30 seconds the call goes on by itself.
    if (hold == name && g_holdEvent)
        WaitForSingleObject(g_holdEvent, 30000);
    // A member set to fail never reaches its handler, so the workbook stays as it was.
    bool ok = m && !failing && m->handler(c);
    if (!m) {
        LogLine(line + " -> unknown member");
        return DISP_E_MEMBERNOTFOUND;
    }
    if (!ok) {
        if (failing)
            c.error = "failure set for the test";
        // The client gets no value along with a failure, even if the handler had already set one.
        if (result)
            VariantClear(result);
        LogLine(line + " -> fail: " + c.error);
        if (excep) {
            memset(excep, 0, sizeof *excep);
            excep->scode = DISP_E_EXCEPTION;
            excep->bstrSource = SysAllocString(L"Excel.Application");
            // Widened character by character, which is exact for ASCII texts.
            std::wstring why(c.error.begin(), c.error.end());
            // The client owns both strings and has to free them.
            excep->bstrDescription = SysAllocString(why.c_str());
        }
        return DISP_E_EXCEPTION;
    }
    // Objects are left out of the log line, since they have no value to compare.
    if (result && V_VT(result) != VT_EMPTY && V_VT(result) != VT_DISPATCH)
        line += " -> " + VariantText(result);
    LogLine(line);
    return S_OK;
}

// ---- class factory and registration ---------------------------------------------------------------

class Factory : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *out = this;
            return S_OK;
        }
        *out = 0;
        return E_NOINTERFACE;
    }
    // The only factory is a static object that is never deleted, so its counts are fixed and
    // QueryInterface needs no AddRef.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override
    {
        *out = 0;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        {
            std::lock_guard<std::mutex> hold(g_logLock);
            // The lock is already held here, hence the direct append instead of LogLine, which
            // would block on it.
            if (g_failing.count("Application.create")) {
                g_log += "Application refused\n";
                return E_FAIL;
            }
        }
        Obj* app = new Obj(kApp, std::make_shared<App>());
        // A program started through automation is hidden until the client sets Visible, whereas
        // App itself starts as visible.
        app->app->visible = false;
        // On success the client holds a second reference and the Release below drops the
        // creator's. On failure that Release destroys the object.
        HRESULT hr = app->QueryInterface(riid, out);
        app->Release();
        if (SUCCEEDED(hr))
            LogLine("Application created");
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override
    {
        if (lock)
            InterlockedIncrement(&g_locks);
        else
            InterlockedDecrement(&g_locks);
        return S_OK;
    }
};

Factory g_factory;

// Writes one text value under the machine-wide registry root, which takes administrator rights; a
// null name means the key's default value.
bool SetKey(const std::string& key, const char* name, const std::string& value)
{
    HKEY k;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, 0, 0, KEY_WRITE, 0, &k, 0) != ERROR_SUCCESS)
        return false;
    // The size of a REG_SZ value includes the closing zero, hence the + 1.
    LONG rc = RegSetValueExA(k, name, 0, REG_SZ, (const BYTE*)value.c_str(), (DWORD)value.size() + 1);
    RegCloseKey(k);
    return rc == ERROR_SUCCESS;
}

// The default value of a key, or an empty text when the key is missing or the value doesn't fit
// the buffer.
std::string GetKey(const std::string& key)
{
    char buf[256] = "";
    LONG size = sizeof buf;
    if (RegQueryValueA(HKEY_LOCAL_MACHINE, key.c_str(), buf, &size) != ERROR_SUCCESS)
        return std::string();
    buf[sizeof buf - 1] = 0;
    return buf;
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_self = instance;
        // The library does nothing when threads start or end, so it asks not to be told.
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** out)
{
    if (clsid != kClsid) {
        *out = 0;
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return g_factory.QueryInterface(riid, out);
}

HRESULT STDAPICALLTYPE DllCanUnloadNow()
{
    // S_FALSE keeps the library loaded; unloading it while an object lives would leave the client
    // calling code that is gone.
    return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE;
}

// Registers this library as "Excel.Application" unless the name belongs to another server.
HRESULT STDAPICALLTYPE DllRegisterServer()
{
    std::string existing = GetKey(std::string("Software\\Classes\\") + kProgId + "\\CLSID");
    // Compared without letter case, as the registry may hold the identifier either way. A
    // registration of this same server passes and is simply written again.
    if (!existing.empty() && lstrcmpiA(existing.c_str(), kClsidText) != 0)
        return SELFREG_E_CLASS;
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(g_self, path, MAX_PATH);
    // A length of MAX_PATH means the path was cut off, and a cut path must not be registered.
    if (!n || n >= MAX_PATH)
        return E_FAIL;
    std::string cls = std::string("Software\\Classes\\CLSID\\") + kClsidText;
    // The steps stop at the first failure. The link from the program name to the class comes last,
    // so the name doesn't lead here before the server's own keys are complete. "Apartment" makes
    // COM keep calls to an object on its own thread, which matters because the workbook model is
    // changed without a lock.
    bool ok = SetKey(cls, 0, "Spreadsheet automation stand-in") && SetKey(cls + "\\InprocServer32", 0, path) &&
              SetKey(cls + "\\InprocServer32", "ThreadingModel", "Apartment") && SetKey(cls + "\\ProgID", 0, kProgId) &&
              SetKey(std::string("Software\\Classes\\") + kProgId, 0, "Spreadsheet automation stand-in") &&
              SetKey(std::string("Software\\Classes\\") + kProgId + "\\CLSID", 0, kClsidText);
    return ok ? S_OK : SELFREG_E_CLASS;
}

HRESULT STDAPICALLTYPE DllUnregisterServer()
{
    std::string existing = GetKey(std::string("Software\\Classes\\") + kProgId + "\\CLSID");
    // If the name is unregistered or belongs to another server, nothing is deleted and that still
    // counts as success.
    if (lstrcmpiA(existing.c_str(), kClsidText) != 0)
        return S_OK;
    // RegDeleteKey refuses a key that has subkeys, so the inner keys go before the outer ones.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, (std::string("Software\\Classes\\") + kProgId + "\\CLSID").c_str());
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, (std::string("Software\\Classes\\") + kProgId).c_str());
    std::string cls = std::string("Software\\Classes\\CLSID\\") + kClsidText;
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, (cls + "\\InprocServer32").c_str());
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, (cls + "\\ProgID").c_str());
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, cls.c_str());
    return S_OK;
}

// The call log since the last clear: one line per call, "Object.Member get|put|call(arguments)
// [= value] [-> result | -> fail: reason]", texts in the ANSI code page. Answers the length of
// the whole log; copies at most size - 1 characters.
__declspec(dllexport) int __cdecl SheetLogText(char* out, int size)
{
    // To read everything, ask for the length first with a null buffer, then call again with one
    // character more for the closing zero. With a size of 5 and a log of 10 characters, 4 are
    // copied and 10 is answered.
    std::lock_guard<std::mutex> hold(g_logLock);
    if (out && size > 0) {
        size_t n = std::min((size_t)size - 1, g_log.size());
        memcpy(out, g_log.data(), n);
        out[n] = 0;
    }
    return (int)g_log.size();
}

// Logging (and the failures and holds set for tests) on or off; on from the start.
__declspec(dllexport) void __cdecl SheetLogging(int on)
{
    // Interlocked because Invoke reads the switch without taking the lock.
    InterlockedExchange(&g_logging, on ? 1 : 0);
}

__declspec(dllexport) void __cdecl SheetLogClear()
{
    std::lock_guard<std::mutex> hold(g_logLock);
    g_log.clear();
}

// "Object.Member" fails from now on (null: nothing fails any more); "Application.create" makes
// the server refuse to create its application object, as on a machine where it cannot start.
__declspec(dllexport) void __cdecl SheetFailOn(const char* member)
{
    std::lock_guard<std::mutex> hold(g_logLock);
    if (!member)
        g_failing.clear();
    else
        g_failing.insert(member);
}

// The next call of "Object.Member" waits until SheetRelease (at most 30 s): a run that a test
// wants to see running.
__declspec(dllexport) void __cdecl SheetHoldOn(const char* member)
{
    std::lock_guard<std::mutex> hold(g_logLock);
    // A manual-reset event that starts unsignalled: one release lets all waiting calls go, and it
    // stays signalled until it is reset.
    if (!g_holdEvent)
        g_holdEvent = CreateEventA(0, TRUE, FALSE, 0);
    // Takes back the signal of an earlier SheetRelease, without which the new hold would end at
    // once. This comes before the name is set, and both happen under the lock.
    ResetEvent(g_holdEvent);
    g_hold = member ? member : "";
}

__declspec(dllexport) void __cdecl SheetRelease()
{
    std::lock_guard<std::mutex> hold(g_logLock);
    // The name is cleared before the signal, so calls that come later don't wait at all. Invoke
    // works on its own copy of the name, which this doesn't disturb.
    g_hold.clear();
    if (g_holdEvent)
        SetEvent(g_holdEvent);
}

}  // extern "C"
