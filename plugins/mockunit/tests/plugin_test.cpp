// The real mockunit.dll under the test host, whose history side answers from a table of device
// records: the window's two lists, choosing a virtual device, its members added and removed,
// devices made, renamed and deleted, and the server's answers; the server blocks as tables.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DlgSelectDevice.h"
#include "MainWndMockunit.h"
#include "VirtualBlocks.h"
#include "dialoghand.h"
#include "pluginhost.h"
#include "screenshot.h"
#include "support.h"

namespace {

using tolvatest::ListCell;
using tolvatest::WaitFor;

// The four bytes as they lie in memory, the form in which the blocks and images hold a number.
std::string U32(UINT32 v) { return std::string((const char*)&v, 4); }
// The terminating NUL is part of the result, so Str("") is one byte and serves as the empty name.
std::string Str(const char* s) { return std::string(s) + '\0'; }

// The record is zeroed first, so fields not set here, the image pointer and its length among them,
// are 0. Names too long for their field are cut and still end in a NUL.
OndrelDev Record(int id, const char* name, UINT32 number, const char* user = "")
{
    OndrelDev d;
    memset(&d, 0, sizeof d);
    d.size = ONDRELDEV_SIZE;
    d.id = id;
    d.number = number;
    lstrcpynA(d.name, name, sizeof d.name);
    lstrcpynA(d.username, user, sizeof d.username);
    return d;
}

// The history plug-in's side: the device records and the virtual devices' images.
struct HistorySide {
    std::vector<OndrelDev> records;
    std::map<UINT32, std::string> images;   // by device number
    // Counts the requests for the whole device table, which lets the tests see whether and how
    // often the list was reloaded.
    int asks = 0;
    int Answer(const PluginMsg& m)
    {
        OndrelDev* out = (OndrelDev*)m.data;
        switch (m.msg) {
        case PM_GETALLONDRELDEV:
            ++asks;
            // Records are copied only when the caller's room matches the table exactly; otherwise
            // just the count goes back and the caller has to ask again. With five records, a
            // request for 10 returns 5 and copies nothing, and the next one for 5 gets them.
            if (m.len == records.size())
                memcpy(out, records.data(), records.size() * sizeof(OndrelDev));
            return (int)records.size();
        // An id that is not in the table leaves the caller's record untouched, and the return
        // value is 0 in both cases.
        case PM_GETONDRELDEVID:
            for (const OndrelDev& d : records)
                if ((UINT32)d.id == m.number)
                    *out = d;
            return 0;
        // The return value is 1 whether or not the device exists. An unknown one is told by the
        // cleared name and the number 0, which is how the member "ghost" ends up without a record.
        case PM_GETONDRELDEV:
            for (const OndrelDev& d : records)
                if (d.number == m.number && strcmp(d.name, m.name) == 0) {
                    *out = d;
                    return 1;
                }
            memset(out->name, 0, sizeof out->name);
            out->number = 0;
            return 1;
        case PM_GETEPROM: {
            if ((m.flags & 0xFF) != 1 || !images.count(m.number))
                return 0;
            // The caller's buffer and its size are saved first, because copying the whole record
            // over *out replaces both fields.
            BYTE* block = out->eprom;
            UINT16 room = out->leneprom;
            for (const OndrelDev& d : records)
                if (d.number == m.number)
                    *out = d;
            const std::string& image = images[m.number];
            out->eprom = block;
            // The image is cut to the caller's room, and the length field then tells how many
            // bytes were really copied.
            out->leneprom = (UINT16)std::min<size_t>(room, image.size());
            memcpy(block, image.data(), out->leneprom);
            return 1;
        }
        default:
            return 0;
        }
    }
};

// Loads the plug-in into a host whose questions m_side answers, and finds the window's two lists.
// Each test starts with three ordinary devices and two virtual ones, GROUP1 with three members and
// GROUP2 with none.
class MockunitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_side.records = {Record(1, "truck1", 101, "Первый"), Record(2, "truck2", 102), Record(3, "bus3", 103),
                          Record(11, "GROUP1", 1000001, "Автоколонна 1"), Record(12, "GROUP2", 1000002)};
        // The second entry, "ghost", matches no record above, so the tests can follow a member
        // that is known only from the image.
        m_side.images[1000001] = Str("truck1") + U32(101) + Str("ghost") + U32(999) + Str("bus3") + U32(103) +
                                 Str("") + U32(0);
        m_side.images[1000002] = Str("") + U32(0);
        // Must be set before the window is opened: PM_GETWIN reads all records as soon as it has
        // made the window.
        m_host.SetAnswer([this](const PluginMsg& m, void*) { return m_side.Answer(m); });
        ASSERT_TRUE(m_dir.CopyIn(tolvatest::BuiltProgramDir() + "sys\\Plugins\\mockunit.dll", "sys\\Plugins\\mockunit.dll"));
        ASSERT_TRUE(m_host.Load(m_dir / "sys\\Plugins\\mockunit.dll"));
        m_window = OpenWindow();
        ASSERT_TRUE(m_window);
        m_members = tolvatest::FindChildWhere(m_window, [](HWND c) { return GetDlgCtrlID(c) == IDC_MOCKUNIT_MEMBERS; });
        ASSERT_TRUE(m_members);
        m_memberList = FindWindowExA(m_members, nullptr, WC_LISTVIEWA, nullptr);
        // The device list is recognised as the list view that is not the member list, so
        // m_memberList has to be found before this search.
        m_list = tolvatest::FindChildWhere(m_window, [&](HWND c) {
            char name[64] = "";
            GetClassNameA(c, name, sizeof name);
            return strcmp(name, WC_LISTVIEWA) == 0 && c != m_memberList;
        });
        ASSERT_TRUE(m_list && m_memberList);
    }
    HWND OpenWindow()
    {
        // The window handle comes back as the message's integer result and is widened again
        // through INT_PTR.
        HWND w = (HWND)(INT_PTR)m_host.Send(MakePluginMsg(PM_GETWIN));
        if (!w)
            return nullptr;
        RECT c;
        GetClientRect(m_host.Window(), &c);
        SetParent(w, m_host.Window());
        // The plug-in makes its window with a small fixed size, so it is stretched over the host's
        // client area here.
        MoveWindow(w, 0, 0, c.right, c.bottom, TRUE);
        ShowWindow(w, SW_SHOW);
        ShowWindow(m_host.Window(), SW_SHOWNOACTIVATE);
        UpdateWindow(m_host.Window());
        return w;
    }
    // The blocks sent to the server since the last Forget, as "<type>:<bytes>".
    std::vector<std::string> Blocks()
    {
        std::vector<std::string> out;
        for (const tolvatest::HostCall& c : m_host.Calls(PM_SENDMASCMD))
            out.push_back(std::to_string(c.msg.flags & 0xFF) + ":" + c.bytes);
        return out;
    }
    std::vector<std::string> Rows(HWND list)
    {
        std::vector<std::string> rows;
        for (int r = 0; r < ListView_GetItemCount(list); ++r)
            rows.push_back(ListCell(list, r, 0) + "|" + ListCell(list, r, 1) + "|" + ListCell(list, r, 2));
        return rows;
    }
    void Command(HWND window, int id)
    {
        HWND bar = FindWindowExA(window, nullptr, TOOLBARCLASSNAMEA, nullptr);
        // Sent the way a toolbar button reports a click, with the bar as the sender. The call
        // returns only when the command is done, including any dialog or box it opens, so whatever
        // answers those must be set up beforehand.
        SendMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)bar);
    }
    void Choose(int row)
    {
        // The list view notifies its parent of the selection while this call runs, so the member
        // list can be checked right after it.
        ListView_SetItemState(m_list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
    // Only hands the answer over: the plug-in copies the payload and posts it to its window.
    // Callers therefore have to wait for the effect instead of checking it at once.
    void Answer(const std::string& payload, BYTE flag = 79)
    {
        PluginMsg m = MakePluginMsg(PM_VIRTDEVCMD, (UINT_PTR)payload.data(), (UINT32)payload.size());
        m.flags = flag;
        m_host.Send(m);
    }

    // Members are destroyed in reverse order, so the host goes first, while the record table that
    // its answer callback reads through this still exists.
    tolvatest::ProgramFolder m_dir;
    HistorySide m_side;
    tolvatest::PluginHost m_host;
    HWND m_window = nullptr, m_list = nullptr, m_members = nullptr, m_memberList = nullptr;
};

}  // namespace

