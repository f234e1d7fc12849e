// Routes with statistics threads and the collection that owns them.
#include "advmarshrut.h"

#include <string.h>

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "routemsgs.h"
#include "support.h"
#include "testwindows.h"

namespace {

// Tests AdvMarshrut's statistics thread and the MultiMarshruts collection that owns routes.
// AddPoints builds routes of points 30 s apart, each 0.001 degrees further north, so expected
// times, places and readings follow from the index. HeldThread and HeldAddress share an event that
// stops the statistics thread inside its address request, which lets a test look at a busy route
// before releasing it. The event must exist before StartStat, and a test waits for g_asked to rise
// before relying on the thread being held.
void AddPoints(Marshrut& r, int n, int firstSecond = 0)
{
    TimeFun tf;
    tf.SetYearWindow(r.currentYear);
    PackedTime t0 = TimeFun::PackTime(2000 + r.currentYear, 4, 2, 9, 0, 0);
    for (int i = 0; i < n; ++i) {
        _MTochka p;
        memset(&p, 0, sizeof(p));
        p.time = tf.AddSeconds(t0, firstSecond + i * 30);
        p.lat = 55.0f + i * 0.001f;
        p.lon = 37.0f;
        p.fix = 1;
        p.speed = 30;
        p.status2 = 100 + i;
        r.AddMTochka(&p);
    }
}

// The address function of the statistics thread: holds the thread until released, answers a
// text with the position it was asked about.
HANDLE g_release = 0;
// Atomic because the statistics thread writes these while the test thread polls them.
std::atomic<int> g_asked{0};
std::atomic<bool> g_wrongRequest{false};

// Counts the call before waiting, so a test that sees g_asked rise knows the thread has arrived
// here. The wait is limited to 30 s so that a missed release cannot hang the run. The position
// lies behind the 256 bytes of text, where the answer does not overwrite it.
int TOLVA_CALL HeldAddress(PluginMsg msg, void*)
{
    if (msg.msg != PM_FINDADRESS || !msg.data)
        g_wrongRequest = true;
    ++g_asked;
    if (g_release)
        WaitForSingleObject(g_release, 30000);
    char* text = (char*)msg.data;
    float lat, lon;
    memcpy(&lat, text + 256, 4);
    memcpy(&lon, text + 260, 4);
    snprintf(text, 256, "%.3f,%.3f", lat, lon);
    return 1;
}

struct HeldThread {
    HeldThread()
    {
        // Manual reset: once set, the event stays set, so the later request for the end record
        // passes too. An event that resets itself would let only one request through.
        g_release = CreateEventA(0, TRUE, FALSE, 0);
        g_asked = 0;
        g_wrongRequest = false;
    }
    ~HeldThread()
    {
        // Lets a waiting thread go even when a failed ASSERT left the test before its Release.
        SetEvent(g_release);
        CloseHandle(g_release);
        g_release = 0;
    }
    void Release() { SetEvent(g_release); }
};

// Both conditions are needed, since busy can already be 0 while the thread is still finishing.
bool Idle(AdvMarshrut& r)
{
    return tolvatest::WaitFor([&] { return r.busy == 0 && !r.IsThreadRunning(); });
}

}  // namespace

TEST(AdvMarshrut, Construction)
{
    AdvMarshrut r;
    EXPECT_EQ(r.stopTime, 180);
    EXPECT_EQ(r.m_Stat, nullptr);
    EXPECT_EQ(r.busy, 0);
    EXPECT_EQ(r.approx, 0);
    EXPECT_EQ(r.findAddress, nullptr);
    EXPECT_EQ(r.sendMessage, nullptr);
    EXPECT_EQ(r.GetOndrelDev(), nullptr);
    EXPECT_EQ(r.IsThreadRunning(), 0);
    EXPECT_STREQ(r.caption, "");
}

