// The automation stand-in: the spreadsheet program's rules the export leans on, through the
// registered server and the export's own dispatch driver, and the workbook model beneath it.
#include <gtest/gtest.h>

#include <ole2.h>

#include "DispDriver.h"
#include "LExcel.h"
#include "gridout_support.h"
#include "sheetmodel.h"
#include "support.h"

namespace {

// Ties COM initialisation to an object's lifetime, so that it can be ordered against the other
// members of a fixture.
struct ComScope {
    ComScope() { CoInitialize(0); }
    ~ComScope() { CoUninitialize(); }
};

TEST(SheetModel, FormulaRules)
{
    struct Row {
        const wchar_t* text;
        bool accepted;
    } rows[] = {
        {L"=1+2", true},           {L"=SUM(A1:A3)", true},   {L"=sum(1,2)", true},
        {L"=IF(A1>1,\"да\",\"нет\")", true},                 {L"=abc", true},
        {L"=SUM((1)", false},      {L"=SUM(1))", false},     {L"=\"abc", false},
        {L"=FOO(1)", false},       {L"=", false},            {L"=1+", false},
        {L"=(", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(sheet::Utf8(r.text));
        EXPECT_EQ(r.accepted, sheet::FormulaAccepted(r.text));
    }
    // The local form is turned into the English one: function names are translated and ";" becomes
    // ",". A semicolon inside quotes is text and stays, as the next check shows.
    EXPECT_EQ(L"=DATE(2024,1,2)+TIME(10,0,0)", sheet::FormulaFromLocal(L"=ДАТА(2024;1;2)+ВРЕМЯ(10;0;0)"));
    EXPECT_EQ(L"=\"a;b\"", sheet::FormulaFromLocal(L"=\"a;b\""));
}

TEST(SheetModel, WhatATextBecomes)
{
    sheet::Sheet s(L"Лист1");
    struct Row {
        const wchar_t* text;
        sheet::CellKind kind;
        const wchar_t* reads;
    } rows[] = {
        {L"12.5", sheet::kNumber, L"12.5"}, {L"-5", sheet::kNumber, L"-5"},
        {L"+7", sheet::kNumber, L"7"},      {L"'=1+1", sheet::kText, L"=1+1"},
        {L"=1+1", sheet::kFormula, L"=1+1"}, {L"текст", sheet::kText, L"текст"},
        {L"-abc", sheet::kText, L"-abc"},   {L"12 шт", sheet::kText, L"12 шт"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(sheet::Utf8(r.text));
        // All rows go into the same cell, so each also checks that a new content replaces the kind
        // of the one before. A leading apostrophe forces text and is not part of what is read
        // back; the sign of "+7" is dropped.
        ASSERT_TRUE(s.PutFormula(0, 0, r.text));
        EXPECT_EQ(r.kind, s.Find(0, 0)->kind);
        EXPECT_EQ(r.reads, s.Formula(0, 0));
    }
    EXPECT_FALSE(s.PutFormula(0, 0, L"=SUM((1"));
    EXPECT_EQ(L"12 шт", s.Formula(0, 0));  // a refused formula leaves the cell as it was
}

TEST(SheetModel, RowsInsertDeleteAndFillUp)
{
    sheet::Sheet s(L"Лист1");
    // Row and column indexes count from 0 while the texts count from 1: "r1" is at index 0 and
    // "r4" at index 3.
    for (int r = 0; r < 4; ++r)
        s.PutFormula(r, 0, L"r" + std::to_wstring(r + 1));
    // Column index 30 lies outside A..Z, so this cell shows whether an operation keeps to the
    // columns of its area.
    s.PutFormula(1, 30, L"beyond Z");
    sheet::Area row2;
    sheet::ParseArea(L"A2:Z2", &row2);
    // The column now reads r1, empty, r2, r3, r4. The fill below copies r2 up into the gap, and
    // the delete then takes that copy away, which leaves the four rows as they were at the start.
    s.InsertRows(row2);  // row 2 and below move down within A..Z
    EXPECT_EQ(L"", s.Formula(1, 0));
    EXPECT_EQ(L"r2", s.Formula(2, 0));
    EXPECT_EQ(L"r4", s.Formula(4, 0));
    EXPECT_EQ(L"beyond Z", s.Formula(1, 30));
    s.FillUp(row2);  // a one-row range takes the row below
    EXPECT_EQ(L"r2", s.Formula(1, 0));
    s.DeleteRows(row2);
    EXPECT_EQ(L"r2", s.Formula(1, 0));
    EXPECT_EQ(L"r3", s.Formula(2, 0));
    EXPECT_EQ(L"r4", s.Formula(3, 0));
    EXPECT_EQ(L"", s.Formula(4, 0));
}

// Numbers read back as "%.15g" writes them: the whole numbers below 10^15 are written without
// the print, so the values at that border and beside it are checked against the print itself.
TEST(SheetModel, NumbersReadAsThePrintWritesThem)
{
    // 999999999999999.5 is below 10^15 but has a fraction, and at 15 digits the print rounds it up
    // to 1e+15. Negative zero is listed because the print keeps its sign.
    const double values[] = {0, -0.0, 7, -42, 2147483648.0, -4294967296.0, 999999999999999.0, -999999999999999.0,
                             1e15, -1e15, 1e20, 0.5, -0.25, 1.0 / 3, 12.0000000001, 1e-5, 999999999999999.5};
    sheet::Sheet s(L"Лист1");
    for (double v : values) {
        wchar_t printed[64];
        swprintf(printed, 64, L"%.15g", v);
        SCOPED_TRACE(sheet::Utf8(printed));
        s.PutNumber(0, 0, v);
        EXPECT_EQ(printed, s.Formula(0, 0));
        // The length is computed by a function of its own, so it has to agree with the text for
        // every value.
        EXPECT_EQ(wcslen(printed), sheet::Sheet::FormulaLength(*s.Find(0, 0)));
    }
    // These two are compared with fixed texts, so they do not depend on what the print in the loop
    // produces.
    s.PutNumber(0, 0, -0.0);
    EXPECT_EQ(L"-0", s.Formula(0, 0));
    s.PutNumber(0, 0, 123456789012345.0);
    EXPECT_EQ(L"123456789012345", s.Formula(0, 0));
}

// A fill of several rows takes the bottom row of each column, an empty source cell empties the
// cells above it; a cleared area leaves the cells around it.
TEST(SheetModel, FillUpOfSeveralRowsAndClear)
{
    sheet::Sheet s(L"Лист1");
    // Fills a block of 6 rows by 4 columns with the single gap at row 4, column 2, which is the
    // source cell of the fill's second column.
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 4; ++c)
            if (c != 2 || r != 4)
                s.PutFormula(r, c, L"r" + std::to_wstring(r) + L"c" + std::to_wstring(c));
    s.rowHeights[4] = 30;
    sheet::Area a;
    // B2:C5 covers row indexes 1 to 4 and column indexes 1 and 2. Row 4 is the source, rows 1 to 3
    // are overwritten, and columns 0 and 3 must stay as they are.
    sheet::ParseArea(L"B2:C5", &a);
    s.FillUp(a);
    for (int r = 1; r <= 3; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(L"r" + std::to_wstring(r) + L"c0", s.Formula(r, 0));
        EXPECT_EQ(L"r4c1", s.Formula(r, 1));
        EXPECT_EQ(nullptr, s.Find(r, 2));
        EXPECT_EQ(L"r" + std::to_wstring(r) + L"c3", s.Formula(r, 3));
        // The fill also carries the height of the source row, 30, to the rows above it.
        EXPECT_EQ(30, s.RowHeight(r));
    }
    EXPECT_EQ(L"r0c1", s.Formula(0, 1));
    EXPECT_EQ(L"r5c2", s.Formula(5, 2));
    // Clears row indexes 1 and 2 of the two columns; row 3 keeps the content the fill gave it.
    sheet::ParseArea(L"B2:C3", &a);
    s.Clear(a);
    EXPECT_EQ(nullptr, s.Find(1, 1));
    EXPECT_EQ(nullptr, s.Find(2, 1));
    EXPECT_EQ(L"r1c0", s.Formula(1, 0));
    EXPECT_EQ(L"r3c3", s.Formula(3, 3));
    EXPECT_EQ(L"r4c1", s.Formula(3, 1));
}

// The column counts from 0 and the row from 1. One and two letters cover 26 + 26 * 26 = 702
// columns, so index 701 is ZZ and 702 the first with three letters. The export's function and the
// model's are checked against the same table and must agree.
TEST(CellAddress, ColumnsPastZGetTwoLetters)
{
    struct Row {
        int col, row;
        const char* address;
    } rows[] = {{0, 1, "A1"}, {25, 3, "Z3"}, {26, 1, "AA1"}, {27, 10, "AB10"}, {701, 2, "ZZ2"}, {702, 7, "AAA7"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.address);
        EXPECT_EQ(r.address, CellAddress(r.col, r.row));
        EXPECT_EQ(r.address, sheet::Utf8(sheet::ColumnName(r.col)) + std::to_string(r.row));
    }
}

class SheetServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gridtest::Server()) << "the stand-in did not load";
        gridtest::FailOn(0);
        ASSERT_TRUE(app.Create("Excel.Application")) << "\"Excel.Application\" is not registered";
        // A new workbook with its first worksheet is made for every test, so cells written by one
        // test are not seen by the next.
        book = app.Object(xl::Workbooks).Method(xl::Add, {DispArg(1)});
        sheet = book.Object(xl::Worksheets).Object(xl::Item, {DispArg(1)});
    }
    // The sheet and the book are released before Quit. The application object is empty if Create
    // failed, and then there is nothing to quit.
    void TearDown() override
    {
        sheet.Release();
        book.Release();
        if (!app.Empty())
            app.Call(xl::Quit);
    }
    // Names the cell as a range whose two corners are the same address.
    DispDriver Cell(const char* a) { return sheet.Object(xl::Range, {DispArg(a), DispArg(a)}); }
    // Must stay declared before the dispatch members. Members are destroyed in reverse order, so
    // COM is shut down after the last interface has been released.
    ComScope com;
    DispDriver app, book, sheet;
};

