// The shared column compare of the report lists: the cell rules of every sort kind, the duration
// texts, and a real list sorted through LVM_SORTITEMSEX by a column descriptor.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "ListCompare.h"
#include "ZorbHelpers.h"
#include "klistview.h"

namespace {

int Sign(int v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

TEST(ListCompare, CellsCompareByTheirKindTimesTheDirection)
{
    struct Case {
        const char* a;
        const char* b;
        int kind;
        int direction;
        int expected;
    } cases[] = {
        {"10", "9", plugkit::kSortInt, 1, 1},
        {"10", "9", plugkit::kSortInt, -1, -1},
        {"-3", "-3", plugkit::kSortInt, 1, 0},
        {"1.25", "1.5", plugkit::kSortReal, 1, -1},
        {"2.0", "10.1", plugkit::kSortReal, -1, 1},
        {"1.10000001", "1.1", plugkit::kSortReal, 1, 0},  // single precision
        {"00:01:50", "00:02:10", plugkit::kSortDuration, 1, -1},
        {"27:00:00", "09:00:00", plugkit::kSortDuration, 1, 1},
        {"02-янв-14 00:00:00", "31-дек-13 23:59:59", plugkit::kSortDateTime, 1, 1},
        {"05-мар-14 10:00:00", "05-мар-14 09:59:59", plugkit::kSortDateTime, -1, -1},
        {"abc", "abd", plugkit::kSortText, 1, -1},
        {"abc", "abd", plugkit::kSortText, -1, 1},
        // An empty text goes last whatever the direction.
        {"", "abc", plugkit::kSortText, 1, 1},
        {"", "abc", plugkit::kSortText, -1, 1},
        {"abc", "", plugkit::kSortText, -1, -1},
        {"", "", plugkit::kSortText, 1, 0},
        {"1", "2", 0, 1, 0},
        {"1", "2", 7, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " ? " + c.b + " kind " + std::to_string(c.kind));
        EXPECT_EQ(c.expected, Sign(plugkit::CompareCells(c.a, c.b, c.kind, c.direction)));
    }
}

TEST(ListCompare, DurationTextsAreSeconds)
{
    struct Case {
        const char* text;
        unsigned long seconds;
    } cases[] = {
        {"01:02:03", 3723},
        {"00:00:00", 0},
        {"27:00:00", 97200},
        {"00:01", 60},        // no seconds part
        {"", 0},
        {"1:2:3", 3600},  // the parts stand at fixed places: only the hour is where it is looked for
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.seconds, plugkit::TimeTextToSec(c.text));
    }
    EXPECT_EQ(0u, plugkit::TimeTextToSec(nullptr));
}

// A report list whose compare is the shared one, as the lists of the plug-ins use it: the
// window library works out the order while the rows stand still, asking the compare by row.
class SharedSortList : public KListView {
public:
    int CompareFunc(long row1, long row2) override
    {
        plugkit::ListCompareFunc(-1, -1, (LPARAM)m_hWnd);
        return plugkit::ListCompareFunc(row1, row2, (LPARAM)m_pSort);
    }
};

// Two columns, a text and a number, and five rows.
class SortedList : public ::testing::Test {
protected:
    void SetUp() override
    {
        INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES};
        InitCommonControlsEx(&icc);
        HWND h = CreateWindowExA(0, WC_LISTVIEWA, "", WS_POPUP | LVS_REPORT, 0, 0, 300, 200, 0, 0,
                                 GetModuleHandleA(0), 0);
        ASSERT_TRUE(h);
        m_list.Attach(h);
        memset(m_columns, 0, sizeof m_columns);
        CopyText(m_columns[0].text, sizeof m_columns[0].text, "Имя");
        m_columns[0].type = plugkit::kSortText;
        CopyText(m_columns[1].text, sizeof m_columns[1].text, "Номер");
        m_columns[1].type = plugkit::kSortInt;
        m_list.Init((char*)"", (char*)"sorted", m_columns, 2);
        const char* rows[][2] = {{"б", "10"}, {"", "9"}, {"а", "100"}, {"", "-1"}, {"в", "20"}};
        for (int r = 0; r < 5; ++r) {
            int at = m_list.InsertItem(r, (char*)rows[r][0], (char*)"Имя", r);
            m_list.SetItemText(at, (char*)"Номер", (char*)rows[r][1]);
        }
    }
    void TearDown() override { DestroyWindow(m_list.m_hWnd); }
    std::vector<std::string> Column(int c)
    {
        std::vector<std::string> v;
        for (int r = 0; r < ListView_GetItemCount(m_list.m_hWnd); ++r) {
            char text[64] = {0};
            ListView_GetItemText(m_list.m_hWnd, r, c, text, sizeof text);
            v.push_back(text);
        }
        return v;
    }
    SharedSortList m_list;
    KStList m_columns[2];
};

TEST_F(SortedList, ANumberColumnSortsUpThenDown)
{
    m_list.SetSort(1);
    EXPECT_EQ((std::vector<std::string>{"-1", "9", "10", "20", "100"}), Column(1));
    m_list.SetSort(1);
    EXPECT_EQ((std::vector<std::string>{"100", "20", "10", "9", "-1"}), Column(1));
}

TEST_F(SortedList, EmptyTextsStayAtTheEndBothWays)
{
    m_list.SetSort(0);
    EXPECT_EQ((std::vector<std::string>{"а", "б", "в", "", ""}), Column(0));
    m_list.SetSort(0);
    EXPECT_EQ((std::vector<std::string>{"в", "б", "а", "", ""}), Column(0));
}

TEST(ListCompare, ADescriptorOfNoColumnOfTheListAnswersEqual)
{
    HWND h = CreateWindowExA(0, WC_LISTVIEWA, "", WS_POPUP | LVS_REPORT, 0, 0, 300, 200, 0, 0, GetModuleHandleA(0), 0);
    ASSERT_TRUE(h);
    KStList d;
    memset(&d, 0, sizeof d);
    CopyText(d.text, sizeof d.text, "Код");
    d.type = plugkit::kSortInt;
    d.direction = 1;
    EXPECT_EQ(0, plugkit::ListCompareFunc(-1, -1, (LPARAM)h));
    EXPECT_EQ(0, plugkit::ListCompareFunc(0, 1, (LPARAM)&d));
    EXPECT_EQ(0, plugkit::ListCompareFunc(0, 1, 0));
    DestroyWindow(h);
}

}  // namespace
