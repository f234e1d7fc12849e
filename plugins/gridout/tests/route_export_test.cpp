// The main program's route information window exporting a route through the real gridout.dll
// into the shipped template models\sample.xls, against the registered stand-in; the workbook is
// read back by openpyxl.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <string>

#include "gridout_support.h"
#include "packedtime.h"
#include "routefiles.h"
#include "routewnds.h"
#include "support.h"
#include "testroutes.h"

namespace {

const DWORD kIgnition = 1u << 20;  // digital sensor 1

// A truck with a device record (ignition on sensor 1): a stop of 10 minutes after every 5
// minutes of driving.
void Drive(AdvMarshrut& r, int stops)
{
    r.device.size = 7576;
    r.device.id = 4;
    r.device.number = 12;
    strcpy(r.device.name, "Truck");
    r.device.inputsOn = 1u << 0;
    strcpy(r.device.inputs[0], "Зажигание");
    std::vector<DrivePiece> pieces;
    for (int piece = 0; piece <= 2 * stops; ++piece)
        pieces.push_back(piece % 2 ? DrivePiece{true, 600, 0} : DrivePiece{false, 300, kIgnition});
    MakeRoute(r, "Truck", 12, pieces);
}

std::string Has(const std::string& dump, const std::string& line)
{
    return ("\n" + dump).find("\n" + line + "\n") != std::string::npos ? line : "missing: " + line;
}

}  // namespace

TEST(RouteWindowExport, FillsTheShippedSampleTemplate)
{
    ASSERT_TRUE(gridtest::Server());
    gridtest::FailOn(0);
    tolvatest::ProgramFolder folder;
    ASSERT_TRUE(CopyFileA(gridtest::GridoutPath().c_str(), (folder / "sys\\Plugins\\gridout.dll").c_str(), FALSE));
    CreateDirectoryA((folder / "sys\\Plugins\\models").c_str(), 0);
    std::string sample = folder / "sys\\Plugins\\models\\sample.xls";
    ASSERT_TRUE(CopyFileA((tolvatest::BuiltProgramDir() + "sys\\Plugins\\models\\sample.xls").c_str(), sample.c_str(),
                          FALSE));
    SetRouteProgramFolder(folder.Path().c_str());
    AdvMarshrut route;
    Drive(route, 2);
    ASSERT_EQ(2u, route.m_Stat->count);
    strcpy(route.m_Stat->Stoi[1].place, "Depot");

    HWND main = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 900, 700, 0, 0, 0, 0);
    CWInfoMarsrut wnd;
    RECT rect = {0, 0, 800, 600};
    ASSERT_EQ(wnd.Create(GetModuleHandleA(0), main, WS_CHILD | WS_VISIBLE, rect, 7302, 0), 1);
    StatWndSettings settings = {4, 1, 2.0f};
    TIME_ZONE_INFORMATION utc;
    memset(&utc, 0, sizeof utc);
    ASSERT_EQ(wnd.SetMarshrut(&route, &settings, utc), 1);
    ASSERT_EQ(EXCELEXPORT_DONE, wnd.m_Dlg.ExportToExcel());
    // a missing models.txt is made naming the sample template
    EXPECT_EQ(sample, folder.Read("sys\\Plugins\\models.txt"));

    Stat* s = route.m_Stat;
    SYSTEMTIME t;
    {
        TimeFun tf;
        tf.SetYearWindow(route.currentYear);
        t = tf.UnpackToSystemTime(s->startRecord.start);
    }
    char out[MAX_PATH];
    snprintf(out, sizeof(out), "%sReports\\%02d%02d%02d_Truck_000012.xls", folder.Path().c_str(), t.wDay, t.wMonth,
             t.wYear - 2000);
    std::string dump = gridtest::CellDump(out);
    char km[32], when[64];
    snprintf(km, sizeof km, "%.1f", s->totalKm);
    if (strlen(km) > 2 && !strcmp(km + strlen(km) - 2, ".0"))
        km[strlen(km) - 2] = 0;  // a whole number reads back without its fraction
    s->TimeText(when, s->startRecord.start, 0);
    for (std::string line : {std::string("B1=Truck_000012|s"), std::string("B2=Truck|s"), std::string("D2=12|n"),
                             "B4=" + std::string(when) + "|s", "B8=" + std::string(km) + "|n",
                             std::string("B12=Зажигание|s"),
                             // the stop rows: the row above the template row went, two stops follow
                             std::string("A21=1|n"), std::string("A22=2|n"), std::string("E22=Depot|s"),
                             std::string("O21=2|n"), std::string("P22=Truck_000012|s")}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(line, Has(dump, line)) << dump;
    }
    EXPECT_EQ(std::string::npos, dump.find("q_")) << dump;  // every placeholder filled
    // the graph window that went with the record drew the picture the template asks for
    EXPECT_EQ(std::vector<std::string>{"640x240"}, gridtest::Pictures(out));
    DestroyWindow(main);
    SetRouteProgramFolder(0);
}