TEST(AdvMarshrut, DeviceRecordCopy)
{
    OndrelDev* src = new OndrelDev;
    // The fill pattern shows which bytes SetOndrelDev changes: what still reads 0x5A was copied,
    // what reads otherwise was set or cleared.
    memset(src, 0x5A, sizeof(*src));
    // Larger than the record, so the copy has to come out with ONDRELDEV_SIZE instead.
    src->size = 10000;
    src->id = 77;
    src->inputsOn = 0;
    strcpy(src->username, "Bus 7");
    AdvMarshrut r;
    r.SetOndrelDev(src);
    OndrelDev* dev = r.GetOndrelDev();
    ASSERT_EQ(dev, &r.device);
    EXPECT_EQ(dev->size, ONDRELDEV_SIZE);
    EXPECT_STREQ(dev->username, "Bus 7");
    EXPECT_EQ(dev->myear, nullptr);
    EXPECT_EQ(dev->eprom, nullptr);
    EXPECT_EQ(dev->dmemtune, nullptr);
    EXPECT_EQ(dev->inputsOn, 0xFFFFFFFFu);
    // Exactly six bytes are cleared; the seventh still holds the pattern.
    const BYTE zero[6] = {0};
    EXPECT_EQ(memcmp(dev->unused556, zero, 6), 0);
    EXPECT_EQ(dev->unused556[6], 0x5A);
    EXPECT_EQ(dev->set122, 0x5A5A5A5Au);

    // A shorter record fills only its own bytes; the rest of the copy is cleared.
    src->size = 100;
    r.SetOndrelDev(src);
    EXPECT_EQ(r.device.size, 100);
    EXPECT_STREQ(r.device.username, "Bus 7");
    EXPECT_EQ(r.device.set122, 0u);
    EXPECT_EQ(r.device.inputsOn, 0xFFFFFFFFu);
    EXPECT_EQ(r.device.note[0], 0);

    // A null source leaves the earlier copy in place, while a record with id 0 makes GetOndrelDev
    // return null.
    r.SetOndrelDev(0);
    EXPECT_EQ(r.device.size, 100);
    src->id = 0;
    r.SetOndrelDev(src);
    EXPECT_EQ(r.GetOndrelDev(), nullptr);
    delete src;
}

TEST(AdvMarshrut, StatisticsThread)
{
    AdvMarshrut r;  // destroyed after the thread was released, whatever happens below
    HeldThread held;
    AddPoints(r, 20);
    strcpy(r.caption, "Caption");
    r.approx = 0;
    r.stopTime = 300;
    r.device.id = 1;
    // Each byte is the factor of one series, lowest byte first, hence factor[0] = 1 and factor[3]
    // = 4 below.
    r.device.set122 = 0x04030201;
    r.findAddress = HeldAddress;
    ASSERT_EQ(r.StartStat(), 1);
    EXPECT_EQ(r.busy, 1);
    ASSERT_TRUE(tolvatest::WaitFor([] { return g_asked > 0; }));
    EXPECT_EQ(r.IsThreadRunning(), 1);
    // While the thread runs a second start is refused and changes nothing.
    EXPECT_EQ(r.StartStat(), 0);
    EXPECT_EQ(r.busy, 1);
    held.Release();
    ASSERT_TRUE(Idle(r));
    ASSERT_NE(r.m_Stat, nullptr);
    Stat* s = r.m_Stat;
    EXPECT_EQ(s->stopTime, 300u);
    EXPECT_EQ(s->approx, 0);
    EXPECT_EQ(s->factor[0], 1);
    EXPECT_EQ(s->factor[3], 4);
    EXPECT_STREQ(s->title, "Caption");
    EXPECT_EQ(s->m_WndDr.count, 20u);
    // Local mode: the start copy keeps the reading, scaled by the device's factor byte 1.
    EXPECT_EQ(s->m_WndDr.Valu[10].valustart[5], 105.0f * 2);
    // The start and the end record were given their places (the route never stood).
    EXPECT_EQ(s->count, 0u);
    // One request each for the start and the end record; the last of the 20 points lies at 55 + 19
    // * 0.001 = 55.019.
    EXPECT_EQ(g_asked, 2);
    EXPECT_FALSE(g_wrongRequest);
    EXPECT_STREQ(s->startRecord.place, "55.000,37.000");
    EXPECT_STREQ(s->endRecord.place, "55.019,37.000");

    // A new run with statistics in place only lowers busy again.
    EXPECT_EQ(r.StartStat(), 1);
    ASSERT_TRUE(Idle(r));
    // The same object and an unchanged request count show that nothing was computed again.
    EXPECT_EQ(r.m_Stat, s);
    EXPECT_EQ(g_asked, 2);
}

