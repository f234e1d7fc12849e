// The report list on real list-view controls: columns from INI layouts (none, partial,
// hostile), sorting, clipboard text, the column dialog driven through its buttons, row and
// header drawing, and the check-box click.
#include "klistview.h"
#include "klistres.h"
#include "wnd_support.h"
#include "zorb.h"

#include "support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Makes two members of the base callable from the tests.
class TestList : public KListView {
public:
    using KListView::MakeShortString;
    using KListView::InsertColumnInList;
};

// Rebuilds the descriptor table. Init hands the list a pointer to it and the list keeps that
// pointer, so a refill, which may move the storage, has to be followed by Init before the list is
// used again.
void Fill(std::vector<KStList>& table, const std::vector<std::string>& names, int type = 0)
{
    table.assign(names.size(), KStList());
    for (size_t i = 0; i < names.size(); i++) {
        memset(&table[i], 0, sizeof(KStList));
        // The index doubles as the descriptor's number, by which the stored order and the lookups
        // name it.
        table[i].number = (int)i;
        table[i].column = -1;
        // The copy has no bound, so test names must fit the descriptor's text field.
        strcpy(table[i].text, names[i].c_str());
        table[i].type = type;
    }
}

struct ListFixture : ::testing::Test {
    tolvatest::ProgramFolder folder;
    std::string ini;
    TestList* list = nullptr;
    std::vector<KStList> table;

    // Also called by hand from one test to make a second list over the same folder and ini file,
    // as a later run of a program would.
    void SetUp() override
    {
        ZorbStartServices();
        ini = folder / "list.ini";
        list = new TestList;
        RECT rc = wndtest::Rect(0, 0, 400, 300);
        ASSERT_EQ(1, list->Create(GetModuleHandleA(nullptr), wndtest::VisibleHost(),
                                  WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDRAWFIXED, rc,
                                  WC_LISTVIEWA));
    }
    void TearDown() override { delete list; }

    std::string Header(int c)
    {
        char buf[256] = "";
        LVCOLUMNA col = {};
        col.mask = LVCF_TEXT;
        col.pszText = buf;
        col.cchTextMax = sizeof buf;
        if (!SendMessageA(list->m_hWnd, LVM_GETCOLUMNA, c, (LPARAM)&col))
            return "<none>";
        return buf;
    }
    // Joins the headers in column order, so a layout can be compared as one string such as "C,A".
    std::string Columns()
    {
        std::string s;
        for (int c = 0; c < list->GetCountColumn(); c++)
            s += (c ? "," : "") + Header(c);
        return s;
    }
    int Width(int c) { return (int)SendMessageA(list->m_hWnd, LVM_GETCOLUMNWIDTH, c, 0); }
    void Init()
    {
        list->Init((char*)ini.c_str(), (char*)"L", table.data(), (unsigned long)table.size());
    }
    // Stores the numbers as one struct value, whose size follows from their count. The layout
    // cases use this to store orders and widths of the wrong length.
    void WriteInts(const char* key, std::vector<int> v)
    {
        WritePrivateProfileStructA("L", key, v.data(), (UINT)(v.size() * sizeof(int)), ini.c_str());
    }
    // The first cell inserts the row and the others are set at the index it returned, so a row
    // needs at least one cell. Numbered rows get 100, 101 and so on from the count before the
    // insertion; otherwise the parameter is 0.
    void AddRows(const std::vector<std::vector<std::string>>& rows, bool numbered = false)
    {
        for (auto& r : rows) {
            int at = list->InsertItem((char*)r[0].c_str(), nullptr,
                                      numbered ? 100 + list->GetCountItems() : 0);
            for (size_t c = 1; c < r.size(); c++)
                list->SetItemText(at, (int)c, (char*)r[c].c_str());
        }
    }
    // Joins the column's cells with bars. An empty cell leaves nothing between them, so two empty
    // cells at the end show as "||".
    std::string ColumnValues(int c)
    {
        std::string s;
        for (int r = 0; r < list->GetCountItems(); r++) {
            char buf[256] = "";
            LVITEMA it = {};
            it.iSubItem = c;
            it.pszText = buf;
            it.cchTextMax = sizeof buf;
            SendMessageA(list->m_hWnd, LVM_GETITEMTEXTA, r, (LPARAM)&it);
            s += (r ? "|" : "") + std::string(buf);
        }
        return s;
    }
    void Select(int row, bool on)
    {
        LVITEMA it = {};
        // The mask limits the change to the selected bit; focus and check state stay as they are.
        it.stateMask = LVIS_SELECTED;
        it.state = on ? LVIS_SELECTED : 0;
        SendMessageA(list->m_hWnd, LVM_SETITEMSTATE, row, (LPARAM)&it);
    }
};

// Returns marker texts when the clipboard cannot be opened or holds no text, so these cases differ
// from an empty copy.
std::string ClipText()
{
    std::string s = "<none>";
    if (!OpenClipboard(nullptr))
        return "<closed>";
    HANDLE h = GetClipboardData(CF_TEXT);
    if (h) {
        const char* p = (const char*)GlobalLock(h);
        // The text is copied while the memory is locked: the handle belongs to the clipboard and
        // must not be used after it is closed.
        s = p ? p : "";
        GlobalUnlock(h);
    }
    CloseClipboard();
    return s;
}

void SetClip(const char* text)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, strlen(text) + 1);
    strcpy((char*)GlobalLock(g), text);
    GlobalUnlock(g);
    // From here the system owns the memory, so it is not freed here.
    SetClipboardData(CF_TEXT, g);
    CloseClipboard();
}

