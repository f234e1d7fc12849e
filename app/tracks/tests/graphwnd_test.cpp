// The graph panes on synthetic series under a main window that answers like the program's: the
// scale and the cursor at known pixels, zoom and the zoom panel, marks and corrections, every
// menu command, the settings, the speed and the temperature panes.
#include "graphwnd.h"

#include <commctrl.h>
#include <math.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ReserveMemory.h"
#include "advmarshrut.h"
#include "routewnds.h"
#include "shellhelp.h"
#include "support.h"
#include "testwindows.h"

namespace {

struct Sent {
    UINT msg;
    WPARAM wParam;
    RouteSelection sel;
};

std::vector<Sent> g_sent;
WndGrafDatch* g_follow[3] = {0, 0, 0};  // panes the "main window" moves with the cursor
const OndrelDev* g_answerDevice = 0;    // what WM_GETDEVICE answers
std::vector<CorrectionRecord> g_corrections;

int TOLVA_CALL Sink(void* rec)
{
    g_corrections.push_back(*(CorrectionRecord*)rec);
    return 1;
}

BYTE TOLVA_CALL NoStoredCorrection(void*) { return 255; }

LRESULT CALLBACK MainProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_ROUTECURSOR: {
        Sent s = {msg, wp, *(RouteSelection*)wp};
        g_sent.push_back(s);
        // As the main window does: every pane of the route follows the cursor.
        for (WndGrafDatch* p : g_follow)
            if (p)
                p->SetCursorTime(s.sel.m_tCursor, s.sel.m_nCursor);
        return 1;
    }
    case WM_OPENPROPERTIES: {
        Sent s = {msg, wp, {}};
        g_sent.push_back(s);
        return 1;
    }
    case WM_GETDEVICE:
        return (LRESULT)g_answerDevice;
    default:
        return DefWindowProcA(hwnd, msg, wp, lp);
    }
}

const int kW = 440, kH = 330;           // client size: plot 30..430 by 10..310
const int kRight = kW - 10, kBottom = kH - 20;

COLORREF Px(WndGrafDatch& p, int x, int y) { return GetPixel(p.m_hdcMem, x, y); }

// Whether the colour is found within r pixels of (x, y).
bool Near(WndGrafDatch& p, int x, int y, COLORREF c, int r = 2)
{
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
            if (Px(p, x + dx, y + dy) == c)
                return true;
    return false;
}

class GraphTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        main = MakeRecorderWindow("GraphMainRecorder", MainProc, WS_POPUP, 900, 700);
        ASSERT_NE(main, nullptr);
        g_sent.clear();
        g_corrections.clear();
        g_answerDevice = 0;
        for (auto& f : g_follow)
            f = 0;
        SetGrafSettingsFolder(folder.Path().c_str());
        SetGrafCorrectionSink(Sink);
        SetGrafCorrectionSource(NoStoredCorrection);
        ClearGrafCorrections();
    }
    void TearDown() override
    {
        DestroyWindow(main);
        SetGrafSettingsFolder(0);
        SetGrafCorrectionSink(0);
        SetGrafCorrectionSource(0);
    }

    // n points `step` seconds apart, speeds by speed(i), statistics made here (local mode).
    // `at` (when given) places sample i at that many seconds instead of i * step.
    Stat* MakeRoute(AdvMarshrut& r, int n, int step = 10,
                    std::function<int(int)> speed = [](int) { return 0; },
                    std::function<int(int)> at = nullptr)
    {
        strcpy(r.deviceName, "A12");
        r.deviceNumber = 345;
        TimeFun tf;
        tf.SetYearWindow(r.currentYear);
        PackedTime t0 = TimeFun::PackTime(2000 + r.currentYear, 3, 7, 8, 0, 0);
        for (int i = 0; i < n; ++i) {
            _MTochka p;
            memset(&p, 0, sizeof(p));
            p.time = tf.AddSeconds(t0, at ? at(i) : i * step);
            p.lat = 55.0f + i * 0.0001f;
            p.lon = 37.0f;
            p.fix = 1;
            p.speed = (WORD)speed(i);
            r.AddMTochka(&p);
        }
        TIME_ZONE_INFORMATION z;
        memset(&z, 0, sizeof(z));
        Stat* s;
        NEW_OBJ(s, Stat, z);
        s->approx = 0;
        s->SetMarsh(&r, 0);
        r.m_Stat = s;
        return s;
    }

    static void SetSeries(Stat* s, int k, std::function<float(int)> value,
                          std::function<BYTE(int)> mark = [](int) { return (BYTE)0; })
    {
        WndGrafDatchDraw& d = s->m_WndDr;
        for (DWORD i = 0; i < d.count; ++i) {
            d.Valu[k].valu[i] = d.Valu[k].valustart[i] = value((int)i);
            d.Valu[k].type[i] = d.Valu[k].typestart[i] = mark((int)i);
        }
    }

    // Only the sensors of the mask are fitted.
    static void Fit(AdvMarshrut& r, UINT32 mask)
    {
        r.device.id = 7;
        r.device.inputsOn = mask;
    }

    template <class P>
    void Open(P& pane, AdvMarshrut* r, int width = kW)
    {
        RECT rc = {0, 0, width, kH};
        ASSERT_EQ(pane.Create(GetModuleHandleA(0), main, WS_CHILD | WS_VISIBLE, rc, 6100, 0), 1);
        pane.SetMarshrut(0, r, 0, 0, 0, 0);
    }

    std::vector<Sent> Of(UINT msg) const
    {
        std::vector<Sent> v;
        for (const Sent& s : g_sent)
            if (s.msg == msg)
                v.push_back(s);
        return v;
    }

    static float Span(HWND w, float* vertical)
    {
        float h = -1;
        SendMessageA(w, WM_GRAFGETSPAN, (WPARAM)&h, (LPARAM)vertical);
        return h;
    }

    HWND main = 0;
    tolvatest::ProgramFolder folder;
};

