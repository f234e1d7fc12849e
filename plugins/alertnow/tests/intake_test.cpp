#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "EventIntake.h"
#include "Sound.h"
#include "packedtime.h"
#include "support.h"

namespace {

struct FakeRows : EventRows {
    std::vector<UINT32> rows;
    std::vector<DWORD> threads;
    void AddEventRow(const CurEventRecord& r) override
    {
        rows.insert(rows.begin(), r.id);
        threads.push_back(GetCurrentThreadId());
    }
    void DeleteEventRow(UINT32 id) override
    {
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i] == id) {
                rows.erase(rows.begin() + i);
                return;
            }
    }
};

struct FakeAlarm : AlarmWindow {
    bool exists = false;
    int created = 0, shown = 0;
    std::vector<UINT32> events;
    DWORD thread = 0;
    bool Exists() override { return exists; }
    void Create(HWND) override
    {
        exists = true;
        ++created;
        thread = GetCurrentThreadId();
    }
    void AddAlarmEvent(const CurEventRecord& r, BYTE) override { events.push_back(r.id); }
    void Show() override { ++shown; }
};

struct FakeBasePoints : BasePointWindows {
    int open = 0, sounded = 0, closeNext = 0;
    bool Open(const CurEventRecord&, BYTE, bool sound) override
    {
        ++open;
        sounded += sound;
        return true;
    }
    int SweepClosed() override
    {
        int n = closeNext < open ? closeNext : open;
        open -= n;
        closeNext = 0;
        return n;
    }
};

struct FakeSound : SoundSeam {
    std::vector<std::string> played;
    void PlayLoop(const char* path) override { played.push_back(path); }
    void Stop() override {}
};

class Intake : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetSounds(&sound);
        intake.SetRows(&rows);
        intake.SetAlarmWindow(&alarm);
        intake.SetBasePointWindows(&points);
        char dir[MAX_PATH];
        GetTempPathA(sizeof dir, dir);
        folder = std::string(dir) + "tolva_sounds";
        CreateDirectoryA(folder.c_str(), 0);
        intake.SetSoundFolder(folder.c_str());
        main = CreateWindowA("STATIC", "", 0, 0, 0, 10, 10, HWND_MESSAGE, 0, 0, 0);
        intake.AttachUi(main);
    }
    void TearDown() override
    {
        intake.DetachUi();
        DestroyWindow(main);
        SetSounds(0);
    }
    int Event(int number, int value, BYTE flags, BYTE kind = 1, const LastTo* entry = 0, const char* sound = "",
              PackedTime time = 0)
    {
        CurEventExt ext = {};
        snprintf(ext.soundFile, sizeof ext.soundFile, "%s", sound);
        if (!time)
            time = TimeFun::PackTime(2024, 5, 1, 10, 0, 0) + (PackedTime)(serial++ % 50);
        CurEventArgs a = {time, "truck", number, "Датчик", value, flags, "сработал", entry, 0xABCDEF};
        return intake.SetCurEvent(a, kind, &ext);
    }
    void Drain()
    {
        tolvatest::PumpMessages();
        intake.DrainAll();
    }
    size_t Count() { return intake.Store().Count(); }

    CurEventIntake intake;
    FakeRows rows;
    FakeAlarm alarm;
    FakeBasePoints points;
    FakeSound sound;
    std::string folder;
    HWND main = 0;
    unsigned serial = 0;
};

TEST_F(Intake, DuplicatesAreDroppedWhateverTheDeviceName)
{
    PackedTime t = TimeFun::PackTime(2024, 5, 1, 10, 0, 0);
    CurEventExt ext = {};
    CurEventArgs a = {t, "truck", 7, "Дверь", 1, EVFLAG_ALARM, "открыта", 0, 0};
    EXPECT_EQ(intake.SetCurEvent(a, 1, &ext), 1);
    a.devName = "other name";
    EXPECT_EQ(intake.SetCurEvent(a, 1, &ext), 0);
    a.value = 2;  // another value is another event
    EXPECT_EQ(intake.SetCurEvent(a, 1, &ext), 1);
    Drain();
    EXPECT_EQ(Count(), 2u);
    EXPECT_EQ(rows.rows.size(), 2u);
    EXPECT_EQ(alarm.events.size(), 2u);
}

