// The zones book: its rules (the time-zone column, the order of the zone dialog, the reader of
// the list, the query 846 and the request bytes) and the real areabook.dll under the test host
// against the simulator's zones: the list, add, edit and delete round trips, the server's texts
// for a duplicate, a zone in use and a user without the right.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <string.h>

#include "BookReply.h"
#include "Dictionaries.h"
#include "KMultiStruct.h"
#include "ZoneWnd.h"
#include "Zones.h"
#include "bookhost.h"
#include "dialoghand.h"
#include "screenshot.h"
#include "simhost.h"
#include "support.h"

using namespace tolvatest;
using namespace areabook;

namespace {

ZoneChoice Choice(const char* display, const char* standard, LONG bias, LONG daylight)
{
    ZoneChoice c;
    c.display = display;
    c.standard = standard;
    memset(&c.info, 0, sizeof c.info);
    c.info.Bias = bias;
    c.info.DaylightBias = daylight;
    // FindZoneChoice converts the wide name back through the same code page, 1251, so both forms
    // must be made from one text.
    MultiByteToWideChar(1251, 0, standard, -1, c.info.StandardName, 32);
    return c;
}

TIME_ZONE_INFORMATION Tz(LONG bias, LONG daylight, const wchar_t* name = L"")
{
    TIME_ZONE_INFORMATION z = {};
    z.Bias = bias;
    z.DaylightBias = daylight;
    // At most 31 characters are copied, and the zeroed structure supplies the terminator.
    wcsncpy(z.StandardName, name, 31);
    return z;
}

// Entries 0 and 2 share bias and daylight bias, which makes the tie that the column, the order and
// the name search each settle in their own way.
const std::vector<ZoneChoice> kZones = {
    Choice("(UTC+03:00) Москва", "Russian Standard Time", -180, 0),
    Choice("(UTC-05:00) Восток", "Eastern Standard Time", 300, -60),
    Choice("(UTC+03:00) Минск", "Belarus Standard Time", -180, 0),
    Choice("(UTC) Лондон", "GMT Standard Time", 0, -60),
    Choice("(UTC+05:00) Екатеринбург", "Ekaterinburg Standard Time", -300, 0),
};

}  // namespace

TEST(ZoneRules, TheTimeZoneColumnTakesTheLastEntryOfEqualBiases)
{
    // Bias -180 with daylight 0 matches entries 0 and 2, and the later one wins. The rows {300, 0}
    // and {0, 0} find nothing, because the entries with those biases have a daylight bias of -60.
    const struct { TIME_ZONE_INFORMATION z; const char* text; } rows[] = {
        {Tz(-180, 0), "(UTC+03:00) Минск"},
        {Tz(300, -60), "(UTC-05:00) Восток"},
        {Tz(300, 0), ""},
        {Tz(-300, 0), "(UTC+05:00) Екатеринбург"},
        {Tz(0, 0), ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.z.Bias * 100 + r.z.DaylightBias);
        EXPECT_EQ(ZoneColumnText(kZones, r.z), r.text);
    }
}

TEST(ZoneRules, TheDialogOrdersWestToEastAndFindsTheZoneByItsStandardName)
{
    std::vector<size_t> order = OrderByBias(kZones);
    // The biases run 300, 0, -180, -180, -300; the two equal ones keep their list order, 0 before
    // 2.
    EXPECT_EQ(order, (std::vector<size_t>{1, 3, 0, 2, 4}));
    EXPECT_EQ(FindZoneChoice(kZones, Tz(-180, 0, L"Belarus Standard Time")), 2);
    EXPECT_EQ(FindZoneChoice(kZones, Tz(-180, 0, L"russian standard time")), 0) << "case aside";
    // The name and the bias fit entry 0, but the daylight bias does not.
    EXPECT_EQ(FindZoneChoice(kZones, Tz(-180, -60, L"Russian Standard Time")), -1);
}

TEST(ZoneRules, TheListReaderCutsTheTimeZoneAndKeepsToItsSubBlocks)
{
    // Longer than the 172 bytes of TIME_ZONE_INFORMATION, so the reader has to cut it.
    std::string big(300, '\x11');
    std::string first = W32(7) + Z("Первый") + W32(300) + big;
    // The time zone announces 4 bytes, and the text after it still belongs to this zone's
    // sub-block; the reader must neither take it into the time zone nor trip over it.
    std::string second = W32(8) + Z("Второй") + W32(4) + "abcd" + "trailing";
    // The length of a sub-block counts its own two bytes, hence the + 2.
    std::string reply = W32(2) + W16((WORD)(first.size() + 2)) + first + W16((WORD)(second.size() + 2)) + second;
    std::vector<ZoneRecord> v = dictframe::ReadZoneList((const BYTE*)reply.data(), (unsigned)reply.size());
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].id, 7);
    EXPECT_STREQ(v[0].name, "Первый");
    // Byte 171 is the last one of the structure, so the cut copy fills it completely.
    EXPECT_EQ(((const BYTE*)&v[0].zone)[171], 0x11);
    EXPECT_EQ(v[1].id, 8);
    EXPECT_EQ(memcmp(&v[1].zone, "abcd", 4), 0);
    EXPECT_EQ(((const BYTE*)&v[1].zone)[4], 0);
}

