// The online option pages on real windows: the rows shown from the records, the choices offered
// for a row, and what OK stores and whether it asks for a new connection.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "DlgOptiSlej.h"
#include "DlgOptiWinCur.h"
#include "zorb.h"

namespace {

// Opens two option pages on a host window made anew for each test and works them as a user would,
// but with sent messages. A page is made with Make, given its callback with SetApply and its
// record with Fill; the rows are then read or changed through its list, and WM_COMMAND with IDOK
// makes it store them. The callbacks are plain functions, so they leave what they got in the
// globals here for the test to compare. SendMessageA returns after the page has handled OK, so no
// wait is needed.
int g_applied = 0;
bool g_reconnect = false;
ParamOnLine g_after;
void Apply(const ParamOnLine& after, bool reconnect)
{
    ++g_applied;
    g_reconnect = reconnect;
    g_after = after;
}

// SetUp does not reset this one, so a test that reads it has to press OK first.
WindowOptions g_window;
void ApplyWindow(const WindowOptions& w) { g_window = w; }

struct Pages : ::testing::Test {
    HWND host = nullptr;
    void SetUp() override
    {
        ZorbStartServices();
        host = CreateWindowA("STATIC", "Параметры", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 600, 400, 0, 0, 0, 0);
        g_applied = 0;
        g_reconnect = false;
    }
    void TearDown() override { DestroyWindow(host); }
    static std::string Text(TextList& l, int row)
    {
        char t[256] = "";
        l.GetItemText(row, t);
        return t;
    }
    // Fields not named here stay zero, which is why the rows show "0" for row 2 and "Выкл." for
    // row 3.
    static ParamOnLine Defaults()
    {
        ParamOnLine p = {};
        p.reconnect = 1;
        p.points = 1;
        p.eventWindow = 1;
        p.allEvents = 1;
        p.alarmWindow = 1;
        return p;
    }
};

TEST_F(Pages, TrackingRowsShowTheRecord)
{
    DlgOptiSlej page;
    ASSERT_EQ(1, page.Make(GetModuleHandleA(nullptr), host));
    ParamOnLine p = Defaults();
    page.Fill(&p);
    TextList& l = page.List();
    ASSERT_EQ(7, l.GetCount());
    const char* want[7] = {"Вкл.", "1", "0", "Выкл.", "Вкл.", "Вкл.", "Да"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(want[i], Text(l, i)) << i;
    // Shown by the settings dialog: its title and help.
    SendMessageA(page.m_hWnd, LWO_PAGESHOW, 0, 0);
    char t[256];
    GetWindowTextA(page.Title(), t, sizeof t);
    EXPECT_STREQ("Слежение", t);
    GetWindowTextA(page.Help(), t, sizeof t);
    EXPECT_STREQ("Изменение параметров, относящихся к режиму получения данных в реальном времени.", t);
    // A choice row offers its two choices with their values.
    l.m_nSel = 3;
    // The selection is set by hand because no click takes place; the editor is then opened on that
    // same row.
    l.ShowEditor(3);
    HWND box = l.GetEditor();
    ASSERT_TRUE(box);
    EXPECT_EQ(2, SendMessageA(box, CB_GETCOUNT, 0, 0));
    EXPECT_EQ(1, SendMessageA(box, CB_GETITEMDATA, 0, 0));
    EXPECT_EQ(0, SendMessageA(box, CB_GETITEMDATA, 1, 0));
    GetWindowTextA(page.Title(), t, sizeof t);
    EXPECT_STREQ("Текущие события", t);
    l.CloseEditor(false);
}

TEST_F(Pages, OkStoresTheRowsAndReconnectsWhenRowsOneToFiveChanged)
{
    // The row -1 leaves the list alone. Row 2 holds 0 at first and "x3" is not a number, so that
    // case has to end as no change and ask for no new connection.
    struct Case {
        const char* what;
        int row;
        const char* text;
        unsigned data;
        bool alsoRow6;
        bool reconnect;
    } cases[] = {
        {"nothing", -1, "", 0, false, false},
        {"points", 1, "5", 0, false, true},
        {"points and row 6", 1, "5", 0, true, true},
        {"row 6 alone", -1, "", 0, true, false},
        {"row 0 alone", 0, "Выкл.", 0, false, false},
        {"events", 3, "Вкл.", 1, false, true},
        {"hours, not a number", 2, "x3", 0, false, false},
    };
    for (const Case& c : cases) {
        DlgOptiSlej page;
        ASSERT_EQ(1, page.Make(GetModuleHandleA(nullptr), host));
        page.SetApply(Apply);
        ParamOnLine p = Defaults();
        page.Fill(&p);
        TextList& l = page.List();
        if (c.row >= 0) {
            l.SetItemText(c.row, c.text);
            // Rows 1 and 2 are typed values taken from their text, so "5" is enough to store 5
            // points. The other rows are choices and need their item data set along with the text.
            if (c.row != 1 && c.row != 2)
                l.SetItemData(c.row, c.data);
        }
        if (c.alsoRow6) {
            l.SetItemText(6, "Нет");
            l.SetItemData(6, 0);
        }
        g_applied = 0;
        SendMessageA(page.m_hWnd, WM_COMMAND, IDOK, 0);
        ASSERT_EQ(1, g_applied) << c.what;
        EXPECT_EQ(c.reconnect, g_reconnect) << c.what;
        // The page writes into the record handed to Fill, so p has to live until OK has been
        // handled.
        EXPECT_EQ(g_after.points, p.points) << "the page wrote its record";
        if (c.row == 1)
            EXPECT_EQ(5, g_after.points) << c.what;
        if (c.alsoRow6)
            EXPECT_EQ(0, g_after.alarmWindow) << c.what;
    }
}

TEST_F(Pages, WindowPageKeepsAnUnknownPositionUntilChanged)
{
    DlgOptiWinCur page;
    ASSERT_EQ(1, page.Make(GetModuleHandleA(nullptr), host));
    page.SetApply(ApplyWindow);
    // Position 7 matches none of the four choices. The row still shows the text of the bottom
    // panel, yet OK must give back 7 and not the value of the shown choice.
    WindowOptions w = {7, 0};
    page.Fill(&w);
    EXPECT_EQ("Нижняя панель", Text(page.List(), 0));
    EXPECT_EQ("Выделение на карте", Text(page.List(), 1));
    SendMessageA(page.m_hWnd, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(7, g_window.pos);
    EXPECT_EQ(0, g_window.dblclick);
    page.List().m_nSel = 0;
    page.List().ShowEditor(0);
    HWND box = page.List().GetEditor();
    ASSERT_TRUE(box);
    ASSERT_EQ(4, SendMessageA(box, CB_GETCOUNT, 0, 0));
    // The index in the box is not the stored value: index 1 carries 3, so code has to go by the
    // item data.
    EXPECT_EQ(3, SendMessageA(box, CB_GETITEMDATA, 1, 0)) << "the order Левая, Правая, Центральная, Нижняя";
    page.List().CloseEditor(false);
    page.List().SetItemText(0, "Левая панель");
    page.List().SetItemData(0, 1);
    SendMessageA(page.m_hWnd, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(1, g_window.pos);
}

}  // namespace