TEST_F(SheetServer, RegisteredAsTheSpreadsheetProgram)
{
    CLSID clsid;
    ASSERT_EQ(S_OK, CLSIDFromProgID(L"Excel.Application", &clsid));
    wchar_t text[64];
    StringFromGUID2(clsid, text, 64);
    EXPECT_STREQ(L"{6F1D3A52-8B0C-4E2A-9C71-5A3E0B9D2F41}", text);
    EXPECT_EQ(0, app.Number(xl::Visible));  // made invisible
}

TEST(SheetServerRegistration, NeverOverAnotherServerOfTheName)
{
    // This program's Wine prefix is its own: the name is given to another class for a moment.
    ASSERT_TRUE(gridtest::Server());
    typedef HRESULT(WINAPI * Reg)();
    // Registration is called through the export of the loaded server, the way a registration tool
    // would do it.
    Reg reg = (Reg)GetProcAddress(gridtest::Server(), "DllRegisterServer");
    ASSERT_TRUE(reg);
    const char key[] = "Software\\Classes\\Excel.Application\\CLSID";
    const char other[] = "{00000000-1111-2222-3333-444444444444}";
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueA(HKEY_LOCAL_MACHINE, key, REG_SZ, other, sizeof other - 1));
    // With another class under the name the call must fail and leave the key untouched. After the
    // key is deleted the same call succeeds, which also restores the registration the other tests
    // need.
    EXPECT_NE(S_OK, reg());
    char now[64] = "";
    LONG size = sizeof now;
    RegQueryValueA(HKEY_LOCAL_MACHINE, key, now, &size);
    EXPECT_STREQ(other, now);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, key);
    EXPECT_EQ(S_OK, reg());
    // RegQueryValueA stores the length it returned in size, so the full buffer size is set again
    // before the second query.
    size = sizeof now;
    RegQueryValueA(HKEY_LOCAL_MACHINE, key, now, &size);
    EXPECT_STREQ("{6F1D3A52-8B0C-4E2A-9C71-5A3E0B9D2F41}", now);
}

