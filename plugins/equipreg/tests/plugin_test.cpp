// The real equipreg.dll under the test host against the simulator's register: the list with its
// rows painted by whether a device is installed, the queries and the 826 broadcast, the add,
// edit, parameters and delete round trips with the bytes each request must have, the server's
// refusal of a user without the right to change the books, and the version gate.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <string.h>

#include <string>
#include <vector>

#include "Dictionaries.h"
#include "MachineryDlgs.h"
#include "MachineryWnd.h"
#include "bookhost.h"
#include "dialoghand.h"
#include "screenshot.h"
#include "simhost.h"
#include "support.h"

using namespace tolvatest;

namespace {

// Runs the plug-in in a test host against a simulated server and checks both sides of each action:
// the bytes sent and what the window, the boxes and the queries show afterwards. SetUp starts the
// plug-in and waits for its first list, so the tests can address rows by position. Commands that
// open a modal dialog return only after it closes, so the helpers that fill dialogs and answer
// boxes are created before the command is sent. Replies arrive later, and their effects are mostly
// awaited with WaitFor.
class EquipregPlugin : public BookPluginTest {
protected:
    void SetUp() override
    {
        PluginSimTest::SetUp();
        // The first callback plays the host's part for the device records; the second sends a
        // version that supports the functions, without which the list would stay hidden.
        StartBook("equipreg.dll", 0x80, [this](const PluginMsg& m, void*) { return Answer(m); },
                  [this] { SetVersion(1, 0, 29, 0); });
        // The list arrives in a reply, so the tests may rely on rows 0 to 11 only after this wait.
        ASSERT_TRUE(WaitRows(12));
    }
    // The device records of message 204: the fleet's vehicles.
    int Answer(const PluginMsg& m)
    {
        if (m.msg != PM_GETALLONDRELDEV)
            return 0;
        int n = (int)m_fleet->Count();
        // The caller first learns the count, then asks again with a buffer for exactly that many
        // records. Any other count, or no buffer, gets the number alone and nothing is written.
        if ((int)m.len != n || !m.data)
            return n;
        for (int i = 0; i < n; ++i) {
            // Records are stepped by ONDRELDEV_SIZE in bytes, the same size that is put into each
            // record.
            OndrelDev* d = (OndrelDev*)((BYTE*)m.data + (size_t)i * ONDRELDEV_SIZE);
            FleetVehicle v = m_fleet->Vehicle((unsigned)i);
            d->size = ONDRELDEV_SIZE;
            d->id = (INT32)v.deviceId;
            d->number = (UINT32)v.number;
            strncpy(d->name, v.name.c_str(), sizeof d->name - 1);
        }
        return n;
    }
    void SetVersion(INT32 a, INT32 b, INT32 c, INT32 d)
    {
        INT32 v[4] = {a, b, c, d};
        // The message carries the address of a local array, which is valid only during Send; 16 is
        // the four INT32 values in bytes.
        m_host.Send(MakePluginMsg(PM_SERVERVERSION, (UINT_PTR)v, 16));
    }
    MachineryRecord Get(const char* name)
    {
        MachineryRecord r = {};
        PluginMsg m = MakePluginMsg(PM_GETMACHINERY, (UINT_PTR)&r, sizeof r);
        // Flag 1 selects the search by name instead of by device id. The answer of Send is not
        // passed on, so callers judge by the fields of the record, which starts zeroed.
        m.flags = 1;
        strcpy(m.name, name);
        m_host.Send(m);
        return r;
    }
    // The list's pixel right of the row's texts.
    COLORREF RowPixel(int row)
    {
        RECT r = {};
        // LVM_GETITEMRECT reads the wanted kind of rectangle from left before overwriting the
        // structure with the result.
        r.left = LVIR_BOUNDS;
        SendMessageA(m_list, LVM_GETITEMRECT, row, (LPARAM)&r);
        // Pending painting is done now, otherwise the pixel could still show the state before the
        // last change.
        UpdateWindow(m_list);
        HDC dc = GetDC(m_list);
        COLORREF c = GetPixel(dc, r.right - 3, (r.top + r.bottom) / 2);
        ReleaseDC(m_list, dc);
        return c;
    }
};

}  // namespace

