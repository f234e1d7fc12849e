// Scenarios that need loaded maps: the demo town (grid 10000 x 10000 between 56.0 N 37.0 E and
// 56.027 N 37.048 E) in the active map window and the test's own small town (grid 2000 x 2000
// between 50.0 N 30.0 E and 50.01 N 30.02 E, whose building names carry house numbers) in the
// other.
#include "hostprobe.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace probe {
namespace {

// Latitude comes first, so a braced pair reads {lat, lon}. Floats are used because the host's
// callbacks and records carry floats.
struct Geo {
    float lat, lon;
};

// Grid points to degrees (the areas are small enough for a linear spread to be metres off).
Geo Demo(double x, double y) { return {(float)(56.0 + 0.027 * y / 10000), (float)(37.0 + 0.048 * x / 10000)}; }
// The grid's y gives latitude and its x longitude: Own(200, 200) is 50.0 + 0.01 * 200 / 2000 =
// 50.001 N and 30.0 + 0.02 * 200 / 2000 = 30.002 E.
Geo Own(double x, double y) { return {(float)(50.0 + 0.01 * y / 2000), (float)(30.0 + 0.02 * x / 2000)}; }

// The tolerance is in degrees and inclusive; a NaN on either side compares false and so counts as
// not near.
bool Near(float a, float b, float tol) { return fabs(a - b) <= tol; }

size_t CountMsg(long seq, UINT32 id) { return Since(seq, IsMsg(id)).size(); }

// Called before a callback's first use, so that an unbound one is reported by name. The callers go
// on to call the pointer without testing it again, so they count on Fail not returning.
void Need(Scenario& s, const void* fn, const char* name)
{
    if (!fn)
        s.Fail("bound", "%s is not bound", name);
}

// The bounds may come in either order and both belong to the range, so callers need not know which
// corner of a view is the lower one.
bool Between(float v, float a, float b) { return v >= std::min(a, b) && v <= std::max(a, b); }

// The view corners of a PPreDrawMap call hold the point (the corners may come as latitude,
// longitude pairs or the other way round).
bool ViewHolds(const Obs& o, Geo p)
{
    // f[0], f[1] are one corner and f[2], f[3] the opposite one. The first line reads them as
    // latitude, longitude, the second as longitude, latitude. Near 56 N 37 E the wrong reading
    // cannot match by accident, as the two ranges lie far apart.
    return (Between(p.lat, o.f[0], o.f[2]) && Between(p.lon, o.f[1], o.f[3])) ||
           (Between(p.lat, o.f[1], o.f[3]) && Between(p.lon, o.f[0], o.f[2]));
}

// Tells the demo town from the test's own town by the corners alone: every value must lie in the
// latitude band around 56 or the longitude band around 37. A corner of 50.0 or 30.0 falls in
// neither, so a view of the own town is turned down.
bool IsDemoView(const Obs& o)
{
    for (int i = 0; i < 4; ++i)
        if (!(Between(o.f[i], 55.9f, 56.1f) || Between(o.f[i], 36.9f, 37.1f)))
            return false;
    return true;
}

// Selects the PPreDrawMap records that count as a map window drawing: kind 1 in a[0] and a
// positive width in a[2], with the width 1234 left out. It does not tell which map drew; callers
// add IsDemoView for that.
std::function<bool(const Obs&)> MapDrawn()
{
    return [](const Obs& o) { return o.what == "PPreDrawMap" && o.a[0] == 1 && o.a[2] != 1234 && o.a[2] > 0; };
}

// Gives the newest drawing of the demo town, or, when there is none, the newest drawing of any
// map. False means that nothing has drawn, and *out is then left as it was.
bool LatestView(Obs* out)
{
    std::vector<Obs> v = Since(0, MapDrawn());
    // The index runs from size down to 1 and is used as i - 1, because an unsigned counter cannot
    // go below 0 to end the loop.
    for (size_t i = v.size(); i > 0; --i)
        if (IsDemoView(v[i - 1])) {
            *out = v[i - 1];
            return true;
        }
    if (v.empty())
        return false;
    *out = v.back();
    return true;
}

// The maps' own answers depend on the current map, which is the map that drew last: every
// scenario first waits for the demo town to have drawn (the first one after start-up takes a
// moment).
void NeedDrawn(Scenario& s)
{
    // The search starts at record 0, so a drawing from before this scenario satisfies it at once.
    if (!WaitObs(0, [](const Obs& x) { return MapDrawn()(x) && IsDemoView(x); }, 20000))
        s.Fail("drawn", "the demo town's map window has not drawn");
}

// ---------------------------------------------------------------------------------------------

void ScMapReady(Scenario& s)
{
    Obs o;
    bool drawn = WaitObs(0, [](const Obs& x) { return MapDrawn()(x) && IsDemoView(x); }, 20000, &o);
    if (!drawn) {
        // Before failing, every PPreDrawMap call is noted whatever its kind or size, so the log
        // shows whether the window drew nothing or drew with values the predicate turned down.
        for (const Obs& x : Since(0, IsCall("PPreDrawMap")))
            s.Note("PPreDrawMap kind %d %dx%d corners %g %g %g %g", (int)x.a[0], (int)x.a[2], (int)x.a[3], x.f[0],
                   x.f[1], x.f[2], x.f[3]);
        s.Fail("drawn", "the demo map's window never drew (no PPreDrawMap with kind 1 and its corners)");
    }
    s.Check("kind", o.a[0] == 1, "the analysis map window is kind 1");
    s.Check("size", o.a[2] > 0 && o.a[3] > 0, "%dx%d", (int)o.a[2], (int)o.a[3]);
    s.Check("main-thread", o.main, "");
    s.Note("view %dx%d corners %g %g %g %g", (int)o.a[2], (int)o.a[3], o.f[0], o.f[1], o.f[2], o.f[3]);
}

void ScDistance(Scenario& s)
{
    NeedDrawn(s);
    Need(s, (const void*)g_Cb.XDistance, "XDistance");
    // No distance is negative, so a result still at -1 after the worker has run fails its check.
    float d = -1, zero = -1, distant = -1;
    // The distance is asked for on a worker thread, unlike the pixel conversions, which run on the
    // main thread.
    s.OnWorker([&] {
        d = g_Cb.XDistance(56.0f, 37.0f, 56.027f, 37.048f);
        zero = g_Cb.XDistance(56.01f, 37.02f, 56.01f, 37.02f);
        distant = g_Cb.XDistance(56.0f, 37.0f, 50.0f, 30.0f);
    });
    double ref = EllipsoidKm(56.0f, 37.0f, 56.027f, 37.048f), refFar = EllipsoidKm(56.0f, 37.0f, 50.0f, 30.0f);
    // The tolerance is half a percent of the reference: the town's diagonal is about 4.2 km, which
    // allows about 21 m.
    s.Check("corners", fabs(d - ref) <= 0.005 * ref, "%g km, the ellipsoid gives %g km", d, ref);
    // A relative tolerance would be zero here, so the limit is absolute: 0.001 km, one metre.
    s.Check("same-point", fabs(zero) < 1e-3, "%g km", zero);
    s.Check("distant", fabs(distant - refFar) <= 0.005 * refFar, "%g km, the ellipsoid gives %g km", distant, refFar);
}

void ScScreenGeo(Scenario& s)
{
    NeedDrawn(s);
    Need(s, (const void*)g_Cb.XGeoInScreen, "XGeoInScreen");
    Need(s, (const void*)g_Cb.XScreenInGeo, "XScreenInGeo");
    Obs view;
    if (!LatestView(&view))
        s.Fail("view", "no map has drawn");
    // A third of the way across and down is inside the view but off its centre, so an answer that
    // merely gives the middle does not pass.
    int x = (int)view.a[2] / 3, y = (int)view.a[3] / 3;
    float lat = 0, lon = 0;
    POINT back = {-1, -1}, out = {-1, -1};
    // c starts as TRUE because the last call is expected to answer FALSE; a and b start the other
    // way round for the same reason.
    BOOL a = FALSE, b = FALSE, c = TRUE;
    s.OnMain([&] {
        a = g_Cb.XScreenInGeo(&lat, &lon, x, y);
        // The way back is tried only with a point the first conversion has filled in. Both run in
        // one main-thread task, so they see the same view.
        if (a)
            b = g_Cb.XGeoInScreen(&back, lat, lon);
        c = g_Cb.XGeoInScreen(&out, 10.0f, 10.0f);
    });
    s.Check("screen-in-geo", a, "pixel %d,%d -> %g %g", x, y, lat, lon);
    s.Check("geo-in-screen", b, "");
    // Two pixels of slack cover whole-pixel rounding and the coarseness of floats, which near 56
    // step by about 0.000004 degrees, roughly 0.4 m.
    s.Check("round-trip", abs(back.x - x) <= 2 && abs(back.y - y) <= 2, "%d,%d -> %d,%d", x, y, (int)back.x,
            (int)back.y);
    s.Check("outside", !c, "a point distant outside the map has no pixel");
}

void ScFindAdress(Scenario& s)
{
    NeedDrawn(s);
    Need(s, (const void*)g_Cb.XFindAdress, "XFindAdress");
    Tripwire buf(512);
    // want is the exact return value and after the whole buffer afterwards. So "appended" shows
    // that the address goes behind text already there, and "outside" that an answer of 0 leaves
    // that text alone. The worker flag picks the calling thread; only the corner case sets it.
    struct Case {
        const char* name;
        Geo at;
        const char* before;
        int want;
        const char* after;
        bool worker;
    } cases[] = {
        {"building", Demo(4400, 5600), "", 1, "Заречный", false},
        {"appended", Demo(4400, 5600), "Адрес: ", 1, "Адрес: Заречный", false},
        // At the map's south-west corner the search square must stop at the edge: the nearest
        // building lies a kilometre away.
        {"south-west-corner", Demo(60, 60), "", 1, "Заречный", true},
        {"own-town", Own(200, 200), "", 1, "улица Ленина 1", false},
        {"outside", {50.5f, 31.0f}, "было", 0, "было", false},
    };
    for (const Case& c : cases) {
        memset(buf.Data(), 0, 512);
        lstrcpyA((char*)buf.Data(), c.before);
        // -1 is neither of the wanted answers, so a call that did not run cannot pass.
        int r = -1;
        auto call = [&] { r = g_Cb.XFindAdress((char*)buf.Data(), c.at.lat, c.at.lon); };
        if (c.worker)
            s.OnWorker(call);
        else
            s.OnMain(call);
        std::string n = c.name;
        s.Check((n + "-answer").c_str(), r == c.want, "%d", r);
        s.Check((n + "-text").c_str(), strcmp((char*)buf.Data(), c.after) == 0, "\"%s\"", (char*)buf.Data());
    }
    // The same buffer serves all the cases, so one look at the hits at the end covers them
    // together.
    s.Check("bounded", buf.Hits() == 0, "nothing written past the caller's 512 bytes");
}

// texts and at run in parallel: texts[i] was found at at[i]. found is the callback's own return
// value, kept apart so that a true answer with no texts, or the reverse, can be noticed.
struct KoorResult {
    BOOL found;
    std::vector<std::string> texts;
    std::vector<Geo> at;
};

// Calls XFindGetKoor on the main thread with eight result slots and gathers the filled ones. max
// must not exceed 8, since that is all the room the arrays have.
KoorResult FindKoor(Scenario& s, const char* query, unsigned short house, const char* suffix, int max)
{
    char bufs[8][256];
    char* texts[8];
    float lats[8], lons[8];
    for (int i = 0; i < 8; ++i) {
        memset(bufs[i], 0, 256);
        texts[i] = bufs[i];
        lats[i] = lons[i] = -1;
    }
    BOOL r = FALSE;
    s.OnMain([&] { r = g_Cb.XFindGetKoor(texts, lats, lons, max, query, house, suffix); });
    KoorResult out;
    out.found = r;
    // All eight slots are read whatever max was, so a result written beyond max is counted too. A
    // slot is filled when its text is not empty; empty ones are skipped and the order is kept.
    for (int i = 0; i < 8; ++i)
        if (bufs[i][0]) {
            out.texts.push_back(bufs[i]);
            out.at.push_back({lats[i], lons[i]});
        }
    return out;
}

void ScFindKoor(Scenario& s)
{
    NeedDrawn(s);
    Need(s, (const void*)g_Cb.XFindGetKoor, "XFindGetKoor");
    struct Want {
        const char* text;
        Geo at;
    };
    // Three of the houses share latitude 50.001 and differ in longitude: 30.002, 30.005 and
    // 30.011. The tolerance of 0.0002 degrees used below is far smaller than those gaps, so a text
    // paired with another house's point fails.
    const Want lenina1 = {"улица Ленина 1", Own(200, 200)}, lenina1a = {"улица Ленина 1 а", Own(500, 200)},
               lenina1glued = {"улица Ленина 1а", Own(1100, 200)}, mira7 = {"улица Мира 7", Own(200, 700)};
    // Compares without regard to order. The counts must agree first, and the wanted texts differ
    // from one another, so a result listed twice leaves some wanted house without a match.
    auto matches = [&](const KoorResult& r, std::vector<Want> want) {
        if (!r.found || r.texts.size() != want.size())
            return false;
        for (const Want& w : want) {
            bool hit = false;
            for (size_t i = 0; i < r.texts.size(); ++i)
                hit = hit || (r.texts[i] == w.text && Near(r.at[i].lat, w.at.lat, 2e-4f) &&
                              Near(r.at[i].lon, w.at.lon, 2e-4f));
            if (!hit)
                return false;
        }
        return true;
    };
    auto show = [](const KoorResult& r) {
        std::string t = r.found ? "true:" : "false:";
        for (size_t i = 0; i < r.texts.size(); ++i) {
            char p[64];
            snprintf(p, sizeof p, " (%.5f %.5f)", r.at[i].lat, r.at[i].lon);
            t += " \"" + r.texts[i] + "\"" + p;
        }
        return t;
    };
    KoorResult r = FindKoor(s, "Ленина", 1, "", 8);
    s.Check("house", matches(r, {lenina1, lenina1a, lenina1glued}),
            "number 1 matches \"1\", \"1 а\" and \"1а\", not \"12\": %s", show(r).c_str());
    // The query is in lower case here while the name has a capital, so this case also needs the
    // search to ignore case.
    r = FindKoor(s, "ленина", 1, "а", 8);
    s.Check("suffix", matches(r, {lenina1a}), "suffix а needs a blank before it: %s", show(r).c_str());
    // Three houses match this query, and any one of them will do; what counts is that exactly one
    // slot is filled.
    r = FindKoor(s, "Ленина", 1, "", 1);
    s.Check("maximum-1", r.found && r.texts.size() == 1, "%s", show(r).c_str());
    r = FindKoor(s, "Мира", 7, "", 8);
    s.Check("other-street", matches(r, {mira7}), "%s", show(r).c_str());
    // No building name holds both words, so the search must join them with "and": "or" would bring
    // back the houses numbered 1 on the first street.
    r = FindKoor(s, "Ленина Мира", 1, "", 8);
    s.Check("all-words", !r.found && r.texts.empty(), "%s", show(r).c_str());
    r = FindKoor(s, "Заречный", 1, "", 8);
    s.Check("no-number-in-name", !r.found, "the demo town's names carry no house number: %s", show(r).c_str());
}

// Sent to the host as raw bytes, so the order and sizes of the fields are part of the message: 256
// + 4 * 4 = 272 bytes. query and param go in; lat, lon and result come back.
struct SearchRecord {
    char query[256];
    float lat, lon;
    INT32 result, param;
};

void ScSearchInMaps(Scenario& s)
{
    NeedDrawn(s);
    Tripwire tw(sizeof(SearchRecord));
    SearchRecord* rec = (SearchRecord*)tw.Data();
    // About 56.0151 N 37.0211 E, the same grid point that the address scenarios look up.
    Geo mira10 = Demo(4400, 5600);
    struct Case {
        const char* name;
        const char* query;
        INT32 mode;
        bool found;
        int where;  // 0 untouched, 1 the building Мира 10, 2 zero (several results)
    } cases[] = {
        {"one-object", "Мира 10", 1, true, 1},
        {"several", "Ленина", 1, true, 2},
        {"nothing", "Несуществующее", 1, false, 0},
        {"word-list", "Мира", 0, true, 0},
    };
    for (const Case& c : cases) {
        memset(rec, 0, sizeof *rec);
        lstrcpyA(rec->query, c.query);
        rec->param = c.mode;
        // 1.5 is exact in a float and lies in neither town, so "untouched" can be tested with
        // plain equality.
        rec->lat = rec->lon = 1.5f;
        // The result is preset to the opposite of what is wanted, 0 for a hit and 77 for a miss,
        // so the host has to write it in every case for the check to pass.
        rec->result = c.found ? 0 : 77;
        long seq = LastSeq();
        s.OnMain([&] { Send(Msg(PM_SEARCHINMAPS, (UINT_PTR)rec, sizeof *rec)); });
        std::string n = c.name;
        s.Check((n + "-result").c_str(), (rec->result != 0) == c.found, "result %d", rec->result);
        // One hit gives its point and several hits in mode 1 give exactly 0, 0. In mode 0 even a
        // hit must leave the point alone, which is why "word-list" expects a result but no
        // coordinates.
        if (c.where == 1)
            s.Check((n + "-point").c_str(), Near(rec->lat, mira10.lat, 3e-4f) && Near(rec->lon, mira10.lon, 3e-4f),
                    "%g %g, the building's centre is %g %g", rec->lat, rec->lon, mira10.lat, mira10.lon);
        else if (c.where == 2)
            s.Check((n + "-ambiguous").c_str(), rec->lat == 0 && rec->lon == 0, "%g %g", rec->lat, rec->lon);
        else
            s.Check((n + "-untouched").c_str(), rec->lat == 1.5f && rec->lon == 1.5f, "%g %g", rec->lat, rec->lon);
        std::vector<Obs> seen = Since(seq, IsMsg(PM_SEARCHINMAPS));
        // The plug-ins' bytes are compared with the record as it stands after Send. As result was
        // preset to the wrong value, a record passed on before the host had answered would differ.
        s.Check((n + "-broadcast").c_str(),
                seen.size() == 1 && seen[0].bytes.size() == sizeof *rec &&
                    memcmp(seen[0].bytes.data(), rec, sizeof *rec) == 0,
                "passed on once, with the host's answer in the record");
    }
    s.Check("bounded", tw.Hits() == 0, "nothing touched past the 272-byte record");
}

void ScFindAdressMessage(Scenario& s)
{
    NeedDrawn(s);
    // The point goes in behind the text and the address comes back in front of it, 264 bytes in
    // all.
    struct Rec {
        char text[256];
        float lat, lon;
    };
    Tripwire tw(sizeof(Rec));
    Rec* rec = (Rec*)tw.Data();
    Geo at = Demo(4400, 5600);
    memset(rec, 0, sizeof *rec);
    rec->lat = at.lat;
    rec->lon = at.lon;
    long seq = LastSeq();
    s.OnMain([&] { Send(Msg(PM_FINDADRESS, (UINT_PTR)rec, sizeof *rec)); });
    s.Check("text", strcmp(rec->text, "Заречный") == 0, "\"%s\"", rec->text);
    Obs o;
    // The check above reads the sender's own record; this one reads what the plug-ins were given,
    // which must already hold the address.
    if (s.Check("broadcast", WaitObs(seq, IsMsg(PM_FINDADRESS), 100, &o), ""))
        s.Check("broadcast-text", o.bytes.size() == sizeof(Rec) && strcmp((const char*)o.bytes.data(), "Заречный") == 0,
                "the plug-ins see the address");
    s.Check("bounded", tw.Hits() == 0, "");
    // Without a record there is nothing to fill in, yet the message must still go round exactly
    // once.
    seq = LastSeq();
    s.OnMain([] { Send(Msg(PM_FINDADRESS, 0)); });
    s.Check("null-broadcast", CountMsg(seq, PM_FINDADRESS) == 1, "");
}

// The map windows: those whose class cursor follows message 255.
std::vector<HWND> g_MapViews;

// The cursor belongs to the window class, not to the single window, so windows of one class change
// together.
HCURSOR ClassCursor(HWND w) { return (HCURSOR)GetClassLongPtrA(w, GCLP_HCURSOR); }

// Sets the cursor, tries a message that must be ignored, then restores. On the way it fills
// g_MapViews, which ScClick and DemoView use; they run this scenario themselves when the list is
// still empty.
void ScMapCursor(Scenario& s)
{
    NeedDrawn(s);
    HCURSOR cross = LoadCursor(0, IDC_CROSS), wait = LoadCursor(0, IDC_WAIT);
    // all and before share their indexes: before[i] is the cursor all[i] had at the start. Both
    // must be taken before the first message.
    std::vector<HWND> all = AllWindows();
    std::vector<HCURSOR> before;
    for (HWND w : all)
        before.push_back(ClassCursor(w));
    // Windows closed in the meantime are skipped, and so are those that had the cursor from the
    // start: a window whose class already used the cross is no proof of a change.
    auto changedTo = [&](HCURSOR c) {
        std::vector<HWND> out;
        for (size_t i = 0; i < all.size(); ++i)
            if (IsWindow(all[i]) && ClassCursor(all[i]) == c && before[i] != c)
                out.push_back(all[i]);
        return out;
    };
    long seq = LastSeq();
    s.OnMain([&] {
        PluginMsg m = Msg(PM_SETMAPCURSOR, (UINT_PTR)cross);
        m.flags = 1;
        Send(m);
    });
    // The views have to be picked out while the cross is still set, since the restoring message
    // below removes the mark that identifies them.
    g_MapViews = changedTo(cross);
    s.Check("set", !g_MapViews.empty(), "%u windows took the cursor", (unsigned)g_MapViews.size());
    s.OnMain([&] {
        PluginMsg m = Msg(PM_SETMAPCURSOR, (UINT_PTR)wait);
        m.flags = 0;
        Send(m);
    });
    s.Check("flag-0-ignored", changedTo(wait).empty(), "a low byte other than 1 changes no cursor");
    s.OnMain([&] {
        PluginMsg m = Msg(PM_SETMAPCURSOR, 0);
        m.flags = 1;
        Send(m);
    });
    bool restored = true;
    for (size_t i = 0; i < all.size(); ++i)
        if (IsWindow(all[i]))
            restored = restored && ClassCursor(all[i]) == before[i];
    s.Check("restored", restored, "cursor 0 puts the kept cursors back");
    // The three messages sent above are all counted: the one with flag 0 and the one with cursor 0
    // must reach the plug-ins as well.
    s.Check("broadcast", CountMsg(seq, PM_SETMAPCURSOR) == 3, "%u", (unsigned)CountMsg(seq, PM_SETMAPCURSOR));
}

void ScClick(Scenario& s)
{
    if (g_MapViews.empty())
        ScMapCursor(s);
    if (g_MapViews.empty())
        s.Fail("view", "no map window found");
    HWND view = g_MapViews[0];
    long seq = LastSeq();
    // The move is posted, so it passes through the window's own message queue, and the wait below
    // picks up its record later.
    PostMessageA(view, WM_MOUSEMOVE, 0, MAKELPARAM(40, 30));
    // Matches the exact pixel, so a move of the real mouse elsewhere is not mistaken for the
    // posted one. The size is tested before the copy, because a shorter record would be read past
    // its end.
    auto at = [view](int x, int y) {
        return [view, x, y](const Obs& o) {
            if (o.what != "msg" || o.m.msg != PM_SETCLICKMAP || o.bytes.size() != sizeof(PluginMouseRecord))
                return false;
            PluginMouseRecord r;
            memcpy(&r, o.bytes.data(), sizeof r);
            return r.x == x && r.y == y;
        };
    };
    Obs o;
    if (s.Check("950", WaitObs(seq, at(40, 30), 5000, &o), "the mouse move reached the plug-ins as 950")) {
        PluginMouseRecord r;
        memcpy(&r, o.bytes.data(), sizeof r);
        s.Check("record", (HWND)r.hwnd == view && r.kind == 1 && r.mouseMsg == WM_MOUSEMOVE && r.width > 0 &&
                              r.height > 0 && o.m.len == sizeof(PluginMouseRecord),
                "window %p kind %d message %d %dx%d", (void*)r.hwnd, r.kind, r.mouseMsg, r.width, r.height);
        // The host's own conversion of the same pixel serves as the reference. If XScreenInGeo is
        // not bound, ok stays FALSE and the check fails.
        float lat = 0, lon = 0;
        BOOL ok = FALSE;
        if (g_Cb.XScreenInGeo)
            s.OnMain([&] { ok = g_Cb.XScreenInGeo(&lat, &lon, 40, 30); });
        s.Check("pointer-geo", ok && Near(r.lat, lat, 1e-4f) && Near(r.lon, lon, 1e-4f), "%g %g, pixel gives %g %g",
                r.lat, r.lon, lat, lon);
        // The search starts from the 950 just found, not from seq, so a PSetClickMap belonging to
        // an earlier move does not count.
        Obs c;
        if (s.Check("named-after", WaitObs(o.seq, IsCall("PSetClickMap"), 3000, &c),
                    "nobody consumed 950, so PSetClickMap is asked"))
            s.Check("named-arguments", c.a[0] == 1 && c.a[1] == WM_MOUSEMOVE && c.f[0] == r.lat && c.f[1] == r.lon, "");
    }
    // A consumed 950 asks no PSetClickMap.
    SetProcAnswer(PM_SETCLICKMAP, 1);
    seq = LastSeq();
    // A different pixel from the first move keeps a late record for 40,30 from passing as this
    // one.
    PostMessageA(view, WM_MOUSEMOVE, 0, MAKELPARAM(42, 32));
    bool seen = WaitObs(seq, at(42, 32), 5000, &o);
    // That a call did not come can be judged only after the main thread is done with the move, so
    // the queue is drained before the answer is reset and the records are searched.
    s.DrainMain();
    SetProcAnswer(PM_SETCLICKMAP, 0);
    s.Check("consumed", seen && Since(o.seq, IsCall("PSetClickMap")).empty(), "");
}

}  // namespace

