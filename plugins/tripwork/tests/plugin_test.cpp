// The real tripwork.dll under the test host against the simulator, beside the real base point
// and route plug-ins (loaded from the same folder, as the main program has them): the task view
// from the server's templates, a template added through "Новое задание", deleted with its
// question, assigned through "Назначение задания", and a track handed over by PSetMakeStat cut
// into trips and matched in the trips view; the exports.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BasePoints.h"
#include "MainWnd.h"
#include "Routes.h"
#include "Tasks.h"
#include "advmarshrut.h"
#include "dialoghand.h"
#include "dialogguard.h"
#include "packedtime.h"
#include "peers.h"
#include "screenshot.h"
#include "simhost.h"
#include "simwire.h"
#include "support.h"

namespace {

using tolvatest::WaitFor;

// Latitude first, then longitude. The two places lie 0.05 degrees of latitude apart, about 5.5 km,
// so a drive between them clearly leaves the one before it reaches the other.
const float kDepot[2] = {55.700f, 37.500f};
const float kShop[2] = {55.750f, 37.500f};

SimBasePoint Place(const char* name, int kind, const float* at)
{
    SimBasePoint p;
    p.name = name;
    p.kind = kind;
    p.points = {{at[0], at[1]}, {at[0] + 0.001, at[1]}};   // a circle of about 110 m
    return p;
}

SimTask Template(const char* name, const char* a, const char* b)
{
    SimTask t;
    t.name = name;
    t.pointA = a;
    t.pointB = b;
    // SYSTEMTIME runs year, month, day of week, day, hour, so this is 10 May 2026, 05:00 to 23:00.
    // The shift encloses the track built by MakeTrack, which loads and unloads soon after 06:00,
    // so its trip can match Рейс_1.
    t.start = {2026, 5, 0, 10, 5, 0, 0, 0};
    t.end = {2026, 5, 0, 10, 23, 0, 0, 0};
    return t;
}

using tolvatest::DialogHand;
using tolvatest::Press;

// A peer plug-in loaded from the folder, started as the host starts it.
struct Peer {
    HMODULE module = 0;
    // The peer gets the main window first, then creates its own window, and only then learns the
    // server. If an export is missing the result is false but module stays set, so Unload still
    // releases the library.
    bool Load(const std::string& path, HWND main, unsigned short port)
    {
        module = LoadLibraryA(path.c_str());
        if (!module)
            return false;
        auto hwnd = (PFN_PSetHwndMain)GetProcAddress(module, "PSetHwndMain");
        auto param = (PFN_PSetParamServerNet)GetProcAddress(module, "PSetParamServerNet");
        auto win = (PFN_PGetWin)GetProcAddress(module, "PGetWin");
        if (!hwnd || !param || !win)
            return false;
        hwnd(main);
        win();
        param("127.0.0.1", port, "s3cret", "oper");
        return true;
    }
    // PSetPreExit runs while the code is still mapped, before FreeLibrary. Clearing module makes a
    // second call, or a call after a failed LoadLibraryA, do nothing, so TearDown can call it
    // whatever point SetUp reached.
    void Unload()
    {
        if (!module)
            return;
        auto exit = (PFN_PSetPreExit)GetProcAddress(module, "PSetPreExit");
        if (exit)
            exit();
        FreeLibrary(module);
        module = 0;
    }
};

// Each test starts with two base points, one route and two task templates on the simulator, the
// three plug-ins running from one folder, and the task list already filled. A test can therefore
// use fixed rows: 0 is Рейс_1, 1 is Рейс_2.
class TripworkPlugin : public tolvatest::PluginSimTest {
protected:
    void SetUp() override
    {
        tolvatest::PluginSimTest::SetUp();
        m_sim.SetRecording(true);
        // The simulated data is in place before a plug-in connects, so the first lists the
        // plug-ins fetch are already complete.
        m_points.Add(Place("Склад", 2, kDepot));
        m_points.Add(Place("Магазин", 4, kShop));
        m_points.Attach(m_sim);
        SimRoute r;
        r.name = "Северный";
        r.points = {55.70f, 37.50f, 55.75f, 37.50f};
        m_routes.Add(r);
        m_routes.Attach(m_sim);
        m_tasks.Add(Template("Рейс_1", "Склад", "Магазин"));
        m_tasks.Add(Template("Рейс_2", "Склад", "Склад"));
        m_tasks.Attach(m_sim);
        for (const char* dll : {"tripwork.dll", "anchorsites.dll", "routebook.dll"})
            ASSERT_TRUE(m_dir.CopyIn(tolvatest::BuiltProgramDir() + "sys\\Plugins\\" + dll,
                                     std::string("sys\\Plugins\\") + dll));
        ASSERT_TRUE(m_host.Load(m_dir / "sys\\Plugins\\tripwork.dll"));
        ASSERT_TRUE(m_anchors.Load(m_dir / "sys\\Plugins\\anchorsites.dll", m_host.Window(), Port()));
        ASSERT_TRUE(m_routebook.Load(m_dir / "sys\\Plugins\\routebook.dll", m_host.Window(), Port()));
        auto getPoint = (PFN_PGetPoint)GetProcAddress(m_anchors.module, "PGetPoint");
        auto getRoute = (PFN_PGetLMarsh)GetProcAddress(m_routebook.module, "PGetLMarsh");
        // The peers fetch their lists in the background. Tripwork is given its server only after
        // both can hand out a record, since its dialogs and its trip analysis depend on those
        // places and routes.
        ASSERT_TRUE(WaitFor([&] {
            BasePointInfo p = {};
            p.size = sizeof p;
            std::vector<char> route(LMARSH_HEAD_BYTES);
            return getPoint(1, &p) == 1 && getRoute(0, route.data()) == 1;
        }, 15000));
        m_window = m_host.ShowPluginWindow();
        ASSERT_NE(m_window, nullptr);
        // An all-zero zone has a bias of 0, so local time equals UTC and the times in the cells
        // can be compared directly with those put into the templates and the track.
        TIME_ZONE_INFORMATION zone = {};
        m_host.Entry<PFN_PSetGrinwich>("PSetGrinwich")(zone);
        m_host.Entry<PFN_PSetParamServerNet>("PSetParamServerNet")("127.0.0.1", Port(), "s3cret", "oper");
        m_list = FindWindowExA(m_window, 0, WC_LISTVIEWA, 0);
        ASSERT_NE(m_list, nullptr);
        // The templates arrive from the server some time after the parameters are set; two rows
        // mean both are in, and the tests may then address rows by index.
        ASSERT_TRUE(WaitFor([&] { return ListView_GetItemCount(m_list) == 2; }, 15000));
    }
    // Tripwork goes first because it uses the two peers; they are unloaded after it, and the base
    // fixture is torn down last.
    void TearDown() override
    {
        m_host.Unload();
        m_routebook.Unload();
        m_anchors.Unload();
        tolvatest::PluginSimTest::TearDown();
    }
    std::string Cell(HWND list, int row, int column) { return tolvatest::ListCell(list, row, column); }
    // SendMessage returns only when the handler is done, so a command that opens a modal dialog
    // blocks here until the dialog closes. The DialogHand that answers it must therefore exist
    // before the call.
    void Command(int id) { SendMessageA(m_window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
    // Only the selected bit of this row is touched and other rows keep theirs, so two calls build
    // a selection of two rows.
    void Select(int row) { ListView_SetItemState(m_list, row, LVIS_SELECTED, LVIS_SELECTED); }
    std::vector<std::string> Texts(const char* word)
    {
        return tolvatest::ReceivedStarting(m_sim, word);
    }
    // A day of a truck: standing at the depot, driving to the shop, standing there, driving on.
    void MakeTrack(AdvMarshrut* t, int number)
    {
        strcpy(t->deviceName, "truck");
        t->deviceNumber = number;
        // One point a minute from 06:00: minutes 0 to 19 stand at the depot, 20 to 49 drive, 50 to
        // 69 stand at the shop and 70 to 99 drive on. Minute 75 becomes hour 6 + 75 / 60 = 7,
        // minute 15.
        int minute = 0;
        float lat = kDepot[0];
        auto point = [&](WORD speed) {
            _MTochka p = {};
            p.time = TimeFun::PackTime(2026, 5, 10, 6 + minute / 60, minute % 60, 0);
            ++minute;
            p.speed = speed;
            p.lat = lat;
            p.lon = kDepot[1];
            p.fix = 1;
            t->AddMTochka(&p);
        };
        for (int i = 0; i < 20; ++i)
            point(0);
        for (int i = 0; i < 30; ++i) {
            // Thirty equal steps cover the 0.05 degrees, so the last driven point already lies at
            // the shop and the stop that follows is inside its circle.
            lat += (kShop[0] - kDepot[0]) / 30;
            point(40);
        }
        for (int i = 0; i < 20; ++i)
            point(0);
        // The drive away ends the stop at the shop: 30 steps of 0.002 degrees come to about 6.7
        // km. Without a departure the unloading would be the track's last stop and would not be
        // reported.
        for (int i = 0; i < 30; ++i) {
            lat += 0.002f;
            point(40);
        }
    }
    // Finds the trip list of one track through the tab control inside the plug-in's child dialog;
    // each tab keeps its KListView pointer in lParam. The result is 0 while the dialog, the tab or
    // the list does not exist yet, so a wait loop can poll it.
    HWND TripList(int tab)
    {
        HWND dialog = FindWindowExA(m_window, 0, "#32770", 0);
        HWND tabs = dialog ? FindWindowExA(dialog, 0, WC_TABCONTROLA, 0) : 0;
        if (!tabs || tab >= TabCtrl_GetItemCount(tabs))
            return 0;
        // Zeroed so that lParam stays 0 if the message fills in nothing.
        TCITEMA item = {};
        item.mask = TCIF_PARAM;
        SendMessageA(tabs, TCM_GETITEMA, tab, (LPARAM)&item);
        return item.lParam ? ((KListView*)item.lParam)->m_hWnd : 0;
    }
    int TabCount()
    {
        // The list is a child of the tab control, so its parent gives the control; with no first
        // tab the count is 0.
        HWND w = TripList(0) ? GetParent(TripList(0)) : 0;
        return w ? TabCtrl_GetItemCount(w) : 0;
    }

    tolvatest::ProgramFolder m_dir;
    SimBasePoints m_points;
    SimRoutes m_routes;
    SimTasks m_tasks;
    Peer m_anchors, m_routebook;
    HWND m_window = nullptr, m_list = nullptr;
};

TEST_F(TripworkPlugin, TheTaskViewShowsTheServersTemplatesAndTheExportsAnswer)
{
    EXPECT_EQ(Cell(m_list, 0, 0), "Рейс_1");
    EXPECT_EQ(Cell(m_list, 0, 1), "Склад");
    EXPECT_EQ(Cell(m_list, 0, 2), "Магазин");
    EXPECT_EQ(Cell(m_list, 0, 3), "10-май-26 05:00:00");
    EXPECT_EQ(Cell(m_list, 1, 4), "10-май-26 23:00:00");
    EXPECT_EQ(m_host.Entry<PFN_PGetCountTask>("PGetCountTask")(), 2);
    // The preset text shows that an index equal to the count, 2 of 2, returns 0 and leaves the
    // caller's buffer alone. Indexes start at 0, so 1 is the second template.
    char name[64] = "kept";
    auto getName = m_host.Entry<PFN_PGetNameTask>("PGetNameTask");
    EXPECT_EQ(getName(name, 2), 0);
    EXPECT_STREQ(name, "kept");
    EXPECT_EQ(getName(name, 1), 1);
    EXPECT_STREQ(name, "Рейс_2");
    char icon[64];
    // Filled with a letter so that a path written without its closing zero would fail the
    // comparison.
    memset(icon, 'x', sizeof icon);
    PluginMsg m = MakePluginMsg(PM_GETICONFILE, (UINT_PTR)icon, sizeof icon);
    EXPECT_EQ(m_host.Send(m), 0);
    EXPECT_STREQ(icon, "\\imgs\\task.bmp");
    EXPECT_EQ(SendMessageA(m_window, TASKS_WM_DOCKPLACE, 0, 0), 1);
    // Exact equality also checks the number of requests: the parameter is sent once during
    // start-up, not repeated.
    EXPECT_EQ(Texts("set_param gr"), (std::vector<std::string>{"set_param gr 0"}));
}

TEST_F(TripworkPlugin, ATemplateIsAddedFromTheDialogAndDeletedAfterTheQuestion)
{
    TOLVA_SKIP_WHERE_EDITS_FAULT();
    std::atomic<int> places{0}, routes{0};
    {
        // Answers the error box raised by the refused name. Both hands are set before the command,
        // because the box opens while the task dialog is still up.
        DialogHand bad("Ошибка", [](HWND w) { PostMessageA(w, WM_COMMAND, IDOK, 0); });
        int tries = 0;
        DialogHand fill("Новое задание", [&](HWND w) {
            // Two counts in one number, tens for loading places and units for unloading places: 1
            // * 10 + 1 = 11. A combo box offering both kinds would show up as 22.
            places = (int)SendDlgItemMessageA(w, IDC_TZ_POINTA, CB_GETCOUNT, 0, 0) * 10 +
                     (int)SendDlgItemMessageA(w, IDC_TZ_POINTB, CB_GETCOUNT, 0, 0);
            routes = (int)SendDlgItemMessageA(w, IDC_TZ_ROUTES, LB_GETCOUNT, 0, 0);
            SendDlgItemMessageA(w, IDC_TZ_POINTA, CB_SETCURSEL, 0, 0);
            SendDlgItemMessageA(w, IDC_TZ_POINTB, CB_SETCURSEL, 0, 0);
            SendDlgItemMessageA(w, IDC_TZ_ROUTES, LB_SETCURSEL, 0, 0);
            // Takes the route chosen in the list into the task; its id is looked for at the end of
            // the stored entry below.
            SendMessageA(w, WM_COMMAND, MAKEWPARAM(IDC_TZ_ADD, BN_CLICKED), 0);
            SYSTEMTIME a = {2026, 5, 0, 10, 6, 0, 0, 0}, b = {2026, 5, 0, 10, 22, 0, 0, 0};
            SendDlgItemMessageA(w, IDC_TZ_START, DTM_SETSYSTEMTIME, GDT_VALID, (LPARAM)&a);
            SendDlgItemMessageA(w, IDC_TZ_END, DTM_SETSYSTEMTIME, GDT_VALID, (LPARAM)&b);
            // A name with a blank is refused first: the dialog stays and says why.
            SetDlgItemTextA(w, IDC_TZ_NAME, "Рейс 3");
            // Sent, not posted: the call comes back after the error box has been answered, so the
            // next line can tell whether the dialog survived the refusal.
            SendMessageA(w, WM_COMMAND, IDOK, 0);
            tries = IsWindow(w) ? 1 : 0;
            SetDlgItemTextA(w, IDC_TZ_NAME, "Рейс_3");
            // Posted, so this callback returns before the dialog handles the accepted name and
            // closes.
            PostMessageA(w, WM_COMMAND, IDOK, 0);
        });
        Command(IDT_ADD);
        EXPECT_EQ(tries, 1);
        std::string said;
        for (const std::string& t : bad.Texts())
            said += "[" + t + "]";
        EXPECT_EQ(bad.m_count, 1) << said;
    }
    EXPECT_EQ(places, 11) << "one loading place, one unloading place";
    EXPECT_EQ(routes, 1);
    // Row 2 is the new template, appended after the two from SetUp; the simulator's entry with the
    // same index is checked next.
    ASSERT_EQ(ListView_GetItemCount(m_list), 3);
    EXPECT_EQ(Cell(m_list, 2, 0), "Рейс_3");
    EXPECT_EQ(Cell(m_list, 2, 1), "Склад");
    EXPECT_EQ(Cell(m_list, 2, 3), "10-май-26 06:00:00");
    ASSERT_EQ(m_tasks.Names().size(), 3u);
    std::string entry = m_tasks.Entries()[2];
    // The explicit length is needed because the text holds zeros of its own and would otherwise
    // end at the first. With one byte per letter, 6 + 1, 5 + 1 and 7 + 1 make 21.
    EXPECT_NE(entry.find(std::string("Рейс_3\0Склад\0Магазин\0", 21)), std::string::npos);
    INT32 firstRoute;
    // The entry ends in two 4-byte integers, the route id and the closing -1, so the id starts 8
    // bytes before the end. It is copied out because a string's bytes need not be aligned for an
    // INT32.
    memcpy(&firstRoute, entry.data() + entry.size() - 8, 4);
    EXPECT_EQ(firstRoute, 1) << "the allowed route's id, then -1";

    // Two rows selected: one question in the plural, two deletes.
    Select(0);
    Select(2);
    {
        DialogHand yes("Внимание", [](HWND w) { PostMessageA(w, WM_COMMAND, IDYES, 0); });
        Command(IDT_DELETE);
        ASSERT_EQ(yes.m_count, 1);
        EXPECT_NE(yes.Texts()[0].find("Удалить выделенные задания?"), std::string::npos);
    }
    // One delete goes out for each selected row, top to bottom, and the unselected Рейс_2 must not
    // appear among them.
    EXPECT_EQ(Texts("del_tsk"), (std::vector<std::string>{"del_tsk Рейс_1", "del_tsk Рейс_3"}));
    ASSERT_EQ(ListView_GetItemCount(m_list), 1);
    EXPECT_EQ(Cell(m_list, 0, 0), "Рейс_2");
    EXPECT_EQ(m_host.Entry<PFN_PGetCountTask>("PGetCountTask")(), 1);
}

TEST_F(TripworkPlugin, AssigningWaitsForADevice)
{
    TOLVA_SKIP_WHERE_EDITS_FAULT();
    {
        DialogHand box("Внимание", [](HWND w) { PostMessageA(w, WM_COMMAND, IDOK, 0); });
        // Nothing is selected yet, so the command must stop at this message and not open the
        // assignment dialog.
        Command(IDT_ASSIGN);
        ASSERT_EQ(box.m_count, 1);
        EXPECT_NE(box.Texts()[0].find("Нет выбранного задания"), std::string::npos);
    }
    // Twelve devices are more than the plug-in's first buffer of 10 records takes, which forces it
    // to ask a second time with the right size.
    std::vector<OndrelDev> devices(12);
    for (size_t i = 0; i < devices.size(); ++i) {
        memset(&devices[i], 0, sizeof devices[i]);
        devices[i].size = ONDRELDEV_SIZE;
        // Numbers run from 100 and names from truck00, so index 3 in the combo box is truck03 with
        // number 103.
        devices[i].number = (UINT32)(100 + i);
        snprintf(devices[i].name, sizeof devices[i].name, "truck%02u", (unsigned)i);
    }
    // The count is returned in either case, but records are copied only when len, counted in
    // records and not bytes, equals it. A request with room for 10 learns the 12 and gets no data;
    // the next one, with room for 12, is filled.
    m_host.SetAnswer([&](const PluginMsg& m, void*) {
        if (m.msg != PM_GETALLONDRELDEV)
            return 0;
        // As the history plug-in answers: the records only into a buffer of their count.
        if (m.len == devices.size())
            memcpy((void*)m.data, devices.data(), devices.size() * sizeof(OndrelDev));
        return (int)devices.size();
    });
    Select(1);
    std::atomic<int> stayed{0}, offered{0};
    {
        DialogHand fill("Назначение задания", [&](HWND w) {
            offered = (int)SendDlgItemMessageA(w, IDC_AT_DEVICE, CB_GETCOUNT, 0, 0);
            // Sent so that IsWindow on the next line sees the outcome of this OK; the one that
            // closes the dialog is posted.
            SendMessageA(w, WM_COMMAND, IDOK, 0);   // no device yet
            stayed = IsWindow(w) ? 1 : 0;
            SendDlgItemMessageA(w, IDC_AT_DEVICE, CB_SETCURSEL, 3, 0);
            // The start carries 41 seconds on purpose: the command expected below says 08:00:00,
            // so the seconds are dropped on the way.
            SYSTEMTIME a = {2026, 12, 0, 18, 8, 0, 41, 0}, b = {2026, 12, 0, 18, 17, 30, 0, 0};
            SendDlgItemMessageA(w, IDC_AT_START, DTM_SETSYSTEMTIME, GDT_VALID, (LPARAM)&a);
            SendDlgItemMessageA(w, IDC_AT_END, DTM_SETSYSTEMTIME, GDT_VALID, (LPARAM)&b);
            PostMessageA(w, WM_COMMAND, IDOK, 0);
        });
        Command(IDT_ASSIGN);
        ASSERT_EQ(fill.m_count, 1);
    }
    EXPECT_EQ(stayed, 1) << "OK without a device keeps the dialog";
    EXPECT_EQ(offered, 12);
    std::vector<UINT32> capacities;
    for (const tolvatest::HostCall& c : m_host.Calls(PM_GETALLONDRELDEV))
        capacities.push_back(c.msg.len);
    // First the guess of 10, then the reported count. A third request or a different size fails
    // here.
    EXPECT_EQ(capacities, (std::vector<UINT32>{10, 12}));
    std::vector<tolvatest::HostCall> sent = m_host.Calls(PM_SENDCMDHIST);
    ASSERT_EQ(sent.size(), 1u);
    // c_str cuts the recorded bytes at the first zero, so a terminator sent along does not spoil
    // the comparison.
    EXPECT_EQ(std::string(sent[0].bytes.c_str()),
              "set_device_task truck03_103 2026-12-18 08:00:00 2026-12-18 17:30:00 Рейс_2;");
    // The command joins name and number with an underscore, so a device record left unfilled, with
    // number 0, would show as _0 followed by a blank.
    for (const tolvatest::HostCall& c : sent)
        EXPECT_EQ(std::string(c.bytes.c_str()).find("_0 "), std::string::npos);
}

TEST_F(TripworkPlugin, TracksAreCutIntoTripsAndMatched)
{
    // Both tracks carry device number 12 and must still get separate tabs: a tab belongs to the
    // track object, not to the device number.
    AdvMarshrut first, second;
    MakeTrack(&first, 12);
    MakeTrack(&second, 12);
    void* routes[2] = {&first, &second};
    m_host.Entry<PFN_PSetMakeStat>("PSetMakeStat")(routes, 2);
    // The analysis runs on worker threads, so the lists fill some time after PSetMakeStat has
    // returned.
    ASSERT_TRUE(WaitFor([&] {
        HWND a = TripList(0), b = TripList(1);
        return a && b && ListView_GetItemCount(a) == 1 && ListView_GetItemCount(b) == 1;
    }, 15000)) << "both tracks of the array are analysed, each in its own tab";
    HWND list = TripList(0);
    EXPECT_EQ(Cell(list, 0, 0), "Рейс_1");
    EXPECT_EQ(Cell(list, 0, 1), "Склад");
    EXPECT_EQ(Cell(list, 0, 2), "Магазин");
    // The stop at the shop begins at minute 50 and the unloading is dated by its seventh point,
    // minute 56, hence 06:56.
    EXPECT_EQ(Cell(list, 0, 4), "10-май-26 06:56:00");
    EXPECT_FALSE(IsWindowVisible(m_list)) << "the trips view is shown instead of the tasks";
    // The workers count themselves in busy while they use a track. The tracks are locals of this
    // test and vanish before TearDown unloads the plug-in, so the counters must be back at 0 by
    // then.
    EXPECT_TRUE(WaitFor([&] { return first.busy == 0 && second.busy == 0; }));
    tolvatest::SaveWindowPicture(m_window, "trips.png");

    // The same track again: its list is refilled, not doubled.
    void* again[1] = {&first};
    m_host.Entry<PFN_PSetMakeStat>("PSetMakeStat")(again, 1);
    EXPECT_TRUE(WaitFor([&] { return first.busy == 0; }));
    EXPECT_EQ(ListView_GetItemCount(TripList(0)), 1);

    // Deleting a track removes its own tab only; the one of the first track stays.
    m_host.Entry<PFN_PSetDelMar>("PSetDelMar")(&second);
    EXPECT_EQ(TabCount(), 1);
    Command(IDT_TASKS);
    EXPECT_TRUE(IsWindowVisible(m_list));
}

}  // namespace