TEST_F(ListFixture, IniLayoutsGiveTheRightColumns)
{
    // A null count, an empty order or an empty width list means that the key is not written at
    // all.
    struct Case {
        const char* name;
        const char* siz;
        std::vector<int> ord;
        std::vector<int> width;
        const char* columns;
        std::vector<int> widths;  // -1: not checked
    };
    // A layout with a bad count or order is dropped whole and the table's own order is shown.
    // Widths are used when their number matches the columns. With a layout, missing widths become
    // 10, smaller ones are raised to 10 (3 gives 10, 90 stays) and 2000000000 comes out as 100.
    const std::vector<Case> cases = {
        {"no layout", nullptr, {}, {}, "A,B,C,D", {-1, -1, -1, -1}},
        {"widths only", nullptr, {}, {40, 50, 60, 70}, "A,B,C,D", {40, 50, 60, 70}},
        {"partial layout", "2", {2, 0}, {55, 66}, "C,A", {55, 66}},
        {"layout without widths", "3", {3, 1, 0}, {}, "D,B,A", {10, 10, 10}},
        {"widths of another length", "2", {1, 2}, {5, 6, 7}, "B,C", {10, 10}},
        {"narrow widths raised", "2", {1, 2}, {3, 90}, "B,C", {10, 90}},
        {"count beyond the table", "9", {0, 1, 2, 3, 0, 1, 2, 3, 0}, {}, "A,B,C,D", {-1, -1, -1, -1}},
        {"negative count", "-2", {0, 1}, {}, "A,B,C,D", {-1, -1, -1, -1}},
        {"order naming no descriptor", "2", {1, 7}, {30, 30}, "A,B,C,D", {-1, -1, -1, -1}},
        {"negative order entry", "2", {-1, 0}, {30, 30}, "A,B,C,D", {-1, -1, -1, -1}},
        {"order naming one twice", "2", {1, 1}, {30, 30}, "A,B,C,D", {-1, -1, -1, -1}},
        {"order of another length", "3", {1, 2}, {30, 30}, "A,B,C,D", {-1, -1, -1, -1}},
        {"hostile widths", "2", {0, 1}, {-500, 2000000000}, "A,B", {10, 100}},
    };
    Fill(table, {"A", "B", "C", "D"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is deleted first, so that no key of the case before remains in this one.
        DeleteFileA(ini.c_str());
        if (c.siz)
            WritePrivateProfileStringA("L", "siz", c.siz, ini.c_str());
        if (!c.ord.empty())
            WriteInts("ord", c.ord);
        if (!c.width.empty())
            WriteInts("width", c.width);
        Init();
        EXPECT_EQ(c.columns, Columns());
        for (size_t i = 0; i < c.widths.size(); i++)
            if (c.widths[i] >= 0)
                EXPECT_EQ(c.widths[i], Width((int)i)) << "column " << i;
        // The list works on the caller's table and not on a copy, so the table must live as long
        // as the list uses it.
        EXPECT_EQ(table.data(), list->GetKStList(0));
    }
    // Without a layout a zero width autosizes to the header: never zero.
    DeleteFileA(ini.c_str());
    WriteInts("width", {0, 0, 0, 0});
    Init();
    EXPECT_GT(Width(0), 0);
}

TEST_F(ListFixture, WidthsAndFontSurviveTheListAndLookupsFollowTheColumns)
{
    Fill(table, {"A", "B", "C"});
    WritePrivateProfileStringA("L", "siz", "2", ini.c_str());
    // Shows descriptor 2 and then descriptor 0, so that column indexes and descriptor numbers
    // differ in the lookups below.
    WriteInts("ord", {2, 0});
    Init();
    SendMessageA(list->m_hWnd, LVM_SETCOLUMNWIDTH, 0, 77);
    SendMessageA(list->m_hWnd, LVM_SETCOLUMNWIDTH, 1, 33);
    // Maps a descriptor's number to its column: 2 is in column 0 and 0 in column 1. The hidden
    // descriptor 1 and the number 9, beyond the table, give -1.
    EXPECT_EQ(0, list->FindColumn((unsigned long)2));
    EXPECT_EQ(1, list->FindColumn((unsigned long)0));
    EXPECT_EQ(-1, list->FindColumn((unsigned long)1));
    EXPECT_EQ(-1, list->FindColumn((unsigned long)9));
    // The opposite lookup, from column 0 to descriptor number 2.
    EXPECT_EQ(2u, list->FindNumberKStList(0));
    // The first argument is a descriptor number, not a column. Number 1 is hidden, so the call
    // fails and leaves its text; number 0 is the second column, so the headers become "C,A2".
    EXPECT_EQ(0, list->SetTextColumn(1, (char*)"X"));
    EXPECT_STREQ("B", table[1].text);
    EXPECT_NE(0, list->SetTextColumn(0, (char*)"A2"));
    EXPECT_EQ("C,A2", Columns());
    // The text was also changed in the shared table, so it is put back for the second list.
    list->SetTextColumn(0, (char*)"A");
    delete list;  // the list remembers its widths when it goes
    // Keeps TearDown from deleting the list again should the test end before SetUp makes a new
    // one.
    list = nullptr;
    int widths[2] = {};
    EXPECT_TRUE(KLVReadStruct(ini.c_str(), "L", "width", widths, sizeof widths));
    EXPECT_EQ(77, widths[0]);
    EXPECT_EQ(33, widths[1]);
    LOGFONTA lf;
    EXPECT_TRUE(KLVReadStruct(ini.c_str(), "L", "font", &lf, sizeof lf));
    // The new list finds the file left by the first and must take its order and widths from there.
    SetUp();
    Init();
    EXPECT_EQ("C,A", Columns()) << folder.Read("list.ini");
    EXPECT_EQ(77, Width(0));
    EXPECT_EQ(33, Width(1));
}

TEST_F(ListFixture, SortTable)
{
    Fill(table, {"Text", "Int", "Real"});
    table[1].type = KLV_TYPE_INT;
    table[2].type = KLV_TYPE_REAL;
    // The integers and reals would come out differently if sorted as text, where "10" stands
    // before "9". The real column has six distinct values, which lets a row be recognised after
    // sorting.
    const std::vector<std::vector<std::string>> rows = {
        {"b", "10", "1.5"}, {"", "9", "-2.25"}, {"a", "-1", "10"},
        {"B", "100", "0.5"}, {"\xC0", "0", "2"}, {"", "5", "1.25"}};
    struct Case {
        int column;
        const char* expected;  // values of the column after the sort
    };
    // The order of the cases matters: a second sort of the same column turns its direction round.
    // By unsigned bytes "B" is 0x42, "a" 0x61, "b" 0x62 and the last letter 0xC0; a signed
    // comparison would put that one first.
    const Case cases[] = {
        {0, "B|a|b|\xC0||"},            // ascending: bytes unsigned, empty last
        {0, "\xC0|b|a|B||"},            // descending: empty still last
        {1, "-1|0|5|9|10|100"},
        {1, "100|10|9|5|0|-1"},
        {2, "-2.25|0.5|1.25|1.5|2|10"},
        {2, "10|2|1.5|1.25|0.5|-2.25"},
    };
    // Rows with equal lParams and rows told apart by them take different ways through the sort.
    for (bool numbered : {false, true}) {
        SCOPED_TRACE(numbered ? "distinct lParams" : "equal lParams");
        // The direction is kept in the descriptors, which both passes share. It is cleared so that
        // the second pass starts ascending like the first.
        for (KStList& d : table)
            d.direction = 0;
        Init();
        SendMessageA(list->m_hWnd, LVM_DELETEALLITEMS, 0, 0);
        AddRows(rows, numbered);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.expected);
            list->SetSort(c.column);
            EXPECT_EQ(c.expected, ColumnValues(c.column));
            // Every row keeps its own lParam.
            for (int r = 0; r < list->GetCountItems(); r++) {
                // The text in the real column identifies the row, so the search below gives its
                // place in the unsorted data. It relies on the text being one of the six.
                char real[32];
                list->GetItemText(r, (char*)"Real", real, sizeof real);
                int original = 0;
                while (rows[original][2] != real)
                    original++;
                // For example, the row with "10" was inserted third, at index 2, so its parameter
                // must still be 102 wherever it now stands.
                EXPECT_EQ(numbered ? 100 + original : 0, list->GetItemParam(r));
            }
        }
    }
    // The first sort of a column is ascending and shows image 1 (the downward triangle).
    list->SetSort(0);
    EXPECT_EQ(1, table[0].direction);
    LVCOLUMNA col = {};
    col.mask = LVCF_FMT | LVCF_IMAGE;
    SendMessageA(list->m_hWnd, LVM_GETCOLUMNA, 0, (LPARAM)&col);
    // The format flag makes the header show an image and the index says which, so both are
    // checked.
    EXPECT_TRUE(col.fmt & LVCFMT_IMAGE);
    EXPECT_EQ(1, col.iImage);
    EXPECT_EQ(0, list->m_nSortCol);
    // Another column takes the image from the first.
    list->SetSort(1);
    SendMessageA(list->m_hWnd, LVM_GETCOLUMNA, 0, (LPARAM)&col);
    EXPECT_FALSE(col.fmt & LVCFMT_IMAGE);
    // Types 8 and 9 keep the order.
    table[0].type = 8;
    // Column 0 is read as the previous sort left it. The values must come back in that same order,
    // not merely as the same set.
    std::string before = ColumnValues(0);
    list->SetSort(0);
    EXPECT_EQ(before, ColumnValues(0));
    // A column with no descriptor sorts nothing.
    list->InsertColumnInList(-1, 0);
    EXPECT_EQ(0, KListView::KListViewCompareFunc(0, 1, 0));
}