// 401 samples 10 s apart over a plot 400 pixels wide: 10 s and 0.5 units per pixel.
TEST_F(GraphTest, ScaleAndCursorAtKnownPixels)
{
    AdvMarshrut r;
    Stat* s = MakeRoute(r, 401);
    Fit(r, 1u << 9);  // the fuel input alone: series 10
    SetSeries(s, 10, [](int i) { return i * 0.25f; });
    s->m_WndDr.maxValue = 150;
    WndGrafDatch pane;
    g_follow[0] = &pane;
    Open(pane, &r);
    WndGrafDatchDraw* d = &s->m_WndDr;
    EXPECT_EQ(d->viewStart, d->Times[0]);
    EXPECT_EQ(d->viewEnd, d->Times[400]);
    EXPECT_FLOAT_EQ(pane.m_koefX, 10.0f);
    EXPECT_FLOAT_EQ(pane.m_koefY, 0.5f);
    EXPECT_EQ(pane.XOf(d->Times[200]), 230);
    EXPECT_EQ(pane.YOf(50), kBottom - 100);
    // The line of series 10 in its colour where sample 200 lies; white well away from it.
    const COLORREF fuel = GetDatchColor(10);
    EXPECT_TRUE(Near(pane, 230, kBottom - 100, fuel, 1));
    EXPECT_EQ(Px(pane, 240, kBottom - 203), 0xFFFFFFu);
    // Grid lines: value 55 (labels every 15 units at 15 pixels of text), the half hour at
    // x 230; and the axis line.
    EXPECT_EQ(Px(pane, 300, kBottom - 110), 0xC8C8C8u);
    EXPECT_EQ(Px(pane, 230, 40), 0xC8C8C8u);
    EXPECT_EQ(Px(pane, 300, kBottom), 0u);

    // The cursor at sample 100: a grey line at x 130 over the plot, drawn on the cached picture.
    pane.SetCursorTime(d->Times[100], 100);
    EXPECT_EQ(d->cursorTime, d->Times[100]);
    EXPECT_EQ(Px(pane, 130, 150), 0xB4B4B4u);
    EXPECT_EQ(Px(pane, 140, 150), 0xFFFFFFu);

    // Dragging to x 280: 2500 s, sample 250; the main window hears it and moves the cursor.
    SendMessageA(pane.m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(280, 100));
    ASSERT_EQ(Of(WM_ROUTECURSOR).size(), 1u);
    RouteSelection sel = Of(WM_ROUTECURSOR)[0].sel;
    EXPECT_EQ(sel.m_pMar, &r);
    EXPECT_EQ(sel.m_nCursor, 250u);
    EXPECT_EQ(sel.m_tCursor, d->Times[250]);
    EXPECT_EQ(Px(pane, 280, 150), 0xB4B4B4u);
    EXPECT_EQ(Px(pane, 130, 150), 0xFFFFFFu);
    // Left of the plot the cursor stays, but the main window is told again.
    SendMessageA(pane.m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(10, 100));
    ASSERT_EQ(Of(WM_ROUTECURSOR).size(), 2u);
    EXPECT_EQ(Of(WM_ROUTECURSOR)[1].sel.m_nCursor, 250u);
    // The wheel steps one sample each way.
    SendMessageA(pane.m_hWnd, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(100, 100));
    EXPECT_EQ(Of(WM_ROUTECURSOR).back().sel.m_nCursor, 251u);
    SendMessageA(pane.m_hWnd, WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)-120), MAKELPARAM(100, 100));
    EXPECT_EQ(Of(WM_ROUTECURSOR).back().sel.m_nCursor, 250u);
    // -1 brings it back to the first sample; 0 changes nothing.
    pane.SetCursorTime(0, 0);
    EXPECT_EQ(d->cursorTime, d->Times[250]);
    pane.SetCursorTime((PackedTime)-1, 0);
    EXPECT_EQ(d->cursorTime, d->firstTime);

    // The view messages.
    EXPECT_EQ((PackedTime)SendMessageA(pane.m_hWnd, WM_GRAFGETSTART, 0, 0), d->Times[0]);
    EXPECT_EQ((PackedTime)SendMessageA(pane.m_hWnd, WM_GRAFGETEND, 0, 0), d->Times[400]);
    EXPECT_EQ(SendMessageA(pane.m_hWnd, WM_GRAFGETCOUNT, 0, 0), 401);
    float v = 0;
    EXPECT_FLOAT_EQ(Span(pane.m_hWnd, &v), 4000.0f);
    EXPECT_FLOAT_EQ(v, 150.0f);
    SendMessageA(pane.m_hWnd, WM_GRAFSETVIEW, d->Times[10], d->Times[20]);
    EXPECT_EQ(d->viewStart, d->Times[10]);
    EXPECT_EQ(d->viewEnd, d->Times[20]);

    // A picture for others is clamped to 50..1024 on each side.
    HBITMAP pic = (HBITMAP)SendMessageA(pane.m_hWnd, WM_GRAFPICTURE, 0, MAKELPARAM(10, 5000));
    ASSERT_NE(pic, nullptr);
    BITMAP bm;
    GetObjectA(pic, sizeof(bm), &bm);
    EXPECT_EQ(bm.bmWidth, 50);
    EXPECT_EQ(bm.bmHeight, 1024);
}

// The pane's table of the first sample of each pixel column.
class ColumnsProbe : public WndGrafDatch {
public:
    using WndGrafDatch::m_colEnd;
    using WndGrafDatch::m_colFirst;
    using WndGrafDatch::m_firstInView;
    using WndGrafDatch::m_nCols;
};