TEST_F(Intake, TrimDeletesTheOldestUnlessTheAlarmWindowHoldsIt)
{
    // The oldest record is an alarm of device 42, which the alarm window holds.
    Event(42, 0, EVFLAG_ALARM);
    for (int i = 1; i < 1501; ++i)
        Event(100 + i, i, 0);
    ASSERT_EQ(Count(), 1501u);
    CurSensorEvent& store = intake.Store();
    UINT32 heldId = store.At(1500)->id;
    Event(6000, 1, 0);
    EXPECT_EQ(Count(), 1502u);  // nothing deleted
    EXPECT_TRUE(store.Holds(heldId));
    Drain();
    EXPECT_EQ(rows.rows.size(), 1501u);  // but its row left the list
    for (UINT32 id : rows.rows)
        EXPECT_NE(id, heldId);

    // Let go, the oldest goes before the next one comes.
    intake.ReleaseDevice(42);
    Event(6001, 1, 0);
    EXPECT_EQ(Count(), 1502u);
    EXPECT_FALSE(store.Holds(heldId));
    Event(6002, 1, 0);
    EXPECT_EQ(Count(), 1502u);  // one deleted, one stored: no more than half the excess per call
    Drain();
    EXPECT_EQ(rows.rows.size(), Count());
}

TEST_F(Intake, TheCapKeeps30000AndIdsRunOn)
{
    // Every device held by the alarm window: the trim can delete nothing.
    Event(1, 0, EVFLAG_ALARM);
    for (int i = 1; i < EVSTORE_CAP; ++i)
        Event(1, i, 0);
    ASSERT_EQ(Count(), (size_t)EVSTORE_CAP);
    UINT32 second = intake.Store().At(EVSTORE_CAP - 2)->id;
    Event(1, EVSTORE_CAP, 0);  // the 30,001st
    EXPECT_EQ(Count(), (size_t)EVSTORE_CAP);
    EXPECT_EQ(intake.Store().At(0)->id, (UINT32)EVSTORE_CAP + 1);
    EXPECT_EQ(intake.Store().At(EVSTORE_CAP - 1)->id, second);
    for (size_t i : {0u, 1u, 777u, 29999u}) {
        const CurEventRecord* r = intake.Store().At(i);
        EXPECT_EQ(intake.Store().FindById(r->id), r);
    }
    // The alarm window still holds device 1: its copies keep their ids, the new ones run on.
    intake.Reset();
    EXPECT_EQ(Count(), 0u);
    Event(2, 1, 0);
    EXPECT_EQ(intake.Store().At(0)->id, (UINT32)EVSTORE_CAP + 2);
    // Once it holds none, the ids start again from 1.
    intake.ReleaseDevice(1);
    intake.Reset();
    Event(2, 2, 0);
    EXPECT_EQ(intake.Store().At(0)->id, 1u);
}

TEST_F(Intake, TheFiftySecondBasePointWindowDoesNotOpen)
{
    BYTE param[4] = {1, 0, 0, 0};  // arrivals sound
    intake.SetParamEvent(param);
    for (int i = 0; i < 51; ++i)
        EXPECT_EQ(Event(i, i, 0, i % 2 ? EVKIND_BP_LEFT : EVKIND_BP_ARRIVED), 1) << i;
    EXPECT_EQ(Event(99, 1, 0, EVKIND_BP_LEFT), 0);  // the 52nd: nothing shown
    Drain();
    EXPECT_EQ(points.open, 51);
    EXPECT_EQ(points.sounded, 26);
    EXPECT_EQ(rows.rows.size(), 52u);  // every one of them is a row
    EXPECT_TRUE(alarm.events.empty());
    // Closed windows make room at the next base point event's sweep.
    points.closeNext = 5;
    EXPECT_EQ(Event(100, 1, 0, EVKIND_BP_IDLE), 0);
    Drain();
    EXPECT_EQ(intake.BasePointWindowCount(), 46);
    EXPECT_EQ(Event(101, 1, 0, EVKIND_BP_IDLE), 1);
    EXPECT_EQ(Event(218, 1, 0, 218), 0);  // kind 218 is an ordinary event
}

