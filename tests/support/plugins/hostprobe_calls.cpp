// Scenarios of the host's exported callbacks that need no map, and of the main window messages
// through which the frame reaches the history plug-in's exports.
#include "hostprobe.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace probe {
namespace {

typedef Scenario::Task Task;

// Counts the PluginProc calls with this message id recorded after seq. Exports called by name are
// not included, since IsMsg matches only observations whose what is "msg".
size_t CountMsg(long seq, UINT32 id) { return Since(seq, IsMsg(id)).size(); }

// Guards a scenario against a callback the host did not supply. Fail does not return, so the code
// after a Need call may use the pointer without testing it; without the guard the first call would
// go through a null pointer.
void Need(Scenario& s, const void* fn, const char* name)
{
    if (!fn)
        s.Fail("bound", "%s is not bound", name);
}

// The fuel-reading correction record as the relays read it.
struct FuelRecord {
    // Raw bytes, because fields are reached through the REPEARFUEL_ offsets rather than through a
    // struct.
    BYTE bytes[96];
    // Copies of the two times that also sit in bytes, kept so that SameFuelArgs can compare them
    // without reading the record the host has handled.
    SYSTEMTIME first, last;
};

// Builds a correction for device number 5001 covering 5 March 2024 from 10:00 to 18:30 (in
// SYSTEMTIME the third value is the day of the week, 2 for Tuesday). The mark starts at 9 and the
// series is 4; checks further down repeat these numbers, so change them together.
FuelRecord MakeFuel()
{
    FuelRecord r;
    memset(&r, 0, sizeof r);
    lstrcpyA((char*)r.bytes, "Зонд-1");
    UINT32 number = 5001;
    // Copied rather than assigned through a cast pointer, so the offset need not be aligned for
    // the type.
    memcpy(r.bytes + REPEARFUEL_NUMBER, &number, 4);
    r.first = {2024, 3, 2, 5, 10, 0, 0, 0};
    r.last = {2024, 3, 2, 5, 18, 30, 0, 0};
    memcpy(r.bytes + REPEARFUEL_FIRST, &r.first, 16);
    memcpy(r.bytes + REPEARFUEL_LAST, &r.last, 16);
    r.bytes[REPEARFUEL_MARK] = 9;
    r.bytes[REPEARFUEL_SERIES] = 4;
    void* route = nullptr;
    memcpy(r.bytes + REPEARFUEL_ROUTE, &route, sizeof route);
    return r;
}

// True when an export got exactly what r holds. The first argument is compared by address, so r
// must be the same object whose bytes were passed to the host, not a copy. The 32 recorded bytes
// are the two 16-byte SYSTEMTIMEs, first then last. The mark is left out because a read changes
// it; callers test it themselves.
bool SameFuelArgs(const Obs& o, const FuelRecord& r)
{
    return (const BYTE*)o.a[0] == r.bytes && o.a[1] == 5001 && o.a[2] == 4 && o.bytes.size() == 32 &&
           memcmp(o.bytes.data(), &r.first, 16) == 0 && memcmp(o.bytes.data() + 16, &r.last, 16) == 0;
}

// ---------------------------------------------------------------------------------------------

void ScCards(Scenario& s)
{
    // Calls the three card callbacks from a worker thread and checks that each reaches its export
    // once with the caller's own pointers and numbers.
    Need(s, (const void*)g_Cb.XWriteCardObject, "XWriteCardObject");
    Need(s, (const void*)g_Cb.XGetCardObject, "XGetCardObject");
    Need(s, (const void*)g_Cb.XSetCardObject, "XSetCardObject");
    char card[64] = "карточка";
    char name[] = "Зонд-2";
    char body[16] = "тело";
    // Start at -1, so an expected answer of 1 can only come from the call.
    int w = -1, g = -1, c = -1;
    // Taken before the calls, so that Since ignores whatever earlier scenarios or the host itself
    // caused. The other scenarios use LastSeq the same way.
    long seq = LastSeq();
    s.OnWorker([&] {
        w = g_Cb.XWriteCardObject(card, 17);
        g = g_Cb.XGetCardObject(name, 5002);
        c = g_Cb.XSetCardObject(name, 5002, body, 9);
    });
    s.Check("write-answer", w == 1, "%d", w);
    s.Check("get-answer", g == 1, "%d", g);
    s.Check("set-answer", c == 1, "one plug-in exports PSetCardObject: %d", c);
    std::vector<Obs> wr = Since(seq, IsCall("PWriteCardObject"));
    std::vector<Obs> ge = Since(seq, IsCall("PGetCardObject"));
    std::vector<Obs> se = Since(seq, IsCall("PSetCardObject"));
    // Compares addresses, not texts: a host that passed on a copy of the card would fail here even
    // with equal contents.
    s.Check("write-passed", wr.size() == 1 && (char*)wr[0].a[0] == card && wr[0].a[1] == 17, "");
    s.Check("get-passed", ge.size() == 1 && (char*)ge[0].a[0] == name && ge[0].a[1] == 5002, "");
    s.Check("set-passed",
            se.size() == 1 && (char*)se[0].a[0] == name && se[0].a[1] == 5002 && (char*)se[0].a[2] == body &&
                se[0].a[3] == 9,
            "");
}

// XInitBase from a worker thread: the device table is rebuilt on the main thread.
void ScInitBase(Scenario& s)
{
    Need(s, (const void*)g_Cb.XInitBase, "XInitBase");
    long seq = LastSeq();
    s.OnWorker([] { g_Cb.XInitBase(); });
    s.Check("count-asked", !Since(seq, IsCall("PGetCountOndrelDev")).empty(), "");
    std::vector<Obs> all = Since(seq, IsCall("PGetAllOndrelDev"));
    // Exactly one call is wanted, and all[0] is read only after this check has passed. The host
    // must offer room for kDevices records and must have filled in their size words before asking.
    if (s.Check("all-asked", all.size() == 1, "%u calls", (unsigned)all.size()))
        s.Check("records-prepared", all[0].a[1] == kDevices && all[0].a[2] == ONDRELDEV_SIZE &&
                                        all[0].a[3] == ONDRELDEV_SIZE,
                "capacity %d, size words %d..%d (want %d each)", (int)all[0].a[1], (int)all[0].a[2],
                (int)all[0].a[3], ONDRELDEV_SIZE);
    Obs b;
    // Waited for rather than looked up at once: PSetBase is expected on the main thread, which may
    // get to it only after XInitBase has returned to the worker.
    if (s.Check("setbase", WaitObs(seq, IsCall("PSetBase"), 3000, &b), "")) {
        s.Check("setbase-main-thread", b.main, "PSetBase runs on the main thread although XInitBase came from a worker");
        s.Check("setbase-count", b.a[1] == kDevices, "count %d", (int)b.a[1]);
        bool recs = true;
        for (int i = 0; i < kDevices; ++i)
            recs = recs && b.a[2 + 3 * i] == ONDRELDEV_SIZE && b.a[3 + 3 * i] == 101 + i &&
                   b.a[4 + 3 * i] == 5001 + i;
        s.Check("setbase-records", recs && b.s == "Зонд-1",
                "records of ONDRELDEV_SIZE bytes with the double's ids and numbers");
    }
}

// Without a map: distances, conversions, addresses and searches all say no.
void ScNoMap(Scenario& s)
{
    Need(s, (const void*)g_Cb.XDistance, "XDistance");
    // Each result starts at a value its check rejects (-1, TRUE). A callback that is unbound, and
    // so skipped below, therefore shows up as a failed check instead of passing unnoticed.
    float d = -1;
    BOOL g = TRUE, sc = TRUE, k = TRUE;
    int fa = -1;
    // Must still read "до" afterwards: a search that finds nothing may not touch the caller's
    // text.
    char text[512] = "до";
    float lat = 1, lon = 1;
    POINT pt = {-5, -5};
    char buf[2][256] = {{0}};
    // XFindGetKoor takes an array of text pointers plus parallel latitude and longitude arrays; 2
    // is the number of entries in each.
    char* texts[2] = {buf[0], buf[1]};
    float lats[2] = {0}, lons[2] = {0};
    s.OnMain([&] {
        d = g_Cb.XDistance(56.0f, 37.0f, 56.027f, 37.048f);
        if (g_Cb.XGeoInScreen)
            g = g_Cb.XGeoInScreen(&pt, 56.01f, 37.02f);
        if (g_Cb.XScreenInGeo)
            sc = g_Cb.XScreenInGeo(&lat, &lon, 10, 10);
        if (g_Cb.XFindAdress)
            fa = g_Cb.XFindAdress(text, 56.01f, 37.02f);
        if (g_Cb.XFindGetKoor)
            k = g_Cb.XFindGetKoor(texts, lats, lons, 2, "Ленина", 1, "");
    });
    s.Check("distance-0", d == 0.0f, "%g", d);
    s.Check("geo-in-screen", !g, "");
    s.Check("screen-in-geo", !sc, "");
    s.Check("find-adress", fa == 0 && strcmp(text, "до") == 0, "%d \"%s\"", fa, text);
    s.Check("find-koor", !k, "");

    // The record a PM_SEARCHINMAPS message points to: word 1 carries its address and word 2 its
    // size.
    struct Search {
        char query[256];
        float lat, lon;
        INT32 result, param;
    } search;
    memset(&search, 0, sizeof search);
    lstrcpyA(search.query, "Мира 10");
    search.param = 1;
    // A value other than 0, so the check below proves that 0 was written and not merely left
    // there.
    search.result = 55;
    long seq = LastSeq();
    s.OnMain([&] { Send(Msg(PM_SEARCHINMAPS, (UINT_PTR)&search, sizeof search)); });
    s.Check("208-nothing", search.result == 0, "result %d", search.result);
    // The probe is a plug-in too, so it sees its own broadcast; a count of 1 shows the message
    // went round once and was not repeated.
    s.Check("208-broadcast", CountMsg(seq, PM_SEARCHINMAPS) == 1, "");
}

// XStartReadPointsTimes from a worker: the data plug-in is asked on the main thread.
void ScReadPoints(Scenario& s)
{
    Need(s, (const void*)g_Cb.XStartReadPointsTimes, "XStartReadPointsTimes");
    // 5 March 2024 10:11:12.013 and 6 March 14:15:16.017. The time fields all differ, so swapped
    // times, mixed-up fields or dropped milliseconds would fail the byte comparison.
    SYSTEMTIME a = {2024, 3, 2, 5, 10, 11, 12, 13}, b = {2024, 3, 3, 6, 14, 15, 16, 17};
    struct Case {
        const char* name;
        LONG answer;
        BOOL want;
    } cases[] = {{"taken", 1, TRUE}, {"refused", 0, FALSE}};
    for (const Case& c : cases) {
        // Set before the request and with an interlocked write, because the export reads it on
        // another thread than the scenario's.
        InterlockedExchange(&g_Ans.points, c.answer);
        long seq = LastSeq();
        BOOL r = -1;
        s.OnWorker([&] { r = g_Cb.XStartReadPointsTimes(102, a, b); });
        std::vector<Obs> calls = Since(seq, IsCall("PStartReadPointsTimes"));
        std::string n = c.name;
        // Compares only zero against non-zero, so any non-zero BOOL counts as TRUE.
        s.Check((n + "-answer").c_str(), (r != 0) == (c.want != 0), "%d", (int)r);
        if (s.Check((n + "-called").c_str(), calls.size() == 1, "%u calls", (unsigned)calls.size())) {
            s.Check((n + "-arguments").c_str(), calls[0].a[0] == 102 && calls[0].bytes.size() == 32 &&
                                                    memcmp(calls[0].bytes.data(), &a, 16) == 0 &&
                                                    memcmp(calls[0].bytes.data() + 16, &b, 16) == 0,
                    "device and both times as given");
            s.Check((n + "-main-thread").c_str(), calls[0].main, "the frame asks on its own thread");
        }
    }
    // Puts back the accepting answer, which ScWindowMessages relies on for its 5529 check.
    InterlockedExchange(&g_Ans.points, 1);
}

// GSetRepearFuel / GGetRepearFuel and the record they read.
void ScFuel(Scenario& s)
{
    Need(s, (const void*)g_Cb.GSetRepearFuel, "GSetRepearFuel");
    Need(s, (const void*)g_Cb.GGetRepearFuel, "GGetRepearFuel");
    FuelRecord r = MakeFuel();
    long seq = LastSeq();
    s.OnMain([&] { g_Cb.GSetRepearFuel(r.bytes); });
    std::vector<Obs> set = Since(seq, IsCall("PSetRepearFuel"));
    // The mark is checked apart from SameFuelArgs; 9 is the value MakeFuel stored.
    if (s.Check("set-called", set.size() == 1, "%u calls", (unsigned)set.size()))
        s.Check("set-arguments", SameFuelArgs(set[0], r) && set[0].a[3] == 9,
                "record, number, series, both times and the value byte");
    BYTE got = 0, got2 = 0;
    seq = LastSeq();
    s.OnMain([&] { got = g_Cb.GGetRepearFuel(r.bytes); });
    std::vector<Obs> get = Since(seq, IsCall("PGetRepearFuel"));
    // The answer must be both returned and written into the record: its byte goes from 9 to 42,
    // the probe's usual fuel answer.
    s.Check("get-answer", got == 42 && r.bytes[REPEARFUEL_MARK] == 42, "answer %d, record byte %d", got,
            r.bytes[REPEARFUEL_MARK]);
    if (s.Check("get-called", get.size() == 1, "%u calls", (unsigned)get.size()))
        s.Check("get-arguments", SameFuelArgs(get[0], r), "");
    // 200 differs from the 42 now in the record, so a stale byte cannot pass, and it lies above
    // 127, so it needs the full unsigned range of a byte.
    InterlockedExchange(&g_Ans.fuel, 200);
    s.OnWorker([&] { got2 = g_Cb.GGetRepearFuel(r.bytes); });
    // OnWorker has already waited for the call, so restoring 42 here cannot affect it.
    // ScWindowMessages expects 42 from message 1633.
    InterlockedExchange(&g_Ans.fuel, 42);
    s.Check("get-worker", got2 == 200 && r.bytes[REPEARFUEL_MARK] == 200, "answer %d", got2);
}

// XAddMarshrut: a route that loads reaches the plug-ins; one that does not is refused.
void ScAddRoute(Scenario& s)
{
    Need(s, (const void*)g_Cb.XAddMarshrut, "XAddMarshrut");
    std::vector<BYTE> good = RouteImage("Зонд-1", 5001, 3);
    long seq = LastSeq();
    int r = -1;
    s.OnMain([&] { r = g_Cb.XAddMarshrut((const char*)good.data(), (int)good.size()); });
    s.Check("good-loaded", r == 0, "load result %d", r);
    // Loading looks the device up by the name and number in the image header, so the first lookup
    // must carry both.
    std::vector<Obs> look = Since(seq, IsCall("PGetOndrelDevice"));
    s.Check("good-device-lookup", !look.empty() && look[0].s == "Зонд-1" && look[0].a[0] == 5001, "");
    Obs o;
    // A short wait, since the route was added on the main thread; the worker case below allows
    // 3000 ms because the route has to change threads.
    if (s.Check("good-added", WaitObs(seq, IsMsg(PM_ROUTEADDED), 100, &o), "PM_ROUTEADDED reached the plug-ins")) {
        s.Check("record-size", o.m.len == sizeof(PluginRouteAdded), "word 2 = %u", o.m.len);
        s.Check("record-settings", o.a[2] == 1 && o.a[3] == 180 && o.a[4] == 1,
                "approximation %d, minimum stop %d, correction %d (the defaults 1, 180, 1)", (int)o.a[2],
                (int)o.a[3], (int)o.a[4]);
        s.Check("record-device", o.a[5] != 0 && o.s == "Зонд-1" && o.a[6] == 5001, "device record %s %d",
                o.s.c_str(), (int)o.a[6]);
        // The copy of the route image that the message's record pointed to; a[1] is the length the
        // record gave for it.
        const std::vector<BYTE>& img = o.bytes;
        // The size tests come first, so the fixed offsets below are read only when the whole
        // 84-byte header is there.
        bool head = img.size() == (size_t)o.a[1] && img.size() >= 84 && img[0] == 0xA0 && img[2] == 1 &&
                    memcmp(&img[4], "Зонд-1", 6) == 0 && img[21] == 0x00 && img[22] == 0x50 && img[23] == 0x01;
        s.Check("image-header", head, "%u bytes, %s", (unsigned)img.size(),
                Hex(img.data(), std::min<size_t>(img.size(), 24)).c_str());
        // Each point takes 20 bytes, so three need at least 84 + 60 = 144 bytes.
        s.Check("image-points", img.size() >= 84 + 3 * 20, "three points follow the header");
        s.Check("added-trailing", o.trailing == nullptr, "");
    }

    // From a worker: the route still reaches the plug-ins on the main thread.
    seq = LastSeq();
    // Reset so that the 0 of the first load cannot stand in for this one.
    r = -1;
    s.OnWorker([&] { r = g_Cb.XAddMarshrut((const char*)good.data(), (int)good.size()); });
    s.Check("worker-loaded", r == 0, "%d", r);
    if (s.Check("worker-added", WaitObs(seq, IsMsg(PM_ROUTEADDED), 3000, &o), ""))
        s.Check("worker-added-main-thread", o.main, "the route is handed on by the main thread");

    // Images that must be refused, each with its own load result: one is cut to 24 bytes, well
    // inside the 84-byte header, and the other is complete but has device number 0.
    struct Bad {
        const char* name;
        std::vector<BYTE> image;
        int want;
    } bad[] = {
        {"cut-header", std::vector<BYTE>(good.begin(), good.begin() + 24), 220},
        {"no-device-number", RouteImage("Зонд-1", 0, 3), 210},
    };
    for (const Bad& b : bad) {
        seq = LastSeq();
        r = -1;
        s.OnMain([&] { r = g_Cb.XAddMarshrut((const char*)b.image.data(), (int)b.image.size()); });
        std::string n = b.name;
        s.Check((n + "-result").c_str(), r == b.want, "load result %d, want %d", r, b.want);
        // Looks at once, without waiting: the load ran on the main thread and OnMain has already
        // returned.
        s.Check((n + "-not-added").c_str(), CountMsg(seq, PM_ROUTEADDED) == 0,
                "a route that did not load is not handed on");
    }
}

// XRedrawAllWndMap: requests within a second coalesce; none is lost while a redraw goes out.
void ScRedraw(Scenario& s)
{
    Need(s, (const void*)g_Cb.XRedrawAllWndMap, "XRedrawAllWndMap");
    // Word 1 is cut to 32 bits before the comparison, so -1 matches whether or not it was widened
    // with its sign.
    auto is900 = [](const Obs& o) { return o.what == "msg" && o.m.msg == PM_REDRAWMAPS && (UINT32)o.m.data == 0xFFFFFFFFu; };
    // Waits until redraws have come and then stopped for gap ms. Returns false after ms, also when
    // no redraw came at all, so silence alone never counts as the end.
    auto quiet = [&](long seq, DWORD gap, DWORD ms) {
        DWORD start = GetTickCount();
        for (;;) {
            std::vector<Obs> v = Since(seq, is900);
            DWORD last = v.empty() ? start : v.back().tick;
            if (!v.empty() && GetTickCount() - last >= gap)
                return true;
            if (GetTickCount() - start > ms)
                return false;
            Sleep(20);
        }
    };
    long seq = LastSeq();
    DWORD t0 = GetTickCount();
    // Manual reset, so one SetEvent releases all four workers together and their requests fall
    // close to each other.
    HANDLE go = CreateEventA(0, TRUE, FALSE, 0);
    std::vector<Task*> ws;
    for (int i = 0; i < 4; ++i)
        ws.push_back(s.OnWorkerAsync([go] {
            WaitForSingleObject(go, 5000);
            g_Cb.XRedrawAllWndMap();
        }));
    SetEvent(go);
    s.OnMain([] {
        for (int i = 0; i < 4; ++i)
            g_Cb.XRedrawAllWndMap();
    });
    // The workers wait on go, so all of them must have ended before the handle is closed.
    for (Task* t : ws)
        s.Finish(t);
    CloseHandle(go);
    // The gap of 1600 ms is longer than the second between redraws, so a silence of that length
    // means no further one is due.
    bool ended = quiet(seq, 1600, 12000);
    std::vector<Obs> got = Since(seq, is900);
    // Four requests come from workers and four from the main thread. One redraw for each would
    // give 8; up to 5 is accepted, which leaves room for requests that arrive after a redraw has
    // started.
    s.Check("coalesced", ended && !got.empty() && got.size() <= 5, "8 requests gave %u redraws", (unsigned)got.size());
    if (!got.empty()) {
        s.Check("first-after-a-while", got[0].tick - t0 >= 500, "the first redraw came after %lu ms",
                (unsigned long)(got[0].tick - t0));
        bool spaced = true, oneThread = true;
        for (size_t i = 1; i < got.size(); ++i) {
            // The limit is 500 ms rather than a full second, to leave slack for coarse ticks and a
            // busy machine. The unsigned subtraction stays right when the tick count wraps.
            spaced = spaced && got[i].tick - got[i - 1].tick >= 500;
            oneThread = oneThread && got[i].thread == got[0].thread;
        }
        s.Check("one-a-second", spaced, "redraws are a second apart");
        s.Check("one-thread", oneThread, "one redraw thread delivered them");
        s.Check("off-main", !got[0].main, "the redraw message comes from the redraw thread");
    }

    // A request made just as a redraw is delivered (the thread may be about to end) is kept.
    ResetEvent(g_Redrawn);
    seq = LastSeq();
    g_Cb.XRedrawAllWndMap();
    int rounds = 0;
    for (int i = 0; i < 4; ++i) {
        // The event is set while the probe handles the redraw, so the request below lands close to
        // the delivery. Being auto-reset, it must be set anew for each round.
        if (WaitForSingleObject(g_Redrawn, 3500) != WAIT_OBJECT_0)
            break;
        g_Cb.XRedrawAllWndMap();
        ++rounds;
    }
    // The loop makes the fourth request but does not wait for its redraw; this last wait does. It
    // is skipped when a round already failed.
    bool last = rounds == 4 && WaitForSingleObject(g_Redrawn, 3500) == WAIT_OBJECT_0;
    s.Check("no-lost-request", last, "%d of 4 requests made during a delivery got their redraw", rounds);
    // Lets the remaining redraws run out, so they do not spill into the next scenario; the result
    // does not matter here.
    quiet(seq, 1600, 8000);
}

// Main window messages that reach the history plug-in's exports.
void ScWindowMessages(Scenario& s)
{
    // Allocated by ONDRELDEV_SIZE, the size the host and plug-ins agree on, and zeroed so that
    // unset fields have a known value.
    OndrelDev* rec = (OndrelDev*)calloc(1, ONDRELDEV_SIZE);
    lstrcpyA(rec->name, "Зонд-2");
    rec->number = 5002;
    struct Case {
        const char* name;
        UINT msg;
        const char* call;
    } cases[] = {{"9024", 9024, "PGetReadDopInfoOndrelDev"}, {"9026", 9026, "PSetWriteDopInfoOndrelDev"}};
    for (const Case& c : cases) {
        // Cleared for each message, so the size seen by the export must have been written by the
        // host and not left from the case before.
        rec->size = 0;
        long seq = LastSeq();
        LRESULT r = -1, rnull = -1;
        s.OnMain([&] {
            r = SendMessageA(g_Main, c.msg, (WPARAM)rec, 0);
            // A null record must stop at the host: the count of exactly one call below covers both
            // sends.
            rnull = SendMessageA(g_Main, c.msg, 0, 0);
        });
        std::vector<Obs> calls = Since(seq, IsCall(c.call));
        std::string n = c.name;
        s.Check((n + "-answer").c_str(), r == 1, "%ld", (long)r);
        if (s.Check((n + "-called").c_str(), calls.size() == 1, "%u calls", (unsigned)calls.size()))
            s.Check((n + "-record").c_str(), (OndrelDev*)calls[0].a[0] == rec && calls[0].a[1] == ONDRELDEV_SIZE &&
                                                 calls[0].s == "Зонд-2" && calls[0].a[2] == 5002,
                    "the record with its size word set to %d (got %d)", ONDRELDEV_SIZE, (int)calls[0].a[1]);
        if (c.msg == 9024)
            s.Check((n + "-null").c_str(), rnull == 0, "%ld", (long)rnull);
    }
    // The observations still hold this address but only compare it, and the last comparison is
    // done.
    free(rec);

    // Each variable starts at a value its check rejects, so a message that nobody handles cannot
    // pass.
    LRESULT dev = 0, info = 0, fuel = 0, none = -1, points = 0, pointsNull = -1;
    BYTE infoRec[64] = {0};
    FuelRecord fr = MakeFuel();
    // Both times lie side by side, since message 5529 takes one pointer to the pair; 32 bytes
    // cover them.
    SYSTEMTIME span[2] = {{2024, 3, 2, 5, 10, 0, 0, 0}, {2024, 3, 2, 5, 11, 0, 0, 0}};
    long seq = LastSeq();
    s.OnMain([&] {
        dev = SendMessageA(g_Main, 9025, (WPARAM) "Зонд-3", 5003);
        info = SendMessageA(g_Main, 11025, (WPARAM)infoRec, 0);
        SendMessageA(g_Main, 1632, (WPARAM)fr.bytes, 0);
        fuel = SendMessageA(g_Main, 1633, (WPARAM)fr.bytes, 0);
        none = SendMessageA(g_Main, 5524, 0, 0);
        points = SendMessageA(g_Main, 5529, 103, (LPARAM)span);
        // Without the times the host must answer 0 and not ask the plug-in, which is why only one
        // PStartReadPointsTimes call is accepted below.
        pointsNull = SendMessageA(g_Main, 5529, 103, 0);
    });
    // Index 2 is the third device, the one named "Зонд-3" with number 5003. The answer must be the
    // plug-in's own pointer, not a copy of the record.
    s.Check("9025-device", dev == (LRESULT)DeviceByIndex(2), "the double's own record");
    std::vector<Obs> ip = Since(seq, IsCall("PGetInfoPoint"));
    s.Check("11025-info", info == 1 && ip.size() == 1 && (BYTE*)ip[0].a[0] == infoRec, "");
    std::vector<Obs> sf = Since(seq, IsCall("PSetRepearFuel"));
    s.Check("1632-set", sf.size() == 1 && SameFuelArgs(sf[0], fr), "");
    s.Check("1633-get", fuel == 42, "%ld", (long)fuel);
    s.Check("5524-zero", none == 0, "%ld", (long)none);
    std::vector<Obs> rp = Since(seq, IsCall("PStartReadPointsTimes"));
    s.Check("5529-points", points == 1 && rp.size() == 1 && rp[0].a[0] == 103 &&
                               memcmp(rp[0].bytes.data(), span, 32) == 0,
            "answer %ld", (long)points);
    s.Check("5529-null", pointsNull == 0, "%ld", (long)pointsNull);
}

}  // namespace

// The scenarios are local to this file and can be reached only through this table. A const object
// is local by default too; the extern declaration in hostprobe.h is what makes it visible outside.
// No length goes with it, so the null pair must stay last.
const ScenarioEntry kCallScenarios[] = {
    {"cards", ScCards},
    {"initbase", ScInitBase},
    {"nomap", ScNoMap},
    {"readpoints", ScReadPoints},
    {"fuel", ScFuel},
    {"route", ScAddRoute},
    {"redraw", ScRedraw},
    {"wndmsgs", ScWindowMessages},
    {nullptr, nullptr},
};

}  // namespace probe