// Every sample of the view is drawn in the pixel column its moment falls into, however the
// samples are spread: evenly, many to a column, in bursts with long gaps, fewer than columns.
TEST_F(GraphTest, EverySampleLandsInTheColumnOfItsMoment)
{
    struct Case {
        const char* name;
        int n;
        std::function<int(int)> at;
    };
    const Case cases[] = {
        {"one a column", 401, [](int i) { return 10 * i; }},
        {"forty a column", 16001, [](int i) { return i; }},
        {"bursts and gaps", 6000, [](int i) { return (i / 500) * 3000 + (i % 500) * (i / 500 % 3 + 1); }},
        {"one long gap", 4000, [](int i) { return i < 2000 ? i : 30000 + i; }},
        {"fewer than columns", 37, [](int i) { return i * i * 7; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AdvMarshrut r;
        Stat* s = MakeRoute(r, c.n, 1, [](int) { return 0; }, c.at);
        Fit(r, 1u << 9);
        SetSeries(s, 10, [](int i) { return (float)(i % 90); });
        s->m_WndDr.maxValue = 100;
        ColumnsProbe pane;
        Open(pane, &r);
        WndGrafDatchDraw* d = &s->m_WndDr;
        ASSERT_GT(pane.m_nCols, 1);
        ASSERT_NE(pane.m_colFirst, nullptr);
        int wrong = 0;
        for (int col = 0; col + 1 < pane.m_nCols; ++col) {
            ASSERT_LE(pane.m_colFirst[col], pane.m_colFirst[col + 1]) << "column " << col;
            for (DWORD i = pane.m_colFirst[col]; i < pane.m_colFirst[col + 1]; ++i)
                if (pane.XOf(d->Times[i]) != GRAF_X0 + col && ++wrong < 5)
                    ADD_FAILURE() << "sample " << i << " at x " << pane.XOf(d->Times[i]) << " in column " << GRAF_X0 + col;
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(pane.m_colFirst[0], pane.m_firstInView);
        // Past the table only samples right of the plot.
        for (DWORD i = pane.m_colEnd; i < d->count; ++i)
            ASSERT_GE(pane.XOf(d->Times[i]), GRAF_X0 + pane.m_nCols - 1) << "sample " << i;
    }
}

// A column of many samples is drawn from its highest to its lowest, wherever in the column they
// lie; a sample that is not a number is passed over.
TEST_F(GraphTest, ColumnOfManySamplesReachesItsHighestAndLowest)
{
    const int per = 40, cols = kRight - GRAF_X0;
    auto top = [](int c) { return (c * 7) % 38 + 1; };          // where the column's highest lies
    auto low = [&](int c) { return (c * 13 + 5) % 38 + 1 == top(c) ? (top(c) % 38) + 1 : (c * 13 + 5) % 38 + 1; };
    auto high = [](int c) { return 60.0f + 10.0f * (c % 4); };  // higher in three columns of four
    auto deep = [](int c) { return 40.0f - 5.0f * (c % 3); };
    auto value = [&](int i) {
        int c = i / per, k = i % per;
        if (k == top(c))
            return high(c);
        if (k == low(c))
            return deep(c);
        if (c % 5 == 0 && k == per / 2 && k != top(c) && k != low(c))
            return nanf("");
        return 50.0f;
    };
    AdvMarshrut r;
    Stat* s = MakeRoute(r, cols * per + 1, 1);
    Fit(r, 1u << 9);
    SetSeries(s, 10, value);
    s->m_WndDr.maxValue = 120;
    WndGrafDatch pane;
    Open(pane, &r);
    const COLORREF fuel = GetDatchColor(10);
    int missed = 0;
    for (int c = 1; c < cols - 1; ++c) {
        int x = GRAF_X0 + c;
        int yHigh = pane.YOf(high(c)), yLow = pane.YOf(deep(c));
        bool ok = Near(pane, x, yHigh, fuel, 1) && Near(pane, x, yLow, fuel, 1);
        // Nothing above the higher of this column and the one before (the wide pen's second
        // stroke lies a pixel right and down).
        int ceiling = yHigh < pane.YOf(high(c - 1)) + 1 ? yHigh : pane.YOf(high(c - 1)) + 1;
        for (int y = GRAF_TOP + 1; y < ceiling - 2; ++y)
            if (Px(pane, x, y) == fuel)
                ok = false;
        if (!ok && ++missed < 5)
            ADD_FAILURE() << "column " << c << ": from " << yHigh << " to " << yLow;
    }
    EXPECT_EQ(missed, 0);
}

// The line of a series takes up to four points a pixel column (first, highest, lowest, last):
// the pane's point buffer holds them, however few samples share the columns of a narrow or a
// wide plot. The pane draws once with a flat series, then into a buffer of the room it claims
// with a guard behind it, a series that rises within every column.
TEST_F(GraphTest, PointBufferHoldsFourPointsAColumn)
{
    struct Case {
        const char* name;
        int width;
        int n;
        std::function<int(int)> at;
    };
    const int narrow = kRight - GRAF_X0, wide = 1600 - 10 - GRAF_X0;
    const Case cases[] = {
        {"two samples a column", kW, 2 * narrow + 1, [](int i) { return i; }},
        // 10 s a pixel: each pair falls into one column
        {"a few pairs over a wide plot", 1600, 31, [](int i) { return i < 30 ? i / 2 * 1000 + i % 2 : 10 * wide; }},
        {"two samples a column, wide", 1600, 2 * wide + 1, [](int i) { return i; }},
        {"many samples a column, wide", 1600, 16 * wide + 1, [](int i) { return i; }},
        {"one sample", kW, 1, [](int) { return 0; }},
    };
    const POINT unwritten = {-7777, -7777};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AdvMarshrut r;
        Stat* s = MakeRoute(r, c.n, 1, [](int) { return 0; }, c.at);
        Fit(r, 1u << 9);
        SetSeries(s, 10, [](int) { return 50.0f; });
        s->m_WndDr.maxValue = 100;
        WndGrafDatch pane;
        Open(pane, &r, c.width);
        ASSERT_NE(pane.m_to, nullptr);
        const DWORD room = pane.m_nToRoom;
        std::vector<POINT> guarded(room + 4 * c.width + 64, unwritten);
        POINT* own = pane.m_to;
        pane.m_to = guarded.data();
        SetSeries(s, 10, [](int i) { return i % 2 ? 80.0f : 20.0f; });
        pane.Draw(1);
        EXPECT_EQ(pane.m_to, guarded.data()) << "the buffer serves again";
        pane.m_to = own;
        EXPECT_NE(guarded[0].x, unwritten.x) << "the series was drawn";
        int past = 0;
        for (size_t k = room; k < guarded.size(); ++k)
            if (guarded[k].x != unwritten.x || guarded[k].y != unwritten.y)
                ++past;
        EXPECT_EQ(past, 0) << "points written past the " << room << " the buffer holds";
    }
}

// A zero time span or a zero value range never divides: the series lies in the middle.
TEST_F(GraphTest, EmptyRangesDrawInTheMiddle)
{
    const COLORREF fuel = GetDatchColor(10);
    const int midX = (30 + kRight) / 2, midY = (10 + kBottom) / 2;
    {
        SCOPED_TRACE("flat series with no value range");
        AdvMarshrut r;
        Stat* s = MakeRoute(r, 50);
        Fit(r, 1u << 9);
        SetSeries(s, 10, [](int) { return 0.0f; });
        s->m_WndDr.maxValue = 1000001.0f;  // computed at the drawing: 0
        WndGrafDatch pane;
        Open(pane, &r);
        EXPECT_EQ(s->m_WndDr.maxValue, 0.0f);
        EXPECT_EQ(pane.YOf(0), midY);
        EXPECT_TRUE(Near(pane, 200, midY, fuel, 1));
        // Zoom on it does not divide either.
        float h = 100, v = 10;
        SendMessageA(pane.m_hWnd, WM_GRAFSETSPAN, (WPARAM)&h, (LPARAM)&v);
    }
    {
        SCOPED_TRACE("single point: no time span");
        AdvMarshrut r;
        Stat* s = MakeRoute(r, 1);
        Fit(r, 1u << 9);
        SetSeries(s, 10, [](int) { return 40.0f; });
        s->m_WndDr.maxValue = 0;
        WndGrafDatch pane;
        Open(pane, &r);
        EXPECT_EQ(pane.XOf(s->m_WndDr.Times[0]), midX);
        EXPECT_TRUE(Near(pane, midX, midY, fuel, 1));
        pane.SetCursorTime(s->m_WndDr.Times[0], 0);
        SendMessageA(pane.m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(200, 100));
        SendMessageA(pane.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, 100));
    }
}

// Marked runs are drawn in the colour of their change; a corrected one in olive.
TEST_F(GraphTest, MarksAndCorrections)
{
    struct {
        BYTE type;
        float from, to;
        COLORREF colour;
    } cases[] = {
        {1, 20, 70, 0x00C800},    // a rise
        {2, 70, 20, 0x0000FF},    // a fall
        {2, 20, 70, 0x00C800},    // marked as a fall but the level rose: green
        {1, 70, 20, 0x0000FF},    // marked as a rise but the level fell: red
        {129, 20, 70, 0x00C8C8},  // corrected
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        AdvMarshrut r;
        Stat* s = MakeRoute(r, 401);
        Fit(r, 1u << 9);
        // Level `from` up to sample 100, then a run 100..140 to `to`, then level `to`.
        SetSeries(
            s, 10,
            [&](int i) { return i < 100 ? c.from : (i > 140 ? c.to : c.from + (c.to - c.from) * (i - 100) / 40); },
            [&](int i) { return (BYTE)(i >= 100 && i <= 140 ? c.type : 0); });
        s->m_WndDr.maxValue = 150;
        WndGrafDatch pane;
        Open(pane, &r);
        // Sample 120 of the run lies at x 150, value half-way.
        float mid = (c.from + c.to) / 2;
        EXPECT_TRUE(Near(pane, 150, pane.YOf(mid), c.colour, 2));
        // The plain line before and after the run keeps the series colour.
        EXPECT_TRUE(Near(pane, 80, pane.YOf(c.from), GetDatchColor(10), 1));
        EXPECT_TRUE(Near(pane, 350, pane.YOf(c.to), GetDatchColor(10), 1));
    }

    // A correction toggles bit 7 of the whole run, hands the run to the host and redraws.
    AdvMarshrut r;
    Stat* s = MakeRoute(r, 401);
    Fit(r, (1u << 9) | (1u << 8));
    SetSeries(s, 10, [](int i) { return i < 100 ? 20.0f : (i > 140 ? 70.0f : 20.0f + (i - 100) * 1.25f); },
              [](int i) { return (BYTE)(i >= 100 && i <= 140 ? 1 : 0); });
    s->m_WndDr.maxValue = 150;
    WndGrafDatch pane;
    Open(pane, &r);
    ASSERT_EQ(pane.m_nNumCursor, 9);
    BYTE rights[kUserRecordSize] = {0};
    SetCurUserRecord(rights, sizeof(rights));
    // Without the right a click changes nothing.
    SendMessageA(pane.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(150, 150));
    EXPECT_EQ(s->m_WndDr.Valu[10].type[120], 1);
    EXPECT_TRUE(g_corrections.empty());
    rights[0] = 1 << 4;
    SetCurUserRecord(rights, sizeof(rights));
    {
        tolvatest::BoxAnswerer no("Внимание!", IDNO);
        SendMessageA(pane.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(150, 150));
        EXPECT_EQ(no.Count(), 1);
    }
    EXPECT_EQ(s->m_WndDr.Valu[10].type[120], 1);
    {
        tolvatest::BoxAnswerer yes("Внимание!", IDYES);
        SendMessageA(pane.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(150, 150));
        ASSERT_EQ(yes.Count(), 1);
        EXPECT_EQ(yes.Texts()[0].find("Исправить показания?") != std::string::npos, true);
    }
    for (int i = 99; i <= 141; ++i)
        EXPECT_EQ(s->m_WndDr.Valu[10].type[i], i >= 100 && i <= 140 ? 129 : 0) << i;
    ASSERT_EQ(g_corrections.size(), 1u);
    const CorrectionRecord& rec = g_corrections[0];
    EXPECT_STREQ(rec.name, "A12");
    EXPECT_EQ(rec.number, 345u);
    EXPECT_EQ(rec.mark, 129);
    EXPECT_EQ(rec.series, 10);
    EXPECT_EQ(rec.route, &r);
    EXPECT_EQ(rec.first.wHour, 8);
    EXPECT_EQ(rec.first.wMinute, 16);  // sample 100: 1000 s after 08:00
    EXPECT_EQ(rec.first.wSecond, 40);
    EXPECT_EQ(rec.last.wMinute, 23);   // sample 140: 1400 s
    EXPECT_EQ(rec.last.wSecond, 20);
    EXPECT_EQ(rec.first.wDayOfWeek, 0);
    EXPECT_TRUE(Near(pane, 150, pane.YOf(45), 0x00C8C8, 2));
    // The session keeps it for the series processing to ask back.
    CorrectionRecord ask = rec;
    ask.mark = 1;
    EXPECT_EQ(QueryGrafCorrection(&ask), 129);
    EXPECT_EQ(ask.mark, 129);
    ask.series = 11;
    EXPECT_EQ(QueryGrafCorrection(&ask), 255);

    // Series 1 (sensor 8) is not corrected.
    pane.m_nNumCursor = 8;
    SetSeries(s, 1, [](int) { return 5.0f; }, [](int i) { return (BYTE)(i >= 100 && i <= 140 ? 1 : 0); });
    {
        tolvatest::BoxAnswerer yes("Внимание!", IDYES);
        SendMessageA(pane.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(150, 150));
        EXPECT_EQ(yes.Count(), 0);
    }
    EXPECT_EQ(s->m_WndDr.Valu[1].type[120], 1);
    SetCurUserRecord(0, 0);
}

// The menu's items, checks and every command.
TEST_F(GraphTest, MenuAndCommands)
{
    AdvMarshrut r;
    Stat* s = MakeRoute(r, 101);
    SetSeries(s, 10, [](int i) { return (float)(i % 7); });
    s->m_WndDr.maxValue = 20;
    WndGrafDatch pane;
    Open(pane, &r);
    auto items = [&](KMenu& m) {
        std::vector<std::pair<unsigned long, std::string>> v;
        for (unsigned long i = 0; i < m.GetCount(); ++i)
            v.push_back({m.GetItem((int)i)->id, m.GetItem((int)i)->text});
        return v;
    };
    auto checked = [](KMenu& m, unsigned long id) {
        for (unsigned long i = 0; i < m.GetCount(); ++i)
            if (m.GetItem((int)i)->id == id)
                return m.GetItem((int)i)->checked == 1;
        return false;
    };
    {
        KMenu menu, play, cursor;
        pane.BuildMenu(menu, play, cursor);
        auto v = items(menu);
        std::vector<unsigned long> ids;
        for (auto& it : v)
            ids.push_back(it.first);
        EXPECT_EQ(ids, (std::vector<unsigned long>{264, 265, 241, 173, 99, 210, 209, 179, 0, 266, 0, 0}));
        EXPECT_EQ(v[10].second, "Проигрывание");
        EXPECT_EQ(v[11].second, "Курсор");
        EXPECT_EQ(play.GetCount(), 7u);
        // Without a device record the twelve sensors 0-11 with their default names.
        ASSERT_EQ(cursor.GetCount(), 12u);
        EXPECT_STREQ(cursor.GetItem(0)->text, "Зажигание");
        EXPECT_EQ(cursor.GetItem(11)->id, 5272u);
        EXPECT_TRUE(checked(cursor, 5261 + 9));
        EXPECT_TRUE(checked(menu, s->m_WndDr.ready ? 265 : 264));
    }
    // A mask with bits past sensor 11 still lists sensors 0-11 only; counters only when the
    // route carries them.
    Fit(r, 0xFFFFFFFFu);
    strcpy(r.device.inputs[0], "Ключ");
    r.hasCounter = 1;
    {
        KMenu menu, play, cursor;
        pane.BuildMenu(menu, play, cursor);
        EXPECT_EQ(cursor.GetCount(), 12u);
        EXPECT_STREQ(cursor.GetItem(0)->text, "Ключ");
        EXPECT_EQ(menu.GetItem(5)->id, 1000u);
        EXPECT_EQ(menu.GetItem(6)->id, 1001u);
    }
    auto cmd = [&](int id) { SendMessageA(pane.m_hWnd, WM_COMMAND, MAKEWPARAM(id, 0), 0); };
    // Layers.
    cmd(99);
    EXPECT_EQ(pane.m_bNoPoint, 1);
    cmd(99);
    EXPECT_EQ(pane.m_bNoPoint, 0);
    cmd(173);
    EXPECT_NE(pane.m_nOptions & 0xFF000000u, 0u);
    cmd(173);
    EXPECT_EQ(pane.m_nOptions & 0xFF000000u, 0u);
    cmd(241);
    EXPECT_EQ(pane.m_Sel.m_bStoianki & 0xFF, 1);
    cmd(241);
    EXPECT_EQ(pane.m_Sel.m_bStoianki & 0xFF, 0);
    cmd(210);
    EXPECT_EQ(pane.m_bPoints, 1);
    cmd(210);
    // Playback: "5 точек в секунду" is 200 ms and checked; stop ends it.
    cmd(193);
    EXPECT_EQ(pane.m_nPlayInterval, 200u);
    {
        KMenu menu, play, cursor;
        pane.BuildMenu(menu, play, cursor);
        EXPECT_TRUE(checked(play, 193));
        EXPECT_FALSE(checked(play, 191));
    }
    const DWORD intervals[] = {1000, 500, 200, 100, 50, 20};
    for (int k = 0; k < 6; ++k) {
        cmd(191 + k);
        EXPECT_EQ(pane.m_nPlayInterval, intervals[k]);
    }
    cmd(190);
    EXPECT_EQ(pane.m_nPlayInterval, 0u);
    cmd(190);  // nothing playing: nothing starts
    EXPECT_EQ(pane.m_nPlayInterval, 0u);
    // The zoom panel comes and goes.
    cmd(209);
    ASSERT_NE(pane.m_Panel, nullptr);
    EXPECT_TRUE(IsWindow(pane.m_Panel->m_hWnd));
    HWND panel = pane.m_Panel->m_hWnd;
    cmd(209);
    EXPECT_FALSE(IsWindow(panel));
    // Unprocessed readings, then the optimised ones.
    cmd(264);
    EXPECT_EQ(s->m_WndDr.ready, 0);
    cmd(265);
    EXPECT_EQ(s->m_WndDr.ready, 1);
    // Properties go up to the main window.
    cmd(266);
    ASSERT_EQ(Of(WM_OPENPROPERTIES).size(), 1u);
    EXPECT_EQ(Of(WM_OPENPROPERTIES)[0].wParam, 1u);
    // Counters and the cursor sensor are remembered.
    cmd(1000);
    EXPECT_EQ(pane.m_bCounterCur, 1);
    cmd(1001);
    EXPECT_EQ(pane.m_bCounterAll, 1);
    cmd(5261 + 3);
    EXPECT_EQ(pane.m_nNumCursor, 3);
    cmd(5261 + 12);  // no thirteenth sensor
    EXPECT_EQ(pane.m_nNumCursor, 3);
    std::string ini = folder.Read("Tolvaran.ini");
    EXPECT_NE(ini.find("[WndGD]"), std::string::npos) << ini;
    EXPECT_NE(ini.find("numcursor=3"), std::string::npos);
    EXPECT_NE(ini.find("counter_cur=1"), std::string::npos);
    EXPECT_NE(ini.find("counter_all=1"), std::string::npos);
    // The picture: its proposed name, and the picture as shown written as PNG.
    char name[MAX_PATH];
    pane.PictureFileName(name, sizeof(name));
    EXPECT_STREQ(name, (std::string("A12_000345_0703") + (r.currentYear < 10 ? "0" : "") +
                        std::to_string(r.currentYear) + ".png").c_str());
    std::string png = folder / "g.png";
    ASSERT_TRUE(pane.SavePictureTo(png.c_str()));
    std::string bytes = folder.Read("g.png");
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
    EXPECT_TRUE(pane.SavePictureTo((folder / "g.bmp").c_str()));
    EXPECT_EQ(folder.Read("g.bmp").substr(0, 2), "BM");
    EXPECT_FALSE(pane.SavePictureTo((folder / "g.gif").c_str()));
}

TEST_F(GraphTest, SettingsRoundTrip)
{
    AdvMarshrut r;
    Stat* s = MakeRoute(r, 30);
    SetSeries(s, 10, [](int) { return 1.0f; });
    {
        WndGrafDatch pane;
        Open(pane, &r);
        EXPECT_EQ(pane.m_nNumCursor, 9);  // defaults without a file
        EXPECT_EQ(pane.m_bCounterCur, 0);
        SendMessageA(pane.m_hWnd, WM_COMMAND, 5261 + 10, 0);
        SendMessageA(pane.m_hWnd, WM_COMMAND, 1001, 0);
    }
    {
        WndGrafDatch pane;
        Open(pane, &r);
        EXPECT_EQ(pane.m_nNumCursor, 10);
        EXPECT_EQ(pane.m_bCounterAll, 1);
        EXPECT_EQ(pane.m_bCounterCur, 0);
    }
    // A sensor the device lacks gives way to its lowest fitted sensor; a number past the
    // twelve sensors is the default.
    Fit(r, (1u << 4) | (1u << 9));
    {
        WndGrafDatch pane;
        Open(pane, &r);
        EXPECT_EQ(pane.m_nNumCursor, 4);
    }
    WritePrivateProfileStringA("WndGD", "numcursor", "13", (folder / "Tolvaran.ini").c_str());
    {
        WndGrafDatch pane;
        Open(pane, &r);
        EXPECT_EQ(pane.m_nNumCursor, 9);
    }
}

// The zoom panel's steps through the graph's span messages, its tool bar and its placement.
TEST_F(GraphTest, ZoomPanel)
{
    AdvMarshrut r;
    Stat* s = MakeRoute(r, 401);
    SetSeries(s, 10, [](int i) { return (float)(i % 50); });
    s->m_WndDr.maxValue = 150;
    WndGrafDatch pane;
    Open(pane, &r);
    SendMessageA(pane.m_hWnd, WM_COMMAND, 209, 0);
    ASSERT_NE(pane.m_Panel, nullptr);
    WndPanelM& p = *pane.m_Panel;
    char title[64];
    GetWindowTextA(p.m_hWnd, title, sizeof(title));
    EXPECT_STREQ(title, "Панель маcштабирования");
    float v = 0;
    EXPECT_FLOAT_EQ(Span(pane.m_hWnd, &v), 4000.0f);
    p.Zoom(1);
    float v1 = 0, h1 = Span(pane.m_hWnd, &v1);
    EXPECT_NEAR(h1, 4000 / 1.1f, 1.0f);
    EXPECT_NEAR(v1, 150 / 1.1f, 0.01f);
    // The middle of the value range stays in the middle.
    EXPECT_NEAR((s->m_WndDr.viewMin + s->m_WndDr.viewMax) / 2, 75.0f, 0.5f);
    p.Zoom(1);
    p.Zoom(2);
    p.Zoom(2);
    // Back to the whole span but for the seconds the view's ends lose to whole seconds.
    float v2 = 0, h2 = Span(pane.m_hWnd, &v2);
    EXPECT_NEAR(h2, 4000.0f, 5.0f);
    EXPECT_NEAR(v2, 150.0f, 0.01f);
    // Stretching the time axis keeps the value span as the graph gave it.
    p.Zoom(6);
    float vBefore = 0;
    Span(pane.m_hWnd, &vBefore);
    p.Zoom(4);
    float vAfter = 0, h4 = Span(pane.m_hWnd, &vAfter);
    EXPECT_EQ(vAfter, vBefore);
    EXPECT_LT(h4, 4000.0f);
    // "Показать полностью".
    p.Zoom(3);
    float v3 = 0;
    EXPECT_FLOAT_EQ(Span(pane.m_hWnd, &v3), 4000.0f);
    EXPECT_FLOAT_EQ(v3, 150.0f);
    // A button of the tool bar reaches the panel with the tool bar window as the source.
    SendMessageA(p.m_ToolBar.m_hWnd, WM_COMMAND, MAKEWPARAM(1, 0), (LPARAM)p.m_ToolBar.m_ToolBar.m_hWnd);
    EXPECT_NEAR(Span(pane.m_hWnd, &v3), 4000 / 1.1f, 1.0f);
    p.Zoom(3);
    // The wheel with the right button zooms; the next release opens no menu.
    SendMessageA(pane.m_hWnd, WM_MOUSEWHEEL, MAKEWPARAM(MK_RBUTTON, 120), MAKELPARAM(200, 100));
    EXPECT_NEAR(Span(pane.m_hWnd, &v3), 4000 / 1.1f, 1.0f);
    EXPECT_EQ(pane.m_bNoMenu, 1);
    SendMessageA(pane.m_hWnd, WM_RBUTTONUP, 0, MAKELPARAM(200, 100));
    EXPECT_EQ(pane.m_bNoMenu, 0);
    p.Zoom(3);

    // Dragging by the strip only, and never through the system-wide drag setting.
    BOOL full = FALSE;
    SystemParametersInfoA(SPI_GETDRAGFULLWINDOWS, 0, &full, 0);
    SendMessageA(p.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20));
    EXPECT_FALSE(p.m_bDragging);
    SendMessageA(p.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 5));
    EXPECT_TRUE(p.m_bDragging);
    SendMessageA(p.m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(60, 25));
    RECT pr;
    GetWindowRect(p.m_hWnd, &pr);
    POINT tl = {pr.left, pr.top};
    ScreenToClient(pane.m_hWnd, &tl);
    EXPECT_EQ(tl.x, 40);
    EXPECT_EQ(tl.y, 20);
    SendMessageA(p.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(60, 25));
    EXPECT_FALSE(p.m_bDragging);
    EXPECT_NE(GetCapture(), p.m_hWnd);
    // A lost capture ends a drag too.
    SendMessageA(p.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 5));
    ReleaseCapture();
    EXPECT_FALSE(p.m_bDragging);
    BOOL after = !full;
    SystemParametersInfoA(SPI_GETDRAGFULLWINDOWS, 0, &after, 0);
    EXPECT_EQ(after, full);
    // Moving is kept inside the graph: a rectangle above its top is pushed down.
    RECT gr;
    GetWindowRect(pane.m_hWnd, &gr);
    RECT m = {gr.left + 10, gr.top - 30, gr.left + 10 + 191, gr.top - 30 + 42};
    p.OnMoving(&m);
    EXPECT_EQ(m.top, gr.top);
    EXPECT_EQ(m.bottom - m.top, 42);

    // A stored placement beyond the right edge is moved left to end there.
    SendMessageA(pane.m_hWnd, WM_COMMAND, 209, 0);
    WINDOWPLACEMENT wp;
    memset(&wp, 0, sizeof(wp));
    wp.length = sizeof(wp);
    wp.showCmd = SW_SHOW;
    wp.rcNormalPosition = {1000, 30, 1191, 72};
    WritePrivateProfileStructA("GrafPanel", "pos", &wp, sizeof(wp), (folder / "Tolvaran.ini").c_str());
    SendMessageA(pane.m_hWnd, WM_COMMAND, 209, 0);
    ASSERT_TRUE(IsWindow(p.m_hWnd));
    GetWindowRect(p.m_hWnd, &pr);
    POINT br = {pr.right, pr.bottom};
    ScreenToClient(pane.m_hWnd, &br);
    RECT client;
    GetClientRect(pane.m_hWnd, &client);
    EXPECT_EQ(br.x, client.right);
    // Its close button destroys the panel's window.
    SendMessageA(p.m_hWnd, WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), (LPARAM)p.m_hClose);
    EXPECT_FALSE(IsWindow(p.m_hWnd));
}

