// The device choice, the vehicle's arrival and the base point's parameters, on real dialogs of
// the test program's resources; the history plug-in's answers (messages 204 and 200) come from
// the test host.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "BPDialogs.h"
#include "HostCalls.h"
#include "bpfixtures.h"
#include "pluginhost.h"
#include "support.h"

namespace {

using tolvatest::PluginHost;

// Builds a zeroed record with its size field filled in, as the host copies it whole into the
// dialog's buffer.
OndrelDev Device(const char* name, UINT32 number, const char* user, INT32 id)
{
    OndrelDev d;
    memset(&d, 0, sizeof d);
    d.size = ONDRELDEV_SIZE;
    snprintf(d.name, sizeof d.name, "%s", name);
    snprintf(d.username, sizeof d.username, "%s", user);
    d.number = number;
    d.id = id;
    return d;
}

// The history plug-in as the dialogs see it: every device record for 204 (as many as fit, the
// count when they do not), one record by name and number for 200.
class DeviceHost {
public:
    // The answer function keeps a pointer to this object, so a DeviceHost has to stay in place and
    // outlive the dialogs that ask it. Binding comes last, when the answers are ready.
    explicit DeviceHost(std::vector<OndrelDev> devices) : m_devices(std::move(devices))
    {
        m_host.SetAnswer([this](const PluginMsg& m, void*) { return Answer(m); });
        BindHostCalls(GetModuleHandleA(nullptr), 0, HOSTCALL_SEND);
    }
    ~DeviceHost() { UnbindHostCalls(); }
    // The buffer sizes, in records, that the dialog offered with each request for all devices, in
    // the order asked.
    std::vector<UINT32> AskedCapacities()
    {
        std::vector<UINT32> out;
        for (const tolvatest::HostCall& c : m_host.Calls(PM_GETALLONDRELDEV))
            out.push_back(c.msg.len);
        return out;
    }
    PluginHost m_host;

private:
    // Plays the history plug-in for two messages; any other message, or a device it does not hold,
    // is answered with 0.
    int Answer(const PluginMsg& m)
    {
        if (m.msg == PM_GETALLONDRELDEV) {
            // The records are copied only when all of them fit, but the count is returned either
            // way. With 12 devices and room for 10 nothing is copied and 12 comes back, which
            // tells the caller how much to ask for. The check for an empty list keeps memcpy from
            // getting a null source.
            if (m.len >= m_devices.size() && !m_devices.empty())
                memcpy((void*)m.data, m_devices.data(), m_devices.size() * sizeof(OndrelDev));
            return (int)m_devices.size();
        }
        // The caller has to fill in the size of its record before asking, otherwise it gets 0.
        if (m.msg == PM_GETONDRELDEV && m.flags == 1 && ((OndrelDev*)m.data)->size == ONDRELDEV_SIZE)
            for (const OndrelDev& d : m_devices)
                if (d.number == m.number && strncmp(d.name, m.name, sizeof m.name) == 0) {
                    memcpy((void*)m.data, &d, sizeof d);
                    return 1;
                }
        return 0;
    }
    std::vector<OndrelDev> m_devices;
};

// Numbers start at 100 and ids at 500, so a row index, a number and an id taken for one another
// show up at once.
std::vector<OndrelDev> Devices(int n)
{
    std::vector<OndrelDev> v;
    for (int i = 0; i < n; ++i) {
        char name[16];
        snprintf(name, sizeof name, "dev%02d", i);
        v.push_back(Device(name, 100 + i, "", 500 + i));
    }
    return v;
}

// Cells are found by the column's caption, so the tests do not depend on column positions.
std::string Cell(KListView& list, int row, const char* column)
{
    return tolvatest::HeaderCell(list, row, column);
}

// GetTempPathA ends its answer with a backslash, so the file name is joined on directly.
std::string IniPath()
{
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    return std::string(dir) + "tolva_anchorsites_test.ini";
}

// Sends the notification the list would send for a click on a column header. The item is -1, as
// for a real header click, and because it is sent and not posted, the sort is done on return.
void ClickHeader(HWND dlg, KListView& list, int column)
{
    NMLISTVIEW n;
    memset(&n, 0, sizeof n);
    n.hdr.hwndFrom = list.m_hWnd;
    n.hdr.idFrom = GetDlgCtrlID(list.m_hWnd);
    n.hdr.code = LVN_COLUMNCLICK;
    n.iItem = -1;
    n.iSubItem = column;
    SendMessageA(dlg, WM_NOTIFY, n.hdr.idFrom, (LPARAM)&n);
}

// Clears the old selection first, since index -1 addresses all rows, then selects the row given.
// Row -1 therefore leaves nothing selected.
void Select(KListView& list, int row)
{
    ListView_SetItemState(list.m_hWnd, -1, 0, LVIS_SELECTED);
    if (row >= 0)
        ListView_SetItemState(list.m_hWnd, row, LVIS_SELECTED, LVIS_SELECTED);
}

// The first request offers room for ten. A count of 0 or exactly 10 ends it there; 3 and 12 both
// lead to a second request for just that many.
TEST(DeviceChoice, AsksForTenThenForAsManyAsThereAre)
{
    struct Row {
        int devices;
        std::vector<UINT32> asked;
    } rows[] = {{3, {10, 3}}, {10, {10}}, {12, {10, 12}}, {0, {10}}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.devices);
        DeviceHost host(Devices(r.devices));
        DlgSelectDevice dlg(IniPath().c_str());
        ASSERT_TRUE(dlg.CreateDlg(GetModuleHandleA(nullptr), 0, IDD_SELECT_DEVICE));
        EXPECT_EQ(host.AskedCapacities(), r.asked);
        ASSERT_EQ(dlg.list.GetCountItems(), r.devices);
        if (r.devices) {
            EXPECT_EQ(Cell(dlg.list, r.devices - 1, "Номер"), std::to_string(100 + r.devices - 1));
            // The row's parameter is the device's index in the buffer, not its id; it still finds
            // the device once sorting has moved the rows.
            EXPECT_EQ(dlg.list.GetItemParam(r.devices - 1), r.devices - 1);
        }
        DestroyWindow(dlg.m_hWnd);
    }
}