TEST_F(Intake, LinkEventDecisionTable)
{
    LastTo guarded = {}, plain = {};
    guarded.state = 2;
    struct Row {
        const char* what;
        BYTE flags;
        const LastTo* entry;
        INT32 source;
        bool held;
        int answer;
    } rows[] = {
        {"no guard, no source, not held", 3, &plain, 0, false, 0},
        {"no entry at all", 3, nullptr, 0, false, 0},
        {"under guard", 3, &guarded, 0, false, 1},
        {"source switch on", 3, &plain, 1, false, 1},
        {"held by the alarm window", 0, &plain, 0, true, 1},
        {"source on but no alarm flag", 0, &plain, 1, false, 0},
    };
    int device = 500;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ++device;
        intake.SetEventSource(r.source);
        if (r.held)
            Event(device, 77, EVFLAG_ALARM);
        Drain();
        size_t alarms = alarm.events.size();
        EXPECT_EQ(Event(device, 1, r.flags, EVKIND_LINK, r.entry), r.answer);
        Drain();
        EXPECT_EQ(alarm.events.size(), alarms + (size_t)r.answer);
    }
}

TEST_F(Intake, SoundOnlyForTheFirstAlarmOfADeviceAndOnlyFromTheSoundFolder)
{
    std::string own = folder + "\\siren.wav";
    FILE* f = fopen(own.c_str(), "wb");
    fputs("RIFF", f);
    fclose(f);
    std::string fallback = folder + "\\action.wav";
    struct Row {
        const char* what;
        int device;
        BYTE flags;
        const char* file;
        const char* played;  // null: no sound
    } rows[] = {
        {"a file of the sound folder", 1, 3, "siren.wav", own.c_str()},
        {"the same device again", 1, 3, "siren.wav", nullptr},
        {"no sound bit", 2, 1, "siren.wav", nullptr},
        {"no file named", 3, 3, "", fallback.c_str()},
        {"a missing file", 4, 3, "nothere.wav", fallback.c_str()},
        {"a path that leaves the folder", 5, 3, "..\\siren.wav", fallback.c_str()},
        {"a drive path", 6, 3, "C:\\windows\\x.wav", fallback.c_str()},
        {"a folder part", 7, 3, "sub/siren.wav", fallback.c_str()},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        sound.played.clear();
        EXPECT_EQ(Event(r.device, serial, r.flags, 1, nullptr, r.file), 1);
        Drain();
        if (r.played) {
            ASSERT_EQ(sound.played.size(), 1u);
            EXPECT_EQ(sound.played[0], r.played);
        } else {
            EXPECT_TRUE(sound.played.empty());
        }
    }
    DeleteFileA(own.c_str());
}

TEST_F(Intake, AllAlarmBringsEveryEventToTheAlarmWindowSilently)
{
    intake.SetAllAlarm(true);
    EXPECT_EQ(Event(1, 1, 0), 1);
    EXPECT_EQ(Event(2, 1, 0, EVKIND_BP_LATE), 1);  // a base point event still gets its own window
    Drain();
    EXPECT_EQ(alarm.events.size(), 1u);
    EXPECT_TRUE(sound.played.empty());
    intake.SetAllAlarm(false);
    EXPECT_EQ(Event(3, 1, 0), 0);  // a plain row only
}

struct Reader {
    CurEventIntake* intake;
    int answer;
};

DWORD WINAPI ReaderThread(LPVOID p)
{
    Reader* r = (Reader*)p;
    CurEventExt ext = {};
    CurEventArgs a = {TimeFun::PackTime(2024, 5, 1, 10, 0, 0), "bus", 9, "Тревога", 1, EVFLAG_ALARM, "кнопка", 0, 0};
    r->answer = r->intake->SetCurEvent(a, 1, &ext);
    return 0;
}

TEST_F(Intake, WindowsAreMadeOnTheInterfaceThreadOnly)
{
    Reader reader = {&intake, -1};
    HANDLE t = CreateThread(0, 0, &ReaderThread, &reader, 0, 0);
    WaitForSingleObject(t, 10000);
    CloseHandle(t);
    EXPECT_EQ(reader.answer, 1);
    EXPECT_EQ(alarm.created, 0);  // nothing was made on the reader thread
    ASSERT_TRUE(tolvatest::WaitFor([&] { return alarm.created == 1; }));  // the wake message did it
    EXPECT_EQ(alarm.thread, GetCurrentThreadId());
    ASSERT_EQ(rows.threads.size(), 1u);
    EXPECT_EQ(rows.threads[0], GetCurrentThreadId());
    EXPECT_EQ(alarm.shown, 1);
}

struct Feeder {
    CurEventIntake* intake;
    int events;
    volatile LONG done;
};