namespace {

std::atomic<int> g_ready{0};
WPARAM g_readyRoute = 0;

LRESULT CALLBACK ReadyProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_ROUTESTATREADY) {
        // Stored before the count goes up, so whoever sees g_ready change also finds the route.
        g_readyRoute = wp;
        ++g_ready;
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

}  // namespace

TEST(AdvMarshrut, ThreadPostsWhenTheStatisticsAreMade)
{
    HWND wnd = MakeRecorderWindow("RouteReadyRecorder", ReadyProc, 0, 0, 0, HWND_MESSAGE);
    ASSERT_NE(wnd, nullptr);
    AdvMarshrut r;
    AddPoints(r, 5);
    r.notifyWnd = wnd;
    g_ready = 0;
    ASSERT_EQ(r.StartStat(), 1);
    ASSERT_TRUE(tolvatest::WaitFor([] { return g_ready == 1; }));
    EXPECT_EQ(g_readyRoute, (WPARAM)&r);
    EXPECT_EQ(r.busy, 0);
    // The message can arrive before the thread has ended, so the window is destroyed only after
    // this wait.
    ASSERT_TRUE(Idle(r));
    DestroyWindow(wnd);
}

// The collection owns the added routes: DeleteMarshrut and Free delete them, so the test never
// does. FindSame must match name, number, point count and both end stamps; c differs in its number
// and empty has no points.
TEST(MultiMarshruts, FindAndDelete)
{
    MultiMarshruts all(4);
    EXPECT_EQ(all.m_SizeStruct, sizeof(AdvMarshrut*));
    AdvMarshrut* a = new AdvMarshrut;
    AdvMarshrut* b = new AdvMarshrut;
    AdvMarshrut* c = new AdvMarshrut;
    AdvMarshrut* empty = new AdvMarshrut;
    for (AdvMarshrut* r : {a, b, c}) {
        strcpy(r->deviceName, "Truck");
        r->deviceNumber = 5;
        AddPoints(*r, 10);
    }
    c->deviceNumber = 6;
    strcpy(empty->deviceName, "Truck");
    empty->deviceNumber = 5;
    ASSERT_EQ(all.Add(a), a);
    // The elements are pointers, so AddStruct takes the address of one.
    AdvMarshrut* viaStruct = b;
    ASSERT_NE(all.AddStruct(&viaStruct), nullptr);
    ASSERT_EQ(all.Add(c), c);
    ASSERT_EQ(all.Add(empty), empty);
    EXPECT_EQ(all.Add(0), nullptr);
    EXPECT_EQ(all.GetCount(), 4u);
    EXPECT_EQ(all.GetMarshrut(1), b);
    EXPECT_EQ(all.GetMarshrut(4), nullptr);
    EXPECT_EQ(all.GetMarshrut(-1), nullptr);
    EXPECT_EQ(all.FindMarshrut(c), c);
    AdvMarshrut stranger;
    EXPECT_EQ(all.FindMarshrut(&stranger), nullptr);

    PackedTime first = a->GetMTochka(0)->time, last = a->GetMTochka(9)->time;
    // Two equal routes: the one added last.
    EXPECT_EQ(all.FindSame("Truck", 5, 10, first, last), b);
    // Each row departs from a findable route, the first by letter case alone. The last row
    // describes the route without points, which must not be found either.
    struct {
        const char* name;
        int number;
        DWORD count;
        PackedTime first, last;
    } misses[] = {{"truck", 5, 10, first, last}, {"Truck", 7, 10, first, last},
                  {"Truck", 5, 9, first, last},  {"Truck", 5, 10, last, last},
                  {"Truck", 5, 10, first, first}, {"Truck", 5, 0, 0, 0}};
    for (const auto& m : misses) {
        SCOPED_TRACE(m.number);
        EXPECT_EQ(all.FindSame(m.name, m.number, m.count, m.first, m.last), nullptr);
    }
    EXPECT_EQ(all.FindSame(0, 5, 10, first, last), nullptr);

    EXPECT_TRUE(all.DeleteMarshrut(b));
    EXPECT_EQ(all.GetCount(), 3u);
    EXPECT_EQ(all.GetMarshrut(1), c);
    EXPECT_EQ(all.FindSame("Truck", 5, 10, first, last), a);
    // b has been deleted by now, so the collection may only compare the pointer with its entries,
    // never follow it.
    EXPECT_FALSE(all.DeleteMarshrut(b));
    EXPECT_FALSE(all.DeleteMarshrut(&stranger));
    all.Free();
    EXPECT_EQ(all.GetCount(), 0u);
}