TEST(ZoneRules, TheZoneQueryAnswersTheCountAndNeverCopiesPastIt)
{
    ZoneTable table;
    EXPECT_EQ(table.AnswerZones(MakePluginMsg(PM_GETZONES)), 0) << "before the first list";
    for (int i = 0; i < 3; ++i) {
        ZoneRecord z = {};
        z.id = 10 + i;
        EXPECT_EQ(table.Append(z), i + 1);
    }
    EXPECT_EQ(table.AnswerZones(MakePluginMsg(PM_GETZONES)), 3);
    // Asking for 50 of 3 zones gives 3, and asking for 0 adds nothing.
    const struct { UINT32 n; unsigned long copied; } rows[] = {{2, 2}, {3, 3}, {50, 3}, {0, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.n);
        KMultiStruct array;
        array.Init(sizeof(ZoneRecord), 5, 5);
        PluginMsg m = MakePluginMsg(PM_GETZONES, (UINT_PTR)&array, r.n);
        // A low byte of 1 asks for the records; the queries above leave the flags alone and get
        // the count.
        m.flags = 1;
        EXPECT_EQ(table.AnswerZones(m), 0);
        ASSERT_EQ(array.GetCount(), r.copied);
        // The keys were given as 1, 2, 3, so the last copied record's key equals the number
        // copied: with 2 copied, index 1 holds key 2.
        if (r.copied)
            EXPECT_EQ(((ZoneRecord*)array.GetStruct(r.copied - 1))->rowKey, (INT32)r.copied);
    }
}

TEST(ZoneRules, RequestsHaveTheirFieldOrders)
{
    ZoneRecord z = {};
    z.id = 4;
    strcpy(z.name, "Новый");
    z.zone = Tz(-240, 0);
    std::string tz((const char*)&z.zone, sizeof z.zone);
    EXPECT_EQ(ListRequest(), "\x01" + W32(1));
    // The record's id is 4, yet the add request carries 1 there; the edit request below does carry
    // the 4.
    EXPECT_EQ(AddRequest(z), "\x02" + W32(1) + Z("Новый") + W32(172) + tz);
    EXPECT_EQ(EditRequest(3, "Старый", z), "\x03" + W32(3) + Z("Старый") + W32(4) + Z("Новый") + W32(172) + tz);
    EXPECT_EQ(DeleteRequest(4, "Новый"), "\x04" + W32(4) + Z("Новый"));
}

namespace {

// Each test starts with the book loaded and the simulator's three zones in the list. The
// PM_SETBASE message is what makes the plug-in ask for them.
class AreabookPlugin : public BookPluginTest {
protected:
    void SetUp() override
    {
        PluginSimTest::SetUp();
        StartBook("areabook.dll", 0x80, nullptr, [this] { m_host.Send(MakePluginMsg(PM_SETBASE)); });
        ASSERT_TRUE(WaitRows(3));
    }
};

}  // namespace

TEST_F(AreabookPlugin, TheListShowsTheZonesWithTheirTimeZones)
{
    // The expected column text comes from this computer's registry, because the display names
    // differ between systems.
    std::vector<ZoneChoice> system = SystemZones();
    std::vector<ZoneRecord> zones = m_books.Zones();
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(ListCell(m_list, row, 0), zones[row].name);
        EXPECT_EQ(ListCell(m_list, row, 1), ZoneColumnText(system, zones[row].zone));
    }
    // If the registry gave no match, both sides of the comparison above would be empty and still
    // agree; this rules that out for the first row.
    EXPECT_FALSE(ListCell(m_list, 0, 1).empty()) << "the registry knows a zone of bias -180";
    EXPECT_EQ(m_host.Send(MakePluginMsg(PM_GETZONES)), 3);
    SaveWindowPicture(m_host.Window(), "zones.png");
}