TEST(DeviceChoice, ListsUserNamesSortsByColumnAndChoosesOnOk)
{
    // The four devices cover a user name that is given, an empty device name, a number of more
    // than six digits and a name too long for the column.
    DeviceHost host({Device("bus", 7, "Автобус 7", 1), Device("", 12, "Без имени", 2),
                     Device("truck", 1234567, "", 3), Device("ЗИЛ-130 с очень длинным именем", 5, "", 4)});
    DlgSelectDevice dlg(IniPath().c_str());
    ASSERT_TRUE(dlg.CreateDlg(GetModuleHandleA(nullptr), 0, IDD_SELECT_DEVICE));
    ASSERT_EQ(dlg.list.GetCountItems(), 4);
    EXPECT_EQ(Cell(dlg.list, 0, "Имя пользователя"), "Автобус 7");
    // Without a user name the text is the name, an underscore and the number padded to six digits:
    // 42 becomes 000042, while 1234567 has seven digits and stays as it is.
    EXPECT_EQ(Cell(dlg.list, 2, "Имя пользователя"), "truck_1234567");
    // The fallback text would go on with an underscore and 000005, but the limit falls inside the
    // name, right after the 24th character, a blank.
    EXPECT_EQ(Cell(dlg.list, 3, "Имя пользователя"), "ЗИЛ-130 с очень длинным ") << "cut to 24 characters";
    EXPECT_EQ(DeviceUserText(Device("car", 42, "", 0)), "car_000042");

    // The clicks build on each other: a second one on the same column turns the order round.
    // Numbers are compared by value; as text, 1234567 would come before 5. The empty name stays
    // last in both directions, so the second order by name is not simply the first one reversed.
    struct Sort {
        int column;
        std::vector<std::string> numbers;
    } sorts[] = {
        {1, {"5", "7", "12", "1234567"}},
        {1, {"1234567", "12", "7", "5"}},
        {0, {"7", "1234567", "5", "12"}},  // bus, truck, ЗИЛ, and the empty name last
        {0, {"5", "1234567", "7", "12"}},  // the empty name last again
    };
    for (const Sort& s : sorts) {
        SCOPED_TRACE(testing::Message() << "column " << s.column);
        ClickHeader(dlg.m_hWnd, dlg.list, s.column);
        std::vector<std::string> got;
        for (int i = 0; i < 4; ++i)
            got.push_back(Cell(dlg.list, i, "Номер"));
        EXPECT_EQ(got, s.numbers);
    }

    Select(dlg.list, -1);
    SendMessageA(dlg.m_hWnd, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(dlg.Result(), -1) << "nothing chosen: the dialog stays";
    EXPECT_EQ(dlg.Chosen(), nullptr);
    // After the sorts the first row is the device numbered 5, the fourth of the buffer.
    Select(dlg.list, 0);
    SendMessageA(dlg.m_hWnd, WM_COMMAND, IDOK, 0);
    // The result is the index in the buffer: row 0 now shows the device numbered 5, which was
    // fourth in the buffer, so 3.
    EXPECT_EQ(dlg.Result(), 3);
    ASSERT_NE(dlg.Chosen(), nullptr);
    EXPECT_EQ(dlg.Chosen()->id, 4);
    DestroyWindow(dlg.m_hWnd);
}

TEST(DeviceArrival, ShowsTheDeviceAndReadsTheStayInMinutes)
{
    OndrelDev d = Device("truck", 42, "", 9);
    DlgEditParamDevice dlg(&d);
    ASSERT_TRUE(dlg.CreateDlg(GetModuleHandleA(nullptr), 0, IDD_EDIT_DEVICE));
    char text[64];
    GetDlgItemTextA(dlg.m_hWnd, IDC_ED_NAME, text, sizeof text);
    EXPECT_STREQ(text, "truck");
    GetDlgItemTextA(dlg.m_hWnd, IDC_ED_NUMBER, text, sizeof text);
    EXPECT_STREQ(text, "42");
    GetDlgItemTextA(dlg.m_hWnd, IDC_ED_USER, text, sizeof text);
    EXPECT_STREQ(text, "truck_000042");
    GetDlgItemTextA(dlg.m_hWnd, IDC_ED_STAY, text, sizeof text);
    // The dialog opens with a stay of 30 minutes, which the test of the add button relies on
    // further down.
    EXPECT_STREQ(text, "30");
    // The fields are year, month, day of week, day, hour, minute, second and milliseconds, so this
    // is 14 March 2026, 09:45.
    SYSTEMTIME when = {2026, 3, 0, 14, 9, 45, 0, 0};
    SendDlgItemMessageA(dlg.m_hWnd, IDC_ED_ARRIVAL, DTM_SETSYSTEMTIME, GDT_VALID, (LPARAM)&when);
    SetDlgItemTextA(dlg.m_hWnd, IDC_ED_STAY, "45");
    // Called directly instead of pressing OK, so the dialog stays open and only the reading is
    // tested.
    dlg.ReadBack();
    // The field is edited in minutes but kept in seconds: 45 becomes 2700. The tasks of a base
    // point store minutes, so a caller has to convert.
    EXPECT_EQ(dlg.staySeconds, 45 * 60);
    EXPECT_EQ(dlg.arrival.wHour, 9);
    EXPECT_EQ(dlg.arrival.wMinute, 45);
    EXPECT_EQ(dlg.arrival.wDay, 14);
    DestroyWindow(dlg.m_hWnd);
}

// Windows counts the bias as UTC minus local time in minutes, so -180 is three hours ahead of UTC.
// A fixed zone keeps the expected times independent of the machine's own settings.
TIME_ZONE_INFORMATION ThreeHoursEast()
{
    return tolvatest::FixedZone(-180);
}

TEST(BasePointParameters, FieldsShowTheRecordAndOkWritesThemBack)
{
    DeviceHost host({});
    // The kind is a set of bits, while the drop-down shows one at a time: 1 stands at index 1, 4
    // at index 3 and 16 at index 5. The value 6 is 2 and 4 together, so nothing is selected, and
    // OK must then leave the kind alone. Sensor box n is bit n-1: 5 means boxes 1 and 3, and
    // clearing box 3 leaves 1. 0x1FF has a ninth bit without a box, so only 0xFF comes back.
    struct Row {
        const char* what;
        int kind;
        int chooseKind;  // index of the drop-down to choose, -1 none
        int shownKind;   // the selected index on opening
        int wantKind;
        UINT16 sensors;
        int uncheck;     // box 1..8 to clear, 0 none
        UINT16 wantSensors;
    } rows[] = {
        {"several kind bits: none shown, kept", 6, -1, -1, 6, 5, 3, 1},
        {"unloading place shown and kept", 4, -1, 3, 4, 0x1FF, 0, 0xFF},
        {"changed to a fuel station", 4, 1, 3, 1, 0x80, 8, 0},
        {"stationary object", 16, -1, 5, 16, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The dialog gets a pointer to this record and OK writes into it, so the checks after OK
        // read rec directly.
        BasePointRecord rec = MakeCircle(1, "Склад", r.kind, 55.0f, 37.0f, 0.01f);
        rec.sensors = r.sensors;
        rec.stayHour = 1;
        rec.stayMinute = 2;
        rec.staySecond = 3;
        DlfParamObject dlg(&rec, ThreeHoursEast(), IniPath().c_str());
        ASSERT_TRUE(dlg.CreateDlg(GetModuleHandleA(nullptr), 0, IDD_PARAM_OBJECT));
        EXPECT_EQ(SendDlgItemMessageA(dlg.m_hWnd, IDC_BP_KIND, CB_GETCURSEL, 0, 0), r.shownKind);
        EXPECT_EQ(SendDlgItemMessageA(dlg.m_hWnd, IDC_BP_KIND, CB_GETCOUNT, 0, 0), 6);
        for (int box = 1; box <= 8; ++box)
            EXPECT_EQ(IsDlgButtonChecked(dlg.m_hWnd, IDC_BP_SENSOR1 + box - 1) == BST_CHECKED,
                      ((r.sensors >> (box - 1)) & 1) != 0)
                << "box " << box;
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(dlg.m_hWnd, IDC_BP_CHANGE)));
        // Setting the selection by message sends the dialog no change notification, nor does
        // setting a check box below. The new values therefore reach the record only if OK reads
        // the controls themselves.
        if (r.chooseKind >= 0)
            SendDlgItemMessageA(dlg.m_hWnd, IDC_BP_KIND, CB_SETCURSEL, r.chooseKind, 0);
        if (r.uncheck)
            CheckDlgButton(dlg.m_hWnd, IDC_BP_SENSOR1 + r.uncheck - 1, BST_UNCHECKED);
        SetDlgItemTextA(dlg.m_hWnd, IDC_BP_NAME, "Склад номер один на окраине");
        SendMessageA(dlg.m_hWnd, WM_COMMAND, IDOK, 0);
        EXPECT_EQ(rec.kind, r.wantKind);
        EXPECT_EQ(rec.sensors, r.wantSensors);
        // Nobody touched the stay, so hour, minute and second must pass through the control
        // unchanged.
        EXPECT_EQ(rec.stayHour, 1);
        EXPECT_EQ(rec.stayMinute, 2);
        EXPECT_EQ(rec.staySecond, 3);
        // 27 characters were set and 24 come back. An edit's text limit binds typing but not text
        // set by a program, so this also covers the cut on the way into the record.
        EXPECT_EQ(std::string(rec.name).size(), (size_t)BASEPOINT_NAMEEDIT) << "the edit takes 24 characters";
        DestroyWindow(dlg.m_hWnd);
    }
}