DWORD WINAPI FeederThread(LPVOID p)
{
    Feeder* f = (Feeder*)p;
    CurEventExt ext = {};
    for (int i = 0; i < f->events; ++i) {
        CurEventArgs a = {TimeFun::PackTime(2024, 5, 1, 10, 0, 0) + (PackedTime)i, "bus", i % 300, "Датчик", i, 0,
                          "сработал", 0, 0};
        f->intake->SetCurEvent(a, 1, &ext);
    }
    InterlockedExchange(&f->done, 1);
    return 0;
}

TEST_F(Intake, ManyEventsFromAReaderThreadReachTheListByTheWakeMessagesAlone)
{
    // More than one batch of the interface thread: each wake takes a batch and wakes itself
    // again while work is left; the list ends holding exactly the stored events, newest first.
    Feeder feeder = {&intake, 3 * EV_DRAIN_BATCH, 0};
    HANDLE t = CreateThread(0, 0, &FeederThread, &feeder, 0, 0);
    auto listIsTheStore = [&] {
        if (!feeder.done)
            return false;
        CurSensorEvent::Guard g(intake.Store());
        if (rows.rows.size() != Count())
            return false;
        for (size_t i = 0; i < rows.rows.size(); ++i)
            if (rows.rows[i] != intake.Store().At(i)->id)
                return false;
        return true;
    };
    EXPECT_TRUE(tolvatest::WaitFor(listIsTheStore));
    WaitForSingleObject(t, 10000);
    CloseHandle(t);
    EXPECT_EQ(intake.Store().At(0)->id, (UINT32)feeder.events);
    EXPECT_LE(Count(), (size_t)EVSTORE_TRIM + 1);
    for (DWORD thread : rows.threads)
        ASSERT_EQ(thread, GetCurrentThreadId());
}

TEST_F(Intake, AStalledInterfaceThreadLosesPlainRowsFirstAndNoWindowWork)
{
    // Device 1's first event is an alarm the window holds, so the trim keeps everything and the
    // queue of an interface thread that does not drain fills past its bound; now and then an
    // alarm of another device comes between the plain rows.
    Event(1, 0, EVFLAG_ALARM);
    std::vector<UINT32> alarms = {1};
    const int total = EV_MAX_PENDING + EV_MAX_PENDING / 2;
    for (int i = 1; i < total; ++i) {
        if (i % 1000 == 0) {
            Event(1000 + i, i, EVFLAG_ALARM);
            alarms.push_back(intake.Store().At(0)->id);
        } else {
            Event(1, i, 0);
        }
    }
    ASSERT_EQ(Count(), (size_t)EVSTORE_CAP);
    Drain();
    EXPECT_EQ(alarm.events, alarms);  // every alarm reached its window, in order
    ASSERT_FALSE(rows.rows.empty());
    EXPECT_LE(rows.rows.size(), (size_t)EV_MAX_PENDING);
    EXPECT_EQ(rows.rows.front(), (UINT32)total);  // the newest rows stayed
    CurSensorEvent& store = intake.Store();
    for (size_t i = 0; i < rows.rows.size(); ++i) {
        ASSERT_TRUE(store.Holds(rows.rows[i])) << i;  // no row of a record that left the store
        if (i)
            ASSERT_LT(rows.rows[i], rows.rows[i - 1]) << i;
    }
}

TEST_F(Intake, LongTextsAreCutToTheirFields)
{
    std::string longText(400, 'x');
    LastTo entry = {};
    memset(entry.objName, 'o', sizeof entry.objName);  // not terminated in its field
    entry.state = 6;
    CurEventExt ext = {};
    CurEventArgs a = {1, longText.c_str(), 1, longText.c_str(), 1, 0, longText.c_str(), &entry, 5};
    intake.SetCurEvent(a, 1, &ext);
    CurEventRecord r;
    ASSERT_TRUE(intake.Store().CopyById(1, &r));
    EXPECT_EQ(strlen(r.devName), sizeof r.devName - 1);
    EXPECT_EQ(strlen(r.sensor), sizeof r.sensor - 1);
    EXPECT_EQ(strlen(r.event), sizeof r.event - 1);
    EXPECT_EQ(strlen(r.user), sizeof r.user - 1);
    EXPECT_EQ(r.state, 6);
    EXPECT_EQ(r.color, 5u);
    // The same event with the long texts again is a duplicate of the cut one.
    EXPECT_EQ(intake.SetCurEvent(a, 1, &ext), 0);
    EXPECT_EQ(intake.Store().Count(), 1u);
}

}  // namespace