TEST_F(GraphTest, PlaybackStopsAtTheEnd)
{
    AdvMarshrut r;
    Stat* s = MakeRoute(r, 20);
    SetSeries(s, 10, [](int) { return 1.0f; });
    WndGrafDatch pane;
    Open(pane, &r);
    SendMessageA(pane.m_hWnd, WM_COMMAND, 191, 0);
    pane.m_Sel.m_nCursor = 17;
    SendMessageA(pane.m_hWnd, WM_TIMER, GRAF_PLAY_TIMER, 0);
    ASSERT_EQ(Of(WM_ROUTECURSOR).size(), 1u);
    EXPECT_EQ(Of(WM_ROUTECURSOR)[0].sel.m_nCursor, 18u);
    pane.m_Sel.m_nCursor = 19;
    SendMessageA(pane.m_hWnd, WM_TIMER, GRAF_PLAY_TIMER, 0);
    EXPECT_EQ(Of(WM_ROUTECURSOR).size(), 1u);
    EXPECT_EQ(pane.m_Sel.m_nCursor, 19u);
    EXPECT_EQ(pane.m_nPlayInterval, 0u);
}

TEST_F(GraphTest, HoverShowsTheValue)
{
    AdvMarshrut r;
    Stat* s = MakeRoute(r, 401);
    Fit(r, 1u << 9);
    SetSeries(s, 10, [](int) { return 60.0f; });
    s->m_WndDr.maxValue = 150;
    WndGrafDatch pane;
    Open(pane, &r);
    int y = pane.YOf(60);
    // Without a device record from the main window nothing is shown.
    SendMessageA(pane.m_hWnd, WM_MOUSEHOVER, 0, MAKELPARAM(200, y));
    EXPECT_EQ(pane.m_nHitSeries, 10);
    EXPECT_FALSE(pane.m_ToolTip.m_hWnd && IsWindowVisible(pane.m_ToolTip.m_hWnd));
    OndrelDev dev;
    memset(&dev, 0, sizeof(dev));
    dev.id = 3;
    strcpy(dev.inputs[9], "Бак");
    g_answerDevice = &dev;
    SendMessageA(pane.m_hWnd, WM_MOUSEHOVER, 0, MAKELPARAM(200, y));
    EXPECT_STREQ(pane.m_ToolTip.GetText(), "Бак = 60");
    EXPECT_TRUE(IsWindowVisible(pane.m_ToolTip.m_hWnd));
    // The cursor read-out names the sensor from the device record.
    pane.SetCursorTime(s->m_WndDr.Times[50], 50);
    char name[64], value[32];
    pane.CursorReadout(50, name, sizeof(name), value, sizeof(value));
    EXPECT_STREQ(name, "Бак");
    EXPECT_STREQ(value, " 60");
    // Away from every line: no hit, and moving away hides the popup.
    SendMessageA(pane.m_hWnd, WM_MOUSEHOVER, 0, MAKELPARAM(200, 30));
    EXPECT_EQ(pane.m_nHitSeries, -1);
    SendMessageA(pane.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(260, 30));
    EXPECT_FALSE(IsWindowVisible(pane.m_ToolTip.m_hWnd));
    g_answerDevice = 0;
}

