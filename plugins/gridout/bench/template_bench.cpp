// The route report of a route with 500 stops filled into the shipped template sample.xls through
// the automation stand-in and saved, beside the same cell values written straight into the
// workbook model and saved, in the same run.
#include <windows.h>
#include <ole2.h>

#include <stdio.h>
#include <string.h>

#include <vector>

#include "LExcel.h"
#include "ZorbHelpers.h"
#include "bench.h"
#include "packedtime.h"
#include "records.h"
#include "sheetmodel.h"
#include "standin.h"
#include "support.h"

namespace {

// The buffer bounds the text at MAX_PATH characters with the terminator, which the length of -1
// has converted along with the rest.
std::wstring Wide(const char* s)
{
    wchar_t buf[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, s, -1, buf, MAX_PATH);
    return buf;
}

// A stop begins every two minutes from midnight and lasts 50 seconds. Stop 499 begins at minute
// 998, which is 16:38, so 500 stops stay within the first day; from stop 720 on the day would
// become the 11th. The seed is fixed, and every fifth stop, from stop 0, gets a base point.
std::vector<Stoianka> Stops(int n)
{
    std::vector<Stoianka> stops(n);
    bench::Random random(7);
    for (int k = 0; k < n; ++k) {
        Stoianka& s = stops[k];
        // Clearing the whole struct leaves the fields not set below at zero; this holds only while
        // Stoianka is plain data.
        memset(&s, 0, sizeof s);
        int minute = k * 2;
        s.start = TimeFun::PackTime(2024, 3, 10 + minute / 1440, minute / 60 % 24, minute % 60, 0);
        s.end = TimeFun::PackTime(2024, 3, 10 + minute / 1440, minute / 60 % 24, minute % 60, 50);
        snprintf(s.place, sizeof s.place, "ул. Садовая, %d", (int)(random.Next() % 200));
        s.kmFromStart = k * 0.7f;
        s.inputCount[0] = k % 3;
        s.inputOn[0].wMinute = (WORD)(k % 50);
        CopyText(s.basePoint, sizeof s.basePoint, k % 5 ? "" : "Депо");
    }
    return stops;
}

}  // namespace

int main(int argc, char** argv)
{
    bool small = bench::Small(argc, argv);
    int count = small ? 50 : 500, reps = small ? 1 : 3;
    CoInitialize(0);
    std::string templ = tolvatest::BuiltProgramDir() + "sys\\Plugins\\models\\sample.xls";
    char viaServer[MAX_PATH], direct[MAX_PATH];
    benchfiles::Files("gridout_template", viaServer, direct);
    benchfiles::QuietStandIn();
    std::vector<Stoianka> stops = Stops(count);
    // Static, so that the record does not take its size from the stack.
    static ExportInExel record;
    std::vector<double> through, straight;
    for (int k = 0; k < reps; ++k) {
        // The record is built anew for each repetition, so that each starts from the same input
        // whatever the last run did to it.
        memset(&record, 0, sizeof record);
        CopyText(record.name, sizeof record.name, "Автобус");
        CopyText(record.nameSerial, sizeof record.nameSerial, "Автобус_000042");
        CopyText(record.startTime, sizeof record.startTime, "08:00:00 10-мар-24");
        // The record only points at the stops: the vector must outlive FillTemplate and must not
        // grow in between.
        record.St = stops.data();
        record.stopCount = (UINT32)stops.size();
        // The template is filled in place, so each run needs a fresh copy over the last result.
        // The copy is made before the clock starts and is not part of the measured time.
        if (!CopyFileA(templ.c_str(), viaServer, FALSE)) {
            printf("gridout_template_bench: no template %s\n", templ.c_str());
            return 1;
        }
        double t0 = bench::Now();
        {
            LExcel excel(0);
            if (!excel.FillTemplate(viaServer, &record)) {
                printf("gridout_template_bench: the automation server is not registered\n");
                return 1;
            }
        }  // saved and quit
        through.push_back(bench::MsSince(t0));
        // The result can be read back only now, since the file is saved when the LExcel above is
        // destroyed. Reading falls between the two measured spans and counts in neither.
        sheet::Book filled;
        std::string why;
        sheet::OpenBook(&filled, Wide(viaServer), &why);
        if (filled.sheets.empty())
            return 1;
        // the filled cells' values taken first: the baseline writes values it holds
        struct Value {
            int row, col;
            std::wstring text;
        };
        std::vector<Value> values;
        for (const auto& c : filled.sheets[0]->cells) {
            // The map's key holds row and column together; the sheet's own functions take it apart
            // again.
            int row = sheet::Sheet::RowOf(c.first), col = sheet::Sheet::ColOf(c.first);
            values.push_back({row, col, filled.sheets[0]->Formula(row, col)});
        }
        t0 = bench::Now();
        sheet::Book book;
        // Only the cell contents of the filled first sheet are carried over, into a new book with
        // a single sheet.
        book.sheets.push_back(std::make_shared<sheet::Sheet>(L"Отчёт"));
        sheet::Sheet& s = *book.sheets[0];
        for (const Value& v : values)
            s.PutFormula(v.row, v.col, v.text);
        sheet::SaveBook(book, Wide(direct), &why);
        straight.push_back(bench::MsSince(t0));
    }
    double a = bench::Median(through), b = bench::Median(straight);
    printf("gridout_template_bench: a route of %d stops: the template filled through the server and saved %.1f ms, "
           "the same cells straight into the model and saved %.1f ms, ratio %.2f (goal within 4)\n",
           count, a, b, bench::Ratio(a, b));
    DeleteFileA(viaServer);
    DeleteFileA(direct);
    CoUninitialize();
    return 0;
}