TEST_F(SheetServer, FormulaTakesNumbersFormulasAndRefusesMalformedOnes)
{
    Cell("A1").Put(xl::Formula, DispArg(12.5));
    EXPECT_EQ("12.5", Cell("A1").Text(xl::Formula));
    Cell("A2").Put(xl::Formula, DispArg("=SUM(A1,1)"));
    EXPECT_EQ("=SUM(A1,1)", Cell("A2").Text(xl::Formula));
    for (const char* bad : {"=SUM((1", "=\"abc", "=НЕТ(1)"}) {
        SCOPED_TRACE(bad);
        // A try block is used because the error's code matters too: a refused formula must arrive
        // as an exception raised by the server, not as some other failure of the call.
        try {
            Cell("A3").Put(xl::Formula, DispArg(bad));
            ADD_FAILURE() << "accepted";
        } catch (const DispError& e) {
            EXPECT_EQ(DISP_E_EXCEPTION, e.code);
        }
    }
    Cell("A4").Put(xl::Formula, DispArg("'=1+1"));
    EXPECT_EQ("=1+1", Cell("A4").Text(xl::Formula));
    // The local property accepts the Russian function name with semicolons, and the plain property
    // then reads the English form with commas.
    Cell("A5").Put(xl::FormulaLocal, DispArg("=ДАТА(2024;1;2)"));
    EXPECT_EQ("=DATE(2024,1,2)", Cell("A5").Text(xl::Formula));
}