TEST_F(GraphTest, SpeedPane)
{
    AdvMarshrut r;
    MakeRoute(r, 401, 10, [](int i) { return i == 200 ? 90 : 40; });
    WCGDMWndSpeed pane;
    g_follow[0] = &pane;
    Open(pane, &r);
    // The range is max(criterion + 5, top speed) plus 5 percent, on the pane's own view.
    EXPECT_FLOAT_EQ(pane.m_fSpeedMax, 60.0f);
    EXPECT_FLOAT_EQ(pane.m_fMax, 94.5f);
    EXPECT_EQ(pane.m_nNumCursor, 11);
    EXPECT_EQ(pane.m_linemaxSpeed[0], 60);
    const COLORREF speed = GetDatchColor(10), limit = 0x0000C8;
    EXPECT_TRUE(Near(pane, 100, pane.YOf(40), speed, 1));
    EXPECT_TRUE(Near(pane, 100, pane.YOf(60), limit, 1));
    // Zooming the speed pane leaves the shared view alone.
    WndGrafDatchDraw* d = &r.m_Stat->m_WndDr;
    PackedTime sharedEnd = d->viewEnd;
    float h = 1000, v = 50;
    SendMessageA(pane.m_hWnd, WM_GRAFSETSPAN, (WPARAM)&h, (LPARAM)&v);
    EXPECT_EQ(d->viewEnd, sharedEnd);
    EXPECT_NE(pane.m_tViewEnd, sharedEnd);
    h = 0;
    SendMessageA(pane.m_hWnd, WM_GRAFSETSPAN, (WPARAM)&h, (LPARAM)&h);
    // The cursor is the pane's own and reads the speed.
    pane.SetCursorTime(d->Times[200], 200);
    EXPECT_EQ(pane.m_tCursorOwn, d->Times[200]);
    char name[32], value[32];
    pane.CursorReadout(200, name, sizeof(name), value, sizeof(value));
    EXPECT_STREQ(name, "Скорость");
    EXPECT_STREQ(value, " 90 км/ч");
    // A press 5 pixels from the criterion line takes it, 6 pixels does not.
    int y60 = pane.YOf(60);
    SendMessageA(pane.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, y60 + 6));
    EXPECT_EQ(pane.m_bDragLimit, 0);
    SendMessageA(pane.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, y60 + 5));
    EXPECT_EQ(pane.m_bDragLimit, 1);
    SendMessageA(pane.m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(100, pane.YOf(80)));
    EXPECT_NEAR(pane.m_fSpeedMax, 80.0f, 1.0f);
    EXPECT_EQ(pane.m_linemaxSpeed[0], (WORD)pane.m_fSpeedMax);
    // Above the top of the range: the range is made again around the new criterion.
    SendMessageA(pane.m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(100, 0));
    float crit = pane.m_fSpeedMax;
    EXPECT_GE(crit, 94.0f);
    EXPECT_FLOAT_EQ(pane.m_fMax, (crit + 5 > 90 ? crit + 5 : 90) * 1.05f);
    // Never above 600.
    pane.m_koefY = 10.0f;
    SendMessageA(pane.m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(100, -5000));
    EXPECT_FLOAT_EQ(pane.m_fSpeedMax, 600.0f);
    SendMessageA(pane.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(100, 0));
    EXPECT_EQ(pane.m_bDragLimit, 0);
    // Without a machinery record the criterion is remembered for the next pane.
    WCGDMWndSpeed next;
    Open(next, &r);
    EXPECT_FLOAT_EQ(next.m_fSpeedMax, 600.0f);
    // The speed pane's menu.
    KMenu menu, play, cursor;
    next.BuildMenu(menu, play, cursor);
    std::vector<unsigned long> ids;
    for (unsigned long i = 0; i < menu.GetCount(); ++i)
        ids.push_back(menu.GetItem((int)i)->id);
    EXPECT_EQ(ids, (std::vector<unsigned long>{241, 173, 99, 210, 209, 179, 0, 266, 0}));
    EXPECT_EQ(cursor.GetCount(), 0u);
}

