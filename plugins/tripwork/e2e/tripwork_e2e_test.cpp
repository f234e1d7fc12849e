// The real main program with the real task plug-in beside the real base point, route, online and
// history plug-ins against the simulator, driven from outside as an operator drives it: a template
// made in "Новое задание" (a loading and an unloading place and a route chosen) reaches the task
// server as block 23, one deleted after its question goes out as "del_tsk", one assigned in
// "Назначение задания" (refused without a device, then with one of the history plug-in's) goes
// out through the history connection as "set_device_task"; a day of the history's recorded week,
// given to the program as the track file of its points with its statistics asked for, is cut into
// its trip, which the trips view lists matched against that day's template.
//
// The list views of the program are read through memory taken in the program's process (their
// messages carry pointers, which no other process could hand over).
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BasePoints.h"
#include "DemoLogin.h"
#include "Devices.h"
#include "Fleet.h"
#include "History.h"
#include "HistoryRoutes.h"
#include "Routes.h"
#include "SimServer.h"
#include "TaskDemoDay.h"
#include "Tasks.h"
#include "dialoghand.h"
#include "programrun.h"
#include "screenshot.h"
#include "support.h"

using namespace tolvatest;

namespace {

const char kUser[] = "oper";
const char kPassword[] = "s3cret";
const UINT kChildActivate = 10026;   // the frame's "bring this document to the front"
const int kTaskList = 1010;          // the task view among the task window's children
const int kCmdAdd = 1002, kCmdDelete = 114, kCmdAssign = 123;

std::string ClassOf(HWND w)
{
    char cls[64] = "";
    GetClassNameA(w, cls, sizeof cls);
    return cls;
}

void Key(HWND w, UINT key)
{
    PostMessageA(w, WM_KEYDOWN, key, 1);
    PostMessageA(w, WM_KEYUP, key, 0xC0000001);
}

LRESULT Count(HWND list) { return SendMessageA(list, LVM_GETITEMCOUNT, 0, 0); }

// The texts of a list view of another process: the item record and its text buffer live in
// memory taken in that process.
class RemoteList {
public:
    explicit RemoteList(DWORD pid)
    {
        m_process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
        if (m_process)
            m_memory = (char*)VirtualAllocEx(m_process, nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    }
    ~RemoteList()
    {
        if (m_memory)
            VirtualFreeEx(m_process, m_memory, 0, MEM_RELEASE);
        if (m_process)
            CloseHandle(m_process);
    }
    bool Ready() const { return m_memory != nullptr; }
    std::string Cell(HWND list, int row, int column)
    {
        LVITEMA item = {};
        item.mask = LVIF_TEXT;
        item.iSubItem = column;
        item.pszText = m_memory + 1024;
        item.cchTextMax = 1024;
        char text[1025] = "";
        SIZE_T n = 0;
        if (!m_memory || !WriteProcessMemory(m_process, m_memory, &item, sizeof item, &n) ||
            !WriteProcessMemory(m_process, m_memory + 1024, "", 1, &n))
            return "<no memory>";
        SendMessageA(list, LVM_GETITEMTEXTA, (WPARAM)row, (LPARAM)m_memory);
        if (!ReadProcessMemory(m_process, m_memory + 1024, text, 1024, &n))
            return "<unread>";
        return text;
    }
    // The cells of a column, row by row.
    std::vector<std::string> Column(HWND list, int column)
    {
        std::vector<std::string> out;
        for (int i = 0; i < (int)Count(list); ++i)
            out.push_back(Cell(list, i, column));
        return out;
    }

private:
    HANDLE m_process = nullptr;
    char* m_memory = nullptr;
};

// What the simulator got that begins with word.
std::vector<std::string> Received(SimServer& sim, const char* word)
{
    std::vector<std::string> out;
    for (const SimUnit& u : sim.Received())
        if (u.bytes.compare(0, strlen(word), word) == 0)
            out.push_back(u.bytes);
    return out;
}

// A template entry as the task server keeps it: [u16 n][name NUL][A NUL][B NUL][i32 idA][i32 idB]
// [two SYSTEMTIMEs][i32 route ids up to and including -1].
struct Entry {
    std::vector<std::string> texts;
    INT32 idA = 0, idB = 0;
    std::vector<INT32> routes;
};

Entry ReadEntry(const std::string& e)
{
    Entry out;
    size_t at = 2;
    for (int i = 0; i < 3 && at < e.size(); ++i) {
        size_t nul = e.find('\0', at);
        if (nul == std::string::npos)
            return out;
        out.texts.push_back(e.substr(at, nul - at));
        at = nul + 1;
    }
    if (at + 40 > e.size())
        return out;
    memcpy(&out.idA, e.data() + at, 4);
    memcpy(&out.idB, e.data() + at + 4, 4);
    for (at += 40; at + 4 <= e.size(); at += 4) {
        INT32 r;
        memcpy(&r, e.data() + at, 4);
        out.routes.push_back(r);
    }
    return out;
}

class TripworkProgram : public ::testing::Test {
protected:
    TripworkProgram() : m_fleet(Streets()), m_history(&m_fleet, &m_devices) {}