TEST(BasePointParameters, TasksShowTheirDeviceArrivalAndStayAndGoBackInUtc)
{
    // Only two of the three devices below are known to the host; "ghost" tests a task whose device
    // has gone from the history.
    DeviceHost host({Device("truck", 7, "Самосвал", 70), Device("bus", 8, "", 80)});
    BasePointRecord rec = MakeCircle(1, "Склад", 2, 55.0f, 37.0f, 0.01f);
    AddTask(&rec, "truck", 7, TimeFun::PackTime(2026, 2, 1, 7, 30, 0), 30);
    // 23:05 UTC is 02:05 of the next day three hours east, so the date shown has to move on as
    // well.
    AddTask(&rec, "bus", 8, TimeFun::PackTime(2026, 3, 9, 23, 5, 0), 5);
    AddTask(&rec, "ghost", 9, TimeFun::PackTime(2026, 3, 9, 12, 0, 0), 120);
    DlfParamObject dlg(&rec, ThreeHoursEast(), IniPath().c_str());
    ASSERT_TRUE(dlg.CreateDlg(GetModuleHandleA(nullptr), 0, IDD_PARAM_OBJECT));
    ASSERT_EQ(dlg.list.GetCountItems(), 3);
    struct Shown {
        const char* name;
        const char* number;
        const char* user;
        const char* when;
        const char* stay;
    } shown[] = {
        {"truck", "7", "Самосвал", "10:30 01-02-2026", "30 мин."},
        {"bus", "8", "bus_000008", "02:05 10-03-2026", " 5 мин."},
        {"ghost", "9", "", "15:00 09-03-2026", "120 мин."},  // a device the history does not know
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Cell(dlg.list, i, "Имя"), shown[i].name);
        EXPECT_EQ(Cell(dlg.list, i, "Номер"), shown[i].number);
        EXPECT_EQ(Cell(dlg.list, i, "Имя пользователя"), shown[i].user);
        EXPECT_EQ(Cell(dlg.list, i, "Время"), shown[i].when);
        // The minutes are padded to two places, hence the blank before the 5.
        EXPECT_EQ(Cell(dlg.list, i, "Время нахождения"), shown[i].stay);
    }
    // A vehicle added with a stay of 45 minutes, arriving 10:30 on 01-02-2015 local time.
    OndrelDev car = Device("car", 42, "", 420);
    SYSTEMTIME arrival = {2015, 2, 0, 1, 10, 30, 0, 0};
    // The device record is handed over whole, so its user text does not need the host, which does
    // not know this car.
    dlg.AddTaskRow(car, arrival, 45);
    ASSERT_EQ(dlg.list.GetCountItems(), 4);
    EXPECT_EQ(Cell(dlg.list, 3, "Время нахождения"), "45 мин.");
    EXPECT_EQ(Cell(dlg.list, 3, "Имя пользователя"), "car_000042");
    // Here the row's parameter is the device's id, not an index as in the device choice.
    EXPECT_EQ(dlg.list.GetItemParam(3), 420);
    // Row 1 is the bus; the rows after it move up, and the record must follow the order of the
    // list.
    Select(dlg.list, 1);
    SendMessageA(dlg.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_BP_DELETE, BN_CLICKED), 0);
    ASSERT_EQ(dlg.list.GetCountItems(), 3);
    SendMessageA(dlg.m_hWnd, WM_COMMAND, IDOK, 0);
    ASSERT_EQ(rec.taskCount, 3);
    EXPECT_STREQ(rec.tasks[0].deviceName, "truck");
    // Shown as 10:30 and turned back to 07:30 UTC, the time of an untouched task must not shift by
    // a trip through the dialog.
    EXPECT_EQ(rec.tasks[0].plannedArrival, TimeFun::PackTime(2026, 2, 1, 7, 30, 0));
    // A task of an unknown device is kept, though its user name was shown empty.
    EXPECT_STREQ(rec.tasks[1].deviceName, "ghost");
    EXPECT_EQ(rec.tasks[1].stayMinutes, 120);
    EXPECT_STREQ(rec.tasks[2].deviceName, "car");
    EXPECT_EQ(rec.tasks[2].deviceNumber, 42);
    EXPECT_EQ(rec.tasks[2].stayMinutes, 45);
    EXPECT_EQ(rec.tasks[2].plannedArrival, TimeFun::PackTime(2015, 2, 1, 7, 30, 0)) << "07:30 UTC";
    EXPECT_EQ(rec.tasks[3].deviceNumber, 0) << "the rest of the task area is zero";
    DestroyWindow(dlg.m_hWnd);
}