// Checks the blocks byte for byte against fields put together by hand, then the member and answer
// readers on whole, cut and empty input. It needs neither the DLL nor a window.
TEST(VirtualBlocks, RequestsAndAnswersOnTheWire)
{
    struct Row {
        const char* what;
        std::string block, wire;
    } rows[] = {
        {"new device", RenameBlock("", 0, "Колонна"), Str("") + U32(0) + Str("Колонна")},
        {"rename", RenameBlock("GROUP1", 1000001, "Новое"), Str("GROUP1") + U32(1000001) + Str("Новое")},
        {"members", WriteBlock("GROUP1", 1000001, "A", {{"t1", 5}, {"t2", 6}}),
         Str("GROUP1") + U32(1000001) + Str("A") + Str("t1") + U32(5) + Str("t2") + U32(6) + Str("") + U32(0)},
        {"no members", WriteBlock("G", 1000003, "", {}), Str("G") + U32(1000003) + Str("") + Str("") + U32(0)},
        {"delete", DeleteBlock("GROUP2", 1000002), std::string(1, '\2') + Str("GROUP2") + U32(1000002)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.wire, row.block);
    }
    // The entry "c" stands behind the empty name that ends the list and must not be read, so this
    // image counts as two members.
    std::string image = Str("a") + U32(1) + Str("b") + U32(2) + Str("") + U32(0) + Str("c") + U32(3);
    struct Members {
        const char* what;
        std::string image;
        size_t count;
    } members[] = {
        {"an empty name ends the list", image, 2},
        {"a cut entry is dropped", Str("a") + U32(1) + Str("b") + "\1\0", 1},
        {"all zeros", std::string(1024, '\0'), 0},
        {"no end within the image", Str("a") + U32(1), 1},
    };
    // In the cut case the literal after "b" is appended as a C string and adds a single byte, so
    // only one of the number's four bytes is there and just "a" is counted.
    for (const Members& m : members) {
        SCOPED_TRACE(m.what);
        EXPECT_EQ(m.count, ReadMembers((const BYTE*)m.image.data(), m.image.size()).size());
    }
    // 17 bytes are the two entries and the end mark: 6 for "a" (1 + 1 + 4), 6 for "b" and 5 for
    // the empty name with its 0. Reading and writing back must give exactly these and leave out
    // "c".
    EXPECT_EQ(image.substr(0, 17), MembersImage(ReadMembers((const BYTE*)image.data(), image.size())));

    struct Answers {
        const char* what;
        // Payloads with a zero code byte are built with an explicit length, since a plain literal
        // would end at that byte.
        std::string payload;
        bool read;
        int kind;
        const char* text;   // null: no box
        bool warning;
    } answers[] = {
        {"base changed", "\1", true, 1, nullptr, false},
        {"members stored", "\3", true, 3, nullptr, false},
        {"deleted", std::string("\2\0", 2) + Str("GROUP2") + U32(1000002), true, 2,
         "Устройство GROUP2_1000002 успешно удалено из базы.", false},
        {"error 5", std::string("\2\5") + Str("G") + U32(42), true, 2,
         "При удалении устройства G_000042 возникла ошибка.\nКод ошибки 5d(5h)", true},
        {"error 255", std::string("\2\xFF") + Str("G") + U32(42), true, 2,
         "При удалении устройства G_000042 возникла ошибка.\nКод ошибки 255d(FFh)", true},
        {"a cut delete answer", std::string("\2\0G", 3), false, 2, nullptr, false},
        {"an unknown kind", "\7", false, 7, nullptr, false},
        {"empty", "", false, 0, nullptr, false},
    };
    for (const Answers& a : answers) {
        SCOPED_TRACE(a.what);
        VirtualAnswer v;
        EXPECT_EQ(a.read, ReadVirtualAnswer((const BYTE*)a.payload.data(), a.payload.size(), &v));
        // The kind is checked for failed reads too: the cut delete answer still reports 2, and the
        // unknown one 7.
        EXPECT_EQ(a.kind, v.kind);
        if (a.text) {
            // Starts as the opposite of the expected value, so the check passes only if
            // DeleteResultText really sets it.
            bool warning = !a.warning;
            EXPECT_EQ(a.text, DeleteResultText(v, &warning));
            EXPECT_EQ(a.warning, warning);
        }
    }
}

