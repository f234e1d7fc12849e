// The people book: its readers (the list and the add result in their own field orders), the
// query 851, the request bytes, and the real crewbook.dll under the test host against the
// simulator's people: the list, an add that takes the whole name of a zone typed by its
// beginning, the dialog's checks, a duplicate number that opens the add again with what was
// typed, and the zone choice refilled by a zones list reply.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <string.h>


#include "CrewWnd.h"
#include "Dictionaries.h"
#include "KMultiStruct.h"
#include "People.h"
#include "bookhost.h"
#include "dialoghand.h"
#include "screenshot.h"
#include "simhost.h"
#include "support.h"

using namespace tolvatest;
using namespace crewbook;

// Runs both readers over both byte orders. The crossed pairs must fail, which shows that the two
// orders really differ: the list reader, for one, takes the first four bytes of the name in an add
// result as the personnel number.
TEST(PeopleRules, TheListAndTheAddResultEachReadTheirOwnOrder)
{
    const std::string list = W32(5) + W32(123) + Z("Иванов") + W16(3) + Z("Центр") + W32(9) + W32(77);
    const std::string added = W32(5) + Z("Иванов") + W32(123) + W32(9) + Z("Центр") + W16(3) + W32(77);
    const struct { const std::string* bytes; bool asList; bool right; } rows[] = {
        {&list, true, true}, {&added, false, true}, {&added, true, false}, {&list, false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE((r.asList ? "list reader on " : "add reader on ") + std::string(r.bytes == &list ? "list" : "add"));
        MakeMasCmd m;
        ASSERT_EQ(m.AttachMas(r.bytes->data(), (unsigned long)r.bytes->size()), 0);
        PersonRecord p;
        if (r.asList)
            ReadListPerson(m, &p);
        else
            ReadAddedPerson(m, &p);
        bool right = p.id == 5 && p.personnel == 123 && !strcmp(p.name, "Иванов") && p.position == 3 &&
                     !strcmp(p.zoneName, "Центр") && p.zoneId == 9 && p.rowKey == 77;
        EXPECT_EQ(right, r.right);
    }
}

// With flag 1 the number copied is the smaller of n and the 4 records held, so asking for 99 gives
// 4. Without the flag, or with n 0, nothing is copied, yet the count still comes back.
TEST(PeopleRules, ThePeopleQueryAnswersTheCountAndNeverCopiesPastIt)
{
    PeopleTable table;
    for (int i = 0; i < 4; ++i) {
        PersonRecord p = {};
        p.rowKey = 100 + i;
        table.Append(p);
    }
    const struct { UINT32 flags; UINT32 n; unsigned long copied; } rows[] = {
        {0, 2, 0}, {1, 2, 2}, {1, 4, 4}, {1, 99, 4}, {1, 0, 0},
    };
    for (const auto& r : rows) {
        // Flags and n in one number: 1099 is flags 1 with n 99.
        SCOPED_TRACE(r.flags * 1000 + r.n);
        KMultiStruct array;
        array.Init(sizeof(PersonRecord), 5, 5);
        PluginMsg m = MakePluginMsg(PM_GETPEOPLE, (UINT_PTR)&array, r.n);
        m.flags = r.flags;
        EXPECT_EQ(table.AnswerPeople(m), 4) << "the count in both cases";
        EXPECT_EQ(array.GetCount(), r.copied);
    }
}

// The bytes are compared whole, so a swapped or widened field fails. The record has id 8, but the
// add must send 1; the edit must send the old number 54 ahead of the record with 55.
TEST(PeopleRules, RequestsHaveTheirFieldOrders)
{
    PersonRecord p = {};
    p.id = 8;
    strcpy(p.name, "Петров");
    p.personnel = 55;
    p.zoneId = 2;
    strcpy(p.zoneName, "Урал");
    p.position = 4;
    const std::string person = Z("Петров") + W32(55) + W32(2) + Z("Урал") + W16(4);
    EXPECT_EQ(ListRequest(), "\x01" + W32(1));
    EXPECT_EQ(AddRequest(p), "\x02" + W32(1) + person);
    EXPECT_EQ(EditRequest(8, 54, p), "\x03" + W32(8) + W32(54) + W32(8) + person);
    EXPECT_EQ(DeleteRequest(8, 55), "\x04" + W32(8) + W32(55));
}

namespace {

class CrewbookPlugin : public BookPluginTest {
protected:
    void SetUp() override
    {
        PluginSimTest::SetUp();
        // The zones book's answers (846) from the simulator's zones.
        StartBook("crewbook.dll", 0x80, [this](const PluginMsg& m, void*) { return Zones(m); }, [this] {
            // The base is reported before the window exists. MsgSetBase may then only note that it
            // is ready, and the request has to come from OnMade; the 12 rows awaited below show
            // that it did.
            m_host.Send(MakePluginMsg(PM_SETBASE));
            EXPECT_EQ(m_relay.SentCount(1), 0u) << "no list asked for before the window";
        });
        ASSERT_TRUE(WaitRows(12));
    }
    // Plays the zones book for AskZones: the plain query returns the count, the one with flag 1
    // fills the caller's array.
    int Zones(const PluginMsg& m)
    {
        if (m.msg != PM_GETZONES)
            return 0;
        std::vector<ZoneRecord> zones = m_books.Zones();
        if ((m.flags & 0xFF) != 1)
            return (int)zones.size();
        // No more than m.len records are added, the number the caller asked for.
        for (size_t i = 0; i < zones.size() && i < m.len; ++i)
            ((KMultiStruct*)m.data)->AddStruct(&zones[i]);
        // AskZones ignores the result of this second call and reads the array instead.
        return 0;
    }
};

}  // namespace

TEST_F(CrewbookPlugin, TheListShowsThePeopleAndAnAddTakesTheWholeZoneName)
{
    const char* want[4] = {"Иванов Иван Иванович", "5000", "Начальник участка", "Центральный участок"};
    for (int col = 0; col < 4; ++col) {
        SCOPED_TRACE(col);
        EXPECT_EQ(ListCell(m_list, 0, col), want[col]);
    }
    // A query without flags brings just the count.
    EXPECT_EQ(m_host.Send(MakePluginMsg(PM_GETPEOPLE)), 12);
    SaveWindowPicture(m_host.Window(), "people.png");

    // Set up before the command, because the question box appears while the reply is being
    // handled. IDNO ends the adding after one person.
    BoxAnswerer again("Добавление", IDNO);
    DialogHand hand("Служащий", [](HWND w) {
        SetDlgItemTextA(w, IDC_P_NAME, "Орлов Павел");
        SetDlgItemTextA(w, IDC_P_NUMBER, "6001");
        // Only beginnings are typed. The request below must carry what they resolve to: zone 2
        // with its whole name, and position 3 for "Вод".
        SetDlgItemTextA(w, IDC_P_ZONE, "Урал");
        SetDlgItemTextA(w, IDC_P_POSITION, "Вод");
        Press(w, IDOK);
    });
    Command(CMD_ADD);
    hand.Stop();
    EXPECT_EQ(m_relay.LastSent(2), "\x02" + W32(1) + Z("Орлов Павел") + W32(6001) + W32(2) + Z("Уральский участок") + W16(3));
    // The box opens after the row has been added, so once it has been answered the list can be
    // read without a further wait.
    ASSERT_TRUE(again.WaitCount(1));
    EXPECT_EQ(again.Texts()[0], "Cотрудник успешно добавлен в базу.\nХотите добавить ещё нового сотрудника?");
    int row = RowOf("Орлов Павел");
    ASSERT_GE(row, 0);
    EXPECT_EQ(ListCell(m_list, row, 2), "Водитель");
    EXPECT_EQ(ListCell(m_list, row, 3), "Уральский участок");
}

TEST_F(CrewbookPlugin, TheDialogChecksItsFieldsAndADuplicateNumberOpensTheAddAgain)
{
    // The titles tell the boxes apart: without the exclamation mark they come from the dialog's
    // own checks, with it from the server's refusal.
    BoxAnswerer checks("Внимание");
    BoxAnswerer duplicate("Внимание!");
    std::string reopened[2];
    auto first = [&](HWND w) {
        // Each try fails one check, in the order OnOk makes them. The number "0" counts as
        // missing; "Луна" and "Космонавт" match no item.
        const struct { const char* name; const char* number; const char* zone; const char* position; } tries[] = {
            {"", "1", "", ""},
            {"Новиков", "0", "", ""},
            {"Новиков", "7", "Луна", ""},
            {"Новиков", "7", "", "Космонавт"},
        };
        for (size_t i = 0; i < sizeof tries / sizeof tries[0]; ++i) {
            SetDlgItemTextA(w, IDC_P_NAME, tries[i].name);
            SetDlgItemTextA(w, IDC_P_NUMBER, tries[i].number);
            SetDlgItemTextA(w, IDC_P_ZONE, tries[i].zone);
            SetDlgItemTextA(w, IDC_P_POSITION, tries[i].position);
            Press(w, IDOK);
            // The next try must wait until the box of this one has been counted, or the texts
            // would not line up with the tries.
            WaitFor([&] { return checks.Count() == (int)i + 1; });
        }
        // The number of Иванов: the server refuses it as a duplicate.
        SetDlgItemTextA(w, IDC_P_NAME, "Новиков");
        SetDlgItemTextA(w, IDC_P_NUMBER, "5000");
        // Clears the "Космонавт" left by the last try, which would stop the dialog before anything
        // is sent. The zone is already blank.
        SetDlgItemTextA(w, IDC_P_POSITION, "");
        Press(w, IDOK);
    };
    // The second opening shows what was typed; it is left.
    auto second = [&](HWND w) {
        reopened[0] = ItemText(w, IDC_P_NAME);
        reopened[1] = ItemText(w, IDC_P_NUMBER);
        Press(w, IDCANCEL);
    };
    DialogSeries hand("Служащий", {first, second});
    Command(CMD_ADD);
    bool refused = duplicate.WaitCount(1);
    // The second dialog opens from a posted message, so its end is waited for apart from the
    // refusal box.
    bool again = WaitFor([&] { return hand.handled.load() == 2; });
    hand.Join();
    ASSERT_TRUE(refused);
    EXPECT_EQ(duplicate.Texts()[0], "Служащий с таким табельным номером уже существует!");
    ASSERT_TRUE(again);
    const char* texts[] = {"Введите Ф.И.О.", "Введите табельный номер", "В базе нет такого участка.",
                           "В базе нет такой должности."};
    ASSERT_EQ(checks.Texts().size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(checks.Texts()[i], texts[i]);
    EXPECT_EQ(reopened[0], "Новиков");
    EXPECT_EQ(reopened[1], "5000");
    // One add went out, the refused one; cancelling the reopened dialog sent no second.
    EXPECT_EQ(m_relay.SentCount(2), 1u);
    // The refused person was not added to the list.
    EXPECT_EQ(ListView_GetItemCount(m_list), 12);
}

TEST_F(CrewbookPlugin, AZonesListReplyRefillsTheZoneChoiceOfTheOpenDialog)
{
    // Starts at -1, so the test fails if the dialog never opens.
    int items = -1;
    DialogHand hand("Служащий", [&](HWND w) {
        std::string reply = "\x01" + W32(1);
        std::string body = W32(40) + Z("Новый участок") + W32(0);
        // The 16-bit length counts its own two bytes as well as the body.
        reply += W16((WORD)(body.size() + 2)) + body;
        // From another thread, as the history plug-in relays it.
        m_host.Send(MakePluginMsg(PM_DICREPLY, (UINT_PTR)reply.data(), (UINT32)reply.size()));
        // The refill may come after Send returns, hence the wait. Exactly one item shows that the
        // old zones were replaced, not added to.
        WaitFor([&] { return SendDlgItemMessageA(w, IDC_P_ZONE, CB_GETCOUNT, 0, 0) == 1; });
        items = (int)SendDlgItemMessageA(w, IDC_P_ZONE, CB_GETCOUNT, 0, 0);
        Press(w, IDCANCEL);
    });
    Command(CMD_ADD);
    hand.Stop();
    EXPECT_EQ(items, 1);
    EXPECT_EQ(m_relay.SentCount(2), 0u) << "a cancelled add sends nothing";
}