// The window of the demo town's view: the one whose mouse record carries the demo's corners.
HWND DemoView(Scenario& s)
{
    if (g_MapViews.empty())
        ScMapCursor(s);
    for (HWND v : g_MapViews) {
        // A fresh sequence number per window, and the window handle in the match, keep one view's
        // answer from being taken for another's.
        long seq = LastSeq();
        PostMessageA(v, WM_MOUSEMOVE, 0, MAKELPARAM(7, 7));
        Obs o;
        bool got = WaitObs(seq,
                           [v](const Obs& x) {
                               if (x.what != "msg" || x.m.msg != PM_SETCLICKMAP ||
                                   x.bytes.size() != sizeof(PluginMouseRecord))
                                   return false;
                               PluginMouseRecord r;
                               memcpy(&r, x.bytes.data(), sizeof r);
                               return (HWND)r.hwnd == v && r.x == 7 && r.y == 7;
                           },
                           3000, &o);
        // A view that gives no record within three seconds is passed over; if none shows the demo
        // town the function returns 0.
        if (!got)
            continue;
        PluginMouseRecord r;
        memcpy(&r, o.bytes.data(), sizeof r);
        // A scratch record, used only so that IsDemoView can judge the four corners taken from the
        // mouse record.
        Obs corners;
        memcpy(corners.f, r.view, sizeof r.view);
        if (IsDemoView(corners))
            return v;
    }
    return 0;
}