TEST_F(ListFixture, CopiesSelectedRowsAsText)
{
    Fill(table, {"A", "B", "C"});
    Init();
    AddRows({{"a1", "b1", "c1"}, {"a2", "b2", "c2"}, {"a3", "", "c3"}});
    // A known text beforehand tells a clipboard left alone from one that was emptied.
    SetClip("before");
    list->OnCommand(0, KLV_CMD_COPYALL, nullptr);
    EXPECT_EQ("before", ClipText()) << "no selected row: the clipboard stays";
    Select(0, true);
    Select(2, true);
    list->OnCommand(0, KLV_CMD_COPYALL, nullptr);
    // Cells are joined with semicolons and a row ends in a line break. The empty middle cell of
    // the third row leaves two semicolons together, so the columns still line up.
    EXPECT_EQ("a1;b1;c1\na3;;c3\n", ClipText());
    list->OnCommand(0, KLV_CMD_COPYCOL + 2, nullptr);
    // The column index is added to the command number. Here the line break stands between the
    // values, with none after the last.
    EXPECT_EQ("c1\nc3", ClipText());
    list->OnCommand(0, KLV_CMD_COPYCOL + 7, nullptr);
    EXPECT_EQ("c1\nc3", ClipText()) << "a column that does not exist copies nothing";
    EXPECT_EQ(nullptr, list->PendingClipText());

    // A copy that cannot reach the clipboard is dropped, not carried into the next one.
    HWND holder = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    // While another window holds the clipboard open, the list cannot open it, which forces the
    // copy below to fail.
    ASSERT_TRUE(OpenClipboard(holder));
    list->OnCommand(0, KLV_CMD_COPYCOL + 0, nullptr);
    CloseClipboard();
    DestroyWindow(holder);
    EXPECT_EQ(nullptr, list->PendingClipText());
    // With one row selected the next copy must be exactly "b1"; text left from the failed copy
    // would show in front of it.
    Select(2, false);
    list->OnCommand(0, KLV_CMD_COPYCOL + 1, nullptr);
    EXPECT_EQ("b1", ClipText());
}

TEST_F(ListFixture, RowsAndSelectionWalk)
{
    Fill(table, {"A", "B"});
    Init();
    // Insertion returns the index of the new row. A null column name stands for column 0, as the
    // third insertion shows.
    EXPECT_EQ(0, list->InsertItem((char*)"x", (char*)"A", 42));
    EXPECT_EQ(-1, list->InsertItem((char*)"y", (char*)"B", 1)) << "only column 0 inserts rows";
    EXPECT_EQ(1, list->InsertItem((char*)"z", nullptr, 7));
    // The form with a leading index inserts at that place. The row "x" moves from 0 to 1, which is
    // why its 42 is read from row 1 next.
    EXPECT_EQ(0, list->InsertItem(0, (char*)"w", nullptr, 9));
    EXPECT_EQ(42, list->GetItemParam(1));
    // A row that does not exist gives 0, the same answer as a row whose parameter is 0.
    EXPECT_EQ(0, list->GetItemParam(99));
    EXPECT_EQ(1, list->SetItemText(1, (char*)"B", (char*)"bee"));
    EXPECT_EQ(0, list->SetItemText(1, (char*)"Q", (char*)"no"));
    EXPECT_EQ(0, list->SetItemText(1, -1, (char*)"no"));
    char buf[16];
    // Returns the length of the text, here 3, and 0 for a missing column name.
    EXPECT_EQ(3, list->GetItemText(1, (char*)"B", buf, sizeof buf));
    EXPECT_STREQ("bee", buf);
    EXPECT_EQ(0, list->GetItemText(1, nullptr, buf, sizeof buf));
    Select(0, true);
    Select(2, true);
    // The list remembers where the walk stands: 0, then 2, then -1 at the end. The call after the
    // end begins again at 0.
    EXPECT_EQ(0, list->GetFirstSelect());
    EXPECT_EQ(2, list->GetNextSelect());
    EXPECT_EQ(-1, list->GetNextSelect());
    EXPECT_EQ(0, list->GetNextSelect()) << "the walk restarts from the top";
}

// A row's data goes in and comes back whole: pointers of the 64-bit build, and values whose
// low half has its top bit set (a 32-bit keeper turns them negative).
TEST_F(ListFixture, ItemDataComesBackWhole)
{
    Fill(table, {"A"});
    Init();
    static int object;
    // The shifted value is 0x123456780000 in a 64-bit build and loses its upper bits in a 32-bit
    // one, where it is 0x56780000. Casting through UINT_PTR avoids sign extension of the 32-bit
    // constants.
    const LPARAM cases[] = {
        (LPARAM)&object,
        (LPARAM)(UINT_PTR)0x80000000u,
        (LPARAM)(UINT_PTR)0xFFFFFFFFu,
        (LPARAM)(UINT_PTR)-1,
        (LPARAM)((UINT_PTR)0x12345678u << 16),  // above 32 bits where the build has them
    };
    for (LPARAM v : cases) {
        SendMessageA(list->m_hWnd, LVM_DELETEALLITEMS, 0, 0);
        // Both forms of insertion are tried with the same value. The second puts its row at the
        // top, so row 0 is the new row in both checks.
        ASSERT_EQ(0, list->InsertItem((char*)"x", nullptr, v));
        EXPECT_EQ(v, list->GetItemParam(0)) << std::hex << (UINT_PTR)v;
        ASSERT_EQ(0, list->InsertItem(0, (char*)"y", nullptr, v));
        EXPECT_EQ(v, list->GetItemParam(0)) << std::hex << (UINT_PTR)v;
    }
}

// Drives the column dialog from a timer running inside its modal loop.
struct DialogScript {
    // The letters 'U' and 'D' stand in place of a control id for the two arrows of the up-down
    // control. An empty text leaves the selection as it is.
    std::vector<std::pair<int, std::string>> steps;  // control id, text of the entry to select
    bool done = false;
    std::string used;  // entries of the used list before OK
};
// A timer callback gets no pointer from its caller, so the running script is passed through this
// global. It is set before the timer starts and cleared when the dialog has returned.
DialogScript* s_script = nullptr;

// Ticks until the dialog's window exists, then plays the whole script in one call. Later ticks do
// nothing, because the timer is stopped and the script marked as done.
void CALLBACK DriveDialog(HWND, UINT, UINT_PTR id, DWORD)
{
    HWND dlg = FindWindowA(nullptr, "Колонки");
    if (!dlg || !s_script || s_script->done)
        return;
    // Both are set before the first message is sent, so that a tick arriving during the steps
    // cannot play the script again.
    KillTimer(nullptr, id);
    s_script->done = true;
    for (auto& step : s_script->steps) {
        if (!step.second.empty()) {
            // An entry to add is looked for in the list of available columns, one to move or
            // remove in the list of used ones.
            int list = step.first == KCD_ADD ? KCD_AVAILABLE : KCD_USED;
            // Starting at -1 searches the whole list. A text that is not found gives -1, and
            // selecting -1 clears the selection.
            LRESULT at = SendDlgItemMessageA(dlg, list, LB_FINDSTRINGEXACT, (WPARAM)-1,
                                             (LPARAM)step.second.c_str());
            SendDlgItemMessageA(dlg, list, LB_SETCURSEL, at, 0);
        }
        if (step.first == 'U' || step.first == 'D') {
            // The up-down control reports position 0 after its up arrow, 1 after its down arrow.
            SendMessageA(dlg, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, step.first == 'D' ? 1 : 0),
                         (LPARAM)GetDlgItem(dlg, KCD_UPDOWN));
        } else {
            SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(step.first, BN_CLICKED),
                         (LPARAM)GetDlgItem(dlg, step.first));
        }
    }
    // The lists can still be read after the OK or cancel step: ending a modal dialog just marks
    // its loop to stop, and the windows are destroyed after this callback has returned.
    HWND used = GetDlgItem(dlg, KCD_USED);
    int n = (int)SendMessageA(used, LB_GETCOUNT, 0, 0);
    for (int i = 0; i < n; i++) {
        char t[256];
        SendMessageA(used, LB_GETTEXT, i, (LPARAM)t);
        s_script->used += (i ? "," : "") + std::string(t);
    }
}

