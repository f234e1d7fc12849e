// The ruler: its line and drawing on a map picture (a memory bitmap read back pixel by pixel), and
// the plug-in loaded from a program folder by the test host, whose window holds the band
// container (child 3004) as the main window does: its band, the switch, the clicks it takes from
// the maps and the ones it leaves to others.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "RulerLine.h"
#include "geodist.h"
#include "krebar.h"
#include "memorypicture.h"
#include "pluginhost.h"
#include "screenshot.h"
#include "support.h"

using namespace tolvatest;

namespace {

std::vector<std::pair<float, float>> g_centred;  // XCenterMaps calls

}  // namespace

// The main program's callback, exported by the test program as the main program exports it.
TOLVA_EXTERN_C __declspec(dllexport) int TOLVA_CALL XCenterMaps(float lat, float lon)
{
    g_centred.push_back({lat, lon});
    return 1;
}

namespace {

typedef int(TOLVA_CALL* SetHwndMainInt)(HWND);
typedef int(TOLVA_CALL* NameFn)(char*);

const float kLat = 56.01f, kLon = 37.02f;

// Degrees of latitude, and of longitude at kLat, that make one kilometre.
float LatPerKm() { return 0.01f / GeoDistance(kLat, kLon, kLat + 0.01f, kLon); }
float LonPerKm() { return 0.01f / GeoDistance(kLat, kLon, kLat, kLon + 0.01f); }

// A white 32-bit memory picture to draw on.
struct Picture : MemoryPicture {
    Picture(int w, int h) : MemoryPicture(w, h, kTopDown32) { Fill(); }
    // The ruler's translucent red over white.
    bool Red(int x, int y) const { return x >= 0 && y >= 0 && x < Width() && y < Height() && IsRed(At(x, y)); }
    int CountRed() const
    {
        int n = 0;
        for (int i = 0; i < Width() * Height(); ++i)
            n += IsRed(Bits()[i] & 0xFFFFFF);
        return n;
    }
    // Dark pixels in a box right of and below p: the total's text.
    int DarkNear(POINT p) const
    {
        int n = 0;
        for (int y = p.y; y < p.y + 20 && y < Height(); ++y)
            for (int x = p.x; x < p.x + 70 && x < Width(); ++x) {
                int r, g, b;
                Rgb(x, y, &r, &g, &b);
                n += r < 80 && g < 80 && b < 80;
            }
        return n;
    }
    static bool IsRed(DWORD c) { return ((c >> 16) & 0xFF) > 200 && ((c >> 8) & 0xFF) < 120 && (c & 0xFF) < 120; }
};

// A view of the picture's size with (lat, lon) in its centre, spanning km kilometres across.
RulerView ViewAround(const Picture& p, float lat, float lon, float km)
{
    float dLat = LatPerKm() * km / 2 * p.Height() / p.Width(), dLon = LonPerKm() * km / 2;
    return RulerView{p.Width(), p.Height(), lat - dLat, lon - dLon, lat + dLat, lon + dLon};
}

}  // namespace

TEST(RulerLine, PointsKeepTheirSegmentsAndTheTotalIsTheirSum)
{
    RulerLine line;
    EXPECT_EQ(line.Total(), 0.0f);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(line.Add(kLat + i * LatPerKm(), kLon));
    ASSERT_EQ(line.Count(), 3u);
    EXPECT_EQ(line.At(0).length, 0.0f);
    EXPECT_NEAR(line.At(1).length, 1.0f, 0.001f);
    EXPECT_EQ(line.At(2).length, GeoDistance(line.At(1).lat, kLon, line.At(2).lat, kLon));
    EXPECT_NEAR(line.Total(), 2.0f, 0.002f);
    EXPECT_EQ(RulerLabel(line.Total()), "2.00 км");
    line.Clear();
    EXPECT_EQ(line.Count(), 0u);
    struct Case {
        float km;
        const char* text;
    } cases[] = {{0, "0.00 км"}, {0.004f, "0.00 км"}, {0.006f, "0.01 км"}, {12.345f, "12.35 км"}, {1234.5f, "1234.50 км"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RulerLabel(c.km), c.text);
    }
}