namespace {

// Height of the view in degrees. If f[0] lies in the latitude band, the latitudes are at 0 and 2,
// otherwise at 1 and 3. This holds only for a view that IsDemoView has accepted.
float LatSpan(const Obs& o)
{
    float a = Between(o.f[0], 55.9f, 56.1f) ? fabsf(o.f[2] - o.f[0]) : fabsf(o.f[3] - o.f[1]);
    return a;
}

void ScCenterMaps(Scenario& s)
{
    NeedDrawn(s);
    Need(s, (const void*)g_Cb.XCenterMaps, "XCenterMaps");
    Need(s, (const void*)g_Cb.XGeoInScreen, "XGeoInScreen");
    // Points a quarter and three quarters across the town: the zoomed view (two fifths of the
    // town) can be centred on either without reaching an edge, and shows neither at first.
    Geo p1 = Demo(2500, 2500), p2 = Demo(7500, 7500);
    auto holds = [](Geo p) {
        return [p](const Obs& o) { return MapDrawn()(o) && IsDemoView(o) && ViewHolds(o, p); };
    };
    auto demoDrawn = [](const Obs& o) { return MapDrawn()(o) && IsDemoView(o); };

    // Zoom in so that centring shows: the wheel turned towards the user's screen five times.
    HWND view = DemoView(s);
    bool zoomed = false;
    if (s.Check("demo-view", view != 0, "the demo town's map window")) {
        // Taken before the wheel messages, so the wide drawings from earlier do not enter the loop
        // below.
        long seq = LastSeq();
        for (int i = 0; i < 5; ++i)
            PostMessageA(view, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
        DWORD start = GetTickCount();
        while (!zoomed && GetTickCount() - start < 5000) {
            // The whole town spans 0.027 degrees of latitude, so the limit is 0.01215. A view of
            // two fifths spans 0.0108 and passes; the full view does not.
            for (const Obs& o : Since(seq, demoDrawn))
                zoomed = zoomed || LatSpan(o) < 0.45f * 0.027f;
            Sleep(20);
        }
        s.Check("zoomed", zoomed, "the view shows part of the town after the wheel");
    }
    Obs last;
    // If the first point were in view already, a redraw holding it would not show that anything
    // had moved.
    if (zoomed && LatestView(&last))
        s.Check("precondition", !ViewHolds(last, p1), "the zoomed view does not show the first point yet");

    // The point's pixel is the middle of the view once the maps are centred on it.
    auto centred = [&](const char* check, Geo p, long seq) {
        // seq must have been taken before the centring, so that the drawing found here is one that
        // came after it.
        Obs o;
        bool shown = WaitObs(seq, holds(p), 5000, &o);
        s.Check(check, shown, "a redraw shows the point %g %g", p.lat, p.lon);
        // Without the zoom the map's edge may keep the point from the middle, so the check stops
        // at the redraw.
        if (!shown || !zoomed)
            return;
        POINT pt = {-1, -1};
        BOOL in = FALSE;
        s.OnMain([&] { in = g_Cb.XGeoInScreen(&pt, p.lat, p.lon); });
        int cx = (int)o.a[2] / 2, cy = (int)o.a[3] / 2;
        s.Check((std::string(check) + "-middle").c_str(), in && abs(pt.x - cx) <= 3 && abs(pt.y - cy) <= 3,
                "the point is at %d,%d, the middle of the %dx%d view %d,%d", (int)pt.x, (int)pt.y, (int)o.a[2],
                (int)o.a[3], cx, cy);
    };

    // 33 is easy to recognise as the plug-in's answer when XCenterMaps hands it back. It is reset
    // right after the call so that the later 901 messages are answered with 0.
    SetProcAnswer(PM_CENTERMAPS, 33);
    long seq = LastSeq();
    int r = -1;
    s.OnMain([&] { r = g_Cb.XCenterMaps(p1.lat, p1.lon); });
    SetProcAnswer(PM_CENTERMAPS, 0);
    s.Check("answer", r == 33, "XCenterMaps returns the answer to its 901: %d", r);
    Obs o;
    // The point passes through as floats without arithmetic, so exact equality is right.
    if (s.Check("901", WaitObs(seq, IsMsg(PM_CENTERMAPS), 100, &o), ""))
        s.Check("901-point", o.f[0] == p1.lat && o.f[1] == p1.lon && o.trailing == nullptr, "");
    centred("centred-1", p1, seq);

    // The scenario goes from the first point to the second and back, so every step needs a real
    // move: centred on 2500, a view of 4000 grid units covers 500 to 4500, and 7500 lies outside
    // it.
    seq = LastSeq();
    float pt[2] = {p2.lat, p2.lon};
    s.OnMain([&] { Send(Msg(PM_CENTERDEVICE, (UINT_PTR)pt, sizeof pt)); });
    centred("570-centred", p2, seq);

    seq = LastSeq();
    float pt1[2] = {p1.lat, p1.lon};
    s.OnMain([&] { Send(Msg(PM_CENTERMAPS, (UINT_PTR)pt1, sizeof pt1)); });
    centred("901-centred", p1, seq);
    // seq was renewed just before the send, so the count expects a further 901 beside the one sent
    // here.
    s.Check("901-twice", CountMsg(seq, PM_CENTERMAPS) == 2, "");

    // A point outside every map moves nothing.
    Obs before;
    LatestView(&before);
    seq = LastSeq();
    s.OnMain([&] { g_Cb.XCenterMaps(10.0f, 10.0f); });
    // Any redraw the call caused must be recorded before the newest view is read again. With no
    // redraw both reads find the same record and the corners are equal bit for bit.
    s.DrainMain();
    Obs after;
    LatestView(&after);
    s.Check("outside-unmoved", memcmp(before.f, after.f, sizeof before.f) == 0, "");
}

void ScRedrawMaps(Scenario& s)
{
    NeedDrawn(s);
    long seq = LastSeq();
    s.OnMain([] { Send(Msg(PM_REDRAWMAPS)); });
    Obs o;
    s.Check("redrawn", WaitObs(seq, MapDrawn(), 5000, &o), "900 makes the maps draw again");
    // seq stays 0 when no drawing came, so the thread is judged only on a real record.
    if (o.seq)
        s.Check("main-thread", o.main, "");
    s.Check("broadcast", CountMsg(seq, PM_REDRAWMAPS) == 1, "");
}

// Starts no replay itself: it needs one already running and counts the calls from the first record
// on, waiting up to 15 seconds for five of them.
void ScReplay(Scenario& s)
{
    auto play = [](const Obs& o) { return o.what == "PPreDrawMapPlay" && o.a[0] == 1; };
    bool ticking = WaitCount(0, play, 5, 15000);
    std::vector<Obs> calls = Since(0, play);
    s.Check("ticks", ticking, "%u replay calls for the analysis maps", (unsigned)calls.size());
    if (!calls.empty()) {
        s.Check("size", calls[0].a[2] > 0 && calls[0].a[3] > 0, "%dx%d", (int)calls[0].a[2], (int)calls[0].a[3]);
        s.Check("main-thread", calls[0].main, "");
        // Compares the first tick with the first replay call by sequence number; the empty test
        // has to come first because [0] needs an element.
        s.Check("tick-first", !Since(0, IsMsg(PM_PLAYTICK)).empty() &&
                                  Since(0, IsMsg(PM_PLAYTICK))[0].seq < calls[0].seq,
                "902 goes to the plug-ins before the maps replay");
    }
}

}  // namespace

// Ended by the null entry. "click" and "center" profit from "msg255" coming before them, but can
// also run alone, as they fill the list of map windows themselves.
const ScenarioEntry kMapScenarios[] = {
    {"mapready", ScMapReady},
    {"distance", ScDistance},
    {"screengeo", ScScreenGeo},
    {"findadress", ScFindAdress},
    {"findkoor", ScFindKoor},
    {"msg208", ScSearchInMaps},
    {"msg904", ScFindAdressMessage},
    {"msg255", ScMapCursor},
    {"click", ScClick},
    {"center", ScCenterMaps},
    {"msg900", ScRedrawMaps},
    {"replay", ScReplay},
    {nullptr, nullptr},
};

}  // namespace probe