TEST_F(ListFixture, ColumnDialogButtonsGiveTheOrder)
{
    Fill(table, {"A", "B", "C", "D"});
    WritePrivateProfileStringA("L", "siz", "2", ini.c_str());
    WriteInts("ord", {1, 3});
    WriteInts("width", {44, 55});
    Init();
    ASSERT_EQ("B,D", Columns());

    DialogScript script;
    script.steps = {
        {KCD_ADD, "A"},      // B,D,A
        {KCD_ADD, "B"},      // already used: nothing
        {'U', "A"},          // B,A,D
        {'U', "B"},          // first entry up: nothing
        {KCD_ADD, "C"},      // B,A,D,C
        {'D', "C"},          // last entry down: nothing
        {KCD_REMOVE, "D"},   // B,A,C
        {'D', "B"},          // A,B,C
        {IDOK, ""},
    };
    s_script = &script;
    // Started before the dialog is opened, because Properties does not return until the dialog
    // closes. Its result is 1 for OK and 2 for cancel.
    SetTimer(nullptr, 0, 1, DriveDialog);
    EXPECT_EQ(1, list->Properties());
    s_script = nullptr;
    // Without this check a dialog closed in another way would fail further down with misleading
    // messages.
    ASSERT_TRUE(script.done);
    EXPECT_EQ("A,B,C", script.used);
    EXPECT_EQ("A,B,C", Columns());
    char siz[8];
    GetPrivateProfileStringA("L", "siz", "", siz, sizeof siz, ini.c_str());
    // OK writes the new layout to the file at once, not just when the list is destroyed.
    EXPECT_STREQ("3", siz);
    int ord[3] = {};
    EXPECT_TRUE(KLVReadStruct(ini.c_str(), "L", "ord", ord, sizeof ord));
    EXPECT_EQ(0, ord[0]);
    EXPECT_EQ(1, ord[1]);
    EXPECT_EQ(2, ord[2]);
    // The width belongs to the descriptor and not to the position: B had 44 in column 0 and takes
    // it along to column 1.
    EXPECT_EQ(44, Width(1)) << "B keeps its width in its new place";

    // The used list never empties, and cancel changes no column.
    DialogScript last;
    last.steps = {{KCD_REMOVE, "A"}, {KCD_REMOVE, "B"}, {KCD_REMOVE, "C"}, {IDCANCEL, ""}};
    s_script = &last;
    SetTimer(nullptr, 0, 1, DriveDialog);
    EXPECT_EQ(2, list->Properties());
    s_script = nullptr;
    // A and B are removed, but C is the last entry and its removal is refused. The columns and the
    // stored count still show the state from before the cancelled dialog.
    EXPECT_EQ("C", last.used);
    EXPECT_EQ("A,B,C", Columns());
    GetPrivateProfileStringA("L", "siz", "", siz, sizeof siz, ini.c_str());
    EXPECT_STREQ("3", siz);
}

TEST_F(ListFixture, DrawsRowsItself)
{
    Fill(table, {"A", "B"});
    Init();
    AddRows({{"first", "second"}, {"x", "y"}});
    list->SetBkgrColor(RGB(10, 200, 30));
    RECT bounds;
    // This message reads the wanted part of the rectangle from its left member, so it has to be
    // set before the call.
    bounds.left = LVIR_BOUNDS;
    SendMessageA(list->m_hWnd, LVM_GETITEMRECT, 0, (LPARAM)&bounds);
    wndtest::MemBitmap bmp(bounds.right + 10, bounds.bottom + 10, 0);
    DRAWITEMSTRUCT dis = {};
    dis.CtlType = ODT_LISTVIEW;
    dis.itemID = 0;
    dis.rcItem = bounds;
    dis.hDC = bmp.dc();
    dis.hwndItem = list->m_hWnd;
    // The draw request travels in the first message parameter. The later calls go straight to
    // OnDrawItem, so both ways in are covered.
    SendMessageA(list->m_hWnd, KWM_DRAWITEM, (WPARAM)&dis, 0);
    // The sample lies just inside the top right corner, away from the text, so it shows the row's
    // background.
    EXPECT_EQ(RGB(10, 200, 30), bmp.Pixel(bounds.right - 2, bounds.top + 1));
    dis.itemState = ODS_SELECTED;
    list->OnDrawItem(&dis);
    EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT) & 0xFFFFFF, bmp.Pixel(bounds.right - 2, bounds.top + 1));
    EXPECT_NE(nullptr, list->GetMemDC());
    // Locked: nothing drawn.
    list->LockDraw();
    bmp.Pixel(0, 0);
    HBRUSH black = (HBRUSH)GetStockObject(BLACK_BRUSH);
    // The highlight of the last draw is painted over with black. If the locked list drew anything,
    // the sample would no longer be 0.
    FillRect(bmp.dc(), &bounds, black);
    list->OnDrawItem(&dis);
    EXPECT_EQ(0u, bmp.Pixel(bounds.right - 2, bounds.top + 1));
    list->UnLockDraw();

    HDC dc = list->GetMemDC();
    char fits[] = "ab";
    // A text that fits comes back as the very same pointer, with no copy made.
    EXPECT_EQ(fits, list->MakeShortString(dc, fits, 200, 2));
    char wide[] = "a very long text that never fits";
    // Even when the width is too small for the dots, one character and the dots remain. At 60
    // pixels more of the text must survive, hence the check for more than four characters.
    EXPECT_STREQ("a...", list->MakeShortString(dc, wide, 3, 2));
    std::string cut = list->MakeShortString(dc, wide, 60, 2);
    EXPECT_EQ("...", cut.substr(cut.size() - 3));
    EXPECT_GT(cut.size(), 4u);
}