// DeleteMarshrut waits at most waitMs for a busy route. If the time runs out it returns false and
// the route remains owned and usable, so a caller may try again.
TEST(MultiMarshruts, DeleteWaitsForTheStatisticsThread)
{
    HeldThread held;
    MultiMarshruts all;
    AdvMarshrut* r = new AdvMarshrut;
    AddPoints(*r, 10);
    r->findAddress = HeldAddress;
    all.Add(r);
    ASSERT_EQ(r->StartStat(), 1);
    ASSERT_TRUE(tolvatest::WaitFor([] { return g_asked > 0; }));

    // Still busy when the wait ends: the route stays.
    all.waitMs = 100;
    EXPECT_FALSE(all.DeleteMarshrut(r));
    EXPECT_EQ(all.FindMarshrut(r), r);
    EXPECT_EQ(r->busy, 1);

    // Released while the collection waits: deleted once its work has ended.
    all.waitMs = 20000;
    // Needs its own thread because DeleteMarshrut blocks this one. The event stays set, so it does
    // not matter whether the release comes before or during the wait.
    std::thread releaser([&] { held.Release(); });
    EXPECT_TRUE(all.DeleteMarshrut(r));
    releaser.join();
    EXPECT_EQ(all.GetCount(), 0u);
}

TEST(MultiMarshruts, FreeWaitsAndDeletesEveryRoute)
{
    HeldThread held;
    // Declared outside the block so that it can still be joined after the collection's destructor,
    // which is what waits here.
    std::thread releaser;
    {
        MultiMarshruts all;
        AdvMarshrut* r = new AdvMarshrut;
        AddPoints(*r, 10);
        r->findAddress = HeldAddress;
        all.Add(r);
        // A route that never started a thread must be deleted as well, without holding up the
        // rest.
        all.Add(new AdvMarshrut);
        ASSERT_EQ(r->StartStat(), 1);
        ASSERT_TRUE(tolvatest::WaitFor([] { return g_asked > 0; }));
        releaser = std::thread([&] { held.Release(); });
    }  // the collection waits for the thread, then deletes both routes
    releaser.join();
}

TEST(AdvMarshrut, LoadFile)
{
    tolvatest::ProgramFolder folder;
    AdvMarshrut r;
    EXPECT_EQ(r.LoadFile((tolvatest::TestDataDir() + "track1.ond").c_str(), 0), 0);
    EXPECT_EQ(r.GetKolToch(), 6u);
    AdvMarshrut missing;
    EXPECT_EQ(missing.LoadFile((folder / "none.ond").c_str(), 0), MARSHRUT_LOAD_NOFILE);

    // A track without the device's number: 210, its points kept and completed.
    Marshrut src;
    // Only the name is set, so the saved file lacks a number. The load then returns a nonzero code
    // although all five points are there, so callers must not take every nonzero result as an
    // empty route.
    strcpy(src.deviceName, "Nameless");
    AddPoints(src, 5);
    ASSERT_TRUE(src.SaveOND((folder / "n.ond").c_str()));
    AdvMarshrut nameless;
    EXPECT_EQ(nameless.LoadFile((folder / "n.ond").c_str(), 0), MARSHRUT_LOAD_NONUMBER);
    ASSERT_EQ(nameless.GetKolToch(), 5u);
    EXPECT_GT(nameless.GetMTochka(4)->speed, 0) << "speeds from distance and time";
}