TEST_F(GraphTest, TemperaturePane)
{
    AdvMarshrut r;
    Stat* s = MakeRoute(r, 101);
    // Temperature inputs on sensors 10 and 11 (series 11 and 12).
    Fit(r, (1u << 9) | (1u << 10) | (1u << 11));
    BYTE kinds[4] = {0, 2, 4, 4};
    memcpy(&r.device.set444, kinds, 4);
    strcpy(r.device.inputs[10], "Холодильник");
    strcpy(r.device.inputs[11], "Салон");
    SetSeries(s, 11, [](int i) { return -12.5f + i * 0.325f; });  // -12.5 .. 20
    SetSeries(s, 12, [](int) { return 5.0f; });
    SetSeries(s, 10, [](int) { return 300.0f; });                // fuel: not drawn here
    s->m_WndDr.ready = 0;
    WCGDMWndTemper pane;
    Open(pane, &r);
    EXPECT_FLOAT_EQ(pane.m_fMin, -12.5f);
    EXPECT_FLOAT_EQ(pane.m_fMax, 57.75f);
    EXPECT_FLOAT_EQ(pane.m_fViewMin, -12.5f);
    EXPECT_EQ(pane.m_nNumCursor, 8);
    EXPECT_TRUE(Near(pane, 230, pane.YOf(5), GetDatchColor(10), 1));
    EXPECT_EQ(pane.YOf(-12.5f), kBottom);
    // A zoom keeps the middle of [min, max] in the middle.
    float h = 1000, v = 30;
    SendMessageA(pane.m_hWnd, WM_GRAFSETSPAN, (WPARAM)&h, (LPARAM)&v);
    EXPECT_NEAR(pane.m_fViewMax - pane.m_fViewMin, 30.0f, 0.01f);
    EXPECT_NEAR((pane.m_fViewMin + pane.m_fViewMax) / 2, (57.75f - 12.5f) / 2, 0.5f);
    h = 0;
    SendMessageA(pane.m_hWnd, WM_GRAFSETSPAN, (WPARAM)&h, (LPARAM)&h);
    EXPECT_FLOAT_EQ(pane.m_fViewMax, 57.75f);
    // The cursor menu lists the two temperature sensors.
    KMenu menu, play, cursor;
    pane.BuildMenu(menu, play, cursor);
    ASSERT_EQ(cursor.GetCount(), 2u);
    EXPECT_EQ(cursor.GetItem(0)->id, 5261u + 10);
    EXPECT_STREQ(cursor.GetItem(1)->text, "Салон");
    // Hovering the line of series 11 names sensor 10.
    OndrelDev dev = r.device;
    g_answerDevice = &dev;
    SendMessageA(pane.m_hWnd, WM_MOUSEHOVER, 0, MAKELPARAM(30 + 40 * 4, pane.YOf(-12.5f + 40 * 0.325f)));
    EXPECT_EQ(pane.m_nHitSeries, 11);
    EXPECT_EQ(std::string(pane.m_ToolTip.GetText()).rfind("Холодильник = ", 0), 0u);
    g_answerDevice = 0;
    // Shown while the series are not processed: they are processed first.
    ShowWindow(pane.m_hWnd, SW_HIDE);
    s->m_WndDr.ready = 0;
    ShowWindow(pane.m_hWnd, SW_SHOW);
    EXPECT_EQ(s->m_WndDr.ready, 1);
}