// Messages sent on this thread to one window and the windows under it, by a hook: the list and
// its header both count.
struct SentCounter {
    // Static because a hook procedure gets no object pointer, so just one counter can be in use at
    // a time.
    static HWND s_root;
    static int s_count;
    HHOOK hook;
    explicit SentCounter(HWND root)
    {
        s_root = root;
        s_count = 0;
        // The hook is limited to the current thread. It is called for sent messages and not for
        // posted ones, so queued input and paints do not disturb the count.
        hook = SetWindowsHookExA(WH_CALLWNDPROC, Proc, nullptr, GetCurrentThreadId());
    }
    ~SentCounter() { UnhookWindowsHookEx(hook); }
    static LRESULT CALLBACK Proc(int code, WPARAM wParam, LPARAM lParam)
    {
        const CWPSTRUCT* m = (const CWPSTRUCT*)lParam;
        if (code == HC_ACTION && m && (m->hwnd == s_root || IsChild(s_root, m->hwnd)))
            s_count++;
        // Passing the call on keeps other hooks working; the first argument is ignored by the
        // system.
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
};
HWND SentCounter::s_root = nullptr;
int SentCounter::s_count = 0;

// Row 0 of a list drawn through OnDrawItem into a memory bitmap of its bounds.
struct RowPaint {
    KListView* list;
    RECT bounds;
    wndtest::MemBitmap bmp;
    // The bitmap's size is computed from the bounds, so the bounds must stay declared before it:
    // members are built in the order of declaration.
    explicit RowPaint(KListView* l) : list(l), bounds(RowBounds(l)), bmp(bounds.right + 10, bounds.bottom + 10, 0) {}
    static RECT RowBounds(KListView* l)
    {
        RECT r;
        r.left = LVIR_BOUNDS;
        SendMessageA(l->m_hWnd, LVM_GETITEMRECT, 0, (LPARAM)&r);
        return r;
    }
    // The item index and state stay zero from the initialiser, which means row 0, not selected.
    void Draw()
    {
        DRAWITEMSTRUCT dis = {};
        dis.CtlType = ODT_LISTVIEW;
        dis.rcItem = bounds;
        dis.hDC = bmp.dc();
        dis.hwndItem = list->m_hWnd;
        list->OnDrawItem(&dis);
    }
};

// Records every cell the list draws.
class CellList : public TestList {
public:
    struct Cell {
        int column;
        RECT rc;
        std::string text;
    };
    std::vector<Cell> cells;
    // Notes the cell and then lets the base class draw it, because the test examines the pixels as
    // well.
    void OnDrawItemText(HDC dc, int column, RECT cell, char* text) override
    {
        cells.push_back({column, cell, text ? text : ""});
        KListView::OnDrawItemText(dc, column, cell, text);
    }
};

TEST_F(ListFixture, RowPaintIsLinearInColumnsAndCellsLandInTheirColumns)
{
    delete list;
    CellList* cl = new CellList;
    // The fixture's pointer takes the new list over, so TearDown deletes it and the fixture's
    // helpers work on it.
    list = cl;
    ASSERT_EQ(1, list->Create(GetModuleHandleA(nullptr), wndtest::VisibleHost(),
                              WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDRAWFIXED,
                              wndtest::Rect(0, 0, 400, 300), WC_LISTVIEWA));
    // Shown columns in reverse of the table, two descriptors hidden, every third one right
    // aligned: each cell must take its own column's text, place and alignment.
    const int counts[] = {5, 10, 20};
    int sent[3] = {};
    for (int k = 0; k < 3; k++) {
        int shown = counts[k];
        SCOPED_TRACE(shown);
        std::vector<std::string> names;
        for (int i = 0; i < shown + 2; i++)
            names.push_back("K" + std::to_string(i));
        Fill(table, names);
        for (int i = 0; i < shown + 2; i++)
            table[i].alignment = i % 3 == 2 ? 2 : 0;
        std::vector<int> ord, widths;
        for (int p = 0; p < shown; p++) {
            // Column p shows descriptor shown + 1 - p. With five columns these are 6, 5, 4, 3 and
            // 2, which leaves 0 and 1 hidden.
            ord.push_back(shown + 1 - p);
            widths.push_back(48);
        }
        WritePrivateProfileStringA("L", "siz", std::to_string(shown).c_str(), ini.c_str());
        WriteInts("ord", ord);
        WriteInts("width", widths);
        SendMessageA(list->m_hWnd, LVM_DELETEALLITEMS, 0, 0);
        Init();
        ASSERT_EQ(shown, list->GetCountColumn());
        std::vector<std::string> row;
        for (int c = 0; c < shown; c++)
            row.push_back("c" + std::to_string(c));
        AddRows({row});

        RowPaint paint(list);
        paint.Draw();  // the first paint may look the columns up once
        // Forgets the cells of the first paint, so that the list below holds one entry per column.
        cl->cells.clear();
        {
            // The root is the list's parent, so messages to the list and to its header are both
            // counted. The block removes the hook before the checks send messages of their own.
            SentCounter counter(GetParent(list->m_hWnd));
            paint.Draw();
            sent[k] = SentCounter::s_count;
        }
        const wndtest::MemBitmap& bmp = paint.bmp;

        ASSERT_EQ((size_t)shown, cl->cells.size());
        HWND header = list->m_Header.m_hWnd;
        for (const auto& cell : cl->cells) {
            int c = cell.column;
            SCOPED_TRACE(c);
            EXPECT_EQ("c" + std::to_string(c), cell.text);
            if (c > 0) {
                RECT hr = {};
                // Column 0 is left out of this comparison. For the others the header's own
                // rectangle gives the edges the cell must have.
                SendMessageA(header, HDM_GETITEMRECT, c, (LPARAM)&hr);
                EXPECT_EQ(hr.left, cell.rc.left);
                EXPECT_EQ(hr.right, cell.rc.right);
            }
            // The ink sits at the side the column's descriptor asks for.
            int lo = cell.rc.right, hi = cell.rc.left - 1;
            for (int x = cell.rc.left; x < cell.rc.right; x++)
                for (int y = cell.rc.top; y < cell.rc.bottom; y++)
                    if (bmp.Pixel(x, y) != 0xFFFFFFu) {
                        lo = x < lo ? x : lo;
                        hi = x > hi ? x : hi;
                    }
            ASSERT_LE(lo, hi) << "nothing drawn in the cell";
            // The same formula as for the order leads back to the descriptor: with five columns,
            // column 1 shows descriptor 5, and 5 % 3 = 2 makes it right aligned.
            bool right = (shown + 1 - c) % 3 == 2;
            if (right)
                EXPECT_LE(cell.rc.right - hi, 6) << "right aligned";
            else
                EXPECT_LE(lo - cell.rc.left, 6) << "left aligned";
            // A left aligned text must also end well before the right edge, so ink across the
            // whole width cannot pass as left aligned.
            EXPECT_GT(cell.rc.right - hi, right ? 0 : 10);
        }
    }
    // The same few messages for every further column, however many there are.
    int step = (sent[1] - sent[0]) / 5;
    EXPECT_EQ(sent[1] - sent[0], 5 * step) << sent[0] << " " << sent[1] << " " << sent[2];
    EXPECT_EQ(sent[2] - sent[1], 10 * step) << sent[0] << " " << sent[1] << " " << sent[2];
    EXPECT_LE(step, 6) << sent[1];

    // Two columns of one header text each show their own cells.
    Fill(table, {"", "", "X"});
    // A null value deletes the key. Without count and order the list returns to the table's own
    // order.
    WritePrivateProfileStringA("L", "siz", nullptr, ini.c_str());
    WritePrivateProfileStringA("L", "ord", nullptr, ini.c_str());
    WriteInts("width", {60, 60, 60});
    SendMessageA(list->m_hWnd, LVM_DELETEALLITEMS, 0, 0);
    Init();
    AddRows({{"a", "b", "c"}});
    RowPaint paint(list);
    cl->cells.clear();
    paint.Draw();
    std::string drawn;
    for (const auto& cell : cl->cells)
        drawn += std::to_string(cell.column) + "=" + cell.text + ";";
    EXPECT_EQ("0=a;1=b;2=c;", drawn);
}

TEST_F(ListFixture, CheckBoxClickTogglesAndTicksAreDrawn)
{
    SendMessageA(list->m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
    Fill(table, {"A"});
    Init();
    AddRows({{"row"}});
    auto image = [&]() {
        // The control keeps the state image number in bits 12 to 15, so the shift gives the plain
        // number: 1 for an empty box, 2 for a checked one.
        return ((UINT)SendMessageA(list->m_hWnd, LVM_GETITEMSTATE, 0, LVIS_STATEIMAGEMASK) >> 12);
    };
    LVITEMA it = {};
    it.stateMask = LVIS_STATEIMAGEMASK;
    // The box starts out empty, so the first click must give 2 and the second 1.
    it.state = INDEXTOSTATEIMAGEMASK(1);
    SendMessageA(list->m_hWnd, LVM_SETITEMSTATE, 0, (LPARAM)&it);
    RECT label;
    label.left = LVIR_LABEL;
    SendMessageA(list->m_hWnd, LVM_GETITEMRECT, 0, (LPARAM)&label);
    // The middle of the row, so just the horizontal position decides whether a click hits the box:
    // 8 is inside and 40 is not.
    int y = (label.top + label.bottom) / 2;
    list->OnLButtonDown(0, POINT{8, y});
    EXPECT_EQ(2u, image());
    list->OnLButtonDown(0, POINT{8, y});
    EXPECT_EQ(1u, image());
    list->OnLButtonDown(0, POINT{40, y});
    EXPECT_EQ(1u, image()) << "outside the box";

    // A state image of 0 draws a tick like a checked row; 1 draws none.
    RECT bounds;
    bounds.left = LVIR_BOUNDS;
    SendMessageA(list->m_hWnd, LVM_GETITEMRECT, 0, (LPARAM)&bounds);
    int h = bounds.bottom - bounds.top;
    // Gives the row a state image, draws it on white and counts the black pixels in the box. It
    // changes the real row through the shared item structure, so a later call starts from the
    // state of the one before.
    auto dark = [&](UINT state) {
        it.state = INDEXTOSTATEIMAGEMASK(state);
        SendMessageA(list->m_hWnd, LVM_SETITEMSTATE, 0, (LPARAM)&it);
        wndtest::MemBitmap bmp(bounds.right, bounds.bottom, 0xFFFFFF);
        DRAWITEMSTRUCT dis = {};
        dis.itemID = 0;
        dis.rcItem = bounds;
        dis.hDC = bmp.dc();
        dis.hwndItem = list->m_hWnd;
        list->OnDrawItem(&dis);
        int n = 0;
        // The box is taken as a square at the left, as wide as the row is high. The margins of 3
        // and 4 pixels leave its frame out, so an empty box counts 0.
        for (int x = 3; x < h - 3; x++)
            for (int yy = bounds.top + 4; yy < bounds.bottom - 4; yy++)
                n += bmp.Pixel(x, yy) == 0;
        return n;
    };
    EXPECT_GT(dark(0), 0);
    EXPECT_GT(dark(2), 0);
    EXPECT_EQ(0, dark(1));
}

TEST_F(ListFixture, HeaderPaintsItselfAndKeepsColumnsWide)
{
    Fill(table, {"A", "B"});
    WriteInts("width", {60, 80});
    Init();
    ASSERT_NE(nullptr, list->m_Header.m_hWnd);
    RECT rc;
    GetClientRect(list->m_Header.m_hWnd, &rc);
    // An odd ground colour that matches none of the expected ones, so an area left unpainted would
    // fail the checks.
    wndtest::MemBitmap bmp(rc.right, rc.bottom, RGB(1, 2, 3));
    list->m_Header.Draw(bmp.dc());
    // Without the custom look: the fixed face, framed by a full rectangle.
    EXPECT_EQ(GetStyleColor(6) & 0xFFFFFF, bmp.Pixel(rc.right - 1, rc.bottom / 2));
    EXPECT_EQ(GetStyleColor(6) & 0xFFFFFF, bmp.Pixel(rc.right - 5, 0));
    EXPECT_EQ(GetStyleColor(15) & 0xFFFFFF, bmp.Pixel(rc.right - 5, rc.bottom / 2));
    // The first column covers pixels 0 to 59. Its last pixel is the dark divider and the white
    // line is the first pixel of the next column; together they look raised.
    EXPECT_EQ(0xFFFFFFu, bmp.Pixel(60, rc.bottom / 2)) << "white line inside the second column";
    EXPECT_EQ(GetStyleColor(6) & 0xFFFFFF, bmp.Pixel(59, rc.bottom / 2));

    // Border style 1: only a line along the bottom edge.
    EXPECT_EQ(0, list->SetStyleBorder(1));
    wndtest::MemBitmap lined(rc.right, rc.bottom, RGB(1, 2, 3));
    list->m_Header.Draw(lined.dc());
    // With this style the top edge shows the plain face colour, where the full frame had its line.
    EXPECT_EQ(GetStyleColor(15) & 0xFFFFFF, lined.Pixel(rc.right - 5, 0));
    EXPECT_EQ(GetStyleColor(6) & 0xFFFFFF, lined.Pixel(rc.right - 5, rc.bottom - 1));
    EXPECT_EQ(1, list->SetStyleBorder(0));

    SendMessageA(list->m_hWnd, LVM_SETCOLUMNWIDTH, 1, 4);
    // The width of 4 was set directly, past the header's own limit. Releasing the button over the
    // header raises it to 20 and clears the pressed column.
    SendMessageA(list->m_Header.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(20, Width(1));
    EXPECT_EQ(-1, list->m_Header.m_nPressed);

    // A press inside a column presses it; the nearest divider is tracked.
    list->m_Header.OnLButtonDown(0, POINT{30, 5});
    EXPECT_EQ(0, list->m_Header.m_nPressed);
    EXPECT_EQ(1, list->m_Header.m_nTracked);
    // At 58 the press is 2 pixels from the divider at 60. It counts as a grip on the divider, so
    // column 0 is tracked and no column is pressed.
    list->m_Header.OnLButtonDown(0, POINT{58, 5});
    EXPECT_EQ(-1, list->m_Header.m_nPressed);
    EXPECT_EQ(0, list->m_Header.m_nTracked);
    EXPECT_EQ(5, list->m_Header.m_nTrackLeft);
    // Dragging that divider closer than 20 pixels to the column's left edge is swallowed.
    EXPECT_EQ(0, SendMessageA(list->m_Header.m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(12, 5)));
}

TEST_F(ListFixture, SortImagesAndPopupMenu)
{
    Fill(table, {"A", "B"});
    Init();
    list->InitSortImg();
    ASSERT_NE(nullptr, list->m_hSortImg);
    EXPECT_EQ(2, ImageList_GetImageCount(list->m_hSortImg));
    // The header is given the list's own images and not a copy. Both handles are therefore cleared
    // together when Init runs again.
    EXPECT_EQ(list->m_hSortImg, list->m_Header.m_hImgList);
    Init();
    EXPECT_EQ(nullptr, list->m_hSortImg) << "Init takes the arrows away";
    EXPECT_EQ(nullptr, list->m_Header.m_hImgList);
    ASSERT_EQ(3u, list->m_Menu.GetCount());
    EXPECT_EQ(1006u, list->m_Menu.GetItem(0)->id);
    EXPECT_STREQ("Колонки", list->m_Menu.GetItem(0)->text);
    EXPECT_EQ(109u, list->m_Menu.GetItem(1)->id);
    EXPECT_STREQ("Шрифт", list->m_Menu.GetItem(1)->text);
    EXPECT_EQ(115u, list->m_Menu.GetItem(2)->id);
    // The third entry opens the list's own copy menu, which is held by address and so must live as
    // long as the main menu.
    EXPECT_EQ(&list->m_CopyMenu, list->m_Menu.GetItem(2)->subMenu);
}

}  // namespace

namespace {

TEST_F(ListFixture, ErasesUncoveredAreasAndRepaintsThroughItsCache)
{
    Fill(table, {"A", "B"});
    // Two columns of 50 leave most of the client area uncovered, which gives an area to the right
    // of the rows to check.
    WriteInts("width", {50, 50});
    Init();
    RECT client;
    GetClientRect(list->m_hWnd, &client);
    // Black ground, so a pixel that the erase skipped reads as 0.
    wndtest::MemBitmap empty(client.right, client.bottom, 0);
    EXPECT_EQ(1, list->OnEraseBkGnd(empty.dc()));
    EXPECT_EQ(0xFFFFFFu, empty.Pixel(client.right / 2, client.bottom / 2)) << "no rows: all white";

    AddRows({{"one", "1"}, {"two", "2"}});
    list->SetBkgrColor(RGB(0, 0, 200));
    wndtest::MemBitmap bmp(client.right, client.bottom, 0);
    EXPECT_EQ(1, list->OnEraseBkGnd(bmp.dc()));
    RECT last;
    last.left = LVIR_BOUNDS;
    SendMessageA(list->m_hWnd, LVM_GETITEMRECT, 1, (LPARAM)&last);
    EXPECT_EQ(0xFFFFFFu, bmp.Pixel(5, last.bottom + 3)) << "below the last row";
    EXPECT_EQ(0xFFFFFFu, bmp.Pixel(last.right + 3, last.top + 2)) << "right of the rows";
    // Erasing leaves the area of the rows alone, since they are drawn in full afterwards; painting
    // it twice would flicker.
    EXPECT_EQ(0u, bmp.Pixel(last.right - 3, last.top + 2)) << "rows are left to the row drawing";

    wndtest::MemBitmap full(client.right, client.bottom, 0);
    list->LockDraw();
    // Called under a lock on purpose: the repaint must still draw, and it must leave the lock in
    // force when it is done.
    list->RedrawList(full.dc());
    EXPECT_TRUE(list->m_bRedrawOff) << "the lock is kept around the repaint";
    list->UnLockDraw();
    EXPECT_EQ(RGB(0, 0, 200), full.Pixel(last.right - 3, last.top + 2));
    EXPECT_EQ(0xFFFFFFu, full.Pixel(5, last.bottom + 3));
}

TEST_F(ListFixture, StoredFontIsApplied)
{
    Fill(table, {"A"});
    LOGFONTA lf = {};
    lf.lfHeight = -23;
    lf.lfWeight = FW_BOLD;
    strcpy(lf.lfFaceName, "Tahoma");
    WritePrivateProfileStructA("L", "font", &lf, sizeof lf, ini.c_str());
    Init();
    ASSERT_NE(nullptr, list->m_hFont);
    LOGFONTA got = {};
    GetObjectA((HFONT)SendMessageA(list->m_hWnd, WM_GETFONT, 0, 0), sizeof got, &got);
    EXPECT_EQ(-23, got.lfHeight);
    EXPECT_EQ(FW_BOLD, got.lfWeight);
    // A value of another size is not a font.
    int junk[3] = {1, 2, 3};
    // Three integers take 12 bytes, not the size of a LOGFONTA, so the value cannot be read as a
    // font. The list then keeps the very handle it had.
    WritePrivateProfileStructA("L", "font", junk, sizeof junk, ini.c_str());
    HFONT before = list->m_hFont;
    Init();
    EXPECT_EQ(before, list->m_hFont);
}

}  // namespace

namespace {

struct FontScript {
    HWND list = nullptr;
    bool applied = false;
    // The list's font right after Apply, noted before cancel can change it again.
    HFONT afterApply = nullptr;
    TestList* object = nullptr;
};
// Hands the script to the timer callback, which has no parameter for it. It is set just before the
// dialog opens and cleared after it closes.
FontScript* s_font = nullptr;

// Searches by the system's dialog class, because the title of the common font dialog depends on
// the language of the system. Returning FALSE ends the search at the first visible match; without
// a match the caller's handle stays null, so it must start as null.
BOOL CALLBACK FindThreadDialog(HWND hwnd, LPARAM out)
{
    char cls[32];
    GetClassNameA(hwnd, cls, sizeof cls);
    if (strcmp(cls, "#32770") == 0 && IsWindowVisible(hwnd)) {
        *(HWND*)out = hwnd;
        return FALSE;
    }
    return TRUE;
}

// Waits, tick by tick, until the font dialog is visible, then presses Apply and cancel once.
void CALLBACK DriveFontDialog(HWND, UINT, UINT_PTR id, DWORD)
{
    HWND dlg = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindThreadDialog, (LPARAM)&dlg);
    if (!dlg || !s_font || s_font->applied)
        return;
    KillTimer(nullptr, id);
    s_font->applied = true;
    // Apply is sent, so it has been carried out when the font is read in the next statement.
    // Cancel is posted and is handled by the dialog's own loop after this callback has returned.
    SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(1026, BN_CLICKED), (LPARAM)GetDlgItem(dlg, 1026));
    s_font->afterApply = s_font->object->m_hFont;
    PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), (LPARAM)GetDlgItem(dlg, IDCANCEL));
}

