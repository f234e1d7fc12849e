// The sensor graph of one long series drawn into a 1280 x 400 memory picture, against a plain
// pass that finds the lowest and the highest value of every pixel column of the same values, in
// the same run; and one move of the cursor (the cached picture with the cursor drawn on it).
// Goals: a full drawing within 2x the plain pass and within 30 ms; a cursor move within 2 ms.
// "--small" runs 200,000 samples so that the test run stays short; a full run takes four
// million.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "ReserveMemory.h"
#include "advmarshrut.h"
#include "bench.h"
#include "graphwnd.h"

namespace {

// The plain pass: per column the range of samples that fall into it, their lowest and highest.
double PlainColumns(const float* v, DWORD n, int columns, std::vector<float>& lo, std::vector<float>& hi)
{
    lo.assign(columns, 0);
    hi.assign(columns, 0);
    double sum = 0;
    for (int c = 0; c < columns; ++c) {
        DWORD a = (DWORD)((unsigned long long)n * c / columns);
        DWORD b = (DWORD)((unsigned long long)n * (c + 1) / columns);
        if (a >= b)
            continue;
        float mn = v[a], mx = v[a];
        for (DWORD i = a + 1; i < b; ++i) {
            mn = v[i] < mn ? v[i] : mn;
            mx = v[i] > mx ? v[i] : mx;
        }
        lo[c] = mn;
        hi[c] = mx;
        sum += mx - mn;
    }
    return sum;
}

}  // namespace

int main(int argc, char** argv)
{
    bool small = bench::Small(argc, argv);
    const DWORD n = small ? 200000 : 4000000;
    const int W = 1280, H = 400;

    AdvMarshrut route;
    strcpy(route.deviceName, "BENCH");
    route.deviceNumber = 1;
    route.device.id = 1;
    route.device.inputsOn = 1u << 9;  // the fuel input alone
    TimeFun tf;
    tf.SetYearWindow(route.currentYear);
    PackedTime t = TimeFun::PackTime(2000 + route.currentYear, 1, 1, 0, 0, 0);
    for (DWORD i = 0; i < n; ++i) {
        _MTochka p;
        memset(&p, 0, sizeof(p));
        p.time = t;
        p.fix = 1;
        p.lat = 55.0f;
        p.lon = 37.0f;
        route.AddMTochka(&p);
        t = tf.AddSeconds(t, 1);
    }
    TIME_ZONE_INFORMATION zone;
    memset(&zone, 0, sizeof(zone));
    Stat* stat;
    NEW_OBJ(stat, Stat, zone);
    if (!stat)
        return 1;
    stat->approx = 1;
    stat->SetMarsh(&route, 0);
    route.m_Stat = stat;
    WndGrafDatchDraw& d = stat->m_WndDr;
    if (d.count != n || !d.Valu[10].valu) {
        printf("graph: the series could not be made\n");
        return 1;
    }
    // A level that wanders and a reading that jitters, as a fuel sensor gives it.
    float* v = d.Valu[10].valu;
    for (DWORD i = 0; i < n; ++i)
        v[i] = 60.0f + 35.0f * sinf(i / 40000.0f) + (float)((i * 2654435761u) >> 29);
    d.maxValue = 110;
    d.cursorTime = d.Times[n / 3];

    // The pane as a hidden popup of the picture's size: its memory picture is 1280 x 400.
    RECT rc = {0, 0, W, H};
    WndGrafDatch pane;
    if (!pane.Create(GetModuleHandleA(0), 0, WS_POPUP, rc, 6200, 0)) {
        printf("graph: no window\n");
        return 1;
    }
    pane.SetMarshrut(0, &route, 0, 0, 0, 0);
    RECT client;
    GetClientRect(pane.m_hWnd, &client);

    const int runs = small ? 3 : 9;
    std::vector<double> draw, plain, cursor;
    std::vector<float> lo, hi;
    volatile double sink = 0;
    for (int r = 0; r < runs; ++r) {
        double a = bench::Now();
        sink = sink + PlainColumns(v, n, client.right - 40, lo, hi);
        double b = bench::Now();
        pane.Draw(1);
        double c = bench::Now();
        pane.SetCursorTime(d.Times[(n / 3 + (DWORD)r * 997 + 1) % n], 0);
        double e = bench::Now();
        plain.push_back(bench::Ms(a, b));
        draw.push_back(bench::Ms(b, c));
        cursor.push_back(bench::Ms(c, e));
    }
    double p = bench::Median(plain), g = bench::Median(draw), m = bench::Median(cursor);
    printf("graph: %lu samples into %ldx%ld\n", (unsigned long)n, client.right, client.bottom);
    printf("graph: plain min/max pass %.2f ms, full drawing %.2f ms (%.2fx), cursor move %.3f ms\n", p, g,
           bench::Ratio(g, p), m);
    bool ok = g <= 2 * p && g <= 30 && m <= 2;
    printf("graph: goals (drawing <= 2x plain and <= 30 ms, cursor <= 2 ms): %s\n", ok ? "met" : "missed");
    return 0;
}