// The temperature pane answers under an id of its own.
TEST_F(GraphTest, RouteGraphsPaneIds)
{
    WCGrafDatMar wnd;
    RECT rc = {0, 0, 600, 500};
    ASSERT_EQ(wnd.Create(GetModuleHandleA(0), main, WS_CHILD | WS_VISIBLE, rc, 7301, 0), 1);
    int ids[3] = {GetDlgCtrlID(wnd.m_Sensor.m_hWnd), GetDlgCtrlID(wnd.m_Speed.m_hWnd),
                  GetDlgCtrlID(wnd.m_Temper.m_hWnd)};
    EXPECT_EQ(ids[0], 160);
    EXPECT_EQ(ids[1], 161);
    EXPECT_NE(ids[2], ids[1]);
    EXPECT_NE(ids[2], ids[0]);
    // The panes are tabs of the window's splitter.
    EXPECT_EQ(GetDlgItem(wnd.m_Splitter.m_hWnd, ids[2]), wnd.m_Temper.m_hWnd);
}

}  // namespace

namespace {

// A correction made in the graph comes back when the series are processed again.
TEST_F(GraphTest, CorrectionsSurviveTheSeriesProcessing)
{
    AdvMarshrut r;
    Stat* s = MakeRoute(r, 601);
    Fit(r, 1u << 9);
    // A tank at 20 filled to 70 half-way, in the points' own readings (analog input 2); the
    // level does not stay at its top for ten minutes (that would read as a stuck sensor).
    for (DWORD i = 0; i < r.GetKolToch(); ++i)
        r.GetMTochka(i)->status2 = i < 300 ? 20 : (i < 340 ? 70 : 64);
    WndGrafDatch pane;
    Open(pane, &r);
    SendMessageA(pane.m_hWnd, WM_COMMAND, GRAF_CMD_OPTIMIZE, 0);
    ASSERT_EQ(s->correctionQuery, &QueryGrafCorrection);
    const BYTE* type = s->m_WndDr.Valu[10].type;
    DWORD first = 0;
    while (first < s->m_WndDr.count && type[first] == 0)
        ++first;
    ASSERT_LT(first, s->m_WndDr.count) << "the fill is marked";
    BYTE mark = type[first];
    BYTE rights[kUserRecordSize] = {1 << 4};
    SetCurUserRecord(rights, sizeof(rights));
    {
        tolvatest::BoxAnswerer yes("Внимание!", IDYES);
        ASSERT_TRUE(pane.CorrectReadings(first, 10));
    }
    EXPECT_EQ(type[first], mark ^ 0x80);
    // The unprocessed readings lose the marks; processing brings the corrected mark back.
    SendMessageA(pane.m_hWnd, WM_COMMAND, GRAF_CMD_RELOAD, 0);
    EXPECT_EQ(s->m_WndDr.Valu[10].type[first], 0);
    SendMessageA(pane.m_hWnd, WM_COMMAND, GRAF_CMD_OPTIMIZE, 0);
    EXPECT_EQ(s->m_WndDr.Valu[10].type[first], mark ^ 0x80);
    // Corrected back: the plain mark again.
    {
        tolvatest::BoxAnswerer yes("Внимание!", IDYES);
        ASSERT_TRUE(pane.CorrectReadings(first, 10));
    }
    SendMessageA(pane.m_hWnd, WM_COMMAND, GRAF_CMD_OPTIMIZE, 0);
    EXPECT_EQ(s->m_WndDr.Valu[10].type[first], mark);
    SetCurUserRecord(0, 0);
}

}  // namespace