TEST_F(ListFixture, FontDialogApplyAndCancelKeepTheFontInUse)
{
    Fill(table, {"A"});
    LOGFONTA lf = {};
    lf.lfHeight = -19;
    strcpy(lf.lfFaceName, "Tahoma");
    WritePrivateProfileStructA("L", "font", &lf, sizeof lf, ini.c_str());
    Init();
    FontScript script;
    script.object = list;
    s_font = &script;
    SetTimer(nullptr, 0, 1, DriveFontDialog);
    list->OnCommand(0, KLV_CMD_FONT, nullptr);
    s_font = nullptr;
    ASSERT_TRUE(script.applied);
    EXPECT_NE(nullptr, script.afterApply) << "Apply gives the list a font of its own";
    LOGFONTA got = {};
    GetObjectA((HFONT)SendMessageA(list->m_hWnd, WM_GETFONT, 0, 0), sizeof got, &got);
    EXPECT_EQ(-19, got.lfHeight) << "cancel goes back to the font in use when the dialog opened";
    // The list's handle and the one in the control must be the same, or the control would go on
    // using a font that the list no longer keeps.
    EXPECT_EQ(list->m_hFont, (HFONT)SendMessageA(list->m_hWnd, WM_GETFONT, 0, 0));
}

}  // namespace

