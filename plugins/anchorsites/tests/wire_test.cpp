/*
 * Writes base-point records with WriteBasePoint, damages or reshapes the bytes by hand, and checks
 * what ReadBasePointList stores and how many records it refuses. A record starts with a two-byte
 * length L that does not count itself, and its task entries stand at the end, so the helpers find
 * the task fields by counting back from the end. Whoever changes the size of a record must rewrite
 * L, or the reader would look for the next record in the wrong place. The payloads mostly put a
 * good record behind the damaged one to show that reading goes on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BPWire.h"
#include "bpfixtures.h"

namespace {

// Three points and two tasks; the offsets 8 * 3, 44 * 2 and 7 + 24 + 8 used below hold for these
// counts and must change with them.
BasePointRecord Sample()
{
    BasePointRecord r = MakePoint(42, "Склад №3", BASEPOINT_KIND_LOADING, {{55.1f, 37.1f}, {55.2f, 37.1f}, {55.2f, 37.3f}});
    r.carried = 0xA1B2C3D4;
    r.sensors = 0x85;
    r.stayHour = 1;
    r.stayMinute = 2;
    r.staySecond = 3;
    AddTask(&r, "truck", 7, 0x12345678, 30);
    AddTask(&r, "bus", 8, 0x22345678, 45);
    return r;
}

// Cuts the task part off a written record (L then ends right after the stay).
std::string WithoutTasks(const std::string& w)
{
    // The 4 bytes are the task count and the entry size, two bytes each, followed by two entries
    // of 44 bytes, so w must hold exactly two tasks.
    std::string cut = w.substr(0, w.size() - 4 - 44 * 2);
    UINT16 L = (UINT16)(cut.size() - 2);
    memcpy(&cut[0], &L, 2);
    return cut;
}

// Rewrites the task entries of a written record with the entry size s.
std::string WithEntrySize(const BasePointRecord& r, UINT16 s)
{
    std::string w = WriteBasePoint(r);
    size_t tasksAt = w.size() - 44 * r.taskCount;
    std::string out = w.substr(0, tasksAt - 2);
    out.append((const char*)&s, 2);
    // With s = 60 the copy runs 16 bytes past each 44-byte entry into what follows it in r, so r
    // needs unused task slots behind its last task.
    for (int i = 0; i < r.taskCount; ++i)
        out.append((const char*)&r.tasks[i], s);
    UINT16 L = (UINT16)(out.size() - 2);
    memcpy(&out[0], &L, 2);
    return out;
}

std::vector<BasePointRecord> ReadAll(const std::string& payload, int* refused = nullptr)
{
    std::vector<BasePointRecord> out;
    int n = ReadBasePointList((const unsigned char*)payload.data(), (unsigned long)payload.size(), &out);
    if (refused)
        *refused = n;
    return out;
}

TEST(BasePointWire, WrittenRecordReadsBackWhole)
{
    BasePointRecord r = Sample();
    std::string w = WriteBasePoint(r);
    // 2 is L itself and 23 the fixed fields; the points, the name and the tasks vary.
    EXPECT_EQ(w.size(), 2u + 23 + 8 * 3 + strlen(r.name) + 44 * 2);
    std::vector<BasePointRecord> got = ReadAll(w + w);
    ASSERT_EQ(got.size(), 2u);
    // The second copy is compared, which also proves that the reader stepped over the first by its
    // exact length. The comparison covers unused points and tasks too, so the reader must leave
    // them as MakePoint does.
    EXPECT_EQ(memcmp(&got[1], &r, sizeof r), 0);
}

TEST(BasePointWire, ListsOfEveryShape)
{
    BasePointRecord r = Sample();
    std::string good = WriteBasePoint(r);
    BasePointRecord tooMany = r;
    tooMany.count = 50;
    std::string fifty = WriteBasePoint(tooMany);
    std::string fiftyOne = fifty;
    fiftyOne[6] = 51;  // announces one point more than a record holds; L stays, so it is skipped
    BasePointRecord longName = r;
    memset(longName.name, 0, sizeof longName.name);
    memset(longName.name, 'Ж', 26);
    std::string name26 = WriteBasePoint(longName);
    std::string name27 = name26;
    // The search for the end of the name starts behind the points, because zero bytes in the
    // earlier numbers would match first. One letter more makes 27, the shortest name that is
    // refused.
    name27.insert(name26.find('\0', 7 + 24 + 8), 1, 'Ж');
    UINT16 L = (UINT16)(name27.size() - 2);
    memcpy(&name27[0], &L, 2);
    BasePointRecord manyTasks = r;
    manyTasks.taskCount = 100;
    std::string hundred = WriteBasePoint(manyTasks);
    std::string hundredOne = hundred;
    UINT16 k = 101;
    // Counting back over 100 entries of 44 bytes and the 4 bytes before them lands on the task
    // count. L stays as it was.
    memcpy(&hundredOne[hundredOne.size() - 44 * 100 - 4], &k, 2);

    std::string tasksPastEnd = good;
    UINT16 s60 = 60;  // two entries of 60 bytes announced in the room of two of 44
    // 2 * 60 = 120 bytes are announced where 88 are left.
    memcpy(&tasksPastEnd[tasksPastEnd.size() - 44 * 2 - 2], &s60, 2);

    // A record whose L fits the payload but whose contents break a limit counts as refused; a tail
    // too short for its own L is dropped without being counted.
    struct Row {
        const char* what;
        std::string payload;
        size_t stored;
        int refused;
    } rows[] = {
        {"empty payload", "", 0, 0},
        {"one record", good, 1, 0},
        {"no task part", WithoutTasks(good), 1, 0},
        {"task entries of 40 bytes", WithEntrySize(r, 40), 1, 0},
        {"task entries of 60 bytes", WithEntrySize(r, 60), 1, 0},
        {"50 points", fifty + good, 2, 0},
        {"51 points: refused, the next one read", fiftyOne + good, 1, 1},
        {"26-character name", name26, 1, 0},
        {"27-character name: refused", name27 + good, 1, 1},
        {"100 tasks", hundred, 1, 0},
        {"101 tasks: refused", hundredOne + good, 1, 1},
        {"last record cut short: dropped", good + good.substr(0, good.size() - 1), 1, 0},
        {"a lone length byte", good + std::string(1, '\x05'), 1, 0},
        {"record whose tasks pass its end: refused", tasksPastEnd + good, 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        int refused = -1;
        std::vector<BasePointRecord> got = ReadAll(row.payload, &refused);
        ASSERT_EQ(got.size(), row.stored);
        EXPECT_EQ(refused, row.refused);
        for (const BasePointRecord& g : got) {
            EXPECT_LE(g.count, BASEPOINT_MAXPOINTS);
            EXPECT_LE(g.taskCount, BASEPOINT_MAXTASKS);
            EXPECT_LT(strlen(g.name), sizeof g.name);
        }
    }
    std::vector<BasePointRecord> noTasks = ReadAll(WithoutTasks(good));
    ASSERT_EQ(noTasks.size(), 1u);
    EXPECT_EQ(noTasks[0].taskCount, 0);
    EXPECT_EQ(noTasks[0].staySecond, 3);
    std::vector<BasePointRecord> forty = ReadAll(WithEntrySize(r, 40));
    ASSERT_EQ(forty.size(), 1u);
    ASSERT_EQ(forty[0].taskCount, 2);
    EXPECT_EQ(memcmp(&forty[0].tasks[1], &r.tasks[1], 40), 0);
    EXPECT_EQ(forty[0].tasks[1].reserved30[10], 0) << "only the entry's 40 bytes are copied";
    std::vector<BasePointRecord> sixty = ReadAll(WithEntrySize(r, 60));
    ASSERT_EQ(sixty.size(), 1u);
    EXPECT_EQ(memcmp(&sixty[0].tasks[1], &r.tasks[1], 44), 0);
}

}  // namespace
