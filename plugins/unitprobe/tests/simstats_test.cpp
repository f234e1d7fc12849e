// The simulator's statistics of a downloaded route (block 61) as the plug-in reads them: they
// name the route the client loads from the route block and go into its copy whole.
#include <gtest/gtest.h>

#include "HistoryRoutes.h"
#include "MakeMasCmd.h"
#include "PeriodStats.h"
#include "probetest.h"

namespace {

std::vector<SimTrackPoint> Day(int points)
{
    std::vector<SimTrackPoint> v;
    for (int i = 0; i < points; ++i) {
        SimTrackPoint p = {};
        p.time = probetest::At(30 * i);
        p.lat = 55.75f + 0.0004f * (i % 50);
        p.lon = 37.52f + 0.0005f * i;
        // Stopped for a quarter of an hour in the middle.
        p.speed = i > 40 && i < 70 ? 0 : 35;
        if (i > 40 && i < 70) {
            p.lat = 55.75f + 0.0004f * 40;
            p.lon = 37.52f + 0.0005f * 40;
        }
        p.status1 = (i % 7) << 8;
        v.push_back(p);
    }
    return v;
}

TEST(ProbeSimStats, TheSimulatorsStatisticsFitTheClientsRoute)
{
    std::vector<SimTrackPoint> day = Day(120);
    std::string payload = SimPeriodStats("UN005000", 5000, day);
    ASSERT_FALSE(payload.empty());
    MakeMasCmd m;
    m.AttachMas(payload.data(), (unsigned long)payload.size());
    char name[60];
    UINT32 number = 0;
    ASSERT_EQ(0, m.GetStr(name, sizeof name));
    ASSERT_EQ(0, m.GetInt(&number));
    EXPECT_STREQ("UN005000", name);
    EXPECT_EQ(5000u, number);
    probe::ServerStats st;
    std::string why;
    ASSERT_TRUE(probe::ReadServerStats(m.Current(), (DWORD)m.Remaining(), &st, &why)) << why;
    EXPECT_TRUE(st.hasSummary);
    EXPECT_TRUE(st.hasSpeeds);
    EXPECT_STREQ("UN005000", st.summary.text1);
    EXPECT_GT(st.summary.total, 0.0f);

    // The client's copy of the route block's route is the one the statistics name.
    std::string image = SimTrackImage("UN005000", 5000, day);
    probetest::Started s;
    PluginRouteAdded rec = {};
    rec.image = (UINT_PTR)image.data();
    rec.length = (INT32)image.size();
    rec.approx = 1;
    rec.minStop = 180;
    s.probe->RouteAdded(MakePluginMsg(PM_ROUTEADDED, (UINT_PTR)&rec, sizeof rec));
    ASSERT_EQ(1, s.probe->Tracks().Count());
    AdvMarshrut* t = s.probe->Tracks().Entry(0)->track;
    EXPECT_EQ(t, s.probe->Tracks().FindRoute("UN005000", 5000, st.points, st.first, st.last));
    ASSERT_TRUE(s.StatsMade(t));
    PluginMsg msg = MakePluginMsg(PM_SETADVMARSHRUT, (UINT_PTR)m.Current(), (UINT32)m.Remaining());
    strcpy(msg.name, name);
    msg.number = number;
    s.probe->ServerStats(msg);
    ASSERT_EQ(1u, probetest::Sent::Get().Of(PM_REPORTMARSHRUT).size());
    ASSERT_TRUE(s.probe->SummaryOf(t));
    EXPECT_FLOAT_EQ(st.summary.total, s.probe->SummaryOf(t)->total);
    EXPECT_GE(t->m_Stat->count, 1u);
}

}  // namespace