TEST_F(EquipregPlugin, TheListShowsTheRegisterAndTheQueriesAndTheBroadcastCarryIt)
{
    FleetVehicle first = m_fleet->Vehicle(0);
    const std::string want[7] = {"BZ_01", "Бензовоз МАЗ-5334", "Бензовоз", "1000", "A100MP77", first.name,
                                 std::to_string(first.number)};
    for (int col = 0; col < 7; ++col) {
        SCOPED_TRACE(col);
        EXPECT_EQ(ListCell(m_list, 0, col), want[col]);
    }
    // Row 8 is BZ_09, the first machine without a device.
    EXPECT_EQ(ListCell(m_list, 8, 5), "");
    EXPECT_EQ(ListCell(m_list, 8, 6), "") << "no device: the number stays empty";
    EXPECT_EQ(WindowCaption(m_window), "Техника");
    // Rows without a device are pink, the others white.
    ListView_SetItemState(m_list, -1, 0, LVIS_SELECTED);
    // A row's bounds end with its last column, so this width settles where RowPixel reads.
    ListView_SetColumnWidth(m_list, 6, 60);
    EXPECT_EQ(RowPixel(8), RGB(255, 230, 230));
    EXPECT_EQ(RowPixel(0), RGB(255, 255, 255));
    SaveWindowPicture(m_host.Window(), "machinery.png");

    // Every list reply reached the other plug-ins as 826 with the whole register.
    std::vector<HostCall> changed = m_host.Calls(PM_MACHINERYCHANGED);
    // Only a minimum is required, since the list may have been requested more than once at the
    // start; the last broadcast is the one examined.
    ASSERT_GE(changed.size(), 1u);
    // Here len is the number of records, not of bytes.
    EXPECT_EQ(changed.back().msg.len, 12u);
    EXPECT_EQ(m_host.Send(MakePluginMsg(PM_GETMACHINERYPARAM)), 12);
    MachineryRecord r = Get("BZ_02");
    EXPECT_EQ(r.number, (UINT32)m_fleet->Vehicle(1).number);
    MachineryRecord bare = Get("BZ_10");
    EXPECT_EQ(bare.deviceId, 2) << "the second machine without a device has row key 2";
    // The machine has index 9, and 9 % 3 is 0, so the expected speed is 70.
    EXPECT_EQ(bare.speedMax, 70 + 9 % 3 * 10);
}

TEST_F(EquipregPlugin, AnAddGoesOutInItsFieldOrderAndTheListComesAgain)
{
    BoxAnswerer done("Выполнено");
    DialogHand hand("Техника", [](HWND w) {
        SetDlgItemTextA(w, equipreg::IDC_UNIQUE, "BZ_NEW");
        SetDlgItemTextA(w, equipreg::IDC_NAME, "Новый бензовоз");
        SetDlgItemTextA(w, equipreg::IDC_INVENTORY, "777");
        SetDlgItemTextA(w, equipreg::IDC_PLATE, "X777XX");
        Press(w, IDOK);
    });
    Command(equipreg::CMD_CREATE);
    EXPECT_EQ(hand.m_count.load(), 1);
    // The whole request is compared, so the fields left alone count too: no device gives an empty
    // name and number 0, followed by 1, the inventory number and the plate.
    EXPECT_EQ(m_relay.LastSent(2), "\x02" + W32(1) + Z("BZ_NEW") + Z("Новый бензовоз") + Z("") + W32(0) + W32(1) +
                                       W32(777) + Z("X777XX"));
    ASSERT_TRUE(done.WaitCount(1));
    EXPECT_EQ(done.Texts()[0], "Техника успешно добавлена.");
    // The new row comes with a fresh list from the server, which may arrive after the box.
    ASSERT_TRUE(WaitFor([&] { return RowOf("BZ_NEW") >= 0; }));
    EXPECT_EQ(ListCell(m_list, RowOf("BZ_NEW"), 3), "777");
}