    static FleetSettings Streets()
    {
        FleetSettings s;
        s.vehicles = 3;
        s.roads = SimTaskStreets();
        return s;
    }

    void SetUp() override
    {
        m_sim.SetListenPort(0);
        m_sim.AddUser(kUser, kPassword);
        m_sim.SetRecording(true);
        m_fleet.SetRights(kUser, 0xFFFFFFFFu, 1);
        m_devices.SetRights(kUser, 0xFFFFFFFFu);
        m_history.SetRouteWriter(SimTrackImage);
        m_history.SetWeekStart(2026, 11, 2);   // one month: the days 2 to 8
        SimBasePoint fuel;   // neither a loading nor an unloading place
        fuel.name = "Заправка";
        fuel.kind = 8;
        fuel.points = {{55.72, 37.52}, {55.7215, 37.52}};
        m_points.Add(fuel);
        m_tasks.AddDemo(m_history, m_points, SimTaskStreets());
        m_routes.AddDemo(SimTaskStreets(), 3);
        m_fleet.Attach(m_sim);
        m_devices.Attach(m_sim);
        m_history.Attach(m_sim);
        m_points.Attach(m_sim);
        m_routes.Attach(m_sim);
        m_tasks.Attach(m_sim);
        ASSERT_EQ(0, m_sim.Start());

        // The program folder: the built one without plug-ins, the six plug-ins, the login, the
        // task window and the history window among the documents.
        std::string prog = BuiltProgramDir();
        ASSERT_TRUE(CopyProgramFolder(prog, m_folder.Path(), {"logs", "maps"}, {".ini", ".log", ".dmp"}));
        for (const char* dll :
             {"livewatch.dll", "pastview.dll", "anchorsites.dll", "routebook.dll", "tripwork.dll"}) {
            std::string file = std::string("sys\\Plugins\\") + dll;
            ASSERT_TRUE(m_folder.CopyIn(prog + file, file)) << file;
        }
        ASSERT_TRUE(StoreProgramLogin((m_folder / "Tolvaran.ini").c_str(), "127.0.0.1", m_sim.Port(), kUser,
                                      kPassword));
        m_folder.Write("winopen.ini", "[MainFram]\r\nacv=0\r\n[W0]\r\nT=7\r\nPluginFile=" +
                                          (m_folder / "sys\\Plugins\\tripwork.dll") + "\r\n[W1]\r\nT=7\r\nPluginFile=" +
                                          (m_folder / "sys\\Plugins\\pastview.dll") + "\r\nPr=1\r\n");
        // The first vehicle's second recorded day (2026-11-03) as a track file, the points the
        // history serves for it, named on the command line with its statistics asked for.
        std::string day = m_folder / "trip_day.ond";
        ASSERT_TRUE(WriteHistoryDay(m_history, m_fleet.Vehicle(0), 1, day));
        std::string why;
        ASSERT_TRUE(m_program.Start(m_folder, {}, &why, {day, "/stat"})) << why;
        m_remote.reset(new RemoteList(m_program.Pid()));
        ASSERT_TRUE(m_remote->Ready()) << "no memory in the program's process";
    }

