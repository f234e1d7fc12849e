/*
 * Tests the StBPoints store by direct calls and through the functions that answer plug-in
 * messages. Records come from the fixtures and go in through AddOrReplace or ReplaceAll. The store
 * may reverse a polygon's vertices, so a test that needs the stored form reads the record back. A
 * position can be looked up through the grid or by a plain walk, and the two must agree. Store
 * order matters throughout: the first match wins, and an index is a place in that order while an
 * id belongs to the record. The last test shares one store between three reading threads and a
 * writer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BPGeometry.h"
#include "BPMessages.h"
#include "StBPoints.h"
#include "bpfixtures.h"

namespace {

// The answer of message 425 for a position: the id found, or 0.
int AtByMessage(StBPoints& s, float lat, float lon)
{
    BasePointRecord buffer;
    // The id starts at 0 and stays so on a miss. The message answers 1 whether or not a point was
    // found, so the id is the only sign of a hit.
    memset(&buffer, 0, sizeof buffer);
    memcpy((char*)&buffer + 4, &lat, 4);
    memcpy((char*)&buffer + 8, &lon, 4);
    PluginMsg msg;
    memset(&msg, 0, sizeof msg);
    msg.msg = PM_FINDBASEPOINTAT;
    msg.data = (UINT_PTR)&buffer;
    msg.len = sizeof buffer;
    EXPECT_EQ(AnswerFindBasePointAt(s, msg), 1);
    float lat2, lon2;
    memcpy(&lat2, (char*)&buffer + 4, 4);
    memcpy(&lon2, (char*)&buffer + 8, 4);
    if (buffer.id == 0) {
        EXPECT_EQ(lat2, lat);  // nothing found: the buffer as it was
        EXPECT_EQ(lon2, lon);
    }
    return buffer.id;
}

TEST(BasePointStore, GetPointCopiesTheFirstPointNameKindAndIdByTheCallersSize)
{
    StBPoints s;
    BasePointInfo out;
    // The fill pattern makes untouched bytes visible: a failed call has to leave all of them, and
    // a short buffer has to keep them where the id would go.
    memset(&out, 0x5A, sizeof out);
    out.size = 280;
    BasePointInfo before = out;
    EXPECT_EQ(s.GetPoint(0, &out), 0);
    EXPECT_EQ(memcmp(&out, &before, sizeof out), 0) << "an empty store leaves the buffer";
    EXPECT_EQ(s.GetPoint(0, nullptr), 0);

    s.AddOrReplace(MakeCircle(11, "Склад", BASEPOINT_KIND_BASE, 55.5f, 37.5f, 0.01f));
    s.AddOrReplace(MakePoint(12, "АЗС 1", BASEPOINT_KIND_FUEL, {{55.6f, 37.6f}, {55.7f, 37.6f}, {55.7f, 37.7f}}));
    BasePointRecord polygon;  // its first vertex as stored (in the store's turning sense)
    ASSERT_TRUE(s.Find(12, &polygon));
    struct Row {
        int index;
        INT32 size;
        int answer;
        float lat;
        const char* name;
        INT32 flags;
        INT32 id;
    } rows[] = {
        {0, 280, 1, 55.5f, "Склад", BASEPOINT_KIND_BASE, 11},
        {1, 276, 1, polygon.points[0][0], "АЗС 1", BASEPOINT_KIND_FUEL, 12},
        {1, 272, 1, polygon.points[0][0], "АЗС 1", BASEPOINT_KIND_FUEL, 0x5A5A5A5A},  // too small for the id
        {2, 280, 0, 0, nullptr, 0, 0},
        {-1, 280, 0, 0, nullptr, 0, 0},
    };
    // The id takes bytes 272 to 275 of the caller's record. A stated size of 276 therefore gets
    // it, while 272 gets everything before it and keeps the 0x5A pattern. With two records stored,
    // 2 and -1 are both out of range.
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "index " << r.index << " size " << r.size);
        memset(&out, 0x5A, sizeof out);
        out.size = r.size;
        ASSERT_EQ(s.GetPoint(r.index, &out), r.answer);
        if (!r.answer)
            continue;
        EXPECT_EQ(out.x, r.lat);
        EXPECT_STREQ(out.name, r.name);
        EXPECT_EQ(out.flags, r.flags);
        EXPECT_EQ(out.id, r.id);
    }
}

TEST(BasePointStore, InfoPointAddsTheFirstOfEachKindInStoreOrder)
{
    StBPoints s;
    s.AddOrReplace(MakeCircle(1, "Погрузка", BASEPOINT_KIND_LOADING, 55.0f, 37.0f, 0.01f));
    s.AddOrReplace(MakeCircle(2, "Разгрузка", BASEPOINT_KIND_UNLOADING, 55.0f, 37.001f, 0.01f));
    s.AddOrReplace(MakeCircle(3, "Вторая погрузка", BASEPOINT_KIND_LOADING, 55.0f, 37.0f, 0.02f));
    s.AddOrReplace(MakeCircle(4, "Место", BASEPOINT_KIND_NONE, 55.0f, 37.0f, 0.02f));
    s.AddOrReplace(MakeCircle(5, "Ещё место", BASEPOINT_KIND_NONE, 55.0f, 37.0f, 0.02f));
    s.AddOrReplace(MakeCircle(6, "Точка", BASEPOINT_KIND_BASE, 55.0f, 37.0f, 0.0f));  // contains nothing
    BasePointInfo q = BasePointQuery(55.001f, 37.0005f);
    s.GetInfoPoint(&q);
    // Loading and unloading together make 6. Record 3 is left out because record 1 already brought
    // the loading kind. Records 4 and 5 have no kind, hence no bit that could mark them as
    // present, and both names are added.
    EXPECT_EQ(q.flags, 6);
    EXPECT_STREQ(q.name, "Погрузка,Разгрузка,Место,Ещё место");
    // Another plug-in's answer already in the record: the kinds it set are taken as present.
    BasePointInfo q2 = BasePointQuery(55.001f, 37.0005f);
    q2.flags = BASEPOINT_KIND_LOADING;
    strcpy(q2.name, "Гараж");
    s.GetInfoPoint(&q2);
    // Records 1 and 3 both drop out here, as the loading bit came in with the query. The name
    // already there is kept and the others follow it after a comma.
    EXPECT_EQ(q2.flags, 6);
    EXPECT_STREQ(q2.name, "Гараж,Разгрузка,Место,Ещё место");
    // A null record must simply be ignored; there is nothing to check but the return.
    s.GetInfoPoint(nullptr);
}

TEST(BasePointStore, JoinedNamesStopAtTheirField)
{
    StBPoints s;
    // Each name is 24 bytes in a one-byte encoding, so forty of them with commas would take 999
    // bytes, far more than the name field holds.
    for (int i = 0; i < 40; ++i) {
        char name[32];
        snprintf(name, sizeof name, "Место номер %02d с длинным", i);
        s.AddOrReplace(MakeCircle(i + 1, name, BASEPOINT_KIND_NONE, 50.0f, 30.0f, 0.01f));
    }
    BasePointInfo q = BasePointQuery(50.0f, 30.0f);
    // Marks the id so that a join running past the end of the name would show.
    memset(&q.id, 0x77, 8);
    s.GetInfoPoint(&q);
    // The join fills the field up to its terminator, even if that cuts a name in the middle.
    EXPECT_EQ(strlen(q.name), sizeof q.name - 1);
    EXPECT_EQ(q.id, 0x77777777) << "nothing written past the name";
    EXPECT_EQ(std::string(q.name).substr(0, 26), "Место номер 00 с длинным,М");
}

// Positions near edges, on vertices and at high latitude: the two position queries (message
// 425 and PGetInfoPoint) and the grid and the plain walk all give the same answer.
TEST(BasePointStore, BothQueriesAgreeOnEdgesVerticesAndHighLatitude)
{
    StBPoints s;
    // A square 55.0..55.01 x 37.0..37.02 and, with its first vertex repeated, the same square
    // again further east.
    s.AddOrReplace(MakePoint(1, "Квадрат", BASEPOINT_KIND_BASE,
                             {{55.0f, 37.0f}, {55.01f, 37.0f}, {55.01f, 37.02f}, {55.0f, 37.02f}}));
    s.AddOrReplace(MakePoint(2, "Квадрат с концом", BASEPOINT_KIND_FUEL,
                             {{55.0f, 38.0f}, {55.0f, 38.02f}, {55.01f, 38.02f}, {55.01f, 38.0f}, {55.0f, 38.0f}}));
    // A circle of about 1 km at 70 N: a tenth of a degree of longitude there is under 4 km.
    s.AddOrReplace(MakeCircle(3, "Север", BASEPOINT_KIND_LOADING, 70.0f, 30.0f, 0.009f));
    // One across the date line and one by the pole go round the grid.
    s.AddOrReplace(MakeCircle(4, "Линия", BASEPOINT_KIND_UNLOADING, 10.0f, 179.999f, 0.01f));
    // The offset is negative because 89.9 + 0.2 would go beyond the pole. The position asked for
    // below, at 89.95 N and 120 E, is about 0.13 degrees from this centre when measured across the
    // pole.
    s.AddOrReplace(MakeCircle(5, "Полюс", BASEPOINT_KIND_UNLOADING, 89.9f, 0.0f, -0.2f));
    struct Row {
        const char* what;
        float lat, lon;
        int id;
    } rows[] = {
        {"inside the square", 55.005f, 37.01f, 1},
        {"just inside its west edge", 55.005f, 37.0001f, 1},
        {"just outside its west edge", 55.005f, 36.9999f, 0},
        {"on a vertex", 55.0f, 37.0f, 0},
        {"just inside a corner", 55.0001f, 37.0001f, 1},
        {"repeated vertex: inside", 55.005f, 38.01f, 2},
        {"repeated vertex: outside", 55.011f, 38.01f, 0},
        {"high latitude: east of the centre by 0.02 degrees (0.76 km)", 70.0f, 30.02f, 3},
        {"high latitude: north by 0.0085 degrees", 70.0085f, 30.0f, 3},
        {"high latitude: south by 0.0095 degrees", 69.9905f, 30.0f, 0},
        {"high latitude: east by 0.03 degrees (1.14 km)", 70.0f, 30.03f, 0},
        {"across the date line", 10.0f, -179.999f, 4},
        {"by the pole, on the other side of it", 89.95f, 120.0f, 5},
        {"nowhere", 40.0f, 40.0f, 0},
    };
    // Index 1 is the square with the repeated vertex. Its copy is compared byte for byte after all
    // the queries.
    BasePointRecord before;
    ASSERT_TRUE(s.CopyAt(1, &before));
    // At 70 N a degree of longitude shrinks to about 0.34 of a degree of latitude. An offset of
    // 0.02 east thus counts as 0.0068, inside the 0.009 radius, and 0.03 counts as 0.0103,
    // outside; comparing raw degrees would get the first one wrong. Across the date line the two
    // longitudes are 0.002 apart, not 359.998.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(AtByMessage(s, r.lat, r.lon), r.id);
        int linear = s.IndexAtLinear(r.lat, r.lon);
        EXPECT_EQ(s.IndexAt(r.lat, r.lon), linear);
        // The ids were added in order from 1, so the index is the id less one. A row that expects
        // nothing has id 0, which gives -1, the index for not found.
        EXPECT_EQ(linear, r.id - 1);
        BasePointInfo q = BasePointQuery(r.lat, r.lon), p = BasePointQuery(r.lat, r.lon);
        s.GetInfoPoint(&q);
        s.GetInfoPointLinear(&p);
        EXPECT_EQ(memcmp(&q, &p, sizeof q), 0);
        BasePointRecord want;
        // No two shapes here overlap, so a hit must return exactly one record's name and kind.
        if (r.id) {
            ASSERT_TRUE(s.Find(r.id, &want));
            EXPECT_STREQ(q.name, want.name);
            EXPECT_EQ(q.flags, want.kind);
        } else {
            EXPECT_STREQ(q.name, "");
            EXPECT_EQ(q.flags, 0);
        }
    }
    BasePointRecord after;
    ASSERT_TRUE(s.CopyAt(1, &after));
    EXPECT_EQ(memcmp(&before, &after, sizeof after), 0) << "queries never write a stored record";
}

TEST(BasePointStore, PolygonsAreStoredInOneTurningSense)
{
    StBPoints s;
    // The same square twice, its corners listed in opposite directions.
    BasePointRecord a = MakePoint(1, "A", 0, {{55.0f, 37.0f}, {55.01f, 37.0f}, {55.01f, 37.02f}, {55.0f, 37.02f}});
    BasePointRecord b = MakePoint(2, "B", 0, {{55.0f, 37.02f}, {55.01f, 37.02f}, {55.01f, 37.0f}, {55.0f, 37.0f}});
    s.AddOrReplace(a);
    s.AddOrReplace(b);
    BasePointRecord sa, sb;
    ASSERT_TRUE(s.Find(1, &sa));
    ASSERT_TRUE(s.Find(2, &sb));
    EXPECT_EQ(bpgeo::PolygonWindingTest(sa.points, sa.count), 1);
    EXPECT_EQ(bpgeo::PolygonWindingTest(sb.points, sb.count), 1);
    // Exactly one of the two was reversed, and reversing is its own undoing.
    bool aSame = memcmp(sa.points, a.points, sizeof a.points) == 0;
    bool bSame = memcmp(sb.points, b.points, sizeof b.points) == 0;
    EXPECT_NE(aSame, bSame);
    bpgeo::ReversePolygon(b.points, b.count);
    // The local b still has its original order, so the reversal acts on that. If the store had
    // kept b as it was, b already turned the stored way and now turns the other, giving 0; if the
    // store had reversed it, this reversal does the same and gives 1.
    EXPECT_EQ(bpgeo::PolygonWindingTest(b.points, b.count), bSame ? 0 : 1);
}

TEST(BasePointStore, RecordsOverTheLimitsAreRefusedAndNamesCut)
{
    StBPoints s;
    BasePointRecord ok = MakeCircle(1, "Хороший", 0, 55.0f, 37.0f, 0.01f);
    // Each copy is spoiled in one respect, so its result can be put down to that: 51 points or 101
    // tasks refuse the record, while a name without a terminator is accepted and shortened.
    BasePointRecord points = ok, tasks = ok, name = ok;
    points.id = 2;
    points.count = 51;
    tasks.id = 3;
    tasks.taskCount = 101;
    name = MakeCircle(4, "", 0, 10.0f, 10.0f, 0.01f);
    memset(name.name, 'Я', sizeof name.name);  // no end inside the field
    AddTask(&ok, "truck", 7, 1234, 30);
    EXPECT_TRUE(s.AddOrReplace(ok));
    EXPECT_FALSE(s.AddOrReplace(points));
    EXPECT_FALSE(s.AddOrReplace(tasks));
    EXPECT_TRUE(s.AddOrReplace(name));
    ASSERT_EQ(s.Count(), 2u);
    BasePointRecord got;
    ASSERT_TRUE(s.Find(4, &got));
    EXPECT_EQ(strlen(got.name), sizeof got.name - 1);
    ASSERT_TRUE(s.Find(1, &got));
    ASSERT_EQ(got.taskCount, 1);
    EXPECT_STREQ(got.tasks[0].deviceName, "truck");
    // A replacement keeps the store's order; a removal closes the gap.
    BasePointRecord moved = MakeCircle(1, "Перенесён", 0, 60.0f, 30.0f, 0.01f);
    EXPECT_TRUE(s.AddOrReplace(moved));
    BasePointInfo q = BasePointQuery(60.0f, 30.0f);
    s.GetInfoPoint(&q);
    EXPECT_STREQ(q.name, "Перенесён");
    // The old position must find nothing, which shows that the replacement also moved the point in
    // the position lookup.
    EXPECT_EQ(s.IndexAt(55.0f, 37.0f), -1);
    EXPECT_TRUE(s.Remove(1));
    EXPECT_FALSE(s.Remove(1));
    // Id 4 was at index 1 and moves down to 0, so an index held across a removal may mean another
    // record.
    ASSERT_TRUE(s.CopyAt(0, &got));
    EXPECT_EQ(got.id, 4);
}

TEST(BasePointStore, NameAndTaskMessagesFindTheFirstOfTheName)
{
    StBPoints s;
    BasePointRecord a = MakeCircle(1, "База", BASEPOINT_KIND_BASE, 55.0f, 37.0f, 0.01f);
    AddTask(&a, "truck", 7, 1000, 30);
    AddTask(&a, "truck", 7, 2000, 45);
    AddTask(&a, "bus", 8, 2000, 15);
    // Same name, but id 2 and no tasks, so the id and the task count both tell which of the two
    // was returned.
    BasePointRecord b = a;
    b.id = 2;
    b.taskCount = 0;
    s.AddOrReplace(a);
    s.AddOrReplace(b);

    BasePointRecord buffer;
    PluginMsg msg;
    memset(&msg, 0, sizeof msg);
    msg.msg = PM_FINDBASEPOINT;
    msg.data = (UINT_PTR)&buffer;
    strcpy(msg.name, "База");
    ASSERT_EQ(AnswerFindBasePoint(s, msg), 1);
    EXPECT_EQ(buffer.id, 1);
    EXPECT_EQ(buffer.taskCount, 3);
    // The beginning of a stored name is not a match.
    strcpy(msg.name, "Баз");
    EXPECT_EQ(AnswerFindBasePoint(s, msg), 0);
    msg.data = 0;
    EXPECT_EQ(AnswerFindBasePoint(s, msg), 0);

    struct Row {
        const char* base;
        const char* device;
        int number;
        PackedTime arrival;
        int answer;
        int stay;  // of the key afterwards: 0 = unchanged
    } rows[] = {
        {"База", "truck", 7, 2000, 1, 45},
        {"База", "truck", 7, 1000, 1, 30},
        {"База", "bus", 8, 2000, 1, 15},
        {"База", "bus", 7, 2000, 1, 0},   // no task of that number: the key stays
        {"База", "truc", 7, 2000, 1, 0},  // names compare whole
        {"Нет такой", "truck", 7, 2000, 0, 0},
    };
    // A task matches only if device name, number and planned arrival all agree; the first two rows
    // differ in arrival alone. The answer says whether the base point was found, so it is 1 even
    // when no task matches and stayMinutes keeps its 0.
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.base << " " << r.device << " " << r.arrival);
        BasePointTask key;
        memset(&key, 0, sizeof key);
        strcpy(key.deviceName, r.device);
        key.deviceNumber = r.number;
        key.plannedArrival = r.arrival;
        PluginMsg m;
        memset(&m, 0, sizeof m);
        m.msg = PM_GETBASEPOINTS;
        m.data = (UINT_PTR)&key;
        strcpy(m.name, r.base);
        EXPECT_EQ(AnswerBasePointTask(s, m), r.answer);
        EXPECT_EQ(key.stayMinutes, r.stay);
    }
}

TEST(BasePointStore, NullBufferOfThePositionMessageAnswersZero)
{
    StBPoints s;
    PluginMsg msg;
    memset(&msg, 0, sizeof msg);
    msg.msg = PM_FINDBASEPOINTAT;
    // A missing buffer answers 0, whereas the empty store below answers 1 and leaves the id at 0.
    EXPECT_EQ(AnswerFindBasePointAt(s, msg), 0);
    EXPECT_EQ(AtByMessage(s, 55.0f, 37.0f), 0);
}

// One per thread. The store and the stop flag are shared, while the counters belong to one reader
// each and are watched by the main thread as they grow.
struct Reader {
    StBPoints* s;
    volatile LONG* stop;
    LONG bad;
    LONG asked;
};

DWORD WINAPI ReadWhileRefilled(LPVOID p)
{
    Reader* r = (Reader*)p;
    for (int k = 0; !*r->stop; ++k) {
        int i = k % 200;
        // Point i of either list covers this position: it is inside the triangle of the first list
        // and 0.001 degrees from the centre of the second list's 0.002 circle. Neighbouring points
        // are 0.01 degrees apart and do not reach it.
        BasePointInfo q = BasePointQuery(55.0f + i * 0.01f + 0.001f, 37.001f);
        r->s->GetInfoPoint(&q);
        char a[24], b[24];
        snprintf(a, sizeof a, "Первый %d", i);
        snprintf(b, sizeof b, "Второй %d", i);
        bool one = q.flags == BASEPOINT_KIND_LOADING && strcmp(q.name, a) == 0;
        bool two = q.flags == BASEPOINT_KIND_UNLOADING && strcmp(q.name, b) == 0;
        // Kind and name must both come from the same list. An empty answer counts as bad too, so
        // readers must not see the store cleared halfway through a refill.
        if (!one && !two)
            InterlockedIncrement(&r->bad);
        InterlockedIncrement(&r->asked);
    }
    return 0;
}

// Trip analysis asks from worker threads while the connection refills the store: every answer
// is one of the two lists' answers, never a mix or a torn record.
TEST(BasePointStore, QueriesFromThreadsWhileTheStoreIsRefilled)
{
    std::vector<BasePointRecord> first, second;
    for (int i = 0; i < 200; ++i) {
        char name[24];
        snprintf(name, sizeof name, "Первый %d", i);
        first.push_back(MakePoint(i + 1, name, BASEPOINT_KIND_LOADING,
                                  {{55.0f + i * 0.01f, 37.0f}, {55.0f + i * 0.01f, 37.005f}, {55.005f + i * 0.01f, 37.0f}}));
        snprintf(name, sizeof name, "Второй %d", i);
        second.push_back(MakeCircle(i + 1000, name, BASEPOINT_KIND_UNLOADING, 55.0f + i * 0.01f, 37.001f, 0.002f));
    }
    StBPoints s;
    // The store has to be filled before the threads start, or their first questions would find
    // nothing and count as bad.
    s.ReplaceAll(first);
    volatile LONG stop = 0;
    Reader readers[3] = {{&s, &stop, 0, 0}, {&s, &stop, 0, 0}, {&s, &stop, 0, 0}};
    HANDLE threads[3];
    for (int i = 0; i < 3; ++i)
        threads[i] = CreateThread(0, 0, &ReadWhileRefilled, &readers[i], 0, 0);
    DWORD start = GetTickCount();
    auto fewest = [&] { return std::min(readers[0].asked, std::min(readers[1].asked, readers[2].asked)); };
    // Runs at least 40 refills, then goes on until the slowest reader has asked 50 times or 20
    // seconds have passed. Round 0 puts in the second list, so the very first refill already
    // changes the contents.
    for (int round = 0; round < 40 || (fewest() < 50 && GetTickCount() - start < 20000); ++round)
        s.ReplaceAll(round % 2 ? first : second);
    InterlockedExchange(&stop, 1);
    // The threads hold pointers to the store, the flag and the readers in this stack frame, so
    // they have to finish before the function returns.
    WaitForMultipleObjects(3, threads, TRUE, 30000);
    for (int i = 0; i < 3; ++i) {
        CloseHandle(threads[i]);
        EXPECT_EQ(readers[i].bad, 0);
        // Without this, a reader that never got to ask would pass with no bad answers.
        EXPECT_GT(readers[i].asked, 0);
    }
}

}  // namespace
