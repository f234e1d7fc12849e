/*
 * Runs the base point link against a simulated data server in the same process and checks both
 * sides after each operation. Each test gets a fresh server seeded with two base points, starts
 * the link and waits for the first complete list. Then it compares the link's store with what the
 * server holds. Odd answers are prepared on the server just before the request they apply to,
 * either as raw reply bytes or as a fault. Downloads and notices arrive on other threads, so the
 * tests poll for them, while adding and deleting return their result directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BasePoints.h"
#include "SimServer.h"
#include "TCAnchorsites.h"
#include "bpfixtures.h"
#include "support.h"

namespace {

using tolvatest::WaitFor;

// The link is declared after the server and its points, so it is destroyed before them.
class BasePointLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Port 0 lets the system pick a free one; StartAndLoad reads it from Port() once the
        // server runs.
        m_sim.SetListenPort(0);
        m_sim.AddUser("oper", "s3cret");
        SimBasePoint circle;
        circle.name = "Депо 1";
        circle.kind = BASEPOINT_KIND_BASE;
        // Two points make a circle, the centre and a point on its rim; the four of the next record
        // make a polygon.
        circle.points = {{55.70, 37.50}, {55.701, 37.50}};
        SimBasePoint square;
        square.name = "АЗС 1";
        square.kind = BASEPOINT_KIND_FUEL;
        square.points = {{55.71, 37.51}, {55.72, 37.51}, {55.72, 37.53}, {55.71, 37.53}};
        m_points.Add(circle);
        m_points.Add(square);
        m_points.Attach(m_sim);
        ASSERT_EQ(m_sim.Start(), 0);
        // The callback runs on the connection's reader thread, hence the interlocked count.
        m_link.SetListCallback([this] { InterlockedIncrement(&m_callbacks); });
    }
    void TearDown() override
    {
        // The link closes while the server still runs, so that the server's stop is not taken for
        // a lost link.
        m_link.Close();
        m_sim.Stop();
    }
    // Start returns before the list is there, so the wait is for the first complete block 20.
    // Tests that need a second list wait for a count of 2.
    void StartAndLoad()
    {
        m_link.Start("127.0.0.1", m_sim.Port(), "oper", "s3cret");
        ASSERT_TRUE(WaitFor([&] { return m_link.ListsReceived() >= 1; }, 15000));
    }
    // The store's ids in order.
    std::vector<int> StoredIds()
    {
        std::vector<int> ids;
        BasePointRecord r;
        // CopyAt answers false past the last record, which ends the loop.
        for (size_t i = 0; m_link.Store().CopyAt(i, &r); ++i)
            ids.push_back(r.id);
        return ids;
    }

    SimServer m_sim;
    SimBasePoints m_points;
    TCAnchorsites m_link;
    volatile LONG m_callbacks = 0;
};

TEST_F(BasePointLink, DownloadFillsTheStoreAndCallsTheListCallback)
{
    StartAndLoad();
    EXPECT_EQ(m_callbacks, 1);
    ASSERT_EQ(StoredIds(), m_points.Ids());
    BasePointRecord r;
    ASSERT_TRUE(m_link.Store().CopyAt(1, &r));
    EXPECT_STREQ(r.name, "АЗС 1");
    EXPECT_EQ(r.count, 4);
    EXPECT_EQ(r.kind, BASEPOINT_KIND_FUEL);
    SimSession s;
    std::vector<long> serials = m_sim.Serials();
    // A single session shows that login and download shared one connection.
    ASSERT_EQ(serials.size(), 1u);
    ASSERT_TRUE(m_sim.GetSession(serials[0], &s));
    EXPECT_EQ(s.clientKind, SESSION_KIND_BASEPOINTS);
    EXPECT_STREQ(s.user, "oper");
    // An empty list empties the store and still calls back.
    m_points.Clear();
    EXPECT_EQ(m_link.Reload(), 1);
    ASSERT_TRUE(WaitFor([&] { return m_link.ListsReceived() >= 2; }, 15000));
    EXPECT_EQ(m_link.Store().Count(), 0u);
    EXPECT_EQ(m_callbacks, 2);
}

TEST_F(BasePointLink, TheDemoTownsBasePointsComeWhole)
{
    m_points.Clear();
    m_points.AddDemo({}, 300);
    StartAndLoad();
    ASSERT_EQ(m_link.Store().Count(), 300u);
    int kinds = 0, circles = 0, polygons = 0;
    BasePointRecord r;
    for (size_t i = 0; m_link.Store().CopyAt(i, &r); ++i) {
        // The kinds are joined bit by bit, so the comparison after the loop fails if one of the
        // five is missing from all 300 records.
        kinds |= r.kind;
        circles += r.count == 2;
        polygons += r.count > 2;
        EXPECT_LE(strlen(r.name), (size_t)BASEPOINT_NAMEEDIT);
        // Each one contains the middle of its points (the centre of a circle).
        float lat = 0, lon = 0;
        // For a circle only point 0, the centre, counts; the rim point would pull the mean away
        // from it. A polygon of four corners adds a quarter of each.
        int n = r.count == 2 ? 1 : r.count;
        for (int k = 0; k < n; ++k) {
            lat += r.points[k][0] / n;
            lon += r.points[k][1] / n;
        }
        EXPECT_GE(m_link.Store().IndexAt(lat, lon), 0) << r.name;
    }
    EXPECT_EQ(kinds, BASEPOINT_KIND_FUEL | BASEPOINT_KIND_LOADING | BASEPOINT_KIND_UNLOADING | BASEPOINT_KIND_BASE |
                         BASEPOINT_STATIONARY);
    // 100 and 200 make up all 300, so no record came with fewer than two points.
    EXPECT_EQ(circles, 100);
    EXPECT_EQ(polygons, 200);
}

TEST_F(BasePointLink, AddTakesTheServersIdBeforeItsOk)
{
    StartAndLoad();
    BasePointRecord r = MakeCircle(0, "Новая", BASEPOINT_KIND_LOADING, 55.75f, 37.55f, 0.002f);
    AddTask(&r, "truck", 7, 0x12345678, 30);
    ASSERT_EQ(m_link.AddObject(&r), 1);
    // The record went out with id 0. The server already holds two base points and numbers this one
    // 3, which AddObject writes back into r.
    EXPECT_EQ(r.id, 3);
    std::vector<int> ids = m_points.Ids();
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[2], 3);
    BasePointRecord stored;
    ASSERT_TRUE(m_link.Store().Find(3, &stored));
    EXPECT_EQ(stored.taskCount, 1);
    // The server holds what was sent: a fresh download gives the same record back.
    m_link.Store().Clear();
    m_link.Reload();
    ASSERT_TRUE(WaitFor([&] { return m_link.ListsReceived() >= 2; }, 15000));
    BasePointRecord again;
    ASSERT_TRUE(m_link.Store().Find(3, &again));
    // The comparison covers every byte of the record, so the unused points and tasks must come
    // back the same too.
    EXPECT_EQ(memcmp(&again, &stored, sizeof again), 0);
    // A change keeps the id.
    strcpy(r.name, "Переименована");
    // r now carries id 3, so the server replaces its record and the count stays at 3.
    ASSERT_EQ(m_link.AddObject(&r), 1);
    EXPECT_EQ(r.id, 3);
    EXPECT_EQ(m_points.Count(), 3u);
}

TEST_F(BasePointLink, AddFailsWhenTheAnswerIsNotTheIdThenOk)
{
    StartAndLoad();
    INT32 id = 77;
    // Each reply is the raw text sent in place of the server's own answer to block 21. Only block
    // 22 followed by "ok;" is a success, so all four rows must fail.
    struct Row {
        const char* what;
        std::string reply;
    } rows[] = {
        {"ok before the id", "ok;" + SimServer::Block(22, &id, 4)},
        {"ok without an id", "ok;"},
        {"err", "err;"},
        {"the id and err", SimServer::Block(22, &id, 4) + "err;"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        m_sim.ScriptOnce("data:21", row.reply);
        BasePointRecord r = MakeCircle(0, "Новая", BASEPOINT_KIND_LOADING, 55.75f, 37.55f, 0.002f);
        EXPECT_EQ(m_link.AddObject(&r), 0);
        // A failed add leaves id 0 in the record, so the caller can send it again as a new one.
        EXPECT_EQ(r.id, 0);
        EXPECT_EQ(m_link.Store().Count(), 2u);
        EXPECT_FALSE(m_link.Store().Find(77, nullptr));
    }
    // The late id of an answer out of step never answers the next add.
    m_sim.ScriptOnce("data:21", "ok;" + SimServer::Block(22, &id, 4));
    BasePointRecord late = MakeCircle(0, "Новая", BASEPOINT_KIND_LOADING, 55.75f, 37.55f, 0.002f);
    EXPECT_EQ(m_link.AddObject(&late), 0);
    // The failed add closed the link, so this one connects afresh. It gets 3 and not the scripted
    // 77, which also shows that the scripted answers stored nothing on the server.
    EXPECT_EQ(m_link.AddObject(&late), 1);
    EXPECT_EQ(late.id, 3);
    // No answer at all: the wait ends at its limit.
    m_link.SetTimeouts(300, 300);
    m_sim.SetFault("data:21", SimFault(SIM_FAULT_DROP, 0, 1), SESSION_KIND_BASEPOINTS);
    BasePointRecord r = MakeCircle(0, "Новая", BASEPOINT_KIND_LOADING, 55.75f, 37.55f, 0.002f);
    EXPECT_EQ(m_link.AddObject(&r), 0);
    // Over the limits: nothing is sent.
    r.count = 51;
    EXPECT_EQ(m_link.AddObject(&r), 0);
}

TEST_F(BasePointLink, DeleteConfirmedAndRefused)
{
    StartAndLoad();
    std::vector<int> ids = m_points.Ids();
    EXPECT_EQ(m_link.Delete(ids[0]), 1);
    EXPECT_EQ(StoredIds(), std::vector<int>{ids[1]});
    EXPECT_EQ(m_points.Ids(), std::vector<int>{ids[1]});
    // The server refuses: the store keeps it.
    m_sim.SetFault("del_pnb", SimFault(SIM_FAULT_REFUSE, 0, 1), SESSION_KIND_BASEPOINTS);
    // The fault applies once; the delete after it is answered normally again.
    EXPECT_EQ(m_link.Delete(ids[1]), 0);
    EXPECT_EQ(StoredIds(), std::vector<int>{ids[1]});
    // An id the server does not hold.
    EXPECT_EQ(m_link.Delete(999), 0);
    // The link goes before the answer is whole: the server did it, but the client cannot know.
    m_sim.SetFault("del_pnb", SimFault(SIM_FAULT_CUT, 0, 1), SESSION_KIND_BASEPOINTS);
    EXPECT_EQ(m_link.Delete(ids[1]), 0);
    EXPECT_EQ(StoredIds(), std::vector<int>{ids[1]});
    // The two sides now differ: the server holds nothing, the store still has ids[1]. Only a new
    // list would bring them together.
    EXPECT_EQ(m_points.Count(), 0u);
    // The next send finds no link and connects again.
    BasePointRecord r = MakeCircle(0, "Новая", 0, 55.75f, 37.55f, 0.002f);
    EXPECT_EQ(m_link.AddObject(&r), 1);
    EXPECT_EQ(m_link.Delete(r.id), 1);
    // Reconnecting for a send does not ask for the list, so the store still shows the point the
    // server has already dropped.
    EXPECT_EQ(StoredIds(), std::vector<int>{ids[1]});
}

TEST_F(BasePointLink, OnlineConnectionsHearOfEachChange)
{
    StartAndLoad();
    // A second client of the online kind. It registers the server's notice under code 7 and counts
    // its arrivals on its own reader thread.
    struct Online : TCPSession {
        Online() : TCPSession(SessionPreset(SESSION_KIND_ONLINE)) { AddReply("reread_basepoints", 7); }
        void OnReply(SocketInClient*, int code, const char*, char*, unsigned long) override
        {
            if (code == 7)
                InterlockedIncrement(&rereads);
        }
        volatile LONG rereads = 0;
    } online;
    // 0 means success here, unlike the link's own Connect, which answers 1.
    ASSERT_EQ(online.Connect("127.0.0.1", m_sim.Port()), 0);
    online.Login("oper", "s3cret");
    ASSERT_TRUE(online.WaitLoggedIn(10000));
    BasePointRecord r = MakeCircle(0, "Новая", 0, 55.75f, 37.55f, 0.002f);
    ASSERT_EQ(m_link.AddObject(&r), 1);
    // The notice travels on another connection than the answer to the add, so it may come after
    // AddObject has returned.
    ASSERT_TRUE(WaitFor([&] { return online.rereads == 1; }));
    ASSERT_EQ(m_link.Delete(r.id), 1);
    ASSERT_TRUE(WaitFor([&] { return online.rereads == 2; }));
    // The point is already gone, so this delete fails, and the count below must stay at 2: a
    // change that did not happen is not announced.
    EXPECT_EQ(m_link.Delete(r.id), 0);
    online.Close();
    EXPECT_EQ(online.rereads, 2);
}

}  // namespace