namespace {

// A route with a fill and a drain on the fuel input, the ignition and one door: the picture as
// shown is written where TOLVA_GRAPH_PICTURE names (for looking at it), else into the folder.
TEST_F(GraphTest, PictureOfARoute)
{
    AdvMarshrut r;
    Stat* s = MakeRoute(r, 721, 10);
    Fit(r, (1u << 0) | (1u << 1) | (1u << 9));
    strcpy(r.device.inputs[9], "Топливо");
    SetSeries(s, 10,
              [](int i) {
                  float v = 80.0f - i * 0.02f;
                  if (i >= 200)
                      v += 45.0f * (i < 215 ? (i - 200) / 15.0f : 1.0f);
                  if (i >= 500)
                      v -= 30.0f * (i < 508 ? (i - 500) / 8.0f : 1.0f);
                  return v;
              },
              [](int i) { return (BYTE)(i >= 200 && i <= 215 ? 1 : (i >= 500 && i <= 508 ? 2 : 0)); });
    SetSeries(s, 2, [](int i) { return (i / 120) % 2 ? 1.0f : 0.0f; });
    SetSeries(s, 3, [](int i) { return i > 400 && i < 430 ? 1.0f : 0.0f; });
    s->m_WndDr.maxValue = 150;
    WndGrafDatch pane;
    RECT rc = {0, 0, 900, 320};
    ASSERT_EQ(pane.Create(GetModuleHandleA(0), main, WS_CHILD | WS_VISIBLE, rc, 6101, 0), 1);
    pane.SetMarshrut(0, &r, 0, 0, 0, 0);
    pane.SetCursorTime(s->m_WndDr.Times[300], 300);
    const char* where = getenv("TOLVA_GRAPH_PICTURE");
    std::string path = where && where[0] ? std::string(where) : folder / "route.png";
    EXPECT_TRUE(pane.SavePictureTo(path.c_str()));
}

}  // namespace
