// The demo town of the program folder: a town a dispatcher would recognise (districts, water,
// parks, thousands of numbered buildings, a few hundred named streets) whose streets and houses
// the address search finds, and its style file of real patterns.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "datch.h"
#include "maptest.h"
#include "maplayers.h"
#include "marshrut.h"
#include "multimegamap.h"
#include "wndmap.h"

namespace {

std::vector<std::string> Texts(const char* list) {
    std::vector<std::string> out;
    for (const char* p = list; p && *p; p += strlen(p) + 1) out.push_back(p);
    return out;
}

TEST(DemoTown, IsATownOfStreetsAndHouses) {
    MapLayers m;
    ASSERT_EQ(0, m.LoadMapKmp(maptest::DemoTownPath().c_str(), NULL)) << maptest::DemoTownPath();
    EXPECT_STREQ("Заречный", m.Info.title);
    unsigned buildings = 0, streetObjects = 0, areas = 0;
    std::set<std::string> streets;
    char text[256];
    for (uint32_t li = 0; li < m.KolLayer; ++li) {
        const _Lay& L = m.Layer[li];
        ASSERT_NE(nullptr, L.DpIfo) << "every layer is styled: " << li;
        if (L.Kind == 200) buildings += L.KolMapObj;
        if (L.Kind >= 100 && L.Kind < 200) areas += L.KolMapObj;
        if (L.Kind != 300) continue;
        // Streets are lines, each with its name as label and as its address part.
        EXPECT_EQ(kTypeLine, L.Type);
        for (uint32_t o = 0; o < L.KolMapObj; ++o) {
            ++streetObjects;
            ASSERT_TRUE(m.GetObjectText(text, sizeof text, (uint16_t)li, (uint16_t)o, kInfoName1, 0));
            streets.insert(text);
            ASSERT_TRUE(m.GetObjectText(text, sizeof text, (uint16_t)li, (uint16_t)o, kInfoLabel, 0));
            EXPECT_GE(m.Layer[li].MapObj[o].KolPo, 2u);
        }
    }
    EXPECT_GE(buildings, 4000u);
    EXPECT_GE(areas, 10u);
    EXPECT_GE(streets.size(), 200u) << "a few hundred named streets";
    EXPECT_GE(streetObjects, streets.size());
    EXPECT_EQ(1u, streets.count("улица Ленина"));
    EXPECT_EQ(1u, streets.count("проспект Победы"));
}

TEST(DemoTown, AddressSearchFindsStreetsAndHouses) {
    MultiMegaMap maps(16);
    MegaMap* town = maps.Load(maptest::DemoTownPath().c_str());
    ASSERT_NE(nullptr, town);
    float lat = 99, lon = 99;
    // The building at улица Мира 10 is the only one of that address.
    std::vector<std::string> r = Texts(maps.FindAdrInMap("Мира 10", 1, &lat, &lon));
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ("Заречный улица Мира 10", r[0]);
    float xy[2];
    ASSERT_TRUE(town->GeoInMap(xy, lat, lon));
    EXPECT_NEAR(4400, xy[0], 2.0);
    EXPECT_NEAR(5600, xy[1], 2.0);
    // A street is found by its name, with all its houses.
    r = Texts(maps.FindAdrInMap("улица Ленина", 1, &lat, &lon));
    EXPECT_GE(r.size(), 20u);
    EXPECT_NE(r.end(), std::find(r.begin(), r.end(), "улица Ленина"));
    EXPECT_NE(r.end(), std::find(r.begin(), r.end(), "Заречный улица Ленина 1"));
    EXPECT_NE(r.end(), std::find(r.begin(), r.end(), "Заречный улица Ленина 2"));
    // The exact form gives the house's parts on their lines.
    r = Texts(maps.FindAdrInMap("Заречный улица Ленина 3", 2, &lat, &lon));
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ("Заречный\nулица Ленина\n3", r[0]);
    // Words by their beginning.
    r = Texts(maps.FindAdrInMap("Гагарин", 0, &lat, &lon));
    EXPECT_NE(r.end(), std::find(r.begin(), r.end(), "Гагаринский"));
}

// The style file holds real pattern bitmaps: each entry a packed bitmap whose header, colour
// table and bits lie inside the entry.
TEST(DemoTown, StyleFileHoldsItsPatterns) {
    std::vector<uint8_t> res;
    ASSERT_TRUE(ReadFileBytes((tolvatest::TestDataDir() + "..\\..\\demo\\0001.res").c_str(), &res));
    ASSERT_GE(res.size(), 4u);
    uint32_t count;
    memcpy(&count, res.data(), 4);
    EXPECT_EQ(10u, count);
    size_t at = 4;
    std::set<int> depths;
    for (uint32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        ASSERT_LE(at + 4, res.size());
        uint32_t len;
        memcpy(&len, res.data() + at, 4);
        ASSERT_LE(at + 4 + len, res.size());
        BITMAPINFOHEADER h;
        ASSERT_GE(len, sizeof h);
        memcpy(&h, res.data() + at + 4, sizeof h);
        EXPECT_EQ(sizeof h, h.biSize);
        EXPECT_GE(h.biWidth, 8);
        EXPECT_GE(h.biHeight, 8);
        depths.insert(h.biBitCount);
        uint32_t colours = h.biClrUsed ? h.biClrUsed : (h.biBitCount <= 8 ? 1u << h.biBitCount : 0u);
        uint32_t stride = ((h.biWidth * h.biBitCount + 31) / 32) * 4;
        EXPECT_EQ(sizeof h + 4 * colours + stride * h.biHeight, len);
        // Not of one colour: a pattern.
        const uint8_t* bits = res.data() + at + 4 + sizeof h + 4 * colours;
        bool varied = false;
        for (uint32_t b = 1; b < stride * h.biHeight && !varied; ++b) varied = bits[b] != bits[0];
        EXPECT_TRUE(varied);
        at += 4 + len;
    }
    EXPECT_EQ(res.size(), at);
    EXPECT_EQ((std::set<int>{1, 4, 8, 24}), depths);
}

// The demo track the run command loads: a bus on the town's streets that stands ten minutes
// once, so that a new user sees a line, a stop, flags and the vehicle.
TEST(DemoTown, ItsTrackDrivesOnItsStreetsAndStandsOnce) {
    Marshrut route;
    std::string track = tolvatest::TestDataDir() + "..\\..\\demo\\town_track.ond";
    ASSERT_EQ(0, route.LoadOND(track.c_str(), nullptr)) << track;
    DWORD n = route.GetKolToch();
    ASSERT_GE(n, 100u);
    MultiMegaMap maps(16);
    MegaMap* town = maps.Load(maptest::DemoTownPath().c_str());
    ASSERT_NE(nullptr, town);
    int longest = 0, run = 0;
    for (DWORD i = 0; i < n; ++i) {
        const _MTochka* t = route.GetMTochka(i);
        SPOINT p;
        ASSERT_EQ(0, town->GeoInMapPoint(&p, t->lat, t->lon)) << "point " << i << " on the town";
        EXPECT_EQ(1, t->fix);
        if (i) {
            EXPECT_GT(t->time, route.GetMTochka(i - 1)->time) << i;
        }
        bool stands = i && t->speed == 0 && t->lat == route.GetMTochka(i - 1)->lat &&
                      t->lon == route.GetMTochka(i - 1)->lon;
        run = stands ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_GE(longest * 10, 600) << "ten minutes standing";
    maptest::Recorder rec(600, 600);
    WndMap wnd;
    RECT r = {0, 0, 600, 600};
    ASSERT_TRUE(wnd.Create(GetModuleHandleA(nullptr), rec.host.hwnd, WS_CHILD | WS_VISIBLE, r, 4120, 0));
    wnd.SetMegaMap(town);
    ASSERT_EQ(1, wnd.AddMarshrut(&route));
    _MapObj* line = wnd.GetRouteObject(wnd.FindRoute(&route));
    ASSERT_NE(nullptr, line);
    EXPECT_GE(line->KolPo, n - 60) << "every point kept (the standing ones may collapse)";
    DestroyWindow(wnd.m_hWnd);
}

// What the demo track's sensors read, so that its graphs show what a dispatcher looks for: the
// ignition on while the bus drives, the fuel level falling with the distance and a refuelling
// and a drain during the stop, and an engine that warms up.
TEST(DemoTown, ItsTrackCarriesIgnitionFuelAndTemperature) {
    Marshrut route;
    std::string track = tolvatest::TestDataDir() + "..\\..\\demo\\town_track.ond";
    ASSERT_EQ(0, route.LoadOND(track.c_str(), nullptr)) << track;
    DWORD n = route.GetKolToch();
    ASSERT_GE(n, 100u);
    const BYTE kIgnition = GetDatchKind(0), kFuel = GetDatchKind(9), kTemper = GetDatchKind(10);
    auto value = [&](DWORD i, BYTE kind) {
        const _MTochka* t = route.GetMTochka(i);
        return GetDatchValue(t->status1, t->status2, kind);
    };
    // The stop: the longest run of points on one place.
    DWORD stopFrom = 0, stopTo = 0;
    for (DWORD i = 1, from = 0; i < n; ++i) {
        const _MTochka* a = route.GetMTochka(i - 1);
        const _MTochka* b = route.GetMTochka(i);
        if (!(b->speed == 0 && a->lat == b->lat && a->lon == b->lon))
            from = i;
        else if (i - from > stopTo - stopFrom)
            stopFrom = from, stopTo = i;
    }
    ASSERT_GE((stopTo - stopFrom) * 10, 500u);
    int offWhileStanding = 0;
    for (DWORD i = 0; i < n; ++i) {
        if (route.GetMTochka(i)->speed > 0) {
            EXPECT_EQ(1, value(i, kIgnition)) << "point " << i << " drives with the ignition on";
        } else if (i > stopFrom && i < stopTo && !value(i, kIgnition)) {
            ++offWhileStanding;
        }
        EXPECT_GT(value(i, kFuel), 0) << i;
    }
    EXPECT_GE(offWhileStanding * 10, 300) << "the engine is off for most of the stop";
    // Burnt on the way there; in the stop at least 40 litres more and then 20 less at once.
    EXPECT_GT(value(0, kFuel) - value(stopFrom, kFuel), 2);
    int top = 0, low = 10000, before = value(stopFrom, kFuel);
    DWORD topAt = stopFrom;
    for (DWORD i = stopFrom; i <= stopTo; ++i)
        if (value(i, kFuel) > top)
            top = value(i, kFuel), topAt = i;
    for (DWORD i = topAt; i <= stopTo; ++i)
        low = std::min(low, value(i, kFuel));
    EXPECT_GE(top - before, 40) << "refuelled";
    EXPECT_GE(top - low, 20) << "drained after the refuelling";
    EXPECT_GT(value(stopTo, kFuel), value(n - 1, kFuel)) << "burnt on the way back";
    // A cold start, warm before the stop, cooler when it leaves again.
    EXPECT_LT(value(0, kTemper), 20);
    EXPECT_GT(value(stopFrom, kTemper), 70);
    EXPECT_LT(value(stopTo - 3, kTemper), value(stopFrom, kTemper) - 10);
}

}  // namespace