TEST_F(SheetServer, WorksheetsByIndexAndNameWithoutCase)
{
    DispDriver sheets = book.Object(xl::Worksheets);
    EXPECT_EQ("Лист1", sheets.Object(xl::Item, {DispArg(1)}).Text(xl::Name));
    EXPECT_EQ("Лист1", sheets.Object(xl::Item, {DispArg("лист1")}).Text(xl::Name));
    // An index past the last item must raise an error rather than give an empty object, for
    // worksheets and workbooks alike.
    EXPECT_THROW(sheets.Object(xl::Item, {DispArg(2)}), DispError);
    EXPECT_THROW(app.Object(xl::Workbooks).Object(xl::Item, {DispArg(2)}), DispError);
    // The first two arguments are the sheets to stand before or after; both are left out, so the
    // active sheet decides the place.
    DispDriver added = sheets.Method(xl::Add, {kMissing, kMissing, DispArg(1), DispArg(1)});
    added.Put(xl::Name, DispArg("Отчёт"));
    EXPECT_EQ("Отчёт", sheets.Object(xl::Item, {DispArg("ОТЧЁТ")}).Text(xl::Name));
    // the new sheet stands before the active one; another sheet cannot take its name in any case
    EXPECT_EQ("Лист1", sheets.Object(xl::Item, {DispArg(2)}).Text(xl::Name));
    EXPECT_THROW(sheets.Object(xl::Item, {DispArg(2)}).Put(xl::Name, DispArg("отчёт")), DispError);
}

TEST_F(SheetServer, GeometryInPoints)
{
    EXPECT_EQ(15, Cell("A1").Number(xl::RowHeight));
    EXPECT_EQ(15, Cell("A2").Number(xl::Top));
    Cell("A1").Put(xl::RowHeight, DispArg(30));
    // A cell's top is the sum of the row heights above it, so raising row 1 from 15 to 30 moves A2
    // down to 30.
    EXPECT_EQ(30, Cell("A2").Number(xl::Top));
    // 64 pixels at 96 per inch are 64 * 72 / 96 = 48 points.
    EXPECT_EQ(48, Cell("B1").Number(xl::Left));  // a standard column: 64 pixels
    DispDriver r = sheet.Object(xl::Range, {DispArg("A1"), DispArg("B1")});
    r.Call(xl::Merge, {DispArg(false)});
    // Asked from B1, the merged area is the whole of A1:B1: it begins in column 1 and is two
    // standard columns wide, 2 * 48 = 96.
    DispDriver area = Cell("B1").Object(xl::MergeArea);
    EXPECT_EQ(1, area.Integer(xl::Column));
    EXPECT_EQ(96, area.Number(xl::Width));
}

}  // namespace
