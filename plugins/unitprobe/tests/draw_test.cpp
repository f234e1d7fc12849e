// The tracks drawn into a memory picture: the line, its arrow heads and the stop pennants in
// their colours, the thinning, the blinking pen, the drawing of the selected tracks only, the
// start and end flags of the flag library, and the tooltips of a stop and of a point.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <functional>

#include "memorypicture.h"
#include "probetest.h"

using probetest::kView;
using probetest::MakeTrack;
using probetest::Started;
using tolvatest::MemoryPicture;

namespace {

const COLORREF kLine = RGB(255, 200, 200);
const COLORREF kHead = RGB(255, 50, 38);
const COLORREF kStop = RGB(100, 100, 200);

// Northwards up a street, a ten-minute stop, and on.
std::vector<probetest::Point> NorthWithStop(float lon = 37.55f)
{
    std::vector<probetest::Point> v;
    int s = 0;
    float lat = 55.71f;
    for (int i = 0; i < 20; ++i, s += 30, lat += 0.002f)
        v.push_back({lat, lon, s, 40, 1});
    for (int i = 0; i < 21; ++i, s += 30)
        v.push_back({lat, lon, s, 0, 1});
    for (int i = 0; i < 15; ++i, s += 30, lat += 0.002f)
        v.push_back({lat + 0.002f, lon, s, 40, 1});
    return v;
}

int CountColour(const MemoryPicture& pic, COLORREF c, const RECT& area)
{
    int n = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            if (pic.Pixel(x, y) == c)
                ++n;
    return n;
}

RECT All() { return RECT{0, 0, kView.width, kView.height}; }

POINT PixelOf(float lat, float lon)
{
    ProbeProjection proj;
    proj.Set(kView);
    POINT p = {0, 0};
    proj.GeoToWindow(&p, lat, lon);
    return p;
}

struct Drawn {
    Drawn() : pic(kView.width, kView.height, MemoryPicture::kTopDown32) { pic.Clear(); }
    void Draw(UnitProbe& probe)
    {
        pic.Clear();
        probe.PreDrawMap(1, pic.dc(), kView);
        GdiFlush();
    }
    MemoryPicture pic;
};

TEST(ProbeDraw, LineHeadsAndPennantsInTheirColours)
{
    Started s;
    s.probe->Options().onlySelect = 1;  // no window: every track is drawn
    AdvMarshrut* t = s.Add(MakeTrack("bus", 7, NorthWithStop()));
    ASSERT_TRUE(s.StatsMade(t));
    ASSERT_GE(t->m_Stat->count, 1u);
    Drawn d;
    d.Draw(*s.probe);
    POINT stop = PixelOf(t->m_Stat->Stoi[0].lat, t->m_Stat->Stoi[0].lon);
    // The line: the pen's colour along the street below the stop, away from the heads.
    POINT low = PixelOf(55.715f, 37.55f);
    int lineNear = 0;
    for (int y = low.y - 6; y <= low.y + 6; ++y)
        lineNear += d.pic.Pixel(low.x, y) == kLine || d.pic.Pixel(low.x, y) == kHead ? 1 : 0;
    EXPECT_GT(lineNear, 0);
    EXPECT_GT(CountColour(d.pic, kLine, All()), 20);
    EXPECT_GT(CountColour(d.pic, kHead, All()), 20);
    // The pennant: six points up and to the right of the stop, in the stop brush.
    RECT pennant = {stop.x + 1, stop.y - 11, stop.x + 6, stop.y - 7};
    EXPECT_GT(CountColour(d.pic, kStop, pennant), 5);
    // Nothing of the track off its street.
    RECT left = {0, 0, stop.x - 40, kView.height};
    EXPECT_EQ(0, CountColour(d.pic, kLine, left) + CountColour(d.pic, kHead, left));
    // The kind other than 1: nothing.
    d.pic.Clear();
    s.probe->PreDrawMap(3, d.pic.dc(), kView);
    GdiFlush();
    EXPECT_EQ(0, CountColour(d.pic, kLine, All()) + CountColour(d.pic, kHead, All()));
}

TEST(ProbeDraw, PointsWithinTenPixelsMakeOneVertexAndNoHeads)
{
    Started s;
    std::vector<probetest::Point> pts;
    for (int i = 0; i < 30; ++i)
        pts.push_back({55.75f + 0.00001f * i, 37.55f + 0.00001f * i, 30 * i, 3, 1});
    s.Add(MakeTrack("slow", 1, pts));
    Drawn d;
    d.Draw(*s.probe);
    EXPECT_EQ(0, CountColour(d.pic, kHead, All()));
    EXPECT_LE(CountColour(d.pic, kLine, All()), 2);
}

TEST(ProbeDraw, HighlightedTrackBlinksInRed)
{
    Started s;
    AdvMarshrut* t = s.Add(MakeTrack("bus", 7, NorthWithStop()));
    s.probe->TrackUpdated(MakePluginMsg(PM_ROUTEUPDATED, (UINT_PTR)t));
    Drawn d;
    for (int level : {31, 63, 95}) {
        SCOPED_TRACE(level);
        s.probe->BlinkStep();
        ASSERT_EQ(level, s.probe->BlinkLevel());
        d.Draw(*s.probe);
        EXPECT_GT(CountColour(d.pic, RGB(level, 0, 0), All()), 40);
        EXPECT_EQ(0, CountColour(d.pic, kLine, All()));
    }
}

TEST(ProbeDraw, OnlySelectedRowsAreDrawnWhenTheWindowIsThere)
{
    Started s;
    HWND host = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 400, 300, 0, 0, 0, 0);
    s.probe->SetMain(host);
    AdvMarshrut* t = s.Add(MakeTrack("bus", 7, NorthWithStop()));
    ASSERT_TRUE(s.probe->GetWin());
    MainWndAnalizObj& w = s.probe->Window();
    ASSERT_EQ(1, w.list.GetCountItems());
    Drawn d;
    struct Case {
        const char* what;
        BYTE onlySelect;
        bool selected;
        bool drawn;
    } cases[] = {
        {"only selected, none selected", 1, false, false},
        {"only selected, the row selected", 1, true, true},
        {"all, none selected", 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s.probe->Options().onlySelect = c.onlySelect;
        ListView_SetItemState(w.list.m_hWnd, 0, c.selected ? LVIS_SELECTED : 0, LVIS_SELECTED);
        EXPECT_EQ(c.selected, w.IsSelected(t));
        d.Draw(*s.probe);
        EXPECT_EQ(c.drawn, CountColour(d.pic, kLine, All()) > 0);
    }
    DestroyWindow(w.m_hWnd);
    DestroyWindow(host);
}

TEST(ProbeDraw, StartAndEndFlagsComeFromTheFlagLibrary)
{
    Started s;
    ASSERT_TRUE(s.dir.CopyIn(tolvatest::BuiltProgramDir() + "pennant.dll", "pennant.dll"));
    UnitProbe withFlags;
    withFlags.Start(GetModuleHandleA(0), s.folder, &probetest::Sent::Send);
    ASSERT_TRUE(withFlags.FlagsBound());
    EXPECT_FALSE(s.probe->FlagsBound());
    // The first point has no coordinates: the start flag stands at the first one that has.
    std::vector<probetest::Point> pts = NorthWithStop();
    pts[0].fix = 3;
    pts[0].lat = pts[0].lon = 0;
    std::string image = probetest::Image(MakeTrack("bus", 7, pts));
    for (UnitProbe* p : {s.probe.get(), &withFlags}) {
        PluginRouteAdded rec = {};
        rec.image = (UINT_PTR)image.data();
        rec.length = (INT32)image.size();
        p->RouteAdded(MakePluginMsg(PM_ROUTEADDED, (UINT_PTR)&rec, sizeof rec));
    }
    Drawn plain, flagged;
    plain.Draw(*s.probe);
    flagged.Draw(withFlags);
    // Beside the first valid point and the last point the flags change the picture.
    auto differs = [&](POINT at) {
        int n = 0;
        for (int y = at.y - 60; y < at.y + 60; ++y)
            for (int x = at.x - 10; x < at.x + 150; ++x)
                if (x >= 0 && y >= 0 && x < kView.width && y < kView.height &&
                    plain.pic.Pixel(x, y) != flagged.pic.Pixel(x, y))
                    ++n;
        return n;
    };
    EXPECT_GT(differs(PixelOf(pts[1].lat, pts[1].lon)), 50);
    EXPECT_GT(differs(PixelOf(pts.back().lat, pts.back().lon)), 50);
}

PluginMsg Hover(int x, int y, PluginMouseRecord* rec, int kind = 1, int message = WM_MOUSEHOVER)
{
    *rec = PluginMouseRecord{};
    rec->kind = kind;
    rec->mouseMsg = message;
    rec->width = kView.width;
    rec->height = kView.height;
    rec->view[0] = kView.lat1;
    rec->view[1] = kView.lon1;
    rec->view[2] = kView.lat2;
    rec->view[3] = kView.lon2;
    rec->x = x;
    rec->y = y;
    return MakePluginMsg(PM_SETCLICKMAP, (UINT_PTR)rec, sizeof *rec);
}

TEST(ProbeDraw, TooltipsOfAStopAndOfAPoint)
{
    Started s;
    AdvMarshrut* t = s.Add(MakeTrack("bus", 7, NorthWithStop()));
    ASSERT_TRUE(s.StatsMade(t));
    ASSERT_GE(t->m_Stat->count, 1u);
    POINT stop = PixelOf(t->m_Stat->Stoi[0].lat, t->m_Stat->Stoi[0].lon);
    PluginMouseRecord rec;
    struct Case {
        const char* what;
        int dx, kind;
        int answer;
        const char* starts;
    } cases[] = {
        {"the stop 9 pixels to the right", -9, 1, 1, "Стояннка\nс  "},
        {"the stop 10 pixels to the right", -10, 1, 0, nullptr},
        {"a tracking map window", -9, 3, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.answer, s.probe->MapMouse(Hover(stop.x + c.dx, stop.y, &rec, c.kind)));
        EXPECT_EQ(c.starts != nullptr, s.probe->Tooltip() != nullptr);
        if (c.starts)
            EXPECT_EQ(0u, s.probe->TooltipText().find(c.starts)) << s.probe->TooltipText();
        // A move of more than 10 pixels closes it.
        s.probe->MapMouse(Hover(stop.x + c.dx + 11, stop.y, &rec, 1, WM_MOUSEMOVE));
        EXPECT_EQ(nullptr, s.probe->Tooltip());
    }
    // A tooltip shown stays on a small move and on a second hover.
    ASSERT_EQ(1, s.probe->MapMouse(Hover(stop.x, stop.y, &rec)));
    s.probe->MapMouse(Hover(stop.x + 5, stop.y + 5, &rec, 1, WM_MOUSEMOVE));
    EXPECT_NE(nullptr, s.probe->Tooltip());
    EXPECT_EQ(1, s.probe->MapMouse(Hover(stop.x + 200, stop.y, &rec)));
    s.probe->MapMouse(Hover(stop.x + 200, stop.y, &rec, 1, WM_MOUSEMOVE));

    // A point of the drive: its time and speed.
    POINT p = PixelOf(NorthWithStop()[3].lat, NorthWithStop()[3].lon);
    ASSERT_EQ(1, s.probe->MapMouse(Hover(p.x + 3, p.y, &rec)));
    EXPECT_NE(std::string::npos, s.probe->TooltipText().find(" км/ч")) << s.probe->TooltipText();
    s.probe->MapMouse(Hover(p.x + 100, p.y, &rec, 1, WM_MOUSEMOVE));
    // Nowhere near the track.
    EXPECT_EQ(0, s.probe->MapMouse(Hover(5, 5, &rec)));
}

}  // namespace