TEST(BasePointParameters, AtMostAHundredTasksAreStored)
{
    DeviceHost host({});
    BasePointRecord rec = MakeCircle(1, "Склад", 2, 55.0f, 37.0f, 0.01f);
    DlfParamObject dlg(&rec, ThreeHoursEast(), IniPath().c_str());
    ASSERT_TRUE(dlg.CreateDlg(GetModuleHandleA(nullptr), 0, IDD_PARAM_OBJECT));
    SYSTEMTIME arrival = {2026, 2, 0, 1, 10, 30, 0, 0};
    // The number of each device is its row, so with 101 rows the last one stored must be 99; the
    // row numbered 100 is left out.
    for (int i = 0; i < 101; ++i)
        dlg.AddTaskRow(Device("truck", i, "", i), arrival, 10);
    dlg.ReadBack();
    EXPECT_EQ(rec.taskCount, 100);
    EXPECT_EQ(rec.tasks[99].deviceNumber, 99);
    DestroyWindow(dlg.m_hWnd);
}

// "Добавить" runs the device choice and then the arrival dialog, each modal over the
// parameters; another thread answers them by posting, as an operator would click.
struct Clicker {
    // Set by the test to end the thread early; the thread itself only reads it.
    volatile LONG stop = 0;
    volatile LONG answered = 0;
};

