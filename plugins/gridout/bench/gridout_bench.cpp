// A 23-column list of 2,000 rows written as a table through the automation stand-in and saved,
// beside the same cells written straight into the workbook model and saved, in the same run.
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>

#include <stdio.h>
#include <string.h>

#include "LExcel.h"
#include "bench.h"
#include "sheetmodel.h"
#include "standin.h"

namespace {

const int kCols = 23;

// Columns 0, 3, 6 and so on up to 21 get a plain number, the rest a text: row 2, column 3 gives 2
// * 31 + 3 = 65, and row 2, column 4 gives the text with 2/4 in it.
std::string CellText(int row, int col)
{
    char buf[40];
    if (col % 3 == 0)
        snprintf(buf, sizeof buf, "%d", row * 31 + col);
    else
        snprintf(buf, sizeof buf, "текст %d/%d", row, col);
    return buf;
}

// The window has no WS_VISIBLE and is not shown; PutListTable reads it by messages alone. The list
// view class must be registered first, which main does with InitCommonControlsEx.
HWND MakeList(int rows)
{
    HWND list = CreateWindowExA(0, WC_LISTVIEWA, "Таблица", WS_POPUP | LVS_REPORT, 0, 0, 800, 600, 0, 0, 0, 0);
    for (int c = 0; c < kCols; ++c) {
        char name[32];
        snprintf(name, sizeof name, "Колонка %d", c + 1);
        LVCOLUMNA col = {};
        col.mask = LVCF_TEXT | LVCF_WIDTH;
        col.pszText = name;
        col.cx = 60;
        SendMessageA(list, LVM_INSERTCOLUMNA, c, (LPARAM)&col);
    }
    for (int r = 0; r < rows; ++r) {
        LVITEMA item = {};
        item.mask = LVIF_TEXT;
        item.iItem = r;
        std::string t = CellText(r, 0);
        item.pszText = (char*)t.c_str();
        // An insert sets the text of column 0 only, so the other columns follow as subitem texts.
        // The list view keeps its own copy, which lets the strings die at the end of each turn.
        SendMessageA(list, LVM_INSERTITEMA, 0, (LPARAM)&item);
        for (int c = 1; c < kCols; ++c) {
            std::string s = CellText(r, c);
            item.iSubItem = c;
            item.pszText = (char*)s.c_str();
            SendMessageA(list, LVM_SETITEMTEXTA, r, (LPARAM)&item);
        }
    }
    return list;
}

// The text must fit into MAX_PATH characters with its terminator. The length of -1 has the
// terminator converted too, and the returned string needs it to find its end.
std::wstring Wide(const char* s)
{
    wchar_t buf[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, s, -1, buf, MAX_PATH);
    return buf;
}

}  // namespace

int main(int argc, char** argv)
{
    bool small = bench::Small(argc, argv);
    int rows = small ? 200 : 2000;
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    CoInitialize(0);
    HWND list = MakeList(rows);
    char viaServer[MAX_PATH], direct[MAX_PATH];
    benchfiles::Files("gridout_bench", viaServer, direct);
    int reps = small ? 1 : 3;
    benchfiles::QuietStandIn();
    // the cells of the list as wide texts, each column's header first, for the baseline
    const std::wstring caption = Wide("Таблица");
    // texts[c][0] is the header of column c and texts[c][1 + r] its cell in row r, so each column
    // holds rows + 1 texts.
    std::vector<std::vector<std::wstring>> texts(kCols);
    for (int c = 0; c < kCols; ++c) {
        char name[32];
        snprintf(name, sizeof name, "Колонка %d", c + 1);
        texts[c].push_back(Wide(name));
        for (int r = 0; r < rows; ++r)
            texts[c].push_back(Wide(CellText(r, c).c_str()));
    }
    std::vector<double> through, straight;
    for (int k = 0; k < reps; ++k) {
        double t0 = bench::Now();
        {
            // The inner block is there for the destructor: it saves the workbook and quits the
            // server, and the clock is read after that. Module 0 makes Start look for its template
            // beside the benchmark's own program.
            LExcel excel(0);
            if (!excel.Start(viaServer, "Лист1", "bench")) {
                printf("gridout_bench: the automation server is not registered\n");
                return 1;
            }
            DispDriver sheet = excel.Application().Object(xl::Workbooks).Object(xl::Item, {DispArg(1)})
                                   .Object(xl::Worksheets).Object(xl::Item, {DispArg(1)});
            DispDriver range;
            int col = 0, row = 0;
            excel.PutListTable(sheet, range, &col, &row, list);
        }  // saved and quit
        through.push_back(bench::MsSince(t0));
        // the baseline writes texts it already holds: making them is no part of writing them
        t0 = bench::Now();
        sheet::Book book;
        book.sheets.push_back(std::make_shared<sheet::Sheet>(L"Лист1"));
        sheet::Sheet& s = *book.sheets[0];
        // The model counts rows from 0 where the addresses of PutListTable count from 1: caption,
        // headers and first item go to rows 0, 1 and 2 here and to sheet rows 1, 2 and 3 there.
        s.PutFormula(0, 0, caption);
        for (int c = 0; c < kCols; ++c) {
            s.PutFormula(1, c, texts[c][0]);
            for (int r = 0; r < rows; ++r)
                s.PutFormula(2 + r, c, texts[c][1 + r]);
        }
        std::string why;
        sheet::SaveBook(book, Wide(direct), &why);
        straight.push_back(bench::MsSince(t0));
    }
    double a = bench::Median(through), b = bench::Median(straight);
    printf("gridout_bench: %d x %d cells: PutListTable through the server and save %.1f ms, "
           "straight into the model and save %.1f ms, ratio %.2f (goal within 3)\n",
           kCols, rows, a, b, bench::Ratio(a, b));
    DestroyWindow(list);
    DeleteFileA(viaServer);
    DeleteFileA(direct);
    CoUninitialize();
    return 0;
}