// One running story: each step needs the rows left by the one before, and the indexes into
// warn.Texts() count all the boxes shown so far, the delete questions included.
TEST_F(AreabookPlugin, AddEditAndDeleteRoundTripAndTheServersRefusalsShowTheirTexts)
{
    std::vector<ZoneChoice> system = SystemZones();
    ASSERT_FALSE(system.empty());
    // The combo lists the zones west to east, so its item 0 is this entry of the system's list.
    size_t west = OrderByBias(system)[0];
    // The hand must be waiting before the command is sent, because the command does not return
    // until the modal dialog is closed.
    DialogHand add("Участок", [](HWND w) {
        SetDlgItemTextA(w, IDC_ZONENAME, "Северный участок");
        SendDlgItemMessageA(w, IDC_ZONETZ, CB_SETCURSEL, 0, 0);
        Press(w, IDOK);
    });
    Command(CMD_ADD);
    add.Stop();
    std::string tz((const char*)&system[west].info, 172);
    EXPECT_EQ(m_relay.LastSent(2), "\x02" + W32(1) + Z("Северный участок") + W32(172) + tz);
    // The row appears only when the server's reply has come, so the test has to wait for it.
    ASSERT_TRUE(WaitFor([&] { return RowOf("Северный участок") >= 0; }));

    // A duplicate and a zone still in use are refused with the book's own texts.
    BoxAnswerer warn("Внимание!", IDYES);
    // The time zone is left as the dialog preselected it; the name alone makes this zone a
    // duplicate.
    DialogHand duplicate("Участок", [](HWND w) {
        SetDlgItemTextA(w, IDC_ZONENAME, "Центральный участок");
        Press(w, IDOK);
    });
    Command(CMD_ADD);
    duplicate.Stop();
    ASSERT_TRUE(warn.WaitCount(1));
    EXPECT_EQ(warn.Texts()[0], "Такой участок уже существует!");
    Select(RowOf("Центральный участок"));
    Command(CMD_DELETE);
    // Two more boxes follow the duplicate warning: the question, answered with yes, and then the
    // server's refusal.
    ASSERT_TRUE(warn.WaitCount(3));
    EXPECT_EQ(warn.Texts()[1], "Удалить из базы участок 'Центральный участок'?");
    EXPECT_EQ(warn.Texts()[2], "Нельзя удалить участок!\nТак как он используется в других документах.");
    // The three first zones and the added one: neither refusal changed the list.
    EXPECT_EQ(ListView_GetItemCount(m_list), 4);

    // The edit keeps the row and shows the new name; the delete takes the row away.
    Select(RowOf("Северный участок"));
    DialogHand edit("Участок", [](HWND w) {
        SetDlgItemTextA(w, IDC_ZONENAME, "Северо-западный участок");
        Press(w, IDOK);
    });
    Command(CMD_EDIT);
    edit.Stop();
    // The simulator appended the new zone, so it is the last.
    INT32 id = m_books.Zones().back().id;
    // 26 bytes are 1 for the operation, 4 for the old id, 17 for the old name with its terminator
    // and 4 for the new id; the comparison stops just before the new name.
    EXPECT_EQ(m_relay.LastSent(3).substr(0, 26), "\x03" + W32((UINT32)id) + Z("Северный участок") + W32((UINT32)id));
    ASSERT_TRUE(WaitFor([&] { return RowOf("Северо-западный участок") >= 0; }));
    // The row was renamed in place, not joined by a second one.
    EXPECT_EQ(RowOf("Северный участок"), -1);
    Select(RowOf("Северо-западный участок"));
    Command(CMD_DELETE);
    // The fourth box is the question of this delete.
    ASSERT_TRUE(warn.WaitCount(4));
    EXPECT_EQ(m_relay.LastSent(4), "\x04" + W32((UINT32)id) + Z("Северо-западный участок"));
    ASSERT_TRUE(WaitFor([&] { return ListView_GetItemCount(m_list) == 3; }));

    // Without the right on the server: the code and the server's text.
    m_books.SetRights("oper", 0);
    // The plug-in still lets the user open the dialog and sends the request; it is the server that
    // refuses it.
    DialogHand refused("Участок", [](HWND w) {
        SetDlgItemTextA(w, IDC_ZONENAME, "Южный участок");
        Press(w, IDOK);
    });
    Command(CMD_ADD);
    refused.Stop();
    ASSERT_TRUE(warn.WaitCount(5));
    // This error has no text of the book's own, so the box shows the code followed by what the
    // server wrote.
    EXPECT_EQ(warn.Texts()[4], std::string("Ошибка!\nКод ошибки: 1142\n") + SIMDICT_NORIGHT_TEXT);
    EXPECT_EQ(ListView_GetItemCount(m_list), 3);
}