TEST_F(MockunitTest, ListsTheVirtualDevicesAndTheMembersOfTheChosenOne)
{
    // A device with a user label shows it in the first column; GROUP2 has none and shows its name
    // and number instead. The three ordinary devices do not appear.
    EXPECT_EQ((std::vector<std::string>{"Автоколонна 1|GROUP1|1000001", "GROUP2_1000002|GROUP2|1000002"}), Rows(m_list));
    EXPECT_EQ(2, m_side.asks) << "five records: asked for 10, then for 5";
    char caption[64] = "";
    GetWindowTextA(m_window, caption, sizeof caption);
    EXPECT_STREQ("Объединённые объекты", caption);
    EXPECT_EQ(2, SendMessageA(m_window, 10036, 0, 0));
    char tab[MAX_PATH] = "";
    SendMessageA(m_window, 10041, (WPARAM)tab, MAX_PATH);
    // Only this part of the path is compared, because the folder before it depends on where the
    // DLL was copied.
    EXPECT_NE(nullptr, strstr(tab, "\\imgs\\virtual.bmp"));

    m_host.Forget();
    Choose(0);
    // "ghost" has no record: its row shows the image's entry.
    EXPECT_EQ((std::vector<std::string>{"Первый|truck1|101", "ghost_000999|ghost|999", "bus3_000103|bus3|103"}),
              Rows(m_memberList));
    std::vector<tolvatest::HostCall> fetch = m_host.Calls(PM_GETEPROM);
    // Choosing a device fetches its image exactly once. The message's length is the size of the
    // record; the room for the image is given inside the record.
    ASSERT_EQ(1u, fetch.size());
    EXPECT_STREQ("GROUP1", fetch[0].msg.name);
    EXPECT_EQ(1000001u, fetch[0].msg.number);
    EXPECT_EQ(1u, fetch[0].msg.flags);
    EXPECT_EQ((UINT32)ONDRELDEV_SIZE, fetch[0].msg.len);
    tolvatest::SaveWindowPicture(m_host.Window(), "members.png");

    // GROUP2's image holds only the end mark, so the rows of GROUP1 must be gone after the switch.
    Choose(1);
    EXPECT_TRUE(Rows(m_memberList).empty());
}