TEST_F(EquipregPlugin, AnEditAsksAboutTheUniqueNameAndSendsTheShortRecord)
{
    // Row 2 holds BZ_03, whose id is 3.
    Select(2);
    BoxAnswerer yes("Внимание!", IDYES);
    DialogHand hand("Редактирование параметров техники", [](HWND w) {
        SetDlgItemTextA(w, equipreg::IDC_NAME, "Бензовоз изменён");
        Press(w, IDOK);
    });
    Command(equipreg::CMD_EDIT);
    EXPECT_EQ(hand.m_count.load(), 1);
    EXPECT_EQ(yes.Count(), 1) << "a record of id 3 asks even with the name unchanged";
    FleetVehicle v = m_fleet->Vehicle(2);
    // The first name tells the server which record to change and the second is its new name; they
    // are equal here because only the text was edited.
    EXPECT_EQ(m_relay.LastSent(4), "\x04" + Z("BZ_03") + W32(1) + Z("BZ_03") + Z("Бензовоз изменён") + Z(v.name.c_str()) +
                                       W32((UINT32)v.number) + W32(1) + W32(1014) + Z("A122MP77"));
    ASSERT_TRUE(WaitFor([&] { return ListCell(m_list, 2, 1) == "Бензовоз изменён"; }));
}

TEST_F(EquipregPlugin, TheParametersGoOutWholeOnlyWhenChanged)
{
    Select(0);
    DialogHand same("Параметры бензовоза", [](HWND w) { Press(w, IDOK); });
    Command(equipreg::CMD_PARAMS);
    // The first hand must be stopped before the next one starts, as both wait for a dialog with
    // the same caption.
    same.Stop();
    EXPECT_EQ(same.m_count.load(), 1);
    EXPECT_EQ(m_relay.SentCount(4), 0u) << "nothing changed: nothing sent";

    DialogHand changed("Параметры бензовоза", [](HWND w) {
        SetDlgItemTextA(w, equipreg::IDC_P_REFUELLITRES, "33");
        Press(w, equipreg::IDC_P_LOADSWAP);
        Press(w, IDOK);
    });
    Command(equipreg::CMD_PARAMS);
    EXPECT_EQ(changed.m_count.load(), 1);
    std::string sent = m_relay.LastSent(4);
    ASSERT_FALSE(sent.empty());
    // The first 15 bytes are the code (1), a number (4), the name with its zero (6) and the
    // record's id (4).
    EXPECT_EQ(sent.substr(0, 15), "\x04" + W32(1) + Z("BZ_01") + W32(1));
    // The value is read back through the plug-in's query, so it has to have reached the register
    // and not just the request.
    ASSERT_TRUE(WaitFor([&] { return Get("BZ_01").refuelLitres == 33; }));
    EXPECT_EQ(Get("BZ_01").orderFlags, 2) << "the loading order was swapped";
}

TEST_F(EquipregPlugin, ADeleteAsksTwiceForAMachineWithoutDeviceAndRefusesOneWithADevice)
{
    BoxAnswerer warn("Внимание!", IDYES);
    BoxAnswerer result("Результат удаления");
    Select(0);
    Command(equipreg::CMD_DELETE);
    // The refusal is a single box, and no delete request may follow it.
    ASSERT_TRUE(warn.WaitCount(1));
    EXPECT_EQ(warn.Texts()[0], "Перед удалением техники проведите демонтаж устройства Ondrel.");
    EXPECT_EQ(m_relay.SentCount(7), 0u);

    Select(RowOf("BZ_09"));
    Command(equipreg::CMD_DELETE);
    // The count runs on from the refusal: one box there and two questions here make three.
    ASSERT_TRUE(warn.WaitCount(3));
    EXPECT_EQ(warn.Texts()[1], "Удалить из базы технику?");
    // The request names the machine both by its unique name and by its id, 9.
    EXPECT_EQ(m_relay.LastSent(7), "\x07" + Z("BZ_09") + W32(9));
    ASSERT_TRUE(result.WaitCount(1));
    EXPECT_EQ(result.Texts()[0], "Техника успешно удалена из базы.");
    // There is no wait here: by the time the result box has been seen, the list must already be
    // without the machine.
    EXPECT_EQ(RowOf("BZ_09"), -1);
    EXPECT_EQ(m_host.Send(MakePluginMsg(PM_GETMACHINERYPARAM)), 11);
}