// ---- bulk changes and owner data ------------------------------------------------------

namespace {

// Counts the paints that reach the list.
class PaintList : public TestList {
public:
    int paints = 0;
    // Counts the message before the base class handles it, so a paint is counted even when the
    // list draws nothing for it.
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_PAINT)
            paints++;
        return KListView::WndProc(message, wParam, lParam);
    }
};

// Runs what is queued on this thread, a bounded number of messages (a paint that never ends
// would otherwise hold the test).
void RunQueued()
{
    MSG m;
    // A window that does not validate its area is sent a paint again and again, so an unbounded
    // loop could run for ever. At the limit the paint counts give the fault away.
    for (int k = 0; k < 2000 && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE); k++) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

struct PaintFixture : ::testing::Test {
    PaintList* list = nullptr;
    std::vector<KStList> table;

    // Creates the list and runs the queue before the counter is cleared, so paints caused by the
    // creation and the first layout are not charged to a test.
    void Make(DWORD style)
    {
        ZorbStartServices();
        list = new PaintList;
        RECT rc = wndtest::Rect(0, 0, 400, 300);
        ASSERT_EQ(1, list->Create(GetModuleHandleA(nullptr), wndtest::VisibleHost(),
                                  WS_CHILD | LVS_REPORT | LVS_OWNERDRAWFIXED | style, rc,
                                  WC_LISTVIEWA));
        Fill(table, {"A", "B", "C"});
        // Null for the file and the section: these lists have no stored layout.
        list->Init(nullptr, nullptr, table.data(), (unsigned long)table.size());
        RunQueued();
        list->paints = 0;
    }
    void SetUp() override { Make(WS_VISIBLE); }
    void TearDown() override { delete list; }
    // Rows added one by one, the queue run every 100 rows as a busy program would.
    void AddRows(int from, int count)
    {
        char text[32];
        for (int r = from; r < from + count; r++) {
            snprintf(text, sizeof text, "row %d", r);
            int at = list->InsertItem(text, nullptr, r);
            for (int c = 1; c < 3; c++) {
                snprintf(text, sizeof text, "%d.%d", r, c);
                list->SetItemText(at, c, text);
            }
            if (r % 100 == 99)
                RunQueued();
        }
    }
};

}  // namespace

TEST_F(PaintFixture, FillOfAThousandRowsPaintsOnceAfterTheUnlock)
{
    {
        KListView::FillScope fill(list);
        EXPECT_TRUE(list->InFill());
        // The queue runs ten times during this fill, so a list that was not locked would have
        // painted by then.
        AddRows(0, 1000);
        RunQueued();
        EXPECT_EQ(0, list->paints) << "painted while filling";
    }
    EXPECT_FALSE(list->InFill());
    RunQueued();
    // The end of the scope invalidates the list once, so a thousand rows cost a single paint.
    EXPECT_EQ(1, list->paints);
    EXPECT_EQ(1000, list->GetCountItems());
    // Drawing is on again: a change now paints.
    list->paints = 0;
    // Guards against a lock that is left behind: the count of rows alone would not show it.
    InvalidateRect(list->m_hWnd, nullptr, TRUE);
    RunQueued();
    EXPECT_EQ(1, list->paints);
}

TEST_F(PaintFixture, NestedScopesAndTheListsOwnBulkChangesPaintOnce)
{
    {
        KListView::FillScope outer(list);
        AddRows(0, 200);
        {
            KListView::FillScope inner(list);
            AddRows(200, 200);
        }
        // The inner scope has ended but the outer one has not. Locks are counted, so the queue
        // must still bring no paint.
        RunQueued();
        EXPECT_EQ(0, list->paints) << "the inner scope unlocked";
        table[1].type = KLV_TYPE_INT;
        list->SetSort(1);  // a re-sort opens its own scope inside this one
        // Init is a bulk change too and must not lift the lock of the scope around it.
        list->Init(nullptr, nullptr, table.data(), (unsigned long)table.size());
        RunQueued();
        EXPECT_EQ(0, list->paints);
    }
    RunQueued();
    EXPECT_EQ(1, list->paints);
    // A re-sort on its own: one paint.
    list->paints = 0;
    // Outside a scope the sort has to lock for itself, otherwise the moving rows could paint
    // several times.
    list->SetSort(1);
    RunQueued();
    EXPECT_EQ(1, list->paints);
}