TEST_F(MockunitTest, DeviceBasesOfEveryShape)
{
    struct Row {
        const char* what;
        std::vector<OndrelDev> records;
        // The first request has room for 10. Two records need a second request of the right size,
        // ten match at once, and an empty table ends after the first answer.
        int asks;
        // Zero rows are expected for the number 999999 as well: a device is virtual only above
        // that limit.
        size_t rows;
    } rows[] = {
        {"no virtual device", {Record(1, "a", 1), Record(2, "b", 999999)}, 2, 0},
        {"exactly ten: one ask", std::vector<OndrelDev>(10, Record(7, "G", 1000005)), 1, 10},
        {"none at all", {}, 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        m_side.records = row.records;
        m_side.asks = 0;
        // Kind 1 makes the window read the replaced table again.
        Answer("\1");
        ASSERT_TRUE(WaitFor([&] { return m_side.asks == row.asks; }));
        EXPECT_EQ(row.rows, (size_t)ListView_GetItemCount(m_list));
    }
    // Message 252 refills the list from the records it carries.
    std::vector<OndrelDev> base = {Record(5, "V", 1000009, "Пятый"), Record(6, "W", 5)};
    // The length field carries the number of records here, not of bytes. Of the two, only V has a
    // number above the limit, so one row is expected.
    PluginMsg m = MakePluginMsg(PM_SETBASE, (UINT_PTR)base.data(), (UINT32)base.size());
    m_host.Send(m);
    EXPECT_EQ((std::vector<std::string>{"Пятый|V|1000009"}), Rows(m_list));
}

TEST_F(MockunitTest, MembersAreAddedAndRemovedAndWritten)
{
    Choose(0);
    m_host.Forget();
    // Works the dialog while Command is still blocked in it, so it must exist before the command
    // is sent. This dialog shows the device name in its first column, unlike the plug-in's own
    // lists.
    tolvatest::DialogHand hand("Список объектов", [](HWND dlg) {
        HWND list = GetDlgItem(dlg, IDC_SD_LIST);
        // The rows are searched only once all five records are listed; otherwise truck2 might not
        // be there yet.
        WaitFor([&] { return ListView_GetItemCount(list) == 5; });
        for (int r = 0; r < ListView_GetItemCount(list); ++r)
            if (ListCell(list, r, 0) == "truck2")
                ListView_SetItemState(list, r, LVIS_SELECTED, LVIS_SELECTED);
        tolvatest::Press(dlg, IDOK);
    });
    Command(m_members, IDT_MOCKUNIT_CREATE);
    hand.Stop();
    EXPECT_EQ(4, ListView_GetItemCount(m_memberList));
    EXPECT_EQ("truck2_000102|truck2|102", Rows(m_memberList)[3]);
    // The unknown member keeps its entry as the image held it.
    std::string written = Str("GROUP1") + U32(1000001) + Str("Автоколонна 1") + Str("truck1") + U32(101) +
                          Str("ghost") + U32(999) + Str("bus3") + U32(103) + Str("truck2") + U32(102) + Str("") +
                          U32(0);
    // One block carries the whole list, with the new member at its end, rather than just the
    // change.
    EXPECT_EQ((std::vector<std::string>{"78:" + written}), Blocks());

    m_host.Forget();
    // Removing the row in front of "ghost" checks that the unknown member still finds its own
    // entry after the rows have moved up.
    ListView_SetItemState(m_memberList, 0, LVIS_SELECTED, LVIS_SELECTED);
    Command(m_members, IDT_MOCKUNIT_DELETE);
    EXPECT_EQ(3, ListView_GetItemCount(m_memberList));
    written = Str("GROUP1") + U32(1000001) + Str("Автоколонна 1") + Str("ghost") + U32(999) + Str("bus3") + U32(103) +
              Str("truck2") + U32(102) + Str("") + U32(0);
    EXPECT_EQ((std::vector<std::string>{"78:" + written}), Blocks());
}

TEST_F(MockunitTest, DevicesAreMadeAndRenamedByEditingTheirLabel)
{
    struct Row {
        const char* what;
        int row;            // -1: a new one
        const char* typed;
        std::vector<std::string> blocks;
        int rows;           // after the edit
        const char* label;  // the edited row's label after the edit (null: not checked)
    } rows[] = {
        {"a new device", -1, "Колонна", {"78:" + Str("") + U32(0) + Str("Колонна")}, 3, "Колонна"},
        {"a new one left empty", -1, "", {}, 2, nullptr},
        {"renamed", 1, "Вторая", {"78:" + Str("GROUP2") + U32(1000002) + Str("Вторая")}, 2, "Вторая"},
        {"renamed to nothing keeps its label", 0, "", {}, 2, "Автоколонна 1"},
        {"a device without a user label", 1, "", {}, 2, "GROUP2_1000002"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The reload brings the list back to the two devices of the table, dropping the rows and
        // labels left by the previous case, because HistorySide does not store what is written to
        // it.
        Answer("\1");
        ASSERT_TRUE(WaitFor([&] { return ListView_GetItemCount(m_list) == 2; }));
        m_host.Forget();
        HWND bar = FindWindowExA(m_window, nullptr, TOOLBARCLASSNAMEA, nullptr);
        if (row.row < 0) {
            Command(m_window, IDT_MOCKUNIT_CREATE);
            // The toolbar is locked while the new row's label is being edited and must be usable
            // again once the edit ends, which is checked below.
            EXPECT_FALSE(IsWindowEnabled(bar));
        } else {
            // A list view starts a label edit only while it has the focus.
            SetFocus(m_list);
            ListView_EditLabel(m_list, row.row);
        }
        HWND edit = ListView_GetEditControl(m_list);
        ASSERT_TRUE(edit);
        SetWindowTextA(edit, row.typed);
        // Enter commits the text and ends the edit, which is when the window decides whether to
        // send a block.
        SendMessageA(edit, WM_KEYDOWN, VK_RETURN, 0);
        EXPECT_TRUE(WaitFor([&] { return ListView_GetEditControl(m_list) == nullptr; }));
        EXPECT_TRUE(IsWindowEnabled(bar));
        EXPECT_EQ(row.blocks, Blocks());
        // A new row left without a label is taken out again, so the count falls back to 2, while a
        // named one stays as the third.
        EXPECT_EQ(row.rows, ListView_GetItemCount(m_list));
        if (row.label) {
            // A new device is appended, so its row is the last one: 3 rows put it at index 2.
            EXPECT_EQ(row.label, ListCell(m_list, row.row < 0 ? row.rows - 1 : row.row, 0));
        }
    }
}

TEST_F(MockunitTest, DeletingAsksFirstAndTellsTheOnlineList)
{
    // The row goes and the online list hears of it only when the server answers that it is done.
    std::string deleteBlock = "80:" + std::string(1, '\2') + Str("GROUP2") + U32(1000002);
    struct Row {
        const char* what;
        int button;
        std::vector<std::string> blocks;
        std::string answer;         // empty: none
        const char* answerCaption;
        size_t online;
        int rows;                   // after the answer
    } rows[] = {
        {"answered no", IDNO, {}, "", nullptr, 0, 2},
        {"refused by the server", IDYES, {deleteBlock}, std::string("\2\5") + Str("GROUP2") + U32(1000002), "Внимание",
         0, 2},
        {"an answer for another device", IDYES, {deleteBlock}, std::string("\2\0", 2) + Str("GROUP1") + U32(1000001),
         "GROUP1_1000001", 0, 2},
        {"deleted", IDYES, {deleteBlock}, std::string("\2\0", 2) + Str("GROUP2") + U32(1000002), "GROUP2_1000002", 1,
         1},
    };
    // Kept aside because the "deleted" case takes GROUP2 out of the table; each case starts again
    // from this copy.
    std::vector<OndrelDev> records = m_side.records;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        m_side.records = records;
        Answer("\1");
        ASSERT_TRUE(WaitFor([&] { return ListView_GetItemCount(m_list) == 2; }));
        m_host.Forget();
        ListView_SetItemState(m_list, 1, LVIS_SELECTED, LVIS_SELECTED);
        {
            // Lives only in this block, so it is gone before the second answerer starts. In the
            // refused case both wait for a box with the same caption.
            tolvatest::BoxAnswerer box("Внимание", row.button);
            Command(m_window, IDT_MOCKUNIT_DELETE);
            ASSERT_EQ(1, box.Count());
            EXPECT_NE(std::string::npos, box.Texts()[0].find("Удалить из базы устройство GROUP2_1000002?"));
        }
        // The window must accept input again after the question has been closed.
        EXPECT_TRUE(IsWindowEnabled(m_window));
        EXPECT_EQ(row.blocks, Blocks());
        EXPECT_TRUE(m_host.Calls(PM_ADDONLINEDEV).empty()) << "nothing told before the answer";
        EXPECT_EQ(2, ListView_GetItemCount(m_list)) << "the row stays until the answer";
        if (!row.answer.empty()) {
            // GROUP2 is the last record. If it stayed in the table, the reload after the answer
            // would bring its row back.
            if (row.online)
                m_side.records.pop_back();  // the server's base no longer holds it
            // A success box has the device's label as its caption, a refusal the general warning
            // caption. It must be waiting before the answer is posted.
            tolvatest::BoxAnswerer told(row.answerCaption);
            Answer(row.answer);
            ASSERT_TRUE(told.WaitCount(1));
        }
        std::vector<tolvatest::HostCall> online = m_host.Calls(PM_ADDONLINEDEV);
        // A success for GROUP1 while GROUP2's delete is pending tells the online list nothing: the
        // answer has to name the device that was asked for.
        ASSERT_EQ(row.online, online.size());
        if (row.online) {
            EXPECT_STREQ("GROUP2", online[0].msg.name);
            EXPECT_EQ(1000002u, online[0].msg.number);
        }
        EXPECT_TRUE(WaitFor([&] { return ListView_GetItemCount(m_list) == row.rows; }));
    }
}

TEST_F(MockunitTest, MemberListsStayWithinTheImage)
{
    // A member list of 1,024 bytes is full: no member is added past it.
    std::vector<VirtualMember> full;
    // Stops at the first list that is too long, so its last member is taken off again. M0 to M9
    // take 7 bytes each, M10 to M99 8 and those from M100 on 9. With the 5-byte end mark, 125
    // members make 70 + 720 + 225 + 5 = 1020 bytes, and one more would make 1029.
    while (MembersFit(full))
        full.push_back({"M" + std::to_string(full.size()), (UINT32)full.size() + 500});
    full.pop_back();
    EXPECT_TRUE(MembersFit(full));
    EXPECT_LE(MembersImage(full).size(), (size_t)VIRTDEV_IMAGE);
    std::string image = MembersImage(full);
    m_side.images[1000002] = image;
    Choose(1);
    // None of these members has a record, so this also checks that each unknown entry gets a row.
    ASSERT_EQ(full.size(), (size_t)ListView_GetItemCount(m_memberList));
    m_host.Forget();
    // Must be ready before the command: the box appears after the dialog is confirmed, while
    // Command is still running.
    tolvatest::BoxAnswerer box("Внимание");
    tolvatest::DialogHand hand("Список объектов", [](HWND dlg) {
        HWND list = GetDlgItem(dlg, IDC_SD_LIST);
        WaitFor([&] { return ListView_GetItemCount(list) == 5; });
        // Any device in the table is too much for the 4 bytes left; even "bus3" would need 9.
        ListView_SetItemState(list, 0, LVIS_SELECTED, LVIS_SELECTED);
        tolvatest::Press(dlg, IDOK);
    });
    Command(m_members, IDT_MOCKUNIT_CREATE);
    hand.Stop();
    ASSERT_TRUE(box.WaitCount(1));
    EXPECT_NE(std::string::npos, box.Texts()[0].find("1024"));
    EXPECT_EQ(full.size(), (size_t)ListView_GetItemCount(m_memberList));
    // The refused member leads to no write, so the server's list stays as it was.
    EXPECT_TRUE(Blocks().empty());
    // An image longer than 1,024 bytes is read to its 1,024th byte only.
    std::string longer = image.substr(0, image.size() - 5) + Str("a member past the end of the image") + U32(1) +
                         Str("") + U32(0);
    ASSERT_GT(longer.size(), (size_t)VIRTDEV_IMAGE);
    // The end mark was replaced by a long name starting at byte 1015, and the limit of 1024 falls
    // inside that name. No NUL is found before the limit, so the entry is dropped and the full
    // list's 125 members remain.
    EXPECT_EQ(full.size(), ReadMembers((const BYTE*)longer.data(), longer.size()).size());
}

TEST_F(MockunitTest, ServerAnswersFromAnotherThreadReloadAndTell)
{
    struct Row {
        const char* what;
        std::string payload;
        BYTE flag;
        const char* caption;   // null: no box
        const char* text;
        bool reload;
    } rows[] = {
        {"base changed", "\1", 79, nullptr, nullptr, true},
        {"members stored", "\3", 79, nullptr, nullptr, true},
        {"deleted", std::string("\2\0", 2) + Str("GROUP2") + U32(1000002), 79, "GROUP2_1000002",
         "Устройство GROUP2_1000002 успешно удалено из базы.", true},
        {"refused with code 5", std::string("\2\5") + Str("GROUP2") + U32(1000002), 79, "Внимание",
         "Код ошибки 5d(5h)", true},
        {"another block type", "\1", 78, nullptr, nullptr, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each case adds one more virtual device, so a reload shows as a longer list. The growing
        // table size keeps ids and numbers distinct: the first one gets id 45 and number 1000105.
        m_side.records.push_back(Record(40 + (int)m_side.records.size(), "NEWV", 1000100 + (UINT32)m_side.records.size()));
        int asks = m_side.asks;
        // Created before the answer is sent so that the box cannot be missed; it stays null where
        // no box is expected.
        std::unique_ptr<tolvatest::BoxAnswerer> box(row.caption ? new tolvatest::BoxAnswerer(row.caption) : nullptr);
        // The thread can be joined at once, because the plug-in only copies and posts the payload
        // there; the reload follows when the window handles the posted message.
        std::thread([&] { Answer(row.payload, row.flag); }).join();
        if (row.reload) {
            EXPECT_TRUE(WaitFor([&] { return m_side.asks > asks; }));
            // The three ordinary devices are never listed, so the rows are always three fewer than
            // the records. GROUP2 stays in the table after its delete answer and is therefore
            // still counted.
            EXPECT_TRUE(WaitFor([&] { return (size_t)ListView_GetItemCount(m_list) + 3 == m_side.records.size(); }));
        } else {
            // The condition never holds, so the whole 200 is waited, giving an unwanted reload
            // time to show up. Type 78 is dropped because the plug-in takes only 79 as an answer.
            WaitFor([] { return false; }, 200);
            EXPECT_EQ(asks, m_side.asks);
        }
        if (box) {
            ASSERT_TRUE(box->WaitCount(1));
            // A part of the text is enough, since the refusal row gives only the line with the
            // code.
            EXPECT_NE(std::string::npos, box->Texts()[0].find(row.text));
        }
    }
}
