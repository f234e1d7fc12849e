// Routes on the map window: the layer set editor behind them, the line, stops, flags and icon
// drawn into the view's picture, and the moves of the icon.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "flajok.h"
#include "functionmegamap.h"
#include "kmpwriter.h"
#include "mapalloc.h"
#include "maptest.h"
#include "marshrut.h"
#include "multimegamap.h"
#include "packedtime.h"
#include "records.h"
#include "support.h"
#include "vectorpicture.h"
#include "wndmap.h"

using maptest::Recorder;

namespace {

// The empty square map (56.00-56.01 N, 37.00-37.02 E, 1000 x 1000 units) with one filled area
// over its west half, so that the additional layers can be seen above the main ones.
std::string WriteSquare(const tolvatest::ProgramFolder& dir) {
    KmpWriter w = maptest::SquareSet();
    w.title = "Square";
    int l = w.AddLayer(300, kTypeArea, 0, 255, 1, 16);
    w.AddStyleRange(l, 255, 0, RGB(0, 200, 0), -1, 0, 0, -1);
    w.AddObject(l, {MakeSPoint(0, 0), MakeSPoint(0, 999), MakeSPoint(500, 999), MakeSPoint(500, 0)});
    std::string path = dir / "square.kmp";
    EXPECT_TRUE(w.Save(path.c_str()));
    return path;
}

_MTochka At(float lat, float lon, int second) {
    _MTochka t;
    memset(&t, 0, sizeof(t));
    t.time = TimeFun::PackTime(2024, 5, 1, 10, 0, second);
    t.lat = lat;
    t.lon = lon;
    t.fix = 1;
    t.speed = 30;
    return t;
}

// A west-east route across the map at 56.005 N: points every 10 s from 37.002 to 37.018 E.
void EastRoute(Marshrut& r, int points = 5, float lat = 56.005f) {
    for (int i = 0; i < points; ++i) {
        _MTochka t = At(lat, 37.002f + 0.016f * (float)i / (float)(points - 1), i * 10);
        r.AddMTochka(&t);
    }
    strcpy(r.deviceName, "Bus");
    r.deviceNumber = 7;
}

struct Fixture {
    Fixture() : rec(400, 400), maps(16) {
        map = maps.Load(WriteSquare(dir).c_str());
        RECT r = {0, 0, 400, 400};
        created = map && wnd.Create(GetModuleHandleA(nullptr), rec.host.hwnd, WS_CHILD | WS_VISIBLE, r, 4120, 0);
        if (created) {
            wnd.SetMegaMap(map);
            map->ShowAll();
            map->ReDraw();
        }
    }
    ~Fixture() {
        if (wnd.m_hWnd) DestroyWindow(wnd.m_hWnd);
    }
    // The shown picture (with its overlays).
    COLORREF Pixel(int x, int y) { return maptest::PixelAt(map->GetMapHdcMem(0), x, y); }
    POINT Screen(float lat, float lon) {
        SPOINT p;
        map->GeoInMapPoint(&p, lat, lon);
        int px[2] = {-1, -1};
        map->MapPointInScreen(px, &p);
        return POINT{px[0], px[1]};
    }
    int CountNear(POINT c, int radius, bool (*pred)(COLORREF)) {
        int n = 0;
        for (int y = c.y - radius; y <= c.y + radius; ++y)
            for (int x = c.x - radius; x <= c.x + radius; ++x)
                if (pred(Pixel(x, y))) ++n;
        return n;
    }
    Recorder rec;
    MultiMegaMap maps;
    tolvatest::ProgramFolder dir;
    MegaMap* map = nullptr;
    WndMap wnd;
    bool created = false;
};

bool IsRed(COLORREF c) { return c != CLR_INVALID && GetRValue(c) > 200 && GetGValue(c) < 60 && GetBValue(c) < 60; }
bool IsIconBody(COLORREF c) { return c == RGB(255, 0, 0) || c == 0x0000FF; }
bool IsStartFlag(COLORREF c) { return c == (COLORREF)0xECEC64; }
bool IsEndFlag(COLORREF c) { return c == (COLORREF)0x96FF96; }
bool IsWindscreen(COLORREF c) { return c == (COLORREF)0xC8C800; }

// What the flags library was asked to draw.
struct FlagCall {
    int kind, x, y;
    std::string name, user;
    UINT32 number, time;
    UINT16 speed;
    BYTE valid;
    INT32 inputCount;
};
std::vector<FlagCall> g_flagCalls;
RECT TOLVA_CALL RecordFlag(HDC, int x, int y, FlagInfo* info) {
    g_flagCalls.push_back({info->kind, x, y, info->name ? info->name : "", info->user ? info->user : "",
                           info->number, info->time, info->speed, info->valid, info->inputCount});
    RECT r = {x, y - 30, x + 40, y};
    return r;
}

TEST(LayerSetEditing, LayersObjectsStylesAndGrids) {
    MapLayers set;
    set.Info.width = 1000;
    set.Info.height = 1000;
    _Lay d;
    memset(&d, 0, sizeof(d));
    d.Type = kTypeLine;
    EXPECT_EQ(-1, set.AddLayer(nullptr));
    EXPECT_EQ(0, set.AddLayer(&d)) << "no style: still a layer";
    EXPECT_EQ(nullptr, set.Layer[0].DpIfo);
    _MapObj o;
    memset(&o, 0, sizeof(o));
    EXPECT_EQ(-1, set.AddObjectInLayer(1, &o)) << "index KolLayer";

    // 1251 objects: the object array grows 500 -> 1250 -> 3125.
    SPOINT pts[2];
    _SRECT r;
    uint16_t entry[4] = {kInfoName1, 0, 0xFFFF, 0xFFFF};
    for (int i = 0; i < 1251; ++i) {
        pts[0] = MakeSPoint(i % 1000, 10);
        pts[1] = MakeSPoint(i % 1000, 20);
        r = {pts[0].x, 10, pts[0].x, 20};
        entry[1] = (uint16_t)i;
        _MapObj m = {&r, pts, (uint32_t)i, 2, entry};
        ASSERT_EQ(i, set.AddObjectInLayer(0, &m));
        if (i == 500) EXPECT_EQ(1250u, set.Layer[0].resmem);
    }
    EXPECT_EQ(3125u, set.Layer[0].resmem);
    // Every object kept its own copies through the store moves.
    for (int i = 0; i < 1251; i += 250) {
        _MapObj* m = set.GetObject(0, (uint16_t)i);
        ASSERT_NE(nullptr, m);
        EXPECT_EQ(i % 1000, m->Po[0].x);
        EXPECT_EQ((uint16_t)i, m->RasInfo[1]);
        EXPECT_EQ(20, m->Re->y1);
    }
    // Deleting object 3: object 4 moves into its place with its own points, rectangle, entries.
    ASSERT_EQ(1, set.DeleteObject(0, 3));
    EXPECT_EQ(0, set.DeleteObject(0, 5000));
    EXPECT_EQ(1250u, set.Layer[0].KolMapObj);
    EXPECT_EQ(4, set.GetObject(0, 3)->Po[0].x);
    EXPECT_EQ(4, set.GetObject(0, 3)->RasInfo[1]);
    EXPECT_EQ(4, set.GetObject(0, 3)->Re->x0);
    EXPECT_EQ(2u * 1250, set.MasPo.count);

    // Grid sides by smallest level.
    EXPECT_EQ(90u, MapLayers::GroopSide(0));
    EXPECT_EQ(19u, MapLayers::GroopSide(59));
    EXPECT_EQ(4u, MapLayers::GroopSide(100));
    set.Layer[0].MinLevel = 100;
    ASSERT_EQ(1, set.ReMakeGroopObj(0, nullptr));
    EXPECT_EQ(16, set.Layer[0].KolGroop);
    EXPECT_EQ(0, set.Busy) << "the busy byte is given back";
    EXPECT_EQ(0, set.ReMakeGroopObj(7, nullptr));
    EXPECT_EQ(0, set.Busy);

    // A new style for the last layer only.
    _Lay* styled = FunctionMegaMap::CreateLayerMarsh(RGB(1, 2, 3), 0);
    ASSERT_NE(nullptr, styled);
    ASSERT_EQ(1, set.AddLayer(styled));
    ASSERT_EQ(2, set.AddLayer(styled));
    _Lay* other = FunctionMegaMap::CreateLayerMarsh(RGB(9, 9, 9), 0);
    uint32_t before = FunctionMegaMap::BlockLength(set.Layer[1].DpIfo);
    std::string keep((const char*)set.Layer[1].DpIfo, before + 4);
    ASSERT_TRUE(set.ChangeInfoLayer(2, other->DpIfo));
    EXPECT_EQ(keep, std::string((const char*)set.Layer[1].DpIfo, before + 4));
    EXPECT_EQ(0, memcmp(set.Layer[2].DpIfo, other->DpIfo, FunctionMegaMap::BlockLength(other->DpIfo) + 4));
    EXPECT_FALSE(set.ChangeInfoLayer(3, other->DpIfo));
    FunctionMegaMap::DeleteLayer(styled);
    FunctionMegaMap::DeleteLayer(other);
}

TEST(LayerSetEditing, AFailedObjectLeavesTheStoresAsTheyWere) {
    MapLayers set;
    _Lay d;
    memset(&d, 0, sizeof(d));
    ASSERT_EQ(0, set.AddLayer(&d));
    SPOINT pts[3] = {MakeSPoint(1, 1), MakeSPoint(2, 2), MakeSPoint(3, 3)};
    _SRECT r = {1, 1, 3, 3};
    _MapObj m = {&r, pts, 0, 3, nullptr};
    ASSERT_EQ(0, set.AddObjectInLayer(0, &m));
    // Every allocation the next object makes fails in turn: each leaves nothing behind.
    std::vector<SPOINT> many(5000, MakeSPoint(5, 5));
    _MapObj big = {&r, many.data(), 0, (uint32_t)many.size(), nullptr};
    for (int k = 1; k <= 3; ++k) {
        g_MapFailAllocation = k;
        int32_t got = set.AddObjectInLayer(0, &big);
        g_MapFailAllocation = 0;
        if (got >= 0) {
            set.DeleteObject(0, (uint16_t)got);
            continue;
        }
        EXPECT_EQ(1u, set.Layer[0].KolMapObj);
        EXPECT_EQ(3u, set.MasPo.count);
        EXPECT_EQ(1u, set.MasRe.count);
        EXPECT_EQ(3, set.GetObject(0, 0)->Po[2].x);
    }
}

TEST(RouteMapWindow, LineFlagsAndIconAreDrawnAboveTheMap) {
    Fixture f;
    ASSERT_TRUE(f.created);
    Marshrut route;
    EastRoute(route);
    ASSERT_EQ(1, f.wnd.AddMarshrut(&route));
    WndMapRoute* e = f.wnd.FindRoute(&route);
    ASSERT_NE(nullptr, e);
    ASSERT_GE(e->groupKey, 0);
    _MapObj* obj = f.wnd.GetRouteObject(e);
    ASSERT_NE(nullptr, obj);
    EXPECT_EQ(5u, obj->KolPo);
    EXPECT_EQ(kDopKindRoute, f.map->GetLayer((unsigned)e->groupKey, 1)->Kind);
    f.map->ReDraw();

    // The line in its colour along 56.005 N, also over the green area of the main layers.
    POINT west = f.Screen(56.005f, 37.006f), east = f.Screen(56.005f, 37.014f);
    EXPECT_GT(f.CountNear(west, 4, IsRed), 3) << "above the main layers";
    EXPECT_GT(f.CountNear(east, 4, IsRed), 3);
    POINT off = f.Screen(56.008f, 37.014f);
    EXPECT_EQ(0, f.CountNear(off, 4, IsRed));
    EXPECT_EQ(RGB(0, 200, 0), f.Pixel(f.Screen(56.008f, 37.004f).x, f.Screen(56.008f, 37.004f).y));
    // Start flag above the first point, end flag above the last (to its left: the window's
    // east edge is near).
    POINT s = f.Screen(56.005f, 37.002f), t = f.Screen(56.005f, 37.018f);
    EXPECT_GT(f.CountNear(POINT{s.x + 10, s.y - 40}, 8, IsStartFlag), 10);
    EXPECT_GT(f.CountNear(POINT{t.x - 10, t.y - 40}, 8, IsEndFlag), 10);

    // The icon appears at the cursor point; the view centres on it.
    f.wnd.SetCurTime(&route, route.GetMTochka(2)->time, 0);
    ASSERT_NE(nullptr, e->drawing);
    EXPECT_EQ(2, e->curIndex);
    POINT mid = f.Screen(56.005f, 37.010f);
    EXPECT_GT(f.CountNear(mid, 5, [](COLORREF c) { return c == RGB(255, 0, 0); }), 10) << "the body";
    EXPECT_EQ(0, f.map->Busy);

    // Deleting the route takes its line and icon with it.
    f.wnd.DeleteMarshrut(&route);
    f.map->ReDraw();
    EXPECT_EQ(0, f.CountNear(f.Screen(56.005f, 37.014f), 4, IsRed));
    EXPECT_EQ(0, f.wnd.GetRouteCount());
}

TEST(RouteMapWindow, IconTimesBeforeBetweenAfterAndBackwards) {
    Fixture f;
    ASSERT_TRUE(f.created);
    Marshrut route;
    EastRoute(route);  // 0, 10, 20, 30, 40 s
    ASSERT_EQ(1, f.wnd.AddMarshrut(&route));
    WndMapRoute* e = f.wnd.FindRoute(&route);
    _MapObj* obj = f.wnd.GetRouteObject(e);
    ASSERT_NE(nullptr, obj);
    struct Case {
        int second;
        int index;  // -1: no icon
    } cases[] = {
        {-5, 0},   // before the first point: the first point
        {15, 1},   // forward, between: the last point not later
        {20, 2},   // exactly a point
        {39, 3},   // forward again between
        {12, 1},   // backwards between
        {40, 4},   // the last point
        {41, -1},  // past the last: the icon goes
        {25, 2},   // and comes back
    };
    for (const Case& c : cases) {
        PackedTime t = c.second < 0 ? TimeFun::PackTime(2024, 5, 1, 9, 59, 55)
                                    : TimeFun::PackTime(2024, 5, 1, 10, 0, c.second);
        f.wnd.SetCurTime(&route, t, 0);
        EXPECT_EQ(c.index, e->curIndex) << c.second;
        EXPECT_EQ(c.index >= 0, e->drawing != nullptr) << c.second;
        if (c.index >= 0) EXPECT_EQ(PackPoint(obj->Po[c.index]), e->curPoint) << c.second;
    }
    // Heading east: the front of the car turned to +x on the screen.
    EXPECT_NEAR(0.0f, e->drawing->Cos, 1e-3);
    EXPECT_NEAR(1.0f, e->drawing->Sin, 1e-3);
}

TEST(RouteMapWindow, StopsLabelledOnceAndCentredOnlyOnTheMap) {
    Fixture f;
    ASSERT_TRUE(f.created);
    Marshrut route;
    EastRoute(route);
    ASSERT_EQ(1, f.wnd.AddMarshrut(&route));
    Stoianka stops[2];
    memset(stops, 0, sizeof(stops));
    stops[0].lat = 56.003f;
    stops[0].lon = 37.008f;
    stops[0].start = TimeFun::PackTime(2024, 5, 1, 10, 0, 0);
    stops[0].end = TimeFun::PackTime(2024, 5, 1, 10, 20, 0);
    stops[1] = stops[0];
    stops[1].lat = 50.0f;  // off the map
    EXPECT_EQ(1, f.wnd.SetStoianki(stops, 2, &route));
    EXPECT_EQ(2, f.wnd.GetRouteCount()) << "the route and one label";
    EXPECT_EQ(1, f.wnd.SetStoianki(stops, 2, &route)) << "already shown";
    EXPECT_EQ(2, f.wnd.GetRouteCount());
    WndMapRoute* label = f.wnd.FindStop(&stops[0]);
    ASSERT_NE(nullptr, label);
    char text[501];
    f.wnd.GetObjectText(1, label->groupKey, label->number, text, sizeof(text));
    EXPECT_NE(nullptr, strstr(text, "Стоянка")) << text;
    f.map->ReDraw();
    EXPECT_GT(f.CountNear(f.Screen(56.003f, 37.008f), 3,
                          [](COLORREF c) { return c != RGB(255, 255, 255) && c != RGB(0, 200, 0); }),
              0);

    // Centring on a stop: the label's point; a stop the map does not hold leaves the view.
    f.map->SetScale(f.map->GetScale() / 4);
    f.wnd.CenterMarshrut(&route, &stops[0]);
    SPOINT p;
    f.map->GeoInMapPoint(&p, stops[0].lat, stops[0].lon);
    EXPECT_NEAR(p.x, (f.map->Left + f.map->Right) / 2, 1.0);
    float left = f.map->Left, top = f.map->Top;
    Stoianka outside = stops[1];
    f.wnd.CenterMarshrut(&route, &outside);
    EXPECT_EQ(left, f.map->Left);
    stops[1].lat = 50.0f;
    // The label entry exists only for the stop on the map; centring on the other leaves all.
    f.wnd.CenterMarshrut(&route, &stops[1]);
    EXPECT_EQ(left, f.map->Left);
    EXPECT_EQ(top, f.map->Top);

    f.wnd.DeleteMarshrut(&route);
    EXPECT_EQ(0, f.wnd.GetRouteCount()) << "labels go with their route";
}

TEST(RouteMapWindow, AFailedRouteRollsBackOnlyItself) {
    Fixture f;
    ASSERT_TRUE(f.created);
    Marshrut a, b, c;
    EastRoute(a, 5, 56.002f);
    EastRoute(b, 5, 56.004f);
    EastRoute(c, 2000, 56.006f);
    ASSERT_EQ(1, f.wnd.AddMarshrut(&a));
    ASSERT_EQ(1, f.wnd.AddMarshrut(&b));
    bool failedOnce = false;
    for (int k = 1; k <= 12 && !failedOnce; ++k) {
        g_MapFailAllocation = k;
        int got = f.wnd.AddMarshrut(&c);
        g_MapFailAllocation = 0;
        EXPECT_EQ(0, f.map->Busy) << k;
        if (got) {
            f.wnd.DeleteMarshrut(&c);
            continue;
        }
        failedOnce = true;
        EXPECT_EQ(nullptr, f.wnd.FindRoute(&c));
        // The others keep their drawings, and their indices name live objects.
        for (Marshrut* r : {&a, &b}) {
            WndMapRoute* e = f.wnd.FindRoute(r);
            ASSERT_NE(nullptr, e);
            _MapObj* o = f.wnd.GetRouteObject(e);
            ASSERT_NE(nullptr, o);
            EXPECT_EQ(5u, o->KolPo);
        }
    }
    EXPECT_TRUE(failedOnce);
    ASSERT_EQ(1, f.wnd.AddMarshrut(&c)) << "room again: added";
    f.map->ReDraw();
    EXPECT_GT(f.CountNear(f.Screen(56.002f, 37.014f), 4, IsRed), 3);
}

TEST(RouteMapWindow, MemoryStaysFlatOverAddAndRemove) {
    Fixture f;
    ASSERT_TRUE(f.created);
    std::vector<Marshrut> routes(20);
    for (int i = 0; i < 20; ++i) EastRoute(routes[i], 200, 56.001f + 0.0004f * (float)i);
    size_t after1 = 0;
    for (int round = 0; round < 6; ++round) {
        for (Marshrut& r : routes) ASSERT_EQ(1, f.wnd.AddMarshrut(&r));
        for (Marshrut& r : routes) f.wnd.DeleteMarshrut(&r);
        size_t used = f.map->GetMapLayers(1)->MemoryUsed();
        if (round == 0) after1 = used;
        EXPECT_LE(used, after1 + after1 / 20) << round;
    }
    EXPECT_EQ(0u, f.map->GetMapLayers(1)->MasPo.count);
}

TEST(RouteMapWindow, FlagsComeFromTheLibraryOrTheOwnFlag) {
    struct Case {
        bool library;
        const char* what;
    } cases[] = {{false, "own flag"}, {true, "library"}};
    for (const Case& c : cases) {
        Fixture f;
        ASSERT_TRUE(f.created);
        Marshrut route;
        EastRoute(route);
        route.GetMTochka(4)->speed = 44;
        g_flagCalls.clear();
        PFN_DrawFlag saved = WndMap::s_DrawFlag;
        WndMap::s_DrawFlag = c.library ? RecordFlag : nullptr;
        ASSERT_EQ(1, f.wnd.AddMarshrut(&route));
        g_flagCalls.clear();
        f.map->ReDraw();
        WndMap::s_DrawFlag = saved;
        POINT s = f.Screen(56.005f, 37.002f), t = f.Screen(56.005f, 37.018f);
        int ownStart = f.CountNear(POINT{s.x + 10, s.y - 40}, 8, IsStartFlag);
        if (!c.library) {
            EXPECT_TRUE(g_flagCalls.empty());
            EXPECT_GT(ownStart, 10) << c.what;
            // The last point is near the window's east edge: its flag stands to its left.
            EXPECT_GT(f.CountNear(POINT{t.x - 10, t.y - 40}, 8, IsEndFlag), 10) << c.what;
            // The end flag was drawn last: the route's name, the last point's time and speed.
            ASSERT_NE(nullptr, f.wnd.m_drFlag);
            std::string text = f.wnd.m_drFlag->GetText();
            EXPECT_EQ(0u, text.find("Bus_000007\n")) << text;
            EXPECT_NE(std::string::npos, text.find("10:00:40")) << text;
            EXPECT_NE(std::string::npos, text.find("\n44 км\\ч")) << text;
            EXPECT_EQ(std::string::npos, text.find("  ")) << "double blanks reduced: " << text;
            // Its stem points at the last point: the box stands above it.
            RECT box;
            f.wnd.m_drFlag->Draw(&box, nullptr, t.x, t.y, 0);
            EXPECT_EQ(t.y - 15, box.bottom);
            continue;
        }
        EXPECT_EQ(0, ownStart) << "no own flag with the library";
        ASSERT_EQ(2u, g_flagCalls.size());
        const FlagCall& a = g_flagCalls[0];
        const FlagCall& b = g_flagCalls[1];
        EXPECT_EQ(FLAGINFO_ROUTE_START, a.kind);
        EXPECT_EQ(FLAGINFO_ROUTE_END, b.kind);
        // At the pixels of the line's first and last points.
        _MapObj* line = f.wnd.GetRouteObject(f.wnd.FindRoute(&route));
        ASSERT_NE(nullptr, line);
        int first[2], last[2];
        ASSERT_TRUE(f.map->MapPointInScreen(first, &line->Po[0]));
        ASSERT_TRUE(f.map->MapPointInScreen(last, &line->Po[line->KolPo - 1]));
        EXPECT_EQ(first[0], a.x);
        EXPECT_EQ(first[1], a.y);
        EXPECT_EQ(last[0], b.x);
        EXPECT_EQ(last[1], b.y);
        EXPECT_EQ("Bus", a.name);
        EXPECT_EQ(7u, a.number);
        EXPECT_EQ(route.GetMTochka(0)->time, a.time);
        EXPECT_EQ(route.GetMTochka(4)->time, b.time);
        EXPECT_EQ(44, b.speed);
        EXPECT_EQ(1, b.valid);
        EXPECT_EQ("", a.user) << "no device record";
        EXPECT_EQ(0, a.inputCount);
    }
}

// A route's flags keep their boxes inside the window: the library's flags, which stand to the
// left of their points, stand to the right of a start at the window's west edge (reading on
// from the stem), and the own flags, which stand to the right, to the left of one at its east
// edge.
TEST(RouteMapWindow, FlagsStayInsideTheWindowAtItsEdges) {
    HMODULE lib = LoadLibraryA((tolvatest::BuiltProgramDir() + "pennant.dll").c_str());
    ASSERT_NE(nullptr, lib);
    PFN_DrawFlag library = (PFN_DrawFlag)(void*)GetProcAddress(lib, "DrawFlag");
    PFN_GetColor stateColour = (PFN_GetColor)(void*)GetProcAddress(lib, "GetColor");
    ASSERT_TRUE(library && stateColour);
    const struct {
        const char* what;
        bool library;
        float from, to;  // longitudes of the route's first and last points, along 56.005 N
        bool startRight;  // the start flag stands to the right of its point
    } cases[] = {
        {"library, start at the west edge", true, 37.0015f, 37.0175f, true},
        {"library, start at the east edge", true, 37.0185f, 37.0025f, false},
        {"own flag, start at the west edge", false, 37.0015f, 37.0175f, true},
        {"own flag, start at the east edge", false, 37.0185f, 37.0025f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        ASSERT_TRUE(f.created);
        Marshrut route;
        for (int i = 0; i < 5; ++i) {
            _MTochka t = At(56.005f, c.from + (c.to - c.from) * (float)i / 4, i * 10);
            route.AddMTochka(&t);
        }
        strcpy(route.deviceName, "Bus");
        route.deviceNumber = 7;
        PFN_DrawFlag saved = WndMap::s_DrawFlag;
        WndMap::s_DrawFlag = c.library ? library : nullptr;
        ASSERT_EQ(1, f.wnd.AddMarshrut(&route));
        f.map->ReDraw();
        WndMap::s_DrawFlag = saved;
        WndMapRoute* e = f.wnd.FindRoute(&route);
        ASSERT_NE(nullptr, e);
        const RECT client = {0, 0, 400, 400};
        for (int end = 0; end < 2; ++end) {
            SCOPED_TRACE(end ? "end flag" : "start flag");
            const RECT& box = e->flagBox[end];
            ASSERT_FALSE(IsRectEmpty(&box));
            RECT in;
            IntersectRect(&in, &box, &client);
            EXPECT_TRUE(EqualRect(&in, &box)) << box.left << "," << box.top << " .. " << box.right << "," << box.bottom;
        }
        // The start flag's box beside its stem: its colour on one side of the point only.
        COLORREF colour = c.library ? stateColour(FLAG_STATE_MOVING) : (COLORREF)0xECEC64;
        POINT s = f.Screen(56.005f, c.from);
        int right = 0, left = 0;
        for (int y = s.y - 45; y < s.y - 18; ++y)
            for (int d = 5; d < 40; ++d) {
                right += f.Pixel(s.x + d, y) == colour;
                left += f.Pixel(s.x - d, y) == colour;
            }
        if (c.startRight) {
            EXPECT_GT(right, 100);
            EXPECT_EQ(0, left);
        } else {
            EXPECT_GT(left, 100);
            EXPECT_EQ(0, right);
        }
    }
}

TEST(RouteMapWindow, AnIconMoveInsideTheViewPresentsOnlyItsPlaces) {
    Fixture f;
    ASSERT_TRUE(f.created);
    Marshrut route;
    EastRoute(route);
    ASSERT_EQ(1, f.wnd.AddMarshrut(&route));
    WndMapRoute* e = f.wnd.FindRoute(&route);
    _MapObj* obj = f.wnd.GetRouteObject(e);
    ASSERT_NE(nullptr, obj);
    f.wnd.SetCurTime(&route, route.GetMTochka(1)->time, 0);
    float left = f.map->Left, top = f.map->Top;
    POINT p1 = f.Screen(56.005f, 37.006f), p3 = f.Screen(56.005f, 37.014f);
    EXPECT_GT(f.CountNear(p1, 6, IsWindscreen), 0);
    POINT s = f.Screen(56.005f, 37.002f);
    int startFlag = f.CountNear(POINT{s.x + 10, s.y - 40}, 8, IsStartFlag);
    // A mark on the shown picture away from the icon: a full redraw would wipe it.
    HDC own = f.map->GetMapHdcMem(0)->hdc;
    RECT mark = {380, 380, 390, 390};
    HBRUSH b = CreateSolidBrush(RGB(255, 0, 255));
    FillRect(own, &mark, b);
    DeleteObject(b);

    f.wnd.SetCurTime(&route, route.GetMTochka(3)->time, 0);
    EXPECT_EQ(3, e->curIndex);
    EXPECT_EQ(left, f.map->Left) << "the view stays";
    EXPECT_EQ(top, f.map->Top);
    EXPECT_EQ(RGB(255, 0, 255), f.Pixel(385, 385)) << "the rest of the picture is kept";
    EXPECT_EQ(0, f.CountNear(p1, 12, IsWindscreen)) << "the old place shows the map again";
    EXPECT_GT(f.CountNear(p1, 4, IsRed), 3) << "with the line";
    EXPECT_GT(f.CountNear(p3, 6, IsWindscreen), 0) << "the icon at its new place";
    EXPECT_EQ(startFlag, f.CountNear(POINT{s.x + 10, s.y - 40}, 8, IsStartFlag)) << "flags kept";

    // Past the last point the icon goes, again without a redraw.
    f.wnd.SetCurTime(&route, TimeFun::PackTime(2024, 5, 1, 10, 5, 0), 0);
    EXPECT_EQ(nullptr, e->drawing);
    EXPECT_EQ(0, f.CountNear(p3, 12, IsWindscreen));
    EXPECT_EQ(RGB(255, 0, 255), f.Pixel(385, 385));

    // A point outside the view: the view centres on it.
    f.map->SetScale(f.map->GetScale() / 4);
    f.map->SetCenter((float)obj->Po[0].x, (float)obj->Po[0].y);
    f.map->ReDraw();
    left = f.map->Left;
    f.wnd.SetCurTime(&route, route.GetMTochka(4)->time, 0);
    EXPECT_GT(f.map->Left, left + 100) << "the view went east after the vehicle";
    EXPECT_GE(obj->Po[4].x, f.map->Left);
    EXPECT_LE(obj->Po[4].x, f.map->Right);
    POINT c = f.Screen(56.005f, 37.018f);
    EXPECT_GT(f.CountNear(c, 6, IsWindscreen), 0);
}

TEST(RouteMapWindow, ThePictureIsSavedInTheFormatOfItsName) {
    Fixture f;
    ASSERT_TRUE(f.created);
    Marshrut route;
    EastRoute(route);
    ASSERT_EQ(1, f.wnd.AddMarshrut(&route));
    _MemHDCMap* rec = f.map->GetMapHdcMem(0);
    struct Case {
        const char* name;
        bool written;
        const char* magic;
    } cases[] = {
        {"map.png", true, "\x89PNG\r\n\x1a\n"},
        {"MAP.PNG", true, "\x89PNG"},
        {"map.bmp", true, "BM"},
        {"map.jpg", false, ""},
        {"map", false, ""},
    };
    for (const Case& c : cases) {
        std::string path = f.dir / c.name;
        EXPECT_EQ(c.written, f.wnd.SavePicture(path.c_str())) << c.name;
        std::string bytes = f.dir.Read(c.name);
        if (!c.written) {
            EXPECT_TRUE(bytes.empty()) << c.name;
            continue;
        }
        ASSERT_GT(bytes.size(), 30u) << c.name;
        EXPECT_EQ(0, bytes.compare(0, strlen(c.magic), c.magic)) << c.name;
        const unsigned char* u = (const unsigned char*)bytes.data();
        int w, h;
        if (c.magic[0] == 'B') {
            memcpy(&w, u + 18, 4);
            memcpy(&h, u + 22, 4);
        } else {
            w = u[16] << 24 | u[17] << 16 | u[18] << 8 | u[19];
            h = u[20] << 24 | u[21] << 16 | u[22] << 8 | u[23];
        }
        EXPECT_EQ(rec->width, w) << c.name;
        EXPECT_EQ(rec->height, h) << c.name;
    }
}

TEST(RouteMapWindow, RemovingEveryRouteGivesTheMemoryBack) {
    Fixture f;
    ASSERT_TRUE(f.created);
    MapLayers* dop = f.map->EditSet(1, true);
    ASSERT_NE(nullptr, dop);
    size_t start = dop->MemoryUsed(), ownStart = MapOwnBlockBytes();
    std::vector<Marshrut> routes(10);
    for (int i = 0; i < 10; ++i) EastRoute(routes[i], 3000, 56.001f + 0.0008f * (float)i);
    for (Marshrut& r : routes) ASSERT_EQ(1, f.wnd.AddMarshrut(&r));
    size_t peak = dop->MemoryUsed();
    ASSERT_GT(peak, start);
    // The large stores are blocks of the system, which a heap could not keep for itself...
    EXPECT_GT(MapOwnBlockBytes(), ownStart + 30000 * sizeof(SPOINT));
    for (Marshrut& r : routes) f.wnd.DeleteMarshrut(&r);
    // ...and every one of them has gone back to it.
    EXPECT_EQ(ownStart, MapOwnBlockBytes());
    // The points, entries, object arrays and grids go; the emptied layers and their styles
    // stay for the next routes.
    size_t after = dop->MemoryUsed();
    EXPECT_LE(after, peak / 10) << start << " " << peak << " " << after;
    EXPECT_LE(dop->MasPo.resmem, dop->reservemem * 4);
    EXPECT_LE(dop->MasIn.resmem, dop->reservemem * 4);
    EXPECT_LE(dop->MasGr.resmem, dop->reservemem * 4);
    for (uint32_t i = 0; i < dop->KolLayer; ++i) {
        EXPECT_EQ(nullptr, dop->Layer[i].MapObj) << i;
        EXPECT_EQ(nullptr, dop->Layer[i].Groop) << i;
    }
    // The emptied layers take routes again.
    ASSERT_EQ(1, f.wnd.AddMarshrut(&routes[0]));
    f.map->ReDraw();
    EXPECT_GT(f.CountNear(f.Screen(56.001f, 37.010f), 4, IsRed), 3);
}

}  // namespace