// "#32770" is the system's window class for dialogs, so the caption has to tell them apart. Hidden
// windows are passed over, since a dialog still being built is not ready for an answer.
HWND FindDialog(const char* caption)
{
    HWND w = FindWindowA("#32770", caption);
    return w && IsWindowVisible(w) ? w : nullptr;
}

DWORD WINAPI AnswerTheAddDialogs(LPVOID p)
{
    Clicker* c = (Clicker*)p;
    static LVITEMA select;  // read by the dialog's thread when the posted message arrives
    memset(&select, 0, sizeof select);
    select.stateMask = LVIS_SELECTED;
    select.state = LVIS_SELECTED;
    // Step 0 answers the device choice, step 1 the arrival dialog.
    int step = 0;
    DWORD start = GetTickCount();
    // The loop ends when both dialogs are answered, when the test says stop, or after 20 seconds.
    // The unsigned difference of the tick counts stays right even if the counter wraps in between.
    while (!c->stop && step < 2 && GetTickCount() - start < 20000) {
        HWND w = FindDialog(step == 0 ? "Список объектов" : "Мобильный объект");
        if (!w) {
            Sleep(20);
            continue;
        }
        if (step == 0)
            PostMessageA(GetDlgItem(w, IDC_SD_LIST), LVM_SETITEMSTATE, 1, (LPARAM)&select);
        PostMessageA(w, WM_COMMAND, IDOK, 0);
        ++step;
        InterlockedIncrement(&c->answered);
        // Waits until the answered dialog has gone before looking for the next one.
        while (!c->stop && IsWindow(w) && IsWindowVisible(w) && GetTickCount() - start < 20000)
            Sleep(20);
    }
    return 0;
}