TEST_F(EquipregPlugin, AUserWithoutTheRightIsRefusedByTheServerAndSeesNoToolBarWithoutIt)
{
    // The right is taken away at the server only. The plug-in still holds the user record that
    // allows changes, so the dialog opens and the refusal has to come in the reply.
    m_books.SetRights("oper", 0);
    BoxAnswerer refused("Ошибка создания техники");
    DialogHand hand("Техника", [&](HWND w) {
        SetDlgItemTextA(w, equipreg::IDC_UNIQUE, "BZ_X");
        Press(w, IDOK);
        // The refusal gives OK back; then the dialog is left.
        if (WaitFor([&] { return refused.Count() == 1 && IsWindowEnabled(GetDlgItem(w, IDOK)); }))
            Press(w, IDCANCEL);
    });
    // The command returns once the dialog is cancelled, so the count can be checked at once.
    Command(equipreg::CMD_CREATE);
    ASSERT_EQ(refused.Count(), 1);
    EXPECT_EQ(refused.Texts()[0], SIMDICT_NORIGHT_TEXT);
    EXPECT_EQ(RowOf("BZ_X"), -1);

    // Without right 7 in the user record the bar goes at the next layout and the commands do nothing.
    EXPECT_TRUE(IsWindowVisible(m_bar));
    SetUser(0);
    auto param = m_host.Entry<PFN_PSetParamServerNet>("PSetParamServerNet");
    ASSERT_NE(param, nullptr);
    // A changed user record does not move the window by itself; the new settings bring about the
    // layout that removes the bar.
    param("127.0.0.1", Port(), "s3cret", "oper");
    ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(m_bar); }));
    // This hand is there for the failing case: a dialog that did open would be closed and counted
    // instead of blocking the test.
    DialogHand none("Техника", [](HWND w) { Press(w, IDCANCEL); });
    Command(equipreg::CMD_CREATE);
    none.Stop();
    EXPECT_EQ(none.m_count.load(), 0);
}

TEST_F(EquipregPlugin, AnOldServerHidesTheListAndRefusesTheCommands)
{
    // 216 is the last build of 0.1.0 that is refused; 217 below is the first that passes.
    SetVersion(0, 1, 0, 216);
    EXPECT_FALSE(IsWindowVisible(m_list));
    BoxAnswerer box("Внимание");
    // Even a plain refresh is refused with the box, not only the commands that change the
    // register.
    Command(equipreg::CMD_REFRESH);
    ASSERT_TRUE(box.WaitCount(1));
    EXPECT_EQ(box.Texts()[0], "Сервер не поддерживает данные функции!");
    // Settings changed: 0.0.0.0 until the next version; then a supporting one shows the list.
    m_host.Send(MakePluginMsg(PM_SETPARAMSERVERNET));
    SetVersion(0, 1, 0, 217);
    EXPECT_TRUE(IsWindowVisible(m_list));
    // The register still answers while hidden.
    EXPECT_EQ(m_host.Send(MakePluginMsg(PM_GETMACHINERYPARAM)), 12);
}