    void TearDown() override
    {
        m_remote.reset();
        m_program.Close(m_program.MainWindow());
        m_sim.Stop();
    }

    // The task view of the task window.
    HWND TaskList()
    {
        return m_program.ChildWhere([](HWND w) {
            return GetDlgCtrlID(w) == kTaskList && ClassOf(w) == WC_LISTVIEWA &&
                   WindowCaption(GetParent(w)) == "Задания";
        });
    }
    // A dialog of the program as it shows, or null after the deadline.
    HWND Dialog(const char* caption, DWORD ms = 20000)
    {
        HWND w = nullptr;
        WaitFor([&] { return (w = m_program.Titled(caption)) != nullptr && IsWindowVisible(w); }, ms);
        return w;
    }
    bool Gone(HWND w)
    {
        return WaitFor([&] { return !IsWindow(w) || !IsWindowVisible(w); }, 20000);
    }

    SimServer m_sim;
    SimFleet m_fleet;
    SimDevices m_devices;
    SimHistory m_history;
    SimBasePoints m_points;
    SimRoutes m_routes;
    SimTasks m_tasks;
    ProgramFolder m_folder;
    ProgramProcess m_program;
    std::unique_ptr<RemoteList> m_remote;
};

TEST_F(TripworkProgram, TemplatesAreAddedDeletedAndAssignedAndARecordedDaysTripIsMatched)
{
    // The server's eight templates in the task view.
    HWND list = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (list = TaskList()) != nullptr && Count(list) == 8; }, 90000))
        << (list ? Count(list) : -1) << " templates in the task view";
    HWND window = GetParent(list);
    std::vector<std::string> names = m_remote->Column(list, 0);
    EXPECT_EQ(names, m_tasks.Names());
    // After its login the task connection gave its offset from UTC.
    std::vector<std::string> params = m_tasks.Params();
    ASSERT_FALSE(params.empty());
    EXPECT_EQ(params[0].compare(0, 3, "gr "), 0) << params[0];

    {
        SCOPED_TRACE("a new template");
        PostMessageA(window, WM_COMMAND, kCmdAdd, 0);
        HWND dlg = Dialog("Новое задание");
        ASSERT_NE(dlg, nullptr);
        // The places come from the base point plug-in by kind, the routes from the route plug-in.
        HWND a = GetDlgItem(dlg, 1002), b = GetDlgItem(dlg, 1003), routes = GetDlgItem(dlg, 1001);
        EXPECT_TRUE(WaitFor([&] { return SendMessageA(routes, LB_GETCOUNT, 0, 0) == 3; }, 5000));
        EXPECT_EQ(SendMessageA(a, CB_GETCOUNT, 0, 0), 1) << "one loading place";
        EXPECT_EQ(SendMessageA(b, CB_GETCOUNT, 0, 0), 1) << "one unloading place";
        SendMessageA(GetDlgItem(dlg, 1004), WM_SETTEXT, 0, (LPARAM)"Ночной");
        EXPECT_GE(SendMessageA(a, CB_SELECTSTRING, (WPARAM)-1, (LPARAM)"Склад"), 0);
        EXPECT_GE(SendMessageA(b, CB_SELECTSTRING, (WPARAM)-1, (LPARAM)"Магазин"), 0);
        SendMessageA(routes, LB_SETCURSEL, 1, 0);
        INT32 route = (INT32)SendMessageA(routes, LB_GETITEMDATA, 1, 0);
        Press(dlg, 1007);
        EXPECT_TRUE(WaitFor([&] { return SendMessageA(GetDlgItem(dlg, 1009), LB_GETCOUNT, 0, 0) == 1; }, 5000));
        Press(dlg, IDOK);
        ASSERT_TRUE(Gone(dlg));
        ASSERT_TRUE(WaitFor([&] { return Count(list) == 9; }, 10000)) << Count(list) << " rows";
        EXPECT_EQ(m_remote->Cell(list, 8, 0), "Ночной");
        EXPECT_EQ(m_remote->Cell(list, 8, 1), "Склад");
        EXPECT_EQ(m_remote->Cell(list, 8, 2), "Магазин");
        // The server holds it as the dialog made it: the places' names and ids (those of the
        // demo templates between the same places), the route's id.
        std::vector<std::string> entries = m_tasks.Entries();
        ASSERT_EQ(entries.size(), 9u);
        Entry made = ReadEntry(entries.back()), demo = ReadEntry(entries.front());
        EXPECT_EQ(made.texts, (std::vector<std::string>{"Ночной", "Склад", "Магазин"}));
        EXPECT_EQ(made.idA, demo.idA);
        EXPECT_EQ(made.idB, demo.idB);
        bool served = false;
        for (const SimRoute& r : m_routes.Routes())
            served = served || r.id == route;
        EXPECT_TRUE(served) << route;
        EXPECT_EQ(made.routes, (std::vector<INT32>{route, -1}));
    }

    {
        SCOPED_TRACE("deleting the new template");
        Key(list, VK_END);
        ASSERT_TRUE(WaitFor([&] { return SendMessageA(list, LVM_GETSELECTEDCOUNT, 0, 0) == 1; }, 5000));
        PostMessageA(window, WM_COMMAND, kCmdDelete, 0);
        HWND box = Dialog("Внимание");
        ASSERT_NE(box, nullptr);
        EXPECT_NE(WindowStaticText(box).find("Удалить выделенное задание?"), std::string::npos)
            << WindowStaticText(box);
        Press(box, IDYES);
        ASSERT_TRUE(WaitFor([&] { return Count(list) == 8; }, 10000)) << Count(list) << " rows";
        EXPECT_EQ(Received(m_sim, "del_tsk"), std::vector<std::string>{"del_tsk Ночной"});
        EXPECT_EQ(m_tasks.Names().size(), 8u);
        EXPECT_EQ(m_remote->Column(list, 0), names);
    }

    std::string first = names[0];
    {
        SCOPED_TRACE("assigning the first template");
        Key(list, VK_HOME);
        ASSERT_TRUE(WaitFor([&] {
            return SendMessageA(list, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED) == 0 &&
                   SendMessageA(list, LVM_GETSELECTEDCOUNT, 0, 0) == 1;
        }, 5000));
        // The device list comes from the history plug-in once it has the server's.
        HWND dlg = nullptr;
        HWND devices = nullptr;
        ASSERT_TRUE(WaitFor([&] {
            if (!dlg) {
                PostMessageA(window, WM_COMMAND, kCmdAssign, 0);
                dlg = Dialog("Назначение задания", 10000);
                if (!dlg)
                    return false;
            }
            devices = GetDlgItem(dlg, 1002);
            // Every device with its name: a list asked while the history plug-in is still taking
            // the server's may come first with the count alone.
            char named[96] = "";
            if (SendMessageA(devices, CB_GETCOUNT, 0, 0) == (LRESULT)m_fleet.Count()) {
                SendMessageA(devices, CB_SETCURSEL, 0, 0);
                SendMessageA(devices, WM_GETTEXT, sizeof named, (LPARAM)named);
                SendMessageA(devices, CB_SETCURSEL, (WPARAM)-1, 0);
                if (named[0] && named[0] != '_')
                    return true;
            }
            Press(dlg, IDCANCEL);
            Gone(dlg);
            dlg = nullptr;
            return false;
        }, 60000)) << "the devices in the assignment dialog";
        char text[128] = "";
        GetDlgItemTextA(dlg, 1004, text, sizeof text);
        EXPECT_EQ(std::string(text), first);
        // OK without a device keeps the dialog open and sends nothing.
        Press(dlg, IDOK);
        SendMessageA(dlg, WM_NULL, 0, 0);   // the press is handled once this returns
        EXPECT_TRUE(IsWindow(dlg) && IsWindowVisible(dlg)) << "closed without a device";
        // The box names each device "<name>_<number of six digits>". The list may be filled again
        // when the history plug-in answers once more: the choice is made until it holds.
        char device[96] = "";
        std::string want;
        WaitFor([&] {
            SendMessageA(devices, CB_SETCURSEL, 0, 0);
            device[0] = 0;
            SendMessageA(devices, WM_GETTEXT, sizeof device, (LPARAM)device);
            for (unsigned i = 0; i < m_fleet.Count(); ++i) {
                FleetVehicle v = m_fleet.Vehicle(i);
                char offered[96];
                snprintf(offered, sizeof offered, "%s_%06lu", v.name.c_str(), (unsigned long)v.number);
                if (offered == std::string(device))
                    want = v.name + "_" + std::to_string(v.number) + " ";
            }
            return !want.empty();
        }, 10000);
        ASSERT_FALSE(want.empty()) << "not a device of the fleet: " << device;
        Press(dlg, IDOK);
        ASSERT_TRUE(Gone(dlg));
        ASSERT_TRUE(WaitFor([&] { return !m_tasks.Assignments().empty(); }, 10000));
        std::vector<SimTasks::Assignment> sent = m_tasks.Assignments();
        ASSERT_EQ(sent.size(), 1u) << "the refused OK sent nothing";
        EXPECT_EQ(sent[0].kind, SESSION_KIND_HISTORY) << "through the history plug-in";
        // "<name>_<number> <start> <end> <task>": the device chosen, two times and the template.
        EXPECT_EQ(sent[0].text.compare(0, want.size(), want), 0) << sent[0].text;
        int y1, mo1, d1, h1, mi1, s1, y2, mo2, d2, h2, mi2, s2;
        char task[64] = "";
        ASSERT_EQ(sscanf(sent[0].text.c_str() + want.size(), "%d-%d-%d %d:%d:%d %d-%d-%d %d:%d:%d %63s", &y1, &mo1,
                         &d1, &h1, &mi1, &s1, &y2, &mo2, &d2, &h2, &mi2, &s2, task),
                  13)
            << sent[0].text;
        EXPECT_EQ(std::string(task), first);
        EXPECT_EQ(s1, 0);
        EXPECT_EQ(s2, 0);
        EXPECT_TRUE(Received(m_sim, "set_device_task _0").empty());
    }

    {
        SCOPED_TRACE("the recorded day's trip");
        // The day the program was started with: its statistics made, the host hands it to the
        // plug-ins, and the task plug-in's analysis sends its trip to the trips view.
        HWND tabs = nullptr;
        ASSERT_TRUE(WaitFor([&] {
            tabs = FindChildWhere(window, [](HWND w) { return ClassOf(w) == WC_TABCONTROLA; });
            return tabs && SendMessageA(tabs, TCM_GETITEMCOUNT, 0, 0) > 0;
        }, 60000)) << "no trips view";
        EXPECT_EQ(SendMessageA(tabs, TCM_GETITEMCOUNT, 0, 0), 1) << "one track, one tab";
        HWND trips = nullptr;
        ASSERT_TRUE(WaitFor([&] {
            trips = FindChildWhere(tabs, [](HWND w) { return ClassOf(w) == WC_LISTVIEWA && IsWindowVisible(w); });
            return trips && Count(trips) > 0;
        }, 30000)) << "no trip listed";
        ASSERT_EQ(Count(trips), 1) << "one trip a day";
        EXPECT_EQ(m_remote->Cell(trips, 0, 0), "Рейс_03.11") << "matched against its day's template";
        EXPECT_EQ(m_remote->Cell(trips, 0, 1), "Склад");
        EXPECT_EQ(m_remote->Cell(trips, 0, 2), "Магазин");
        EXPECT_NE(m_remote->Cell(trips, 0, 3), "");
        EXPECT_NE(m_remote->Cell(trips, 0, 4), "");

        // The task window in front for its picture.
        for (HWND w = window; w && GetParent(w); w = GetParent(w))
            SendMessageA(GetParent(w), kChildActivate, (WPARAM)w, 0);
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        // The program with the task window in front (its child's own picture cannot be read from
        // another process).
        EXPECT_FALSE(SaveWindowPicture(GetAncestor(window, GA_ROOT), "tripwork_program_trips.png").empty());
    }
}

}  // namespace