TEST(BasePointParameters, AddRunsTheDeviceChoiceAndTheArrivalDialog)
{
    DeviceHost host({Device("truck", 7, "Самосвал", 70), Device("bus", 8, "", 80)});
    BasePointRecord rec = MakeCircle(1, "Склад", 2, 55.0f, 37.0f, 0.01f);
    DlfParamObject dlg(&rec, ThreeHoursEast(), IniPath().c_str());
    ASSERT_TRUE(dlg.CreateDlg(GetModuleHandleA(nullptr), 0, IDD_PARAM_OBJECT));
    Clicker clicker;
    // The thread has to exist before the click: the SendMessage below returns only when both modal
    // dialogs have closed, and nobody else would answer them.
    HANDLE t = CreateThread(0, 0, &AnswerTheAddDialogs, &clicker, 0, 0);
    SendMessageA(dlg.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_BP_ADD, BN_CLICKED), 0);
    InterlockedExchange(&clicker.stop, 1);
    // The thread uses clicker, which lives on this function's stack, so the test waits for it to
    // end before going on.
    WaitForSingleObject(t, 20000);
    CloseHandle(t);
    EXPECT_EQ(clicker.answered, 2);
    ASSERT_EQ(dlg.list.GetCountItems(), 1);
    EXPECT_EQ(Cell(dlg.list, 0, "Имя"), "bus");
    EXPECT_EQ(Cell(dlg.list, 0, "Имя пользователя"), "bus_000008");
    // The arrival dialog was confirmed unchanged, so its 30 minutes come through.
    EXPECT_EQ(Cell(dlg.list, 0, "Время нахождения"), "30 мин.");
    // The id of the bus, passed on from the device choice.
    EXPECT_EQ(dlg.list.GetItemParam(0), 80);
    DestroyWindow(dlg.m_hWnd);
}

}  // namespace