TEST_F(PaintFixture, ScopesLeaveALockByHandAHiddenListAndAListWithoutWindowAlone)
{
    // Locked by hand before the scope: still locked after it, its own unlock redraws.
    list->LockDraw();
    {
        KListView::FillScope fill(list);
        AddRows(0, 50);
    }
    RunQueued();
    EXPECT_EQ(0, list->paints);
    // Just the lock taken by hand is left at this point, and releasing it brings the one paint for
    // the rows added above.
    list->UnLockDraw();
    RunQueued();
    EXPECT_EQ(1, list->paints);

    // A hidden list is filled locked and stays hidden.
    ShowWindow(list->m_hWnd, SW_HIDE);
    {
        KListView::FillScope fill(list);
        AddRows(50, 50);
    }
    // The default handling of WM_SETREDRAW works by clearing and setting the visible style, so
    // turning drawing back on could show a hidden list. The style is therefore checked, not just
    // the rows.
    EXPECT_FALSE(GetWindowLongPtrA(list->m_hWnd, GWL_STYLE) & WS_VISIBLE);
    EXPECT_EQ(100, list->GetCountItems());
    // So does a plain control under a scope of its window.
    {
        // This form of the scope takes a bare window handle and must respect the hidden state in
        // the same way.
        KListView::FillScope fill(list->m_hWnd);
    }
    EXPECT_FALSE(GetWindowLongPtrA(list->m_hWnd, GWL_STYLE) & WS_VISIBLE);

    // The list has no window yet. Nested scopes must still keep their count and the insertion must
    // fail with -1, not reach for a window.
    KListView none;
    {
        KListView::FillScope fill(&none);
        KListView::FillScope inner(&none);
        EXPECT_TRUE(none.InFill());
        EXPECT_EQ(-1, none.InsertItem((char*)"x", nullptr, 0));
    }
    EXPECT_FALSE(none.InFill());
    none.LockDraw();
    none.UnLockDraw();
}

namespace {

// Rows kept by the list's user: a name and a number each.
class OwnerList : public CellList {
public:
    struct Row {
        std::string name;
        int number;
    };
    std::vector<Row> rows;
    // The column is named by its descriptor number: 0 is the name, another number the integer. The
    // text is cut to the buffer and terminated, and the result is the length after cutting.
    int OwnerCellText(int row, unsigned long number, char* buffer, unsigned long size) override
    {
        const Row& r = rows[(size_t)row];
        snprintf(buffer, size, "%s", number == 0 ? r.name.c_str() : std::to_string(r.number).c_str());
        return (int)strlen(buffer);
    }
    LPARAM OwnerRowParam(int row) override { return 1000 + rows[(size_t)row].number; }
    // Entry p of the order holds the old index of the row that goes to place p: 2, 0, 1 puts the
    // third row first. The sorted rows are built aside, because moving them in place would
    // overwrite rows still needed.
    void OwnerReorder(const int* order, int count) override
    {
        std::vector<Row> sorted;
        for (int p = 0; p < count; p++)
            sorted.push_back(rows[(size_t)order[p]]);
        rows.swap(sorted);
    }
};

}  // namespace

TEST_F(ListFixture, OwnerDataListShowsSortsAndAnswersFromTheOwnersRows)
{
    OwnerList owner;
    RECT rc = wndtest::Rect(0, 0, 400, 300);
    ASSERT_EQ(1, owner.Create(GetModuleHandleA(nullptr), wndtest::VisibleHost(),
                              WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDRAWFIXED | LVS_OWNERDATA,
                              rc, WC_LISTVIEWA));
    Fill(table, {"Name", "Number"});
    table[1].type = KLV_TYPE_INT;
    owner.Init(nullptr, nullptr, table.data(), (unsigned long)table.size());
    ASSERT_TRUE(owner.IsOwnerData());
    EXPECT_FALSE(list->IsOwnerData());
    const int n = 5000;
    // The multiplier shares no factor with 5000, so the numbers from -100 to 4899 occur once each
    // in scrambled order: row 0 gets -100 and row 1 gets 7919 - 5000 - 100 = 2819.
    for (int i = 0; i < n; i++)
        owner.rows.push_back({"row " + std::to_string(i), (i * 7919) % n - 100});
    {
        KListView::FillScope fill(&owner);
        // The rows are in place before their count is announced, since the list may ask for a cell
        // as soon as it knows the count.
        owner.SetRowCount(n);
    }
    EXPECT_EQ(n, owner.GetCountItems());
    EXPECT_EQ(-1, owner.InsertItem((char*)"x", nullptr, 0)) << "rows belong to the owner";
    // Cells cannot be set through the list either; 0 reports the refusal.
    EXPECT_EQ(0, owner.SetItemText(0, 0, (char*)"x"));

    char text[64];
    EXPECT_GT(owner.GetItemText(3, (char*)"Number", text, sizeof text), 0);
    EXPECT_STREQ(std::to_string(owner.rows[3].number).c_str(), text);
    EXPECT_EQ(1000 + owner.rows[3].number, owner.GetItemParam(3));
    // OwnerRowParam would index past the vector for this row, so the list has to give the 0
    // itself.
    EXPECT_EQ(0, owner.GetItemParam(n)) << "past the rows";

    // The sort orders the owner's rows by the number column's rule.
    owner.SetSort(1);
    // Checked before the loop, which would otherwise read past the end if the reordering had lost
    // rows.
    ASSERT_EQ((size_t)n, owner.rows.size());
    bool ordered = true;
    for (int i = 1; i < n; i++)
        ordered = ordered && owner.rows[(size_t)i - 1].number <= owner.rows[(size_t)i].number;
    EXPECT_TRUE(ordered);
    EXPECT_EQ(-100, owner.rows[0].number);

    // Rows are drawn from the owner's cells, each in its column.
    RowPaint paint(&owner);
    owner.cells.clear();
    paint.Draw();
    ASSERT_EQ(2u, owner.cells.size());
    EXPECT_EQ(owner.rows[0].name, owner.cells[0].text);
    EXPECT_EQ("-100", owner.cells[1].text);
    EXPECT_EQ(1, owner.cells[1].column);

    // The control's own questions, forwarded by the parent, are answered for this list only.
    NMLVDISPINFOA a = {};
    a.hdr.hwndFrom = owner.m_hWnd;
    a.hdr.code = LVN_GETDISPINFOA;
    a.item.mask = LVIF_TEXT | LVIF_PARAM;
    a.item.iItem = 1;
    a.item.iSubItem = 0;
    a.item.pszText = text;
    // Room for five characters and the terminator. After the sort row 1 has the number -99 and the
    // name "row 2679", which must arrive as "row 2".
    a.item.cchTextMax = 6;
    // Starts with a value other than the expected 0, to show that the call really sets it.
    LRESULT result = 7;
    ASSERT_TRUE(owner.AnswerNotify(&a.hdr, &result));
    EXPECT_EQ(0, result);
    EXPECT_EQ(owner.rows[1].name.substr(0, 5), text) << "bounded by the control's buffer";
    EXPECT_EQ(1000 + owner.rows[1].number, a.item.lParam);
    NMLVDISPINFOW w = {};
    wchar_t wide[16];
    w.hdr.hwndFrom = owner.m_hWnd;
    // The control may ask in the wide form although the list works with byte text, so the answer
    // has to be converted. Here the limit counts wide characters, not bytes.
    w.hdr.code = LVN_GETDISPINFOW;
    w.item.mask = LVIF_TEXT;
    w.item.iItem = 0;
    w.item.iSubItem = 1;
    w.item.pszText = wide;
    w.item.cchTextMax = 16;
    ASSERT_TRUE(owner.AnswerNotify(&w.hdr, &result));
    EXPECT_STREQ(L"-100", wide);
    // The same question from another window must be declined, so that a parent can offer a
    // notification to several lists in turn.
    a.hdr.hwndFrom = list->m_hWnd;
    EXPECT_FALSE(owner.AnswerNotify(&a.hdr, &result)) << "another list's notification";
    a.hdr.hwndFrom = owner.m_hWnd;
    a.hdr.code = LVN_COLUMNCLICK;
    // A click on a column of this very list is not a request for data and is left to the parent's
    // other handling.
    EXPECT_FALSE(owner.AnswerNotify(&a.hdr, &result));

    // The copy of selected rows reads the owner's cells.
    LVITEMA sel = {};
    sel.stateMask = LVIS_SELECTED;
    sel.state = LVIS_SELECTED;
    // The selection is kept by the control even for rows it does not store, so the copy finds row
    // 0 there and fetches the text from the owner: "row 0;-100" and a line break.
    SendMessageA(owner.m_hWnd, LVM_SETITEMSTATE, 0, (LPARAM)&sel);
    owner.OnCommand(0, KLV_CMD_COPYALL, nullptr);
    EXPECT_EQ(owner.rows[0].name + ";-100\n", ClipText());
}