// A V of three points 1 km apart: the segments between points inside the view are drawn, a point
// outside breaks the line on both sides, and the total stands at the last point when it is inside.
TEST(RulerLine, TheViewDecidesWhatIsDrawn)
{
    ASSERT_TRUE(RulerDrawStart((BuiltProgramDir() + "sys\\Fonts").c_str()));
    RulerLine line;
    float dLat = LatPerKm() * 0.8f, dLon = LonPerKm() * 0.6f;
    line.Add(kLat, kLon);
    line.Add(kLat - dLat, kLon + dLon);
    line.Add(kLat, kLon + 2 * dLon);
    float total = line.Total();
    Picture pic(400, 300);
    float midLon = kLon + dLon;
    struct Case {
        const char* what;
        RulerView view;
        int segments;
        bool label;
    } cases[] = {
        {"all three inside", ViewAround(pic, kLat - dLat / 2, midLon, 4), 2, true},
        {"the middle point below the view", {400, 300, kLat - dLat / 4, kLon - dLon, kLat + dLat, kLon + 3 * dLon}, 0, true},
        {"the last point right of the view", ViewAround(pic, kLat - dLat / 2, kLon, 1.6f), 1, false},
        {"nothing inside", ViewAround(pic, kLat + 1, kLon, 4), 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Picture p(400, 300);
        RulerDrawn d = DrawRuler(p.dc(), c.view, line);
        EXPECT_EQ(d.segments, c.segments);
        EXPECT_EQ(d.label, c.label);
        EXPECT_EQ(p.CountRed() > 0, c.segments > 0);
        if (c.label) {
            EXPECT_GT(p.DarkNear(d.labelAt), 20) << "the total's text";
        }
        EXPECT_EQ(line.Total(), total);
    }
    // Where the first segment runs, its middle is red.
    Picture p(400, 300);
    RulerView all = ViewAround(p, kLat - dLat / 2, midLon, 4);
    DrawRuler(p.dc(), all, line);
    SavePicture(p.dc(), p.Width(), p.Height(), "v_line.png");
    RulerLine first;
    first.Add(kLat, kLon);
    Picture q(400, 300);
    RulerDrawn one = DrawRuler(q.dc(), all, first);
    first.Add(kLat - dLat, kLon + dLon);
    Picture r(400, 300);
    RulerDrawn two = DrawRuler(r.dc(), all, first);
    EXPECT_TRUE(p.Red((one.labelAt.x + two.labelAt.x) / 2, (one.labelAt.y + two.labelAt.y) / 2));
    RulerDrawStop();
}

namespace {

// The plug-in in a program folder, loaded by the test host whose window has the band container
// with one band of the main program's before the ruler's.
struct Ruler {
    ProgramFolder folder;
    PluginHost host;
    KReBar container;
    HWND mainBand = nullptr;
    HWND band = nullptr;
    int answer = -1;

    Ruler()
    {
        g_centred.clear();
        folder.CopyIn(BuiltProgramDir() + "sys\\Plugins\\measurer.dll", "sys\\Plugins\\measurer.dll");
        CreateDirectoryA((folder / "sys\\Plugins\\imgs").c_str(), nullptr);
        for (const char* f : {"rule.bmp", "crsrrule.cur"})
            folder.CopyIn(BuiltProgramDir() + "sys\\Plugins\\imgs\\" + f, std::string("sys\\Plugins\\imgs\\") + f);
        container.SetIniFile((folder / "rebarmain.ini").c_str());
        container.Create(GetModuleHandleA(nullptr), host.Window());
        SetWindowLongPtrA(container.m_hWnd, GWLP_ID, KREBAR_ID);
        MoveWindow(container.m_hWnd, 0, 0, 780, 27, TRUE);
        mainBand = CreateWindowExA(0, "STATIC", "main", WS_CHILD, 0, 0, 5, 5, container.m_hWnd, nullptr,
                                   GetModuleHandleA(nullptr), nullptr);
        container.AddDlgBar(mainBand, SIZE{100, 22}, 0);
        if (!host.Load(folder / "sys\\Plugins\\measurer.dll", PluginHost::kLibrary))
            return;
        answer = SetMain();
        for (unsigned long i = 0; i < container.GetBandCount(); ++i)
            if (container.GetBand(i)->info.hwndChild != mainBand)
                band = container.GetBand(i)->info.hwndChild;
        ShowWindow(host.Window(), SW_SHOWNOACTIVATE);
    }
    ~Ruler()
    {
        host.Unload();
        DestroyWindow(container.m_hWnd);
    }
    int SetMain()
    {
        auto setMain = host.Entry<SetHwndMainInt>("PSetHwndMain");
        return setMain ? setMain(host.Window()) : -1;
    }
    // A press and release of the band's button, as the mouse does it.
    void Press()
    {
        RECT r;
        SendMessageA(band, TB_GETITEMRECT, 0, (LPARAM)&r);
        LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        SendMessageA(band, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageA(band, WM_LBUTTONUP, 0, at);
    }
    bool Checked() { return SendMessageA(band, TB_ISBUTTONCHECKED, 1, 0) != 0; }
    // A mouse message of a map window at (lat, lon), as the main program offers it.
    int Click(float lat, float lon, int mouseMsg = WM_LBUTTONUP, UINT_PTR len = sizeof(PluginMouseRecord))
    {
        PluginMouseRecord rec = {};
        rec.kind = 3;
        rec.mouseMsg = mouseMsg;
        rec.lat = lat;
        rec.lon = lon;
        return host.Send(MakePluginMsg(PM_SETCLICKMAP, (UINT_PTR)&rec, len));
    }
    // The map picture of view drawn by the plug-in: its red pixels.
    int Draw(const RulerView& v)
    {
        Picture p(v.width, v.height);
        auto draw = host.Entry<PFN_PPreDrawMap>("PPreDrawMap");
        if (draw)
            draw(3, p.dc(), v.width, v.height, v.lat1, v.lon1, v.lat2, v.lon2);
        return p.CountRed();
    }
    // The cursors the maps were asked to show (message 255, only those meant to act).
    std::vector<UINT_PTR> Cursors()
    {
        std::vector<UINT_PTR> out;
        for (const HostCall& c : host.Calls(PM_SETMAPCURSOR))
            if ((c.msg.flags & 0xFF) == 1)
                out.push_back(c.msg.data);
        return out;
    }
};

}  // namespace

TEST(RulerPlugin, TheBandGoesToPlaceOneOfTheContainer)
{
    Ruler ruler;
    EXPECT_EQ(ruler.answer, 1) << "the band moved";
    ASSERT_EQ(ruler.container.GetBandCount(), 2u);
    EXPECT_STREQ(ruler.container.GetBand(1)->name, "Линейка");
    ASSERT_NE(ruler.band, nullptr);
    char text[32] = "";
    GetWindowTextA(ruler.band, text, sizeof text);
    EXPECT_STREQ(text, "Линейка");
    ASSERT_EQ(SendMessageA(ruler.band, TB_BUTTONCOUNT, 0, 0), 1);
    TBBUTTON b = {};
    SendMessageA(ruler.band, TB_GETBUTTON, 0, (LPARAM)&b);
    EXPECT_EQ(b.idCommand, 1);
    EXPECT_EQ(b.fsStyle & (BTNS_CHECK | BTNS_AUTOSIZE), BTNS_CHECK | BTNS_AUTOSIZE);
    EXPECT_NE(b.iBitmap, I_IMAGENONE) << "the picture rule.bmp";
    // A second call finds the band there and adds none.
    EXPECT_NE(ruler.SetMain(), 0);
    EXPECT_EQ(ruler.container.GetBandCount(), 2u);
    // The names: no tab, no window.
    char name[256] = "x";
    EXPECT_EQ(ruler.host.Entry<NameFn>("PGetNamePlugin")(name), 5);
    EXPECT_STREQ(name, "Ruler");
    EXPECT_EQ(ruler.host.Entry<NameFn>("PGetNameWin")(name), 0);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(ruler.host.Entry<HWND(TOLVA_CALL*)()>("PGetWin")(), nullptr);
    char tip[64] = "";
    LoadStringA(ruler.host.Module(), 102, tip, sizeof tip);
    EXPECT_STREQ(tip, "Измерение расстояния");
}

// Three clicks 1 km apart make a line on the maps, each click centring them; the clicks are the
// ruler's alone. Off, the clicks go on to the others and the line goes; on again, a new line.
TEST(RulerPlugin, ClicksWhileOnMakeTheLineAndOffRemovesIt)
{
    Ruler ruler;
    ASSERT_NE(ruler.band, nullptr);
    Picture shape(400, 300);
    RulerView view = ViewAround(shape, kLat + LatPerKm(), kLon, 4);
    EXPECT_EQ(ruler.Click(kLat, kLon), 0) << "off: the click is left to the others";

    ruler.Press();
    EXPECT_TRUE(ruler.Checked());
    std::vector<UINT_PTR> cursors = ruler.Cursors();
    ASSERT_EQ(cursors.size(), 1u);
    EXPECT_NE(cursors[0], 0u) << "the ruler cursor crsrrule.cur";
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        float lat = kLat + i * LatPerKm();
        EXPECT_EQ(ruler.Click(lat, kLon, WM_LBUTTONDOWN), 0) << "only the release counts";
        ruler.host.Forget();
        EXPECT_EQ(ruler.Click(lat, kLon), 1);
        std::vector<HostCall> centre = ruler.host.Calls(PM_CENTERMAPS);
        ASSERT_EQ(centre.size(), 1u);
        float ll[2] = {0, 0};
        ASSERT_EQ(centre[0].bytes.size(), sizeof ll);
        memcpy(ll, centre[0].bytes.data(), sizeof ll);
        EXPECT_EQ(std::make_pair(ll[0], ll[1]), std::make_pair(lat, kLon));
        ASSERT_EQ(g_centred.size(), (size_t)i + 1);
        EXPECT_EQ(g_centred.back(), std::make_pair(lat, kLon));
    }
    int threePoints = ruler.Draw(view);
    EXPECT_GT(threePoints, 100);

    LONG redraws = ruler.host.Redraws();
    ruler.Press();
    EXPECT_FALSE(ruler.Checked());
    EXPECT_EQ(ruler.host.Redraws(), redraws + 1);
    cursors = ruler.Cursors();
    ASSERT_EQ(cursors.size(), 1u);
    EXPECT_EQ(cursors[0], 0u) << "the maps' own cursors back";
    EXPECT_EQ(ruler.Draw(view), 0);
    EXPECT_EQ(ruler.Click(kLat, kLon), 0);

    ruler.Press();
    EXPECT_EQ(ruler.Click(kLat, kLon), 1);
    EXPECT_EQ(ruler.Draw(view), 0) << "one point of a new line, no segment";
    EXPECT_EQ(ruler.Click(kLat + LatPerKm(), kLon), 1);
    int onePoint = ruler.Draw(view);
    EXPECT_GT(onePoint, 0);
    EXPECT_LT(onePoint, threePoints) << "one segment, not the old line's two";
}

// Word 2 of the click message is the record's length (60), never the mouse message: the mouse
// message is read from the record, and a record named shorter than 60 bytes is not read at all.
TEST(RulerPlugin, TheClickIsReadFromTheWholeMouseRecord)
{
    const UINT_PTR whole = sizeof(PluginMouseRecord);  // 60 in the 32-bit build
    struct Case {
        const char* what;
        int mouseMsg;
        UINT_PTR len;
        int answer;
    } cases[] = {
        {"release in the whole record", WM_LBUTTONUP, whole, 1},
        {"press in the whole record", WM_LBUTTONDOWN, whole, 0},
        {"release in a record named shorter", WM_LBUTTONUP, 12, 0},
        {"no length given", WM_LBUTTONUP, 0, 1},
    };
    Ruler ruler;
    ASSERT_NE(ruler.band, nullptr);
    ruler.Press();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ruler.Click(kLat, kLon, c.mouseMsg, c.len), c.answer);
    }
}