TEST_F(EquipregPlugin, AMachineWithADeviceGoesThroughItsActsAndAnInstalledDeviceIsRemovedOnYes)
{
    // Vehicle 10 is on no machine yet, while vehicle 0 is the device of BZ_01; the two lead to the
    // two different outcomes below.
    FleetVehicle free = m_fleet->Vehicle(10), taken = m_fleet->Vehicle(0);
    auto add = [](const char* unique, const FleetVehicle& v) {
        // The returned function runs after add has returned, so the vehicle is captured by value;
        // a reference to the parameter would not last.
        return [=](HWND w) {
            SetDlgItemTextA(w, equipreg::IDC_UNIQUE, unique);
            SetDlgItemTextA(w, equipreg::IDC_NAME, "Бензовоз с устройством");
            // CB_SELECTSTRING with -1 searches from the first entry and takes one that begins with
            // the text. Name and number are each selected explicitly.
            SendDlgItemMessageA(w, equipreg::IDC_DEVNAME, CB_SELECTSTRING, (WPARAM)-1, (LPARAM)v.name.c_str());
            SendDlgItemMessageA(w, equipreg::IDC_DEVNUMBER, CB_SELECTSTRING, (WPARAM)-1,
                                (LPARAM)std::to_string(v.number).c_str());
            Press(w, IDOK);
        };
    };
    auto act = [](const char* place) {
        return [=](HWND w) {
            SetDlgItemTextA(w, equipreg::IDC_A_PLACE, place);
            SetDlgItemTextA(w, equipreg::IDC_A_SIM, "79001234567");
            Press(w, IDOK);
        };
    };
    BoxAnswerer done("Выполнено");
    BoxAnswerer removeIt("Ошибка добавления в базу", IDYES);
    // The series handles its dialogs in order, so BZ_FREE belongs to the first create command and
    // BZ_TWO to the second.
    DialogSeries adds("Техника", {add("BZ_FREE", free), add("BZ_TWO", taken)});
    // The installation on the new machine, the installation of a device another machine carries,
    // and the removal from that machine that "Да" opens.
    DialogSeries acts("Монтаж устройства Ondrel на технику", {act("Склад"), act("Депо"), act("Депо")});

    Command(equipreg::CMD_CREATE);
    ASSERT_TRUE(WaitFor([&] { return done.Count() >= 2; }, 20000));
    EXPECT_EQ(done.Texts()[0], "Заполните акт установки устройства Ondrel!");
    EXPECT_EQ(done.Texts()[1], "Акт успешно добавлен в базу.");
    std::string installed = m_relay.LastSent(3);
    ASSERT_GT(installed.size(), 5u);
    // The name follows the code byte and a four-byte id, hence offset 5; BZ_FREE with its zero
    // takes 8 bytes.
    EXPECT_EQ(installed.substr(5, 8), Z("BZ_FREE"));
    ASSERT_TRUE(WaitFor([&] { return Get("BZ_FREE").number == (UINT32)free.number; }));

    Command(equipreg::CMD_CREATE);
    ASSERT_TRUE(removeIt.WaitCount(1, 20000));
    EXPECT_EQ(removeIt.Texts()[0], "Устройство Ondrel уже установлено на технике BZ_01\nПроизвести демонтаж устройства?");
    // The count includes the two boxes of the first machine. The second adds its request to fill
    // in the act and, after the removal, the confirmation at index 3.
    ASSERT_TRUE(WaitFor([&] { return done.Count() >= 4; }, 20000));
    EXPECT_EQ(done.Texts()[3], "Акт успешно добавлен в базу.") << "a removal that succeeds is confirmed";
    std::string removal = m_relay.LastSent(6);
    ASSERT_GT(removal.size(), 5u);
    // The removal must name BZ_01, which carries the device, and not BZ_TWO, which was being
    // installed.
    EXPECT_EQ(removal.substr(5, 6), Z("BZ_01"));
    // Both series are joined first, so that the number of handled dialogs is final when it is
    // compared.
    adds.Join();
    acts.Join();
    EXPECT_EQ(acts.handled.load(), 3);
    ASSERT_TRUE(WaitFor([&] { return Get("BZ_01").number == 0; })) << "the device left the first machine";
}
