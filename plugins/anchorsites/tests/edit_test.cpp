/*
 * Feeds a BPEditor made-up mouse records and checks its return value, its mode and its working
 * record after each one. Mouse places every record on the same fixed map, so the tests can speak
 * in degrees. Clicks count only after StartCreate. The editor chooses where a new vertex goes in
 * the outline, so the tests find a vertex by its coordinates and not by click order. The radius
 * label test needs no editor, as RadiusText is static.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "BPEdit.h"
#include "bpfixtures.h"
#include "matfunl.h"

namespace {

// A 400 x 400 map over 55.0..55.04 N, 37.0..37.07 E; about 0.0001 degrees of latitude a pixel,
// so the pick tolerance is about 0.001.
const float kCorners[4] = {55.0f, 37.0f, 55.04f, 37.07f};

PluginMouseRecord Mouse(int message, float lat, float lon, int flags = 0)
{
    return MapMouse(message, lat, lon, flags, kCorners);
}

// Tries each pair of sides that share no vertex. Side j starts at i + 2 because sides i and i + 1
// meet at a point; with four points that leaves the pairs 0-2 and 1-3. Side n - 1 runs back to
// point 0.
bool SidesCross(const BasePointRecord& r)
{
    MatFunL m;
    PointF out;
    int n = r.count;
    for (int i = 0; i < n; ++i)
        for (int j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1)
                continue;  // neighbours through the closing side
            PointF a = {r.points[i][0], r.points[i][1]}, b = {r.points[(i + 1) % n][0], r.points[(i + 1) % n][1]};
            PointF c = {r.points[j][0], r.points[j][1]}, d = {r.points[(j + 1) % n][0], r.points[(j + 1) % n][1]};
            if (m.IntersectSegments(a, b, c, d, &out))
                return true;
        }
    return false;
}

TEST(BasePointEditing, ClicksMakeACircleThenAPolygonAndNothingWhileOff)
{
    BPEditor e;
    EXPECT_EQ(e.OnMouse(Mouse(WM_LBUTTONUP, 55.02f, 37.03f)), 0) << "not editing";
    EXPECT_EQ(e.Work().count, 0);
    e.StartCreate();
    EXPECT_EQ(e.OnMouse(Mouse(WM_LBUTTONDOWN, 55.02f, 37.03f)), 0);
    EXPECT_EQ(e.OnMouse(Mouse(WM_LBUTTONUP, 55.02f, 37.03f)), 1);
    EXPECT_EQ(e.OnMouse(Mouse(WM_LBUTTONUP, 55.025f, 37.03f)), 1);
    EXPECT_EQ(e.Work().count, 2) << "a circle";
    EXPECT_EQ(e.OnMouse(Mouse(WM_LBUTTONUP, 55.02f, 37.04f)), 1);
    EXPECT_EQ(e.Work().count, 3) << "a triangle";
    for (int i = 0; i < 30; ++i)
        e.OnMouse(Mouse(WM_LBUTTONUP, 55.001f + i * 0.001f, 37.001f));
    EXPECT_EQ(e.Work().count, 21) << "clicks stop at 21 points";
    e.End();
    EXPECT_EQ(e.Mode(), BPEDIT_OFF);
    EXPECT_EQ(e.Work().count, 0);
}

TEST(BasePointEditing, TheSquaresCornersInAnyOrderGiveSidesThatDoNotCross)
{
    BPEditor e;
    e.StartCreate();
    // Top left, bottom right, top right, bottom left.
    float corners[4][2] = {{55.03f, 37.01f}, {55.01f, 37.05f}, {55.03f, 37.05f}, {55.01f, 37.01f}};
    // Joined in click order, the first and third sides would be the square's diagonals, so simply
    // appending each click fails the check below.
    for (auto& c : corners)
        e.OnMouse(Mouse(WM_LBUTTONUP, c[0], c[1]));
    ASSERT_EQ(e.Work().count, 4);
    EXPECT_FALSE(SidesCross(e.Work()));
}

TEST(BasePointEditing, DragMovesAVertexAndARightClickRemovesTheFirstNearOne)
{
    BPEditor e;
    e.StartCreate();
    float pts[4][2] = {{55.01f, 37.01f}, {55.0105f, 37.0105f}, {55.03f, 37.05f}, {55.03f, 37.01f}};
    for (auto& p : pts)
        e.OnMouse(Mouse(WM_LBUTTONUP, p[0], p[1]));
    // Kept from before the drag: both vertex searches below use it, so they rely on a drag leaving
    // the order of points alone.
    BasePointRecord before = e.Work();
    // Far from every vertex: nothing to drag.
    EXPECT_EQ(e.OnMouse(Mouse(WM_MOUSEMOVE, 55.02f, 37.03f, MK_LBUTTON)), 0);
    // Near the third vertex: it follows the pointer until the button comes up.
    int third = -1;
    for (int i = 0; i < 4; ++i)
        if (before.points[i][0] == 55.03f && before.points[i][1] == 37.05f)
            third = i;
    ASSERT_GE(third, 0);
    // 0.0002 degrees off the vertex is within the tolerance and starts the drag. The next move is
    // 0.005 away and still counts, because the vertex is already held.
    EXPECT_EQ(e.OnMouse(Mouse(WM_MOUSEMOVE, 55.0302f, 37.0502f, MK_LBUTTON)), 1);
    EXPECT_EQ(e.Mode(), BPEDIT_DRAG);
    EXPECT_EQ(e.OnMouse(Mouse(WM_MOUSEMOVE, 55.035f, 37.06f, MK_LBUTTON)), 1);
    EXPECT_EQ(e.OnMouse(Mouse(WM_LBUTTONUP, 55.035f, 37.06f)), 0);
    EXPECT_EQ(e.Mode(), BPEDIT_ON);
    EXPECT_EQ(e.Work().count, 4) << "ending a drag adds nothing";
    EXPECT_EQ(e.Work().points[third][0], 55.035f);
    // Within the tolerance of the two close vertices: the first of them goes.
    int first = -1;
    for (int i = 0; i < 4 && first < 0; ++i)
        if (before.points[i][0] < 55.02f)
            first = i;
    float gone[2] = {e.Work().points[first][0], e.Work().points[first][1]};
    // The click is 0.0002 and 0.0003 degrees from the two close vertices, so both qualify and the
    // lower index decides.
    EXPECT_EQ(e.OnMouse(Mouse(WM_RBUTTONUP, 55.0102f, 37.0102f)), 1);
    ASSERT_EQ(e.Work().count, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(e.Work().points[i][0] == gone[0] && e.Work().points[i][1] == gone[1]);
    // A click outside the map is not handled.
    EXPECT_EQ(e.OnMouse(Mouse(WM_RBUTTONUP, 56.0f, 38.0f)), 0);
}

TEST(BasePointEditing, RadiusLabelsByTheirThresholds)
{
    // The label has two decimals below 5 km, then one, and none at 12.3; the second step lies
    // between 9.94 and 12.3.
    struct Row {
        float km;
        const char* text;
    } rows[] = {{4.99f, "4.99 км"}, {5.0f, "5.0 км"}, {9.94f, "9.9 км"}, {12.3f, "12 км"}, {0.5f, "0.50 км"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.km);
        char text[32];
        BPEditor::RadiusText(r.km, text, sizeof text);
        EXPECT_STREQ(text, r.text);
    }
}

}  // namespace
