/*
 * Builds the statistics payload by a round trip: the points become a route image, the image is
 * loaded into a new route, and the engine computes the statistics that are then written field by
 * field. The order of the Add calls is the wire layout, so moving one shifts what follows. A
 * failure before writing gives an empty string.
 */
#include "PeriodStats.h"

#include <math.h>
#include <string.h>

#include "HistoryRoutes.h"
#include "MakeMasCmd.h"
#include "advmarshrut.h"

namespace {

const int kSeries = 13;

// Writes the scale, the values and the kind bytes of one series. A largest value of 59.5 gives the
// scale 61; without a value above 0 the scale is 0 and the values are left out, but the n kind
// bytes still follow.
void Series(MakeMasCmd& m, const GrafSeries& g, DWORD n)
{
    float top = 0;
    for (DWORD i = 0; g.valustart && i < n; ++i)
        if (g.valustart[i] > top)
            top = g.valustart[i];
    // The scale: above the largest value; 0 for a series without values.
    DWORD scale = top > 0 ? (DWORD)ceilf(top) + 1 : 0;
    m.AddInt(scale);
    for (DWORD i = 0; scale && i < n; ++i)
        m.AddMas(&g.valustart[i], 4);
    for (DWORD i = 0; i < n; ++i)
        m.AddByte(g.typestart ? g.typestart[i] : 0);
}

void Summary(MakeMasCmd& m, const std::string& name, AdvMarshrut& r, const Stat& st)
{
    m.BeginBlock32();
    m.AddStr(name.c_str());
    m.AddStr("");
    DWORD n = r.GetKolToch();
    // Adding a half rounds the average speed to the nearest whole number, so 42.6 becomes 43.
    const DWORD first[7] = {n, st.count, (DWORD)(st.avgSpeed + 0.5f), 0, 0, 0, 0};
    for (DWORD v : first)
        m.AddInt(v);
    const StatDuration& stood = st.standTime;
    // The standing time goes out in seconds: 1 day, 2 hours, 3 minutes and 4 seconds give 93784.
    m.AddInt(stood.wDay * 86400u + stood.wHour * 3600u + stood.wMinute * 60u + stood.wSecond);
    m.AddInt(0);
    for (int i = 0; i < 8; ++i)
        m.AddInt(0);
    m.AddFloat(st.totalKm);
    for (int i = 0; i < 4; ++i)
        m.AddInt(0);
    m.AddByte(0);
    for (int i = 0; i < 4; ++i)
        m.AddInt(0);
    m.EndBlock32();
}

}  // namespace

std::string SimPeriodStats(const std::string& name, INT32 number, const std::vector<SimTrackPoint>& points)
{
    // The route as the client has it: loaded from the route block's image.
    std::string image = SimTrackImage(name, number, points);
    AdvMarshrut r;
    if (image.empty() || r.LoadONDFromMas((const DWORD*)image.data(), (DWORD)image.size(), 0) != MARSHRUT_LOAD_OK ||
        !r.GetKolToch())
        return std::string();
    // The statistics made on this thread, as the route's own thread makes them.
    r.busy = 1;
    r.Thread(1);
    Stat* st = r.m_Stat;
    const DWORD n = r.GetKolToch();
    // The series are read with the route's n as their length, so statistics made for another count
    // are refused.
    if (!st || st->m_WndDr.count != n)
        return std::string();
    MakeMasCmd m;
    if (m.Init())
        return std::string();
    m.AddStr(name.c_str());
    m.AddInt((DWORD)number);
    m.AddInt(n);
    m.AddInt(r.GetMTochka(0)->time);
    m.AddInt(r.GetMTochka(n - 1)->time);
    for (int s = 0; s < kSeries && s < STAT_SERIES; ++s)
        Series(m, st->m_WndDr.Valu[s], n);
    Summary(m, name, r, *st);
    m.BeginBlock32();
    for (DWORD i = 0; i < n; ++i)
        m.AddShort(r.GetMTochka(i)->speed);
    m.EndBlock32();
    return std::string((const char*)m.GetData(), m.GetLength());
}
