// The one-device report of a day: 86,400 points (one a second) with 500 stops. Measured: the
// time from the route's arrival with its statistics to the filled report window (the general
// figures, the stops, the sensors and the graph), beside the statistics pass of that same route
// alone, in the same run. Goal: the window within 1.5x the statistics pass.
// "--small" runs a tenth of the day so that the test run stays short.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <vector>

#include "DlgOtchet.h"
#include "ReportEnv.h"
#include "advmarshrut.h"
#include "bench.h"
#include "packedtime.h"
#include "tallybookres.h"

namespace {

const DWORD kSensor1 = 1u << 20;
const DWORD kSensor2 = 1u << 21;

// Driving 92 s, then standing 80 s, over and over; sensor 1 on while driving, 2 while standing.
void Fill(AdvMarshrut& r, int seconds)
{
    r.device.size = ONDRELDEV_SIZE;
    r.device.id = 4;
    r.device.number = 17;
    strcpy(r.device.name, "bus");
    r.device.inputsOn = 0x3;
    strcpy(r.device.inputs[0], "Зажигание");
    strcpy(r.device.inputs[1], "Дверь");
    strcpy(r.deviceName, "bus");
    r.deviceNumber = 17;
    strcpy(r.caption, "bus");
    r.approx = 0;
    r.stopTime = 60;
    TimeFun tf;
    tf.SetYearWindow(r.currentYear);
    PackedTime start = TimeFun::PackTime(2000 + r.currentYear, 3, 10, 0, 0, 0);
    double lat = 55.0;
    for (int t = 0; t < seconds; ++t) {
        bool park = t % 172 >= 92;
        _MTochka pt;
        memset(&pt, 0, sizeof pt);
        pt.time = tf.AddSeconds(start, t);
        pt.fix = 1;
        pt.lat = (float)lat;
        pt.lon = 37.0f;
        pt.speed = park ? 0 : 50;
        pt.status1 = park ? kSensor2 : kSensor1;
        r.AddMTochka(&pt);
        if (!park)
            lat += 50 / 3600.0 / 111.2;
    }
}

double StatisticsSeconds(AdvMarshrut& r)
{
    double t0 = bench::Now();
    if (r.StartStat() != 1)
        return -1;
    while (r.busy || r.IsThreadRunning())
        Sleep(0);
    return r.m_Stat ? bench::Now() - t0 : -1;
}

void Pump()
{
    MSG m;
    while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

double ReportSeconds(AdvMarshrut& r)
{
    ReportParam p = {};
    p.stat = r.m_Stat;
    p.route = &r;
    GetLocalTime(&p.start);
    p.end = p.start;
    double t0 = bench::Now();
    DlgOtchet dlg;
    dlg.SetParam(p);
    if (dlg.CreateDlg(GetModuleHandleA(0), 0, IDD_REPORT) != 1)
        return -1;
    ShowWindow(dlg.m_hWnd, SW_SHOW);
    UpdateWindow(dlg.m_hWnd);
    Pump();
    double t = bench::Now() - t0;
    DestroyWindow(dlg.m_hWnd);
    Pump();
    return t;
}

}  // namespace

int main(int argc, char** argv)
{
    bool small = bench::Small(argc, argv);
    int seconds = small ? 8640 : 86400;
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    char folder[MAX_PATH];
    snprintf(folder, sizeof folder, "%stallybook_bench_%lu", temp, GetCurrentProcessId());
    CreateDirectoryA(folder, 0);
    InitReportControls();
    ReportEnv& e = Env();
    e.self = GetModuleHandleA(0);
    strcpy(e.folder, folder);
    strcpy(e.programFolder, folder);
    snprintf(e.options.folder, sizeof e.options.folder, "%s\\Reports", folder);
    std::vector<double> stat, report;
    unsigned stops = 0;
    for (int run = 0; run < (small ? 1 : 3); ++run) {
        AdvMarshrut r;
        Fill(r, seconds);
        stat.push_back(StatisticsSeconds(r));
        stops = r.m_Stat ? r.m_Stat->count : 0;
        report.push_back(ReportSeconds(r));
    }
    double s = bench::Median(stat), w = bench::Median(report);
    printf("report of %d points, %u stops: statistics %.1f ms, report window %.1f ms, ratio %.2f (goal 1.5)\n",
           seconds, stops, s * 1000, w * 1000, s > 0 ? w / s : 0);
    char ini[MAX_PATH];
    snprintf(ini, sizeof ini, "%s\\prlist1.ini", folder);
    DeleteFileA(ini);
    RemoveDirectoryA(folder);
    return s > 0 && w > 0 ? 0 : 1;
}
