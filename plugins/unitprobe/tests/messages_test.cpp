// The plug-in's messages on its own object: tracks added (403) and removed (421), highlighted
// (422), positioned (424), a stop made active (903), the server statistics (400) and the blinking
// step (902).
#include <gtest/gtest.h>

#include "MakeMasCmd.h"
#include "probetest.h"

using probetest::MakeTrack;
using probetest::Sent;
using probetest::Started;

namespace {

std::vector<probetest::Point> Line(int points, float lat = 55.75f)
{
    std::vector<probetest::Point> v;
    for (int i = 0; i < points; ++i)
        v.push_back({lat, 37.52f + 0.002f * i, 30 * i, 30, 1});
    return v;
}

// The statistics block of a track of n points: every series scale 0 but series 1 (values 7).
std::string StatsBlock(AdvMarshrut* t)
{
    DWORD n = t->GetKolToch();
    MakeMasCmd m;
    m.Init();
    m.AddInt(n);
    m.AddInt(probe::FirstTime(t));
    m.AddInt(probe::LastTime(t));
    for (int s = 0; s < probe::SERVER_SERIES; ++s) {
        m.AddInt(s == 1 ? 50 : 0);
        for (DWORD i = 0; s == 1 && i < n; ++i)
            m.AddFloat(7.0f);
        for (DWORD i = 0; i < n; ++i)
            m.AddByte(0);
    }
    return std::string((const char*)m.GetData(), m.GetLength());
}

PluginMsg StatsMsg(AdvMarshrut* t, const std::string& block)
{
    PluginMsg m = MakePluginMsg(PM_SETADVMARSHRUT, (UINT_PTR)block.data(), (UINT32)block.size());
    strcpy(m.name, t->deviceName);
    m.number = (UINT32)t->deviceNumber;
    m.w[9] = 0x1234;  // word 12: handed on in message 404 as received
    return m;
}

TEST(ProbeMessages, TrackAddedIsListedAndItsStatisticsMade)
{
    Started s;
    AdvMarshrut* t = s.Add(MakeTrack("bus", 7, probetest::DriveWithStop()));
    ASSERT_TRUE(t);
    EXPECT_STREQ("bus", t->deviceName);
    EXPECT_EQ(7, t->deviceNumber);
    EXPECT_EQ(56u, t->GetKolToch());
    EXPECT_EQ(180, t->stopTime);
    EXPECT_EQ(1u, Sent::Get().Of(PM_REDRAWMAPS).size());
    // Without server statistics the track goes to the reports at once.
    auto reports = Sent::Get().Of(PM_REPORTMARSHRUT);
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ((UINT_PTR)t, reports[0].data);
    ASSERT_TRUE(s.StatsMade(t));
    EXPECT_GE(t->m_Stat->count, 1u);

    // With server statistics to come: no report yet.
    Sent::Get().Clear();
    ASSERT_TRUE(s.Add(MakeTrack("bus", 8, Line(5)), 1));
    EXPECT_TRUE(Sent::Get().Of(PM_REPORTMARSHRUT).empty());

    // An image that does not load is not listed.
    PluginRouteAdded rec = {};
    const char junk[] = "not a track at all";
    rec.image = (UINT_PTR)junk;
    rec.length = sizeof junk;
    s.probe->RouteAdded(MakePluginMsg(PM_ROUTEADDED, (UINT_PTR)&rec, sizeof rec));
    s.probe->RouteAdded(MakePluginMsg(PM_ROUTEADDED, 0, 0));
    EXPECT_EQ(2, s.probe->Tracks().Count());
}

TEST(ProbeMessages, RemovingDropsExactlyThatTrack)
{
    Started s;
    AdvMarshrut* a = s.Add(MakeTrack("a", 1, Line(5)));
    AdvMarshrut* b = s.Add(MakeTrack("b", 2, Line(5)));
    AdvMarshrut* c = s.Add(MakeTrack("c", 3, Line(5)));
    ASSERT_TRUE(a && b && c);
    Sent::Get().Clear();
    s.probe->RemoveTrack(MakePluginMsg(PM_REFRESHROUTEWNDS, (UINT_PTR)b));
    ASSERT_EQ(2, s.probe->Tracks().Count());
    EXPECT_EQ(a, s.probe->Tracks().Entry(0)->track);
    EXPECT_EQ(c, s.probe->Tracks().Entry(1)->track);
    EXPECT_EQ(1u, Sent::Get().Of(PM_REDRAWMAPS).size());
    // A track that is not in the list: only the redraw.
    int junk = 0;
    s.probe->RemoveTrack(MakePluginMsg(PM_REFRESHROUTEWNDS, (UINT_PTR)&junk));
    EXPECT_EQ(2, s.probe->Tracks().Count());
    EXPECT_EQ(2u, Sent::Get().Of(PM_REDRAWMAPS).size());
}

TEST(ProbeMessages, TrackInUseIsDroppedOnceItsWorkEnds)
{
    Started s;
    AdvMarshrut* a = s.Add(MakeTrack("a", 1, Line(5)));
    ASSERT_TRUE(s.StatsMade(a));
    InterlockedIncrement(&a->busy);  // someone works on it
    DWORD start = GetTickCount();
    s.probe->RemoveTrack(MakePluginMsg(PM_REFRESHROUTEWNDS, (UINT_PTR)a));
    EXPECT_LT(GetTickCount() - start, 5000u);  // the wait has its bound
    EXPECT_EQ(0, s.probe->Tracks().Count());
    EXPECT_EQ(1u, s.probe->Retired());
    s.probe->BlinkStep();
    EXPECT_EQ(1u, s.probe->Retired());
    InterlockedDecrement(&a->busy);
    s.probe->BlinkStep();
    EXPECT_EQ(0u, s.probe->Retired());
}

TEST(ProbeMessages, HighlightMarkAndActiveStop)
{
    Started s;
    AdvMarshrut* t = s.Add(MakeTrack("bus", 7, probetest::DriveWithStop()));
    ASSERT_TRUE(s.StatsMade(t));
    int junk = 0;
    s.probe->TrackUpdated(MakePluginMsg(PM_ROUTEUPDATED, (UINT_PTR)&junk));
    EXPECT_EQ(0u, s.probe->Tracks().Entry(0)->flags);
    s.probe->TrackUpdated(MakePluginMsg(PM_ROUTEUPDATED, (UINT_PTR)t));
    EXPECT_EQ(probe::ENTRY_HIGHLIGHT, s.probe->Tracks().Entry(0)->flags);
    EXPECT_LE(GetTickCount() - s.probe->Tracks().Entry(0)->tick, 5000u);

    Sent::Get().Clear();
    PluginRouteSelect sel = {};
    sel.route = (UINT_PTR)t;
    sel.moment1 = probetest::At(90);
    sel.moment2 = 3;
    PluginMsg m = MakePluginMsg(PM_ROUTESELECT, (UINT_PTR)&sel, sizeof sel);
    s.probe->TrackSelected(m);
    EXPECT_EQ(probetest::At(90), s.probe->Tracks().Entry(0)->mark);
    auto centred = Sent::Get().Of(PM_CENTERMAPS);
    ASSERT_EQ(1u, centred.size());
    // The mark already stored: the maps stay.
    s.probe->TrackSelected(m);
    EXPECT_EQ(1u, Sent::Get().Of(PM_CENTERMAPS).size());
    // A point index past the end: the mark is kept, the maps stay.
    sel.moment1 = probetest::At(120);
    sel.moment2 = 999;
    s.probe->TrackSelected(m);
    EXPECT_EQ(probetest::At(120), s.probe->Tracks().Entry(0)->mark);
    EXPECT_EQ(1u, Sent::Get().Of(PM_CENTERMAPS).size());

    ASSERT_GE(t->m_Stat->count, 1u);
    PluginRouteActive act = {};
    act.route = (UINT_PTR)t;
    act.value = (UINT_PTR)t->m_Stat->GetStoianka(0);
    s.probe->StopActive(MakePluginMsg(PM_SETROUTEACTIVE, (UINT_PTR)&act, sizeof act));
    EXPECT_EQ(2u, Sent::Get().Of(PM_CENTERMAPS).size());
    act.value = (UINT_PTR)&junk;  // not one of its stops
    s.probe->StopActive(MakePluginMsg(PM_SETROUTEACTIVE, (UINT_PTR)&act, sizeof act));
    EXPECT_EQ(2u, Sent::Get().Of(PM_CENTERMAPS).size());
}

TEST(ProbeMessages, ServerStatisticsWaitForTheTracksOwnWithoutSleeping)
{
    Started s;
    AdvMarshrut* t = s.Add(MakeTrack("bus", 7, Line(8)), 1);
    ASSERT_TRUE(t);
    std::string block = StatsBlock(t);
    // The track's statistics thread may still run: the message returns at once either way.
    DWORD start = GetTickCount();
    s.probe->ServerStats(StatsMsg(t, block));
    EXPECT_LT(GetTickCount() - start, 1000u);
    ASSERT_TRUE(tolvatest::WaitFor([&] { return !Sent::Get().Of(PM_REPORTMARSHRUT).empty(); }, 20000));
    EXPECT_EQ(0u, s.probe->PendingStats());
    auto reports = Sent::Get().Of(PM_REPORTMARSHRUT);
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ((UINT_PTR)t, reports[0].data);
    EXPECT_EQ(block.size(), reports[0].len);
    EXPECT_EQ(0x1234u, reports[0].w[9]);
    ASSERT_TRUE(t->m_Stat);
    EXPECT_FLOAT_EQ(7.0f, t->m_Stat->m_WndDr.Valu[1].valustart[3]);

    // A track whose flag says no server statistics, and a key that names no track: ignored.
    Sent::Get().Clear();
    AdvMarshrut* own = s.Add(MakeTrack("car", 9, Line(8)), 0);
    ASSERT_TRUE(s.StatsMade(own));
    Sent::Get().Clear();
    s.probe->ServerStats(StatsMsg(own, StatsBlock(own)));
    PluginMsg wrong = StatsMsg(t, block);
    wrong.number = 99;
    s.probe->ServerStats(wrong);
    EXPECT_TRUE(Sent::Get().Of(PM_REPORTMARSHRUT).empty());
    EXPECT_EQ(0u, s.probe->PendingStats());
}

TEST(ProbeMessages, StatisticsOfATrackInUseWaitForItsEnd)
{
    Started s;
    AdvMarshrut* t = s.Add(MakeTrack("bus", 7, Line(8)), 1);
    ASSERT_TRUE(s.StatsMade(t));
    Sent::Get().Clear();
    InterlockedIncrement(&t->busy);   // its statistics thread still works
    std::string block = StatsBlock(t);
    s.probe->ServerStats(StatsMsg(t, block));
    EXPECT_EQ(1u, s.probe->PendingStats());
    s.probe->ApplyPending();   // still in use: they keep waiting
    EXPECT_EQ(1u, s.probe->PendingStats());
    EXPECT_TRUE(Sent::Get().Of(PM_REPORTMARSHRUT).empty());
    InterlockedDecrement(&t->busy);
    s.probe->ApplyPending();   // what the end of the track's thread brings about
    EXPECT_EQ(0u, s.probe->PendingStats());
    EXPECT_EQ(1u, Sent::Get().Of(PM_REPORTMARSHRUT).size());
    EXPECT_FLOAT_EQ(7.0f, t->m_Stat->m_WndDr.Valu[1].valustart[0]);
    // Waiting statistics of a track removed meanwhile are dropped with it.
    InterlockedIncrement(&t->busy);
    s.probe->ServerStats(StatsMsg(t, block));
    EXPECT_EQ(1u, s.probe->PendingStats());
    InterlockedDecrement(&t->busy);
    s.probe->RemoveTrack(MakePluginMsg(PM_REFRESHROUTEWNDS, (UINT_PTR)t));
    EXPECT_EQ(0u, s.probe->PendingStats());
}

TEST(ProbeMessages, BlinkLevelsRiseAndFallWhileHighlighted)
{
    Started s;
    AdvMarshrut* t = s.Add(MakeTrack("bus", 7, Line(5)));
    // Nothing highlighted: the level stays.
    s.probe->BlinkStep();
    EXPECT_EQ(-1, s.probe->BlinkLevel());
    EXPECT_EQ(0, s.probe->PreDrawMapPlay(1));
    s.probe->TrackUpdated(MakePluginMsg(PM_ROUTEUPDATED, (UINT_PTR)t));
    const int levels[] = {31, 63, 95, 127, 159, 191, 223, 255, 255, 223, 191, 159, 127, 95, 63, 31, 63, 95};
    for (size_t i = 0; i < sizeof levels / sizeof levels[0]; ++i) {
        SCOPED_TRACE(i);
        s.probe->BlinkStep();
        EXPECT_EQ(levels[i], s.probe->BlinkLevel());
    }
    EXPECT_EQ(1, s.probe->PreDrawMapPlay(1));
    EXPECT_EQ(0, s.probe->PreDrawMapPlay(3));
    // Ten seconds on the highlight ends: it still counts in that step, then no more.
    s.probe->Tracks().Entry(0)->tick = GetTickCount() - PROBE_HIGHLIGHT_MS;
    s.probe->BlinkStep();
    EXPECT_EQ(1, s.probe->HighlightCount());
    EXPECT_EQ(0u, s.probe->Tracks().Entry(0)->flags);
    int level = s.probe->BlinkLevel();
    s.probe->BlinkStep();
    EXPECT_EQ(0, s.probe->HighlightCount());
    EXPECT_EQ(0, s.probe->PreDrawMapPlay(1));
    EXPECT_EQ(level, s.probe->BlinkLevel());
}

}  // namespace
